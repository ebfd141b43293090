// The built-in server against a reference server on the same folder: one
// small file fetched by 50 concurrent loopback clients, a fresh connection per
// request (the built-in server closes every connection, as browsers then see
// it), 9 seconds for each server (or the seconds given as the first argument)
// in three alternating rounds. Reports requests per second and CPU time per
// request of the built-in server bare, with a served-file handler like the
// window's, and of lighttpd, which the bench starts itself on a loopback port
// with a generated configuration (skipped when it is not installed). Checks
// the length of every answer.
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
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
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
constexpr int Rounds = 3;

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

// CPU seconds a process has used so far (user and system).
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 of the line: utime, stime; counted from the state (field 3).
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A server in a process of its own on a loopback port, so that its CPU time
// is measured apart from the clients'; ended by the destructor.
class TServerProcess {
public:
    // The child runs serve(port) and is ended by a signal.
    TServerProcess(const std::function<void(uint16_t)>& serve) {
        FPort = freeLoopbackPort();
        FPid = ::fork();
        if (FPid == 0) {
            serve(FPort);
            ::_exit(0);
        }
        WaitReady();
    }
    // A program started as it is (the reference server).
    TServerProcess(const std::string& program, const std::vector<std::string>& args, uint16_t port) : FPort(port) {
        FPid = ::fork();
        if (FPid == 0) {
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        WaitReady();
    }
    ~TServerProcess() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
    }
    bool Ready() const { return FReady; }
    uint16_t Port() const { return FPort; }
    pid_t Pid() const { return FPid; }

private:
    // Ready once it accepts; at most 5 seconds.
    void WaitReady() {
        for (int i = 0; i < 100 && FPid > 0; ++i) {
            int fd = connectLoopback(FPort);
            if (fd >= 0) {
                ::close(fd);
                FReady = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    pid_t FPid = -1;
    uint16_t FPort = 0;
    bool FReady = false;
};

// The built-in server until a signal ends the process; with events, each
// served file becomes a line queued to another thread, as the window does.
void serveBuiltIn(const fs::path& root, uint16_t port, bool events) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::mutex lock;
    std::condition_variable queued;
    std::deque<std::string> lines;
    std::thread mainThread;
    orvel::TIDEServer server;
    server.SetPort(port);
    if (events) {
        mainThread = std::thread([&] {
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                queued.wait(guard, [&] { return !lines.empty(); });
                lines.clear();
            }
        });
        mainThread.detach();
        server.SetOnFileServed([&](orvel::TIDEServer*, const std::string& fileName) {
            std::string line = "Serving file [" + fileName + "]";
            {
                std::lock_guard<std::mutex> guard(lock);
                lines.push_back(std::move(line));
            }
            queued.notify_one();
        });
    }
    server.Start(root.string());
    int sig = 0;
    ::sigwait(&set, &sig);
    ::_exit(0);
}

struct TSample {
    double PerSecond = 0;
    double CpuMicrosPerRequest = 0;
    long Errors = 0;
};

TSample measure(const TServerProcess& server, double seconds) {
    double cpuBefore = cpuSeconds(server.Pid());
    TResult r = load(server.Port(), "/small.js", SmallFileSize, seconds);
    double cpu = cpuSeconds(server.Pid()) - cpuBefore;
    double requests = r.PerSecond * seconds;
    return {r.PerSecond, requests > 0 ? cpu * 1e6 / requests : 0, r.Errors};
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 9.0;
    fs::path work = fs::temp_directory_path() / ("bench_server-" + std::to_string(::getpid()));
    fs::path root = work / "root";
    fs::create_directories(root);
    std::string bytes(SmallFileSize, 'x');
    std::mt19937 random(100);
    for (auto& b : bytes) b = static_cast<char>('a' + random() % 26);
    std::ofstream(root / "small.js", std::ios::binary) << bytes;

    std::printf("bench_server: one %zu-byte file, %d clients, a connection per request, %d rounds of %.1f s\n",
                SmallFileSize, Clients, Rounds, seconds / Rounds);
    std::printf("  (each server in a process of its own; best rate of the rounds, its CPU time per request)\n");
    std::string lighttpd = findProgram("lighttpd");
    uint16_t referencePort = freeLoopbackPort();
    fs::path conf = work / "lighttpd.conf";
    std::ofstream(conf) << "server.document-root = \"" << root.string() << "\"\n"
                        << "server.bind = \"127.0.0.1\"\n"
                        << "server.port = " << referencePort << "\n"
                        << "server.errorlog = \"" << (work / "lighttpd-error.log").string() << "\"\n"
                        << "server.max-fds = 4096\n"
                        << "server.max-connections = 2048\n"
                        << "mimetype.assign = (\".js\" => \"text/javascript; charset=utf-8\")\n";

    const char* names[] = {"built-in server, bare", "built-in server, served-file events", "lighttpd (reference)"};
    TSample best[3];
    bool present[3] = {true, true, !lighttpd.empty()};
    long errors = 0;
    // Rounds alternate between the servers, so that a busy machine weighs on all alike.
    for (int round = 0; round < Rounds; ++round)
        for (int which = 0; which < 3; ++which) {
            if (!present[which]) continue;
            std::unique_ptr<TServerProcess> server;
            if (which < 2)
                server = std::make_unique<TServerProcess>([&](uint16_t port) { serveBuiltIn(root, port, which == 1); });
            else
                server = std::make_unique<TServerProcess>(lighttpd, std::vector<std::string>{"-D", "-f", conf.string()},
                                                          referencePort);
            if (!server->Ready()) {
                std::printf("  %s: did not start\n", names[which]);
                present[which] = false;
                continue;
            }
            TSample s = measure(*server, seconds / Rounds);
            if (which < 2) errors += s.Errors;
            if (s.PerSecond > best[which].PerSecond) best[which] = s;
        }
    for (int which = 0; which < 3; ++which) {
        if (!present[which]) {
            if (which == 2) std::printf("  lighttpd: not installed (scripts/setup installs it)\n");
            continue;
        }
        std::printf("  %-36s %8.0f requests/s  %6.1f us CPU per request  (%ld errors)\n", (std::string(names[which]) + ":").c_str(),
                    best[which].PerSecond, best[which].CpuMicrosPerRequest, best[which].Errors);
    }
    if (present[2] && best[2].PerSecond > 0)
        std::printf("  built-in / reference: %.2f (rate), %.2f (CPU per request)\n", best[0].PerSecond / best[2].PerSecond,
                    best[2].CpuMicrosPerRequest > 0 ? best[0].CpuMicrosPerRequest / best[2].CpuMicrosPerRequest : 0);
    fs::remove_all(work);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak memory of this process: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return errors == 0 ? 0 : 1;
}
