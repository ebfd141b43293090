// The websocket client against peers that drip bytes or flood it: the thread
// that writes and the one that stops the connection never wait for the peer,
// and what waits for the dispatch thread stays bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "IdHTTPWebsocketClient.h"
#include "ServerTestSupport.h"

namespace orvel {
namespace {

using test::TPeerFrame;
using test::TScriptedPeer;
using clock_type = std::chrono::steady_clock;

double secondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

using test::upgrade;

// Sends one byte every interval until stopped (at most limit bytes), from a thread of its own.
class TDripper {
public:
    TDripper(TScriptedPeer& peer, std::chrono::milliseconds interval, int limit = 400)
        : FThread([this, &peer, interval, limit] {
              std::unique_lock<std::mutex> guard(FLock);
              for (int i = 0; i < limit && !FStop; ++i) {
                  guard.unlock();
                  peer.Send("x");
                  ++FSent;
                  guard.lock();
                  FWake.wait_for(guard, interval, [this] { return FStop; });
              }
          }) {}
    ~TDripper() { Stop(); }
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    int Sent() const { return FSent.load(); }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<int> FSent{0};
    std::thread FThread;
};

// Whether another thread holds the handler lock (is inside a read).
bool readerInside(TIdHTTPWebsocketClient& client) {
    if (!client.IOHandler().TryLock()) return true;
    client.IOHandler().Unlock();
    return false;
}

TEST(HostilePeer, DrippingPeerHoldsNeitherWritesNorStop) {
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    upgrade(client, peer);
    // Each read gets its byte in time, so only the client's own limits can end the message.
    client.SetReadTimeout(5000);
    // A text frame of 200 bytes announced, then a byte at a time.
    peer.Send("\x81\x7E\x00\xC8");
    TDripper drip(peer, std::chrono::milliseconds(100));
    std::atomic<bool> readEnded{false};
    std::thread poller([&] {
        try {
            client.ProcessPendingFrames();
        } catch (const std::exception&) {
        }
        readEnded = true;
    });
    ASSERT_TRUE(test::WaitUntil([&] { return readerInside(client) && drip.Sent() >= 2; }));

    // A write from another thread goes out while the message is still arriving.
    auto start = clock_type::now();
    client.IOHandler().WriteUtf8("{\"id\":1,\"method\":\"Debugger.resume\"}");
    EXPECT_LT(secondsSince(start), 1.0);
    TPeerFrame frame = peer.ReadFrame(2000);
    EXPECT_EQ(frame.Opcode, 1);
    EXPECT_EQ(frame.Payload, "{\"id\":1,\"method\":\"Debugger.resume\"}");
    EXPECT_FALSE(readEnded);

    // Stop as the debugger does it: abort, wait for the poller, disconnect.
    start = clock_type::now();
    client.Abort();
    poller.join();
    client.Disconnect();
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_TRUE(readEnded);
    EXPECT_FALSE(client.Connected());
}

TEST(HostilePeer, DrippedMessageEndsAtItsTimeLimit) {
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    upgrade(client, peer);
    client.SetReadTimeout(5000);
    client.IOHandler().SetMessageTimeout(300);
    peer.Send("\x81\x7E\x00\xC8");
    TDripper drip(peer, std::chrono::milliseconds(50));
    auto start = clock_type::now();
    EXPECT_THROW(client.ProcessPendingFrames(), EReadTimeout);
    double took = secondsSince(start);
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 3.0);
    EXPECT_FALSE(client.Connected());
    // Not read again.
    client.ProcessPendingFrames();
}

TEST(HostilePeer, DrippedHandshakeEndsAtItsLimitOrAtAnAbort) {
    struct Case {
        const char* name;
        int handshakeTimeout;
        bool abort;
    };
    const Case cases[] = {
        {"time limit", 300, false},
        {"abort from another thread", 60000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status line, then the headers a byte at a time, never ending.
        TScriptedPeer peer([](const std::string&) { return std::string("HTTP/1.1 101 Switching Protocols\r\nX-Drip: "); });
        TIdHTTPWebsocketClient client;
        client.SetHandshakeTimeout(c.handshakeTimeout);
        client.SetReadTimeout(5000);
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.Connect();
        std::unique_ptr<TDripper> drip;
        std::atomic<bool> ended{false};
        clock_type::time_point endedAt;
        std::thread connecting([&] {
            try {
                client.Upgrade();
                ADD_FAILURE() << "upgraded";
            } catch (const ESocketError&) {
            }
            endedAt = clock_type::now();
            ended = true;
        });
        peer.Request();
        drip = std::make_unique<TDripper>(peer, std::chrono::milliseconds(50));
        auto start = clock_type::now();
        if (c.abort) {
            ASSERT_TRUE(test::WaitUntil([&] { return drip->Sent() >= 3; }));
            start = clock_type::now();
            client.Abort();
        }
        connecting.join();
        EXPECT_TRUE(ended);
        EXPECT_LT(std::chrono::duration<double>(endedAt - start).count(), c.abort ? 1.0 : 3.0);
        EXPECT_FALSE(client.IOHandler().IsWebsocket());
    }
}

TEST(HostilePeer, FloodWhileTheHandlerIsBusyFailsTheConnectionAtTheBound) {
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    upgrade(client, peer);
    constexpr std::size_t bound = 500;
    client.SetMaxPendingMessages(bound);
    // The handler holds the dispatch thread until released.
    std::mutex gateLock;
    std::condition_variable gate;
    bool open = false;
    std::atomic<int> handled{0};
    client.SetOnTextMessage([&](const zod::UnicodeString&) {
        std::unique_lock<std::mutex> guard(gateLock);
        gate.wait(guard, [&] { return open; });
        ++handled;
    });
    auto release = [&] {
        {
            std::lock_guard<std::mutex> guard(gateLock);
            open = true;
        }
        gate.notify_all();
    };
    struct TRelease {
        std::function<void()> F;
        ~TRelease() { F(); }
    } releaseAtEnd{release};

    std::atomic<bool> stopFlood{false};
    std::thread flood([&] {
        std::string batch;
        for (int i = 0; i < 100; ++i) batch += TScriptedPeer::Frame(1, "{\"method\":\"Runtime.consoleAPICalled\"}");
        // Bounded: 200 batches at most, fewer once the client has closed.
        for (int i = 0; i < 200 && !stopFlood; ++i) peer.Send(batch);
    });

    std::size_t mostPending = 0;
    double longestPoll = 0;
    std::string error;
    auto start = clock_type::now();
    while (error.empty() && secondsSince(start) < 20) {
        auto pollStart = clock_type::now();
        try {
            client.ProcessPendingFrames();
        } catch (const EIdWebSocketHandleError& e) {
            error = e.what();
        }
        longestPoll = std::max(longestPoll, secondsSince(pollStart));
        mostPending = std::max(mostPending, client.PendingMessages());
    }
    stopFlood = true;
    EXPECT_EQ(error.rfind("Received messages are not handled fast enough: 500 messages", 0), 0u) << error;
    EXPECT_LE(mostPending, bound);
    // Each poll returns in good time during the flood.
    EXPECT_LT(longestPoll, 1.0);
    EXPECT_FALSE(client.Connected());
    TPeerFrame close = peer.ReadFrame();
    EXPECT_EQ(close.Opcode, 8);
    EXPECT_EQ(close.Payload, std::string("\x03\xF0", 2));
    flood.join();

    release();
    EXPECT_TRUE(test::WaitUntil([&] { return client.PendingMessages() == 0; }));
    EXPECT_EQ(handled.load(), static_cast<int>(bound));
}

} // namespace
} // namespace orvel
