/*
 * Keeps the IDE's preferences as one XML document made of sections, and fills that document from
 * an older INI file when it does not exist yet. Loading tries the INI import first, then parses
 * the document and lets each section read its own element; saving walks the same sections in the
 * same order. A missing required element is reported only after the remaining values have been
 * read, both inside a section and across the document. Optional fields tell an absent key from a
 * stored one, so a save can leave out what was not set. INI values come through a reader that
 * gives back the caller's defaults until a file has been opened.
 */
#include "Orvel.IDE.PrefsFile.h"

#include <cerrno>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Protect.h"
#include "Orvel.Common.Utils.h"
#include "zodXPlatform.h"

namespace orvel {

namespace {

// An unset colour writes no element at all, so the next load falls back to the default that the
// reader passes for that key.
void writeColor(pugi::xml_node node, const char* name, const std::optional<TColor>& value) {
    if (value) SetNodeText(node, name, ColorToString(*value));
}


// A colour that does not convert gives the default: one bad value never
// spoils the rest of the document.
TColor readColor(pugi::xml_node node, const char* name, TColor defaultValue) {
    // The local gets its value from the conversion and is used only when that succeeds. The &&
    // keeps an absent key from reaching the conversion.
    TColor c;
    auto text = FindNodeText(node, name);
    return text && TryStringToColor(*text, c) ? c : defaultValue;
}

// Follows the same rule as readColor: an absent key or a text that is no font style gives the
// default, without an exception.
TFontStyles readStyle(pugi::xml_node node, const char* name, TFontStyles defaultValue) {
    TFontStyles s;
    auto text = FindNodeText(node, name);
    return text && TryStringToFontStyle(*text, s) ? s : defaultValue;
}

// A byte-sized value; anything outside 0..255 keeps the default.
uint8_t readByte(pugi::xml_node node, const char* name, uint8_t defaultValue) {
    auto v = FindNodeInteger(node, name);
    // The range is tested on the wide integer before the cast. Cast first, 256 would turn into 0
    // and pass as a valid choice.
    return v && *v >= 0 && *v <= 255 ? static_cast<uint8_t>(*v) : defaultValue;
}

// Present keys only; a present value that does not convert takes the default.
void readPresentBool(pugi::xml_node node, const char* name, std::optional<bool>& value, bool defaultValue) {
    // Without the key the optional stays as it was. If it was unset, SetNodeOptional has nothing
    // to write for it, and the key stays out of the file.
    if (node.child(name)) value = GetNodeBoolean(node, name, defaultValue);
}

// Meant for enums whose two values are 0 and 1. Present with 1 the field becomes that value;
// present with 2, or with text that is no number, it becomes the default; absent it is left
// untouched.
template <class E> void readPresentEnum(pugi::xml_node node, const char* name, std::optional<E>& value, E defaultValue) {
    if (!node.child(name)) return;
    auto v = FindNodeInteger(node, name);
    value = v && (*v == 0 || *v == 1) ? static_cast<E>(*v) : defaultValue;
}

// An absent key keeps the current text. A caller that wants a fixed default instead has to use
// GetNodeText, as RecentFileMask does.
void readPresentText(pugi::xml_node node, const char* name, std::string& value) {
    if (auto v = FindNodeText(node, name)) value = *v;
}

// Does not return, so a caller may go on below the call as if the value had been checked. For 0
// the text reads "Port must be positive, but is (0)!".
[[noreturn]] void portError(int32_t value) {
    throw zod::Exception("Port must be positive, but is (" + std::to_string(value) + ")!");
}

} // namespace

// ---------------------------------------------------------------------------
// Window position

void TIDEPrefsWindowPosition::ApplyTo(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const {
    // Each coordinate is applied on its own. One that is unset leaves the caller's variable alone,
    // so the caller must pass in usable start values.
    if (Left) left = *Left;
    if (Top) top = *Top;
    if (Width) width = *Width;
    if (Height) height = *Height;
}

// Sets all four optionals, after which a save writes the complete position even if the loaded file
// held only part of it or none.
void TIDEPrefsWindowPosition::StoreFrom(int32_t left, int32_t top, int32_t width, int32_t height) {
    Left = left;
    Top = top;
    Width = width;
    Height = height;
}

void TIDEPrefsWindowPosition::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // A value that is absent or does not convert keeps the current one. The four are independent:
    // a file with just "Width" changes just the width.
    if (auto v = FindNodeInteger(node, "Height")) Height = v;
    if (auto v = FindNodeInteger(node, "Left")) Left = v;
    if (auto v = FindNodeInteger(node, "Top")) Top = v;
    if (auto v = FindNodeInteger(node, "Width")) Width = v;
}

void TIDEPrefsWindowPosition::WriteToNode(pugi::xml_node node) {
    SetNodeOptional(node, "Height", Height);
    SetNodeOptional(node, "Left", Left);
    SetNodeOptional(node, "Top", Top);
    SetNodeOptional(node, "Width", Width);
}

// ---------------------------------------------------------------------------
// Recent line numbers

void TIDEPrefsGotoLineNumber::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // The list is stored as one block of bytes, four per line number, lowest byte first. With no
    // block in the file the present list is kept; an empty block empties it.
    auto bytes = FindNodeBytes(node, "Recent");
    if (!bytes) return;
    Recent.clear();
    // The bound i + 4 <= size takes whole groups of four only. With 10 bytes the loop runs for i =
    // 0 and i = 4, and the last two bytes are ignored instead of being read past the end.
    for (std::size_t i = 0; i + 4 <= bytes->size(); i += 4) {
        // Each byte is widened to uint32_t before the shift, so that shifting by 24 cannot
        // overflow a signed int. The bytes 2C 01 00 00 give 0x2C + 0x100 = 300.
        uint32_t v = uint32_t((*bytes)[i]) | uint32_t((*bytes)[i + 1]) << 8 | uint32_t((*bytes)[i + 2]) << 16 |
                     uint32_t((*bytes)[i + 3]) << 24;
        Recent.push_back(static_cast<int32_t>(v));
    }
}

void TIDEPrefsGotoLineNumber::WriteToNode(pugi::xml_node node) {
    std::vector<uint8_t> bytes;
    for (int32_t n : Recent) {
        // The unsigned copy makes the right shifts well defined for negative numbers too. 300 is
        // 0x12C and gives the bytes 2C 01 00 00, the order in which ReadFromNode puts them
        // together again.
        auto v = static_cast<uint32_t>(n);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
    SetNodeBytes(node, "Recent", bytes);
}

// ---------------------------------------------------------------------------
// Browser

void TIDEPrefsBrowser::SetDefaults() {
    ViewModel = "<default>";
    GotoLineNumber.SetDefaults();
    SoftwareRendering = false;
    ChromiumProgram.clear();
}

void TIDEPrefsBrowser::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // The position is required, yet it is read as if it could be missing. Its absence is noted
    // here and raised in the last line, so the other browser values are already in place when the
    // exception leaves.
    bool hasPosition = node.child(Position.GetElementName().c_str());
    Position.ReadElement(node, true);
    GotoLineNumber.ReadElement(node, true);
    ReadNodeValue(node, "ViewModel", ViewModel);
    ReadNodeValue(node, "SoftwareRendering", SoftwareRendering);
    ReadNodeValue(node, "ChromiumProgram", ChromiumProgram);
    if (!hasPosition) RaiseExpectedTag(Position.GetElementName());
}

void TIDEPrefsBrowser::WriteToNode(pugi::xml_node node) {
    Position.WriteElement(node);
    GotoLineNumber.WriteElement(node);
    SetNodeText(node, "ViewModel", ViewModel);
    // This value and the next are written only when they differ from what SetDefaults gives. A
    // document without the two keys therefore stands for no software rendering and no program set.
    if (SoftwareRendering) SetNodeBoolean(node, "SoftwareRendering", true);
    if (!ChromiumProgram.empty()) SetNodeText(node, "ChromiumProgram", ChromiumProgram);
}

// ---------------------------------------------------------------------------
// Code insight

void TIDEPrefsCodeInsight::SetDefaults() {
    CodeSuggestion = true;
    AutoInvokeSuggestion = true;
    PairMatching = true;
    ParameterInfo = true;
    HighlightLine = true;
    HighlightWord = false;
}

void TIDEPrefsCodeInsight::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "CodeSuggestion", CodeSuggestion);
    ReadNodeValue(node, "AutoInvokeSuggestion", AutoInvokeSuggestion);
    ReadNodeValue(node, "PairMatching", PairMatching);
    ReadNodeValue(node, "ParameterInfo", ParameterInfo);
    ReadNodeValue(node, "HighlightLine", HighlightLine);
    ReadNodeValue(node, "HighlightWord", HighlightWord);
}

void TIDEPrefsCodeInsight::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "CodeSuggestion", CodeSuggestion);
    SetNodeBoolean(node, "AutoInvokeSuggestion", AutoInvokeSuggestion);
    SetNodeBoolean(node, "PairMatching", PairMatching);
    SetNodeBoolean(node, "ParameterInfo", ParameterInfo);
    SetNodeBoolean(node, "HighlightLine", HighlightLine);
    SetNodeBoolean(node, "HighlightWord", HighlightWord);
}

// ---------------------------------------------------------------------------
// Editor

void TIDEPrefsUpdateInterval::SetDefaults() {
    Mouse = 2;
    Scan = 2;
}

void TIDEPrefsUpdateInterval::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "Mouse", Mouse);
    ReadNodeValue(node, "Scan", Scan);
}

void TIDEPrefsUpdateInterval::WriteToNode(pugi::xml_node node) {
    SetNodeInteger(node, "Mouse", Mouse);
    SetNodeInteger(node, "Scan", Scan);
}

void TIDEPrefsEditor::SetDefaults() {
    // Gives values to the fields that have no unset state. The optional ones are not touched here;
    // ReadFromNode and Import give them their defaults.
    CaretType = 0;
    GutterFontStyle = 0;
    FullRecurseMiniMap = true;
    ShowMiniMap = false;
    UpdateInterval.SetDefaults();
}

void TIDEPrefsEditor::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // From here on an absent key takes the fixed default given in the call, not the field's
    // current value. After a read the optional fields are therefore filled, and the next save
    // writes them out even if the file did not hold them.
    ActiveLineColor = readColor(node, "ActiveLineColor", 0xE6FFFA);
    GutterGradientStartColor = readColor(node, "GutterGradientStartColor", clWindow);
    GutterGradientEndColor = readColor(node, "GutterGradientEndColor", clBtnFace);
    GutterFontColor = readColor(node, "GutterFontColor", clWindowText);
    GutterFontStyle = readStyle(node, "GutterFontStyle", 0);
    // "AutoIdent" was written by a misspelt key once; the right one wins.
    AutoIndent = GetNodeBoolean(node, "AutoIndent", GetNodeBoolean(node, "AutoIdent", true));
    FontName = GetNodeText(node, "FontName", "Courier New");
    FontSize = GetNodeInteger(node, "FontSize", 10);
    GroupUndo = GetNodeBoolean(node, "GroupUndo", true);
    RightEdge = GetNodeInteger(node, "RightEdge", 80);
    ScrollHint = GetNodeBoolean(node, "ScrollHint", true);
    ScrollPastEOL = GetNodeBoolean(node, "ScrollPastEOL", false);
    SmartTabs = GetNodeBoolean(node, "SmartTabs", true);
    TabIndent = GetNodeBoolean(node, "TabIndent", true);
    TabSize = GetNodeInteger(node, "TabSize", 2);
    TabsToSpaces = GetNodeBoolean(node, "TabsToSpaces", true);
    // The size goes through the setter, while WriteToNode takes it straight from undoBuffer_. The
    // default of 1024 has to agree with the one in Import.
    SetUndoBuffer(GetNodeInteger(node, "UndoBuffer", 1024));
    CaretType = GetNodeInteger(node, "CaretType", 0);
    FullRecurseMiniMap = GetNodeBoolean(node, "FullRecurseMiniMap", true);
    ShowMiniMap = GetNodeBoolean(node, "ShowMiniMap", false);
    // The same delay as for the browser position: the editor's other values have been read by the
    // time a missing interval element raises.
    bool hasInterval = node.child(UpdateInterval.GetElementName().c_str());
    UpdateInterval.ReadElement(node, true);
    if (!hasInterval) RaiseExpectedTag(UpdateInterval.GetElementName());
}

void TIDEPrefsEditor::WriteToNode(pugi::xml_node node) {
    // Colours are left out when unset, whereas the font style below has no unset state and is
    // written each time.
    writeColor(node, "ActiveLineColor", ActiveLineColor);
    writeColor(node, "GutterGradientStartColor", GutterGradientStartColor);
    writeColor(node, "GutterGradientEndColor", GutterGradientEndColor);
    writeColor(node, "GutterFontColor", GutterFontColor);
    SetNodeText(node, "GutterFontStyle", FontStyleToString(GutterFontStyle));
    SetNodeOptional(node, "AutoIndent", AutoIndent);
    SetNodeOptional(node, "FontName", FontName);
    SetNodeOptional(node, "FontSize", FontSize);
    SetNodeOptional(node, "GroupUndo", GroupUndo);
    SetNodeOptional(node, "RightEdge", RightEdge);
    SetNodeOptional(node, "ScrollHint", ScrollHint);
    SetNodeOptional(node, "ScrollPastEOL", ScrollPastEOL);
    SetNodeOptional(node, "SmartTabs", SmartTabs);
    SetNodeOptional(node, "TabIndent", TabIndent);
    SetNodeOptional(node, "TabSize", TabSize);
    SetNodeOptional(node, "TabsToSpaces", TabsToSpaces);
    SetNodeOptional(node, "UndoBuffer", undoBuffer_);
    SetNodeInteger(node, "CaretType", CaretType);
    SetNodeBoolean(node, "FullRecurseMiniMap", FullRecurseMiniMap);
    SetNodeBoolean(node, "ShowMiniMap", ShowMiniMap);
    UpdateInterval.WriteElement(node);
}

// ---------------------------------------------------------------------------
// Export

void TIDEPrefsExportFtp::SetDefaults() {
    // Both forms of the password are cleared. If the unreadable one stayed behind, WriteToNode
    // would put it back into the file, because password_ is empty.
    AnonymousUser = false;
    password_.clear();
    unreadablePassword_.clear();
    Path.clear();
    port_ = 21;
    Server.clear();
    User.clear();
}

// A new password replaces the sealed text that could not be opened. Clearing that text also lets
// an empty password take effect: WriteToNode would otherwise fall back to it.
void TIDEPrefsExportFtp::SetPassword(std::string password) {
    password_ = std::move(password);
    unreadablePassword_.clear();
}

// Throws for a value below 1 and leaves the old port in place. ReadFromNode and Import do not come
// through here: they pass over such a value without an exception.
void TIDEPrefsExportFtp::SetPort(int32_t value) {
    if (value == port_) return;
    if (value < 1) portError(value);
    port_ = value;
}

void TIDEPrefsExportFtp::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "AnonymousUser", AnonymousUser);
    // Three cases follow: clear text, sealed text that opens, and sealed text that does not open.
    // Without a "Password" element both password fields keep what they hold.
    if (auto text = FindNodeText(node, "Password")) {
        std::string plain;
        if (!IsProtectedText(*text)) {
            SetPassword(*text); // a clear password of an older file: sealed at the next save
        } else if (UnprotectText(*text, plain)) {
            SetPassword(std::move(plain));
        } else {
            // The sealed text is kept exactly as it was read, and password_ is emptied to mark
            // that there is no usable password. A save then writes the same text back, so loading
            // and saving where it cannot be opened does not lose it.
            password_.clear();
            unreadablePassword_ = *text;
        }
    }
    ReadNodeValue(node, "Path", Path);
    // A port that is absent, not a number or below 1 keeps the current one. Throwing here would
    // leave the server and the user below unread.
    if (auto v = FindNodeInteger(node, "Port"); v && *v >= 1) port_ = *v;
    ReadNodeValue(node, "Server", Server);
    ReadNodeValue(node, "User", User);
}

void TIDEPrefsExportFtp::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "AnonymousUser", AnonymousUser);
    // A known password is sealed and wins. With none, the text that could not be opened goes back
    // unchanged; if that is empty too, the element is written with empty text.
    SetNodeText(node, "Password", !password_.empty() ? ProtectText(password_) : unreadablePassword_);
    SetNodeText(node, "Path", Path);
    SetNodeInteger(node, "Port", port_);
    SetNodeText(node, "Server", Server);
    SetNodeText(node, "User", User);
}

void TIDEPrefsExportFtp::Assign(const TXmlBase& source) {
    // Copies the fields directly instead of using SetPassword, which would drop the unreadable
    // text, so a copy saves the same password as its source. A source of another type is left to
    // the base class.
    if (const auto* s = zod::As<TIDEPrefsExportFtp>(&source)) {
        AnonymousUser = s->AnonymousUser;
        password_ = s->password_;
        unreadablePassword_ = s->unreadablePassword_;
        Path = s->Path;
        port_ = s->port_;
        Server = s->Server;
        User = s->User;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

void TIDEPrefsExport::SetDefaults() {
    ExportType = 0;
    ExportAsZip = true;
    TargetType = 0;
    TargetFolder.clear();
    Ftp.SetDefaults();
}

void TIDEPrefsExport::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // The two byte values differ in their fallback: a missing or unusable export type becomes 0, a
    // missing or unusable target type keeps its current value.
    ExportType = readByte(node, "ExportType", 0);
    ReadNodeValue(node, "ExportAsZip", ExportAsZip);
    TargetType = readByte(node, "TargetType", TargetType);
    ReadNodeValue(node, "TargetFolder", TargetFolder);
    // The Ftp element is required, but its absence is raised only after the export values are read
    // and the optional read has been done.
    bool hasFtp = node.child(Ftp.GetElementName().c_str());
    Ftp.ReadElement(node, true);
    if (!hasFtp) RaiseExpectedTag(Ftp.GetElementName());
}

void TIDEPrefsExport::WriteToNode(pugi::xml_node node) {
    SetNodeInteger(node, "ExportType", ExportType);
    SetNodeBoolean(node, "ExportAsZip", ExportAsZip);
    SetNodeInteger(node, "TargetType", TargetType);
    SetNodeText(node, "TargetFolder", TargetFolder);
    Ftp.WriteElement(node);
}

// ---------------------------------------------------------------------------
// File compare

void TIDEPrefsFileCompare::SetDefaults() {
    DiffTool = 0;
    ExternalTool.clear();
}

void TIDEPrefsFileCompare::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "DiffTool", DiffTool);
    ReadNodeValue(node, "ExternalTool", ExternalTool);
}

void TIDEPrefsFileCompare::WriteToNode(pugi::xml_node node) {
    SetNodeInteger(node, "DiffTool", DiffTool);
    SetNodeText(node, "ExternalTool", ExternalTool);
}

// ---------------------------------------------------------------------------
// Colour scheme

void TIDEPrefsFontAttributes::SetColors(TColor foreground, TColor background) {
    // Leaves Style alone. IsSet marks the colours as chosen; without it WriteToNode writes nothing
    // for this entry.
    Foreground = foreground;
    Background = background;
    IsSet = true;
}

void TIDEPrefsFontAttributes::SetColorsAndStyle(TColor foreground, TColor background, TFontStyles style) {
    SetColors(foreground, background);
    Style = style;
}

void TIDEPrefsFontAttributes::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // Missing keys give white on black without a style, whatever the fields held before. IsSet is
    // turned on by a "Background" key and is not turned off here, so an entry set earlier stays
    // set after an empty element has been read.
    Background = readColor(node, "Background", clBlack);
    Foreground = readColor(node, "Foreground", clWhite);
    Style = readStyle(node, "Style", 0);
    if (node.child("Background")) IsSet = true;
}

void TIDEPrefsFontAttributes::WriteToNode(pugi::xml_node node) {
    // An entry that is not set adds no keys. Read back, its element has no "Background", so
    // reading it does not mark the entry as set.
    if (!IsSet) return;
    SetNodeText(node, "Background", ColorToString(Background));
    SetNodeText(node, "Foreground", ColorToString(Foreground));
    SetNodeText(node, "Style", FontStyleToString(Style));
}

void TIDEPrefsFontAttributes::Assign(const TXmlBase& source) {
    // IsSet is copied along with the colours, so assigning an unset entry makes the target unset
    // as well and keeps it out of the values that are saved.
    if (const auto* s = zod::As<TIDEPrefsFontAttributes>(&source)) {
        Background = s->Background;
        Foreground = s->Foreground;
        Style = s->Style;
        IsSet = s->IsSet;
        return;
    }
    TXmlBase::Assign(source);
}

namespace {

// Reads "<name>/FontAttributes"; a missing "<name>" leaves the entry as it is.
void readEntry(pugi::xml_node node, const TNamedFontAttributes& entry) {
    if (pugi::xml_node holder = node.child(entry.name)) {
        if (holder.child("FontAttributes")) {
            entry.attributes->ReadElement(holder);
        } else { // as an empty element
            // The same values that ReadFromNode gives when its keys are absent. IsSet stays as it
            // is.
            entry.attributes->Background = clBlack;
            entry.attributes->Foreground = clWhite;
            entry.attributes->Style = 0;
        }
    }
}

// Adds a holder named after the entry and lets the attributes write their own element inside it,
// the nesting that readEntry looks for. It appends without searching for an existing holder, so it
// has to run once per entry on a node.
void writeEntry(pugi::xml_node node, const TNamedFontAttributes& entry) {
    entry.attributes->WriteElement(node.append_child(entry.name));
}

} // namespace

// Attributes() supplies pointers to the fields of this very object, so what readEntry stores
// through the list lands in the highlighter itself. The derived classes only have to provide the
// list.
void TXmlAttribute::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    for (const TNamedFontAttributes& entry : Attributes()) readEntry(node, entry);
}

// Only entries that are set get a holder element. Reading a file without the holder leaves the
// entry as it was, so unset entries survive a save and a load unchanged.
void TXmlAttribute::WriteToNode(pugi::xml_node node) {
    for (const TNamedFontAttributes& entry : Attributes())
        if (entry.attributes->IsSet) writeEntry(node, entry);
}

// Each row joins three things: the element name in the document, the key prefix in the old INI
// file, and the field. The first two are file formats, so renaming one cuts the link to settings
// already stored. The pointers are valid as long as this object lives.
std::vector<TNamedFontAttributes> TIDEPrefsPascalHighlighter::Attributes() {
    return {{"AsmAttr", "pascal.assembler", &AsmAttr},      {"CharAttr", "pascal.char", &CharAttr},
            {"CommentAttr", "pascal.comment", &CommentAttr}, {"DirectiveAttr", "pascal.directive", &DirectiveAttr},
            {"FloatAttr", "pascal.float", &FloatAttr},       {"HexAttr", "pascal.hex", &HexAttr},
            {"IdentifierAttr", "pascal.identifier", &IdentifierAttr},
            {"KeywordAttr", "pascal.keyword", &KeywordAttr}, {"NumberAttr", "pascal.number", &NumberAttr},
            {"SpaceAttr", "pascal.space", &SpaceAttr},       {"StringAttr", "pascal.string", &StringAttr},
            {"SymbolAttr", "pascal.symbols", &SymbolAttr}};
}

// Mind the two keyword rows: the INI prefix "javascript.reserved" belongs to KeywordAttr, while
// "javascript.keyword" belongs to NonReservedKeyAttr. Pairing them by similar names would swap the
// two colours on import.
std::vector<TNamedFontAttributes> TIDEPrefsJSHighlighter::Attributes() {
    return {{"CommentAttr", "javascript.comment", &CommentAttr},
            {"EventAttr", "javascript.event", &EventAttr},
            {"IdentifierAttr", "javascript.identifier", &IdentifierAttr},
            {"KeywordAttr", "javascript.reserved", &KeywordAttr},
            {"NonReservedKeyAttr", "javascript.keyword", &NonReservedKeyAttr},
            {"NumberAttr", "javascript.number", &NumberAttr},
            {"SpaceAttr", "javascript.space", &SpaceAttr},
            {"StringAttr", "javascript.string", &StringAttr},
            {"SymbolAttr", "javascript.symbols", &SymbolAttr}};
}

// The INI prefixes do not simply repeat the field names: SymbolAttr is found under the plural
// "html.symbols", and UndefKeyAttr under the shorter "html.undef".
std::vector<TNamedFontAttributes> TIDEPrefsHTMLHighlighter::Attributes() {
    return {{"AndAttr", "html.and", &AndAttr},          {"CommentAttr", "html.comment", &CommentAttr},
            {"IdentifierAttr", "html.identifier", &IdentifierAttr},
            {"KeywordAttr", "html.keyword", &KeywordAttr}, {"SpaceAttr", "html.space", &SpaceAttr},
            {"SymbolAttr", "html.symbols", &SymbolAttr},  {"TextAttr", "html.text", &TextAttr},
            {"UndefKeyAttr", "html.undef", &UndefKeyAttr}, {"ValueAttr", "html.value", &ValueAttr}};
}

// As in the other lists, the prefix is the stem of the INI keys: "css.color" leads to
// "css.color.foreground", "css.color.background" and "css.color.style". UndefPropertyAttr uses the
// short stem "css.undef".
std::vector<TNamedFontAttributes> TIDEPrefsCSSHighlighter::Attributes() {
    return {{"ColorAttr", "css.color", &ColorAttr},       {"CommentAttr", "css.comment", &CommentAttr},
            {"KeywordAttr", "css.keyword", &KeywordAttr}, {"NumberAttr", "css.number", &NumberAttr},
            {"PropertyAttr", "css.property", &PropertyAttr}, {"SpaceAttr", "css.space", &SpaceAttr},
            {"StringAttr", "css.string", &StringAttr},    {"SymbolAttr", "css.symbols", &SymbolAttr},
            {"TextAttr", "css.text", &TextAttr},          {"UndefPropertyAttr", "css.undef", &UndefPropertyAttr},
            {"ValueAttr", "css.value", &ValueAttr}};
}

// SetColors also marks these entries as set, so the built-in message colours are written at a
// save. A document without an entry of that name leaves the colours given here in force.
TIDEPrefsHighlighter::TIDEPrefsHighlighter() {
    HintAttr.SetColors(clNone, 0xFFD8C0);
    HintWordAttr.SetColors(clNone, 0xFFC080);
    WarningAttr.SetColors(clNone, 0xC0FFFF);
    WarningWordAttr.SetColors(clNone, 0x80FFFF);
    ErrorAttr.SetColors(clNone, 0xC0C0FF);
    ErrorWordAttr.SetColors(clNone, 0x8080FF);
}

// The prefix is null throughout, because Import takes these entries from its own table of INI
// keys. This list must not be run through the import loop over the languages, which builds a
// std::string from the prefix.
std::vector<TNamedFontAttributes> TIDEPrefsHighlighter::Attributes() {
    return {{"CommentAttr", nullptr, &CommentAttr},
            {"FontAttr", nullptr, &FontAttr},
            {"IdentifierAttr", nullptr, &IdentifierAttr},
            {"KeywordAttr", nullptr, &KeywordAttr},
            {"HintAttr", nullptr, &HintAttr},
            {"HintWordAttr", nullptr, &HintWordAttr},
            {"WarningAttr", nullptr, &WarningAttr},
            {"WarningWordAttr", nullptr, &WarningWordAttr},
            {"ErrorAttr", nullptr, &ErrorAttr},
            {"ErrorWordAttr", nullptr, &ErrorWordAttr},
            {"BreakpointAttr", nullptr, &BreakpointAttr},
            {"DisabledBreakpointAttr", nullptr, &DisabledBreakpointAttr},
            {"LinkAttr", nullptr, &LinkAttr},
            {"MarkerAttr", nullptr, &MarkerAttr},
            {"StringAttr", nullptr, &StringAttr},
            {"SymbolAttr", nullptr, &SymbolAttr},
            {"WhitespaceAttr", nullptr, &WhitespaceAttr}};
}

// Pairs attribute names with the fields that hold their colours. The pointers lead into this
// object, so they must not outlive it, and a change made through them changes the preferences.
std::vector<TIDEPrefsHighlighter::TAttributeBinding> TIDEPrefsHighlighter::Bindings(int language) {
    switch (language) {
    // The Pascal list starts with six general attributes and then adds the Pascal ones, so names
    // such as "Comment" and "String" occur twice with different fields. A search by name that
    // stops at the first match finds the general field.
    case 0: {
        TIDEPrefsPascalHighlighter& p = PascalHighlighter;
        return {{"ReservedWord", &KeywordAttr},   {"Comment", &CommentAttr},         {"Symbol", &SymbolAttr},
                {"String", &StringAttr},          {"Identifier", &IdentifierAttr},   {"Space", &WhitespaceAttr},
                {"Assembler", &p.AsmAttr},        {"Comment", &p.CommentAttr},       {"Preprocessor", &p.DirectiveAttr},
                {"Identifier", &p.IdentifierAttr}, {"ReservedWord", &p.KeywordAttr}, {"Symbol", &p.SymbolAttr},
                {"String", &p.StringAttr},        {"Space", &p.SpaceAttr},           {"Number", &p.NumberAttr},
                {"Float", &p.FloatAttr},          {"Hexadecimal", &p.HexAttr},       {"Character", &p.CharAttr}};
    }
    // From here on the lists hold only the language's own fields, and no name occurs twice within
    // one list.
    case 1: {
        TIDEPrefsJSHighlighter& j = JSHighlighter;
        return {{"Comment", &j.CommentAttr}, {"Identifier", &j.IdentifierAttr}, {"ReservedWord", &j.KeywordAttr},
                {"Symbol", &j.SymbolAttr},   {"String", &j.StringAttr},         {"Space", &j.SpaceAttr},
                {"Number", &j.NumberAttr},   {"Event", &j.EventAttr},           {"NonreservedKeyword", &j.NonReservedKeyAttr}};
    }
    case 2: {
        TIDEPrefsHTMLHighlighter& h = HTMLHighlighter;
        return {{"EscapeAmpersand", &h.AndAttr}, {"Comment", &h.CommentAttr}, {"Identifier", &h.IdentifierAttr},
                {"ReservedWord", &h.KeywordAttr}, {"Symbol", &h.SymbolAttr},  {"Space", &h.SpaceAttr},
                {"Text", &h.TextAttr},            {"Value", &h.ValueAttr},    {"UnknownWord", &h.UndefKeyAttr}};
    }
    case 3: {
        TIDEPrefsCSSHighlighter& c = CSSHighlighter;
        return {{"Comment", &c.CommentAttr}, {"Property", &c.PropertyAttr}, {"ReservedWord", &c.KeywordAttr},
                {"Symbol", &c.SymbolAttr},   {"String", &c.StringAttr},     {"Space", &c.SpaceAttr},
                {"Number", &c.NumberAttr},   {"ColorValue", &c.ColorAttr},  {"Text", &c.TextAttr},
                {"Value", &c.ValueAttr},     {"UndefinedProperty", &c.UndefPropertyAttr}};
    }
    // A number outside 0 to 3 gives an empty list instead of an error.
    default: return {};
    }
}

// The order matches the language numbers of Bindings: index 0 is Pascal, 1 JS, 2 HTML, 3 CSS. It
// is also the order in which the language elements are written, so a new language should go at the
// end here and get the next case there.
std::vector<TXmlAttribute*> TIDEPrefsHighlighter::Languages() {
    return {&PascalHighlighter, &JSHighlighter, &HTMLHighlighter, &CSSHighlighter};
}

void TIDEPrefsHighlighter::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    for (const TNamedFontAttributes& entry : Attributes()) readEntry(node, entry);
    // A language element may be missing, so a document without one of the four still loads.
    for (TXmlAttribute* language : Languages()) language->ReadElement(node, true);
}

void TIDEPrefsHighlighter::WriteToNode(pugi::xml_node node) {
    // Unlike the language highlighters, this writes a holder for each general entry, set or not.
    // An unset one holds no colours, and reading it back gives white on black with IsSet
    // unchanged.
    for (const TNamedFontAttributes& entry : Attributes()) writeEntry(node, entry);
    for (TXmlAttribute* language : Languages()) language->WriteElement(node);
}

// ---------------------------------------------------------------------------
// IDE

void TIDEPrefsIDE::SetDefaults() {
    BackupExternalFiles = true;
    CompilerMetrics = false;
    DefaultProjectFolder.clear();
    ExternalItems = false;
    FlatProjectStructure = false;
    VevavodHints = false;
    EspruinoWindow = false;
    UseProxy = false;
    RecentFilesCount = 10;
    SaveBeforeCompile = true;
    BuildScriptTimeout = 600;
}

void TIDEPrefsIDE::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "BackupExternalFiles", BackupExternalFiles);
    ReadNodeValue(node, "CompilerMetrics", CompilerMetrics);
    // Separators are brought into one form on reading, so a folder stored with the other kind of
    // slash can still be used. WriteToNode writes the field as it stands.
    if (auto v = FindNodeText(node, "DefaultProjectFolder")) DefaultProjectFolder = NormalizePathSeparators(*v);
    ReadNodeValue(node, "ExternalItems", ExternalItems);
    ReadNodeValue(node, "FlatProjectStructure", FlatProjectStructure);
    ReadNodeValue(node, "VevavodHints", VevavodHints);
    ReadNodeValue(node, "EspruinoWindow", EspruinoWindow);
    ReadNodeValue(node, "UseProxy", UseProxy);
    ReadNodeValue(node, "RecentFilesCount", RecentFilesCount);
    ReadNodeValue(node, "SaveBeforeCompile", SaveBeforeCompile);
    // The check below accepts 1 to 86400. Values such as 0, -5 or 86401 become 600, the same
    // figure that SetDefaults gives, and the next save writes the corrected value.
    ReadNodeValue(node, "BuildScriptTimeout", BuildScriptTimeout);
    // No limit is not a choice: a script that never ends would hold the window.
    if (BuildScriptTimeout <= 0 || BuildScriptTimeout > 24 * 3600) BuildScriptTimeout = 600;
}

void TIDEPrefsIDE::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "BackupExternalFiles", BackupExternalFiles);
    SetNodeBoolean(node, "CompilerMetrics", CompilerMetrics);
    SetNodeText(node, "DefaultProjectFolder", DefaultProjectFolder);
    SetNodeBoolean(node, "ExternalItems", ExternalItems);
    SetNodeBoolean(node, "FlatProjectStructure", FlatProjectStructure);
    SetNodeBoolean(node, "VevavodHints", VevavodHints);
    SetNodeBoolean(node, "EspruinoWindow", EspruinoWindow);
    SetNodeBoolean(node, "UseProxy", UseProxy);
    SetNodeInteger(node, "RecentFilesCount", RecentFilesCount);
    SetNodeBoolean(node, "SaveBeforeCompile", SaveBeforeCompile);
    SetNodeInteger(node, "BuildScriptTimeout", BuildScriptTimeout);
}

void TIDEPrefsPaths::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // An absent key keeps the current path; a present one gets its separators normalized, as in
    // Import.
    if (auto v = FindNodeText(node, "CompilerMessages")) CompilerMessages = NormalizePathSeparators(*v);
}

void TIDEPrefsPaths::WriteToNode(pugi::xml_node node) { SetNodeText(node, "CompilerMessages", CompilerMessages); }

// ---------------------------------------------------------------------------
// Search dialogs

void TIDEPrefsSearchReplace::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // The last argument is not the value for an absent key but for a present one that cannot be
    // read. It is true for ConfirmReplace, so a damaged value still leads to asking before a
    // replacement.
    readPresentBool(node, "CaseSensitive", CaseSensitive, false);
    readPresentBool(node, "WholeWords", WholeWords, false);
    readPresentBool(node, "ConfirmReplace", ConfirmReplace, true);
    readPresentEnum(node, "Direction", Direction, srdForward);
    readPresentBool(node, "ExtendedSyntax", ExtendedSyntax, false);
    readPresentEnum(node, "Origin", Origin, sroFromCursor);
    readPresentText(node, "RecentReplace", RecentReplace);
    readPresentText(node, "RecentSearch", RecentSearch);
    readPresentBool(node, "Transparent", Transparent, false);
    readPresentBool(node, "WithinSelection", WithinSelection, false);
    readPresentBool(node, "WrapAround", WrapAround, false);
}

void TIDEPrefsSearchReplace::WriteToNode(pugi::xml_node node) {
    // Choices that were never made stay out of the document, and after loading they are still
    // unset. The two recent texts further down have no unset state and are written even when
    // empty.
    SetNodeOptional(node, "CaseSensitive", CaseSensitive);
    SetNodeOptional(node, "WholeWords", WholeWords);
    SetNodeOptional(node, "ConfirmReplace", ConfirmReplace);
    // The enums are stored by number, and readPresentEnum accepts only 0 and 1. A further enum
    // value would be written here but replaced by the default at the next load.
    if (Direction) SetNodeInteger(node, "Direction", *Direction);
    SetNodeOptional(node, "ExtendedSyntax", ExtendedSyntax);
    if (Origin) SetNodeInteger(node, "Origin", *Origin);
    SetNodeText(node, "RecentReplace", RecentReplace);
    SetNodeText(node, "RecentSearch", RecentSearch);
    SetNodeOptional(node, "Transparent", Transparent);
    SetNodeOptional(node, "WithinSelection", WithinSelection);
    SetNodeOptional(node, "WrapAround", WrapAround);
}

void TIDEPrefsFindInFiles::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    readPresentBool(node, "CaseSensitive", CaseSensitive, false);
    readPresentBool(node, "WholeWords", WholeWords, false);
    readPresentBool(node, "ConfirmReplace", ConfirmReplace, true);
    readPresentBool(node, "ExtendedSyntax", ExtendedSyntax, false);
    readPresentText(node, "RecentDirectory", RecentDirectory);
    // The one text here that does not keep its current value when the key is missing: it goes back
    // to the default mask, so a search does not start with a leftover mask.
    RecentFileMask = GetNodeText(node, "RecentFileMask", cDefaultFileMask);
    readPresentText(node, "RecentReplace", RecentReplace);
    readPresentText(node, "RecentSearch", RecentSearch);
}

void TIDEPrefsFindInFiles::WriteToNode(pugi::xml_node node) {
    SetNodeOptional(node, "CaseSensitive", CaseSensitive);
    SetNodeOptional(node, "WholeWords", WholeWords);
    SetNodeOptional(node, "ConfirmReplace", ConfirmReplace);
    SetNodeOptional(node, "ExtendedSyntax", ExtendedSyntax);
    SetNodeText(node, "RecentDirectory", RecentDirectory);
    SetNodeText(node, "RecentFileMask", RecentFileMask);
    SetNodeText(node, "RecentReplace", RecentReplace);
    SetNodeText(node, "RecentSearch", RecentSearch);
}

// ---------------------------------------------------------------------------
// Server and layouts

void TIDEPrefsServer::SetDefaults() {
    Address.reset();
    Port = 8090;
}

void TIDEPrefsServer::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    if (auto v = FindNodeText(node, "Address")) {
        Address = *v;
    } else {
        // With no stored address the one of this machine is looked up. It is kept in the field, so
        // the next save writes it and later loads use it without another lookup. If the lookup
        // fails, Address stays as it was.
        std::string local;
        if (GetLocalIPAddress(local) && !local.empty()) Address = local;
    }
    ReadNodeValue(node, "Port", Port);
}

void TIDEPrefsServer::WriteToNode(pugi::xml_node node) {
    SetNodeOptional(node, "Address", Address);
    SetNodeInteger(node, "Port", Port);
}

void TIDEPrefsLayouts::SetDefaults() {
    DefaultDesktop = "Default";
    DebugDesktop = "Debug";
}

void TIDEPrefsLayouts::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "DefaultDesktop", DefaultDesktop);
    ReadNodeValue(node, "DebugDesktop", DebugDesktop);
}

void TIDEPrefsLayouts::WriteToNode(pugi::xml_node node) {
    SetNodeText(node, "DefaultDesktop", DefaultDesktop);
    SetNodeText(node, "DebugDesktop", DebugDesktop);
}

// ---------------------------------------------------------------------------
// The document

TIDEPreferences::~TIDEPreferences() {
    // The save is opt-in through SaveOnDestroy. The members are still alive in the destructor's
    // body, so the sections can be written here. A destructor is noexcept by default, and an
    // exception leaving it would end the program, so a failure is turned into debug output.
    if (!SaveOnDestroy) return;
    try {
        Save();
    } catch (const std::exception& e) {
        zod::OutputDebugText(zod::UnicodeString(std::string("The preferences could not be saved: ") + e.what()));
    }
}

void TIDEPreferences::Save() {
    std::string fileName = TGlobalFiles::GetPreferencesFileName();
    std::error_code ec;
    // The folder may not exist at the first save. With ec passed in, a failure here does not
    // throw, and writing the file is tried all the same.
    std::filesystem::create_directories(ExtractFilePath(fileName), ec);
    SaveToFile(fileName);
}

void TIDEPreferences::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // A section together with whether its element must be present. Optional ones may be absent
    // without an error.
    struct TSection {
        TXmlBase* section;
        bool required;
    };
    // The order is that of WriteToNode. It also decides which error is reported when several
    // sections fail: the first in this list.
    const TSection sections[] = {{&Browser, true},        {&CodeInsight, true},   {&Editor, true},
                                 {&Export, true},         {&FileCompare, true},   {&Highlighter, true},
                                 {&IDE, true},            {&Paths, true},         {&SearchReplace, true},
                                 {&FindInFiles, false},   {&GotoLineNumber, false}, {&Server, true},
                                 {&Layouts, false}};
    // The sections after a missing one are still read: a later save then
    // loses nothing that the file held.
    std::optional<zod::UnicodeString> firstError;
    for (const TSection& s : sections) {
        try {
            // The second argument says that the element may be missing, hence the negation. Errors
            // raised inside a section, such as the browser's missing position, come out of this
            // call too and are caught in the same way.
            s.section->ReadElement(node, !s.required);
        } catch (const EXMLException& e) {
            // Only the first message is kept, and the loop goes on. Exceptions of types not
            // derived from EXMLException are not held back and end the reading at once.
            if (!firstError) firstError = e.Message();
        }
    }
    // When this is thrown, the sections that could be read already hold their new values. A caller
    // that catches it can go on with them.
    if (firstError) throw EXMLException(*firstError);
}

void TIDEPreferences::WriteToNode(pugi::xml_node node) {
    // The element type is spelled out because the addresses have different pointer types, from
    // which a plain braced list could not deduce one. A section added here must also go into the
    // table of ReadFromNode, or it is written but not read back.
    for (TXmlBase* s : std::initializer_list<TXmlBase*>{&Browser, &CodeInsight, &Editor, &Export, &FileCompare,
                                                       &Highlighter, &IDE, &Paths, &SearchReplace, &FindInFiles,
                                                       &GotoLineNumber, &Server, &Layouts})
        s->WriteElement(node);
}

void TIDEPreferences::LoadFromFile(const std::string& fileName) {
    // The import comes first, because it writes the XML file that the lines below then load. The
    // INI file is looked for beside it under the same name: "prefs.xml" leads to "prefs.ini".
    ImportIniFile(fileName, ChangeFileExt(fileName, ".ini"));
    std::string text;
    // With no readable file the method returns quietly, and the object keeps its current values.
    if (!TryLoadTextFile(fileName, text)) return;
    pugi::xml_document document;
    // A document that did not parse completely is still used: what the parser made of it is handed
    // to LoadFromDocument below.
    bool complete = static_cast<bool>(ParseXml(document, text));
    auto keepCopy = [&] {
        // The copy is made on a best-effort basis: an error goes into ec and is ignored, so it
        // cannot hide the error from loading. An older copy under the same name is replaced.
        std::error_code ec;
        std::filesystem::copy_file(fileName, ChangeFileExt(fileName, ExtBackup),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    };
    // The damaged file is copied before anything else happens, because a later save would replace
    // it with only what could be read.
    if (!complete) keepCopy();
    try {
        LoadFromDocument(document);
    } catch (...) {
        // A file that parsed well but failed to load is copied here. For an incomplete one that
        // has been done above, so either way it is copied once. The exception then goes on to the
        // caller.
        if (complete) keepCopy();
        throw;
    }
}

void TIDEPreferences::ImportIniFile(const std::string& fileName, const std::string& iniName) {
    std::error_code ec;
    // The INI file counts only while there is no XML file, so an import cannot overwrite
    // preferences that already exist. With neither file there is nothing to do.
    if (std::filesystem::exists(fileName, ec) || !std::filesystem::exists(iniName, ec)) return;
    TIDEIniFile ini;
    ini.Open(iniName, false);
    // Each section uses its current values as defaults for many of the keys, so what the INI file
    // does not hold mostly stays as it is. FindInFiles and Layouts take nothing from it.
    Browser.Import(ini);
    CodeInsight.Import(ini);
    Editor.Import(ini);
    Export.Import(ini);
    FileCompare.Import(ini);
    Highlighter.Import(ini);
    IDE.Import(ini);
    Paths.Import(ini);
    SearchReplace.Import(ini);
    GotoLineNumber.Recent.clear();
    Server.Import(ini);
    ini.Close();
    // The order matters: the new file is written before the INI file is removed. If the save
    // throws, the INI file is still there and the import runs again at the next load. The INI file
    // can hold the FTP password in clear text, so it should not be left behind afterwards.
    SaveToFile(fileName);
    OverwriteAndDeleteFile(iniName);
}

// ---------------------------------------------------------------------------
// INI import

void TIDEPrefsWindowPosition::Import(const TIDEIniFile& ini) {
    // A key that is not there leaves the optional as it was, so a window position missing from the
    // INI file stays unset instead of becoming 0.
    auto import = [&](const char* key, std::optional<int32_t>& value) {
        if (ini.ValueExists("browser", key)) value = ini.ReadInteger("browser", key, value.value_or(0));
    };
    import("pos.left", Left);
    import("pos.top", Top);
    import("pos.width", Width);
    import("pos.height", Height);
}

void TIDEPrefsBrowser::Import(const TIDEIniFile& ini) {
    Position.Import(ini);
    ViewModel = ini.ReadString("browser", "view.model", ViewModel);
}

void TIDEPrefsCodeInsight::Import(const TIDEIniFile& ini) {
    // The keys do not follow the field names: this field comes from "keyword_suggestion" and the
    // next from "completion_proposal". This one falls back to true, the others to their current
    // values.
    CodeSuggestion = ini.ReadBool("editor", "keyword_suggestion", true);
    AutoInvokeSuggestion = ini.ReadBool("editor", "completion_proposal", AutoInvokeSuggestion);
    PairMatching = ini.ReadBool("editor", "pair_matching", PairMatching);
    ParameterInfo = ini.ReadBool("editor", "parameter_info", ParameterInfo);
    HighlightLine = ini.ReadBool("editor", "highlight_line", HighlightLine);
    HighlightWord = ini.ReadBool("editor", "highlight_word", HighlightWord);
}

void TIDEPrefsUpdateInterval::Import(const TIDEIniFile& ini) {
    Mouse = ini.ReadInteger("editor", "mouse.update.interval", Mouse);
    Scan = ini.ReadInteger("editor", "scan.update.interval", Scan);
}

void TIDEPrefsEditor::Import(const TIDEIniFile& ini) {
    // The defaults repeat those of ReadFromNode, so a setting comes out the same whether its key
    // is missing in the INI file or in the document. Change both places together. ReadColor looks
    // in the "editor" section by itself.
    ActiveLineColor = ini.ReadColor("ActiveLineColor", 0xE6FFFA);
    GutterGradientStartColor = ini.ReadColor("GutterGradientStartColor", clWindow);
    GutterGradientEndColor = ini.ReadColor("GutterGradientEndColor", clBtnFace);
    GutterFontColor = ini.ReadColor("GutterFontColor", clWindowText);
    AutoIndent = ini.ReadBool("editor", "use_auto_indent", true);
    FontName = ini.ReadString("editor", "use_fontname", "Courier New");
    FontSize = ini.ReadInteger("editor", "use_font_size", 10);
    GroupUndo = ini.ReadBool("editor", "use_group_undo", true);
    RightEdge = ini.ReadInteger("editor", "right_edge", 80);
    ScrollHint = ini.ReadBool("editor", "use_scroll_hint", true);
    ScrollPastEOL = ini.ReadBool("editor", "use_scroll_pastEOL", false);
    SmartTabs = ini.ReadBool("editor", "use_smart_tabs", true);
    TabIndent = ini.ReadBool("editor", "use_tab_indent", true);
    TabSize = ini.ReadInteger("editor", "use_tab_size", 2);
    TabsToSpaces = ini.ReadBool("editor", "use_tabs_to_spaces", true);
    SetUndoBuffer(ini.ReadInteger("editor", "use_undo_buffer", 1024));
    CaretType = ini.ReadInteger("editor", "use_caret_type", 0);
    // This one key lies in the "ide" section, while its neighbours are in "editor".
    FullRecurseMiniMap = ini.ReadBool("ide", "use_unitmap_fullrecurse", true);
    ShowMiniMap = ini.ReadBool("editor", "use_show_minimap", false);
    UpdateInterval.Import(ini);
}

void TIDEPrefsExportFtp::Import(const TIDEIniFile& ini) {
    AnonymousUser = ini.ReadBool("export", "use_anonftp", AnonymousUser);
    // The INI value is taken as clear text; WriteToNode seals it when the imported preferences are
    // saved. Without the key the current password is passed back in.
    SetPassword(ini.ReadString("export", "use_ftppass", password_));
    Path = ini.ReadString("export", "use_ftppath", Path);
    // Like a bad value in the document, a port below 1 keeps the current one.
    if (int32_t port = ini.ReadInteger("export", "use_ftpport", port_); port >= 1) port_ = port;
    Server = ini.ReadString("export", "use_ftpserver", Server);
    User = ini.ReadString("export", "use_ftpuser", User);
}

void TIDEPrefsExport::Import(const TIDEIniFile& ini) {
    // Read as a full integer and checked before narrowing, so 256 keeps the current type instead
    // of wrapping to 0. TargetType is not imported.
    int32_t type = ini.ReadInteger("export", "use_exporttype", ExportType);
    if (type >= 0 && type <= 255) ExportType = static_cast<uint8_t>(type);
    ExportAsZip = ini.ReadBool("export", "use_exportzip", ExportAsZip);
    TargetFolder = NormalizePathSeparators(ini.ReadString("export", "use_filepath", TargetFolder));
    Ftp.Import(ini);
}

void TIDEPrefsFileCompare::Import(const TIDEIniFile& ini) {
    DiffTool = ini.ReadInteger("file_compare", "diff", DiffTool);
    ExternalTool = ini.ReadString("file_compare", "external_diff", ExternalTool);
}

void TIDEPrefsHighlighter::Import(const TIDEIniFile& ini) {
    // One row for each general attribute that the INI file knows: its field, then key and default
    // for the foreground and for the background.
    struct TGeneral {
        TIDEPrefsFontAttributes* attributes;
        const char* foregroundKey;
        TColor foreground;
        const char* backgroundKey;
        TColor background;
    };
    const TGeneral general[] = {
        {&FontAttr, "clr_fontface", clBlack, "clr_background", clWhite},
        {&CommentAttr, "clr_comments_a", 0x008000, "clr_comments_b", clNone},
        {&KeywordAttr, "clr_keywords_a", 0xFF0000, "clr_keywords_b", clNone},
        {&SymbolAttr, "clr_symbols_a", 0x800000, "clr_symbols_b", clNone},
        {&StringAttr, "clr_values_a", 0x808080, "clr_values_b", clNone},
        {&IdentifierAttr, "clr_ident_a", clBlack, "clr_ident_b", clNone},
        {&WhitespaceAttr, "clr_white_a", clNone, "clr_white_b", clNone},
    };
    // These entries get colours whether or not their keys exist, since the table supplies the
    // defaults, and SetColors marks them as set. Their styles stay as they are, and entries
    // outside the table, such as the message colours, are not touched.
    for (const TGeneral& g : general)
        g.attributes->SetColors(ini.ReadColor(g.foregroundKey, g.foreground), ini.ReadColor(g.backgroundKey, g.background));

    for (TXmlAttribute* language : Languages())
        for (const TNamedFontAttributes& entry : language->Attributes()) {
            // The prefix is the stem of three keys: "pascal.comment" leads to
            // "pascal.comment.foreground", "pascal.comment.background" and "pascal.comment.style".
            std::string prefix = entry.prefix;
            // Both colours must be present. With only one of them the entry is passed over, so
            // that it is not marked as set with half a pair. The style may be missing; the current
            // one is then kept.
            if (!ini.ValueExists("editor", prefix + ".foreground") || !ini.ValueExists("editor", prefix + ".background"))
                continue;
            TIDEPrefsFontAttributes& a = *entry.attributes;
            a.SetColorsAndStyle(ini.ReadColor(prefix + ".foreground", a.Foreground),
                                ini.ReadColor(prefix + ".background", a.Background),
                                ini.ReadFontStyle(prefix + ".style", a.Style));
        }
}

void TIDEPrefsIDE::Import(const TIDEIniFile& ini) {
    // Covers the settings that have an INI key. The others, such as the proxy switch and the
    // script timeout, keep their values.
    BackupExternalFiles = ini.ReadBool("ide", "backup.files", BackupExternalFiles);
    CompilerMetrics = ini.ReadBool("ide", "compiler.show.metrics", CompilerMetrics);
    ExternalItems = ini.ReadBool("ide", "new.external", ExternalItems);
    FlatProjectStructure = ini.ReadBool("ide", "flat_project_structure", FlatProjectStructure);
    VevavodHints = ini.ReadBool("ide", "compiler.vevavod.hints", VevavodHints);
    RecentFilesCount = ini.ReadInteger("ide", "recent.max.count", RecentFilesCount);
    SaveBeforeCompile = ini.ReadBool("ide", "save_before_compile", SaveBeforeCompile);
}

void TIDEPrefsPaths::Import(const TIDEIniFile& ini) {
    CompilerMessages = NormalizePathSeparators(ini.ReadString("messages", "USE_SAVECOMPMSGS", CompilerMessages));
}

void TIDEPrefsSearchReplace::Import(const TIDEIniFile& ini) {
    CaseSensitive = ini.ReadBool("search", "case_sensitive", false);
    WholeWords = ini.ReadBool("search", "whole_words", false);
    ConfirmReplace = ini.ReadBool("search", "prompt_replace", true);
    int32_t direction = ini.ReadInteger("search", "direction_forward", srdForward);
    // Anything other than the number of srdBackward counts as forward, so a stray value such as 7
    // cannot end up in the enum. Origin below is treated in the same way.
    Direction = direction == srdBackward ? srdBackward : srdForward;
    ExtendedSyntax = ini.ReadBool("search", "extended_syntax", false);
    int32_t origin = ini.ReadInteger("search", "origin_from_cursor", sroFromCursor);
    Origin = origin == sroEntireScope ? sroEntireScope : sroFromCursor;
    Transparent = ini.ReadBool("search", "transparency", false);
    WithinSelection = ini.ReadBool("search", "within_selection", false);
    WrapAround = ini.ReadBool("search", "wrap_around", false);
}

void TIDEPrefsServer::Import(const TIDEIniFile& ini) {
    std::string local;
    GetLocalIPAddress(local);
    // The machine's own address serves as default for a missing key. If the lookup found nothing
    // and the key is missing or empty, the text is empty and Address stays as it was.
    std::string address = ini.ReadString("server", "address", local);
    if (!address.empty()) Address = address;
    Port = ini.ReadInteger("server", "ide_server_port", Port);
}

// ---------------------------------------------------------------------------
// The INI reader

void TIDEIniFile::Open(const std::string& fileName, bool mayBeMissing) {
    // Closing first means that a failed Open leaves the reader closed, not still attached to the
    // file before. Its reads then return their defaults.
    Close();
    std::error_code ec;
    // With mayBeMissing set this test is skipped, and opening goes ahead even for a file that is
    // not there.
    if (!mayBeMissing && !std::filesystem::exists(fileName, ec))
        throw EIDEIniFile("The file [" + fileName + "] does not exist error");
    try {
        // Errors from opening come out as EIDEIniFile with the file name, the original class and
        // its message, so a caller has one type to catch.
        ini_ = TIniFile(fileName);
    } catch (const zod::Exception& e) {
        throw EIDEIniFile("Failed to open file [" + fileName + "], system threw exception " + e.ClassName() + " [" +
                          e.Message().toUtf8() + "]");
    }
    open_ = true;
}

void TIDEIniFile::Close() {
    // The old contents are dropped by assigning an empty object. Closing a reader that is already
    // closed does no harm, and Open relies on that.
    ini_ = TIniFile();
    open_ = false;
}

std::string TIDEIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    if (!open_) return std::string(defaultValue);
    std::string value = ini_.ReadString(section, key, defaultValue);
    // Macros are expanded before the bars are replaced, so a bar that comes in through a macro
    // becomes a line break too. Text without a brace skips the expansion and with it the trimming
    // done there.
    if (value.find('{') != std::string::npos) value = ExpandMacros(value);
    for (char& c : value)
        if (c == '|') c = '\r';
    return value;
}

int32_t TIDEIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    return open_ ? ini_.ReadInteger(section, key, defaultValue) : defaultValue;
}

bool TIDEIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return open_ ? ini_.ReadBool(section, key, defaultValue) : defaultValue;
}

TColor TIDEIniFile::ReadColor(std::string_view key, TColor defaultValue) const {
    TColor c;
    // The default goes in as text and is converted back like a stored value. Text that is no
    // colour gives the default itself. The section is always "editor".
    return TryStringToColor(ReadString("editor", key, ColorToString(defaultValue)), c) ? c : defaultValue;
}

TFontStyles TIDEIniFile::ReadFontStyle(std::string_view key, TFontStyles defaultValue) const {
    // The INI file keeps a style as a number, while the XML document keeps it as text, so the two
    // conversions must not be mixed up.
    return IntToFontStyle(ReadInteger("editor", key, FontStyleToInt(defaultValue)));
}

bool TIDEIniFile::ValueExists(std::string_view section, std::string_view key) const {
    // Answers false while no file is open, so callers that test for a key first simply change
    // nothing.
    return open_ && ini_.ValueExists(section, key);
}

// Replaces each "{section:key}" by that value of the same INI file, or by nothing if there is no
// such value. The blanks around the whole text are trimmed first.
std::string TIDEIniFile::ExpandMacros(std::string_view text) const {
    std::string t = TrimBlanks(text);
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        // A brace counts as the start of a macro only if a closing one follows. Otherwise close is
        // npos, and the brace is copied like any other character.
        std::size_t close = t[i] == '{' ? t.find('}', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += t[i++];
            continue;
        }
        // For "{s:k}" at i = 0, close is 4, so inner is the three characters "s:k". The colon at 1
        // splits it into section "s" and key "k", and the scan goes on at 5.
        std::string_view inner = std::string_view(t).substr(i + 1, close - i - 1);
        std::size_t colon = inner.find(':');
        // Braces without a colon inside are no macro and are copied with their contents. A value
        // put in is read directly from ini_ and not scanned again, so a macro that refers to
        // itself cannot loop.
        if (colon == std::string_view::npos) out.append(t, i, close - i + 1);
        else out += ini_.ReadString(inner.substr(0, colon), inner.substr(colon + 1), "");
        i = close + 1;
    }
    return out;
}

} // namespace orvel
