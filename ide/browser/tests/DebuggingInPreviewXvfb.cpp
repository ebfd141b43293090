// End to end: a project run in Trelvik's own preview window (the internal
// browser) with debugging ticked, on a real X server. The window's debugger
// attaches to the embedded browser's page, the breakpoint in a unit is hit,
// the views show the paused call, F8 steps, F9 resumes and Stop ends the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "DebuggingFixture.h"
#include "EditorTestSupport.h"
#include "Orvel.Browser.Engine.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.Debugger.Views.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Preview.h"
#include "Orvel.Service.Debugger.h"
#include "Orvel.Window.ChromiumBrowser.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

using namespace debugfixture;

// The window's source pages wired, and its preview shown in the embedded
// browser, as the program makes them.
class DebuggingInPreviewTest : public editortest::WindowPagesTest {
protected:
    void SetUp() override {
        WindowPagesTest::SetUp();
        SetPreviewViewFactory([this](TPreviewWindow& model) -> std::unique_ptr<IPreviewView> {
            auto browser = std::make_unique<TfrmChromeBrowser>(model, prompt);
            browserRef = browser.get();
            return browser;
        });
    }
    void TearDown() override {
        SetPreviewViewFactory(nullptr);
        WindowPagesTest::TearDown();
    }
    TfrmChromeBrowser* browserRef = nullptr;
};

TEST_F(DebuggingInPreviewTest, ABreakpointIsHitInsideThePreviewWindow) {
    ASSERT_GT(WebEngineRemoteDebuggingPort(), 0);
    const std::string projectFile = tmp / "Ticker/Ticker.kproj";
    orveltest::writeFile(projectFile, kProject);
    TGlobalValues globals({&prompt, &log, {}, {}});
    globals.Preferences().Server.Port = FreePort();
    {
        TMainWindowWidget window(globals, {projectFile});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        std::string said;
        for (const auto& m : prompt.Messages) said += m.Text + "\n";
        for (const auto& l : prompt.Log) said += l + "\n";
        ASSERT_TRUE(main.Project()) << said;
        // A debugging layout with the three views, beside the default one
        // the first start saved, so that the run's switch and Stop's return show.
        for (const char* view : {"ActionDebuggerStack", "ActionDebuggerScope", "ActionDebuggerProperties"}) {
            main.Idle();
            if (!main.Action(view).Checked()) main.Action(view).Execute();
        }
        QApplication::processEvents();
        ASSERT_TRUE(window.SaveDockLayout(TGlobalFiles::GetLayoutFileName("Debug")));
        main.FillLayouts();
        auto* box = window.findChild<QComboBox*>("ComboBoxLayouts");
        ASSERT_TRUE(box);
        ASSERT_EQ(box->currentText(), "Default");
        auto& e = main.Project()->Options.Execution;
        e.ExecuteType = etInternalBrowser;
        e.Server = true;
        IDebugger* debugger = globals.Debugger();
        ASSERT_TRUE(debugger);
        debugger->GetBreakpointList()->AddBreakpoint("Counter", kBreakLine);

        // Debugging can be ticked for the internal browser run through the server.
        main.Idle();
        TCustomAction& debugging = main.Action("ActionRunDebugging");
        ASSERT_TRUE(debugging.Enabled());
        if (!debugging.Checked()) {
            ASSERT_TRUE(debugging.Execute());
        }
        ASSERT_TRUE(debugging.Checked());

        auto* stack = window.findChild<TframDebuggerStack*>();
        auto* scope = window.findChild<TframDebuggerScope*>();
        auto* properties = window.findChild<TframDebuggerProperties*>();
        ASSERT_TRUE(stack && scope && properties);
        auto pausedPage = [&]() -> TfrmEditorSource* {
            TPageInfo* page = main.ActivePage();
            auto* source = page ? dynamic_cast<TfrmEditorSource*>(page->Frame) : nullptr;
            return source && source->ProgramUnitName() == "Counter" ? source : nullptr;
        };
        auto state = [&] {
            std::string text = "messages:\n" + Joined(main.Services().Messages->GetMessageLines());
            for (const auto& m : prompt.Messages) text += "prompt: " + m.Text + "\n";
            for (const auto& l : log.Lines) text += "log: " + l + "\n";
            text += "stack:\n" + Joined(Lines(stack));
            text += "debugger active " + std::to_string(debugger->IsActive()) + " state " +
                    std::to_string(int(debugger->GetState())) + " port " + std::to_string(debugger->GetPort()) + "\n";
            TPageInfo* p = main.ActivePage();
            auto* src = p ? dynamic_cast<TfrmEditorSource*>(p->Frame) : nullptr;
            text += src ? src->ProgramUnitName() + " @" + std::to_string(src->ExecutionLine()) + "\n" : "no page\n";
            if (browserRef) text += "browser at " + browserRef->Browser()->url().toString().toStdString() + "\n";
            return text;
        };

        main.Idle();
        ASSERT_TRUE(main.Action("ActionRunRun").Execute()) << state();

        // The page runs in Trelvik's own preview window, whose embedded
        // browser the debugger attached to.
        ASSERT_TRUE(main.Preview());
        ASSERT_TRUE(browserRef) << state();
        EXPECT_EQ(main.Preview()->View(), browserRef);
        EXPECT_TRUE(WaitFor([&] { return browserRef->isVisible(); }, 10000));
        EXPECT_EQ(debugger->GetPort(), WebEngineRemoteDebuggingPort());
        EXPECT_EQ(main.Preview()->GetRemoteDebuggingPort(), WebEngineRemoteDebuggingPort());

        ASSERT_TRUE(WaitFor([&] { return pausedPage() && pausedPage()->ExecutionLine() == kBreakLine; })) << state();
        TfrmEditorSource* page = pausedPage();
        EXPECT_EQ(page->CaretY(), kBreakLine);
        EXPECT_EQ(box->currentText(), "Debug");
        EXPECT_TRUE(browserRef->Browser()->url().toString().toStdString().ends_with("/index.html"))
            << browserRef->Browser()->url().toString().toStdString();

        ASSERT_TRUE(WaitFor([&] { return Lines(stack).size() >= 2 && !Lines(properties).empty(); })) << state();
        std::vector<std::string> frames = Lines(stack);
        EXPECT_EQ(frames[0], "Counter - Tick [" + std::to_string(kBreakLine) + "]") << Joined(frames);
        const std::regex frame(R"(.+ - .+ \[\d+\])");
        for (const std::string& f : frames) EXPECT_TRUE(std::regex_match(f, frame)) << f;
        ASSERT_FALSE(Lines(scope).empty());
        EXPECT_TRUE(Lines(scope)[0].ends_with("(local)")) << Joined(Lines(scope));
        std::vector<std::string> locals = Lines(properties);
        EXPECT_NE(std::find(locals.begin(), locals.end(), "i = 3"), locals.end()) << Joined(locals);

        // Paused: Execute resumes, the views are shown by the debugging layout.
        main.Idle();
        EXPECT_TRUE(main.Action("ActionRunRun").Enabled());
        QApplication::processEvents();
        EXPECT_TRUE(properties->isVisible());

        // A photograph of the paused state, the main window and the preview.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) +
                                                              "/debugging-in-preview.png"));

        // F8: the next Pascal line.
        main.Idle();
        EXPECT_TRUE(main.Action("ActionRunStepOver").Enabled());
        ASSERT_TRUE(main.Action("ActionRunStepOver").Execute());
        EXPECT_TRUE(WaitFor([&] { return page->ExecutionLine() == kNextLine; })) << page->ExecutionLine();

        // F9 without the breakpoint: running again, nothing is shown.
        debugger->GetBreakpointList()->RemoveBreakpoint("Counter", kBreakLine);
        main.Idle();
        ASSERT_TRUE(main.Action("ActionRunRun").Execute());
        EXPECT_TRUE(WaitFor([&] {
            return Lines(stack).empty() && Lines(scope).empty() && Lines(properties).empty() &&
                   page->ExecutionLine() == -1;
        })) << state();

        // Stop: the debugger lets go, the views stay empty and the default layout returns.
        main.Idle();
        ASSERT_TRUE(main.Action("ActionRunStop").Execute());
        EXPECT_FALSE(debugger->IsActive());
        EXPECT_EQ(box->currentText(), "Default");
        QApplication::processEvents();
        EXPECT_FALSE(properties->isVisible());
        EXPECT_TRUE(Lines(stack).empty());
        EXPECT_TRUE(Lines(scope).empty());
        EXPECT_TRUE(Lines(properties).empty());
        window.close();
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine({false, true});
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
