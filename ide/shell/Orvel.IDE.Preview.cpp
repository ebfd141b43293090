#include "Orvel.IDE.Preview.h"

#include <ctime>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.RunProcess.h"

namespace orvel {

namespace {

constexpr const char* cServer = "\tSERVER\t";
constexpr const char* cPort = "\tPORT\t";

} // namespace

TPreviewWindow::TPreviewWindow(TSite site) : site_(std::move(site)) {
    server_.SetPort(static_cast<uint16_t>(site_.Preferences->Server.Port));
    server_.SetServerSoftware("Orvel OvHost");
    server_.SetOnStarted([this](TIDEServer*) { ServerStarted(); });
    server_.SetOnStopped([this](TIDEServer*) { ServerStopped(); });
    std::weak_ptr<bool> alive = alive_;
    server_.SetOnFileServed([this, alive](TIDEServer*, const std::string& fileName) {
        if (!site_.Queue) return;
        std::string line = "Serving file [" + fileName + "]";
        site_.Queue([this, alive, line] {
            if (alive.lock() && site_.Log) site_.Log(line);
        });
    });
}

TPreviewWindow::~TPreviewWindow() {
    alive_.reset();
    server_.SetOnStopped(nullptr);
    server_.Stop();
}

void TPreviewWindow::PrepareRun(const std::string& rootFolder, int executeType, unsigned tabs, bool pause,
                                bool serveManifest, const std::string& outputFileName,
                                std::vector<std::string> urlTemplate, const std::string& customBrowser) {
    if (executeType != 1 && executeType != 2 && executeType != 3 && executeType != 6)
        throw zod::EAssertionFailed("The preview runs the execution types 1, 2, 3 and 6 only");
    server_.Stop();
    server_.SetPort(static_cast<uint16_t>(site_.Preferences->Server.Port));
    rootFolder_ = TrimBlanks(rootFolder);
    executeType_ = executeType;
    customBrowser_ = customBrowser;
    urlTemplate_ = std::move(urlTemplate);
    outputFileName_ = outputFileName;
    pause_ = pause;
    server_.SetServeManifest(serveManifest);
    tabs_ = tabs;
    bool external = executeType == 2 || executeType == 3 || executeType == 6;
    if (external && (tabs & pvServer)) activeTab_ = pvServer;
    else activeTab_ = (tabs & pvBrowser) ? pvBrowser : pvSource;
    status_ = "Server idle";
    startAddress_.clear();
}

void TPreviewWindow::ShowOutputSource() {
    std::string text;
    try {
        TryLoadTextFile(IncludeTrailingPathDelimiter(rootFolder_) + outputFileName_, text);
    } catch (const std::exception&) {
        text.clear();
    }
    outputSource_ = text;
    try {
        server_.Start(rootFolder_);
    } catch (const EIDEServerPortInUse&) {
        // Said where the run is followed, with what to change.
        std::string text = "[ERROR] The server cannot listen on port " + std::to_string(server_.Port()) +
                           ": another program uses it. Choose another port in the preferences (Server, Port).";
        if (site_.Log) site_.Log(text);
        if (site_.ShowMessage) site_.ShowMessage(text.substr(8));
    } catch (const std::exception& e) {
        if (site_.Log) site_.Log(std::string("[ERROR] ") + e.what());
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
    if (site_.Log) {
        site_.Log(std::string("Server started at ") + when);
        site_.Log("");
    }
    std::vector<std::string> arguments;
    for (const std::string& a : urlTemplate_) arguments.push_back(GetServerURL(a, RunAddress()));
    // The page's address: the argument that names the server, else the whole text.
    startAddress_.clear();
    for (size_t i = 0; i < urlTemplate_.size(); ++i)
        if (LowerCaseAscii(urlTemplate_[i]).find(LowerCaseAscii(cServer)) != std::string::npos)
            startAddress_ = arguments[i];
    if (startAddress_.empty())
        for (const std::string& a : arguments) startAddress_ += (startAddress_.empty() ? "" : " ") + a;
    status_ = "Server available at " + startAddress_;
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

    switch (executeType_) {
    case 1:
    case 2:
        if (site_.ShellOpen) site_.ShellOpen(startAddress_);
        break;
    case 3: {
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
    if (OnServerStopped) OnServerStopped();
}

} // namespace orvel
