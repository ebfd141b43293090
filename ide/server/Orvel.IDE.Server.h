// The built-in web server: serves a project's output folder over HTTP to the
// preview, external browsers, phones on the local network and the debugger.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "MimeTable.h"
#include "zodBase.h"

namespace orvel {

using zod::Exception;

// Start failures; another program holding the port is a kind of its own.
ZOD_EXCEPTION(EIDEServer, Exception);
ZOD_EXCEPTION(EIDEServerPortInUse, EIDEServer);

class TIDEServer {
public:
    using TNotifyEvent = std::function<void(TIDEServer* sender)>;
    // FileName: the full path on disk. Runs on a connection thread.
    using TFileServedEvent = std::function<void(TIDEServer* sender, const std::string& fileName)>;

    static constexpr std::string_view DefaultServerSoftware = "Orvel Server";

    TIDEServer();
    TIDEServer(const TIDEServer&) = delete;
    TIDEServer& operator=(const TIDEServer&) = delete;
    // Stops the server when it is still active.
    ~TIDEServer();

    // Listens on the port; "Server already active error" when already active.
    // Settings and events are taken as they are now; changes apply at the next start.
    void Start(const std::string& folder);
    // Closes the listening socket, ends every connection and fires OnStopped.
    void Stop();

    bool Active() const noexcept { return FCore != nullptr; }
    // While active the port listened on (so a configured 0 reads as the port
    // the system chose); else the configured port.
    uint16_t Port() const noexcept;
    void SetPort(uint16_t port) noexcept { FPort = port; }
    const std::string& ServerSoftware() const noexcept { return FServerSoftware; }
    // Sent in the "Server" header; blank gives the default.
    void SetServerSoftware(std::string_view text);
    // False: files with the extension ".manifest" are withheld.
    bool ServeManifest() const noexcept { return FServeManifest; }
    void SetServeManifest(bool on) noexcept { FServeManifest = on; }
    // False (the default): only this machine can connect. True: every
    // interface, for phones and other machines on the local network.
    bool ListenOnAllInterfaces() const noexcept { return FListenOnAllInterfaces; }
    void SetListenOnAllInterfaces(bool on) noexcept { FListenOnAllInterfaces = on; }
    // Connections whose request is still arriving; when more come, the one
    // waiting longest is dropped. Answers are sent by a pool of threads of
    // fixed size, so a slow or idle client holds no thread.
    int MaxConnections() const noexcept { return FMaxConnections; }
    void SetMaxConnections(int count) noexcept { FMaxConnections = count > 0 ? count : 1; }
    // The served folder as given to Start, trimmed.
    const std::string& RootPath() const noexcept { return FRootPath; }

    void SetOnStarted(TNotifyEvent handler) { FOnStarted = std::move(handler); }
    void SetOnStopped(TNotifyEvent handler) { FOnStopped = std::move(handler); }
    void SetOnFileServed(TFileServedEvent handler) { FOnFileServed = std::move(handler); }

private:
    // The HTTP server and connection threads of one start.
    class THttpCore;

    std::unique_ptr<THttpCore> FCore;
    std::unique_ptr<TMimeTable> FMimeTable;
    std::string FRootPath;
    std::string FServerSoftware{DefaultServerSoftware};
    uint16_t FPort = 8090;
    bool FServeManifest = false;
    bool FListenOnAllInterfaces = false;
    int FMaxConnections = 1024;
    TNotifyEvent FOnStarted;
    TNotifyEvent FOnStopped;
    TFileServedEvent FOnFileServed;
};

} // namespace orvel
