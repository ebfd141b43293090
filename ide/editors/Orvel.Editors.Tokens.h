// Line tokenizers for the editors' own highlighting: Pascal, with the text
// between "asm" and its "end" read as JavaScript, and JavaScript alone. Both
// work on one line of UTF-8 bytes and carry what spans lines (open comments,
// an asm block) in a small state number, so a highlighter can restart at any
// line. Token offsets count bytes of the line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvel {

// Token kinds; the JavaScript kinds are the Pascal ones plus tkJSOffset, so
// a Pascal kind and its JavaScript counterpart share their attribute name.
enum TEditorTokenKind : int {
    tkSpace = 0,
    tkComment = 1,
    tkIdentifier = 2,
    tkKeyword = 3,
    tkNumber = 4,
    tkString = 5,
    tkSymbol = 6,
    tkDirective = 7,
    tkMarker = 8, // "asm" and the "end" that closes it
    tkJSOffset = 10,
};

struct TEditorToken {
    int start;  // byte offset in the line
    int length; // bytes
    int kind;
};

// State bits carried from one line to the next.
enum : int {
    tsBraceComment = 1, // inside { ... }
    tsParenComment = 2, // inside (* ... *)
    tsAsm = 4,          // inside an asm block
    tsJSComment = 8,    // inside /* ... */ of JavaScript
    tsDirective = 16,   // inside {$ ... }
};

// Tokenizes one line (without its line break). `state` is the state at the
// end of the previous line on entry and at the end of this line on return.
void TokenizePascalLine(std::string_view line, int& state, std::vector<TEditorToken>& tokens);
// JavaScript alone (only tsJSComment is used).
void TokenizeJSLine(std::string_view line, int& state, std::vector<TEditorToken>& tokens);

bool IsPascalKeyword(std::string_view lowerWord);

} // namespace orvel
