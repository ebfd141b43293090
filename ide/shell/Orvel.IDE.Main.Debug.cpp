// The main window's debugging: attaching the shared debugger to a run,
// the commands that pause, step, resume and stop it, the execution line in
// the source pages, and the debugger's error texts.
#include <algorithm>

#include "Orvel.ChromeDebugger.h"
#include "Orvel.IDE.Main.h"

namespace orvel {

namespace {

// A stack position under this name stands for the project's own file, which StackPositionActivated
// finds by type instead of by unit name.
constexpr const char* cMainModule = "*MainModule*";

// The window as the debugger's listener. Notifications come on the
// debugger's threads and go to the main thread; the window is only reached
// there, and not at all once it let go.
class TMainDebuggerListener : public zod::TInterfacedSelfObject, public virtual IDebuggerListener {
public:
    TMainDebuggerListener(IMainView* view, TfrmMain* main) : view_(view), main_(main) {}
    // Main thread.
    void Detach() { main_ = nullptr; }
    // The queued call holds a reference to the listener, so the listener lives until the call has
    // run. main_ is tested then, on the main thread, and not when the notification comes in: a
    // call queued before Detach but run after it does nothing.
    void Queue(std::function<void(TfrmMain&)> call) {
        zod::RefPtr<TMainDebuggerListener> self = zod::RefPtr<TMainDebuggerListener>::Share(this);
        view_->QueueOnMainThread([self, call = std::move(call)] {
            if (self->main_) call(*self->main_);
        });
    }
    void DebuggerStateChanged(uint8_t state) override {
        Queue([state](TfrmMain& main) { main.DebuggerStateChanged(state); });
    }
    // The window takes no lists; StartDebugger hands the debugger itself to the views.
    void ScriptListChanged(const TScriptTable&) override {}
    void ScopeListChanged(const TScopeItems&) override {}
    void StackListChanged(const TStackItems&) override {}
    void PropertyListChanged(const TVariableItems&) override {}
    void StackPositionActivated(const std::string& unitName, int32_t line) override {
        Queue([unitName, line](TfrmMain& main) { main.StackPositionActivated(unitName, line); });
    }

protected:
    ~TMainDebuggerListener() override = default;

private:
    IMainView* view_;
    // Null once Detach ran.
    TfrmMain* main_;
};

// debugListener_ is held as the interface type; the cast back gives null for an empty reference or
// a listener of another class.
TMainDebuggerListener* WindowListener(const zod::RefPtr<IDebuggerListener>& listener) {
    return dynamic_cast<TMainDebuggerListener*>(listener.get());
}

} // namespace

// Each handler asks for the debugger anew, so an action follows whatever debugger is current. The
// pause and step handlers repeat the test of their OnUpdate, because the state can change between
// the last update and the click.
void TfrmMain::CreateDebugActions() {
    auto active = [this] { return globals_.Debugger() && globals_.Debugger()->IsActive(); };

    TCustomAction& run = Action("ActionRunRun");
    // One command starts and continues: an active debugger resumes, otherwise the project is run.
    run.OnExecute = [this, active](TCustomAction&) {
        if (active()) globals_.Debugger()->Resume();
        else ExecuteProject();
    };
    run.OnUpdate = [this, active](TCustomAction& self) {
        if (active()) self.SetEnabled(globals_.Debugger()->GetState() != 1);
        else self.SetEnabled(project_ != nullptr);
    };

    TCustomAction& pause = Action("ActionRunPause");
    pause.OnExecute = [this, active](TCustomAction&) {
        if (active()) globals_.Debugger()->Pause();
    };
    pause.OnUpdate = [active](TCustomAction& self) { self.SetEnabled(active()); };

    auto paused = [this, active] { return active() && globals_.Debugger()->IsPaused(); };
    TCustomAction& into = Action("ActionRunStepInto");
    into.OnExecute = [this, paused](TCustomAction&) {
        if (paused()) globals_.Debugger()->StepInto();
    };
    into.OnUpdate = [paused](TCustomAction& self) { self.SetEnabled(paused()); };
    TCustomAction& over = Action("ActionRunStepOver");
    over.OnExecute = [this, paused](TCustomAction&) {
        if (paused()) globals_.Debugger()->StepOver();
    };
    over.OnUpdate = [paused](TCustomAction& self) { self.SetEnabled(paused()); };

    TCustomAction& stop = Action("ActionRunStop");
    stop.OnExecute = [this](TCustomAction&) { StopRun(); };
    // A run can go on without an active debugger, so a visible preview or a held browser is enough
    // to enable Stop.
    stop.OnUpdate = [this, active](TCustomAction& self) {
        self.SetEnabled(project_ && ((preview_ && preview_->Visible()) || active() || runBrowser_));
    };
}

// Start comes after host, port, program, listener and error handler are set, so the first
// notifications already find them. Without a debugger the views get null and just the layout
// changes.
void TfrmMain::StartDebugger(const std::string& address, int port) {
    if (preview_) preview_->OnServerStopped = [this] { PreviewServerStopped(); };
    IDebugger* debugger = globals_.Debugger();
    for (IDebuggerViewService* v : std::initializer_list<IDebuggerViewService*>{
             services_.DebuggerStack, services_.DebuggerScope, services_.DebuggerProperties})
        if (v) v->SetDebugger(debugger);
    if (debugger) {
        // Leftovers of the last run go first. With shownErrors_ empty, an error text already seen
        // in that run gets its dialog again in this one.
        ClearExecutionLines();
        pendingErrors_.clear();
        shownErrors_.clear();
        // Made once and used again by later runs, until ReleaseDebugListener drops it.
        if (!debugListener_) debugListener_ = zod::MakeRef<TMainDebuggerListener>(&view_, this);
        debugger->SetHost("localhost");
        debugger->SetPort(port);
        debugger->SetCodeGen(&projectCompiler_->CodeGen());
        debugger->SetProgram(projectCompiler_->Program());
        if (auto* chrome = dynamic_cast<TChromeDebugger*>(debugger)) {
            IMainView* view = &view_;
            chrome->SetMainThreadQueue([view](std::function<void()> proc) { view->QueueOnMainThread(std::move(proc)); });
            if (project_) chrome->SetMainUnitName(project_->Name());
        }
        // The handler holds the listener and not the window, so an error that comes after Detach
        // is dropped in Queue.
        zod::RefPtr<IDebuggerListener> listener = debugListener_;
        debugger->SetOnError([listener](const std::string& text) {
            if (TMainDebuggerListener* l = WindowListener(listener))
                l->Queue([text](TfrmMain& main) { main.DebuggerError(text); });
        });
        // Taken off before it is added, so a second run does not leave the same listener
        // registered twice.
        debugger->RemoveListener(debugListener_.get());
        debugger->AddListener(debugListener_);
        debugger->Start(address);
    }
    const std::string& debugLayout = globals_.Preferences().Layouts.DebugDesktop;
    SelectLayout(debugLayout);
    // No layout of that name (a first start has only "Default"): the views
    // a paused page fills are shown all the same.
    if (std::none_of(layouts_.begin(), layouts_.end(), [&](const std::string& l) { return SameText(l, debugLayout); })) {
        for (const char* name : {"ActionDebuggerStack", "ActionDebuggerScope", "ActionDebuggerProperties"}) {
            TCustomAction* action = FormActions.Find(name);
            // A view already open is left alone; debugViewsShown_ is set just when this loop
            // opened one.
            if (!action || action->Checked()) continue;
            action->SetChecked(true);
            docking_->ShowClient(action, true);
            debugViewsShown_ = true;
        }
    }
}

// Acts after a run for which StartDebugger opened views itself. The flag is cleared first, so a
// second call, as from StopRun after PreviewServerStopped, does nothing.
void TfrmMain::HideShownDebugViews() {
    if (!debugViewsShown_) return;
    debugViewsShown_ = false;
    for (const char* name : {"ActionDebuggerStack", "ActionDebuggerScope", "ActionDebuggerProperties"}) {
        TCustomAction* action = FormActions.Find(name);
        if (!action || !action->Checked()) continue;
        action->SetChecked(false);
        docking_->ShowClient(action, false);
    }
}

void TfrmMain::PreviewServerStopped() {
    if (IDebugger* debugger = globals_.Debugger()) debugger->Stop();
    SelectLayout(globals_.Preferences().Layouts.DefaultDesktop);
    HideShownDebugViews();
}

void TfrmMain::StopRun() {
    if (IDebugger* debugger = globals_.Debugger()) debugger->Stop();
    // The views empty at once, whatever the debugger still reports.
    for (IDebuggerViewService* v : std::initializer_list<IDebuggerViewService*>{
             services_.DebuggerStack, services_.DebuggerScope, services_.DebuggerProperties})
        if (v) v->SetDebugger(nullptr);
    ClearExecutionLines();
    // Ended and then let go; ReleaseDebugListener does the second alone, which leaves the browser
    // running.
    if (runBrowser_) runBrowser_->Terminate();
    runBrowser_.reset();
    if (preview_) {
        // Without its server the page is gone from the browser too.
        preview_->OnServerStopped = nullptr;
        // The handler is off by now, so stopping the server does not call PreviewServerStopped in
        // the middle of this method.
        preview_->Server().Stop();
        preview_->Close();
    }
    SelectLayout(globals_.Preferences().Layouts.DefaultDesktop);
    HideShownDebugViews();
}

// RemoveListener and the null error handler cut off new notifications; Detach then voids the calls
// already queued, which still hold the listener.
void TfrmMain::ReleaseDebugListener() {
    if (!debugListener_) return;
    if (IDebugger* debugger = globals_.Debugger()) {
        debugger->RemoveListener(debugListener_.get());
        debugger->SetOnError(nullptr);
    }
    if (TMainDebuggerListener* l = WindowListener(debugListener_)) l->Detach();
    debugListener_ = nullptr;
    // A browser of the run outlives the window, as every program a run starts.
    runBrowser_.reset();
}

// Takes the mark (-1 is no line) off each source page but the one of except; null spares none.
void TfrmMain::ClearExecutionLines(TFrameCustom* except) {
    if (!pages_) return;
    for (const auto& page : *pages_)
        if (page->Frame != except)
            if (auto* text = zod::As<TFramePlainText>(page->Frame)) text->SetExecutionLine(-1);
}

void TfrmMain::DebuggerStateChanged(uint8_t state) {
    // Running again, or stopped: no line is where the page stands.
    IDebugger* debugger = globals_.Debugger();
    // The call was queued, so the debugger may have moved on since it reported state; IsPaused is
    // asked again before a line is kept.
    if (state != 0 || !debugger || !debugger->IsPaused()) ClearExecutionLines();
}

void TfrmMain::StackPositionActivated(const std::string& unitName, int32_t line) {
    if (unitName.empty() || !pages_) return;
    int tab = -1;
    if (unitName == cMainModule) {
        TOrvelProjectFile* item = project_ ? project_->FindByType(pftProject) : nullptr;
        if (item) tab = OpenProjectFilePage(item);
    } else {
        // A debugged script's page opens later; this runs again then.
        tab = RegisterUnitAsTabSheet(unitName, {}, [this, unitName, line] { StackPositionActivated(unitName, line); });
    }
    // -1 means there is nothing to show, or that a script's source is still loading and the
    // callback comes back here.
    if (tab < 0) return;
    TPageInfo* page = pages_->FindByTabIndex(tab);
    auto* text = page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
    if (!text) return;
    if (tab != tabIndex_) SelectTab(tab);
    text->SetExecutionLine(line);
    // Just one page may show an execution line, so the mark of the previous stop goes from the
    // others.
    ClearExecutionLines(page->Frame);
    text->SetCaretXY(1, line);
    text->FocusText();
    view_.BringToFront();
}

// Each report goes to the messages, but a text gets one dialog per run. If A is reported, then B
// and A again while A's dialog is open, three messages are written and two dialogs appear, A and
// then B.
void TfrmMain::DebuggerError(const std::string& text) {
    ShowErrorMessage(text);
    if (!shownErrors_.insert(text).second) return;
    pendingErrors_.push_back(text);
    // A dialog already open shows the next text when it closes.
    if (showingError_) return;
    showingError_ = true;
    // Clears the flag also when ShowError throws; left set, it would keep later errors from
    // getting a dialog.
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{showingError_};
    while (!pendingErrors_.empty()) {
        // Taken off the queue before the dialog opens, since a nested call may append to the queue
        // meanwhile.
        std::string next = std::move(pendingErrors_.front());
        pendingErrors_.pop_front();
        prompt_.ShowError(next);
    }
}

} // namespace orvel
