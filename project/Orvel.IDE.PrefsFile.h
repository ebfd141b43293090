// The environment's preferences: every setting that is not part of a
// project, kept as "preferences.xml" in the data folder and shared by all
// users of the machine. Each section is an object of its own, named like its
// element. Settings that may hold nothing are std::optional and are written
// only when they hold a value. An INI file of the same name with ".ini", as
// an older version kept the settings, is imported once and deleted.
//
// The FTP password is never written in clear text: it is sealed for the
// current user and machine (Orvel.Common.Protect). A sealed password that
// this user cannot open reads as empty and is written back unchanged until
// a new password is set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Orvel.Common.Colors.h"
#include "Orvel.Common.IniFile.h"
#include "Orvel.Common.XML.h"

namespace orvel {

class TIDEIniFile;

// Window position of the preview: each value written only when it holds one.
class TIDEPrefsWindowPosition : public TXmlBase {
    ZOD_CLASS(TIDEPrefsWindowPosition, TXmlBase)
public:
    std::optional<int32_t> Height, Left, Top, Width;

    // Sets the values that are present.
    void ApplyTo(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const;
    void StoreFrom(int32_t left, int32_t top, int32_t width, int32_t height);

    std::string GetElementName() const override { return "Position"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

// Recent line numbers of a go-to-line dialog: 32-bit little-endian integers,
// Base64. Trailing bytes short of a whole number are ignored.
class TIDEPrefsGotoLineNumber : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsGotoLineNumber, TCustomXmlOptions)
public:
    TIDEPrefsGotoLineNumber() { SetDefaults(); }
    std::vector<int32_t> Recent;

    std::string GetElementName() const override { return "GotoLineNumber"; }
    void SetDefaults() override { Recent.clear(); }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
};

class TIDEPrefsBrowser : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsBrowser, TCustomXmlOptions)
public:
    TIDEPrefsBrowser() { SetDefaults(); }
    TIDEPrefsWindowPosition Position; // required on reading
    TIDEPrefsGotoLineNumber GotoLineNumber;
    std::string ViewModel;
    // The embedded browser draws without the GPU; read at start.
    bool SoftwareRendering;
    // The Chromium that Ctrl+F12 opens the developer tools in; empty: the
    // first of chromium, chromium-browser and google-chrome on the PATH.
    std::string ChromiumProgram;

    std::string GetElementName() const override { return "Browser"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

class TIDEPrefsCodeInsight : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsCodeInsight, TCustomXmlOptions)
public:
    TIDEPrefsCodeInsight() { SetDefaults(); }
    bool CodeSuggestion;       // completion and parameter hints at all
    bool AutoInvokeSuggestion; // completion opens by itself after a trigger character
    bool PairMatching;
    bool ParameterInfo;  // parameter hints open by themselves
    bool HighlightLine;  // lines of compiler messages are marked in the editors
    bool HighlightWord;

    std::string GetElementName() const override { return "CodeInsight"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

// Timer intervals, in units of 500 ms.
class TIDEPrefsUpdateInterval : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsUpdateInterval, TCustomXmlOptions)
public:
    TIDEPrefsUpdateInterval() { SetDefaults(); }
    int32_t Mouse; // the source editor's timer
    int32_t Scan;  // background compilation after an edit

    std::string GetElementName() const override { return "UpdateInterval"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

// The source editors. Optional values hold nothing only until a document
// was read: the editors keep their own values for those.
class TIDEPrefsEditor : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsEditor, TCustomXmlOptions)
public:
    TIDEPrefsEditor() { SetDefaults(); }
    std::optional<TColor> ActiveLineColor;
    std::optional<TColor> GutterGradientStartColor;
    std::optional<TColor> GutterGradientEndColor;
    std::optional<TColor> GutterFontColor;
    TFontStyles GutterFontStyle;
    std::optional<bool> AutoIndent;
    std::optional<std::string> FontName;
    std::optional<int32_t> FontSize;
    std::optional<bool> GroupUndo;
    std::optional<int32_t> RightEdge;
    std::optional<bool> ScrollHint;
    std::optional<bool> ScrollPastEOL;
    std::optional<bool> SmartTabs;
    std::optional<bool> TabIndent;
    std::optional<int32_t> TabSize;
    std::optional<bool> TabsToSpaces;
    int32_t CaretType; // 0 vertical line, 1 horizontal line, 2 half block, 3 block
    bool FullRecurseMiniMap;
    bool ShowMiniMap;
    TIDEPrefsUpdateInterval UpdateInterval; // required on reading

    // At least 32: smaller values are stored as 32.
    const std::optional<int32_t>& UndoBuffer() const noexcept { return undoBuffer_; }
    void SetUndoBuffer(int32_t value) { undoBuffer_ = value < 32 ? 32 : value; }
    void ClearUndoBuffer() { undoBuffer_.reset(); }

    std::string GetElementName() const override { return "Editor"; }
    // CaretType 0 and an empty gutter font style; the optional values hold nothing.
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);

private:
    std::optional<int32_t> undoBuffer_;
};

class TIDEPrefsExportFtp : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsExportFtp, TCustomXmlOptions)
public:
    TIDEPrefsExportFtp() { SetDefaults(); }
    bool AnonymousUser;
    std::string Path;
    std::string Server;
    std::string User;

    // In memory in clear; in the document always sealed.
    const std::string& Password() const noexcept { return password_; }
    void SetPassword(std::string password);
    // A sealed password read from the document that this user cannot open.
    bool HasUnreadablePassword() const noexcept { return !unreadablePassword_.empty(); }

    int32_t Port() const noexcept { return port_; }
    // Raises "Port must be positive, but is (%d)!" below 1.
    void SetPort(int32_t value);

    std::string GetElementName() const override { return "Ftp"; }
    void SetDefaults() override;
    // A port below 1 in the document keeps the current port.
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Assign(const TXmlBase& source) override;
    void Import(const TIDEIniFile& ini);

private:
    std::string password_;
    std::string unreadablePassword_;
    int32_t port_ = 21;
};

class TIDEPrefsExport : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsExport, TCustomXmlOptions)
public:
    TIDEPrefsExport() { SetDefaults(); }
    uint8_t ExportType;
    bool ExportAsZip;
    uint8_t TargetType;
    std::string TargetFolder;
    TIDEPrefsExportFtp Ftp; // required on reading

    std::string GetElementName() const override { return "Export"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

class TIDEPrefsFileCompare : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsFileCompare, TCustomXmlOptions)
public:
    TIDEPrefsFileCompare() { SetDefaults(); }
    int32_t DiffTool;         // 0 the built-in comparison, 1 the external tool
    std::string ExternalTool; // command line: "$1" and "$2" stand for the two files

    std::string GetElementName() const override { return "FileCompare"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

// A stored colour scheme entry. Unset entries are filled from the
// highlighters' own colours when the editors start.
class TIDEPrefsFontAttributes : public TXmlBase {
    ZOD_CLASS(TIDEPrefsFontAttributes, TXmlBase)
public:
    TColor Background = clBlack;
    TColor Foreground = clWhite;
    TFontStyles Style = 0;
    bool IsSet = false;

    void SetColors(TColor foreground, TColor background);
    void SetColorsAndStyle(TColor foreground, TColor background, TFontStyles style);

    std::string GetElementName() const override { return "FontAttributes"; }
    // Always assigns the three values (black, white, no style by default);
    // a "Background" child makes the entry set. Reading never unsets it.
    void ReadFromNode(pugi::xml_node node) override;
    // An unset entry writes an empty element.
    void WriteToNode(pugi::xml_node node) override;
    void Assign(const TXmlBase& source) override;
};

struct TNamedFontAttributes {
    const char* name;   // element name
    const char* prefix; // key prefix of the INI import, or null
    TIDEPrefsFontAttributes* attributes;
};

// A language's colour scheme; an entry is written only when set.
class TXmlAttribute : public TXmlBase {
    ZOD_CLASS(TXmlAttribute, TXmlBase)
public:
    // The entries in written order.
    virtual std::vector<TNamedFontAttributes> Attributes() = 0;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
};

class TIDEPrefsPascalHighlighter : public TXmlAttribute {
    ZOD_CLASS(TIDEPrefsPascalHighlighter, TXmlAttribute)
public:
    TIDEPrefsFontAttributes AsmAttr, CharAttr, CommentAttr, DirectiveAttr, FloatAttr, HexAttr, IdentifierAttr,
        KeywordAttr, NumberAttr, SpaceAttr, StringAttr, SymbolAttr;
    std::string GetElementName() const override { return "PascalHighlighter"; }
    std::vector<TNamedFontAttributes> Attributes() override;
};

class TIDEPrefsJSHighlighter : public TXmlAttribute {
    ZOD_CLASS(TIDEPrefsJSHighlighter, TXmlAttribute)
public:
    TIDEPrefsFontAttributes CommentAttr, EventAttr, IdentifierAttr, KeywordAttr, NonReservedKeyAttr, NumberAttr,
        SpaceAttr, StringAttr, SymbolAttr;
    std::string GetElementName() const override { return "JSHighlighter"; }
    std::vector<TNamedFontAttributes> Attributes() override;
};

class TIDEPrefsHTMLHighlighter : public TXmlAttribute {
    ZOD_CLASS(TIDEPrefsHTMLHighlighter, TXmlAttribute)
public:
    TIDEPrefsFontAttributes AndAttr, CommentAttr, IdentifierAttr, KeywordAttr, SpaceAttr, SymbolAttr, TextAttr,
        UndefKeyAttr, ValueAttr;
    std::string GetElementName() const override { return "HTMLHighlighter"; }
    std::vector<TNamedFontAttributes> Attributes() override;
};

class TIDEPrefsCSSHighlighter : public TXmlAttribute {
    ZOD_CLASS(TIDEPrefsCSSHighlighter, TXmlAttribute)
public:
    TIDEPrefsFontAttributes ColorAttr, CommentAttr, KeywordAttr, NumberAttr, PropertyAttr, SpaceAttr, StringAttr,
        SymbolAttr, TextAttr, UndefPropertyAttr, ValueAttr;
    std::string GetElementName() const override { return "CSSHighlighter"; }
    std::vector<TNamedFontAttributes> Attributes() override;
};

// The editors' colour scheme: general entries (each always written), then
// the four languages (each always written). A missing entry or language
// leaves what is in memory.
class TIDEPrefsHighlighter : public TXmlBase {
    ZOD_CLASS(TIDEPrefsHighlighter, TXmlBase)
public:
    TIDEPrefsHighlighter();
    TIDEPrefsFontAttributes CommentAttr, FontAttr, IdentifierAttr, KeywordAttr, HintAttr, HintWordAttr,
        WarningAttr, WarningWordAttr, ErrorAttr, ErrorWordAttr, BreakpointAttr, DisabledBreakpointAttr, LinkAttr,
        MarkerAttr, StringAttr, SymbolAttr, WhitespaceAttr;
    TIDEPrefsPascalHighlighter PascalHighlighter;
    TIDEPrefsJSHighlighter JSHighlighter;
    TIDEPrefsHTMLHighlighter HTMLHighlighter;
    TIDEPrefsCSSHighlighter CSSHighlighter;

    // Which stored entry paints which highlighter attribute (by the
    // attribute's name), for the languages 0 Pascal, 1 JavaScript, 2 HTML and
    // 3 CSS, in the order they apply: for Pascal the general entries first,
    // so that where both name one attribute the language's own wins.
    struct TAttributeBinding {
        const char* Attribute;
        TIDEPrefsFontAttributes* Stored;
    };
    std::vector<TAttributeBinding> Bindings(int language);

    // BreakpointAttr for an enabled breakpoint, DisabledBreakpointAttr else.
    TIDEPrefsFontAttributes& GetBreakpointAttr(bool enabled) { return enabled ? BreakpointAttr : DisabledBreakpointAttr; }
    std::vector<TNamedFontAttributes> Attributes();
    std::vector<TXmlAttribute*> Languages();

    std::string GetElementName() const override { return "Highlighter"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

class TIDEPrefsIDE : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsIDE, TCustomXmlOptions)
public:
    TIDEPrefsIDE() { SetDefaults(); }
    bool BackupExternalFiles; // a saved file's previous version is kept as ".bak"
    bool CompilerMetrics;     // builds report code metrics
    std::string DefaultProjectFolder;
    bool ExternalItems;        // new project files get a file of their own
    bool FlatProjectStructure; // the project manager shows no groups
    bool VevavodHints;         // builds run the naming-style check
    bool EspruinoWindow;       // shown after an upload to a board
    bool UseProxy;             // else the embedded browser runs without a proxy
    int32_t RecentFilesCount;
    bool SaveBeforeCompile;
    // How long one build script may run, in seconds (600 unless set).
    int32_t BuildScriptTimeout;

    std::string GetElementName() const override { return "IDE"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

class TIDEPrefsPaths : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsPaths, TCustomXmlOptions)
public:
    TIDEPrefsPaths() { SetDefaults(); }
    std::string CompilerMessages; // where compiler messages were last saved

    std::string GetElementName() const override { return "Paths"; }
    void SetDefaults() override { CompilerMessages.clear(); }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

enum TSearchReplaceDirection : int32_t { srdBackward, srdForward };
enum TSearchReplaceOrigin : int32_t { sroFromCursor, sroEntireScope };

// The search-and-replace dialog. Keys are read only when present.
class TIDEPrefsSearchReplace : public TXmlBase {
    ZOD_CLASS(TIDEPrefsSearchReplace, TXmlBase)
public:
    std::optional<bool> CaseSensitive;
    std::optional<bool> WholeWords;
    std::optional<bool> ConfirmReplace;
    std::optional<TSearchReplaceDirection> Direction;
    std::optional<bool> ExtendedSyntax;
    std::optional<TSearchReplaceOrigin> Origin;
    std::string RecentReplace; // the dialog's history, stored unchanged
    std::string RecentSearch;
    std::optional<bool> Transparent;
    std::optional<bool> WithinSelection;
    std::optional<bool> WrapAround;

    std::string GetElementName() const override { return "SearchReplace"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

// The find-in-files dialog; not imported.
class TIDEPrefsFindInFiles : public TXmlBase {
    ZOD_CLASS(TIDEPrefsFindInFiles, TXmlBase)
public:
    static constexpr const char* cDefaultFileMask = "*.pas;*.kpr";
    std::optional<bool> CaseSensitive;
    std::optional<bool> WholeWords;
    std::optional<bool> ConfirmReplace;
    std::optional<bool> ExtendedSyntax;
    std::string RecentDirectory;
    std::string RecentFileMask = cDefaultFileMask;
    std::string RecentReplace;
    std::string RecentSearch;

    std::string GetElementName() const override { return "FindInFiles"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
};

class TIDEPrefsServer : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsServer, TCustomXmlOptions)
public:
    TIDEPrefsServer() { SetDefaults(); }
    // Read with the machine's local IPv4 address as default.
    std::optional<std::string> Address;
    int32_t Port;

    std::string GetElementName() const override { return "Server"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void Import(const TIDEIniFile& ini);
};

class TIDEPrefsLayouts : public TCustomXmlOptions {
    ZOD_CLASS(TIDEPrefsLayouts, TCustomXmlOptions)
public:
    TIDEPrefsLayouts() { SetDefaults(); }
    std::string DefaultDesktop;
    std::string DebugDesktop;

    std::string GetElementName() const override { return "Layouts"; }
    void SetDefaults() override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
};

class TIDEPreferences : public TXmlBase {
    ZOD_CLASS(TIDEPreferences, TXmlBase)
public:
    TIDEPreferences() = default;
    // Saves first (a failure is written to the error output).
    ~TIDEPreferences() override;

    TIDEPrefsBrowser Browser;
    TIDEPrefsCodeInsight CodeInsight;
    TIDEPrefsEditor Editor;
    TIDEPrefsExport Export;
    TIDEPrefsFileCompare FileCompare;
    TIDEPrefsHighlighter Highlighter;
    TIDEPrefsIDE IDE;
    TIDEPrefsPaths Paths;
    TIDEPrefsSearchReplace SearchReplace;
    TIDEPrefsFindInFiles FindInFiles;
    TIDEPrefsGotoLineNumber GotoLineNumber;
    TIDEPrefsServer Server;
    TIDEPrefsLayouts Layouts;

    // Imports the older INI file of the same name once (it is deleted
    // afterwards), then reads the file when it exists. A file that does not
    // read completely is first copied beside itself as ".bak", so that
    // nothing of it is lost when the preferences are saved again.
    void LoadFromFile(const std::string& fileName) override;
    // Writes the data folder's "preferences.xml".
    void Save();
    // Off: destruction does not save.
    bool SaveOnDestroy = true;

    std::string GetElementName() const override { return "Preferences"; }
    // Every section present is read. A missing required section (or a
    // missing "Position", "UpdateInterval" or "Ftp") then raises the
    // missing-element error for the first of them.
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;

    // Nothing when fileName exists or iniName does not. Otherwise imports,
    // saves to fileName and deletes the INI file (its bytes overwritten
    // first: it may hold the FTP password in clear).
    void ImportIniFile(const std::string& fileName, const std::string& iniName);
};

// The reader of the older INI form of the preferences.
class TIDEIniFile {
public:
    class EIDEIniFile : public zod::Exception {
        ZOD_CLASS(EIDEIniFile, zod::Exception)
    public:
        using Exception::Exception;
    };

    // A missing file raises "The file [%s] does not exist error" unless
    // mayBeMissing; a file that cannot be read raises "Failed to open file
    // [%s], system threw exception %s [%s]".
    void Open(const std::string& fileName, bool mayBeMissing);
    void Close();
    bool IsOpen() const noexcept { return open_; }

    // Braces groups "{section:key}" are replaced by that key's value and
    // "|" by a carriage return.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // Section "editor". A text that is no colour gives the default.
    TColor ReadColor(std::string_view key, TColor defaultValue) const;
    TFontStyles ReadFontStyle(std::string_view key, TFontStyles defaultValue) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::string ExpandMacros(std::string_view text) const;

private:
    TIniFile ini_;
    bool open_ = false;
};

} // namespace orvel
