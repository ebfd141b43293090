// The "Espruino" window, the board manager dialog and the run of a board
// project, driven offscreen against pretend boards on pseudo-terminals and
// a board list served on this machine.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "EspruinoTestSupport.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Espruino.Wiring.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Window.Espruino.h"
#include "Orvel.Window.EspruinoBoardManager.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using namespace espruinotest;
using namespace std::chrono_literals;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

// Runs the Qt event loop by hand, because queued calls from other threads and timers are delivered
// only while events are processed. The condition is tested before the clock, so one that already
// holds succeeds at once. The short sleep leaves time to the board and upload threads. False means
// the time ran out.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

std::vector<std::string> listLines(QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Compares whole lines, so a longer line that merely contains the text does not count.
bool listHas(QListWidget* list, const std::string& line) {
    auto lines = listLines(list);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class EspruinoWindowTest : public orveltest::AppFoldersTest {};

} // namespace

// A long upload leaves the window's timers running; an error line shows the
// window at once, even when it was closed, and keeps it open afterwards.
TEST_F(EspruinoWindowTest, TheUploadKeepsTheWindowResponsiveAndAnErrorLineShowsIt) {
    FakeBoard board;
    std::string text;
    // The marked line has index 150 of 300, so its error answer can arrive while much of the file
    // is still to be sent. The check that the upload is still running depends on that.
    for (int i = 0; i < 300; ++i)
        text += (i == 150 ? std::string("print('MARK_ERROR');") : "var v" + std::to_string(i) + " = 12345678901234567890123;") +
                "\n";
    const std::string file = tmp / "big.js";
    writeFile(file, text);
    TComPort port;
    port.Port = board.Device();
    TFormEspruino form(port);
    // The first showing loads the fonts; that is not the upload's doing.
    form.show();
    QApplication::processEvents();
    form.hide();
    bool finished = false;
    form.OnUploadFinished = [&](size_t sent, bool cancelled, const std::string& error) {
        finished = true;
        EXPECT_EQ(sent, 300u);
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(error, "");
    };
    // Measures how long the main thread is ever held up. The timer should tick every 50 ms, and a
    // blocked event loop makes a tick late, so the longest gap shows the worst stall. The first
    // gap counts from the start of the clock, just after UploadFile returns.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int ticks = 0;
    std::vector<qint64> gaps;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        gaps.push_back(now - last);
        last = now;
        ++ticks;
    });
    std::string error;
    // UploadFile shows the window before it returns, so the checks of its visibility need no
    // waiting.
    ASSERT_TRUE(form.UploadFile(file, error)) << error;
    clock.start();
    timer.start();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.ButtonCancel->isVisible());
    // Closing only hides the window here: it lives on the stack and has no delete-on-close
    // attribute.
    form.close(); // the user looks away
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(waitUntil([&] { return listHas(form.ListBoxError, "Uncaught Error: Marked line"); }))
        << ::testing::PrintToString(listLines(form.ListBoxError));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Uploading());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    timer.stop();
    // At least 5 ticks, about 250 ms, prove that the upload lasted long enough for the gaps to
    // mean something. A longest gap under 100 ms allows a tick to be late by less than one whole
    // interval.
    EXPECT_GE(ticks, 5);
    EXPECT_LT(longest, 100) << ::testing::PrintToString(gaps);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.ErrorSeen());
    EXPECT_FALSE(port.Connected());
    // As many bytes arrived as the file holds, so closing the window cut nothing off.
    EXPECT_EQ(board.Received().size(), text.size());
}

TEST_F(EspruinoWindowTest, AfterTheUploadTheWindowStaysOnlyWhenAskedOrForAnError) {
    // shown is the expected end state: the window stays for the preference or for an error answer,
    // and goes for a plain upload.
    struct Case {
        const char* what;
        std::string text;
        bool preference;
        bool shown;
    } cases[] = {
        {"plain", "print(1);\n", false, false},
        {"asked", "print(1);\n", true, true},
        {"error", "print('MARK_ERROR');\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Board, port and window are new in each case, so no error mark or answer carries over.
        FakeBoard board;
        const std::string file = tmp / "one.js";
        writeFile(file, c.text);
        TComPort port;
        port.Port = board.Device();
        TFormEspruino form(port);
        form.ShowAfterUpload = c.preference;
        bool finished = false;
        form.OnUploadFinished = [&](size_t, bool, const std::string&) { finished = true; };
        std::string error;
        ASSERT_TRUE(form.UploadFile(file, error)) << error;
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        // The window hides itself before it calls OnUploadFinished, so its visibility is final
        // once finished is true.
        EXPECT_EQ(form.isVisible(), c.shown);
        // The board echoes each line without its line feed, hence the trimmed text. The list is
        // filled even in the case where the window has been hidden.
        EXPECT_TRUE(listHas(form.ListBoxError, TrimBlanks(c.text)))
            << ::testing::PrintToString(listLines(form.ListBoxError));
    }
}

TEST_F(EspruinoWindowTest, CancelStopsTheUpload) {
    FakeBoard board;
    std::string text;
    // 2000 lines are far more than the board gets before the click, so the cancel meets a running
    // upload.
    for (int i = 0; i < 2000; ++i) text += "var v" + std::to_string(i) + " = 12345678901234567890123;\n";
    const std::string file = tmp / "big.js";
    writeFile(file, text);
    TComPort port;
    port.Port = board.Device();
    TFormEspruino form(port);
    bool finished = false;
    form.OnUploadFinished = [&](size_t sent, bool cancelled, const std::string&) {
        finished = true;
        EXPECT_TRUE(cancelled);
        EXPECT_LT(sent, 2000u);
    };
    std::string error;
    ASSERT_TRUE(form.UploadFile(file, error)) << error;
    // Waiting for more than 100 bytes makes sure that sending has begun. The first lines have 34
    // bytes each with their line feed, so three of them, 102 bytes, are enough.
    ASSERT_TRUE(waitUntil([&] { return board.Received().size() > 100; }));
    form.ButtonCancel->click();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(port.Connected());
    // The label is set before the finish handler runs, so it can be read without another wait.
    EXPECT_TRUE(form.LabelProgress->text().startsWith("Cancelled after ")) << form.LabelProgress->text().toStdString();
    EXPECT_LT(board.Received().size(), text.size());
}

namespace {

// Gives the dialog a fixed list in place of the machine's own devices. The list must be filled
// before the dialog is shown, since the first showing reads it.
class ListedPorts : public IPortEnumerator {
public:
    std::vector<TSerialPortInfo> Ports;
    std::vector<TSerialPortInfo> ListPorts() override { return Ports; }
};

// Serves a small board list from a thread of its own. The index names two boards: BOARD_A gives
// the version passed in and BOARD_B fails with status 500, so one download yields both a known
// version and a problem.
class BoardService {
public:
    explicit BoardService(std::string latest) : latest_(std::move(latest)) {
        server_.Get("/json/boards.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"BOARD_B":{"json":"BOARD_B.json"},"BOARD_A":{"json":"BOARD_A.json"}})",
                            "application/json");
        });
        // The answer is glued together from two raw strings round the version: "2v20" gives
        // "binary_version":"2v20". The handler reads latest_ through this, so the server must have
        // stopped before the object goes.
        server_.Get("/json/BOARD_A.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"info":{"name":"Board A","binary_version":")" + latest_ +
                                R"(","binary_url":"a.bin"}})",
                            "application/json");
        });
        server_.Get("/json/BOARD_B.json", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
        });
        // Binding comes before the thread starts, so the port number is known by then; the system
        // picks a free one. The constructor returns only when the server is running, so a request
        // to Base() finds it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BoardService() {
        // Stopping makes listen_after_bind return, and without that the join would wait without
        // end.
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::string latest_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Finds a row by its port, because the device names, and so the row order, differ from run to run.
// The result is null for an unlisted port and is valid only until the next refresh, which deletes
// the rows.
QTreeWidgetItem* rowOf(QTreeWidget* tree, const std::string& port) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).toStdString() == port) return tree->topLevelItem(i);
    return nullptr;
}

} // namespace

// Scan asks each board; the answering one gets its version, red while the
// vendor has a newer one, and the silent one is marked after the timeout.
TEST_F(EspruinoWindowTest, TheBoardManagerListsTheBoardsWithTheirFirmware) {
    // The board reports 2v19 in both cases. Against 2v20 it is outdated and red; against an equal
    // 2v19 it is not.
    struct Case {
        std::string latest;
        bool red;
    } cases[] = {{"2v20", true}, {"2v19", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latest);
        // The text is what the pretend board answers to "process.env;", and the version and board
        // type come from it.
        FakeBoard answering(R"({"VERSION":"2v19","BOARD":"BOARD_A"})");
        FakeBoard silent({}, true);
        BoardService service(c.latest);
        ListedPorts ports;
        // The four ports are given out of order, so that the sorting has something to do. The
        // Bluetooth port has no USB ids (-1) but is listed; the built-in serial port, also without
        // ids, is left out, which makes three rows.
        ports.Ports = {
            {silent.Device(), "Espruino board (silent)", cEspruinoVendorId, cEspruinoProductId, false},
            {"/dev/rfcomm0", "Puck.js", -1, -1, true},
            {"/dev/ttyS0", "Built-in serial port", -1, -1, false},
            {answering.Device(), "Espruino board", cEspruinoVendorId, cEspruinoProductId, false},
        };
        TComPort port;
        TfrmEspruinoBoardManager dialog(port, ports, service.Base());
        EXPECT_EQ(dialog.windowTitle(), "Espruino Board Manager");
        // The silent board costs this whole time in each case, so it is kept short. It is set
        // before the scan that uses it.
        dialog.Manager().ProbeTimeout = 500ms;
        dialog.show();
        QTreeWidget* tree = dialog.TreeBoards;
        EXPECT_EQ(tree->headerItem()->text(0), "Port");
        EXPECT_EQ(tree->headerItem()->text(1), "Name");
        EXPECT_EQ(tree->headerItem()->text(2), "Version");
        // The ports are listed during show(), so the rows are there without running the event
        // loop.
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        ASSERT_TRUE(waitUntil([&] { return dialog.BoardListArrived(); }));
        // The failed file is named with its status in the label, while the other board's version
        // is still used.
        EXPECT_NE(dialog.LabelBoardList->text().toStdString().find("json/BOARD_B.json: HTTP 500"), std::string::npos)
            << dialog.LabelBoardList->text().toStdString();
        dialog.ButtonScan->click();
        ASSERT_TRUE(waitUntil([&] { return !dialog.Manager().Scanning(); }));
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        // The rows are looked up only now, because the refreshes during the scan replaced the
        // earlier ones.
        QTreeWidgetItem* a = rowOf(tree, answering.Device());
        QTreeWidgetItem* s = rowOf(tree, silent.Device());
        QTreeWidgetItem* b = rowOf(tree, "/dev/rfcomm0");
        ASSERT_TRUE(a && s && b);
        EXPECT_EQ(a->text(1), "Espruino board");
        EXPECT_EQ(a->text(2), "2v19");
        // Comparing with c.red checks both directions: red when outdated, and not red when the
        // versions are equal.
        EXPECT_EQ(a->foreground(2).color() == QColor(Qt::red), c.red);
        EXPECT_EQ(s->text(2), "(no answer)");
        // The Bluetooth board is not asked, so it has neither a version nor a problem.
        EXPECT_EQ(b->text(2), "");
        // The rows keep the order of their device names.
        for (int i = 1; i < tree->topLevelItemCount(); ++i)
            EXPECT_LT(ComparePortNames(tree->topLevelItem(i - 1)->text(0).toStdString(),
                                       tree->topLevelItem(i)->text(0).toStdString()),
                      0);
        // The scan must leave the port closed, or another user of it could not open the device.
        EXPECT_FALSE(port.Connected());
    }
}

TEST_F(EspruinoWindowTest, TheBoardManagerStaysUsableWhileTheBoardListDoesNotCome) {
    // A server that accepts and never answers.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 in the zeroed address, so bind takes a free one, and getsockname below
    // reads back which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // No code calls accept: the system completes connections into the backlog by itself. The
    // client therefore connects, sends its request and waits for a reply until its own timeout.
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    FakeBoard answering(R"({"VERSION":"2v19","BOARD":"BOARD_A"})");
    ListedPorts ports;
    ports.Ports = {{answering.Device(), "Espruino board", cEspruinoVendorId, cEspruinoProductId, false}};
    TComPort port;
    // The 1500 ms must outlast the scan of one answering board, so that the scan ends first, yet
    // be short enough for the test to wait for it.
    TfrmEspruinoBoardManager dialog(port, ports, "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/",
                                    nullptr, 1500ms);
    dialog.show();
    dialog.ButtonScan->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.Manager().Scanning(); }));
    // The scan has ended while the request is still pending, so the one does not wait for the
    // other.
    EXPECT_FALSE(dialog.BoardListArrived());
    ASSERT_EQ(dialog.TreeBoards->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.TreeBoards->topLevelItem(0)->text(2), "2v19");
    // Without a board list there is no latest version to compare with, so the reported one is not
    // marked as old.
    EXPECT_NE(dialog.TreeBoards->topLevelItem(0)->foreground(2).color(), QColor(Qt::red));
    // A failed download still calls its handler, with the timeout among the problems, so the label
    // does not stay at its waiting text.
    ASSERT_TRUE(waitUntil([&] { return dialog.BoardListArrived(); }));
    EXPECT_NE(dialog.LabelBoardList->text().toStdString().find("Timeout"), std::string::npos)
        << dialog.LabelBoardList->text().toStdString();
    ::close(fd);
}

// ---------------------------------------------------------------------------
// The main window's commands.

namespace {

class EspruinoRunTest : public EspruinoWindowTest {
protected:
    // The prompt and the log are members because TGlobalValues gets pointers to them; they outlive
    // the globals that each test makes on its stack.
    TScriptedPrompt prompt;
    TRecordingLog log;

    void newProject(TfrmMain& main) {
        TProjectGenerator* g = ProjectGenerators().FindByName("Espruino Program");
        // A failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(g);
        main.NewProject(g);
        ASSERT_TRUE(main.Project());
        std::string folder = tmp / "runs/board";
        // The folder is made first, and the project is saved at once, so that it has a path to
        // build in before it is run.
        std::filesystem::create_directories(folder);
        main.SaveProject(folder + "/Made.kproj");
    }
};

// Looks for a part of a line, unlike listHas. No message panel yet counts as not found, so the
// function can be polled.
bool panelHas(TfrmMain& main, const std::string& text) {
    if (!main.Services().Messages) return false;
    for (const std::string& line : main.Services().Messages->GetMessageLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

// Execute sends the built file to the board named by the execution
// parameters; the board's error answer shows the "Espruino" window.
TEST_F(EspruinoRunTest, ExecutingABoardProjectUploadsTheBuiltFile) {
    // The program is built from the project and does not hold the usual marker, so the board is
    // told to answer with an error to a line containing "Blinking".
    FakeBoard board({}, false, "Blinking");
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    // Declared after the window and the globals, so it is destroyed before them: its destructor
    // still uses the main window.
    TEspruinoWiring wiring(window, globals, prompt);
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    newProject(main);
    // The blanks round the device name must be trimmed before the port is opened; the check of the
    // port name further down shows that they were.
    main.Project()->Options.Execution.ExecuteableParams = " " + board.Device() + " ";
    ASSERT_TRUE(main.Action("ActionRunRun").Execute());
    // The run action returns while the upload goes on in its thread. The awaited text is the line
    // the wiring logs after a complete upload.
    ASSERT_TRUE(waitUntil([&] { return panelHas(main, "lines sent to " + board.Device()); }))
        << ::testing::PrintToString(prompt.Log);
    const std::string file = main.Project()->GetJavaScriptFileName(main.Project()->GetProjectPath());
    // What arrived is compared with the joined pieces that UploadPieces makes of the built file,
    // since those are what is sent, and not with the raw file.
    std::string expected;
    for (const auto& line : UploadPieces(readFile(file)))
        for (const std::string& piece : line) expected += piece;
    EXPECT_EQ(board.Received(), expected);
    // The error answer keeps the window visible, so it is marked to be deleted on closing and can
    // still be looked at here.
    ASSERT_TRUE(wiring.Window());
    EXPECT_TRUE(wiring.Window()->isVisible());
    EXPECT_TRUE(listHas(wiring.Window()->ListBoxError, "Uncaught Error: Marked line"))
        << ::testing::PrintToString(listLines(wiring.Window()->ListBoxError));
    EXPECT_EQ(globals.SerialPort().Port, board.Device());
    EXPECT_FALSE(globals.SerialPort().Connected());

    // A port that is a regular file is refused with its name, and nothing is written to it.
    const std::string regular = tmp / "ttyACM0";
    writeFile(regular, "keep");
    main.Project()->Options.Execution.ExecuteableParams = regular;
    // The action succeeds even though the upload is refused: the wiring reports the reason through
    // the prompt and the log. The window of the first run is deleted before the new attempt.
    ASSERT_TRUE(main.Action("ActionRunRun").Execute());
    EXPECT_TRUE(prompt.Asked(regular + " is not a serial device. Nothing was sent."))
        << ::testing::PrintToString(prompt.Log);
    // The content is unchanged, so the refusal came before anything was written.
    EXPECT_EQ(readFile(regular), "keep");
    window.close();
}

TEST_F(EspruinoRunTest, ToolsOpensTheBoardManager) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TEspruinoWiring wiring(window, globals, prompt);
    ListedPorts ports;
    // Put in before the action runs, because the handler reads both fields when it is called. The
    // list is empty, so no device of the machine is touched, and the loopback address keeps the
    // download away from the public service.
    wiring.Ports = &ports;
    wiring.BoardsAddress = "http://127.0.0.1:1/";
    TfrmMain& main = window.Main();
    // The enabled state is worked out by Update, so it is asked for before the check.
    main.FormActions.Find("ActionToolsBoardsManager")->Update();
    EXPECT_TRUE(main.FormActions.Find("ActionToolsBoardsManager")->Enabled());
    ASSERT_TRUE(main.Action("ActionToolsBoardsManager").Execute());
    // The scripted prompt logs the class name of the dialog it is given, which shows that the
    // handler got as far as ShowModal.
    EXPECT_TRUE(prompt.Asked("TfrmEspruinoBoardManager")) << ::testing::PrintToString(prompt.Log);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt picks its platform when the application object is made, so this must come first. A
    // platform already set in the environment is kept, for instance to watch the windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // One application serves all tests. Without it no widget could be made, and QtMainThreadQueue
    // would drop its calls.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    return RUN_ALL_TESTS();
}
