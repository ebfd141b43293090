// Connects the editor pages to the window: completion and parameter hints on
// every source page, go to line, the window's search, macro and print
// commands, the debugger's breakpoints and the window's buttons on the
// pages' tool bars.
#pragma once

#include <QAction>
#include <QTimer>

#include <functional>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zodExprs.h"

namespace orvel {

class IEditorDebugger;
class IPrompt;
class TEditorMacroRecorder;
class TCustomAction;
class TGlobalValues;
class TMainWindowWidget;
class TfrmEditorSource;
class TfrmGotoLineNumber;
class TfrmSearchReplace;

class TEditorWiring {
public:
    TEditorWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt);
    ~TEditorWiring();
    TEditorWiring(const TEditorWiring&) = delete;
    TEditorWiring& operator=(const TEditorWiring&) = delete;

    // Gives a new source page its completion (the lists open by themselves
    // after "." and "(" only on an editor that has one) and the window's
    // buttons.
    void AttachPage(TfrmEditorSource& page);
    // The editor preferences and the colour scheme they store, applied to
    // the shared editor services and to every open page.
    void ApplyEditorPreferences();
    TEditorMacroRecorder& MacroRecorder() { return *macros_; }

private:
    TfrmEditorSource* ActiveEditorPage();
    // Completion and parameter hints on the page's editor.
    void AttachCompletion(TfrmEditorSource& page);
    void Search(int how);
    void CreateRefactorCommands();
    void CreateMacroCommands();
    void CreatePrintCommand();
    // Gives the pages the newest program's breakpointable lines and the
    // messages panel's marks when either changed.
    void RefreshPages();
    // The window's View > MiniMap: every page shows or hides its minimap.
    void CreateMiniMapCommand();
    // "IDE Settings": the preferences dialog, and its OK reaching the pages.
    void CreatePreferencesCommand();
    // Notes and Code Template on the active page.
    void CreatePageCommands();
    std::vector<TfrmEditorSource*> Pages();

    TMainWindowWidget& window_;
    TGlobalValues& globals_;
    IPrompt& prompt_;
    std::unique_ptr<TfrmSearchReplace> search_;
    std::unique_ptr<TfrmGotoLineNumber> gotoLine_;
    std::unique_ptr<IEditorDebugger> debugger_;
    std::unique_ptr<TEditorMacroRecorder> macros_;
    // The window's commands as buttons, shared by every page's tool bar.
    std::map<std::string, QAction*> buttons_;
    std::vector<std::string> handledActions_;
    QTimer refresh_;
    // Held, so that a new program never takes a freed one's address.
    zod::RefPtr<zod::IzodProgram> markedProgram_;
    std::vector<std::string> markedMessages_;
    // The build commands as the window made them, wrapped to mark the pages.
    std::vector<std::pair<std::string, std::function<void(TCustomAction&)>>> builds_;
    bool markBuild_ = false;
};

} // namespace orvel
