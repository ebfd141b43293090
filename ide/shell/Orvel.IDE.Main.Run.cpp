// The main window's run commands: Execute builds the project and runs its
// output as the project's execution options say, through the preview's
// built-in server, in a browser, in Chrome for debugging or under Node.js.
// Every program starts from an argument vector: the project's parameter text
// is split into arguments first and the placeholders are filled inside each
// argument, so an address or file name stays one argument whatever it holds.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.IDE.Main.h"

namespace orvel {

namespace {

constexpr const char* cOutput = "%output%";

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments) text += (text.empty() ? "" : " ") + a;
    return text;
}

// A folder only this user may enter: made 0700 when missing; an existing
// one must be a real folder (no link) of this user, and is closed to others.
void MakePrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        zod::EOSError::RaiseLastOSError(errno, zod::UnicodeString(folder));
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) zod::EOSError::RaiseLastOSError(errno, zod::UnicodeString(folder));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw zod::Exception("The browser profile folder " + folder + " is not a folder of this user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        zod::EOSError::RaiseLastOSError(errno, zod::UnicodeString(folder));
}

} // namespace

void TfrmMain::CreateRunActions() {
    std::weak_ptr<TRunOutput> weak = runOutput_;
    IMainView* view = &view_;
    // Lines arrive on reader threads and are shown on the main thread; the
    // sink is detached before the window goes.
    runOutput_->OnLine = [this, view, weak](const std::string& line) {
        view->QueueOnMainThread([this, weak, line] {
            if (auto alive = weak.lock(); alive && alive->OnLine) RunLog(line);
        });
    };

    // Execute, pause, the steps and stop.
    CreateDebugActions();

    TCustomAction& debugging = Action("ActionRunDebugging");
    debugging.OnExecute = [this](TCustomAction& self) {
        bool chrome = project_ && project_->GetEffectiveExecuteType() == etChromeDebugger;
        self.SetChecked(chrome ? false : !self.Checked());
    };
    debugging.OnUpdate = [this](TCustomAction& self) {
        bool possible = false;
        if (project_ && globals_.Debugger()) {
            TExecuteType type = project_->GetEffectiveExecuteType();
            possible = project_->Target == ptBrowser && project_->Options.Execution.Server &&
                       (type == etInternalBrowser || type == etChromeDebugger);
            if (possible && type == etChromeDebugger) self.SetChecked(true);
        }
        // A tick left from a run the project can no longer debug would make
        // the next run of another kind a debugging run, past a disabled command.
        if (!possible) self.SetChecked(false);
        self.SetEnabled(possible && !(preview_ && preview_->Visible()));
    };
}

void TfrmMain::RunLog(const std::string& line) { ShowErrorMessage(line); }

bool TfrmMain::OpenInDefaultBrowser(const std::string& address) {
    if (address.empty()) return true;
    // Through the desktop's opener as a program of the run, so that what it
    // says when no browser starts reaches the messages panel.
    return StartRunArguments({"xdg-open", address[0] == '-' ? "./" + address : address}, {}, false) == 0;
}

int TfrmMain::StartRunArguments(const std::vector<std::string>& argv, const std::string& folder, bool pause,
                                std::shared_ptr<TRunProcess>* process) {
    if (argv.empty() || TrimBlanks(argv[0]).empty()) {
        prompt_.ShowMessage("Nothing to run: the project names no program. Set one in the project options "
                            "(Execution).");
        return ENOENT;
    }
    std::vector<std::string> arguments = argv;
    arguments[0] = TrimBlanks(arguments[0]);
    int err = StartRunProgram(arguments, folder, pause, runOutput_, process);
    if (err == ENOENT) RunLog(arguments[0] + " not found");
    else if (err) RunLog("Failed to start " + arguments[0] + ": " + std::strerror(err));
    return err;
}

void TfrmMain::ExecuteProject() {
    if (!project_) return;
    if (!BuildProject()) return;
    const auto& e = project_->Options.Execution;
    std::string folder = project_->GetProjectPath();
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = IncludeTrailingPathDelimiter(GetTemporaryOutputFolder());
    TExecuteType type = project_->GetEffectiveExecuteType();
    bool script = type == etNodeJs || type == etEspruino;
    std::string file = script ? project_->GetJavaScriptFileName(folder) : project_->GetHtmlFileName(folder);
    if (IDebugger* debugger = globals_.Debugger()) debugger->Stop();

    if (type == etNone) {
        prompt_.ShowMessage("Nothing to run: the project's execution type is none. Choose how to run it in the "
                            "project options (Execution).");
        return;
    }
    if (type != etChromeDebugger && (ExtractFileNameEx(file).empty() || !FileExists(file))) {
        prompt_.ShowMessage("Nothing to open: the build wrote no " +
                            std::string(script ? "JavaScript file" : "HTML page") +
                            (ExtractFileNameEx(file).empty() ? std::string() : " " + file) + ".");
        return;
    }
    switch (type) {
    case etInternalBrowser: RunInPreview(file, e.ExecuteableName, e.ExecuteableParams); break;
    case etExternalBrowser:
    case etCustomBrowser:
        if (e.Server) RunInPreview(file, e.ExecuteableName, e.ExecuteableParams);
        else RunFileInBrowser(file, e.ExecuteableName, e.ExecuteableParams);
        break;
    case etNodeJs: RunExternalProgram(file, e.ExecuteableName, e.ExecuteableParams); break;
    case etEspruino: UploadToEspruino(file, e.ExecuteableParams); break;
    case etChromeDebugger: RunInChrome(folder, e.ExecuteableName, e.ExecuteableParams); break;
    default: break;
    }
    if (!Action("ActionRunDebugging").Checked()) SelectLayout(globals_.Preferences().Layouts.DefaultDesktop);
}

void TfrmMain::RunInPreview(const std::string& file, const std::string& program, const std::string& parameters) {
    bool debugging = Action("ActionRunDebugging").Checked();
    std::string name = ExtractFileNameEx(file);
    std::string address = debugging
                              ? "http://localhost:" + std::to_string(globals_.Preferences().Server.Port) + "/" + name
                              : "http://\tSERVER\t:\tPORT\t/" + name;
    std::vector<std::string> arguments = SplitCommandLine(parameters);
    if (ArgumentsContain(arguments, cOutput)) ReplaceInArguments(arguments, cOutput, address);
    else arguments.push_back(address);
    ShowPreview(arguments, ExtractFilePath(file), pvBrowser | pvSource | pvServer, program);
    if (debugging) StartDebugger(address, preview_->GetRemoteDebuggingPort());
}

void TfrmMain::RunFileInBrowser(const std::string& file, const std::string& program, const std::string& parameters) {
    std::string address = "file://" + (file.starts_with("/") ? file : "/" + file);
    std::vector<std::string> arguments = SplitCommandLine(parameters);
    TExecuteType type = project_->GetEffectiveExecuteType();
    if (type == etCustomBrowser) {
        ReplaceInArguments(arguments, cOutput, address);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        StartRunArguments(argv, {}, project_->Options.Execution.PauseAfterExecution);
    } else if (type == etExternalBrowser) {
        // Parameters without the placeholder would open nothing: the page
        // itself is opened then.
        bool named = ArgumentsContain(arguments, cOutput);
        ReplaceInArguments(arguments, cOutput, address);
        OpenInDefaultBrowser(named ? JoinArguments(arguments) : address);
    } else {
        OpenInDefaultBrowser(address);
    }
}

std::string TfrmMain::GetChromeProfileFolder(int port) {
    std::string base = IncludeTrailingPathDelimiter(TGlobalFiles::GetDataFolder()) + "Browser";
    std::error_code ec;
    std::filesystem::create_directories(TGlobalFiles::GetDataFolder(), ec);
    MakePrivateFolder(base);
    std::string folder = base + "/OrvelDebugInChrome" + std::to_string(port);
    MakePrivateFolder(folder);
    return folder;
}

void TfrmMain::RunInChrome(const std::string& folder, const std::string& program, const std::string& parameters) {
    const auto& e = project_->Options.Execution;
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> debugNumber(0, 2147483646);
    std::string address = "http://localhost:" + std::to_string(globals_.Preferences().Server.Port) + "/" +
                          project_->Options.Output.HtmlFileName + "?debug=" + std::to_string(debugNumber(random));
    std::vector<std::string> arguments = SplitCommandLine(parameters);
    if (ArgumentsContain(arguments, cOutput)) ReplaceInArguments(arguments, cOutput, address);
    else if (TExecuteType type = project_->GetEffectiveExecuteType(); type == etExternalBrowser || type == etChromeDebugger)
        arguments.push_back(address);
    std::vector<std::string> command{"--remote-debugging-port=" + std::to_string(e.ChromeDebuggingPort),
                                     "--user-data-dir=" + GetChromeProfileFolder(e.ChromeDebuggingPort)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), command.begin(), command.end());
    // Kept so that stopping the run ends the browser it started.
    StartRunArguments(argv, {}, e.PauseAfterExecution, &runBrowser_);
    // The page's own folder, so that the address finds it whatever the
    // project's output path.
    ShowPreview(command, ExtractFilePath(project_->GetHtmlFileName(folder)), pvSource, program);
    StartDebugger(address, e.ChromeDebuggingPort);
}

void TfrmMain::RunExternalProgram(const std::string& file, const std::string& program, const std::string& parameters) {
    std::vector<std::string> arguments = SplitCommandLine(parameters);
    // Without the placeholder the program is given the file all the same:
    // "node" alone would wait for a script on its input.
    if (ArgumentsContain(arguments, cOutput)) ReplaceInArguments(arguments, cOutput, file);
    else arguments.insert(arguments.begin(), file);
    ReplaceInArguments(arguments, "%projectname%", project_->Name(), false);
    std::string name = TrimBlanks(program);
    if (name.empty() && project_->GetEffectiveExecuteType() == etNodeJs) name = "node";
    if (name.empty()) {
        StartRunArguments({name}, {}, false); // says that no program is set
        return;
    }
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int err = StartRunProgram(argv, ExtractFilePath(file), project_->Options.Execution.PauseAfterExecution, runOutput_);
    if (err == ENOENT) prompt_.ShowMessage(program + " not found");
    else if (err) RunLog("Failed to start " + name + ": " + std::strerror(err));
}

void TfrmMain::UploadToEspruino(const std::string& file, const std::string& port) {
    if (OnUploadToEspruino) {
        OnUploadToEspruino(file, port);
        return;
    }
    prompt_.ShowMessage("Uploading to an Espruino board is not available in this version.");
}

void TfrmMain::ShowPreview(std::vector<std::string> urlTemplate, const std::string& folder, unsigned tabs,
                           const std::string& program) {
    if (!preview_) {
        TPreviewWindow::TSite site;
        site.Preferences = &globals_.Preferences();
        site.Log = [this](const std::string& line) { RunLog(line); };
        IMainView* view = &view_;
        site.Queue = [view](std::function<void()> call) { view->QueueOnMainThread(std::move(call)); };
        site.StartProgram = [this](const std::vector<std::string>& argv, bool pause) {
            return StartRunArguments(argv, {}, pause);
        };
        site.ShellOpen = [this](const std::string& address) { return OpenInDefaultBrowser(address); };
        site.ShowMessage = [this](const std::string& text) { prompt_.ShowMessage(text); };
        preview_ = std::make_unique<TPreviewWindow>(std::move(site));
    }
    const auto& e = project_->Options.Execution;
    preview_->PrepareRun(folder, static_cast<int>(project_->GetEffectiveExecuteType()), tabs, e.PauseAfterExecution, e.ServeManifest,
                         ExtractFileNameEx(project_->GetHtmlFileName()), std::move(urlTemplate), program);
    preview_->Show();
    preview_->ShowOutputSource();
}

} // namespace orvel
