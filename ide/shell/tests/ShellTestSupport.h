// Window-system stand-ins for the shell's tests: dock hosts that only keep
// their state, tool frames that implement the panels' services, and pages
// that keep their text in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.Frame.Custom.h"
#include "Orvel.IDE.ToolServices.h"

namespace shelltest {

using namespace orvel;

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
                      public IProjectManagerService,
                      public IMacrosService,
                      public IPropertyInspectorService,
                      public IMessagesService,
                      public IDebuggerStackService,
                      public IDebuggerScopeService,
                      public IDebuggerPropertiesService {
public:
    explicit FakeToolFrame(std::string className) : className_(std::move(className)) {}
    std::string FrameClassName() const override { return className_; }

    void SetEnabled(bool e) override { enabled = e; }
    bool IsEnabled() override { return enabled; }
    void Clear() override {
        lines.clear();
        ++clears;
    }
    void SetOnAction(TToolAction callback) override { onAction = std::move(callback); }
    void RefreshSnippets() override { ++refreshes; }
    void SetPopupMenu(TPopupMenu* menu) override { popup = menu; }
    void Rebuild() override { ++rebuilds; }
    void SetRootCaption(const std::string& c) override { rootCaption = c; }
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> GetMessageLines() override { return lines; }
    void SetDebugger(IDebugger* d) override { debugger = d; }

    bool enabled = true;
    int clears = 0, refreshes = 0, rebuilds = 0;
    TToolAction onAction;
    TPopupMenu* popup = nullptr;
    std::string rootCaption;
    std::vector<std::string> lines;
    IDebugger* debugger = nullptr;

private:
    std::string className_;
};

inline TDockFrameClass FakeFrameClass(const std::string& name) {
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

} // namespace shelltest
