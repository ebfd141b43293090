/*
 * Holds the colour scheme behind the editors' syntax highlighting and turns it into painted
 * QScintilla lexers. The scheme's constructor fills in default colours for four highlighters.
 * SyncWithPreferences and LoadFromFile then overwrite them by attribute name, and ApplyTo paints
 * the result onto a lexer. Colours stay plain integers until ColorFromValue resolves them, so
 * system colours are looked up in the palette when a lexer is painted. Much of the code pairs
 * things by position: a highlighter's place in the list is its kind, Pascal attribute k paints
 * token kind k, and message and breakpoint attributes are found by index. Any reordering must be
 * made in the matching tables together.
 */
#include "Orvel.Editors.Highlighters.h"

#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <pugixml.hpp>

#include <sstream>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.Editors.Utf16.h"
#include "Orvel.IDE.PrefsFile.h"

namespace orvel {

namespace {

// Red goes in the lowest byte, the reverse of the usual web notation: rgb(232, 242, 254) gives
// 0xFEF2E8.
constexpr int32_t rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

TEditorAttribute attr(std::string name, std::string display, int32_t fg, int32_t bg, int32_t style,
                           std::vector<int> styles) {
    return {std::move(name), std::move(display), fg, bg, style, std::move(styles)};
}

// The lexer styles an attribute paints, with the colours and style the
// shared services' highlighters start with (so a first start stores the same
// scheme whichever side fills the preferences).
struct TDefault {
    const char* name;
    const char* display;
    int32_t foreground, background, style;
    // Several lexer styles may share one attribute, so the user edits one entry where the lexer
    // tells finer cases apart.
    std::vector<int> styles;
};

// Keeps the order of the table, which is also the order in which SaveToFile writes the attributes.
std::vector<TEditorAttribute> attributesOf(const std::vector<TDefault>& defaults) {
    std::vector<TEditorAttribute> list;
    for (const TDefault& d : defaults) list.push_back(attr(d.name, d.display, d.foreground, d.background, d.style, d.styles));
    return list;
}

// The position is the token kind: the constructor gives entry k the lexer style k, so "Number" at
// index 4 paints style 4. The display names below run in parallel and also serve description(), so
// an entry moved in one array has to move in both.
const char* const pascalNames[] = {"Space", "Comment", "Identifier", "ReservedWord", "Number", "String", "Symbol",
                                   "Preprocessor"};
const char* const pascalDisplay[] = {"Space", "Comment", "Identifier", "Reserved word", "Number", "String", "Symbol",
                                     "Preprocessor"};

} // namespace

// A top byte of 0xFF marks a system colour whose low byte is its index: 0xFF00000F has index 15
// and gives the palette's button colour. There is no case for clNone here, so callers replace it
// first, as paint in ApplyTo does.
QColor ColorFromValue(int32_t value) {
    if ((static_cast<uint32_t>(value) & 0xFF000000u) == 0xFF000000u) {
        // The user interface's colours by their index.
        const QPalette palette = QApplication::palette();
        switch (value & 0xFF) {
        case 5: return palette.color(QPalette::Base);             // clWindow
        case 8: return palette.color(QPalette::Text);             // clWindowText
        case 13: return palette.color(QPalette::Highlight);       // clHighlight
        case 14: return palette.color(QPalette::HighlightedText); // clHighlightText
        case 16: return palette.color(QPalette::Dark);            // clBtnShadow
        case 17: return palette.color(QPalette::Disabled, QPalette::Text); // clGrayText
        case 18: return palette.color(QPalette::ButtonText);      // clBtnText
        case 20: return palette.color(QPalette::Light);           // clBtnHighlight
        case 23: return palette.color(QPalette::ToolTipText);     // clInfoText
        case 24: return palette.color(QPalette::ToolTipBase);     // clInfoBk
        case 15:                                                  // clBtnFace
        // An index without a case of its own also gets the button colour, so a value from a
        // foreign scheme file still yields a valid colour.
        default: return palette.color(QPalette::Button);
        }
    }
    // Unpacks from the low byte up: 0xFFC080 becomes red 0x80, green 0xC0 and blue 0xFF, a light
    // blue.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The result is a plain colour without alpha. A system colour passed through ColorFromValue and
// back therefore becomes fixed and no longer follows the palette.
int32_t ValueFromColor(const QColor& color) { return rgb(color.red(), color.green(), color.blue()); }

QFont EditorFont(int pixelSize) {
    // QScintilla reads the point size: 13 pixels at 96 dots per inch.
    return EditorFont("Courier New", pixelSize * 0.75);
}

QFont EditorFont(const std::string& name, double pointSize) {
    QFont font(QString::fromStdString(name));
    // QFontInfo describes the face the system really matched, not the one asked for. A missing
    // name is thus judged by its substitute, and a proportional substitute is replaced by the
    // system's fixed font.
    if (name.empty() || !QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Set after the possible replacement so that either face gets the size. Zero or a negative
    // size falls back to 9.75 points, the same as 13 pixels times 0.75.
    font.setPointSizeF(pointSize > 0 ? pointSize : 9.75);
    return font;
}

// ---------------------------------------------------------------------------

THighlighter::THighlighter(THighlighterKind kind) : kind_(kind) {
    // Each case sets the language name and the attribute list. Both are storage keys: the language
    // name is the XML element in a scheme file, and the attribute names are looked up in files and
    // preferences, so renaming one cuts it off from values already saved.
    switch (kind) {
    case THighlighterKind::Pascal: {
        languageName_ = "ObjectPascal";
        // Colours and styles run parallel to pascalNames: k = 3 is "ReservedWord", with no colour
        // of its own and bold. clNone lets the scheme's general foreground or background show
        // through.
        const int32_t fg[] = {clNone, clNavy, clNone, clNone, clBlue, clMaroon, clNone, clGreen};
        const int32_t st[] = {0, fsItalic, 0, fsBold, 0, 0, 0, 0};
        for (int k = 0; k < 8; ++k) attributes_.push_back(attr(pascalNames[k], pascalDisplay[k], fg[k], clNone, st[k], {k}));
        break;
    }
    case THighlighterKind::JavaScript: {
        languageName_ = "JavaScript";
        // Pascal kind k paints JavaScript style s of QScintilla's lexer, and
        // style tkJSOffset + k inside a Pascal asm block.
        using L = QsciLexerJavaScript;
        // The rows follow the order of the Pascal token kinds, not that of QScintilla's styles,
        // because the same k is added to tkJSOffset below. Row 3 paints the lexer's Keyword style
        // and also tkJSOffset + 3.
        const std::vector<int> styles[] = {{L::Default}, {L::Comment, L::CommentLine, L::CommentDoc}, {L::Identifier},
                                           {L::Keyword}, {L::Number}, {L::DoubleQuotedString, L::SingleQuotedString},
                                           {L::Operator}};
        const char* names[] = {"Space", "Comment", "Identifier", "ReservedWord", "Number", "String", "Symbol"};
        const char* display[] = {"Space", "Comment", "Identifier", "Reserved word", "Number", "String", "Symbol"};
        const int32_t fg[] = {clNone, clNavy, clNone, clGreen, clBlue, clMaroon, clNone};
        const int32_t bg[] = {clNone, clBtnFace, clNone, clNone, clNone, clNone, clNone};
        const int32_t st[] = {0, fsItalic, 0, fsBold, 0, 0, 0};
        for (int k = 0; k < 7; ++k) {
            std::vector<int> s = styles[k];
            // This extra style lets one attribute serve two lexers: ApplyTo picks out the styles
            // from tkJSOffset up when it paints the Pascal lexer.
            s.push_back(tkJSOffset + k);
            attributes_.push_back(attr(names[k], display[k], fg[k], bg[k], st[k], std::move(s)));
        }
        break;
    }
    case THighlighterKind::HTML: {
        languageName_ = "HTML";
        using L = QsciLexerHTML;
        // Lexer styles that no attribute lists keep the scheme's general colours, since ApplyTo
        // sets those on the whole lexer before it paints the attributes.
        attributes_ = attributesOf(
            {{"Comment", "Comment", clGray, clNone, fsItalic, {L::HTMLComment, L::SGMLComment}},
             {"EscapeAmpersand", "Escape ampersand", clGreen, clNone, 0, {L::Entity}},
             {"Identifier", "Identifier", clMaroon, clNone, fsBold, {L::Attribute}},
             {"ReservedWord", "Reserved word", clNavy, clNone, fsBold,
              {L::Tag, L::XMLTagEnd, L::Script, L::SGMLDefault, L::SGMLCommand}},
             {"Symbol", "Symbol", clNavy, clNone, 0, {L::OtherInTag, L::XMLStart, L::XMLEnd}},
             {"Text", "Text", clNone, clNone, 0, {L::Default, L::CDATA}},
             {"UnknownWord", "Unknown word", clRed, clNone, fsBold, {L::UnknownTag, L::UnknownAttribute}},
             {"Value", "Value", clBlue, clNone, 0,
              {L::HTMLNumber, L::HTMLDoubleQuotedString, L::HTMLSingleQuotedString, L::HTMLValue}}});
        break;
    }
    case THighlighterKind::CSS: {
        languageName_ = "CascadingStyleSheet";
        using L = QsciLexerCSS;
        attributes_ = attributesOf(
            {{"Comment", "Comment", clNavy, clNone, fsItalic, {L::Comment}},
             {"Important", "Important", clRed, clNone, fsBold, {L::Important}},
             {"Property", "Property", clNavy, clNone, 0, {L::CSS1Property, L::CSS2Property, L::CSS3Property}},
             {"ReservedWord", "Reserved word", clNone, clNone, fsBold,
              {L::Tag, L::AtRule, L::MediaRule, L::PseudoClass, L::PseudoElement}},
             {"String", "String", clMaroon, clNone, 0, {L::DoubleQuotedString, L::SingleQuotedString}},
             {"Symbol", "Symbol", clNone, clNone, 0, {L::Operator}},
             {"Text", "Text", clNone, clNone, 0, {L::Default, L::ClassSelector, L::IDSelector, L::Attribute}},
             {"UndefinedProperty", "Undefined property", clRed, clNone, 0, {L::UnknownProperty, L::UnknownPseudoClass}},
             {"Value", "Value", clBlue, clNone, 0, {L::Value, L::Variable}}});
        break;
    }
    }
}

// The match is exact, including case. The pointer leads into the attribute vector, so it must not
// be kept across a change to that list. Null is an ordinary answer, and the preference code uses
// it to skip entries without a counterpart.
TEditorAttribute* THighlighter::FindAttribute(const std::string& name) {
    for (TEditorAttribute& a : attributes_)
        if (a.Name == name) return &a;
    return nullptr;
}

// The first attribute listing the style wins. The Pascal highlighter lists just 0 to 7, so the asm
// block styles from tkJSOffset up have to be looked up in the JavaScript highlighter.
const TEditorAttribute* THighlighter::AttributeOfStyle(int style) const {
    for (const TEditorAttribute& a : attributes_)
        for (int s : a.LexerStyles)
            if (s == style) return &a;
    return nullptr;
}

// ---------------------------------------------------------------------------

TSynMultiZOD::TSynMultiZOD(QObject* parent) : QsciLexerCustom(parent) {}

// QScintilla takes an empty description to mean that the style does not exist, and its setters for
// all styles skip such numbers. A new token kind needs a text here, or the general colours set by
// ApplyTo will not reach it.
QString TSynMultiZOD::description(int style) const {
    if (style >= 0 && style < 8) return pascalDisplay[style];
    if (style == tkMarker) return "Marker";
    static const char* js[] = {"JavaScript whitespace", "JavaScript comment", "JavaScript identifier",
                               "JavaScript reserved word", "JavaScript number", "JavaScript string",
                               "JavaScript symbol"};
    if (style >= tkJSOffset && style < tkJSOffset + 7) return js[style - tkJSOffset];
    return QString();
}

// The words are separated by spaces and serve the editor's automatic indentation. They count just
// where the text has the reserved word style, so a "begin" inside a comment opens no block. The
// style pointer may be null.
const char* TSynMultiZOD::blockStartKeyword(int* style) const {
    if (style) *style = tkKeyword;
    return "begin case class record repeat try";
}

const char* TSynMultiZOD::blockEnd(int* style) const {
    if (style) *style = tkKeyword;
    return "end until";
}

// Works on whole lines: it goes back to the start of the line containing the first position and
// picks up the tokenizer state stored for the line before. That lets a construct spanning lines,
// such as an asm block, be resumed in the middle of the document.
void TSynMultiZOD::styleText(int start, int end) {
    QsciScintilla* e = editor();
    if (!e) return;
    const long lineCount = e->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    long line = e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    const long lastLine = e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
    // The first line has no predecessor and begins in state 0.
    int state = line > 0 ? static_cast<int>(e->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line - 1)) : 0;
    std::vector<TEditorToken> tokens;
    for (; line < lineCount; ++line) {
        const long from = e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        // The last line has no successor, so the text length marks its end. For other lines the
        // span includes the line-end characters.
        const long next = line + 1 < lineCount ? e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1)
                                               : e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        QByteArray bytes = EditorLineBytes(e, line);
        TokenizePascalLine(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), state, tokens);
        // setStyling continues from where the last call stopped, so the lengths must add up to the
        // full line. With one token at 2 of length 5 in a line of 10 bytes, the calls cover 2 as
        // space, 5 as the token and 3 as space.
        startStyling(static_cast<int>(from));
        int at = 0;
        for (const TEditorToken& t : tokens) {
            if (t.start > at) setStyling(t.start - at, tkSpace);
            setStyling(t.length, t.kind);
            at = t.start + t.length;
        }
        if (next - from > at) setStyling(static_cast<int>(next - from - at), tkSpace);
        const int old = static_cast<int>(e->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line));
        e->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, state);
        // Past the asked range, go on only while the carried state changes.
        if (line >= lastLine && old == state) break;
    }
}

// ---------------------------------------------------------------------------

THighlighterScheme::THighlighterScheme()
    : Background(rgb(255, 255, 255)), Foreground(rgb(0, 0, 0)), ActiveLineColor(rgb(232, 242, 254)),
      GutterGradientStart(rgb(240, 240, 240)), GutterGradientEnd(rgb(216, 216, 216)), GutterFontColor(rgb(96, 96, 96)),
      Font(EditorFont()) {
    // Colours written as 0x00BBGGRR.
    SampleAttributes = {
        attr("HintLine", "Hint Line", clNone, 0xFFD8C0, 0, {}),
        attr("Hint", "Hint", clNone, 0xFFC080, 0, {}),
        attr("WarningLine", "Warning Line", clNone, 0xC0FFFF, 0, {}),
        attr("Warning", "Warning", clNone, 0x80FFFF, 0, {}),
        attr("ErrorLine", "Error Line", clNone, 0xC0C0FF, 0, {}),
        attr("Error", "Error", clNone, 0x8080FF, 0, {}),
        attr("ActiveBreakpoint", "Active Breakpoint", 0xFFFFFF, 0x0000FF, 0, {}),
        attr("PassiveBreakpoint", "Passive Breakpoint", 0x008000, 0xC0C0C0, 0, {}),
        attr("Link", "Link", 0xFF0000, clNone, fsUnderline, {}),
    };
    // Kept apart from the Pascal attributes: its values are stored in the root of a scheme file,
    // and ApplyTo paints it in a separate step for the Pascal lexer.
    Marker = attr("Marker", "Marker", rgb(128, 0, 0), clNone, fsBold, {tkMarker});
    // Must follow the order of THighlighterKind, since Of and ApplyTo use the kind as an index.
    // ApplyTo also takes entry 1 as JavaScript, and the preferences number the languages 0 to 3 in
    // this order.
    for (THighlighterKind k : {THighlighterKind::Pascal, THighlighterKind::JavaScript, THighlighterKind::HTML,
                               THighlighterKind::CSS})
        Highlighters.emplace_back(k);
}

// Searches by display name, so "Hint Line" is found and "HintLine" is not. An unknown name raises
// instead of returning null.
TEditorAttribute& THighlighterScheme::Sample(const std::string& element) {
    for (TEditorAttribute& a : SampleAttributes)
        if (a.DisplayName == element) return a;
    throw zod::EAssertionFailed("No sample attribute " + element);
}

// The lexer is created without a Qt parent, so the returned pointer owns it and the caller must
// keep it alive while an editor uses it. It holds copies of the colours; after a change to the
// scheme, ApplyTo has to be called on it again.
std::unique_ptr<QsciLexer> THighlighterScheme::CreateLexer(THighlighterKind kind) const {
    std::unique_ptr<QsciLexer> lexer;
    switch (kind) {
    case THighlighterKind::Pascal: lexer = std::make_unique<TSynMultiZOD>(); break;
    case THighlighterKind::JavaScript: lexer = std::make_unique<QsciLexerJavaScript>(); break;
    case THighlighterKind::HTML: lexer = std::make_unique<QsciLexerHTML>(); break;
    case THighlighterKind::CSS: lexer = std::make_unique<QsciLexerCSS>(); break;
    }
    ApplyTo(*lexer, kind);
    return lexer;
}

void THighlighterScheme::ApplyTo(QsciLexer& lexer, THighlighterKind kind) const {
    const QFont& base = Font;
    auto fontOf = [&](int32_t style) {
        QFont f = base;
        f.setBold(style & fsBold);
        f.setItalic(style & fsItalic);
        f.setUnderline(style & fsUnderline);
        f.setStrikeOut(style & fsStrikeOut);
        return f;
    };
    lexer.setDefaultFont(base);
    lexer.setDefaultColor(ColorFromValue(Foreground));
    lexer.setDefaultPaper(ColorFromValue(Background));
    // Style -1 means all styles of the lexer. These three calls must come before the attributes
    // are painted, as they would otherwise wipe out the individual colours.
    lexer.setFont(fontOf(Style), -1);
    lexer.setColor(ColorFromValue(Foreground), -1);
    lexer.setPaper(ColorFromValue(Background), -1);
    // clNone falls back to the scheme's colour: a Pascal comment, navy with no background, appears
    // navy on the general Background. Style bits are combined, so a bold scheme (1) with an italic
    // attribute (2) gives 3. An attribute can add to the general style but not take away from it.
    auto paint = [&](const TEditorAttribute& a, int style) {
        lexer.setColor(ColorFromValue(a.Foreground != clNone ? a.Foreground : Foreground), style);
        lexer.setPaper(ColorFromValue(a.Background != clNone ? a.Background : Background), style);
        lexer.setFont(fontOf(a.Style | Style), style);
    };
    const THighlighter& own = Highlighters[static_cast<size_t>(kind)];
    for (const TEditorAttribute& a : own.Attributes())
        for (int style : a.LexerStyles) paint(a, style);
    if (kind == THighlighterKind::Pascal) {
        // The JavaScript attributes also list the styles of QScintilla's own JavaScript lexer,
        // which clash with the Pascal kinds: Keyword is 5 there, while 5 is a string here. The
        // test keeps those lower numbers out.
        for (const TEditorAttribute& a : Highlighters[1].Attributes())
            for (int style : a.LexerStyles)
                if (style >= tkJSOffset) paint(a, style);
        paint(Marker, tkMarker);
    }
}

// ---------------------------------------------------------------------------
// Scheme files

namespace {

// Ties one XML attribute of the root to one integer of the scheme, either through a member pointer
// or through a position among the sample attributes.
struct RootValue {
    const char* name;
    int32_t THighlighterScheme::*field; // or null for a sample attribute
    int sample;                          // index in SampleAttributes, -1 marker
    bool background;                     // of the sample or marker
    // Takes precedence over the background flag; with both false the row means the foreground.
    bool style;
};

// The root's attributes in file order.
const std::vector<RootValue>& rootValues() {
    using S = THighlighterScheme;
    // Saving, loading and comparing all walk this table, so a row added here takes part in all
    // three. The sample numbers are positions in SampleAttributes: "HintWordBackground" with 1 is
    // the background of "Hint". Of these entries, Link and the marker alone have a style row.
    static const std::vector<RootValue> values = {
        {"Background", &S::Background, 0, false, false},
        {"Foreground", &S::Foreground, 0, false, false},
        {"Style", &S::Style, 0, false, false},
        {"ActiveLineColor", &S::ActiveLineColor, 0, false, false},
        {"GutterGradientStart", &S::GutterGradientStart, 0, false, false},
        {"GutterGradientEnd", &S::GutterGradientEnd, 0, false, false},
        {"GutterFontColor", &S::GutterFontColor, 0, false, false},
        {"GutterFontStyle", &S::GutterFontStyle, 0, false, false},
        {"HintBackground", nullptr, 0, true, false},
        {"HintForeground", nullptr, 0, false, false},
        {"HintWordBackground", nullptr, 1, true, false},
        {"HintWordForeground", nullptr, 1, false, false},
        {"WarningBackground", nullptr, 2, true, false},
        {"WarningForeground", nullptr, 2, false, false},
        {"WarningWordBackground", nullptr, 3, true, false},
        {"WarningWordForeground", nullptr, 3, false, false},
        {"ErrorBackground", nullptr, 4, true, false},
        {"ErrorForeground", nullptr, 4, false, false},
        {"ErrorWordBackground", nullptr, 5, true, false},
        {"ErrorWordForeground", nullptr, 5, false, false},
        {"BreakpointBackground", nullptr, 6, true, false},
        {"BreakpointForeground", nullptr, 6, false, false},
        {"PassiveBreakpointBackground", nullptr, 7, true, false},
        {"PassiveBreakpointForeground", nullptr, 7, false, false},
        {"LinkBackground", nullptr, 8, true, false},
        {"LinkForeground", nullptr, 8, false, false},
        {"LinkStyle", nullptr, 8, false, true},
        {"MarkerBackground", nullptr, -1, true, false},
        {"MarkerForeground", nullptr, -1, false, false},
        {"MarkerStyle", nullptr, -1, false, true},
    };
    return values;
}

// Returns a reference so that the same lookup serves reading and writing.
int32_t& valueOf(THighlighterScheme& s, const RootValue& v) {
    if (v.field) return s.*(v.field);
    TEditorAttribute& a = v.sample < 0 ? s.Marker : s.SampleAttributes[static_cast<size_t>(v.sample)];
    return v.style ? a.Style : v.background ? a.Background : a.Foreground;
}

// Only these may be missing and leave the value as it was; the others fall
// back to the current value too, so both read the same.
int32_t readInt(pugi::xml_node node, const char* name, bool& ok) {
    // A missing attribute yields an empty handle, which reads as 0 with ok false, so the caller
    // keeps the old value. Text that is not a number also reads as 0 but counts as present.
    pugi::xml_attribute a = node.attribute(name);
    ok = static_cast<bool>(a);
    return a.as_int();
}

} // namespace

void THighlighterScheme::SaveToFile(const std::string& fileName, bool allHighlighters, THighlighterKind sample) const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Highlighter");
    // valueOf needs a scheme it could write to; here its result is just read. Values are saved as
    // signed decimals, so the system colour 0xFF00000F appears as -16777201 and reads back
    // unchanged.
    auto& self = const_cast<THighlighterScheme&>(*this);
    for (const RootValue& v : rootValues()) root.append_attribute(v.name) = valueOf(self, v);
    for (const THighlighter& h : Highlighters) {
        // Leaves a single language element in the file, which LoadFromFile recognises by the count
        // of children.
        if (!allHighlighters && h.Kind() != sample) continue;
        pugi::xml_node node = root.append_child(h.LanguageName().c_str());
        for (const TEditorAttribute& a : h.Attributes()) {
            pugi::xml_node child = node.append_child(a.Name.c_str());
            child.append_attribute("Background") = a.Background;
            child.append_attribute("Foreground") = a.Foreground;
            child.append_attribute("Style") = a.Style;
        }
    }
    std::ostringstream out;
    doc.save(out, "  ");
    SaveTextFile(fileName, out.str());
}

bool THighlighterScheme::LoadFromFile(const std::string& fileName, THighlighterKind sample) {
    pugi::xml_document doc;
    if (!doc.load_file(fileName.c_str())) return false;
    pugi::xml_node root = doc.document_element();
    // Root values that the file lacks keep their present setting, so a partial scheme can be laid
    // over the current one.
    for (const RootValue& v : rootValues()) {
        bool ok = false;
        int32_t value = readInt(root, v.name, ok);
        if (ok) valueOf(*this, v) = value;
    }
    // Just elements are counted, so a comment in the file does not disturb the test for a single
    // highlighter.
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) children.push_back(c);
    // Walks the highlighter's own attributes, so unknown elements in the file are ignored and
    // missing ones leave the attribute as it is. The three values are checked before the first is
    // assigned, which keeps an attribute from being half replaced.
    auto applyTo = [](THighlighter& h, pugi::xml_node node) {
        for (TEditorAttribute& a : h.Attributes()) {
            pugi::xml_node e = node.child(a.Name.c_str());
            if (!e) continue;
            for (const char* name : {"Background", "Foreground", "Style"})
                if (!e.attribute(name))
                    throw EXMLException("Failed to read XML element, expected tag " + std::string(name));
            a.Background = e.attribute("Background").as_int();
            a.Foreground = e.attribute("Foreground").as_int();
            a.Style = e.attribute("Style").as_int();
        }
    };
    // A lone element goes to the sample's highlighter whatever its language name. A file saved
    // from ObjectPascal and loaded while CSS is shown changes the attributes both have: Comment,
    // ReservedWord, String and Symbol.
    if (children.size() == 1) {
        applyTo(Of(sample), children.front());
    } else {
        // Otherwise languages are matched by name, and one that is absent from the file stays
        // unchanged.
        for (THighlighter& h : Highlighters)
            if (pugi::xml_node node = root.child(h.LanguageName().c_str())) applyTo(h, node);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The preferences

void THighlighterScheme::SyncWithPreferences(TIDEPrefsHighlighter& h, const TIDEPrefsEditor& editor) {
    // Works in both directions: a set entry overrides the attribute, while an unset one receives
    // the attribute's current values. On a first start this puts the constructor's defaults into
    // the preferences.
    auto sync = [](TEditorAttribute& a, TIDEPrefsFontAttributes& stored) {
        if (stored.IsSet) {
            a.Foreground = stored.Foreground;
            a.Background = stored.Background;
            a.Style = stored.Style;
        } else {
            stored.SetColorsAndStyle(a.Foreground, a.Background, static_cast<TFontStyles>(a.Style));
        }
    };
    // Entries of attributes these highlighters do not have are left as they are.
    for (int language = 0; language < 4; ++language)
        for (const TIDEPrefsHighlighter::TAttributeBinding& b : h.Bindings(language))
            if (TEditorAttribute* a = Highlighters[static_cast<size_t>(language)].FindAttribute(b.Attribute))
                sync(*a, *b.Stored);

    // What the editors read without writing back.
    if (h.FontAttr.IsSet) {
        Foreground = h.FontAttr.Foreground;
        Background = h.FontAttr.Background;
    }
    // Paired by position with SampleAttributes 0 to 7, so the order must match the constructor's;
    // BreakpointAttr at 6 is the active breakpoint. The loop copies colours without style. Link,
    // at 8, is handled separately because it is synchronised both ways.
    TIDEPrefsFontAttributes* samples[] = {&h.HintAttr,  &h.HintWordAttr,      &h.WarningAttr,
                                          &h.WarningWordAttr, &h.ErrorAttr, &h.ErrorWordAttr,
                                          &h.BreakpointAttr,  &h.DisabledBreakpointAttr};
    for (size_t i = 0; i < std::size(samples); ++i)
        if (samples[i]->IsSet) {
            SampleAttributes[i].Foreground = samples[i]->Foreground;
            SampleAttributes[i].Background = samples[i]->Background;
        }
    sync(SampleAttributes[8], h.LinkAttr);
    if (h.MarkerAttr.IsSet) {
        Marker.Foreground = h.MarkerAttr.Foreground;
        Marker.Background = h.MarkerAttr.Background;
        Marker.Style = h.MarkerAttr.Style;
    }
    if (editor.ActiveLineColor) ActiveLineColor = *editor.ActiveLineColor;
    if (editor.GutterGradientStartColor) GutterGradientStart = *editor.GutterGradientStartColor;
    if (editor.GutterGradientEndColor) GutterGradientEnd = *editor.GutterGradientEndColor;
    if (editor.GutterFontColor) GutterFontColor = *editor.GutterFontColor;
    // The gutter's font style is copied unconditionally, unlike the optional colours above, which
    // keep the scheme's value when empty.
    GutterFontStyle = editor.GutterFontStyle;
    // Either setting alone is enough to rebuild the font, with a default for the other: a stored
    // size of 12 without a name gives Courier New at 12 points, and a name without a size gives
    // 10. With neither, the present font stays.
    if (editor.FontName || editor.FontSize)
        Font = EditorFont(editor.FontName.value_or("Courier New"), editor.FontSize.value_or(10));
}

void THighlighterScheme::StoreInPreferences(TIDEPrefsHighlighter& h, TIDEPrefsEditor& editor) const {
    // Passes the two general colours but not the scheme's Style.
    h.FontAttr.SetColors(Foreground, Background);
    editor.ActiveLineColor = ActiveLineColor;
    editor.GutterGradientStartColor = GutterGradientStart;
    editor.GutterGradientEndColor = GutterGradientEnd;
    editor.GutterFontColor = GutterFontColor;
    editor.GutterFontStyle = static_cast<TFontStyles>(GutterFontStyle);
    // The same order as in SyncWithPreferences; the two lists have to change together, or colours
    // would come back on a different element.
    TIDEPrefsFontAttributes* samples[] = {&h.HintAttr,  &h.HintWordAttr,      &h.WarningAttr,
                                          &h.WarningWordAttr, &h.ErrorAttr, &h.ErrorWordAttr,
                                          &h.BreakpointAttr,  &h.DisabledBreakpointAttr};
    for (size_t i = 0; i < std::size(samples); ++i)
        samples[i]->SetColors(SampleAttributes[i].Foreground, SampleAttributes[i].Background);
    const TEditorAttribute& link = SampleAttributes[8];
    h.LinkAttr.SetColorsAndStyle(link.Foreground, link.Background, static_cast<TFontStyles>(link.Style));
    h.MarkerAttr.SetColorsAndStyle(Marker.Foreground, Marker.Background, static_cast<TFontStyles>(Marker.Style));
    // FindAttribute has no const form; the attribute found is just read.
    auto& self = const_cast<THighlighterScheme&>(*this);
    // Overwrites each matching entry whether or not it was set, in contrast to
    // SyncWithPreferences, where set entries win.
    for (int language = 0; language < 4; ++language)
        for (const TIDEPrefsHighlighter::TAttributeBinding& b : h.Bindings(language))
            if (const TEditorAttribute* a = self.Highlighters[static_cast<size_t>(language)].FindAttribute(b.Attribute))
                b.Stored->SetColorsAndStyle(a->Foreground, a->Background, static_cast<TFontStyles>(a->Style));
}

// Compares the values a scheme file holds: the root table and the highlighters' names, colours and
// styles. Font is not among them, so two schemes that differ in the font alone are equal.
bool THighlighterScheme::operator==(const THighlighterScheme& o) const {
    auto& a = const_cast<THighlighterScheme&>(*this);
    auto& b = const_cast<THighlighterScheme&>(o);
    for (const RootValue& v : rootValues())
        if (valueOf(a, v) != valueOf(b, v)) return false;
    return Highlighters == o.Highlighters;
}

} // namespace orvel
