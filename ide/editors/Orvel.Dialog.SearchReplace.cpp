/*
 * Runs a search and replace dialog over a Scintilla editor and keeps its settings and recent texts
 * between uses. The constructor fills the controls from the preferences and the destructor writes
 * them back. In between, the controls themselves hold the state, and option flags and decoded
 * texts are read from them when a search starts. Opening the dialog needs an editor set
 * beforehand; it seeds the search text from the selection or the word at the caret, then runs
 * modally for replacing or modeless for searching. Changes to text, selection or focus lead back
 * to one routine that enables the buttons or to one that sets the window's opacity.
 */
#include "Orvel.Dialog.SearchReplace.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <cctype>
#include <optional>
#include <stdexcept>

namespace orvel {

// ---------------------------------------------------------------------------
// Texts

QString DecodeExtendedSyntax(const QString& text) {
    // Walks the text once, turning backslash escapes into characters. An unknown escape yields the
    // character after the backslash, so "\\" gives one backslash and "\q" gives "q".
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = text[i];
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == n) {
            out += c;
            continue;
        }
        QChar e = text[++i];
        switch (e.unicode()) {
        case u'0': out += QChar(0); break;
        case u'n': out += QChar(10); break;
        case u'r': out += QChar(13); break;
        case u't': out += QChar(9); break;
        case u'u': {
            QString digits = text.mid(i + 1, 4);
            i += digits.size();
            bool ok = false;
            uint code = digits.toUInt(&ok, 16);
            // toUInt accepts signs and blanks; only plain hexadecimal digits count.
            for (QChar d : digits)
                if (!isxdigit(d.unicode() < 128 ? d.unicode() : 0)) ok = false;
            out += ok && !digits.isEmpty() ? QChar(static_cast<char16_t>(code)) : QChar(u'?');
            break;
        }
        default: out += e; break;
        }
    }
    return out;
}

namespace {

// The upper half of Windows-1252 where it differs from Latin-1.
constexpr char16_t cCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
    0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0x009D, 0x017E, 0x0178};

// Reads the bytes as UTF-8 and falls back to Windows-1252 when they are not valid UTF-8. A lone
// byte 0xE9 fails as UTF-8 and becomes U+00E9, while 0x80 takes table entry 0, the euro sign.
QString DecodeStoredText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to the QString, so hasError can be asked only after this
    // line.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    text.clear();
    for (char b : bytes) {
        auto u = static_cast<unsigned char>(b);
        text += QChar(u >= 0x80 && u < 0xA0 ? cCp1252High[u - 0x80] : char16_t(u));
    }
    return text;
}

// Checks length and alphabet strictly, because QByteArray::fromBase64 by default skips characters
// it does not know and would return garbage for a damaged value. An empty text passes.
bool IsBase64(const QByteArray& text) {
    if (text.size() % 4 != 0) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Padding may stand in the last two places, and in the last but one only if another "="
        // follows: "QQ==" and "QUI=" pass, "QQ=A" does not.
        bool pad = c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text[i + 1] == '=');
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || pad)) return false;
    }
    return true;
}

} // namespace

// Drops empty entries and repeats, keeping the first occurrence and the order, and stops at the
// limit: "a", "", "b", "a" becomes "a", "b". Both encoding and decoding go through here, so the
// limit holds for stored lists from elsewhere too.
QStringList NormalizeRecentList(const QStringList& list) {
    QStringList out;
    for (const QString& entry : list) {
        if (entry.isEmpty() || out.contains(entry)) continue;
        out += entry;
        if (out.size() == cRecentListLimit) break;
    }
    return out;
}

// Joins the entries with a CR LF after each, then stores the UTF-8 bytes as Base64. "foo" and
// "bar" are encoded from "foo\r\nbar\r\n".
std::string EncodeRecentList(const QStringList& list) {
    QString text;
    for (const QString& entry : NormalizeRecentList(list)) text += entry + "\r\n";
    return text.toUtf8().toBase64().toStdString();
}

// Reverses EncodeRecentList. Line feeds inside the stored Base64 are removed first, and a value
// that still isn't Base64 gives an empty list instead of an error. The empty piece that split
// leaves after the last line break is dropped by NormalizeRecentList.
QStringList DecodeRecentList(const std::string& stored) {
    QByteArray text = QByteArray::fromStdString(stored);
    text.replace('\n', QByteArray());
    if (!IsBase64(text)) return {};
    QString decoded = DecodeStoredText(QByteArray::fromBase64(text));
    decoded.remove(u'\r');
    return NormalizeRecentList(decoded.split(u'\n'));
}

// ---------------------------------------------------------------------------
// The dialog

namespace {

// NoInsert keeps Qt from adding the typed text to the list on Enter; AddRecent does that, with its
// own order and limit.
QComboBox* MakeHistoryBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(300);
    return box;
}

// An unset preference leaves the box in the state it was built with.
void SetChecked(QAbstractButton* box, const std::optional<bool>& value) {
    if (value) box->setChecked(*value);
}

bool HasSelection(QsciScintilla* editor) {
    return editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART) !=
           editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
}

// Gives the lines of the two ends of the selection. A selection that takes in a line's break ends
// at the start of the next line, so it counts as two lines.
void SelectionLines(QsciScintilla* editor, int& first, int& last) {
    first = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                                   editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)));
    last = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                                  editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND)));
}

QString WordAtCaret(QsciScintilla* editor) {
    long pos = editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    // The 1 makes Scintilla count word characters only. Between blanks both searches stay at the
    // caret, so start equals end and the result is empty.
    long start = editor->SendScintilla(QsciScintilla::SCI_WORDSTARTPOSITION, pos, 1L);
    long end = editor->SendScintilla(QsciScintilla::SCI_WORDENDPOSITION, pos, 1L);
    if (end <= start) return {};
    // SCI_GETTEXTRANGE also writes a closing NUL; it lands on the terminator that QByteArray keeps
    // beyond its size.
    QByteArray bytes(static_cast<qsizetype>(end - start), '\0');
    editor->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, start, end, bytes.data());
    return QString::fromUtf8(bytes);
}

// Puts the caret line in the middle of the view, visible or not.
void CenterCaretLine(QsciScintilla* editor) {
    int line = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                                      editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)));
    int onScreen = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_LINESONSCREEN));
    editor->setFirstVisibleLine(std::max(0, line - onScreen / 2));
}

} // namespace

TfrmSearchReplace::TfrmSearchReplace(TIDEPrefsSearchReplace& prefs, IPrompt& prompt, QWidget* parent)
    : QDialog(parent), prefs_(prefs), prompt_(prompt) {
    setWindowTitle("Replace text");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* texts = new QGridLayout();
    ComboBoxSearch = MakeHistoryBox(this);
    ComboBoxReplace = MakeHistoryBox(this);
    LabelReplace = new QLabel("Replace with", this);
    texts->addWidget(new QLabel("Search", this), 0, 0);
    texts->addWidget(ComboBoxSearch, 0, 1);
    texts->addWidget(LabelReplace, 1, 0);
    texts->addWidget(ComboBoxReplace, 1, 1);
    layout->addLayout(texts);

    auto* options = new QGroupBox("Options", this);
    auto* optionsLayout = new QVBoxLayout(options);
    CheckBoxCaseSensitive = new QCheckBox("&Case-sensitive", options);
    CheckBoxWholeWords = new QCheckBox("&Whole words", options);
    CheckBoxWithinSelection = new QCheckBox("&Limit to selection", options);
    CheckBoxPromptReplace = new QCheckBox("C&onfirm replace", options);
    CheckBoxExtendedSyntax = new QCheckBox("&Extended syntax (\\n, \\t, etc.)", options);
    CheckBoxExtendedSyntax->setToolTip("When this option is active, syntax is extended with\n"
                                       "\\\\ means a single character \\\n\\r means a CR\n\\n means a LF\n"
                                       "\\t means a TAB\n\\0 means a NUL\n\\uXXXX means an explicit Unicode codepoint");
    CheckBoxWrapAround = new QCheckBox("A&uto wrap-around", options);
    for (QCheckBox* box : {CheckBoxCaseSensitive, CheckBoxWholeWords, CheckBoxWithinSelection, CheckBoxPromptReplace,
                           CheckBoxExtendedSyntax, CheckBoxWrapAround})
        optionsLayout->addWidget(box);

    auto* groups = new QHBoxLayout();
    auto* direction = new QGroupBox("&Direction", this);
    auto* directionLayout = new QVBoxLayout(direction);
    RadioButtonSearchForward = new QRadioButton("forward", direction);
    RadioButtonSearchBackward = new QRadioButton("backward", direction);
    RadioButtonSearchForward->setChecked(true);
    directionLayout->addWidget(RadioButtonSearchForward);
    directionLayout->addWidget(RadioButtonSearchBackward);
    auto* origin = new QGroupBox("Ori&gin", this);
    auto* originLayout = new QVBoxLayout(origin);
    RadioButtonFromCursor = new QRadioButton("from cursor", origin);
    RadioButtonEntireScope = new QRadioButton("entire scope", origin);
    RadioButtonFromCursor->setChecked(true);
    originLayout->addWidget(RadioButtonFromCursor);
    originLayout->addWidget(RadioButtonEntireScope);
    auto* side = new QVBoxLayout();
    side->addWidget(direction);
    side->addWidget(origin);
    groups->addWidget(options);
    groups->addLayout(side);
    layout->addLayout(groups);

    CheckBoxAlphaTransparency = new QCheckBox("&Transparency", this);
    CheckBoxAlphaTransparency->setToolTip("Make the form semi-transparent when losing focus");
    layout->addWidget(CheckBoxAlphaTransparency);

    auto* buttons = new QHBoxLayout();
    ButtonSearch = new QPushButton("&Search", this);
    ButtonReplace = new QPushButton("&Replace", this);
    ButtonReplaceAll = new QPushButton("Replace &All", this);
    ButtonExit = new QPushButton("E&xit", this);
    for (QPushButton* b : {ButtonSearch, ButtonReplace, ButtonReplaceAll, ButtonExit}) {
        // Without auto-default buttons, Enter in a text box doesn't also click a button; the
        // returnPressed handlers below decide what it does.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(ButtonSearch, &QPushButton::clicked, this, [this] { Search(); });
    connect(ButtonReplace, &QPushButton::clicked, this, [this] { Replace(); });
    connect(ButtonReplaceAll, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    connect(ButtonExit, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ComboBoxSearch->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // Moving the focus to the search button also lets UpdateTransparency fade the window, so
        // the match behind it can be seen.
        ButtonSearch->setFocus();
        if (ButtonSearch->isEnabled()) Search();
    });
    connect(ComboBoxReplace->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        ButtonSearch->setFocus();
        if (ButtonReplace->isEnabled()) Replace();
    });
    for (QComboBox* box : {ComboBoxSearch, ComboBoxReplace})
        connect(box, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });
    // Case sensitivity matters here because ButtonReplace depends on whether the selection matches
    // the search text under that setting.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{CheckBoxCaseSensitive, CheckBoxAlphaTransparency})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdateActions(); });
    // Focus moving between two controls of the dialog causes no activation change, so changeEvent
    // alone would miss it.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateTransparency(); });

    // Comes after the connections and after all controls exist, since ticking a box here can
    // already call UpdateActions, which touches the boxes and buttons.
    LoadPreferences();
    UpdateActions();
}

// The preferences are written here, not on Exit, so they must outlive the dialog. The controls are
// still alive at this point, as Qt deletes child widgets later, in the base class destructor.
TfrmSearchReplace::~TfrmSearchReplace() {
    QObject::disconnect(editorConnection_);
    StorePreferences();
}

void TfrmSearchReplace::LoadPreferences() {
    SetChecked(CheckBoxCaseSensitive, prefs_.CaseSensitive);
    SetChecked(CheckBoxWholeWords, prefs_.WholeWords);
    SetChecked(CheckBoxPromptReplace, prefs_.ConfirmReplace);
    SetChecked(CheckBoxExtendedSyntax, prefs_.ExtendedSyntax);
    SetChecked(CheckBoxWithinSelection, prefs_.WithinSelection);
    SetChecked(CheckBoxWrapAround, prefs_.WrapAround);
    SetChecked(CheckBoxAlphaTransparency, prefs_.Transparent);
    if (prefs_.Direction) (*prefs_.Direction == srdBackward ? RadioButtonSearchBackward : RadioButtonSearchForward)->setChecked(true);
    if (prefs_.Origin) (*prefs_.Origin == sroEntireScope ? RadioButtonEntireScope : RadioButtonFromCursor)->setChecked(true);
    ComboBoxSearch->addItems(DecodeRecentList(prefs_.RecentSearch));
    ComboBoxReplace->addItems(DecodeRecentList(prefs_.RecentReplace));
    // Adding items to an empty combo box selects the first one, so the edit fields are cleared
    // again.
    ComboBoxSearch->setCurrentText({});
    ComboBoxReplace->setCurrentText({});
}

// Sets every preference that LoadPreferences reads, so the choices left unset before hold a value
// from now on.
void TfrmSearchReplace::StorePreferences() {
    prefs_.CaseSensitive = CheckBoxCaseSensitive->isChecked();
    prefs_.WholeWords = CheckBoxWholeWords->isChecked();
    prefs_.ConfirmReplace = CheckBoxPromptReplace->isChecked();
    prefs_.ExtendedSyntax = CheckBoxExtendedSyntax->isChecked();
    prefs_.WithinSelection = CheckBoxWithinSelection->isChecked();
    prefs_.WrapAround = CheckBoxWrapAround->isChecked();
    prefs_.Transparent = CheckBoxAlphaTransparency->isChecked();
    prefs_.Direction = RadioButtonSearchBackward->isChecked() ? srdBackward : srdForward;
    prefs_.Origin = RadioButtonEntireScope->isChecked() ? sroEntireScope : sroFromCursor;
    auto items = [](QComboBox* box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i) list += box->itemText(i);
        return list;
    };
    prefs_.RecentSearch = EncodeRecentList(items(ComboBoxSearch));
    prefs_.RecentReplace = EncodeRecentList(items(ComboBoxReplace));
}

QString TfrmSearchReplace::SearchText() const {
    QString text = ComboBoxSearch->currentText();
    return CheckBoxExtendedSyntax->isChecked() ? DecodeExtendedSyntax(text) : text;
}

QString TfrmSearchReplace::ReplaceText() const {
    QString text = ComboBoxReplace->currentText();
    return CheckBoxExtendedSyntax->isChecked() ? DecodeExtendedSyntax(text) : text;
}

// Turns the controls into search flags. A ticked but disabled box doesn't count: "Limit to
// selection" left ticked without a selection sets no ssoSelectedOnly.
TSynSearchOptions TfrmSearchReplace::Options() const {
    TSynSearchOptions options = 0;
    if (CheckBoxCaseSensitive->isChecked()) options |= ssoMatchCase;
    if (CheckBoxWholeWords->isChecked()) options |= ssoWholeWord;
    if (CheckBoxWithinSelection->isChecked() && CheckBoxWithinSelection->isEnabled()) options |= ssoSelectedOnly;
    if (CheckBoxPromptReplace->isChecked() && CheckBoxPromptReplace->isEnabled()) options |= ssoPrompt;
    if (RadioButtonSearchBackward->isChecked()) options |= ssoBackwards;
    if (RadioButtonEntireScope->isChecked()) options |= ssoEntireScope;
    return options;
}

// Prepares the dialog for the current Editor and opens it; throws std::logic_error if none is set.
// In replace mode it returns after the modal run ends, in search mode right after showing the
// window.
void TfrmSearchReplace::Execute(uint8_t mode) {
    if (!Editor) throw std::logic_error("TfrmSearchReplace: no editor to search in");
    Mode = mode;
    int first = 0, last = 0;
    SelectionLines(Editor, first, last);
    bool selection = HasSelection(Editor);
    // A selection within one line is taken as the text to look for, and goes into the replacement
    // too, ready for editing. A selection over several lines is taken as the range to search,
    // which the checkbox below then reflects, whatever the preferences said.
    if (selection && first == last) {
        ComboBoxSearch->setCurrentText(Editor->selectedText());
        ComboBoxReplace->setCurrentText(Editor->selectedText());
    } else {
        ComboBoxSearch->setCurrentText(WordAtCaret(Editor));
    }
    // Replacing needs the replace flag without the search flag; CanReplace tests the same
    // condition.
    bool replaceOnly = (Mode & srmReplace) && !(Mode & srmSearch);
    ComboBoxReplace->setEnabled(replaceOnly);
    LabelReplace->setEnabled(replaceOnly);
    CheckBoxPromptReplace->setEnabled(replaceOnly);
    CheckBoxWithinSelection->setChecked(selection && first != last);
    setWindowTitle(Mode & srmReplace ? "Replace" : "Search");
    // Drops the connection of the previous call, so a former editor no longer updates the buttons
    // and the same editor isn't connected twice.
    QObject::disconnect(editorConnection_);
    editorConnection_ = connect(Editor, &QsciScintilla::selectionChanged, this, [this] { UpdateActions(); });
    UpdateActions();
    ComboBoxSearch->setFocus();
    if (Mode & srmReplace) {
        // Search and ReplaceAll pass ConfirmReplace on only while this is set, which is for the
        // length of the modal run. TUnbind clears it even if ShowModal throws.
        confirmBound_ = true;
        // The window may still be open modeless from an earlier search, so it is hidden before it
        // is shown modally.
        if (isVisible()) hide();
        struct TUnbind {
            bool& flag;
            ~TUnbind() { flag = false; }
        } unbind{confirmBound_};
        prompt_.ShowModal(*this);
    } else {
        show();
        raise();
        activateWindow();
    }
}

void TfrmSearchReplace::FindNext() { SearchOnce(false); }

void TfrmSearchReplace::FindPrevious() { SearchOnce(true); }

// One search in a direction, the dialog's own direction restored afterwards.
// The caret first leaves a selection it stands at, so the same text is not
// found again.
void TfrmSearchReplace::SearchOnce(bool backward) {
    // Search reads the direction from the radio buttons, so they are switched for this one call
    // and then set back.
    bool wasBackward = RadioButtonSearchBackward->isChecked();
    (backward ? RadioButtonSearchBackward : RadioButtonSearchForward)->setChecked(true);
    if (Editor && HasSelection(Editor)) {
        long start = Editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
        long end = Editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
        long caret = Editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
        // With 10 to 15 selected and the caret at 10, a forward search would start at 10 and meet
        // the same text; it is moved to 15 first. The backward case mirrors this.
        if (!backward && start == caret) Editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, end);
        if (backward && end == caret) Editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, start);
    }
    Search();
    (wasBackward ? RadioButtonSearchBackward : RadioButtonSearchForward)->setChecked(true);
}

// Puts a new text at the front and cuts the list to the limit from its end. Empty texts are
// ignored, and a text already listed keeps its place.
void TfrmSearchReplace::AddRecent(QComboBox* box) {
    QString text = box->currentText();
    if (text.isEmpty() || box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) return;
    box->insertItem(0, text);
    while (box->count() > cRecentListLimit) box->removeItem(box->count() - 1);
    // Inserting and removing items can change the current entry, so the typed text is put back.
    box->setCurrentText(text);
}

// Searches once with the current controls and, when nothing is found from the cursor, a second
// time over the entire scope if wrap-around is on. With "entire scope" chosen, a repeat would
// cover the same ground and is skipped.
void TfrmSearchReplace::Search() {
    if (!Editor) return;
    AddRecent(ComboBoxSearch);
    TSynReplaceConfirm confirm;
    if (confirmBound_) confirm = [this](QsciScintilla* e) { return ConfirmReplace(e); };
    TSynSearchOptions options = Options();
    int found = EditorSearchReplace(Editor, SearchText(), ReplaceText(), options, confirm);
    if (found == 0 && CheckBoxWrapAround->isChecked() && RadioButtonFromCursor->isChecked())
        found = EditorSearchReplace(Editor, SearchText(), ReplaceText(), options | ssoEntireScope, confirm);
    if (found == 0) {
        prompt_.MessageDlg({"Not found!", {}, TMsgDlgType::mtInformation, mbOK});
        return;
    }
    // After a hit the next search should go on from the caret; with "entire scope" still chosen,
    // ssoEntireScope would be passed again.
    CheckBoxWithinSelection->setChecked(false);
    RadioButtonFromCursor->setChecked(true);
    CenterCaretLine(Editor);
}

// Compares the selection with the decoded search text, so an escape such as "\t" matches a real
// tab. The whole-words option plays no part.
bool TfrmSearchReplace::SelectionMatchesSearch() const {
    if (!Editor || !HasSelection(Editor)) return false;
    Qt::CaseSensitivity cs = CheckBoxCaseSensitive->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return Editor->selectedText().compare(SearchText(), cs) == 0;
}

// Replaces the selection if it is a match, then moves on to the next one through Search, so
// repeated clicks step through the text.
void TfrmSearchReplace::Replace() {
    if (!Editor) return;
    AddRecent(ComboBoxReplace);
    if (SelectionMatchesSearch()) Editor->replaceSelectedText(ReplaceText());
    Search();
}

void TfrmSearchReplace::ReplaceAll() {
    if (!Editor) return;
    bool wasVisible = isVisible();
    hide();
    TSynReplaceConfirm confirm;
    if (confirmBound_) confirm = [this](QsciScintilla* e) { return ConfirmReplace(e); };
    int count = EditorSearchReplace(Editor, SearchText(), ReplaceText(), Options() | ssoReplaceAll, confirm);
    prompt_.MessageDlg({QString("%1 occurrence(s) replaced.").arg(count).toStdString(), {},
                        TMsgDlgType::mtInformation, mbOK});
    if (wasVisible) show();
}

// A set OnConfirmReplace answers in place of the message box. Cancel, like closing the box, falls
// to the default branch and gives raCancel.
TSynReplaceAction TfrmSearchReplace::ConfirmReplace(QsciScintilla* editor) {
    if (OnConfirmReplace) return OnConfirmReplace(editor);
    QMessageBox box(QMessageBox::Question, windowTitle(), "Confirm replacement?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll, this);
    switch (box.exec()) {
    case QMessageBox::Yes: return TSynReplaceAction::raReplace;
    case QMessageBox::No: return TSynReplaceAction::raSkip;
    case QMessageBox::YesToAll: return TSynReplaceAction::raReplaceAll;
    default: return TSynReplaceAction::raCancel;
    }
}

// Compares the texts as typed, before escapes are decoded and with case: "foo" to "Foo" may be
// replaced, "foo" to "foo" may not.
bool TfrmSearchReplace::CanReplace() const {
    QString search = ComboBoxSearch->currentText();
    return !search.isEmpty() && search != ComboBoxReplace->currentText() && (Mode & srmReplace) &&
           !(Mode & srmSearch);
}

// Brings the controls in line with the texts, mode and selection. It copes with a null Editor, as
// the constructor calls it before one need be set.
void TfrmSearchReplace::UpdateActions() {
    CheckBoxWithinSelection->setEnabled(Editor && HasSelection(Editor));
    ButtonSearch->setEnabled(!ComboBoxSearch->currentText().isEmpty());
    bool canReplace = CanReplace();
    QPalette palette = ComboBoxReplace->palette();
    // Takes both colours from the application's palette, not the box's own, which an earlier call
    // may have changed.
    palette.setColor(QPalette::Base, canReplace ? QApplication::palette().color(QPalette::Base)
                                                : QApplication::palette().color(QPalette::Button));
    ComboBoxReplace->setPalette(palette);
    ButtonReplaceAll->setEnabled(canReplace);
    ButtonReplace->setEnabled(canReplace && SelectionMatchesSearch());
    UpdateTransparency();
}

// Fades the window to about 63 percent when it is inactive or when the search or replace button
// has the focus; otherwise it is opaque, as while typing in a text box.
void TfrmSearchReplace::UpdateTransparency() {
    bool faded = CheckBoxAlphaTransparency->isChecked() &&
                 (ButtonSearch->hasFocus() || ButtonReplace->hasFocus() || !isActiveWindow());
    setWindowOpacity(faded ? 160.0 / 255.0 : 1.0);
}

void TfrmSearchReplace::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) UpdateTransparency();
    QDialog::changeEvent(event);
}

} // namespace orvel
