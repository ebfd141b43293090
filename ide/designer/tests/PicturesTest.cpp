// The pictures checked on rendered images: a pinned face, colours compared
// with a tolerance, and the background's pinstripes where nothing is drawn.
#include "DesignerTestSupport.h"

#include <QGraphicsScene>
#include <QScrollBar>

#include "Orvel.Common.Colors.h"

using namespace orvel;
using designertest::SurfaceTest;

namespace {

// Controls that publish every property a picture reads (the shipped ones
// lack Angle and Zoom), compiled once into a package set of their own.
TOrvelPackages& pictureControls() {
    // Both statics are filled on the first call and later calls return the same compiled set.
    // OnNeedUnit must be in place before Compile runs; if the lambda throws, done stays
    // uninitialised and the next call tries again.
    static TOrvelPackages packages;
    static const bool done = [] {
        // The package compiler asks for the run-time library's base unit.
        packages.OnNeedUnit = [](zod::TObject&, const std::string& unit, std::string& source, const std::string&) {
            // The handler returns nothing: its answer travels through source, which stays as it
            // came for other unit names.
            if (SameText(unit, "OrvelCL.Components")) source = "unit OrvelCL.Components; interface implementation end.";
        };
        packages.LoadFromFolder(std::string(ORVEL_DESIGNER_TEST_DATA_DIR) + "/packages");
        packages.Compile();
        return true;
    }();
    (void)done;
    return packages;
}

// Scene columns 4, 9, 14 and so on carry the lighter stripe: 48 % 5 is 3 and gives C5CCD4, 54 % 5
// is 4 and gives D5DCE1. There is no alpha byte, so the values match what at() leaves after
// masking.
QRgb background(int sceneX) { return sceneX % 5 == 4 ? 0xD5DCE1 : 0xC5CCD4; }

// An expected colour proves something only if the background lies outside the tolerance. D6D6D6
// against C5CCD4 differs by 17 in red, one more than the default 16, so a button that is not drawn
// still fails.
bool near(QRgb a, QRgb b, int tolerance = 16) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string hex(QRgb c) { return QColor(c).name().toStdString(); }

// Runs the surface on a form from pictureControls() instead of the base fixture's own. A test
// makes a component with control(), renders with shot() and reads pixels with at().
class Pictures : public SurfaceTest {
public:
    // The base must build the surface first. The inherited form pointer is redirected too, so that
    // calls through it, such as DeleteComponent, reach the form on show; SetForm gets a plain
    // pointer and pictureForm stays the owner.
    void SetUp() override {
        SurfaceTest::SetUp();
        pictureForm = std::make_unique<TOrvelForm>("TOvForm", pictureControls());
        surface->SetForm(pictureForm.get());
        form = pictureForm.get();
    }
    // The surface must let go of the form before the base takes its own things down; pictureForm
    // is freed later, with the fixture.
    void TearDown() override {
        surface->ClearForm();
        SurfaceTest::TearDown();
    }
    // Starts from neutral values (opaque, unscaled, no text, no colour), so a difference in the
    // image comes from what the test sets afterwards. Call Changed(false) again after setting
    // more.
    TOrvelComponent& control(const std::string& cls, int l, int t, int w, int h, TOrvelComponent* parent = nullptr) {
        TOrvelComponent& c = add(cls, l, t, w, h, parent);
        c.SetPropertyAsInteger("Opacity", 255);
        c.SetPropertyAsFloat("Zoom", 1);
        c.SetPropertyAsString("Caption", "");
        c.SetPropertyAsString("Text", "");
        c.SetPropertyAsInteger("Color", clNone);
        c.Changed(false);
        return c;
    }
    // One fixed pixel format keeps pixel() independent of the screen's; RGB32 reads back with
    // alpha FF, which at() strips.
    QImage shot() { return surface->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The pixel at scene (x, y) of a view that is neither scrolled nor scaled.
    QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
    // Takes the image x and the scene x apart, because the stripes follow the scene while the
    // pixel is read from the image.
    bool isBackground(const QImage& img, int x, int y, int sceneX) { return at(img, x, y) == background(sceneX); }

    std::unique_ptr<TOrvelForm> pictureForm;
};

TEST_F(Pictures, NothingDrawnShowsThePinstripes) {
    QImage img = shot();
    // Twelve columns cover the stripes at 4 and 9. The two checks at y 200 show that the stripes
    // run straight down.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(hex(at(img, x, 5)), hex(background(x))) << x;
    EXPECT_EQ(hex(at(img, 4, 200)), "#d5dce1");
    EXPECT_EQ(hex(at(img, 5, 200)), "#c5ccd4");
}

// One picture per row: what is set, where to look, and what must be there.
TEST_F(Pictures, TableOfPictures) {
    struct Case {
        const char* what;
        const char* cls;
        // Runs after control() has set the neutral values, so it overrides them.
        std::function<void(TOrvelComponent&)> set;
        QPoint probe;
        // The colour there; 0xFF000000 means the background.
        QRgb expected;
    };
    // The flag lives in the alpha byte, which the real colours leave at zero, so black (0x000000)
    // cannot be mistaken for it.
    const QRgb bg = 0xFF000000;
    // Each picture sits at (40, 40), 128 x 64.
    const Case cases[] = {
        {"Opacity 300 draws opaque", "TOvButton", [](TOrvelComponent& c) { c.SetPropertyAsInteger("Opacity", 300); },
         {48, 60}, 0xD6D6D6},
        {"Opacity -5 draws nothing", "TOvButton", [](TOrvelComponent& c) { c.SetPropertyAsInteger("Opacity", -5); },
         {48, 60}, bg},
        {"Color clRed is red (low byte red)", "TOvPanel", [](TOrvelComponent& c) { c.SetPropertyAsInteger("Color", clRed); },
         {100, 70}, 0xFF0000},
        {"Color $FF0000 is blue", "TOvPanel", [](TOrvelComponent& c) { c.SetPropertyAsInteger("Color", 0xFF0000); },
         {100, 70}, 0x0000FF},
        {"Color 0 is black", "TOvPanel", [](TOrvelComponent& c) { c.SetPropertyAsInteger("Color", 0); }, {100, 70},
         0x000000},
        {"Color clNone is no fill", "TOvPanel", [](TOrvelComponent& c) { c.SetPropertyAsInteger("Color", clNone); },
         {100, 70}, bg},
        {"BorderRadius 0 has a square corner", "TOvPanel",
         [](TOrvelComponent& c) { c.SetPropertyAsInteger("BorderRadius", 0); }, {41, 41}, 0x7C7A77},
        {"BorderRadius 10 rounds the corner", "TOvPanel",
         [](TOrvelComponent& c) { c.SetPropertyAsInteger("BorderRadius", 10); }, {41, 41}, bg},
        {"BorderRadius 10 keeps the straight edge", "TOvPanel",
         [](TOrvelComponent& c) { c.SetPropertyAsInteger("BorderRadius", 10); }, {100, 41}, 0x7C7A77},
        {"a class without a picture is a grey box", "TOvListBox", [](TOrvelComponent&) {}, {46, 46}, 0xBFBFBF},
        {"a check box's square is white", "TOvCheckBox", [](TOrvelComponent&) {}, {50, 50}, 0xFFFFFF},
        // A one-pixel line on a pixel's edge covers half of it: black over white.
        {"a check box's square has a black frame", "TOvCheckBox", [](TOrvelComponent&) {}, {44, 50}, 0x7F7F7F},
        {"beside the square nothing without a caption", "TOvCheckBox", [](TOrvelComponent&) {}, {50, 80}, bg},
        {"an edit box is white", "TOvEditBox", [](TOrvelComponent&) {}, {100, 70}, 0xFFFFFF},
        {"a tool bar starts with its top colour", "TOvToolBar", [](TOrvelComponent&) {}, {100, 40}, 0xB2BBCA},
        {"a tool bar ends with its bottom colour", "TOvToolBar", [](TOrvelComponent&) {}, {100, 103}, 0x73839F},
        {"a tool button is blue", "TOvToolButton", [](TOrvelComponent&) {}, {48, 70}, 0x5A6F9B},
        {"a paint box is a frame only", "TOvPaintBox", [](TOrvelComponent&) {}, {100, 70}, bg},
        {"an image is a frame only", "TOvImage", [](TOrvelComponent&) {}, {100, 70}, bg},
        // The corner pixel: three quarters of it under the two lines.
        {"an image's frame is square", "TOvImage", [](TOrvelComponent& c) { c.SetPropertyAsInteger("BorderRadius", 10); },
         {41, 41}, 0x8E8E8F},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TOrvelComponent& c = control(k.cls, 40, 40, 128, 64);
        k.set(c);
        c.Changed(false);
        QImage img = shot();
        QRgb got = at(img, k.probe.x(), k.probe.y());
        // Bare background is not blended and must match exactly; drawn colours get the tolerance.
        if (k.expected == bg) EXPECT_EQ(hex(got), hex(background(k.probe.x())));
        else EXPECT_TRUE(near(got, k.expected)) << hex(got) << " expected " << hex(k.expected);
        // The next row draws at the same place and needs bare pinstripes there. The reference c is
        // dead from here on.
        form->DeleteComponent(&c);
    }
}

TEST_F(Pictures, AngleTurnsThePictureAboutItsCentre) {
    TOrvelComponent& c = control("TOvPanel", 40, 100, 200, 40);
    c.SetPropertyAsInteger("Color", clRed);
    c.Changed(false);
    QImage flat = shot();
    // The probes are checked flat first, so the change below can come only from the angle. Flat,
    // the panel covers y 100 to 140, so (60, 120) is inside and (140, 40) is not.
    EXPECT_TRUE(near(at(flat, 60, 120), 0xFF0000));
    EXPECT_TRUE(isBackground(flat, 140, 40, 140));
    c.SetPropertyAsFloat("Angle", 90);
    c.Changed(false);
    QImage turned = shot();
    // Centre (140, 120): now 40 wide and 200 high.
    EXPECT_TRUE(near(at(turned, 140, 40), 0xFF0000)) << hex(at(turned, 140, 40));
    EXPECT_TRUE(near(at(turned, 140, 200), 0xFF0000));
    EXPECT_TRUE(isBackground(turned, 60, 120, 60)) << hex(at(turned, 60, 120));
}

TEST_F(Pictures, ZoomZeroDrawsUnscaledWithoutTouchingTheModel) {
    TOrvelComponent& c = control("TOvPanel", 40, 40, 100, 60);
    c.SetPropertyAsInteger("Color", clRed);
    c.SetPropertyAsFloat("Zoom", 0);
    c.Changed(false);
    // Cleared after the set-up has changed the form, so that a flag or a count found later can
    // come only from painting.
    form->SetModified(false);
    int changes = 0;
    form->OnChange = [&](TOrvelForm&) { ++changes; };
    QImage img = shot();
    // The panel covers 40 to 140 by 40 to 100. Points five pixels or so inside two opposite
    // corners are both red only if the picture keeps its full size.
    EXPECT_TRUE(near(at(img, 45, 45), 0xFF0000));
    EXPECT_TRUE(near(at(img, 134, 94), 0xFF0000));
    EXPECT_EQ(c.GetPropertyAsFloat("Zoom"), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(form->IsModified());
    // The handler holds a reference to the local counter, and the form outlives this function.
    form->OnChange = nullptr;
}

TEST_F(Pictures, TextsAreDrawnInsideTheirBoxes) {
    TOrvelComponent& b = control("TOvButton", 40, 40, 128, 32);
    TOrvelComponent& l = control("TOvListBox", 40, 120, 128, 32);
    (void)l;
    QImage before = shot();
    b.SetPropertyAsString("Caption", "Go");
    b.Changed(false);
    QImage after = shot();
    int changedInside = 0, changedOutside = 0;
    // The two renderings differ only by the caption, so a changed pixel belongs to the text; one
    // outside the button's box means the text spilled over.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (before.pixel(x, y) == after.pixel(x, y)) continue;
            (QRect(40, 40, 128, 32).contains(x, y) ? changedInside : changedOutside)++;
        }
    EXPECT_GT(changedInside, 10);
    EXPECT_EQ(changedOutside, 0);
    // The grey box carries the component's name in dark ink.
    int dark = 0;
    // Two pixels are left out at the edges to skip the frame. The box's fill, BFBFBF, has a grey
    // value of 191, so what falls below 100 is ink.
    for (int y = 122; y < 150; ++y)
        for (int x = 42; x < 166; ++x) dark += qGray(after.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);
}

// A button inside a smaller panel is cut at the panel's edges, whether the
// view is as is, scrolled or scaled.
TEST_F(Pictures, ContainersClipTheirChildrenScrolledAndScaled) {
    TOrvelComponent& panel = control("TOvPanel", 40, 40, 60, 60);
    // In the scene the button would reach from x 50 to 178, but the panel ends at 100.
    TOrvelComponent& button = control("TOvButton", 10, 10, 128, 32, &panel);
    (void)button;
    // The surface must be larger than the view, or the scroll bars have no range and setValue
    // would be clamped to 0.
    surface->SetBitmapSize(QSize(1200, 1200));
    struct View {
        const char* what;
        double scale;
        QPoint scroll;
    } views[] = {{"as is", 1, {0, 0}}, {"scrolled", 1, {30, 20}}, {"scaled", 2, {0, 0}}, {"scaled and scrolled", 2, {50, 40}}};
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        // The scale comes first because the scroll range depends on it.
        surface->SetScale(v.scale);
        surface->horizontalScrollBar()->setValue(v.scroll.x());
        surface->verticalScrollBar()->setValue(v.scroll.y());
        ASSERT_EQ(surface->horizontalScrollBar()->value(), v.scroll.x());
        QImage img = shot();
        // Scene to image: scale, then take off the scroll, which counts view pixels. Scaled and
        // scrolled, (60, 56) is read at (120 - 50, 112 - 40), that is (70, 72).
        auto pixel = [&](int sx, int sy) {
            return at(img, int(sx * v.scale) - v.scroll.x(), int(sy * v.scale) - v.scroll.y());
        };
        // Inside the panel: the button's grey; right of the panel: nothing.
        QRgb inside = pixel(60, 56);
        // The wider tolerance still tells button from background: DA less C5 is 21 in red.
        EXPECT_TRUE(near(inside, 0xDADADA, 20)) << hex(inside);
        // Without the clipping this point would lie on the button, which spans y 50 to 82.
        QRgb cut = pixel(130, 62);
        EXPECT_EQ(hex(cut), hex(background(130)));
    }
}

TEST_F(Pictures, ColoursConvertAsTheRunTimeReadsThem) {
    QColor c;
    EXPECT_TRUE(ColorFromModel(clRed, c));
    EXPECT_EQ(c, QColor(255, 0, 0));
    // Zero is a real colour, black; clNone alone gives false here. In the other direction an
    // invalid QColor stands for clNone.
    EXPECT_TRUE(ColorFromModel(0, c));
    EXPECT_EQ(c, QColor(0, 0, 0));
    EXPECT_FALSE(ColorFromModel(clNone, c));
    EXPECT_EQ(ColorToModel(QColor(255, 0, 0)), clRed);
    EXPECT_EQ(ColorToModel(QColor(0, 0, 255)), clBlue);
    EXPECT_EQ(ColorToModel(QColor()), clNone);
}

// The shipped classes publish no Angle or Zoom (and the label no
// BorderRadius): every one of them still paints.
class ShippedPictures : public SurfaceTest {};

TEST_F(ShippedPictures, EveryShippedClassPaintsWithItsMissingProperties) {
    const char* classes[] = {"TOvButton",  "TOvLabel",   "TOvPanel",   "TOvEditBox",  "TOvCheckBox",
                             "TOvImage",   "TOvPaintBox", "TOvToolBar", "TOvToolButton", "TOvTimer"};
    int y = 0;
    for (const char* cls : classes) {
        TOrvelComponent& c = add(cls, 8, 8 + y, 120, 20);
        EXPECT_FALSE(c.HasProperty("Angle")) << cls;
        // Rows of 20 with a gap of 2: the tenth ends at 8 + 9 * 22 + 20 = 226, within the 240 set
        // below.
        y += 22;
    }
    surface->SetBitmapSize(QSize(320, 240));
    QImage img = surface->viewport()->grab().toImage();
    EXPECT_TRUE(errors.empty());
    // A new panel has no colour: the pinstripes show through it.
    TOrvelComponent* panel = find("OvPanel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetPropertyAsInteger("Color"), clNone);
    // The panel is the third class, so its top is 8 + 2 * 22 = 52, and 10 more is its middle.
    QRgb inside = img.pixel(60, 8 + 2 * 22 + 10) & 0xFFFFFF;
    EXPECT_EQ(hex(inside), hex(background(60)));
    // The button draws its gradient.
    QRgb button = img.pixel(14, 12) & 0xFFFFFF;
    // Equal red and blue mean grey. Both background colours have more blue than red, so a button
    // that is not drawn fails.
    EXPECT_EQ(qRed(button), qBlue(button)) << hex(button);
}

} // namespace
