// The main window's build commands: compile, syntax check, the compiler
// messages panel and its commands, jumps to a message's line, and the
// program the background compilation delivers.
#include <filesystem>
#include <system_error>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.State.h"

namespace orvel {

namespace {

// Fills each "%s" from left to right. The search resumes behind the inserted value, so a "%s"
// inside a file name is kept as text: "%s in %s" with {"a%s", "b"} gives "a%s in b". Surplus
// values are dropped, and surplus placeholders stay in the text.
std::string Format(std::string text, std::initializer_list<std::string> values) {
    size_t from = 0;
    for (const std::string& v : values) {
        size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

// Unit name of messages that belong to the project's main module or its templates; GotoMessage
// then picks the item by the message's Source instead of by name.
constexpr const char* cMainModule = "*MainModule*";

// Build scripts run with the user's rights and may change or delete any of
// the user's files, so a project's scripts run only once the user agreed to
// them; the state file beside the project remembers that, until a script
// changes.
bool MayRunBuildScripts(IPrompt& prompt, const TOrvelProject& project) {
    if (!HasBuildScripts(project)) return true;
    // A project without a file name has no place for the state file, so its approval can't be
    // remembered and the question returns with the next build.
    std::string state = project.FileName.empty() ? std::string() : ChangeFileExt(project.FileName, ".dsk");
    if (!state.empty() && BuildScriptsApproved(state, project)) return true;
    TModalResult answer = prompt.MessageDlg(
        {Format("The project %s has build scripts. They run with your rights and can change or delete any of your "
                "files.\rRun the build scripts of this project?",
                {project.Name()}),
         "Build scripts", TMsgDlgType::mtWarning, mbYes | mbNo});
    // A refusal isn't stored, so the next build asks again.
    if (answer != mrYes) return false;
    if (!state.empty()) ApproveBuildScripts(state, project);
    return true;
}

} // namespace

void TfrmMain::CreateBuildActions() {
    auto handle = [this](const char* name, std::function<void()> execute, std::function<bool()> enabled = {}) {
        HandleAction(name, std::move(execute), std::move(enabled));
    };
    auto hasProject = [this] { return project_ != nullptr; };
    // destroyed_ is tested first, so the other members aren't read once it is set.
    auto hasMessages = [this] {
        return !destroyed_ && project_ && services_.Messages && services_.Messages->MessageCount() > 0;
    };
    handle("ActionCompilerCompile", [this] { BuildProject(); }, hasProject);
    handle("ActionCompilerSyntaxCheck", [this] { CheckProjectSyntax(); }, hasProject);
    handle("ActionMessagesClear", [this] { services_.Messages->ClearMessages(); }, hasMessages);
    handle("ActionMessagesErrorsToClipboard", [this] { services_.Messages->CopyAllToClipboard(); }, hasMessages);
    handle(
        "ActionMessagesErrorToClipBoard", [this] { services_.Messages->CopySelectedToClipboard(); },
        [this] {
            return !destroyed_ && !(stateFlags_ & msOpeningProject) && project_ && services_.Messages &&
                   services_.Messages->HasFocusedMessage();
        });
    handle("ActionMessagesSaveErrorsToFile", [this] {
        TFileDialogRequest r;
        r.Save = true;
        r.Title = "Save compiler messages";
        r.FileName = "Compiler Message.txt";
        r.Filter = "Text files (*.txt)|*.txt";
        r.DefaultExt = "*.txt";
        std::error_code ec;
        const std::string& last = globals_.Preferences().Paths.CompilerMessages;
        // The last folder is offered only while it still exists. The error_code overload keeps an
        // unreachable path from throwing; the dialog then opens without a start folder.
        if (!last.empty() && std::filesystem::is_directory(last, ec)) r.InitialDir = last;
        if (!prompt_.PromptForFileName(r)) return;
        if (FileExists(r.FileName)) {
            TModalResult answer;
            do {
                answer = prompt_.MessageDlg({Format("File %s already exists\rOverwrite existing file?", {r.FileName}),
                                             {}, TMsgDlgType::mtWarning, mbYes | mbNo | mbRetry});
            } while (answer != mrYes && answer != mrNo);
            if (answer == mrNo) return;
        }
        services_.Messages->SaveToFile(r.FileName);
        // The folder is remembered only after the write, so a cancelled dialog, a declined
        // overwrite or an exception leaves the preference as it was.
        globals_.Preferences().Paths.CompilerMessages = ExtractFilePath(r.FileName);
        globals_.Preferences().Save();
    }, hasMessages);
    handle("ActionNextError", [this] { services_.Messages->GotoNextError(true); },
           [this] { return project_ && services_.Messages; });
    handle("ActionPrevError", [this] { services_.Messages->GotoNextError(false); },
           [this] { return project_ && services_.Messages; });
    TCustomAction& view = Action("ActionViewCompilerMessages");
    view.OnExecute = [this](TCustomAction& self) { ShowMessagesView(self.Checked()); };
    // The tick is copied from ActionViewMessages, which ShowMessagesView keeps, so both actions
    // report the same panel state.
    view.OnUpdate = [this](TCustomAction& self) {
        self.SetEnabled(project_ != nullptr);
        self.SetChecked(Action("ActionViewMessages").Checked());
    };
}

void TfrmMain::ConnectMessagesPanel() {
    if (!services_.Messages) return;
    services_.Messages->SetOnMessageJump([this](TMessageItem& item) { MessageDoubleClick(item); });
    // The name is read from project_ at each call, so the panel follows a change of project and
    // gets an empty name when none is open.
    if (auto* panel = dynamic_cast<TMessagesPanel*>(services_.Messages))
        panel->OnGetProjectName = [this] { return project_ ? project_->Name() : std::string(); };
}

// Shared first step of build and syntax check; callers must have tested project_. Answering No to
// the save question doesn't stop the build, which goes on with the unsaved project.
void TfrmMain::PrepareBuild() {
    if (globals_.Preferences().IDE.SaveBeforeCompile) {
        if (!project_->FileName.empty()) {
            pages_->SaveProjectPages();
            SaveProject({});
        } else if (prompt_.MessageDlg({"Project was not saved yet. Do you want to save it first?", "Unsaved changes",
                                       TMsgDlgType::mtWarning, mbYes | mbNo}) == mrYes) {
            pages_->SaveProjectPages();
            SaveProject({});
        }
    }
    projectCompiler_->SetProject(project_.get());
    // Replaces only the two lowest bits and keeps the others the compiler already has: flags 14
    // with hints on and metrics off become 14 & ~3 = 12, then 12 | 1 = 13.
    uint8_t flags = projectCompiler_->Flags & static_cast<uint8_t>(~3u);
    if (globals_.Preferences().IDE.VevavodHints) flags |= 1;
    if (globals_.Preferences().IDE.CompilerMetrics) flags |= 2;
    projectCompiler_->SetOptions(flags);
    // The preference is in seconds: 30 becomes 30000.
    projectCompiler_->ScriptTimeoutMilliseconds = globals_.Preferences().IDE.BuildScriptTimeout * 1000;
}

bool TfrmMain::BuildProject() {
    if (!project_) return false;
    view_.ProcessMessages();
    // Must be balanced by EndUpdate on every way out, hence the call in both the catch block and
    // the normal path.
    project_->BeginUpdate();
    bool ok = false;
    try {
        if (services_.Messages) services_.Messages->ClearMessages();
        PrepareBuild();
        std::string folder = project_ ? project_->GetProjectPath() : std::string();
        // A project without a path, or with a relative one that would depend on the current
        // directory, is built in the temporary folder.
        if (folder.empty() || std::filesystem::path(folder).is_relative()) folder = GetTemporaryOutputFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // The result of create_directories isn't used, because it is also false when the folder
        // already exists; the error code and a look at the folder decide.
        if (ec || !std::filesystem::is_directory(folder))
            throw zod::Exception(
                Format("Failed to create project output-folder:\r%s\rError: %s", {folder, ec.message()}));
        // Set anew before each build. A No only turns the scripts off; the compilation itself
        // still runs.
        projectCompiler_->RunScripts = MayRunBuildScripts(prompt_, *project_);
        ok = projectCompiler_->BuildProject(folder);
        if (ok) {
            UpdateCodeInsight();
        } else if (services_.Messages) {
            services_.Messages->SelectFirstError();
        }
    } catch (...) {
        // A build that throws counts as failed for CommandLineExitCode, even though no result came
        // back.
        lastBuildSucceeded_ = false;
        if (project_) project_->EndUpdate();
        throw;
    }
    lastBuildSucceeded_ = ok;
    if (project_) project_->EndUpdate();
    return ok;
}

// Compiles without an output folder and leaves lastBuildSucceeded_ alone, so a syntax check
// doesn't alter the exit code.
bool TfrmMain::CheckProjectSyntax() {
    if (!project_) return false;
    view_.ProcessMessages();
    if (services_.Messages) services_.Messages->ClearMessages();
    PrepareBuild();
    bool ok = projectCompiler_->CheckProject();
    if (!ok && services_.Messages) services_.Messages->SelectFirstError();
    return ok;
}

// Gives 1 only when the command line asked for a compile and the last build failed. With no build
// recorded, value_or(true) yields 0.
int TfrmMain::CommandLineExitCode() const {
    if (!TCommandLine::Parse(arguments_).Compile) return 0;
    return lastBuildSucceeded_.value_or(true) ? 0 : 1;
}

void TfrmMain::ShowCompilerMessages(zod::TzodMessageList& list, uint8_t source) {
    ShowMessagesView(true);
    if (services_.Messages) services_.Messages->AddMessages(list, source);
}

// ActionViewMessages holds the panel's state; its tick and the docking client are changed together
// here.
void TfrmMain::ShowMessagesView(bool visible) {
    TCustomAction& messages = Action("ActionViewMessages");
    if (messages.Checked() == visible) {
        // Ticked but closed by its host: shown again all the same.
        if (visible) docking_->ShowClient(&messages, true);
        return;
    }
    messages.SetChecked(visible);
    docking_->ShowClient(&messages, visible);
}

void TfrmMain::GotoMessage(const TMessageItem& message) {
    // A message with a file name is handled as a search result, with its own lookup order.
    if (!message.FileName.empty()) return GotoSearchResult(message);
    if (TrimBlanks(message.Text).empty() || !project_) return;
    const std::string& unit = message.UnitName;
    TOrvelProjectFile* item = nullptr;
    if (unit == cMainModule) {
        // Source tells which text of the main module the message is about: 0 the project source, 1
        // the JS, 2 the HTML and 3 the CSS template. Other values have no target.
        switch (message.Source) {
        case 0: item = project_->FindByType(pftProject); break;
        case 1: item = project_->Files.FindTemplate(pftJS); break;
        case 2: item = project_->Files.FindTemplate(pftHtml); break;
        case 3: item = project_->Files.FindTemplate(pftCss); break;
        default: return;
        }
    } else {
        item = project_->FindByName(unit);
    }
    if (!item) {
        // Falls back to the part before a colon: "Unit1:Part" is looked up as "Unit1". Starting at
        // index 1 keeps a leading colon from producing an empty name.
        size_t colon = unit.find(':', 1);
        if (colon != std::string::npos) item = project_->FindByName(unit.substr(0, colon));
    }
    if (item && item->FileType() == pftResource) return;

    TPageInfo* page = nullptr;
    if (item) {
        // Opening the item's page yields a tab index, which is turned back into the page.
        page = pages_->FindByTabIndex(OpenProjectFilePage(item));
    } else if (!(page = pages_->FindByName(unit))) {
        // A unit outside the project with no open page gets a tab first, then the lookup is
        // repeated.
        RegisterUnitAsTabSheet(unit, {}, nullptr);
        page = pages_->FindByName(unit);
    }
    if (!page) throw zod::Exception(Format("Unit %s could not be located", {unit}));
    SelectTab(page->TabIndex);
    // Pages with another kind of frame are only brought to the front, as they have no caret to
    // place.
    if (auto* source = zod::As<TFramePlainText>(page->Frame)) {
        source->SetCaretXY(message.Column, message.Line);
        source->FocusText();
    }
}

void TfrmMain::GotoSearchResult(const TMessageItem& message) {
    const std::string& name = message.FileName;
    TPageInfo* page = nullptr;
    // Project items and open pages are searched under their names, files of
    // a folder under their full names.
    if (TOrvelProjectFile* item = project_ ? project_->FindByName(name) : nullptr) {
        if (item->FileType() == pftResource) return;
        page = pages_->FindByTabIndex(OpenProjectFilePage(item));
    } else if (!(page = pages_->FindByFileName(name)) && !(page = pages_->FindByName(name))) {
        page = pages_->FindByTabIndex(RegisterUnitAsTabSheet({}, name, nullptr));
    }
    if (!page) throw zod::Exception(Format("Unit %s could not be located", {name}));
    SelectTab(page->TabIndex);
    if (auto* source = zod::As<TFramePlainText>(page->Frame)) {
        // A result without a line, such as 0, just opens the page and leaves the selection alone.
        if (message.Line > 0) source->SelectText(message.Column, message.Line, message.Length);
        source->FocusText();
    }
}

void TfrmMain::MessageDoubleClick(TMessageItem& message) {
    // Turns the "could not be located" exceptions of the jump methods into an error box;
    // exceptions of other types pass through.
    try {
        GotoMessage(message);
    } catch (const zod::Exception& e) {
        prompt_.ShowError(e.what());
    }
}

void TfrmMain::BackgroundCompileDone(const zod::RefPtr<zod::IzodProgram>& program) { ApplyCompiledProgram(program); }

void TfrmMain::ApplyCompiledProgram(const zod::RefPtr<zod::IzodProgram>& program) {
    // Without a program the structure view keeps what it shows; it is cleared only when a program
    // arrives and no source page is active.
    if (!program) return;
    // The structure view shows the unit of the active source page; without
    // one it is emptied.
    if (!services_.UnitStructure) return;
    if (TFramePlainText* frame = ActiveSourceFrame())
        services_.UnitStructure->UpdateStructure(program.get(), frame->GetUnitName(), "Pascal source");
    else
        services_.UnitStructure->Clear();
}

} // namespace orvel
