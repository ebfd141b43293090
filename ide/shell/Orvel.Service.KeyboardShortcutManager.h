// The one registry of keyboard-bindable commands: actions of action lists
// and the leaf items of menus, grouped in categories, each command with its
// primary and secondary shortcuts. Windows register their commands when
// they are built; the preferences dialog edits the values; the main window
// loads and saves "keyboard_shortcuts.xml".
#pragma once

#include <string>
#include <string_view>

#include "Orvel.Common.ShortCut.h"
#include "zodBase.h"

namespace orvel {

class TActionList;
class TCommandComponent;
class TMainMenu;
class TMenu;

class IKeyboardShortcutItem : public virtual zod::IInterface {
public:
    virtual std::string GetCaption() = 0;
    // The current values differ from those the components carry.
    virtual bool IsModified() = 0;
    // The current secondary list itself; callers edit it in place.
    virtual TShortCutList& GetSecondaryShortcuts() = 0;
    virtual TShortCut GetShortcut() = 0;
    virtual TCommandComponent* GetComponent(int index) = 0;
    virtual int GetComponentCount() = 0;
    virtual void SetShortcut(TShortCut value) = 0;
    // Appends without a duplicate check.
    virtual void AddComponent(TCommandComponent* component) = 0;
    // Removes the first occurrence.
    virtual void RemoveComponent(TCommandComponent* component) = 0;
};

class IKeyboardShortcutCategory : public virtual zod::IInterface {
public:
    virtual std::string GetCaption() = 0;
    virtual zod::RefPtr<IKeyboardShortcutItem> GetItems(int index) = 0;
    virtual int GetCount() = 0;
    // Ignoring case; the caption as given ("&" is not removed).
    virtual zod::RefPtr<IKeyboardShortcutItem> FindItem(std::string_view caption) = 0;
};

class IKeyboardShortcutConfig : public virtual zod::IInterface {
public:
    virtual zod::RefPtr<IKeyboardShortcutCategory> GetCategory(int index) = 0;
    virtual int GetCount() = 0;
    virtual zod::RefPtr<IKeyboardShortcutCategory> FindCategory(std::string_view caption) = 0;
};

class IKeyboardShortcutManager : public virtual zod::IInterface {
public:
    virtual zod::RefPtr<IKeyboardShortcutConfig> GetConfig() = 0;
    virtual void RegisterActions(TActionList& actions) = 0;
    // Each leaf's category is the caption of its top-level menu.
    virtual void RegisterMainMenu(TMainMenu& menu) = 0;
    virtual void RegisterMenu(TMenu& menu, std::string_view category) = 0;
    // Editor controls carry their own keys; registering one does nothing.
    virtual void RegisterEditor(void* editor) = 0;
    // Every item's current values go to its components and become the
    // applied values.
    virtual void ApplyShortcuts() = 0;
    // Every item's current values go back to the applied ones.
    virtual void ResetItems() = 0;
    virtual void UnregisterActions(TActionList& actions) = 0;
    virtual void UnregisterMainMenu(TMainMenu& menu) = 0;
    virtual void UnregisterMenu(TMenu& menu, std::string_view category) = 0;
    virtual void UnregisterEditor(void* editor) = 0;
    // False when the file cannot be created.
    virtual bool SaveToFile(const std::string& fileName) = 0;
    // False for a missing or unreadable file, a missing "Keyboard_Shortcuts"
    // element or a category without caption; on success the values are
    // applied.
    virtual bool LoadFromFile(const std::string& fileName) = 0;
};

} // namespace orvel
