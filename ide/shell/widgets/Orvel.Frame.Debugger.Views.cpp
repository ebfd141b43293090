/*
 * Shows the debugger's stack, scopes and variables as lists, and one variable's value in a
 * floating hint. Each list frame gives its view a queue that posts to the GUI thread; when the
 * view reports a change, Refill copies its lines, and clicks go back to the view as row numbers.
 * In the hint, expanding or collapsing a row goes to model_, whose change notice queues a Rebuild
 * of the tree. A lookup empties the hint through PrepareDebuggerHint, and ShowDebuggerHint fills
 * and shows it once the item is found.
 */
#include "Orvel.Frame.Debugger.Views.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEnterEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace orvel {

TMainThreadQueue DebuggerViewQueue() {
    return [](std::function<void()> proc) {
        // A queued call is posted even from the GUI thread itself, so the procedure never runs
        // inside its caller. It needs a living application object.
        QMetaObject::invokeMethod(qApp, [proc = std::move(proc)] { proc(); }, Qt::QueuedConnection);
    };
}

// --- the three lists ---------------------------------------------------------

TframDebuggerView::TframDebuggerView(std::string className, zod::RefPtr<TDebuggerView> view, const char* listName)
    : className_(std::move(className)), view_(std::move(view)), list_(new QListWidget(this)) {
    setObjectName(QString::fromStdString(className_));
    list_->setObjectName(listName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    view_->OnChanged = [this] { Refill(); };
}

// The callback goes first, since it captures this frame: a change reported while the debugger is
// detached, or later by a view still held elsewhere, must not refill a dying list.
TframDebuggerView::~TframDebuggerView() {
    view_->OnChanged = nullptr;
    view_->SetDebugger(nullptr);
}

// Rows keep the order of Lines(), which is why the frames can pass currentRow() back to the view
// as a line index.
void TframDebuggerView::Refill() {
    list_->clear();
    for (const std::string& line : view_->Lines()) list_->addItem(QString::fromStdString(line));
}

// The view made here is the exact type that View() casts to; the base class holds it only as a
// TDebuggerView.
TframDebuggerStack::TframDebuggerStack()
    : TframDebuggerView(cClassName, zod::MakeRef<TDebuggerStackView>(DebuggerViewQueue()), "lbStack"),
      popup_(new QMenu(this)) {
    connect(list_, &QListWidget::itemClicked, this, [this] { View().Click(list_->currentRow()); });
    QAction* copy = popup_->addAction("Copy to Clipboard");
    copy->setObjectName("MenuItemCopytoClipboard");
    connect(copy, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(QString::fromStdString(View().ClipboardText())); });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(list_->viewport()->mapToGlobal(at)); });
}

TframDebuggerScope::TframDebuggerScope()
    : TframDebuggerView(cClassName, zod::MakeRef<TDebuggerScopeView>(DebuggerViewQueue()), "lbScope") {
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { View().DoubleClick(list_->currentRow()); });
}

TframDebuggerProperties::TframDebuggerProperties()
    : TframDebuggerView(cClassName, zod::MakeRef<TDebuggerPropertiesView>(DebuggerViewQueue()), "lbProperties") {
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { View().DoubleClick(list_->currentRow()); });
    View().OnShowMessage = [this](const std::string& text) {
        QMessageBox::information(this, QApplication::applicationName(), QString::fromStdString(text));
    };
}

// An empty word or a missing debugger leaves the current hint as it is. Otherwise the old value is
// dropped before the lookup starts.
void TframDebuggerProperties::ShowHintForVar(const std::string& unitName, const std::string& word, int line,
                                             int column, const std::string& lineText) {
    IDebugger* debugger = GetDebugger();
    if (word.empty() || !debugger) return;
    TfrmDebuggerHint& hint = TfrmDebuggerHint::Instance();
    hint.PrepareDebuggerHint();
    // The callback captures nothing and fetches the hint again, so it does not depend on this
    // frame still existing when it runs. A null item leaves the hint hidden.
    ResolveHintItem(*debugger, unitName, word, line, column, lineText,
                    [](zod::RefPtr<IVariableItem> item) { TfrmDebuggerHint::Instance().ShowDebuggerHint(item); });
}

// --- the value hint ----------------------------------------------------------

namespace {

TDebuggerHintTree::TNode* NodeOf(QTreeWidgetItem* item) {
    return item ? static_cast<TDebuggerHintTree::TNode*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

} // namespace

TfrmDebuggerHint& TfrmDebuggerHint::Instance() {
    // Lives as long as the process, as the application's own windows do.
    static TfrmDebuggerHint* hint = new TfrmDebuggerHint;
    return *hint;
}

TfrmDebuggerHint::TfrmDebuggerHint() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), tree_(new QTreeWidget(this)) {
    setObjectName("frmDebuggerHint");
    setWindowTitle("frmDebuggerHint");
    // Keeps the keyboard focus where the user was typing when the hint appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setParent(nullptr);
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    tree_->setObjectName("VirtualStringTree");
    tree_->setColumnCount(2);
    tree_->header()->setMinimumHeight(17);
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setRootIsDecorated(true);
    // The tree covers the whole hint, so mouse events land on its viewport and would not reach the
    // hint's own handlers.
    tree_->viewport()->installEventFilter(this);
    tree_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    leaveDelay_.setSingleShot(true);
    // Gives the mouse half a second to come back before the hint hides.
    leaveDelay_.setInterval(500);
    connect(&leaveDelay_, &QTimer::timeout, this, [this] { hide(); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // Rebuild expands rows itself, which also fires this signal. Without the flag those
        // expansions would go back to the model as if the user had made them.
        if (!rebuilding_) model_.Expand(NodeOf(item));
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!rebuilding_) model_.Collapse(NodeOf(item));
    });
    // Not inside the tree's own signal: the items it speaks of are rebuilt.
    model_.OnChanged = [this] {
        // Changes that arrive before the queued turn share one rebuild: three in a row still
        // rebuild once.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before the rebuild, so a change made during it can queue another.
            rebuildQueued_ = false;
            Rebuild();
        }, Qt::QueuedConnection);
    };
}

void TfrmDebuggerHint::AddItems(QTreeWidgetItem* parent, TDebuggerHintTree::TNode* node) {
    auto* item = new QTreeWidgetItem(parent);
    // The row stores the bare node pointer, which is good only as long as the model keeps that
    // node.
    item->setData(0, Qt::UserRole, QVariant::fromValue<void*>(node));
    item->setText(0, QString::fromStdString(TDebuggerHintTree::Text(node, 0)));
    item->setText(1, QString::fromStdString(TDebuggerHintTree::Text(node, 1)));
    for (const auto& child : node->Children) AddItems(item, child.get());
    if (!node->Children.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

// Replaces all rows with the model's current tree. With no root the tree stays empty, and the size
// is still fitted.
void TfrmDebuggerHint::Rebuild() {
    rebuilding_ = true;
    tree_->clear();
    if (TDebuggerHintTree::TNode* root = model_.Root()) {
        AddItems(tree_->invisibleRootItem(), root);
        // Expanded as the model says, parents first.
        std::function<void(QTreeWidgetItem*)> expand = [&](QTreeWidgetItem* item) {
            if (TDebuggerHintTree::TNode* node = NodeOf(item); node && node->Expanded) item->setExpanded(true);
            for (int i = 0; i < item->childCount(); ++i) expand(item->child(i));
        };
        expand(tree_->topLevelItem(0));
        // Only an item with children needs room for the expand arrow; a plain value sits flush
        // with the left edge.
        tree_->setIndentation(root->Item && !root->Children.empty() ? 18 : 0);
    }
    rebuilding_ = false;
    FitSize();
}

// Sizes the hint to its columns and visible rows, then cuts it to the space right of and below its
// position. It must therefore be moved before this runs.
void TfrmDebuggerHint::FitSize() {
    tree_->resizeColumnToContents(0);
    tree_->resizeColumnToContents(1);
    int width = tree_->columnWidth(0) + tree_->columnWidth(1) + tree_->indentation() + 8;
    int rows = 0;
    for (QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::NotHidden); *it; ++it) {
        bool shown = true;
        // NotHidden does not leave out rows under a collapsed parent, so each row's ancestors are
        // checked. An expanded root with three collapsed children counts 4 rows, and at 17 pixels
        // each the height is 4 * 17 + 4 = 72.
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) shown = shown && p->isExpanded();
        if (shown) ++rows;
    }
    int rowHeight = tree_->topLevelItemCount() ? tree_->visualItemRect(tree_->topLevelItem(0)).height() : 17;
    int height = std::max(rows, 1) * std::max(rowHeight, 17) + 4;
    // Within the main window (or the screen) from where the hint stands.
    QRect limit = QApplication::activeWindow() ? QApplication::activeWindow()->frameGeometry()
                                               : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    // With the limit's right edge at 1000 and the hint at x 900, a width of 200 is cut to 100. At
    // x 980 only 20 would remain, so the floor of 50 applies and the hint reaches past the edge.
    width = std::min(width, std::max(limit.right() - x(), 50));
    height = std::min(height, std::max(limit.bottom() - y() - 10, 20));
    resize(width, height);
}

// Changes only the content and the position; a hint that is visible is not hidden here.
void TfrmDebuggerHint::PrepareDebuggerHint() {
    model_.Fill(nullptr);
    move(QCursor::pos());
}

void TfrmDebuggerHint::ShowDebuggerHint(zod::RefPtr<IVariableItem> item) {
    // Hidden before the null check, so a lookup that found nothing also takes the old hint away.
    if (isVisible()) hide();
    if (!item) return;
    move(QCursor::pos());
    model_.Fill(item);
    // Called directly and not left to the queued rebuild, so the hint has its rows and final size
    // before it is shown.
    Rebuild();
    // A countdown left over from the previous value would otherwise hide the new one.
    leaveDelay_.stop();
    show();
    raise();
}

void TfrmDebuggerHint::enterEvent(QEnterEvent* event) {
    MouseEntered();
    QWidget::enterEvent(event);
}

void TfrmDebuggerHint::MouseEntered() {
    // The window system may report an enter late, after the mouse went on.
    if (geometry().contains(QCursor::pos())) leaveDelay_.stop();
}

void TfrmDebuggerHint::MouseLeft() {
    // A leave reported while the mouse is still inside, as when it passes between the tree and its
    // parts, is ignored. The area is one pixel smaller on each side, so a cursor on the outermost
    // pixel counts as gone.
    if (geometry().adjusted(1, 1, -1, -1).contains(QCursor::pos())) return;
    // Starting a running timer begins the half second again.
    leaveDelay_.start();
}

void TfrmDebuggerHint::leaveEvent(QEvent* event) {
    MouseLeft();
    QWidget::leaveEvent(event);
}

// Watches the tree and its viewport for leaving, entering and dragging. The events are passed on,
// so a click still selects or expands a row as usual.
bool TfrmDebuggerHint::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Leave: MouseLeft(); break;
    case QEvent::Enter: MouseEntered(); break;
    case QEvent::MouseButtonPress:
        if (watched == tree_->viewport() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            dragging_ = true;
            dragStart_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        }
        break;
    case QEvent::MouseMove:
        // Back on the hint (a move from outside is the leave that goes on).
        if (dragging_ || geometry().contains(QCursor::pos())) leaveDelay_.stop();
        if (dragging_ && watched == tree_->viewport())
            move(pos() + static_cast<QMouseEvent*>(event)->position().toPoint() - dragStart_);
        break;
    // The release of any button ends the drag, even if the press was not on the viewport.
    case QEvent::MouseButtonRelease: dragging_ = false; break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvel
