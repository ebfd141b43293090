/*
 * Moves bytes between a socket and its callers, first as plain HTTP text and, once FIsWebsocket is
 * set, as RFC 6455 frames. Incoming data goes from Fill into FBuffer, is cut into frames by
 * ReadFrame, joined into messages by ReadMessage and queued in FRecords for ReadMessageRecord.
 * Outgoing data is masked and sent by WriteFrame under FWriteLock alone, so a sender need not wait
 * for a reader that holds FLock. Where locks nest, the order is FLock, FWriteLock, FReadLock. Code
 * that has to end a blocked call aborts the socket before it waits for a lock.
 */
#include "IdIOHandlerWebsocket.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace orvel {

namespace {

// Smallest amount of room Fill offers for one receive, and the offset from which Consume starts to
// consider moving the buffer.
constexpr std::size_t ChunkSize = 64 * 1024;
// Bytes of the frame buffer an error message quotes.
constexpr std::size_t QuotedBytes = 256;
// What the closing side reads and drops at most while it waits for the peer's answer.
constexpr std::size_t MaxDrainBytes = 1u << 20;

int opcodeOf(TWSDataCode code) {
    switch (code) {
    case wdcContinuation: return 0;
    case wdcText: return 1;
    case wdcBinary: return 2;
    case wdcClose: return 8;
    case wdcPing: return 9;
    case wdcPong: return 10;
    // A value without an opcode gives -1, which WriteFrame turns into an exception before any byte
    // is sent.
    default: return -1;
    }
}

TWSDataCode dataCodeOf(int opcode) {
    switch (opcode) {
    case 0: return wdcContinuation;
    case 1: return wdcText;
    case 2: return wdcBinary;
    case 8: return wdcClose;
    case 9: return wdcPing;
    case 10: return wdcPong;
    // The opcodes RFC 6455 reserves, 3 to 7 and 11 to 15, end here; ReadFrame fails the connection
    // on wdcNone.
    default: return wdcNone;
    }
}

// Two bytes are enough up to 0x7FF, and quoteBytes passes single byte values only. For example
// 0xE9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Bytes as text for messages: control and non-printing bytes as "#" and their value.
std::string quoteBytes(const uint8_t* data, std::size_t size, bool stopAtZero) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == 0 && stopAtZero) break;
        // The space counts as non-printing too, so the bytes of "A B" and a line feed come out as
        // "A#32B#10". Bytes from 161 up are shown as the character with that code.
        if (b <= 32 || (b >= 127 && b <= 160))
            out += "#" + std::to_string(b);
        else
            appendUtf8(out, b);
    }
    return out;
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        // A sequence cut off at the end is invalid. A fragment may end in the middle of a
        // character, so ReadMessage runs this check on the joined message and not on each
        // fragment.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The length bits alone admit too much, so the decoded value is checked against its
        // length. C0 80 decodes to 0, which needs one byte, and is refused as overlong; ED A0 80
        // decodes to 0xD800, a surrogate. E2 82 AC gives 0x20AC and passes.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Status codes a peer may send in a close frame (RFC 6455 7.4): the defined
// ones that may appear on the wire, and those of libraries and applications.
bool isValidCloseCode(uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    // 1004, 1005, 1006 and 1015 are left out: RFC 6455 reserves them, and the last three only
    // describe a close locally and must not be sent in a frame.
    switch (code) {
    case 1000: case 1001: case 1002: case 1003: case 1007: case 1008: case 1009: case 1010: case 1011:
    case 1012: case 1013: case 1014:
        return true;
    default:
        return false;
    }
}

// Masking keys must be unpredictable to the network (RFC 6455 10.3): the kernel's generator.
void randomBytes(uint8_t* out, std::size_t n) {
    while (n > 0) {
        // getrandom may be interrupted by a signal or return fewer bytes than asked, hence the
        // loop. On any other error it throws, so no frame goes out with a predictable key.
        ssize_t got = ::getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw ESocketError(u"No random source for the masking key");
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
}

} // namespace

std::string PrintableText(const uint8_t* data, std::size_t size) { return quoteBytes(data, size, true); }

TIdIOHandlerWebsocket::~TIdIOHandlerWebsocket() {
    // The abort comes first because a reader holds FLock while it waits on the socket; without it
    // the next line could wait as long as that read. Taking FReadLock also waits for a thread that
    // is still inside Readable.
    FSocket.Abort();
    std::lock_guard<std::recursive_mutex> guard(FLock);
    std::lock_guard<std::mutex> writeGuard(FWriteLock);
    std::lock_guard<std::mutex> readGuard(FReadLock);
    FSocket.Close();
}

void TIdIOHandlerWebsocket::Open(const std::string& host, uint16_t port, int connectTimeoutMs) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FAborted) throw ENotConnected(u"Not Connected");
    {
        // Writers are kept out while the socket is being connected. FBroken is cleared only after
        // Connect has succeeded, so a failed attempt leaves it as it was.
        std::lock_guard<std::mutex> writeGuard(FWriteLock);
        FSocket.Connect(host, port, connectTimeoutMs);
        FBroken = false;
    }
    FSocket.SetNoDelay(true);
    // An abort that came while connecting finds the socket open now.
    if (FAborted) FSocket.Abort();
}

void TIdIOHandlerWebsocket::CloseSocket() noexcept {
    // Wakes a reader or writer on another thread, so that it gives up the locks needed below.
    FSocket.Abort();
    std::lock_guard<std::recursive_mutex> guard(FLock);
    std::lock_guard<std::mutex> writeGuard(FWriteLock);
    FSocket.Close();
}

void TIdIOHandlerWebsocket::Abort() noexcept {
    // The flag is set before the socket is aborted: an Open running at the same time either sees
    // it in its last check or has its open socket ended here. No lock is taken, so a blocked
    // thread cannot delay the call.
    FAborted = true;
    FSocket.Abort();
}

// Without the handler lock: it is asked from other threads while a message is read.
bool TIdIOHandlerWebsocket::Connected() {
    return FSocket.IsOpen() && !FSocket.ClosedGracefully() && !FBroken && !FAborted;
}

void TIdIOHandlerWebsocket::SetSendTimeout(int ms) { FSocket.SetSendTimeout(ms); }

void TIdIOHandlerWebsocket::ResetState() {
    // Prepares the handler for another connection and its HTTP phase. FAborted is not touched, so
    // an aborted handler still refuses to open; FBroken is cleared by Open.
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FBuffer.clear();
    FBufferPos = 0;
    FRecords.clear();
    FIsWebsocket = false;
    FCloseCode = 0;
    FCloseReason.clear();
    FCloseReceived = false;
    FCloseSent = false;
    FLastActivity = 0;
    FDeadline = {};
}

// ---------------------------------------------------------------------------
// Buffer

int TIdIOHandlerWebsocket::WaitTime() const {
    // A default time point means that no deadline is set. Otherwise the shorter of the two limits
    // counts: with a read timeout of 5000 and 1200 ms left the result is 1200. A negative read
    // timeout sets no limit of its own, so the time left is used; a passed deadline gives 0.
    if (FDeadline == std::chrono::steady_clock::time_point{}) return FReadTimeout;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now());
    long long ms = std::max<long long>(0, left.count());
    return static_cast<int>(FReadTimeout < 0 ? ms : std::min<long long>(ms, FReadTimeout));
}

std::size_t TIdIOHandlerWebsocket::Fill(int timeoutMs, std::size_t wanted) {
    // The deadline is checked on each call, even when data keeps arriving, so a peer sending one
    // byte at a time cannot stretch a message by renewing the read timeout.
    if (FDeadline != std::chrono::steady_clock::time_point{}) {
        if (std::chrono::steady_clock::now() >= FDeadline)
            throw EReadTimeout(u"No data to read. The time for the whole message or answer ran out.");
        int left = WaitTime();
        timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
    }
    // Room grows with what is still wanted but stays between 64 KiB and 1 MiB per receive. A frame
    // that announces 500 MiB therefore does not get that much memory before its bytes arrive.
    std::size_t chunk = std::clamp<std::size_t>(wanted, ChunkSize, 16 * ChunkSize);
    std::size_t old = FBuffer.size();
    FBuffer.resize(old + chunk);
    std::size_t got = 0;
    try {
        got = FSocket.ReceiveSome(FBuffer.data() + old, chunk, timeoutMs);
    } catch (...) {
        // Takes back the unused room; otherwise the zero bytes added by the resize would count as
        // received data.
        FBuffer.resize(old);
        throw;
    }
    FBuffer.resize(old + got);
    return got;
}

void TIdIOHandlerWebsocket::EnsureBuffered(std::size_t n) {
    // Inside a frame an empty receive is an error, while ReadFrame accepts one before the first
    // byte of a message. Bytes already buffered stay there when this throws.
    while (Buffered() < n)
        if (Fill(FReadTimeout, n - Buffered()) == 0) throw EReadTimeout(u"No data to read.");
}

void TIdIOHandlerWebsocket::Consume(std::size_t n) noexcept {
    // Advances an offset instead of erasing for every frame. The rest is moved to the front only
    // when the used part is at least 64 KiB and half of the buffer: at 100000 of 200000 bytes it
    // moves, at 70000 of 200000 it does not. Each move thus copies no more bytes than were
    // consumed. Callers must have buffered n bytes, and pointers into the buffer do not survive
    // the call.
    FBufferPos += n;
    if (FBufferPos == FBuffer.size()) {
        FBuffer.clear();
        FBufferPos = 0;
    } else if (FBufferPos >= ChunkSize && FBufferPos * 2 >= FBuffer.size()) {
        FBuffer.erase(0, FBufferPos);
        FBufferPos = 0;
    }
}

std::string TIdIOHandlerWebsocket::BufferText() const {
    auto* p = reinterpret_cast<const uint8_t*>(FBuffer.data()) + FBufferPos;
    std::size_t n = std::min(Buffered(), QuotedBytes);
    std::string text = quoteBytes(p, n, false);
    if (Buffered() > n) text += "...";
    return text;
}

bool TIdIOHandlerWebsocket::HasData() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return Buffered() > 0 || !FRecords.empty();
}

bool TIdIOHandlerWebsocket::Readable(int timeoutMs) {
    {
        // Only tries the lock, so a caller is not held up by a message being read on another
        // thread. If the lock is taken, the buffer is not looked at and the socket decides.
        std::unique_lock<std::recursive_mutex> guard(FLock, std::try_to_lock);
        if (guard.owns_lock() && Buffered() > 0) return true;
    }
    // One thread at a time waits here; a second one gets false at once instead of queueing up.
    // FLock has been released by now, so the wait does not block readers.
    std::unique_lock<std::mutex> readGuard(FReadLock, std::try_to_lock);
    if (!readGuard.owns_lock()) return false;
    return FSocket.WaitReadable(timeoutMs);
}

// ---------------------------------------------------------------------------
// HTTP phase

std::string TIdIOHandlerWebsocket::ReadLn(std::size_t maxLength) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Offset up to which the unread bytes are known to hold no line feed, so a line arriving in
    // pieces is not searched from its start each time. The view is built anew on every turn
    // because Fill may move the buffer.
    std::size_t scanned = 0;
    for (;;) {
        std::string_view view(FBuffer.data() + FBufferPos, Buffered());
        std::size_t eol = view.find('\n', scanned);
        if (eol != std::string_view::npos) {
            std::string line(view.substr(0, eol));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Bytes behind the line feed stay buffered, so frames that arrive together with the
            // end of the HTTP answer are still there for ReadFrame.
            Consume(eol + 1);
            return line;
        }
        scanned = view.size();
        if (scanned > maxLength) throw ESocketHandleError(u"Line too long in the server's answer");
        if (Fill(FReadTimeout, ChunkSize) == 0) throw EReadTimeout(u"No data to read.");
    }
}

void TIdIOHandlerWebsocket::WriteDirect(const void* data, std::size_t size) {
    // The same call serves both phases: raw bytes before the upgrade, one binary frame after it.
    if (FIsWebsocket) {
        WriteFrame(data, size, wdcBinary);
        return;
    }
    std::lock_guard<std::mutex> guard(FWriteLock);
    FSocket.SendAll(data, size);
}

// ---------------------------------------------------------------------------
// Writes

void TIdIOHandlerWebsocket::WriteUtf8(std::string_view utf8) {
    if (FIsWebsocket) {
        WriteFrame(utf8.data(), utf8.size(), wdcText);
        return;
    }
    std::lock_guard<std::mutex> guard(FWriteLock);
    FSocket.SendAll(utf8.data(), utf8.size());
}

void TIdIOHandlerWebsocket::Write(const zod::UnicodeString& text) { WriteUtf8(text.toUtf8()); }

void TIdIOHandlerWebsocket::WriteLn(const zod::UnicodeString& text) { WriteUtf8(text.toUtf8() + "\r\n"); }

void TIdIOHandlerWebsocket::Write(const std::vector<zod::UnicodeString>& lines) {
    // Joined first, so that after the upgrade all the lines form one text message and not one
    // message per line.
    std::string all;
    for (const auto& line : lines) all += line.toUtf8() + "\r\n";
    WriteUtf8(all);
}

void TIdIOHandlerWebsocket::WriteBytes(const void* data, std::size_t size) { WriteDirect(data, size); }

void TIdIOHandlerWebsocket::WriteFrame(const void* payload, std::size_t size, TWSDataCode code) {
    // Held until the frame is sent, so frames from several threads, such as a message and the pong
    // sent by the reader, cannot mix on the wire. The mutex is not recursive: a caller must not
    // hold it already.
    std::lock_guard<std::mutex> guard(FWriteLock);
    Touch();
    int opcode = opcodeOf(code);
    if (opcode < 0) throw ESocketError(zod::UnicodeString("Unsupported data code: " + std::to_string(code)));

    std::string frame;
    // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of masking key.
    frame.reserve(size + 14);
    // 0x80 marks the final fragment, as each message is sent in a single frame; a text frame
    // starts with 0x81.
    frame.push_back(static_cast<char>(0x80 | opcode));
    // The high bit of the second byte says that the payload is masked, which RFC 6455 demands of
    // clients. Up to 125 the length fits in that byte; 300 bytes give 0xFE 0x01 0x2C, and from
    // 65536 on eight length bytes follow, highest first.
    if (size <= 125) {
        frame.push_back(static_cast<char>(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((uint64_t(size) >> shift) & 0xFF));
    }
    uint8_t key[4];
    randomBytes(key, 4);
    frame.append(reinterpret_cast<const char*>(key), 4);
    std::size_t start = frame.size();
    frame.append(static_cast<const char*>(payload), size);
    // The four key bytes repeat over the payload, so byte 5 is combined with key[1]. Only the copy
    // in the frame changes, not the caller's data.
    for (std::size_t i = 0; i < size; ++i) frame[start + i] = static_cast<char>(frame[start + i] ^ key[i & 3]);

    try {
        FSocket.SendAll(frame.data(), frame.size());
    } catch (...) {
        // Part of a frame may be out: nothing more can be sent. The reader,
        // woken by the abort, closes the socket.
        FBroken = true;
        FSocket.Abort();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Reads

void TIdIOHandlerWebsocket::FailConnection(uint16_t status, const std::string& message) {
    // RFC 6455 7.1.7: tell the peer why, when it can still hear it, then drop the connection.
    if (FSocket.IsOpen() && !FCloseSent) {
        // Set before the attempt, so that no second close frame follows if this one fails. A send
        // error is dropped because the caller is to get the original failure, thrown below. Status
        // 1002 goes out as 0x03 0xEA.
        FCloseSent = true;
        FCloseCode = status;
        uint8_t body[2] = {static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status & 0xFF)};
        try {
            WriteFrame(body, 2, wdcClose);
        } catch (...) {
        }
    }
    // Needs FLock held and FWriteLock free, since MarkClosed takes the latter. Callers build their
    // message first, because this call clears the buffer that BufferText quotes.
    MarkClosed();
    throw EIdWebSocketHandleError(zod::UnicodeString(message));
}

void TIdIOHandlerWebsocket::Fail(uint16_t status, const std::string& message) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FailConnection(status, message);
}

void TIdIOHandlerWebsocket::MarkClosed() noexcept {
    // Ends a send that is blocked on another thread, which would otherwise keep FWriteLock. Only
    // the unread bytes are dropped below; messages already in FRecords can still be fetched.
    FSocket.Abort();
    {
        std::lock_guard<std::mutex> writeGuard(FWriteLock);
        FSocket.Close();
    }
    FBuffer.clear();
    FBufferPos = 0;
}

bool TIdIOHandlerWebsocket::ReadFrame(TFrame& frame, uint64_t limit, bool insideMessage) {
    // False means that nothing arrived before a new message, which is the normal idle case. Once a
    // byte of a frame is there, or a message has begun, missing data raises EReadTimeout instead.
    if (Buffered() == 0) {
        Fill(FReadTimeout, ChunkSize);
        if (Buffered() == 0) {
            // The next fragment of a begun message is awaited like the rest of a frame.
            if (insideMessage) throw EReadTimeout(u"No data to read.");
            return false;
        }
    }
    // Set by the first frame only, so that all fragments and the control frames between them share
    // one time limit. A timeout of zero or less counts as 1 ms.
    if (FDeadline == std::chrono::steady_clock::time_point{})
        FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(1, FMessageTimeout));
    Touch();
    // The header is only looked at until the checks are through, so that the error messages can
    // still quote it from the buffer.
    EnsureBuffered(2);
    uint8_t b0 = BufferedByte(0), b1 = BufferedByte(1);
    frame.Fin = (b0 & 0x80) != 0;
    int opcode = b0 & 0x0F;
    frame.Code = dataCodeOf(opcode);
    if (frame.Code == wdcNone)
        FailConnection(wscProtocolError,
                       "Unsupported data code: " + std::to_string(opcode) + ". Buffer = " + BufferText());
    // No extension is ever negotiated, so no reserved bit may be set.
    if (b0 & 0x70) FailConnection(wscProtocolError, "Reserved bits set without a negotiated extension. Buffer = " + BufferText());
    if (b1 & 0x80)
        FailConnection(wscProtocolError,
                       "Mask supplied but mask is not allowed for servers when sending data to clients. Buffer = " +
                           BufferText());
    std::size_t header = 2;
    uint64_t length = b1 & 0x7F;
    // 126 and 127 are not lengths but announce two or eight length bytes. With 126 followed by
    // 0x01 0x2C the payload has 300 bytes.
    if (length == 126) {
        header = 4;
        EnsureBuffered(header);
        length = (uint64_t(BufferedByte(2)) << 8) | BufferedByte(3);
    } else if (length == 127) {
        header = 10;
        EnsureBuffered(header);
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | BufferedByte(i);
        if (length == 0 || (length >> 63) != 0)
            FailConnection(wscProtocolError, "Invalid frame length. Buffer = " + BufferText());
    }
    bool control = frame.Code == wdcClose || frame.Code == wdcPing || frame.Code == wdcPong;
    if (control && (!frame.Fin || length > 125))
        FailConnection(wscProtocolError, "Invalid control frame: fragmented or longer than 125 bytes");
    // Checked before the payload is awaited, so an oversized frame is refused from its header
    // alone.
    if (length > limit)
        FailConnection(wscMessageTooBig, "Message too big: " + std::to_string(length) + " bytes in a frame, " +
                                             std::to_string(limit) + " bytes allowed");
    Consume(header);
    // May move the buffer, so the payload pointer is taken only after it.
    EnsureBuffered(static_cast<std::size_t>(length));
    auto* p = reinterpret_cast<const uint8_t*>(FBuffer.data()) + FBufferPos;
    frame.Payload.assign(p, p + length);
    Consume(static_cast<std::size_t>(length));
    return true;
}

void TIdIOHandlerWebsocket::ReadMessage(TWSMessageRecord& record) {
    // The message's time limit starts with its first byte and ends with it.
    struct TDeadlineScope {
        std::chrono::steady_clock::time_point& Deadline;
        ~TDeadlineScope() { Deadline = {}; }
    } deadlineScope{FDeadline};
    // Drops a deadline left from earlier use; ReadFrame starts a new one with the first byte. The
    // scope object above clears that one on every way out, exceptions included.
    FDeadline = {};
    zod::TBytes message;
    TWSDataCode current = wdcNone;
    // A text or binary message whose last fragment is still to come.
    bool open = false;
    for (;;) {
        TFrame frame;
        // The size limit holds for the joined message: with 1000 bytes allowed and 600 collected,
        // the next frame may bring 400. The min keeps the unsigned subtraction from wrapping.
        uint64_t limit = open ? FMaxMessageSize - std::min<uint64_t>(FMaxMessageSize, message.size()) : FMaxMessageSize;
        if (!ReadFrame(frame, limit, open)) break;
        switch (frame.Code) {
        case wdcContinuation:
            if (!open)
                FailConnection(wscProtocolError, "Invalid frame continuation. Data = " +
                                                     PrintableText(frame.Payload.data(), frame.Payload.size()));
            message.insert(message.end(), frame.Payload.begin(), frame.Payload.end());
            open = !frame.Fin;
            break;
        case wdcText:
        case wdcBinary:
            if (open)
                FailConnection(wscProtocolError,
                               "Invalid frame: specified data code only allowed for the first frame. Data = " +
                                   PrintableText(frame.Payload.data(), frame.Payload.size()));
            message = std::move(frame.Payload);
            current = frame.Code;
            open = !frame.Fin;
            break;
        case wdcPing:
            // Answered at once with the same payload, even between fragments. Text "He", a ping
            // and the final continuation "llo" send one pong and give the single record "Hello";
            // the ping becomes a record of its own only outside a message.
            WriteFrame(frame.Payload.data(), frame.Payload.size(), wdcPong);
            if (!open) current = wdcPing;
            break;
        case wdcPong:
            if (!open) current = wdcPong;
            break;
        case wdcClose: {
            // RFC 6455 5.5.1, 7.4: no payload, or a valid status and UTF-8 text.
            const zod::TBytes& p = frame.Payload;
            if (p.size() == 1) FailConnection(wscProtocolError, "Invalid close frame: a payload of one byte");
            uint16_t code = p.size() >= 2 ? uint16_t(p[0] << 8 | p[1]) : uint16_t(wscNormal);
            if (p.size() >= 2 && !isValidCloseCode(code))
                FailConnection(wscProtocolError, "Invalid close status code: " + std::to_string(code));
            if (p.size() > 2 && !isValidUtf8(p.data() + 2, p.size() - 2))
                FailConnection(wscProtocolError, "Invalid UTF-8 in the close reason");
            // Stored before Close, which sees FCloseReceived, answers with a normal close and does
            // not wait for more. Fragments collected so far are discarded, and the caller gets an
            // empty record.
            FCloseCode = code;
            if (p.size() > 2) FCloseReason.assign(reinterpret_cast<const char*>(p.data()) + 2, p.size() - 2);
            FCloseReceived = true;
            Close();
            record = {};
            return;
        }
        default:
            break;
        }
        // Control frames may come between the fragments of a message (RFC 6455 5.4).
        if (!open) break;
    }
    if (current == wdcText && !isValidUtf8(message.data(), message.size()))
        FailConnection(wscInvalidData, "Invalid UTF-8 in a text message");
    record.DataCode = current;
    if (current == wdcText || current == wdcBinary)
        record.Payload = std::move(message);
    else if (current == wdcPing || current == wdcPong)
        record.Payload.assign(1, static_cast<uint8_t>(current));
    else
        record = {};
}

void TIdIOHandlerWebsocket::ReadDataFromSource() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!FIsWebsocket) {
        // In the HTTP phase bytes are only added to FBuffer and no record is made;
        // ReadMessageRecord then returns an empty one.
        Fill(FReadTimeout, ChunkSize);
        return;
    }
    try {
        TWSMessageRecord record;
        ReadMessage(record);
        // A record is queued even when nothing arrived or the peer closed, so ReadMessageRecord
        // returns after one read instead of looping for a message.
        FRecords.push_back(std::move(record));
    } catch (...) {
        // Whatever broke the read, this connection cannot be read any further.
        MarkClosed();
        throw;
    }
}

TWSMessageRecord TIdIOHandlerWebsocket::ReadMessageRecord() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FRecords.empty()) ReadDataFromSource();
    if (FRecords.empty()) return {};
    TWSMessageRecord record = std::move(FRecords.front());
    FRecords.pop_front();
    return record;
}

void TIdIOHandlerWebsocket::Close() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The closing handshake is tried only on a socket that still looks usable; in all other cases
    // the connection is just dropped.
    if (FSocket.IsOpen() && !FSocket.ClosedGracefully() && FSocket.PendingError() == 0 && FIsWebsocket) {
        try {
            if (!FCloseSent) {
                FCloseSent = true;
                std::string body;
                // An answer to the peer's close carries the normal status without a reason. When
                // this side starts, FCloseCode is used, and an unset 0 is raised to the normal
                // status.
                uint16_t code = FCloseReceived ? uint16_t(wscNormal) : std::max<uint16_t>(FCloseCode, wscNormal);
                body.push_back(static_cast<char>(code >> 8));
                body.push_back(static_cast<char>(code & 0xFF));
                if (!FCloseReceived) body += FCloseReason;
                // A close frame holds at most 125 bytes; the reason is cut at a character boundary.
                if (body.size() > 125) {
                    // body[n] is the first byte to be cut off; while it continues a character, the
                    // cut moves back. If a three-byte character starts at 124, n goes from 125 to
                    // 124 and the whole character is left out. The two status bytes are always
                    // kept.
                    std::size_t n = 125;
                    while (n > 2 && (static_cast<uint8_t>(body[n]) & 0xC0) == 0x80) --n;
                    body.resize(n);
                }
                WriteFrame(body.data(), body.size(), wdcClose);
            }
            if (!FCloseReceived) {
                // Set although no answer has been read yet, so that another Close does not wait
                // again.
                FCloseReceived = true;
                // Drop what comes until the peer's answer has passed; bounded so a
                // peer that keeps sending cannot hold the close.
                char sink[4096];
                std::size_t drained = 0;
                while (drained < MaxDrainBytes) {
                    std::size_t n = FSocket.ReceiveSome(sink, sizeof sink, 1000);
                    if (n == 0) break;
                    drained += n;
                }
            }
        } catch (...) {
        }
    }
    // Cleared only after the close frame is out, since it was sent in the websocket phase; from
    // here on the write methods no longer build frames.
    FIsWebsocket = false;
    FSocket.Abort();
    std::lock_guard<std::mutex> writeGuard(FWriteLock);
    FSocket.Close();
}

} // namespace orvel
