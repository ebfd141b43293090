// What the preferences dialog decides without a window: the presets page's
// commands and checks, the keyboard page's conflict line, the digits-only
// fields, the slider texts and the proposed compare program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Orvel.Dialog.Preferences.h"
#include "Orvel.IDE.KeyboardShortcutManager.h"
#include "zodTestFiles.h"

using namespace orvel;

namespace {

// One row of the table: what the user types into the size dialog and the message that must follow.
// The strings are typed text, not numbers, so a row can hold a size that does not parse.
struct TPresetCase {
    const char* what;
    TPresetSizeRequest answer;
    const char* message; // null: accepted
};

} // namespace

TEST(PreferencesPresets, AddChecksTheNameAndBothSizesBeforeAdding) {
    const TPresetCase cases[] = {
        {"exactly 100 is enough", {"Phone", "100", "100"}, nullptr},
        {"blanks around the name go", {"  Tablet ", "768", "1024"}, nullptr},
        {"a narrow one", {"Tiny", "50", "400"}, "Width must be at least 100 pixels"},
        {"a flat one", {"Strip", "400", "99"}, "Height must be at least 100 pixels"},
        {"a name taken, other case", {"phone", "300", "300"}, "A preset with the new name already exists!"},
        {"a preset's list text", {"Phone (100 x 100)", "300", "300"}, "A preset with the new name already exists!"},
        {"a width that is no number", {"Letters", "abc", "300"},
         "Failed to add preset, system threw exception: 'abc' is not a valid integer value"},
        {"a height that is no number", {"Letters", "300", "x1"},
         "Failed to add preset, system threw exception: 'x1' is not a valid integer value"},
    };
    TScriptedPrompt prompt;
    // One editor serves all the rows, so their order matters: the two refused names clash with the
    // "Phone" that the first row added. "Phone (100 x 100)" is refused because it equals that
    // preset's text in the list.
    TPresetsEditor editor(prompt);
    for (const TPresetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = editor.Presets.Count();
        // Cleared for each row, since the checks below expect exactly one message or none from
        // this Add alone.
        prompt.Messages.clear();
        prompt.PresetSizes.push_back(c.answer);
        bool added = editor.Add();
        EXPECT_EQ(added, c.message == nullptr);
        EXPECT_EQ(editor.Presets.Count(), before + (added ? 1 : 0));
        if (c.message) {
            // An ASSERT, because the next line reads element 0 and must not run on an empty list.
            ASSERT_EQ(prompt.Messages.size(), 1u);
            EXPECT_EQ(prompt.Messages[0].Text, c.message);
        } else {
            EXPECT_TRUE(prompt.Messages.empty());
            EXPECT_EQ(editor.Selected, editor.Presets.Count() - 1) << "the new preset is selected";
        }
    }
    // The blanks around "  Tablet " are gone from the stored name, and the six refused rows left
    // nothing behind.
    EXPECT_EQ(editor.Texts(), (std::vector<std::string>{"Phone (100 x 100)", "Tablet (768 x 1024)"}));
    // The dialog shows empty boxes for a new preset; Cancel adds nothing.
    EXPECT_EQ(prompt.PresetsShown.front().Name, "");
    // Each queued answer was used up by its own row, so the prompt has none left and this Add ends
    // as a cancelled dialog.
    EXPECT_FALSE(editor.Add());
    EXPECT_EQ(editor.Presets.Count(), 2);
}

TEST(PreferencesPresets, EditChecksEverythingBeforeItChangesAnything) {
    TScriptedPrompt prompt;
    TPresetsEditor editor(prompt);
    editor.Presets.AddPreset("Phone", 320, 480);
    editor.Presets.AddPreset("Tablet", 768, 1024);
    // Edit works on the selected preset, so the rest of the test is about "Phone", with "Tablet"
    // there as the name to clash with.
    editor.Selected = 0;

    // A new name with a width of 50: nothing changes, the name neither.
    prompt.PresetSizes.push_back({"Handset", "50", "480"});
    EXPECT_FALSE(editor.Edit());
    EXPECT_EQ(prompt.Messages.back().Text, "Width must be at least 100 pixels");
    EXPECT_EQ(editor.Presets[0].ToString(), "Phone (320 x 480)");
    EXPECT_EQ(prompt.PresetsShown.back().Width, "320") << "the dialog shows the preset";

    // The width of 360 is valid and the height is not. The stored text still shows 320 afterwards,
    // so no value is written before the last check has passed.
    prompt.PresetSizes.push_back({"Handset", "360", "40"});
    EXPECT_FALSE(editor.Edit());
    EXPECT_EQ(prompt.Messages.back().Text, "Height must be at least 100 pixels");
    EXPECT_EQ(editor.Presets[0].ToString(), "Phone (320 x 480)");

    // Both sizes are valid here, which leaves the name as the one reason to refuse. It is compared
    // without regard to case and against the other presets.
    prompt.PresetSizes.push_back({"TABLET", "360", "640"});
    EXPECT_FALSE(editor.Edit());
    EXPECT_EQ(prompt.Messages.back().Text, "A preset with the new name already exists!");

    // Its own name in another case is no clash; a size that is no number keeps the stored one.
    prompt.Messages.clear();
    // The name is trimmed to "phone" and 360 replaces the width of 320, while "abc" leaves the
    // height at 480. Add differs here: it refuses a size that is no number and shows a message.
    prompt.PresetSizes.push_back({" phone ", "360", "abc"});
    EXPECT_TRUE(editor.Edit());
    EXPECT_TRUE(prompt.Messages.empty());
    EXPECT_EQ(editor.Presets[0].ToString(), "phone (360 x 480)");
}

TEST(PreferencesPresets, DeleteAndMoveKeepTheSelectionWhereItWas) {
    TScriptedPrompt prompt;
    TPresetsEditor editor(prompt);
    // All sizes are equal, so the names alone show the order.
    for (const char* name : {"A", "B", "C"}) editor.Presets.AddPreset(name, 100, 100);
    editor.Selected = 0;
    EXPECT_FALSE(editor.CanMoveUp());
    EXPECT_TRUE(editor.CanMoveDown());
    // The selection travels with the moved preset. A, B, C becomes B, A, C with index 1 selected,
    // then B, C, A with index 2, and MoveUp brings back B, A, C with index 1.
    editor.MoveDown();
    EXPECT_EQ(editor.Selected, 1);
    EXPECT_EQ(editor.Presets[1].Name, "A");
    editor.MoveDown();
    EXPECT_EQ(editor.Selected, 2);
    EXPECT_FALSE(editor.CanMoveDown()) << "the last one does not move down";
    editor.MoveUp();
    EXPECT_EQ(editor.Texts(), (std::vector<std::string>{"B (100 x 100)", "A (100 x 100)", "C (100 x 100)"}));
    // Index 2 is the last preset, so after the delete it no longer exists and the selection drops
    // to the new last one, index 1.
    editor.Selected = 2;
    editor.Delete();
    EXPECT_EQ(editor.Selected, 1);
    EXPECT_EQ(editor.Texts(), (std::vector<std::string>{"B (100 x 100)", "A (100 x 100)"}));
    // -1 stands for no selection. Edit returns before it asks anything, and the empty Log shows
    // that the moves and the delete left no entry there either.
    editor.Selected = -1;
    EXPECT_FALSE(editor.Edit()) << "nothing selected";
    EXPECT_TRUE(prompt.Log.empty());
}

TEST(PreferencesPresets, AFileThatDoesNotLoadLeavesTheListEmpty) {
    zodtest::TempFolder tmp("prefs");
    TScriptedPrompt prompt;
    TPresetsEditor editor(prompt);
    // The XML breaks off with both elements still open, so the parser meets the end of the file
    // too early. Load must come back with an empty list rather than throw.
    zodtest::writeFile(tmp / "presets.xml", "<presets><preset clsid=\"TIDEPresetSize\">");
    editor.Load(tmp / "presets.xml");
    EXPECT_EQ(editor.Presets.Count(), 0);
    EXPECT_EQ(editor.Selected, -1);
    editor.Presets.AddPreset("Phone", 320, 480);
    // Saving replaces the broken file. The list already holds "Phone" when it is loaded again, and
    // one entry comes out, so Load replaces the list instead of adding to it.
    editor.Save(tmp / "presets.xml");
    editor.Load(tmp / "presets.xml");
    EXPECT_EQ(editor.Texts(), (std::vector<std::string>{"Phone (320 x 480)"}));
}

// CheckDigitsFields returns the index of the first field that fails, or -1 when all pass, and
// builds the message from that field's name and limits.
TEST(PreferencesFields, DigitsOnlyFieldsAreCheckedInOrderAndNamed) {
    // Takes the fields by value so that each call can write them as a braced list.
    auto check = [](std::vector<TDigitsField> fields, std::string& message) { return CheckDigitsFields(fields, message); };
    std::string message;
    EXPECT_EQ(check({{"Tab size", "4", 1, 9}, {"Port", "8090", 1, 65535}}, message), -1);
    EXPECT_EQ(message, "");
    // Empty text, a value just outside a limit, a minus sign and a number too long for 32 bits all
    // give the same range message. In the last row both fields are wrong, and the first one is
    // reported.
    const struct {
        const char* tab;
        const char* port;
        int failed;
        const char* message;
    } cases[] = {
        {"", "8090", 0, "Tab size must be a number from 1 to 9."},
        {"0", "8090", 0, "Tab size must be a number from 1 to 9."},
        {"4", "", 1, "Port must be a number from 1 to 65535."},
        {"4", "65536", 1, "Port must be a number from 1 to 65535."},
        {"4", "-1", 1, "Port must be a number from 1 to 65535."},
        {"4", "99999999999999", 1, "Port must be a number from 1 to 65535."},
        {"", "0", 0, "Tab size must be a number from 1 to 9."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " / " + c.port);
        EXPECT_EQ(check({{"Tab size", c.tab, 1, 9}, {"Port", c.port, 1, 65535}}, message), c.failed);
        EXPECT_EQ(message, c.message);
    }
    // Leading zeros do not switch to octal: "0100" is 100, not 64.
    EXPECT_EQ(DigitsFieldValue("0100"), 100);
}

// A slider step is worth 500 milliseconds, so 4 gives 2000 and 10 gives 5000. Position 0 is shown
// as a word instead of "0 m.sec".
TEST(PreferencesFields, SliderTexts) {
    EXPECT_EQ(UpdateIntervalText(0), "Immediate");
    EXPECT_EQ(UpdateIntervalText(4), "2000 m.sec");
    EXPECT_EQ(UpdateIntervalText(10), "5000 m.sec");
}

TEST(PreferencesCompareProgram, TheFirstKnownProgramOnThePathWithItsArguments) {
    zodtest::TempFolder tmp("compare");
    // Puts a small script under the temporary folder, with or without the execute bits, and
    // returns its folder, because a search path lists folders and not programs.
    auto program = [&tmp](const std::string& name, bool executable) {
        std::filesystem::path file = tmp / name;
        std::filesystem::create_directories(file.parent_path());
        zodtest::writeFile(file, "#!/bin/sh\n");
        chmod(file.c_str(), executable ? 0755 : 0644);
        return file.parent_path().string();
    };
    EXPECT_EQ(FindCompareProgram(""), "");
    std::string plain = program("bin/kdiff3", true);
    std::string blank = program("my tools/meld", true);
    std::string notExecutable = program("other/meld", false);
    EXPECT_EQ(FindCompareProgram(notExecutable), "") << "a file that cannot run is no program";
    // The search passes over the meld that cannot run and goes on to the next folder. "$1" and
    // "$2" stay in the result as literal text, the places for the two files to compare.
    EXPECT_EQ(FindCompareProgram(notExecutable + ":" + plain), plain + "/kdiff3 --L1 Editor --L2 Disk \"$1\" \"$2\"");
    // meld comes first in the table; its folder holds a blank.
    EXPECT_EQ(FindCompareProgram(plain + "::" + blank), "\"" + blank + "/meld\" --label=Editor \"$1\" \"$2\"");
}

TEST(PreferencesKeyboard, AConflictNamesTheOtherCommandAndResetUndoesTheEdits) {
    TActionList actions;
    // The references are read again at the end of the test, after more actions were added and the
    // manager registered them all, so they have to stay valid that long.
    TCustomAction& compile = actions.Add("ActionCompilerCompile", "Compiler", "Compile", FKey(9, scCtrl));
    TCustomAction& check = actions.Add("ActionCompilerSyntaxCheck", "Compiler", "Syntax Check", FKey(9, scAlt));
    check.SetHint("Check the syntax");
    actions.Add("ActionFileSave", "File", "&Save", ShortCutOf('S', scCtrl));
    auto manager = zod::MakeRef<TKeyboardShortcutManager>();
    manager->RegisterActions(actions);

    TShortcutEditor page(manager);
    // The two compiler actions share one category, so it is listed once.
    EXPECT_EQ(page.Categories(), (std::vector<std::string>{"Compiler", "File"}));
    page.SetShortcut(FKey(2)); // no command chosen: nothing happens
    page.SelectCategory(0);
    EXPECT_EQ(page.Commands, (std::vector<std::string>{"Compile", "Syntax Check"}));
    page.SelectCommand(1);
    EXPECT_EQ(page.Hint, "Check the syntax");
    EXPECT_EQ(page.Shortcut(), FKey(9, scAlt));
    EXPECT_EQ(page.Conflict, "");

    // Ctrl+F9 already belongs to Compile. The page takes the key all the same, and the conflict is
    // a line of text and not a refusal.
    page.SetShortcut(FKey(9, scCtrl));
    EXPECT_EQ(page.Conflict, "Shortcut conflicts with Compiler, Compile");
    // Choosing the other command names this one.
    page.SelectCommand(0);
    // The check runs against the keys as edited on the page. The action of Syntax Check still has
    // Alt+F9, so comparing with the actions themselves would find no conflict here.
    EXPECT_EQ(page.Conflict, "Shortcut conflicts with Compiler, Syntax Check");
    page.SelectCategory(1);
    EXPECT_EQ(page.Conflict, "") << "a new category hides the line";
    EXPECT_EQ(check.ShortCut(), FKey(9, scAlt)) << "the action keeps its key until OK";

    // Drops the edit that was not applied, so Syntax Check shows Alt+F9 again once it is chosen.
    page.Reset();
    page.SelectCategory(0);
    page.SelectCommand(1);
    EXPECT_EQ(page.Shortcut(), FKey(9, scAlt));
    page.SetShortcut(FKey(9, scCtrl | scShift));
    // Apply is the step that writes the page's keys into the actions. Compile was not edited and
    // keeps Ctrl+F9.
    page.Apply();
    EXPECT_EQ(check.ShortCut(), FKey(9, scCtrl | scShift));
    EXPECT_EQ(compile.ShortCut(), FKey(9, scCtrl));
}
