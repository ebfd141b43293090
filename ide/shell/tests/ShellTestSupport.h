// Window-system stand-ins for the shell's tests: dock hosts that only keep
// their state, tool frames that implement the panels' services, and pages
// that keep their text in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.Frame.Custom.h"
#include "Orvel.Frame.Messages.h"
#include "Orvel.Frame.PlainText.h"
#include "Orvel.Frame.ProjectManager.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.ToolServices.h"
#include "OrvelTestSupport.h"

namespace shelltest {

using namespace orvel;

// The project library's test package (it declares TOvForm, so form items
// can be made) and the run-time library unit it uses, put where start-up
// loads them from.
inline void installTestPackage(const std::string& dataFolder) {
    std::filesystem::create_directories(dataFolder + "/Packages");
    std::filesystem::create_directories(dataFolder + "/RTL");
    std::filesystem::copy_file(orveltest::dataFile("packages/TestControls.kpk"),
                               dataFolder + "/Packages/TestControls.kpk",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(orveltest::dataFile("rtl/OrvelCL.Components.pas"),
                               dataFolder + "/RTL/OrvelCL.Components.pas",
                               std::filesystem::copy_options::overwrite_existing);
}

class FakeDockHost : public IDockHost {
public:
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    std::string GetCaption() const override { return caption_; }
    void SetFrame(TDockFrame* frame) override { frame_.reset(frame); }
    void ShowHost() override { visible_ = true; }
    void HideHost() override { visible_ = false; }
    bool IsHostVisible() const override { return visible_; }
    void Release() override { released = true; }

    // What the close button does: asks the close handler, then acts.
    void UserClose() {
        TCloseAction action = TCloseAction::caFree;
        if (OnClose) OnClose(*this, action);
        if (action == TCloseAction::caHide) visible_ = false;
        if (action == TCloseAction::caFree) released = true;
    }
    TDockFrame* Frame() const { return frame_.get(); }
    bool released = false;

private:
    std::string caption_;
    std::unique_ptr<TDockFrame> frame_;
    bool visible_ = false;
};

class FakeDockHostFactory : public IDockHostFactory {
public:
    IDockHost* CreateHost(void* owner) override {
        owners.push_back(owner);
        hosts.push_back(std::make_unique<FakeDockHost>());
        return hosts.back().get();
    }
    std::vector<std::unique_ptr<FakeDockHost>> hosts;
    std::vector<void*> owners;
};

// A tool frame with every panel service, doing what a test can check.
class FakeToolFrame : public TDockFrame,
                      public IUnitStructureService,
                      public ISnippetsService,
                      public IMacrosService,
                      public IPropertyInspectorService,
                      public IDebuggerStackService,
                      public IDebuggerScopeService,
                      public IDebuggerPropertiesService {
public:
    explicit FakeToolFrame(std::string className) : className_(std::move(className)) {}
    std::string FrameClassName() const override { return className_; }

    void SetEnabled(bool e) override { enabled = e; }
    void Clear() override { ++clears; }
    void SetOnAction(TToolAction callback) override { onAction = std::move(callback); }
    void RefreshSnippets() override { ++refreshes; }
    void SetDebugger(IDebugger* d) override { debugger = d; }
    void ShowInformation(bool visible) override { information.push_back(visible); }
    void ExpandAll() override { ++expansions; }
    void UpdateStructure(zod::IzodProgram* program, const std::string& unitName, const std::string& caption) override {
        structures.push_back({program, unitName, caption});
    }
    struct Structure {
        zod::IzodProgram* Program;
        std::string UnitName, Caption;
    };
    std::vector<Structure> structures;
    int expansions = 0;
    std::vector<bool> information;
    TOrvelComponent* GetSelectedInstance() override { return selectedInstance; }
    void InspectComponent(TOrvelComponent* c) override { inspected.push_back(c); }
    void RefreshEvents() override { ++eventRefreshes; }
    void SetOnInstanceChange(std::function<void()> h) override { onInstanceChange = std::move(h); }
    void SetOnEventDoubleClick(std::function<void(TInspectorEventItem&)> h) override { onEventDoubleClick = std::move(h); }

    TOrvelComponent* selectedInstance = nullptr;
    std::vector<TOrvelComponent*> inspected;
    int eventRefreshes = 0;
    std::function<void()> onInstanceChange;
    std::function<void(TInspectorEventItem&)> onEventDoubleClick;
    bool enabled = true;
    int clears = 0, refreshes = 0;
    TToolAction onAction;
    TPopupMenu* popup = nullptr;
    IDebugger* debugger = nullptr;

private:
    std::string className_;
};

// The messages panel as it is, without its widget.
class FakeMessagesFrame : public TDockFrame, public TMessagesPanel {
public:
    std::string FrameClassName() const override { return "TFrameMessages"; }
};

inline TDockFrameClass FakeFrameClass(const std::string& name) {
    if (name == "TFrameMessages") return {name, [](IDockHost&) -> TDockFrame* { return new FakeMessagesFrame; }};
    // The project manager's logic is the panel's own, without a widget.
    if (name == "TFrameProjectManager") return {name, [](IDockHost&) -> TDockFrame* { return new TFrameProjectManager; }};
    return {name, [name](IDockHost&) -> TDockFrame* { return new FakeToolFrame(name); }};
}

// A page that keeps its text in memory and counts loads and saves.
class FakePage : public TFrameCustom {
public:
    explicit FakePage(std::string fileName = {}) { FileName = std::move(fileName); }
    bool IsModified() override { return modified; }
    void LoadPage() override { ++loads; }
    void SavePage() override {
        ++saves;
        modified = false;
    }
    void SetPageVisible(bool v) override { visible = v; }
    bool IsPageVisible() const override { return visible; }

    bool modified = false;
    bool visible = false;
    int loads = 0, saves = 0;
    std::string text;
};

// A plain text page without a widget.
class FakeTextPage : public TFramePlainText {
public:
    std::string GetText() const override { return text; }
    void SetText(const std::string& t) override { text = t; }
    bool GetModified() const override { return modified; }
    void SetModified(bool m) override { modified = m; }
    void SetCaretXY(int c, int l) override {
        column = c;
        line = l;
    }
    int CaretX() const override { return column; }
    int CaretY() const override { return line; }
    void SetExecutionLine(int l) override { executionLine = l; }
    int ExecutionLine() const override { return executionLine; }
    void FocusText() override { ++focused; }
    int executionLine = -1, focused = 0;
    void SetPageVisible(bool v) override { visible = v; }
    bool IsPageVisible() const override { return visible; }

    std::string text;
    bool modified = false, visible = false;
    int column = 1, line = 1;
};

// The welcome page is never loaded or saved.
class FakeWelcomePage : public TFrameCustom {
public:
    void LoadPage() override { throw zod::EAssertionFailed("the welcome page is not loaded"); }
    void SavePage() override { throw zod::EAssertionFailed("the welcome page is not saved"); }
    void SetPageVisible(bool v) override { visible = v; }
    bool IsPageVisible() const override { return visible; }
    bool visible = false;
};

class FakeDialog : public IModalDialog {
public:
    explicit FakeDialog(std::string name) : name_(std::move(name)) {}
    std::string DialogClassName() const override { return name_; }
    int ExecuteModal() override { return mrCancel; }

private:
    std::string name_;
};

// The main window's widgets: every call is recorded; layouts are small files.
class FakeMainView : public IMainView {
public:
    void SetCaption(const std::string& c) override { caption = c; }
    void SetStatusPanel(int i, const std::string& t) override { status[static_cast<size_t>(i)] = t; }
    void SetWaitCursor(bool busy) override { waitCursor.push_back(busy); }
    std::vector<bool> waitCursor;
    void RequestClose() override {
        ++closeRequests;
        if (onClose) onClose();
    }
    void ProcessMessages() override {}
    // Programs' output and the server arrive on threads of their own.
    void QueueOnMainThread(std::function<void()> call) override {
        std::lock_guard<std::mutex> guard(queueLock);
        queued.push_back(std::move(call));
    }
    void RunQueued() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> guard(queueLock);
                if (queued.empty()) return;
                call = std::move(queued.front());
                queued.pop_front();
            }
            call();
        }
    }
    TFrameCustom* CreatePage(TPageKind kind) override {
        if (kind == TPageKind::Welcome) pages.push_back(std::make_unique<FakeWelcomePage>());
        else if (makeSourcePage) pages.push_back(makeSourcePage());
        else pages.push_back(std::make_unique<FakeTextPage>());
        return pages.back().get();
    }
    // Source pages of another kind (a test's design page, say).
    std::function<std::unique_ptr<TFrameCustom>()> makeSourcePage;
    void DestroyPage(TFrameCustom* page) override {
        std::erase_if(pages, [&](const auto& p) { return p.get() == page; });
        ++destroyedPages;
    }
    void TabsChanged() override { ++tabChanges; }
    void LayoutsChanged() override {}
    IDockHostFactory& DockHosts() override { return hosts; }
    TDockFrameClass ToolFrameClass(const std::string& name) override { return FakeFrameClass(name); }
    bool LoadDockLayout(const std::string& file) override {
        loadedLayouts.push_back(file);
        return std::ifstream(file).good();
    }
    bool SaveDockLayout(const std::string& file) override {
        std::ofstream(file) << "layout";
        return true;
    }
    void ApplyDefaultDockLayout() override {
        ++defaultLayouts;
        for (auto& h : hosts.hosts) h->ShowHost();
    }
    void SetToolbarVisible(bool v) override { toolbar = v; }
    bool IsToolbarVisible() const override { return toolbar; }
    std::unique_ptr<IModalDialog> CreateDialog(const std::string& name) override {
        return std::make_unique<FakeDialog>(name);
    }

    std::string caption;
    std::array<std::string, 4> status;
    int closeRequests = 0, tabChanges = 0, destroyedPages = 0, defaultLayouts = 0;
    std::function<void()> onClose;
    std::mutex queueLock;
    std::deque<std::function<void()>> queued;
    std::vector<std::unique_ptr<TFrameCustom>> pages;
    FakeDockHostFactory hosts;
    std::vector<std::string> loadedLayouts;
    bool toolbar = true;
};

} // namespace shelltest
