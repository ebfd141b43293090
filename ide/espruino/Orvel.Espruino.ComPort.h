// The environment's one serial port to Espruino boards: 9600 baud, 8 data
// bits, 1 stop bit, no parity or flow control. Received characters are read
// on a thread of the port's own and handed to the receiver on the main
// thread through the queue the owner sets.
//
// Only terminal devices are opened: a mistyped name must not become a
// regular file that the upload writes into.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "zodBase.h"

namespace orvel {

class EComPort : public zod::Exception {
public:
    explicit EComPort(const std::string& message) : zod::Exception(zod::UnicodeString::fromUtf8(message)) {}
};

class TComPort {
public:
    using TQueue = std::function<void(std::function<void()>)>;
    using TRxHandler = std::function<void(const std::string& text)>;

    TComPort();
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // The device, such as "/dev/ttyACM0"; takes effect at the next Open.
    std::string Port = "/dev/ttyACM0";
    int BaudRate = 9600;
    int DataBits = 8;
    int StopBits = 1;

    // How received characters reach the main thread; without a queue the
    // receiver is called on the port's reading thread.
    void SetQueue(TQueue queue);
    // The receiver of characters (none: they are dropped). A receiver
    // removed here is not called again, also not by calls already queued.
    void SetOnRxChar(TRxHandler handler);

    // Raises EComPort naming the port: missing, not a terminal device, busy,
    // or the system's error. Opening an open port reopens it.
    void Open();
    void Close();
    bool Connected() const noexcept { return fd_ >= 0; }

    // Writes all of the text (any thread). False when cancel was set before
    // everything was out; raises EComPort on a write error.
    bool WriteStr(std::string_view text, const std::atomic<bool>* cancel = nullptr);
    // Waits until what was written has left the device.
    void Drain();
    // When the last characters arrived (the epoch when none did since Open).
    std::chrono::steady_clock::time_point LastReceived() const noexcept;

private:
    struct TReceiver {
        std::mutex Lock;
        TRxHandler Handler;
    };
    void ReadLoop(int fd, int stopFd);
    void Deliver(std::string text);

    int fd_ = -1;
    std::string openName_;
    int stopPipe_[2] = {-1, -1};
    std::thread reader_;
    std::mutex queueLock_;
    TQueue queue_;
    std::shared_ptr<TReceiver> receiver_ = std::make_shared<TReceiver>();
    std::atomic<int64_t> lastReceived_{0};
};

} // namespace orvel
