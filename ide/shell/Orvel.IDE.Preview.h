// The preview of a run: serves the output folder over the built-in HTTP
// server and, once it serves, hands the address to the browser of the run.
// The window that shows it (the embedded browser) is a view the program
// installs; without one the internal browser's page opens in the desktop's
// default browser and log lines go straight to the run's log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvel.IDE.Presets.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.Server.h"

namespace orvel {

enum TPreviewTab : unsigned { pvBrowser = 1, pvSource = 2, pvServer = 4 };

class TPreviewWindow;

// The window of the preview. The model calls it on the main thread.
class IPreviewView {
public:
    virtual ~IPreviewView() = default;
    virtual void ShowView() = 0;
    virtual void HideView() = 0;
    // Tabs, status, source or addresses changed.
    virtual void ModelChanged() = 0;
    // The internal browser's run: the page to show.
    virtual void LoadPage(const std::string& address) = 0;
    // The server stopped: nothing is served any more.
    virtual void BlankPage() = 0;
    // Lines wait in the log queue.
    virtual void LogQueued() = 0;
    virtual int RemoteDebuggingPort() const = 0;
};

using TPreviewViewFactory = std::function<std::unique_ptr<IPreviewView>(TPreviewWindow&)>;
// The program's window maker; previews made later get a view from it.
void SetPreviewViewFactory(TPreviewViewFactory factory);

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
    void Show();
    // The window hides; the server keeps serving until the next run.
    void Close();
    // The user closed the window itself.
    void ViewClosed() { visible_ = false; }
    bool Visible() const noexcept { return visible_; }
    IPreviewView* View() const noexcept { return view_.get(); }

    // Every "\tSERVER\t" by the address (none: the preferences' address),
    // then every "\tPORT\t" by the server's port.
    std::string GetServerURL(const std::string& text, const std::optional<std::string>& address = std::nullopt) const;
    // The embedded browser's remote-debugging port; 0 without one.
    int GetRemoteDebuggingPort() const { return view_ ? view_->RemoteDebuggingPort() : 0; }
    int ExecuteType() const noexcept { return executeType_; }
    const std::string& RootFolder() const noexcept { return rootFolder_; }
    const std::string& CustomBrowser() const noexcept { return customBrowser_; }
    bool PauseAfterExecution() const noexcept { return pause_; }
    TIDEPreferences& Preferences() const noexcept { return *site_.Preferences; }
    // Arguments of the custom browser with server and port filled in.
    std::vector<std::string> RunArguments() const;
    // "Open in browser": the custom browser of the run, else the desktop's.
    void OpenInBrowser();

    // The console. A "|" in the trimmed text breaks it into lines; each
    // line waits in the queue until the view takes it (without a view it
    // goes to the site's log at once).
    void AddLog(const std::string& text);
    std::vector<std::string> TakeLogQueue();
    // A console message of the page: false when an ignored text occurs in
    // it; else logged with its line number.
    bool ConsoleMessage(const std::string& message, int line);
    const std::vector<std::string>& IgnoredMessages() const noexcept { return ignoredMessages_; }
    void AddIgnoredMessage(const std::string& text);
    void ClearIgnoredMessages() { ignoredMessages_.clear(); }

    // The view sizes: "<default>" then each preset's text.
    const TIDEPresetSizes& Presets() const noexcept { return presets_; }
    std::vector<std::string> ViewModels() const;
    // The fixed size of a view-model text; none for "<default>" and for a
    // text no preset has (the view fills the area).
    std::optional<std::pair<int, int>> ViewSize(const std::string& viewModel);

    // The addresses the server answers at, as shown in the Server tab,
    // parallel to AddressList; empty while the server is idle.
    const std::vector<std::string>& AddressList() const noexcept { return addressList_; }
    const std::vector<std::string>& ServerAddresses() const noexcept { return serverAddresses_; }
    int ChosenAddress() const noexcept { return chosenAddress_; }
    // Said above the addresses when other machines cannot reach them.
    const std::string& ServerNote() const noexcept { return serverNote_; }
    // The user chose another address: kept in the preferences.
    void ChangeAdapter(int index);

    TIDEServer& Server() { return server_; }
    const std::string& Status() const noexcept { return status_; }
    const std::string& OutputSource() const noexcept { return outputSource_; }
    unsigned VisibleTabs() const noexcept { return tabs_; }
    TPreviewTab ActiveTab() const noexcept { return activeTab_; }
    // Counts the runs prepared: a view turns to ActiveTab once per run.
    int RunNumber() const noexcept { return runNumber_; }
    // The address the run opened ("" before the server ran).
    const std::string& StartAddress() const noexcept { return startAddress_; }

    std::function<void()> OnServerStopped;

private:
    void ServerStarted();
    void ServerStopped();
    // The address this machine reaches the server by: the server listens
    // on this machine only unless it is told to listen on every interface.
    std::string RunAddress() const;

    void Changed() {
        if (view_) view_->ModelChanged();
    }
    void FillAddresses();

    TSite site_;
    TIDEServer server_;
    std::unique_ptr<IPreviewView> view_;
    std::vector<std::string> logQueue_;
    std::vector<std::string> ignoredMessages_;
    TIDEPresetSizes presets_;
    std::vector<std::string> addressList_;
    std::vector<std::string> serverAddresses_;
    int chosenAddress_ = -1;
    std::string serverNote_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int executeType_ = 1;
    std::string rootFolder_;
    std::string outputFileName_;
    std::vector<std::string> urlTemplate_;
    std::string customBrowser_;
    bool pause_ = false;
    unsigned tabs_ = pvBrowser | pvSource | pvServer;
    TPreviewTab activeTab_ = pvBrowser;
    int runNumber_ = 0;
    std::string status_ = "Server idle";
    std::string outputSource_;
    std::string startAddress_;
    bool visible_ = false;
};

} // namespace orvel
