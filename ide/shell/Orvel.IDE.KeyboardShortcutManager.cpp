/*
 * Keeps keyboard shortcuts in a tree of categories and items found by caption, and moves the
 * values between that tree, the commands and an XML file. Registration walks an action list or a
 * menu, finds or creates the item, links the component and gives it the item's values at once.
 * Edits and loads change an item's current pair; ApplyShortcuts hands that pair to the linked
 * components and commits it, while ResetItems goes back to the applied pair. The tree holds plain
 * pointers, so components must be unregistered before they are destroyed.
 */
#include "Orvel.IDE.KeyboardShortcutManager.h"

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Files.h"
#include "zodErrors.h"

namespace orvel {

namespace {

// Ordinal order of the UTF-16 code units.
bool CaptionLess(const std::string& a, const std::string& b) {
    // Comparing the UTF-8 bytes would give another order: a character above U+FFFF starts with a
    // surrogate (0xD800 to 0xDBFF) and so sorts before U+E000 here, but after it as UTF-8.
    zod::UnicodeString ua(a), ub(b);
    return ua.view() < ub.view();
}

// A missing child gives an empty string, because pugixml answers a null node whose text is "".
std::string ChildText(pugi::xml_node element, const char* name) {
    return TrimBlanks(element.child(name).text().get());
}

// Adding and removing both go through this, so they look for the same key: "&File" gives "File",
// while "" and "&" both give the caption for no category.
std::string CategoryCaption(std::string_view category) {
    std::string caption = StripAmpersands(category);
    return caption.empty() ? std::string(cNoCategoryCaption) : caption;
}

} // namespace

// Drops each ampersand, not just the accelerator mark: "Save &as..." becomes "Save as...", and a
// doubled "&&" disappears too.
std::string StripAmpersands(std::string_view caption) {
    std::string text(caption);
    std::erase(text, '&');
    return text;
}

void ApplyShortcutItem(IKeyboardShortcutItem& item, TCommandComponent* component) {
    if (auto* action = zod::As<TCustomAction>(component)) {
        action->SetShortCut(item.GetShortcut());
        action->SetSecondaryShortCuts(item.GetSecondaryShortcuts());
    } else if (auto* menuItem = zod::As<TMenuItem>(component)) {
        // Changed() is called only for a real difference, so applying the same shortcuts again
        // does not disturb the menu.
        if (menuItem->ShortCut != item.GetShortcut()) {
            menuItem->ShortCut = item.GetShortcut();
            menuItem->Changed();
        }
    }
}

// ---------------------------------------------------------------------------
// Item

TKeyboardShortcutItem::TKeyboardShortcutItem(std::string caption, const TShortCutList* secondary, TShortCut shortCut)
    : caption_(std::move(caption)), applied_(shortCut), current_(shortCut) {
    // With a null or empty list both secondary lists stay empty. Either way the applied and
    // current pairs start equal, so a new item does not count as modified.
    if (secondary && secondary->Count() > 0) {
        appliedSecondary_ = *secondary;
        currentSecondary_ = *secondary;
    }
}

// The secondary lists are compared by their text, so the same keys in another order count as a
// change.
bool TKeyboardShortcutItem::IsModified() {
    return current_ != applied_ || currentSecondary_.Text() != appliedSecondary_.Text();
}

// Takes out one link, the first. A component that was added twice needs two calls before the item
// lets go of it.
void TKeyboardShortcutItem::RemoveComponent(TCommandComponent* component) {
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
}

// Changes only the item's own record; ApplyShortcuts calls it after the components have received
// the current values.
void TKeyboardShortcutItem::CommitChanges() {
    applied_ = current_;
    appliedSecondary_ = currentSecondary_;
}

void TKeyboardShortcutItem::RevertChanges() {
    current_ = applied_;
    currentSecondary_ = appliedSecondary_;
}

bool TKeyboardShortcutItem::LoadFromXml(pugi::xml_node element) {
    caption_ = ChildText(element, "Caption");
    int32_t value = 0;
    // Text that is no number, or a number outside 0 to 65535, becomes 0, meaning no shortcut:
    // "70000" would otherwise be cut to 4464 by the cast. Only the current value is set; the
    // applied one follows at the next commit.
    current_ = TextToInteger(ChildText(element, "Shortcut"), value) && value >= 0 && value <= 0xFFFF
                   ? static_cast<TShortCut>(value)
                   : 0;
    if (pugi::xml_node secondary = element.child("Secondary")) {
        currentSecondary_.Clear();
        for (pugi::xml_node s = secondary.child("Shortcut"); s; s = s.next_sibling("Shortcut"))
            currentSecondary_.Add(TrimBlanks(s.text().get()));
    }
    return true;
}

// Writes the current pair, whether it was applied or not. The shortcut goes out as a decimal
// number, the form LoadFromXml reads back.
void TKeyboardShortcutItem::SaveToXml(pugi::xml_node element) {
    element.append_child("Caption").text().set(caption_.c_str());
    element.append_child("Shortcut").text().set(std::to_string(current_).c_str());
    if (currentSecondary_.Count() > 0) {
        pugi::xml_node secondary = element.append_child("Secondary");
        for (const std::string& line : currentSecondary_.Lines())
            secondary.append_child("Shortcut").text().set(line.c_str());
    }
}

// ---------------------------------------------------------------------------
// Category

zod::RefPtr<IKeyboardShortcutItem> TKeyboardShortcutCategory::FindItem(std::string_view caption) {
    for (const auto& item : items_)
        if (SameText(item->GetCaption(), caption)) return item;
    return nullptr;
}

// Sorting after each insertion keeps the list in caption order. The sort is stable, so captions
// that compare equal stay in the order they arrived.
void TKeyboardShortcutCategory::Insert(zod::RefPtr<TKeyboardShortcutItem> item) {
    items_.push_back(std::move(item));
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return CaptionLess(a->GetCaption(), b->GetCaption()); });
}

zod::RefPtr<IKeyboardShortcutItem> TKeyboardShortcutCategory::AddItem(TCommandComponent* component,
                                                                      std::string_view caption,
                                                                      const TShortCutList* secondary,
                                                                      TShortCut shortCut) {
    std::string name = StripAmpersands(caption);
    zod::RefPtr<IKeyboardShortcutItem> item = FindItem(name);
    // The shortcut values passed in serve only to create an item. One that exists keeps its own
    // values and merely gains the component, which is how a user's choice outlives the program's
    // defaults.
    if (!item) {
        auto created = zod::MakeRef<TKeyboardShortcutItem>(name, secondary, shortCut);
        // The shared reference is taken before the move below, which empties created.
        item = created;
        Insert(std::move(created));
    }
    item->AddComponent(component);
    return item;
}

void TKeyboardShortcutCategory::RemoveItemComponent(TCommandComponent* component, std::string_view caption) {
    // Only the link goes; the item and its shortcuts stay. An unknown caption is ignored.
    if (zod::RefPtr<IKeyboardShortcutItem> item = FindItem(StripAmpersands(caption))) item->RemoveComponent(component);
}

// The two flags let the configuration load in two steps: first the caption alone, to find out
// which category is meant, then the items into the category that was found or inserted.
bool TKeyboardShortcutCategory::LoadFromXml(pugi::xml_node element, bool readCaption, bool readItems) {
    if (readCaption) caption_ = StripAmpersands(ChildText(element, "Caption"));
    if (!readItems) return true;
    for (pugi::xml_node e = element.child("Item"); e; e = e.next_sibling("Item")) {
        // A scratch item is read first, because its caption decides whether the entry belongs to
        // an item already here.
        auto fresh = zod::MakeRef<TKeyboardShortcutItem>();
        fresh->LoadFromXml(e);
        zod::RefPtr<IKeyboardShortcutItem> found = FindItem(fresh->GetCaption());
        if (!found) {
            // A command that is not (or no longer) registered: kept, and
            // written back at the next save.
            Insert(std::move(fresh));
        } else if (auto* ex = zod::Supports<IKeyboardShortcutItemEx>(found.get())) {
            // The existing item reads the element itself instead of being replaced, so it keeps
            // its linked components and its applied pair.
            ex->LoadFromXml(e);
        }
    }
    return true;
}

void TKeyboardShortcutCategory::SaveToXml(pugi::xml_node element) {
    element.append_child("Caption").text().set(caption_.c_str());
    for (const auto& item : items_) item->SaveToXml(element.append_child("Item"));
}

// ---------------------------------------------------------------------------
// Configuration

TKeyboardShortcutCategory* TKeyboardShortcutConfig::Find(std::string_view caption) {
    for (const auto& c : categories_)
        if (SameText(c->GetCaption(), caption)) return c.get();
    return nullptr;
}

zod::RefPtr<IKeyboardShortcutCategory> TKeyboardShortcutConfig::FindCategory(std::string_view caption) {
    return zod::RefPtr<IKeyboardShortcutCategory>::Share(Find(caption));
}

// The list holds references, so sorting moves those and not the categories; raw pointers got from
// Find stay good.
void TKeyboardShortcutConfig::Insert(zod::RefPtr<TKeyboardShortcutCategory> category) {
    categories_.push_back(std::move(category));
    std::stable_sort(categories_.begin(), categories_.end(),
                     [](const auto& a, const auto& b) { return CaptionLess(a->GetCaption(), b->GetCaption()); });
}

zod::RefPtr<IKeyboardShortcutItem> TKeyboardShortcutConfig::AddItem(TCommandComponent* component,
                                                                    std::string_view category,
                                                                    const TShortCutList* secondary,
                                                                    TShortCut shortCut, std::string_view caption) {
    std::string name = CategoryCaption(category);
    TKeyboardShortcutCategory* found = Find(name);
    if (!found) {
        auto created = zod::MakeRef<TKeyboardShortcutCategory>(name);
        // The raw pointer is taken before the move and stays valid, since categories_ now holds
        // the reference.
        found = created.get();
        Insert(std::move(created));
    }
    return found->AddItem(component, caption, secondary, shortCut);
}

void TKeyboardShortcutConfig::RemoveItemComponent(TCommandComponent* component, std::string_view category,
                                                  std::string_view caption) {
    if (TKeyboardShortcutCategory* found = Find(CategoryCaption(category)))
        found->RemoveItemComponent(component, caption);
}

bool TKeyboardShortcutConfig::LoadFromXml(pugi::xml_node element) {
    for (pugi::xml_node e = element.child("Category"); e; e = e.next_sibling("Category")) {
        auto fresh = zod::MakeRef<TKeyboardShortcutCategory>();
        fresh->LoadFromXml(e, true, false);
        // A blank caption ends the load with false, and LoadFromFile then applies nothing to the
        // components.
        if (TrimBlanks(fresh->GetCaption()).empty()) return false;
        TKeyboardShortcutCategory* target = Find(fresh->GetCaption());
        if (!target) {
            target = fresh.get();
            // Passes a copy of the reference, so fresh still holds the category that target points
            // to.
            Insert(fresh);
        }
        target->LoadFromXml(e, false, true);
    }
    return true;
}

void TKeyboardShortcutConfig::SaveToXml(pugi::xml_node element) {
    for (const auto& c : categories_) c->SaveToXml(element.append_child("Category"));
}

// ---------------------------------------------------------------------------
// Manager

namespace {

// The registration walk over a menu: leaves that are no separators, carry
// no tag, are visible and are not bound to an action (the action's own
// registration covers those). Sub-menus are walked whatever their state.
template <class F> void WalkMenu(TMenuItem& item, const std::string& category, F&& visit) {
    // Registering and unregistering walk with the same tests. A leaf's caption, tag, visibility
    // and action must therefore be the same at both times, or its link stays behind in the
    // configuration.
    for (int i = 0; i < item.Count(); ++i) {
        TMenuItem& child = item[i];
        if (child.Count() > 0) {
            // Only the outermost sub-menu names the category when none was given: a leaf under
            // "File", then "New", is filed under "File". Leaves directly in the root keep the
            // empty category, which AddItem replaces with the caption for none.
            WalkMenu(child, category.empty() ? child.DisplayCaption() : category, visit);
            continue;
        }
        if (child.Action || child.IsSeparator() || child.Tag != 0 || !child.Visible) continue;
        visit(child, category);
    }
}

} // namespace

TKeyboardShortcutManager::TKeyboardShortcutManager() : config_(zod::MakeRef<TKeyboardShortcutConfig>()) {}

// AddItem finds or creates, so there is an item to dereference below in either case.
void TKeyboardShortcutManager::RegisterComponent(TCommandComponent* component, std::string_view category,
                                                 const TShortCutList* secondary, TShortCut shortCut,
                                                 std::string_view caption) {
    zod::RefPtr<IKeyboardShortcutItem> item = config_->AddItem(component, category, secondary, shortCut, caption);
    // An item that existed already (read from the file, or registered by an
    // earlier frame) gives the component the user's values.
    ApplyShortcutItem(*item, component);
}

void TKeyboardShortcutManager::UnregisterComponent(TCommandComponent* component, std::string_view category,
                                                   std::string_view caption) {
    config_->RemoveItemComponent(component, category, caption);
}

void TKeyboardShortcutManager::RegisterActions(TActionList& actions) {
    for (const auto& a : actions) {
        // A nonzero tag keeps an action out; UnregisterActions makes the same test.
        if (a->Tag != 0) continue;
        // A local copy of the defaults, whose address stays good while the call below sets the
        // action's own list.
        TShortCutList secondary = a->SecondaryShortCuts();
        RegisterComponent(a.get(), a->Category(), &secondary, a->ShortCut(), a->Caption());
    }
}

// The empty category makes each top-level sub-menu's caption the category of its leaves.
void TKeyboardShortcutManager::RegisterMainMenu(TMainMenu& menu) { RegisterMenu(menu, {}); }

void TKeyboardShortcutManager::RegisterMenu(TMenu& menu, std::string_view category) {
    WalkMenu(menu.Items, std::string(category), [&](TMenuItem& leaf, const std::string& cat) {
        RegisterComponent(&leaf, cat, nullptr, leaf.ShortCut, leaf.Caption);
    });
}

// The item is found again by category and caption, so an action's must not change, apart from case
// and ampersands, while it is registered.
void TKeyboardShortcutManager::UnregisterActions(TActionList& actions) {
    for (const auto& a : actions)
        if (a->Tag == 0) UnregisterComponent(a.get(), a->Category(), a->Caption());
}

void TKeyboardShortcutManager::UnregisterMainMenu(TMainMenu& menu) { UnregisterMenu(menu, {}); }

void TKeyboardShortcutManager::UnregisterMenu(TMenu& menu, std::string_view category) {
    WalkMenu(menu.Items, std::string(category),
             [&](TMenuItem& leaf, const std::string& cat) { UnregisterComponent(&leaf, cat, leaf.Caption); });
}

void TKeyboardShortcutManager::ApplyShortcuts() {
    for (const auto& category : config_->Categories()) {
        for (int i = 0; i < category->GetCount(); ++i) {
            zod::RefPtr<IKeyboardShortcutItem> item = category->GetItems(i);
            // Items in the configuration are TKeyboardShortcutItem objects, which implement both
            // interfaces, so the result is used without a test.
            auto* ex = zod::Supports<IKeyboardShortcutItemEx>(item.get());
            // A copy: applying may not change the list, but a component's
            // handler might register another.
            std::vector<TCommandComponent*> components = ex->GetComponents();
            for (TCommandComponent* c : components) ApplyShortcutItem(*item, c);
            // Commit comes last: from here on the applied pair again says what the components
            // carry, and IsModified answers false.
            ex->CommitChanges();
        }
    }
}

// No component is touched, because the components still carry the applied values that the items go
// back to.
void TKeyboardShortcutManager::ResetItems() {
    for (const auto& category : config_->Categories())
        for (int i = 0; i < category->GetCount(); ++i)
            zod::Supports<IKeyboardShortcutItemEx>(category->GetItems(i).get())->RevertChanges();
}

// Saves the current values, including those not yet applied. The two caught exception kinds become
// false; others pass through to the caller.
bool TKeyboardShortcutManager::SaveToFile(const std::string& fileName) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = document.append_child(cXmlRootName);
    config_->SaveToXml(root.append_child("Keyboard_Shortcuts"));
    try {
        SaveXmlFile(document, fileName);
    } catch (const zod::EOSError&) {
        return false;
    } catch (const zod::EStreamError&) {
        return false;
    }
    return true;
}

// False for a file that does not load, for a root without the "Keyboard_Shortcuts" element, and
// for a category with a blank caption. The name of the root element is not checked.
bool TKeyboardShortcutManager::LoadFromFile(const std::string& fileName) {
    pugi::xml_document document;
    if (!TryLoadXmlDocument(fileName, document)) return false;
    pugi::xml_node shortcuts = document.document_element().child("Keyboard_Shortcuts");
    if (!shortcuts) return false;
    bool result = config_->LoadFromXml(shortcuts);
    // Components registered before the load get the new values here; those registered later get
    // them from RegisterComponent.
    if (result) ApplyShortcuts();
    return result;
}

} // namespace orvel
