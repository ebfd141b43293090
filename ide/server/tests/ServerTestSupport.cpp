/*
 * Plays the surroundings of the code under test with POSIX calls and libcurl: files on disk, child
 * programs, HTTP clients and a websocket peer. Reads from pipes and sockets poll against a
 * steady-clock deadline, so a silent partner yields an empty result, a marker text or false
 * instead of a hang. The scripted peer accepts and answers its one connection on its own thread,
 * then fulfils a promise. Its Send, ReadFrame, HangUp and WaitClosed wait for that promise first,
 * and from then on the connection belongs to the test's thread.
 */
#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "IdHTTPWebsocketClient.h"

// POSIX leaves this declaration to the program; the child is given the same environment.
extern char** environ;

namespace orvel::test {

namespace fs = std::filesystem;

namespace {

using TDeadline = std::chrono::steady_clock::time_point;

// A fixed point in time lets several polls share one limit, however often data trickles in.
TDeadline deadlineIn(int timeoutMs) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs); }

// Whether fd becomes readable before the deadline.
bool readableBefore(int fd, TDeadline deadline) {
    // Rounded down to whole milliseconds, so 0.4 ms left counts as expired. The check for a
    // positive rest also keeps a negative timeout from poll, which would wait forever. A hang-up
    // makes poll return too; the read that follows then reports the end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0;
}

} // namespace

// ---------------------------------------------------------------------------

TTempFolder::TTempFolder() {
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "orvelserver-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempFolder::~TTempFolder() {
    // The overload with an error code does not throw for a failed removal, which would end the
    // process if it left a destructor.
    std::error_code ec;
    fs::remove_all(FPath, ec);
}

fs::path TTempFolder::Write(const std::string& relative, const std::string& bytes) const {
    fs::path p = FPath / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

// ---------------------------------------------------------------------------

TChildProcess::TChildProcess(const std::vector<std::string>& argv, bool captureStdout) {
    int out[2] = {-1, -1}, in[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the child except for the copies made by dup2.
    // Without it the child would hold the write end of its own stdin and never see it close.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (captureStdout && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (captureStdout)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that ending it also ends what it started.
    posix_spawnattr_setpgroup(&attr, 0);
    // The group set above is ignored without this flag. Group 0 means that the child's pid becomes
    // the group id, which is why the destructor can signal -FPid.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the call; the cast only satisfies the C
    // signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = ::posix_spawnp(&FPid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    // Kept open though nothing is written, so a child that reads its input blocks instead of
    // meeting end of file; the destructor closes it.
    FStdin = in[1];
    if (captureStdout) {
        ::close(out[1]);
        FStdout = out[0];
    }
    // posix_spawnp returns the error number itself, so the message is made from rc and not from
    // errno.
    if (rc != 0) {
        FPid = -1;
        throw std::runtime_error("could not start " + argv[0] + ": " + std::strerror(rc));
    }
}

// Closes the child's input and asks the group to end, then polls for up to 100 times 20 ms, about
// two seconds. SIGKILL follows in either case, because processes the child started may outlast it.
// The blocking waitpid runs only if the child was not collected in the loop, so it leaves no
// zombie.
TChildProcess::~TChildProcess() {
    if (FStdin >= 0) ::close(FStdin);
    if (FPid > 0) {
        ::kill(-FPid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            if (::waitpid(FPid, &status, WNOHANG) == FPid)
                ended = true;
            else
                ::usleep(20000);
        }
        ::kill(-FPid, SIGKILL);
        if (!ended) ::waitpid(FPid, &status, 0);
    }
    if (FStdout >= 0) ::close(FStdout);
}

// Bytes after the newline stay in FPending for the next call: "a\nb" returns "a" and keeps "b". An
// unfinished line is kept as well when time runs out. A blank line in the output also comes back
// empty, so a caller cannot tell it from a timeout.
std::string TChildProcess::ReadLine(int timeoutMs) {
    TDeadline deadline = deadlineIn(timeoutMs);
    for (;;) {
        std::size_t eol = FPending.find('\n');
        if (eol != std::string::npos) {
            std::string line = FPending.substr(0, eol);
            FPending.erase(0, eol + 1);
            return line;
        }
        if (!readableBefore(FStdout, deadline)) return {};
        char buf[4096];
        ssize_t n = ::read(FStdout, buf, sizeof buf);
        if (n <= 0) return {};
        FPending.append(buf, static_cast<std::size_t>(n));
    }
}

// ---------------------------------------------------------------------------

namespace {

// libcurl aborts the transfer if a callback returns fewer bytes than it was given.
std::size_t collectBody(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Called by libcurl for one header line at a time. The status line has no colon and is skipped;
// "Content-Type: text/html" is stored as "content-type" with the value "text/html". Only the first
// colon splits, and a repeated name keeps its last value.
std::size_t collectHeader(char* data, std::size_t size, std::size_t n, void* user) {
    std::string line(data, size * n);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return size * n;
}

} // namespace

THttpAnswer HttpRequest(const std::string& url, const std::string& method) {
    // A static local is initialised once even when several threads make their first request
    // together.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    THttpAnswer answer;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Timeouts must work without signals, since requests run on several threads at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Bypasses a proxy set in the environment, which could not reach this machine's loopback
    // servers.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // HEAD needs its own option: sent as a custom request, libcurl would go on waiting for the
    // body that the headers announce.
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.Body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.Headers);
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) answer.Error = curl_easy_strerror(rc);
    // Stays 0 when no response arrived; Error then tells why.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
    curl_easy_cleanup(curl);
    return answer;
}

namespace {

int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error return, where SIGPIPE would end the test process.
void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string RawExchange(uint16_t port, const std::string& bytes, int timeoutMs) {
    int fd = connectLoopback(port);
    if (fd < 0) return "(no connection)";
    sendAll(fd, bytes);
    std::string answer;
    TDeadline deadline = deadlineIn(timeoutMs);
    for (;;) {
        // The marker follows whatever had arrived, so a partial answer remains visible in a failed
        // comparison.
        if (!readableBefore(fd, deadline)) {
            answer += "(timeout)";
            break;
        }
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

int OpenDescriptorCount() {
    int count = 0;
    // The iterator's own descriptor is counted too. It is there on each call, so compare two
    // counts and do not rely on one alone.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

bool WaitUntil(const std::function<bool()>& step, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (step()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last try catches a condition that came true during the final sleep, and makes step run
    // at least once even with a limit of zero.
    return step();
}

// ---------------------------------------------------------------------------

std::string TScriptedPeer::Accepting(const std::string& request) {
    std::string key;
    std::size_t at = request.find("Sec-WebSocket-Key: ");
    // 19 is the length of "Sec-WebSocket-Key: "; the key runs from there to the end of its line.
    if (at != std::string::npos) key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           WebsocketAcceptKey(key) + "\r\n\r\n";
}

TScriptedPeer::TScriptedPeer(TAnswer answer) : FRequest(FRequestPromise.get_future().share()) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname reads it back for Port().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FListen, 4);
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    // The socket is already listening, so a client may connect before this thread gets to accept.
    // The thread starts last, when the members it uses exist.
    FThread = std::thread([this, answer] {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) {
            // The promise is fulfilled on the early exits too, or a caller of Request() would wait
            // forever.
            FRequestPromise.set_value("(no connection)");
            return;
        }
        FConn = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (FConn < 0) {
            FRequestPromise.set_value("(no connection)");
            return;
        }
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd q{FConn, POLLIN, 0};
            char buf[1024];
            if (::poll(&q, 1, 10000) <= 0) break;
            ssize_t n = ::recv(FConn, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // The answer goes out before the promise is set. Whoever returns from Request() can
        // therefore write to FConn without mixing bytes into the handshake.
        sendAll(FConn, answer(request));
        FRequestPromise.set_value(request);
    });
}

TScriptedPeer::~TScriptedPeer() {
    // Shutting the listening socket down wakes a poll still waiting for a client, which could
    // otherwise hold up the join for 20 seconds. The descriptors are closed only after the thread
    // has ended.
    if (FThread.joinable()) {
        ::shutdown(FListen, SHUT_RDWR);
        FThread.join();
    }
    if (FConn >= 0) ::close(FConn);
    ::close(FListen);
}

std::string TScriptedPeer::Request() { return FRequest.get(); }

void TScriptedPeer::Send(const std::string& bytes) {
    Request();
    sendAll(FConn, bytes);
}

// Nothing is validated, so a test can also build frames that break the protocol. Text "Hi" with
// opcode 1 becomes 0x81 0x02 followed by the two letters.
std::string TScriptedPeer::Frame(int opcode, const std::string& payload, bool fin, int rsv, bool masked) {
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | (rsv << 4) | opcode));
    uint8_t maskBit = masked ? 0x80 : 0;
    uint64_t n = payload.size();
    // Up to 125 the length fits the 7-bit field. 126 announces two length bytes and 127 eight,
    // high byte first: 200 becomes 126, 0x00, 0xC8.
    if (n <= 125) {
        f.push_back(static_cast<char>(maskBit | n));
    } else if (n <= 0xFFFF) {
        f.push_back(static_cast<char>(maskBit | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(maskBit | 127));
        for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>((n >> s) & 0xFF));
    }
    if (masked) f += std::string("\x01\x02\x03\x04", 4);
    std::string body = payload;
    // 1 + (i & 3) yields the bytes 1, 2, 3, 4 in turn, the same key that was just written to the
    // frame.
    if (masked)
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(body[i] ^ (1 + (i & 3)));
    return f + body;
}

// Makes FBuffer hold at least n bytes. Surplus stays there for the next frame, and on failure what
// has arrived is kept.
bool TScriptedPeer::Fill(std::size_t n, int timeoutMs) {
    TDeadline deadline = deadlineIn(timeoutMs);
    while (FBuffer.size() < n) {
        if (!readableBefore(FConn, deadline)) return false;
        char buf[65536];
        ssize_t got = ::recv(FConn, buf, sizeof buf, 0);
        if (got <= 0) return false;
        FBuffer.append(buf, static_cast<std::size_t>(got));
    }
    return true;
}

// Grows the buffer in three steps: the two fixed bytes, the full header, then the payload. Each
// step gets the whole timeout anew. Nothing is removed from FBuffer until the frame is complete,
// so a later call starts at the same frame again.
TPeerFrame TScriptedPeer::ReadFrame(int timeoutMs) {
    Request();
    TPeerFrame f;
    if (!Fill(2, timeoutMs)) return f;
    // Read as unsigned, because a negative char would spread its sign into the length when
    // combined.
    auto byte = [this](std::size_t i) { return static_cast<uint8_t>(FBuffer[i]); };
    // A masked frame with a two-byte length has 2 + 2 + 4 = 8 header bytes; the key is the last
    // four of them.
    std::size_t header = 2;
    f.LengthField = byte(1) & 0x7F;
    f.Masked = (byte(1) & 0x80) != 0;
    if (f.LengthField == 126) header += 2;
    if (f.LengthField == 127) header += 8;
    if (f.Masked) header += 4;
    if (!Fill(header, timeoutMs)) return f;
    uint64_t n = static_cast<uint64_t>(f.LengthField);
    if (f.LengthField == 126) n = (uint64_t(byte(2)) << 8) | byte(3);
    if (f.LengthField == 127) {
        n = 0;
        for (int i = 2; i < 10; ++i) n = (n << 8) | byte(static_cast<std::size_t>(i));
    }
    if (f.Masked) std::memcpy(f.Key, FBuffer.data() + header - 4, 4);
    if (!Fill(header + n, timeoutMs)) return f;
    // Set only now, so an incomplete frame keeps Opcode -1 even if LengthField and Masked are
    // already filled in.
    f.Fin = (byte(0) & 0x80) != 0;
    f.Rsv = (byte(0) >> 4) & 7;
    f.Opcode = byte(0) & 0x0F;
    f.Payload = FBuffer.substr(header, n);
    if (f.Masked)
        for (std::size_t i = 0; i < f.Payload.size(); ++i) f.Payload[i] = static_cast<char>(f.Payload[i] ^ f.Key[i & 3]);
    FBuffer.erase(0, header + n);
    return f;
}

void TScriptedPeer::HangUp() {
    Request();
    // Shut down but not closed: the client sees the end, while the descriptor stays valid for
    // WaitClosed and the destructor.
    if (FConn >= 0) ::shutdown(FConn, SHUT_RDWR);
}

bool TScriptedPeer::WaitClosed(int timeoutMs) {
    Request();
    TDeadline deadline = deadlineIn(timeoutMs);
    for (;;) {
        if (!readableBefore(FConn, deadline)) return false;
        char buf[4096];
        ssize_t n = ::recv(FConn, buf, sizeof buf, 0);
        // A reset counts as closed, just like an orderly end. Bytes that come before it are kept
        // for ReadFrame.
        if (n <= 0) return true;
        FBuffer.append(buf, static_cast<std::size_t>(n));
    }
}

void upgrade(TIdHTTPWebsocketClient& client, const TScriptedPeer& peer, const std::string& resource) {
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.SetWSResourceName(resource);
    // Upgrade takes no arguments, so host, port and resource must be set before it.
    client.Upgrade();
}

} // namespace orvel::test
