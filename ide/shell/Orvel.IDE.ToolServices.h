// The services of the nine tool windows, found through the docking manager
// by their GUIDs. The main window speaks to the tool windows only through
// these. Each interface carries what the window uses of its panel so far.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Orvel.Common.GUID.h"
#include "Orvel.IDE.ProjectModel.h"
#include "Orvel.IDE.Types.h"
#include "zodErrors.h"

namespace zod {
class IzodProgram;
}

namespace orvel {

class TPopupMenu;

inline constexpr TGUID IID_IUnitStructureService = TGUID::Parse("{BEB1AB16-97D0-4984-8C90-87BC68A5F6F9}");
inline constexpr TGUID IID_ISnippetsService = TGUID::Parse("{5DE3AAB0-6B24-4125-A891-05F290ED406A}");
inline constexpr TGUID IID_IProjectManagerService = TGUID::Parse("{56B122E7-A684-4ADB-BF29-AA24CD83D64A}");
inline constexpr TGUID IID_IMacrosService = TGUID::Parse("{79069129-2BA4-442A-8B1A-5676C4557FBE}");
inline constexpr TGUID IID_IPropertyInspectorService = TGUID::Parse("{366D6988-2E0A-4E8F-9DB9-B48A0CA926D6}");
inline constexpr TGUID IID_IMessagesService = TGUID::Parse("{BC336CAF-EA36-44A3-B225-4141508B25A6}");
inline constexpr TGUID IID_IDebuggerStackService = TGUID::Parse("{26960A17-EF71-4D24-910C-0BDF5B00F546}");
inline constexpr TGUID IID_IDebuggerScopeService = TGUID::Parse("{6FD1BBCA-6B22-44E2-95DD-049EED3F2D4E}");
inline constexpr TGUID IID_IDebuggerPropertiesService = TGUID::Parse("{36ABFC2A-BD75-4B8E-A7BE-25C425B9D931}");

// What a panel hands the main window with an action: named values.
using TActionValue = std::variant<std::monostate, int64_t, std::string, const void*>;
using TActionData = std::map<std::string, TActionValue>;
using TToolAction = std::function<void(int kind, const TActionData& data)>;

// The unit structure view's requests: 0 expand classes only, 1 expand all,
// 2 go to the declaration and 3 to the implementation of "Node" (a const
// TUnitNodeData*), 4 update, 5 rename "NodeName" inside "RootName".
enum TUnitStructureAction : int { usaExpandClasses, usaExpandAll, usaFindDeclaration, usaFindImplementation,
                                  usaUpdate, usaRename };

class IUnitStructureService {
public:
    virtual ~IUnitStructureService() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void Clear() = 0;
    virtual void SetOnAction(TToolAction callback) = 0;
    // Expands the first node recursively when the tree has nodes.
    virtual void ExpandAll() = 0;
    // The panel with the information on the selected symbol.
    virtual void ShowInformation(bool visible) = 0;
    // Rebuilds the tree from the unit's structured types in the program
    // (which may be nil), under a root node of that caption.
    virtual void UpdateStructure(zod::IzodProgram* program, const std::string& unitName,
                                 const std::string& rootCaption) = 0;
};

class ISnippetsService {
public:
    virtual ~ISnippetsService() = default;
    // Shows the snippets the shared library holds.
    virtual void RefreshSnippets() = 0;
};

// The project manager's action codes and what each passes: 0 the selection
// changed (nothing); 1 a caption was edited ("Node" the file, "NodeType",
// "NewName" trimmed); 2 a name chosen in the "Units:" box ("Node"); 3 a
// double click ("Node", "NodeType"); 4 files dropped ("Files", one name a line).
enum TProjectManagerAction : int { pmaSelectionChanged, pmaRenamed, pmaUnitChosen, pmaDoubleClick, pmaFilesDropped };

class IProjectManagerService {
public:
    virtual ~IProjectManagerService() = default;
    virtual bool GetEnabled() = 0;
    virtual TToolAction GetOnAction() = 0;
    virtual TPopupMenu* GetPopupMenu() = 0;
    virtual TOrvelProjectFile* GetSelectedFile() = 0;
    virtual uint8_t GetSelectedNodeType() = 0;
    // The tree and the "Units:" box together.
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetOnAction(TToolAction callback) = 0;
    virtual void SetPopupMenu(TPopupMenu* menu) = 0;
    virtual void SetSelectedFile(TOrvelProjectFile* file) = 0;
    virtual void SetSelectedNodeType(uint8_t type) = 0;
    virtual void Clear() = 0;
    // Renames the file's node as the user would; a name of the single
    // character U+0000 leaves the editor open for the user.
    virtual void BeginRename(TOrvelProjectFile* file, const std::string& newName) = 0;
    // In tree order, until the visitor clears its flag.
    virtual void ForEachFile(const std::function<void(TOrvelProjectFile* file, bool& next)>& visit) = 0;
    virtual void Invalidate() = 0;
    // From the open project (GlobalValues), or cleared and disabled without one.
    virtual void Rebuild() = 0;
    virtual void RenameNodes(const std::string& oldText, const std::string& newText) = 0;
    virtual void SetProjectCaption(const std::string& text) = 0;
    virtual void SelectFile(TOrvelProjectFile* file) = 0;
    virtual void SortAlphabetically() = 0;
};

class IMacrosService {
public:
    virtual ~IMacrosService() = default;
};

class TOrvelComponent;
class TOrvelForm;

// An event line of the inspector: the event's name and the handler's name.
struct TInspectorEventItem {
    std::string Name;
    std::string Value;
};

class IPropertyInspectorService {
public:
    virtual ~IPropertyInspectorService() = default;
    virtual void Clear() = 0;
    // The component of the instance list's selected entry, or none.
    virtual TOrvelComponent* GetSelectedInstance() = 0;
    // Shows the component's properties and events; none shows nothing.
    virtual void InspectComponent(TOrvelComponent* component) = 0;
    virtual void RefreshEvents() = 0;
    // The user picked an entry of the instance list.
    virtual void SetOnInstanceChange(std::function<void()> handler) = 0;
    // The user double-clicked an event line.
    virtual void SetOnEventDoubleClick(std::function<void(TInspectorEventItem& item)> handler) = 0;

    // The instance list is the form page's to fill and empty; the inspector
    // only selects in it. An entry is a component's name with the component.
    virtual void AddInstance(TOrvelComponent* /*component*/) {}
    // The first entry of the component; the inspector lets go of it when
    // it is the one shown.
    virtual void RemoveInstance(TOrvelComponent* /*component*/) {}
    virtual void ClearInstances() {}
    // Empties the list, then root and everything below it in pre-order.
    virtual void FillInstances(TOrvelComponent& /*root*/) {}
    virtual int InstanceCount() { return 0; }
    virtual TOrvelComponent* Instance(int /*index*/) { return nullptr; }
    // The component shown, or none.
    virtual TOrvelComponent* InspectedComponent() { return nullptr; }
    // The component changed elsewhere (moved on the surface, a handler
    // written): its entry's name and, when it is shown, its rows' values are
    // read again in place, without rebuilding the grids.
    virtual void RefreshComponent(TOrvelComponent* /*component*/) {}
    // After an edit in the grids reached the model (the component's change
    // notice has run by then).
    virtual void SetOnPropertyChanged(
        std::function<void(TOrvelComponent& component, const std::string& name)> /*handler*/) {}
};

// The palette's selection when no component button is pressed.
inline constexpr const char* cPaletteSelect = "Select";

// The component palette of the main window's tool bar panel.
class IComponentPaletteService {
public:
    virtual ~IComponentPaletteService() = default;
    // "Select", or the class name of the pressed component button.
    virtual std::string GetSelection() = 0;
    // Every page's "Select" pressed; the selection becomes "Select".
    virtual void ResetSelection() = 0;
    // Pages and buttons from the loaded packages; the selection "Select".
    virtual void RebuildPalette() = 0;
    // Presses the button of the class (showing its page) as a click would;
    // false when no button has that caption.
    virtual bool SelectComponentClass(const std::string& className) = 0;
    // Raised whenever the selection changes (a click, a reset, a rebuild).
    virtual void SetOnSelectionChange(std::function<void(const std::string& selection)> handler) = 0;
};

// What the window asks of a form's design page.
class IFormDesignPage {
public:
    virtual ~IFormDesignPage() = default;
    virtual void SelectComponent(TOrvelComponent* component) = 0;
    // Finds or writes the handler of the named event; answers its name.
    virtual std::string GotoEventHandler(const std::string& eventName) = 0;
    // Shows the form unit's source, for a jump into it.
    virtual void ShowEditor() {}
    // The form as designed on the page, saved or not: what a build uses.
    virtual TOrvelForm* DesignForm() const { return nullptr; }
};

struct TMessageItem;

class IMessagesService {
public:
    virtual ~IMessagesService() = default;
    // Empties the list and forgets the current group.
    virtual void ClearMessages() = 0;
    void Clear() { ClearMessages(); }
    // Focuses the first error (in tree order) and opens it.
    virtual void SelectFirstError() = 0;
    // From the focused line (itself included) along its siblings.
    virtual void GotoNextError(bool forward) = 0;
    virtual void ExpandMessages() = 0;
    virtual void CopyAllToClipboard() = 0;
    virtual void CopySelectedToClipboard() = 0;

    // A top-level line (progress and error lines of builds).
    virtual void AddLine(const std::string& text) = 0;
    // A compiler message list under the current group; source: 0 the
    // program, 1 the JavaScript, 2 the HTML, 3 the CSS template.
    virtual void AddMessages(zod::TzodMessageList& list, uint8_t source) = 0;
    virtual void AddFileMessage(const std::string& text, const std::string& fileName, int line, int column) = 0;
    // The number of top-level lines.
    virtual int MessageCount() = 0;
    virtual bool HasFocusedMessage() = 0;
    virtual std::vector<std::string> GetMessageLines() = 0;
    virtual bool FindMessageAtLine(const std::string& unitName, int line, uint8_t& kind) = 0;
    // CR LF after every line; file errors reach the caller.
    virtual void SaveToFile(const std::string& fileName) = 0;
    virtual void SetOnMessageJump(std::function<void(TMessageItem& item)> handler) = 0;
    virtual void SetPopupMenu(TPopupMenu* menu) = 0;
};

class IDebuggerViewService {
public:
    virtual ~IDebuggerViewService() = default;
    // Leaves the debugger it held (its lines go) and listens to this one.
    virtual void SetDebugger(IDebugger* debugger) = 0;
    virtual IDebugger* GetDebugger() { return nullptr; }
};
class IDebuggerStackService : public virtual IDebuggerViewService {};
class IDebuggerScopeService : public virtual IDebuggerViewService {};
class IDebuggerPropertiesService : public virtual IDebuggerViewService {
public:
    // The value hint of the word under the mouse (line and column from 1)
    // while the page is paused, at the mouse cursor.
    virtual void ShowHintForVar(const std::string& /*unitName*/, const std::string& /*word*/, int /*line*/,
                                int /*column*/, const std::string& /*lineText*/) {}
};

} // namespace orvel
