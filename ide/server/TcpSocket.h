// A blocking TCP client socket with timeouts, and the socket errors the
// websocket client reports.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "zodBase.h"

namespace orvel {

using zod::Exception;

// Every socket failure: resolving, connecting, sending, receiving.
ZOD_EXCEPTION(ESocketError, Exception);
// A protocol error on an open connection.
ZOD_EXCEPTION(ESocketHandleError, ESocketError);
// "Not Connected": the socket was never opened or is already closed here.
ZOD_EXCEPTION(ENotConnected, ESocketError);
// "Connection Closed Gracefully.": the peer ended the stream.
ZOD_EXCEPTION(EConnClosedGracefully, ESocketError);
// "No data to read.": a wait for bytes that must come ran out.
ZOD_EXCEPTION(EReadTimeout, ESocketError);

class TTcpSocket {
public:
    TTcpSocket() = default;
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;
    ~TTcpSocket() { Close(); }

    // Tries every address of the host; timeoutMs bounds each attempt (negative: the system's).
    void Connect(const std::string& host, uint16_t port, int timeoutMs);
    bool IsOpen() const noexcept { return FHandle >= 0; }
    // The peer has ended its side of the stream.
    bool ClosedGracefully() const noexcept { return FClosedGracefully; }
    void Close() noexcept;
    // From any thread: ends both directions, so a read or write in progress on
    // another thread returns at once; the descriptor stays until Close.
    void Abort() noexcept;
    int Handle() const noexcept { return FHandle; }

    void SetNoDelay(bool on);
    // 0 or negative: sends wait without limit.
    void SetSendTimeout(int timeoutMs);
    // The socket's pending error (0 when none).
    int PendingError() const noexcept;

    // Whether bytes (or the end of the stream) can be read within the time
    // (negative: no limit). False on a closed socket.
    bool WaitReadable(int timeoutMs) const noexcept;
    // Reads what has arrived, waiting at most timeoutMs for the first byte;
    // 0 when nothing came in time. The end of the stream raises EConnClosedGracefully.
    std::size_t ReceiveSome(void* buffer, std::size_t size, int timeoutMs);
    // Repeats until every byte is out; a send timeout or failure raises.
    void SendAll(const void* data, std::size_t size);

private:
    std::mutex FHandleLock;
    std::atomic<int> FHandle{-1};
    std::atomic<bool> FClosedGracefully{false};
};

} // namespace orvel
