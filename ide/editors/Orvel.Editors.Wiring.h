// Connects the editor pages to the window: completion and parameter hints on
// every source page, go to line, and the window's search commands.
#pragma once

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "zodExprs.h"

namespace orvel {

class IPrompt;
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
    // after "." and "(" only on an editor that has one).
    void AttachPage(TfrmEditorSource& page);

private:
    TfrmEditorSource* ActiveEditorPage();
    void Search(int how);
    // Gives the pages the newest program's breakpointable lines and the
    // messages panel's marks when either changed.
    void RefreshPages();

    TMainWindowWidget& window_;
    TGlobalValues& globals_;
    IPrompt& prompt_;
    std::unique_ptr<TfrmSearchReplace> search_;
    std::unique_ptr<TfrmGotoLineNumber> gotoLine_;
    QTimer refresh_;
    // Held, so that a new program never takes a freed one's address.
    zod::RefPtr<zod::IzodProgram> markedProgram_;
    std::vector<std::string> markedMessages_;
};

} // namespace orvel
