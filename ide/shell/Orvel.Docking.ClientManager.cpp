/*
 * Keeps a record per tool window and uses it to connect menu actions, hosts and service lookups.
 * RegisterClient has the factory make a host, puts a frame into it and hooks its OnClose, so a
 * close by the user arrives in OnClientClose, which unticks the action and asks for hiding. A host
 * factory must be set before the first registration.
 */
#include "Orvel.Docking.ClientManager.h"

#include "Orvel.IDE.ToolServices.h"
#include "zodBase.h"

namespace orvel {

void TDockingManager::UpdateActionStates() {
    for (const TDockingClientData& c : clients_)
        if (c.Action) c.Action->SetChecked(c.Form->IsHostVisible());
}

int TDockingManager::RegisterClient(void* owner, const TDockFrameClass& frameClass, TCustomAction* action,
                                    const TGUID& serviceGUID) {
    if (!factory_) throw zod::EAssertionFailed("The docking manager has no host factory");
    TDockingClientData data;
    data.Form = factory_->CreateHost(owner);
    data.Form->SetCaption(action ? action->Caption() : std::string());
    data.Frame = frameClass.Create(*data.Form);
    data.Form->SetFrame(data.Frame);
    data.Action = action;
    data.ServiceGUID = serviceGUID;
    // The host's earlier handler is kept so that OnClientClose can still call it.
    data.PreviousOnClose = std::move(data.Form->OnClose);
    data.Form->OnClose = [this](IDockHost& sender, TCloseAction& closeAction) { OnClientClose(sender, closeAction); };
    clients_.push_back(std::move(data));
    return static_cast<int>(clients_.size()) - 1;
}

void TDockingManager::ReleaseAll() {
    // The records leave the member first, so a lookup made during the release finds none.
    std::vector<TDockingClientData> clients = std::move(clients_);
    clients_.clear();
    for (TDockingClientData& c : clients) {
        // The hook holds a pointer to this manager and must not fire on a host that is freed
        // later.
        c.Form->OnClose = nullptr;
        c.Form->Release();
    }
}

const TDockingClientData* TDockingManager::Find(const TGUID& serviceGUID) const {
    // The pointer returned goes into the vector, so it must not be kept across a registration.
    for (const TDockingClientData& c : clients_)
        if (c.ServiceGUID == serviceGUID) return &c;
    return nullptr;
}

TDockFrame* TDockingManager::GetClientFrame(const TGUID& serviceGUID) {
    const TDockingClientData* c = Find(serviceGUID);
    return c ? c->Frame : nullptr;
}

IDockHost* TDockingManager::GetClientForm(const TGUID& serviceGUID) {
    const TDockingClientData* c = Find(serviceGUID);
    return c ? c->Form : nullptr;
}

void TDockingManager::ShowClient(TCustomAction* action, bool show) {
    for (const TDockingClientData& c : clients_) {
        if (c.Action != action) continue;
        if (show) {
            c.Form->ShowHost();
            if (c.ServiceGUID == IID_IMessagesService && OnShowMessagesPanel) OnShowMessagesPanel();
        } else {
            c.Form->HideHost();
        }
        return;
    }
}

void TDockingManager::OnClientClose(IDockHost& sender, TCloseAction& action) {
    for (const TDockingClientData& c : clients_) {
        if (c.Form != &sender) continue;
        if (c.Action) c.Action->SetChecked(false);
        // The callback may register or release: work on a copy.
        TDockingClientData record = c;
        if (onDock_) onDock_(record);
        // Set before the earlier handler runs, which can therefore still choose another action.
        action = TCloseAction::caHide;
        if (record.PreviousOnClose) record.PreviousOnClose(sender, action);
        return;
    }
}

TDockingManager& DockingManager() {
    // Lives to the end of the program, as the tool windows may be released late.
    static zod::RefPtr<TDockingManager> instance = zod::MakeRef<TDockingManager>();
    return *instance;
}

} // namespace orvel
