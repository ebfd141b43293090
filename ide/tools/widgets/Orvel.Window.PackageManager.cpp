/*
 * Shows the installed packages as a flat list and lets the user add one from a file or delete the
 * selected one. The work is left to the installer, and questions and errors go through the prompt.
 * After a change the list is rebuilt from the package collection rather than patched, and the
 * buttons are then set from the current row. Adding is a free function, so it also works without
 * the window.
 */
#include "Orvel.Window.PackageManager.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel {

// Returns what Install reports; a cancelled file dialog or an exception gives false, which tells
// the window that its list needs no refill.
bool AddPackageFromFile(TPackageInstaller& installer, IPrompt& prompt) {
    TFileDialogRequest r;
    r.Title = "Open file";
    r.Filter = "Orvel Packages (*.kpk)|*.kpk";
    r.DefaultExt = ".kpk";
    r.MustExist = true;
    if (!prompt.PromptForFileName(r)) return false;
    // Set before Install so that a name clash can be put to the user; any answer but Yes counts as
    // no. It holds the prompt by reference, so the prompt must outlive every use of the callback.
    installer.OnConfirmReplace = [&prompt](const std::string& name) {
        return prompt.MessageDlg({"A package named \"" + name + "\" is installed. Replace it?", {},
                                  TMsgDlgType::mtConfirmation, mbYes | mbNo}) == mrYes;
    };
    try {
        return installer.Install(r.FileName);
    } catch (const std::exception& e) {
        prompt.MessageDlg({e.what(), {}, TMsgDlgType::mtError, mbOK});
        return false;
    }
}

TfrmPackageManager::TfrmPackageManager(TPackageInstaller& installer, TOrvelPackages& packages, IPrompt& prompt,
                                       QWidget* parent)
    : QDialog(parent), installer_(installer), packages_(packages), prompt_(prompt) {
    setObjectName("frmPackageManager");
    setWindowTitle("Package Manager");
    setWindowIcon(QIcon::fromTheme("package-x-generic"));
    TreePackages_ = new QTreeWidget(this);
    TreePackages_->setObjectName("TreePackages");
    TreePackages_->setHeaderHidden(true);
    TreePackages_->setRootIsDecorated(false);
    ButtonAdd_ = new QPushButton(QIcon::fromTheme("list-add"), "Add...", this);
    ButtonDelete_ = new QPushButton(QIcon::fromTheme("list-remove"), "Delete", this);
    ButtonComponents_ = new QPushButton("Components", this);
    ButtonComponents_->setEnabled(false);
    ButtonComponents_->setToolTip("Nothing to show yet");
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {ButtonAdd_, ButtonDelete_, ButtonComponents_}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TreePackages_);
    layout->addLayout(buttons);
    resize(473, 390);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonAdd_, &QPushButton::clicked, this, [this] { acAddPackageExecute(); });
    connect(ButtonDelete_, &QPushButton::clicked, this, [this] { acDeletePackageExecute(); });
    connect(TreePackages_, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    Fill();
}

// Rebuilding drops the selection, so the buttons are set again at the end; Delete is then disabled
// until a row is current.
void TfrmPackageManager::Fill() {
    TreePackages_->clear();
    for (const auto& p : packages_.Items) {
        // A nameless package is labelled "Unknown", but its real, empty name goes into the
        // UserRole data. Deleting and the standard check read that data, never the label.
        auto* node = new QTreeWidgetItem(TreePackages_, {QString::fromStdString(p->Name().empty() ? "Unknown" : p->Name())});
        node->setFlags((node->flags() | Qt::ItemIsUserCheckable));
        node->setCheckState(0, Qt::Checked);
        // Nothing reads the box yet: shown, not offered.
        node->setData(0, Qt::UserRole, QString::fromStdString(p->Name()));
        node->setFlags(node->flags() & ~Qt::ItemIsUserCheckable);
    }
    UpdateActions();
}

// Also runs with no current row, as after clearing: standard is then false and Delete is disabled
// by the missing row alone.
void TfrmPackageManager::UpdateActions() {
    QTreeWidgetItem* current = TreePackages_->currentItem();
    const bool standard = current && installer_.IsStandard(current->data(0, Qt::UserRole).toString().toStdString());
    ButtonDelete_->setEnabled(current && !standard);
    ButtonDelete_->setToolTip(standard ? "The standard package cannot be deleted" : QString());
}

void TfrmPackageManager::acAddPackageExecute() {
    if (AddPackageFromFile(installer_, prompt_)) Fill();
}

void TfrmPackageManager::acDeletePackageExecute() {
    QTreeWidgetItem* current = TreePackages_->currentItem();
    if (!current) return;
    // The name is copied out before the question, because Fill later destroys the row it came
    // from.
    const std::string name = current->data(0, Qt::UserRole).toString().toStdString();
    if (prompt_.MessageDlg({"Delete the package \"" + name + "\"? Its file is removed from the packages folder.", {},
                            TMsgDlgType::mtConfirmation, mbYes | mbNo}) != mrYes)
        return;
    try {
        installer_.Remove(name);
    } catch (const std::exception& e) {
        prompt_.MessageDlg({e.what(), {}, TMsgDlgType::mtError, mbOK});
    }
    // Runs after a failed removal too, so the list shows what the collection really holds.
    Fill();
}

} // namespace orvel
