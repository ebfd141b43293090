// The websocket client against real peers started by the test on loopback:
// the websockets package of Python, and headless Chromium's remote debugging.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "IdHTTPWebsocketClient.h"
#include "ServerTestSupport.h"
#include "zodJSON.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::TChildProcess;

class Collector {
public:
    // The handler runs on the dispatch thread, while Texts is called from the test, so both take
    // the lock. The collector is set up before the upgrade, so that a message the peer sends at
    // once is not missed.
    explicit Collector(TIdHTTPWebsocketClient& client) {
        client.SetOnTextMessage([this](const zod::UnicodeString& text) {
            std::lock_guard<std::mutex> guard(FLock);
            FTexts.push_back(text.toUtf8());
        });
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(FLock);
        return FTexts;
    }
    // Polls until a message satisfies found; that message, or "" when none came.
    std::string WaitFor(TIdHTTPWebsocketClient& client, const std::function<bool(const std::string&)>& found) {
        // Each round goes through all texts from the start, so a message that came during an
        // earlier wait can still match, and the oldest match wins. The result of WaitUntil isn't
        // needed: hit stays empty on a timeout.
        std::string hit;
        test::WaitUntil([&] {
            client.ProcessPendingFrames();
            for (const auto& t : Texts())
                if (found(t)) {
                    hit = t;
                    return true;
                }
            return false;
        });
        return hit;
    }

private:
    std::mutex FLock;
    std::vector<std::string> FTexts;
};

class PythonPeer : public ::testing::Test {
protected:
    // Runs before each test, so every test has a peer process and port of its own and no state is
    // left from the one before.
    void SetUp() override {
        FPeer = std::make_unique<TChildProcess>(
            std::vector<std::string>{ORVEL_TEST_PYTHON, std::string(ORVEL_TEST_DIR) + "/ws_peer.py"});
        std::string line = FPeer->ReadLine(20000);
        // The first line of output is "port " and a number, so reading it also waits for the peer
        // to start. The assertion stops here on anything else, before stoi could throw on a line
        // without a number.
        ASSERT_EQ(line.rfind("port ", 0), 0u) << "the websocket peer did not start: " << line;
        FPort = static_cast<uint16_t>(std::stoi(line.substr(5)));
    }

    // The resource name chooses what the peer does on this connection, such as echoing, sending
    // fragments or closing.
    void Upgrade(TIdHTTPWebsocketClient& client, const std::string& resource) {
        client.SetHost("127.0.0.1");
        client.SetPort(FPort);
        client.SetWSResourceName(resource);
        client.Upgrade();
    }

    std::unique_ptr<TChildProcess> FPeer;
    uint16_t FPort = 0;
};

TEST_F(PythonPeer, LengthEncodingsAreEchoed) {
    TIdHTTPWebsocketClient client;
    Collector inbox(client);
    Upgrade(client, "echo");
    // Covers the three encodings of the length, here in both directions: 125 fits the 7-bit field,
    // 126 and 65535 take 16 bits, 65536 takes 64.
    const std::size_t sizes[] = {125, 126, 65535, 65536};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string text(size, 'x');
        // Steps of 7 through the alphabet give a, h, o, v, c and so on, with all 26 letters before
        // it repeats.
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
        client.IOHandler().WriteUtf8(text);
        EXPECT_EQ(FPeer->ReadLine(10000), "got " + std::to_string(size));
        // Earlier echoes stay in the collector, so the search goes by size, which differs in each
        // round. The content is compared afterwards.
        EXPECT_EQ(inbox.WaitFor(client, [&](const std::string& t) { return t.size() == size; }), text);
    }
}

TEST_F(PythonPeer, ThreeFragmentsGiveOneMessage) {
    TIdHTTPWebsocketClient client;
    Collector inbox(client);
    Upgrade(client, "fragments");
    EXPECT_EQ(inbox.WaitFor(client, [](const std::string&) { return true; }), "abcdef");
    // Shows that the connection still works in the other direction after the fragments were
    // joined.
    client.IOHandler().Write(u"joined");
    EXPECT_EQ(FPeer->ReadLine(10000), "reply joined");
    EXPECT_EQ(inbox.Texts().size(), 1u);
}

TEST_F(PythonPeer, PingGetsItsPong) {
    TIdHTTPWebsocketClient client;
    Collector inbox(client);
    Upgrade(client, "ping");
    // The peer only sends this once the pong with its payload came back.
    EXPECT_EQ(inbox.WaitFor(client, [](const std::string& t) { return t == "pong received"; }), "pong received");
}

TEST_F(PythonPeer, CloseIsAnsweredWithNormalClosure) {
    TIdHTTPWebsocketClient client;
    Collector inbox(client);
    Upgrade(client, "close");
    // Waits for the connection to end, since a close produces no message to wait for.
    ASSERT_TRUE(test::WaitUntil([&] {
        client.ProcessPendingFrames();
        return !client.Connected();
    }));
    EXPECT_EQ(client.IOHandler().CloseCode(), 1001);
    EXPECT_EQ(client.IOHandler().CloseReason(), "going away");
    // The two sides see different codes: the client keeps the 1001 it received, and the peer
    // reports the 1000 it got as the answer.
    EXPECT_EQ(FPeer->ReadLine(10000), "close answered 1000");
    EXPECT_TRUE(inbox.Texts().empty());
}

// Headless Chromium with remote debugging on a port of its own choosing.
TEST(ChromiumPeer, RuntimeEvaluateOverTheDebuggingSocket) {
    // Declared before the process, so the folder is destroyed after it and exists as long as the
    // browser may use it.
    test::TTempFolder profile;
    TChildProcess chromium(
        {ORVEL_TEST_CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--no-default-browser-check", "--disable-extensions", "--remote-debugging-address=127.0.0.1",
         "--remote-debugging-port=0", "--remote-allow-origins=*", "--user-data-dir=" + profile.Path().string(),
         "about:blank"},
        false);
    // The browser writes the port it listens on, and the browser target's path, into the profile.
    fs::path portFile = profile.Path() / "DevToolsActivePort";
    std::string portText;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            std::ifstream in(portFile);
            // getline sets the end-of-file state when it reaches the end without a line break, and
            // good() is then false. A port number that is only half written is therefore not
            // accepted, and the next round opens the file again.
            return static_cast<bool>(std::getline(in, portText)) && !portText.empty() && in.good();
        },
        std::chrono::seconds(60)))
        << "chromium did not open its debugging port";
    uint16_t port = static_cast<uint16_t>(std::stoi(portText));

    std::string socketUrl;
    // The page may not be listed yet when the port opens, so an answer other than 200 or a list
    // without a page leads to another try.
    ASSERT_TRUE(test::WaitUntil([&] {
        test::THttpAnswer list = test::HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/json/list");
        if (list.Status != 200) return false;
        auto targets = zod::TzodJSONValue::ParseString(zod::UnicodeString(list.Body));
        zod::TzodJSONRef ref(targets);
        for (int i = 0; i < ref.GetElementCount(); ++i)
            if (ref[i][u"type"].GetAsString() == zod::UnicodeString(u"page")) {
                socketUrl = ref[i][u"webSocketDebuggerUrl"].GetAsString().toUtf8();
                return true;
            }
        return false;
    }));
    std::string prefix = "ws://127.0.0.1:" + std::to_string(port) + "/";
    // The prefix is cut off below to get the resource name, which is given without its leading
    // slash, so the URL must really begin with it.
    ASSERT_EQ(socketUrl.rfind(prefix, 0), 0u) << socketUrl;

    TIdHTTPWebsocketClient client;
    Collector inbox(client);
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetWSResourceName(socketUrl.substr(prefix.size()));
    client.Upgrade();
    client.IOHandler().Write(u"{\"id\":1,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"1+2\"}}");
    // The browser may send other messages in between; the reply is the one that repeats the id of
    // the request.
    std::string answer = inbox.WaitFor(client, [](const std::string& t) { return t.find("\"id\":1") != std::string::npos; });
    ASSERT_FALSE(answer.empty());
    auto json = zod::TzodJSONValue::ParseString(zod::UnicodeString(answer));
    // Two levels: the outer result belongs to the reply, the inner one describes the value of the
    // expression, here type "number" and value 3.
    zod::TzodJSONRef result = zod::TzodJSONRef(json)[u"result"][u"result"];
    EXPECT_EQ(result[u"type"].GetAsString().toUtf8(), "number");
    EXPECT_EQ(result[u"value"].GetAsInteger(), 3);
    client.Disconnect();
}

} // namespace
} // namespace orvel
