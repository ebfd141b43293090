// The built-in server against a reference server on the same folder: one
// small file fetched by 50 concurrent loopback clients, a fresh connection per
// request (the built-in server closes every connection, as browsers then see
// it), for 5 seconds each (or the seconds given as the first argument).
// Reports requests per second of the built-in server bare, with a served-file
// handler like the window's, and of lighttpd, which the bench starts itself
// on a loopback port with a generated configuration (skipped when it is not
// installed). Checks the length of every answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Orvel.IDE.Server.h"

namespace fs = std::filesystem;

namespace {

const int Clients = std::getenv("BENCH_CLIENTS") ? std::atoi(std::getenv("BENCH_CLIENTS")) : 50;
constexpr std::size_t SmallFileSize = 2048;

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

// One GET on a fresh connection; whether the whole answer came with status 200 and the expected body size.
bool fetch(uint16_t port, const std::string& path, std::size_t bodySize) {
    int fd = connectLoopback(port);
    if (fd < 0) return false;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool ok = false;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string answer;
        char buf[16384];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
        std::size_t body = answer.find("\r\n\r\n");
        ok = answer.rfind("HTTP/1.1 200 ", 0) == 0 && body != std::string::npos && answer.size() - body - 4 == bodySize;
    }
    ::close(fd);
    return ok;
}

struct TResult {
    double PerSecond = 0;
    long Errors = 0;
};

// Clients fetching the path for the time; bounded by the clock, every loop ends by itself.
TResult load(uint16_t port, const std::string& path, std::size_t bodySize, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0}, errors{0};
    std::vector<std::thread> clients;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < Clients; ++c)
        clients.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                if (fetch(port, path, bodySize))
                    ++requests;
                else
                    ++errors;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : clients) t.join();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {static_cast<double>(requests.load()) / elapsed, errors.load()};
}

uint16_t freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string findProgram(const char* name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

// lighttpd in the foreground on a loopback port, serving the folder; ended by the destructor.
class TReferenceServer {
public:
    TReferenceServer(const std::string& program, const fs::path& root, const fs::path& work) {
        FPort = freeLoopbackPort();
        fs::path conf = work / "lighttpd.conf";
        std::ofstream(conf) << "server.document-root = \"" << root.string() << "\"\n"
                            << "server.bind = \"127.0.0.1\"\n"
                            << "server.port = " << FPort << "\n"
                            << "server.errorlog = \"" << (work / "lighttpd-error.log").string() << "\"\n"
                            << "server.max-fds = 4096\n"
                            << "server.max-connections = 2048\n"
                            << "mimetype.assign = (\".js\" => \"text/javascript; charset=utf-8\")\n";
        FPid = ::fork();
        if (FPid == 0) {
            ::execl(program.c_str(), program.c_str(), "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once it accepts; at most 5 seconds.
        for (int i = 0; i < 100; ++i) {
            int fd = connectLoopback(FPort);
            if (fd >= 0) {
                ::close(fd);
                FReady = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~TReferenceServer() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
    }
    bool Ready() const { return FReady; }
    uint16_t Port() const { return FPort; }

private:
    pid_t FPid = -1;
    uint16_t FPort = 0;
    bool FReady = false;
};

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    fs::path work = fs::temp_directory_path() / ("bench_server-" + std::to_string(::getpid()));
    fs::path root = work / "root";
    fs::create_directories(root);
    std::string bytes(SmallFileSize, 'x');
    std::mt19937 random(100);
    for (auto& b : bytes) b = static_cast<char>('a' + random() % 26);
    std::ofstream(root / "small.js", std::ios::binary) << bytes;

    std::printf("bench_server: one %zu-byte file, %d clients, a connection per request, %.1f s each\n", SmallFileSize,
                Clients, seconds);
    long errors = 0;
    {
        orvel::TIDEServer server;
        server.SetPort(0);
        server.Start(root.string());
        TResult r = load(server.Port(), "/small.js", SmallFileSize, seconds);
        server.Stop();
        std::printf("  built-in server, bare:               %8.0f requests/s  (%ld errors)\n", r.PerSecond, r.Errors);
        errors += r.Errors;
    }
    {
        // As the window does: each served file becomes a line queued to another thread.
        std::mutex lock;
        std::condition_variable queued;
        std::deque<std::string> lines;
        bool done = false;
        std::size_t shown = 0;
        std::thread mainThread([&] {
            std::unique_lock<std::mutex> guard(lock);
            while (!done || !lines.empty()) {
                queued.wait(guard, [&] { return done || !lines.empty(); });
                while (!lines.empty()) {
                    lines.pop_front();
                    ++shown;
                }
            }
        });
        orvel::TIDEServer server;
        server.SetPort(0);
        server.SetOnFileServed([&](orvel::TIDEServer*, const std::string& fileName) {
            std::string line = "Serving file [" + fileName + "]";
            {
                std::lock_guard<std::mutex> guard(lock);
                lines.push_back(std::move(line));
            }
            queued.notify_one();
        });
        server.Start(root.string());
        TResult r = load(server.Port(), "/small.js", SmallFileSize, seconds);
        server.Stop();
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        queued.notify_one();
        mainThread.join();
        std::printf("  built-in server, served-file events: %8.0f requests/s  (%ld errors, %zu lines)\n", r.PerSecond,
                    r.Errors, shown);
        errors += r.Errors;
    }
    std::string lighttpd = findProgram("lighttpd");
    if (lighttpd.empty()) {
        std::printf("  lighttpd: not installed (scripts/setup installs it)\n");
    } else {
        TReferenceServer reference(lighttpd, root, work);
        if (!reference.Ready()) {
            std::printf("  lighttpd: did not start (see %s)\n", (work / "lighttpd-error.log").c_str());
        } else {
            TResult r = load(reference.Port(), "/small.js", SmallFileSize, seconds);
            std::printf("  lighttpd 127.0.0.1:%u:                %8.0f requests/s  (%ld errors)\n", reference.Port(),
                        r.PerSecond, r.Errors);
        }
    }
    fs::remove_all(work);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak memory of this process: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return errors == 0 ? 0 : 1;
}
