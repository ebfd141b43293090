/*
 * Drives the real main window against a fake view and scripted answers, through building, running,
 * message navigation and the question about build scripts. A test copies a fixture project into
 * its temporary folder, opens it with start, and then checks files on disk, message lines and the
 * questions asked. Programs started by the window run beside the test, and their output reaches
 * the messages only when the test runs the view's queue, which waitForLog does.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Orvel.IDE.Main.h"
#include "OrvelTestSupport.h"
#include "ShellTestSupport.h"

using namespace shelltest;
using orveltest::readFile;
using orveltest::writeFile;
namespace fs = std::filesystem;

namespace {

// File dialogs answer with the queued names.
class FilePrompt : public TScriptedPrompt {
public:
    // Used up from the front, one name per dialog; an empty queue answers like a cancelled dialog.
    std::deque<std::string> Files;
    bool PromptForFileName(TFileDialogRequest& request) override {
        // The base class sees the request first, but its answer is not used: the queue decides.
        TScriptedPrompt::PromptForFileName(request);
        if (Files.empty()) return false;
        request.FileName = Files.front();
        Files.pop_front();
        return true;
    }
};

// Binding to port 0 lets the system choose a port, and getsockname reads which one it was. The
// socket is closed again so that the server under test can bind that port itself.
int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

class BuildAndRunTest : public orveltest::AppFoldersTest {
protected:
    void TearDown() override {
        // The window holds a raw pointer to the globals, so it has to go first.
        main.reset();
        globals.reset();
    }
    // Creates the window as a program start with these arguments would. The globals come first
    // because the window's site points to them, and FormCreate runs before FormShow.
    void start(std::vector<std::string> arguments) {
        globals = std::make_unique<TGlobalValues>(TGlobalValuesSite{&prompt, &log, [] {}, {}, false});
        main = std::make_unique<TfrmMain>(TMainWindowSite{globals.get(), &view, std::move(arguments), docking.get()});
        main->FormCreate();
        main->FormShow();
    }
    // A fixture project copied into a folder of its own (whose name has a
    // blank), with the main program replaced when asked.
    std::string project(const std::string& fixture, const std::string& mainSource = {},
                        const std::string& extra = {}) {
        std::string text = readFile(orveltest::dataFile("build/" + fixture));
        if (!mainSource.empty()) {
            // The 9 is the length of "<![CDATA[". Only the first such section is replaced, so the
            // fixture must keep its main program there.
            size_t from = text.find("<![CDATA[") + 9;
            text.replace(from, text.find("]]>", from) - from, mainSource);
        }
        // The extra elements go in front of the options, as siblings of that element.
        if (!extra.empty()) text.insert(text.find("<Options>"), extra);
        // Only the fixture's file name is kept: "hello/Hello.kproj" lands in "my
        // projects/Hello.kproj".
        std::string file = tmp / ("my projects/" + fs::path(fixture).filename().string());
        writeFile(file, text);
        return file;
    }
    IMessagesService& messages() { return *main->Services().Messages; }
    // Matches a part of a line, so callers can leave out paths and prefixes that vary.
    bool logged(const std::string& text) {
        for (const std::string& line : messages().GetMessageLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Runs what reached the main thread until the text is logged.
    bool waitForLog(const std::string& text, int seconds = 90) {
        // A steady clock keeps the limit right when the system time is changed during the wait.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            // The queue is run before each look at the log; sleeping alone would let no new line
            // in.
            view.RunQueued();
            if (logged(text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A reference into the open project's options, good only as long as that project stays open.
    TProjectOptions::TExecutionOptions& execution() { return main->Project()->Options.Execution; }

    // These members are declared before the globals and the window, which hold pointers to them,
    // and so are destroyed after them.
    FilePrompt prompt;
    TRecordingLog log;
    FakeMainView view;
    zod::RefPtr<TDockingManager> docking = zod::MakeRef<TDockingManager>();
    std::unique_ptr<TGlobalValues> globals;
    std::unique_ptr<TfrmMain> main;
};

} // namespace

TEST_F(BuildAndRunTest, CommandLineBuildWritesTheOutputFolder) {
    std::string file = project("hello/Hello.kproj");
    // With "-c" the build takes place inside start, so its results can be checked right
    // afterwards.
    start({file, "-c"});
    std::string folder = fs::path(file).parent_path().string();
    EXPECT_TRUE(fs::exists(folder + "/www/index.html")) << ::testing::PrintToString(messages().GetMessageLines());
    EXPECT_EQ(main->CommandLineExitCode(), 0);
    EXPECT_FALSE(main->Project()->Modified()); // saved before the build
}

TEST_F(BuildAndRunTest, AnErrorStaysInThePanelAndOpensItsLine) {
    std::string file = project("hello/Hello.kproj", {}, "");
    std::string text = readFile(file);
    // An unknown name on line 11 of the unit.
    size_t at = text.find("  Result := ");
    text.insert(at, "  Nowhere;\n");
    writeFile(file, text);
    start({file, "-c"});
    EXPECT_EQ(main->CommandLineExitCode(), 1);
    ASSERT_TRUE(messages().HasFocusedMessage());
    auto* panel = dynamic_cast<TMessagesPanel*>(&messages());
    // A reference into the panel's focused entry; it is compared with the page's caret below.
    const TMessageItem& error = panel->Focused()->Item;
    EXPECT_EQ(error.Kind, mkError);
    EXPECT_EQ(error.UnitName, "Greeter");
    EXPECT_EQ(error.Line, 11);
    // The first error opened its unit at its place.
    TFramePlainText* page = main->ActiveSourceFrame();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetUnitName(), "Greeter");
    EXPECT_EQ(page->CaretY(), error.Line);
    EXPECT_EQ(page->CaretX(), error.Column);
    // A build that fails leaves no page behind.
    EXPECT_FALSE(fs::exists(fs::path(file).parent_path() / "www/index.html"));

    // Saving the messages: Retry asks again, Yes writes.
    std::string saved = tmp / "saved/Compiler Message.txt";
    // The file already exists, so the save has to ask before it overwrites it.
    writeFile(saved, "old");
    prompt.Files = {saved};
    prompt.Answers = {mrRetry, mrYes};
    ASSERT_TRUE(main->Action("ActionMessagesSaveErrorsToFile").Execute());
    // Two questions show that Retry brought the question back instead of ending the save.
    EXPECT_EQ(prompt.Messages.size(), 2u);
    std::string lines;
    // Each message ends with "\r\n", the last one too.
    for (const std::string& l : messages().GetMessageLines()) lines += l + "\r\n";
    EXPECT_EQ(readFile(saved), lines);
    // The folder of the saved file is remembered in the preferences, with its trailing separator.
    EXPECT_EQ(globals->Preferences().Paths.CompilerMessages, (tmp / "saved/"));
}

TEST_F(BuildAndRunTest, MessagesOpenTheirProjectItem) {
    std::string file = project("hello/Hello.kproj");
    std::string text = readFile(file);
    text.insert(text.find("</Files>"), "<File type=\"html\" Template=\"1\"><Name>index.html</Name><Source><![CDATA[<html>\n<body>\n"
                                       "</body></html>]]></Source></File>"
                                       "<File type=\"resource\"><Name>logo.png</Name></File>");
    writeFile(file, text);
    writeFile(tmp / "my projects/logo.png", "png");
    start({file});
    ASSERT_TRUE(main->Project()->Files.FindTemplate(pftHtml));
    ASSERT_TRUE(main->Project()->FindByName("logo.png"));
    // The main module's messages are told apart by the source number: 2 leads to the HTML
    // template, 0 to the program. In "Greeter:Greeting" the part before the colon picks the unit.
    struct Case {
        std::string unit;
        uint8_t source;
        std::string page; // the unit name of the page that opens, "" for none
        int line;
    } cases[] = {
        {"*MainModule*", 2, "index", 3},
        {"*MainModule*", 0, "Hello", 2},
        {"Greeter:Greeting", 0, "Greeter", 5},
        {"logo.png", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit + " " + std::to_string(c.source));
        // Taken before the call, so that a message without a page can be shown to open no tab.
        int before = static_cast<int>(main->Tabs().size());
        main->GotoMessage({"text", mkError, c.line, 2, c.unit, c.source, {}, 0});
        if (c.page.empty()) {
            EXPECT_EQ(static_cast<int>(main->Tabs().size()), before);
            continue;
        }
        TFramePlainText* page = main->ActiveSourceFrame();
        ASSERT_NE(page, nullptr);
        // The stem drops an extension, so "index.html" compares as "index" while plain unit names
        // stay as they are.
        EXPECT_EQ(fs::path(page->GetUnitName()).stem().string(), c.page);
        EXPECT_EQ(page->CaretY(), c.line);
    }
    // No item bears this name, so the double click has to end in a message that names the unit.
    TMessageItem lost{"text", mkError, 1, 1, "Nowhere", 0, {}, 0};
    main->MessageDoubleClick(lost);
    EXPECT_TRUE(prompt.Asked("Unit Nowhere could not be located"));
}

// A find-in-files hit opens its project item, or the file of a folder by
// its full name (no project needed), at the hit.
TEST_F(BuildAndRunTest, SearchHitsOpenTheirItemOrFile) {
    writeFile(tmp / "elsewhere/Notes.pas", "one\ntwo hit\n");
    start({});
    TMessageItem fileHit{"two hit", mkPlain, 2, 5, "Notes", 0, tmp / "elsewhere/Notes.pas", 3};
    main->GotoMessage(fileHit);
    TFramePlainText* page = main->ActiveSourceFrame();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->FileName, tmp / "elsewhere/Notes.pas");
    EXPECT_EQ(page->CaretY(), 2);
    // Again: the open page is taken, no second one.
    const size_t tabs = main->Tabs().size();
    main->GotoMessage(fileHit);
    EXPECT_EQ(main->Tabs().size(), tabs);

    main->OpenProject(project("hello/Hello.kproj"));
    // For a hit inside the project the file field holds the item's name instead of a path.
    main->GotoMessage({"Greeting", mkPlain, 5, 3, "Greeter", 0, "Greeter", 8});
    ASSERT_NE(main->ActiveSourceFrame(), nullptr);
    EXPECT_EQ(main->ActiveSourceFrame()->GetUnitName(), "Greeter");
    EXPECT_EQ(main->ActiveSourceFrame()->CaretY(), 5);
    // This file was never written; the message names it by its full path, not by its unit name.
    TMessageItem gone{"x", mkPlain, 1, 1, "Gone", 0, tmp / "elsewhere/Gone.pas", 1};
    main->MessageDoubleClick(gone);
    EXPECT_TRUE(prompt.Asked("Unit " + std::string(tmp / "elsewhere/Gone.pas") + " could not be located"));
}

// The configured browser (real headless Chromium) opens the page through the
// built-in server; what it shows comes back through its output.
TEST_F(BuildAndRunTest, CustomBrowserShowsThePageThroughTheServer) {
    if (orveltest::run("command -v chromium").ExitCode != 0) GTEST_SKIP() << "chromium is not installed";
    start({project("hello/Hello.kproj")});
    // A port of its own keeps the test clear of servers already running on the machine.
    globals->Preferences().Server.Port = freePort();
    auto& e = execution();
    e.ExecuteType = etCustomBrowser;
    e.Server = true;
    e.ExecuteableName = "chromium";
    // The quotes keep the profile folder in one argument although its name has a blank.
    e.ExecuteableParams = "--headless --no-sandbox --disable-gpu --no-first-run \"--user-data-dir=" +
                          (tmp / "browser profile") + "\" --dump-dom %output%";
    ASSERT_TRUE(main->Action("ActionRunRun").Execute());
    ASSERT_NE(main->Preview(), nullptr);
    EXPECT_EQ(main->Preview()->StartAddress(),
              "http://127.0.0.1:" + std::to_string(globals->Preferences().Server.Port) + "/index.html");
    EXPECT_TRUE(waitForLog("<p id=\"out\">Hello from the page!</p>"))
        << ::testing::PrintToString(messages().GetMessageLines());
    // Shows that the page came from the built-in server and not straight from its file.
    EXPECT_TRUE(logged("Serving file ["));
    EXPECT_TRUE(main->Action("ActionRunStop").Execute());
    EXPECT_FALSE(main->Preview()->Visible());
}

TEST_F(BuildAndRunTest, NodeProgramsRunWithoutAShell) {
    // The program prints its arguments as JSON, which makes their borders visible. The slice drops
    // node itself and the script's path, so the output file is missing from the expected list.
    std::string source = "asm console.log('argv=' + JSON.stringify(process.argv.slice(2))); end;";
    std::string file = project("hello/Hello.kproj", source, "<Target>Node.js</Target>");
    start({file});
    ASSERT_EQ(main->Project()->Target, ptNodeJS);
    auto& e = execution();
    e.ExecuteType = etNodeJs;
    e.ExecuteableName = "node";
    // The output file's folder has a blank; $(...) and ; mean nothing here.
    e.ExecuteableParams = "%OUTPUT% \"two words\" %projectname% $(touch%20pwned);touch";
    ASSERT_TRUE(main->Action("ActionRunRun").Execute());
    // Three arguments remain: the quoted words stay together, the placeholder becomes "Hello", and
    // the last one arrives character for character, "%20" included.
    EXPECT_TRUE(waitForLog("argv=[\"two words\",\"Hello\",\"$(touch%20pwned);touch\"]"))
        << ::testing::PrintToString(messages().GetMessageLines());

    // A program that cannot be found is reported to the user by name.
    e.ExecuteableName = "no-such-node-program";
    main->ExecuteProject();
    EXPECT_TRUE(prompt.Asked("no-such-node-program not found"));
}

TEST_F(BuildAndRunTest, FileAddressesAndNothingToRun) {
    start({project("hello/Hello.kproj")});
    auto& e = execution();
    // The server off: the custom browser gets the file's address inside its
    // argument, whatever the case of the placeholder.
    e.ExecuteType = etCustomBrowser;
    e.Server = false;
    // Since echo prints what it is given, the finished argument can be read from the log.
    e.ExecuteableName = "echo";
    e.ExecuteableParams = "page=%OUTPUT%!";
    main->ExecuteProject();
    EXPECT_TRUE(waitForLog("page=file://")) << ::testing::PrintToString(messages().GetMessageLines());
    // The text before the placeholder and the "!" behind it must survive the replacement.
    EXPECT_TRUE(logged("page=file://" + main->Project()->GetHtmlFileName(main->Project()->GetProjectPath()) + "!"));

    // A name made of blanks counts as no program at all.
    struct Case {
        TExecuteType type;
        std::string program;
        std::string said;
    } cases[] = {
        {etNone, "", "Nothing to run: the project's execution type is none"},
        {etCustomBrowser, " ", "Nothing to run: the project names no program"},
    };
    for (const Case& c : cases) {
        // Cleared on each round, so that an earlier message cannot satisfy the check.
        prompt.Log.clear();
        e.ExecuteType = c.type;
        e.ExecuteableName = c.program;
        main->ExecuteProject();
        EXPECT_TRUE(prompt.Asked(c.said)) << ::testing::PrintToString(prompt.Log);
    }
    e.ExecuteType = etInternalBrowser;
    // Without an HTML file name the internal browser has no page to show.
    main->Project()->Options.Output.HtmlFileName.clear();
    prompt.Log.clear();
    main->ExecuteProject();
    EXPECT_TRUE(prompt.Asked("Nothing to open")) << ::testing::PrintToString(prompt.Log);
}

TEST_F(BuildAndRunTest, ChromeProfileIsPrivateAndKeptPerPort) {
    start({});
    std::string folder = main->GetChromeProfileFolder(9222);
    // Asking again for the same port gives the same folder, and another port gives another one.
    EXPECT_EQ(main->GetChromeProfileFolder(9222), folder);
    EXPECT_NE(main->GetChromeProfileFolder(9223), folder);
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), fs::path(data("")).parent_path());
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask leaves the permission bits only: 0700 lets the owner in and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted in its place is refused, not followed.
    fs::create_directories(tmp / "elsewhere");
    // The link bears the folder name that port 9300 would get and is made before that port is
    // first asked for.
    fs::create_directory_symlink(tmp / "elsewhere", fs::path(folder).parent_path() / "OrvelDebugInChrome9300");
    EXPECT_THROW(main->GetChromeProfileFolder(9300), zod::Exception);
}

// A project's build scripts run with the user's rights, so the window asks
// before it runs them; a yes is remembered for the project until a script
// changes, a no builds without them.
TEST_F(BuildAndRunTest, BuildScriptsRunOnlyOnceTheUserAgreedForTheProject) {
    std::string file = project("hello/Hello.kproj");
    fs::path folder = fs::path(file).parent_path();
    start({file});
    ASSERT_NE(main->Project(), nullptr);
    // A reference into the open project's options, so the later change of script reaches the same
    // project.
    TProjectOptions::TPreBuild& pre = main->Project()->Options.PreBuild;
    pre.Enabled = true;
    // The script leaves a file in the project's folder, whose presence tells whether it ran.
    pre.Script = "uses Shell; Call('touch', 'ran.txt');";
    const std::string question = "has build scripts. They run with your rights";

    prompt.Answers = {mrNo};
    // Refusing the scripts is no failure: the build succeeds and logs a warning.
    EXPECT_TRUE(main->BuildProject());
    EXPECT_TRUE(prompt.Asked(question)) << ::testing::PrintToString(prompt.Log);
    EXPECT_FALSE(fs::exists(folder / "ran.txt"));
    EXPECT_TRUE(logged("[WARNING] The pre-build script was not run: build scripts are off"));

    prompt.Log.clear();
    prompt.Answers = {mrYes};
    EXPECT_TRUE(main->BuildProject());
    EXPECT_TRUE(prompt.Asked(question));
    EXPECT_TRUE(fs::exists(folder / "ran.txt"));

    // Asked once: the next build runs them without a word.
    fs::remove(folder / "ran.txt");
    prompt.Log.clear();
    EXPECT_TRUE(main->BuildProject());
    EXPECT_FALSE(prompt.Asked(question)) << ::testing::PrintToString(prompt.Log);
    // The file was deleted before this build, so finding it again shows that the script ran a
    // second time.
    EXPECT_TRUE(fs::exists(folder / "ran.txt"));

    // Another script is another question.
    pre.Script = "uses Shell; Call('touch', 'other.txt');";
    prompt.Log.clear();
    prompt.Answers = {mrNo};
    EXPECT_TRUE(main->BuildProject());
    EXPECT_TRUE(prompt.Asked(question));
    // The earlier yes does not carry over to the changed script.
    EXPECT_FALSE(fs::exists(folder / "other.txt"));
}
