#include <gtest/gtest.h>

#include "Orvel.IDE.KeyboardShortcutManager.h"
#include "zodTestFiles.h"

using namespace orvel;
using zod::RefPtr;
using zodtest::readFile;
using zodtest::TempFolder;
using zodtest::writeFile;

namespace {

// A window's commands: an action list and a main menu, as a window builds them.
struct Commands {
    TActionList actions;
    TMainMenu menu;
    TCustomAction* save;
    TCustomAction* closePage;
    TCustomAction* compile;

    Commands() {
        save = &actions.Add("ActionFileSave", "File", "&Save", ShortCutOf('S', scCtrl));
        closePage = &actions.Add("ActionClosePage", "View", "Close page", ShortCutOf('W', scCtrl));
        TShortCutList secondary;
        secondary.AddShortCut(FKey(4, scCtrl));
        closePage->SetSecondaryShortCuts(secondary);
        compile = &actions.Add("ActionCompilerCompile", "Compiler", "Compile", FKey(9, scCtrl));
        actions.Add("ActionSnippetAdd", "", "Add snippet");
        TMenuItem& file = menu.Items.Add("&File");
        file.AddAction(*save);
        file.Add("-");
        file.Add("Print"); // a leaf of its own
        TMenuItem& recent = file.Add("Open &recent");
        recent.Add("&Recent project").ShortCut = FKey(12);
        file.Add("Hidden leaf").Visible = false;
        file.Add("Tagged leaf").Tag = 1;
        menu.Items.Add("&Help").Add("&About");
    }
};

RefPtr<IKeyboardShortcutItem> item(IKeyboardShortcutManager& m, const char* category, const char* caption) {
    RefPtr<IKeyboardShortcutCategory> c = m.GetConfig()->FindCategory(category);
    return c ? c->FindItem(caption) : nullptr;
}

std::vector<std::string> captions(IKeyboardShortcutManager& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.GetConfig()->GetCount(); ++i) {
        RefPtr<IKeyboardShortcutCategory> c = m.GetConfig()->GetCategory(i);
        for (int j = 0; j < c->GetCount(); ++j) out.push_back(c->GetCaption() + "/" + c->GetItems(j)->GetCaption());
    }
    return out;
}

RefPtr<TKeyboardShortcutManager> manager() { return zod::MakeRef<TKeyboardShortcutManager>(); }

} // namespace

TEST(KeyboardShortcutManager, RegistersByStrippedCaptionSortedAndSkipsWhatTheActionCovers) {
    Commands cmd;
    auto m = manager();
    m->RegisterActions(cmd.actions);
    m->RegisterMainMenu(cmd.menu);
    // "&Save" is "Save" under "File"; the menu item bound to it is not a
    // second entry; the separator, the hidden and the tagged leaf are left
    // out; a nested leaf takes its top-level menu's caption; actions without
    // category keep a caption of their own, which sorts first.
    EXPECT_EQ(captions(*m), (std::vector<std::string>{"(No category)/Add snippet", "Compiler/Compile",
                                                      "File/Print", "File/Recent project", "File/Save",
                                                      "Help/About", "View/Close page"}));
    EXPECT_EQ(item(*m, "file", "SAVE")->GetComponentCount(), 1);
    EXPECT_EQ(item(*m, "File", "Recent project")->GetShortcut(), FKey(12));

    // A second command whose caption differs only in case and "&" shares
    // the item and takes its shortcut.
    TActionList other;
    TCustomAction& save2 = other.Add("ActionEditorSave", "&File", "sa&ve");
    item(*m, "File", "Save")->SetShortcut(FKey(2));
    m->RegisterActions(other);
    EXPECT_EQ(item(*m, "File", "Save")->GetComponentCount(), 2);
    EXPECT_EQ(save2.ShortCut(), FKey(2));
    EXPECT_EQ(cmd.save->ShortCut(), ShortCutOf('S', scCtrl)); // not yet applied

    // Sorting is ordinal and case-sensitive: "B..." comes before "a...".
    TActionList sorted;
    sorted.Add("A1", "Sort", "beta");
    sorted.Add("A2", "Sort", "Alpha");
    sorted.Add("A3", "Sort", "Beta 2");
    m->RegisterActions(sorted);
    RefPtr<IKeyboardShortcutCategory> sort = m->GetConfig()->FindCategory("Sort");
    ASSERT_EQ(sort->GetCount(), 3);
    EXPECT_EQ(sort->GetItems(0)->GetCaption(), "Alpha");
    EXPECT_EQ(sort->GetItems(1)->GetCaption(), "Beta 2");
    EXPECT_EQ(sort->GetItems(2)->GetCaption(), "beta");

    m->UnregisterActions(other);
    m->UnregisterActions(sorted);
    EXPECT_EQ(item(*m, "File", "Save")->GetComponentCount(), 1);
    TActionList never;
    never.Add("X", "Nowhere", "Nothing");
    m->UnregisterActions(never); // never registered: nothing happens
}

TEST(KeyboardShortcutManager, ApplyCommitsAndResetRevertsEdits) {
    Commands cmd;
    auto m = manager();
    m->RegisterActions(cmd.actions);
    m->RegisterMainMenu(cmd.menu);
    RefPtr<IKeyboardShortcutItem> save = item(*m, "File", "Save");
    RefPtr<IKeyboardShortcutItem> print = item(*m, "File", "Print");

    save->SetShortcut(FKey(2, scCtrl));
    print->SetShortcut(ShortCutOf('P', scCtrl));
    save->GetSecondaryShortcuts().Add("Alt+S");
    EXPECT_TRUE(save->IsModified());
    m->ResetItems(); // Cancel in the preferences dialog
    EXPECT_FALSE(save->IsModified());
    EXPECT_FALSE(print->IsModified());
    EXPECT_EQ(save->GetShortcut(), ShortCutOf('S', scCtrl));
    EXPECT_EQ(save->GetSecondaryShortcuts().Count(), 0);
    EXPECT_EQ(cmd.save->ShortCut(), ShortCutOf('S', scCtrl));

    save->SetShortcut(FKey(2, scCtrl));
    save->GetSecondaryShortcuts().Add("Alt+S");
    print->SetShortcut(ShortCutOf('P', scCtrl));
    m->ApplyShortcuts(); // OK
    EXPECT_FALSE(save->IsModified());
    EXPECT_EQ(cmd.save->ShortCut(), FKey(2, scCtrl));
    EXPECT_EQ(cmd.save->SecondaryShortCuts().Lines(), std::vector<std::string>{"Alt+S"});
    EXPECT_EQ(cmd.menu.Items.Find("Print")->ShortCut, ShortCutOf('P', scCtrl));
}

TEST(KeyboardShortcutManager, FileRoundTripKeepsOrphansAndUserValues) {
    TempFolder tmp;
    std::string file = tmp / "keyboard_shortcuts.xml";
    {
        Commands cmd;
        auto m = manager();
        m->RegisterActions(cmd.actions);
        m->RegisterMainMenu(cmd.menu);
        item(*m, "Compiler", "Compile")->SetShortcut(FKey(9));
        item(*m, "View", "Close page")->GetSecondaryShortcuts().Clear();
        ASSERT_TRUE(m->SaveToFile(file));
    }
    std::string text = readFile(file);
    EXPECT_NE(text.find("<Caption>Compile</Caption>"), std::string::npos);
    EXPECT_NE(text.find("<Shortcut>120</Shortcut>"), std::string::npos); // F9
    // An empty secondary list writes no "Secondary".
    EXPECT_EQ(text.find("<Secondary"), std::string::npos);

    // The next start: the compile command has a new caption, so the stored
    // item is an orphan; it stays and is written again.
    Commands cmd;
    cmd.compile->SetCaption("Build");
    auto m = manager();
    m->RegisterActions(cmd.actions);
    m->RegisterMainMenu(cmd.menu);
    ASSERT_TRUE(m->LoadFromFile(file));
    RefPtr<IKeyboardShortcutItem> orphan = item(*m, "Compiler", "Compile");
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->GetComponentCount(), 0);
    EXPECT_EQ(orphan->GetShortcut(), FKey(9));
    // Without "Secondary" in the file, Close page keeps Ctrl+F4 as built.
    EXPECT_EQ(cmd.closePage->SecondaryShortCuts().Lines(), std::vector<std::string>{"Ctrl+F4"});
    ASSERT_TRUE(m->SaveToFile(file));
    EXPECT_NE(readFile(file).find("<Caption>Compile</Caption>"), std::string::npos);

    // The category of commands without one is written under a caption and
    // reads back.
    auto again = manager();
    EXPECT_TRUE(again->LoadFromFile(file));
    EXPECT_TRUE(item(*again, cNoCategoryCaption, "Add snippet"));
}

TEST(KeyboardShortcutManager, ReadsDocumentValuesAsTheRulesSay) {
    TempFolder tmp;
    std::string file = tmp / "keys.xml";
    writeFile(file, R"(<?xml version="1.0"?>
<Settings><Keyboard_Shortcuts>
  <Category><Caption> Vi&ew </Caption>
    <Item><Caption>Close page</Caption><Shortcut>16471</Shortcut><Secondary/></Item>
  </Category>
  <Category><Caption>File</Caption>
    <Item><Caption>Save</Caption><Shortcut>Ctrl+S</Shortcut>
      <Secondary><Shortcut>Alt+F2</Shortcut><Shortcut>no key</Shortcut></Secondary></Item>
  </Category>
</Keyboard_Shortcuts></Settings>)");
    Commands cmd;
    auto m = manager();
    m->RegisterActions(cmd.actions);
    // The root may have any name; "&" and blanks around a category caption go.
    ASSERT_TRUE(m->LoadFromFile(file));
    // An empty "Secondary" clears the list; a non-numeric shortcut is none;
    // a secondary text that is no shortcut is dropped.
    EXPECT_EQ(cmd.closePage->SecondaryShortCuts().Count(), 0);
    EXPECT_EQ(cmd.closePage->ShortCut(), ShortCutOf('W', scCtrl));
    EXPECT_EQ(cmd.save->ShortCut(), 0);
    EXPECT_EQ(cmd.save->SecondaryShortCuts().Lines(), std::vector<std::string>{"Alt+F2"});
    EXPECT_FALSE(item(*m, "File", "Save")->IsModified());

    // A frame registered after the load takes the user's values.
    TActionList later;
    TCustomAction& late = later.Add("ActionEditorClose", "View", "Close Page", ShortCutOf('Q', scCtrl));
    m->RegisterActions(later);
    EXPECT_EQ(late.ShortCut(), ShortCutOf('W', scCtrl));
}

TEST(KeyboardShortcutManager, RefusesUnreadableFilesAndKeepsTheRegisteredKeys) {
    TempFolder tmp;
    struct Case {
        const char* name;
        const char* content; // null: no file
    } cases[] = {
        {"missing", nullptr},
        {"malformed", "<ORVEL><Keyboard_Shortcuts><Category>"},
        {"no shortcuts element", "<ORVEL><Other/></ORVEL>"},
        {"empty category caption",
         "<ORVEL><Keyboard_Shortcuts><Category><Caption>  </Caption>"
         "<Item><Caption>Save</Caption><Shortcut>113</Shortcut></Item></Category></Keyboard_Shortcuts></ORVEL>"},
    };
    for (const Case& c : cases) {
        std::string file = tmp / (std::string(c.name) + ".xml");
        if (c.content) writeFile(file, c.content);
        Commands cmd;
        auto m = manager();
        m->RegisterActions(cmd.actions);
        EXPECT_FALSE(m->LoadFromFile(file)) << c.name;
        EXPECT_EQ(cmd.save->ShortCut(), ShortCutOf('S', scCtrl)) << c.name;
    }
    auto m = manager();
    EXPECT_FALSE(m->SaveToFile(tmp / "no such folder/keys.xml"));
}
