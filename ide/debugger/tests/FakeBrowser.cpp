/*
 * Plays a browser's debugging endpoint on loopback, with one port for both plain HTTP and the
 * websocket. The accept thread takes one connection at a time: a request without a websocket key
 * gets the target list, one with a key becomes the debugging socket and gets a read thread. That
 * thread records each text message, wakes the waiting test and sends the responder's replies.
 * FLock guards the state shared with the test, and FWriteLock keeps frames written by the test and
 * by the read thread from mixing. Targets and responder should be set before the debugger
 * connects.
 */
#include "FakeBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "IdHTTPWebsocketClient.h"
#include "ServerTestSupport.h"

namespace orvel::test {

namespace {

// Reads exactly n bytes; false when the peer closed or nothing came for long.
bool readExactly(int fd, std::string& out, std::size_t n) {
    out.clear();
    // A single recv may return less than was asked for, so it repeats until n bytes are there. The
    // 30 seconds apply to each wait, not to the whole read, and n = 0 succeeds at once, as an
    // empty payload needs.
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return false;
        char buf[4096];
        // Never asks for more than is missing, so the bytes of the next frame stay in the socket.
        ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) return false;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return true;
}

// Finds a header by its name, which the caller must give in lower case because only the request's
// side is converted. The search starts behind the first line break, which skips the request line.
std::string headerValue(const std::string& request, const std::string& name) {
    std::size_t at = 0;
    while ((at = request.find("\r\n", at)) != std::string::npos) {
        at += 2;
        std::size_t colon = request.find(':', at);
        std::size_t end = request.find("\r\n", at);
        // A colon behind the line's end belongs to a later header, so this line has none and is
        // skipped.
        if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
        std::string key = request.substr(at, colon - at);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key != name) continue;
        std::string value = request.substr(colon + 1, end - colon - 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        return value;
    }
    return {};
}

} // namespace

TFakeBrowser::TFakeBrowser() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, which lets the system choose a free one; getsockname then tells which it
    // was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FListen, 16);
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    // Started last, when the socket is listening and FPort is set.
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// Shutting the sockets down wakes the threads blocked on them. The accept thread is joined first
// because it is the one that starts read threads, and the descriptors are closed only after both
// have ended.
TFakeBrowser::~TFakeBrowser() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStopping = true;
        if (FSocket >= 0) ::shutdown(FSocket, SHUT_RDWR);
    }
    ::shutdown(FListen, SHUT_RDWR);
    if (FAcceptThread.joinable()) FAcceptThread.join();
    if (FReadThread.joinable()) FReadThread.join();
    ::close(FListen);
    if (FSocket >= 0) ::close(FSocket);
}

void TFakeBrowser::SetTargets(const std::string& json) {
    std::lock_guard<std::mutex> guard(FLock);
    FTargets = json;
}

void TFakeBrowser::ListPage(const std::string& url) {
    // The URL goes into the JSON unescaped, so it must not contain quotes or backslashes.
    SetTargets("[{\"type\":\"page\",\"url\":\"" + url + "\",\"webSocketDebuggerUrl\":\"ws://127.0.0.1:" +
               std::to_string(FPort) + "/devtools/page/FAKE\"}]");
}

void TFakeBrowser::SetResponder(TResponder responder) {
    std::lock_guard<std::mutex> guard(FLock);
    FResponder = std::move(responder);
}

int TFakeBrowser::TargetRequests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FTargetRequests;
}

std::vector<std::string> TFakeBrowser::Commands() {
    std::lock_guard<std::mutex> guard(FLock);
    return FCommands;
}

bool TFakeBrowser::WaitForCommands(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(FLock);
    // Counts from the start of the object, not from this call, so a test that waits for further
    // commands has to add those already received.
    return FChanged.wait_for(guard, limit, [&] { return FCommands.size() >= count; });
}

bool TFakeBrowser::WaitConnected(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(FLock);
    // FSocket keeps its value after a connection ends, so this tells that a debugger has
    // connected, not that it still is.
    return FChanged.wait_for(guard, limit, [&] { return FSocket >= 0; });
}

void TFakeBrowser::Send(const std::string& text) {
    int fd;
    {
        std::lock_guard<std::mutex> guard(FLock);
        fd = FSocket;
    }
    // Without a connection the message is dropped silently. FLock is already released here, so a
    // slow write does not block the other methods.
    if (fd >= 0) SendLocked(fd, text);
}

void TFakeBrowser::SendRaw(const std::string& bytes) {
    int fd;
    {
        std::lock_guard<std::mutex> guard(FLock);
        fd = FSocket;
    }
    if (fd < 0) return;
    std::lock_guard<std::mutex> guard(FWriteLock);
    sendAll(fd, bytes);
}

// Takes FWriteLock itself, so the caller must not hold it. The 1 marks a text frame.
void TFakeBrowser::SendLocked(int fd, const std::string& text) {
    std::lock_guard<std::mutex> guard(FWriteLock);
    sendAll(fd, TScriptedPeer::Frame(1, text));
}

void TFakeBrowser::HangUp() {
    std::lock_guard<std::mutex> guard(FLock);
    // Only shuts the socket down, which ends the read thread. The descriptor is closed later, by
    // the next connection or the destructor.
    if (FSocket >= 0) ::shutdown(FSocket, SHUT_RDWR);
}

void TFakeBrowser::AcceptLoop() {
    for (;;) {
        int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown of the listening socket makes accept fail, which ends the
        // thread.
        if (fd < 0) return;
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (FStopping) {
                ::close(fd);
                return;
            }
        }
        std::string request;
        // Headers may arrive in pieces, so it reads up to the blank line that ends them.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            char buf[2048];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // Only this header decides between the two kinds of request; the path is not looked at.
        std::string key = headerValue(request, "sec-websocket-key");
        if (key.empty()) {
            std::string body;
            {
                std::lock_guard<std::mutex> guard(FLock);
                ++FTargetRequests;
                body = FTargets;
            }
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            continue;
        }
        sendAll(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " +
                        WebsocketAcceptKey(key) + "\r\n\r\n");
        // The old reader must be finished before its socket is closed below and before FReadThread
        // is assigned, since assigning to a running std::thread ends the program.
        if (FReadThread.joinable()) FReadThread.join();
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (FSocket >= 0) ::close(FSocket);
            // The client already has its handshake reply at this point, so a test has to wait for
            // the connection or a command before it sends.
            FSocket = fd;
        }
        FChanged.notify_all();
        FReadThread = std::thread([this, fd] { ReadLoop(fd); });
    }
}

void TFakeBrowser::ReadLoop(int fd) {
    for (;;) {
        std::string head;
        if (!readExactly(fd, head, 2)) return;
        int opcode = head[0] & 0x0F;
        uint64_t length = static_cast<uint8_t>(head[1]) & 0x7F;
        bool masked = (static_cast<uint8_t>(head[1]) & 0x80) != 0;
        std::string extra;
        // Lengths up to 125 stand in the header itself. 126 announces two more bytes, high byte
        // first, so 0x01 0x2C means 300; 127 announces eight.
        if (length == 126) {
            if (!readExactly(fd, extra, 2)) return;
            length = (uint64_t(uint8_t(extra[0])) << 8) | uint8_t(extra[1]);
        } else if (length == 127) {
            if (!readExactly(fd, extra, 8)) return;
            length = 0;
            for (char c : extra) length = (length << 8) | uint8_t(c);
        }
        std::string mask;
        if (masked && !readExactly(fd, mask, 4)) return;
        std::string payload;
        if (!readExactly(fd, payload, length)) return;
        if (masked)
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
        if (opcode == 8) return;
        // Other frames are dropped only after their payload has been read, so the next read starts
        // at a frame's header.
        if (opcode != 1) continue;
        TResponder responder;
        {
            std::lock_guard<std::mutex> guard(FLock);
            FCommands.push_back(payload);
            // The responder is copied under the lock and called outside it, so it may itself use
            // methods that take FLock.
            responder = FResponder;
        }
        FChanged.notify_all();
        if (responder)
            for (const std::string& reply : responder(payload)) SendLocked(fd, reply);
    }
}

} // namespace orvel::test
