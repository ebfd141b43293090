#include "Orvel.Tools.Wiring.h"

#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.Commands.h"
#include "Orvel.Window.BuildDocs.h"

namespace orvel {

TToolsWiring::TToolsWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt) : window_(window) {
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
}

TToolsWiring::~TToolsWiring() {
    // The window may outlive the wiring: its commands must not call into it.
    for (const std::string& name : handledActions_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) {
            a->OnExecute = nullptr;
            a->OnUpdate = nullptr;
        }
}

} // namespace orvel
