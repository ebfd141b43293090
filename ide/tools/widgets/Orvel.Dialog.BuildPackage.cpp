/*
 * Lays out the wizard's two pages and carries out its build. The file tree and the edits hold the
 * entries themselves, and Options() reads them afresh whenever a build needs them. BuildPackageNow
 * compiles the units, offers the components found, adds the chosen ones and saves the package
 * under a prompted name; a step that fails or is cancelled returns false, which leaves the dialog
 * open with its entries. Paths are children of one root item in the tree, and UpdateActions has to
 * follow each change to them. site_.Prompt may be null, so it is tested before use.
 */
#include "Orvel.Dialog.BuildPackage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>

#include "Orvel.Window.RegisterComponents.h"

namespace orvel {

namespace {

// Limits the length to two characters and checks nothing else; the text goes into the build
// options as typed.
QLineEdit* VersionEdit(const char* text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setMaxLength(2);
    edit->setMaximumWidth(40);
    return edit;
}

} // namespace

TfrmBuildPackage::TfrmBuildPackage(TSite site, QWidget* parent) : QDialog(parent), site_(std::move(site)) {
    setObjectName("frmBuildPackage");
    setWindowTitle("Build Package");
    setWindowIcon(QIcon::fromTheme("run-build"));
    auto* header = new QLabel("<b>Build Package Wizard</b><br>Use this wizard to build a new package", this);

    PagePackage_ = new QTabWidget(this);
    PagePackage_->setObjectName("PagePackage");
    auto* files = new QWidget(PagePackage_);
    FilesTree_ = new QTreeWidget(files);
    FilesTree_->setObjectName("FilesTree");
    FilesTree_->setHeaderHidden(true);
    FilesTree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Root() returns top-level item 0, so this item must exist before anything calls Root() and
    // must stay the first one. The files become its children.
    auto* root = new QTreeWidgetItem(FilesTree_, {"Files"});
    root->setExpanded(true);
    ButtonAddFiles_ = new QPushButton(QIcon::fromTheme("list-add"), "&Add File(s)...", files);
    ButtonDeleteFiles_ = new QPushButton(QIcon::fromTheme("list-remove"), "&Delete File(s)", files);
    CheckBoxIncludeFiles_ = new QCheckBox("Include Files in Package", files);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(ButtonAddFiles_);
    fileButtons->addWidget(ButtonDeleteFiles_);
    fileButtons->addStretch();
    fileButtons->addWidget(CheckBoxIncludeFiles_);
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(FilesTree_);
    filesLayout->addLayout(fileButtons);
    PagePackage_->addTab(files, "Files");

    auto* options = new QWidget(PagePackage_);
    auto* form = new QFormLayout(options);
    EditName_ = new QLineEdit(options);
    EditVendor_ = new QLineEdit(options);
    EditMajor_ = VersionEdit("0", options);
    EditMinor_ = VersionEdit("0", options);
    EditRevision_ = VersionEdit("1", options);
    EditCategory_ = new QLineEdit("Sample", options);
    auto* version = new QHBoxLayout;
    version->addWidget(EditMajor_);
    version->addWidget(EditMinor_);
    version->addWidget(EditRevision_);
    version->addStretch();
    form->addRow("Name:", EditName_);
    form->addRow("Vendor:", EditVendor_);
    form->addRow("Version (M.M.R):", version);
    form->addRow("Default Category:", EditCategory_);
    form->addRow("Icon:", new QLabel("none", options));
    PagePackage_->addTab(options, "Options");
    PagePackage_->setCurrentIndex(0);

    auto* buttons = new QDialogButtonBox(this);
    ButtonBuild_ = buttons->addButton("&Build", QDialogButtonBox::AcceptRole);
    ButtonBuild_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The button box's accepted signal is left unconnected, so a click on Build closes the dialog
    // only through this accept(), after a saved package.
    connect(ButtonBuild_, &QPushButton::clicked, this, [this] {
        if (BuildPackageNow()) accept();
    });
    connect(ButtonAddFiles_, &QPushButton::clicked, this, [this] { ActionAddFilesExecute(); });
    connect(ButtonDeleteFiles_, &QPushButton::clicked, this, [this] { ActionDeleteFilesExecute(); });
    // Whether Delete is enabled depends on the current item, so moving through the tree has to
    // refresh the buttons.
    connect(FilesTree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(PagePackage_, 1);
    layout->addWidget(buttons);
    resize(520, 400);
    // Sets the first state: with no files yet, Build and Delete are both disabled.
    UpdateActions();
}

// Build needs at least one file. Delete needs a current item, which may be null, and the root does
// not count as one.
void TfrmBuildPackage::UpdateActions() {
    ButtonBuild_->setEnabled(Root()->childCount() > 0);
    QTreeWidgetItem* current = FilesTree_->currentItem();
    ButtonDeleteFiles_->setEnabled(current && current != Root());
}

void TfrmBuildPackage::ActionAddFilesExecute() {
    if (!site_.Prompt) return;
    TFileDialogRequest r;
    r.Title = "Open";
    r.Filter = "Pascal (*.pas)|*.pas";
    r.DefaultExt = ".pas";
    r.MustExist = true;
    r.MultiSelect = true;
    if (!site_.Prompt->PromptForFileName(r)) return;
    // The prompt may answer with FileName alone; that is turned into a list of one so that
    // AddFiles handles both cases.
    AddFiles(r.FileNames.empty() ? std::vector<std::string>{r.FileName} : r.FileNames);
}

// Compares the path texts exactly, so two spellings of one file count as two entries. The scan
// runs again for each file and so also finds duplicates within the list passed in.
void TfrmBuildPackage::AddFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const QString path = QString::fromStdString(file);
        bool present = false;
        for (int i = 0; i < Root()->childCount(); ++i) present |= Root()->child(i)->text(0) == path;
        if (present) {
            // Without a prompt the duplicate is still skipped, just without a message.
            if (site_.Prompt)
                site_.Prompt->MessageDlg({"File '" + std::filesystem::path(file).filename().string() +
                                              "' already present!\r\rIgnored!",
                                          {}, TMsgDlgType::mtWarning, mbOK});
            continue;
        }
        new QTreeWidgetItem(Root(), {path});
    }
    FilesTree_->expandAll();
    UpdateActions();
}

// selectedItems() returns its own list, so deleting items during the loop does not disturb it.
// Deleting an item also takes it out of the tree. The root is passed over, since deleting it would
// take its children along and leave Root() without an item.
void TfrmBuildPackage::ActionDeleteFilesExecute() {
    for (QTreeWidgetItem* item : FilesTree_->selectedItems())
        if (item != Root()) delete item;
    UpdateActions();
}

// Files keep the order of the tree, and the version parts stay text.
TPackageBuildOptions TfrmBuildPackage::Options() const {
    TPackageBuildOptions o;
    for (int i = 0; i < Root()->childCount(); ++i) o.Files.push_back(Root()->child(i)->text(0).toStdString());
    o.IncludeFiles = CheckBoxIncludeFiles_->isChecked();
    o.Name = EditName_->text().toStdString();
    o.Vendor = EditVendor_->text().toStdString();
    o.Major = EditMajor_->text().toStdString();
    o.Minor = EditMinor_->text().toStdString();
    o.Revision = EditRevision_->text().toStdString();
    o.Category = EditCategory_->text().toStdString();
    return o;
}

// Runs the whole build in order. Until SaveToFile nothing is written here, so each earlier return
// only drops the package held by the unique_ptr.
bool TfrmBuildPackage::BuildPackageNow() {
    std::unique_ptr<TOrvelPackage> package;
    // Filled by BuildPackage with the files it could not find.
    std::vector<std::string> missing;
    try {
        package = BuildPackage(Options(), site_.UnitSource, missing);
    } catch (const std::exception& e) {
        if (site_.Prompt) site_.Prompt->MessageDlg({e.what(), {}, TMsgDlgType::mtError, mbOK});
        return false;
    }
    // Missing files only bring a warning; the build goes on with the others.
    if (!missing.empty() && site_.Prompt) {
        std::string text = "These files no longer exist and are not in the package:";
        for (const std::string& f : missing) text += "\r\n" + f;
        site_.Prompt->MessageDlg({text, {}, TMsgDlgType::mtWarning, mbOK});
    }

    TFrmRegisterComponents components(this);
    for (const TComponentItem& item : FindPackageComponents(*package, Options().Category, site_.GlyphsFolder))
        components.AddComponent(item);
    // The prompt shows the dialog if there is one, otherwise the dialog runs itself. Either way
    // only mrOk goes on.
    const int answer = site_.Prompt ? site_.Prompt->ShowModal(components) : components.ExecuteModal();
    if (answer != mrOk) return false;
    // Has to come before saving, as the chosen components are added to the package in memory.
    AddPackageComponents(*package, components.GetChosenComponents());

    TFileDialogRequest r;
    r.Save = true;
    r.Title = "Save As";
    r.Filter = "Package File (*.kpk)|*.kpk";
    r.DefaultExt = ".kpk";
    r.ConfirmOverwrite = true;
    // Proposes a name, such as "Demo.kpk" for a package called "Demo". The prompt then puts the
    // chosen name into the same field.
    if (!package->Name().empty()) r.FileName = package->Name() + ".kpk";
    // With no prompt there is no file name to save to, so the build ends unsaved.
    if (!site_.Prompt || !site_.Prompt->PromptForFileName(r)) return false;
    try {
        package->SaveToFile(r.FileName);
    } catch (const std::exception& e) {
        site_.Prompt->MessageDlg({e.what(), {}, TMsgDlgType::mtError, mbOK});
        return false;
    }
    // Set only after SaveToFile has returned, so a failed or cancelled build leaves the previous
    // name in place.
    savedFileName_ = r.FileName;
    return true;
}

} // namespace orvel
