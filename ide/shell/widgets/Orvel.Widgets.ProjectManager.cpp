/*
 * Shows the panel's project nodes in a tree and its units in a combo box, and carries the user's
 * actions back to the panel. TreeChanged rebuilds the items from the nodes, while TreeRepaint
 * refreshes the captions and icons of the items already there. An item holds its node's address,
 * so NodeOf is a plain read and ItemOf a search. While either method runs, filling_ silences the
 * selection and edit handlers. Calls into the panel that may throw go through Guard, which hands
 * the exception to OnError.
 */
#include "Orvel.Widgets.ProjectManager.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

#include "Orvel.Widgets.Icons.h"

namespace orvel {

namespace {

constexpr int cNodeRole = Qt::UserRole + 1;

} // namespace

QIcon SmallImageIcon(int image) {
    // Several indices can share a picture, as 43 and 67 do; an index not listed gets the plain
    // text one.
    switch (image) {
    case 40: return ThemeIcon("project-development");
    case 41: return ThemeIcon("folder");
    case 42: return ThemeIcon("folder-open");
    case 43: case 67: return ThemeIcon("application-javascript");
    case 44: case 54: return ThemeIcon("application-x-designer");
    case 45: return ThemeIcon("text-x-pascal");
    case 56: case 68: return ThemeIcon("text-html");
    case 57: return ThemeIcon("image-x-generic");
    case 66: return ThemeIcon("text-css");
    default: return ThemeIcon("text-x-generic");
    }
}

QIcon NodeIcon(const TProjectNode& node) {
    // A unit or form in a file of its own keeps its kind's picture, marked.
    const TOrvelProjectFile* file = node.Data.File;
    // A node may have no file, so the pointer is tested first. The mark is used for units and
    // forms; other kinds take their picture from ImageIndex.
    const bool external = file && file->IsExternal();
    switch (node.Data.NodeType) {
    case ntUnit: return external ? ExternalIcon(ThemeIcon("text-x-pascal")) : ThemeIcon("text-x-pascal");
    case ntForm: return external ? ExternalIcon(ThemeIcon("application-x-designer")) : ThemeIcon("application-x-designer");
    default: return SmallImageIcon(TFrameProjectManager::ImageIndex(node));
    }
}

// Drags start only with Ctrl held and move nodes among their siblings;
// files from outside are handed to the panel.
class TProjectTreeWidget : public QTreeWidget {
public:
    explicit TProjectTreeWidget(TProjectManagerWidget* panel) : QTreeWidget(panel), panel_(panel) {}

protected:
    void startDrag(Qt::DropActions actions) override {
        // Ctrl is read at the moment the drag would begin, and the panel has the last word;
        // without its consent the base class never starts the drag.
        if (panel_->CanStartDrag(QApplication::keyboardModifiers() & Qt::ControlModifier))
            QTreeWidget::startDrag(actions);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
        else QTreeWidget::dragEnterEvent(event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->mimeData()->hasUrls()) {
            event->acceptProposedAction();
            return;
        }
        QTreeWidget::dragMoveEvent(event);
        // The base class decides acceptance by item flags, which allow drops on every node, so the
        // panel's refusal has to come after it. Over empty space the panel is asked about a null
        // node.
        if (!panel_->CanDrop(panel_->NodeOf(itemAt(event->position().toPoint())))) event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        if (event->mimeData()->hasUrls()) {
            // URLs that are not local files are left out, so the panel may get fewer names than
            // were dropped, or none.
            std::vector<std::string> names;
            for (const QUrl& url : event->mimeData()->urls())
                if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
            event->acceptProposedAction();
            panel_->Guard([&] { panel_->DropFiles(names); });
            return;
        }
        // The panel moves the node; the widget's own move is not wanted.
        TProjectNode* target = panel_->NodeOf(itemAt(event->position().toPoint()));
        // If the drag ended as a move, QAbstractItemView would delete the dragged rows from the
        // tree when startDrag returns, on top of what the panel did.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        panel_->Guard([&] { panel_->Drop(target); });
    }

private:
    TProjectManagerWidget* panel_;
};

TProjectManagerWidget::TProjectManagerWidget() {
    toolBar_ = new QToolBar(this);
    toolBar_->setIconSize(QSize(16, 16));
    // Pictures only: the captions stay as tool tips in a narrow panel.
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);

    auto* unitsLabel = new QLabel("Units:", this);
    units_ = new QComboBox(this);
    units_->setObjectName("UnitsBox");
    units_->setToolTip("Quick unit access");
    units_->setMaxVisibleItems(20);
    units_->setEnabled(false);
    // Unlike currentIndexChanged, activated fires for the user's choice and not for
    // setCurrentIndex, so refilling the box needs no filling_ test here.
    connect(units_, &QComboBox::activated, this,
            [this](int index) { Guard([&] { UnitsBoxChosen(units_->itemText(index).toStdString()); }); });

    tree_ = new TProjectTreeWidget(this);
    tree_->setObjectName("ProjectTree");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click is left out of the edit triggers because it goes to the panel's DoubleClick.
    tree_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    tree_->setDragEnabled(true);
    tree_->setAcceptDrops(true);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    tree_->setDefaultDropAction(Qt::MoveAction);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setStyleSheet("QTreeView::item { height: 20px; }");
    // The tree and the units box stay disabled until TreeChanged asks GetEnabled.
    tree_->setEnabled(false);

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        // Clearing and refilling the tree changes the current item too; without the test the panel
        // would take that for a selection by the user.
        if (!filling_) Guard([&] { Select(NodeOf(current)); });
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { Guard([this] { DoubleClick(); }); });
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (filling_) return;
        TProjectNode* node = NodeOf(item);
        if (!node) return;
        std::string text = item->text(0).toStdString();
        // The signal also fires for icon changes, such as those made on expanding a node. The text
        // then still equals the caption, and there is no edit to commit.
        if (text == node->Data.Caption) return;
        // Stays false when EditCommitted throws, so a failed edit is undone in the tree just like
        // a refused one.
        bool accepted = false;
        Guard([&] { accepted = EditCommitted(*node, text); });
        if (!accepted) TreeChanged(); // the node keeps its caption
    });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (TProjectNode* node = NodeOf(item)) {
            // The new state is stored before the icon is chosen, since NodeIcon works from the
            // node. The next TreeChanged reads it to restore the expansion.
            node->Expanded = true;
            item->setIcon(0, NodeIcon(*node));
        }
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (TProjectNode* node = NodeOf(item)) {
            node->Expanded = false;
            item->setIcon(0, NodeIcon(*node));
        }
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // Changing the current item runs Select through currentItemChanged, so the panel's
        // selection is up to date before the menu opens. A click on empty space leaves the
        // selection as it was.
        if (QTreeWidgetItem* item = tree_->itemAt(p)) tree_->setCurrentItem(item); // a right click selects
        if (OnContextMenu) OnContextMenu(tree_->viewport()->mapToGlobal(p));
    });

    auto* unitsRow = new QHBoxLayout;
    unitsRow->addWidget(unitsLabel);
    unitsRow->addWidget(units_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(toolBar_);
    layout->addLayout(unitsRow);
    layout->addWidget(tree_, 1);
}

// Defined here because the conversion to QTreeWidget* needs the full type of TProjectTreeWidget,
// which the header merely declares.
QTreeWidget* TProjectManagerWidget::Tree() const { return tree_; }

// Keeps exceptions from passing up through Qt's event handling, which does not support them. Types
// not derived from std::exception are not caught.
void TProjectManagerWidget::Guard(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (OnError) OnError(e);
    }
}

// The address is not owned by the item, so it is good for as long as the panel keeps the node.
// After nodes are removed the tree must be rebuilt before an item is used again.
TProjectNode* TProjectManagerWidget::NodeOf(QTreeWidgetItem* item) const {
    return item ? static_cast<TProjectNode*>(item->data(0, cNodeRole).value<void*>()) : nullptr;
}

// Walks the whole tree, so there is no second map to keep in step; returns null for a null node or
// one without an item.
QTreeWidgetItem* TProjectManagerWidget::ItemOf(const TProjectNode* node) const {
    if (!node) return nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (NodeOf(*it) == node) return *it;
    return nullptr;
}

void TProjectManagerWidget::TreeChanged() {
    filling_ = true;
    tree_->clear();
    std::function<void(const TProjectNode&, QTreeWidgetItem*)> add = [&](const TProjectNode& node,
                                                                         QTreeWidgetItem* parent) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromStdString(node.Data.Caption));
        // The const is cast away because the handlers write through this pointer, for example to
        // set Expanded.
        item->setData(0, cNodeRole, QVariant::fromValue(static_cast<void*>(const_cast<TProjectNode*>(&node))));
        item->setIcon(0, NodeIcon(node));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        if (CanEdit(node)) flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        for (const auto& child : node.Children) add(*child, item);
        // This can fire itemExpanded, which filling_ does not hold back; the handler then writes
        // true over a value that is already true.
        item->setExpanded(node.Expanded);
    };
    if (Root()) add(*Root(), nullptr);
    // Runs after the items exist, since ItemOf searches them; a null result leaves no current
    // item.
    tree_->setCurrentItem(ItemOf(Selected()));
    tree_->setEnabled(GetEnabled());

    units_->clear();
    for (const std::string& name : UnitsBox()) units_->addItem(QString::fromStdString(name));
    // An empty combo box makes the first added item current by itself, so the panel's index is set
    // after filling.
    units_->setCurrentIndex(UnitsBoxIndex());
    units_->setEnabled(GetEnabled() && units_->count() > 0);
    filling_ = false;
}

// Keeps the items, and with them the scroll position and expansion. It suits changes of caption,
// picture or selection; added or removed nodes, or a changed CanEdit, need TreeChanged.
void TProjectManagerWidget::TreeRepaint() {
    filling_ = true;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (TProjectNode* node = NodeOf(*it)) {
            (*it)->setText(0, QString::fromStdString(node->Data.Caption));
            (*it)->setIcon(0, NodeIcon(*node));
        }
    tree_->setCurrentItem(ItemOf(Selected()));
    units_->setCurrentIndex(UnitsBoxIndex());
    filling_ = false;
}

// True means the node has an item and editing was requested. The new text arrives later through
// the itemChanged handler, and the item must have been given the editable flag in TreeChanged.
bool TProjectManagerWidget::OpenEditor(TProjectNode& node) {
    QTreeWidgetItem* item = ItemOf(&node);
    if (!item) return false;
    tree_->editItem(item);
    return true;
}

} // namespace orvel
