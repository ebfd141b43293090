#include "Orvel.IDE.Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Orvel.QueueThread.h"
#include "ServerText.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// A request is a line and headers: what a browser sends fits many times over.
constexpr std::size_t MaxRequestBytes = 64 * 1024;
// Per read and per write while answering; a client that stalls longer is dropped.
constexpr int IoTimeoutMs = 5000;
// The request's line and headers must have arrived by then, and a connection
// that sends nothing at all is dropped sooner: waiting ones cost a descriptor
// each, no thread, so slow or idle clients cannot hold up the others.
constexpr auto HeaderTimeout = std::chrono::seconds(10);
constexpr auto IdleTimeout = std::chrono::seconds(5);
// After answering, what the client still sends is read and dropped for at
// most this long, so that closing does not reset the connection under the answer.
constexpr auto Linger = std::chrono::milliseconds(200);
// More byte ranges than this in one request are not honoured (the whole file is sent).
constexpr std::size_t MaxRanges = 64;

// The body of the answers the library makes by itself.
std::string statusText(int status) {
    const char* text = "Error";
    switch (status) {
    case 400: text = "Bad Request"; break;
    case 404: text = "Not Found"; break;
    case 405: text = "Method Not Allowed"; break;
    case 413: text = "Payload Too Large"; break;
    case 414: text = "URI Too Long"; break;
    case 416: text = "Range Not Satisfiable"; break;
    case 500: text = "Internal Server Error"; break;
    case 503: text = "Service Unavailable"; break;
    }
    return std::to_string(status) + " " + text;
}

bool pollFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = ::poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// One accepted connection as the HTTP library reads and writes it: first the
// request's head, already read by the poller, then the socket with time limits.
class TConnectionStream : public httplib::Stream {
public:
    TConnectionStream(int fd, std::string head) : FHandle(fd), FBuffer(std::move(head)), FTotal(FBuffer.size()) {}
    // Answering on the poller: what is written is collected, and a request
    // that needs more than its head from the socket is handed on (needSocket).
    TConnectionStream(int fd, std::string head, std::string* capture, bool* needSocket)
        : FHandle(fd), FBuffer(std::move(head)), FTotal(FBuffer.size()), FCapture(capture), FNeedSocket(needSocket) {}

    bool is_readable() const override {
        if (FPos < FBuffer.size()) return true;
        if (FCapture) {
            *FNeedSocket = true;
            return false;
        }
        return pollFor(FHandle, POLLIN, IoTimeoutMs);
    }
    // A write waits by itself when the socket is full: no extra poll per chunk.
    bool is_writable() const override { return true; }

    ssize_t read(char* ptr, size_t size) override {
        if (FPos == FBuffer.size()) {
            if (FCapture) {
                *FNeedSocket = true;
                return -1;
            }
            if (FTotal >= MaxRequestBytes) return -1;
            FBuffer.resize(std::min<std::size_t>(4096, MaxRequestBytes - FTotal));
            FPos = 0;
            ssize_t n;
            for (;;) {
                n = ::recv(FHandle, FBuffer.data(), FBuffer.size(), 0);
                if (n >= 0) break;
                if (errno == EINTR) continue;
                if ((errno != EAGAIN && errno != EWOULDBLOCK) || !pollFor(FHandle, POLLIN, IoTimeoutMs)) break;
            }
            if (n <= 0) {
                FBuffer.clear();
                return n < 0 ? -1 : 0;
            }
            FBuffer.resize(static_cast<std::size_t>(n));
            FTotal += static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, FBuffer.size() - FPos);
        std::memcpy(ptr, FBuffer.data() + FPos, n);
        FPos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (FCapture) {
            FCapture->append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        for (;;) {
            ssize_t n = ::send(FHandle, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !pollFor(FHandle, POLLOUT, IoTimeoutMs)) return -1;
        }
    }

    // Nothing here uses the addresses: asked for every request, they would cost two system calls.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = -1;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = -1;
    }
    socket_t socket() const override { return FHandle; }

private:
    int FHandle;
    std::string FBuffer;
    std::size_t FPos = 0;
    std::size_t FTotal = 0;
    std::string* FCapture = nullptr;
    bool* FNeedSocket = nullptr;
};

struct TFileHandle {
    int Handle = -1;
    explicit TFileHandle(int fd) : Handle(fd) {}
    ~TFileHandle() {
        if (Handle >= 0) ::close(Handle);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
};

// Whether path lies in root or below it; both are canonical.
bool isInside(const fs::path& path, const fs::path& root) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

// Where the request's line and headers end (just past the empty line), or npos.
std::size_t headEnd(const std::string& bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        if (i >= 1 && bytes[i - 1] == '\n') return i + 1;
        if (i >= 2 && bytes[i - 1] == '\r' && bytes[i - 2] == '\n') return i + 1;
    }
    return std::string::npos;
}

// Takes the "Range" header lines out of the head and returns their values:
// ranges are answered here, not by the HTTP library.
std::string takeRangeHeader(std::string& head, std::size_t end) {
    std::string value;
    std::size_t lineStart = head.find('\n');
    while (lineStart != std::string::npos && lineStart + 1 < end) {
        std::size_t begin = lineStart + 1;
        std::size_t next = head.find('\n', begin);
        if (next == std::string::npos || next >= end) break;
        std::string_view line(head.data() + begin, next - begin);
        if (line.size() > 6 && LowerAscii(line.substr(0, 6)) == "range:") {
            if (!value.empty()) value += ',';
            value += TrimAscii(line.substr(6));
            head.erase(begin, next + 1 - begin);
            end -= next + 1 - begin;
            lineStart = begin - 1;
            continue;
        }
        lineStart = next;
    }
    return value;
}

struct TByteRange {
    uint64_t First = 0, Last = 0; // inclusive
};

enum class TRangeResult { Whole, Partial, Unsatisfiable };

// A "bytes=" range set against a file of the size. Syntax the server does not
// understand gives the whole file, as HTTP asks.
TRangeResult parseRanges(std::string_view header, uint64_t size, std::vector<TByteRange>& ranges) {
    ranges.clear();
    std::string text = TrimAscii(header);
    if (LowerAscii(std::string_view(text).substr(0, std::min<std::size_t>(6, text.size()))) != "bytes=")
        return TRangeResult::Whole;
    std::string_view list = std::string_view(text).substr(6);
    std::size_t specs = 0;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string spec = TrimAscii(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (spec.empty()) continue;
        if (++specs > MaxRanges) return TRangeResult::Whole;
        std::size_t dash = spec.find('-');
        if (dash == std::string::npos) return TRangeResult::Whole;
        std::string a = TrimAscii(std::string_view(spec).substr(0, dash));
        std::string b = TrimAscii(std::string_view(spec).substr(dash + 1));
        auto number = [](const std::string& digits, uint64_t& out) {
            if (digits.empty() || digits.size() > 18) return false;
            out = 0;
            for (char c : digits) {
                if (c < '0' || c > '9') return false;
                out = out * 10 + static_cast<uint64_t>(c - '0');
            }
            return true;
        };
        uint64_t first = 0, last = 0;
        if (a.empty()) {
            // The last n bytes.
            if (!number(b, last)) return TRangeResult::Whole;
            if (last == 0 || size == 0) continue;
            ranges.push_back({size - std::min(last, size), size - 1});
            continue;
        }
        if (!number(a, first)) return TRangeResult::Whole;
        if (b.empty())
            last = UINT64_MAX;
        else if (!number(b, last))
            return TRangeResult::Whole;
        // Nothing of the file: this range cannot be satisfied.
        if (first >= size || last < first) continue;
        ranges.push_back({first, std::min(last, size - 1)});
    }
    if (specs == 0) return TRangeResult::Whole;
    return ranges.empty() ? TRangeResult::Unsatisfiable : TRangeResult::Partial;
}

// The "Range" value of the request a connection thread is answering.
thread_local const std::string* tRangeHeader = nullptr;
// Set while the poller answers a request itself; the answer sets tDeferred
// when the file is too large for that, and a connection thread answers instead.
thread_local bool tInline = false;
thread_local bool tDeferred = false;
// Files up to this size are answered by the poller at once: the whole answer
// fits the socket's send buffer, so nobody waits on anybody.
constexpr std::size_t InlineAnswerBytes = 64 * 1024;

} // namespace

// ---------------------------------------------------------------------------

class TIDEServer::THttpCore : public httplib::Server {
public:
    struct TSettings {
        TIDEServer* Owner = nullptr;
        std::string RootPath;
        fs::path CanonicalRoot;
        bool ServeManifest = false;
        int MaxConnections = 1024;
        const TMimeTable* MimeTable = nullptr;
        TFileServedEvent OnFileServed;
    };

    THttpCore(TSettings settings, const std::string& software) : FSettings(std::move(settings)), FSoftware(software) {
        set_default_headers({{"Server", software}});
        Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
        // Only files are served: other methods are refused before any body is read.
        set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" || req.method == "HEAD") return HandlerResponse::Unhandled;
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content(statusText(405), "text/plain; charset=utf-8");
            return HandlerResponse::Handled;
        });
        set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty() && !res.has_header("Content-Length"))
                res.set_content(statusText(res.status), "text/plain; charset=utf-8");
        });
        // The library would otherwise put the exception's text, which may name
        // local files, into a header of the answer.
        set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("500 Internal Server Error", "text/plain; charset=utf-8");
        });
    }

    ~THttpCore() override { Shutdown(); }

    void Listen(const std::string& address, uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) raise("Could not create the listening socket");
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        std::string where = address + ":" + std::to_string(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            int err = errno;
            ::close(fd);
            raise("Could not bind socket to " + where, err);
        }
        if (::listen(fd, SOMAXCONN) != 0) {
            int err = errno;
            ::close(fd);
            raise("Could not listen on " + where, err);
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        FBoundPort = ntohs(addr.sin_port);
        FListenHandle = fd;
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // A few pollers share the accepting, each waking alone for a new connection.
        std::size_t pollers = std::clamp<std::size_t>(cores / 2, 1, 4);
        for (std::size_t i = 0; i < pollers; ++i) {
            auto poller = std::make_unique<TPoller>();
            poller->Index = i;
            poller->Epoll = ::epoll_create1(EPOLL_CLOEXEC);
            poller->Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            bool made = poller->Epoll >= 0 && poller->Wake >= 0;
            FPollers.push_back(std::move(poller));
            if (!made) {
                int err = errno;
                CloseHandles();
                raise("Could not create the connection poller", err);
            }
            Watch(*FPollers.back(), FListenHandle, EPOLL_CTL_ADD);
            Watch(*FPollers.back(), FPollers.back()->Wake, EPOLL_CTL_ADD);
        }
        FRootHandle = ::open(FSettings.CanonicalRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The library sends content only while it sees a listening socket.
        svr_sock_ = fd;
        std::size_t threads = std::clamp<std::size_t>(4 * cores, 8, 64);
        try {
            for (std::size_t i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
            for (auto& poller : FPollers) {
                TPoller* p = poller.get();
                p->Thread = std::thread([this, p] { PollLoop(*p); });
            }
        } catch (...) {
            Shutdown();
            throw;
        }
    }

    uint16_t BoundPort() const noexcept { return FBoundPort; }

    void Shutdown() {
        if (FListenHandle < 0) return;
        svr_sock_ = INVALID_SOCKET;
        {
            std::lock_guard<std::mutex> guard(FLock);
            FStopping = true;
            // Ends the reads and writes in progress; each thread closes its own descriptor.
            for (int fd : FServing) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& p : FPollers) WakePoller(*p);
        FWork.notify_all();
        // A poller closes every connection it holds before it ends.
        for (auto& p : FPollers)
            if (p->Thread.joinable()) p->Thread.join();
        for (auto& t : FWorkers) t.join();
        FWorkers.clear();
        for (auto& c : FReady) ::close(c.Handle);
        FReady.clear();
        for (auto& p : FPollers) {
            for (int fd : p->Returned) ::close(fd);
            p->Returned.clear();
        }
        CloseHandles();
    }

private:
    // A connection the poller holds: its request's head still arriving, or its
    // answer sent and the rest of what the client sends being dropped.
    struct TWaiting {
        std::string Head;
        std::chrono::steady_clock::time_point Accepted, LastByte;
        bool Lingering = false;
        bool Watched = false;
    };
    // A connection handed to a connection thread with its head, or with the
    // error status it is to be answered with.
    struct TReady {
        int Handle = -1;
        std::string Head;
        std::string Range;
        int ErrorStatus = 0;
        // The rest of an answer the poller began to send.
        std::string Pending;
        // The poller it came from and goes back to.
        std::size_t Poller = 0;
    };
    // A poller thread and the connections it holds, which only it touches;
    // Returned is shared under FLock.
    struct TPoller {
        std::size_t Index = 0;
        int Epoll = -1;
        int Wake = -1;
        std::thread Thread;
        std::unordered_map<int, TWaiting> Waiting;
        std::size_t Lingering = 0;
        std::vector<int> Returned;
    };

    [[noreturn]] static void raise(const std::string& what, int err = errno) {
        throw zod::EOSError(zod::UnicodeString(what + ": " + std::strerror(err)), err);
    }

    void CloseHandles() {
        if (FListenHandle >= 0) ::close(FListenHandle);
        for (auto& p : FPollers) {
            if (p->Epoll >= 0) ::close(p->Epoll);
            if (p->Wake >= 0) ::close(p->Wake);
            p->Epoll = p->Wake = -1;
        }
        FPollers.clear();
        if (FRootHandle >= 0) ::close(FRootHandle);
        FListenHandle = FRootHandle = -1;
    }

    void Watch(TPoller& p, int fd, int op) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        if (fd == FListenHandle) ev.events |= EPOLLEXCLUSIVE;
        ev.data.fd = fd;
        ::epoll_ctl(p.Epoll, op, fd, &ev);
    }

    void WakePoller(TPoller& p) {
        uint64_t one = 1;
        ssize_t n = ::write(p.Wake, &one, sizeof one);
        (void)n;
    }

    void Drop(TPoller& p, int fd) {
        auto it = p.Waiting.find(fd);
        if (it == p.Waiting.end() || it->second.Watched) ::epoll_ctl(p.Epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        if (it == p.Waiting.end()) return;
        if (it->second.Lingering)
            --p.Lingering;
        else
            --FHeadsWaiting;
        p.Waiting.erase(it);
    }

    // The oldest connection still sending its head: the one that goes when the
    // poller is full, since a client that takes this long is slow or hostile.
    bool DropOldestWaiting(TPoller& p) {
        auto oldest = p.Waiting.end();
        for (auto it = p.Waiting.begin(); it != p.Waiting.end(); ++it)
            if (!it->second.Lingering && (oldest == p.Waiting.end() || it->second.Accepted < oldest->second.Accepted))
                oldest = it;
        if (oldest == p.Waiting.end()) return false;
        Drop(p, oldest->first);
        return true;
    }

    void PollLoop(TPoller& p) {
        using clock = std::chrono::steady_clock;
        epoll_event events[64];
        auto nextSweep = clock::now();
        bool acceptPaused = false;
        for (;;) {
            int n = ::epoll_wait(p.Epoll, events, 64, 100);
            {
                std::lock_guard<std::mutex> guard(FLock);
                if (FStopping) break;
                for (int fd : p.Returned) {
                    TWaiting& w = p.Waiting[fd];
                    w.Lingering = true;
                    w.Watched = true;
                    ++p.Lingering;
                    w.LastByte = clock::now();
                    Watch(p, fd, EPOLL_CTL_ADD);
                }
                p.Returned.clear();
            }
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == p.Wake) {
                    uint64_t count;
                    while (::read(p.Wake, &count, sizeof count) > 0) {
                    }
                } else if (fd == FListenHandle) {
                    if (!AcceptAll(p)) {
                        // Out of descriptors with nothing to let go: accept again shortly.
                        ::epoll_ctl(p.Epoll, EPOLL_CTL_DEL, FListenHandle, nullptr);
                        acceptPaused = true;
                    }
                } else {
                    Readable(p, fd);
                }
            }
            auto now = clock::now();
            if (now >= nextSweep) {
                nextSweep = now + std::chrono::milliseconds(100);
                if (acceptPaused) {
                    Watch(p, FListenHandle, EPOLL_CTL_ADD);
                    acceptPaused = false;
                }
                std::vector<int> expired;
                for (const auto& [fd, w] : p.Waiting)
                    if (w.Lingering ? now - w.LastByte > Linger
                                    : now - w.Accepted > HeaderTimeout || now - w.LastByte > IdleTimeout)
                        expired.push_back(fd);
                for (int fd : expired) Drop(p, fd);
            }
        }
        for (const auto& entry : p.Waiting) ::close(entry.first);
        p.Waiting.clear();
    }

    // False when accepting failed for want of descriptors and nothing could be let go.
    bool AcceptAll(TPoller& p) {
        for (int count = 0; count < 256; ++count) {
            int fd = ::accept4(FListenHandle, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                return DropOldestWaiting(p);
            }
            if (FHeadsWaiting.load() >= static_cast<std::size_t>(FSettings.MaxConnections)) DropOldestWaiting(p);
            ++FHeadsWaiting;
            auto now = std::chrono::steady_clock::now();
            TWaiting& w = p.Waiting[fd];
            w.Accepted = w.LastByte = now;
            // Most clients send the request with the connection: no round through the poller.
            if (Readable(p, fd) == TReadState::Waiting) {
                Watch(p, fd, EPOLL_CTL_ADD);
                p.Waiting[fd].Watched = true;
            }
        }
        return true;
    }

    enum class TReadState { Waiting, Done };

    TReadState Readable(TPoller& p, int fd) {
        auto it = p.Waiting.find(fd);
        if (it == p.Waiting.end()) return TReadState::Done;
        TWaiting& w = it->second;
        char chunk[4096];
        // Bounded, so that one client sending fast cannot keep the poller from the others.
        for (int round = 0; round < 32; ++round) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TReadState::Waiting;
            if (n <= 0) {
                Drop(p, fd);
                return TReadState::Done;
            }
            if (w.Lingering) {
                // Dropped unread; a client that keeps sending is cut off at the linger time.
                continue;
            }
            w.LastByte = std::chrono::steady_clock::now();
            std::size_t from = w.Head.size() >= 3 ? w.Head.size() - 3 : 0;
            w.Head.append(chunk, static_cast<std::size_t>(n));
            std::size_t end = headEnd(w.Head, from);
            if (end == std::string::npos && w.Head.size() < MaxRequestBytes) continue;
            TReady ready;
            ready.Handle = fd;
            ready.Poller = p.Index;
            if (end == std::string::npos) {
                // A line or a head longer than any browser sends.
                std::size_t eol = w.Head.find('\n');
                ready.ErrorStatus = eol == std::string::npos || eol >= MaxRequestBytes ? 414 : 431;
            } else {
                ready.Range = takeRangeHeader(w.Head, end);
                ready.Head = std::move(w.Head);
            }
            bool watched = w.Watched;
            p.Waiting.erase(it);
            --FHeadsWaiting;
            if (!ready.ErrorStatus && AnswerHere(p, ready, watched)) return TReadState::Done;
            if (watched) ::epoll_ctl(p.Epoll, EPOLL_CTL_DEL, fd, nullptr);
            {
                std::lock_guard<std::mutex> guard(FLock);
                FReady.push_back(std::move(ready));
            }
            FWork.notify_one();
            return TReadState::Done;
        }
        return TReadState::Waiting;
    }

    // Answers a small file at once on this thread; false when a connection
    // thread is to answer (a large file, a request with a body).
    bool AnswerHere(TPoller& p, TReady& ready, bool watched) {
        std::string out;
        bool needSocket = false;
        {
            TConnectionStream stream(ready.Handle, ready.Head, &out, &needSocket);
            tRangeHeader = &ready.Range;
            tInline = true;
            tDeferred = false;
            bool closed = false;
            try {
                process_request(stream, true, closed, nullptr);
            } catch (...) {
            }
            tInline = false;
            tRangeHeader = nullptr;
        }
        if (needSocket || tDeferred) return false;
        int fd = ready.Handle;
        if (watched) ::epoll_ctl(p.Epoll, EPOLL_CTL_DEL, fd, nullptr);
        std::size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            ::close(fd);
            return true;
        }
        if (sent < out.size()) {
            // The client reads slowly: a connection thread waits for it.
            ready.Pending = out.substr(sent);
            ready.Head.clear();
            {
                std::lock_guard<std::mutex> guard(FLock);
                FReady.push_back(std::move(ready));
            }
            FWork.notify_one();
            return true;
        }
        ::shutdown(fd, SHUT_WR);
        if (Quiet(fd)) {
            ::close(fd);
        } else {
            TWaiting& w = p.Waiting[fd];
            w.Lingering = w.Watched = true;
            w.Accepted = w.LastByte = std::chrono::steady_clock::now();
            ++p.Lingering;
            Watch(p, fd, EPOLL_CTL_ADD);
        }
        return true;
    }

    // Nothing more came from the client: closing now sends no reset, so
    // nobody needs to linger over the connection.
    static bool Quiet(int fd) {
        char probe;
        ssize_t unread = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        return unread == 0 || (unread < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

    // A connection thread: answers the connections whose requests have arrived.
    void Work() {
        std::unique_lock<std::mutex> guard(FLock);
        for (;;) {
            FWork.wait(guard, [this] { return FStopping || !FReady.empty(); });
            if (FStopping) return;
            TReady ready = std::move(FReady.front());
            FReady.pop_front();
            FServing.insert(ready.Handle);
            guard.unlock();
            // Header and body go out in separate writes here: without this the
            // body waits for the client's delayed acknowledgement. (The poller
            // sends its answers in one write.)
            int on = 1;
            ::setsockopt(ready.Handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Serve(ready);
            bool quiet = Quiet(ready.Handle);
            guard.lock();
            FServing.erase(ready.Handle);
            if (FStopping || quiet) {
                ::close(ready.Handle);
            } else {
                // The poller lingers over the rest, so this thread is free at once.
                TPoller& p = *FPollers[ready.Poller];
                p.Returned.push_back(ready.Handle);
                WakePoller(p);
            }
        }
    }

    void Serve(TReady& ready) {
        if (!ready.Pending.empty()) {
            TConnectionStream stream(ready.Handle, {});
            const char* p = ready.Pending.data();
            std::size_t left = ready.Pending.size();
            while (left > 0) {
                ssize_t n = stream.write(p, left);
                if (n <= 0) break;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        } else if (ready.ErrorStatus) {
            std::string body = statusText(ready.ErrorStatus);
            std::string answer = "HTTP/1.1 " + body + "\r\nServer: " + FSoftware +
                                 "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            TConnectionStream stream(ready.Handle, {});
            const char* p = answer.data();
            std::size_t left = answer.size();
            while (left > 0) {
                ssize_t n = stream.write(p, left);
                if (n <= 0) break;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        } else {
            TConnectionStream stream(ready.Handle, std::move(ready.Head));
            tRangeHeader = &ready.Range;
            bool closed = false;
            try {
                process_request(stream, true, closed, nullptr);
            } catch (...) {
            }
            tRangeHeader = nullptr;
        }
        ::shutdown(ready.Handle, SHUT_WR);
    }

    // Opens the file below the root in one step, the kernel refusing every way
    // out of it; -1: no such file there; -2: the kernel cannot tell (an
    // absolute link, an old kernel), the caller resolves the name itself.
    int OpenBeneathRoot(const std::string& relative) const {
        if (FRootHandle < 0) return -2;
        open_how how{};
        how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd;
        do fd = ::syscall(SYS_openat2, FRootHandle, relative.c_str(), &how, sizeof how);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) return static_cast<int>(fd);
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ENAMETOOLONG ? -1 : -2;
    }

    void NotFound(const httplib::Request& req, httplib::Response& res) {
        // Names what was asked for, never where it would be on disk.
        res.status = 404;
        res.set_content("File not found error (" + req.path + ")", "text/plain; charset=utf-8");
    }

    void Answer(const httplib::Request& req, httplib::Response& res) {
        std::string path = req.path;
        // Names written on Windows separate with "\".
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path.empty() || path == "/")
            path = "index.html";
        else if (path.front() == '/')
            path.erase(0, 1);
        std::string fullName = FSettings.RootPath;
        if (fullName.empty() || fullName.back() != '/') fullName += '/';
        fullName += path;
        if (path.find('\0') != std::string::npos) return NotFound(req, res);

        std::string ext = fs::path(fullName).extension().string();
        if (ext == ".manifest" && !FSettings.ServeManifest) return NotFound(req, res);
        // Non-blocking: a named pipe in the folder must not hold the thread.
        int fd = OpenBeneathRoot(path);
        if (fd == -2) {
            // Resolving follows "..", absolute names and links: whatever leads
            // outside the root is not there for a client.
            std::error_code ec;
            fs::path resolved = fs::canonical(fullName, ec);
            if (ec || !isInside(resolved, FSettings.CanonicalRoot) || !fs::is_regular_file(resolved, ec))
                return NotFound(req, res);
            fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
        struct stat st {};
        if (fd < 0) return NotFound(req, res);
        auto file = std::make_shared<TFileHandle>(fd);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return NotFound(req, res);

        res.set_header("Access-Control-Allow-Origin", "*");
        bool manifest = LowerAscii(ext) == ".manifest";
        std::string type = (manifest ? "text/cache-manifest" : FSettings.MimeTable->GetFileMIMEType(fullName)) +
                           "; charset=utf-8";
        uint64_t size = static_cast<uint64_t>(st.st_size);
        if (tInline && size > InlineAnswerBytes) {
            tDeferred = true;
            return;
        }
        std::vector<TByteRange> ranges;
        TRangeResult asked = tRangeHeader && !tRangeHeader->empty() ? parseRanges(*tRangeHeader, size, ranges)
                                                                    : TRangeResult::Whole;
        res.set_header("Accept-Ranges", "bytes");
        if (asked == TRangeResult::Unsatisfiable) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.set_content(statusText(416), "text/plain; charset=utf-8");
            return;
        }
        // Every file goes out as its bytes: text is not decoded and encoded again.
        auto sendBytes = [file](uint64_t offset, uint64_t length, httplib::DataSink& sink) {
            char chunk[64 * 1024];
            while (length > 0) {
                ssize_t n = ::pread(file->Handle, chunk, std::min<uint64_t>(length, sizeof chunk),
                                    static_cast<off_t>(offset));
                // A file that shrank while it was sent ends the connection.
                if (n <= 0) return false;
                if (!sink.write(chunk, static_cast<std::size_t>(n))) return false;
                offset += static_cast<uint64_t>(n);
                length -= static_cast<uint64_t>(n);
            }
            return true;
        };
        if (asked == TRangeResult::Whole) {
            res.status = 200;
            res.set_content_provider(
                static_cast<std::size_t>(size), type,
                [sendBytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sendBytes(offset, std::min<std::size_t>(length, 64 * 1024), sink);
                },
                [file](bool) {});
        } else if (ranges.size() == 1) {
            TByteRange r = ranges.front();
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(r.First) + "-" + std::to_string(r.Last) + "/" +
                                                std::to_string(size));
            res.set_content_provider(
                static_cast<std::size_t>(r.Last - r.First + 1), type,
                [sendBytes, r](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sendBytes(r.First + offset, std::min<std::size_t>(length, 64 * 1024), sink);
                },
                [file](bool) {});
        } else {
            // multipart/byteranges: each part's head, then its bytes; the total is known up front.
            const std::string boundary = "ORVEL_BYTERANGES_7d1c4e";
            struct TPart {
                std::string Head;
                TByteRange Range;
            };
            auto parts = std::make_shared<std::vector<TPart>>();
            uint64_t total = 0;
            for (const TByteRange& r : ranges) {
                TPart part;
                part.Head = std::string(parts->empty() ? "" : "\r\n") + "--" + boundary + "\r\nContent-Type: " + type +
                            "\r\nContent-Range: bytes " + std::to_string(r.First) + "-" + std::to_string(r.Last) +
                            "/" + std::to_string(size) + "\r\n\r\n";
                part.Range = r;
                total += part.Head.size() + (r.Last - r.First + 1);
                parts->push_back(std::move(part));
            }
            auto tail = std::make_shared<std::string>("\r\n--" + boundary + "--\r\n");
            total += tail->size();
            res.status = 206;
            res.set_content_provider(
                static_cast<std::size_t>(total), "multipart/byteranges; boundary=" + boundary,
                [parts, tail, sendBytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // Writes what lies at the offset, at most up to the end of one piece.
                    uint64_t at = offset;
                    for (const TPart& part : *parts) {
                        if (at < part.Head.size()) {
                            std::size_t n = std::min<std::size_t>(length, part.Head.size() - at);
                            return sink.write(part.Head.data() + at, n);
                        }
                        at -= part.Head.size();
                        uint64_t bytes = part.Range.Last - part.Range.First + 1;
                        if (at < bytes)
                            return sendBytes(part.Range.First + at,
                                             std::min<uint64_t>({length, bytes - at, 64 * 1024}), sink);
                        at -= bytes;
                    }
                    if (at >= tail->size()) return false;
                    return sink.write(tail->data() + at, std::min<std::size_t>(length, tail->size() - at));
                },
                [file](bool) {});
        }
        if (!manifest && FSettings.OnFileServed) FSettings.OnFileServed(FSettings.Owner, fullName);
    }

    TSettings FSettings;
    std::string FSoftware;
    int FListenHandle = -1;
    std::vector<std::unique_ptr<TPoller>> FPollers;
    // Connections whose request is still arriving, over all pollers.
    std::atomic<std::size_t> FHeadsWaiting{0};
    int FRootHandle = -1;
    uint16_t FBoundPort = 0;
    std::vector<std::thread> FWorkers;
    // Owned by the poller thread alone.
    // Shared under FLock: requests waiting for a thread, connections being
    // answered, and answered ones going back to the poller.
    std::mutex FLock;
    std::condition_variable FWork;
    bool FStopping = false;
    std::deque<TReady> FReady;
    std::set<int> FServing;
};

// ---------------------------------------------------------------------------

TIDEServer::TIDEServer() = default;

TIDEServer::~TIDEServer() {
    try {
        Stop();
    } catch (...) {
    }
}

uint16_t TIDEServer::Port() const noexcept { return FCore ? FCore->BoundPort() : FPort; }

void TIDEServer::SetServerSoftware(std::string_view text) {
    FServerSoftware = TrimAscii(text);
    if (FServerSoftware.empty()) FServerSoftware = DefaultServerSoftware;
}

void TIDEServer::Start(const std::string& folder) {
    if (Active()) throw zod::Exception(u"Server already active error");
    FRootPath = TrimAscii(folder);
    std::error_code ec;
    if (FRootPath.empty() || !fs::is_directory(FRootPath, ec))
        throw EIDEServer(zod::UnicodeString("Failed to start server, unable to locate root-path [" + FRootPath + "]"));
    std::unique_ptr<THttpCore> core;
    try {
        if (!FMimeTable) FMimeTable = std::make_unique<TMimeTable>();
        THttpCore::TSettings settings;
        settings.Owner = this;
        settings.RootPath = FRootPath;
        settings.CanonicalRoot = fs::canonical(FRootPath);
        settings.ServeManifest = FServeManifest;
        settings.MaxConnections = FMaxConnections;
        settings.MimeTable = FMimeTable.get();
        settings.OnFileServed = FOnFileServed;
        core = std::make_unique<THttpCore>(std::move(settings), FServerSoftware);
        core->Listen(FListenOnAllInterfaces ? "0.0.0.0" : "127.0.0.1", FPort);
    } catch (const std::exception& e) {
        zod::UnicodeString text("Failed to start server, system threw exception " + ExceptionClassName(e) + " with [" +
                                e.what() + "]");
        if (const auto* os = dynamic_cast<const zod::EOSError*>(&e); os && os->ErrorCode() == EADDRINUSE)
            throw EIDEServerPortInUse(text);
        throw EIDEServer(text);
    }
    FCore = std::move(core);
    if (FOnStarted) {
        try {
            FOnStarted(this);
        } catch (...) {
        }
    }
}

void TIDEServer::Stop() {
    if (!FCore) return;
    std::unique_ptr<THttpCore> core = std::move(FCore);
    core->Shutdown();
    core.reset();
    if (FOnStopped) FOnStopped(this);
}

} // namespace orvel
