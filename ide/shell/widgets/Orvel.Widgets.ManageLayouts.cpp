/*
 * Shows the desktop layouts as a list with a tool bar of commands, and keeps no layout data of its
 * own. A click goes through Run, which calls the TManageLayouts method and then Refresh; picking a
 * row writes Selected and refreshes too. Refresh rebuilds rows and button states from layouts_, so
 * the view follows the data after each command.
 */
#include "Orvel.Widgets.ManageLayouts.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace orvel {

TfrmManageLayouts::TfrmManageLayouts(QWidget* owner, TManageLayouts& layouts, TErrorHandler onError)
    : TCustomDialog(owner, TManageLayouts::cClassName), layouts_(layouts), onError_(std::move(onError)) {
    LabelHeadTitle->setText("Desktop layouts");
    LabelHeadText->setText("Manage IDE panels");
    ButtonCancel->hide();
    ActionCancel.SetVisible(false);

    ToolBar = new QToolBar(Client);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // One row per command ties a button to a TManageLayouts method. The name is also the key in
    // actions_, and Refresh compares it with "ActionAddLayout", so the two spellings must agree.
    struct {
        const char* name;
        const char* caption;
        const char* hint;
        void (TManageLayouts::*command)();
    } const commands[] = {
        {"ActionAddLayout", "Add", "Create new layout from the current IDE state", &TManageLayouts::AddLayout},
        {"ActionUpdate", "Update", "Update selected layout with current IDE state", &TManageLayouts::UpdateLayout},
        {"ActionRenameLayout", "Rename", "Change the name of selected layout", &TManageLayouts::RenameLayout},
        {"ActionDeleteLayout", "Delete", "Remove selected layout", &TManageLayouts::DeleteLayout},
        {"ActionSetAsDefault", "Set as default", "Set as default layout", &TManageLayouts::SetAsDefault},
        {"ActionSetAsDebug", "Set as debug", "Set as debug layout", &TManageLayouts::SetAsDebug}};
    for (const auto& c : commands) {
        QAction* a = ToolBar->addAction(c.caption);
        a->setObjectName(c.name);
        a->setToolTip(c.hint);
        a->setStatusTip(c.hint);
        // The method pointer is captured by value because the table is local to this constructor.
        connect(a, &QAction::triggered, this, [this, command = c.command] { Run([&] { (layouts_.*command)(); }); });
        actions_[c.name] = a;
    }

    ListView = new QTreeWidget(Client);
    ListView->setColumnCount(2);
    ListView->setHeaderLabels({"Name", ""});
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->header()->resizeSection(0, 420);
    ListView->header()->resizeSection(1, 100);
    connect(ListView, &QTreeWidget::currentItemChanged, this, [this] {
        if (refreshing_) return;
        // Rows are made in the order of Names, so a row's index is the layout's index; -1 means
        // none.
        layouts_.Selected = ListView->currentItem() ? ListView->indexOfTopLevelItem(ListView->currentItem()) : -1;
        Refresh();
    });

    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(ToolBar);
    layout->addWidget(ListView, 1);
    // Comes last, since it needs the list and the filled actions_.
    Refresh();
}

int TfrmManageLayouts::ExecuteModal() {
    // Picks up changes made to the layouts since construction or the last showing.
    Refresh();
    return TCustomDialog::ExecuteModal();
}

// Refreshes after a reported failure as well, because the command may have changed something
// before it threw.
void TfrmManageLayouts::Run(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        if (onError_) onError_(e);
    }
    Refresh();
}

void TfrmManageLayouts::Refresh() {
    // setCurrentItem below fires currentItemChanged, whose handler calls Refresh; the flag keeps
    // that from recursing without end.
    refreshing_ = true;
    ListView->clear();
    for (int i = 0; i < static_cast<int>(layouts_.Names.size()); ++i) {
        auto* item = new QTreeWidgetItem(ListView);
        item->setText(0, QString::fromStdString(layouts_.Names[static_cast<size_t>(i)]));
        item->setText(1, QString::fromStdString(layouts_.Status(i)));
    }
    if (layouts_.HasSelection()) ListView->setCurrentItem(ListView->topLevelItem(layouts_.Selected));
    refreshing_ = false;
    // Adding needs no selected layout, while the other commands work on the selected one.
    for (auto& [name, action] : actions_) action->setEnabled(name == "ActionAddLayout" || layouts_.HasSelection());
}

} // namespace orvel
