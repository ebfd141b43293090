/*
 * Shows the preferences dialog and, once it is accepted, rebuilds the project manager only if the
 * flat-structure setting differs from the value read before the dialog opened, then applies the
 * editor preferences.
 */
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.PrefsFile.h"

namespace orvel {

void TfrmMain::ToolsPreferences() {
    const bool flat = globals_.Preferences().IDE.FlatProjectStructure;
    std::unique_ptr<IModalDialog> dialog = view_.CreateDialog("TfrmPreferences");
    if (!dialog) throw zod::Exception("The preferences dialog is not available");
    if (prompt_.ShowModal(*dialog) != mrOk) return;
    dialog.reset();
    if (globals_.Preferences().IDE.FlatProjectStructure != flat && services_.ProjectManager)
        services_.ProjectManager->Rebuild();
    globals_.ApplyEditorPreferences();
    if (OnEditorPreferencesApplied) OnEditorPreferencesApplied();
}

} // namespace orvel
