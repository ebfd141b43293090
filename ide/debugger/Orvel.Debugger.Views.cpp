/*
 * Turns debugger notifications into lines of text for the stack, scope and variable lists, and
 * finds the variable a name in the source stands for. A notification is queued with copies of its
 * items, becomes lines there, and then raises OnChanged. A value hint splits the source line into
 * names and looks each one up, first among the paused variables and then among the properties of
 * the item before it. The hint tree loads a level when its node is expanded. A generation counter
 * drops work queued for an earlier debugger, and an expiring token drops answers for an earlier
 * tree.
 */
#include "Orvel.Debugger.Views.h"

#include <exception>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

// The items read received JSON and may raise on a malformed answer; a view
// shows what it can instead of failing.
template <typename F>
std::string Read(F&& read) {
    // A failed read becomes text such as "<message>", so one bad item costs its own line and the
    // rest of the list still shows.
    try {
        return read();
    } catch (const std::exception& e) {
        return std::string("<") + e.what() + ">";
    }
}

// An object without an id counts as a plain value here. A null item, or one whose answer cannot be
// read, gives false as well.
bool IsObjectWithId(IVariableItem* item) {
    try {
        return item && item->IsObject() && !item->GetObjectId().empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// --- TDebuggerView ---------------------------------------------------------

TDebuggerView::TDebuggerView(TMainThreadQueue queue) : FQueue(std::move(queue)) {}

void TDebuggerView::SetDebugger(IDebugger* debugger) {
    // The counter goes up first, so work already queued for the old debugger no longer matches and
    // cannot refill the lines cleared below. Listening to the new debugger comes last, when the
    // view is already empty.
    ++FGeneration;
    if (FDebugger) FDebugger->RemoveListener(this);
    FDebugger = zod::RefPtr<IDebugger>::Share(debugger);
    Clear();
    if (FDebugger) FDebugger->AddListener(zod::RefPtr<IDebuggerListener>::Share(this));
}

void TDebuggerView::Queue(std::function<void()> proc) {
    // The generation is taken when the notification arrives and compared when the work runs. The
    // captured reference keeps the view alive until then, because the procedures themselves hold
    // only a plain this.
    uint64_t generation = FGeneration.load();
    zod::RefPtr<TDebuggerView> self = zod::RefPtr<TDebuggerView>::Share(this);
    auto run = [self, generation, proc = std::move(proc)] {
        if (self->FGeneration.load() == generation) proc();
    };
    // Without a queue the work runs at once on the calling thread.
    if (FQueue) FQueue(std::move(run));
    else run();
}

void TDebuggerView::SetLines(std::vector<std::string> lines) {
    FLines = std::move(lines);
    if (OnChanged) OnChanged();
}

void TDebuggerView::Clear() {
    // Items go before the lines, so a handler of OnChanged never finds items left behind by a
    // cleared list. A view that has no lines raises no event.
    ClearItems();
    if (FLines.empty()) return;
    SetLines({});
}

void TDebuggerView::DebuggerStateChanged(uint8_t state) {
    Queue([this, state] {
        // State 0 is both "paused" and "stopped"; only a pause keeps the lines.
        if (state != 0 || !FDebugger || !FDebugger->IsPaused()) Clear();
    });
}

// --- TDebuggerStackView ----------------------------------------------------

void TDebuggerStackView::StackListChanged(const TStackItems& frames) {
    // The capture copies the list, since the work may run after the notification has returned.
    // Each frame gives exactly one line, even when reading it fails, so a line's index is also its
    // frame's index, which Click relies on.
    Queue([this, frames] {
        std::vector<std::string> lines;
        for (const auto& f : frames)
            lines.push_back(Read([&] {
                return f->GetUnitName() + " - " + f->GetFunctionName() + " [" + std::to_string(f->GetSourceLine()) + "]";
            }));
        SetLines(std::move(lines));
    });
}

void TDebuggerStackView::Click(int index) {
    if (index < 0 || index >= static_cast<int>(Lines().size()) || !GetDebugger()) return;
    try {
        GetDebugger()->SelectStackFrame(index);
    } catch (const std::exception&) {
        // The page went on meanwhile: the frame is gone, and so will the line be.
    }
}

std::string TDebuggerStackView::ClipboardText() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
}

// --- TDebuggerScopeView ----------------------------------------------------

void TDebuggerScopeView::ScopeListChanged(const TScopeItems& scopes) {
    Queue([this, scopes] {
        std::vector<std::string> lines;
        for (const auto& s : scopes)
            lines.push_back(Read([&] { return s->GetDescription() + " (" + s->GetScopeType() + ")"; }));
        SetLines(std::move(lines));
    });
}

void TDebuggerScopeView::DoubleClick(int index) {
    // The index is checked against the lines shown, and ScopeListChanged makes one line per scope,
    // so it can be passed on as the scope's index.
    if (index < 0 || index >= static_cast<int>(Lines().size()) || !GetDebugger()) return;
    try {
        GetDebugger()->ActivateScope(index);
    } catch (const std::exception&) {
        // The scopes were replaced meanwhile.
    }
}

// --- TDebuggerPropertiesView -----------------------------------------------

std::string VariableLineText(IVariableItem* item) {
    return Read([&] {
        if (item->IsObject())
            return item->GetName() + " (" + item->GetClassName() + ", " + item->GetDescription() + ")";
        return item->GetName() + " = " + item->GetValue();
    });
}

std::string PropertiesText(const TVariableItems& items, int maxLines) {
    std::string text;
    int count = static_cast<int>(items.size());
    for (int i = 0; i < count && i < maxLines; ++i) text += VariableLineText(items[static_cast<size_t>(i)].get()) + "\n";
    // With 203 items and a limit of 200, the text has 200 lines and then "... and 3 more".
    if (count > maxLines) text += "... and " + std::to_string(count - maxLines) + " more\n";
    return text;
}

void TDebuggerPropertiesView::ScopeListChanged(const TScopeItems&) {
    // A new set of scopes makes the shown variables stale, so they go until the next property list
    // arrives.
    Queue([this] { Clear(); });
}

void TDebuggerPropertiesView::PropertyListChanged(const TVariableItems& variables) {
    Queue([this, variables] {
        std::vector<std::string> lines;
        FItems.clear();
        for (const auto& v : variables) {
            lines.push_back(VariableLineText(v.get()));
            // Stays false when the item cannot tell whether it is an object, so its line shows but
            // does nothing on a double click.
            bool object = false;
            try {
                object = v->IsObject();
            } catch (const std::exception&) {
            }
            // Plain values get an empty slot instead of being left out, which keeps FItems and the
            // lines at the same indexes. Both are complete before SetLines raises OnChanged.
            FItems.push_back(object ? v : nullptr);
        }
        SetLines(std::move(lines));
    });
}

IVariableItem* TDebuggerPropertiesView::LineItem(int index) const {
    if (index < 0 || index >= static_cast<int>(FItems.size())) return nullptr;
    return FItems[static_cast<size_t>(index)].get();
}

void TDebuggerPropertiesView::DoubleClick(int index) {
    // Holds its own reference, as the list may be replaced while the properties are being fetched.
    // An index out of range and the line of a plain value both end at the check below.
    zod::RefPtr<IVariableItem> item = zod::RefPtr<IVariableItem>::Share(LineItem(index));
    if (!item) return;
    zod::RefPtr<TDebuggerPropertiesView> self = zod::RefPtr<TDebuggerPropertiesView>::Share(this);
    item->GetObjectProperties([self](TVariableItemsRef items) {
        if (self->OnShowMessage) self->OnShowMessage(PropertiesText(items ? *items : TVariableItems()));
    });
}

// --- value hints -------------------------------------------------------------

namespace {

// The line as UTF-16 units, as the editor counts columns.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        // The lead byte gives the length and the top bits. F0 9F 98 80 is read as 0x1F600 and
        // leaves as the pair D83D DE00, thus two columns. A sequence cut off at the end of the
        // line uses the bytes that are there.
        if (c >= 0xF0) n = 4, cp = c & 0x07;
        else if (c >= 0xE0) n = 3, cp = c & 0x0F;
        else if (c >= 0xC0) n = 2, cp = c & 0x1F;
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // Joins a surrogate pair into one code point before encoding: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600, which becomes four bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
            out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        else
            out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    return out;
}

bool IsIdentChar(char16_t c) {
    // Every unit from 0x80 up counts as part of a name, so accented letters and both halves of a
    // surrogate pair do not split it.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::string Mapped(IDebugger& debugger, const std::string& unit, const std::string& name, int32_t line, int32_t column) {
    std::string mapped;
    debugger.GetMappedName(unit, name, line, column, mapped);
    // A name without a mapping is looked up as it is written in the source.
    return mapped.empty() ? name : mapped;
}

zod::RefPtr<IVariableItem> FindVariable(const TVariableItems* items, const std::string& name) {
    // Takes the first match and accepts a missing list. An item whose name cannot be read is
    // compared by its error text, so it does not stop the search.
    if (!items) return nullptr;
    for (const auto& v : *items)
        if (v && SameText(Read([&] { return v->GetName(); }), name)) return v;
    return nullptr;
}

// State of one lookup, shared by the rounds of WalkParts while answers are pending. Debugger is
// not owned; it is read only in the first round, which runs before GetValueForPartList returns.
struct THintWalk {
    IDebugger* Debugger;
    THintPartList Parts;
    std::function<void(zod::RefPtr<IVariableItem>)> Done;
};

// Each round resolves the first name that has no item yet, then asks for that item's properties
// and runs again with them. For "a", ".", "b" the first round finds a among the variables, the
// second finds b among a's properties, and the third has nothing left and reports b.
void WalkParts(std::shared_ptr<THintWalk> walk, TVariableItemsRef variables) {
    THintPartList& parts = walk->Parts;
    size_t index = 0;
    while (index < parts.size() && (parts[index].Item || parts[index].Text == ".")) ++index;
    zod::RefPtr<IVariableItem> found;
    if (index < parts.size()) {
        found = FindVariable(variables.get(), parts[index].Text);
        if (!found && index == 0) {
            // A name that is no local variable: a field of the object whose method runs.
            TVariableItems current = walk->Debugger->GetVariables();
            if (zod::RefPtr<IVariableItem> self = FindVariable(&current, "self")) {
                // The list "Name" becomes "self", ".", "Name", with self already resolved, so the
                // next round looks for Name at index 2 among the properties of self. As that index
                // is not 0, this step cannot repeat.
                parts.insert(parts.begin(), {THintPart{"self", self}, THintPart{".", nullptr}});
                found = self;
            }
        } else if (found) {
            parts[index].Item = found;
        }
    }
    if (!found) {
        // Reached when every name has its item or when one was not found. In the second case the
        // last name is still without an item, so done receives none. The item is copied out first
        // because parts lives inside the walk released below.
        zod::RefPtr<IVariableItem> last = parts.empty() ? nullptr : parts.back().Item;
        auto done = std::move(walk->Done);
        walk.reset();
        if (done) done(last);
        return;
    }
    found->GetObjectProperties([walk](TVariableItemsRef properties) { WalkParts(walk, std::move(properties)); });
}

} // namespace

bool BuildPartList(IDebugger& debugger, const std::string& unitName, const std::string& word, int32_t line,
                   int32_t column, const std::string& lineText, THintPartList& parts) {
    parts.clear();
    // The word itself comes from the caller; the line's text serves only to find the qualifiers
    // before it.
    parts.push_back({Mapped(debugger, unitName, word, line, column), nullptr});
    std::u16string text = Utf16(lineText);
    // The start of the word under the mouse (0-based).
    int p = std::min(std::max(column - 1, 0), static_cast<int>(text.size()));
    // A mouse position just behind the word still belongs to it, so one step back is allowed. At
    // the end of the line none is needed, since the loop below looks at the character before p.
    if (p < static_cast<int>(text.size()) && !IsIdentChar(text[static_cast<size_t>(p)]) && p > 0) --p;
    while (p > 0 && IsIdentChar(text[static_cast<size_t>(p - 1)])) --p;
    // Goes left one qualifier at a time, allowing blanks around the dot. In "Form.Edit.Text" with
    // the column on Text, p starts at 10, moves to 5 for Edit and to 0 for Form, giving Form, ".",
    // Edit, ".", Text.
    for (;;) {
        int i = p - 1;
        while (i >= 0 && IsBlank(text[static_cast<size_t>(i)])) --i;
        if (i < 0 || text[static_cast<size_t>(i)] != u'.') return true; // the name stands alone
        int end = i - 1;
        while (end >= 0 && IsBlank(text[static_cast<size_t>(end)])) --end;
        // "F(x).Name", "a[i].x": the qualifier is no name, so nothing here
        // says which variable the word is.
        if (end < 0 || !IsIdentChar(text[static_cast<size_t>(end)])) {
            parts.clear();
            return false;
        }
        int start = end;
        while (start > 0 && IsIdentChar(text[static_cast<size_t>(start - 1)])) --start;
        std::string part = Utf8(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1)));
        // Inserting at the front keeps the parts in source order. The mapping gets start + 1
        // because columns count from 1.
        parts.insert(parts.begin(), {THintPart{Mapped(debugger, unitName, part, line, start + 1), nullptr},
                                     THintPart{".", nullptr}});
        p = start;
    }
}

void GetValueForPartList(IDebugger& debugger, THintPartList parts,
                         std::function<void(zod::RefPtr<IVariableItem> item)> done) {
    auto walk = std::make_shared<THintWalk>(THintWalk{&debugger, std::move(parts), std::move(done)});
    // The variables are wrapped like a property list, so the first round takes the same form of
    // input as the later ones.
    auto variables = std::make_shared<const TVariableItems>(debugger.GetVariables());
    WalkParts(std::move(walk), std::move(variables));
}

void ResolveHintItem(IDebugger& debugger, const std::string& unitName, const std::string& word, int32_t line,
                     int32_t column, const std::string& lineText,
                     std::function<void(zod::RefPtr<IVariableItem> item)> done) {
    THintPartList parts;
    if (word.empty() || !BuildPartList(debugger, unitName, word, line, column, lineText, parts)) {
        // An empty word or an unusable qualifier is answered at once with no item, so the caller
        // hears back in this case too.
        if (done) done(nullptr);
        return;
    }
    GetValueForPartList(debugger, std::move(parts), std::move(done));
}

// --- TDebuggerHintTree -------------------------------------------------------

TDebuggerHintTree::TDebuggerHintTree() = default;
// Destroying the tree also drops FFill, so an answer that arrives later finds its token expired
// and leaves without touching a node.
TDebuggerHintTree::~TDebuggerHintTree() = default;

bool TDebuggerHintTree::Expandable(IVariableItem* item) { return IsObjectWithId(item); }

// The empty child gives an object something to expand before its properties are known, and it is
// the mark by which Expand recognises a level not loaded yet.
void TDebuggerHintTree::AddPlaceholder(TNode& node) {
    auto child = std::make_unique<TNode>();
    child->Parent = &node;
    node.Children.push_back(std::move(child));
}

void TDebuggerHintTree::Changed() {
    if (OnChanged) OnChanged();
}

void TDebuggerHintTree::Fill(zod::RefPtr<IVariableItem> item) {
    // The new token expires the old one, which cuts off pending answers before the nodes they
    // point to are deleted.
    FFill = std::make_shared<int>(0);
    FRoot = std::make_unique<TNode>();
    FRoot->Item = item;
    FRoot->Loading = !item;
    if (Expandable(item.get())) AddPlaceholder(*FRoot);
    // The root shows expanded: an object's first level loads at once.
    if (FRoot->Children.empty()) {
        FRoot->Expanded = true;
        Changed();
    } else {
        Expand(FRoot.get());
    }
}

void TDebuggerHintTree::Expand(TNode* node) {
    if (!node) return;
    node->Expanded = true;
    // A loaded level has either no children or children with items, so this holds only for the
    // lone placeholder. Together with the Loading check it keeps a level from being requested
    // twice.
    bool unloaded = node->Children.size() == 1 && !node->Children[0]->Item;
    if (!unloaded || node->Loading || !node->Item) {
        Changed();
        return;
    }
    // Set before Changed, so the placeholder already reads "Loading..." while the request is under
    // way, and before the request, whose answer may come at once.
    node->Loading = true;
    std::weak_ptr<int> fill = FFill;
    zod::RefPtr<IVariableItem> item = node->Item;
    Changed();
    item->GetObjectProperties([this, fill, node, item](TVariableItemsRef properties) {
        // The tree was filled anew meanwhile: the node is gone.
        if (fill.expired() || node->Item.get() != item.get()) return;
        node->Loading = false;
        // The placeholder goes even when no list came back; the node is then left without children
        // and is not asked for again.
        node->Children.clear();
        if (properties)
            for (const auto& p : *properties) {
                std::string type = Read([&] { return p->GetValueType(); });
                // Functions and entries without a type are left out. An item whose type cannot be
                // read stays, as the error text is neither of these.
                if (type.empty() || SameText(type, "function")) continue;
                auto child = std::make_unique<TNode>();
                child->Parent = node;
                child->Item = p;
                if (Expandable(p.get())) AddPlaceholder(*child);
                node->Children.push_back(std::move(child));
            }
        Changed();
    });
}

void TDebuggerHintTree::Collapse(TNode* node) {
    if (!node) return;
    // The children stay, so expanding the node again shows them without a new request.
    node->Expanded = false;
    Changed();
}

std::string TDebuggerHintTree::Text(const TNode* node, int column) {
    if (!node) return {};
    // A node without an item is either a root still waiting for one, which is loading itself, or a
    // placeholder, which takes the state from its parent.
    if (!node->Item) return node->Loading || (node->Parent && node->Parent->Loading) ? "Loading..." : "";
    if (column == 0) return Read([&] { return node->Item->GetName(); });
    // An object without an id is not expandable and falls through to its plain value.
    if (Expandable(node->Item.get())) return "(" + Read([&] { return node->Item->GetClassName(); }) + ")";
    return Read([&] { return node->Item->GetValue(); });
}

} // namespace orvel
