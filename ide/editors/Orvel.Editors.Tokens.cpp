/*
 * Cuts one line of Pascal or JavaScript into tokens, remembering nothing but the caller's state
 * bits. The Pascal loop first serves what is still open (asm block, brace comment or directive,
 * paren comment) and only then looks at the next character. Inside an asm block it hands over to
 * the JavaScript scanner, which answers where the block's end word stands. Both write through an
 * Emitter, so merging and the shift to JavaScript kinds happen in one place. Lines must be fed in
 * order, each with the state the previous one left.
 */
#include "Orvel.Editors.Tokens.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace orvel {

namespace {

// Bytes from 0x80 up count as letters, so a multi-byte UTF-8 character stays whole within one
// identifier.
bool isIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Works byte by byte, so the length stays the same. The cast is needed because tolower is
// undefined for negative char values.
std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Compares the exact spelling, as JavaScript is case-sensitive: "If" is an identifier. scanJS
// therefore passes the untouched text and not its lowercased copy.
bool isJSKeyword(std::string_view w) {
    static const std::array<std::string_view, 45> words = {
        "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete",
        "do", "else", "export", "extends", "false", "finally", "for", "function", "if", "import",
        "in", "instanceof", "let", "new", "null", "return", "super", "switch", "this", "throw",
        "true", "try", "typeof", "undefined", "var", "void", "while", "with", "yield", "async",
        "await", "of", "static", "get", "set", "arguments"};
    return std::find(words.begin(), words.end(), w) != words.end();
}

struct Emitter {
    std::vector<TEditorToken>& out;
    int offset;
    void add(int start, int end, int kind) {
        // Empty ranges leave no token, so each stored length is at least 1.
        if (end <= start) return;
        int k = kind + offset;
        if (!out.empty() && out.back().kind == k && out.back().start + out.back().length == start &&
            (kind == tkSpace || kind == tkComment)) {
            out.back().length += end - start;
            return;
        }
        out.push_back({start, end - start, k});
    }
};

// JavaScript from `i`; in an asm block a word "end" ends it. Answers where
// the JavaScript stopped.
int scanJS(std::string_view s, int i, int& state, bool inAsm, Emitter& em) {
    const int n = static_cast<int>(s.size());
    while (i < n) {
        if (state & tsJSComment) {
            size_t close = s.find("*/", static_cast<size_t>(i));
            int end = close == std::string_view::npos ? n : static_cast<int>(close) + 2;
            em.add(i, end, tkComment);
            // Without a closer the bit stays set, which carries the comment into the next line.
            if (close != std::string_view::npos) state &= ~tsJSComment;
            i = end;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
        int start = i;
        if (c == ' ' || c == '\t') {
            while (i < n && (s[static_cast<size_t>(i)] == ' ' || s[static_cast<size_t>(i)] == '\t')) ++i;
            em.add(start, i, tkSpace);
        } else if (c == '/' && i + 1 < n && s[static_cast<size_t>(i) + 1] == '/') {
            em.add(i, n, tkComment);
            i = n;
        } else if (c == '/' && i + 1 < n && s[static_cast<size_t>(i) + 1] == '*') {
            state |= tsJSComment;
            em.add(i, i + 2, tkComment);
            i += 2;
        } else if (c == '"' || c == '\'' || c == '`') {
            // A backslash skips the byte after it, which can take i past the line's end; the clamp
            // below brings it back. No state bit exists for strings, so an unclosed quote or
            // backtick ends with its line.
            ++i;
            while (i < n && s[static_cast<size_t>(i)] != static_cast<char>(c)) i += s[static_cast<size_t>(i)] == '\\' ? 2 : 1;
            i = std::min(i + 1, n);
            em.add(start, i, tkString);
        } else if (std::isdigit(c)) {
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[static_cast<size_t>(i)])) || s[static_cast<size_t>(i)] == '.')) ++i;
            em.add(start, i, tkNumber);
        } else if (isIdentStart(c) || c == '$' || c == '@') {
            ++i;
            while (i < n && (isIdentChar(static_cast<unsigned char>(s[static_cast<size_t>(i)])) || s[static_cast<size_t>(i)] == '$')) ++i;
            std::string word = lower(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
            // Returns before emitting the word, so the caller can mark it as a Pascal token. "END"
            // matches as well, "endpoint" does not, and the word inside a string or comment never
            // gets here.
            if (inAsm && word == "end") return start;
            em.add(start, i, isJSKeyword(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start))) ? tkKeyword : tkIdentifier);
        } else {
            em.add(i, i + 1, tkSymbol);
            ++i;
        }
    }
    return n;
}

} // namespace

// Expects the word in lower case; the Pascal scanner lowers it first, so "BEGIN" matches too.
bool IsPascalKeyword(std::string_view w) {
    static const std::array<std::string_view, 88> words = {
        "and", "array", "as", "asm", "begin", "break", "case", "class", "const", "constructor",
        "continue", "destructor", "div", "do", "downto", "else", "end", "ensure", "except", "exit",
        "exports", "external", "finalization", "finally", "for", "forward", "function", "helper",
        "if", "implementation", "implements", "implies", "in", "inherited", "initialization",
        "inline", "interface", "is", "lambda", "lazy", "method", "mod", "new", "nil", "not",
        "object", "of", "old", "on", "operator", "or", "overload", "override", "private",
        "procedure", "program", "property", "protected", "public", "published", "raise", "record",
        "reintroduce", "repeat", "require", "resourcestring", "sar", "set", "shl", "shr", "static",
        "then", "to", "try", "type", "unit", "until", "uses", "var", "virtual", "while", "xor",
        "abstract", "empty", "deprecated", "partial", "strict", "sealed"};
    return std::find(words.begin(), words.end(), w) != words.end();
}

void TokenizeJSLine(std::string_view line, int& state, std::vector<TEditorToken>& tokens) {
    tokens.clear();
    Emitter em{tokens, 0};
    // Drops the Pascal bits, which would have no meaning here and would otherwise be carried on
    // from line to line.
    state &= tsJSComment;
    scanJS(line, 0, state, false, em);
}

void TokenizePascalLine(std::string_view s, int& state, std::vector<TEditorToken>& tokens) {
    tokens.clear();
    Emitter em{tokens, 0};
    Emitter js{tokens, tkJSOffset};
    const int n = static_cast<int>(s.size());
    int i = 0;
    while (i < n) {
        if (state & tsAsm) {
            i = scanJS(s, i, state, true, js);
            // scanJS answers n when the line ran out and less only when it stands on the end word,
            // so i + 3 stays within the line.
            if (i < n) { // the closing "end"
                em.add(i, i + 3, tkMarker);
                i += 3;
                state &= ~(tsAsm | tsJSComment);
            }
            continue;
        }
        if (state & (tsBraceComment | tsDirective)) {
            size_t close = s.find('}', static_cast<size_t>(i));
            int end = close == std::string_view::npos ? n : static_cast<int>(close) + 1;
            em.add(i, end, (state & tsDirective) ? tkDirective : tkComment);
            if (close != std::string_view::npos) state &= ~(tsBraceComment | tsDirective);
            i = end;
            continue;
        }
        if (state & tsParenComment) {
            size_t close = s.find("*)", static_cast<size_t>(i));
            int end = close == std::string_view::npos ? n : static_cast<int>(close) + 2;
            em.add(i, end, tkComment);
            if (close != std::string_view::npos) state &= ~tsParenComment;
            i = end;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
        int start = i;
        // Reads a NUL past the end, so the look-ahead below needs no bounds checks of its own.
        auto at = [&](int k) { return k < n ? s[static_cast<size_t>(k)] : '\0'; };
        if (c == ' ' || c == '\t') {
            while (i < n && (at(i) == ' ' || at(i) == '\t')) ++i;
            em.add(start, i, tkSpace);
        } else if (c == '/' && at(i + 1) == '/') {
            em.add(i, n, tkComment);
            i = n;
        } else if (c == '{') {
            // Only the bit is set and i stays on the brace; the next round takes the whole run
            // from there. "{$R x}" becomes one directive token of 6 bytes, and its closing brace
            // clears the bit again.
            state |= at(i + 1) == '$' ? tsDirective : tsBraceComment;
        } else if (c == '(' && at(i + 1) == '*') {
            state |= tsParenComment;
            // Unlike the brace, this opener is passed at once, so that "(*)" does not count as
            // closed. The Emitter joins it with the rest of the comment.
            em.add(i, i + 2, tkComment);
            i += 2;
        } else if (c == '\'' || c == '#' || c == '"') {
            // 'it''s', #9 and runs of them form one string token.
            while (i < n && (at(i) == '\'' || at(i) == '#' || (c == '"' && at(i) == '"'))) {
                if (at(i) == '#') {
                    ++i;
                    while (i < n && (std::isxdigit(static_cast<unsigned char>(at(i))) || at(i) == '$')) ++i;
                } else {
                    char q = at(i);
                    ++i;
                    // A doubled quote belongs to the text and the scan goes on; a single one ends
                    // this part. 'it''s'#9 takes two rounds of the outer loop and gives one token
                    // of 9 bytes.
                    for (;;) {
                        while (i < n && at(i) != q) ++i;
                        if (i < n && at(i + 1) == q) { i += 2; continue; }
                        break;
                    }
                    i = std::min(i + 1, n);
                }
            }
            em.add(start, i, tkString);
        } else if (std::isdigit(c) || (c == '$' && std::isxdigit(static_cast<unsigned char>(at(i + 1))))) {
            // A dot belongs to the number only when a digit follows: "1.5" is one token, while the
            // range "1..10" gives a number, two symbols and a number.
            ++i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(at(i))) || (at(i) == '.' && std::isdigit(static_cast<unsigned char>(at(i + 1)))))) ++i;
            em.add(start, i, tkNumber);
        } else if (isIdentStart(c) || (c == '&' && isIdentStart(static_cast<unsigned char>(at(i + 1))))) {
            ++i;
            while (i < n && isIdentChar(static_cast<unsigned char>(at(i)))) ++i;
            std::string word = lower(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
            if (word == "asm") {
                em.add(start, i, tkMarker);
                state |= tsAsm;
            } else {
                // A leading & makes a reserved word a plain name, so "&begin" is an identifier.
                // The word keeps its &, so "&asm" opens no block either.
                em.add(start, i, c != '&' && IsPascalKeyword(word) ? tkKeyword : tkIdentifier);
            }
        } else {
            em.add(i, i + 1, tkSymbol);
            ++i;
        }
    }
}

} // namespace orvel
