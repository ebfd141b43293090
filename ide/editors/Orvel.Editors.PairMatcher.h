// Highlights the token at the caret with its partners: a bracket with its
// counterpart, or a keyword such as "begin" with its "end", middle keywords
// ("finally", "of") included. Groups are triples of lower-case texts (open,
// middle, close; the middle may be empty), given as comma text
// "(,,),[,,]". Matching works on the highlighter's tokens, so brackets in
// strings or comments and keywords inside identifiers never take part.
// Partners that form a known group are painted as matching, others as
// unbalanced.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QPointer>

#include <string>
#include <vector>

#include "Orvel.Editors.Highlighters.h"

namespace orvel {

enum TSynTokenMatchPosition { mpOpen = 1, mpMid = 2, mpClose = 4 };

struct TSynTokenMatch {
    std::string OpenToken, MidToken, CloseToken;
    int TokenKind = 0;
};
using TSynTokenMatches = std::vector<TSynTokenMatch>;

// Columns count bytes of the line, from 1.
struct TSynTokenMatchedInfo {
    std::string TokenText;
    int Column = 0;
    int Line = 0;
};

struct TSynTokenMatched {
    TSynTokenMatchPosition Position = mpOpen;
    int Found = 0; // the positions recorded, a set of TSynTokenMatchPosition
    TSynTokenMatchedInfo Open, Mid, Close;
    int TokenKind = 0;
};

// A pair-matcher attribute: colours as Windows colour values, clNone unset.
struct TSynEditPairMatcherAttributes {
    std::string Name, Caption;
    int32_t Foreground = clNone, Background = clNone, Border = clNone;
};

class TSynEditPairMatcher : public QObject {
    Q_OBJECT
public:
    TSynEditPairMatcher();
    ~TSynEditPairMatcher() override;

    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);
    QsciScintilla* SynEdit() const { return editor_; }
    // Attaches to an editor (null detaches); the editor's Pascal tokens are read.
    void SetSynEdit(QsciScintilla* editor);
    // List 0 holds the bracket groups, list 1 the keyword groups.
    void SetByIndex(int index, const std::string& commaText);
    const TSynTokenMatches& Groups(int index) const { return index == 0 ? symbols_ : keywords_; }

    // Index 0 for symbols, 1 for keywords.
    TSynEditPairMatcherAttributes& MatchingAttribute(int index) { return matching_[index]; }
    TSynEditPairMatcherAttributes& UnbalancedAttribute(int index) { return unbalanced_[index]; }

    // The partners of the token at the caret (line and byte column from 1);
    // false when nothing is painted there.
    bool FindAtCaret(int line, int column, TSynTokenMatched& result, bool& balanced);
    // Repaints the marks for the editor's caret.
    void Update();

    static TSynTokenMatches ParseGroups(const std::vector<std::string>& entries, int kind);

private:
    struct Token {
        std::string text; // lower case
        int column;       // from 1
        int kind;
    };
    std::vector<Token> LineTokens(int line) const;
    bool SearchAt(int line, int column, const TSynTokenMatches& groups, TSynTokenMatched& result);
    void Clear();
    void Paint(const TSynTokenMatchedInfo& info, int indicator);

    QPointer<QsciScintilla> editor_;
    bool enabled_ = true;
    std::vector<std::string> lists_[2];
    TSynTokenMatches symbols_, keywords_;
    TSynEditPairMatcherAttributes matching_[2], unbalanced_[2];
    std::vector<std::string> open_, mid_, close_;
    QMetaObject::Connection connection_;
};

// The groups of the Pascal source editor.
inline constexpr const char* SourceBracketPairs = "(,,),[,,]";
inline constexpr const char* SourceKeywordPairs =
    "begin,,end,record,,end,try,finally,end,try,except,end,asm,,end,case,of,end,for,to,do,for,downto,do,"
    "while,,do,repeat,,until,lambda,,end";

} // namespace orvel
