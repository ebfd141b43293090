// The built-in server under load: a 100-file output folder served to 50
// concurrent loopback clients for 10 seconds (or the seconds given as the
// first argument). Each client opens a connection per request, as browsers do
// against a server that closes every connection, and checks the length of
// every answer. Prints requests per second, errors and peak memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Orvel.IDE.Server.h"

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 100;
const int Clients = std::getenv("BENCH_CLIENTS") ? std::atoi(std::getenv("BENCH_CLIENTS")) : 50;

// One GET on a fresh connection; whether the whole answer came with status 200 and the expected body size.
bool fetch(uint16_t port, const std::string& path, std::size_t bodySize) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string answer;
            char buf[65536];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 10000) <= 0) break;
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                answer.append(buf, static_cast<std::size_t>(n));
            }
            std::size_t body = answer.find("\r\n\r\n");
            ok = answer.rfind("HTTP/1.1 200 ", 0) == 0 && body != std::string::npos &&
                 answer.size() - body - 4 == bodySize;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    fs::path root = fs::temp_directory_path() / ("bench_server-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::vector<std::size_t> sizes;
    std::mt19937 random(100);
    for (int i = 0; i < FileCount; ++i) {
        // Mostly small scripts and styles, a few larger pictures.
        std::size_t size = i % 10 == 0 ? 100000 + random() % 200000 : 500 + random() % 20000;
        std::string bytes(size, 'x');
        for (auto& b : bytes) b = static_cast<char>('a' + random() % 26);
        std::ofstream(root / ("file" + std::to_string(i) + ".js"), std::ios::binary) << bytes;
        sizes.push_back(size);
    }

    orvel::TIDEServer server;
    server.SetPort(0);
    server.Start(root.string());
    uint16_t port = server.Port();

    std::atomic<bool> stop{false};
    std::atomic<long> requests{0}, errors{0};
    std::vector<std::thread> clients;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < Clients; ++c)
        clients.emplace_back([&, c] {
            for (int r = c; !stop.load(std::memory_order_relaxed); ++r) {
                int i = (r * 7) % FileCount;
                if (fetch(port, "/file" + std::to_string(i) + ".js", sizes[static_cast<std::size_t>(i)]))
                    ++requests;
                else
                    ++errors;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : clients) t.join();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.Stop();
    fs::remove_all(root);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("bench_server: %d files, %d clients, %.1f s\n", FileCount, Clients, elapsed);
    std::printf("  requests per second: %.0f\n", static_cast<double>(requests.load()) / elapsed);
    std::printf("  errors: %ld\n", errors.load());
    std::printf("  peak memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return errors.load() == 0 ? 0 : 1;
}
