// The editors' highlighters and their colour scheme. Four highlighters,
// named by their language ("ObjectPascal", "JavaScript", "HTML",
// "CascadingStyleSheet"), each a list of attributes (token classes with
// foreground, background and style); the Pascal one shows asm blocks with the
// JavaScript attributes. Every editor gets its own lexer made from the shared
// model, since a QScintilla lexer belongs to one editor. Colours are Windows
// colour values 0x00BBGGRR with clNone for "paints nothing of its own";
// styles are bits (bold 1, italic 2, underline 4, strike-out 8).
#pragma once

#include <Qsci/qscilexercustom.h>

#include <QColor>
#include <QFont>

#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.Colors.h"
#include "Orvel.Editors.Tokens.h"

namespace orvel {

class TIDEPrefsEditor;
class TIDEPrefsHighlighter;

// System colours (clBtnFace, clWindow, ...) come from the application's palette.
QColor ColorFromValue(int32_t value);
int32_t ValueFromColor(const QColor& color);
// Courier New at 13 pixels (a fixed face of the system when it is missing).
QFont EditorFont(int pixelSize = 13);
// A face of that name at that point size; a face that is missing or not of
// fixed pitch gives the system's fixed face.
QFont EditorFont(const std::string& name, double pointSize);

struct TEditorAttribute {
    std::string Name;        // storage name (scheme files, preferences)
    std::string DisplayName; // shown in the element list
    int32_t Foreground = clNone;
    int32_t Background = clNone;
    int32_t Style = 0;
    std::vector<int> LexerStyles; // the lexer styles it paints
    bool operator==(const TEditorAttribute& o) const {
        return Name == o.Name && Foreground == o.Foreground && Background == o.Background && Style == o.Style;
    }
};

enum class THighlighterKind { Pascal, JavaScript, HTML, CSS };

class THighlighter {
public:
    explicit THighlighter(THighlighterKind kind);
    THighlighterKind Kind() const noexcept { return kind_; }
    const std::string& LanguageName() const noexcept { return languageName_; }
    std::vector<TEditorAttribute>& Attributes() noexcept { return attributes_; }
    const std::vector<TEditorAttribute>& Attributes() const noexcept { return attributes_; }
    TEditorAttribute* FindAttribute(const std::string& name);
    // The attribute that paints a lexer style, or null.
    const TEditorAttribute* AttributeOfStyle(int style) const;
    bool operator==(const THighlighter& o) const { return languageName_ == o.languageName_ && attributes_ == o.attributes_; }

private:
    THighlighterKind kind_;
    std::string languageName_;
    std::vector<TEditorAttribute> attributes_;
};

// Pascal with JavaScript in asm blocks, lexed by TokenizePascalLine; the
// line state of the editor carries the tokenizer's state.
class TSynMultiZOD : public QsciLexerCustom {
    Q_OBJECT
public:
    explicit TSynMultiZOD(QObject* parent = nullptr);
    const char* language() const override { return "ObjectPascal"; }
    QString description(int style) const override;
    void styleText(int start, int end) override;
    const char* blockStartKeyword(int* style = nullptr) const override;
    const char* blockEnd(int* style = nullptr) const override;
};

// Everything the editors paint: the editor's own colours, the marks of
// compiler messages, breakpoints and links, the asm markers, and the four
// highlighters. Held once by the shared services.
class THighlighterScheme {
public:
    THighlighterScheme();

    int32_t Background, Foreground, Style = 0;
    int32_t ActiveLineColor, GutterGradientStart, GutterGradientEnd, GutterFontColor, GutterFontStyle = 0;
    // The editors' face (the editor preferences' "FontName" and "FontSize").
    QFont Font;
    // "Hint Line", "Hint", "Warning Line", "Warning", "Error Line", "Error",
    // "Active Breakpoint", "Passive Breakpoint", "Link", in that order.
    std::vector<TEditorAttribute> SampleAttributes;
    TEditorAttribute Marker;
    std::vector<THighlighter> Highlighters; // Pascal, JavaScript, HTML, CSS

    THighlighter& Of(THighlighterKind kind) { return Highlighters[static_cast<size_t>(kind)]; }
    TEditorAttribute& Sample(const std::string& element);

    // A new lexer for an editor, with the scheme applied.
    std::unique_ptr<QsciLexer> CreateLexer(THighlighterKind kind) const;
    // Paints the lexer's styles with the scheme.
    void ApplyTo(QsciLexer& lexer, THighlighterKind kind) const;

    // Scheme files (".khi"): all four highlighters, or only `sample`'s.
    void SaveToFile(const std::string& fileName, bool allHighlighters, THighlighterKind sample) const;
    // False when the file is not XML (nothing changes); a malformed attribute
    // element raises, keeping what was applied before it.
    bool LoadFromFile(const std::string& fileName, THighlighterKind sample);

    // The scheme the preferences store: each stored entry that is set paints
    // its attribute; one that is not takes the attribute's values and becomes
    // set (so the next save writes it). The editor's own colours, the message,
    // breakpoint and marker attributes are read only where stored. The link
    // attribute goes both ways.
    void SyncWithPreferences(TIDEPrefsHighlighter& stored, const TIDEPrefsEditor& editor);
    // The scheme into the preferences, as the preferences dialog's OK
    // writes it: the editor's colours and the gutter's, the message,
    // breakpoint, link and marker entries, and every attribute of the four
    // highlighters (the general entries from the Pascal one, which reads
    // them). The editor's font is the editor page's and is not written here.
    void StoreInPreferences(TIDEPrefsHighlighter& stored, TIDEPrefsEditor& editor) const;

    bool operator==(const THighlighterScheme& o) const;
};

} // namespace orvel
