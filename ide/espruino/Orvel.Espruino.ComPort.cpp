/*
 * Opens a terminal device in raw mode, reads it on a thread of its own and writes to it from the
 * caller's thread. Open checks and sets up the device, then starts ReadLoop, which passes each
 * piece read to Deliver; that calls the handler through the queue, or directly when none is set.
 * Close wakes the reader through a pipe and joins it, so it must not run on the reading thread.
 * The handler and the queue are each guarded by a mutex, since both threads use them.
 */
#include "Orvel.Espruino.ComPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvel {

namespace {

std::string SystemError(int err) { return std::strerror(err); }

// A rate not listed here falls back to 9600.
speed_t SpeedOf(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

} // namespace

TComPort::TComPort() = default;

TComPort::~TComPort() { Close(); }

void TComPort::SetQueue(TQueue queue) {
    std::lock_guard lock(queueLock_);
    queue_ = std::move(queue);
}

void TComPort::SetOnRxChar(TRxHandler handler) {
    std::lock_guard lock(receiver_->Lock);
    receiver_->Handler = std::move(handler);
}

void TComPort::Open() {
    Close();
    const std::string name = Port;
    struct stat st{};
    if (name.empty()) throw EComPort("No serial port is set.");
    if (::stat(name.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT) throw EComPort("The serial port " + name + " does not exist.");
        throw EComPort("Cannot open the serial port " + name + ": " + SystemError(err));
    }
    // Checked before opening, so a regular file is refused without being touched; isatty below
    // then rules out character devices that are not terminals.
    if (!S_ISCHR(st.st_mode)) throw EComPort(name + " is not a serial device.");
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK avoids waiting
    // for a carrier and lets WriteStr see a full buffer as EAGAIN. O_CLOEXEC keeps child processes
    // from inheriting the port.
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EComPort("Cannot open the serial port " + name + ": " + SystemError(errno));
    // Callers build the message before this runs, so the close cannot change the errno they
    // report. fd_ is not set until the setup has succeeded, so after a failure Connected() stays
    // false.
    auto fail = [&](const std::string& text) {
        ::close(fd);
        throw EComPort(text);
    };
    if (!::isatty(fd)) fail(name + " is not a serial device.");
    // Another program of ours talking to the same board would mix the texts.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        fail("Cannot open the serial port " + name + ": " +
             (err == EWOULDBLOCK ? std::string("it is in use by another program") : SystemError(err)));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) fail("Cannot open the serial port " + name + ": " + SystemError(errno));
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, SpeedOf(BaudRate));
    ::cfsetospeed(&tio, SpeedOf(BaudRate));
    // CS7 and CS8 are values within the CSIZE bits, so the old size must be cleared before the new
    // one is set.
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    tio.c_cflag |= (DataBits == 7 ? CS7 : CS8) | (StopBits == 2 ? CSTOPB : 0) | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) fail("Cannot set up the serial port " + name + ": " + SystemError(errno));
    // Last of the steps that can call fail, which closes only the device and not the pipe.
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) fail("Cannot open the serial port " + name + ": " + SystemError(errno));
    fd_ = fd;
    openName_ = name;
    lastReceived_ = 0;
    reader_ = std::thread([this, fd, stop = stopPipe_[0]] { ReadLoop(fd, stop); });
}

void TComPort::Close() {
    if (fd_ < 0) return;
    char c = 0;
    // The byte wakes the reader, whose poll has no timeout. Descriptors are closed only after the
    // join, as their numbers could otherwise be reused while the reader still polls them.
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
    if (reader_.joinable()) reader_.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
    ::close(fd_);
    fd_ = -1;
}

void TComPort::ReadLoop(int fd, int stopFd) {
    char buffer[512];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the data, so Close takes effect even while characters keep coming.
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                lastReceived_ = Now();
                Deliver(std::string(buffer, static_cast<size_t>(got)));
                continue;
            }
            // Only these errors are worth another round. A read of 0 bytes after POLLIN, or
            // another error, falls through and is treated as a lost device.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        }
        // The device went away (unplugged, or the far end of a pseudo-terminal
        // closed): wait for Close instead of spinning.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL | POLLIN)) {
            pollfd stop{stopFd, POLLIN, 0};
            while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {}
            return;
        }
    }
}

// The queued call holds only a weak pointer, so it does nothing once the port is gone.
void TComPort::Deliver(std::string text) {
    std::weak_ptr<TReceiver> weak = receiver_;
    auto call = [weak, text = std::move(text)] {
        auto receiver = weak.lock();
        if (!receiver) return;
        TRxHandler handler;
        {
            std::lock_guard lock(receiver->Lock);
            // Copied out so that the handler runs without the lock: it may itself call
            // SetOnRxChar, as TBoardManager does at the end of a probe, and would otherwise
            // deadlock.
            handler = receiver->Handler;
        }
        if (handler) handler(text);
    };
    TQueue queue;
    {
        std::lock_guard lock(queueLock_);
        queue = queue_;
    }
    if (queue) queue(std::move(call));
    else call();
}

// A write may take only part of the text, so the rest is tried again until none is left. On a
// false return some of the text may already be sent. The wait for room is limited to 100 ms so
// that cancel is checked again soon.
bool TComPort::WriteStr(std::string_view text, const std::atomic<bool>* cancel) {
    const int fd = fd_;
    if (fd < 0) throw EComPort("The serial port " + Port + " is not open.");
    const std::string& name = openName_;
    while (!text.empty()) {
        if (cancel && *cancel) return false;
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // A board that reads nothing must not keep Cancel from working.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        throw EComPort("Writing to the serial port " + name + " failed: " + SystemError(errno));
    }
    return true;
}

void TComPort::Drain() {
    if (fd_ >= 0) ::tcdrain(fd_);
}

// Turns the tick count stored by Now() back into a time point; the 0 set by Open becomes the
// clock's epoch.
std::chrono::steady_clock::time_point TComPort::LastReceived() const noexcept {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastReceived_.load()));
}

} // namespace orvel
