// The client side of RFC 6455 framing over a TCP socket. In the HTTP phase
// bytes pass through unchanged (the upgrade request and its answer); in the
// websocket phase every write is one masked frame and every read yields one
// complete message.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "TcpSocket.h"
#include "zodClasses.h"

namespace orvel {

// The handler's own numbering; frames carry the RFC 6455 opcodes.
enum TWSDataCode : int32_t {
    wdcNone = 0,
    wdcContinuation = 1,
    wdcText = 2,
    wdcBinary = 3,
    wdcClose = 4,
    wdcPing = 5,
    wdcPong = 6,
};

// Protocol errors of a websocket connection.
ZOD_EXCEPTION(EIdWebSocketHandleError, ESocketHandleError);

// One complete message as the reader receives it. Ping and pong records carry
// one byte, the data code; after a close (or when nothing came) the code is wdcNone.
struct TWSMessageRecord {
    TWSDataCode DataCode = wdcNone;
    zod::TBytes Payload;
};

// Status codes this side sends when it fails a connection.
enum : uint16_t {
    wscNormal = 1000,
    wscProtocolError = 1002,
    wscInvalidData = 1007,
    wscPolicyViolation = 1008,
    wscMessageTooBig = 1009,
};

class TIdIOHandlerWebsocket {
public:
    using TClock = std::chrono::system_clock;
    static constexpr uint64_t DefaultMaxMessageSize = 64ull << 20;
    static constexpr int DefaultMessageTimeout = 10000;

    TIdIOHandlerWebsocket() = default;
    TIdIOHandlerWebsocket(const TIdIOHandlerWebsocket&) = delete;
    TIdIOHandlerWebsocket& operator=(const TIdIOHandlerWebsocket&) = delete;
    ~TIdIOHandlerWebsocket();

    // --- the TCP connection underneath
    // Connects with Nagle's algorithm off.
    void Open(const std::string& host, uint16_t port, int connectTimeoutMs);
    // Closes the socket without the close handshake.
    void CloseSocket() noexcept;
    // From any thread, without waiting for a lock: ends the connection so that
    // a read or write in progress returns at once, and no later Open succeeds.
    void Abort() noexcept;
    bool Aborted() const noexcept { return FAborted.load(); }
    // The socket is open and the peer has not ended the stream.
    bool Connected();
    // Milliseconds one read waits; negative: no limit.
    int ReadTimeout() const noexcept { return FReadTimeout; }
    void SetReadTimeout(int ms) noexcept { FReadTimeout = ms; }
    void SetSendTimeout(int ms);

    // Largest message (and so frame) accepted from the peer; a longer one fails
    // the connection with status 1009 before any of it is stored.
    uint64_t MaxMessageSize() const noexcept { return FMaxMessageSize; }
    void SetMaxMessageSize(uint64_t size) noexcept { FMaxMessageSize = size; }
    // Milliseconds from the first byte of a message until its last: a peer
    // that drips a message cannot hold the reader, whatever the read timeout.
    int MessageTimeout() const noexcept { return FMessageTimeout; }
    void SetMessageTimeout(int ms) noexcept { FMessageTimeout = ms; }
    // Reads fail once this moment has passed (the handshake's limit); none when empty.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) noexcept { FDeadline = deadline; }
    void ClearDeadline() noexcept { FDeadline = {}; }

    bool IsWebsocket() const noexcept { return FIsWebsocket; }
    // Bytes that came behind the upgrade answer stay buffered and become frame bytes.
    void SetIsWebsocket(bool on) noexcept { FIsWebsocket = on; }

    // --- HTTP phase
    // One line without its CR LF; raises when no line ends within maxLength bytes.
    std::string ReadLn(std::size_t maxLength);
    // One transfer to the socket: plain in the HTTP phase; in the websocket
    // phase a text frame during a string write, else a binary frame.
    void WriteDirect(const void* data, std::size_t size);

    // --- writes: each is one frame; text is always sent as UTF-8
    void Write(const zod::UnicodeString& text);
    void WriteUtf8(std::string_view utf8);
    void WriteLn(const zod::UnicodeString& text);
    void WriteLnRFC(const zod::UnicodeString& text) { WriteLn(text); }
    // Every line followed by CR LF, in one frame.
    void Write(const std::vector<zod::UnicodeString>& lines);
    void WriteBytes(const void* data, std::size_t size);
    void WriteBytes(const zod::TBytes& bytes) { WriteBytes(bytes.data(), bytes.size()); }
    void WriteFrame(const void* payload, std::size_t size, TWSDataCode code);

    // --- reads
    // Reads one whole message (websocket phase) or what the socket has (HTTP
    // phase) into the input.
    void ReadDataFromSource();
    // The next record of the input, reading one message when the input holds none.
    TWSMessageRecord ReadMessageRecord();
    // At once true with buffered frame bytes; else whether the socket becomes
    // readable in time. False while another thread is waiting here.
    bool Readable(int timeoutMs);
    bool HasData();

    // The close handshake, then the socket is closed.
    void Close();
    // Fails the connection: a close frame with the status when the peer can
    // still hear it, then the socket is closed and EIdWebSocketHandleError raised.
    [[noreturn]] void Fail(uint16_t status, const std::string& message);

    void Lock() { FLock.lock(); }
    bool TryLock() { return FLock.try_lock(); }
    void Unlock() { FLock.unlock(); }

    // Empties the buffers and returns to the HTTP phase with no close begun.
    void ResetState();

    uint16_t CloseCode() const noexcept { return FCloseCode; }
    void SetCloseCode(uint16_t code) noexcept { FCloseCode = code; }
    const std::string& CloseReason() const noexcept { return FCloseReason; }
    void SetCloseReason(std::string reason) { FCloseReason = std::move(reason); }
    bool CloseReceived() const noexcept { return FCloseReceived; }
    bool CloseSent() const noexcept { return FCloseSent; }
    TClock::time_point LastActivity() const noexcept { return TClock::time_point(TClock::duration(FLastActivity.load())); }

private:
    struct TFrame {
        bool Fin = false;
        TWSDataCode Code = wdcNone;
        zod::TBytes Payload;
    };

    bool ReadFrame(TFrame& frame, uint64_t limit, bool insideMessage);
    void ReadMessage(TWSMessageRecord& record);
    [[noreturn]] void FailConnection(uint16_t status, const std::string& message);
    // After a failed read: nothing more is read or written on this connection.
    void MarkClosed() noexcept;
    void Touch() noexcept { FLastActivity = TClock::now().time_since_epoch().count(); }
    // How long a read may wait now: the read timeout, cut to the deadline; 0 past it.
    int WaitTime() const;

    std::size_t Buffered() const noexcept { return FBuffer.size() - FBufferPos; }
    uint8_t BufferedByte(std::size_t i) const noexcept { return static_cast<uint8_t>(FBuffer[FBufferPos + i]); }
    // Reads once from the socket into the buffer; the count read.
    std::size_t Fill(int timeoutMs, std::size_t wanted);
    // Waits until n bytes are buffered; raises EReadTimeout when the read timeout runs out first.
    void EnsureBuffered(std::size_t n);
    void Consume(std::size_t n) noexcept;
    std::string BufferText() const;

    // The handler lock: reads, the handshake, the close. Frame writes take only
    // the write lock, so that a writer never waits for a message being read.
    // Order: FLock before FWriteLock.
    std::recursive_mutex FLock;
    std::mutex FWriteLock;
    std::mutex FReadLock;
    TTcpSocket FSocket;
    std::atomic<bool> FAborted{false};
    int FReadTimeout = -1;
    uint64_t FMaxMessageSize = DefaultMaxMessageSize;
    int FMessageTimeout = DefaultMessageTimeout;
    std::chrono::steady_clock::time_point FDeadline{};
    std::atomic<bool> FIsWebsocket{false};
    // A write failed: the connection is of no further use.
    std::atomic<bool> FBroken{false};
    // Received bytes not yet consumed: the input of the HTTP phase, the frame buffer after.
    std::string FBuffer;
    std::size_t FBufferPos = 0;
    std::deque<TWSMessageRecord> FRecords;
    uint16_t FCloseCode = 0;
    std::string FCloseReason;
    bool FCloseReceived = false;
    bool FCloseSent = false;
    std::atomic<TClock::rep> FLastActivity{0};
};

// A payload as the fragment errors show it: the bytes up to the first zero
// byte; bytes up to 32 and from 127 to 160 as "#" and their decimal value.
std::string PrintableText(const uint8_t* data, std::size_t size);

} // namespace orvel
