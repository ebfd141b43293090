/*
 * Checks the list of named screen sizes in memory and as XML. One test adds and finds entries; the
 * other writes a list, reads it back, then loads files with unusable entries and files that cannot
 * be read at all, where loading ends with an empty list instead of an exception.
 */
#include <gtest/gtest.h>

#include "Orvel.IDE.Presets.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;

TEST(Presets, AddAndFind) {
    TIDEPresetSizes presets;
    TIDEPresetSize& phone = presets.AddPreset("Phone", 320, 460);
    // Addresses are compared: a second add under the same name, whatever its case, hands back the
    // first entry and ignores the new size.
    EXPECT_EQ(&presets.AddPreset("phone", 1, 1), &phone); // existing: unchanged
    EXPECT_EQ(phone.Width, 320);
    EXPECT_EQ(presets.Count(), 1);
    EXPECT_EQ(phone.ToString(), "Phone (320 x 460)");
    // The display text is matched with its size, ignoring case and outer spaces, so a height of
    // 461 finds nothing.
    EXPECT_EQ(presets.FindPreset("  PHONE (320 X 460) "), &phone);
    EXPECT_EQ(presets.FindPreset("Phone (320 x 461)"), nullptr);

    presets.AddBuiltInPresets();
    EXPECT_EQ(presets.Count(), 23);
    ASSERT_NE(presets.FindPreset("IAB: Half page ad"), nullptr);
    EXPECT_EQ(presets.FindPreset("IAB: Half page ad")->Height, 600);
}

TEST(Presets, FileRoundTripAndDamagedEntries) {
    TempFolder tmp;
    TIDEPresetSizes presets;
    presets.AddPreset("Banner <wide>", 728, 90);
    presets.AddPreset("Tablet", 768, 1024);
    presets.SaveToFile(tmp / "presets.xml");
    EXPECT_EQ(readFile(tmp / "presets.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<presets>\n"
              "  <preset clsid=\"TIDEPresetSize\">\n    <width>728</width>\n    <height>90</height>\n"
              "    <title>Banner &lt;wide&gt;</title>\n  </preset>\n"
              "  <preset clsid=\"TIDEPresetSize\">\n    <width>768</width>\n    <height>1024</height>\n"
              "    <title>Tablet</title>\n  </preset>\n</presets>\n");
    TIDEPresetSizes loaded;
    // Has to vanish below, because loading replaces the list.
    loaded.AddPreset("stale", 1, 1);
    loaded.LoadFromFile(tmp / "presets.xml");
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded[0].ToString(), "Banner <wide> (728 x 90)");

    // A has no width and D the unreadable 1x, which both become 0; an entry with another clsid or
    // with none is skipped.
    writeFile(tmp / "mixed.xml", "<presets><preset clsid=\"TIDEPRESETSIZE\"><height>5</height><title>A</title></preset>"
                                 "<preset clsid=\"TOther\"><title>B</title></preset><preset><title>C</title></preset>"
                                 "<preset clsid=\"TIDEPresetSize\"><width>1x</width><title>D</title></preset></presets>");
    loaded.LoadFromFile(tmp / "mixed.xml");
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded[0].ToString(), "A (0 x 5)");
    EXPECT_EQ(loaded[1].ToString(), "D (0 x 0)");

    // broken.xml holds one complete entry before the break, yet not even that one is kept.
    for (const char* bad : {"missing.xml", "broken.xml", "folder"}) {
        writeFile(tmp / "broken.xml", "<presets><preset clsid=\"TIDEPresetSize\"><title>A</title></preset><pre");
        std::filesystem::create_directories(tmp / "folder");
        loaded.LoadFromFile(tmp / bad);
        EXPECT_EQ(loaded.Count(), 0) << bad;
    }
}
