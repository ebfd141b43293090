// The shared-services module: the process-wide services of the environment
// for the whole run (preferences, snippets, symbol database, source
// repository, templates, build-script library, debugger, serial port, the
// highlighters' colour settings and the completion settings), created before
// the main window and freed after it. Every other part reaches it through
// GlobalValues().
//
// The preferences are written whenever they change (SavePreferencesIfChanged
// runs in every idle pass of the window and after the dialogs), not only when
// the module goes, so a crash loses nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvel.Common.Colors.h"
#include "Orvel.Common.ShortCut.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.ProjectModel.h"
#include "Orvel.IDE.Prompt.h"
#include "Orvel.IDE.SnippetLib.h"

namespace orvel {

// One attribute of a syntax highlighter: what the editors paint a kind of
// token with.
struct THighlighterAttribute {
    std::string Name;
    TColor Foreground = clNone;
    TColor Background = clNone;
    TFontStyles Style = 0;
};

// A syntax highlighter's settings as the editors read them.
class TSynHighlighterModel {
public:
    TSynHighlighterModel(std::string title, std::vector<THighlighterAttribute> attributes)
        : Title(std::move(title)), Attributes(std::move(attributes)) {}
    std::string Title;
    std::string DefaultExtension;
    std::string DefaultFilter;
    std::vector<THighlighterAttribute> Attributes;

    // By name, ignoring case; null when the highlighter has none.
    THighlighterAttribute* Attribute(std::string_view name);
    // Changes between the brackets reach the editors once, at the end.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    std::function<void()> OnChange;

private:
    int updateCount_ = 0;
};

// A highlighter of several languages: text between a scheme's start and end
// expression is painted by the scheme's highlighter.
struct TMultiSynScheme {
    std::string StartExpr;
    std::string EndExpr;
    TSynHighlighterModel* Highlighter;
    std::string SchemeName;
};

struct TSynMultiModel {
    std::string Title;
    std::string DefaultFilter;
    std::string DefaultExtension;
    TSynHighlighterModel* DefaultHighlighter = nullptr;
    std::string DefaultLanguageName;
    std::vector<TMultiSynScheme> Schemes;
};

// The completion pop-ups: with the timer on they open by themselves after
// TimerInterval ms once a trigger character was typed.
struct TCompletionSettings {
    bool UseBuiltInTimer = false;
    int TimerInterval = 500;
};

// Whether an "asm" found in a Pascal text really opens a JavaScript block:
// it must stand at the line's start or after a blank or tab, and be followed
// by a blank, a tab or the line's end. startPos is 1-based; a rejected
// marker gets the length 0.
void SynMultiZODAsmCheckStartMarker(const std::string& line, int startPos, int& markerLength);

// A stored colour entry that is set paints the highlighter's attribute;
// one that is not takes the attribute's colours and becomes set.
void SyncFontAttributes(THighlighterAttribute& attribute, TIDEPrefsFontAttributes& stored, bool withStyle);

// The text the exception handler shows: with a sender "<class> threw
// exception:", else "Exception <class> was thrown:"; then the message.
std::string ExceptionMessageText(const std::string* senderClassName, const std::exception& e);
// The class name of an exception without its namespace ("EOSError",
// "runtime_error").
std::string ShortExceptionClassName(const std::exception& e);

inline constexpr const char* cPackagesFailedText =
    "Loading Packages failed with error message: \r\n%s\r\nThe IDE will be unstable in regards of forms and visual "
    "component projects.\r\nPlease fix issues in the related package or contact the package vendor.\r\nOnce "
    "fixed, a restart of the IDE is required!";
inline constexpr const char* cTerminateText = "IDE cannot continue. Application will terminate.";

struct TGlobalValuesSite {
    IPrompt* Prompt = nullptr;
    ILog* Log = nullptr;
    // Tells the application to end (after the current event).
    std::function<void()> Terminate;
    // Makes the debugger (default: the Chrome debugger).
    std::function<zod::RefPtr<IDebugger>()> CreateDebugger;
    // Installs the shipped run-time library, package and generators into
    // the data folder at start (off: the folder is used as it is).
    bool InstallShippedData = true;
};

class TGlobalValues {
public:
    // The module's creation: every service in its order (see the .cpp).
    explicit TGlobalValues(TGlobalValuesSite site);
    ~TGlobalValues();
    TGlobalValues(const TGlobalValues&) = delete;
    TGlobalValues& operator=(const TGlobalValues&) = delete;

    TIDEPreferences& Preferences() { return *preferences_; }
    TSnippetLib& SnippetLib() { return *snippetLib_; }
    TZODSymbolDB& SymbolDatabase() { return *symbolDatabase_; }
    TSourceCodeRepository& Repository() { return *repository_; }
    TTemplates& Templates() { return *templates_; }
    TDelphiLocator& DelphiLocator() { return *delphiLocator_; }
    TzodBuildScriptLib& BuildScriptLib() { return *buildScriptLib_; }
    TComPort& SerialPort() { return *serialPort_; }
    // There from the start, without a debugging run, so that breakpoints set
    // before one are kept in its list. None once released.
    IDebugger* Debugger() { return debugger_.get(); }
    // The go-to-line dialog's recent line numbers (kept in the preferences
    // when the module goes).
    std::vector<int32_t>& GotoLineRecent() { return gotoLineRecent_; }
    IPrompt& Prompt() { return *site_.Prompt; }
    ILog& Log() { return *site_.Log; }

    TSynHighlighterModel SynZODSyn;
    TSynHighlighterModel SynJScriptSyn;
    TSynHighlighterModel SynHTMLSyn;
    TSynHighlighterModel SynCssSyn;
    TSynMultiModel SynMultiSyn;
    TSynMultiModel SynMultiZOD;
    TCompletionSettings SynComplete;
    TCompletionSettings SynParameters;
    static constexpr TShortCut cMacroRecordShortCut = ShortCutOf('R', scCtrl | scShift);
    static constexpr TShortCut cMacroPlaybackShortCut = ShortCutOf('P', scCtrl | scShift);

    // The open project (the main window answers), for the lookups that need it.
    std::function<TIDEProject*()> OnGetOpenProject;
    // The lines of the compiler messages panel, in tree order.
    std::function<std::vector<std::string>()> OnGetMessageLines;

    // Makes sure the data, RTL, projects and repository folders exist and
    // loads the project generators; then migrates and loads the snippets.
    // False (after the message and the termination request) when a folder
    // cannot be made: nothing after the failing step runs.
    bool InitializeFolders();
    void SaveSnippets();

    // The preference DefaultProjectFolder, else the user's projects folder;
    // created when missing.
    std::string GetProjectFolder();
    bool ExpandDataSnapPath(const std::string& path, std::string& result);
    bool FindRTLUnitFile(const std::string& name, std::string& path);
    bool FindLibraryUnitFile(const std::string& name, std::string& path);
    bool FindProjectUnitFile(const std::string& name, std::string& path);
    // Every "*.pas" under the RTL folder (and the Libraries folder when
    // asked); false and nothing added without an RTL folder.
    bool ListRTLUnits(std::vector<std::string>& list, bool includeLibraries);
    bool BuildRTLUsesClause(std::string& text, bool includeLibraries);
    // "uses <units>;" and a "var Form<name><i>: T<name>;" per form.
    void BuildFormDeclarations(std::string& text);
    // The lines of "history.txt"; empty when missing or unreadable.
    std::vector<std::string> LoadHistory();
    // Write errors are ignored.
    void SaveHistory(const std::vector<std::string>& list);

    void ReleaseDebugger();

    bool HasDesignerClipboard() const { return !designerClipboard_.empty(); }
    // The text, emptied: one paste consumes it.
    std::string FetchDesignerClipboard();
    void StoreDesignerClipboard(std::string text) { designerClipboard_ = std::move(text); }

    void ApplyEditorPreferences();
    // The application's exception handler: the text in an error box.
    void ApplicationEventsException(const std::string* senderClassName, const std::exception* e);

    // Writes "preferences.xml" when its content differs from what was last
    // read or written; true when it wrote. A failure is reported to the log.
    bool SavePreferencesIfChanged();

    // The packages' unit-source callback: the repository, RTL first.
    bool GetPackageUnitSource(const std::string& unitName, std::string& source);

private:
    bool FindUnitFile(const std::string& name, const std::string& folder, int group, std::string& path);
    void InstallBuildScriptEvents();

    TGlobalValuesSite site_;
    std::unique_ptr<TIDEPreferences> preferences_;
    std::unique_ptr<TSnippetLib> snippetLib_;
    std::vector<int32_t> gotoLineRecent_;
    std::unique_ptr<TZODSymbolDB> symbolDatabase_;
    std::unique_ptr<TSourceCodeRepository> repository_;
    std::unique_ptr<TTemplates> templates_;
    std::unique_ptr<TDelphiLocator> delphiLocator_;
    std::unique_ptr<TzodBuildScriptLib> buildScriptLib_;
    std::unique_ptr<TComPort> serialPort_;
    zod::RefPtr<IDebugger> debugger_;
    std::string designerClipboard_;
    std::optional<std::string> savedPreferences_;
};

// The one instance while it exists, else null.
TGlobalValues* GlobalValues();

} // namespace orvel
