/*
 * Connects view-menu actions to their handlers and turns requests from the structure tree and the
 * property inspector into caret moves, a rename or a selection in the form designer. A tree
 * request arrives as a kind and a map of loosely typed values; small helpers take the node or the
 * text out of the map, and the jump methods check the node before they move the caret in the
 * active source frame. The tool windows are optional, so their pointers are tested before use. No
 * jump happens without an active source frame.
 */
#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.UnitScanner.h"
#include "Orvel.Service.Refactor.h"

namespace orvel {

void TfrmMain::CreateViewActions() {
    // The folder goes to the file manager as one argument, never through a shell.
    HandleAction("ActionLocateFileInWindowsExplorer", [this] {
        // With no source frame, or a file that is not on disk, nothing happens; the message below
        // therefore means that the start itself failed.
        TFramePlainText* frame = ActiveSourceFrame();
        if (!frame) return;
        std::string file = frame->GetFileName();
        if (file.empty() || !FileExists(file)) return;
        if (!ShellExplore(std::filesystem::path(file).parent_path().string())) ShowErrorMessage("The file manager could not be started");
    });
    HandleAction("ActionSymbolInfo", [this] {
        // The action's own check mark holds the state. It is flipped first and passed on
        // afterwards, so the mark changes even while no structure service is connected.
        TCustomAction& info = Action("ActionSymbolInfo");
        info.SetChecked(!info.Checked());
        if (services_.UnitStructure) services_.UnitStructure->ShowInformation(info.Checked());
    });
    // The &View menu must exist by now, as its result is used at once; the two entries below it
    // are optional.
    if (TMenuItem* size = MainMenu.Items.Find("&View")->Find("IDE Size"))
        if (TMenuItem* p720 = size->Find("720p"))
            p720->OnClick = [this](TMenuItem&) { view_.SetWindowSize(1280, 720); };
}

namespace {

// A record the view handed with its request; a stale one counts as none.
const TUnitNodeData* NodeOf(const TActionData& data) {
    // The pointer is stored as const void*, and get_if must ask for exactly that type. A missing
    // key or a value of another type ends as null.
    auto it = data.find("Node");
    const void* const* p = it == data.end() ? nullptr : std::get_if<const void*>(&it->second);
    auto* node = p ? static_cast<const TUnitNodeData*>(*p) : nullptr;
    return node && node->IsValid() ? node : nullptr;
}

// A missing entry and one of another type both give an empty string, so the caller has one case to
// test, as usaRename does for NodeName.
std::string TextOf(const TActionData& data, const char* name) {
    auto it = data.find(name);
    const std::string* text = it == data.end() ? nullptr : std::get_if<std::string>(&it->second);
    return text ? *text : std::string();
}

// The wait cursor for as long as it lives, also when the work raises.
class TWaitCursor {
public:
    explicit TWaitCursor(IMainView& view) : view_(view) { view_.SetWaitCursor(true); }
    ~TWaitCursor() { view_.SetWaitCursor(false); }
    // A copy would have its own destructor and switch the cursor back while the first object still
    // lives.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    IMainView& view_;
};

} // namespace

void TfrmMain::UnitStructureAction(int kind, const TActionData& data) {
    switch (kind) {
    case usaExpandClasses:
    case usaExpandAll:
        // Expand-all opens the tree and sets FullRecurseMiniMap to true; expand-classes sets it to
        // false and then calls UpdateCodeInsight, which thus runs with the new preference in
        // place.
        if (kind == usaExpandAll && services_.UnitStructure) services_.UnitStructure->ExpandAll();
        globals_.Preferences().Editor.FullRecurseMiniMap = kind == usaExpandAll;
        globals_.SavePreferencesIfChanged();
        if (kind == usaExpandClasses) UpdateCodeInsight();
        break;
    case usaFindDeclaration: GotoSymbolDeclaration(NodeOf(data)); break;
    case usaFindImplementation: GotoSymbolPosition(NodeOf(data)); break;
    case usaUpdate: {
        // The braces of this case end the cursor's life at the break, after UpdateCodeInsight has
        // returned.
        TWaitCursor busy(view_);
        UpdateCodeInsight();
        break;
    }
    case usaRename: {
        const std::string root = TextOf(data, "RootName"), name = TextOf(data, "NodeName");
        zod::RefPtr<zod::IzodProgram> program;
        // The tests run from left to right, so no program is requested without a project and a
        // name.
        if (!project_ || name.empty() || !GetCompiledProgram(program, true) || !program) return;
        zod::TSymbol* symbol = FindSymbolInSource(program.get(), root, name);
        // The main program's positions carry the module's name, not the project's.
        TOrvelProjectFile* programItem = project_->FindByType(pftProject);
        // This second lookup runs only after the first found nothing. With a project named Demo
        // and RootName "Demo", the name is then sought under "*MainModule*".
        if (!symbol && programItem && SameText(programItem->Name(), root))
            symbol = FindSymbolInSource(program.get(), "*MainModule*", name);
        if (!symbol) return;
        if (std::unique_ptr<IOrvelRefactor> refactor = CreateRefactorService(project_.get(), pages_.get()))
            refactor->RenameSymbol(symbol, {});
        break;
    }
    default: break;
    }
}

// Null before the tool window is created, after ReleaseToolWindows, and when the frame lacks the
// interface.
IPropertyInspectorService* TfrmMain::GetPropertyInspector() {
    return dynamic_cast<IPropertyInspectorService*>(propertyInspector_);
}

namespace {

// The page the jump goes to: a form's page shows its source first.
TFramePlainText* JumpTarget(TFramePlainText* frame) {
    if (auto* design = dynamic_cast<IFormDesignPage*>(frame)) design->ShowEditor();
    return frame;
}

} // namespace

void TfrmMain::GotoSymbolDeclaration(const TUnitNodeData* node) {
    if (!node || !node->IsValid()) return;
    // Every type, method and field has a declaration (records and
    // interfaces too); the unit and the groups have none.
    if (node->Kind == TUnitNodeData::nkGroup || node->Kind == TUnitNodeData::nkUnit) return;
    TFramePlainText* frame = ActiveSourceFrame();
    if (!frame || node->DeclarationLine < 1) return;
    JumpTarget(frame)->SetCaretXY(std::max(node->DeclarationColumn, 1), node->DeclarationLine);
    FocusSourceFrame(frame);
}

void TfrmMain::GotoSymbolPosition(const TUnitNodeData* node) {
    if (!node || !node->IsValid() || node->Kind == TUnitNodeData::nkGroup) return;
    // A field has no implementation to go to, so its declaration is the target.
    if (node->Kind == TUnitNodeData::nkField) {
        GotoSymbolDeclaration(node);
        return;
    }
    // The node's file is not consulted: the jump lands in the source page that is active now.
    TFramePlainText* frame = ActiveSourceFrame();
    if (!frame || node->ImplementationLine < 1) return;
    JumpTarget(frame)->SetCaretXY(std::max(node->ImplementationColumn, 1), node->ImplementationLine);
    FocusSourceFrame(frame);
}

IFormDesignPage* TfrmMain::ActiveDesignPage() const {
    TPageInfo* page = ActivePage();
    return page ? dynamic_cast<IFormDesignPage*>(page->Frame) : nullptr;
}

void TfrmMain::HandlePropertiesInspectorInstanceChange() {
    IPropertyInspectorService* inspector = dynamic_cast<IPropertyInspectorService*>(propertyInspector_);
    TOrvelComponent* component = inspector ? inspector->GetSelectedInstance() : nullptr;
    // With nothing selected, the inspector and the designer both stay as they are.
    if (!component) return;
    inspector->InspectComponent(component);
    if (IFormDesignPage* design = ActiveDesignPage()) design->SelectComponent(component);
}

void TfrmMain::HandlePropertiesInspectorEventDoubleClick(TInspectorEventItem& item) {
    IFormDesignPage* design = ActiveDesignPage();
    if (!design) return;
    // The handler's name is written into the item before RefreshEvents, so that the refreshed list
    // can show it.
    item.Value = design->GotoEventHandler(item.Name);
    if (auto* inspector = dynamic_cast<IPropertyInspectorService*>(propertyInspector_)) inspector->RefreshEvents();
}

} // namespace orvel
