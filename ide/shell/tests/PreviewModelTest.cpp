// The preview's logic without a window: its console queue and ignore list,
// the view sizes, the addresses of the Server tab and how a run reaches the
// window that shows it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.Preview.h"
#include "OrvelTestSupport.h"

namespace {

using namespace orvel;

// Binds a socket to port 0 on the loopback address, which makes the system pick a free port, then
// reads the number back and closes the socket so that the preview's server can bind it.
// getsockname reports the port in network byte order, hence ntohs.
int freeLoopbackPort() {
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

// Records what the model asks of its window.
class RecordingView : public IPreviewView {
public:
    void ShowView() override { calls.push_back("show"); }
    void HideView() override { calls.push_back("hide"); }
    // Counted rather than added to calls, as LogQueued is, so that the expected call lists hold
    // the window and page requests alone.
    void ModelChanged() override { ++changes; }
    void LoadPage(const std::string& address) override { calls.push_back("load " + address); }
    void BlankPage() override { calls.push_back("blank"); }
    void LogQueued() override { ++queued; }
    // A fixed number that a test can recognise, which shows that the model asks its view for the
    // port.
    int RemoteDebuggingPort() const override { return 45678; }

    std::vector<std::string> calls;
    int changes = 0;
    int queued = 0;
};

// Gives each test a small web folder, preferences with a port of their own and a site whose
// callbacks write into vectors. Tests build the preview with make() and then compare what reached
// the view and what reached the site.
class PreviewModelTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        // Turns off the save on destruction, so that a test's port is not written to the
        // preferences file when the fixture goes away.
        preferences.SaveOnDestroy = false;
        preferences.Server.Port = freeLoopbackPort();
        std::filesystem::create_directories(tmp / "www");
        orveltest::writeFile(tmp / "www/index.html", "<html><body>Hi</body></html>");
    }
    // The factory outlives a test and its lambda captures this fixture, so it has to be reset
    // before the fixture is destroyed.
    void TearDown() override { SetPreviewViewFactory(nullptr); }

    // Builds a preview with a recording view or with none. The factory is set first because it is
    // called while the window is being built: the tests use view as soon as make() returns. A
    // second make() resets view, even if the earlier preview still exists.
    std::unique_ptr<TPreviewWindow> make(bool withView) {
        view = nullptr;
        if (withView)
            SetPreviewViewFactory([this](TPreviewWindow&) {
                // The preview owns the view and the fixture keeps a plain pointer to it, which is
                // valid for as long as that preview lives.
                auto v = std::make_unique<RecordingView>();
                view = v.get();
                return v;
            });
        else
            SetPreviewViewFactory(nullptr);
        TPreviewWindow::TSite site;
        site.Preferences = &preferences;
        site.Log = [this](const std::string& line) { logged.push_back(line); };
        // Runs a queued call at once, so its effects can be checked on the next line without an
        // event loop.
        site.Queue = [](std::function<void()> call) { call(); };
        site.ShellOpen = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        site.ShowMessage = [this](const std::string& text) { messages.push_back(text); };
        return std::make_unique<TPreviewWindow>(std::move(site));
    }

    TIDEPreferences preferences;
    RecordingView* view = nullptr;
    // What the site's callbacks received: lines of the run's log, addresses meant for the desktop
    // browser, and message texts.
    std::vector<std::string> logged, opened, messages;
};

TEST_F(PreviewModelTest, TheConsoleQueueSplitsAtBarsAndKeepsEmptyLines) {
    auto preview = make(true);
    // An empty text is still one empty line, and a bar at the end opens another one, so "a||b|"
    // gives four lines. Blanks around the text are trimmed.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"A|B|C", {"A", "B", "C"}},
        {"", {""}},
        {"  padded  ", {"padded"}},
        {"a||b|", {"a", "", "b", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int before = view->queued;
        preview->AddLog(c.text);
        // The view is told once per AddLog, however many lines the text splits into. It then
        // fetches them all with TakeLogQueue, which leaves the queue empty.
        EXPECT_EQ(view->queued, before + 1);
        EXPECT_EQ(preview->TakeLogQueue(), c.lines);
        EXPECT_TRUE(preview->TakeLogQueue().empty());
    }
    EXPECT_TRUE(logged.empty());

    // Without a window the lines reach the run's log at once.
    auto bare = make(false);
    bare->AddLog("x|y");
    EXPECT_EQ(logged, (std::vector<std::string>{"x", "y"}));
}

TEST_F(PreviewModelTest, ConsoleMessagesCarryTheirLineUnlessIgnored) {
    auto preview = make(true);
    const std::string layerX = "event.layerX and event.layerY are broken and deprecated in WebKit. They will be "
                               "removed from the engine in the near future.";
    // A new preview starts with this one entry. Messages are matched by substring, so the
    // "Warning: " in front does not prevent the match.
    ASSERT_EQ(preview->IgnoredMessages(), std::vector<std::string>{layerX});
    EXPECT_FALSE(preview->ConsoleMessage("Warning: " + layerX, 3));
    EXPECT_TRUE(preview->TakeLogQueue().empty());

    EXPECT_TRUE(preview->ConsoleMessage("Hello from the page!", 12));
    EXPECT_EQ(preview->TakeLogQueue(), std::vector<std::string>{"Hello from the page! [line #12]"});

    preview->AddIgnoredMessage("noise");
    preview->AddIgnoredMessage("noise");
    // The built-in entry and one "noise": adding a text that is already listed does not add it
    // again.
    EXPECT_EQ(preview->IgnoredMessages().size(), 2u);
    EXPECT_FALSE(preview->ConsoleMessage("some noise here", 1));
    // The match is case-sensitive.
    EXPECT_TRUE(preview->ConsoleMessage("NOISE", 1));
    // Clearing removes the built-in entry too, so the message dropped at the start of the test is
    // now accepted.
    preview->ClearIgnoredMessages();
    EXPECT_TRUE(preview->ConsoleMessage("Warning: " + layerX, 3));
}

TEST_F(PreviewModelTest, ViewSizesComeFromTheBuiltInPresetsOrThePresetsFile) {
    auto preview = make(false);
    std::vector<std::string> models = preview->ViewModels();
    // "<default>" comes first and 22 built-in presets follow, which puts the last one at index 22.
    ASSERT_EQ(models.size(), 23u);
    EXPECT_EQ(models[0], "<default>");
    EXPECT_EQ(models[1], "iPhone standard vertical (320 x 460)");
    EXPECT_EQ(models[22], "IAB: Half page ad (300 x 600)");
    EXPECT_EQ(preview->ViewSize("iPhone standard vertical (320 x 460)"), std::make_pair(320, 460));
    // The default has no size of its own and gives nullopt, just as an unknown text does.
    EXPECT_EQ(preview->ViewSize("<default>"), std::nullopt);
    EXPECT_EQ(preview->ViewSize("Gone (1 x 1)"), std::nullopt);
    // The built-in list is not written to the file.
    EXPECT_FALSE(std::filesystem::exists(TGlobalFiles::GetPresetsFileName()));

    TIDEPresetSizes own;
    own.AddPreset("Watch", 184, 224);
    own.SaveToFile(TGlobalFiles::GetPresetsFileName());
    // Presets from the file take the place of the built-in ones: two entries are left, the default
    // and "Watch".
    auto withFile = make(false);
    EXPECT_EQ(withFile->ViewModels(), (std::vector<std::string>{"<default>", "Watch (184 x 224)"}));
    EXPECT_EQ(withFile->ViewSize("Watch (184 x 224)"), std::make_pair(184, 224));
}

TEST_F(PreviewModelTest, InternalRunsLoadInTheWindowAndExternalOnesOpenTheDesktopBrowser) {
    const std::string page = "http://127.0.0.1:" + std::to_string(preferences.Server.Port) + "/index.html";
    auto preview = make(true);
    EXPECT_EQ(preview->GetRemoteDebuggingPort(), 45678);
    preview->PrepareRun(tmp / "www", 1, pvBrowser | pvSource | pvServer, false, false, "index.html",
                        {"http://\tSERVER\t:\tPORT\t/index.html"}, "");
    preview->Show();
    preview->ShowOutputSource();
    EXPECT_EQ(preview->OutputSource(), "<html><body>Hi</body></html>");
    // No "blank" comes before the load, because no server was running when this first run was
    // prepared.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"show", "load " + page}));
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(preview->Status(), "Server available at " + page);
    // The server listens on loopback alone: no network address is offered.
    EXPECT_EQ(preview->AddressList(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(preview->ServerAddresses(), std::vector<std::string>{page});
    EXPECT_EQ(preview->ChosenAddress(), 0);
    EXPECT_NE(preview->ServerNote().find("this computer only"), std::string::npos);
    std::vector<std::string> lines = preview->TakeLogQueue();
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 tests for a prefix, which leaves the rest of the line open.
    EXPECT_EQ(lines[0].rfind("Server started at ", 0), 0u);
    EXPECT_EQ(lines[1], "");

    // The next run stops the server first: the window blanks its page.
    view->calls.clear();
    // The run kind is now 2 instead of 1, which sends the page to the desktop browser. Preparing
    // it stops the old server and clears its addresses, and ShowOutputSource then opens the page
    // without a new load in the view.
    preview->PrepareRun(tmp / "www", 2, pvBrowser | pvSource | pvServer, false, false, "index.html",
                        {"http://\tSERVER\t:\tPORT\t/index.html"}, "");
    EXPECT_EQ(view->calls, std::vector<std::string>{"blank"});
    EXPECT_EQ(preview->Status(), "Server idle");
    EXPECT_TRUE(preview->ServerAddresses().empty());
    EXPECT_EQ(preview->ActiveTab(), pvServer);
    preview->ShowOutputSource();
    EXPECT_EQ(opened, std::vector<std::string>{page});
    EXPECT_EQ(view->calls, std::vector<std::string>{"blank"});

    // Close hides the window but leaves the server running, so a page opened in the desktop
    // browser can still be served.
    preview->Close();
    EXPECT_FALSE(preview->Visible());
    EXPECT_EQ(view->calls.back(), "hide");
    EXPECT_TRUE(preview->Server().Active());
}

TEST_F(PreviewModelTest, WithoutAWindowTheInternalBrowsersPageOpensOnTheDesktop) {
    auto preview = make(false);
    EXPECT_EQ(preview->GetRemoteDebuggingPort(), 0);
    // The same run kind 1 that loads in the window when there is one. Without a view the address
    // goes to the desktop instead, and the log lines go straight to the site's log.
    preview->PrepareRun(tmp / "www", 1, pvBrowser | pvSource | pvServer, false, false, "index.html",
                        {"http://\tSERVER\t:\tPORT\t/index.html"}, "");
    preview->ShowOutputSource();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(std::find(logged.begin(), logged.end(), ""), logged.end());
}

// The rendering choice and the Chromium program are kept only when set, so
// older preference files read and write as before.
TEST_F(PreviewModelTest, TheBrowsersRenderingAndChromiumSettingsAreKept) {
    const std::string file = TGlobalFiles::GetPreferencesFileName();
    // First saved with both settings at their defaults: neither name may appear in the file.
    preferences.Save();
    EXPECT_EQ(orveltest::readFile(file).find("SoftwareRendering"), std::string::npos);
    EXPECT_EQ(orveltest::readFile(file).find("ChromiumProgram"), std::string::npos);
    preferences.Browser.SoftwareRendering = true;
    preferences.Browser.ChromiumProgram = "/opt/chromium/chrome";
    preferences.Save();
    // A second object reads the file, so the values checked below come from the disk and not from
    // memory. It must not save itself on destruction either.
    TIDEPreferences read;
    read.SaveOnDestroy = false;
    read.LoadFromFile(file);
    EXPECT_TRUE(read.Browser.SoftwareRendering);
    EXPECT_EQ(read.Browser.ChromiumProgram, "/opt/chromium/chrome");
}

} // namespace
