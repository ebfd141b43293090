#include <gtest/gtest.h>

#include "Orvel.Common.ShortCut.h"

using namespace orvel;

TEST(ShortCutText, NamesRoundTrip) {
    struct Case {
        TShortCut value;
        const char* text;
    } cases[] = {
        {ShortCut(vkF1 + 3, scCtrl), "Ctrl+F4"},          {ShortCutOf('S', scCtrl | scShift), "Shift+Ctrl+S"},
        {ShortCut(vkDelete), "Del"},                        {ShortCut(vkTab, scCtrl), "Ctrl+Tab"},
        {ShortCut(vkLeft, scAlt), "Alt+Left"},              {ShortCut(vkEscape), "Esc"},
        {FKey(9, scCtrl), "Ctrl+F9"},                        {ShortCutOf('0', scAlt | scShift), "Shift+Alt+0"},
        {ShortCut(0xBD, scCtrl), "Ctrl+-"},                  {ShortCut(vkAdd, scCtrl), "Ctrl+Num +"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortCutToText(c.value), c.text);
        EXPECT_EQ(TextToShortCut(c.text), c.value) << c.text;
    }
    EXPECT_EQ(ShortCutOf('S', scCtrl), 16467);
    EXPECT_EQ(ShortCut(vkF1 + 3, scCtrl), 16499);
}

TEST(ShortCutText, ReadsOtherSpellingsAndRefusesNonsense) {
    EXPECT_EQ(TextToShortCut("ctrl+shift+s"), ShortCutOf('S', scCtrl | scShift));
    for (const char* bad : {"", "Ctrl+", "Hyper+X", "Ctrl+Banana", "+"}) EXPECT_EQ(TextToShortCut(bad), 0) << bad;
    EXPECT_EQ(ShortCutToText(0), "");
    EXPECT_EQ(ShortCutToText(ShortCut(0xFF, scCtrl)), "");
}

TEST(ShortCutList, AddsOnlyShortcuts) {
    TShortCutList list;
    EXPECT_EQ(list.Add("Ctrl+F4"), 0);
    EXPECT_EQ(list.Add("not a key"), -1);
    list.SetLines({"Ctrl+W", "", "Shift+F3", "garbage"});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ShortCuts(1), FKey(3, scShift));
    EXPECT_EQ(list.Text(), "Ctrl+W\r\nShift+F3\r\n");
}
