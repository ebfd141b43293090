/*
 * Shows the resource strings of a program and writes them to a file. SetProgram collects the
 * entries once and fills the list; Export later writes those same entries without asking the
 * program again. The format is the index of the combo box, which follows the extension of the file
 * name as it is typed or browsed for, but can still be changed by hand. Errors from writing are
 * shown through the prompt and leave the dialog open.
 */
#include "Orvel.Dialog.ExportResourceStrings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>

namespace orvel {

TFrmExportResourceStrings::TFrmExportResourceStrings(IPrompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    setObjectName("FrmExportResourceStrings");
    setWindowTitle("Export Resource Strings");
    setWindowIcon(QIcon::fromTheme("document-export"));
    auto* header = new QLabel("<b>Export Resource Strings</b><br>Extracts all resource strings to a file", this);
    TreeStrings_ = new QTreeWidget(this);
    TreeStrings_->setObjectName("TreeStrings");
    TreeStrings_->setHeaderLabels({"Name", "Value"});
    TreeStrings_->setRootIsDecorated(false);
    EditFileName_ = new QLineEdit("Default.json", this);
    EditFileName_->setObjectName("EditFileName");
    ButtonBrowse_ = new QPushButton(QIcon::fromTheme("document-save-as"), "...", this);
    ComboBoxExportFormat_ = new QComboBox(this);
    ComboBoxExportFormat_->setObjectName("ComboBoxExportFormat");
    // The position in the combo box is the format number, the same one that ResourceStringFormatOf
    // returns and ExportResourceStrings takes. The items must therefore keep the order of
    // ResourceStringFormats().
    for (const std::string& f : ResourceStringFormats()) ComboBoxExportFormat_->addItem(QString::fromStdString(f));
    ComboBoxExportFormat_->setCurrentIndex(static_cast<int>(TResourceStringFormat::Json));
    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel("File name:", this));
    file->addWidget(EditFileName_, 1);
    file->addWidget(ButtonBrowse_);
    file->addWidget(ComboBoxExportFormat_);
    auto* buttons = new QDialogButtonBox(this);
    ButtonExport_ = buttons->addButton("E&xport", QDialogButtonBox::AcceptRole);
    ButtonExport_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ButtonExport_, &QPushButton::clicked, this, [this] {
        if (Export()) accept();
    });
    connect(ButtonBrowse_, &QPushButton::clicked, this, [this] { Browse(); });
    connect(EditFileName_, &QLineEdit::textChanged, this, [this](const QString& t) { FileNameChanged(t); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(TreeStrings_, 1);
    layout->addLayout(file);
    layout->addWidget(buttons);
    resize(560, 420);
    // The edit got its text before textChanged was connected, so the first update is made by hand.
    FileNameChanged(EditFileName_->text());
}

// Compares by address. Keeping a reference in program_ means the old program cannot be freed and a
// new one turn up at the same address, which would leave the old list standing.
void TFrmExportResourceStrings::SetProgram(zod::RefPtr<zod::IzodProgram> program) {
    if (program.get() == program_.get()) return;
    program_ = std::move(program);
    entries_ = CollectResourceStrings(program_.get());
    TreeStrings_->clear();
    for (const TResourceStringEntry& e : entries_)
        new QTreeWidgetItem(TreeStrings_, {QString::fromStdString(e.Name), QString::fromStdString(e.Value)});
}

// An unknown extension gives -1 and leaves the chosen format alone: after "a.json", typing "a.txt"
// still exports JSON.
void TFrmExportResourceStrings::FileNameChanged(const QString& text) {
    int format = ResourceStringFormatOf(text.toStdString());
    if (format >= 0) ComboBoxExportFormat_->setCurrentIndex(format);
    ButtonExport_->setEnabled(!text.isEmpty());
}

void TFrmExportResourceStrings::Browse() {
    TFileDialogRequest r;
    r.Save = true;
    r.Title = "Export Resource Strings";
    r.Filter = "Comma-separated values (*.csv)|*.csv|Portable Object Template (*.pot)|*.pot|JSON (*.json)|*.json|"
               "JSONP (*.jsonp)|*.jsonp";
    // Filter indexes count from 1 and the filters above follow the order of the formats, so JSON,
    // format 2, selects filter 3.
    r.FilterIndex = ComboBoxExportFormat_->currentIndex() + 1;
    r.DefaultExt = ".csv";
    r.FileName = EditFileName_->text().toStdString();
    r.ConfirmOverwrite = true;
    // Setting the text fires textChanged, and FileNameChanged then picks the format from the new
    // extension.
    if (prompt_.PromptForFileName(r)) EditFileName_->setText(QString::fromStdString(r.FileName));
}

// Joins a relative name to BaseFolder: "Default.json" with "/work" becomes "/work/Default.json".
// An absolute name, or an empty BaseFolder, leaves the name as typed.
std::string TFrmExportResourceStrings::ExportedFileName() const {
    std::filesystem::path file = std::filesystem::u8path(EditFileName_->text().toStdString());
    if (file.is_relative() && !BaseFolder.empty()) file = std::filesystem::u8path(BaseFolder) / file;
    return file.string();
}

bool TFrmExportResourceStrings::Export() {
    // The button is disabled for an empty name, but Export is public and can be called without it;
    // an empty name joined to BaseFolder would name the folder itself.
    if (EditFileName_->text().isEmpty()) return false;
    try {
        // The combo box decides the format, even where the file name has another extension.
        ExportResourceStrings(entries_, ComboBoxExportFormat_->currentIndex(), ExportedFileName());
    } catch (const std::exception& e) {
        prompt_.MessageDlg({e.what(), {}, TMsgDlgType::mtError, mbOK});
        return false;
    }
    return true;
}

} // namespace orvel
