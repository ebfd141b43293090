/*
 * Rebuilds the message tree from the panel's nodes and turns clicks and keys back into calls on
 * the panel. MessagesChanged clears the widget and makes one item per node below the root, with
 * the node's address in the item's data, which NodeOf reads back for the handlers. The syncing_
 * flag keeps a rebuild from passing off its own selection changes as the user's.
 */
#include "Orvel.Widgets.Messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

#include <functional>

namespace orvel {

namespace {

constexpr int cNodeRole = Qt::UserRole + 1;

} // namespace

TMessagesFrame::TMessagesFrame() {
    setColumnCount(1);
    setHeaderLabels({"Messages"});
    header()->hide();
    setRootIsDecorated(false);
    setIndentation(4);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemsExpandable(false);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        // clear() and setCurrentItem() in MessagesChanged can fire this signal too; without the
        // test a rebuild would move the panel's focus.
        if (!syncing_) SetFocused(NodeOf(current));
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        // DoubleClick takes no node, so the clicked one becomes the focused one first.
        SetFocused(NodeOf(item));
        DoubleClick();
    });
}

TMessagesPanel::TNode* TMessagesFrame::NodeOf(QTreeWidgetItem* item) const {
    return item ? static_cast<TNode*>(item->data(0, cNodeRole).value<void*>()) : nullptr;
}

void TMessagesFrame::MessagesChanged() {
    syncing_ = true;
    clear();
    QTreeWidgetItem* focusedItem = nullptr;
    QIcon icons[4] = {QIcon(), style()->standardIcon(QStyle::SP_MessageBoxInformation),
                      style()->standardIcon(QStyle::SP_MessageBoxWarning),
                      style()->standardIcon(QStyle::SP_MessageBoxCritical)};
    std::function<void(const TNode&, QTreeWidgetItem*)> add = [&](const TNode& parent, QTreeWidgetItem* into) {
        for (const auto& child : parent.Children) {
            auto* item = into ? new QTreeWidgetItem(into) : new QTreeWidgetItem(this);
            item->setText(0, QString::fromStdString(child->Item.Text));
            item->setData(0, cNodeRole, QVariant::fromValue(static_cast<void*>(child.get())));
            // A kind above mkError is shown as plain, so it never serves as an index into icons.
            uint8_t kind = child->Item.Kind <= mkError ? child->Item.Kind : uint8_t(mkPlain);
            if (kind != mkPlain) item->setIcon(0, icons[kind]);
            QFont f = font();
            f.setItalic(kind == mkHint);
            f.setBold(kind == mkError);
            item->setFont(0, f);
            if (child.get() == Focused()) focusedItem = item;
            add(*child, item);
            item->setExpanded(child->Expanded);
        }
    };
    // The root gets no item of its own; its children become the top level.
    add(Root(), nullptr);
    // Without a focused node the view goes to the last top-level item, so the end of the list
    // shows.
    if (focusedItem) {
        setCurrentItem(focusedItem);
        scrollToItem(focusedItem);
    } else if (topLevelItemCount() > 0) {
        scrollToItem(topLevelItem(topLevelItemCount() - 1));
    }
    syncing_ = false;
}

TMessagesPanel::TNode* TMessagesFrame::TopVisibleLine() {
    // No item lies at the viewport's corner when the tree is empty; the base class answers then.
    if (TNode* n = NodeOf(itemAt(0, 0))) return n;
    return TMessagesPanel::TopVisibleLine();
}

void TMessagesFrame::SetClipboardText(const std::string& text) {
    TMessagesPanel::SetClipboardText(text);
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void TMessagesFrame::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Home and Ctrl+End act as Home and End.
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && (event->modifiers() & Qt::ControlModifier)) {
        // Other modifiers stay, so Ctrl+Shift+End arrives as Shift+End.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ControlModifier, event->text());
        QTreeWidget::keyPressEvent(&plain);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace orvel
