#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.PrefsFile.h"

namespace orvel {

void TfrmMain::CreateViewActions() {
    // The folder goes to the file manager as one argument, never through a shell.
    HandleAction("ActionLocateFileInWindowsExplorer", [this] {
        TFramePlainText* frame = ActiveSourceFrame();
        if (!frame) return;
        std::string file = frame->GetFileName();
        if (file.empty() || !FileExists(file)) return;
        if (!ShellExplore(std::filesystem::path(file).parent_path().string())) ShowErrorMessage("The file manager could not be started");
    });
    HandleAction("ActionSymbolInfo", [this] {
        TCustomAction& info = Action("ActionSymbolInfo");
        info.SetChecked(!info.Checked());
        if (services_.UnitStructure) services_.UnitStructure->ShowInformation(info.Checked());
    });
    if (TMenuItem* size = MainMenu.Items.Find("&View")->Find("IDE Size"))
        if (TMenuItem* p720 = size->Find("720p"))
            p720->OnClick = [this](TMenuItem&) { view_.SetWindowSize(1280, 720); };
}

void TfrmMain::UnitStructureAction(int kind, const TActionData&) {
    switch (kind) {
    case 0:
    case 1:
        globals_.Preferences().Editor.FullRecurseMiniMap = kind == 1;
        globals_.SavePreferencesIfChanged();
        if (kind == 0) UpdateCodeInsight();
        break;
    case 4: UpdateCodeInsight(); break;
    default: break;
    }
}

IPropertyInspectorService* TfrmMain::GetPropertyInspector() {
    return dynamic_cast<IPropertyInspectorService*>(propertyInspector_);
}

IFormDesignPage* TfrmMain::ActiveDesignPage() const {
    TPageInfo* page = ActivePage();
    return page ? dynamic_cast<IFormDesignPage*>(page->Frame) : nullptr;
}

void TfrmMain::HandlePropertiesInspectorInstanceChange() {
    IPropertyInspectorService* inspector = dynamic_cast<IPropertyInspectorService*>(propertyInspector_);
    TOrvelComponent* component = inspector ? inspector->GetSelectedInstance() : nullptr;
    if (!component) return;
    inspector->InspectComponent(component);
    if (IFormDesignPage* design = ActiveDesignPage()) design->SelectComponent(component);
}

void TfrmMain::HandlePropertiesInspectorEventDoubleClick(TInspectorEventItem& item) {
    IFormDesignPage* design = ActiveDesignPage();
    if (!design) return;
    item.Value = design->GotoEventHandler(item.Name);
    if (auto* inspector = dynamic_cast<IPropertyInspectorService*>(propertyInspector_)) inspector->RefreshEvents();
}

} // namespace orvel
