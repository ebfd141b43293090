/*
 * Keeps the state of commands and menus and reports changes through OnChange. An action's setters
 * notify only when the value differs, so repeated update passes cause no needless redraws. Update
 * settles whether a command is available, and Execute runs it first, so a click is judged by the
 * current state. Menu items pass clicks to their action and send their change reports up to the
 * top item.
 */
#include "Orvel.IDE.Actions.h"

#include "Orvel.Common.FileUtils.h"

namespace orvel {

TCustomAction::TCustomAction(std::string name, std::string category, std::string caption, TShortCut shortCut)
    : caption_(std::move(caption)), category_(std::move(category)), shortCut_(shortCut) {
    // Name belongs to the base class, so it cannot go in the initializer list.
    Name = std::move(name);
}

void TCustomAction::Changed() {
    if (OnChange) OnChange(*this);
}

void TCustomAction::SetCaption(std::string caption) {
    if (caption == caption_) return;
    caption_ = std::move(caption);
    Changed();
}

void TCustomAction::SetHint(std::string hint) {
    // Cleared even when the text is unchanged: a hint set from outside replaces the unavailable
    // text, and the next Update adds the reason to the new hint.
    unavailable_ = false;
    if (hint == hint_) return;
    hint_ = std::move(hint);
    Changed();
}

void TCustomAction::SetShortCut(TShortCut shortCut) {
    if (shortCut == shortCut_) return;
    shortCut_ = shortCut;
    Changed();
}

void TCustomAction::SetSecondaryShortCuts(const TShortCutList& list) {
    if (list == secondary_) return;
    secondary_ = list;
    Changed();
}

void TCustomAction::SetChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    Changed();
}

void TCustomAction::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Changed();
}

void TCustomAction::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Changed();
}

void TCustomAction::Update() {
    if (!OnExecute) {
        // Repeated on each pass, so enabling an action that has no execute handler lasts only
        // until the next Update.
        SetEnabled(false);
        // Never silently dead: the tool tip says why.
        if (!unavailable_) {
            std::string own = hint_;
            // The hint "Open" becomes "Open. Not available in this version"; an empty one becomes
            // the reason alone.
            SetHint(own.empty() ? std::string(cUnavailableHint) : own + ". " + cUnavailableHint);
            ownHint_ = std::move(own);
            // Must follow SetHint, which resets the flag; otherwise each pass would append the
            // reason again.
            unavailable_ = true;
        }
        return;
    }
    // A handler installed later enables the command and takes the reason away.
    if (unavailable_) {
        std::string own = std::move(ownHint_);
        SetHint(std::move(own));
        SetEnabled(true);
    }
    // Runs last, so the handler can overrule the enabling above.
    if (OnUpdate) OnUpdate(*this);
}

bool TCustomAction::Execute() {
    Update();
    if (!enabled_ || !OnExecute) return false;
    if (AutoCheck) SetChecked(!checked_);
    OnExecute(*this);
    return true;
}

TCustomAction& TActionList::Add(std::string name, std::string category, std::string caption, TShortCut shortCut) {
    actions_.push_back(
        std::make_unique<TCustomAction>(std::move(name), std::move(category), std::move(caption), shortCut));
    // The list holds pointers, so this reference stays valid as more actions are added.
    return *actions_.back();
}

TCustomAction* TActionList::Find(std::string_view name) const {
    for (const auto& a : actions_)
        if (SameText(a->Name, name)) return a.get();
    return nullptr;
}

void TActionList::UpdateAll() {
    // An update handler must not add actions to this list, since growing the vector would
    // invalidate the loop.
    for (const auto& a : actions_) a->Update();
}

TMenuItem::~TMenuItem() = default;

std::string TMenuItem::DisplayCaption() const {
    if (Caption.empty() && Action) return Action->Caption();
    return Caption;
}

TMenuItem& TMenuItem::Add(std::string caption, TCustomAction* action) {
    auto item = std::make_unique<TMenuItem>();
    item->Caption = std::move(caption);
    item->Action = action;
    // Linked before Changed runs, so a handler that walks the menu already finds the new item with
    // its parent.
    item->parent_ = this;
    items_.push_back(std::move(item));
    Changed();
    return *items_.back();
}

void TMenuItem::Delete(int index) {
    // An index out of range is ignored and reports nothing.
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    Changed();
}

void TMenuItem::Clear() {
    if (items_.empty()) return;
    items_.clear();
    Changed();
}

TMenuItem* TMenuItem::Find(std::string_view nameOrCaption) {
    // Name is compared ignoring case, the caption exactly. An item without a Name can match by
    // caption only.
    if ((!Name.empty() && SameText(Name, nameOrCaption)) || DisplayCaption() == nameOrCaption) return this;
    for (const auto& item : items_)
        if (TMenuItem* found = item->Find(nameOrCaption)) return found;
    return nullptr;
}

void TMenuItem::Click() {
    if (Action) {
        // A bound action takes precedence over OnClick and decides by its own enabled state.
        Action->Execute();
    } else if (OnClick && Enabled) {
        // The handler may rebuild the menu this item belongs to.
        std::function<void(TMenuItem&)> handler = OnClick;
        // Calling the copy keeps the running function alive even if the item, and OnClick with it,
        // is destroyed meanwhile.
        handler(*this);
    }
}

void TMenuItem::Changed() {
    TMenuItem* top = this;
    while (top->parent_) top = top->parent_;
    // Only the top item's handler is called, but it receives the item that changed; for Add,
    // Delete and Clear that is the parent of the entries.
    if (top->OnChange) top->OnChange(*this);
}

} // namespace orvel
