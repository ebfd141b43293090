// The form page's live preview with a stand-in for the browser, offscreen:
// what the page compiles and writes, when it renders again, the compiler's
// message on the surface, and the private folder that goes with the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "EditorTestSupport.h"
#include "Orvel.Designer.Surface.h"
#include "Orvel.Editors.Layout.h"
#include "Orvel.Editors.LayoutWiring.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.FormPage.h"

using namespace orvel;

namespace {

// One call of Load as the renderer received it, with the page's text as it was at that moment.
struct TLoad {
    std::string File;
    QSize Size;
    std::string Page;
};

// Answers every load with one green frame of the asked size.
class TStandInRenderer final : public ILivePreviewRenderer {
public:
    explicit TStandInRenderer(std::vector<TLoad>& loads) : loads_(loads) {}
    void Load(const std::string& fileName, QSize size) override {
        std::string page;
        // Read during the call, because later renders write into the same file and would replace
        // this text.
        TryLoadTextFile(fileName, page);
        loads_.push_back({fileName, size, page});
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(Qt::green);
        // The frame is delivered from within Load, after the call was recorded, so loads is
        // already up to date when the page receives it.
        if (OnFrame) OnFrame(frame);
    }

private:
    // Belongs to the fixture, so the record outlives the renderer and is shared by every renderer
    // the factory makes.
    std::vector<TLoad>& loads_;
};

class LivePreviewPageTest : public editortest::WindowPagesTest {
protected:
    void SetUp() override {
        editortest::WindowPagesTest::SetUp();
        SetLivePreviewRendererFactory([this] { return std::make_unique<TStandInRenderer>(loads); });
        SetFormPageFactory([this](QWidget* parent) -> TFramePlainText* {
            auto* page = new TfrmEditorLayout(parent);
            if (wiringRef) wiringRef->AttachPage(*page);
            return page;
        });
    }
    void TearDown() override {
        SetFormPageFactory(nullptr);
        SetLivePreviewRendererFactory(nullptr);
        editortest::WindowPagesTest::TearDown();
    }
    std::vector<TLoad> loads;
};

// The length of loads is the number of renders, and the checks build on it. Rendering waits for a
// real timer and a compile, so the test polls for up to 10 seconds for a result and then waits a
// fixed time to show that nothing more comes.
TEST_F(LivePreviewPageTest, EveryDesignChangeRendersOnceAndAFailureShowsTheCompilersMessage) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    TDesignerWiring designer(window, globals);
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    main.NewProject(ProjectGenerators().FindByName("Visual Application"));
    TPageInfo* info = main.ActivePage();
    auto* page = info ? dynamic_cast<TfrmEditorLayout*>(info->Frame) : nullptr;
    ASSERT_TRUE(page && page->GetDesignForm());
    auto* surface = dynamic_cast<TDesignSurface*>(page->Surface().Widget());
    ASSERT_TRUE(surface);
    TOrvelForm& form = *page->GetDesignForm();
    TOrvelComponent& button = form.Root().AddChild(form.CreateComponent("TOvButton"));
    button.SetBounds(8, 8, 128, 32);
    button.SetPropertyAsString("Caption", "Grüße, Yourself");
    page->BuildLayers();
    page->ShowDesigner();
    QApplication::processEvents();

    EXPECT_EQ(page->LivePreviewRefresh()->interval(), 100);
    EXPECT_FALSE(page->LivePreviewRefresh()->isActive());
    page->SetLivePreview(true);
    EXPECT_TRUE(page->LivePreviewRefresh()->isActive()) << "switching on renders 100 ms later";
    EXPECT_EQ(surface->GetSurfaceKind(), TDesignSurface::skLivePreview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.size() == 1; }, 10000));
    // The preview is asked for 16 pixels less than the surface each way: a surface of 600 x 500
    // would load at 584 x 484.
    EXPECT_EQ(loads[0].Size, surface->size() - QSize(16, 16));
    // Refers into loads, so it is valid only until the next load, which may move the vector's
    // elements. The file path below is a copy because it is needed to the end.
    const std::string& html = loads[0].Page;
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("Grüße, Yourself"), std::string::npos) << "UTF-8, the caption as written";
    EXPECT_NE(html.find("window.onload = function() {"), std::string::npos);
    const std::filesystem::path file = loads[0].File;
    // Masking with all (0777) ignores special bits such as set-group-ID. What remains must be
    // exactly 0700, access for the owner alone.
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A green pixel shows that the renderer's frame has arrived at the surface.
    EXPECT_EQ(surface->GetPreviewFrame().pixel(4, 4), QColor(Qt::green).rgb());
    EXPECT_EQ(page->LivePreviewFrameCount(), 1);

    // Each kind of change renders once more, into the same file.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The order matters: the last change deletes the button, so nothing after it may use that
    // reference.
    const std::vector<Change> changes = {
        {"an edit as the inspector makes it", [&] {
             button.SetPropertyAsString("Caption", "Go");
             button.Changed(true);
         }},
        {"a new component", [&] {
             // Adding, copying and pasting the panel make several changes in a row, which must
             // still end in a single render.
             TOrvelComponent& panel = form.Root().AddChild(form.CreateComponent("TOvPanel"));
             page->BuildLayers();
             page->SelectComponent(&panel);
             page->Surface().Execute(TEditCommand::Copy);
             page->Surface().Execute(TEditCommand::Paste);
         }},
        {"a deletion", [&] {
             page->SelectComponent(&button);
             page->Surface().Execute(TEditCommand::Delete);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::size_t before = loads.size();
        change.apply();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads.size() > before; }, 10000));
        // More than twice the 100 ms interval, so a second render started by the same change would
        // show in the count.
        QTest::qWait(250);
        EXPECT_EQ(loads.size(), before + 1);
        EXPECT_EQ(loads.back().File, file.string());
    }
    EXPECT_EQ(loads.back().Page.find("OvButton1"), std::string::npos) << "the deleted button is gone";

    // A design whose program does not compile: its first message, no load.
    TOrvelComponent& broken = form.Root().AddChild(form.CreateComponent("TOvButton"));
    // A reserved word of Pascal, so the program generated with this component name cannot compile.
    broken.SetName("begin");
    page->BuildLayers();
    broken.Changed(true);
    const std::size_t before = loads.size();
    // No load will come to wait for, so the message on the surface is the sign that the compile
    // has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !surface->GetPreviewMessage().empty(); }, 10000));
    EXPECT_NE(surface->GetPreviewMessage().find("Error"), std::string::npos) << surface->GetPreviewMessage();
    EXPECT_EQ(loads.size(), before);

    page->SetLivePreview(false);
    EXPECT_EQ(surface->GetSurfaceKind(), TDesignSurface::skDesign);
    EXPECT_FALSE(page->LivePreviewRefresh()->isActive());
    // Another design change, to show that it no longer starts the timer once the preview is off.
    broken.SetPropertyAsString("Caption", "Off");
    broken.Changed(true);
    QTest::qWait(250);
    EXPECT_EQ(loads.size(), before) << "no render while off";

    // The project and its source pages are marked unmodified, so that closing finds nothing
    // unsaved. The cast passes over pages of other kinds.
    main.Project()->ClearModified();
    for (const auto& p : *main.GetPageInfoList())
        if (auto* source = dynamic_cast<TfrmEditorSource*>(p->Frame)) source->SetModified(false);
    main.CloseProject();
    // Polled with the event loop running, since the folder may go only once the page's deletion
    // has been processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(file.parent_path()); }, 5000))
        << "the private folder goes with the page";
    // The fixture outlives the local wiring, so the pointer is cleared before the wiring is
    // destroyed.
    wiringRef = nullptr;
}

} // namespace
