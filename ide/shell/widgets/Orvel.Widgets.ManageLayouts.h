// The layout manager's window: the layouts with their status and a tool bar
// of the six commands; only OK shows.
#pragma once

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>

#include "Orvel.Dialog.Custom.h"
#include "Orvel.Dialog.ManageLayouts.h"

namespace orvel {

class TfrmManageLayouts : public TCustomDialog {
    Q_OBJECT
public:
    using TErrorHandler = std::function<void(const std::exception&)>;
    TfrmManageLayouts(QWidget* owner, TManageLayouts& layouts, TErrorHandler onError);

    TManageLayouts& Layouts() { return layouts_; }
    int ExecuteModal() override;
    QTreeWidget* ListView;
    QToolBar* ToolBar;
    // By name: "ActionAddLayout", "ActionUpdate", "ActionRenameLayout",
    // "ActionDeleteLayout", "ActionSetAsDefault", "ActionSetAsDebug".
    QAction* Action(const std::string& name) const { return actions_.at(name); }
    // The list and the commands' states from the layouts.
    void Refresh();

private:
    void Run(const std::function<void()>& command);

    TManageLayouts& layouts_;
    TErrorHandler onError_;
    std::map<std::string, QAction*> actions_;
    bool refreshing_ = false;
};

} // namespace orvel
