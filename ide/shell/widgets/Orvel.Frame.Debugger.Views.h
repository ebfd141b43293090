// The debugger's tool windows: the call stack, the scopes of the selected
// frame and the variables of the activated scope, each a plain list over
// the views of orveldebugger; and the value hint shown at the mouse.
#pragma once

#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

#include "Orvel.Debugger.Views.h"
#include "Orvel.Docking.ClientManager.h"
#include "Orvel.IDE.ToolServices.h"

namespace orvel {

// Runs a procedure on the GUI thread on a later turn; callable from any thread.
TMainThreadQueue DebuggerViewQueue();

class TframDebuggerView : public QWidget, public TDockFrame {
    Q_OBJECT
public:
    TframDebuggerView(std::string className, zod::RefPtr<TDebuggerView> view, const char* listName);
    ~TframDebuggerView() override;
    std::string FrameClassName() const override { return className_; }
    QListWidget* List() const { return list_; }

protected:
    void Refill();
    std::string className_;
    zod::RefPtr<TDebuggerView> view_;
    QListWidget* list_;
};

class TframDebuggerStack : public TframDebuggerView, public IDebuggerStackService {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TframDebuggerStack";
    TframDebuggerStack();
    void SetDebugger(IDebugger* debugger) override { view_->SetDebugger(debugger); }
    IDebugger* GetDebugger() override { return view_->GetDebugger(); }
    TDebuggerStackView& View() { return static_cast<TDebuggerStackView&>(*view_); }
    QMenu* PopupMenu() const { return popup_; }

private:
    QMenu* popup_;
};

class TframDebuggerScope : public TframDebuggerView, public IDebuggerScopeService {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TframDebuggerScope";
    TframDebuggerScope();
    void SetDebugger(IDebugger* debugger) override { view_->SetDebugger(debugger); }
    IDebugger* GetDebugger() override { return view_->GetDebugger(); }
    TDebuggerScopeView& View() { return static_cast<TDebuggerScopeView&>(*view_); }
};

class TframDebuggerProperties : public TframDebuggerView, public IDebuggerPropertiesService {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TframDebuggerProperties";
    TframDebuggerProperties();
    void SetDebugger(IDebugger* debugger) override { view_->SetDebugger(debugger); }
    IDebugger* GetDebugger() override { return view_->GetDebugger(); }
    void ShowHintForVar(const std::string& unitName, const std::string& word, int line, int column,
                        const std::string& lineText) override;
    TDebuggerPropertiesView& View() { return static_cast<TDebuggerPropertiesView&>(*view_); }
};

// The borderless value hint: a tree of the variable and its properties.
// One per process, created on first use, hidden when not in use.
class TfrmDebuggerHint : public QWidget {
    Q_OBJECT
public:
    static TfrmDebuggerHint& Instance();
    // Hides the window; with an item fills it and shows it at the cursor.
    void ShowDebuggerHint(zod::RefPtr<IVariableItem> item);
    // Filled with no item and placed at the cursor, not shown.
    void PrepareDebuggerHint();
    QTreeWidget* Tree() const { return tree_; }
    TDebuggerHintTree& Model() { return model_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmDebuggerHint();
    void Rebuild();
    void AddItems(QTreeWidgetItem* parent, TDebuggerHintTree::TNode* node);
    void FitSize();
    void MouseLeft();
    void MouseEntered();

    TDebuggerHintTree model_;
    QTreeWidget* tree_;
    QTimer leaveDelay_;
    bool dragging_ = false;
    QPoint dragStart_;
    bool rebuilding_ = false;
    bool rebuildQueued_ = false;
};

} // namespace orvel
