// The shared services and the main window with its tool commands, shown
// offscreen, for the tool windows' tests.
#pragma once

#include <QApplication>
#include <QMenuBar>

#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.Wiring.h"
#include "OrvelTestSupport.h"

namespace orveltest {

struct TShownToolsWindow {
    orvel::TGlobalValues globals;
    orvel::TMainWindowWidget window;
    orvel::TToolsWiring tools;
    TShownToolsWindow(orvel::TScriptedPrompt& prompt, orvel::TRecordingLog& log)
        : globals({&prompt, &log, {}, {}}), window(globals, {}), tools(window, globals, prompt) {
        window.show();
        QApplication::processEvents();
    }
};

// The row of a command in a menu of the window's bar; null when missing.
inline QAction* MenuRow(orvel::TMainWindowWidget& window, const QString& menuText, const QString& rowText) {
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == menuText && menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == rowText) return a;
    return nullptr;
}

} // namespace orveltest
