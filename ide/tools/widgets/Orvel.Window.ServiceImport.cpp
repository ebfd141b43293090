/*
 * Two wizard windows that import a remote service into the project, one from a RODL file and one
 * from a DataSnap URL. Each fills its fields from the project's import options, enables Import
 * only while the input is usable, and writes changed input back to the options before importing.
 * The RODL import runs directly and keeps the window open on failure. The DataSnap import first
 * generates the sources on a worker thread, then applies them on the window's own thread.
 */
#include "Orvel.Window.ServiceImport.h"

#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <thread>

#include "DSProxyGenerator.Import.h"
#include "Orvel.Project.h"
#include "Orvel.Tools.ROUtils.h"

namespace orvel {

namespace {

std::string Trimmed(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

// Gives the dialog's client area a single tab and returns its page without a layout; the caller
// has to install one.
QWidget* ImportPage(TCustomDialog& dialog) {
    auto* tabs = new QTabWidget(dialog.Client);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, "Import");
    auto* layout = new QVBoxLayout(dialog.Client);
    layout->addWidget(tabs);
    return page;
}

// QWIDGETSIZE_MAX is Qt's value for no upper limit, so the window can grow freely from 537 x 400
// but not shrink below 420 x 300.
void Resizable(TCustomDialog& dialog) {
    dialog.setMinimumSize(420, 300);
    dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    dialog.resize(537, 400);
    dialog.setSizeGripEnabled(true);
}

} // namespace

// ---------------------------------------------------------------------------
// RemObjects

TfrmROImport::TfrmROImport(TServiceWizardSite site, QWidget* owner)
    : TCustomDialog(owner, "TfrmROImport"), site_(std::move(site)) {
    setWindowTitle(ApplicationTitle());
    LabelHeadTitle->setText("Remobjects SDK service wizard");
    LabelHeadText->setText("This wizard will import and create RODL bindings");
    Resizable(*this);
    QWidget* page = ImportPage(*this);
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel("RODL file:", page), 0, 0, 1, 2);
    EditRODLFile = new QLineEdit(page);
    EditRODLFile->setReadOnly(true);
    grid->addWidget(EditRODLFile, 1, 0);
    ButtonSelect = new QPushButton("Select ..", page);
    grid->addWidget(ButtonSelect, 1, 1);
    grid->setRowStretch(2, 1);
    // Set before textChanged is connected, so the closing UpdateActions call is what judges the
    // remembered path. A site without a project starts empty.
    if (site_.Project) EditRODLFile->setText(QString::fromStdString(site_.Project->Options.Import.RODLFile));
    ActionOK.SetCaption("Import");
    connect(ButtonSelect, &QPushButton::clicked, this, [this] { SelectFile(); });
    connect(EditRODLFile, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

void TfrmROImport::UpdateActions() {
    std::error_code ec;
    std::string path = Trimmed(EditRODLFile);
    // The error_code overload reports a missing or unreachable path as false instead of throwing,
    // so Import is just disabled.
    ActionOK.SetEnabled(!path.empty() && std::filesystem::is_regular_file(path, ec));
}

void TfrmROImport::SelectFile() {
    TFileDialogRequest request;
    request.Filter = "RODL file (*.rodl)|*.RODL;*.rodl";
    request.MustExist = true;
    if (std::string path = Trimmed(EditRODLFile); !path.empty())
        request.InitialDir = std::filesystem::path(path).parent_path().string();
    if (site_.Prompt->PromptForFileName(request)) EditRODLFile->setText(QString::fromStdString(request.FileName));
    // Needed besides the signal: picking the same path again does not change the text, yet the
    // file may have appeared or gone since the last check.
    UpdateActions();
}

// True only when the import succeeded and the window was closed; otherwise the window stays open
// for another try.
bool TfrmROImport::Import() {
    const std::string path = Trimmed(EditRODLFile);
    // The project is marked changed only if the path differs. This happens before the import, so
    // the choice is kept even when that fails.
    if (site_.Project && site_.Project->Options.Import.RODLFile != path) {
        site_.Project->Options.Import.RODLFile = path;
        site_.Project->Changed();
    }
    try {
        if (!ImportRODL(site_.Import, path, site_.PascalTemplate, site_.JSTemplate)) return false;
    } catch (const std::exception& e) {
        site_.Prompt->ShowError(e.what());
        return false;
    }
    done(mrOk);
    return true;
}

// ---------------------------------------------------------------------------
// DataSnap

TfrmDSImport::TfrmDSImport(TServiceWizardSite site, QWidget* owner)
    : TCustomDialog(owner, "TfrmDSImport"), site_(std::move(site)) {
    setWindowTitle(ApplicationTitle());
    LabelHeadTitle->setText("DataSnap connector wizard");
    LabelHeadText->setText("This wizard will import and create DataSnap bindings");
    Resizable(*this);
    QWidget* page = ImportPage(*this);
    auto* form = new QFormLayout(page);
    EditServiceUrl = new QLineEdit(page);
    EditUnitName = new QLineEdit(page);
    form->addRow("DataSnap service URL:", EditServiceUrl);
    form->addRow("Unit name:", EditUnitName);
    if (site_.Project) {
        EditServiceUrl->setText(QString::fromStdString(site_.Project->Options.Import.DataSnapUrl));
        EditUnitName->setText(QString::fromStdString(site_.Project->Options.Import.DataSnapUnit));
    }
    ActionOK.SetCaption("Import");
    connect(EditServiceUrl, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(EditUnitName, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

// Only emptiness is checked, after trimming; whether the URL answers shows first during the
// import.
void TfrmDSImport::UpdateActions() {
    ActionOK.SetEnabled(!Trimmed(EditServiceUrl).empty() && !Trimmed(EditUnitName).empty());
}

void TfrmDSImport::Import() {
    const std::string url = Trimmed(EditServiceUrl);
    const std::string typed = Trimmed(EditUnitName);
    // Stores the unit name as typed, not the form derived from it below, so the field shows the
    // user's own text next time.
    if (site_.Project && (site_.Project->Options.Import.DataSnapUrl != url ||
                          site_.Project->Options.Import.DataSnapUnit != typed)) {
        site_.Project->Options.Import.DataSnapUrl = url;
        site_.Project->Options.Import.DataSnapUnit = typed;
        site_.Project->Changed();
    }
    std::string unit = GeneratedUnitNameOf(typed);
    // A name that is none goes to the generator too, which refuses it.
    if (unit.empty()) unit = typed;
    std::string javaScript, pascal;
    bool generated = false;
    {
        // The fetch runs beside the window, which keeps painting.
        setEnabled(false);
        QEventLoop wait;
        // The worker writes to these locals by reference, which holds because it is joined before
        // they are read or go out of scope.
        std::thread worker([&] {
            generated = GenerateDataSnapProxy(url, unit, javaScript, pascal);
            // Queued to the loop's thread: if the fetch ends before exec starts, the quit waits in
            // the queue and still ends the loop. A direct call that early would be lost and exec
            // would not return.
            QMetaObject::invokeMethod(&wait, "quit", Qt::QueuedConnection);
        });
        wait.exec();
        worker.join();
        setEnabled(true);
    }
    if (!generated) {
        std::int32_t code = 0;
        std::string message;
        GetDataSnapProxyError(code, message);
        site_.Prompt->MessageDlg({"Failed to import DataSnap connector.\r\n\r\nError [" + std::to_string(code) + "]" +
                                      message,
                                  {}, TMsgDlgType::mtError, mbOK});
    } else {
        // Reached only with both sources generated; an exception while applying them is shown
        // rather than passed to the caller.
        try {
            ApplyServiceImport(site_.Import, unit, pascal, javaScript, cDataSnapImportMark);
        } catch (const std::exception& e) {
            site_.Prompt->MessageDlg({"Failed to import DataSnap connector.\r\n\r\n" + std::string(e.what()), {},
                                      TMsgDlgType::mtError, mbOK});
        }
    }
    // Both outcomes end here, so the window closes with mrOk once any error box is dismissed.
    done(mrOk);
}

} // namespace orvel
