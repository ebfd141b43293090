// The websocket client of the debugger: a TCP connection upgraded with the
// RFC 6455 handshake, text messages out, and every received message handed to
// the owner on one process-wide dispatch thread. The owner reads by polling.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "IdIOHandlerWebsocket.h"
#include "Orvel.QueueThread.h"

namespace orvel {

// An HTTP answer with an error status; the message is its status line.
class EHTTPProtocolError : public ESocketError {
    ZOD_CLASS(EHTTPProtocolError, ESocketError)
public:
    EHTTPProtocolError(zod::UnicodeString message, int errorCode)
        : ESocketError(std::move(message)), FErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Runs queued procedures in order; a failing one is reported and the rest still run.
class TIdWebsocketQueueThread : public TBaseActionQueueThread {
    ZOD_CLASS(TIdWebsocketQueueThread, TBaseActionQueueThread)
public:
    TIdWebsocketQueueThread() : TBaseActionQueueThread(3000) {}
    ~TIdWebsocketQueueThread() override { TerminateAndWait(); }

    // Dropped once the thread is terminated.
    void Queue(std::function<void()> proc) { QueueProc(std::move(proc)); }
    // Wakes the loop, so the thread ends without waiting out its wait.
    void Terminate() override;

protected:
    bool AcceptsActions() const override { return !Terminated(); }
};

// The one dispatch thread of the process, created on first use.
class TIdWebsocketDispatchThread : public TIdWebsocketQueueThread {
    ZOD_CLASS(TIdWebsocketDispatchThread, TIdWebsocketQueueThread)
public:
    static void Dispatch(std::function<void()> proc);
    // Ends the instance and waits for it; later dispatches are dropped. Runs by
    // itself when the program ends.
    static void Shutdown();
};

// base64(SHA-1(key + the RFC 6455 GUID)): the "Sec-WebSocket-Accept" value for a key.
std::string WebsocketAcceptKey(std::string_view key);

class TIdHTTPWebsocketClient {
public:
    using TTextMessageEvent = std::function<void(const zod::UnicodeString& text)>;
    using TBinaryMessageEvent = std::function<void(const zod::TBytes& data)>;
    using TNotifyEvent = std::function<void(TIdHTTPWebsocketClient* sender)>;

    TIdHTTPWebsocketClient();
    TIdHTTPWebsocketClient(const TIdHTTPWebsocketClient&) = delete;
    TIdHTTPWebsocketClient& operator=(const TIdHTTPWebsocketClient&) = delete;
    // Messages still queued for this client are not delivered after it is gone;
    // waits for a handler that is running.
    ~TIdHTTPWebsocketClient();

    const std::string& Host() const noexcept { return FHost; }
    void SetHost(std::string host) { FHost = std::move(host); }
    uint16_t Port() const noexcept { return FPort; }
    void SetPort(uint16_t port) noexcept { FPort = port; }
    // Path of the resource, without the leading "/".
    const std::string& WSResourceName() const noexcept { return FWSResourceName; }
    void SetWSResourceName(std::string name) { FWSResourceName = std::move(name); }
    // Milliseconds; applied after the upgrade, and at once on a connected client.
    int WriteTimeout() const noexcept { return FWriteTimeout; }
    void SetWriteTimeout(int ms);
    int ReadTimeout() const noexcept { return FIOHandler->ReadTimeout(); }
    void SetReadTimeout(int ms) noexcept { FIOHandler->SetReadTimeout(ms); }
    int ConnectTimeout() const noexcept { return FConnectTimeout; }
    void SetConnectTimeout(int ms) noexcept { FConnectTimeout = ms; }
    // Milliseconds the whole upgrade answer may take, however the server drips it.
    int HandshakeTimeout() const noexcept { return FHandshakeTimeout; }
    void SetHandshakeTimeout(int ms) noexcept { FHandshakeTimeout = ms; }
    // Received messages waiting for the dispatch thread: beyond either bound
    // the connection fails (status 1008), so a flooding peer cannot grow the
    // memory without limit.
    std::size_t MaxPendingMessages() const noexcept { return FMaxPendingMessages; }
    void SetMaxPendingMessages(std::size_t count) noexcept { FMaxPendingMessages = count; }
    std::size_t MaxPendingBytes() const noexcept { return FMaxPendingBytes; }
    void SetMaxPendingBytes(std::size_t bytes) noexcept { FMaxPendingBytes = bytes; }
    std::size_t PendingMessages() const noexcept { return FEvents->PendingMessages.load(); }
    bool PollingRead() const noexcept { return FPollingRead; }
    void SetPollingRead(bool on) noexcept { FPollingRead = on; }

    // Handlers run on the dispatch thread.
    void SetOnTextMessage(TTextMessageEvent handler);
    void SetOnBinaryMessage(TBinaryMessageEvent handler);
    // Fired by Disconnect.
    void SetOnDisconnected(TNotifyEvent handler) { FOnDisconnected = std::move(handler); }

    TIdIOHandlerWebsocket& IOHandler() noexcept { return *FIOHandler; }
    bool Connected() { return FIOHandler->Connected(); }

    // TCP connection in the HTTP phase.
    void Connect();
    // Connects when needed and upgrades; a failed handshake raises EIdWebSocketHandleError.
    void Upgrade();
    // The handshake; errorText is empty on success. Error statuses raise EHTTPProtocolError.
    bool PerformUpgrade(bool raiseOnFailure, std::string& errorText);
    // Reads the messages that are ready and queues their delivery; returns at
    // once when none is. One call reads for a bounded time, so that the poller
    // gets to its other work during a flood: true when more may be waiting.
    bool ProcessPendingFrames();
    // From any thread, at once: ends the connection, so that a read, a write
    // or a handshake in progress on another thread returns.
    void Abort() noexcept { FIOHandler->Abort(); }
    void AsyncDispatchEvent(const zod::UnicodeString& text);
    void AsyncDispatchEvent(const zod::TBytes& data);
    // Closes the connection without a close frame and resets the handler.
    void Disconnect();

private:
    // Shared with queued deliveries, which may outlive the client.
    struct TEvents {
        std::recursive_mutex Lock;
        // Cleared first thing in the destructor, before it waits for a running handler.
        std::atomic<bool> Alive{true};
        TTextMessageEvent Text;
        TBinaryMessageEvent Binary;
        // Queued to the dispatch thread and not yet handled.
        std::atomic<std::size_t> PendingMessages{0};
        std::atomic<std::size_t> PendingBytes{0};
    };

    std::recursive_mutex FLock;
    std::unique_ptr<TIdIOHandlerWebsocket> FIOHandler;
    std::shared_ptr<TEvents> FEvents;
    std::string FHost = "127.0.0.1";
    uint16_t FPort = 80;
    std::string FWSResourceName;
    int FWriteTimeout = 2000;
    int FConnectTimeout = 5000;
    int FHandshakeTimeout = 10000;
    std::size_t FMaxPendingMessages = 4096;
    std::size_t FMaxPendingBytes = 64u << 20;
    bool FPollingRead = false;
    TNotifyEvent FOnDisconnected;
};

} // namespace orvel
