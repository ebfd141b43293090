// The docking manager: creates the small dockable host of each tool window,
// keeps one record per tool window, finds a tool window by the GUID of its
// service interface, shows and hides it through its menu action and keeps
// the actions' check marks in step with the windows. Docking itself
// (areas, tabs, dragging, layouts) belongs to the window system; the hosts
// come from a factory the main window installs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.GUID.h"
#include "Orvel.IDE.Actions.h"
#include "zodBase.h"

namespace orvel {

// The content of a tool window. Frames implement their service interfaces;
// a caller asks the frame for the interface it wants (dynamic_cast).
class TDockFrame {
public:
    virtual ~TDockFrame() = default;
    // The class name the frame was made as ("TFrameMessages").
    virtual std::string FrameClassName() const = 0;
};

enum class TCloseAction { caNone, caHide, caFree };

// A tool window's host form.
class IDockHost {
public:
    using TCloseEvent = std::function<void(IDockHost& sender, TCloseAction& action)>;
    virtual ~IDockHost() = default;

    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string GetCaption() const = 0;
    // The frame fills the host, which owns it from now on.
    virtual void SetFrame(TDockFrame* frame) = 0;
    virtual void ShowHost() = 0;
    virtual void HideHost() = 0;
    virtual bool IsHostVisible() const = 0;
    // Frees the host and its frame once control is back in the event loop.
    virtual void Release() = 0;

    // Called when the user closes the host; the action says what happens
    // next (hide, free, or nothing).
    TCloseEvent OnClose;
};

class IDockHostFactory {
public:
    virtual ~IDockHostFactory() = default;
    // A host owned by owner (the main window), hidden.
    virtual IDockHost* CreateHost(void* owner) = 0;
};

// A frame class: its name and its virtual constructor (owner: the host).
struct TDockFrameClass {
    std::string ClassName;
    std::function<TDockFrame*(IDockHost& owner)> Create;
};

struct TDockingClientData {
    IDockHost* Form = nullptr;
    TDockFrame* Frame = nullptr;
    TCustomAction* Action = nullptr;
    TGUID ServiceGUID;
    IDockHost::TCloseEvent PreviousOnClose;
};

using TDockCallback = std::function<void(const TDockingClientData&)>;

inline constexpr TGUID IID_IDockingManager = TGUID::Parse("{343D6B06-D7EA-4D5C-AAEA-02A56F022499}");

class IDockingManager : public virtual zod::IInterface {
public:
    virtual TDockCallback GetOnDockCallback() = 0;
    virtual void SetOnDockCallback(TDockCallback callback) = 0;
    // Ticks each record's action as its host is visible.
    virtual void UpdateActionStates() = 0;
    // The index of the new record.
    virtual int RegisterClient(void* owner, const TDockFrameClass& frameClass, TCustomAction* action,
                               const TGUID& serviceGUID) = 0;
    // Releases every host (the frames go with them) and forgets them.
    virtual void ReleaseAll() = 0;
    // The first record with the GUID; null when none.
    virtual TDockFrame* GetClientFrame(const TGUID& serviceGUID) = 0;
    virtual IDockHost* GetClientForm(const TGUID& serviceGUID) = 0;
    virtual TDockFrame* GetService(const TGUID& serviceGUID) = 0;
    // Shows or hides the host of the first record with that action.
    virtual void ShowClient(TCustomAction* action, bool show) = 0;

    // The frame of the GUID as its service interface I; null when no tool
    // window provides it.
    template <class I> I* GetServiceAs(const TGUID& serviceGUID) { return dynamic_cast<I*>(GetService(serviceGUID)); }
};

class TDockingManager final : public zod::TInterfacedSelfObject, public IDockingManager {
    ZOD_CLASS(TDockingManager, zod::TInterfacedSelfObject)
public:
    // The factory is the window system's; it must outlive the registrations.
    void SetHostFactory(IDockHostFactory* factory) { factory_ = factory; }
    IDockHostFactory* HostFactory() const { return factory_; }
    // Called after a shown host is the messages panel (the window brings
    // its bottom dock area up).
    std::function<void()> OnShowMessagesPanel;

    TDockCallback GetOnDockCallback() override { return onDock_; }
    void SetOnDockCallback(TDockCallback callback) override { onDock_ = std::move(callback); }
    void UpdateActionStates() override;
    int RegisterClient(void* owner, const TDockFrameClass& frameClass, TCustomAction* action,
                       const TGUID& serviceGUID) override;
    void ReleaseAll() override;
    TDockFrame* GetClientFrame(const TGUID& serviceGUID) override;
    IDockHost* GetClientForm(const TGUID& serviceGUID) override;
    TDockFrame* GetService(const TGUID& serviceGUID) override { return GetClientFrame(serviceGUID); }
    void ShowClient(TCustomAction* action, bool show) override;

    const std::vector<TDockingClientData>& Clients() const { return clients_; }

private:
    void OnClientClose(IDockHost& sender, TCloseAction& action);
    const TDockingClientData* Find(const TGUID& serviceGUID) const;

    IDockHostFactory* factory_ = nullptr;
    std::vector<TDockingClientData> clients_;
    TDockCallback onDock_;
};

// The process-wide manager, made on the first request.
TDockingManager& DockingManager();

} // namespace orvel
