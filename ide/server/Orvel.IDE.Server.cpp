#include "Orvel.IDE.Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Orvel.QueueThread.h"
#include "ServerText.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// A request is a line and headers: what a browser sends fits many times over.
constexpr std::size_t MaxRequestBytes = 64 * 1024;
// Per read and per write; a client that stalls longer is dropped.
constexpr int IoTimeoutMs = 5000;
// The whole request must have arrived by then, so a client dripping bytes cannot hold a thread.
constexpr auto RequestDeadline = std::chrono::seconds(20);
// After answering, what the client still sends is read and dropped for at
// most this long, so that closing does not reset the connection under the answer.
constexpr int LingerMs = 200;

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

void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ip.clear();
    port = -1;
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// One accepted connection as the HTTP library reads and writes it, with the
// limits that keep a hostile client from holding its thread or memory.
class TConnectionStream : public httplib::Stream {
public:
    explicit TConnectionStream(int fd) : FHandle(fd), FDeadline(std::chrono::steady_clock::now() + RequestDeadline) {}

    bool is_readable() const override { return FPos < FBuffer.size() || pollFor(FHandle, POLLIN, ReadWait()); }
    bool is_writable() const override { return pollFor(FHandle, POLLOUT, IoTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (FPos == FBuffer.size()) {
            if (FTotal >= MaxRequestBytes) return -1;
            int wait = ReadWait();
            if (wait <= 0 || !pollFor(FHandle, POLLIN, wait)) return -1;
            FBuffer.resize(std::min<std::size_t>(4096, MaxRequestBytes - FTotal));
            ssize_t n;
            do n = ::recv(FHandle, FBuffer.data(), FBuffer.size(), 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) {
                FBuffer.clear();
                FPos = 0;
                return n;
            }
            FBuffer.resize(static_cast<std::size_t>(n));
            FPos = 0;
            FTotal += static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, FBuffer.size() - FPos);
        std::memcpy(ptr, FBuffer.data() + FPos, n);
        FPos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = ::send(FHandle, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(FHandle, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(FHandle, false, ip, port); }
    socket_t socket() const override { return FHandle; }

private:
    int ReadWait() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, IoTimeoutMs));
    }

    int FHandle;
    std::chrono::steady_clock::time_point FDeadline;
    std::vector<char> FBuffer;
    std::size_t FPos = 0;
    std::size_t FTotal = 0;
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

} // namespace

// ---------------------------------------------------------------------------

class TIDEServer::THttpCore : public httplib::Server {
public:
    struct TSettings {
        TIDEServer* Owner = nullptr;
        std::string RootPath;
        fs::path CanonicalRoot;
        bool ServeManifest = false;
        int MaxConnections = 256;
        const TMimeTable* MimeTable = nullptr;
        TFileServedEvent OnFileServed;
    };

    THttpCore(TSettings settings, const std::string& software) : FSettings(std::move(settings)) {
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
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
        // The library sends content only while it sees a listening socket.
        svr_sock_ = fd;
        FAcceptThread = std::thread([this] { AcceptLoop(); });
    }

    uint16_t BoundPort() const noexcept { return FBoundPort; }

    void Shutdown() {
        if (FListenHandle < 0) return;
        svr_sock_ = INVALID_SOCKET;
        {
            std::lock_guard<std::mutex> guard(FLock);
            FStopping = true;
            // Ends the reads and writes in progress; each thread closes its own descriptor.
            for (int fd : FOpen) ::shutdown(fd, SHUT_RDWR);
        }
        // Wakes the accept() in progress.
        ::shutdown(FListenHandle, SHUT_RDWR);
        FSlotFree.notify_all();
        FWork.notify_all();
        if (FAcceptThread.joinable()) FAcceptThread.join();
        ::close(FListenHandle);
        FListenHandle = -1;
        for (auto& t : FWorkers) t.join();
        FWorkers.clear();
        // Accepted but never taken up.
        for (int fd : FQueue) ::close(fd);
        FQueue.clear();
        FOpen.clear();
    }

private:
    [[noreturn]] static void raise(const std::string& what, int err = errno) {
        throw zod::EOSError(zod::UnicodeString(what + ": " + std::strerror(err)), err);
    }

    void AcceptLoop() {
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(FLock);
                FSlotFree.wait(guard, [this] {
                    return FStopping || static_cast<int>(FOpen.size()) < FSettings.MaxConnections;
                });
                if (FStopping) return;
            }
            int fd = ::accept4(FListenHandle, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                std::unique_lock<std::mutex> guard(FLock);
                if (FStopping) return;
                // Out of descriptors or memory: give the running connections a moment to end.
                FSlotFree.wait_for(guard, std::chrono::milliseconds(50));
                continue;
            }
            // Header and body go out in separate writes: without this the body
            // waits for the client's delayed acknowledgement.
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard<std::mutex> guard(FLock);
            if (FStopping) {
                ::close(fd);
                return;
            }
            FOpen.insert(fd);
            FQueue.push_back(fd);
            // Every connection has a thread of its own: an idle one, or a new one.
            if (FQueue.size() > FIdle) {
                try {
                    FWorkers.emplace_back([this] { Work(); });
                } catch (const std::exception&) {
                    // No thread to be had: the connection waits for one to become idle.
                }
            } else {
                FWork.notify_one();
            }
        }
    }

    // A connection thread: serves the connections handed to it, one after the
    // other, so that threads are made only when more connections are open at once.
    void Work() {
        std::unique_lock<std::mutex> guard(FLock);
        for (;;) {
            ++FIdle;
            FWork.wait(guard, [this] { return FStopping || !FQueue.empty(); });
            --FIdle;
            if (FStopping) return;
            int fd = FQueue.front();
            FQueue.pop_front();
            guard.unlock();
            Serve(fd);
            guard.lock();
            FOpen.erase(fd);
            ::close(fd);
            FSlotFree.notify_all();
        }
    }

    void Serve(int fd) {
        {
            TConnectionStream stream(fd);
            bool closed = false;
            try {
                process_request(stream, true, closed, nullptr);
            } catch (...) {
            }
        }
        ::shutdown(fd, SHUT_WR);
        char sink[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LingerMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !pollFor(fd, POLLIN, static_cast<int>(left.count()))) break;
            if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
        }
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

        // Resolving follows "..", absolute names and links: whatever leads
        // outside the root is not there for a client.
        std::error_code ec;
        fs::path resolved = fs::canonical(fullName, ec);
        if (ec || !isInside(resolved, FSettings.CanonicalRoot) || !fs::is_regular_file(resolved, ec))
            return NotFound(req, res);
        std::string ext = fs::path(fullName).extension().string();
        if (ext == ".manifest" && !FSettings.ServeManifest) return NotFound(req, res);

        int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0) return NotFound(req, res);
        auto file = std::make_shared<TFileHandle>(fd);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return NotFound(req, res);

        res.set_header("Access-Control-Allow-Origin", "*");
        res.status = 200;
        bool manifest = LowerAscii(ext) == ".manifest";
        std::string type = manifest ? "text/cache-manifest" : FSettings.MimeTable->GetFileMIMEType(fullName);
        // Every file goes out as its bytes: text is not decoded and encoded again.
        res.set_content_provider(
            static_cast<std::size_t>(st.st_size), type + "; charset=utf-8",
            [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                char chunk[64 * 1024];
                ssize_t n = ::pread(file->Handle, chunk, std::min(length, sizeof chunk), static_cast<off_t>(offset));
                // A file that shrank while it was sent ends the connection.
                if (n <= 0) return false;
                return sink.write(chunk, static_cast<std::size_t>(n));
            },
            [file](bool) {});
        if (!manifest && FSettings.OnFileServed) FSettings.OnFileServed(FSettings.Owner, fullName);
    }

    TSettings FSettings;
    int FListenHandle = -1;
    uint16_t FBoundPort = 0;
    std::thread FAcceptThread;
    std::mutex FLock;
    std::condition_variable FSlotFree;
    bool FStopping = false;
    std::condition_variable FWork;
    // Accepted and not yet closed, and of those the ones waiting for a thread.
    std::set<int> FOpen;
    std::deque<int> FQueue;
    std::size_t FIdle = 0;
    std::vector<std::thread> FWorkers;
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
