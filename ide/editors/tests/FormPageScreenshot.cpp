// A new visual project's form page in split view with a selected button,
// in the window on a real X display (xvfb-run, openbox), photographed: the
// source at the left, the surface's pinstripes, the button's picture and the
// selection frame at the right. The picture is kept as
// formpage-screenshot.png beside the test.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <filesystem>

#include "Orvel.Editors.Layout.h"
#include "Orvel.Editors.LayoutWiring.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.FormPage.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Returns 1, so a caller can leave main with it at once or keep it in rc and go on to the
// remaining checks.
int fail(const char* what) {
    std::fprintf(stderr, "form page screenshot: %s\n", what);
    return 1;
}

// Each channel is compared on its own: with the default tolerance of 6, a red of 0xC5 (197)
// accepts 191 to 203. The two background colours counted in main lie 16, 16 and 13 apart, so no
// pixel can match both.
bool near(QRgb c, int r, int g, int b, int tolerance = 6) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

} // namespace

// Setup failures end the run at once. The pixel checks come after the picture is saved and only
// set rc, so a failing run still leaves the picture to look at and reports every failed check.
int main(int argc, char** argv) {
    zodtest::TempFolder tmp("formshot");
    // The folders are redirected before QApplication and the globals exist, so that settings read
    // while those are built come from the temporary folder and not from the user's own.
    orveltest::EnvironmentGuard env;
    env.set("ORVEL_DATA_DIR", tmp / "data");
    env.set("ORVEL_PROJECTS_DIR", tmp / "projects");
    env.set("XDG_CONFIG_HOME", tmp / "config");
    std::filesystem::create_directories(tmp / "data");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    TScriptedPrompt prompt;
    TRecordingLog log;
    // The page factories are installed before the wiring exists, so they hold this pointer by
    // reference and look at it when a page is made. A page made while it is null stays unattached.
    TEditorWiring* wiringRef = nullptr;
    SetSourcePageFactory([&](QWidget* parent) -> TFramePlainText* {
        auto* page = new TfrmEditorSource(parent);
        if (wiringRef) wiringRef->AttachPage(*page);
        return page;
    });
    SetFormPageFactory([&](QWidget* parent) -> TFramePlainText* {
        auto* page = new TfrmEditorLayout(parent);
        if (wiringRef) wiringRef->AttachPage(*page);
        return page;
    });
    int rc = 0;
    {
        // Each object is built from the ones above it, so the order matters: leaving the block
        // destroys the designer wiring first and the globals last.
        TGlobalValues globals({&prompt, &log, {}, {}});
        TMainWindowWidget window(globals, {});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        TDesignerWiring designer(window, globals);
        window.resize(1280, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return fail("the window was not shown");
        window.Main().NewProject(ProjectGenerators().FindByName("Visual Application"));
        TPageInfo* info = window.Main().ActivePage();
        auto* page = info ? dynamic_cast<TfrmEditorLayout*>(info->Frame) : nullptr;
        if (!page || !page->GetDesignForm()) return fail("no form page");
        TOrvelForm& form = *page->GetDesignForm();
        TOrvelComponent& button = form.Root().AddChild(form.CreateComponent("TOvButton"));
        button.SetBounds(40, 48, 128, 32);
        button.SetPropertyAsString("Caption", "Go");
        // The button went straight into the form's component tree, so the layers are built again
        // before the page is asked to select it.
        page->BuildLayers();
        TOrvelComponent* shown = &button;
        page->ShowSplitView();
        page->SetSplitRatio(0.45);
        page->SelectComponent(shown);
        if (page->Surface().GetSelectedComponent() != shown) return fail("the button is not selected");
        // qWait runs the event loop, which lets the layout and paint events still queued finish
        // before the window is grabbed.
        QTest::qWait(300);

        // Window coordinates are used below as pixel positions in this image, which holds at a
        // device pixel ratio of 1.
        const QImage shot = window.grab().toImage();
        shot.save(SCREENSHOT_FILE);
        // A scroll area paints its content in the viewport, inside its own border, so the
        // viewport's corner serves as the form's point (0, 0).
        auto* view = qobject_cast<QAbstractScrollArea*>(page->Surface().Widget());
        QWidget* viewport = view ? view->viewport() : page->Surface().Widget();
        const QPoint origin = viewport->mapTo(&window, QPoint(0, 0));
        const QPoint source = page->SourcePanel()->mapTo(&window, QPoint(0, 0));
        if (!page->SourcePanel()->isVisible() || source.x() >= origin.x())
            return fail("the source is not at the left of the surface");
        // Pinstripes: both colours in an empty row below the button.
        int plain = 0, fifth = 0;
        // near adds 0 or 1, so the sums count pixels out of 200. One pixel in five of the second
        // colour would give 160 and 40, well above the limits of 100 and 20. Row 200 is clear of
        // the button, whose box ends at 48 + 32 = 80.
        for (int x = 0; x < 200; ++x) {
            QRgb c = shot.pixel(origin.x() + x, origin.y() + 200);
            plain += near(c, 0xC5, 0xCC, 0xD4);
            fifth += near(c, 0xD5, 0xDC, 0xE1);
        }
        std::printf("pinstripes: %d plain, %d fifth\n", plain, fifth);
        if (plain < 100 || fifth < 20) rc = fail("no pinstripes on the surface");
        // The button's picture differs from the background inside its box.
        int ink = 0;
        // The area starts and ends 4 pixels inside the button's box, to stay off the selection
        // frame. It holds 120 x 24 = 2880 pixels, so the limit of 1500 asks for just over half of
        // them.
        for (int y = 52; y < 76; ++y)
            for (int x = 44; x < 164; ++x) {
                QRgb c = shot.pixel(origin.x() + x, origin.y() + y);
                ink += !near(c, 0xC5, 0xCC, 0xD4) && !near(c, 0xD5, 0xDC, 0xE1);
            }
        std::printf("button: %d pixels of its own\n", ink);
        if (ink < 1500) rc = fail("no button picture");
        // The selection frame's handles: dark outlines at the box's corners.
        for (QPoint corner : {QPoint(40, 48), QPoint(168, 48), QPoint(40, 80), QPoint(168, 80)}) {
            // The corners follow from the bounds: 40 + 128 = 168 and 48 + 32 = 80. The 9 x 9
            // square around each leaves room for a handle that sits a few pixels off the corner.
            int dark = 0;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    dark += qGray(shot.pixel(origin.x() + corner.x() + dx, origin.y() + corner.y() + dy)) < 90;
            if (dark < 6) rc = fail("no sizing handle at a corner of the selected button");
        }
        // Both the project and the page are marked unmodified before CloseProject, so that closing
        // finds nothing unsaved.
        window.Main().Project()->ClearModified();
        page->SetModified(false);
        window.Main().CloseProject();
        // The wiring dies at the end of this block, and the factories must not reach it after
        // that.
        wiringRef = nullptr;
    }
    // The factories capture locals of main by reference, so they are removed before main returns.
    SetFormPageFactory(nullptr);
    SetSourcePageFactory(nullptr);
    return rc;
}
