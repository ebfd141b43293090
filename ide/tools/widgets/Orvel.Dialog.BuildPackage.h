// "Build Package": the wizard that collects a package's units and options,
// compiles them, lets the user pick its components ("Register Components")
// and saves the package. It closes only once the package is saved: a bad
// version or a unit that does not compile is named and the entries stay.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Tools.Packages.h"

namespace orvel {

class TfrmBuildPackage : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    struct TSite {
        IPrompt* Prompt = nullptr;
        // Units the package does not hold (the repository).
        std::function<bool(const std::string&, std::string&)> UnitSource;
        std::string GlyphsFolder;
    };

    TfrmBuildPackage(TSite site, QWidget* parent);

    std::string DialogClassName() const override { return "TfrmBuildPackage"; }
    int ExecuteModal() override { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

    // Adds the files under "Files"; one already there is reported and skipped.
    void AddFiles(const std::vector<std::string>& files);
    // "&Build": true once the package is saved (the wizard then closes).
    bool BuildPackageNow();
    TPackageBuildOptions Options() const;
    // Where the last build saved the package; empty before.
    const std::string& SavedFileName() const noexcept { return savedFileName_; }

    QTreeWidget* FilesTree() const noexcept { return FilesTree_; }
    QTabWidget* PagePackage() const noexcept { return PagePackage_; }
    QPushButton* ButtonBuild() const noexcept { return ButtonBuild_; }
    QPushButton* ButtonAddFiles() const noexcept { return ButtonAddFiles_; }
    QPushButton* ButtonDeleteFiles() const noexcept { return ButtonDeleteFiles_; }
    QCheckBox* CheckBoxIncludeFiles() const noexcept { return CheckBoxIncludeFiles_; }
    QLineEdit* EditName() const noexcept { return EditName_; }
    QLineEdit* EditVendor() const noexcept { return EditVendor_; }
    QLineEdit* EditMajor() const noexcept { return EditMajor_; }
    QLineEdit* EditMinor() const noexcept { return EditMinor_; }
    QLineEdit* EditRevision() const noexcept { return EditRevision_; }
    QLineEdit* EditCategory() const noexcept { return EditCategory_; }

private:
    void ActionAddFilesExecute();
    void ActionDeleteFilesExecute();
    void UpdateActions();
    QTreeWidgetItem* Root() const { return FilesTree_->topLevelItem(0); }

    TSite site_;
    QTabWidget* PagePackage_;
    QTreeWidget* FilesTree_;
    QPushButton* ButtonAddFiles_;
    QPushButton* ButtonDeleteFiles_;
    QCheckBox* CheckBoxIncludeFiles_;
    QLineEdit* EditName_;
    QLineEdit* EditVendor_;
    QLineEdit* EditMajor_;
    QLineEdit* EditMinor_;
    QLineEdit* EditRevision_;
    QLineEdit* EditCategory_;
    QPushButton* ButtonBuild_;
    std::string savedFileName_;
};

} // namespace orvel
