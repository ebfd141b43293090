/*
 * Looks up actions by name on the main window, hangs a handler on those it finds and keeps their
 * names, so that the destructor can take the handlers off again. A handler builds its window when
 * the command runs and shows it modally through the prompt; the colour picker instead is made once
 * and reused. The windows reach the project through callbacks that ask the main window for it at
 * the moment of the call.
 */
#include "Orvel.Tools.ImportWiring.h"

#include <QPointer>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.BinaryToImage.Window.h"
#include "Orvel.Tools.ImageToTextConverter.Window.h"
#include "Orvel.Window.ColorPicker.h"
#include "Orvel.Window.ServiceImport.h"

namespace orvel {

namespace {

// The callbacks hold the main window and the prompt by reference, and Project is read once here,
// so a site serves one wizard run and is built anew for the next.
TServiceWizardSite WizardSite(TfrmMain& m, IPrompt& prompt) {
    TServiceWizardSite site;
    site.Prompt = &prompt;
    site.Project = m.Project();
    site.PascalTemplate = TGlobalFiles::GetPascalInterfaceTemplateFileName();
    site.JSTemplate = TGlobalFiles::GetJSInterfaceTemplateFileName();
    site.Import.ProjectFolder = [&m] {
        return m.Project() && !m.Project()->FileName.empty() ? m.Project()->GetProjectPath() : std::string();
    };
    // Answers false without a project, for an unknown name and for an item that is not a unit; the
    // source is asked for only after these checks.
    site.Import.UnitSource = [&m](const std::string& unit, std::string& source) {
        TOrvelProjectFile* item = m.Project() ? m.Project()->Files.FindByName(unit) : nullptr;
        return item && item->FileType() == pftUnit && m.GetProjectSource(item, source);
    };
    site.Import.CheckNewUnit = [&m](const std::string& unit) { return m.CheckItemName(unit, nullptr); };
    site.Import.Confirm = [&prompt](const std::string& question) {
        return prompt.MessageDlg({question, {}, TMsgDlgType::mtConfirmation, mbYes | mbNo}) == mrYes;
    };
    site.Import.AddUnit = [&m](const std::string& unit, const std::string& source) { m.AddUnit(unit, source, false); };
    // A name the project does not hold is passed over; adding is left to AddUnit.
    site.Import.ReplaceUnit = [&m](const std::string& unit, const std::string& source) {
        if (TOrvelProjectFile* item = m.Project() ? m.Project()->Files.FindByName(unit) : nullptr)
            m.SetProjectSource(item, source);
    };
    return site;
}

} // namespace

TImportToolsWiring::TImportToolsWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt)
    : window_(window) {
    TfrmMain& main = window.Main();
    // An action that is not found is skipped and its name not kept, so the destructor has nothing
    // to undo for it. An empty enabled function leaves OnUpdate as it was.
    auto handle = [this, &main](const char* name, std::function<void()> execute, std::function<bool()> enabled) {
        TCustomAction* a = main.FormActions.Find(name);
        if (!a) return;
        a->OnExecute = [execute = std::move(execute)](TCustomAction&) { execute(); };
        if (enabled)
            a->OnUpdate = [enabled = std::move(enabled)](TCustomAction& self) {
                bool on = enabled();
                self.SetEnabled(on);
                // The hint gives the reason while the command is off and is emptied when it is on.
                // It is written only when it differs, as updates can come often.
                const char* why = on ? "" : "Open a project first";
                if (self.Hint() != why) self.SetHint(why);
            };
        handledActions_.push_back(name);
    };
    auto projectOpen = [&main] { return main.Project() != nullptr; };
    (void)globals;

    handle("ActionToolsImageConvert", [&window, &prompt] {
        TfrmMain& m = window.Main();
        TfrmConvert converter(prompt, [&m] {
            return m.Project() && !m.Project()->FileName.empty() ? m.Project()->GetProjectPath()
                                                                 : TGlobalFiles::GetProjectsFolder();
        }, &window);
        prompt.ShowModal(converter);
    }, {});

    handle("ActionToolsBinaryToImage", [&window, &prompt] {
        TfrmMain& m = window.Main();
        TBinaryConvertSite site;
        site.Prompt = &prompt;
        site.ProjectOpen = [&m] { return m.Project() != nullptr; };
        site.HasResource = [&m](const std::string& name) {
            TOrvelProjectFile* item = m.Project() ? m.Project()->Files.FindByName(name) : nullptr;
            return item != nullptr;
        };
        site.RemoveResource = [&m](const std::string& name) {
            if (!m.Project()) return;
            if (TOrvelProjectFile* item = m.Project()->Files.FindByName(name)) m.Project()->Files.Remove(item);
        };
        site.AddResourceFile = [&m](const std::string& file) { return m.AddResourceFile(file); };
        TfrmBinaryConvert converter(std::move(site), &window);
        prompt.ShowModal(converter);
    }, projectOpen);

    handle("ActionToolsROImport", [&window, &prompt] {
        TfrmMain& m = window.Main();
        // The enabled state is only as fresh as the last update, so the handler checks the project
        // itself before the site takes its pointer.
        if (!m.Project()) return;
        TfrmROImport wizard(WizardSite(m, prompt), &window);
        prompt.ShowModal(wizard);
    }, projectOpen);

    handle("ActionToolsDataSnapImport", [&window, &prompt] {
        TfrmMain& m = window.Main();
        if (!m.Project()) return;
        // The project is stored first; a new one is saved under a name.
        m.GetPageInfoList()->SaveProjectPages();
        m.SaveProject({});
        // A project still without a file name was not saved, and the wizard then stays shut. The
        // project is fetched again because saving ran in between.
        if (!m.Project() || m.Project()->FileName.empty()) return;
        TfrmDSImport wizard(WizardSite(m, prompt), &window);
        prompt.ShowModal(wizard);
    }, projectOpen);

    handle("ActionToolsColorPicker", [this, &window] {
        // A child of the window, made on first use; later runs bring the same one to the front,
        // with its colour kept.
        if (!colorPicker_) colorPicker_ = new TfrmColorPicker(&window);
        colorPicker_->show();
        colorPicker_->raise();
        colorPicker_->activateWindow();
    }, {});
}

TImportToolsWiring::~TImportToolsWiring() {
    // The handlers hold references to the prompt, and the picker's also holds this object, so none
    // may stay behind. Actions are looked up again by name, which skips one that no longer exists.
    for (const std::string& name : handledActions_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) {
            a->OnExecute = nullptr;
            a->OnUpdate = nullptr;
        }
}

} // namespace orvel
