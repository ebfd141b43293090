/*
 * Finds the token at the caret, looks up the group it belongs to, and searches the document for
 * its partners, then paints them with indicators. Update drives this on each editor UI
 * notification: it clears old marks, FindAtCaret picks a token and its group list, SearchAt scans
 * forward for the close and backward for the open, and Paint marks what was found. Tokens are read
 * afresh line by line through LineTokens. SearchAt leaves its working lists in open_, mid_ and
 * close_, so it is not reentrant.
 */
#include "Orvel.Editors.PairMatcher.h"

#include <algorithm>
#include <cctype>

#include "Orvel.Editors.Utf16.h"

namespace orvel {

namespace {

// Indicators: matching symbol, unbalanced symbol, matching keyword, unbalanced keyword.
constexpr int indicatorBase = 20;

// Empty fields are kept, since an empty middle is part of a triple: "(,,)" gives "(", "" and ")".
// Empty text gives one empty part.
std::vector<std::string> splitComma(const std::string& text) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : text) {
        if (c == ',') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

void addUnique(std::vector<std::string>& list, const std::string& s) {
    if (!s.empty() && !contains(list, s)) list.push_back(s);
}

} // namespace

TSynEditPairMatcher::TSynEditPairMatcher() {
    matching_[0] = {"MatchingSymbol", "Matching Symbol", clNone, 0xFFE0D0, 0xC0E0C0};
    unbalanced_[0] = {"UnbalancedSymbol", "Unbalanced Symbol", clNone, 0xC8D8FF, 0xA0A0FF};
    matching_[1] = {"MatchingKeyword", "Matching Keyword", clNone, 0xE0FFE0, 0xC0E0C0};
    unbalanced_[1] = {"UnbalancedKeyword", "Unbalanced Keyword", clNone, 0xC8D8FF, 0xA0A0FF};
}

TSynEditPairMatcher::~TSynEditPairMatcher() { SetSynEdit(nullptr); }

TSynTokenMatches TSynEditPairMatcher::ParseGroups(const std::vector<std::string>& entries, int kind) {
    TSynTokenMatches groups;
    // Takes whole triples and ignores a shorter rest: 6 entries give groups at 0 and 3, while 7
    // entries still give two.
    for (size_t i = 0; i + 2 < entries.size(); i += 3) groups.push_back({entries[i], entries[i + 1], entries[i + 2], kind});
    return groups;
}

void TSynEditPairMatcher::SetByIndex(int index, const std::string& commaText) {
    lists_[index == 0 ? 0 : 1] = splitComma(commaText);
    symbols_ = ParseGroups(lists_[0], tkSymbol);
    keywords_ = ParseGroups(lists_[1], tkKeyword);
    Update();
}

void TSynEditPairMatcher::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Update();
}

void TSynEditPairMatcher::SetSynEdit(QsciScintilla* editor) {
    // The old editor must lose its marks and its connection before editor_ is replaced, because
    // Clear works on editor_.
    if (editor_) {
        Clear();
        disconnect(connection_);
    }
    editor_ = editor;
    if (!editor) return;
    for (int i = 0; i < 4; ++i) {
        // Even i is matching, odd is unbalanced; i / 2 picks symbol or keyword. So i = 3 is the
        // unbalanced keyword on indicator 23, the numbering Update relies on. Colours are sent
        // just here, so a changed attribute shows after the next SetSynEdit.
        const TSynEditPairMatcherAttributes& a = (i % 2 == 0 ? matching_ : unbalanced_)[i / 2];
        int ind = indicatorBase + i;
        editor->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, ind, QsciScintillaBase::INDIC_STRAIGHTBOX);
        editor->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, ind, static_cast<long>(a.Background));
        editor->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, ind, 255);
        editor->SendScintilla(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, ind, 255);
        editor->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, ind, 1);
    }
    connection_ = connect(editor, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { Update(); });
    Update();
}

std::vector<TSynEditPairMatcher::Token> TSynEditPairMatcher::LineTokens(int line) const {
    std::vector<Token> result;
    if (!editor_ || line < 1 || line > editor_->lines()) return result;
    int state = line > 1 ? static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line - 2)) : 0;
    QByteArray bytes = EditorLineBytes(editor_, line - 1);
    std::vector<TEditorToken> tokens;
    TokenizePascalLine(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), state, tokens);
    for (const TEditorToken& t : tokens) {
        std::string text(bytes.constData() + t.start, static_cast<size_t>(t.length));
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // asm and its end are keywords for matching.
        result.push_back({std::move(text), t.start + 1, t.kind == tkMarker ? tkKeyword : t.kind});
    }
    return result;
}

bool TSynEditPairMatcher::SearchAt(int line, int column, const TSynTokenMatches& groups, TSynTokenMatched& result) {
    std::vector<Token> tokens = LineTokens(line);
    const Token* at = nullptr;
    size_t atIndex = 0;
    for (size_t i = 0; i < tokens.size(); ++i)
        if (column >= tokens[i].column && column < tokens[i].column + static_cast<int>(tokens[i].text.size())) {
            at = &tokens[i];
            atIndex = i;
        }
    if (!at) return false;
    const TSynTokenMatch* group = nullptr;
    TSynTokenMatchPosition position = mpOpen;
    for (const TSynTokenMatch& g : groups) {
        // The first group in list order that has the token wins; its role there decides which way
        // to search.
        if (g.TokenKind != at->kind) continue;
        if (g.OpenToken == at->text) position = mpOpen;
        else if (!g.MidToken.empty() && g.MidToken == at->text) position = mpMid;
        else if (g.CloseToken == at->text) position = mpClose;
        else continue;
        group = &g;
        break;
    }
    if (!group) return false;
    open_.clear();
    mid_.clear();
    close_.clear();
    // Groups sharing a token with the chosen one take part in the nesting count. From "begin" this
    // collects every group closed by "end", so an inner try and its end cancel out instead of
    // ending the search early.
    for (const TSynTokenMatch& g : groups)
        if (g.TokenKind == group->TokenKind &&
            (g.OpenToken == group->OpenToken || (!group->MidToken.empty() && g.MidToken == group->MidToken) ||
             g.CloseToken == group->CloseToken)) {
            addUnique(open_, g.OpenToken);
            addUnique(mid_, g.MidToken);
            addUnique(close_, g.CloseToken);
        }
    const int kind = at->kind;
    result = {};
    result.Position = position;
    result.TokenKind = kind;
    TSynTokenMatchedInfo self{at->text, at->column, line};
    (position == mpOpen ? result.Open : position == mpMid ? result.Mid : result.Close) = self;
    result.Found = position;

    if (position == mpOpen || position == mpMid) {
        // The starting token counts as one open level. Middles count at depth 1 only, and a later
        // one replaces an earlier one; the close that brings depth to 0 is the partner.
        int depth = 1;
        bool done = false;
        for (int l = line, n = editor_->lines(); l <= n && !done; ++l) {
            std::vector<Token> lineTokens = l == line ? tokens : LineTokens(l);
            for (size_t i = l == line ? atIndex + 1 : 0; i < lineTokens.size(); ++i) {
                const Token& t = lineTokens[i];
                if (t.kind != kind) continue;
                if (contains(close_, t.text)) --depth;
                else if (contains(open_, t.text)) ++depth;
                else if (depth == 1 && contains(mid_, t.text)) {
                    result.Mid = {t.text, t.column, l};
                    result.Found |= mpMid;
                }
                if (depth == 0) {
                    result.Close = {t.text, t.column, l};
                    result.Found |= mpClose;
                    done = true;
                    break;
                }
            }
        }
    }
    if (position == mpMid || position == mpClose) {
        // Starting at -2, an opener on this line raises the level to -1, where middles are
        // accepted: in "try finally end", searched from "end", "try" gives -1 and "finally" is
        // taken.
        int level = -2;
        std::vector<TSynTokenMatchedInfo> stack;
        stack.reserve(32);
        auto take = [&](const Token& t, int l) {
            if (t.kind != kind) return;
            if (contains(close_, t.text)) {
                --level;
                if (!stack.empty()) stack.pop_back();
            } else if (contains(open_, t.text)) {
                ++level;
                stack.push_back({t.text, t.column, l});
            } else if (contains(mid_, t.text) && level == -1) {
                result.Mid = {t.text, t.column, l};
                result.Found |= mpMid;
            }
        };
        // Its own line, up to the close (a middle without a close on this line: up to itself).
        int limit = (result.Found & mpClose) && result.Close.Line == line ? result.Close.Column : at->column;
        for (const Token& t : tokens)
            if (t.column < limit) take(t, line);
        if (!stack.empty()) {
            result.Open = stack.back();
            result.Found |= mpOpen;
        } else {
            // Above the starting line the base is -1, so middles met before the opener is reached
            // are accepted at once.
            level = -1;
            for (int l = line - 1; l >= 1; --l) {
                stack.clear();
                const int h = level;
                for (const Token& t : LineTokens(l)) take(t, l);
                const int top = static_cast<int>(stack.size()) - 1;
                // h is the level before this line, and each extra close seen below lowers it by
                // one, so that many more openers are needed. With h = -2 and the line "try begin",
                // top is 1, the test 1 >= 1 holds and index 0 gives "try"; "begin" belongs to the
                // extra close.
                if (top >= -h - 1) {
                    result.Open = stack[static_cast<size_t>(h + top + 1)];
                    result.Found |= mpOpen;
                    break;
                }
            }
        }
    }
    return true;
}

bool TSynEditPairMatcher::FindAtCaret(int line, int caretColumn, TSynTokenMatched& result, bool& balanced) {
    if (!editor_) return false;
    // The character before the caret is tried first, then the one after it: caret column 6 tries
    // 5, then 6. This lets a caret just behind a bracket select it.
    int column = caretColumn > 1 ? caretColumn - 1 : 1;
    for (int attempt = 0; attempt < 2; ++attempt, ++column) {
        int kind = -1;
        for (const Token& t : LineTokens(line))
            if (column >= t.column && column < t.column + static_cast<int>(t.text.size())) kind = t.kind;
        const TSynTokenMatches* groups = kind == tkSymbol ? &symbols_ : kind == tkKeyword ? &keywords_ : nullptr;
        if (!groups) continue;
        if (SearchAt(line, column, *groups, result) || (column > 1 && SearchAt(line, column - 1, *groups, result))) {
            balanced = false;
            // Balanced means the found texts equal one listed triple exactly, with a missing
            // partner counting as empty. "try" and "end" without a middle match no source keyword
            // group and are painted as unbalanced.
            for (const TSynTokenMatch& g : *groups)
                if (g.OpenToken == ((result.Found & mpOpen) ? result.Open.TokenText : std::string()) &&
                    g.MidToken == ((result.Found & mpMid) ? result.Mid.TokenText : std::string()) &&
                    g.CloseToken == ((result.Found & mpClose) ? result.Close.TokenText : std::string()))
                    balanced = true;
            return true;
        }
    }
    return false;
}

void TSynEditPairMatcher::Clear() {
    if (!editor_) return;
    long length = editor_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    for (int i = 0; i < 4; ++i) {
        editor_->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicatorBase + i);
        editor_->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, length);
    }
}

void TSynEditPairMatcher::Paint(const TSynTokenMatchedInfo& info, int indicator) {
    // Column is a 1-based byte offset, so it adds to Scintilla's byte position without conversion.
    long from = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, info.Line - 1) + info.Column - 1;
    editor_->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
    editor_->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, from, static_cast<long>(info.TokenText.size()));
}

void TSynEditPairMatcher::Update() {
    if (!editor_) return;
    // Clearing comes before the checks so that disabling the matcher or selecting text also
    // removes the old marks.
    Clear();
    if (!enabled_ || !editor_->lexer() || editor_->hasSelectedText()) return;
    int line = 0, index = 0;
    editor_->getCursorPosition(&line, &index);
    TSynTokenMatched found;
    bool balanced = false;
    if (!FindAtCaret(line + 1, index + 1, found, balanced)) return;
    int ind = indicatorBase + (found.TokenKind == tkKeyword ? 2 : 0) + (balanced ? 0 : 1);
    if (found.Found & mpOpen) Paint(found.Open, ind);
    if (found.Found & mpMid) Paint(found.Mid, ind);
    if (found.Found & mpClose) Paint(found.Close, ind);
}

} // namespace orvel
