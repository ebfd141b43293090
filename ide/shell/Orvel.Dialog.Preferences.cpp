/*
 * Checks typed values and edits presets and shortcuts in memory, asking the user only through the
 * prompt. The free functions turn field text into numbers or messages and propose a compare
 * command line. TPresetsEditor works on its own Presets: Load comes first, then the edits, then
 * Save, and its methods leave Selected at an existing entry or at -1. TShortcutEditor goes from
 * the top down: SelectCategory fills Commands, SelectCommand takes Chosen from that category, and
 * SetShortcut writes into this shared item and looks for a conflict again.
 */
#include "Orvel.Dialog.Preferences.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <sstream>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Actions.h"

namespace orvel {

namespace {

// The inserted text is not searched again, so a "%s" typed by the user stays as it is. Without a
// match the text comes back unchanged.
std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// A whole number, as the platform's conversion reads it: blanks around it
// are allowed, a sign too; anything else (or a number out of range) is none.
bool toInteger(const std::string& text, int32_t& value) {
    std::string t = TrimBlanks(text);
    // std::from_chars takes a minus but no plus sign, so "+5" has to become "5" first.
    if (!t.empty() && t.front() == '+') t.erase(0, 1);
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The conversion must use up the whole text: "12px" yields 12 but stops at the "p" and is
    // refused.
    return ec == std::errc() && end == t.data() + t.size();
}

std::string conversionError(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

} // namespace

std::string UpdateIntervalText(int position) {
    // Position 3 gives "1500 m.sec".
    return position == 0 ? "Immediate" : std::to_string(position * 500) + " m.sec";
}

int CheckDigitsFields(const std::vector<TDigitsField>& fields, std::string& message) {
    message.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
        const TDigitsField& f = fields[i];
        // Nine digits reach at most 999999999, which fits int32_t. A longer text could overflow,
        // and DigitsFieldValue would then return 0, which may lie inside the field's range.
        bool good = !f.Text.empty() && f.Text.size() <= 9 &&
                    f.Text.find_first_not_of("0123456789") == std::string::npos;
        if (good) {
            int32_t value = DigitsFieldValue(f.Text);
            good = value >= f.Min && value <= f.Max;
        }
        if (!good) {
            message = f.Name + " must be a number from " + std::to_string(f.Min) + " to " + std::to_string(f.Max) + ".";
            return static_cast<int>(i);
        }
    }
    return -1;
}

int32_t DigitsFieldValue(const std::string& text) {
    int32_t value = 0;
    // 0 also stands for text that is no number, so a caller can't tell the two apart without
    // checking the field first.
    return toInteger(text, value) ? value : 0;
}

std::string QuoteProgramPath(const std::string& path) {
    // The quotes keep a path such as "/opt/my tools/meld" in one piece when
    // ExternalCompareArguments splits the command line at blanks.
    return path.find(' ') != std::string::npos ? "\"" + path + "\"" : path;
}

std::string FindCompareProgram(const std::string& path) {
    // Each with labels where the program takes them, like the editor's own.
    static const struct {
        const char* program;
        // Begins with a blank because it is appended directly to the program's path.
        const char* arguments;
    } known[] = {
        {"meld", " --label=Editor \"$1\" \"$2\""},
        {"kdiff3", " --L1 Editor --L2 Disk \"$1\" \"$2\""},
        {"kompare", " \"$1\" \"$2\""},
        {"diffuse", " \"$1\" \"$2\""},
        {"tkdiff", " \"$1\" \"$2\""},
    };
    std::vector<std::string> folders;
    std::stringstream in(path);
    // An empty entry, as in "/bin::/usr/bin", is dropped, so the current directory that it means
    // in a PATH is not searched.
    for (std::string folder; std::getline(in, folder, ':');)
        if (!folder.empty()) folders.push_back(folder);
    // Programs form the outer loop, so the table's order wins over the folders' order: meld in the
    // last folder is proposed before kdiff3 in the first.
    for (const auto& k : known)
        for (const std::string& folder : folders) {
            std::string candidate = IncludeTrailingPathDelimiter(folder) + k.program;
            std::error_code ec;
            // With an error code the test returns false for a missing or unreadable folder instead
            // of throwing. It also rules out directories, for which X_OK would succeed when they
            // can be entered.
            if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
                return QuoteProgramPath(candidate) + k.arguments;
        }
    return {};
}

// ---------------------------------------------------------------------------
// Presets

void TPresetsEditor::Load(const std::string& fileName) {
    try {
        Presets.LoadFromFile(fileName);
    } catch (const std::exception&) {
        // Drops whatever a load that failed midway may have left in the list.
        Presets.Clear();
    }
    Selected = Presets.Count() > 0 ? 0 : -1;
}

void TPresetsEditor::Save(const std::string& fileName) const { Presets.SaveToFile(fileName); }

std::vector<std::string> TPresetsEditor::Texts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < Presets.Count(); ++i) texts.push_back(Presets[i].ToString());
    return texts;
}

// Width is checked before height, and the first fault ends the check with a single message. When
// numbers are not required, "abc" passes with its flag false, and the caller must then ignore the
// number. The minimum holds in both modes: 99 is refused, 100 passes.
bool TPresetsEditor::CheckSize(const TPresetSizeRequest& answer, bool numbersRequired, int32_t& width,
                               int32_t& height, bool& widthIsNumber, bool& heightIsNumber) {
    widthIsNumber = toInteger(answer.Width, width);
    if (!widthIsNumber && numbersRequired) {
        prompt_.ShowMessage(replaceFirst(cAddFailed, "%s", conversionError(answer.Width)));
        return false;
    }
    if (widthIsNumber && width < cMinimumSize) {
        prompt_.ShowMessage(cWidthTooSmall);
        return false;
    }
    heightIsNumber = toInteger(answer.Height, height);
    if (!heightIsNumber && numbersRequired) {
        prompt_.ShowMessage(replaceFirst(cAddFailed, "%s", conversionError(answer.Height)));
        return false;
    }
    if (heightIsNumber && height < cMinimumSize) {
        prompt_.ShowMessage(cHeightTooSmall);
        return false;
    }
    return true;
}

bool TPresetsEditor::Add() {
    TPresetSizeRequest answer;
    if (!prompt_.EditPresetSize(answer)) return false;
    // The trimmed name is both compared and stored, so blanks around a name can't make it look
    // new.
    const std::string name = TrimBlanks(answer.Name);
    // The dialog's OK needs all three boxes; an answer without them adds nothing.
    if (name.empty() || TrimBlanks(answer.Width).empty() || TrimBlanks(answer.Height).empty()) return false;
    if (Presets.FindPreset(name)) {
        prompt_.ShowMessage(cDuplicateName);
        return false;
    }
    int32_t width = 0, height = 0;
    bool widthIsNumber = false, heightIsNumber = false;
    if (!CheckSize(answer, true, width, height, widthIsNumber, heightIsNumber)) return false;
    Presets.AddPreset(name, width, height);
    // Relies on AddPreset putting the new entry at the end of the list.
    Selected = Presets.Count() - 1;
    return true;
}

bool TPresetsEditor::Edit() {
    if (!HasSelection()) return false;
    // This reference is held while the dialog is open, so the list must not gain, lose or reorder
    // entries before the fields are written below.
    TIDEPresetSize& preset = Presets[Selected];
    TPresetSizeRequest answer{preset.Name, std::to_string(preset.Width), std::to_string(preset.Height)};
    if (!prompt_.EditPresetSize(answer)) return false;
    const std::string name = TrimBlanks(answer.Name);
    if (name.empty()) return false;
    TIDEPresetSize* other = Presets.FindPreset(name);
    // Finding the edited preset itself is no duplicate; without the address test, changing only
    // the size would be refused.
    if (other && other != &preset) {
        prompt_.ShowMessage(cDuplicateName);
        return false;
    }
    // Everything is checked before anything changes; a size that is no
    // number keeps the stored one.
    int32_t width = 0, height = 0;
    bool widthIsNumber = false, heightIsNumber = false;
    if (!CheckSize(answer, false, width, height, widthIsNumber, heightIsNumber)) return false;
    preset.Name = name;
    if (widthIsNumber) preset.Width = width;
    if (heightIsNumber) preset.Height = height;
    return true;
}

void TPresetsEditor::Delete() {
    if (!HasSelection()) return;
    Presets.Delete(Selected);
    // The index stays, so the next entry becomes selected. Deleting index 2 of three entries
    // leaves two and selects 1; deleting the only entry gives -1.
    if (Selected >= Presets.Count()) Selected = Presets.Count() - 1;
}

void TPresetsEditor::MoveUp() {
    if (!CanMoveUp()) return;
    Presets.Exchange(Selected, Selected - 1);
    // The selection follows the moved entry, so repeated calls carry the same preset further up.
    --Selected;
}

void TPresetsEditor::MoveDown() {
    if (!CanMoveDown()) return;
    Presets.Exchange(Selected, Selected + 1);
    ++Selected;
}

// ---------------------------------------------------------------------------
// Keyboard

TShortcutEditor::TShortcutEditor(zod::RefPtr<IKeyboardShortcutManager> manager) : manager_(std::move(manager)) {}

std::vector<std::string> TShortcutEditor::Categories() const {
    std::vector<std::string> captions;
    if (!manager_) return captions;
    zod::RefPtr<IKeyboardShortcutConfig> config = manager_->GetConfig();
    for (int i = 0; i < config->GetCount(); ++i) captions.push_back(config->GetCategory(i)->GetCaption());
    return captions;
}

void TShortcutEditor::SelectCategory(int index) {
    // Stored before the range check, so it may be invalid. Commands is then empty, which makes
    // SelectCommand refuse each index before it uses Category.
    Category = index;
    Commands.clear();
    Command = -1;
    Chosen = nullptr;
    Hint.clear();
    Conflict.clear();
    if (!manager_) return;
    zod::RefPtr<IKeyboardShortcutConfig> config = manager_->GetConfig();
    if (index < 0 || index >= config->GetCount()) return;
    zod::RefPtr<IKeyboardShortcutCategory> category = config->GetCategory(index);
    for (int i = 0; i < category->GetCount(); ++i) Commands.push_back(category->GetItems(i)->GetCaption());
}

void TShortcutEditor::SelectCommand(int index) {
    // The old choice is forgotten before the checks, so a refused index leaves no stale item for
    // SetShortcut to change.
    Command = -1;
    Chosen = nullptr;
    Hint.clear();
    Conflict.clear();
    if (!manager_ || Category < 0 || index < 0 || index >= static_cast<int>(Commands.size())) return;
    zod::RefPtr<IKeyboardShortcutCategory> category = manager_->GetConfig()->GetCategory(Category);
    Command = index;
    // SelectCategory filled Commands in item order, so the same index finds the item.
    Chosen = category->GetItems(index);
    // Only the first component is asked for a hint; one that is no TCustomAction leaves the hint
    // empty.
    if (Chosen->GetComponentCount() > 0)
        if (auto* action = dynamic_cast<TCustomAction*>(Chosen->GetComponent(0))) Hint = action->Hint();
    CheckShortcutConflict();
}

TShortCut TShortcutEditor::Shortcut() const { return Chosen ? Chosen->GetShortcut() : 0; }

void TShortcutEditor::SetShortcut(TShortCut key) {
    if (!Chosen) return;
    // The shortcut is stored even when it conflicts; the check afterwards only sets the message.
    Chosen->SetShortcut(key);
    CheckShortcutConflict();
}

void TShortcutEditor::CheckShortcutConflict() {
    Conflict.clear();
    // 0 means no shortcut. Without this test, two items that both have none would be reported as a
    // conflict.
    if (!Chosen || Chosen->GetShortcut() == 0) return;
    zod::RefPtr<IKeyboardShortcutConfig> config = manager_->GetConfig();
    // Searches all categories in configuration order and stops at the first match, so one conflict
    // is shown even if several exist.
    for (int c = 0; c < config->GetCount(); ++c) {
        zod::RefPtr<IKeyboardShortcutCategory> category = config->GetCategory(c);
        for (int i = 0; i < category->GetCount(); ++i) {
            zod::RefPtr<IKeyboardShortcutItem> item = category->GetItems(i);
            // The chosen item is among those searched and is skipped by identity, or it would
            // conflict with itself.
            if (item.get() == Chosen.get() || item->GetShortcut() != Chosen->GetShortcut()) continue;
            // Filled in order, so that a caption holding "%s" stays as it is.
            std::string text = cConflict;
            // cConflict must keep two "%s" markers, as the positions found are used unchecked.
            // With the captions "File" and "Open" the line reads "Shortcut conflicts with File,
            // Open".
            size_t at = text.find("%s");
            text.replace(at, 2, category->GetCaption());
            at = text.find("%s", at + category->GetCaption().size());
            text.replace(at, 2, item->GetCaption());
            Conflict = text;
            return;
        }
    }
}

void TShortcutEditor::Apply() {
    if (manager_) manager_->ApplyShortcuts();
}

void TShortcutEditor::Reset() {
    if (manager_) manager_->ResetItems();
}

} // namespace orvel
