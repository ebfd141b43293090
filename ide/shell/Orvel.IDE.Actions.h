// Commands and menus without a window system: every command of a window is
// an action (caption, category, keys, checked, enabled, visible, an execute
// and an update handler); menus and pop-up menus are trees of items that
// either point at an action or carry their own caption and keys. The
// widgets mirror these objects and forward the user's clicks; everything
// that decides what a command does or whether it is available lives here,
// so tests drive commands without showing a window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.ShortCut.h"
#include "zodBase.h"

namespace orvel {

// What actions and menu items share: a name and a tag.
class TCommandComponent : public zod::TObject {
    ZOD_CLASS(TCommandComponent, zod::TObject)
public:
    std::string Name;
    int Tag = 0;
};

// What a command without a handler says it is.
inline constexpr const char* cUnavailableHint = "Not available in this version";

class TCustomAction : public TCommandComponent {
    ZOD_CLASS(TCustomAction, TCommandComponent)
public:
    using TActionEvent = std::function<void(TCustomAction&)>;

    TCustomAction() = default;
    TCustomAction(std::string name, std::string category, std::string caption, TShortCut shortCut = 0);

    const std::string& Caption() const noexcept { return caption_; }
    const std::string& Category() const noexcept { return category_; }
    const std::string& Hint() const noexcept { return hint_; }
    TShortCut ShortCut() const noexcept { return shortCut_; }
    const TShortCutList& SecondaryShortCuts() const noexcept { return secondary_; }
    bool Checked() const noexcept { return checked_; }
    bool Enabled() const noexcept { return enabled_; }
    bool Visible() const noexcept { return visible_; }

    void SetCaption(std::string caption);
    void SetCategory(std::string category) { category_ = std::move(category); }
    void SetHint(std::string hint);
    void SetShortCut(TShortCut shortCut);
    void SetSecondaryShortCuts(const TShortCutList& list);
    void SetChecked(bool checked);
    void SetEnabled(bool enabled);
    void SetVisible(bool visible);

    // A check action flips its Checked state before its handler runs.
    bool AutoCheck = false;
    // Its picture: a name of the freedesktop icon naming scheme ("" none).
    std::string ImageName;
    // Enabled while no update handler says otherwise; an action without an
    // execute handler is never enabled.
    TActionEvent OnExecute;
    TActionEvent OnUpdate;
    // Called after any change that the widgets show.
    std::function<void(TCustomAction&)> OnChange;

    // Runs the update handler (or disables an action without an execute
    // handler, whose hint then ends in cUnavailableHint).
    void Update();
    // Update, then, when enabled, the execute handler. True when it ran.
    bool Execute();

private:
    void Changed();

    std::string caption_;
    std::string category_;
    std::string hint_;
    // Disabled by Update for want of a handler; the hint says so, after the
    // action's own.
    bool unavailable_ = false;
    std::string ownHint_;
    TShortCut shortCut_ = 0;
    TShortCutList secondary_;
    bool checked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
};

// An owning list of actions in declaration order.
class TActionList {
public:
    TCustomAction& Add(std::string name, std::string category, std::string caption, TShortCut shortCut = 0);
    int Count() const noexcept { return static_cast<int>(actions_.size()); }
    TCustomAction& operator[](int index) const { return *actions_.at(static_cast<size_t>(index)); }
    // By name, ignoring case; null when none.
    TCustomAction* Find(std::string_view name) const;
    // The update pass of an idle moment.
    void UpdateAll();

    auto begin() const { return actions_.begin(); }
    auto end() const { return actions_.end(); }

private:
    std::vector<std::unique_ptr<TCustomAction>> actions_;
};

class TMenuItem : public TCommandComponent {
    ZOD_CLASS(TMenuItem, TCommandComponent)
public:
    TMenuItem() = default;
    ~TMenuItem() override;

    // The item's own caption; an item bound to an action shows the action's
    // caption when it has none of its own.
    std::string Caption;
    // The picture of an item of its own (a bound action brings its own).
    std::string ImageName;
    TCustomAction* Action = nullptr;
    TShortCut ShortCut = 0;
    bool Visible = true;
    bool Enabled = true;
    std::function<void(TMenuItem&)> OnClick;

    std::string DisplayCaption() const;
    bool IsSeparator() const { return Caption == "-"; }
    // Shown: the item's own flag and, when bound, the action's.
    bool IsShown() const { return Visible && (!Action || Action->Visible()); }

    // Appends a child and returns it.
    TMenuItem& Add(std::string caption, TCustomAction* action = nullptr);
    TMenuItem& AddAction(TCustomAction& action) { return Add({}, &action); }
    TMenuItem& AddSeparator() { return Add("-"); }
    void Delete(int index);
    void Clear();
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TMenuItem& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
    TMenuItem* Parent() const noexcept { return parent_; }
    // The first item of the subtree (depth first, this one included) whose
    // Name or display caption is the text; null when none.
    TMenuItem* Find(std::string_view nameOrCaption);

    // Runs the action (or OnClick).
    void Click();
    // Tells the widgets of the whole menu that something changed (the
    // top item's OnChange is called).
    void Changed();
    std::function<void(TMenuItem&)> OnChange;

private:
    TMenuItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> items_;
};

// A menu: its top item holds the entries. The main menu's top-level
// entries are the menu bar's menus.
class TMenu : public TCommandComponent {
    ZOD_CLASS(TMenu, TCommandComponent)
public:
    TMenuItem Items;
};
class TMainMenu : public TMenu {
    ZOD_CLASS(TMainMenu, TMenu)
};
class TPopupMenu : public TMenu {
    ZOD_CLASS(TPopupMenu, TMenu)
};

} // namespace orvel
