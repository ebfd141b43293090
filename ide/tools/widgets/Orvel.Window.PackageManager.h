// "Package Manager": the installed packages by name. "Add..." installs a
// package file (listed at once), "Delete" removes one from the list and the
// packages folder after asking; the shipped standard package stays. The
// check boxes and "Components" are shown disabled: nothing reads them.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Tools.Packages.h"

namespace orvel {

class TfrmPackageManager : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    TfrmPackageManager(TPackageInstaller& installer, TOrvelPackages& packages, IPrompt& prompt, QWidget* parent);

    std::string DialogClassName() const override { return "TfrmPackageManager"; }
    int ExecuteModal() override { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

    QTreeWidget* TreePackages() const noexcept { return TreePackages_; }
    QPushButton* ButtonAdd() const noexcept { return ButtonAdd_; }
    QPushButton* ButtonDelete() const noexcept { return ButtonDelete_; }
    QPushButton* ButtonComponents() const noexcept { return ButtonComponents_; }

    void acAddPackageExecute();
    void acDeletePackageExecute();

private:
    void Fill();
    void UpdateActions();

    TPackageInstaller& installer_;
    TOrvelPackages& packages_;
    IPrompt& prompt_;
    QTreeWidget* TreePackages_;
    QPushButton* ButtonAdd_;
    QPushButton* ButtonDelete_;
    QPushButton* ButtonComponents_;
};

// "Add Package..." and the manager's "Add...": asks for a package file and
// installs it; a package of the same name is replaced only after asking.
// False when nothing was installed; errors are shown.
bool AddPackageFromFile(TPackageInstaller& installer, IPrompt& prompt);

} // namespace orvel
