/*
 * Opens an HTTP connection, upgrades it to a WebSocket, and hands received messages to the user's
 * handlers on one dispatch thread shared by all clients. Upgrade connects if needed and runs the
 * handshake; after that the owner calls ProcessPendingFrames repeatedly, which reads messages and
 * queues them through AsyncDispatchEvent. The event state is held by shared pointer, so a queued
 * message can outlive its client and then does nothing. Counters in that state tell the poll how
 * far the handlers lag behind. The handshake takes the client lock first and the I/O handler's
 * lock second.
 */
#include "IdHTTPWebsocketClient.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <shared_mutex>

#include "ServerText.h"

namespace orvel {

// ---------------------------------------------------------------------------
// Dispatch thread

void TIdWebsocketQueueThread::Terminate() {
    // The base call comes before the signal, so a thread woken by it finds termination already
    // requested.
    TBaseActionQueueThread::Terminate();
    SignalEvent();
}

namespace {

// Owns the single dispatch thread. Instance and ShutDown change only under the exclusive lock;
// queueing to an existing thread needs just the shared one. ShutDown is never reset, so no thread
// is created again after a stop.
struct TDispatchHolder {
    std::shared_mutex Lock;
    std::unique_ptr<TIdWebsocketDispatchThread> Instance;
    bool ShutDown = false;

    ~TDispatchHolder() { Stop(); }

    // Can run more than once, for example by Shutdown and then by the destructor at program exit:
    // the second call finds Instance already moved out and has nothing to wait for.
    void Stop() {
        std::unique_ptr<TIdWebsocketDispatchThread> instance;
        {
            std::unique_lock<std::shared_mutex> guard(Lock);
            ShutDown = true;
            instance = std::move(Instance);
        }
        // Outside the lock: a procedure still running may try to dispatch.
        if (instance) instance->TerminateAndWait();
    }
};

TDispatchHolder& dispatchHolder() {
    static TDispatchHolder holder;
    return holder;
}

} // namespace

// Queues under the shared lock when the thread exists, so Stop cannot take the instance away in
// the middle of the call. Otherwise the thread is created on first use. After a shutdown the
// procedure is silently dropped.
void TIdWebsocketDispatchThread::Dispatch(std::function<void()> proc) {
    TDispatchHolder& h = dispatchHolder();
    {
        std::shared_lock<std::shared_mutex> guard(h.Lock);
        if (h.Instance) {
            h.Instance->Queue(std::move(proc));
            return;
        }
        if (h.ShutDown) return;
    }
    // Between releasing the shared lock and getting this one, another caller may have created the
    // thread or stopped it, so both conditions are tested again.
    std::unique_lock<std::shared_mutex> guard(h.Lock);
    if (h.ShutDown) return;
    if (!h.Instance) {
        h.Instance = std::make_unique<TIdWebsocketDispatchThread>();
        h.Instance->Start();
    }
    h.Instance->Queue(std::move(proc));
}

void TIdWebsocketDispatchThread::Shutdown() { dispatchHolder().Stop(); }

// ---------------------------------------------------------------------------
// Handshake helpers

namespace {

constexpr std::size_t MaxHeaderLine = 8192;
constexpr int MaxHeaderLines = 100;

// Every started group of 3 bytes gives 4 characters: 16 bytes give 4 * (18 / 3) = 24, 20 bytes
// give 28. EVP_EncodeBlock also writes a terminating zero, which lands on the string's own
// terminator and is not counted in n.
std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// 16 printable characters, base64-encoded.
std::string makeHandshakeKey() {
    unsigned char raw[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues from what it already has.
    while (got < sizeof raw) {
        ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ESocketError(u"No random source for the handshake key");
        }
        got += static_cast<std::size_t>(n);
    }
    // Maps each byte into 32..126, the printable ASCII range: 200 % 95 is 10, which gives 42, an
    // asterisk.
    for (auto& c : raw) c = static_cast<unsigned char>(32 + c % 95);
    return base64(raw, sizeof raw);
}

// Host as it goes into an address: IPv6 literals in brackets.
std::string hostForUrl(const std::string& host) {
    // Without brackets the colons of the literal would run into the port: "::1" becomes "[::1]",
    // and the caller appends ":80". A host that already starts with a bracket is left alone. The
    // search for a colon comes first, so front() is never called on an empty host.
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

// The resource goes into the request line: bytes that would end the line or
// the target are escaped rather than sent.
std::string escapeTarget(const std::string& resource) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : resource) {
        // A space becomes "%20" and a carriage return "%0D"; a two-byte UTF-8 character gives two
        // escapes. The percent sign itself passes through, so a resource that is already escaped
        // is not escaped twice.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Whether a comma-separated header value holds the token, ignoring case.
bool hasToken(const std::string& value, std::string_view token) {
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        if (LowerAscii(TrimAscii(std::string_view(value).substr(start, comma - start))) == token) return true;
        start = comma + 1;
    }
    return false;
}

// Holds the I/O handler's lock for a scope, so it is also released when a read or a handshake
// check throws. The handler must outlive the guard.
class THandlerLock {
public:
    explicit THandlerLock(TIdIOHandlerWebsocket& h) : FHandler(h) { FHandler.Lock(); }
    ~THandlerLock() { FHandler.Unlock(); }
    THandlerLock(const THandlerLock&) = delete;
    THandlerLock& operator=(const THandlerLock&) = delete;

private:
    TIdIOHandlerWebsocket& FHandler;
};

} // namespace

// Computes the answer the server must give for a handshake key: the key with the protocol's fixed
// suffix, hashed with SHA-1 and base64-encoded. The 20-byte digest gives 28 characters.
std::string WebsocketAcceptKey(std::string_view key) {
    std::string text = TrimAscii(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw ESocketError(u"SHA-1 is not available");
    return base64(digest, length);
}

// ---------------------------------------------------------------------------
// Client

TIdHTTPWebsocketClient::TIdHTTPWebsocketClient()
    : FIOHandler(std::make_unique<TIdIOHandlerWebsocket>()), FEvents(std::make_shared<TEvents>()) {}

// Queued messages may still refer to FEvents. They test Alive under its lock, so taking that lock
// here waits for a handler running on the dispatch thread, and messages that run later call
// nothing.
TIdHTTPWebsocketClient::~TIdHTTPWebsocketClient() {
    FEvents->Alive = false;
    {
        std::lock_guard<std::recursive_mutex> guard(FEvents->Lock);
        FEvents->Text = nullptr;
        FEvents->Binary = nullptr;
    }
    THandlerLock guard(*FIOHandler);
    FIOHandler->SetIsWebsocket(false);
    FIOHandler->CloseSocket();
}

// Without a connection the value is only stored; PerformUpgrade applies it once the handshake has
// succeeded.
void TIdHTTPWebsocketClient::SetWriteTimeout(int ms) {
    FWriteTimeout = ms;
    if (Connected()) FIOHandler->SetSendTimeout(ms);
}

// Handlers run with this lock held, so a call from another thread waits until the running handler
// is done.
void TIdHTTPWebsocketClient::SetOnTextMessage(TTextMessageEvent handler) {
    std::lock_guard<std::recursive_mutex> guard(FEvents->Lock);
    FEvents->Text = std::move(handler);
}

void TIdHTTPWebsocketClient::SetOnBinaryMessage(TBinaryMessageEvent handler) {
    std::lock_guard<std::recursive_mutex> guard(FEvents->Lock);
    FEvents->Binary = std::move(handler);
}

void TIdHTTPWebsocketClient::Connect() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FIOHandler->ResetState();
    FIOHandler->Open(FHost, FPort, FConnectTimeout);
}

// Does nothing on a connection that is already upgraded. FLock is recursive because Connect and
// PerformUpgrade take it again.
void TIdHTTPWebsocketClient::Upgrade() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!Connected()) Connect();
    if (!FIOHandler->IsWebsocket()) {
        std::string errorText;
        PerformUpgrade(true, errorText);
    }
}

// With raiseOnFailure false, only a refusal described in errorText is reported by the result. A
// malformed answer, too many header lines or a status of 400 and above throws in either case.
bool TIdHTTPWebsocketClient::PerformUpgrade(bool raiseOnFailure, std::string& errorText) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    {
        THandlerLock handlerGuard(*FIOHandler);
        errorText.clear();
        if (FIOHandler->IsWebsocket()) return true;
        FIOHandler->ResetState();

        std::string key = makeHandshakeKey();
        if (FIOHandler->ReadTimeout() < 5000) FIOHandler->SetReadTimeout(5000);
        // One deadline covers the whole handshake, so a server sending its answer in small pieces
        // cannot stretch it by restarting the read timeout. A zero or negative setting counts as 1
        // ms.
        FIOHandler->SetDeadline(std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(std::max(1, FHandshakeTimeout)));
        // Clears the deadline on every way out, exceptions included, and while the handler is
        // still locked, since it is destroyed before handlerGuard.
        struct TDeadlineScope {
            TIdIOHandlerWebsocket& Handler;
            ~TDeadlineScope() { Handler.ClearDeadline(); }
        } deadlineScope{*FIOHandler};

        std::string hostPort = hostForUrl(FHost) + ":" + std::to_string(FPort);
        std::string request = "GET /" + escapeTarget(FWSResourceName) + " HTTP/1.1\r\n" +
                              "Host: " + hostPort + "\r\n" +
                              "Connection: Upgrade\r\n"
                              "Upgrade:websocket\r\n"
                              "Sec-WebSocket-Key: " + key + "\r\n" +
                              "Sec-WebSocket-Version: 13\r\n"
                              "Cache-Control: no-cache\r\n"
                              "Pragma: no-cache\r\n"
                              "Origin: http://" + hostPort + "\r\n\r\n";
        FIOHandler->WriteDirect(request.data(), request.size());

        std::string statusLine = FIOHandler->ReadLn(MaxHeaderLine);
        int status = 0;
        std::string reason;
        {
            // "HTTP/1.1 101 Switching Protocols"
            std::size_t sp1 = statusLine.find(' ');
            // For "HTTP/1.1 101 Switching Protocols" sp1 is 8, the code is taken from 9 to 11 and
            // the reason from 12 on. A line ending right after the code is accepted with an empty
            // reason.
            bool valid = statusLine.rfind("HTTP/", 0) == 0 && sp1 != std::string::npos && sp1 + 4 <= statusLine.size();
            if (valid) {
                std::string code = statusLine.substr(sp1 + 1, 3);
                valid = std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); });
                if (valid) status = std::stoi(code);
                if (sp1 + 4 < statusLine.size()) reason = TrimAscii(statusLine.substr(sp1 + 4));
            }
            if (!valid)
                throw EIdWebSocketHandleError(
                    zod::UnicodeString("Invalid answer to the upgrade request: \"" + statusLine + "\""));
        }
        std::map<std::string, std::string> headers;
        // Ends at the empty line after the headers. Lines without a colon are skipped but still
        // count towards the limit.
        for (int count = 0;; ++count) {
            std::string line = FIOHandler->ReadLn(MaxHeaderLine);
            if (line.empty()) break;
            if (count >= MaxHeaderLines) throw EIdWebSocketHandleError(u"Too many header lines in the upgrade answer");
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = LowerAscii(TrimAscii(std::string_view(line).substr(0, colon)));
            std::string value = TrimAscii(std::string_view(line).substr(colon + 1));
            // Repeated headers are joined with commas: "Connection: keep-alive" followed by
            // "Connection: Upgrade" gives "keep-alive, Upgrade", which hasToken can search.
            auto [it, fresh] = headers.emplace(name, value);
            if (!fresh) it->second += ", " + value;
        }
        if (status >= 400) throw EHTTPProtocolError(zod::UnicodeString(statusLine), status);
        auto header = [&](const char* name) {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        };

        // The first failed check sets the error text. Only when all pass does the handler switch
        // to WebSocket mode, still under its lock.
        if (status != 101)
            errorText = "Error while upgrading: \"" + std::to_string(status) + ": " + reason + "\"";
        else if (!hasToken(header("connection"), "upgrade"))
            errorText = "Connection not upgraded: \"" + header("connection") + "\"";
        else if (LowerAscii(header("upgrade")) != "websocket")
            errorText = "Not upgraded to websocket: \"" + header("upgrade") + "\"";
        else if (LowerAscii(header("sec-websocket-accept")) != LowerAscii(WebsocketAcceptKey(key)))
            errorText = "Invalid key handshake";
        else
            FIOHandler->SetIsWebsocket(true);
    }
    if (errorText.empty()) {
        if (Connected()) FIOHandler->SetSendTimeout(FWriteTimeout);
        return true;
    }
    if (raiseOnFailure) throw EIdWebSocketHandleError(zod::UnicodeString(errorText));
    return false;
}

namespace {
// What one poll reads at most before it returns.
constexpr int PollMessages = 256;
constexpr auto PollTime = std::chrono::milliseconds(100);
} // namespace

// Returns true when a limit stopped it with more input waiting, so the caller should poll again
// soon; false when nothing is left to read or the connection is no longer a WebSocket.
bool TIdHTTPWebsocketClient::ProcessPendingFrames() {
    THandlerLock guard(*FIOHandler);
    auto until = std::chrono::steady_clock::now() + PollTime;
    for (int count = 0; FIOHandler->IsWebsocket(); ++count) {
        // Data the handler already holds is read even if the connection has ended; the socket is
        // asked only when there is none.
        if (!FIOHandler->HasData() && (!FIOHandler->Connected() || !FIOHandler->Readable(0))) break;
        if (count >= PollMessages || std::chrono::steady_clock::now() >= until) return true;
        // Checked before each read, so the message that reaches a limit is still taken and the
        // next one is refused.
        std::size_t pending = FEvents->PendingMessages.load(), bytes = FEvents->PendingBytes.load();
        if (pending >= FMaxPendingMessages || bytes >= FMaxPendingBytes)
            FIOHandler->Fail(wscPolicyViolation,
                             "Received messages are not handled fast enough: " + std::to_string(pending) +
                                 " messages (" + std::to_string(bytes) + " bytes) are waiting; the connection is closed");
        TWSMessageRecord record = FIOHandler->ReadMessageRecord();
        switch (record.DataCode) {
        case wdcText: {
            zod::UnicodeString text = zod::UnicodeString::fromUtf8(
                std::string_view(reinterpret_cast<const char*>(record.Payload.data()), record.Payload.size()));
            // Empty texts are dropped here, while empty binary messages are passed on.
            if (!text.empty()) AsyncDispatchEvent(text);
            break;
        }
        case wdcBinary:
            AsyncDispatchEvent(record.Payload);
            break;
        default:
            // Pings were answered while reading; pongs and the end of a close carry nothing.
            break;
        }
    }
    return false;
}

namespace {
// Counts a message as waiting from its queueing until its handler is done, or it is dropped.
struct TPendingMark {
    std::shared_ptr<void> Events;
    std::atomic<std::size_t>* Messages;
    std::atomic<std::size_t>* Bytes;
    std::size_t Size;
    TPendingMark(std::shared_ptr<void> events, std::atomic<std::size_t>& messages, std::atomic<std::size_t>& bytes,
                 std::size_t size)
        : Events(std::move(events)), Messages(&messages), Bytes(&bytes), Size(size) {
        ++*Messages;
        *Bytes += Size;
    }
    ~TPendingMark() {
        --*Messages;
        *Bytes -= Size;
    }
    TPendingMark(const TPendingMark&) = delete;
    TPendingMark& operator=(const TPendingMark&) = delete;
};
} // namespace

void TIdHTTPWebsocketClient::AsyncDispatchEvent(const zod::UnicodeString& text) {
    // The mark is shared because std::function needs a copyable callable: copies of the lambda
    // count as one message, and the last one to go lowers the counters. That also holds when
    // Dispatch drops the procedure. The size is in bytes at two per character, so 10 characters
    // count as 20.
    auto mark = std::make_shared<TPendingMark>(FEvents, FEvents->PendingMessages, FEvents->PendingBytes,
                                               static_cast<std::size_t>(text.length()) * 2);
    TIdWebsocketDispatchThread::Dispatch([events = FEvents, text, mark] {
        std::lock_guard<std::recursive_mutex> guard(events->Lock);
        if (events->Alive && events->Text) events->Text(text);
    });
}

void TIdHTTPWebsocketClient::AsyncDispatchEvent(const zod::TBytes& data) {
    {
        // Without a handler the data is neither copied nor counted. The lambda tests again, as the
        // handler may be removed while the message waits.
        std::lock_guard<std::recursive_mutex> guard(FEvents->Lock);
        if (!FEvents->Binary) return;
    }
    auto mark = std::make_shared<TPendingMark>(FEvents, FEvents->PendingMessages, FEvents->PendingBytes, data.size());
    TIdWebsocketDispatchThread::Dispatch([events = FEvents, copy = data, mark] {
        std::lock_guard<std::recursive_mutex> guard(events->Lock);
        if (events->Alive && events->Binary) events->Binary(copy);
    });
}

void TIdHTTPWebsocketClient::Disconnect() {
    {
        THandlerLock guard(*FIOHandler);
        FIOHandler->SetIsWebsocket(false);
        FIOHandler->CloseSocket();
        FIOHandler->ResetState();
    }
    // Runs on the calling thread after the handler's lock is released, and also when there was no
    // connection to close.
    if (FOnDisconnected) FOnDisconnected(this);
}

} // namespace orvel
