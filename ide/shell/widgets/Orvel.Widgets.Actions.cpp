/*
 * Translates between Qt keys and TShortCut values, and shows the logic's actions and menu items as
 * Qt actions. Each shown command is a TLink in links_, joining a QAction to its menu item, its
 * action or both. A change to an action runs SyncLink on its links, while a change to a bound menu
 * drops that bar's links and schedules a rebuild. A triggered QAction goes through Run to the
 * item's Click or the action's Execute. The bridge keeps plain pointers and references to menus
 * and actions, so it must be destroyed before them.
 */
#include "Orvel.Widgets.Actions.h"

#include <algorithm>

#include <QTimer>

#include "Orvel.Widgets.Icons.h"

namespace orvel {

namespace {

struct TKeyPair {
    uint8_t vk;
    Qt::Key key;
    bool keypad;
};

// Read in both directions. ShortCutToQtKey takes the first row with a matching code, so the row
// for Key_Enter must stay after the one for Key_Return: both give vkReturn, which turns back into
// Key_Return.
const TKeyPair cKeys[] = {
    {vkBack, Qt::Key_Backspace, false},  {vkTab, Qt::Key_Tab, false},          {vkReturn, Qt::Key_Return, false},
    {vkEscape, Qt::Key_Escape, false},   {vkSpace, Qt::Key_Space, false},      {vkPrior, Qt::Key_PageUp, false},
    {vkNext, Qt::Key_PageDown, false},   {vkEnd, Qt::Key_End, false},          {vkHome, Qt::Key_Home, false},
    {vkLeft, Qt::Key_Left, false},       {vkUp, Qt::Key_Up, false},            {vkRight, Qt::Key_Right, false},
    {vkDown, Qt::Key_Down, false},       {vkInsert, Qt::Key_Insert, false},    {vkDelete, Qt::Key_Delete, false},
    {vkMultiply, Qt::Key_Asterisk, true}, {vkAdd, Qt::Key_Plus, true},         {vkSubtract, Qt::Key_Minus, true},
    {vkDecimal, Qt::Key_Period, true},   {vkDivide, Qt::Key_Slash, true},      {0xBA, Qt::Key_Semicolon, false},
    {0xBB, Qt::Key_Equal, false},        {0xBC, Qt::Key_Comma, false},         {0xBD, Qt::Key_Minus, false},
    {0xBE, Qt::Key_Period, false},       {0xBF, Qt::Key_Slash, false},         {0xC0, Qt::Key_QuoteLeft, false},
    {0xDB, Qt::Key_BracketLeft, false},  {0xDC, Qt::Key_Backslash, false},     {0xDD, Qt::Key_BracketRight, false},
    {0xDE, Qt::Key_Apostrophe, false},   {vkReturn, Qt::Key_Enter, true},
};

} // namespace

// Puts the key code in the low byte and adds the modifier flags. For Ctrl+S, Key_S is 18 after
// Key_A, so the code is 'A' + 18 = 'S', combined with scCtrl.
TShortCut QtKeyToShortCut(QKeyCombination combination) {
    Qt::Key key = combination.key();
    Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    uint8_t vk = 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) vk = static_cast<uint8_t>('A' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = static_cast<uint8_t>('0' + (key - Qt::Key_0));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = static_cast<uint8_t>(vkF1 + (key - Qt::Key_F1));
    else if (key == Qt::Key_Backtab) vk = vkTab; // Shift+Tab arrives as its own key
    else {
        bool keypad = mods & Qt::KeypadModifier;
        for (const TKeyPair& p : cKeys)
            if (p.key == key && (p.keypad == keypad || !p.keypad)) vk = p.vk;
        // Rows marked as keypad are passed over above when the keypad modifier is missing. This
        // second pass goes by the key alone, so a Key_Plus from the main keys still becomes vkAdd.
        if (!vk)
            for (const TKeyPair& p : cKeys)
                if (p.key == key) vk = p.vk;
    }
    // Zero means no shortcut, even with modifiers held: pressing Shift alone ends here.
    if (!vk) return 0;
    TShortCut result = vk;
    if (mods & Qt::ShiftModifier) result |= scShift;
    if (mods & Qt::ControlModifier) result |= scCtrl;
    if (mods & Qt::AltModifier) result |= scAlt;
    return result;
}

QKeyCombination ShortCutToQtKey(TShortCut shortCut) {
    uint8_t vk = static_cast<uint8_t>(shortCut & 0xFF);
    Qt::KeyboardModifiers mods;
    if (shortCut & scShift) mods |= Qt::ShiftModifier;
    if (shortCut & scCtrl) mods |= Qt::ControlModifier;
    if (shortCut & scAlt) mods |= Qt::AltModifier;
    Qt::Key key = Qt::Key_unknown;
    // Qt's codes for these letters and digits equal their character codes, so a cast is enough.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) key = static_cast<Qt::Key>(vk);
    else if (vk >= vkNumpad0 && vk <= vkNumpad0 + 9) {
        key = static_cast<Qt::Key>(Qt::Key_0 + (vk - vkNumpad0));
        mods |= Qt::KeypadModifier;
    } else if (vk >= vkF1 && vk <= vkF24) key = static_cast<Qt::Key>(Qt::Key_F1 + (vk - vkF1));
    else {
        for (const TKeyPair& p : cKeys) {
            if (p.vk != vk) continue;
            key = p.key;
            if (p.keypad) mods |= Qt::KeypadModifier;
            break;
        }
    }
    return QKeyCombination(mods, key);
}

TActionBridge::TActionBridge(QObject* parent, std::function<void(const std::exception&)> onError)
    : QObject(parent), onError_(std::move(onError)) {}

// Takes back the handlers that capture this bridge. It writes to the actions and menus, so they
// must still exist.
TActionBridge::~TActionBridge() {
    for (TCustomAction* a : watched_) a->OnChange = nullptr;
    for (TBoundMenu& b : bars_) b.menu->Items.OnChange = nullptr;
}

// Keeps exceptions out of Qt's signal delivery. With no error handler set, the exception is
// dropped.
void TActionBridge::Run(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (onError_) onError_(e);
    }
}

// Sets one handler per action, however many links the action has. That handler refreshes all of
// them, for example a menu entry and a tool button for the same command.
void TActionBridge::Watch(TCustomAction* action) {
    if (!action || std::find(watched_.begin(), watched_.end(), action) != watched_.end()) return;
    watched_.push_back(action);
    action->OnChange = [this](TCustomAction& changed) {
        for (const TLink& l : links_)
            if (l.action == &changed) SyncLink(l);
    };
}

// Merges both sources: a command is enabled or visible only if its item and its action both agree.
// The item's own shortcut comes before the action's, and a link without an item shows the caption
// it was given.
void TActionBridge::SyncLink(const TLink& l) {
    QAction* q = l.qaction;
    TShortCut keys = 0;
    QString caption = l.caption;
    bool enabled = true, visible = true;
    if (l.item) {
        caption = QString::fromStdString(l.item->DisplayCaption());
        keys = l.item->ShortCut ? l.item->ShortCut : (l.action ? l.action->ShortCut() : 0);
        enabled = l.item->Enabled;
        visible = l.item->IsShown();
    }
    if (l.action) {
        enabled = enabled && l.action->Enabled();
        visible = visible && l.action->Visible();
        q->setCheckable(l.action->AutoCheck || l.action->Checked());
        q->setChecked(l.action->Checked());
        // A menu item shows only a hint of its own (a disabled one says why).
        const std::string& hint = l.action->Hint();
        q->setToolTip(QString::fromStdString(hint.empty() && !l.item ? l.action->Caption() : hint));
    }
    // The text after the tab is for display only. The QAction gets no shortcut of its own; the
    // main window's key filter dispatches the keys.
    if (l.item && keys) caption += "\t" + QString::fromStdString(ShortCutToText(keys));
    q->setText(caption);
    // Buttons show their caption as given ("New...", not "New").
    if (!l.item) q->setIconText(caption);
    q->setEnabled(enabled);
    q->setVisible(visible);
}

// Calls itself for items that have children. Only leaf items get a link, so captions of submenus
// change only when the menu is built again. bar is the index in bars_, or -1 for menus outside a
// bar.
void TActionBridge::BuildMenu(QMenu* target, TMenuItem& items, int bar) {
    target->setToolTipsVisible(true); // hints, and why a command is greyed
    for (int i = 0; i < items.Count(); ++i) {
        TMenuItem& item = items[i];
        if (item.IsSeparator()) {
            target->addSeparator()->setVisible(item.Visible);
            continue;
        }
        if (item.Count() > 0) {
            QMenu* sub = target->addMenu(ThemeIcon(item.ImageName), QString::fromStdString(item.DisplayCaption()));
            sub->menuAction()->setVisible(item.Visible);
            BuildMenu(sub, item, bar);
            continue;
        }
        QAction* q = target->addAction(QString());
        q->setIcon(ThemeIcon(item.Action ? item.Action->ImageName : item.ImageName));
        TLink link{q, &item, item.Action, {}, bar};
        links_.push_back(link);
        Watch(item.Action);
        SyncLink(link);
        connect(q, &QAction::triggered, this, [this, &item, q] {
            Run([&] { item.Click(); });
            // Qt toggles a checkable action by itself on a click, so the state is set again from
            // the logic. The link is looked up afresh because the click may have changed the menu
            // and removed it.
            for (const TLink& l : links_)
                if (l.qaction == q) SyncLink(l);
        });
        // Clearing a popup menu deletes its actions, and this drops their links before SyncLink
        // could touch a dead pointer.
        connect(q, &QObject::destroyed, this, [this, q] {
            std::erase_if(links_, [q](const TLink& l) { return l.qaction == q; });
        });
    }
}

void TActionBridge::BindMenuBar(QMenuBar* bar, TMainMenu& menu) {
    // Starts dirty so that the call at the end builds it for the first time. The handler keeps the
    // index, not a reference, because bars_ may move its elements as it grows.
    bars_.push_back({bar, &menu, true, {}});
    int index = static_cast<int>(bars_.size()) - 1;
    // The shown items may point at items that are gone: they stop working
    // at once, and the menus are built again on the next turn.
    menu.Items.OnChange = [this, index](TMenuItem&) {
        // Several changes in one turn lead to one rebuild: the first schedules it and the rest
        // return here.
        if (bars_[static_cast<size_t>(index)].dirty) return;
        bars_[static_cast<size_t>(index)].dirty = true;
        for (const TLink& l : links_)
            if (l.bar == index) disconnect(l.qaction, nullptr, this, nullptr);
        std::erase_if(links_, [index](const TLink& l) { return l.bar == index; });
        QTimer::singleShot(0, this, &TActionBridge::RebuildChangedMenus);
    };
    RebuildChangedMenus();
}

void TActionBridge::RebuildChangedMenus() {
    for (size_t i = 0; i < bars_.size(); ++i) {
        TBoundMenu& b = bars_[i];
        if (!b.dirty) continue;
        // Reset before building, so that a change from now on schedules a new rebuild.
        b.dirty = false;
        int bar = static_cast<int>(i);
        std::erase_if(links_, [bar](const TLink& l) { return l.bar == bar; });
        b.bar->clear();
        // Clearing the bar does not delete the menus added to it, as they are its child widgets.
        for (QMenu* old : b.menus) delete old;
        b.menus.clear();
        for (int t = 0; t < b.menu->Items.Count(); ++t) {
            TMenuItem& top = b.menu->Items[t];
            QMenu* m = b.bar->addMenu(QString::fromStdString(top.DisplayCaption()));
            b.menus.push_back(m);
            m->menuAction()->setVisible(top.Visible);
            BuildMenu(m, top, static_cast<int>(i));
        }
    }
}

// Filled anew each time it is about to show, so it reflects the items of that moment. The menu is
// held by reference and must outlive the popup.
QMenu* TActionBridge::PopupMenu(TPopupMenu& menu, QWidget* parent) {
    auto* q = new QMenu(parent);
    connect(q, &QMenu::aboutToShow, this, [this, q, &menu] {
        q->clear();
        BuildMenu(q, menu.Items, -1);
    });
    return q;
}

QAction* TActionBridge::ButtonAction(TCustomAction& action, const QString& caption) {
    // Owned by the bridge's parent, so it outlives the bridge, but its connection ends with the
    // bridge.
    auto* q = new QAction(ThemeIcon(action.ImageName), caption, parent());
    TLink link{q, nullptr, &action, caption, -1};
    links_.push_back(link);
    Watch(&action);
    SyncLink(link);
    connect(q, &QAction::triggered, this, [this, &action] { Run([&] { action.Execute(); }); });
    return q;
}

// Refreshes every link, including those whose state changed without an OnChange call.
void TActionBridge::Sync() {
    for (const TLink& l : links_) SyncLink(l);
}

} // namespace orvel
