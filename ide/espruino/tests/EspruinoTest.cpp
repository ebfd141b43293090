// The serial port, the upload and the board manager's logic against
// pretend boards on pseudo-terminals, and the board list against a local
// HTTP server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>
#include <fstream>

#include "EspruinoTestSupport.h"
#include "Orvel.Espruino.Boards.h"
#include "Orvel.Espruino.Upload.h"

using namespace orvel;
using namespace espruinotest;
using namespace std::chrono_literals;

namespace {

// A folder of its own for a test, removed with its contents at the end. The error_code overload
// keeps a failed removal from throwing out of the destructor.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/espruino-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(*this / name, std::ios::binary) << text;
        return *this / name;
    }

private:
    std::string path_;
};

// Joins the pieces of the lines in order. The line boundaries are lost, and a line without pieces
// would vanish unnoticed.
std::vector<std::string> Flat(const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::string> all;
    for (const auto& l : lines) all.insert(all.end(), l.begin(), l.end());
    return all;
}

} // namespace

// The lengths sit around the cut: 16 characters stay one piece, 17 leave one character over, and
// 32 make two pieces with nothing after them. The line feed is not counted, so a last piece can
// hold 17 characters.
TEST(EspruinoUploadPieces, LinesAreCutIntoPiecesOf16CharactersEndingWithALineFeed) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {std::string(40, 'a'), {std::string(16, 'a'), std::string(16, 'a'), std::string(8, 'a') + "\n"}},
        {std::string(16, 'b'), {std::string(16, 'b') + "\n"}},
        {std::string(17, 'c'), {std::string(16, 'c'), "c\n"}},
        {std::string(32, 'd'), {std::string(16, 'd'), std::string(16, 'd') + "\n"}},
        {"one\n\n\ntwo\r\n\r\nthree", {"one\n", "two\n", "three\n"}},
        {"\n\n", {}},
        {"", {}},
        {"x\ry", {"x\n", "y\n"}},
        // Characters, not bytes: a UTF-8 sequence is never cut.
        {"\xC3\xA4" + std::string(15, 'e') + "\xC3\xA4" + "f", {"\xC3\xA4" + std::string(15, 'e'), "\xC3\xA4" "f\n"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Flat(UploadPieces(c.text)), c.pieces) << c.text;
    // Checks the outer list itself, since Flat would hide an empty entry left by the blank line.
    EXPECT_EQ(UploadPieces("a\n\nb").size(), 2u);
}

TEST(EspruinoAnswers, LinesGrowUntilTheirBreakAndErrorIsFoundInAnyCase) {
    TEspruinoAnswers answers;
    // The closing ">" has no line break, so its line stays open and the next text is appended to
    // it.
    EXPECT_FALSE(answers.Receive("digitalWrite(LED1,1);\r\n=undefined\r\n>"));
    EXPECT_FALSE(answers.Receive("Uncaught Err"));
    // The word split between two reads is still found, and still one line.
    EXPECT_TRUE(answers.Receive("or: x is not defined\r\n>"));
    // Three reads give four lines: the prompt and both halves of the error text share the third,
    // and the new prompt is the fourth, still open.
    EXPECT_EQ(answers.Lines(), (std::vector<std::string>{"digitalWrite(LED1,1);", "=undefined",
                                                         ">Uncaught Error: x is not defined", ">"}));
    // An old error line does not count again.
    EXPECT_FALSE(answers.Receive("1\r\n"));
    // The search looks for the letters anywhere in the line, so "TypeError" matches without a word
    // boundary.
    for (const char* line : {"ERROR", "error", "An eRRoR here", "TypeError"}) EXPECT_TRUE(IsErrorLine(line)) << line;
    // The five letters must stand together and be complete: a space inside or a missing last
    // letter is no match.
    for (const char* line : {"", "err or", "erro"}) EXPECT_FALSE(IsErrorLine(line)) << line;
    answers.Clear();
    EXPECT_TRUE(answers.Lines().empty());
}

namespace {

// The port and the uploads share one queue, so received text, progress and the final report run on
// the test's thread while it pumps. The port is declared after the queue and is therefore
// destroyed before it.
class UploadTest : public ::testing::Test {
protected:
    TempFolder tmp;
    MainQueue main;
    TComPort port;
    void SetUp() override { port.SetQueue(main.Queue()); }
};

} // namespace

// What reaches the board: each line's pieces as separate arrivals with a
// pause between them, no empty line, and the board's answers back on the
// "main thread" with the error line among them.
TEST_F(UploadTest, ThePseudoTerminalBoardGetsThePiecesWithPausesAndAnswers) {
    FakeBoard board;
    ASSERT_FALSE(board.Device().empty());
    const std::string forty(40, 'x');
    std::string text = "var a = 1;\n\n";
    // The expected pieces in sending order: 1 for the first line, 3 for each of the ten long
    // lines, 2 for the print line and 1 for the last, 34 pieces from 13 lines.
    std::vector<std::string> expected{"var a = 1;\n"};
    for (int i = 0; i < 10; ++i) {
        text += forty + "\r\n\r\n";
        expected.insert(expected.end(), {std::string(16, 'x'), std::string(16, 'x'), std::string(8, 'x') + "\n"});
    }
    text += "\nprint('MARK_ERROR');\nvar b = 2;\n";
    // The print line has 20 characters, so the cut after 16 falls inside the marker word, and the
    // board gets it in two pieces.
    expected.insert(expected.end(), {"print('MARK_ERRO", "R');\n", "var b = 2;\n"});
    const std::string file = tmp.Write("index.js", text);
    port.Port = board.Device();
    TEspruinoAnswers answers;
    bool errorShown = false;
    std::thread::id receivedOn;
    port.SetOnRxChar([&](const std::string& text) {
        receivedOn = std::this_thread::get_id();
        // Receive stands on the left of the "or" on purpose: the other way round, text after the
        // first error would no longer reach the answers.
        errorShown = answers.Receive(text) || errorShown;
    });
    TEspruinoUpload upload(port, main.Queue());
    std::vector<size_t> progress;
    upload.OnProgress = [&](size_t sent, size_t total) {
        progress.push_back(sent);
        EXPECT_EQ(total, 13u);
    };
    // The starting values are the opposite of what is expected, so the checks after the pump
    // cannot pass unless the handler has set them.
    bool finished = false, cancelled = true;
    std::string failure = "-";
    upload.OnFinished = [&](size_t sent, bool c, const std::string& error) {
        finished = true;
        cancelled = c;
        failure = error;
        EXPECT_EQ(sent, 13u);
        // Finish closes the port before it calls this handler, and the check has to be made here
        // to show that order.
        EXPECT_FALSE(port.Connected());
    };
    std::string error;
    const auto started = Clock::now();
    ASSERT_TRUE(upload.Start(file, error)) << error;
    // The port is closed by Finish, which waits in the queue until the pump below runs it, so it
    // is still open here however fast the worker is.
    EXPECT_TRUE(port.Connected());
    ASSERT_TRUE(main.PumpUntil([&] { return finished; }));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(failure, "");
    // One call for each written line, none for the empty ones and none lost in the queue.
    ASSERT_EQ(progress.size(), 13u);
    EXPECT_EQ(progress.back(), 13u);

    // The arrivals hold the pieces in their order; no empty line is sent.
    // The pseudo-terminal hands the pieces over through a kernel worker, so
    // on a busy machine an arrival can lag and join the next pieces, or end
    // inside one: how many arrive alone depends on the machine's load. What
    // does not is that the last piece arrives after the pauses before it, and
    // the typical gap is the pause.
    auto reads = board.Reads();
    // next is the index of the piece being matched; together with done it carries the position
    // from one arrival to the next.
    size_t next = 0, done = 0;  // done: bytes of expected[next] seen
    std::vector<int64_t> gaps;
    for (size_t i = 0; i < reads.size(); ++i) {
        std::string bytes = reads[i].Bytes;
        while (!bytes.empty()) {
            ASSERT_LT(next, expected.size()) << bytes;
            const std::string rest = expected[next].substr(done);
            // Takes what both sides still have. If 20 bytes arrive while a piece of 16 is due, the
            // first turn uses 16 and the second compares the other 4 with the start of the next
            // piece, leaving done at 4.
            const size_t n = std::min(rest.size(), bytes.size());
            ASSERT_EQ(bytes.substr(0, n), rest.substr(0, n)) << "piece " << next;
            bytes.erase(0, n);
            done += n;
            if (done == expected[next].size()) {
                ++next;
                done = 0;
            }
        }
        // The first arrival has none before it, so there is one gap fewer than there are arrivals.
        if (i > 0) gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(reads[i].At - reads[i - 1].At).count());
    }
    EXPECT_EQ(next, expected.size());
    EXPECT_EQ(board.Received().find("\n\n"), std::string::npos);
    ASSERT_FALSE(gaps.empty());
    // Measured from before Start, so that a late first arrival cannot shorten it. Before the last
    // of the 34 pieces lie 33 pauses of 1 ms, hence at least 33 ms.
    const auto span = reads.back().At - started;
    EXPECT_GE(span, (expected.size() - 1) * cUploadPiecePause)
        << std::chrono::duration_cast<std::chrono::microseconds>(span).count() << " us";
    std::sort(gaps.begin(), gaps.end());
    // The median of the sorted gaps, in microseconds. A few arrivals that lag and then follow each
    // other closely hardly move it, and 900 leaves some room below the pause of 1000.
    EXPECT_GE(gaps[gaps.size() / 2], 900) << ::testing::PrintToString(gaps);

    // The text was delivered through the queue and not directly on a reading thread.
    EXPECT_EQ(receivedOn, std::this_thread::get_id());
    EXPECT_TRUE(errorShown);
    const auto& lines = answers.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Uncaught Error: Marked line"), lines.end())
        << ::testing::PrintToString(lines);
    // The last line's answer came before the port closed.
    EXPECT_NE(std::find(lines.begin(), lines.end(), ">var b = 2;"), lines.end()) << ::testing::PrintToString(lines);
}

TEST_F(UploadTest, ThePortRuns9600Baud8DataBits1StopBitWithoutParity) {
    FakeBoard board;
    port.Port = board.Device();
    port.Open();
    // Terminal settings belong to the device and not to one descriptor, so a second open sees what
    // the port has set. O_NOCTTY keeps the device from becoming the controlling terminal of the
    // test process.
    int fd = ::open(board.Device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(::cfgetispeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Zero for all three flags: a set CSTOPB would mean two stop bits, PARENB parity and CRTSCTS
    // hardware flow control.
    EXPECT_EQ(tio.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    // With ICANON input would be held back until a line ends, and with ECHO the board's output
    // would be sent back to it as input.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    ::close(fd);
    port.Close();
    EXPECT_FALSE(port.Connected());
}

TEST_F(UploadTest, NothingIsSentForAMissingFileOrAPortThatIsNoSerialDevice) {
    FakeBoard board;
    port.Port = board.Device();
    TEspruinoUpload upload(port, main.Queue());
    std::string error;
    // Start reads the file before it opens the port, so a missing file leaves even a usable port
    // untouched.
    EXPECT_FALSE(upload.Start(tmp / "missing.js", error));
    EXPECT_NE(error.find(tmp / "missing.js"), std::string::npos) << error;
    EXPECT_NE(error.find("nothing was sent"), std::string::npos) << error;
    EXPECT_FALSE(port.Connected());

    const std::string file = tmp.Write("index.js", "print(1);\n");
    // An ordinary file with a device's name. Its content is compared at the end, because opening
    // it for writing and sending to it would destroy it.
    const std::string regular = tmp.Write("ttyACM0", "keep me");
    struct Case {
        std::string port;
        std::string said;
    } cases[] = {
        {regular, regular + " is not a serial device."},
        {tmp / "ttyACM9", "The serial port " + (tmp / "ttyACM9") + " does not exist."},
        {"/dev/null", "/dev/null is not a serial device."},
        {"", "No serial port is set."},
    };
    for (const Case& c : cases) {
        port.Port = c.port;
        error.clear();
        EXPECT_FALSE(upload.Start(file, error)) << c.port;
        // Compared as a whole, so a doubled full stop would show: Start adds one only if the
        // port's message does not end with it.
        EXPECT_EQ(error, c.said + " Nothing was sent.");
        EXPECT_FALSE(port.Connected());
    }
    std::ifstream in(regular);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    // The board was the chosen port for the missing file only, and not a byte may have reached it.
    EXPECT_EQ(board.Received(), "");
}

TEST_F(UploadTest, APortThatCannotBeOpenedSaysWhyWithItsName) {
    FakeBoard board;
    // Held by another upload of ours.
    TComPort other;
    other.Port = board.Device();
    // Keeps the device open through a second port object for as long as the first attempt lasts.
    other.Open();
    port.Port = board.Device();
    const std::string file = tmp.Write("index.js", "print(1);\n");
    TEspruinoUpload upload(port, main.Queue());
    std::string error;
    EXPECT_FALSE(upload.Start(file, error));
    EXPECT_EQ(error, "Cannot open the serial port " + board.Device() +
                         ": it is in use by another program. Nothing was sent.");
    // Released first, so that the next refusal comes from the permissions and not from this
    // holder. Root passes the permission bits, so that half is left out for it.
    other.Close();
    // A device without permission (as for a user outside the serial group).
    if (::geteuid() != 0) {
        ::chmod(board.Device().c_str(), 0);
        // A failed Start leaves running_ false, so the same object can be started again.
        EXPECT_FALSE(upload.Start(file, error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    }
    EXPECT_EQ(board.Received(), "");
}

TEST_F(UploadTest, CancelStopsBetweenPiecesAndClosesThePort) {
    FakeBoard board;
    std::string text;
    // Each line has 40 to 43 characters and so three pieces. With 1 ms after each piece the whole
    // file takes at least 6 seconds, long enough for the cancel to come in the middle.
    for (int i = 0; i < 2000; ++i) text += "var v" + std::to_string(i) + " = " + std::string(30, '1') + ";\n";
    const std::string file = tmp.Write("big.js", text);
    port.Port = board.Device();
    TEspruinoUpload upload(port, main.Queue());
    size_t sentLines = 0;
    bool finished = false, cancelled = false;
    upload.OnProgress = [&](size_t sent, size_t) {
        // This runs on the test's thread while the worker goes on writing, so a few more lines may
        // be finished before the worker sees the flag.
        if (sent == 5) upload.Cancel();
    };
    upload.OnFinished = [&](size_t sent, bool c, const std::string&) {
        finished = true;
        cancelled = c;
        sentLines = sent;
    };
    std::string error;
    ASSERT_TRUE(upload.Start(file, error)) << error;
    // Stays true until Finish has run from the queue, even if the worker were already done.
    EXPECT_TRUE(upload.Running());
    ASSERT_TRUE(main.PumpUntil([&] { return finished; }));
    EXPECT_TRUE(cancelled);
    // At least the 5 lines that triggered the cancel and fewer than the whole file; the exact
    // number depends on timing.
    EXPECT_GE(sentLines, 5u);
    EXPECT_LT(sentLines, 2000u);
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(upload.Running());
}

TEST(EspruinoBoards, PortsSortByNumberAndVersionsCompareAsVersions) {
    struct Order {
        const char* a;
        const char* b;
        int result;
    } orders[] = {
        {"/dev/ttyACM2", "/dev/ttyACM10", -1}, {"/dev/ttyACM10", "/dev/ttyACM2", 1},
        {"/dev/ttyACM1", "/dev/ttyACM1", 0},   {"/dev/ttyACM9", "/dev/ttyUSB0", -1},
        {"/dev/ttyACM", "/dev/ttyACM0", -1},   {"/dev/rfcomm0", "/dev/ttyACM0", -1},
    };
    // Numbers at the end compare by value: as plain text ttyACM10 would come before ttyACM2.
    // Different names compare first, so ttyACM9 precedes ttyUSB0, and a name without a number
    // precedes the same name with 0.
    for (const Order& o : orders) EXPECT_EQ(ComparePortNames(o.a, o.b), o.result) << o.a << " " << o.b;
    struct Version {
        const char* a;
        const char* b;
        std::optional<int> result;
    } versions[] = {
        {"2v19", "2v20", -1},   {"2v20", "2v20.5", -1}, {"2v20.5", "2v20", 1}, {"2v20", "2v20", 0},
        {"2V20", "2v20", 0},    {"1v99", "2v00", -1},   {"2v9", "2v10", -1},   {"2v21", "2v20.5", 1},
        {"", "2v20", {}},       {"undefined", "2v20", {}}, {"2v", "2v20", {}}, {"2v20-beta", "2v20", {}},
    };
    // An empty result means that one side is no version, which differs from 0 for equal ones.
    // "2v20-beta" must not be read as 2v20, while a missing last part counts as older: 2v20 comes
    // before 2v20.5.
    for (const Version& v : versions) EXPECT_EQ(CompareVersions(v.a, v.b), v.result) << v.a << " " << v.b;
}

// The text before the equals sign is the echoed command. An object that has not closed yet, or
// only blanks, may still be completed by the next read, but "undefined" can never become an
// object. Braces and an escaped quote inside a string must not end the object early.
TEST(EspruinoBoards, TheAnswerIsTheWholeObjectAfterTheFirstEqualsSign) {
    struct Case {
        const char* received;
        TBoardAnswer state;
        const char* object;
    } cases[] = {
        {"process.env;\r\n", TBoardAnswer::Incomplete, ""},
        {"process.env;\r\n={\"VERSION\":\"2v19\",", TBoardAnswer::Incomplete, ""},
        {"process.env;\r\n={\"VERSION\":\"2v19\",\"BOARD\":\"B\"}\r\n>", TBoardAnswer::Complete,
         "{\"VERSION\":\"2v19\",\"BOARD\":\"B\"}"},
        {"={ \"A\": \"}{\\\"\", \"B\": [1, {\"c\": 2}] }x", TBoardAnswer::Complete,
         "{ \"A\": \"}{\\\"\", \"B\": [1, {\"c\": 2}] }"},
        {"=undefined\r\n>", TBoardAnswer::Invalid, ""},
        {"=  \r\n", TBoardAnswer::Incomplete, ""},
    };
    for (const Case& c : cases) {
        // New for each case, so the check below also shows that nothing is stored unless the
        // answer is complete.
        std::string object;
        EXPECT_EQ(FindBoardAnswer(c.received, object), c.state) << c.received;
        EXPECT_EQ(object, c.object) << c.received;
    }
}

namespace {

// Hands the manager the list that the test has filled in, in place of the machine's real ports.
class ListedPorts : public IPortEnumerator {
public:
    std::vector<TSerialPortInfo> Ports;
    std::vector<TSerialPortInfo> ListPorts() override { return Ports; }
};

// The dialog's timer, run by the test's pump.
struct PumpTimer {
    // Empty while the timer is stopped.
    std::optional<Clock::time_point> due;
    std::function<void()> fire;
    void Tick() {
        if (due && Clock::now() >= *due) {
            // Cleared before the call, because fire may set the timer again and that new time must
            // survive.
            due.reset();
            fire();
        }
    }
};

} // namespace

TEST(EspruinoBoards, ScanAsksEachPresentBoardAndMarksOneThatDoesNotAnswer) {
    FakeBoard answering(R"({"VERSION":"2v19","BOARD":"BOARD_A","SERIAL":"33"})");
    // The second argument makes this board take the question without answering, so its probe can
    // end only by the timeout.
    FakeBoard silent({}, true);
    MainQueue main;
    TComPort port;
    port.SetQueue(main.Queue());
    ListedPorts ports;
    // Pretend device names that sort the other way round than the pty numbers might.
    ports.Ports = {
        {silent.Device(), "Espruino board (silent)", cEspruinoVendorId, cEspruinoProductId, false},
        {"/dev/ttyUSB0", "Some other adapter", 0x0403, 0x6001, false},
        {"/dev/rfcomm0", "Puck.js over Bluetooth", -1, -1, true},
        {answering.Device(), "Espruino board", cEspruinoVendorId, cEspruinoProductId, false},
    };
    PumpTimer timer;
    std::vector<std::string> debug;
    // Setting the timer again replaces the earlier time; there is one timer for the whole scan.
    TBoardManager manager({&port, &ports, [&](std::chrono::milliseconds ms) { timer.due = Clock::now() + ms; },
                           [&] { timer.due.reset(); }, {}, [&](const std::string& t) { debug.push_back(t); }});
    // Set once the manager exists and before Scan can start the timer, as Tick calls fire without
    // checking it.
    timer.fire = [&] { manager.TimerFired(); };
    main.Tick = [&] { timer.Tick(); };
    // The scan waits this long for the silent board, so it bounds the length of the test.
    manager.ProbeTimeout = 500ms;

    manager.ListPorts();
    // Three of the four ports: the adapter with another vendor's number is left out, while the
    // Bluetooth port stays although it has no USB numbers.
    ASSERT_EQ(manager.Items().size(), 3u);
    // Strictly ascending, so a port listed twice would fail here too.
    for (size_t i = 1; i < manager.Items().size(); ++i)
        EXPECT_LT(ComparePortNames(manager.Items()[i - 1].Port, manager.Items()[i].Port), 0);
    EXPECT_EQ(manager.Items().back().Port, "/dev/rfcomm0");

    manager.Scan();
    EXPECT_TRUE(manager.Scanning());
    ASSERT_TRUE(main.PumpUntil([&] { return !manager.Scanning(); }));
    // These pointers into the manager's list are used again after SetBoards below, so that call
    // has to update the items in place and not rebuild the list.
    const TBoardItem* a = nullptr;
    const TBoardItem* s = nullptr;
    const TBoardItem* bluetooth = nullptr;
    for (const TBoardItem& item : manager.Items()) {
        if (item.Port == answering.Device()) a = &item;
        if (item.Port == silent.Device()) s = &item;
        if (item.Bluetooth) bluetooth = &item;
    }
    ASSERT_TRUE(a && s && bluetooth);
    EXPECT_EQ(a->Name, "Espruino board");
    EXPECT_EQ(a->Version, "2v19");
    EXPECT_EQ(a->Board, "BOARD_A");
    EXPECT_EQ(a->Problem, "");
    EXPECT_FALSE(a->Outdated); // no list yet: no verdict
    EXPECT_EQ(s->Version, "");
    EXPECT_EQ(s->Problem, "no answer");
    // Neither a version nor a problem: the Bluetooth port is listed but not asked during a scan.
    EXPECT_EQ(bluetooth->Version, "");
    EXPECT_EQ(bluetooth->Problem, "");
    // The whole of what was received, so each board was asked exactly once.
    EXPECT_EQ(answering.Received(), "process.env;\n");
    EXPECT_EQ(silent.Received(), "process.env;\n");
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(std::any_of(debug.begin(), debug.end(),
                            [](const std::string& t) { return t.find("BOARD_A") != std::string::npos; }));
    // The port keeps the last probed board for the next upload.
    EXPECT_EQ(port.Port, manager.Items()[1].Port);

    // Only a newer version listed for the same board makes it outdated: 2v20 against the installed
    // 2v19 does, an equal or older one does not. Another board's entry and a version that cannot
    // be compared give no verdict.
    struct Verdict {
        TBoardRepository boards;
        bool outdated;
    } verdicts[] = {
        {{{"BOARD_A", "Board A", "2v20", "a.bin"}}, true},
        {{{"BOARD_A", "Board A", "2v19", "a.bin"}}, false},
        {{{"BOARD_A", "Board A", "2v18", "a.bin"}}, false},
        {{{"BOARD_B", "Board B", "9v99", "b.bin"}}, false},
        {{{"BOARD_A", "Board A", "undefined", ""}}, false},
    };
    for (const Verdict& v : verdicts) {
        manager.SetBoards(v.boards);
        EXPECT_EQ(a->Outdated, v.outdated) << v.boards[0].Version;
    }
}

namespace {

// The vendor's service on this machine.
class BoardService {
public:
    BoardService() {
        // Bound before the thread starts, so the port number is known to Base as soon as the
        // constructor returns. The constructor then waits for the server to run, so that no
        // request comes too early.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BoardService() {
        // Ends the blocking listen call; without it the join would wait forever.
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Tests add their handlers while the server is already running, so this has to be done before
    // the download starts.
    httplib::Server& Server() { return server_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// The name also forms the file address: "Board A" gives "Board A.bin".
std::string BoardFile(const std::string& name, const std::string& version) {
    return R"({"info":{"name":")" + name + R"(","binary_version":")" + version + R"(","binary_url":")" + name +
           R"(.bin"}})";
}

} // namespace

TEST(EspruinoBoardList, AFailedBoardFileIsSkippedAndTheOthersAreListed) {
    BoardService service;
    service.Server().Get("/json/boards.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"BOARD_A":{"json":"BOARD_A.json"},"BROKEN":{"json":"BROKEN.json"},)"
                        R"("NOFILE":{},"BOARD_C":{"json":"BOARD_C.json"}})",
                        "application/json");
    });
    service.Server().Get("/json/BOARD_A.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(BoardFile("Board A", "2v20"), "application/json");
    });
    service.Server().Get("/json/BROKEN.json", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("oops", "text/plain");
    });
    service.Server().Get("/json/BOARD_C.json", [](const httplib::Request&, httplib::Response& res) {
        // No version and no address in this file; the board must still be listed, with "undefined"
        // as its version.
        res.set_content(R"({"info":{"name":"Board C"}})", "application/json");
    });
    MainQueue main;
    // Without the trailing "/" the address still names the folder.
    std::string base = service.Base();
    base.pop_back();
    TBoardListDownload download(base, main.Queue());
    std::optional<TBoardListDownload::TResult> result;
    // The result doubles as the signal for the pump: it has a value once the download has
    // reported.
    download.Start([&](TBoardListDownload::TResult r) { result = std::move(r); });
    ASSERT_TRUE(main.PumpUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->Boards.size(), 2u);
    EXPECT_EQ(result->Boards[0].Id, "BOARD_A");
    EXPECT_EQ(result->Boards[0].Name, "Board A");
    EXPECT_EQ(result->Boards[0].Version, "2v20");
    EXPECT_EQ(result->Boards[0].Url, "Board A.bin");
    EXPECT_EQ(result->Boards[1].Id, "BOARD_C");
    EXPECT_EQ(result->Boards[1].Version, "undefined");
    ASSERT_EQ(result->Problems.size(), 2u);
    // The address has its "/" again, although the download was given the base without it.
    EXPECT_EQ(result->Problems[0], service.Base() + "json/BROKEN.json: HTTP 500");
    // An entry without a file name is reported by its id, as there is no address to ask.
    EXPECT_EQ(result->Problems[1], "NOFILE: the list names no board file");
}

TEST(EspruinoBoardList, AServerThatNeverAnswersTimesOut) {
    // Accepts connections and says nothing.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port number stays 0 from the initialisation, so the system picks a free one, and
    // getsockname reads it back for the address.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nobody calls accept, but the system completes connections into the backlog, so the client
    // connects and then waits for an answer.
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    MainQueue main;
    TBoardListDownload download("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", main.Queue());
    download.RequestTimeout = 300ms;
    std::optional<TBoardListDownload::TResult> result;
    download.Start([&](TBoardListDownload::TResult r) { result = std::move(r); });
    EXPECT_TRUE(download.Running());
    ASSERT_TRUE(main.PumpUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->Boards.empty());
    // A single problem: without the list there are no board files to ask for.
    ASSERT_EQ(result->Problems.size(), 1u);
    EXPECT_NE(result->Problems[0].find("json/boards.json: Timeout"), std::string::npos) << result->Problems[0];
    ::close(fd);
}

TEST(EspruinoBoardList, ClosingDuringADownloadDoesNotWaitForTheServer) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    bool called = false;
    auto start = Clock::now();
    {
        // The inner block sets the end of the lifetimes: download is destroyed first, then the
        // queue, and the time check after it includes both destructors.
        MainQueue main;
        TBoardListDownload download("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", main.Queue());
        download.Start([&](TBoardListDownload::TResult) { called = true; });
        std::this_thread::sleep_for(100ms); // the request is under way
    }
    // Nothing pumps the queue in this test, and the destruction itself must not deliver a result
    // either.
    EXPECT_FALSE(called);
    EXPECT_LT(Clock::now() - start, 10s); // the 20 s request timeout did not run out
    ::close(fd);
}

// The system's own list: whatever this machine has, each a device name.
TEST(EspruinoBoards, TheSystemListsItsSerialDevices) {
    TSystemPortEnumerator system;
    // On a machine without serial devices the loop has no turns and the test passes.
    for (const TSerialPortInfo& port : system.ListPorts()) {
        EXPECT_EQ(port.Device.rfind("/dev/", 0), 0u) << port.Device;
        // A Bluetooth port has no USB vendor, so its number has to be negative.
        EXPECT_FALSE(port.Bluetooth && port.VendorId >= 0) << port.Device;
    }
}
