// What the preferences dialog decides, without a window: the checks of its
// digits-only fields, the texts of its sliders, the compare program it
// proposes, the working list of screen-size presets with its five
// commands, and the keyboard page over the live shortcut items. The window
// (TfrmPreferences) shows these and forwards the user's input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Orvel.IDE.Presets.h"
#include "Orvel.IDE.Prompt.h"
#include "Orvel.Service.KeyboardShortcutManager.h"

namespace orvel {

// "Immediate" for position 0, else position × 500 followed by " m.sec".
std::string UpdateIntervalText(int position);

// A field that takes digits only, as the dialog checks it before OK
// writes anything.
struct TDigitsField {
    std::string Name; // as the message names it
    std::string Text;
    int32_t Min = 0;
    int32_t Max = 0;
};

// The position of the first field that is empty, holds anything but the
// digits 0 to 9 or lies outside its range, with the message that names it;
// -1 (and no message) when every field is good.
int CheckDigitsFields(const std::vector<TDigitsField>& fields, std::string& message);
// The number of a field that passed the check.
int32_t DigitsFieldValue(const std::string& text);

// A compare program to propose when none is set: the first of a short
// table of known programs found in one of the folders of `path` (a PATH
// value), with its own arguments for the editor file "$1" and the disk file
// "$2"; empty when none is found.
std::string FindCompareProgram(const std::string& path);
// A path as a command line's program: in double quotes when it holds a blank.
std::string QuoteProgramPath(const std::string& path);

// The "Layout" page: a working copy of the presets, written only on OK.
// Add and Edit ask through the prompt's size-preset dialog and check the
// answer completely before they change anything.
class TPresetsEditor {
public:
    static constexpr const char* cDuplicateName = "A preset with the new name already exists!";
    static constexpr const char* cWidthTooSmall = "Width must be at least 100 pixels";
    static constexpr const char* cHeightTooSmall = "Height must be at least 100 pixels";
    static constexpr const char* cAddFailed = "Failed to add preset, system threw exception: %s";
    static constexpr int32_t cMinimumSize = 100;

    explicit TPresetsEditor(IPrompt& prompt) : prompt_(prompt) {}

    TIDEPresetSizes Presets;
    int Selected = -1;

    // A file that is missing or fails to load leaves the list empty.
    void Load(const std::string& fileName);
    void Save(const std::string& fileName) const;
    // The list as the page shows it ("%s (%d x %d)").
    std::vector<std::string> Texts() const;

    bool HasSelection() const { return Selected >= 0 && Selected < Presets.Count(); }
    bool CanMoveUp() const { return HasSelection() && Selected > 0; }
    bool CanMoveDown() const { return HasSelection() && Selected + 1 < Presets.Count(); }

    // True when a preset was added (and selected) / changed.
    bool Add();
    bool Edit();
    void Delete();
    void MoveUp();
    void MoveDown();

private:
    // The width and height of an answer; false (after the message) when
    // one is too small, or, where numbers are required, no number.
    bool CheckSize(const TPresetSizeRequest& answer, bool numbersRequired, int32_t& width, int32_t& height,
                   bool& widthIsNumber, bool& heightIsNumber);

    IPrompt& prompt_;
};

// The "Keyboard" page over the live items of the shortcut configuration:
// edits change the items at once; Apply gives them to the menus and
// actions, Reset undoes every edit not yet applied.
class TShortcutEditor {
public:
    static constexpr const char* cConflict = "Shortcut conflicts with %s, %s";

    explicit TShortcutEditor(zod::RefPtr<IKeyboardShortcutManager> manager);

    // The categories' captions in configuration order.
    std::vector<std::string> Categories() const;
    int Category = -1;
    // The item captions of the chosen category.
    std::vector<std::string> Commands;
    int Command = -1;
    zod::RefPtr<IKeyboardShortcutItem> Chosen;
    // The chosen command's action hint; empty for a menu item.
    std::string Hint;
    // The conflict line; empty: hidden.
    std::string Conflict;

    // Fills the commands, forgets the chosen command, hides the conflict line.
    void SelectCategory(int index);
    void SelectCommand(int index);
    // The chosen item's primary shortcut, 0 when none is chosen.
    TShortCut Shortcut() const;
    // Stores into the chosen item at once (nothing without one).
    void SetShortcut(TShortCut key);
    void CheckShortcutConflict();

    void Apply();
    void Reset();

private:
    zod::RefPtr<IKeyboardShortcutManager> manager_;
};

} // namespace orvel
