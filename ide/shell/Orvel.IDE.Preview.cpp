/*
 * Serves a run's output folder and opens its page once the server is up. PrepareRun stores the
 * run's settings, ShowOutputSource then loads the source text and starts the server, and the rest
 * happens in the server's callbacks: ServerStarted fills the address placeholders and launches the
 * browser, ServerStopped returns the state to idle. PrepareRun has to come first, because
 * ServerStarted reads the template, type and folder it stored. The view is told of changes and
 * reads the state back; log lines reach it through a queue.
 */
#include "Orvel.IDE.Preview.h"

#include <ctime>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.RunProcess.h"

namespace orvel {

namespace {

// The tabs belong to the marker, so the bare word SERVER or PORT in an argument is not taken for a
// placeholder.
constexpr const char* cServer = "\tSERVER\t";
constexpr const char* cPort = "\tPORT\t";

// Built on first use, so a factory installed during another file's static initialisation already
// finds it constructed.
TPreviewViewFactory& ViewFactory() {
    static TPreviewViewFactory factory;
    return factory;
}

} // namespace

void SetPreviewViewFactory(TPreviewViewFactory factory) { ViewFactory() = std::move(factory); }

TPreviewWindow::TPreviewWindow(TSite site) : site_(std::move(site)) {
    ignoredMessages_.push_back("event.layerX and event.layerY are broken and deprecated in WebKit. They will be "
                               "removed from the engine in the near future.");
    std::string presetsFile = TGlobalFiles::GetPresetsFileName();
    std::error_code ec;
    // The error code keeps this check from throwing; a path that cannot be examined counts as
    // absent and gets the built-in presets.
    if (std::filesystem::is_regular_file(presetsFile, ec)) {
        try {
            presets_.LoadFromFile(presetsFile);
        } catch (const std::exception&) {
            // The list keeps what was read.
        }
    } else {
        presets_.AddBuiltInPresets();
    }
    // Preferences is dereferenced here, so the site must supply it. The site's callbacks are each
    // tested before use and may be empty.
    server_.SetPort(static_cast<uint16_t>(site_.Preferences->Server.Port));
    server_.SetServerSoftware("Orvel OvHost");
    server_.SetOnStarted([this](TIDEServer*) { ServerStarted(); });
    server_.SetOnStopped([this](TIDEServer*) { ServerStopped(); });
    // A queued log call can run after this window is gone. It holds only a weak pointer to alive_,
    // which the destructor resets, so the late call finds nothing to lock and drops its line.
    std::weak_ptr<bool> alive = alive_;
    server_.SetOnFileServed([this, alive](TIDEServer*, const std::string& fileName) {
        if (!site_.Queue) return;
        std::string line = "Serving file [" + fileName + "]";
        site_.Queue([this, alive, line] {
            if (alive.lock()) AddLog(line);
        });
    });
    // Made last, so the factory receives a window whose presets, port and server callbacks are
    // already set.
    if (ViewFactory()) view_ = ViewFactory()(*this);
}

// The order matters: queued log calls are disarmed first, then the view goes, and the stop
// callback is removed before Stop so that ServerStopped and the owner's OnServerStopped do not run
// during destruction.
TPreviewWindow::~TPreviewWindow() {
    alive_.reset();
    view_.reset();
    server_.SetOnStopped(nullptr);
    server_.Stop();
}

void TPreviewWindow::PrepareRun(const std::string& rootFolder, int executeType, unsigned tabs, bool pause,
                                bool serveManifest, const std::string& outputFileName,
                                std::vector<std::string> urlTemplate, const std::string& customBrowser) {
    if (executeType != 1 && executeType != 2 && executeType != 3 && executeType != 6)
        throw zod::EAssertionFailed("The preview runs the execution types 1, 2, 3 and 6 only");
    server_.Stop();
    // Read again for each run, so a port changed in the preferences takes effect at the next
    // start.
    server_.SetPort(static_cast<uint16_t>(site_.Preferences->Server.Port));
    rootFolder_ = TrimBlanks(rootFolder);
    executeType_ = executeType;
    customBrowser_ = customBrowser;
    urlTemplate_ = std::move(urlTemplate);
    outputFileName_ = outputFileName;
    pause_ = pause;
    server_.SetServeManifest(serveManifest);
    tabs_ = tabs;
    // These types show the page outside the window, so the server tab is the useful one. With tabs
    // 5 (browser and server), type 2 activates the server tab and type 1 the browser tab; the
    // source tab is the fallback.
    bool external = executeType == 2 || executeType == 3 || executeType == 6;
    if (external && (tabs & pvServer)) activeTab_ = pvServer;
    else activeTab_ = (tabs & pvBrowser) ? pvBrowser : pvSource;
    status_ = "Server idle";
    startAddress_.clear();
    // Raised before Changed, so the view sees a new number and can turn to the new active tab.
    ++runNumber_;
    Changed();
}

void TPreviewWindow::Show() {
    visible_ = true;
    if (view_) view_->ShowView();
}

void TPreviewWindow::Close() {
    visible_ = false;
    if (view_) view_->HideView();
}

void TPreviewWindow::ShowOutputSource() {
    std::string text;
    try {
        TryLoadTextFile(IncludeTrailingPathDelimiter(rootFolder_) + outputFileName_, text);
    } catch (const std::exception&) {
        text.clear();
    }
    // Published before the server starts, so the source tab is filled even when the start fails;
    // an output file whose reading throws shows as empty text.
    outputSource_ = text;
    Changed();
    try {
        server_.Start(rootFolder_);
    } catch (const EIDEServerPortInUse&) {
        // Said where the run is followed, with what to change.
        std::string text = "[ERROR] The server cannot listen on port " + std::to_string(server_.Port()) +
                           ": another program uses it. Choose another port in the preferences (Server, Port).";
        if (site_.Log) site_.Log(text);
        // Without a view AddLog would write to the site's log, which already has the line from the
        // statement above.
        if (view_) AddLog(text);
        // Skips the eight characters of "[ERROR] ", which a message box does not need.
        if (site_.ShowMessage) site_.ShowMessage(text.substr(8));
    } catch (const std::exception& e) {
        if (site_.Log) site_.Log(std::string("[ERROR] ") + e.what());
        if (view_) AddLog(std::string("[ERROR] ") + e.what());
        if (site_.ShowMessage) site_.ShowMessage(e.what());
    }
}

std::string TPreviewWindow::GetServerURL(const std::string& text, const std::optional<std::string>& address) const {
    std::string host = address ? *address : site_.Preferences->Server.Address.value_or("127.0.0.1");
    return ReplacePlaceholder(ReplacePlaceholder(text, cServer, host), cPort, std::to_string(server_.Port()));
}

std::string TPreviewWindow::RunAddress() const {
    if (server_.ListenOnAllInterfaces()) return site_.Preferences->Server.Address.value_or("127.0.0.1");
    return "127.0.0.1";
}

void TPreviewWindow::ServerStarted() {
    char when[64];
    std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%c", std::localtime(&now));
    AddLog(std::string("Server started at ") + when);
    AddLog("");
    std::vector<std::string> arguments;
    for (const std::string& a : urlTemplate_) arguments.push_back(GetServerURL(a, RunAddress()));
    // The page's address: the argument that names the server, else the whole text.
    startAddress_.clear();
    // The template is searched, not the filled argument, since the marker is gone from the latter.
    // The loop runs on, so the last argument naming the server wins; when none does, all are
    // joined with blanks.
    for (size_t i = 0; i < urlTemplate_.size(); ++i)
        if (LowerCaseAscii(urlTemplate_[i]).find(LowerCaseAscii(cServer)) != std::string::npos)
            startAddress_ = arguments[i];
    if (startAddress_.empty())
        for (const std::string& a : arguments) startAddress_ += (startAddress_.empty() ? "" : " ") + a;
    status_ = "Server available at " + startAddress_;
    FillAddresses();
    if (site_.Log) {
        // Chrome's arguments lead with its switches: the page is the address among them.
        std::string page = startAddress_;
        for (const std::string& a : arguments)
            if (a.starts_with("http://") || a.starts_with("https://")) {
                page = a;
                break;
            }
        site_.Log("[INFO] Serving " + rootFolder_ + " at " + page);
    }

    // The view learns the status and addresses before any page is opened.
    Changed();

    switch (executeType_) {
    case 1:
        if (view_) view_->LoadPage(startAddress_);
        else if (site_.ShellOpen) site_.ShellOpen(startAddress_);
        break;
    case 2:
        if (site_.ShellOpen) site_.ShellOpen(startAddress_);
        break;
    case 3: {
        // The browser's own path is argv[0]; the filled arguments follow as separate entries, so
        // blanks in them need no quoting.
        std::vector<std::string> argv{customBrowser_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (site_.StartProgram) site_.StartProgram(argv, pause_);
        break;
    }
    default: break; // the debugger starts Chrome itself
    }
}

void TPreviewWindow::ServerStopped() {
    status_ = "Server idle";
    addressList_.clear();
    serverAddresses_.clear();
    chosenAddress_ = -1;
    serverNote_.clear();
    if (view_) view_->BlankPage();
    Changed();
    // Called last, so the listener finds the state already idle.
    if (OnServerStopped) OnServerStopped();
}

std::vector<std::string> TPreviewWindow::RunArguments() const {
    std::vector<std::string> arguments;
    for (const std::string& a : urlTemplate_) arguments.push_back(GetServerURL(a, RunAddress()));
    return arguments;
}

void TPreviewWindow::OpenInBrowser() {
    // PrepareRun empties the address and ServerStarted sets it, so nothing opens before the run's
    // server has started.
    if (startAddress_.empty()) return;
    if (executeType_ == 3) {
        std::vector<std::string> argv{customBrowser_};
        // Filled afresh, so an address chosen through ChangeAdapter since the start is used here.
        std::vector<std::string> arguments = RunArguments();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (site_.StartProgram) site_.StartProgram(argv, pause_);
    } else if (site_.ShellOpen) {
        site_.ShellOpen(startAddress_);
    }
}

void TPreviewWindow::FillAddresses() {
    addressList_.clear();
    serverAddresses_.clear();
    chosenAddress_ = -1;
    serverNote_.clear();
    // The page's own argument: the one that names the server.
    std::string page = "http://\tSERVER\t:\tPORT\t/";
    for (const std::string& a : urlTemplate_)
        if (LowerCaseAscii(a).find(LowerCaseAscii(cServer)) != std::string::npos) page = a;
    // A reference, so the assignment further down changes the preferences in memory; this method
    // does not save them.
    auto& preferred = site_.Preferences->Server.Address;
    if (!server_.ListenOnAllInterfaces()) {
        // A phone could not reach a network address the server does not
        // listen on, so none is offered.
        addressList_.push_back("127.0.0.1");
        serverNote_ = "The server listens on this computer only (127.0.0.1): other devices cannot reach it.";
    } else {
        std::string best;
        GetLocalIPAddresses(&addressList_, true, best);
        // With no address found, the index stays -1 and both lists stay empty.
        if (addressList_.empty()) return;
        for (size_t i = 0; i < addressList_.size(); ++i)
            if (preferred && addressList_[i] == *preferred) chosenAddress_ = static_cast<int>(i);
        // No preference, or one this machine no longer has: the best address is taken, else the
        // first. If the third of three is best, the index becomes 2.
        if (chosenAddress_ < 0) {
            chosenAddress_ = 0;
            for (size_t i = 0; i < addressList_.size(); ++i)
                if (addressList_[i] == best) chosenAddress_ = static_cast<int>(i);
            preferred = addressList_[static_cast<size_t>(chosenAddress_)];
        }
    }
    if (chosenAddress_ < 0) chosenAddress_ = 0;
    for (const std::string& a : addressList_) serverAddresses_.push_back(GetServerURL(page, a));
}

// An index outside the list is ignored. When the server listens on this computer only, the stored
// network address is left alone; a failed save is logged and the choice still holds.
void TPreviewWindow::ChangeAdapter(int index) {
    if (index < 0 || index >= static_cast<int>(addressList_.size())) return;
    chosenAddress_ = index;
    if (server_.ListenOnAllInterfaces()) {
        site_.Preferences->Server.Address = addressList_[static_cast<size_t>(index)];
        try {
            site_.Preferences->Save();
        } catch (const std::exception& e) {
            AddLog(std::string("[ERROR] ") + e.what());
        }
    }
    Changed();
}

// Only the whole text is trimmed, not each piece: "a | b" gives "a " and " b". Empty text still
// gives one line, which is how ServerStarted writes its blank one.
void TPreviewWindow::AddLog(const std::string& text) {
    std::string trimmed = TrimBlanks(text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t bar = trimmed.find('|', start);
        lines.push_back(trimmed.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (!view_) {
        if (site_.Log)
            for (const std::string& line : lines) site_.Log(line);
        return;
    }
    // Queued before the view is told, so a view that takes the lines at once finds them.
    logQueue_.insert(logQueue_.end(), lines.begin(), lines.end());
    view_->LogQueued();
}

std::vector<std::string> TPreviewWindow::TakeLogQueue() {
    std::vector<std::string> lines;
    // The swap empties the queue, so each line is handed over once.
    lines.swap(logQueue_);
    return lines;
}

bool TPreviewWindow::ConsoleMessage(const std::string& message, int line) {
    for (const std::string& ignored : ignoredMessages_)
        if (!ignored.empty() && message.find(ignored) != std::string::npos) return false;
    AddLog(message + " [line #" + std::to_string(line) + "]");
    return true;
}

void TPreviewWindow::AddIgnoredMessage(const std::string& text) {
    if (text.empty()) return;
    for (const std::string& ignored : ignoredMessages_)
        if (ignored == text) return;
    ignoredMessages_.push_back(text);
}

std::vector<std::string> TPreviewWindow::ViewModels() const {
    std::vector<std::string> items{"<default>"};
    // Preset i stands at position i + 1, after the default entry.
    for (int i = 0; i < presets_.Count(); ++i) items.push_back(presets_[i].ToString());
    return items;
}

std::optional<std::pair<int, int>> TPreviewWindow::ViewSize(const std::string& viewModel) {
    // Tested before the lookup, so a preset cannot take over this text.
    if (viewModel == "<default>") return std::nullopt;
    const TIDEPresetSize* preset = presets_.FindPreset(viewModel);
    if (!preset) return std::nullopt;
    return std::make_pair(static_cast<int>(preset->Width), static_cast<int>(preset->Height));
}

} // namespace orvel
