// The project options dialog without its window: every control's value as a
// field named after the control, the dialog's rules (what "Run in:" offers,
// what is enabled, the manifest question, the themes, the forms' order, the
// build events) and OK, which checks everything before it changes anything.
// The window system's dialog shows these fields and calls these handlers;
// without one, tests set the fields and call the handlers themselves.
//
// Two modes: with a project it edits the project, its forms and options;
// without one it edits, per project type, the options its generator gives
// new projects, and OK writes the generator files that changed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.IDE.Generators.h"
#include "Orvel.IDE.Prompt.h"
#include "Orvel.Project.Options.h"
#include "zodExprs.h"

namespace orvel {

class TIDEPreferences;
class TIDEProject;
class TOrvelProjectFile;

inline constexpr const char* cOptionsDialog = "TfrmOptions";
inline constexpr const char* cInvalidProjectName = "Invalid project name error";
inline constexpr const char* cInvalidVersionNumber = "Invalid version number error";
inline constexpr const char* cManifestQuestion =
    "'Embedd into HTML' must be disabled and a JavaScript output file must be defined in \r\norder to make the "
    "manifest files to work properly.\r\n\r\nShall this be setup automatically now?";
inline constexpr const char* cRevertDefaultQuestion = "Default project options will be reverted to default values. Proceed?";
inline constexpr const char* cRevertProjectQuestion = "Project options will be overridden with default configuration. Proceed?";
inline constexpr const char* cMissingThemeMark = " (missing)";

// The "Run in:" text of an execution type ("" for etNone).
const char* ExecuteTypeText(TExecuteType type);
// What a target can run in, in execution-type order.
std::vector<TExecuteType> ExecuteTypesOfTarget(TProjectTarget target);
// Whether an application title can be the program's namespace and file
// name: a letter first, then letters, digits and "_".
bool IsValidApplicationTitle(const std::string& name);
// The typed output path as stored: "\" as "/", a trailing "/" added to a
// folder; relative to projectFolder when it lies inside it. False when the
// path leads out of the project folder (".." or elsewhere absolute).
bool NormalizeOutputPath(const std::string& typed, const std::string& projectFolder, std::string& stored);

struct TOptionsDialogSite {
    IPrompt* Prompt = nullptr;
    // The open project; null: default-options mode.
    TIDEProject* Project = nullptr;
    // The project types (default: the process-wide repository).
    TProjectGeneratorRepository* Generators = nullptr;
    // "CodeSuggestion", "BuildScriptTimeout", "ExternalItems" (null: defaults).
    const TIDEPreferences* Preferences = nullptr;
    // The program of a name on PATH, empty when there is none (default: a PATH search).
    std::function<std::string(const std::string& name)> FindProgram;
    // The serial devices, first the one to use (default: the system's).
    std::function<std::vector<std::string>()> SerialDevices;
    // The themes folder (default: the application's).
    std::string ThemesFolder;
};

class TfrmOptions;

// The window system's dialog over the options: it shows and edits them.
class IOptionsWindow {
public:
    virtual ~IOptionsWindow() = default;
    virtual void SetOptions(TfrmOptions& options) = 0;
};

class TfrmOptions : public IModalDialog {
public:
    explicit TfrmOptions(TOptionsDialogSite site);
    ~TfrmOptions() override;

    std::string DialogClassName() const override { return cOptionsDialog; }
    // Without a window nobody answers.
    int ExecuteModal() override { return mrCancel; }

    bool DefaultOptionsMode() const { return site_.Project == nullptr; }
    TProjectTarget Target() const;
    std::string HeadTitle, HeadText;

    // Loads the controls (the window calls it when shown).
    void FormShow();

    // --- page "Project" ------------------------------------------------
    std::string EditName, EditCompany, EditAuthor, EditMajor, EditMinor, EditRevision, MemoNotes, EditKeywords,
        MemoDescription, EditUrl;
    // Up (+1) and Down (-1) in a version edit: a whole number moves within 0 to 99.
    static void StepVersion(std::string& text, int delta);

    // --- page "Forms" --------------------------------------------------
    struct TFormRow {
        TOrvelProjectFile* File = nullptr;
        bool Main = false; // the "Main" radio button
        bool Auto = false; // the "Auto" check box
    };
    std::vector<TFormRow> Forms;
    int FormIndex = -1; // the focused row of both lists
    // The "Main" radio button of a row: the only one checked, and its Auto box ticked.
    void SetMainForm(int row);
    bool CanMoveFormUp() const { return FormIndex > 0 && FormIndex < static_cast<int>(Forms.size()); }
    bool CanMoveFormDown() const { return FormIndex >= 0 && FormIndex + 1 < static_cast<int>(Forms.size()); }
    void MoveFormUp();
    void MoveFormDown();

    // --- page "Compiler" -----------------------------------------------
    bool CheckBoxAssertions = false, CheckBoxOptimize = false;
    int ComboBoxHintLevel = 0, ComboBoxVerbosity = 0;
    bool CheckBoxRangeCheck = false, CheckBoxInstanceCheck = false, CheckBoxConditionCheck = false,
         CheckBoxLoopStepCheck = false, CheckBoxInlining = false, CheckBoxEmitRTTI = false,
         CheckBoxDevirtualize = false, CheckBoxEmitSourceLocation = false, CheckBoxSmartLinking = false,
         CheckBoxCodePacking = false, CheckBoxObfuscation = false, CheckBoxUseMainBody = false;
    std::string EditConditionalDefines;
    bool CheckBoxHandleExceptions = false, CheckBoxAutomaticallyRefresh = false;

    // --- page "Linker" -------------------------------------------------
    bool GroupBoxHtmlCssVisible = true; // " HTML && CSS ": the browser target only
    std::string EditOutputFile;
    bool CheckBoxSourceMap = false, CheckBoxGenMobileManifest = false, CheckBoxGenChromeManifest = false,
         CheckBoxGenFireFoxManifest = false, CheckBoxGenerateWidgetPackageConfig = false, CheckBoxCSSExternal = false,
         CheckBoxCssCompression = false, CheckBoxEmbeddIntoHTML = false, CheckBoxUseCustomTheme = false;
    // " Theme ": the entries as shown; a stored theme that the folder lacks
    // is the first entry, marked missing, and stays stored while selected.
    std::vector<std::string> ComboBoxThemes;
    int ThemeIndex = -1;
    bool ThemesEnabled = false;
    bool GroupBoxThemeVisible = true;
    std::string EditJavaScriptFileName, EditOutputPath;
    // The theme that is stored when the entry at index is selected.
    std::string ThemeOfEntry(int index) const;
    void ReloadThemes();
    // Checking "Embedd into HTML" unchecks the manifests that need a file of their own.
    void CheckBoxEmbeddIntoHTMLClick();
    // Checking the Chrome manifest asks to set up what it needs.
    void CheckBoxGenChromeManifestClick();

    // --- page "Vendor Specific" ----------------------------------------
    bool CheckBoxWebAppCapable = false, CheckBoxFormatDetection = false;
    std::string ComboBoxStatusBarStyle;
    std::string StartupImage; // the chosen picture; not kept with the project

    // --- page "Build Events" -------------------------------------------
    int ComboBoxBuildEvent = 0; // pre-build, pre-link, post-build
    bool CheckBoxBuildEvent = false;
    std::string SynEditBuildEvent;
    std::vector<std::string> ListBoxScriptOutput;
    bool ScriptOutputVisible = false;
    // The lines the last run printed.
    std::vector<std::string> ScriptPrinted;
    // Stores the shown slot, then shows the chosen one.
    void ComboBoxBuildEventChange(int index);
    // Compiles the editor's text; runs it only when the compile gave no
    // message at all, else lists the messages. True when it ran; a run
    // that failed lists its messages too.
    bool ButtonTestBuildEventClick();
    // The editor's text compiled for code insight (symbol dictionary on);
    // its messages are not shown.
    zod::RefPtr<zod::IzodProgram> CompileForInsight(const std::string& text);
    bool CodeSuggestion() const;
    // "Load..." and "Save..." through the prompt's file dialogs.
    void ButtonLoadStylingClick();
    void ButtonSaveStylingClick();

    // --- page "Execution" ----------------------------------------------
    std::vector<std::string> ComboBoxExecute;
    int ExecuteIndex = -1;
    std::string EditCommandLine, EditParameters;
    bool CheckBoxServeManifest = false, CheckBoxUseServer = false, CheckboxPauseAfterExecution = false;
    int SpinChromeDebuggingPort = 9222;
    // Enabled states that the rules set.
    bool ComboBoxExecuteEnabled = false, LabelExecuteEnabled = false, CommandLineEnabled = false,
         PortEnabled = false, ServeManifestEnabled = false, UseServerEnabled = false;
    // A type chosen: its usual program, then the rules.
    void ComboBoxExecuteChange(int index);
    TExecuteType SelectedExecuteType() const;
    void UpdateEnabling();

    // --- default-options mode ------------------------------------------
    std::vector<std::string> ComboBoxProjectType;
    int ProjectTypeIndex = -1;
    void ComboBoxProjectTypeChange(int index);

    // "Revert to defaults", after its question.
    void ButtonRevertClick();

    // OK: every check first; a failure names the page and the control
    // (FailedPage, FailedControl), shows its message and changes nothing.
    // True when everything was applied and the dialog may close.
    bool ActionOK();
    std::string FailedPage, FailedControl;
    // The last OK applied everything.
    bool Applied = false;

private:
    void LoadControls(const TProjectOptions& options);
    void LoadProject();
    // Every option control into options (no check can fail there).
    void StoreControls(TProjectOptions& options) const;
    void StoreBuildEvent();
    void ShowBuildEvent();
    bool Fail(const std::string& page, const std::string& control, const std::string& message);
    std::string ChromeProgram() const;
    TProjectOptions* ShownWorkingCopy();

    TOptionsDialogSite site_;
    TProjectGeneratorRepository& generators_;
    // The three build-event slots: script and Enabled.
    struct TSlot {
        std::string Script;
        bool Enabled = false;
    } slots_[3];
    int shownSlot_ = 0;
    std::vector<std::unique_ptr<TProjectOptions>> workingCopies_;
    // The stored theme that the themes folder lacks; kept while its entry is selected.
    std::string missingTheme_;
    struct TBuildEventHost;
    std::unique_ptr<TBuildEventHost> host_;
};

} // namespace orvel
