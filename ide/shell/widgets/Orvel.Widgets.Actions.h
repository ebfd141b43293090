// Shows the window's commands and menus as Qt actions and menus and
// forwards the clicks. Keys are not given to Qt: a key goes through the main
// window's own dispatch (first enabled command in menu order, then in
// action-list order), so commands that share a key work as the window
// decides; menus show the keys as text.
#pragma once

#include <QAction>
#include <QKeyCombination>
#include <QMenu>
#include <QMenuBar>
#include <QObject>

#include <functional>
#include <map>
#include <vector>

#include "Orvel.IDE.Actions.h"

namespace orvel {

// The 16-bit shortcut of a Qt key with modifiers (0 when it has none) and back.
TShortCut QtKeyToShortCut(QKeyCombination key);
QKeyCombination ShortCutToQtKey(TShortCut shortCut);

class TActionBridge : public QObject {
    Q_OBJECT
public:
    // Exceptions of a command go to onError.
    TActionBridge(QObject* parent, std::function<void(const std::exception&)> onError);
    ~TActionBridge() override;

    // The menu bar follows the menu; rebuilt when its items change.
    void BindMenuBar(QMenuBar* bar, TMainMenu& menu);
    // A pop-up menu; rebuilt before each showing.
    QMenu* PopupMenu(TPopupMenu& menu, QWidget* parent);
    // A tool button's action: the command with a caption of its own.
    QAction* ButtonAction(TCustomAction& action, const QString& caption);
    // Brings every Qt action in step with its command (after an idle pass).
    void Sync();
    // Rebuilds menus whose items changed since the last call.
    void RebuildChangedMenus();

private:
    struct TLink {
        QAction* qaction;
        TMenuItem* item;       // null for a button
        TCustomAction* action; // null for a menu item of its own
        QString caption;       // a button's caption
        int bar;               // the bound menu bar it shows in, or -1
    };
    void Run(const std::function<void()>& f);
    void SyncLink(const TLink& link);
    void BuildMenu(QMenu* target, TMenuItem& items, int bar);
    void Watch(TCustomAction* action);

    std::function<void(const std::exception&)> onError_;
    std::vector<TLink> links_;
    std::vector<TCustomAction*> watched_;
    struct TBoundMenu {
        QMenuBar* bar;
        TMainMenu* menu;
        bool dirty;
        std::vector<QMenu*> menus;
    };
    std::vector<TBoundMenu> bars_;
};

} // namespace orvel
