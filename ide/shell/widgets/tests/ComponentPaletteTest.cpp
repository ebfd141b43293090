// The component palette offscreen: its tabs in category order, the Select
// button and one button per component, the selection, and glyphs that keep
// their transparency on the tool bar's colour; and its place in the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Packages.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.ComponentPalette.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// The defaults let a case give just a name and a category; the component then has an empty glyph
// path of PNG type. The pointers are not owned, which suits the string literals used below.
struct TComponentSpec {
    const char* name;
    const char* category;
    const char* glyph = "";
    const char* mediaType = cMediaTypePng;
};

// Packages that list components only: the palette needs no program.
std::unique_ptr<TOrvelPackages> packagesOf(const std::vector<std::vector<TComponentSpec>>& packages) {
    // Makes one package per inner list and keeps the given order, since the tests compare the
    // order of tabs and buttons.
    auto result = std::make_unique<TOrvelPackages>();
    for (const auto& list : packages) {
        auto package = std::make_unique<TOrvelPackage>();
        for (const TComponentSpec& c : list) {
            auto component = std::make_unique<TOrvelPackageComponent>();
            component->Name = c.name;
            component->Category = c.category;
            component->Glyph.SetMediaType(c.mediaType);
            // The tests name a bare file here, such as "TDot.png", and pass its folder separately
            // when the palette is built.
            component->Glyph.SetExternal(c.glyph);
            package->Components.push_back(std::move(component));
        }
        result->Items.push_back(std::move(package));
    }
    return result;
}

// Takes the categories in page order, so one comparison checks both which tabs exist and how they
// are sorted.
std::vector<std::string> categories(const std::vector<TPalettePage>& pages) {
    std::vector<std::string> names;
    for (const TPalettePage& p : pages) names.push_back(p.Category);
    return names;
}

using Names = std::vector<std::string>;

} // namespace

// In these cases "Common" comes first wherever it is listed, and the other categories follow in
// the order they are first met: Extra, Mobile, Other, Common gives Common, Extra, Mobile, Other.
// An empty category makes no page, so a package with nothing else gives no tabs.
TEST(PaletteRules, CategoryOrder) {
    struct Case {
        std::vector<std::vector<TComponentSpec>> packages;
        Names tabs;
    } cases[] = {
        {{{{"TA", "Mobile"}, {"TB", "Extra"}, {"TC", "Common"}}}, {"Common", "Mobile", "Extra"}},
        {{{{"TA", "Extra"}, {"TB", "Mobile"}, {"TC", "Other"}, {"TD", "Common"}}},
         {"Common", "Extra", "Mobile", "Other"}},
        // Over two packages; a category met again keeps its page; case counts.
        {{{{"TA", "Extra"}}, {{"TB", "Mobile"}, {"TC", "Extra"}, {"TD", "common"}}}, {"Extra", "Mobile", "common"}},
        {{{{"TA", "Mobile"}}}, {"Mobile"}},
        {{{{"TA", ""}, {"TB", "Standard"}}}, {"Standard"}},
        {{{{"TA", ""}}}, {}},
    };
    for (const Case& c : cases) {
        auto packages = packagesOf(c.packages);
        // The rules need no glyph files, so the folder can be one that does not exist.
        std::vector<TPalettePage> pages = BuildPalettePages(*packages, "/nowhere");
        EXPECT_EQ(categories(pages), c.tabs);
    }
    // TA and TC come from different packages but share the page "Extra" in package order. TB has
    // no category and gets no button, so two of the three components remain.
    auto packages = packagesOf({{{"TA", "Extra"}}, {{"TB", ""}, {"TC", "Extra"}}});
    std::vector<TPalettePage> pages = BuildPalettePages(*packages, "/nowhere");
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].Buttons.size(), 2u);
    EXPECT_EQ(pages[0].Buttons[0].Caption, "TA");
    EXPECT_EQ(pages[0].Buttons[1].Caption, "TC");
    EXPECT_EQ(PaletteControlName("Tool Bars"), "Tool_Bars");
}

// The fixture supplies tmp, under which the tests below keep their glyph folder.
class PaletteTest : public orveltest::AppFoldersTest {};

// Follows the selection through a click, a call, a reset and a rebuild, while changes records each
// value the callback receives.
TEST_F(PaletteTest, SelectThenOneButtonPerComponentAndTheSelection) {
    auto packages = packagesOf({{{"TOvButton", "Standard"}, {"TOvLabel", "Standard"}, {"TOvTimer", "System"}},
                                {{"TOvPhone", "Mobile"}}});
    TFrameComponentPalette palette(nullptr);
    std::vector<std::string> changes;
    palette.SetOnSelectionChange([&](const std::string& s) { changes.push_back(s); });
    palette.RebuildFrom(*packages, tmp / "glyphs");
    palette.resize(600, 90);
    palette.show();
    // "System" is met before "Mobile" in the packages, yet its tab is expected after it. The page
    // indexes used below depend on this order: 0 is Standard, 1 Mobile and 2 System.
    EXPECT_EQ(palette.Categories(), (Names{"Standard", "Mobile", "System"}));
    EXPECT_EQ(palette.PageControlPalette->currentIndex(), 0);
    EXPECT_EQ(palette.GetSelection(), "Select");
    for (int page = 0; page < 3; ++page) {
        std::vector<QToolButton*> buttons = palette.PageButtons(page);
        ASSERT_FALSE(buttons.empty());
        EXPECT_EQ(buttons[0]->text(), "Select");
        EXPECT_TRUE(buttons[0]->isChecked());
        // No component here names a glyph, so the icon of Select must not depend on theirs.
        EXPECT_FALSE(buttons[0]->icon().isNull());
    }
    // Select plus the two components of "Standard".
    EXPECT_EQ(palette.PageButtons(0).size(), 3u);
    EXPECT_EQ(palette.PageToolBar(0)->objectName(), "ToolbarStandard");

    // Pressing a button makes its caption the selection.
    QToolButton* button = palette.FindButton("TOvButton");
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(palette.GetSelection(), "TOvButton");
    EXPECT_TRUE(button->isChecked());
    EXPECT_FALSE(palette.PageButtons(0)[0]->isChecked());
    // Selecting by class name also brings the component's page to the front, here from page 0 to
    // page 2.
    EXPECT_TRUE(palette.SelectComponentClass("TOvTimer"));
    EXPECT_EQ(palette.PageControlPalette->currentIndex(), 2);
    EXPECT_EQ(palette.GetSelection(), "TOvTimer");
    // An unknown class is refused with false and adds no entry to changes, as the list checked
    // below shows.
    EXPECT_FALSE(palette.SelectComponentClass("TOvNothing"));
    // Reset: every page's Select pressed.
    palette.ResetSelection();
    EXPECT_EQ(palette.GetSelection(), "Select");
    for (int page = 0; page < 3; ++page) EXPECT_TRUE(palette.PageButtons(page)[0]->isChecked()) << page;
    EXPECT_FALSE(button->isChecked());
    // One entry each for the click, the successful SelectComponentClass and the reset. The initial
    // "Select" was not reported.
    EXPECT_EQ(changes, (Names{"TOvButton", "TOvTimer", "Select"}));
    // A rebuild starts over on "Select".
    palette.SelectComponentClass("TOvLabel");
    // TOvLabel was selected just before so that the rebuild has a selection to drop.
    palette.RebuildFrom(*packages, tmp / "glyphs");
    EXPECT_EQ(palette.GetSelection(), "Select");
    // Still three pages and not six: a rebuild replaces the old pages instead of adding to them.
    EXPECT_EQ(palette.Categories().size(), 3u);
}

TEST_F(PaletteTest, GlyphsKeepTheirAlphaOnTheToolBarsColour) {
    // A glyph as the shipped ones are: a red dot, the rest transparent with
    // black underneath.
    std::filesystem::create_directories(tmp / "glyphs");
    // The clear pixels are black underneath, so a loss of alpha on the way to the screen would
    // show as black, which the pixel count at the end looks for. The dot covers 12 to 19 both
    // ways, 64 pixels.
    QImage png(32, 32, QImage::Format_ARGB32);
    png.fill(QColor(0, 0, 0, 0));
    for (int y = 12; y < 20; ++y)
        for (int x = 12; x < 20; ++x) png.setPixelColor(x, y, QColor(255, 0, 0));
    ASSERT_TRUE(png.save(QString::fromStdString(tmp / "glyphs/TDot.png")));
    // A bitmap whose top-left colour (magenta) is its transparent colour.
    QImage bmp(32, 32, QImage::Format_RGB32);
    bmp.fill(QColor(255, 0, 255));
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) bmp.setPixelColor(x, y, QColor(0, 0, 255));
    ASSERT_TRUE(bmp.save(QString::fromStdString(tmp / "glyphs/TBox.bmp")));

    QPixmap dot = LoadPaletteGlyph(tmp / "glyphs/TDot.png", cMediaTypePng);
    ASSERT_FALSE(dot.isNull());
    QImage dotImage = dot.toImage();
    // The point (2, 2) lies outside both the dot and the box, and (15, 15) lies inside both.
    EXPECT_EQ(dotImage.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(dotImage.pixelColor(15, 15), QColor(255, 0, 0));
    QImage boxImage = LoadPaletteGlyph(tmp / "glyphs/TBox.bmp", cMediaTypeBitmap).toImage();
    EXPECT_EQ(boxImage.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(boxImage.pixelColor(15, 15), QColor(0, 0, 255));
    EXPECT_TRUE(LoadPaletteGlyph(tmp / "glyphs/TMissing.png", cMediaTypePng).isNull());

    // The shipped button glyph: more than a third of it is transparent, and
    // stays so.
    QImage shipped = LoadPaletteGlyph(std::string(ORVEL_SHIPPED_GLYPHS) + "/TOvButton.png", cMediaTypePng).toImage();
    ASSERT_FALSE(shipped.isNull());
    int clear = 0;
    for (int y = 0; y < shipped.height(); ++y)
        for (int x = 0; x < shipped.width(); ++x) clear += shipped.pixelColor(x, y).alpha() == 0;
    // Multiplying avoids integer division: of 32 x 32 = 1024 pixels, 342 clear ones pass (1026)
    // and 341 do not (1023).
    EXPECT_GT(clear * 3, shipped.width() * shipped.height());

    // On the tool bar the transparent part shows the tool bar's colour.
    auto packages = packagesOf({{{"TDot", "Standard", "TDot.png"}, {"TBox", "Standard", "TBox.bmp", cMediaTypeBitmap},
                                 {"TNone", "Standard", "TMissing.png"}}});
    TFrameComponentPalette palette(nullptr);
    palette.RebuildFrom(*packages, tmp / "glyphs");
    palette.resize(600, 90);
    palette.show();
    // Lets pending layout and paint events run before positions are read and the tool bar is
    // grabbed.
    QApplication::processEvents();
    // The missing file of TNone adds no image, and its button is still made, only without an icon.
    EXPECT_EQ(palette.ImageList.size(), 3u); // Select, the dot and the box
    QToolButton* button = palette.FindButton("TDot");
    ASSERT_TRUE(button);
    EXPECT_TRUE(palette.FindButton("TNone")->icon().isNull());
    QImage shot = palette.PageToolBar(0)->grab().toImage();
    QColor background = palette.PageToolBar(0)->palette().color(QPalette::Window);
    // The button's rectangle is mapped to the tool bar because the grabbed picture has its origin
    // there.
    QRect icon(button->mapTo(palette.PageToolBar(0), QPoint(0, 0)), button->size());
    // The button's picture sits centred at the top; its corner is see-through.
    int x0 = icon.left() + (icon.width() - 32) / 2;
    // With a button 60 wide, x0 is (60 - 32) / 2 = 14 pixels from its left edge. The scan below
    // covers 40 rows, a little more than the glyph's 32, and stops at the picture's end.
    int y0 = icon.top();
    int black = 0, red = 0;
    for (int y = y0; y < y0 + 40 && y < shot.height(); ++y)
        for (int x = x0; x < x0 + 32; ++x) {
            QColor c = shot.pixelColor(x, y);
            // value() is the largest of the three colour parts, so pure red has 255 and is not
            // taken for black.
            black += c.value() < 30;
            red += c.red() > 200 && c.green() < 60;
        }
    EXPECT_EQ(black, 0) << "background " << background.name().toStdString();
    // Far below the dot's 64 pixels, which leaves room for softened edges or a slightly shifted
    // icon.
    EXPECT_GT(red, 20);
}

TEST_F(PaletteTest, TheWindowsToolBarPanelHoldsThePaletteOfTheShippedPackage) {
    // The prompt and the log are declared first because globals keeps pointers to them;
    // destruction in reverse order ends the window first, then globals, then these two.
    TScriptedPrompt prompt;
    TRecordingLog log;
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    auto* palette = window.findChild<TFrameComponentPalette*>();
    ASSERT_TRUE(palette);
    // The service the main object hands out must be the very widget in the window, so the checks
    // below change the selection through one and read it through the other.
    EXPECT_EQ(window.Main().GetComponentPalette(), palette);
    EXPECT_EQ(palette->parentWidget()->parentWidget()->objectName(), "PanelClassic");
    std::vector<std::string> tabs = palette->Categories();
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ(tabs.front(), "Standard");
    QToolButton* button = palette->FindButton("TOvButton");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_TRUE(palette->SelectComponentClass("TOvButton"));
    EXPECT_EQ(window.Main().GetComponentPalette()->GetSelection(), "TOvButton");
    window.Main().GetComponentPalette()->ResetSelection();
    EXPECT_EQ(palette->GetSelection(), "Select");
    // The inspector is the window's tool window and its service.
    EXPECT_TRUE(window.Main().GetPropertyInspector());
    window.close();
}
