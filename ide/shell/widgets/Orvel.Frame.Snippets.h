// The snippets tool window: the titles of the shared snippet library, with
// Add, Remove and Copy to clipboard; a double-click edits a snippet. Every
// change is saved to the snippets folder at once.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QToolBar>
#include <QWidget>

#include <string>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.IDE.Actions.h"
#include "Orvel.IDE.ToolServices.h"
#include "Orvel.Service.KeyboardShortcutManager.h"

namespace orvel {

class TSnippetLib;
class TSnippetObject;

class TFrameSnippets : public QWidget, public TDockFrame, public ISnippetsService {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TFrameSnippets";
    TFrameSnippets();
    ~TFrameSnippets() override;
    std::string FrameClassName() const override { return cClassName; }

    // ISnippetsService
    void RefreshSnippets() override;

    // The snippet of the selected row, or null.
    TSnippetObject* SelectedSnippet() const;
    // Selects the row of that snippet (none for null).
    void SelectSnippet(const TSnippetObject* snippet);
    // The add dialog, then the save and a refresh.
    void AddSnippet();
    // The edit dialog for the selected snippet.
    void EditSnippet();
    // Asks, then removes the selected snippet.
    void DeleteSnippet();
    // The selected snippet's code onto the system clipboard.
    void CopySnippet();

    QToolBar* ToolBarSnippets;
    QTableWidget* lstSnippets;
    QMenu* SnippetPop;
    QAction* ActionSnippetAdd;
    QAction* ActionSnippetDelete;
    QAction* ActionSnippetCopy;
    // The commands and the pop-up as the keyboard shortcut manager knows them.
    TActionList& Commands() { return commands_; }
    TPopupMenu& PopupModel() { return popupModel_; }

private:
    static TSnippetLib* Library();
    // Saves the library; a failure goes to the application's error handler
    // and the change stays in memory.
    static void Save();
    void UpdateActions();
    void RegisterCommands();

    bool destroying_ = false;
    TActionList commands_;
    TPopupMenu popupModel_;
    zod::RefPtr<IKeyboardShortcutManager> shortcuts_;
};

} // namespace orvel
