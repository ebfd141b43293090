// The two service-import wizards: "Remobjects SDK service wizard" (an RODL
// file) and "DataSnap connector wizard" (a service URL). Each has one page
// "Import" and its OK button captioned "Import"; the inputs are kept in the
// project's import options.
#pragma once

#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "Orvel.Dialog.Custom.h"
#include "Orvel.Tools.ServiceImport.h"

namespace orvel {

class TOrvelProject;

struct TServiceWizardSite {
    IPrompt* Prompt = nullptr;
    TOrvelProject* Project = nullptr;
    TServiceImportSite Import;
    std::string PascalTemplate, JSTemplate; // the RemObjects import's
};

class TfrmROImport : public TCustomDialog {
    Q_OBJECT
public:
    TfrmROImport(TServiceWizardSite site, QWidget* owner);

    QLineEdit* EditRODLFile;
    QPushButton* ButtonSelect;

    void SelectFile();
    // True when the import went through (the dialog then closes with OK).
    bool Import();

protected:
    void ActionOKExecute() override { Import(); }

private:
    void UpdateActions();
    TServiceWizardSite site_;
};

class TfrmDSImport : public TCustomDialog {
    Q_OBJECT
public:
    TfrmDSImport(TServiceWizardSite site, QWidget* owner);

    QLineEdit* EditServiceUrl;
    QLineEdit* EditUnitName;

    // Asks the generator (the window stays responsive meanwhile), shows a
    // failure, and closes with OK either way.
    void Import();

protected:
    void ActionOKExecute() override { Import(); }

private:
    void UpdateActions();
    TServiceWizardSite site_;
};

} // namespace orvel
