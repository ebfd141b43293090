// The websocket client against a scripted peer that writes and reads every
// byte itself: the handshake, the frames sent, and well-formed, malformed and
// hostile frames received.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "IdHTTPWebsocketClient.h"
#include "ServerTestSupport.h"

namespace orvel {
namespace {

using test::TPeerFrame;
using test::TScriptedPeer;

// What the dispatch thread delivered: texts as they are, binaries as "bin:" and their bytes.
class Inbox {
public:
    // The two handlers run on the dispatch thread while the test reads the messages from its own,
    // so both go through Add, which takes the lock.
    explicit Inbox(TIdHTTPWebsocketClient& client) {
        client.SetOnTextMessage([this](const zod::UnicodeString& text) { Add(text.toUtf8()); });
        // The iterator pair keeps zero bytes, so the payload 00 FF is stored as six bytes. The
        // prefix lets a test tell a binary message from a text with the same content.
        client.SetOnBinaryMessage([this](const zod::TBytes& data) { Add("bin:" + std::string(data.begin(), data.end())); });
    }
    void Add(std::string m) {
        std::lock_guard<std::mutex> guard(FLock);
        FMessages.push_back(std::move(m));
    }
    // Returns a copy made under the lock, so the caller can go through it while the dispatch
    // thread appends more.
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> guard(FLock);
        return FMessages;
    }
    // Polls the client until n messages have been delivered.
    bool WaitFor(TIdHTTPWebsocketClient& client, std::size_t n) {
        // Reading and delivering are separate steps: ProcessPendingFrames reads on the calling
        // thread, and the handlers fill the list on the dispatch thread, so the count may rise
        // some time after the call. The test is >= n, so a surplus message passes here; tests that
        // must exclude one compare the whole list afterwards.
        return test::WaitUntil([&] {
            client.ProcessPendingFrames();
            return Messages().size() >= n;
        });
    }

private:
    std::mutex FLock;
    std::vector<std::string> FMessages;
};

using test::upgrade;

// A client upgraded on a scripted peer, with its deliveries collected.
struct Upgraded {
    // The order of the members matters. The inbox needs a constructed client, and its handlers are
    // in place before the constructor body upgrades, so a message that comes right after the
    // handshake finds them.
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    Inbox inbox{client};
    Upgraded() { upgrade(client, peer); }
};

// Finds a header by its exact spelling. The leading line break ties the match to the start of a
// line, so the request line and the values of other headers can't match. A missing header gives
// "(none)", which differs from a header with an empty value.
std::string headerValue(const std::string& request, const std::string& name) {
    std::size_t at = request.find("\r\n" + name + ":");
    if (at == std::string::npos) return "(none)";
    // Skips the line break, the name and the colon: for "Host" that is 4 + 3 = 7 characters.
    // Blanks after the colon are then removed, so "Upgrade:websocket" and "Upgrade: websocket"
    // would give the same value.
    at += name.size() + 3;
    std::size_t end = request.find("\r\n", at);
    std::string v = request.substr(at, end - at);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
}

// Builds the payload of a close frame: the status code with its high byte first, then the reason.
// 1001 is 0x03E9 and gives the bytes 03 E9.
std::string closeBody(uint16_t code, const std::string& reason = "") {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

TEST(WebsocketClient, HandshakeRequest) {
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    // Unescaped, the space would end the path early and the line break would turn "X: y" into a
    // header of its own.
    upgrade(client, peer, "devtools/page/A B\r\nX: y");
    EXPECT_TRUE(client.IOHandler().IsWebsocket());
    EXPECT_TRUE(client.Connected());
    // Taken after the upgrade has returned, when the peer must have read the request in order to
    // answer it.
    std::string request = peer.Request();
    std::string hostPort = "127.0.0.1:" + std::to_string(peer.Port());
    // Bytes that would end the request line are escaped, not sent.
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /devtools/page/A%20B%0D%0AX:%20y HTTP/1.1");
    EXPECT_EQ(headerValue(request, "Host"), hostPort);
    EXPECT_EQ(headerValue(request, "Connection"), "Upgrade");
    // Searched for literally, as headerValue would hide that no blank follows the colon.
    EXPECT_NE(request.find("\r\nUpgrade:websocket\r\n"), std::string::npos);
    EXPECT_EQ(headerValue(request, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(headerValue(request, "Cache-Control"), "no-cache");
    EXPECT_EQ(headerValue(request, "Pragma"), "no-cache");
    EXPECT_EQ(headerValue(request, "Origin"), "http://" + hostPort);
    // With no extension offered, none can be negotiated, which is why frames with reserved bits
    // are refused in ProtocolViolationsFailTheConnection.
    EXPECT_EQ(headerValue(request, "Sec-WebSocket-Extensions"), "(none)");
    // The key is 16 bytes in Base64: six groups of four characters, padding included.
    EXPECT_EQ(headerValue(request, "Sec-WebSocket-Key").size(), 24u);
    EXPECT_GE(client.ReadTimeout(), 5000);

    // A fresh key for every handshake.
    TScriptedPeer second;
    TIdHTTPWebsocketClient other;
    upgrade(other, second);
    EXPECT_NE(headerValue(second.Request(), "Sec-WebSocket-Key"), headerValue(request, "Sec-WebSocket-Key"));
}

TEST(WebsocketClient, HandshakeFailures) {
    // Answers with fixed text whatever the request was. The text is captured by value, because the
    // returned function is called after the argument is gone.
    auto with = [](std::string answer) { return [answer](const std::string&) { return answer; }; };
    // Starts from the correct answer to the request at hand, whose accept value depends on the key
    // sent, and edits that. A row thus differs from a good handshake in one point, and its error
    // can't come from another.
    auto accepted = [](auto edit) {
        return [edit](const std::string& request) { return edit(TScriptedPeer::Accepting(request)); };
    };
    // Changes the first occurrence. The searched text must be there: otherwise find gives npos and
    // std::string::replace throws, so a row can't silently test an unedited answer.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    struct Case {
        const char* name;
        TScriptedPeer::TAnswer answer;
        const char* error; // empty: the upgrade succeeds
    };
    // The messages quote what the server sent, so a missing Connection header shows as an empty
    // pair of quotes. Connection may be a list of tokens, and the tokens, the protocol name and
    // the header names match in any case. The endless header has 20000 characters and no line end:
    // the client has to give up by length, since waiting for the end of the line would not finish.
    const Case cases[] = {
        {"status 200", with("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), "Error while upgrading: \"200: OK\""},
        {"status 302", with("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n"), "Error while upgrading: \"302: Found\""},
        {"connection kept",
         accepted([&](std::string a) { return replace(a, "Connection: Upgrade", "Connection: keep-alive"); }),
         "Connection not upgraded: \"keep-alive\""},
        {"connection token list",
         accepted([&](std::string a) { return replace(a, "Connection: Upgrade", "Connection: keep-alive, UPGRADE"); }), ""},
        {"no connection header", accepted([&](std::string a) { return replace(a, "Connection: Upgrade\r\n", ""); }),
         "Connection not upgraded: \"\""},
        {"other protocol", accepted([&](std::string a) { return replace(a, "Upgrade: websocket", "Upgrade: h2c"); }),
         "Not upgraded to websocket: \"h2c\""},
        {"upgrade in capitals", accepted([&](std::string a) { return replace(a, "Upgrade: websocket", "upgrade: WebSocket"); }), ""},
        {"wrong accept",
         accepted([&](std::string a) { return replace(a, "Sec-WebSocket-Accept: ", "Sec-WebSocket-Accept: x"); }),
         "Invalid key handshake"},
        {"accept in other case",
         [](const std::string& request) {
             std::string a = TScriptedPeer::Accepting(request);
             std::size_t at = a.find("Accept: ") + 8;
             for (std::size_t i = at; a[i] != '\r'; ++i) a[i] = static_cast<char>(std::islower(a[i]) ? std::toupper(a[i]) : std::tolower(a[i]));
             return a;
         },
         ""},
        {"not HTTP", with("SSH-2.0-OpenSSH_9.2\r\n\r\n"), "Invalid answer to the upgrade request: \"SSH-2.0-OpenSSH_9.2\""},
        {"endless header line", with("HTTP/1.1 101 Switching Protocols\r\nX: " + std::string(20000, 'x')),
         "Line too long in the server's answer"},
    };
    // A new peer and client for each row, because a refused upgrade leaves its connection open and
    // would carry over into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedPeer peer(c.answer);
        TIdHTTPWebsocketClient client;
        if (!*c.error) {
            upgrade(client, peer);
            EXPECT_TRUE(client.IOHandler().IsWebsocket());
            continue;
        }
        // The refusals come as one of two exception types, and the text is checked the same way
        // for both. Another type would leave the test body and fail it.
        try {
            upgrade(client, peer);
            // ADD_FAILURE doesn't stop the test, so the state of the client is still checked
            // below.
            ADD_FAILURE() << "upgraded";
        } catch (const EIdWebSocketHandleError& e) {
            EXPECT_STREQ(e.what(), c.error);
        } catch (const ESocketHandleError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_FALSE(client.IOHandler().IsWebsocket());
        // The connection itself is left as it is.
        EXPECT_TRUE(client.Connected());
    }

    // Without raising, the error comes back as text.
    TScriptedPeer peer(with("HTTP/1.1 200 Fine\r\n\r\n"));
    TIdHTTPWebsocketClient client;
    // Connects by hand, because the helper offers no way to call PerformUpgrade with raising
    // turned off.
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.Connect();
    // Starts with a value that is no valid result, so the comparison shows that the call replaced
    // it.
    std::string error = "stale";
    EXPECT_FALSE(client.PerformUpgrade(false, error));
    EXPECT_EQ(error, "Error while upgrading: \"200: Fine\"");

    // An error status is the HTTP error, with its status line.
    TScriptedPeer missing(with("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    TIdHTTPWebsocketClient lost;
    try {
        upgrade(lost, missing);
        ADD_FAILURE() << "upgraded";
    } catch (const EHTTPProtocolError& e) {
        // Unlike the 200 and 302 above, which raise a websocket or socket error, 404 arrives as an
        // HTTP error whose code the caller can read.
        EXPECT_EQ(e.ErrorCode(), 404);
        EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
    }

    // A peer that hangs up instead of answering.
    TScriptedPeer silent(with(""));
    // Hangs up from a second thread, because this one is blocked in the upgrade, waiting for an
    // answer that doesn't come.
    std::thread hangUp([&] { silent.HangUp(); });
    TIdHTTPWebsocketClient client2;
    try {
        upgrade(client2, silent);
        ADD_FAILURE() << "upgraded";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    // The thread uses silent by reference and has to end before it is destroyed. A std::thread
    // that is still joinable when destroyed also terminates the process.
    hangUp.join();
}

TEST(WebsocketClient, FramesSent) {
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    upgrade(client, peer);

    struct Case {
        std::size_t size;
        int lengthField;
    };
    // The sizes sit on both sides of each change of encoding. Up to 125 the 7-bit field holds the
    // length itself; 126 there announces a 16-bit length, good up to 65535; 127 announces a 64-bit
    // one. So 65535 still gives 126 and 65536 gives 127. The empty text must produce a frame too.
    const Case cases[] = {{0, 0}, {1, 1}, {125, 125}, {126, 126}, {65535, 126}, {65536, 127}, {200000, 127}};
    uint8_t lastKey[4] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string text(c.size, 'a');
        // A repeating alphabet instead of one letter, so that bytes lost, shifted or unmasked with
        // the wrong part of the key change the text.
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        client.IOHandler().WriteUtf8(text);
        TPeerFrame f = peer.ReadFrame();
        EXPECT_TRUE(f.Fin);
        EXPECT_EQ(f.Rsv, 0);
        EXPECT_EQ(f.Opcode, 1);
        // The protocol demands a mask on frames from client to server and forbids it in the other
        // direction. The payload compared below is the unmasked one.
        EXPECT_TRUE(f.Masked);
        EXPECT_EQ(f.LengthField, c.lengthField);
        EXPECT_EQ(f.Payload, text);
        EXPECT_NE(std::memcmp(f.Key, lastKey, 4), 0) << "a fresh key for every frame";
        // Kept for the next round: each key is compared with the one just before it.
        std::memcpy(lastKey, f.Key, 4);
    }

    // Text of the engine goes out as UTF-8; bytes as a binary frame.
    client.IOHandler().Write(zod::UnicodeString(u"h\u00e9llo \u20ac\U0001F600"));
    TPeerFrame text = peer.ReadFrame();
    EXPECT_EQ(text.Opcode, 1);
    EXPECT_EQ(text.Payload, "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80");
    // The line end travels in the same frame as the text, so the peer gets one message.
    client.IOHandler().WriteLn(u"line");
    EXPECT_EQ(peer.ReadFrame().Payload, "line\r\n");
    // A list also becomes one frame, with a line end after the last item as well.
    client.IOHandler().Write(std::vector<zod::UnicodeString>{u"a", u"b"});
    EXPECT_EQ(peer.ReadFrame().Payload, "a\r\nb\r\n");
    client.IOHandler().WriteBytes(zod::TBytes{0, 1, 2, 255});
    TPeerFrame binary = peer.ReadFrame();
    EXPECT_EQ(binary.Opcode, 2);
    // The explicit length is needed because the data starts with a zero byte, at which a plain
    // literal would end.
    EXPECT_EQ(binary.Payload, std::string("\0\1\2\xFF", 4));
    // 7 is an opcode the protocol reserves. The cast gets it past the enum type, so the check at
    // run time is what refuses it.
    EXPECT_THROW(client.IOHandler().WriteFrame("x", 1, static_cast<TWSDataCode>(7)), ESocketError);
}

TEST(WebsocketClient, MessagesReceived) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::vector<std::string> delivered;
        std::string pong; // payload of the pong the peer must get first, when not empty
    };
    using P = TScriptedPeer;
    // Opcodes: 1 text, 2 binary, 0 continuation, 9 ping, 10 pong; a false third argument leaves
    // the message open. In the row with a ping between fragments, "ab" opens a text, the ping is
    // answered with "mid", "cd" is appended, the pong is ignored, and "ef" completes "abcdef".
    // Control frames therefore must not touch the collected fragments. The empty text is followed
    // by a second message, which gives the wait something to end on.
    const Case cases[] = {
        {"text", {P::Frame(1, "hello")}, {"hello"}, ""},
        {"empty text gives no event", {P::Frame(1, ""), P::Frame(1, "after")}, {"after"}, ""},
        {"binary", {P::Frame(2, std::string("\0\xFF", 2))}, {std::string("bin:\0\xFF", 6)}, ""},
        {"text before binary", {P::Frame(1, "t") + P::Frame(2, "b")}, {"t", "bin:b"}, ""},
        {"three fragments", {P::Frame(1, "ab", false), P::Frame(0, "cd", false), P::Frame(0, "ef")}, {"abcdef"}, ""},
        {"ping between fragments",
         {P::Frame(1, "ab", false), P::Frame(9, "mid"), P::Frame(0, "cd", false), P::Frame(10, "x"), P::Frame(0, "ef")},
         {"abcdef"},
         "mid"},
        {"ping", {P::Frame(9, "abc"), P::Frame(1, "next")}, {"next"}, "abc"},
        {"long lengths", {P::Frame(1, std::string(126, 'x')), P::Frame(1, std::string(70000, 'y'))},
         {std::string(126, 'x'), std::string(70000, 'y')}, ""},
        {"UTF-8 text", {P::Frame(1, "\xE2\x82\xAC")}, {"\xE2\x82\xAC"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Upgraded u;
        auto& [peer, client, inbox] = u;
        // Everything is sent before the client reads, so frames may lie back to back in its buffer
        // and must be told apart by their lengths.
        for (const auto& f : c.frames) peer.Send(f);
        ASSERT_TRUE(inbox.WaitFor(client, c.delivered.size()));
        // Compares the full list, order included: an event for the empty text would show up ahead
        // of "after".
        EXPECT_EQ(inbox.Messages(), c.delivered);
        if (!c.pong.empty()) {
            // The pong has to be the first frame the client sends after the handshake, so anything
            // sent before it fails the opcode check.
            TPeerFrame pong = peer.ReadFrame();
            EXPECT_EQ(pong.Opcode, 10);
            EXPECT_TRUE(pong.Masked);
            EXPECT_EQ(pong.Payload, c.pong);
        }
        EXPECT_TRUE(client.Connected());
    }
}

TEST(WebsocketClient, FramesSplitOrEarly) {
    // Frame bytes that come in the same packet as the 101 answer are not lost.
    TScriptedPeer early([](const std::string& request) {
        // Joined into one answer, so the client can receive the frame while it is still reading
        // the HTTP headers and has to keep what follows them.
        return TScriptedPeer::Accepting(request) + TScriptedPeer::Frame(1, "early");
    });
    TIdHTTPWebsocketClient client;
    Inbox inbox(client);
    upgrade(client, early);
    ASSERT_TRUE(inbox.WaitFor(client, 1));
    EXPECT_EQ(inbox.Messages()[0], "early");

    // A header that arrives in pieces is read whole.
    std::string frame = TScriptedPeer::Frame(1, std::string(300, 'z'));
    // Sent before the thread starts, so that the wait below ends with just the beginning of a
    // header there to read.
    early.Send(frame.substr(0, 1));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        early.Send(frame.substr(1, 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        early.Send(frame.substr(3));
    });
    ASSERT_TRUE(client.IOHandler().Readable(10000));
    // This call may start on an incomplete header and then has to wait for the remaining pieces
    // instead of giving up or misreading the length.
    client.ProcessPendingFrames();
    rest.join();
    // Two, because the inbox still holds "early" from the first part.
    ASSERT_TRUE(inbox.WaitFor(client, 2));
    EXPECT_EQ(inbox.Messages()[1], std::string(300, 'z'));
}

TEST(WebsocketClient, CloseFromThePeer) {
    struct Case {
        std::string payload;
        uint16_t code;
        const char* reason;
    };
    // 3000 and 4999 are the ends of the range left to libraries and applications. A close frame
    // without payload carries no code, and the client then reports 1000 with an empty reason.
    const Case cases[] = {
        {closeBody(1001, "going away"), 1001, "going away"},
        {closeBody(3000, "adi\xC3\xB3s"), 3000, "adi\xC3\xB3s"},
        {closeBody(4999), 4999, ""},
        {"", 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Upgraded u;
        auto& [peer, client, inbox] = u;
        peer.SendFrame(8, c.payload);
        client.SetReadTimeout(-1);
        client.ProcessPendingFrames();
        TPeerFrame answer = peer.ReadFrame();
        EXPECT_EQ(answer.Opcode, 8);
        // The answer carries 1000 whatever the peer sent: the code 1001 is not echoed.
        EXPECT_EQ(answer.Payload, closeBody(1000));
        EXPECT_TRUE(peer.WaitClosed());
        // The code and reason kept are those received, not the 1000 that was sent back.
        EXPECT_EQ(client.IOHandler().CloseCode(), c.code);
        EXPECT_EQ(client.IOHandler().CloseReason(), c.reason);
        EXPECT_TRUE(client.IOHandler().CloseReceived());
        EXPECT_TRUE(client.IOHandler().CloseSent());
        EXPECT_FALSE(client.Connected());
        // Nothing more to read: returns at once even with reads that never time out.
        client.ProcessPendingFrames();
        // The reason text belongs to the close and must not be delivered as a message.
        EXPECT_TRUE(inbox.Messages().empty());
    }
}

TEST(WebsocketClient, DisconnectSendsNoCloseFrame) {
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    int disconnected = 0;
    // A plain int is enough as the count is checked straight after Disconnect: the handler must
    // have run, once, by the time that call returns.
    client.SetOnDisconnected([&](TIdHTTPWebsocketClient* sender) {
        EXPECT_EQ(sender, &client);
        ++disconnected;
    });
    upgrade(client, peer);
    // A poll with nothing to read returns at once.
    client.SetReadTimeout(-1);
    client.ProcessPendingFrames();
    client.Disconnect();
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(client.IOHandler().IsWebsocket());
    EXPECT_FALSE(client.Connected());
    // An opcode of -1 stands for no frame: the peer sees the connection end without a close frame
    // before it.
    EXPECT_EQ(peer.ReadFrame(2000).Opcode, -1);
    EXPECT_TRUE(peer.WaitClosed());
    // Writing after the disconnect raises an error, so the text isn't lost unnoticed and no new
    // connection is opened for it.
    EXPECT_THROW(client.IOHandler().WriteUtf8("late"), ENotConnected);
}

TEST(WebsocketClient, ProtocolViolationsFailTheConnection) {
    using P = TScriptedPeer;
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;   // start of the message
        int status;          // of the close frame the peer gets; 0: none
        uint64_t maxMessage; // 0: the default
    };
    // These headers are written out byte by byte: 81 or 82 is a final text or binary frame, 7F
    // announces a 64-bit length, and eight length bytes follow. The size 10 is given because the
    // literals contain zeros. Here the first length byte is 80, which sets the top bit that the
    // protocol requires to be 0.
    std::string top = std::string("\x81\x7F\x80\0\0\0\0\0\0\0", 10);
    std::string zero = std::string("\x81\x7F\0\0\0\0\0\0\0\0", 10);
    // The third of the eight length bytes is 1, which makes 2^40 = 1099511627776. No payload
    // follows, so the client has to refuse on the header alone, before it waits or reserves memory
    // for the rest.
    std::string terabyte = std::string("\x82\x7F\0\0\x01\0\0\0\0\0", 10);
    // Errors quote the bytes at fault, with unprintable ones as # and their decimal value: the
    // unknown opcode shows as #131#1x, since 0x83 is the final bit plus opcode 3 and the length is
    // 1. The limit covers the whole message: of 1000 bytes the first fragment uses 600, so 400 are
    // left and the second 600 are refused. UTF-8 is judged on the joined message: E2 82 in one
    // fragment could be completed by the next, but "(" doesn't do so.
    const Case cases[] = {
        {"masked", P::Frame(1, "hi", true, 0, true),
         "Mask supplied but mask is not allowed for servers when sending data to clients. Buffer = ", 1002, 0},
        {"unknown opcode", P::Frame(3, "x"), "Unsupported data code: 3. Buffer = #131#1x", 1002, 0},
        {"reserved bit", P::Frame(1, "x", true, 4), "Reserved bits set without a negotiated extension", 1002, 0},
        {"all reserved bits", P::Frame(2, "x", true, 7), "Reserved bits set without a negotiated extension", 1002, 0},
        {"continuation first", P::Frame(0, "ab\x01" "c\0d"), "Invalid frame continuation. Data = ab#1c", 1002, 0},
        {"text inside a message", P::Frame(1, "a", false) + P::Frame(1, "x\x7Fy"),
         "Invalid frame: specified data code only allowed for the first frame. Data = x#127y", 1002, 0},
        {"64-bit length with the top bit", top, "Invalid frame length", 1002, 0},
        {"64-bit length zero", zero, "Invalid frame length", 1002, 0},
        {"fragmented ping", P::Frame(9, "p", false), "Invalid control frame", 1002, 0},
        {"long ping", P::Frame(9, std::string(126, 'p')), "Invalid control frame", 1002, 0},
        {"a terabyte announced", terabyte, "Message too big: 1099511627776 bytes in a frame", 1009, 0},
        {"frame over the limit", P::Frame(1, std::string(1001, 'x')), "Message too big: 1001 bytes", 1009, 1000},
        {"fragments over the limit", P::Frame(1, std::string(600, 'x'), false) + P::Frame(0, std::string(600, 'y')),
         "Message too big: 600 bytes in a frame, 400 bytes allowed", 1009, 1000},
        {"text not UTF-8", P::Frame(1, "a\xC3("), "Invalid UTF-8 in a text message", 1007, 0},
        {"overlong UTF-8", P::Frame(1, "\xC0\xAF"), "Invalid UTF-8 in a text message", 1007, 0},
        {"UTF-8 surrogate", P::Frame(1, "\xED\xA0\x80"), "Invalid UTF-8 in a text message", 1007, 0},
        {"UTF-8 beyond U+10FFFF", P::Frame(1, "\xF4\x90\x80\x80"), "Invalid UTF-8 in a text message", 1007, 0},
        {"UTF-8 cut at the end", P::Frame(1, "ok\xE2\x82"), "Invalid UTF-8 in a text message", 1007, 0},
        {"fragments not UTF-8", P::Frame(1, "\xE2\x82", false) + P::Frame(0, "("), "Invalid UTF-8 in a text message",
         1007, 0},
        {"close of one byte", P::Frame(8, "\x03"), "Invalid close frame: a payload of one byte", 1002, 0},
        {"close code 999", P::Frame(8, closeBody(999)), "Invalid close status code: 999", 1002, 0},
        {"close code 1004", P::Frame(8, closeBody(1004)), "Invalid close status code: 1004", 1002, 0},
        {"close code 1005", P::Frame(8, closeBody(1005)), "Invalid close status code: 1005", 1002, 0},
        {"close code 1006", P::Frame(8, closeBody(1006)), "Invalid close status code: 1006", 1002, 0},
        {"close code 1015", P::Frame(8, closeBody(1015)), "Invalid close status code: 1015", 1002, 0},
        {"close code 2999", P::Frame(8, closeBody(2999)), "Invalid close status code: 2999", 1002, 0},
        {"close code 5000", P::Frame(8, closeBody(5000)), "Invalid close status code: 5000", 1002, 0},
        {"close reason not UTF-8", P::Frame(8, closeBody(1000, "bye\xFF")), "Invalid UTF-8 in the close reason", 1002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Upgraded u;
        auto& [peer, client, inbox] = u;
        // Set after the upgrade and before the frame is sent, so the limit holds for the first
        // frame read. With 0 the client keeps its own limit.
        if (c.maxMessage) client.IOHandler().SetMaxMessageSize(c.maxMessage);
        peer.Send(c.bytes);
        // A poll with nothing to read returns without an error, which would count as "accepted"
        // below, so the test first waits until bytes have arrived.
        ASSERT_TRUE(client.IOHandler().Readable(10000));
        try {
            client.ProcessPendingFrames();
            ADD_FAILURE() << "accepted";
        } catch (const EIdWebSocketHandleError& e) {
            // rfind with position 0 is a test for the beginning: it gives 0 if the message starts
            // with the expected text. Whatever detail follows is left open.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
        EXPECT_FALSE(client.Connected());
        TPeerFrame close = peer.ReadFrame();
        EXPECT_EQ(close.Opcode, 8);
        // The status tells the peer what kind of failure it was: 1002 a breach of the protocol,
        // 1007 data that doesn't fit the message type, 1009 a message too big.
        EXPECT_EQ(close.Payload, closeBody(static_cast<uint16_t>(c.status)));
        EXPECT_TRUE(peer.WaitClosed());
        // Holds for the fragmented rows too: the part received before the violation is dropped,
        // not delivered.
        EXPECT_TRUE(inbox.Messages().empty());
        // The broken connection is not read again.
        client.ProcessPendingFrames();
    }
}

TEST(WebsocketClient, TruncatedFramesTimeOutOrEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        bool hangUp;
        const char* error;
    };
    // The frame for "hello" is 2 bytes of header and 5 of payload, so its first 4 bytes stop after
    // "he". The unfinished "ab" is a complete frame, yet its message is still open, so it times
    // out like a cut one. The rows that hang up must report the closed connection and not a
    // timeout.
    const Case cases[] = {
        {"header cut", "\x81", false, "No data to read."},
        {"payload cut", TScriptedPeer::Frame(1, "hello").substr(0, 4), false, "No data to read."},
        {"last fragment missing", TScriptedPeer::Frame(1, "ab", false), false, "No data to read."},
        {"peer gone mid-frame", TScriptedPeer::Frame(1, std::string(500, 'x')).substr(0, 100), true,
         "Connection Closed Gracefully."},
        {"peer gone without close", "", true, "Connection Closed Gracefully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer so that a row can destroy the peer, and with it the connection, while
        // the client lives on.
        auto peer = std::make_unique<TScriptedPeer>();
        TIdHTTPWebsocketClient client;
        upgrade(client, *peer);
        // Set after the upgrade, because HandshakeRequest expects a timeout of at least 5000 once
        // the handshake is done.
        client.SetReadTimeout(200);
        peer->Send(c.bytes);
        if (c.hangUp) peer.reset();
        // The end of the connection counts as readable as well. The last row depends on this, as
        // its peer sends no bytes at all.
        ASSERT_TRUE(client.IOHandler().Readable(10000));
        try {
            client.ProcessPendingFrames();
            ADD_FAILURE() << "read";
        } catch (const ESocketError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // A timeout inside a message ends the connection too: with part of a frame consumed, a
        // later read could not tell where the next one begins.
        EXPECT_FALSE(client.Connected());
    }
}

TEST(WebsocketClient, FailingHandlerDoesNotStopDelivery) {
    TScriptedPeer peer;
    TIdHTTPWebsocketClient client;
    std::mutex lock;
    std::vector<std::string> got;
    client.SetOnTextMessage([&](const zod::UnicodeString& text) {
        std::lock_guard<std::mutex> guard(lock);
        // Stored before the throw, so "one" is in the list although its handler fails. The guard
        // releases the lock as the exception leaves, so the polling below isn't blocked.
        got.push_back(text.toUtf8());
        if (got.size() == 1) throw std::runtime_error("handler failed");
    });
    upgrade(client, peer);
    // All three in one send, so the later messages may already be waiting when the first handler
    // throws.
    peer.Send(TScriptedPeer::Frame(1, "one") + TScriptedPeer::Frame(1, "two") + TScriptedPeer::Frame(1, "three"));
    ASSERT_TRUE(test::WaitUntil([&] {
        client.ProcessPendingFrames();
        std::lock_guard<std::mutex> guard(lock);
        return got.size() == 3;
    }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(WebsocketClient, NoDeliveryAfterTheClientIsGone) {
    TScriptedPeer peer;
    // The counter and the flag are declared before the client, so they outlive it and the handler
    // that refers to them.
    std::atomic<int> delivered{0};
    std::atomic<bool> release{false};
    auto client = std::make_unique<TIdHTTPWebsocketClient>();
    client->SetOnTextMessage([&](const zod::UnicodeString&) {
        ++delivered;
        // Holds the dispatch thread, so the other messages stay queued.
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    upgrade(*client, peer);
    peer.Send(TScriptedPeer::Frame(1, "a") + TScriptedPeer::Frame(1, "b") + TScriptedPeer::Frame(1, "c"));
    ASSERT_TRUE(test::WaitUntil([&] {
        client->ProcessPendingFrames();
        // Once the count is 1, the handler is in its loop and stays there until release is set.
        return delivered == 1;
    }));
    // The destructor waits for the handler that runs; what is still queued is dropped.
    std::thread destroyer([&] { client.reset(); });
    // Gives the destructor time to begin its wait while the handler is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    destroyer.join();
    // Read after the join, when the client is gone. The test asks that the count doesn't grow from
    // here on, not that it has a certain value.
    int atDestruction = delivered.load();
    std::atomic<bool> flushed{false};
    // Goes through the same dispatch thread as a marker behind whatever was queued before. Without
    // it, the comparison could run before a late delivery had its chance to happen.
    TIdWebsocketDispatchThread::Dispatch([&] { flushed = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return flushed.load(); }));
    EXPECT_EQ(delivered.load(), atDestruction);
}

} // namespace
} // namespace orvel
