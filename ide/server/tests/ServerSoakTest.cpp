// A bounded soak of the built-in server: many loopback clients at once, every
// answer compared byte for byte, no descriptor left open afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "Orvel.IDE.Server.h"
#include "ServerTestSupport.h"

namespace orvel {
namespace {

TEST(IDEServerSoak, ConcurrentClientsGetEveryFileWhole) {
    test::TTempFolder folder;
    std::vector<std::string> contents;
    std::mt19937 random(27);
    for (int i = 0; i < 100; ++i) {
        std::string bytes(random() % (i % 10 == 0 ? 300000 : 20000), '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        folder.Write("f" + std::to_string(i) + (i % 2 ? ".png" : ".js"), bytes);
        contents.push_back(std::move(bytes));
    }
    // The first request sets libcurl up, so that its descriptors are not counted.
    test::HttpRequest("http://127.0.0.1:1/");
    int descriptorsBefore = test::OpenDescriptorCount();
    {
        TIDEServer server;
        server.SetPort(0);
        server.Start(folder.Path().string());
        const int clients = 16, requestsEach = 50;
        std::atomic<int> failures{0}, answered{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                for (int r = 0; r < requestsEach; ++r) {
                    int i = (c * 37 + r * 11) % 100;
                    std::string path = "/f" + std::to_string(i) + (i % 2 ? ".png" : ".js");
                    test::THttpAnswer a = test::HttpRequest("http://127.0.0.1:" + std::to_string(server.Port()) + path);
                    if (a.Status != 200 || a.Body != contents[static_cast<std::size_t>(i)]) ++failures;
                    ++answered;
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(answered.load(), clients * requestsEach);
        EXPECT_EQ(failures.load(), 0);
        server.Stop();
    }
    EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore);
}

} // namespace
} // namespace orvel
