/*
 * Opens, reads, writes and closes one TCP client connection over the POSIX socket calls. A
 * connection is made on a non-blocking descriptor so that poll can limit the wait, then switched
 * to blocking for the transfers. Reads poll before they receive, while sends rely on the kernel's
 * send timeout. The handle lock covers storing, closing and shutting down the descriptor, but
 * reads and writes do not take it, so a thread inside one must have ended before Close runs.
 */
#include "TcpSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvel {

namespace {

std::string systemText(int code) { return std::strerror(code); }

[[noreturn]] void raiseSocketError(const std::string& what, int code) {
    throw ESocketError(zod::UnicodeString("Socket Error # " + std::to_string(code) + ": " + what + ": " +
                                          systemText(code)));
}

// Connects one address within the time; returns the connected descriptor or -1 with errno set.
int connectOne(const addrinfo* ai, int timeoutMs) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) return -1;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    // A non-blocking connect normally reports EINPROGRESS; the outcome comes later, when the
    // descriptor polls as writable.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            ::close(fd);
            // Set after close, which may itself change errno.
            errno = ETIMEDOUT;
            return -1;
        }
        // Writable also covers a refused connection, so SO_ERROR has to tell success (0) from
        // failure.
        int err = 0;
        socklen_t len = sizeof err;
        if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        rc = err ? -1 : 0;
        if (err) errno = err;
    }
    if (rc != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    // Left non-blocking, a send into a full buffer would fail with EAGAIN at once, and SendAll
    // would report that as a timeout.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

void TTcpSocket::Connect(const std::string& host, uint16_t port, int timeoutMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0)
        throw ESocketError(zod::UnicodeString("Could not resolve host \"" + host + "\": " + gai_strerror(rc)));
    // Reported only if no address was tried; otherwise the last attempt's error replaces it.
    int lastError = ECONNREFUSED;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = connectOne(ai, timeoutMs);
        if (fd >= 0) {
            std::lock_guard<std::mutex> guard(FHandleLock);
            FHandle = fd;
            break;
        }
        lastError = errno;
    }
    ::freeaddrinfo(list);
    if (FHandle < 0) raiseSocketError("connecting to " + host + ":" + std::to_string(port), lastError);
    // Cleared for a reconnect: while it is set, ReceiveSome refuses to read.
    FClosedGracefully = false;
}

void TTcpSocket::Close() noexcept {
    std::lock_guard<std::mutex> guard(FHandleLock);
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
}

void TTcpSocket::Abort() noexcept {
    std::lock_guard<std::mutex> guard(FHandleLock);
    // Shutdown keeps the descriptor number taken, so a thread still using it cannot hit an
    // unrelated file that was given the same number.
    if (FHandle >= 0) ::shutdown(FHandle, SHUT_RDWR);
}

void TTcpSocket::SetNoDelay(bool on) {
    if (FHandle < 0) return;
    int v = on ? 1 : 0;
    ::setsockopt(FHandle, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

void TTcpSocket::SetSendTimeout(int timeoutMs) {
    if (FHandle < 0) return;
    timeval tv{};
    // A zero timeval means no limit to the kernel. 1500 ms becomes 1 s and 500000 µs.
    if (timeoutMs > 0) {
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
    }
    ::setsockopt(FHandle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int TTcpSocket::PendingError() const noexcept {
    if (FHandle < 0) return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

bool TTcpSocket::WaitReadable(int timeoutMs) const noexcept {
    if (FHandle < 0) return false;
    pollfd p{FHandle, POLLIN, 0};
    int rc;
    do rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

std::size_t TTcpSocket::ReceiveSome(void* buffer, std::size_t size, int timeoutMs) {
    if (FHandle < 0) throw ENotConnected(u"Not Connected");
    if (FClosedGracefully) throw EConnClosedGracefully(u"Connection Closed Gracefully.");
    if (!WaitReadable(timeoutMs)) return 0;
    ssize_t n;
    do n = ::recv(FHandle, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) raiseSocketError("receiving", errno);
    // A return of 0 is taken as the end of the stream, so size must be above 0: recv also returns
    // 0 for an empty buffer.
    if (n == 0) {
        FClosedGracefully = true;
        throw EConnClosedGracefully(u"Connection Closed Gracefully.");
    }
    return static_cast<std::size_t>(n);
}

void TTcpSocket::SendAll(const void* data, std::size_t size) {
    if (FHandle < 0) throw ENotConnected(u"Not Connected");
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default.
        ssize_t n = ::send(FHandle, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // On a blocking socket these codes mean that the send timeout ran out; part of the
            // data may already be sent.
            if (errno == EAGAIN || errno == EWOULDBLOCK) raiseSocketError("sending", ETIMEDOUT);
            raiseSocketError("sending", errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace orvel
