#include "Orvel.Dialog.GotoLine.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

namespace orvel {

namespace {

std::optional<int32_t> ToLineNumber(const QString& text) {
    bool ok = false;
    int32_t value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Control keys, the blank and the digits pass; other characters are dropped.
class TDigitsOnly : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            QString text = key->text();
            if (text.size() == 1 && text[0] > u' ' && !text[0].isDigit() &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TfrmGotoLineNumber::TfrmGotoLineNumber(IPrompt& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
    setWindowTitle("Go to Line Number");
    resize(270, 95);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(new QLabel("Enter new line number:", group));
    ComboBoxLineNumber = new QComboBox(group);
    ComboBoxLineNumber->setEditable(true);
    ComboBoxLineNumber->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxLineNumber->setCurrentText("1");
    ComboBoxLineNumber->lineEdit()->installEventFilter(new TDigitsOnly(this));
    groupLayout->addWidget(ComboBoxLineNumber);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmGotoLineNumber::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ComboBoxLineNumber, &QComboBox::editTextChanged, this, &TfrmGotoLineNumber::TextChanged);
}

int32_t TfrmGotoLineNumber::GetLineNumber() const {
    auto value = ToLineNumber(ComboBoxLineNumber->currentText());
    if (!value) throw std::invalid_argument("'" + ComboBoxLineNumber->currentText().toStdString() +
                                            "' is not a valid integer value");
    return *value;
}

void TfrmGotoLineNumber::TextChanged(const QString& text) {
    if (resetting_) return;
    if (auto value = ToLineNumber(text)) {
        LastValidLine = *value;
        return;
    }
    prompt_.MessageDlg({QString("Invalid line number (%1)!").arg(text).toStdString(), {}, TMsgDlgType::mtError, mbOK});
    resetting_ = true;
    ComboBoxLineNumber->setCurrentText(QString::number(LastValidLine));
    resetting_ = false;
}

void TfrmGotoLineNumber::LoadRecent(const TIDEPrefsGotoLineNumber& section) {
    resetting_ = true;
    ComboBoxLineNumber->clear();
    ComboBoxLineNumber->setCurrentText({});
    QStringList seen;
    for (int32_t n : section.Recent) {
        QString text = QString::number(n);
        seen.removeAll(text);
        seen += text;
    }
    while (seen.size() > cRecentLinesLimit) seen.removeFirst();
    ComboBoxLineNumber->addItems(seen);
    ComboBoxLineNumber->setCurrentText({});
    resetting_ = false;
}

void TfrmGotoLineNumber::SaveRecent(TIDEPrefsGotoLineNumber& section) {
    section.Recent.clear();
    for (int i = 0; i < ComboBoxLineNumber->count(); ++i)
        if (auto value = ToLineNumber(ComboBoxLineNumber->itemText(i))) section.Recent.push_back(*value);
    resetting_ = true;
    ComboBoxLineNumber->clear();
    ComboBoxLineNumber->setCurrentText({});
    resetting_ = false;
}

void TfrmGotoLineNumber::accept() {
    // A number chosen again moves to the end instead of repeating.
    QString text = ComboBoxLineNumber->currentText();
    resetting_ = true;
    int found = ComboBoxLineNumber->findText(text, Qt::MatchExactly);
    if (found >= 0) ComboBoxLineNumber->removeItem(found);
    ComboBoxLineNumber->addItem(text);
    while (ComboBoxLineNumber->count() > cRecentLinesLimit) ComboBoxLineNumber->removeItem(0);
    ComboBoxLineNumber->setCurrentText(text);
    resetting_ = false;
    QDialog::accept();
}

bool ExecuteGotoLine(TfrmGotoLineNumber& dialog, IPrompt& prompt, int currentLine, int32_t& line) {
    dialog.ComboBoxLineNumber->setCurrentText(QString::number(currentLine));
    if (prompt.ShowModal(dialog) != mrOk) return false;
    line = dialog.GetLineNumber();
    return true;
}

} // namespace orvel
