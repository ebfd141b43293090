/*
 * Starts real TIDEServer instances on temporary folders and checks what comes back over HTTP. A
 * test writes its files, asks for port 0, sets handlers and options, calls Start and only then
 * reads Port to build its requests. Ordinary requests go through HttpRequest; malformed ones and
 * byte ranges go through RawExchange, which sends the bytes exactly as written, and parseAnswer
 * splits such a reply where its fields matter. The folder is declared before the server, so it
 * still exists when the server's destructor runs.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "Orvel.IDE.Server.h"
#include "ServerTestSupport.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::HttpRequest;
using test::RawExchange;
using test::TTempFolder;

// The é is two bytes in UTF-8, so a length counted in characters would cut the body short by one
// byte.
const std::string indexHtml = "<!DOCTYPE html><html><body>h\xC3\xA9llo</body></html>";
// A byte-order mark and a byte that is not UTF-8: a server that decodes and
// encodes text again would change both.
const std::string styleCss = "\xEF\xBB\xBF" "body { content: '\xE9'; }";
// The explicit length of 20 is needed because the literal contains zero bytes, at which a plain
// conversion would stop. The whole is 20 + 300 + 2 = 322 bytes, ending in two that are not valid
// UTF-8.
const std::string pngBytes = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20) + std::string(300, '\0') + "\xFF\xFE";

// An output folder "root" with a secret file beside it and links leading out.
class ServedFolder {
public:
    // The two manifest files differ only in case, so the folder must be on a case-sensitive file
    // system; elsewhere the second write would replace the first. link.txt and outdir lead out of
    // the root, while inner-link.css stays inside it, so the tests can tell a rule about where a
    // link ends from a ban on links.
    ServedFolder() {
        Tmp.Write("secret.txt", "top secret");
        Tmp.Write("root/index.html", indexHtml);
        Tmp.Write("root/a/b.css", styleCss);
        Tmp.Write("root/picture.png", pngBytes);
        Tmp.Write("root/app.manifest", "CACHE MANIFEST\n");
        Tmp.Write("root/APP.MANIFEST", "CACHE MANIFEST\nupper\n");
        Tmp.Write("root/sub/x.txt", "x");
        Tmp.Write("root/data.json", "{}");
        Tmp.Write("root/app.js", "console.log(1);");
        Tmp.Write("root/blob.zzz", "z");
        fs::create_symlink(Tmp.Path() / "secret.txt", Root() / "link.txt");
        fs::create_directory_symlink(Tmp.Path(), Root() / "outdir");
        fs::create_symlink(Root() / "a" / "b.css", Root() / "inner-link.css");
    }
    fs::path Root() const { return Tmp.Path() / "root"; }

    TTempFolder Tmp;
};

// Call it only after Start: with port 0 requested, the real port is known only then. The path is
// appended without escaping, so a case can carry its own percent codes.
std::string url(const TIDEServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
}

// The address the server's listening socket is bound to, from the kernel's table.
std::string listeningAddress(uint16_t port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    // The first line holds column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        std::size_t colon = local.find(':');
        // State 0A is a listening socket; connections accepted on the same port appear in the
        // table with other states.
        if (state != "0A" || colon == std::string::npos) continue;
        // The port is written in hexadecimal: 8080 appears as 1F90.
        if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        uint32_t raw = static_cast<uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
        in_addr a{};
        a.s_addr = raw;
        return inet_ntoa(a);
    }
    // A readable text instead of an exception, so the comparison in the test shows what went
    // wrong.
    return "(not listening)";
}

TEST(IDEServer, AnswersFilesOfTheRootAndNothingElse) {
    ServedFolder folder;
    TIDEServer server;
    server.SetPort(0);
    std::mutex servedLock;
    std::vector<std::string> served;
    // The handler may run on a thread of the server, so the list is filled under a lock. Both
    // captured locals are used by reference.
    server.SetOnFileServed([&](TIDEServer* sender, const std::string& fileName) {
        EXPECT_EQ(sender, &server);
        std::lock_guard<std::mutex> guard(servedLock);
        served.push_back(fileName);
    });
    server.Start(folder.Root().string());
    ASSERT_TRUE(server.Active());
    ASSERT_NE(server.Port(), 0);

    struct Case {
        const char* path;
        long status;
        const char* contentType; // when 200
        std::string body;        // checked when not empty
    };
    // The query is not part of the file name, so b.css?v=2 gives the same file. The paths that
    // climb out do so plainly, with percent codes, with a backslash, with an absolute path or
    // through a link; all of them expect the same 404 as a file that does not exist, so the status
    // does not reveal what lies outside.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", indexHtml},
        {"/index.html", 200, "text/html; charset=utf-8", indexHtml},
        {"/a/b.css", 200, "text/css; charset=utf-8", styleCss},
        {"/a/b.css?v=2", 200, "text/css; charset=utf-8", styleCss},
        {"/picture.png", 200, "image/png; charset=utf-8", pngBytes},
        {"/data.json", 200, "application/json; charset=utf-8", "{}"},
        {"/app.js", 200, "text/javascript; charset=utf-8", "console.log(1);"},
        {"/blob.zzz", 200, "application/octet-stream; charset=utf-8", "z"},
        // The withholding test is case-sensitive, the manifest type is not.
        {"/APP.MANIFEST", 200, "text/cache-manifest; charset=utf-8", "CACHE MANIFEST\nupper\n"},
        {"/inner-link.css", 200, "text/css; charset=utf-8", styleCss},
        {"/a/../index.html", 200, "text/html; charset=utf-8", indexHtml},
        {"/sub/", 404, nullptr, ""},
        {"/sub", 404, nullptr, ""},
        {"/missing.js", 404, nullptr, ""},
        {"/app.manifest", 404, nullptr, ""},
        {"/../secret.txt", 404, nullptr, ""},
        {"/../../../../etc/passwd", 404, nullptr, ""},
        {"/%2e%2e/secret.txt", 404, nullptr, ""},
        {"/a/%2E%2E/%2e%2e/secret.txt", 404, nullptr, ""},
        {"/..%2fsecret.txt", 404, nullptr, ""},
        {"/..%5csecret.txt", 404, nullptr, ""},
        {"/..\\secret.txt", 404, nullptr, ""},
        {"//etc/passwd", 404, nullptr, ""},
        {"/%2Fetc%2Fpasswd", 404, nullptr, ""},
        {"/link.txt", 404, nullptr, ""},
        {"/outdir/secret.txt", 404, nullptr, ""},
        {"/index.html%00.png", 404, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::THttpAnswer a = HttpRequest(url(server, c.path));
        // An assertion, because after a transport failure the status and headers mean nothing.
        ASSERT_EQ(a.Error, "");
        EXPECT_EQ(a.Status, c.status);
        EXPECT_EQ(a.Headers["connection"], "close");
        EXPECT_EQ(a.Headers["server"], "Orvel Server");
        if (c.status == 200) {
            // contentType is null in the 404 cases, so it may be compared only in this branch.
            EXPECT_EQ(a.Headers["content-type"], c.contentType);
            EXPECT_EQ(a.Headers["access-control-allow-origin"], "*");
            if (!c.body.empty()) {
                EXPECT_EQ(a.Body, c.body);
            }
        } else {
            EXPECT_EQ(a.Headers.count("access-control-allow-origin"), 0u);
            EXPECT_EQ(a.Body.rfind("File not found error (", 0), 0u) << a.Body;
            // The error text may name what was asked for, but not where the folder lies on the
            // disk.
            EXPECT_EQ(a.Body.find(folder.Tmp.Path().string()), std::string::npos) << a.Body;
            EXPECT_EQ(a.Body.find("top secret"), std::string::npos);
        }
    }

    // Reported by their full names; withheld and missing files are not reported.
    std::lock_guard<std::mutex> guard(servedLock);
    // Eleven cases answer 200 but ten reports are expected, so one 200 goes unreported, as a
    // manifest does in the next test. Repeated requests count again: index.html is reached by
    // three paths and reported each time.
    EXPECT_EQ(served.size(), 10u);
    EXPECT_NE(std::find(served.begin(), served.end(), folder.Root().string() + "/a/b.css"), served.end());
    for (const auto& name : served) EXPECT_EQ(name.find("manifest"), std::string::npos) << name;
}

TEST(IDEServer, ServesTheManifestWhenAskedWithoutReportingIt) {
    ServedFolder folder;
    TIDEServer server;
    server.SetPort(0);
    server.SetServeManifest(true);
    std::atomic<int> served{0};
    server.SetOnFileServed([&](TIDEServer*, const std::string&) { ++served; });
    server.Start(folder.Root().string());

    test::THttpAnswer a = HttpRequest(url(server, "/app.manifest"));
    EXPECT_EQ(a.Status, 200);
    EXPECT_EQ(a.Headers["content-type"], "text/cache-manifest; charset=utf-8");
    EXPECT_EQ(a.Body, "CACHE MANIFEST\n");
    // The answer has arrived in full by now, yet the handler has not been called.
    EXPECT_EQ(served.load(), 0);

    test::THttpAnswer head = HttpRequest(url(server, "/picture.png"), "HEAD");
    EXPECT_EQ(head.Status, 200);
    // HEAD must announce the length GET would send, 322 bytes here, although no body follows.
    EXPECT_EQ(head.Headers["content-length"], std::to_string(pngBytes.size()));
    EXPECT_EQ(head.Body, "");
}

TEST(IDEServer, StartAndStopStatesAndTheirFailures) {
    ServedFolder folder;
    // Before the server: its destructor stops it, which still counts.
    int started = 0, stopped = 0;
    TIDEServer server;
    server.SetPort(0);
    // The throw checks that a handler's failure stays inside the server: Start must still return
    // normally and leave it active.
    server.SetOnStarted([&](TIDEServer*) {
        ++started;
        throw std::runtime_error("a failing handler does not undo the start");
    });
    server.SetOnStopped([&](TIDEServer*) { ++stopped; });

    // A missing folder: the server stays stopped.
    std::string missing = (folder.Tmp.Path() / "nowhere").string();
    try {
        // The blanks around the path are deliberate: the message expected below holds the trimmed
        // path.
        server.Start("  " + missing + " ");
        FAIL() << "started on a missing folder";
    } catch (const EIDEServer& e) {
        EXPECT_STREQ(e.what(), ("Failed to start server, unable to locate root-path [" + missing + "]").c_str());
    }
    // A failed start must leave no trace: the server is inactive and the start handler was not
    // called.
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(started, 0);

    server.Start(" " + folder.Root().string() + "\t");
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(server.RootPath(), folder.Root().string());
    EXPECT_EQ(started, 1);
    try {
        server.Start(folder.Root().string());
        // The narrower handler comes first, so that an EIDEServer fails the test instead of being
        // accepted by the general one. FAIL returns from the test without throwing, so neither
        // handler catches it.
        FAIL() << "started twice";
    } catch (const EIDEServer&) {
        FAIL() << "the second start is not a start failure";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Server already active error");
    }
    // The refused second start must not disturb the server that is already running.
    EXPECT_EQ(HttpRequest(url(server, "/")).Status, 200);

    // A port that is taken: the system's reason, the server stopped.
    TIDEServer other;
    // The port is held by the running server, so the bind has to fail. The message must carry both
    // the exception class and the system's own text.
    other.SetPort(server.Port());
    try {
        other.Start(folder.Root().string());
        FAIL() << "two servers on one port";
    } catch (const EIDEServer& e) {
        std::string text = e.what();
        EXPECT_EQ(text.rfind("Failed to start server, system threw exception EOSError with [", 0), 0u) << text;
        EXPECT_NE(text.find("Address already in use"), std::string::npos) << text;
    }
    EXPECT_FALSE(other.Active());

    // Saved before Stop, as both the refused request and the restart below need the number.
    uint16_t port = server.Port();
    server.Stop();
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(stopped, 1);
    // Stopping a stopped server does nothing, so the handler is not called a second time.
    server.Stop();
    EXPECT_EQ(stopped, 1);
    EXPECT_NE(HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/").Error, "");

    // A stopped server starts again on the same port.
    server.SetPort(port);
    server.Start(folder.Root().string());
    EXPECT_EQ(HttpRequest(url(server, "/a/b.css")).Body, styleCss);
}

TEST(IDEServer, ServerTextAndListeningAddress) {
    ServedFolder folder;
    struct Case {
        const char* software;
        const char* header;
        bool allInterfaces;
        const char* address;
    };
    // The server text is trimmed, and a blank one falls back to the default. Each row also pairs
    // one setting of the interface switch with the address it must give.
    const Case cases[] = {
        {"  Orvel OvHost ", "Orvel OvHost", false, "127.0.0.1"},
        {"   ", "Orvel Server", true, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.software);
        TIDEServer server;
        server.SetPort(0);
        server.SetServerSoftware(c.software);
        server.SetListenOnAllInterfaces(c.allInterfaces);
        server.Start(folder.Root().string());
        // Checked in the kernel's table because a request over loopback would succeed with either
        // address.
        EXPECT_EQ(listeningAddress(server.Port()), c.address);
        test::THttpAnswer a = HttpRequest(url(server, "/"));
        EXPECT_EQ(a.Headers["server"], c.header);
        // An error answer must carry the same server text as a served file.
        EXPECT_EQ(HttpRequest(url(server, "/nothing")).Headers["server"], c.header);
    }
}

TEST(IDEServer, MalformedRequestsGetAnErrorAndTheConnectionEnds) {
    ServedFolder folder;
    TIDEServer server;
    server.SetPort(0);
    server.Start(folder.Root().string());

    struct Case {
        const char* name;
        std::string request;
        const char* answerStart; // empty: the server may also just close
    };
    // The binary request needs its length of 11 because it begins with a zero byte. The 64 KiB
    // line never ends, so the server has to refuse it without waiting for more. The announced body
    // is almost a terabyte but only three bytes follow, so the 405 must come from the method
    // alone. A broken percent code counts as a missing file (404), not as a malformed request
    // (400).
    const Case cases[] = {
        {"not HTTP", "GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"binary", std::string("\x00\xFF\x16\x03\x01\x02\x00\r\n\r\n", 11), "HTTP/1.1 400"},
        {"no version", "GET /index.html\r\n\r\n", "HTTP/1.1 400"},
        {"long target", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414"},
        {"request line over 64 KiB", "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 414"},
        {"request line of 64 KiB without its end", "GET /" + std::string(65536, 'a'), "HTTP/1.1 414"},
        {"endless headers", "GET / HTTP/1.1\r\n" + std::string(100000, 'h') + "\r\n\r\n", ""},
        {"many headers", [] {
             // Five thousand short headers test the total, where the case before it tests a single
             // very long line.
             std::string r = "GET / HTTP/1.1\r\n";
             for (int i = 0; i < 5000; ++i) r += "X-Fill-" + std::to_string(i) + ": value\r\n";
             return r + "\r\n";
         }(), ""},
        {"bad percent", "GET /%zz%2 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"huge body announced", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\nabc", "HTTP/1.1 405"},
        {"other method", "DELETE /index.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"bad range", "GET /index.html HTTP/1.1\r\nHost: x\r\nRange: bytes=999999-5\r\n\r\n", "HTTP/1.1 416"},
        {"traversal raw", "GET /../../../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = RawExchange(server.Port(), c.request);
        // A "(timeout)" in the reply counts as a connection the server left hanging, which fails
        // even the cases with no fixed answer.
        EXPECT_EQ(answer.find("(timeout)"), std::string::npos) << answer;
        // "root:" is how /etc/passwd usually begins, so finding it would mean the traversal case
        // had got through.
        EXPECT_EQ(answer.find("root:"), std::string::npos);
        if (*c.answerStart) {
            EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << answer.substr(0, 200);
        }
    }
    // Still serving afterwards.
    EXPECT_EQ(HttpRequest(url(server, "/")).Body, indexHtml);
}

TEST(IDEServer, StopEndsIdleConnectionsAtOnce) {
    ServedFolder folder;
    TIDEServer server;
    server.SetPort(0);
    server.Start(folder.Root().string());
    // A connection that never sends a request, as a browser's preconnect does.
    int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.Port());
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // Connect succeeds as soon as the kernel has completed the handshake, perhaps before the
    // server has accepted, so Stop has to deal with a connection in either state.
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    server.Stop();
    // The server's side is gone once Stop returns: the client reads the end at once.
    pollfd p{idle, POLLIN, 0};
    // A wait of 0 gives the server no extra time: the end must already be there to read.
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    char c;
    // Either 0 for an orderly end or -1 for a reset will do; a received byte will not.
    EXPECT_LE(::recv(idle, &c, 1, MSG_DONTWAIT), 0);
    ::close(idle);
}

// An answer as status, headers (names in lower case) and body.
struct TRawAnswer {
    // Stays 0 when the reply is not a complete HTTP/1.1 head, so a status comparison then fails.
    int Status = 0;
    std::map<std::string, std::string> Headers;
    std::string Body;
};

TRawAnswer parseAnswer(const std::string& raw) {
    TRawAnswer a;
    std::size_t headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return a;
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
    a.Status = std::stoi(raw.substr(9, 3));
    std::istringstream lines(raw.substr(0, headEnd));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // getline splits at the line feed and leaves the carriage return, which would otherwise
        // end up in the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // The cast is needed because tolower is undefined for negative values other than EOF.
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        a.Headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    // Taken as it came, with no decoding of chunks, so it can be compared with Content-Length byte
    // for byte.
    a.Body = raw.substr(headEnd + 4);
    return a;
}

TEST(IDEServer, ByteRangesAreAnsweredAsAskedAndClamped) {
    TTempFolder tmp;
    tmp.Write("six.txt", "abcdef");
    TIDEServer server;
    server.SetPort(0);
    server.Start(tmp.Path().string());
    struct Case {
        const char* range; // "" : no Range header
        int status;
        const char* contentRange; // "" : none
        std::string body;
    };
    // The file has six bytes, at offsets 0 to 5. An end past the file is clamped, so 0-100 becomes
    // 0-5. A suffix counts from the end: -2 starts at 6 - 2 = 4. A range that starts at 6 or later
    // cannot be met; it gives 416 when alone, but is dropped when another range fits, so "9-, 1-1"
    // gives a plain single answer for 1-1. A blank before the equals sign makes the header
    // unknown, and the whole file is sent.
    const Case cases[] = {
        {"", 200, "", "abcdef"},
        {"bytes=0-100", 206, "bytes 0-5/6", "abcdef"},
        {"bytes=2-3", 206, "bytes 2-3/6", "cd"},
        {"bytes=4-", 206, "bytes 4-5/6", "ef"},
        {"bytes=5-5", 206, "bytes 5-5/6", "f"},
        {"bytes=-2", 206, "bytes 4-5/6", "ef"},
        {"bytes=-100", 206, "bytes 0-5/6", "abcdef"},
        {"bytes= 1-2 , ", 206, "bytes 1-2/6", "bc"},
        {"bytes = 1-2", 200, "", "abcdef"},
        {"bytes=6-", 416, "bytes */6", "416 Range Not Satisfiable"},
        {"bytes=6-10", 416, "bytes */6", "416 Range Not Satisfiable"},
        {"bytes=-0", 416, "bytes */6", "416 Range Not Satisfiable"},
        {"bytes=9-, 20-30", 416, "bytes */6", "416 Range Not Satisfiable"},
        {"bytes=9-, 1-1", 206, "bytes 1-1/6", "b"},
        // Forms the server does not know: the whole file, as HTTP asks.
        {"items=0-1", 200, "", "abcdef"},
        {"bytes=a-b", 200, "", "abcdef"},
        {"bytes=", 200, "", "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        std::string request = "GET /six.txt HTTP/1.1\r\nHost: x\r\n";
        if (*c.range) request += std::string("Range: ") + c.range + "\r\n";
        TRawAnswer a = parseAnswer(RawExchange(server.Port(), request + "\r\n"));
        EXPECT_EQ(a.Status, c.status);
        // Counted first, so that a missing header compares as the empty text of the table.
        EXPECT_EQ(a.Headers.count("content-range") ? a.Headers["content-range"] : "", c.contentRange);
        EXPECT_EQ(a.Body, c.body);
        // For a 416 this is the length of the error text, not of the file.
        EXPECT_EQ(a.Headers["content-length"], std::to_string(a.Body.size()));
        if (c.status != 416) {
            EXPECT_EQ(a.Headers["accept-ranges"], "bytes");
        }
    }

    // Several ranges: one multipart body whose declared length is what comes.
    for (const char* header : {"Range", "range", "RANGE"}) {
        // Header names are case-insensitive in HTTP, so the three spellings must give the same
        // result.
        SCOPED_TRACE(header);
        TRawAnswer a = parseAnswer(RawExchange(
            server.Port(), std::string("GET /six.txt HTTP/1.1\r\nHost: x\r\n") + header + ": bytes=0-1,4-100\r\n\r\n"));
        EXPECT_EQ(a.Status, 206);
        const std::string type = a.Headers["content-type"];
        ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
        // The server chooses the boundary, so it is read from the header before the expected body
        // can be built.
        std::string boundary = type.substr(type.find('=') + 1);
        EXPECT_EQ(a.Headers["content-length"], std::to_string(a.Body.size()));
        // The second range, 4-100, is clamped to 4-5 inside its part too. The line break before
        // each later boundary belongs to the delimiter, not to the file's bytes.
        EXPECT_EQ(a.Body, "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes 0-1/6\r\n\r\nab"
                          "\r\n--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes 4-5/6\r\n\r\nef"
                          "\r\n--" + boundary + "--\r\n");
    }
    // A part of a larger file, through a real client.
    std::string big(300000, '\0');
    // The pattern repeats every 26 bytes, so a block read from an offset wrong by 4096 would show:
    // 4096 leaves a remainder of 14. Offset 100000 leaves 4, so the part must begin with 'e'.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    tmp.Write("big.bin", big);
    TRawAnswer a = parseAnswer(
        RawExchange(server.Port(), "GET /big.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=100000-250000\r\n\r\n"));
    EXPECT_EQ(a.Status, 206);
    EXPECT_EQ(a.Headers["content-range"], "bytes 100000-250000/300000");
    // Both ends of a range are included: 250000 - 100000 + 1 = 150001 bytes.
    EXPECT_EQ(a.Body, big.substr(100000, 150001));
}

// Connections that send a byte now and then, or nothing: each costs a
// descriptor, never a thread, so a plain request is answered at once.
TEST(IDEServer, SlowAndIdleClientsDoNotHoldUpOthers) {
    TTempFolder tmp;
    tmp.Write("index.html", indexHtml);
    TIDEServer server;
    server.SetPort(0);
    server.Start(tmp.Path().string());
    // Gives -1 on failure instead of ending the test; the sends below skip such an entry.
    auto connectOne = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server.Port());
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    std::vector<int> dripping, idle;
    // Client and server share this process, so the 600 connections can take about 1200 descriptors
    // from its limit.
    for (int i = 0; i < 300; ++i) dripping.push_back(connectOne());
    for (int i = 0; i < 300; ++i) idle.push_back(connectOne());
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Three rounds of one byte each to every dripping client, the last just before the plain request.
    for (int round = 0; round < 3; ++round) {
        // The rounds send 'G', 'E' and 'T', bytes 0 to 2 of the request, so each of these clients
        // is left with an unfinished request.
        for (int fd : dripping)
            if (fd >= 0) ::send(fd, &request[static_cast<std::size_t>(round)], 1, MSG_NOSIGNAL);
        // The pause makes it likely that the server sees the bytes as separate arrivals rather
        // than as one piece.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto start = std::chrono::steady_clock::now();
    test::THttpAnswer answer = HttpRequest(url(server, "/index.html"));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answer.Status, 200) << answer.Error;
    EXPECT_EQ(answer.Body, indexHtml);
    // A server that waited on any of the unfinished clients would miss this limit.
    EXPECT_LT(took, 1.0);
    // The slow ones are still served when they finish.
    int fd = dripping.front();
    ::send(fd, request.data() + 3, request.size() - 3, MSG_NOSIGNAL);
    // Continues at byte 3, after the "GET" already sent, so the server must have kept those bytes.
    // The loop reads until the server closes, and gives up after five seconds of silence.
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got.substr(0, 100);
    // This closes fd as well, since it is the first entry of dripping.
    for (int d : dripping) ::close(d);
    for (int d : idle) ::close(d);
    start = std::chrono::steady_clock::now();
    server.Stop();
    // Clearing away what is left of the 600 connections must not delay Stop.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}

} // namespace
} // namespace orvel
