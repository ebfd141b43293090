// What the debugger views show, without widgets: the call stack, the scopes
// of the selected frame, the variables of the activated scope, and the value
// hint of a name in the source. Each view listens to the debugger and keeps
// its lines; the notifications arrive on the debugger's threads and are
// handed to the main thread with copies of the item lists, so the lines and
// the items behind them are only ever touched there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Service.Debugger.h"

namespace orvel {

class TDebuggerView : public zod::TInterfacedSelfObject, public virtual IDebuggerListener {
public:
    explicit TDebuggerView(TMainThreadQueue queue);
    // Leaves the debugger it served, empties its lines and listens to the
    // new one (none allowed). Main thread.
    void SetDebugger(IDebugger* debugger);
    IDebugger* GetDebugger() const { return FDebugger.get(); }
    const std::vector<std::string>& Lines() const { return FLines; }
    // Raised on the main thread whenever the lines changed.
    std::function<void()> OnChanged;

    // The lines go whenever the page is not paused: it runs again, or the
    // debugger stopped or lost the page.
    void DebuggerStateChanged(uint8_t state) override;
    void ScriptListChanged(const TScriptTable&) override {}
    void ScopeListChanged(const TScopeItems&) override {}
    void StackListChanged(const TStackItems&) override {}
    void PropertyListChanged(const TVariableItems&) override {}
    void StackPositionActivated(const std::string&, int32_t) override {}

protected:
    ~TDebuggerView() override = default;
    // Runs the procedure on the main thread unless the view changed
    // debugger meanwhile.
    void Queue(std::function<void()> proc);
    void SetLines(std::vector<std::string> lines);
    virtual void ClearItems() {}
    void Clear();

private:
    TMainThreadQueue FQueue;
    zod::RefPtr<IDebugger> FDebugger;
    std::vector<std::string> FLines;
    // Bumped by SetDebugger; work queued for an earlier debugger is dropped.
    std::atomic<uint64_t> FGeneration{0};
};

// "unit - function [line]" per frame, the top frame first.
class TDebuggerStackView : public TDebuggerView {
public:
    using TDebuggerView::TDebuggerView;
    void StackListChanged(const TStackItems& frames) override;
    // Selects that frame in the debugger: its scopes load and its line shows.
    void Click(int index);
    // All lines, each with a line break.
    std::string ClipboardText() const;

protected:
    ~TDebuggerStackView() override = default;
};

// "description (type)" per scope of the selected frame.
class TDebuggerScopeView : public TDebuggerView {
public:
    using TDebuggerView::TDebuggerView;
    void ScopeListChanged(const TScopeItems& scopes) override;
    // Loads the variables of that scope.
    void DoubleClick(int index);

protected:
    ~TDebuggerScopeView() override = default;
};

// "name (class, description)" for an object, "name = value" for the rest.
class TDebuggerPropertiesView : public TDebuggerView {
public:
    // Lines of the properties box at most; the rest is counted.
    static constexpr int cMaxPropertyLines = 200;
    using TDebuggerView::TDebuggerView;
    void ScopeListChanged(const TScopeItems& scopes) override;
    void PropertyListChanged(const TVariableItems& variables) override;
    // The item of an object's line; none for the others.
    IVariableItem* LineItem(int index) const;
    // For an object's line: its properties, once the browser answered, in
    // OnShowMessage. Other lines do nothing.
    void DoubleClick(int index);
    std::function<void(const std::string& text)> OnShowMessage;

protected:
    ~TDebuggerPropertiesView() override = default;
    void ClearItems() override { FItems.clear(); }

private:
    std::vector<zod::RefPtr<IVariableItem>> FItems;
};

// The line of a variable as the views show it.
std::string VariableLineText(IVariableItem* item);
// The properties box: one line per property, at most maxLines, then how
// many more there are.
std::string PropertiesText(const TVariableItems& items, int maxLines = TDebuggerPropertiesView::cMaxPropertyLines);

// An expression of the source, split into names and the separators between
// them ("a", ".", "b"); resolving it gives each name its variable item.
struct THintPart {
    std::string Text;
    zod::RefPtr<IVariableItem> Item;
};
using THintPartList = std::vector<THintPart>;

// The names that lead to the word under the mouse at the column (from 1)
// of the line, each mapped to its JavaScript name. False when the word is
// reached through something that is not a plain name (a call or an index
// before the dot): no variable stands for it then.
bool BuildPartList(IDebugger& debugger, const std::string& unitName, const std::string& word, int32_t line,
                   int32_t column, const std::string& lineText, THintPartList& parts);
// Walks the list through the paused page's variables (a first name that is
// no variable is looked up on "self") and hands the item of the last name,
// or none, to done. done may run at once or later on the main thread.
void GetValueForPartList(IDebugger& debugger, THintPartList parts,
                         std::function<void(zod::RefPtr<IVariableItem> item)> done);
// Both steps: the item for the word under the mouse, or none.
void ResolveHintItem(IDebugger& debugger, const std::string& unitName, const std::string& word, int32_t line,
                     int32_t column, const std::string& lineText,
                     std::function<void(zod::RefPtr<IVariableItem> item)> done);

// The tree of a value hint: the variable at the root, objects expandable
// into their properties, each level asked of the browser once. Main thread.
class TDebuggerHintTree {
public:
    struct TNode {
        zod::RefPtr<IVariableItem> Item; // none: the placeholder of a level not loaded yet
        bool Loading = false;
        bool Expanded = false;
        TNode* Parent = nullptr;
        std::vector<std::unique_ptr<TNode>> Children;
    };

    TDebuggerHintTree();
    ~TDebuggerHintTree();
    // A new root for the item (none: a root that says "Loading...").
    void Fill(zod::RefPtr<IVariableItem> item);
    TNode* Root() const { return FRoot.get(); }
    // Loads the node's properties when it still has only its placeholder.
    void Expand(TNode* node);
    void Collapse(TNode* node);
    // Column 0 the name, 1 the value ("(Class)" for an object).
    static std::string Text(const TNode* node, int column);
    std::function<void()> OnChanged;

private:
    static bool Expandable(IVariableItem* item);
    static void AddPlaceholder(TNode& node);
    void Changed();

    std::unique_ptr<TNode> FRoot;
    // Replaced by every fill: answers for an earlier tree are dropped.
    std::shared_ptr<int> FFill;
};

} // namespace orvel
