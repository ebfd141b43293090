// The main window's vocabulary: every command with its category, caption
// and keys, the menus and pop-up menus that show them, and the handlers of
// the commands the window's life needs so far. Commands without a handler
// stay disabled until their part of the window exists.
#include <algorithm>

#include "Orvel.IDE.Main.h"

namespace orvel {

namespace {

// Bits for the flags column, which CreateActions takes apart: afCheck sets AutoCheck, afTicked
// ticks the action at the start, afHidden makes it invisible. "Units" has afTicked without afCheck
// because its handler sets the tick itself.
enum TActionFlag : unsigned { afCheck = 1, afTicked = 2, afHidden = 4 };

// One row of the command table. The last three fields have defaults, so a row may stop early, but
// a row with a hint must spell out keys and flags: the entry for "Pause the program" writes 0, 0
// before it.
struct TActionSpec {
    // The key by which the pictures, the menus and the handlers find the action; it must be the
    // same text in each place.
    const char* name;
    const char* category;
    // An "&" marks the access key. CreateMenus looks some items up by this text, so a changed
    // caption has to be changed there as well.
    const char* caption;
    // Zero stands for no shortcut.
    TShortCut keys = 0;
    unsigned flags = 0;
    // Null leaves the action's hint as Add made it.
    const char* hint = nullptr;
};

constexpr TShortCut Ctrl(char c) { return ShortCutOf(c, scCtrl); }

// Two commands may share a key. "Save" and "Save project" both have Ctrl+S, and DispatchShortCut
// settles it by trying one after the other until one of them executes.
const TActionSpec cActions[] = {
    {"ActionFileNewProject", "File", "New project..."},
    {"ActionFileOpen", "File", "&Open..."},
    {"ActionFileOpenProject", "File", "Open project...", Ctrl('O')},
    {"ActionFileSave", "File", "&Save", Ctrl('S')},
    {"ActionFileSaveAs", "File", "Save &as..."},
    {"ActionFileSaveProject", "File", "Save project", Ctrl('S')},
    {"ActionFileSaveProjectAs", "File", "Sav&e project as..."},
    {"ActionFileCloseProject", "File", "Close project"},
    {"ActionFileZipProject", "File", "Zip entire project..."},
    {"ActionFilePrint", "File", "&Print...", Ctrl('P')},
    {"ActionFileExit", "File", "E&xit"},

    {"ActionEditCut", "Edit", "Cu&t", Ctrl('X')},
    {"ActionEditCopy", "Edit", "&Copy", Ctrl('C')},
    {"ActionEditPaste", "Edit", "&Paste", Ctrl('V')},
    {"ActionEditSelectAll", "Edit", "Select &All", Ctrl('A')},
    {"ActionEditUndo", "Edit", "&Undo", Ctrl('Z')},
    {"ActionEditDelete", "Edit", "&Delete", ShortCut(vkDelete)},

    {"ActionSearchFind", "Search", "Find...", Ctrl('F')},
    {"ActionFindInFiles", "Search", "Find in Files...", ShortCutOf('F', scShift | scCtrl)},
    {"ActionSearchFindNext", "Search", "Find Next", FKey(3)},
    {"ActionSearchFindPrevious", "Search", "Find Previous", FKey(3, scShift)},
    {"ActionSearchReplace", "Search", "Replace ..", Ctrl('H')},

    {"ActionClosePage", "View", "Close page", Ctrl('W')},
    {"ActionViewNextTab", "View", "Next page", ShortCut(vkTab, scCtrl)},
    {"ActionViewPrevTab", "View", "Previous page", ShortCut(vkTab, scShift | scCtrl)},
    {"ActionViewWelcomePage", "View", "Welcome page"},
    {"ActionViewToolbar", "View", "Toolbar", 0, afCheck | afTicked},
    {"ActionViewUnitStructure", "View", "Unit structure", 0, afCheck | afTicked},
    {"ActionViewSnippets", "View", "Snippets", 0, afCheck | afTicked},
    {"ActionViewProjectManager", "View", "Project manager", 0, afCheck | afTicked},
    {"ActionViewPropertyInspector", "View", "Property inspector", 0, afCheck | afTicked},
    {"ActionViewMessages", "View", "Messages", 0, afCheck | afTicked},
    {"ActionViewMacros", "View", "Macros", 0, afCheck | afHidden},
    {"ActionDebuggerStack", "View", "Call stack", 0, afCheck},
    {"ActionDebuggerScope", "View", "Call scope", 0, afCheck},
    {"ActionDebuggerProperties", "View", "Local variables", 0, afCheck},
    {"ActionUnits", "View", "Units", 0, afTicked},
    {"ActionInspector", "View", "Inspector", 0, afTicked},
    {"ActionSymbolInfo", "View", "Symbol info", 0, afTicked},
    {"ActionViewNotes", "View", "Notes", 0, afCheck},
    {"ActionViewMiniMap", "View", "MiniMap", ShortCutOf('M', scShift | scCtrl), afCheck | afTicked},
    {"ActionViewCompilerMessages", "View", "Compiler messages", ShortCutOf('N', scShift | scCtrl), afCheck},
    {"ActionCodeTemplate", "View", "Code Template", Ctrl('J')},
    {"ActionPrevError", "View", "Go to previous error", FKey(7, scAlt)},
    {"ActionNextError", "View", "Go to next error", FKey(8, scAlt)},
    {"ActionShowFiles", "View", "Show Files..."},
    {"ActionLocateFileInWindowsExplorer", "View", "Locate File in the Windows Explorer"},

    {"ActionProjectNewForm", "Project", "New Form"},
    {"ActionProjectNewUnit", "Project", "New Unit"},
    {"ActionProjectNewJScript", "Project", "New Script"},
    {"ActionProjectAddResource", "Project", "Add Resource File(s)..."},
    {"ActionProjectAddSource", "Project", "Add External Source(s)..."},
    {"ActionProjectAddTemplate", "Project", "Add Template..."},
    {"ActionProjectChangeTemplate", "Project", "Change Template..."},
    {"ActionProjectDeleteUnit", "Project", "Remove"},
    {"ActionProjectRenameUnit", "Project", "Rename..."},
    {"ActionProjectCopyName", "Project", "Copy Name"},
    {"ActionProjectViewSource", "Project", "View Source"},
    {"ActionProjectMakeExternal", "Project", "Make Item External"},
    {"ActionProjectMakeInternal", "Project", "Make Item Internal"},
    {"ActionProjectMakeProjectExternal", "Project", "Make Project External"},
    {"ActionProjectMakeProjectInternal", "Project", "Make Project Internal"},
    {"ActionProjectSortAlphabetically", "Project", "Sort Alphabetically", 0, afHidden},
    {"ActionExportResourceStrings", "Project", "Export Resource Strings"},

    {"ActionCompilerCompile", "Compiler", "Compile", FKey(9, scCtrl)},
    {"ActionCompilerSyntaxCheck", "Compiler", "Syntax Check", FKey(9, scAlt)},
    {"ActionCompilerOptions", "Compiler", "Project options"},
    {"ActionMessagesClear", "Compiler", "Clear messages"},
    {"ActionMessagesErrorToClipBoard", "Compiler", "Copy message to clipboard"},
    {"ActionMessagesErrorsToClipboard", "Compiler", "Copy all messages to clipboard"},
    {"ActionMessagesSaveErrorsToFile", "Compiler", "Save messages to file .."},

    {"ActionRunRun", "Run", "Execute", FKey(9), 0, "Compile current project and execute"},
    {"ActionRunPause", "Run", "ActionRunPause", 0, 0, "Pause the program"},
    {"ActionRunStop", "Run", "ActionRunStop", FKey(2, scCtrl), 0, "Stop the program"},
    {"ActionRunStepOver", "Run", "ActionRunStepOver", FKey(8), 0, "Step over"},
    {"ActionRunStepInto", "Run", "ActionRunStepInto", FKey(7), 0, "Trace into"},
    {"ActionRunDebugging", "Run", "ActionRunDebugging", 0, 0, "Enable/disable debuging"},

    {"ActionToolsPreferences", "Tools", "IDE Settings"},
    {"ActionToolsRtlClassBrowser", "Tools", "RTL Class Browser"},
    {"ActionToolsIndexDB", "Tools", "Rebuild RTL index"},
    {"ActionToolsImageConvert", "Tools", "Image Converter"},
    {"ActionToolsBinaryToImage", "Tools", "Binary Data to Image"},
    {"ActionToolsBoardsManager", "Tools", "Espruino Boards Manager"},
    {"ActionToolsColorPicker", "Tools", "Color Picker"},
    {"ActionToolsROImport", "Tools", "Import Remobject SDK library"},
    {"ActionToolsDataSnapImport", "Tools", "Import DataSnap connector"},

    {"ActionAddPackage", "Packages", "Add Package..."},
    {"ActionBuildPackage", "Packages", "Build Package..."},
    {"ActionManagePackages", "Packages", "Manage Packages..."},

    {"ActionMacroPlay", "Macro", "Play Macro"},
    {"ActionMacroRecord", "Macro", "Record Macro", 0, 0, "Record a macro (this will overwrite the last macro!)"},
    {"ActionMacroStop", "Macro", "Stop Macro"},

    {"ActionSymbolRename", "Symbols", "Rename Symbol...", 0, 0, "Rename the symbol at the caret in the whole project"},
    {"ActionSymbolNormalize", "Symbols", "Normalize Symbols", Ctrl('N'), 0,
     "Spell every identifier of the active unit as declared"},
    {"ActionSymbolNormalizeProject", "Symbols", "Normalize Symbols in Project", 0, 0,
     "Spell every identifier of the project's units as declared"},

    {"ActionBack", "Navigation", "Navigate Back", ShortCut(vkLeft, scAlt)},
    {"ActionNext", "Navigation", "Navigate Forward", ShortCut(vkRight, scAlt)},

    {"ActionAbout", "Help", "About this program", 0, 0, "Shows information about the Orvel"},
    {"ActionBuildDocumentation", "Help", "Build Documentation"},
};

// Each command's picture, by the freedesktop icon naming scheme (the
// window takes it from the desktop's icon theme).
const std::pair<const char*, const char*> cActionImages[] = {
    {"ActionFileNewProject", "project-development-new-template"},
    {"ActionFileOpen", "document-open"},
    {"ActionFileOpenProject", "project-open"},
    {"ActionFileSave", "document-save"},
    {"ActionFileSaveAs", "document-save-as"},
    {"ActionFileSaveProject", "document-save-all"},
    {"ActionFileSaveProjectAs", "document-save-as"},
    {"ActionFileCloseProject", "project-development-close"},
    {"ActionFileZipProject", "archive-insert"},
    {"ActionFilePrint", "document-print"},
    {"ActionFileExit", "application-exit"},
    {"ActionEditCut", "edit-cut"},
    {"ActionEditCopy", "edit-copy"},
    {"ActionEditPaste", "edit-paste"},
    {"ActionEditSelectAll", "edit-select-all"},
    {"ActionEditUndo", "edit-undo"},
    {"ActionEditDelete", "edit-delete"},
    {"ActionSearchFind", "edit-find"},
    {"ActionFindInFiles", "system-search"},
    {"ActionSearchFindNext", "go-down-search"},
    {"ActionSearchFindPrevious", "go-up-search"},
    {"ActionSearchReplace", "edit-find-replace"},
    {"ActionClosePage", "document-close"},
    {"ActionViewNextTab", "go-next"},
    {"ActionViewPrevTab", "go-previous"},
    {"ActionViewWelcomePage", "go-home"},
    {"ActionViewToolbar", "configure-toolbars"},
    {"ActionViewUnitStructure", "code-class"},
    {"ActionViewSnippets", "code-context"},
    {"ActionViewProjectManager", "view-list-tree"},
    {"ActionViewPropertyInspector", "document-properties"},
    {"ActionViewMessages", "dialog-messages"},
    {"ActionViewMacros", "media-record"},
    {"ActionDebuggerStack", "view-list-details"},
    {"ActionDebuggerScope", "code-block"},
    {"ActionDebuggerProperties", "code-variable"},
    {"ActionUnits", "code-class"},
    {"ActionInspector", "document-properties"},
    {"ActionSymbolInfo", "help-contextual"},
    {"ActionViewNotes", "view-pim-notes"},
    {"ActionViewMiniMap", "view-split-left-right"},
    {"ActionViewCompilerMessages", "dialog-messages"},
    {"ActionCodeTemplate", "insert-text"},
    {"ActionPrevError", "go-previous"},
    {"ActionNextError", "go-next"},
    {"ActionShowFiles", "folder-open"},
    {"ActionLocateFileInWindowsExplorer", "document-open-folder"},
    {"ActionProjectNewForm", "application-x-designer"},
    {"ActionProjectNewUnit", "text-x-pascal"},
    {"ActionProjectNewJScript", "application-javascript"},
    {"ActionProjectAddResource", "insert-image"},
    {"ActionProjectAddSource", "document-import"},
    {"ActionProjectAddTemplate", "text-html"},
    {"ActionProjectChangeTemplate", "text-html"},
    {"ActionProjectDeleteUnit", "list-remove"},
    {"ActionProjectRenameUnit", "edit-rename"},
    {"ActionProjectCopyName", "edit-copy"},
    {"ActionProjectViewSource", "document-preview"},
    {"ActionProjectMakeExternal", "document-export"},
    {"ActionProjectMakeInternal", "document-import"},
    {"ActionProjectMakeProjectExternal", "document-export"},
    {"ActionProjectMakeProjectInternal", "document-import"},
    {"ActionProjectSortAlphabetically", "view-sort-ascending"},
    {"ActionExportResourceStrings", "document-export"},
    {"ActionCompilerCompile", "run-build"},
    {"ActionCompilerSyntaxCheck", "tools-check-spelling"},
    {"ActionCompilerOptions", "run-build-configure"},
    {"ActionMessagesClear", "edit-clear-history"},
    {"ActionMessagesErrorToClipBoard", "edit-copy"},
    {"ActionMessagesErrorsToClipboard", "edit-copy"},
    {"ActionMessagesSaveErrorsToFile", "document-save"},
    {"ActionRunRun", "media-playback-start"},
    {"ActionRunPause", "media-playback-pause"},
    {"ActionRunStop", "media-playback-stop"},
    {"ActionRunStepOver", "debug-step-over"},
    {"ActionRunStepInto", "debug-step-into"},
    {"ActionRunDebugging", "debug-run"},
    {"ActionToolsPreferences", "configure"},
    {"ActionToolsRtlClassBrowser", "code-class"},
    {"ActionToolsIndexDB", "view-refresh"},
    {"ActionToolsImageConvert", "image-x-generic"},
    {"ActionToolsBinaryToImage", "insert-image"},
    {"ActionToolsBoardsManager", "cpu"},
    {"ActionToolsColorPicker", "color-picker"},
    {"ActionToolsROImport", "document-import"},
    {"ActionToolsDataSnapImport", "document-import"},
    {"ActionAddPackage", "list-add"},
    {"ActionBuildPackage", "run-build"},
    {"ActionManagePackages", "package-x-generic"},
    {"ActionMacroPlay", "media-playback-start"},
    {"ActionMacroRecord", "media-record"},
    {"ActionMacroStop", "media-playback-stop"},
    {"ActionSymbolRename", "edit-rename"},
    {"ActionSymbolNormalize", "format-text-code"},
    {"ActionSymbolNormalizeProject", "format-text-code"},
    {"ActionBack", "go-previous"},
    {"ActionNext", "go-next"},
    {"ActionAbout", "help-about"},
    {"ActionBuildDocumentation", "documentation"},
};

// A menu entry: an action's name, "-" for a separator, or ">Caption" for a
// sub-menu whose entries follow until "<".
using TMenuSpec = std::initializer_list<const char*>;

// Fills parent from the flat list. An entry is tested as a mark first, then as an action's name,
// and what is left becomes a plain item. Entries must not be empty, since front() is read without
// a test.
void BuildMenu(TMenuItem& parent, const TActionList& actions, TMenuSpec spec) {
    // The top is the menu being filled and the bottom is parent. With ">New",
    // "ActionProjectNewUnit", "<" the stack grows to two, the command goes into "New", and the
    // stack is back to one.
    std::vector<TMenuItem*> stack{&parent};
    for (const char* entry : spec) {
        std::string_view e = entry;
        if (e == "<") {
            // Each "<" needs its ">" before it; one too many would remove parent and leave back()
            // with nothing to refer to.
            stack.pop_back();
        } else if (e == "-") {
            stack.back()->AddSeparator();
        } else if (e.front() == '>') {
            // The text after ">" is the caption, so ">Open &recent" gives "Open &recent". The new
            // item goes on the stack and takes the entries that follow.
            stack.push_back(&stack.back()->Add(std::string(e.substr(1))));
        } else if (TCustomAction* a = actions.Find(e)) {
            stack.back()->AddAction(*a);
        } else {
            // "720p" and "Hide compiler messages" arrive here on purpose. A misspelt action name
            // does too, and shows up as an item with that text instead of raising an error.
            stack.back()->Add(std::string(e)); // a leaf of its own
        }
    }
}

} // namespace

// For names written in the code: a missing action is a programming mistake and raises, so a caller
// needs no null test. BuildMenu uses Find instead because there an unknown name is allowed.
TCustomAction& TfrmMain::Action(std::string_view name) const {
    TCustomAction* a = FormActions.Find(name);
    if (!a) throw zod::EAssertionFailed("No action " + std::string(name));
    return *a;
}

// Adapts handlers that do not care which action called them. Without an enabled test, OnUpdate is
// left as it was. The callbacks are stored in the action, so what they capture must live as long
// as the action can run.
void TfrmMain::HandleAction(const char* name, std::function<void()> execute, std::function<bool()> enabled) {
    TCustomAction& a = Action(name);
    a.OnExecute = [execute = std::move(execute)](TCustomAction&) { execute(); };
    // The test is asked anew at each update, so the action follows the window's state and nobody
    // has to switch it on or off.
    if (enabled) a.OnUpdate = [enabled = std::move(enabled)](TCustomAction& self) { self.SetEnabled(enabled()); };
}

// Makes all actions first, then gives them pictures and handlers, since Action() raises for a name
// not yet added. It has to run before CreateMenus, where a name without an action would turn into
// a plain item.
void TfrmMain::CreateActions() {
    for (const TActionSpec& s : cActions) {
        TCustomAction& a = FormActions.Add(s.name, s.category, s.caption, s.keys);
        // Flags 3 (afCheck | afTicked) give an action that toggles itself and starts ticked; 5
        // (afCheck | afHidden) gives one that toggles but starts invisible.
        a.AutoCheck = s.flags & afCheck;
        a.SetChecked(s.flags & afTicked);
        a.SetVisible(!(s.flags & afHidden));
        if (s.hint) a.SetHint(s.hint);
    }
    // A row that names no action raises here, so a mistake in the picture table shows when the
    // window is built.
    for (auto [name, image] : cActionImages) Action(name).ImageName = image;
    // Lets the enabled test be left out; the empty function it then gets tells HandleAction to
    // leave OnUpdate alone.
    auto handle = [this](const char* name, std::function<void()> execute, std::function<bool()> enabled = {}) {
        HandleAction(name, std::move(execute), std::move(enabled));
    };

    // Asks the view to close instead of ending the program here.
    handle("ActionFileExit", [this] { view_.RequestClose(); });
    handle("ActionFileOpen", [this] {
        TFileDialogRequest r;
        r.Title = "Open file";
        // Pairs of label and patterns separated by "|"; the second pair lets the user pick any
        // file.
        r.Filter = "Any supported file (*.kpp, *.kpr, *.pas, *.html, *.css, *.xml, *.kfm)|"
                   "*.kpp;*.kpr;*.pas;*.html;*.css;*.xml;*.kfm|Any file|*.*";
        r.MustExist = true;
        // A cancelled dialog does nothing. The unit name is left empty, so the file name alone
        // says what to open, and no callback is wanted.
        if (prompt_.PromptForFileName(r)) RegisterUnitAsTabSheet({}, r.FileName, nullptr);
    });
    handle("ActionFileOpenProject", [this] {
        TFileDialogRequest r;
        r.Title = "Select Project to load";
        r.Filter = "Orvel project (*.kproj,*.kpp)|*.kproj;*.kpp|Any file (*.*)|*.*";
        // Read each time the command runs, so the dialog starts in the project folder valid at
        // that moment.
        r.InitialDir = globals_.GetProjectFolder();
        r.MustExist = true;
        if (prompt_.PromptForFileName(r)) OpenProject(r.FileName);
    });
    handle("ActionFileCloseProject", [this] { CloseProject(); }, [this] { return project_ != nullptr; });
    CreateProjectActions();
    CreateEditActions();
    CreateTreeActions();

    // tabIndex_ is read when the command runs, not when the handler is made. Below zero there is
    // no current page, and the command is disabled.
    handle("ActionClosePage", [this] { ClosePage(tabIndex_); }, [this] { return tabIndex_ >= 0; });
    // Moves round the tabs in a circle. With 3 tabs, going back from 0 gives (0 - 1 + 3) % 3 = 2,
    // and going on from 2 gives (2 + 1 + 3) % 3 = 0. Adding count keeps the left side of % from
    // being negative. With no current tab the count starts from 0.
    auto step = [this](int delta) {
        int count = static_cast<int>(tabs_.size());
        if (count < 2) return;
        SelectTab(((tabIndex_ < 0 ? 0 : tabIndex_) + delta + count) % count);
    };
    // step is captured by copy, because the handler outlives this function's locals.
    handle("ActionViewNextTab", [step] { step(1); });
    handle("ActionViewPrevTab", [step] { step(-1); });
    handle("ActionViewWelcomePage", [this] {
        // The page is looked up again after it was shown, because only then can it have an entry
        // with a tab index; if there is still none, nothing is selected.
        if (!pages_->FindByFrame(welcomePage_)) ShowWelcomePage();
        if (TPageInfo* p = pages_->FindByFrame(welcomePage_)) SelectTab(p->TabIndex);
    });
    handle("ActionViewToolbar", [this] { view_.SetToolbarVisible(Action("ActionViewToolbar").Checked()); });
    // The tick is taken from the toolbar itself at each update, so it stays right when something
    // other than this command shows or hides the toolbar.
    Action("ActionViewToolbar").OnUpdate = [this](TCustomAction& a) { a.SetChecked(view_.IsToolbarVisible()); };
    for (const char* name : {"ActionViewUnitStructure", "ActionViewSnippets", "ActionViewProjectManager",
                             "ActionViewPropertyInspector", "ActionViewMessages", "ActionViewMacros",
                             "ActionDebuggerStack", "ActionDebuggerScope", "ActionDebuggerProperties"}) {
        TCustomAction& a = Action(name);
        // Set directly and not through handle, because the handler needs the action: it identifies
        // the dock window, and its tick says whether to show it.
        a.OnExecute = [this](TCustomAction& self) { SetDockWindowVisibility(self); };
    }
    // "Units" and "Inspector" run their tool window's toggle and show its state.
    for (auto [name, target] : {std::pair{"ActionUnits", "ActionViewUnitStructure"},
                                {"ActionInspector", "ActionViewPropertyInspector"}}) {
        // The init captures copy the two pointers out of the loop's bindings. They point to string
        // literals, so they stay valid for as long as the handler does.
        handle(name, [this, name = name, target = target] {
            Action(target).Execute();
            // The tick is copied after the target has run, so it shows the new state. These two
            // actions do not toggle themselves.
            Action(name).SetChecked(Action(target).Checked());
        });
    }
    // Back and forward go to the location taken without recording a jump.
    for (bool back : {true, false}) {
        handle(back ? "ActionBack" : "ActionNext",
               [this, back] {
                   // Only a placeholder for the call below to fill in; it is used only when that
                   // call answers true.
                   TNavigationManager::TFileLocationData to("", 0, 0);
                   if (back ? navigation_->GoBack(to) : navigation_->GoForward(to))
                       GotoUnitLocation(to.UnitName, to.Column, to.Line, {}, false);
               },
               [this, back] { return navigation_ && (back ? navigation_->CanGoBack() : navigation_->CanGoForward()); });
    }
    // An empty handler is still a handler: a command without one would stay disabled.
    handle("ActionViewMiniMap", [] {});
    handle("ActionToolsIndexDB", [this] { RebuildRTLIndex(); });
    // Until the view has the index window the command says why it cannot act.
    Action("ActionToolsIndexDB").OnUpdate = [this](TCustomAction& self) {
        // Tried once, by making the dialog and dropping it again. The answer is kept, so later
        // updates, which may come often, do not create another window.
        if (!rtlIndexWindow_) rtlIndexWindow_ = view_.CreateDialog("TfrmRTLIndex") != nullptr;
        self.SetEnabled(*rtlIndexWindow_);
        const char* why = "Indexing the run-time library is not available in this version";
        // The hint is set only when it differs, so repeated updates do not keep changing the
        // action.
        if (!*rtlIndexWindow_ && self.Hint() != why) self.SetHint(why);
    };
    handle("ActionAbout", [this] {
        // A view without this dialog returns null and the command does nothing. Otherwise the
        // pointer owns the dialog and frees it when ShowModal returns.
        if (std::unique_ptr<IModalDialog> about = view_.CreateDialog("TfrmAbout")) prompt_.ShowModal(*about);
    });
}

// Builds the main menu and the pop-ups from action names, then adjusts single items. Items are
// found again by caption or position, so the lists and the lines that adjust them must be changed
// together.
void TfrmMain::CreateMenus() {
    BuildMenu(MainMenu.Items.Add("&File"), FormActions,
              {">New", "ActionFileNewProject", "ActionProjectNewForm", "ActionProjectNewUnit",
               "ActionProjectNewJScript", "<", "ActionFileOpen", "ActionFileOpenProject", ">Open &recent", "<", "-",
               "ActionFileSave", "ActionFileSaveAs", "ActionFileSaveProject", "ActionFileSaveProjectAs",
               "ActionClosePage", "ActionFileCloseProject", "-", "ActionFileZipProject", "-", "ActionFilePrint", "-",
               "ActionFileExit"});
    // Position 0 is "&File" because it was the first item added to the menu.
    TMenuItem& file = MainMenu.Items[0];
    // "Open &recent" is built with no entries; the pointer is kept so that it can be filled later.
    // The caption must match the list above, since the result is used without a test.
    recentMenu_ = file.Find("Open &recent");
    recentMenu_->ImageName = "document-open-recent";
    // This item has keys of its own; Ctrl+S goes to "&Save" first.
    file.Find("Save project")->ShortCut = ShortCutOf('S', scShift | scCtrl);

    BuildMenu(MainMenu.Items.Add("&Edit"), FormActions,
              {"ActionEditUndo", "-", "ActionEditCut", "ActionEditCopy", "ActionEditPaste", "ActionEditDelete",
               "ActionEditSelectAll", "-", "ActionMessagesErrorToClipBoard", "ActionMessagesErrorsToClipboard",
               "ActionMessagesSaveErrorsToFile"});
    BuildMenu(MainMenu.Items.Add("&Search"), FormActions,
              {"ActionSearchFind", "ActionFindInFiles", "ActionSearchReplace"});
    BuildMenu(MainMenu.Items.Add("Re&factor"), FormActions,
              {"ActionSymbolRename", "ActionProjectRenameUnit", "-", "ActionSymbolNormalize",
               "ActionSymbolNormalizeProject"});
    // "720p" names no action, so it becomes a plain item under "IDE Size". "ActionClosePage" is
    // here as well as in "File"; both items share one action and so one enabled state.
    BuildMenu(MainMenu.Items.Add("&View"), FormActions,
              {"ActionViewToolbar", "ActionViewProjectManager", "ActionViewPropertyInspector",
               "ActionViewUnitStructure", "ActionViewSnippets", "ActionViewMessages", "-", "ActionViewNotes",
               "ActionViewMiniMap", "ActionViewCompilerMessages", "-", "ActionDebuggerStack", "ActionDebuggerScope",
               "ActionDebuggerProperties", "-", "ActionViewWelcomePage", "-", "ActionClosePage", "ActionViewNextTab",
               "ActionViewPrevTab", "-", ">IDE Size", "720p", "<"});
    BuildMenu(MainMenu.Items.Add("&Project"), FormActions,
              {"ActionProjectNewForm", "ActionProjectNewUnit", "ActionProjectNewJScript", "ActionProjectAddResource",
               "-", "ActionProjectDeleteUnit", "ActionProjectRenameUnit", "-", "ActionProjectViewSource",
               "ActionExportResourceStrings", "-", "ActionCompilerOptions"});
    // "ActionCompilerOptions" is also in the Project menu; an action may be shown by as many items
    // as wanted.
    BuildMenu(MainMenu.Items.Add("&Run"), FormActions,
              {"ActionCompilerSyntaxCheck", "ActionCompilerCompile", "ActionRunRun", "-", "ActionCompilerOptions"});
    BuildMenu(MainMenu.Items.Add("P&ackages"), FormActions,
              {"ActionAddPackage", "ActionBuildPackage", "-", "ActionManagePackages"});
    BuildMenu(MainMenu.Items.Add("&Tools"), FormActions,
              {"ActionToolsPreferences", "-", "ActionToolsRtlClassBrowser", "ActionToolsIndexDB", "-",
               "ActionToolsImageConvert", "ActionToolsBinaryToImage", "ActionToolsBoardsManager",
               "ActionToolsColorPicker", "-", "ActionToolsROImport", "ActionToolsDataSnapImport"});
    BuildMenu(MainMenu.Items.Add("&Help"), FormActions, {"ActionAbout", "-", "ActionBuildDocumentation"});

    // The form's description hides these; creation shows the two imports.
    TMenuItem& tools = *MainMenu.Items.Find("&Tools");
    // Hides the item, not the action, so other places that show the command are not affected. The
    // captions must be those of the command table, because Find's result is dereferenced untested.
    tools.Find("RTL Class Browser")->Visible = false;
    tools.Find("Import Remobject SDK library")->Visible = false;
    tools.Find("Import DataSnap connector")->Visible = false;
    MainMenu.Items.Find("&Help")->Find("Build Documentation")->Visible = false;

    BuildMenu(ProjectTreePopup.Items, FormActions,
              {"ActionShowFiles", "ActionProjectViewSource", "-", ">New", "ActionProjectNewForm",
               "ActionProjectNewUnit", "ActionProjectNewJScript", "<", ">Add", "ActionProjectAddResource",
               "ActionProjectAddSource", "<", "ActionProjectDeleteUnit", "-", "ActionProjectCopyName",
               "ActionProjectRenameUnit", "ActionProjectMakeExternal", "ActionProjectMakeInternal",
               "ActionProjectMakeProjectExternal", "ActionProjectMakeProjectInternal", "-",
               "ActionProjectAddTemplate", "ActionProjectChangeTemplate", "-", "ActionCompilerOptions"});
    // The page commands are the actions the main menu uses, so they act on the current tab and not
    // on one passed in by the pop-up.
    BuildMenu(PagesPop.Items, FormActions,
              {"ActionClosePage", "ActionViewNextTab", "ActionViewPrevTab", "-",
               "ActionLocateFileInWindowsExplorer"});
    BuildMenu(CompilerPop.Items, FormActions,
              {"Hide compiler messages", "-", "ActionMessagesClear", "ActionMessagesErrorToClipBoard",
               "ActionMessagesErrorsToClipboard", "ActionMessagesSaveErrorsToFile"});
    // Position 0 is "Hide compiler messages", the first entry of the list above. It has no action
    // behind it and so needs a click handler of its own.
    CompilerPop.Items[0].OnClick = [this](TMenuItem&) {
        TCustomAction& messages = Action("ActionViewMessages");
        docking_->ShowClient(&messages, false);
        // The action was not executed, so its tick has to be cleared by hand to match the hidden
        // window.
        messages.SetChecked(false);
    };
    CreateViewActions();
}

namespace {

// Looks at the main shortcut, then at the secondary ones. A key of 0 would match any action
// without a main shortcut, so callers must rule it out first, as DispatchShortCut does.
bool HasKey(const TCustomAction& a, TShortCut key) {
    if (a.ShortCut() == key) return true;
    for (int i = 0; i < a.SecondaryShortCuts().Count(); ++i)
        if (a.SecondaryShortCuts().ShortCuts(i) == key) return true;
    return false;
}

// Depth first over the shown leaves. A bound item with keys of its own
// answers to those instead of its command's.
bool DispatchInMenu(TMenuItem& menu, TShortCut key, std::vector<TCustomAction*>& tried) {
    for (int i = 0; i < menu.Count(); ++i) {
        TMenuItem& item = menu[i];
        // Skips a hidden sub-menu with all that is in it, so its items do not answer to keys from
        // here.
        if (!item.IsShown()) continue;
        if (item.Count() > 0) {
            if (DispatchInMenu(item, key, tried)) return true;
            continue;
        }
        // The item's own keys hide the action's: "Save project" in the File menu answers to
        // Ctrl+Shift+S and not to its action's Ctrl+S. An item with neither keys nor an action
        // does not match, and that includes an empty sub-menu.
        bool matches = item.ShortCut ? item.ShortCut == key : item.Action && HasKey(*item.Action, key);
        if (!matches) continue;
        if (!item.Action) {
            // A plain item that is disabled or has no click handler does not use up the key; the
            // search goes on.
            if (!item.Enabled || !item.OnClick) continue;
            item.Click();
            return true;
        }
        // The same action may sit in several menus. Ctrl+W meets "Close page" under File and, if
        // that did not execute, again under View, where it is passed over instead of being run a
        // second time.
        if (std::find(tried.begin(), tried.end(), item.Action) != tried.end()) continue;
        tried.push_back(item.Action);
        // False lets another command with the same key have its turn; true ends the search at all
        // levels.
        if (item.Action->Execute()) return true;
    }
    return false;
}

} // namespace

// Runs the first command that accepts the key, and answers whether there was one. The shown menu
// items come first, then the remaining actions. The list of tried actions is shared by both
// passes, so no action is executed twice for one key press.
bool TfrmMain::DispatchShortCut(TShortCut key) {
    // Zero means no shortcut and would match every action that has none.
    if (!key) return false;
    std::vector<TCustomAction*> tried;
    if (DispatchInMenu(MainMenu.Items, key, tried)) return true;
    // Reaches commands that no main menu item answers for: "Find Next" is in no menu, so F3 finds
    // it here. Ctrl+S comes here when "Save" did not execute, and then tries "Save project", whose
    // menu item has other keys.
    for (const auto& a : FormActions) {
        if (!a->Visible() || !HasKey(*a, key) || std::find(tried.begin(), tried.end(), a.get()) != tried.end())
            continue;
        if (a->Execute()) return true;
    }
    return false;
}

// Passes on the tick as it stands, so the action's state must be changed before this is called.
void TfrmMain::SetDockWindowVisibility(TCustomAction& action) { docking_->ShowClient(&action, action.Checked()); }

} // namespace orvel
