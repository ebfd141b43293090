// The preview window on a real X server: a built project runs in the
// embedded browser, its console reaches the window, view sizes, dialogs,
// screenshots, the QR code and the developer tools.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTcpSocket>
#include <QWebEngineView>
#include <QtTest/QTest>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Orvel.Browser.Engine.h"
#include "Orvel.IDE.Preview.h"
#include "Orvel.Window.ChromiumBrowser.h"
#include "OrvelTestSupport.h"

namespace {

using namespace orvel;
using orveltest::run;
using orveltest::shellQuoted;

// Lets the system choose a port and returns its number. The socket is closed again so that the
// preview's server can bind the port itself; nothing reserves it in between.
int freeLoopbackPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which asks bind for any free one; getsockname then reads back
    // the choice.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    // The port is stored in network byte order and callers need it as a plain number.
    return ntohs(a.sin_port);
}

// Checks the condition every 50 ms and runs the event loop in between, so page loads, timers and
// queued calls go on while a test waits. Only the pauses count towards the limit, not the time the
// condition itself takes: 30000 ms means 600 pauses.
bool waitFor(const std::function<bool()>& condition, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (condition()) return true;
        QTest::qWait(50);
    }
    // One more check after the last pause, so a change during those 50 ms still counts. With a
    // limit of 0 it is the only check.
    return condition();
}

// The tolerance applies to each channel by itself: a blue of 204 accepts 180 to 228.
bool near(QRgb a, QRgb b, int tolerance = 24) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The debugging server's list of pages, as text.
std::string debuggingTargets() {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(WebEngineRemoteDebuggingPort()));
    // An unreachable server gives an empty text, which a polling caller treats as not ready and
    // tries again.
    if (!socket.waitForConnected(5000)) return {};
    socket.write("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // It answers on the browser's main thread: the event loop keeps running.
    for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        QTest::qWait(50);
        answer += socket.readAll();
        // The answer is complete once the blank line after the headers has arrived and the text
        // ends with the bracket that closes the list. Without this, a connection left open would
        // cost the full 100 rounds, about 5 seconds.
        if (answer.contains("\r\n\r\n") && answer.trimmed().endsWith("]")) break;
    }
    // Bytes that arrived together with the disconnect are still buffered when the loop ends. The
    // headers stay in the returned text, so callers search it rather than parse it.
    answer += socket.readAll();
    return answer.toStdString();
}

// Runs the preview model with its real window while the fixture answers for the rest of the IDE.
// Addresses meant for the desktop browser, log lines and program starts are only recorded, and
// dialogs go to the scripted prompt.
class PreviewWindowTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        preferences.SaveOnDestroy = false;
        preferences.Server.Port = freeLoopbackPort();
        // The factory has to be set before the model is constructed, because the model gets its
        // window through it. The model owns the window; browser is a plain pointer that is good
        // only while preview lives.
        SetPreviewViewFactory([this](TPreviewWindow& model) -> std::unique_ptr<IPreviewView> {
            auto window = std::make_unique<TfrmChromeBrowser>(model, prompt);
            // Large enough for a 320 x 460 view to be centred with space around it, which the view
            // size checks require.
            window->resize(1000, 940);
            browser = window.get();
            return window;
        });
        TPreviewWindow::TSite site;
        site.Preferences = &preferences;
        site.Log = [this](const std::string& line) { logged.push_back(line); };
        // Queued calls run later from the application's event loop, not inside the caller, so a
        // test sees their effect only after it lets events run.
        site.Queue = [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        };
        site.ShellOpen = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        site.StartProgram = [this](const std::vector<std::string>& argv, bool) {
            started.push_back(argv);
            return 0;
        };
        site.ShowMessage = [this](const std::string& text) { prompt.ShowMessage(text); };
        preview = std::make_unique<TPreviewWindow>(std::move(site));
    }
    void TearDown() override {
        // The model and its window go first, while the preferences, the prompt and the lists that
        // the callbacks use still exist.
        preview.reset();
        SetPreviewViewFactory(nullptr);
    }

    std::string address(const std::string& page) const {
        return "http://127.0.0.1:" + std::to_string(preferences.Server.Port) + "/" + page;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(preferences.Server.Port); }

    void runFolder(const std::string& folder, const std::string& page, int type = 1, const std::string& query = "") {
        preview->PrepareRun(folder, type, pvBrowser | pvSource | pvServer, false, false, page,
                            {"http://\tSERVER\t:\tPORT\t/" + page + query}, "");
        preview->Show();
        preview->ShowOutputSource();
    }

    bool consoleHas(const QString& text) const { return browser->Console()->toPlainText().contains(text); }

    // The view's pixels once the page drew them.
    QImage viewImage(const std::function<bool(const QImage&)>& ready) {
        QImage image;
        // The wait's result is dropped and the last picture is returned even if it was never
        // accepted, so callers check the picture themselves.
        waitFor([&] {
            image = browser->Browser()->grab().toImage();
            return ready(image);
        });
        return image;
    }

    // Declared before preview, which is given a pointer to it. Members are destroyed in reverse
    // order, so the model never outlives its preferences.
    TIDEPreferences preferences;
    TScriptedPrompt prompt;
    TfrmChromeBrowser* browser = nullptr;
    std::unique_ptr<TPreviewWindow> preview;
    std::vector<std::string> logged, opened;
    std::vector<std::vector<std::string>> started;
};

TEST_F(PreviewWindowTest, HelloRunsInTheWindowWithItsConsoleAndViewSizes) {
    const std::string out = tmp / "out";
    orveltest::TRun build =
        run(shellQuoted(ORVELBUILD) + " " + shellQuoted(orveltest::dataFile("build/hello/Hello.kproj")) + " " +
            shellQuoted(out));
    ASSERT_EQ(build.ExitCode, 0) << build.Output;
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->windowTitle(), "Browser");
    EXPECT_GE(browser->minimumWidth(), 600);
    EXPECT_GE(browser->minimumHeight(), 700);
    EXPECT_TRUE(browser->isWindow());

    runFolder(out + "/www", "index.html");
    EXPECT_TRUE(browser->isVisible());
    ASSERT_TRUE(waitFor([&] { return consoleHas("Hello from the page! [line #"); }))
        << browser->Console()->toPlainText().toStdString();
    // The message reads the first entry only when the check fails, and then the list is not empty.
    EXPECT_TRUE(opened.empty()) << "a desktop browser was asked to open " << opened.front();
    EXPECT_EQ(browser->StatusText().toStdString(), "Server available at " + address("index.html"));
    EXPECT_TRUE(consoleHas("Serving file [")) << browser->Console()->toPlainText().toStdString();
    EXPECT_EQ(browser->PageControl()->currentWidget()->objectName(), "tabBrowser");

    // The source moved to the console message's line.
    QString console = browser->Console()->toPlainText();
    // "[line #" is 7 characters long, so the number starts right after it: "[line #12]" gives 12.
    // Text that is not a number gives 0, which the assertion below rejects.
    int at = console.indexOf("[line #") + 7;
    int line = console.mid(at, console.indexOf(']', at) - at).toInt();
    ASSERT_GT(line, 0);
    int caretLine = -1, index = 0;
    browser->Source()->getCursorPosition(&caretLine, &index);
    EXPECT_EQ(caretLine, line - 1);
    EXPECT_TRUE(browser->Source()->text().contains("Hello from the"));
    // Find, Find Next and Go to Line in the source, asked through the prompt.
    prompt.InputAnswers = {"bootstrap"};
    browser->FindAction("acFind")->trigger();
    EXPECT_EQ(browser->Source()->selectedText(), "bootstrap");
    int firstFound = 0;
    browser->Source()->getCursorPosition(&firstFound, &index);
    browser->FindAction("acFindNext")->trigger();
    EXPECT_EQ(browser->Source()->selectedText(), "bootstrap");
    int nextFound = 0;
    browser->Source()->getCursorPosition(&nextFound, &index);
    // Both searches select the same word, so only the differing line shows that the second one
    // moved on.
    EXPECT_NE(nextFound, firstFound);
    prompt.InputAnswers = {"3"};
    browser->FindAction("acGotoLine")->trigger();
    browser->Source()->getCursorPosition(&caretLine, &index);
    EXPECT_EQ(caretLine, 2);

    // Black text on the white page.
    QImage image = viewImage([](const QImage& i) {
        // Only the top left corner, at most 300x80 pixels, is counted. More than 30 dark pixels
        // mean that text has been painted, which a blank white view would not show.
        int dark = 0;
        for (int y = 0; y < std::min(i.height(), 80); ++y)
            for (int x = 0; x < std::min(i.width(), 300); ++x)
                if (qGray(i.pixel(x, y)) < 100) ++dark;
        return dark > 30;
    });
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(near(image.pixel(image.width() - 5, image.height() - 5), qRgb(255, 255, 255)));

    QWidget* area = browser->Browser()->parentWidget();
    browser->SetViewModel("iPhone standard vertical (320 x 460)");
    QTest::qWait(50);
    EXPECT_EQ(browser->Browser()->size(), QSize(320, 460));
    // The area must be larger than the chosen size in both directions, or the centring checks
    // below would prove nothing.
    ASSERT_GT(area->width(), 320);
    ASSERT_GT(area->height(), 460);
    // One pixel of difference is allowed, because an odd remainder cannot be split evenly: 681
    // spare pixels leave 340 on one side and 341 on the other.
    EXPECT_LE(std::abs(browser->Browser()->geometry().center().x() - area->rect().center().x()), 1);
    EXPECT_LE(std::abs(browser->Browser()->geometry().center().y() - area->rect().center().y()), 1);
    browser->SetViewModel("<default>");
    QTest::qWait(50);
    EXPECT_EQ(browser->Browser()->geometry(), area->rect());

    // Closing hides and keeps the view size and the place; the server serves on.
    browser->SetViewModel("iPhone standard vertical (320 x 460)");
    browser->close();
    EXPECT_FALSE(preview->Visible());
    EXPECT_TRUE(preview->Server().Active());
    EXPECT_EQ(preferences.Browser.ViewModel, "iPhone standard vertical (320 x 460)");
    EXPECT_TRUE(preferences.Browser.Position.Width.has_value());
}

// A page that asks, reads and draws: dialogs are titled with its origin and
// answered through the prompt, local files stay closed to it.
class PreviewPageTest : public PreviewWindowTest {
protected:
    void SetUp() override {
        PreviewWindowTest::SetUp();
        std::filesystem::create_directories(tmp / "www");
        // The three dialogs block the script, so they come in the order confirm, prompt, alert.
        // The outcome is written to the title because the debugging server lists page titles,
        // which lets the test read it from outside. The port of the other origin comes from the
        // query: "?dbg=" is 5 characters, so substring(5) leaves the number.
        orveltest::writeFile(tmp / "www/index.html", R"(<html><head><style>
body { background: #3366cc; margin: 0; }
</style></head><body><script>
var answers = { confirm: confirm('Sure?'), prompt: prompt('Name?', 'x') };
alert('Done');
function read(address) {
  return fetch(address).then(function (r) { return r.text(); }).then(function () { return 'read'; },
                                                                     function () { return 'refused'; });
}
// Another origin that allows no one: the debugging server's own list.
var other = 'http://127.0.0.1:' + location.search.substring(5) + '/json/version';
Promise.all([read(other), read('file:///etc/hostname')]).then(function (r) {
  document.title = 'answers confirm=' + answers.confirm + ' prompt=' + answers.prompt + ' other=' + r[0] +
                   ' file=' + r[1];
});
</script></body></html>)");
    }
};

TEST_F(PreviewPageTest, DialogsScreenshotQRCodeAndDeveloperTools) {
    runFolder(tmp / "www", "index.html", 1, "?dbg=" + std::to_string(WebEngineRemoteDebuggingPort()));
    const std::string page = address("index.html?dbg=" + std::to_string(WebEngineRemoteDebuggingPort()));
    std::string targets;
    // The title is set only after both reads have settled, so finding "answers " means that the
    // whole script has run.
    ASSERT_TRUE(waitFor([&] {
        targets = debuggingTargets();
        return targets.find("answers ") != std::string::npos;
    })) << targets;
    // No input answer was scripted, and the page receives null, as from a cancelled prompt. Both
    // reads must be refused: the other origin's list and the local file.
    EXPECT_NE(targets.find("answers confirm=true prompt=null other=refused file=refused"), std::string::npos)
        << targets;
    // Three dialogs but two messages: the page's prompt asks for input and is looked up in the log
    // below.
    ASSERT_EQ(prompt.Messages.size(), 2u) << ::testing::PrintToString(prompt.Log);
    EXPECT_EQ(prompt.Messages[0].Text, "Sure?");
    EXPECT_EQ(prompt.Messages[0].Caption, origin());
    EXPECT_EQ(prompt.Messages[1].Text, "Done");
    EXPECT_EQ(prompt.Messages[1].Caption, origin());
    EXPECT_TRUE(prompt.Asked("input: " + origin())) << ::testing::PrintToString(prompt.Log);

    // The screenshot is the view's pixels: the page's background.
    const QRgb background = qRgb(0x33, 0x66, 0xcc);
    // Waits until the page is painted, so that the screenshot does not catch an empty view.
    viewImage([&](const QImage& i) { return !i.isNull() && near(i.pixel(10, 10), background); });
    // The name is given without an extension, and the file is read back as shot.png.
    prompt.FileNames = {tmp / "shot"};
    browser->FindAction("acScreenshot")->trigger();
    EXPECT_TRUE(prompt.Asked("file: Save Screenshot as...")) << ::testing::PrintToString(prompt.Log);
    QImage shot(QString::fromStdString(tmp / "shot.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), browser->Browser()->size());
    EXPECT_TRUE(near(shot.pixel(10, 10), background)) << std::hex << shot.pixel(10, 10);

    // The Server tab: the loopback address only, as a QR code a phone decodes.
    browser->PageControl()->setCurrentIndex(2);
    ASSERT_EQ(browser->ServerAddressList()->count(), 1);
    EXPECT_EQ(browser->ServerAddressList()->currentText().toStdString(), page);
    QTest::qWait(50);
    ASSERT_TRUE(browser->QRCode()->isVisible());
    ASSERT_TRUE(browser->QRCode()->grab().toImage().save(QString::fromStdString(tmp / "qr.png")));
    // The decoder prints only the code's content. The exit code is that of tail, the last command
    // in the pipe, so the comparison of the text is what proves the decoding.
    orveltest::TRun decoded = run("zbarimg --raw -q " + shellQuoted(tmp / "qr.png") + " 2>/dev/null | tail -n 1");
    EXPECT_EQ(decoded.ExitCode, 0) << decoded.Output;
    EXPECT_EQ(TrimBlanks(decoded.Output), page);

    // F12: the developer tools docked under the page.
    browser->PageControl()->setCurrentIndex(0);
    browser->FindAction("acDevTools")->setChecked(true);
    ASSERT_NE(browser->DevTools(), nullptr);
    EXPECT_TRUE(waitFor([&] { return browser->DevTools()->url().scheme() == "devtools"; }))
        << browser->DevTools()->url().toString().toStdString();
    EXPECT_TRUE(browser->DevTools()->isVisible());
    EXPECT_NEAR(browser->DevTools()->height(), 200, 10);
    // The two widgets have different parents, so both are mapped to the window's coordinates
    // before comparing; a larger y is further down.
    EXPECT_GT(browser->DevTools()->mapTo(browser, QPoint(0, 0)).y(),
              browser->Browser()->parentWidget()->mapTo(browser, QPoint(0, 0)).y());
    browser->FindAction("acDevTools")->setChecked(false);
    // Switching off hides the tools' view but keeps the object, so it can still be asked here.
    EXPECT_FALSE(browser->DevTools()->isVisible());
}

// An external browser's run: the Server tab first, the page opened outside,
// and the Browser tab loads it only once shown.
TEST_F(PreviewPageTest, ExternalRunsLoadTheBrowserTabWhenItIsShown) {
    runFolder(tmp / "www", "index.html", 2);
    EXPECT_EQ(browser->PageControl()->currentWidget()->objectName(), "tabQR");
    EXPECT_EQ(opened, std::vector<std::string>{address("index.html")});
    // Gives a load that should not happen time to start, so the empty address below means
    // something.
    QTest::qWait(200);
    EXPECT_TRUE(browser->Browser()->url().isEmpty() || browser->Browser()->url().toString() == "about:blank")
        << browser->Browser()->url().toString().toStdString();
    browser->PageControl()->setCurrentIndex(0);
    EXPECT_TRUE(waitFor([&] { return browser->Browser()->url().toString().toStdString() == address("index.html"); }));
}

// Ctrl+F12: the Chromium the preferences name, else the first on the PATH,
// opened on the page's developer tools as the debugging server serves them.
TEST_F(PreviewWindowTest, DeveloperToolsInChromiumFindTheProgramByTheSettingOrThePath) {
    std::filesystem::create_directories(tmp / "bin");
    std::filesystem::create_directories(tmp / "www");
    orveltest::writeFile(tmp / "www/index.html", "<html><body>Tools</body></html>");
    // Writes a small shell script in place of a browser. It stores its arguments, one per line, in
    // a file named after itself with ".args" added, so that file shows both that the program was
    // started and what it was told to open.
    auto fake = [&](const std::string& name) {
        const std::string file = tmp / ("bin/" + name);
        orveltest::writeFile(file, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
        // A newly written file is not executable, and without that right the script could not be
        // started.
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    };
    const std::string named = fake("my-chrome");
    fake("chromium");
    const std::string server = "http://127.0.0.1:" + std::to_string(WebEngineRemoteDebuggingPort());
    runFolder(tmp / "www", "index.html");
    // The page has to be loaded first, because the tools' address refers to that page on the
    // debugging server.
    ASSERT_TRUE(waitFor([&] { return browser->Browser()->url().toString().toStdString() == address("index.html"); }));

    preferences.Browser.ChromiumProgram = named;
    EXPECT_EQ(browser->ChromiumProgram().toStdString(), named);
    browser->FindAction("acDevToolsChrome")->trigger();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(named + ".args"); }));
    std::string tools = TrimBlanks(orveltest::readFile(named + ".args"));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the argument begins with the tools' address.
    EXPECT_EQ(tools.rfind(server + "/devtools/inspector.html?ws=", 0), 0u) << tools;
    EXPECT_NE(tools.find("/devtools/page/"), std::string::npos) << tools;
    // The tools' page is served from the loopback debugging port.
    {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", static_cast<quint16>(WebEngineRemoteDebuggingPort()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write("GET /devtools/inspector.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        // Collects the answer piece by piece until the headers are complete; the status line is
        // all that is checked.
        waitFor([&] {
            answer += socket.readAll();
            return answer.contains("\r\n\r\n");
        });
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    }

    orveltest::EnvironmentGuard path;
    // The PATH now holds nothing but the test's folder, so a Chromium installed on the machine
    // cannot be picked up. The script still starts, since it names its shell by full path.
    path.set("PATH", tmp / "bin");
    preferences.Browser.ChromiumProgram.clear();
    EXPECT_EQ(browser->ChromiumProgram().toStdString(), tmp / "bin/chromium");
    browser->FindAction("acDevToolsChrome")->trigger();
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(tmp / "bin/chromium.args"); }));

    // With the setting empty and no such folder on the PATH, the lookup gives an empty name, and
    // the action reports that through the prompt.
    path.set("PATH", tmp / "nothing");
    EXPECT_TRUE(browser->ChromiumProgram().isEmpty());
    browser->FindAction("acDevToolsChrome")->trigger();
    EXPECT_TRUE(prompt.Asked("Chromium was not found")) << ::testing::PrintToString(prompt.Log);
}

} // namespace

int main(int argc, char** argv) {
    // Comes before the application object, as Qt WebEngine requires of its process-wide set-up.
    PrepareWebEngine({false, true});
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
