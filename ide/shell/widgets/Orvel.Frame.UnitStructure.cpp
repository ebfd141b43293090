/*
 * Shows the types of a unit as a tree of four levels: unit, type, visibility group and member.
 * UpdateStructure scans the program, builds the nodes and copies what it needs into the record
 * each node carries. A change of the current node goes through SelectionChanged, which fills the
 * information label and updates the actions. The frame neither jumps nor renames by itself: its
 * actions pass a command through Send to the callback set with SetOnAction. Record pointers handed
 * out that way last only until the tree is next cleared or rebuilt.
 */
#include "Orvel.Frame.UnitStructure.h"

#include <QActionGroup>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <map>

#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.IDE.UnitScanner.h"
#include "Orvel.Widgets.Actions.h"
#include "Orvel.Widgets.Icons.h"

namespace orvel {

namespace {

const char* const cTypeIcon = "code-class";
const char* const cGroupIcon = "folder";
const char* const cGroupOpenIcon = "folder-open";
const char* const cMethodIcon = "code-function";
const char* const cFieldIcon = "code-variable";
const char* const cUnitIcon = "text-x-generic";

// The theme's pictures, looked up once: a rebuild adds thousands of nodes.
const QIcon& Icon(const char* name) {
    // Filled on first use and kept for the rest of the run. The returned reference stays good when
    // more icons are added, because std::map does not move its elements.
    static std::map<std::string, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end()) it = icons.emplace(name, ThemeIcon(name)).first;
    return it->second;
}

// Rows of the tree's fixed height.
class TRowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the width from the base class and fixes the height at 20 pixels, which fits the
    // uniform row heights set on the tree.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(20);
        return size;
    }
};

// Tells which nodes change their picture when they open or close: groups and types, but not the
// unit or the members. The static cast requires that the tree holds nothing but TUnitNodeItem
// objects, as UpdateStructure ensures.
bool HasChildIcon(const QTreeWidgetItem* item) {
    const auto* node = static_cast<const TUnitNodeItem*>(item);
    uint8_t k = node->Data.Kind;
    return k == TUnitNodeData::nkGroup || k == TUnitNodeData::nkClass || k == TUnitNodeData::nkRecord ||
           k == TUnitNodeData::nkInterface;
}

// Appends a node that the parent then owns. Only caption and icon are set here; the caller fills
// in Data.
TUnitNodeItem* AddNode(QTreeWidgetItem* parent, const std::string& caption, const char* icon) {
    auto* item = new TUnitNodeItem;
    item->setText(0, QString::fromStdString(caption));
    item->setIcon(0, Icon(icon));
    parent->addChild(item);
    return item;
}

} // namespace

// Compares the whole caption, so a field sorts by its name followed by its type. "area" and "Area"
// count as equal, with neither less than the other. The groups keep the order private, protected,
// public because that is also their alphabetical order.
bool TUnitNodeItem::operator<(const QTreeWidgetItem& other) const {
    return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
}

std::string UnitNodeDeclarationText(const TUnitNodeData* data) {
    if (!data || !data->IsValid()) return {};
    if (data->Kind != TUnitNodeData::nkProcedure && data->Kind != TUnitNodeData::nkFunction) return {};
    // Indexed by the visibility value, so the order of the words matters. A value of 4 or more
    // gives no word at all.
    static const char* const words[] = {"private ", "protected ", "public ", "published "};
    std::string text = data->Visibility < 4 ? words[data->Visibility] : "";
    bool function = data->Kind == TUnitNodeData::nkFunction;
    text += function ? "function " : "procedure ";
    text += data->Name + data->ParameterText;
    // A function ends with its result type and a procedure with a semicolon. Visibility 0, name
    // "Reset" and parameters "()" give "private procedure Reset();".
    text += function ? ":" + data->TypeText : std::string(";");
    return text;
}

// Builds the toolbar above a splitter with the tree and the information panel. The tree stays
// disabled until UpdateStructure has made a root node or SetEnabled turns it on.
TFrameUnitStructure::TFrameUnitStructure() {
    bar_ = new QToolBar(this);
    bar_->setIconSize(QSize(16, 16));
    tree_ = new QTreeWidget;
    tree_->setObjectName("lstUnitMap");
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setIndentation(19);
    tree_->setMouseTracking(true); // hot tracking
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double click jumps to the implementation instead, so it must not open or close the node as
    // well.
    tree_->setExpandsOnDoubleClick(false);
    // Lets Qt measure one row and use its height for the others, which matters with thousands of
    // nodes. It holds because the delegate gives the same height to each row.
    tree_->setUniformRowHeights(true);
    tree_->setItemDelegate(new TRowHeightDelegate(tree_));
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->setEnabled(false);

    infoPanel_ = new QWidget;
    infoPanel_->setObjectName("pnlSymbolInfo");
    infoPanel_->setMinimumHeight(0);
    info_ = new QLabel(infoPanel_);
    info_->setObjectName("lbSymbolInfo");
    info_->setWordWrap(true);
    info_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* infoLayout = new QVBoxLayout(infoPanel_);
    infoLayout->setContentsMargins(4, 4, 4, 4);
    infoLayout->addWidget(info_);

    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->addWidget(tree_);
    splitter_->addWidget(infoPanel_);
    // Extra height goes to the tree while the panel keeps its size. The user can drag the panel
    // shut but not the tree.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({400, 126});
    splitter_->setCollapsible(0, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(splitter_, 1);

    auto make = [this](const char* name, const char* caption, const char* hint, const char* icon) {
        auto* a = new QAction(ThemeIcon(icon), caption, this);
        a->setObjectName(name);
        // With an empty hint the action keeps the tool tip that Qt derives from its caption, as
        // for Rename.
        if (*hint) {
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
        return a;
    };
    expandClasses_ = make("ActionUnitMapExpandClasses", "Expand classes", "Expand classes non recursive",
                          "view-list-tree");
    expandAll_ = make("ActionUnitMapExpandAll", "Expand all", "Expand classes recursively", "view-list-details");
    update_ = make("ActionUnitMapUpdate", "Update", "Sync with code", "view-refresh");
    findDeclaration_ = make("ActionSymbolFind", "Find declaration", "Find declaration", "go-jump-declaration");
    findImplementation_ =
        make("ActionSymbolImplementation", "Find implementation", "Find implementation", "go-jump-definition");
    rename_ = make("ActionRename", "Rename...", "", "edit-rename");
    // One of the two expand buttons is down.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (QAction* a : {expandClasses_, expandAll_}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    expandClasses_->setChecked(true);
    bar_->addAction(expandClasses_);
    bar_->addAction(expandAll_);
    bar_->addAction(findImplementation_);
    bar_->addAction(findDeclaration_);
    bar_->addAction(update_);

    popup_ = new QMenu(this);
    popup_->addAction(update_);
    popup_->addSeparator();
    popup_->addAction(rename_);
    popup_->addAction(findDeclaration_);
    popup_->addAction(findImplementation_);

    // Connected to triggered and not to toggled: setChecked does not emit triggered, so the
    // constructor and UpdateStructure can move the check mark without sending a command.
    connect(expandClasses_, &QAction::triggered, this, [this] { Send(usaExpandClasses); });
    connect(expandAll_, &QAction::triggered, this, [this] { Send(usaExpandAll); });
    connect(update_, &QAction::triggered, this, [this] { Send(usaUpdate); });
    connect(findDeclaration_, &QAction::triggered, this, [this] {
        // Passes the address of the record inside the node, not a copy. The receiver must be done
        // with it before the tree is cleared or rebuilt. Without a valid record nothing is sent.
        if (const TUnitNodeData* d = GetSelectedNodeData()) Send(usaFindDeclaration, {{"Node", static_cast<const void*>(d)}});
    });
    connect(findImplementation_, &QAction::triggered, this, [this] {
        if (const TUnitNodeData* d = GetSelectedNodeData())
            Send(usaFindImplementation, {{"Node", static_cast<const void*>(d)}});
    });
    connect(rename_, &QAction::triggered, this, [this] { Rename(); });

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    // Clicking the node that is already current does not change the current item, so the click is
    // handled too and refreshes the label.
    connect(tree_, &QTreeWidget::itemClicked, this, [this] { SelectionChanged(); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // The action reads the current item, so the clicked node has to become current before the
        // trigger.
        tree_->setCurrentItem(item);
        SelectionChanged();
        if (findImplementation_->isEnabled()) findImplementation_->trigger();
    });
    connect(tree_, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        // An opened type shows the open folder just like a group. The collapse handler below gives
        // each its own picture back.
        if (HasChildIcon(item)) item->setIcon(0, Icon(cGroupOpenIcon));
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        if (HasChildIcon(item))
            item->setIcon(0, Icon(static_cast<TUnitNodeItem*>(item)->Data.Kind == TUnitNodeData::nkGroup
                                           ? cGroupIcon
                                           : cTypeIcon));
    });
    // The right button selects the node under the mouse before the menu shows.
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A click beside the nodes keeps the current one. UpdateActions then runs before the menu
        // appears, so its entries match the node.
        if (QTreeWidgetItem* item = tree_->itemAt(pos)) tree_->setCurrentItem(item);
        UpdateActions();
        popup_->popup(tree_->viewport()->mapToGlobal(pos));
    });
    UpdateActions();
    RegisterCommands();
}

TFrameUnitStructure::~TFrameUnitStructure() {
    // The manager must let go of the commands before commands_ is destroyed with the frame. It is
    // null when no IDE service was there at construction.
    if (shortcuts_) shortcuts_->UnregisterActions(commands_);
}

// The user can give the commands keys of their own in the shortcut editor.
void TFrameUnitStructure::RegisterCommands() {
    // Each command is named after its action's object name and triggers that action when executed,
    // so a key assigned in the editor does the same as a click.
    for (QAction* a : {expandClasses_, expandAll_, update_, findDeclaration_, findImplementation_, rename_}) {
        TCustomAction& command = commands_.Add(a->objectName().toStdString(), "Unit Map", a->text().toStdString());
        command.OnExecute = [a](TCustomAction&) { a->trigger(); };
        command.OnChange = [a](TCustomAction& changed) {
            // Collects the main key and then the secondary ones, skipping zero values. An empty
            // result removes the action's keys.
            QList<QKeySequence> keys;
            if (changed.ShortCut()) keys.push_back(QKeySequence(ShortCutToQtKey(changed.ShortCut())));
            const TShortCutList& secondary = changed.SecondaryShortCuts();
            for (int i = 0; i < secondary.Count(); ++i)
                if (TShortCut s = secondary.ShortCuts(i)) keys.push_back(QKeySequence(ShortCutToQtKey(s)));
            a->setShortcuts(keys);
        };
    }
    if (IIDEService* ide = IDEService()) shortcuts_ = ide->GetKeyboardShortcutManager();
    if (shortcuts_) shortcuts_->RegisterActions(commands_);
}

// Null for a null item, for an item of another class and for a record that is not valid, so
// callers need only one check.
const TUnitNodeData* TFrameUnitStructure::DataOf(const QTreeWidgetItem* item) {
    const auto* node = dynamic_cast<const TUnitNodeItem*>(item);
    return node && node->Data.IsValid() ? &node->Data : nullptr;
}

void TFrameUnitStructure::Send(int kind, const TActionData& data) {
    // Without a callback the command is dropped silently.
    if (onAction_) onAction_(kind, data);
}

// Switches the tree and the actions that depend on it. The nodes stay, and so does the information
// text.
void TFrameUnitStructure::SetEnabled(bool enabled) {
    tree_->setEnabled(enabled);
    UpdateActions();
}

// Deletes the nodes and with them their records, so pointers from GetRootNodeData and
// GetSelectedNodeData end here. The enabled state of the tree is left alone.
void TFrameUnitStructure::Clear() {
    tree_->clear();
    info_->clear();
    UpdateActions();
}

void TFrameUnitStructure::ExpandAll() {
    if (tree_->topLevelItemCount() == 0) return;
    // The tree has a single top-level node, the unit, so expanding from index 0 reaches
    // everything.
    tree_->expandRecursively(tree_->model()->index(0, 0));
}

void TFrameUnitStructure::ShowInformation(bool visible) {
    infoPanel_->setVisible(visible);
}

const TUnitNodeData* TFrameUnitStructure::GetRootNodeData() const {
    return tree_->topLevelItemCount() ? DataOf(tree_->topLevelItem(0)) : nullptr;
}

const TUnitNodeData* TFrameUnitStructure::GetSelectedNodeData() const { return DataOf(tree_->currentItem()); }

bool TFrameUnitStructure::FindTypePosition(const std::string& name, int32_t& line, int32_t& column) const {
    // A disabled tree finds nothing, even if it still has nodes. On false, line and column are
    // left unchanged.
    if (!tree_->isEnabled() || tree_->topLevelItemCount() == 0) return false;
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    if (root->childCount() == 0) return false;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* item = root->child(i);
        // The caption of a type node is its plain name, so "tshape" finds "TShape". Only direct
        // children of the root are compared, and the first match decides.
        if (item->text(0).compare(QString::fromStdString(name), Qt::CaseInsensitive) != 0) continue;
        const TUnitNodeData* d = DataOf(item);
        if (!d) return false;
        line = d->DeclarationLine;
        column = d->DeclarationColumn;
        return true;
    }
    return false;
}

void TFrameUnitStructure::SelectionChanged() {
    const TUnitNodeData* d = GetSelectedNodeData();
    // Selecting the unit, a type or a group, or nothing, empties the label.
    bool member = d && (d->Kind == TUnitNodeData::nkProcedure || d->Kind == TUnitNodeData::nkFunction ||
                        d->Kind == TUnitNodeData::nkField);
    info_->setText(member ? QString::fromStdString(UnitNodeDeclarationText(d)) : QString());
    UpdateActions();
}

void TFrameUnitStructure::UpdateActions() {
    bool enabled = tree_->isEnabled();
    // An item alone is not enough: in a disabled tree the find actions are off even though a node
    // is still current. rename_ is not touched here, as Rename checks its node itself.
    bool selected = enabled && tree_->currentItem();
    expandClasses_->setEnabled(enabled);
    expandAll_->setEnabled(enabled);
    update_->setEnabled(enabled);
    findDeclaration_->setEnabled(selected);
    findImplementation_->setEnabled(selected);
}

void TFrameUnitStructure::Rename() {
    QTreeWidgetItem* item = tree_->currentItem();
    const TUnitNodeData* root = GetRootNodeData();
    const TUnitNodeData* node = DataOf(item);
    if (!item || !root || !node || root->Kind != TUnitNodeData::nkUnit) return;
    // The level is the number of ancestors. For a field in the private group of a type these are
    // the group, the type and the unit, which makes 3; the unit itself is 0 and a group is 2.
    int level = 0;
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++level;
    // Only a type (level 1) or a member (level 3).
    if (level != 1 && level != 3) return;
    // Sends copies of the names rather than the record's address. They come from the records and
    // not the captions, so a field shown as "FWidth: Float" is sent as "FWidth".
    Send(usaRename, {{"RootName", root->Name}, {"NodeName", node->Name}});
}

// Replaces the whole tree with the types found in the program. If the scan or the build throws,
// the tree is brought back to a usable state with the nodes made so far, and the exception goes on
// to the caller.
void TFrameUnitStructure::UpdateStructure(zod::IzodProgram* program, const std::string& unitName,
                                          const std::string& rootCaption) {
    // Without global values only the plain expansion is used. The check mark then follows the
    // preference, replacing what the user last pressed.
    bool fullRecurse = GlobalValues() && GlobalValues()->Preferences().Editor.FullRecurseMiniMap;
    (fullRecurse ? expandAll_ : expandClasses_)->setChecked(true);
    // The tree is not painted nor scrolled while it is rebuilt.
    tree_->setUpdatesEnabled(false);
    // Nodes are appended in scan order and sorted once at the end, instead of being put in order
    // at each insertion.
    tree_->setSortingEnabled(false);
    Clear();
    // Shared by the normal and the failing path, so that sorting and painting are switched on
    // again in both.
    auto finish = [&] {
        // The tree is usable only if a root was made. A scan that throws before that leaves it
        // empty and disabled.
        tree_->setEnabled(tree_->topLevelItemCount() > 0);
        if (tree_->isEnabled()) {
            QTreeWidgetItem* root = tree_->topLevelItem(0);
            tree_->sortItems(0, Qt::AscendingOrder);
            if (fullRecurse) tree_->expandRecursively(tree_->model()->index(0, 0));
            else root->setExpanded(true);
            tree_->setCurrentItem(root);
            tree_->scrollToItem(root);
        }
        tree_->setSortingEnabled(true);
        tree_->setUpdatesEnabled(true);
        SelectionChanged();
    };
    try {
        TIDEScanStructuredTypes types;
        // Scans before any node exists. The results live only inside this block, so the nodes
        // below copy names, positions and types.
        ScanUnitTypes(program, unitName, types);
        auto* root = new TUnitNodeItem;
        root->setText(0, QString::fromStdString(rootCaption));
        root->setIcon(0, Icon(cUnitIcon));
        root->Data.Kind = TUnitNodeData::nkUnit;
        root->Data.Name = unitName;
        // The root joins the tree before its children are made, because setExpanded has no effect
        // on a node outside a tree.
        tree_->addTopLevelItem(root);
        for (const auto& type : types) {
            TUnitNodeItem* typeNode = AddNode(root, type->Name, cTypeIcon);
            typeNode->Data.Kind = type->Kind;
            typeNode->Data.Name = type->Name;
            typeNode->Data.DeclarationLine = type->DeclarationPos.Line;
            typeNode->Data.DeclarationColumn = type->DeclarationPos.Column;
            typeNode->Data.ImplementationLine = type->ImplementationPos.Line;
            typeNode->Data.ImplementationColumn = type->ImplementationPos.Column;
            // All three groups are created for each type and filled first; the ones left empty are
            // deleted further down.
            TUnitNodeItem* groups[3];
            const char* const names[] = {"private", "protected", "public"};
            for (uint8_t v = 0; v < 3; ++v) {
                groups[v] = AddNode(typeNode, names[v], cGroupIcon);
                groups[v]->Data.Visibility = v;
            }
            // Published members are listed with the public ones.
            auto groupOf = [&](uint8_t visibility) { return groups[visibility < 2 ? visibility : 2]; };
            for (const auto& field : type->Fields) {
                TUnitNodeItem* n = AddNode(groupOf(field->Visibility), field->Name + ": " + field->DataType, cFieldIcon);
                n->Data.Kind = TUnitNodeData::nkField;
                n->Data.Name = field->Name;
                n->Data.DeclarationLine = field->DeclarationPos.Line;
                n->Data.DeclarationColumn = field->DeclarationPos.Column;
                n->Data.ImplementationLine = field->ImplementationPos.Line;
                n->Data.ImplementationColumn = field->ImplementationPos.Column;
                // The node keeps the member's own visibility, so it can differ from that of the
                // group it is listed under.
                n->Data.Visibility = field->Visibility;
                n->Data.TypeText = field->DataType;
            }
            for (const auto& method : type->Methods) {
                TUnitNodeItem* n = AddNode(groupOf(method->Visibility), method->Name, cMethodIcon);
                // Anything that is not skFunction is treated as a procedure.
                n->Data.Kind = method->Kind == skFunction ? TUnitNodeData::nkFunction : TUnitNodeData::nkProcedure;
                n->Data.Name = method->Name;
                n->Data.ParameterText = method->ParameterText;
                n->Data.DeclarationLine = method->DeclarationPos.Line;
                n->Data.DeclarationColumn = method->DeclarationPos.Column;
                n->Data.ImplementationLine = method->ImplementationPos.Line;
                n->Data.ImplementationColumn = method->ImplementationPos.Column;
                n->Data.Visibility = method->Visibility;
                n->Data.Attributes = method->Attributes;
                // Only a scanned function has a result type; for others TypeText is left as it
                // was. This must come before the tool tip, whose text is made from the finished
                // record.
                if (auto* f = dynamic_cast<const TIDEScanFunction*>(method.get())) n->Data.TypeText = f->ResultType;
                n->setToolTip(0, QString::fromStdString(UnitNodeDeclarationText(&n->Data)));
            }
            // The public group opens fully (its members have no children).
            if (groups[2]->childCount() > 0) groups[2]->setExpanded(true);
            // Deleting an item also takes it out of its parent, so a type without private members
            // shows no private group.
            for (TUnitNodeItem* g : groups)
                if (g->childCount() == 0) delete g;
            // Types start open with their private and protected groups closed, unless the full
            // expansion in finish opens those as well.
            typeNode->setExpanded(true);
        }
    } catch (...) {
        // Restores sorting and painting before the exception leaves; otherwise the tree would stay
        // frozen.
        finish();
        throw;
    }
    finish();
}

} // namespace orvel
