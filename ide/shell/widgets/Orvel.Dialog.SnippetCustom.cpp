/*
 * Lays out the fields and the code editor that derived snippet dialogs fill and read back, the
 * code through SetCodeText and CodeText. A change to name, author or code runs UpdateOK, which
 * works out the OK state afresh from all three. The destructor cuts those signals first, because
 * the fields are child widgets and outlive this class's part of the object.
 */
#include "Orvel.Dialog.SnippetCustom.h"

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>
#include <QFormLayout>
#include <QVBoxLayout>

#include "zodSysUtils.h"

namespace orvel {

namespace {

constexpr const char* cDefaultAuthor = "Orvel user";

// QFontInfo describes the font really found, not the one asked for. Where Courier New is missing
// the substitute may be proportional, and then the system's fixed font is used.
QFont CodeFont() {
    // In points: the editor control sizes its styles by point size.
    QFont font("Courier New", 10);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    return font;
}

bool Blank(const QString& text) { return text.trimmed().isEmpty(); }

} // namespace

TfrmCustomSnippet::TfrmCustomSnippet(QWidget* owner, std::string className)
    : TCustomDialog(owner, std::move(className)) {
    setObjectName("frmCustomSnippet");
    setFixedSize(665, 745);
    LabelHeadTitle->setText("Snippet");
    LabelHeadText->setText("A snippet is a piece of code that can easily be re-used across projects");

    GroupBoxAboutSnippet = new QGroupBox("About this snippet", Client);
    GroupBoxAboutSnippet->setObjectName("GroupBoxAboutSnippet");
    // Made without a parent; addRow below puts the fields into the group box, which then owns
    // them.
    EditName = new QLineEdit("New snippet");
    EditName->setObjectName("EditName");
    EditAuthor = new QLineEdit(cDefaultAuthor);
    EditAuthor->setObjectName("EditAuthor");
    EditDate = new QLineEdit;
    EditDate->setObjectName("EditDate");
    EditDate->setReadOnly(true);
    auto* form = new QFormLayout(GroupBoxAboutSnippet);
    form->addRow("Name of snippet:", EditName);
    form->addRow("Name of author:", EditAuthor);
    form->addRow("Creation date:", EditDate);

    LabelSnippetCode = new QLabel("Snippet code", Client);
    LabelSnippetCode->setObjectName("LabelSnippetCode");

    EditCode = new QsciScintilla(Client);
    EditCode->setObjectName("EditCode");
    QFont font = CodeFont();
    // The editor is the lexer's parent, so the two are destroyed together.
    auto* lexer = new QsciLexerPascal(EditCode);
    lexer->setDefaultFont(font);
    lexer->setFont(font, -1); // every style
    EditCode->setLexer(lexer);
    EditCode->setUtf8(true);
    EditCode->setFont(font);
    EditCode->setTabWidth(2);
    // Line numbers in a gutter shaded like the source editor's.
    EditCode->setMarginType(0, QsciScintilla::NumberMargin);
    EditCode->setMarginLineNumbers(0, true);
    // As wide as five digits in the code font, so the gutter does not change width as lines are
    // added.
    EditCode->setMarginWidth(0, QFontMetrics(font).horizontalAdvance("00000"));
    EditCode->setMarginsBackgroundColor(QColor(0xE6, 0xE6, 0xE6));
    EditCode->setMarginsForegroundColor(QColor(0x60, 0x60, 0x60));
    EditCode->setMarginsFont(font);
    // Margins 1 to 4 get no width, which leaves the line numbers as the only gutter.
    for (int margin = 1; margin < 5; ++margin) EditCode->setMarginWidth(margin, 0);

    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(GroupBoxAboutSnippet);
    layout->addWidget(LabelSnippetCode);
    layout->addWidget(EditCode, 1);

    // A derived constructor may replace this or set it to null, since it is not read until the
    // dialog shows.
    firstFocus_ = EditCode;

    // The date is only for display, so a failed conversion leaves the field empty and the dialog
    // still opens.
    try {
        EditDate->setText(QString::fromStdString(zod::DateTimeToStr(zod::Now()).toUtf8()));
    } catch (const std::exception&) {
    }
    // Connected after the starting texts are set, so UpdateOK does not run while the dialog is
    // half built. The call below then sets the first state: the code is empty, so OK starts
    // disabled.
    for (QLineEdit* edit : {EditName, EditAuthor}) connect(edit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    connect(EditCode, &QsciScintilla::textChanged, this, [this] { UpdateOK(); });
    UpdateOK();
}

// The base class deletes the fields after this body ends. A late textChanged would otherwise call
// UpdateOK on an object whose members are gone.
TfrmCustomSnippet::~TfrmCustomSnippet() {
    destroying_ = true;
    for (QObject* field : {static_cast<QObject*>(EditName), static_cast<QObject*>(EditAuthor),
                           static_cast<QObject*>(EditCode)})
        disconnect(field, nullptr, this, nullptr);
}

std::string TfrmCustomSnippet::CodeText() const { return EditCode->text().toStdString(); }

void TfrmCustomSnippet::SetCodeText(const std::string& text) { EditCode->setText(QString::fromStdString(text)); }

void TfrmCustomSnippet::UpdateOK() {
    if (destroying_) return;
    ActionOK.SetEnabled(!Blank(EditName->text()) && !Blank(EditAuthor->text()) && !Blank(EditCode->text()));
}

// With no first field, the focus that some child holds is taken away, so no field starts with the
// caret.
void TfrmCustomSnippet::showEvent(QShowEvent* event) {
    TCustomDialog::showEvent(event);
    if (firstFocus_) firstFocus_->setFocus();
    else if (QWidget* focused = focusWidget()) focused->clearFocus();
}

} // namespace orvel
