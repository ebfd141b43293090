#include "Orvel.Tools.Wiring.h"

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.Commands.h"
#include "Orvel.Tools.ClassBrowser.Window.h"
#include "Orvel.Dialog.BuildPackage.h"
#include "Orvel.Dialog.ExportResourceStrings.h"
#include "Orvel.Frame.PlainText.h"
#include "Orvel.Window.BuildDocs.h"
#include "Orvel.Window.PackageManager.h"
#include "Orvel.Window.RTLIndex.h"

namespace orvel {

TToolsWiring::TToolsWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt)
    : window_(window), installer_(std::make_unique<TPackageInstaller>(GlobalPackages(), TGlobalFiles::GetPackagesFolder())) {
    TfrmMain& main = window.Main();
    if (TCustomAction* a = main.FormActions.Find("ActionBuildDocumentation")) {
        // A window of its own, modal, freed once closed.
        a->OnExecute = [&window, &globals, &prompt](TCustomAction&) {
            TfrmBuildDocs docs(DocumentationSettings(window.Main(), globals), &window);
            prompt.ShowModal(docs);
        };
        handledActions_.push_back("ActionBuildDocumentation");
        // With its window here the command has a place in the Help menu.
        if (TMenuItem* help = main.MainMenu.Items.Find("&Help"))
            if (TMenuItem* item = help->Find("Build Documentation")) item->Visible = true;
    }

    // The main window opens the index window itself (its command, and at
    // start without a database) and loads the file it leaves.
    const bool unattended = dynamic_cast<TScriptedPrompt*>(&prompt) != nullptr;
    window.RegisterDialog("TfrmRTLIndex", [&window, &globals, &prompt, unattended]() -> std::unique_ptr<IModalDialog> {
        auto index = std::make_unique<TfrmRTLIndex>(RTLIndexSettings(globals), &window);
        // Nobody reads a window that waits: what it left out is a message.
        index->CloseWhenDone = unattended;
        index->OnProblems = [&prompt](const std::string& text) { prompt.ShowMessage(text); };
        return index;
    });
    registeredDialogs_.push_back("TfrmRTLIndex");
    if (TCustomAction* a = main.FormActions.Find("ActionToolsIndexDB")) {
        a->OnUpdate = [](TCustomAction& self) {
            self.SetEnabled(true);
            if (!self.Hint().empty()) self.SetHint({});
        };
        updatedActions_.push_back("ActionToolsIndexDB");
    }

    if (TCustomAction* a = main.FormActions.Find("ActionToolsRtlClassBrowser")) {
        a->OnExecute = [&window, &globals, &prompt](TCustomAction&) {
            TfrmClassBrowser browser(globals.SymbolDatabase(), ClassBrowserSettings(globals), &window);
            browser.OnGotoUnitLocation = [&window, &globals, &prompt](const std::string& unit, int column, int line) {
                TfrmMain& m = window.Main();
                if (m.GotoUnitLocation(unit, column, line, {}, true) || m.Project()) return;
                // Without a project the unit's file opens as a page of its own.
                std::string file;
                if (!globals.FindRTLUnitFile(unit + ".pas", file) && !globals.FindLibraryUnitFile(unit + ".pas", file)) {
                    prompt.ShowError("Unit " + unit + " not found");
                    return;
                }
                int tab = m.RegisterUnitAsTabSheet({}, file, nullptr);
                if (tab >= 0) m.SelectTab(tab);
                if (TFramePlainText* page = m.ActiveSourceFrame()) page->SetCaretXY(column, line);
            };
            browser.OnError = [&globals](const std::exception& e) { globals.ApplicationEventsException(nullptr, &e); };
            prompt.ShowModal(browser);
        };
        handledActions_.push_back("ActionToolsRtlClassBrowser");
        // The command works; its menu item stays hidden.
        if (TMenuItem* tools = main.MainMenu.Items.Find("&Tools"))
            if (TMenuItem* item = tools->Find("RTL Class Browser")) item->Visible = false;
    }

    installer_->UnitSource = [&globals](const std::string& unit, std::string& source) {
        return globals.GetPackageUnitSource(unit, source);
    };
    auto handle = [this, &main](const char* name, std::function<void()> execute) {
        if (TCustomAction* a = main.FormActions.Find(name)) {
            a->OnExecute = [execute = std::move(execute)](TCustomAction&) { execute(); };
            handledActions_.push_back(name);
        }
    };
    handle("ActionExportResourceStrings", [&window, &prompt] {
        TfrmMain& m = window.Main();
        // The program of the last compile, waiting for one that runs.
        zod::RefPtr<zod::IzodProgram> program;
        if (!m.Project() || !m.GetCompiledProgram(program, true) || !program || !program->ProgramObject()) return;
        TFrmExportResourceStrings exporter(prompt, &window);
        exporter.SetProgram(program);
        exporter.BaseFolder = m.Project()->GetProjectPath();
        prompt.ShowModal(exporter);
    });
    if (TCustomAction* a = main.FormActions.Find("ActionExportResourceStrings"))
        a->OnUpdate = [&window](TCustomAction& self) { self.SetEnabled(window.Main().Project() != nullptr); };
    TPackageInstaller* installer = installer_.get();
    handle("ActionAddPackage", [installer, &prompt] { AddPackageFromFile(*installer, prompt); });
    handle("ActionBuildPackage", [&globals, &prompt] {
        TfrmBuildPackage::TSite site;
        site.Prompt = &prompt;
        site.UnitSource = [&globals](const std::string& unit, std::string& source) {
            return globals.GetPackageUnitSource(unit, source);
        };
        site.GlyphsFolder = TGlobalFiles::GetGlyphsFolder();
        TfrmBuildPackage wizard(site, nullptr);
        prompt.ShowModal(wizard);
    });
    handle("ActionManagePackages", [installer, &prompt] {
        TfrmPackageManager manager(*installer, GlobalPackages(), prompt, nullptr);
        prompt.ShowModal(manager);
    });
}

TToolsWiring::~TToolsWiring() {
    // The window may outlive the wiring: its commands must not call into it.
    for (const std::string& name : handledActions_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) {
            a->OnExecute = nullptr;
            a->OnUpdate = nullptr;
        }
    for (const std::string& name : updatedActions_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) a->OnUpdate = nullptr;
    for (const std::string& name : registeredDialogs_) window_.RegisterDialog(name, nullptr);
}

} // namespace orvel
