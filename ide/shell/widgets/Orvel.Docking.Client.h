// The host of a tool window: a dock widget of the main window whose close
// button asks the docking manager what to do.
#pragma once

#include <QDockWidget>
#include <QMainWindow>

#include "Orvel.Docking.ClientManager.h"

namespace orvel {

class TfrmDockClient : public QDockWidget, public IDockHost {
    Q_OBJECT
public:
    explicit TfrmDockClient(QMainWindow* owner);

    void SetCaption(const std::string& caption) override;
    std::string GetCaption() const override;
    void SetFrame(TDockFrame* frame) override;
    void ShowHost() override;
    void HideHost() override;
    bool IsHostVisible() const override;
    void Release() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Makes the hosts as dock widgets of the main window; each starts hidden in
// the right dock area until a layout places it.
class TDockHostFactory : public IDockHostFactory {
public:
    explicit TDockHostFactory(QMainWindow* window) : window_(window) {}
    IDockHost* CreateHost(void* owner) override;

private:
    QMainWindow* window_;
};

} // namespace orvel
