/*
 * Moves project options between their stored form and the dialog's control fields, and applies
 * them on OK. With a project, the controls show that project and ActionOK writes it after checking
 * the input. Without one, each generator gets a working copy of its options, the controls show one
 * copy at a time, and ActionOK saves the generators whose document changed. LoadControls and
 * StoreControls are the two directions and must cover the same fields. The three build event
 * scripts share one editor, so its content has to be put back into its slot before another is
 * shown.
 */
#include "Orvel.Dialog.Options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "Orvel.Common.BuildScriptModule.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.ProjectCompiler.h"
#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Espruino.Boards.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.Project.h"
#include "zodClassesLibModule.h"
#include "zodComConnector.h"
#include "zodComp.h"
#include "zodFileSystem.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

const char* const cSlotNames[] = {"pre-build", "pre-link", "post-build"};

// The slot numbers are those of slots_ and of the build event box: 0, 1, and everything else the
// post-build event.
TProjectOptions::TCustomBuild& slotOf(TProjectOptions& o, int slot) {
    if (slot == 0) return o.PreBuild;
    if (slot == 1) return o.PreLink;
    return o.PostBuild;
}

// Accepts only digits, after trimming, so a sign is refused. At most nine digits keep std::stoi
// from overflowing: 999999999 still fits an int. The value is left alone on failure.
bool wholeNumber(const std::string& text, int& value) {
    std::string t = TrimBlanks(text);
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    value = std::stoi(t);
    return true;
}

std::string defaultFindProgram(const std::string& name) {
    int err = 0;
    return FindProgram(name, err);
}

// ComboBoxExecuteChange offers the first device of this sorted list as the parameter for Espruino.
std::vector<std::string> defaultSerialDevices() {
    std::vector<std::string> devices;
    try {
        TSystemPortEnumerator ports;
        for (const TSerialPortInfo& p : ports.ListPorts()) devices.push_back(p.Device);
    } catch (const std::exception&) {
        // No serial devices to offer is no error: the field stays empty.
    }
    std::sort(devices.begin(), devices.end(),
              [](const std::string& a, const std::string& b) { return ComparePortNames(a, b) < 0; });
    return devices;
}

// The project's own style sheet item, from the theme file when it exists,
// else from the default theme.
void addStyleSheet(TIDEProject& project, const std::string& themesFolder, bool external) {
    std::string file = IncludeTrailingPathDelimiter(themesFolder) + project.Options.Linker.Theme;
    std::string text;
    if (project.Options.Linker.Theme.empty() || !TryLoadTextFile(file, text)) {
        // The path is replaced as well as the text, so the item is named after the file that was
        // really loaded. If the default theme cannot be read either, this throws and no item is
        // added.
        file = IncludeTrailingPathDelimiter(themesFolder) + "default.css";
        if (!TryLoadTextFile(file, text)) throw zod::Exception("Failed to load css template.");
    }
    auto item = std::make_unique<TOrvelProjectFile>(project, pftCss);
    std::string name = ExtractFileNameEx(file);
    item->SetName(name);
    if (external) item->SetFileName(name);
    item->SetSource(text);
    project.AddFile(std::move(item));
}

// The generator's document as it would be saved, without writing its
// script file on the way.
std::string documentText(TProjectGenerator& g) {
    // Swapping in an empty name keeps the script file from being written. It has to be swapped
    // back on the error path too, or the generator would lose its script name.
    std::string codeFile;
    std::swap(codeFile, g.CodeFileName);
    std::ostringstream text;
    try {
        g.SaveToStream(text);
    } catch (...) {
        std::swap(codeFile, g.CodeFileName);
        throw;
    }
    std::swap(codeFile, g.CodeFileName);
    return text.str();
}

} // namespace

// These texts are also keys: SelectedExecuteType finds the type again by comparing them, so each
// type on offer needs a text of its own.
const char* ExecuteTypeText(TExecuteType type) {
    switch (type) {
    case etInternalBrowser: return "Internal browser";
    case etExternalBrowser: return "System default browser";
    case etCustomBrowser: return "Custom browser";
    case etNodeJs: return "Node.js server";
    case etEspruino: return "Espruino terminal";
    case etChromeDebugger: return "Chrome debugger";
    default: return "";
    }
}

// The order is that of the box, and the first entry is the one LoadControls falls back on.
std::vector<TExecuteType> ExecuteTypesOfTarget(TProjectTarget target) {
    switch (target) {
    case ptNone: return {};
    case ptNodeJS: return {etNodeJs};
    case ptEspruino: return {etEspruino};
    default: return {etInternalBrowser, etExternalBrowser, etCustomBrowser, etChromeDebugger};
    }
}

// The casts to unsigned char are needed because the character functions are undefined for negative
// values, which bytes of non-ASCII text can be.
bool IsValidApplicationTitle(const std::string& name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Turns a typed path into one relative to the project, with a trailing delimiter. For the project
// "/home/p", "/home/p/out" and "out" both store "out/", and the project folder itself stores an
// empty path. Returns false, leaving stored alone, for an absolute path elsewhere, for any
// absolute path when no project folder is given, and for a relative path that
// IsProjectRelativePath refuses.
bool NormalizeOutputPath(const std::string& typed, const std::string& projectFolder, std::string& stored) {
    std::string path = NormalizePathSeparators(TrimBlanks(typed));
    if (path.empty()) {
        stored.clear();
        return true;
    }
    path = IncludeTrailingPathDelimiter(path);
    if (path[0] == '/') {
        std::string folder = IncludeTrailingPathDelimiter(NormalizePathSeparators(projectFolder));
        // The folder is compared with its trailing delimiter, so "/home/p2/out" does not pass as
        // being inside "/home/p".
        if (projectFolder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
        path = path.substr(folder.size());
        if (path.empty()) {
            stored.clear();
            return true;
        }
    }
    if (!IsProjectRelativePath(ExcludeTrailingPathDelimiter(path))) return false;
    stored = path;
    return true;
}

// The script host of the build events: the build-script library, "Classes"
// and "COM", as builds run them.
struct TfrmOptions::TBuildEventHost {
    // Declared before the host: it outlives them.
    TBoundedResultType Output;
    // The host's configuration keeps a pointer to this object, so it too has to be declared before
    // Host: members are destroyed in reverse order.
    zod::TzodNoFileSystem NoFiles;
    zod::TDadadaVizAvador Host;
    zod::TzodClassesLib Classes;
    zod::TzodComConnector Com;
    TzodBuildScriptLib Library;
    std::vector<std::string>* Printed = nullptr;

    explicit TBuildEventHost(TIDEProject* project) {
        Output.Limit = 1024 * 1024;
        // Script output is dropped until Printed is set, which ButtonTestBuildEventClick does just
        // before it runs a script.
        Output.OnLine = [this](const std::string& line) {
            if (Printed) Printed->push_back(line);
        };
        Host.Config().CompileFileSystem = &NoFiles;
        Host.Config().SetResultType(&Output);
        // The callbacks hold the bare project pointer, so the project must live as long as this
        // host. Without a project both answer with an empty string.
        Library.OnGetProjectName = [project](zod::TObject*) { return project ? project->Name() : std::string(); };
        Library.OnGetProjectPath = [project](zod::TObject*) { return project ? project->GetProjectPath() : std::string(); };
        Classes.SetScript(&Host);
        Com.SetScript(&Host);
        Library.SetScript(&Host);
    }
    // The libraries let go of the host in the reverse order of their attachment, and the host lets
    // go of Output, while all of them still exist.
    ~TBuildEventHost() {
        Library.SetScript(nullptr);
        Com.SetScript(nullptr);
        Classes.SetScript(nullptr);
        Host.Config().SetResultType(nullptr);
    }
};

// The initialiser of generators_ reads site_, so site_ has to be declared first in the class.
// Missing callbacks and an empty themes folder get working defaults here, which lets later code
// call them without a check.
TfrmOptions::TfrmOptions(TOptionsDialogSite site)
    : site_(std::move(site)), generators_(site_.Generators ? *site_.Generators : ProjectGenerators()) {
    if (!site_.FindProgram) site_.FindProgram = defaultFindProgram;
    if (!site_.SerialDevices) site_.SerialDevices = defaultSerialDevices;
    if (site_.ThemesFolder.empty()) site_.ThemesFolder = TGlobalFiles::GetThemesFolder();
    HeadTitle = "Project options";
    HeadText = "Fine tune code generation and application settings";
}

// Defined here because TBuildEventHost, which host_ owns, is a complete type only in this file.
TfrmOptions::~TfrmOptions() = default;

// An open project decides; otherwise it is the selected project type, and the browser when none is
// selected.
TProjectTarget TfrmOptions::Target() const {
    if (site_.Project) return site_.Project->Target;
    if (ProjectTypeIndex >= 0 && ProjectTypeIndex < static_cast<int>(generators_.Items.size()))
        return generators_.Items[static_cast<size_t>(ProjectTypeIndex)]->Target;
    return ptBrowser;
}

void TfrmOptions::FormShow() {
    if (site_.Project) {
        LoadProject();
        LoadControls(site_.Project->Options);
        return;
    }
    HeadTitle = "Default project options";
    HeadText = "Customize project options used for new projects";
    // Edits go to copies, so leaving the dialog without OK does not touch the generators.
    workingCopies_.clear();
    ComboBoxProjectType.clear();
    for (const auto& g : generators_.Items) {
        auto copy = std::make_unique<TProjectOptions>();
        copy->Assign(g->Options);
        workingCopies_.push_back(std::move(copy));
        ComboBoxProjectType.push_back(g->Name);
    }
    // With no type shown, the call below stores nothing first; otherwise the controls' initial
    // content would overwrite a fresh copy.
    ProjectTypeIndex = -1;
    if (!workingCopies_.empty()) ComboBoxProjectTypeChange(0);
}

TProjectOptions* TfrmOptions::ShownWorkingCopy() {
    if (ProjectTypeIndex < 0 || ProjectTypeIndex >= static_cast<int>(workingCopies_.size())) return nullptr;
    return workingCopies_[static_cast<size_t>(ProjectTypeIndex)].get();
}

// The controls are stored under the old index before the new type is loaded, so edits to several
// types survive switching between them. An index out of range still stores, but keeps the shown
// type.
void TfrmOptions::ComboBoxProjectTypeChange(int index) {
    if (TProjectOptions* shown = ShownWorkingCopy()) {
        StoreBuildEvent();
        StoreControls(*shown);
        TProjectOptions::TOutputOptions& out = shown->Output;
        // A path that leads out cannot be kept; the type keeps its own.
        std::string path;
        if (NormalizeOutputPath(EditOutputPath, {}, path)) out.OutputFilePath = path;
    }
    if (index < 0 || index >= static_cast<int>(workingCopies_.size())) return;
    // Set before loading, because LoadControls asks Target() which execute types to list.
    ProjectTypeIndex = index;
    LoadControls(*workingCopies_[static_cast<size_t>(index)]);
}

void TfrmOptions::LoadProject() {
    TIDEProject& p = *site_.Project;
    EditName = p.Name();
    EditCompany = p.MetaData.Company();
    EditAuthor = p.MetaData.Author();
    MemoNotes = p.MetaData.Notes();
    EditKeywords = p.MetaData.Keywords();
    MemoDescription = p.MetaData.Description();
    EditUrl = p.MetaData.Url();
    EditMajor = std::to_string(p.Version.Major());
    EditMinor = std::to_string(p.Version.Minor());
    EditRevision = std::to_string(p.Version.Revision());
    CheckBoxWebAppCapable = p.AppleSpecific.WebAppCapable();
    ComboBoxStatusBarStyle = p.AppleSpecific.StatusBarStyle();
    CheckBoxFormatDetection = p.AppleSpecific.FormatDetection();

    Forms.clear();
    std::vector<TOrvelProjectFile*> forms;
    for (TOrvelProjectFile* item : p.Files.FilterByTypes({pftForm}))
        if (item->Form()) forms.push_back(item);
    // Forms with the same stored order keep the order of the project's files. The row order shown
    // here becomes the new stored order in ActionOK.
    std::stable_sort(forms.begin(), forms.end(), [](TOrvelProjectFile* a, TOrvelProjectFile* b) {
        return a->Form()->AutoCreate.Order < b->Form()->AutoCreate.Order;
    });
    for (TOrvelProjectFile* item : forms)
        Forms.push_back({item, item->Form()->AutoCreate.IsMainForm, item->Form()->AutoCreate.IsAutoCreate});
    FormIndex = Forms.empty() ? -1 : 0;
}

// Fills the controls from the given options, which need not be the project's own: reverting passes
// those of a generator. Whatever the controls and the three script slots held before is discarded.
// Numbers are clamped so that a value outside the range in a file still selects a valid entry.
void TfrmOptions::LoadControls(const TProjectOptions& o) {
    ComboBoxExecute.clear();
    for (TExecuteType t : ExecuteTypesOfTarget(Target())) ComboBoxExecute.push_back(ExecuteTypeText(t));

    CheckBoxAssertions = o.Compiler.Assertions;
    CheckBoxOptimize = o.Compiler.Optimize;
    ComboBoxHintLevel = std::clamp(static_cast<int>(o.Compiler.HintsLevel), 0, 3);
    ComboBoxVerbosity = std::clamp(o.Codegen.Verbosity, 0, 2);
    CheckBoxRangeCheck = o.Codegen.RangeChecking;
    CheckBoxInstanceCheck = o.Codegen.InstanceChecking;
    CheckBoxConditionCheck = o.Codegen.ConditionChecking;
    CheckBoxLoopStepCheck = o.Codegen.LoopChecking;
    CheckBoxInlining = o.Codegen.InlineMagics;
    CheckBoxEmitRTTI = o.Codegen.EmitRTTI;
    CheckBoxDevirtualize = o.Codegen.Devirtualize;
    CheckBoxEmitSourceLocation = o.Codegen.EmitSourceLocation;
    CheckBoxSmartLinking = o.Codegen.SmartLinking;
    CheckBoxCodePacking = o.Codegen.CodePacking;
    CheckBoxObfuscation = o.Codegen.Obfuscation;
    CheckBoxUseMainBody = o.Codegen.MainBody;
    EditConditionalDefines = o.ConditionalDefines.Defines;
    CheckBoxHandleExceptions = o.ConditionalDefines.HandleExceptions;
    CheckBoxAutomaticallyRefresh = o.ConditionalDefines.AutoRefresh;

    GroupBoxHtmlCssVisible = Target() == ptBrowser;
    EditOutputFile = o.Output.HtmlFileName;
    CheckBoxSourceMap = o.Linker.SourceMap;
    CheckBoxGenMobileManifest = o.Linker.GenerateMobileManifest;
    CheckBoxGenChromeManifest = o.Linker.GenerateChromeManifest;
    CheckBoxGenFireFoxManifest = o.Linker.GenerateFireFoxManifest;
    CheckBoxGenerateWidgetPackageConfig = o.Linker.GenerateWidgetPackageConfigXML;
    CheckBoxCSSExternal = o.Linker.ExternalCSS;
    CheckBoxCssCompression = o.Linker.CompressCSS;
    CheckBoxEmbeddIntoHTML = o.Linker.EmbedJavaScript;
    CheckBoxUseCustomTheme = o.Linker.CustomTheme;
    EditJavaScriptFileName = o.Output.JavaScriptFileName;
    EditOutputPath = o.Output.OutputFilePath;

    // The stored theme is what the reload keeps selected.
    missingTheme_.clear();
    // The list holds just the stored theme for now, so that ReloadThemes below can read it as the
    // current selection. missingTheme_ must be empty by then, or ThemeOfEntry would return the
    // previous theme for entry 0.
    ComboBoxThemes.assign(1, o.Linker.Theme);
    ThemeIndex = o.Linker.Theme.empty() ? -1 : 0;
    if (o.Linker.Theme.empty()) ComboBoxThemes.clear();

    EditCommandLine = o.Execution.ExecuteableName;
    EditParameters = o.Execution.ExecuteableParams;
    CheckBoxServeManifest = o.Execution.ServeManifest;
    CheckBoxUseServer = o.Execution.Server;
    CheckboxPauseAfterExecution = o.Execution.PauseAfterExecution;
    SpinChromeDebuggingPort = std::clamp(o.Execution.ChromeDebuggingPort, 1, 65535);
    // A stored type that the target does not offer falls back to the first entry: a browser
    // project with etNodeJs shows "Internal browser".
    ExecuteIndex = ComboBoxExecute.empty() ? -1 : 0;
    const std::string text = ExecuteTypeText(o.Execution.ExecuteType);
    for (size_t i = 0; i < ComboBoxExecute.size(); ++i)
        if (ComboBoxExecute[i] == text) ExecuteIndex = static_cast<int>(i);

    slots_[0] = {o.PreBuild.Script, o.PreBuild.Enabled};
    slots_[1] = {o.PreLink.Script, o.PreLink.Enabled};
    slots_[2] = {o.PostBuild.Script, o.PostBuild.Enabled};
    ComboBoxBuildEvent = 0;
    // The slot is switched without storing the editor first, since its old text would overwrite
    // the script just loaded.
    shownSlot_ = 0;
    ShowBuildEvent();
    ListBoxScriptOutput.clear();
    ScriptOutputVisible = false;

    ReloadThemes();
    UpdateEnabling();
}

// Gives the plain file name of an entry. For a missing theme the entry also carries a mark, which
// must not reach the stored options.
std::string TfrmOptions::ThemeOfEntry(int index) const {
    if (index < 0 || index >= static_cast<int>(ComboBoxThemes.size())) return {};
    if (index == 0 && !missingTheme_.empty()) return missingTheme_;
    return ComboBoxThemes[static_cast<size_t>(index)];
}

// Rebuilds the list from the style sheets in the themes folder while keeping the selected theme.
// If the folder is missing, the list and selection stay as they are, so the stored theme is not
// lost by pressing OK.
void TfrmOptions::ReloadThemes() {
    const std::string current = ThemeOfEntry(ThemeIndex);
    std::error_code ec;
    if (!fs::is_directory(site_.ThemesFolder, ec)) {
        ThemesEnabled = false;
        if (site_.Prompt)
            site_.Prompt->ShowMessage(std::string("The RTL theme folder is missing!") + "\r\n" +
                                      "It was expected to be found at: " + "\r\n\r\n" + site_.ThemesFolder);
        return;
    }
    std::vector<std::string> themes;
    for (const std::string& file : EnumerateFiles(IncludeTrailingPathDelimiter(site_.ThemesFolder) + "*.css"))
        themes.push_back(ExtractFileNameEx(file));
    std::sort(themes.begin(), themes.end());
    missingTheme_.clear();
    ComboBoxThemes = themes;
    ThemeIndex = themes.empty() ? -1 : 0;
    auto found = std::find(themes.begin(), themes.end(), current);
    if (found != themes.end()) {
        ThemeIndex = static_cast<int>(found - themes.begin());
    } else if (!current.empty()) {
        // Kept, shown as missing, rather than silently swapped for another.
        missingTheme_ = current;
        // With a.css and b.css on disk and x.css selected, the list becomes the marked x.css,
        // a.css, b.css, with index 0 selected.
        ComboBoxThemes.insert(ComboBoxThemes.begin(), current + cMissingThemeMark);
        ThemeIndex = 0;
    }
    ThemesEnabled = !ComboBoxThemes.empty();
}

// Derives what is enabled or visible from the current values and has to run after each change to
// them. It clears no value: a disabled box keeps its state, and StoreControls still stores it.
void TfrmOptions::UpdateEnabling() {
    const TExecuteType type = SelectedExecuteType();
    ComboBoxExecuteEnabled = !ComboBoxExecute.empty();
    LabelExecuteEnabled = ComboBoxExecuteEnabled && type != etNone;
    CommandLineEnabled = type == etCustomBrowser || type == etNodeJs || type == etEspruino || type == etChromeDebugger;
    PortEnabled = type == etChromeDebugger;
    ServeManifestEnabled = CheckBoxGenMobileManifest && GroupBoxHtmlCssVisible;
    UseServerEnabled = type == etExternalBrowser || type == etCustomBrowser;
    GroupBoxThemeVisible = !CheckBoxUseCustomTheme;
}

// Goes from the selected text back to its type, so the box may list any subset in any order. The
// search ends at etChromeDebugger; a type declared after it would not be found. An entry with an
// unknown text throws, and no selection gives etNone.
TExecuteType TfrmOptions::SelectedExecuteType() const {
    if (ExecuteIndex < 0 || ExecuteIndex >= static_cast<int>(ComboBoxExecute.size())) return etNone;
    const std::string& text = ComboBoxExecute[static_cast<size_t>(ExecuteIndex)];
    for (int t = etNone; t <= etChromeDebugger; ++t)
        if (text == ExecuteTypeText(static_cast<TExecuteType>(t))) return static_cast<TExecuteType>(t);
    throw zod::Exception("TfrmOptions.FindExecuteTypeForComboIndex: Internal error");
}

// Returns the bare name of the first browser found, not its path, and "chromium" when none is
// found, so the command line is never left empty.
std::string TfrmOptions::ChromeProgram() const {
    for (const char* name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "chrome"})
        if (!site_.FindProgram(name).empty()) return name;
    return "chromium";
}

// Replaces the command line with the defaults of the newly chosen type. This is meant for a change
// by the user: LoadControls sets ExecuteIndex directly, so that stored commands are not
// overwritten. For the internal and the system browser the parameters stay.
void TfrmOptions::ComboBoxExecuteChange(int index) {
    ExecuteIndex = index;
    switch (SelectedExecuteType()) {
    case etInternalBrowser:
    case etExternalBrowser: EditCommandLine.clear(); break;
    case etCustomBrowser:
    case etChromeDebugger:
        EditCommandLine = ChromeProgram();
        EditParameters = "%output%";
        break;
    case etNodeJs:
        EditCommandLine = "node";
        EditParameters = "%output%";
        break;
    case etEspruino: {
        EditCommandLine.clear();
        std::vector<std::string> devices = site_.SerialDevices();
        EditParameters = devices.empty() ? std::string() : devices.front();
        break;
    }
    default: break;
    }
    UpdateEnabling();
}

// Embedding the script switches off the Chrome, Firefox and widget package outputs; the mobile
// manifest is not affected.
void TfrmOptions::CheckBoxEmbeddIntoHTMLClick() {
    if (CheckBoxEmbeddIntoHTML) {
        CheckBoxGenChromeManifest = false;
        CheckBoxGenFireFoxManifest = false;
        CheckBoxGenerateWidgetPackageConfig = false;
    }
    UpdateEnabling();
}

// Asks when the script is embedded or has no file name. Only a Yes turns embedding off and
// supplies "main.js" for an empty name; any other answer leaves the boxes as they are.
void TfrmOptions::CheckBoxGenChromeManifestClick() {
    if (CheckBoxGenChromeManifest && (CheckBoxEmbeddIntoHTML || TrimBlanks(EditJavaScriptFileName).empty()) &&
        site_.Prompt &&
        site_.Prompt->MessageDlg({cManifestQuestion, {}, TMsgDlgType::mtWarning, mbYes | mbNo}) == mrYes) {
        CheckBoxEmbeddIntoHTML = false;
        if (TrimBlanks(EditJavaScriptFileName).empty()) EditJavaScriptFileName = "main.js";
    }
    UpdateEnabling();
}

// The range is the one ActionOK accepts: stepping "99" up stays at "99". Text that is no whole
// number is left for the user to correct.
void TfrmOptions::StepVersion(std::string& text, int delta) {
    int value = 0;
    if (!wholeNumber(text, value)) return;
    text = std::to_string(std::clamp(value + delta, 0, 99));
}

void TfrmOptions::SetMainForm(int row) {
    if (row < 0 || row >= static_cast<int>(Forms.size())) return;
    // Clearing every other row keeps at most one main form. The main form is also made
    // auto-created, while the other rows keep their own setting.
    for (size_t i = 0; i < Forms.size(); ++i) Forms[i].Main = static_cast<int>(i) == row;
    Forms[static_cast<size_t>(row)].Auto = true;
}

void TfrmOptions::MoveFormUp() {
    if (!CanMoveFormUp()) return;
    std::swap(Forms[static_cast<size_t>(FormIndex)], Forms[static_cast<size_t>(FormIndex - 1)]);
    // The selection follows the moved form, so repeated calls carry the same form further up.
    --FormIndex;
}

void TfrmOptions::MoveFormDown() {
    if (!CanMoveFormDown()) return;
    std::swap(Forms[static_cast<size_t>(FormIndex)], Forms[static_cast<size_t>(FormIndex + 1)]);
    ++FormIndex;
}

// Copies the editor and its box into the slot shown. It must run before shownSlot_ changes, or the
// text would land in the wrong event.
void TfrmOptions::StoreBuildEvent() {
    slots_[shownSlot_] = {SynEditBuildEvent, CheckBoxBuildEvent};
}

void TfrmOptions::ShowBuildEvent() {
    SynEditBuildEvent = slots_[shownSlot_].Script;
    CheckBoxBuildEvent = slots_[shownSlot_].Enabled;
}

void TfrmOptions::ComboBoxBuildEventChange(int index) {
    if (index < 0 || index > 2) return;
    StoreBuildEvent();
    shownSlot_ = index;
    ComboBoxBuildEvent = index;
    ShowBuildEvent();
}

bool TfrmOptions::CodeSuggestion() const {
    return !site_.Preferences || site_.Preferences->CodeInsight.CodeSuggestion;
}

// The host is created on first use and then kept for later compilations.
zod::RefPtr<zod::IzodProgram> TfrmOptions::CompileForInsight(const std::string& text) {
    if (!host_) host_ = std::make_unique<TBuildEventHost>(site_.Project);
    zod::TzodConfiguration& config = host_->Host.Config();
    const auto saved = config.CompilerOptions;
    config.CompilerOptions |= zod::CompilerOptionBit(zod::coSymbolDictionary);
    // Puts the compiler options back when the function is left, even if compiling throws;
    // otherwise the additional option would stay set in the shared host.
    struct TRestore {
        zod::TzodConfiguration& c;
        decltype(c.CompilerOptions) o;
        ~TRestore() { c.CompilerOptions = o; }
    } restore{config, saved};
    return host_->Host.Compile(zod::UnicodeString(text));
}

// Tests the script as it stands in the editor, whether or not its event is enabled. Any compile
// message, even a hint, is listed and stops the test with false. True means that the script was
// executed; messages from its run are listed as well.
bool TfrmOptions::ButtonTestBuildEventClick() {
    ListBoxScriptOutput.clear();
    ScriptOutputVisible = false;
    // With the symbol dictionary, as code insight compiles, so that the
    // hints of unused declarations are given too.
    zod::RefPtr<zod::IzodProgram> program = CompileForInsight(SynEditBuildEvent);
    auto list = [this](zod::TzodMessageList& msgs) {
        for (int32_t i = 0; i < msgs.Count(); ++i) ListBoxScriptOutput.push_back(msgs.Msgs(i)->FormattedText().toUtf8());
        ScriptOutputVisible = !ListBoxScriptOutput.empty();
    };
    if (!program) {
        ListBoxScriptOutput.push_back("The script could not be compiled");
        ScriptOutputVisible = true;
        return false;
    }
    if (program->Msgs().Count() > 0) {
        list(program->Msgs());
        return false;
    }
    // The setting is in seconds, 600 without preferences. Zero or less does not mean unlimited: it
    // gives the same ten minutes, 600000 ms.
    const int seconds = site_.Preferences ? site_.Preferences->IDE.BuildScriptTimeout : 600;
    const int ms = seconds > 0 ? seconds * 1000 : 10 * 60 * 1000;
    // The library gets the same limit as the execution below, as a point in time. It is set after
    // compiling, so compile time does not count.
    host_->Library.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    ScriptPrinted.clear();
    host_->Printed = &ScriptPrinted;
    zod::RefPtr<zod::IzodProgramExecution> exec = program->CreateNewExecution();
    exec->Execute(ms);
    if (host_->Output.Current) host_->Output.Current->Flush();
    list(exec->RuntimeMsgs());
    return true;
}

void TfrmOptions::ButtonLoadStylingClick() {
    if (!site_.Prompt) return;
    TFileDialogRequest r;
    r.Title = "Load";
    r.Filter = "ZEVeroru Pascal (*.pas)|*.pas";
    r.DefaultExt = ".pas";
    r.InitialDir = TGlobalFiles::GetBuildScriptsFolder();
    r.MustExist = true;
    if (!site_.Prompt->PromptForFileName(r)) return;
    // Only the editor changes here; the script reaches its slot when the event is switched or OK
    // is pressed.
    SynEditBuildEvent = LoadTextFile(r.FileName);
}

void TfrmOptions::ButtonSaveStylingClick() {
    if (!site_.Prompt) return;
    TFileDialogRequest r;
    r.Save = true;
    r.Title = "Save";
    r.Filter = "ZEVeroru Pascal (*.pas)|*.pas";
    r.DefaultExt = ".pas";
    r.InitialDir = TGlobalFiles::GetBuildScriptsFolder();
    r.ConfirmOverwrite = true;
    std::error_code ec;
    // Made beforehand so that the prompt can start in an existing folder. A failure is ignored
    // because the user may choose another place.
    fs::create_directories(r.InitialDir, ec);
    if (!site_.Prompt->PromptForFileName(r)) return;
    std::string file = r.FileName;
    // A name typed without an extension gets one: "check" is saved as "check.pas".
    if (ExtractFileExt(file).empty()) file += r.DefaultExt;
    SaveTextFile(file, SynEditBuildEvent);
}

void TfrmOptions::ButtonRevertClick() {
    if (!site_.Prompt) return;
    if (!site_.Project) {
        TProjectOptions* shown = ShownWorkingCopy();
        if (!shown) return;
        if (site_.Prompt->MessageDlg({cRevertDefaultQuestion, {}, TMsgDlgType::mtConfirmation, mbYes | mbNo}) != mrYes)
            return;
        // The type goes back to the generator's DefaultOptions, but only in the working copy, so
        // the generator itself changes on OK.
        shown->Assign(generators_.Items[static_cast<size_t>(ProjectTypeIndex)]->DefaultOptions);
        LoadControls(*shown);
        return;
    }
    if (site_.Prompt->MessageDlg({cRevertProjectQuestion, {}, TMsgDlgType::mtConfirmation, mbYes | mbNo}) != mrYes)
        return;
    // A project goes back to the current options of its generator, and only the controls change
    // until OK. If no generator has the name stored in the project, nothing happens.
    if (TProjectGenerator* g = generators_.FindByName(site_.Project->Generator)) LoadControls(g->Options);
}

// Writes every option that has a control, apart from the output path; options without one keep
// what the target already holds. The clamps repeat those of LoadControls because the fields can be
// set from outside.
void TfrmOptions::StoreControls(TProjectOptions& o) const {
    o.Compiler.Assertions = CheckBoxAssertions;
    o.Compiler.Optimize = CheckBoxOptimize;
    o.Compiler.HintsLevel = static_cast<zod::TzodHintsLevel>(std::clamp(ComboBoxHintLevel, 0, 3));
    o.Codegen.Verbosity = std::clamp(ComboBoxVerbosity, 0, 2);
    o.Codegen.RangeChecking = CheckBoxRangeCheck;
    o.Codegen.InstanceChecking = CheckBoxInstanceCheck;
    o.Codegen.ConditionChecking = CheckBoxConditionCheck;
    o.Codegen.LoopChecking = CheckBoxLoopStepCheck;
    o.Codegen.InlineMagics = CheckBoxInlining;
    o.Codegen.EmitRTTI = CheckBoxEmitRTTI;
    o.Codegen.Devirtualize = CheckBoxDevirtualize;
    o.Codegen.EmitSourceLocation = CheckBoxEmitSourceLocation;
    o.Codegen.SmartLinking = CheckBoxSmartLinking;
    o.Codegen.CodePacking = CheckBoxCodePacking;
    o.Codegen.Obfuscation = CheckBoxObfuscation;
    o.Codegen.MainBody = CheckBoxUseMainBody;
    o.ConditionalDefines.Defines = EditConditionalDefines;
    o.ConditionalDefines.HandleExceptions = CheckBoxHandleExceptions;
    o.ConditionalDefines.AutoRefresh = CheckBoxAutomaticallyRefresh;

    o.Output.HtmlFileName = EditOutputFile;
    o.Linker.SourceMap = CheckBoxSourceMap;
    o.Linker.GenerateMobileManifest = CheckBoxGenMobileManifest;
    o.Linker.GenerateChromeManifest = CheckBoxGenChromeManifest;
    o.Linker.GenerateFireFoxManifest = CheckBoxGenFireFoxManifest;
    o.Linker.GenerateWidgetPackageConfigXML = CheckBoxGenerateWidgetPackageConfig;
    o.Linker.ExternalCSS = CheckBoxCSSExternal;
    o.Linker.CompressCSS = CheckBoxCssCompression;
    o.Linker.EmbedJavaScript = CheckBoxEmbeddIntoHTML;
    o.Linker.CustomTheme = CheckBoxUseCustomTheme;
    o.Linker.Theme = ThemeOfEntry(ThemeIndex);
    // Only the file name is kept: "js/app.js" is stored as "app.js".
    o.Output.JavaScriptFileName = ExtractFileNameEx(TrimBlanks(EditJavaScriptFileName));
    // The output path is checked and stored by the caller.

    o.Execution.ExecuteType = SelectedExecuteType();
    o.Execution.ExecuteableName = EditCommandLine;
    o.Execution.ExecuteableParams = EditParameters;
    o.Execution.ServeManifest = CheckBoxServeManifest;
    o.Execution.Server = CheckBoxUseServer;
    o.Execution.PauseAfterExecution = CheckboxPauseAfterExecution;
    o.Execution.ChromeDebuggingPort = std::clamp(SpinChromeDebuggingPort, 1, 65535);

    for (int i = 0; i < 3; ++i) {
        // The shown slot is in the editor, not yet in its slot.
        const TSlot& s = slots_[i];
        TProjectOptions::TCustomBuild& target = slotOf(o, i);
        target.Script = i == shownSlot_ ? SynEditBuildEvent : s.Script;
        target.Enabled = i == shownSlot_ ? CheckBoxBuildEvent : s.Enabled;
    }
}

// Records which page and control are at fault and shows the message. The result is always false,
// so a check can report and leave ActionOK in one statement.
bool TfrmOptions::Fail(const std::string& page, const std::string& control, const std::string& message) {
    FailedPage = page;
    FailedControl = control;
    if (site_.Prompt) site_.Prompt->ShowMessage(message);
    return false;
}

// Returns true, with Applied set, when everything was taken over. A false result keeps the dialog
// open, and when an input was refused, FailedPage and FailedControl name the place.
bool TfrmOptions::ActionOK() {
    Applied = false;
    FailedPage.clear();
    FailedControl.clear();
    const std::string outputPathError = "The relative output path must stay inside the project folder";

    if (!site_.Project) {
        TProjectOptions* shown = ShownWorkingCopy();
        if (!shown) return false;
        std::string path;
        if (!NormalizeOutputPath(EditOutputPath, {}, path))
            return Fail("Linker", "EditOutputPath", outputPathError);
        // The shown type is stored here because only switching types would have stored it
        // otherwise; the other copies are already up to date.
        StoreBuildEvent();
        StoreControls(*shown);
        shown->Output.OutputFilePath = path;
        // Only the files whose content changes are written; the first that
        // fails keeps the dialog open, and the generators stay as their files are.
        for (size_t i = 0; i < workingCopies_.size() && i < generators_.Items.size(); ++i) {
            // Copies and generators are matched by position, as FormShow filled them, so the list
            // of generators must not change while the dialog is open.
            TProjectGenerator& g = *generators_.Items[i];
            // Comparing the documents before and after the assignment counts just the differences
            // that would reach the file.
            const std::string before = documentText(g);
            TProjectOptions saved;
            saved.Assign(g.Options);
            g.Options.Assign(*workingCopies_[i]);
            if (documentText(g) == before) continue;
            try {
                if (g.FileName.empty()) throw zod::Exception("The project type has no file");
                g.Save();
            } catch (const std::exception& e) {
                // The generator whose save failed gets its old options back. Those saved earlier
                // in the loop stay saved, and on the next OK their documents compare equal and are
                // skipped.
                g.Options.Assign(saved);
                return Fail("Compiler", "ComboBoxProjectType",
                            "The default options of \"" + g.Name + "\" could not be saved to " + g.FileName + ":\r\n" +
                                e.what());
            }
        }
        Applied = true;
        return true;
    }

    // Every check before the first change.
    TIDEProject& p = *site_.Project;
    const std::string name = TrimBlanks(EditName);
    if (!IsValidApplicationTitle(name)) return Fail("Project", "EditName", cInvalidProjectName);
    int version[3] = {};
    const std::string* texts[3] = {&EditMajor, &EditMinor, &EditRevision};
    const char* controls[3] = {"EditMajor", "EditMinor", "EditRevision"};
    // Each part must be a whole number from 0 to 99, and the first one that is not gets named as
    // the failed control.
    for (int i = 0; i < 3; ++i)
        if (!wholeNumber(*texts[i], version[i]) || version[i] > 99)
            return Fail("Project", controls[i], cInvalidVersionNumber);
    std::string outputPath;
    if (!NormalizeOutputPath(EditOutputPath, p.GetProjectPath(), outputPath))
        return Fail("Linker", "EditOutputPath", outputPathError);
    SelectedExecuteType(); // raises for an entry without a type, before anything changes

    // The new options are built in a copy that starts from the project's own, so options without a
    // control survive, and an exception while storing leaves the project unchanged.
    TProjectOptions options;
    options.Assign(p.Options);
    StoreControls(options);
    options.Output.OutputFilePath = outputPath;
    options.Execution.ChromeDebuggingPort = std::clamp(SpinChromeDebuggingPort, 1, 65535);

    if (name != p.Name()) p.SetName(name);
    p.MetaData.SetAuthor(TrimBlanks(EditAuthor));
    p.MetaData.SetCompany(TrimBlanks(EditCompany));
    p.MetaData.SetDescription(TrimBlanks(MemoDescription));
    p.MetaData.SetKeywords(TrimBlanks(EditKeywords));
    p.MetaData.SetNotes(TrimBlanks(MemoNotes));
    p.MetaData.SetUrl(TrimBlanks(EditUrl));
    p.Version.SetMajor(version[0]);
    p.Version.SetMinor(version[1]);
    p.Version.SetRevision(version[2]);
    p.AppleSpecific.SetWebAppCapable(CheckBoxWebAppCapable);
    p.AppleSpecific.SetStatusBarStyle(ComboBoxStatusBarStyle);
    p.AppleSpecific.SetFormatDetection(CheckBoxFormatDetection);
    int order = 0;
    for (const TFormRow& row : Forms) {
        if (!row.File || !row.File->Form()) continue;
        auto& a = row.File->Form()->AutoCreate;
        a.IsMainForm = row.Main;
        a.IsAutoCreate = row.Auto;
        // Numbered from 1 in row order, counting only rows with a form, so the numbers have no
        // gaps. LoadProject sorts by them the next time.
        a.Order = ++order;
        row.File->Changed();
    }
    StoreBuildEvent();
    const int port = options.Execution.ChromeDebuggingPort;
    p.Options.Assign(options);
    p.Options.Execution.ChromeDebuggingPort = port; // kept in memory, not copied by Assign
    // Checked after the new options are in place, since the box may have been ticked just now. A
    // style sheet is added only if the project has none and its file types allow one.
    if (p.Options.Linker.CustomTheme && !p.GetStyleSheetFile()) {
        auto types = p.GetSupportedFileTypes();
        if (std::find(types.begin(), types.end(), pftCss) != types.end()) {
            try {
                addStyleSheet(p, site_.ThemesFolder, site_.Preferences && site_.Preferences->IDE.ExternalItems);
            } catch (const std::exception& e) {
                // By now the project has been changed, so a missing theme file is only reported
                // and OK still succeeds.
                if (site_.Prompt) site_.Prompt->ShowError(e.what());
            }
        }
    }
    p.Changed();
    Applied = true;
    return true;
}

} // namespace orvel
