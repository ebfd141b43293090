// The form page's live preview in the window on a real X server with a
// window manager: a button "Go" and a red panel rendered by the off-screen
// browser under the selection frame, one render after a drag, another
// after an inspector edit, and the pinstripes back when it is switched off.
// The surface is photographed into live-preview.png beside the test.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "EditorTestSupport.h"
#include "Orvel.Browser.Engine.h"
#include "Orvel.Browser.LivePreview.h"
#include "Orvel.Editors.Layout.h"
#include "Orvel.Editors.LayoutWiring.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.FormPage.h"
#include "Orvel.Widgets.PropertyInspector.h"

using namespace orvel;

namespace {

// Each channel is compared on its own and alpha is ignored. With the default tolerance, a red of
// 200 accepts 192 to 208, and one channel out of range is enough to fail.
bool near(QRgb c, int r, int g, int b, int tolerance = 8) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

// Either of the two stripe shades counts. The tolerance of 3 keeps them apart: the first accepts a
// red of 194 to 200, the second 210 to 216, so a blend halfway between them is not a pinstripe.
bool isPinstripe(QRgb c) { return near(c, 0xC5, 0xCC, 0xD4, 3) || near(c, 0xD5, 0xDC, 0xE1, 3); }

// Share of the box's pixels that satisfy the test.
template <typename Test>
double share(const QImage& image, const QRect& box, Test test) {
    int hits = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // Pixels outside the picture are left out of the total too, so a box partly off the
            // surface is judged by the part that is visible.
            if (!image.rect().contains(x, y)) continue;
            ++all;
            hits += test(image.pixel(x, y));
        }
    // A box wholly outside the picture gives 0 instead of dividing by zero.
    return all ? double(hits) / all : 0;
}

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

class LivePreviewTest : public editortest::WindowPagesTest {
protected:
    void SetUp() override {
        editortest::WindowPagesTest::SetUp();
        // Both factories have to be in place before a test creates its project, since that is when
        // the form page is made. The lambda reads wiringRef at that moment, not here, so a test
        // can set it after SetUp; while it is null a page is made without wiring.
        SetLivePreviewRendererFactory(CreateLivePreviewBrowser);
        SetFormPageFactory([this](QWidget* parent) -> TFramePlainText* {
            auto* page = new TfrmEditorLayout(parent);
            if (wiringRef) wiringRef->AttachPage(*page);
            return page;
        });
    }
    void TearDown() override {
        // The page factory's lambda holds this fixture's pointer, so it is removed before the
        // fixture goes away.
        SetFormPageFactory(nullptr);
        SetLivePreviewRendererFactory(nullptr);
        editortest::WindowPagesTest::TearDown();
    }
};

TEST_F(LivePreviewTest, TheSurfaceShowsTheFormAsTheBrowserDrawsIt) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TEditorWiring wiring(window, globals, prompt);
    // Set before NewProject, which makes the page that the factory attaches to this wiring.
    wiringRef = &wiring;
    TDesignerWiring designer(window, globals);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TfrmMain& main = window.Main();
    main.NewProject(ProjectGenerators().FindByName("Visual Application"));
    TPageInfo* info = main.ActivePage();
    auto* page = info ? dynamic_cast<TfrmEditorLayout*>(info->Frame) : nullptr;
    ASSERT_TRUE(page && page->GetDesignForm());
    TOrvelForm& form = *page->GetDesignForm();
    TOrvelComponent& button = form.Root().AddChild(form.CreateComponent("TOvButton"));
    button.SetBounds(40, 48, 128, 32);
    button.SetPropertyAsString("Caption", "Go");
    TOrvelComponent& panel = form.Root().AddChild(form.CreateComponent("TOvPanel"));
    panel.SetBounds(240, 48, 160, 96);
    // The low byte is the red channel here, so 0x0000FF gives the red that isRed looks for.
    panel.SetPropertyAsInteger("Color", 0x0000FF); // clRed
    page->BuildLayers();
    page->ShowDesigner();
    page->SelectComponent(&button);
    QApplication::processEvents();

    auto* view = qobject_cast<QAbstractScrollArea*>(page->Surface().Widget());
    ASSERT_TRUE(view);
    QWidget* viewport = view->viewport();
    // Both boxes lie inside their components, clear of borders and the selection frame: the button
    // at 40,48 sized 128x32 is inset by 4 on each side to 44,52 and 120x24, the panel by 8.
    const QRect buttonBox(44, 52, 120, 24), panelBox(248, 56, 144, 80);
    auto shot = [&] { return viewport->grab().toImage(); };
    // Nothing lies here: the panel, the component furthest right, ends at x 400 and y 144.
    const QRect empty(440, 200, 100, 100);
    ASSERT_GT(share(shot(), empty, isPinstripe), 0.9) << "the design shows pinstripes first";

    QAction* live = page->DesignAction("ActionLivePreview");
    ASSERT_TRUE(live->isEnabled()) << live->toolTip().toStdString();
    EXPECT_TRUE(live->isCheckable());
    EXPECT_EQ(live->text().toStdString(), "Live Preview");
    EXPECT_TRUE(page->PopDesign()->actions().contains(live));
    EXPECT_TRUE(page->ToolBarDesigner()->actions().contains(live));
    QElapsedTimer clock;
    clock.start();
    live->trigger();
    ASSERT_TRUE(page->IsLivePreview());
    // While live, the bitmap is 16 pixels smaller than the widget in each direction, so a 900x600
    // widget would give 884x584.
    const QSize expectedBitmap = page->Surface().Widget()->size() - QSize(16, 16);
    EXPECT_EQ(page->Surface().BitmapSize(), expectedBitmap);
    // The engine's first start is part of this wait; the time is reported.
    const bool red = QTest::qWaitFor([&] { return share(shot(), panelBox, isRed) > 0.9; }, 30000);
    // The wait's result is kept and asserted only after this line, so the time is printed on a
    // timeout as well.
    std::printf("live preview: the panel was red %lld ms after switching on\n", (long long)clock.elapsed());
    ASSERT_TRUE(red) << "the panel's area is red";
    (void)QTest::qWaitFor([&] { return share(shot(), buttonBox, isPinstripe) < 0.05; }, 5000);
    // The wait just before ignores its result. The checks below decide, and they use this one
    // picture, so the saved file shows what they judged.
    QImage picture = shot();
    picture.save(QString::fromUtf8(ORVEL_SCREENSHOT_DIR "/live-preview.png"));
    EXPECT_LT(share(picture, buttonBox, isPinstripe), 0.05) << "the button's area is no longer pinstripes";
    EXPECT_LT(share(picture, empty, isPinstripe), 0.05) << "no pinstripes under the form";
    EXPECT_GT(page->LivePreviewFrameCount(), 0);
    EXPECT_EQ(page->Surface().GetSelectedComponent(), &button) << "the selection frame stays";
    const std::filesystem::path pageFile = page->LivePreviewPageFile();
    ASSERT_TRUE(std::filesystem::exists(pageFile));
    EXPECT_EQ(std::filesystem::status(pageFile.parent_path()).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none) << "a private folder";

    // Let the first render settle, then drag the button 40 pixels in 20 steps.
    QTest::qWait(300);
    // Both counters are read after the pause, so that a late frame of the first render is not
    // taken for a result of the drag.
    const int before = page->LivePreviewRenderCount();
    const int framesBefore = page->LivePreviewFrameCount();
    QPoint at(100, 64);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    for (int i = 0; i < 20; ++i) {
        at += QPoint(2, 0);
        // A move has no button as its cause but reports the left one as held, which is how Qt
        // describes a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        // Events run after each step, so a render started by a single step would have a chance to
        // show in the count.
        QApplication::processEvents();
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    clock.restart();
    // 20 steps of 2 pixels take the left edge from 40 to 80.
    EXPECT_EQ(button.GetLeft(), 80) << "the button moved on the rendered picture";
    EXPECT_EQ(page->LivePreviewRenderCount(), before) << "no render during the drag";
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->LivePreviewRenderCount() > before; }, 20000));
    std::printf("live preview: rendered %lld ms after the last step\n", (long long)clock.elapsed());
    // The wait above ends at the first new render. This pause leaves time for a second one, which
    // the exact count would then catch.
    QTest::qWait(500);
    EXPECT_EQ(page->LivePreviewRenderCount(), before + 1) << "one render for the whole drag";
    const QRect movedButton(84, 52, 120, 24);
    // Renders and drawn frames are counted separately, so a new render alone does not show that
    // the browser has painted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->LivePreviewFrameCount() > framesBefore; }, 20000))
        << "the moved button was drawn by the browser";
    EXPECT_LT(share(shot(), movedButton, isPinstripe), 0.05);

    // A caption typed into the inspector renders again.
    const int beforeCaption = page->LivePreviewRenderCount();
    const int framesBeforeCaption = page->LivePreviewFrameCount();
    const QImage beforeCaptionShot = shot();
    auto* inspector = dynamic_cast<TfrmPropertiesInspector*>(main.GetPropertyInspector());
    // Both branches set the same property, so the checks that follow hold for either.
    if (inspector) {
        ASSERT_TRUE(inspector->CommitValue("Caption", "Gone away"));
    } else {
        std::printf("the window has no property inspector: Caption is set through the model\n");
        button.SetPropertyAsString("Caption", "Gone away");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->LivePreviewRenderCount() > beforeCaption; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->LivePreviewFrameCount() > framesBeforeCaption; }, 20000));
    // Only the button's rectangle is compared, so a change elsewhere on the surface cannot pass
    // for the new caption.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shot().copy(movedButton) != beforeCaptionShot.copy(movedButton); }, 20000))
        << "the new caption is drawn";

    // Off: pinstripes and pictures again.
    live->trigger();
    EXPECT_FALSE(page->IsLivePreview());
    QApplication::processEvents();
    const QImage off = shot();
    EXPECT_GT(share(off, empty, isPinstripe), 0.9) << "the pinstripes are back";
    EXPECT_LT(share(off, movedButton, isPinstripe), 0.9) << "the button's picture is back";

    // With project and page both marked unmodified, closing has no unsaved changes to ask about.
    main.Project()->ClearModified();
    page->SetModified(false);
    // Taken from the copied path before the project closes, so the page is not touched afterwards.
    const std::filesystem::path folder = pageFile.parent_path();
    main.CloseProject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(folder); }, 20000))
        << "the preview's folder goes with its page";
    // The wiring is a local of this test, so the fixture must not keep pointing at it.
    wiringRef = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    // Has to run before the application object exists, because Qt WebEngine needs its process-wide
    // set-up by then.
    PrepareWebEngine({false, true});
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
