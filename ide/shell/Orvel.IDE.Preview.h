// The preview of a run: serves the output folder over the built-in HTTP
// server and, once it serves, hands the address to the browser of the run.
// This build has no embedded browser: the browser tab's page opens in the
// desktop's default browser; the source tab holds the output file's text
// and the console the server's log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.Server.h"

namespace orvel {

enum TPreviewTab : unsigned { pvBrowser = 1, pvSource = 2, pvServer = 4 };

class TPreviewWindow {
public:
    struct TSite {
        TIDEPreferences* Preferences = nullptr;
        // A console line, on the main thread.
        std::function<void(const std::string& line)> Log;
        // Runs a call on the main thread later; callable from any thread.
        std::function<void(std::function<void()>)> Queue;
        // Starts argv (no shell); 0 when started, else the error number.
        std::function<int(const std::vector<std::string>& argv, bool pause)> StartProgram;
        std::function<bool(const std::string& address)> ShellOpen;
        std::function<void(const std::string& text)> ShowMessage;
    };

    explicit TPreviewWindow(TSite site);
    ~TPreviewWindow();
    TPreviewWindow(const TPreviewWindow&) = delete;
    TPreviewWindow& operator=(const TPreviewWindow&) = delete;

    // executeType 1, 2, 3 or 6; urlTemplate: the arguments, in which each
    // "\tSERVER\t" and "\tPORT\t" is filled once the server runs.
    void PrepareRun(const std::string& rootFolder, int executeType, unsigned tabs, bool pause, bool serveManifest,
                    const std::string& outputFileName, std::vector<std::string> urlTemplate,
                    const std::string& customBrowser);
    // Reads the output file into the source tab and starts the server.
    void ShowOutputSource();
    void Show() { visible_ = true; }
    // The window hides; the server keeps serving until the next run.
    void Close() { visible_ = false; }
    bool Visible() const noexcept { return visible_; }

    // Every "\tSERVER\t" by the address (none: the preferences' address),
    // then every "\tPORT\t" by the server's port.
    std::string GetServerURL(const std::string& text, const std::optional<std::string>& address = std::nullopt) const;
    int GetRemoteDebuggingPort() const noexcept { return 9000; }

    TIDEServer& Server() { return server_; }
    const std::string& Status() const noexcept { return status_; }
    const std::string& OutputSource() const noexcept { return outputSource_; }
    unsigned VisibleTabs() const noexcept { return tabs_; }
    TPreviewTab ActiveTab() const noexcept { return activeTab_; }
    // The address the run opened ("" before the server ran).
    const std::string& StartAddress() const noexcept { return startAddress_; }

    std::function<void()> OnServerStopped;

private:
    void ServerStarted();
    void ServerStopped();
    // The address this machine reaches the server by: the server listens
    // on this machine only unless it is told to listen on every interface.
    std::string RunAddress() const;

    TSite site_;
    TIDEServer server_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int executeType_ = 1;
    std::string rootFolder_;
    std::string outputFileName_;
    std::vector<std::string> urlTemplate_;
    std::string customBrowser_;
    bool pause_ = false;
    unsigned tabs_ = pvBrowser | pvSource | pvServer;
    TPreviewTab activeTab_ = pvBrowser;
    std::string status_ = "Server idle";
    std::string outputSource_;
    std::string startAddress_;
    bool visible_ = false;
};

} // namespace orvel
