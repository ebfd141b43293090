// The keyboard shortcut manager's classes. Categories in the configuration
// and items in a category stay sorted by caption (ordinal, case-sensitive,
// by UTF-16 code units); lookups ignore case; nothing is ever removed, so a
// stored item whose command is gone survives in the file.
//
// An item holds two pairs of values: the applied pair is what its linked
// components carry, the current pair what the user chose and has not yet
// applied.
#pragma once

#include <vector>

#include <pugixml.hpp>

#include "Orvel.IDE.Actions.h"
#include "Orvel.Service.KeyboardShortcutManager.h"

namespace orvel {

// Commands without a category (snippets panel, unit structure view) are
// kept under this caption, so that a saved file, which cannot hold a
// category without caption, loads again.
inline constexpr const char* cNoCategoryCaption = "(No category)";

// The side of an item meant for the manager and the categories: committing, reverting, storage and
// the component list. They reach it from the public item interface through zod::Supports.
class IKeyboardShortcutItemEx : public virtual zod::IInterface {
public:
    virtual void CommitChanges() = 0;
    // The live list, not a copy. Code that calls into components while walking it should copy it
    // first, as ApplyShortcuts does, since a registration may make the vector grow.
    virtual std::vector<TCommandComponent*>& GetComponents() = 0;
    // Sets the caption and the current values only, so the item can still be reverted until it is
    // committed.
    virtual bool LoadFromXml(pugi::xml_node element) = 0;
    virtual void RevertChanges() = 0;
    virtual void SaveToXml(pugi::xml_node element) = 0;
};

// What the configuration needs from a category beyond looking items up: linking components and
// reading or writing its element.
class IKeyboardShortcutCategoryEx : public virtual zod::IInterface {
public:
    // Finds or creates the item for the caption; the shortcuts given count only when it is
    // created.
    virtual zod::RefPtr<IKeyboardShortcutItem> AddItem(TCommandComponent* component, std::string_view caption,
                                                       const TShortCutList* secondary, TShortCut shortCut) = 0;
    virtual void RemoveItemComponent(TCommandComponent* component, std::string_view caption) = 0;
    // Either part can be skipped. With readItems false the items are left alone, and with
    // readCaption false the category keeps its name.
    virtual bool LoadFromXml(pugi::xml_node element, bool readCaption, bool readItems) = 0;
    virtual void SaveToXml(pugi::xml_node element) = 0;
};

// Works one level above the category: picks or creates the category, then passes the call on.
class IKeyboardShortcutConfigEx : public virtual zod::IInterface {
public:
    // The caption comes last here but second in the category's AddItem. Both texts have the same
    // type, so swapped arguments would compile and file the command in the wrong place.
    virtual zod::RefPtr<IKeyboardShortcutItem> AddItem(TCommandComponent* component, std::string_view category,
                                                       const TShortCutList* secondary, TShortCut shortCut,
                                                       std::string_view caption) = 0;
    virtual bool LoadFromXml(pugi::xml_node element) = 0;
    virtual void RemoveItemComponent(TCommandComponent* component, std::string_view category,
                                     std::string_view caption) = 0;
    virtual void SaveToXml(pugi::xml_node element) = 0;
};

// One command's shortcuts, shared by the components registered under the same category and
// caption. Edits go to the current pair and reach the components when the manager applies them.
class TKeyboardShortcutItem final : public zod::TInterfacedSelfObject,
                                    public IKeyboardShortcutItem,
                                    public IKeyboardShortcutItemEx {
    ZOD_CLASS(TKeyboardShortcutItem, zod::TInterfacedSelfObject)
public:
    // For reading from XML: LoadFromXml fills in the caption and the current values, while the
    // applied shortcut stays 0 until the first commit.
    TKeyboardShortcutItem() = default;
    TKeyboardShortcutItem(std::string caption, const TShortCutList* secondary, TShortCut shortCut);

    std::string GetCaption() override { return caption_; }
    bool IsModified() override;
    // A reference to the current list, so a caller edits it in place without a setter. IsModified
    // then sees the difference from the applied list.
    TShortCutList& GetSecondaryShortcuts() override { return currentSecondary_; }
    TShortCut GetShortcut() override { return current_; }
    // An index out of range raises std::out_of_range. A negative one does too, since the cast
    // turns it into a huge number.
    TCommandComponent* GetComponent(int index) override { return components_.at(static_cast<size_t>(index)); }
    int GetComponentCount() override { return static_cast<int>(components_.size()); }
    // Components do not see the new value until ApplyShortcuts runs.
    void SetShortcut(TShortCut value) override { current_ = value; }
    // Duplicates are not filtered, so each call should be matched by one RemoveComponent.
    void AddComponent(TCommandComponent* component) override { components_.push_back(component); }
    void RemoveComponent(TCommandComponent* component) override;

    void CommitChanges() override;
    std::vector<TCommandComponent*>& GetComponents() override { return components_; }
    bool LoadFromXml(pugi::xml_node element) override;
    void RevertChanges() override;
    void SaveToXml(pugi::xml_node element) override;

private:
    // Compared without regard to case when an item is looked up, and by code units when items are
    // sorted.
    std::string caption_;
    // A component must be taken out before it is destroyed, because ApplyShortcuts follows these
    // pointers.
    std::vector<TCommandComponent*> components_; // not owned; may repeat
    TShortCutList appliedSecondary_;
    TShortCut applied_ = 0;
    // This pair is what gets edited, loaded and saved; the applied pair changes only in the
    // constructor and in CommitChanges.
    TShortCutList currentSecondary_;
    TShortCut current_ = 0;
};

// A named, sorted list of items with one item per caption, ignoring case, as long as items enter
// through AddItem and LoadFromXml, which both look before they insert.
class TKeyboardShortcutCategory final : public zod::TInterfacedSelfObject,
                                        public IKeyboardShortcutCategory,
                                        public IKeyboardShortcutCategoryEx {
    ZOD_CLASS(TKeyboardShortcutCategory, zod::TInterfacedSelfObject)
public:
    // Takes the caption as it is; ampersands are removed by the callers.
    explicit TKeyboardShortcutCategory(std::string caption = {}) : caption_(std::move(caption)) {}

    std::string GetCaption() override { return caption_; }
    // Positions follow the sort order, so an index may mean another item after an insertion.
    zod::RefPtr<IKeyboardShortcutItem> GetItems(int index) override { return items_.at(static_cast<size_t>(index)); }
    int GetCount() override { return static_cast<int>(items_.size()); }
    zod::RefPtr<IKeyboardShortcutItem> FindItem(std::string_view caption) override;

    zod::RefPtr<IKeyboardShortcutItem> AddItem(TCommandComponent* component, std::string_view caption,
                                               const TShortCutList* secondary, TShortCut shortCut) override;
    void RemoveItemComponent(TCommandComponent* component, std::string_view caption) override;
    bool LoadFromXml(pugi::xml_node element, bool readCaption, bool readItems) override;
    void SaveToXml(pugi::xml_node element) override;

private:
    // Does not look for an equal caption; the callers have done so.
    void Insert(zod::RefPtr<TKeyboardShortcutItem> item);

    std::string caption_;
    std::vector<zod::RefPtr<TKeyboardShortcutItem>> items_;
};

// The root of the tree and the object that is saved. It owns the categories, which own their
// items.
class TKeyboardShortcutConfig final : public zod::TInterfacedSelfObject,
                                      public IKeyboardShortcutConfig,
                                      public IKeyboardShortcutConfigEx {
    ZOD_CLASS(TKeyboardShortcutConfig, zod::TInterfacedSelfObject)
public:
    zod::RefPtr<IKeyboardShortcutCategory> GetCategory(int index) override {
        return categories_.at(static_cast<size_t>(index));
    }
    int GetCount() override { return static_cast<int>(categories_.size()); }
    zod::RefPtr<IKeyboardShortcutCategory> FindCategory(std::string_view caption) override;

    zod::RefPtr<IKeyboardShortcutItem> AddItem(TCommandComponent* component, std::string_view category,
                                               const TShortCutList* secondary, TShortCut shortCut,
                                               std::string_view caption) override;
    bool LoadFromXml(pugi::xml_node element) override;
    void RemoveItemComponent(TCommandComponent* component, std::string_view category,
                             std::string_view caption) override;
    void SaveToXml(pugi::xml_node element) override;

    // Gives the manager the concrete classes without a copy. The reference is to the live list, so
    // nothing may be inserted while a loop runs over it.
    const std::vector<zod::RefPtr<TKeyboardShortcutCategory>>& Categories() const { return categories_; }

private:
    // A borrowed pointer, or null when no category has that caption.
    TKeyboardShortcutCategory* Find(std::string_view caption);
    void Insert(zod::RefPtr<TKeyboardShortcutCategory> category);

    std::vector<zod::RefPtr<TKeyboardShortcutCategory>> categories_;
};

// Turns whole action lists and menus into single registrations, and moves values between the
// configuration, the components and the file.
class TKeyboardShortcutManager final : public zod::TInterfacedSelfObject, public IKeyboardShortcutManager {
    ZOD_CLASS(TKeyboardShortcutManager, zod::TInterfacedSelfObject)
public:
    TKeyboardShortcutManager();

    zod::RefPtr<IKeyboardShortcutConfig> GetConfig() override { return config_; }
    void RegisterActions(TActionList& actions) override;
    void RegisterMainMenu(TMainMenu& menu) override;
    void RegisterMenu(TMenu& menu, std::string_view category) override;
    void RegisterEditor(void*) override {}
    void ApplyShortcuts() override;
    void ResetItems() override;
    void UnregisterActions(TActionList& actions) override;
    void UnregisterMainMenu(TMainMenu& menu) override;
    void UnregisterMenu(TMenu& menu, std::string_view category) override;
    void UnregisterEditor(void*) override {}
    bool SaveToFile(const std::string& fileName) override;
    bool LoadFromFile(const std::string& fileName) override;

private:
    // Links the component and at once overwrites its shortcuts with the item's, so registering may
    // change the keys a command came with.
    void RegisterComponent(TCommandComponent* component, std::string_view category,
                           const TShortCutList* secondary, TShortCut shortCut, std::string_view caption);
    void UnregisterComponent(TCommandComponent* component, std::string_view category, std::string_view caption);

    // Made in the constructor and not replaced afterwards, so a reference from GetConfig stays the
    // configuration in use, even across LoadFromFile.
    zod::RefPtr<TKeyboardShortcutConfig> config_;
};

// Gives a component an item's current values: an action its shortcut and a
// copy of the secondary list, a menu item its shortcut; anything else is
// left alone.
void ApplyShortcutItem(IKeyboardShortcutItem& item, TCommandComponent* component);
// The caption without any "&".
std::string StripAmpersands(std::string_view caption);

} // namespace orvel
