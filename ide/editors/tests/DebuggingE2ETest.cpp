// End to end: a project run in headless Chromium under the window's
// debugger (execution type 6). A breakpoint in a unit is hit, the editor
// shows the line, the views show the paused call, F8 steps, F9 resumes and
// Stop ends the run and its browser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "DebuggingFixture.h"
#include "EditorTestSupport.h"
#include "Orvel.ChromeDebugger.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.Debugger.Views.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.MainWindow.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

using namespace debugfixture;

// The processes whose command line holds the text.
int ProcessesWith(const std::string& text) {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    // Without a readable /proc the count is 0, the same as when no process matches.
    if (!proc) return 0;
    while (dirent* e = ::readdir(proc)) {
        // Only the entries of /proc that are named by a number are processes.
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        // The arguments in cmdline are separated by NUL bytes, so the text has to lie within a
        // single argument to be found. A process that ends before its file is read gives an empty
        // line and is not counted.
        std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos) ++count;
    }
    ::closedir(proc);
    return count;
}

class DebuggingE2ETest : public editortest::WindowPagesTest {};

TEST_F(DebuggingE2ETest, ABreakpointInAUnitIsHitSteppedResumedAndTheRunStopped) {
    // The run needs a real browser, so a machine without an executable one skips the test instead
    // of failing it.
    if (::access(ORVEL_TEST_CHROMIUM, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    const std::string projectFile = tmp / "Ticker/Ticker.kproj";
    orveltest::writeFile(projectFile, kProject);
    TGlobalValues globals({&prompt, &log, {}, {}});
    globals.Preferences().Server.Port = FreePort();
    {
        // The window and the wiring both refer to globals. The inner block destroys them first,
        // the wiring before the window.
        TMainWindowWidget window(globals, {projectFile});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        // Gathers what was reported while the project was loading, so that a failed load says why.
        std::string said;
        for (const auto& m : prompt.Messages) said += m.Text + "\n";
        for (const auto& l : prompt.Log) said += l + "\n";
        ASSERT_TRUE(main.Project()) << said;
        // A reference into the open project: the settings below change the very options the run
        // reads.
        auto& e = main.Project()->Options.Execution;
        e.ExecuteType = etChromeDebugger;
        e.Server = true;
        e.ExecuteableName = ORVEL_TEST_CHROMIUM;
        // Headless mode needs no display. The allowed origins matter because Chromium otherwise
        // turns away debugging connections that send an origin it does not know.
        e.ExecuteableParams = "--headless --no-sandbox --disable-gpu --no-first-run --no-default-browser-check "
                              "--disable-extensions --remote-allow-origins=* --remote-debugging-address=127.0.0.1";
        e.ChromeDebuggingPort = FreePort();
        globals.Debugger()->GetBreakpointList()->AddBreakpoint("Counter", kBreakLine);
        // The port makes this text particular to the run, so that ProcessesWith counts this run's
        // browser and not another one on the machine.
        const std::string profile = "OrvelDebugInChrome" + std::to_string(e.ChromeDebuggingPort);

        auto* stack = window.findChild<TframDebuggerStack*>();
        auto* scope = window.findChild<TframDebuggerScope*>();
        auto* properties = window.findChild<TframDebuggerProperties*>();
        ASSERT_TRUE(stack && scope && properties);
        // Gives null unless the active page is a source page of Counter. It is asked anew on each
        // poll, because the page only becomes active once the breakpoint is hit.
        auto pausedPage = [&]() -> TfrmEditorSource* {
            TPageInfo* page = main.ActivePage();
            auto* source = page ? dynamic_cast<TfrmEditorSource*>(page->Frame) : nullptr;
            return source && source->ProgramUnitName() == "Counter" ? source : nullptr;
        };

        main.Idle();
        ASSERT_TRUE(main.Action("ActionRunRun").Execute());
        // WaitFor allows a minute by default, which has to cover the build, the browser's start
        // and the first timer call. The lambdas streamed after it run only on failure; they add
        // the active page, the project's files and the generated HTML to the message.
        ASSERT_TRUE(WaitFor([&] { return pausedPage() && pausedPage()->ExecutionLine() == kBreakLine; }))
            << Joined(main.Services().Messages->GetMessageLines()) << Joined(Lines(stack)) << [&] {
                   TPageInfo* p = main.ActivePage();
                   auto* src = p ? dynamic_cast<TfrmEditorSource*>(p->Frame) : nullptr;
                   return src ? src->ProgramUnitName() + " @" + std::to_string(src->ExecutionLine()) + "\n" : "no page\n";
               }() << [&] {
                   std::string listing;
                   for (const auto& f : std::filesystem::recursive_directory_iterator(tmp / "Ticker"))
                       listing += f.path().string() + "\n";
                   return listing + orveltest::readFile(tmp / "Ticker/index.html");
               }();
        TfrmEditorSource* page = pausedPage();
        EXPECT_EQ(page->CaretY(), kBreakLine);

        // Every frame names unit, routine and line; the top one is the breakpoint's.
        ASSERT_TRUE(WaitFor([&] { return Lines(stack).size() >= 2 && !Lines(properties).empty(); }));
        std::vector<std::string> frames = Lines(stack);
        EXPECT_EQ(frames[0], "Counter - Tick [" + std::to_string(kBreakLine) + "]") << Joined(frames);
        const std::regex frame(R"(.+ - .+ \[\d+\])");
        for (const std::string& f : frames) EXPECT_TRUE(std::regex_match(f, frame)) << f;
        ASSERT_FALSE(Lines(scope).empty());
        EXPECT_TRUE(Lines(scope)[0].ends_with("(local)")) << Joined(Lines(scope));
        std::vector<std::string> locals = Lines(properties);
        EXPECT_NE(std::find(locals.begin(), locals.end(), "i = 3"), locals.end()) << Joined(locals);

        // F8: the next Pascal line.
        main.Idle();
        EXPECT_TRUE(main.Action("ActionRunStepOver").Enabled());
        ASSERT_TRUE(main.Action("ActionRunStepOver").Execute());
        EXPECT_TRUE(WaitFor([&] { return page->ExecutionLine() == kNextLine; })) << page->ExecutionLine();

        // F9 without the breakpoint: running again, nothing is shown.
        globals.Debugger()->GetBreakpointList()->RemoveBreakpoint("Counter", kBreakLine);
        main.Idle();
        ASSERT_TRUE(main.Action("ActionRunRun").Execute());
        // An execution line of -1 means that the page marks none.
        EXPECT_TRUE(WaitFor([&] {
            return Lines(stack).empty() && Lines(scope).empty() && Lines(properties).empty() &&
                   page->ExecutionLine() == -1;
        })) << Joined(Lines(stack)) << Joined(Lines(scope)) << Joined(Lines(properties)) << page->ExecutionLine()
            << " active " << globals.Debugger()->IsActive() << " state " << int(globals.Debugger()->GetState());

        // Stop: the browser goes and the default layout returns.
        EXPECT_GT(ProcessesWith(profile), 0);
        main.Idle();
        ASSERT_TRUE(main.Action("ActionRunStop").Execute());
        // The debugger is inactive as soon as the action returns, but the browser's processes take
        // time to end, so only their count is waited for.
        EXPECT_FALSE(globals.Debugger()->IsActive());
        EXPECT_TRUE(WaitFor([&] { return ProcessesWith(profile) == 0; })) << ProcessesWith(profile);
        auto* box = window.findChild<QComboBox*>("ComboBoxLayouts");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->currentText(), "Default");
        EXPECT_TRUE(Lines(stack).empty());
        window.close();
    }
}

} // namespace
