/*
 * Connects the main window's commands, dialogs and shared EditorServices to the source editor
 * pages. The constructor installs handlers on named actions and fills the services; page commands
 * look up the active page at each call, and a timer lets RefreshPages pass new programs and
 * messages to the open pages. Preferences flow through ApplyEditorPreferences into the services
 * and then the pages. Most handlers capture this, so the destructor has to take them back: actions
 * named in handledActions_ lose their handlers, and those in builds_ get their earlier one again.
 */
#include "Orvel.Editors.Wiring.h"

#include <Qsci/qsciscintilla.h>

#include <memory>
#include <optional>

#include "Orvel.Dialog.GotoLine.h"
#include "Orvel.Dialog.Options.Window.h"
#include "Orvel.Dialog.SearchReplace.h"
#include "Orvel.Editors.Completion.h"
#include "Orvel.Editors.MacroRecorder.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Widgets.Preferences.h"

namespace orvel {

namespace {

// An editor sits somewhere inside its page, so the walk goes up the parents. Null means the editor
// belongs to no source page, which callers must expect.
TfrmEditorSource* PageOfEditor(QWidget* editor) {
    for (QWidget* w = editor; w; w = w->parentWidget())
        if (auto* page = dynamic_cast<TfrmEditorSource*>(w)) return page;
    return nullptr;
}

// Travel as plain ints through the action handlers to Search, whose default branch takes
// searchReplace.
enum { searchFind, searchNext, searchPrevious, searchReplace };

// The Edit menu on a source editor (or any other QScintilla control).
class TScintillaEditTarget final : public IEditTarget {
public:
    // Borrows the editor, so a target must not be used after its editor is gone.
    explicit TScintillaEditTarget(QsciScintilla* editor) : editor_(editor) {}
    bool CanExecute(TEditCommand command) override {
        // Read-only blocks what changes the text; Copy and SelectAll stay possible.
        bool writable = !editor_->isReadOnly();
        switch (command) {
        case TEditCommand::Undo: return writable && editor_->isUndoAvailable();
        case TEditCommand::Cut: return writable && editor_->hasSelectedText();
        case TEditCommand::Copy: return editor_->hasSelectedText();
        case TEditCommand::Paste: return writable && editor_->SendScintilla(QsciScintillaBase::SCI_CANPASTE) != 0;
        case TEditCommand::Delete: return writable && editor_->hasSelectedText();
        case TEditCommand::SelectAll: return editor_->length() > 0;
        }
        // Reached only by a value outside the cases above, which counts as not possible.
        return false;
    }
    // Runs the command without asking CanExecute; that check is left to the caller.
    void Execute(TEditCommand command) override {
        switch (command) {
        case TEditCommand::Undo: editor_->undo(); break;
        case TEditCommand::Cut: editor_->cut(); break;
        case TEditCommand::Copy: editor_->copy(); break;
        case TEditCommand::Paste: editor_->paste(); break;
        case TEditCommand::Delete: editor_->removeSelectedText(); break;
        case TEditCommand::SelectAll: editor_->selectAll(); break;
        }
    }

private:
    QsciScintilla* editor_;
};

// Climbs from the focus towards its window and stops before the window itself. With a null focus
// the loop ends before focus->window() is evaluated. The answer is a new target owned by the
// caller, or null when no QScintilla control encloses the focus.
std::unique_ptr<IEditTarget> ScintillaEditTarget(QWidget* focus) {
    // The focus may sit on the editor's viewport.
    for (QWidget* w = focus; w && w != focus->window(); w = w->parentWidget())
        if (auto* editor = qobject_cast<QsciScintilla*>(w)) return std::make_unique<TScintillaEditTarget>(editor);
    return nullptr;
}

// The debugger of the global values, which exists before any debugging run,
// so breakpoints set in the pages stay in its list for the next one.
class TWindowDebugger final : public IEditorDebugger {
public:
    // Keeps references and asks the globals for the debugger at each call, so no debugger pointer
    // goes stale here. Both objects must outlive this one.
    TWindowDebugger(TGlobalValues& globals, TMainWindowWidget& window) : globals_(globals), window_(window) {}
    bool Available() override { return globals_.Debugger() != nullptr; }
    bool IsActive() override { return globals_.Debugger() && globals_.Debugger()->IsActive(); }
    // IsActive comes first because it includes the null test; the debugger is dereferenced only
    // after that.
    bool IsPaused() override { return IsActive() && globals_.Debugger()->IsPaused(); }
    void ShowValueHint(const std::string& unitName, const std::string& word, int line, int column,
                       const std::string& lineText) override {
        if (IDebuggerPropertiesService* view = window_.Main().Services().DebuggerProperties)
            view->ShowHintForVar(unitName, word, line, column, lineText);
    }
    void AddBreakpoint(const std::string& unitName, int line) override {
        if (IBreakpointList* list = List()) list->AddBreakpoint(unitName, line);
    }
    void RemoveBreakpoint(const std::string& unitName, int line) override {
        if (IBreakpointList* list = List()) list->RemoveBreakpoint(unitName, line);
    }
    std::vector<int> BreakpointLines(const std::string& unitName) override {
        std::vector<int> lines;
        // Without a list the answer is empty, just as for a unit that has no breakpoints.
        if (IBreakpointList* list = List())
            list->ForEach(unitName, [&lines](IBreakpoint* b) { lines.push_back(b->GetLine()); });
        return lines;
    }

private:
    // Null stands for a missing debugger as well as a missing list, so the breakpoint methods
    // above need only one test.
    IBreakpointList* List() { return globals_.Debugger() ? globals_.Debugger()->GetBreakpointList() : nullptr; }
    TGlobalValues& globals_;
    TMainWindowWidget& window_;
};

} // namespace

TEditorWiring::TEditorWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt)
    : window_(window), globals_(globals), prompt_(prompt),
      search_(std::make_unique<TfrmSearchReplace>(globals.Preferences().SearchReplace, prompt, &window)),
      gotoLine_(std::make_unique<TfrmGotoLineNumber>(prompt, &window)),
      debugger_(std::make_unique<TWindowDebugger>(globals, window)), macros_(std::make_unique<TEditorMacroRecorder>()) {
    // Counterpart of SaveRecent in GoToLine below. One dialog object serves all uses, so its
    // recent entries are loaded once.
    gotoLine_->LoadRecent(globals_.Preferences().GotoLineNumber);
    // Registers a factory and not a dialog: each call makes a new window that belongs to the
    // caller.
    window_.RegisterDialog(cOptionsDialog, [this] { return std::make_unique<TfrmOptionsWindow>(&window_, &prompt_); });
    // A free function without state, unlike the lambdas around it, so it does not depend on the
    // wiring staying alive.
    window_.EditTargets().Register(ScintillaEditTarget);

    TEditorServices& services = EditorServices();
    services.Prompt = &prompt_;
    services.ShowProposal = [this](QsciScintilla* editor, const char* which) {
        if (TfrmEditorSource* page = PageOfEditor(editor)) {
            // Attaching first gives EnsureCompletion the page's own site factory before the next
            // line calls it with an empty one.
            AttachCompletion(*page);
            RunProposal(EnsureCompletion(editor, {}), which);
        }
    };
    services.GoToLine = [this](QsciScintilla* editor) {
        TfrmEditorSource* page = PageOfEditor(editor);
        if (!page) return;
        int32_t line = 0;
        // A false answer ends the command here, leaving the caret and the stored recent entries as
        // they were.
        if (!ExecuteGotoLine(*gotoLine_, prompt_, page->CaretY(), line)) return;
        // Stored at once: the preferences are written when the window closes.
        gotoLine_->SaveRecent(globals_.Preferences().GotoLineNumber);
        page->ShowLine(0, line);
    };

    services.Messages = [this] {
        std::vector<TEditorMessage> messages;
        // A messages service of another class, or none, gives an empty list.
        if (auto* panel = dynamic_cast<TMessagesPanel*>(window_.Main().Services().Messages))
            for (const TMessagesPanel::TNode* node : panel->Lines()) {
                const TMessageItem& m = node->Item;
                // A mark needs a place in the text, so plain messages and those with a line below
                // 1 are left out, as are those whose Source is not 0.
                if (m.Kind == mkPlain || m.Line < 1 || m.Source != 0) continue;
                messages.push_back({m.UnitName, m.Line, m.Column, static_cast<TMessageKind>(m.Kind)});
            }
        return messages;
    };
    // Polls about three times a second. A round in which neither the program nor the messages
    // changed ends early in RefreshPages.
    refresh_.setInterval(300);
    QObject::connect(&refresh_, &QTimer::timeout, [this] { RefreshPages(); });
    refresh_.start();

    const std::pair<const char*, int> actions[] = {{"ActionSearchFind", searchFind},
                                                   {"ActionSearchFindNext", searchNext},
                                                   {"ActionSearchFindPrevious", searchPrevious},
                                                   {"ActionSearchReplace", searchReplace}};
    for (const auto& [name, how] : actions)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) {
            // The value is copied into the handler because the table is a local array that is gone
            // once the constructor returns.
            a->OnExecute = [this, how = how](TCustomAction&) { Search(how); };
            // Any action that gets a handler from the wiring must be noted here, or the destructor
            // would leave it calling into a destroyed object.
            handledActions_.push_back(name);
        }
    CreateRefactorCommands();
    CreateMacroCommands();
    CreatePrintCommand();
    CreateMiniMapCommand();
    CreatePageCommands();
    // After every build the pages show its marks again, even when its
    // messages read as the last build's did.
    for (const char* name : {"ActionCompilerCompile", "ActionCompilerSyntaxCheck", "ActionRunRun"}) {
        TCustomAction* a = window_.Main().FormActions.Find(name);
        // Without a handler there is no build to wrap, and such an action stays untouched.
        if (!a || !a->OnExecute) continue;
        // Copied before OnExecute is overwritten. The wrapper calls this copy, and builds_ keeps
        // another for the destructor to put back.
        TCustomAction::TActionEvent build = a->OnExecute;
        a->OnExecute = [this, build](TCustomAction& self) {
            // The original handler runs first, so the refresh sees what it left behind. markBuild_
            // must be set before RefreshPages, which reads and clears it.
            build(self);
            markBuild_ = true;
            RefreshPages();
        };
        builds_.emplace_back(name, std::move(build));
    }

    // The window's project commands rename units and edit uses clauses through the editors.
    SetRefactorFactory([](TOrvelProject* project, TPageInfoList* pages) { return CreateRefactor(project, pages); });
    // A borrowed pointer: debugger_ owns the object, and the destructor sets this back to null.
    services.Debugger = debugger_.get();
    services.WindowAction = [this](const char* name) { return window_.Main().FormActions.Find(name); };
    const std::pair<const char*, const char*> buttons[] = {
        {"ActionMacroPlay", "Play macro"},  {"ActionMacroRecord", "Record macro"}, {"ActionMacroStop", "Stop macro"},
        {"ActionBack", "Back"},             {"ActionNext", "Forward"},            {"ActionRunRun", "Run"},
        {"ActionRunDebugging", "Debug"},    {"ActionRunPause", "Pause"},          {"ActionRunStop", "Stop"},
        {"ActionRunStepOver", "Step over"}, {"ActionRunStepInto", "Step into"}};
    // Actions the window does not have get no entry.
    for (auto [name, caption] : buttons)
        if (TCustomAction* a = window_.Main().FormActions.Find(name))
            buttons_[name] = window_.Bridge().ButtonAction(*a, caption);
    services.WindowButton = [this](const char* name) -> QAction* {
        // Looked up with find, as operator[] would add an empty entry for each unknown name.
        // Callers get null for a name without a button.
        auto it = buttons_.find(name);
        return it == buttons_.end() ? nullptr : it->second;
    };
    CreatePreferencesCommand();
    // Pages that are already open take over the stored settings here, without waiting for the
    // preferences dialog.
    ApplyEditorPreferences();
    // Pages the window opened before it had the wiring follow its view too.
    const bool miniMap = window_.Main().Action("ActionViewMiniMap").Checked();
    for (TfrmEditorSource* page : Pages()) page->SetMiniMapVisible(miniMap);
}

// Collected anew at each call, so no page pointer is kept while pages open and close. Frames of
// other kinds are passed over, and a missing page list gives an empty answer.
std::vector<TfrmEditorSource*> TEditorWiring::Pages() {
    std::vector<TfrmEditorSource*> pages;
    if (TPageInfoList* list = window_.Main().GetPageInfoList())
        for (const auto& info : *list)
            if (auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame)) pages.push_back(page);
    return pages;
}

// Runs from the constructor and again whenever the window reports applied preferences. The shared
// services are filled first and the pages told afterwards, so a page does not meet a mix of old
// and new values.
void TEditorWiring::ApplyEditorPreferences() {
    TIDEPreferences& prefs = globals_.Preferences();
    TEditorServices& services = EditorServices();
    services.Scheme.SyncWithPreferences(prefs.Highlighter, prefs.Editor);
    const TIDEPrefsEditor& editor = prefs.Editor;
    // A preference without a value falls back on what the services already hold and not on a fixed
    // default, so applying twice changes nothing further.
    services.TabWidth = editor.TabSize.value_or(services.TabWidth);
    services.Options.AutoIndent = editor.AutoIndent.value_or(services.Options.AutoIndent);
    services.Options.TabIndent = editor.TabIndent.value_or(services.Options.TabIndent);
    services.Options.TabsToSpaces = editor.TabsToSpaces.value_or(services.Options.TabsToSpaces);
    services.Options.RightEdge = editor.RightEdge.value_or(services.Options.RightEdge);
    services.Options.CaretType = editor.CaretType;
    services.PairMatching = prefs.CodeInsight.PairMatching;
    // A setting below 1 counts as 1, which keeps the interval at 500 ms or more: 0 gives 500, 3
    // gives 1500.
    services.HoverIntervalMs = std::max(1, editor.UpdateInterval.Mouse) * 500;
    for (TfrmEditorSource* page : Pages()) {
        // The kind stays the same; it is set again because the colour scheme behind it may have
        // changed.
        page->SetHighlighter(page->HighlighterKind());
        page->ApplyPreferences();
    }
}

void TEditorWiring::CreatePreferencesCommand() {
    // The dialog gets pointers to the globals, the prompt and the shortcut manager and owns none
    // of them.
    window_.RegisterDialog(TfrmPreferences::cClassName, [this]() -> std::unique_ptr<IModalDialog> {
        return std::make_unique<TfrmPreferences>(
            &window_, TPreferencesSite{&globals_, &prompt_, window_.Main().GetKeyboardShortcutManager(), {}, {}, {}});
    });
    // Lets the window announce new settings without knowing about editor pages.
    window_.Main().OnEditorPreferencesApplied = [this] { ApplyEditorPreferences(); };
    if (TCustomAction* a = window_.Main().FormActions.Find("ActionToolsPreferences")) {
        a->OnExecute = [this](TCustomAction&) { window_.Main().ToolsPreferences(); };
        // The command needs neither a page nor a project, so each update enables it. The hint is
        // cleared because RunCommand-like callers and tool tips would otherwise still show an old
        // reason.
        a->OnUpdate = [](TCustomAction& self) {
            self.SetEnabled(true);
            if (!self.Hint().empty()) self.SetHint({});
        };
        handledActions_.push_back("ActionToolsPreferences");
    }
}

void TEditorWiring::CreateMiniMapCommand() {
    TCustomAction* a = window_.Main().FormActions.Find("ActionViewMiniMap");
    if (!a) return;
    // The tick says what the pages show, and the preference keeps it.
    a->OnExecute = [this](TCustomAction& self) {
        globals_.Preferences().Editor.ShowMiniMap = self.Checked();
        globals_.SavePreferencesIfChanged();
        for (TfrmEditorSource* page : Pages()) page->SetMiniMapVisible(self.Checked());
    };
    handledActions_.push_back("ActionViewMiniMap");
}

void TEditorWiring::CreatePageCommands() {
    if (TCustomAction* a = window_.Main().FormActions.Find("ActionViewNotes")) {
        a->OnExecute = [this](TCustomAction&) {
            // Flips the panel of the active page only; other pages keep theirs.
            if (TfrmEditorSource* page = ActiveEditorPage()) page->SetNotesVisible(!page->GetNotesVisible());
        };
        // The tick follows the active page's panel.
        a->OnUpdate = [this](TCustomAction& self) {
            TfrmEditorSource* page = ActiveEditorPage();
            // Depends on the project alone, so the command can be enabled without a source page.
            // The tick is then off and executing does nothing.
            self.SetEnabled(window_.Main().Project() != nullptr);
            self.SetChecked(page && page->GetNotesVisible());
        };
        handledActions_.push_back("ActionViewNotes");
    }
    if (TCustomAction* a = window_.Main().FormActions.Find("ActionCodeTemplate")) {
        // Hands over to the page's own action, so the window's command and the page share one
        // implementation. A page that lacks the action ignores the command.
        a->OnExecute = [this](TCustomAction&) {
            if (TfrmEditorSource* page = ActiveEditorPage())
                if (QAction* own = page->Action("acCodeTemplate")) own->trigger();
        };
        handledActions_.push_back("ActionCodeTemplate");
    }
}

void TEditorWiring::CreateRefactorCommands() {
    TfrmMain& main = window_.Main();
    // Answers the active page only if it holds a project, unit or form file. No page counts as
    // pftUnknown and gives null, so callers have one test for both.
    auto pascalPage = [this] {
        TfrmEditorSource* page = ActiveEditorPage();
        const TOrvelProjectFileType type = page ? page->GetFileType() : pftUnknown;
        return type == pftProject || type == pftUnit || type == pftForm ? page : nullptr;
    };
    // Shared set-up of the refactoring commands. refusal answers null when the command may run,
    // and otherwise the reason that becomes its hint. An action the window lacks is skipped.
    auto command = [&](const char* name, std::function<void()> run, std::function<const char*()> refusal) {
        TCustomAction* a = main.FormActions.Find(name);
        if (!a) return;
        a->OnExecute = [run = std::move(run)](TCustomAction&) { run(); };
        // Disabled with the reason in its hint; enabled with its own hint back.
        // The command's own hint is taken at the first update, after the
        // action has dropped its "not available" text.
        a->OnUpdate = [refusal = std::move(refusal), own = std::make_shared<std::optional<std::string>>()](
                          TCustomAction& self) {
            // The saved hint sits behind a shared_ptr because the handler is not mutable and may
            // be copied; all copies then use the same text. Without a project the rename command
            // shows "Open a project to rename its symbols", and once a Pascal page is active the
            // saved hint returns.
            if (!*own) *own = self.Hint();
            const char* why = refusal();
            self.SetEnabled(!why);
            const std::string text = why ? why : **own;
            // Written only when it differs, so an update that changes nothing leaves the hint
            // alone.
            if (self.Hint() != text) self.SetHint(text);
        };
        handledActions_.push_back(name);
    };
    command("ActionSymbolRename", [pascalPage] {
        if (TfrmEditorSource* page = pascalPage()) page->Rename();
    }, [this, pascalPage]() -> const char* {
        if (!window_.Main().Project()) return "Open a project to rename its symbols";
        return pascalPage() ? nullptr : "Put the caret on a symbol in a Pascal page to rename it";
    });
    // The active page's unit, or with the project's command every unit of the project.
    auto synchronize = [this](bool wholeProject) {
        TfrmMain& m = window_.Main();
        TfrmEditorSource* page = ActiveEditorPage();
        // Left empty for the whole project; the call below takes an empty name in that sense.
        std::string unit;
        if (!wholeProject) {
            if (!page || !page->ProjectFile()) return;
            // The project's main file goes by the project's name, other files by their own.
            // Project() is not tested here, because the refusal functions disable both commands
            // while no project is open.
            unit = page->ProjectFile()->FileType() == pftProject ? m.Project()->Name() : page->ProjectFile()->Name();
        }
        try {
            CreateRefactor(m.Project(), m.GetPageInfoList())->SynchronizeIdentifierCase(unit);
        } catch (const zod::Exception& e) {
            // Errors of the zod::Exception family end here as a message and do not escape into the
            // code that ran the action.
            prompt_.MessageDlg({e.what(), {}, TMsgDlgType::mtError, mbOK});
        }
    };
    command("ActionSymbolNormalize", [synchronize] { synchronize(false); }, [this, pascalPage]() -> const char* {
        if (!window_.Main().Project()) return "Open a project to normalize its symbols";
        TfrmEditorSource* page = pascalPage();
        return page && page->ProjectFile() ? nullptr : "Make a unit of the project the active page";
    });
    command("ActionSymbolNormalizeProject", [synchronize] { synchronize(true); }, [this]() -> const char* {
        return window_.Main().Project() ? nullptr : "Open a project to normalize its symbols";
    });
}

void TEditorWiring::CreateMacroCommands() {
    // The recorder follows the active page: the update pass points it there.
    auto command = [this](const char* name, std::function<void()> run, std::function<bool()> enabled) {
        TCustomAction* a = window_.Main().FormActions.Find(name);
        if (!a) return;
        a->OnExecute = [run = std::move(run)](TCustomAction&) { run(); };
        a->OnUpdate = [this, enabled = std::move(enabled)](TCustomAction& self) {
            TfrmEditorSource* page = ActiveEditorPage();
            // Must come before enabled(), which asks the recorder about its present editor. Each
            // macro command does this in its update, so it does not matter which of them is
            // updated first. Without a source page the recorder gets null.
            macros_->SetEditor(page ? page->Editor() : nullptr);
            self.SetEnabled(enabled());
        };
        handledActions_.push_back(name);
    };
    // The three commands differ only in the recorder method they run and the one that says whether
    // they may.
    command("ActionMacroRecord", [this] { macros_->Record(); }, [this] { return macros_->CanRecord(); });
    command("ActionMacroPlay", [this] { macros_->Play(); }, [this] { return macros_->CanPlay(); });
    command("ActionMacroStop", [this] { macros_->Stop(); }, [this] { return macros_->CanStop(); });
}

void TEditorWiring::CreatePrintCommand() {
    TCustomAction* a = window_.Main().FormActions.Find("ActionFilePrint");
    if (!a) return;
    a->OnExecute = [this](TCustomAction&) {
        // The page is looked up again here, as it may have changed since the last update.
        if (TfrmEditorSource* page = ActiveEditorPage()) page->PrintSource(true);
    };
    a->OnUpdate = [this](TCustomAction& self) {
        TfrmEditorSource* page = ActiveEditorPage();
        // No page counts as pftUnknown, which is not among the types below, so the command is then
        // disabled.
        const TOrvelProjectFileType type = page ? page->GetFileType() : pftUnknown;
        self.SetEnabled(type == pftProject || type == pftUnit || type == pftForm || type == pftCss ||
                        type == pftHtml || type == pftJS);
    };
    handledActions_.push_back("ActionFilePrint");
}

TEditorWiring::~TEditorWiring() {
    // The window may outlive the wiring: its commands must not call into it.
    for (const std::string& name : handledActions_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) {
            // Clears both handlers, even where the wiring set only one. The action is looked up by
            // name again, so no action pointer had to be kept.
            a->OnExecute = nullptr;
            a->OnUpdate = nullptr;
        }
    // These commands had a handler of their own before the wiring wrapped it, so they get that
    // back and keep building.
    for (auto& [name, build] : builds_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) a->OnExecute = build;
    // Null replaces a factory that captured this; the same holds for the options dialog below.
    window_.RegisterDialog(TfrmPreferences::cClassName, nullptr);
    window_.Main().OnEditorPreferencesApplied = nullptr;
    SetRefactorFactory(nullptr);
    window_.RegisterDialog(cOptionsDialog, nullptr);
    // The shared services live on after the wiring. These entries capture this or point to objects
    // it was using, so each must be reset; a new callback added in the constructor needs its line
    // here too.
    EditorServices().Debugger = nullptr;
    EditorServices().WindowAction = nullptr;
    EditorServices().WindowButton = nullptr;
    EditorServices().ShowProposal = nullptr;
    EditorServices().GoToLine = nullptr;
    EditorServices().Messages = nullptr;
    EditorServices().Prompt = nullptr;
}

void TEditorWiring::RefreshPages() {
    zod::RefPtr<zod::IzodProgram> program;
    // The false asks not to wait for a compilation, since this runs on the timer and would hold up
    // the window. The program may stay null.
    window_.Main().GetCompiledProgram(program, false);
    std::vector<std::string> messages;
    if (IMessagesService* panel = window_.Main().Services().Messages) messages = panel->GetMessageLines();
    // Comparing addresses is enough: markedProgram_ still holds the earlier program, so a new one
    // cannot have been given the same address.
    const bool newProgram = program.get() != markedProgram_.get();
    const bool newMessages = messages != markedMessages_ || markBuild_;
    // Used up here, so one build forces one refresh and later timer rounds compare the messages
    // again.
    markBuild_ = false;
    if (!newProgram && !newMessages) return;
    // Remembered before the pages are visited, and even when there is no page list. The same
    // result is therefore not handled again at the next tick.
    markedProgram_ = program;
    markedMessages_ = std::move(messages);
    TPageInfoList* pages = window_.Main().GetPageInfoList();
    if (!pages) return;
    // Read at each refresh, so a changed setting reaches the message marks with the next new
    // messages or build.
    const bool highlightLines = globals_.Preferences().CodeInsight.HighlightLine;
    for (const auto& info : *pages)
        if (auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame)) {
            // The two kinds of marks are renewed separately, so new messages alone do not
            // recompute the breakpointable lines. A program that has gone away is passed on as
            // null.
            if (newProgram) page->MarkBreakpointableLines(program.get());
            if (newMessages) {
                page->ShowMessageMarks = highlightLines;
                page->RefreshMessageMarks();
            }
        }
}

// Prepares a single page. Completion may be attached again later by ShowProposal, which goes
// through the same method.
void TEditorWiring::AttachPage(TfrmEditorSource& page) {
    page.BuildToolBar();
    // A page opened after a build (from its message, say) shows its marks.
    page.ShowMessageMarks = globals_.Preferences().CodeInsight.HighlightLine && !markedMessages_.empty();
    AttachCompletion(page);
}

void TEditorWiring::AttachCompletion(TfrmEditorSource& page) {
    // The page's address is kept inside the completion callbacks, so the page must live as long as
    // its editor's completion.
    TfrmEditorSource* pagePtr = &page;
    EnsureCompletion(page.Editor(), [this, pagePtr] {
        TCompletionSite site;
        site.GetCompiledProgram = [this](zod::RefPtr<zod::IzodProgram>& program, bool wait) {
            return window_.Main().GetCompiledProgram(program, wait);
        };
        site.GetUnitName = [pagePtr] { return pagePtr->ProgramUnitName(); };
        // Refers to the live preferences, so each question below gets the current value and a
        // changed setting counts without attaching again. The preferences object must outlive the
        // site.
        TIDEPrefsCodeInsight& prefs = globals_.Preferences().CodeInsight;
        site.CodeSuggestion = [&prefs] { return prefs.CodeSuggestion; };
        site.AutoInvokeSuggestion = [&prefs] { return prefs.AutoInvokeSuggestion; };
        site.ParameterInfo = [&prefs] { return prefs.ParameterInfo; };
        return site;
    });
}

// Null both when no page is active and when the active one is not a source editor, so callers test
// the answer before use.
TfrmEditorSource* TEditorWiring::ActiveEditorPage() {
    TPageInfo* info = window_.Main().ActivePage();
    return info ? dynamic_cast<TfrmEditorSource*>(info->Frame) : nullptr;
}

void TEditorWiring::Search(int how) {
    TfrmEditorSource* page = ActiveEditorPage();
    if (!page) return;
    // One search dialog serves all pages, so it is pointed at the active editor before each
    // command. Otherwise it would go on working in the page searched last.
    search_->Editor = page->Editor();
    switch (how) {
    case searchFind: search_->Execute(srmSearch); break;
    case searchNext: search_->FindNext(); break;
    case searchPrevious: search_->FindPrevious(); break;
    default: search_->Execute(srmReplace); break;
    }
}

} // namespace orvel
