// The project options command of the main window.
#include "Orvel.Dialog.Options.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.Project.h"

namespace orvel {

void TfrmMain::ShowProjectOptions() {
    TOptionsDialogSite site;
    site.Prompt = &prompt_;
    site.Project = project_.get();
    site.Preferences = &globals_.Preferences();
    TfrmOptions options(site);
    options.FormShow();
    std::unique_ptr<IModalDialog> window = view_.CreateDialog(cOptionsDialog);
    // Without a fitting window from the view, the options object itself is run as the modal
    // dialog.
    auto* shown = dynamic_cast<IOptionsWindow*>(window.get());
    if (shown) shown->SetOptions(options);
    const int result = prompt_.ShowModal(shown ? *window : static_cast<IModalDialog&>(options));
    // Nothing is refreshed unless the dialog ended with OK and the options were applied. The name
    // may have changed, so tabs, project tree and title are all renewed.
    if (result != mrOk || !options.Applied || !project_) return;
    project_->Changed();
    RefreshPageNames();
    if (services_.ProjectManager) {
        services_.ProjectManager->Rebuild();
        services_.ProjectManager->SetProjectCaption(project_->Name());
    }
    UpdateTitle();
}

} // namespace orvel
