/*
 * Packs a style sheet in a single pass from a source buffer into an output buffer of the same
 * length. Compress prepares the context and cuts the output to size; the packer's loop looks at
 * the next character and the last one written, then lets a helper copy, drop or shorten. For
 * example, "a { top: 0px; }" becomes "a{top:0}". Helpers share the context, and some move the
 * output end back over what was just written.
 */
#include "zodCSSPack.h"

namespace zod {

namespace {

// Excludes 0, which Peek returns at the end; otherwise the skipping loop in WhiteSpace would never
// stop there.
bool IsSpace(char16_t c) { return c >= 1 && c <= 32; }
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}
// Where a colour or a zero starts a value.
bool StartsValue(char16_t last) { return last == u' ' || last == u'(' || last == u',' || last == u':'; }

class TPacker {
public:
    explicit TPacker(TCSSPackContext& ctx) : c_(ctx) {}

    // Each branch must consume at least one source character, or the loop would not advance.
    void Run() {
        while (char16_t ch = Peek()) {
            if (IsSpace(ch)) {
                WhiteSpace();
                continue;
            }
            switch (ch) {
            case u'"':
            case u'\'':
                String(ch);
                break;
            case u'#':
                // Last starts as "}", so a "#" that opens the sheet or follows a rule is copied as
                // it stands and not tried as a colour.
                if (StartsValue(c_.Last)) Colour();
                else Copy();
                break;
            case u'(':
                if (c_.Last == u' ') TakeBack();
                Copy();
                ++c_.Depth;
                break;
            case u')':
                Copy();
                --c_.Depth;
                break;
            case u'/':
                if (Peek(1) == u'*') Comment();
                else Copy();
                break;
            case u'0':
                // In "10px" the zero follows "1", which starts no value, so the number is left
                // whole.
                if (StartsValue(c_.Last)) Zero();
                else Copy();
                break;
            case u';':
            case u'}':
                // Space after ";" is never written, so "; }" and ";;" both arrive here with Last
                // still ";".
                if (c_.Last == u';') TakeBack();
                Copy();
                break;
            case u'>':
            case u'{':
                if (c_.Last == u' ') TakeBack();
                Copy();
                break;
            default:
                if (ch == u'-' || IsLower(ch)) {
                    while (Peek() == u'-' || IsLower(Peek())) Copy();
                } else {
                    Copy();
                }
            }
        }
    }

private:
    // Returns 0 past the end, which serves as the end mark because Compress cuts the input at its
    // first 0.
    char16_t Peek(int32_t ahead = 0) const {
        int32_t i = c_.SourcePos + ahead;
        return i < c_.SourceLength ? c_.Source[i] : char16_t(0);
    }
    void Write(char16_t ch) {
        // Every write consumes at least one input character, so the buffer
        // cannot overflow; the test keeps a broken rule from writing past it.
        if (c_.OutputPos < c_.SourceLength) c_.Out[c_.OutputPos++] = ch;
        c_.Last = ch;
    }
    void Copy() { Write(c_.Source[c_.SourcePos++]); }
    // The last character written is not updated.
    void TakeBack() {
        // Last may stay stale because the next step after each call is a Copy, which sets it anew.
        if (c_.OutputPos > 0) --c_.OutputPos;
    }

    void WhiteSpace() {
        char16_t l = c_.Last;
        if (l != u' ' && l != u',' && l != u':' && l != u';' && l != u'>' && l != u'{' && l != u'}') Write(u' ');
        while (IsSpace(Peek())) ++c_.SourcePos;
    }

    // An unterminated string runs to the end. A backslash keeps the
    // character after it inside the string, so neither an escaped quote nor
    // the quote after an escaped backslash is taken for the closing one.
    void String(char16_t quote) {
        Copy();
        for (;;) {
            char16_t ch = Peek();
            if (ch == 0) return;
            Copy();
            if (ch == quote) return;
            if (ch == u'\\' && Peek() != 0) Copy();
        }
    }

    void Comment() {
        if (Peek(2) == u'!') {
            Copy(); // the "/": it does not close the comment
            while (char16_t ch = Peek()) {
                // Must be read before Copy, which overwrites Last.
                char16_t before = c_.Last;
                Copy();
                if (ch == u'/' && before == u'*') return;
            }
            return;
        }
        c_.SourcePos += 2;
        while (char16_t ch = Peek()) {
            if (ch == u'*' && Peek(1) == u'/') {
                c_.SourcePos += 2;
                return;
            }
            ++c_.SourcePos;
        }
    }

    void Colour() {
        Copy();
        int32_t digits = 0;
        while (IsHexDigit(Peek())) {
            Copy();
            ++digits;
        }
        char16_t next = Peek();
        // Shortens only before white space, ";" or "}". Eight-digit colours, or ones followed by
        // "," or ")", keep all their digits.
        if (digits != 6 || !(IsSpace(next) || next == u';' || next == u'}')) return;
        char16_t* d = c_.Out + c_.OutputPos - 6;
        if (d[0] != d[1] || d[2] != d[3] || d[4] != d[5]) return;
        // "aabbcc" becomes "abc" in place. The order matters: d[2] must be read before it is
        // overwritten.
        d[1] = d[2];
        d[2] = d[4];
        c_.OutputPos -= 3;
    }

    void Zero() {
        Copy();
        // Marks the output just after the zero, so that resetting OutputPos to it removes the unit
        // alone.
        const int32_t start = c_.OutputPos;
        bool letter = false;
        for (;;) {
            char16_t ch = Peek();
            if (ch == u'%') {
                Copy();
                if (c_.Depth != 0) return; // percentages inside parentheses stay
                break;
            }
            if (ch == u'.') {
                if (letter) break;
                TakeBack(); // "0.5" becomes ".5"
                return;
            }
            if (!IsLower(ch)) break;
            Copy();
            letter = true;
        }
        char16_t ch = Peek();
        // Anything else after the unit, such as "," or a digit, leaves the text as copied.
        if (!(IsSpace(ch) || ch == u';' || ch == u'}')) return;
        const char16_t* unit = c_.Out + start;
        int32_t n = c_.OutputPos - start;
        if (n == 1 && unit[0] == u'%') {
            c_.OutputPos = start;
        } else if (n == 2 && ((unit[0] == u'p' && unit[1] == u'x') || (unit[0] == u'e' && unit[1] == u'm') ||
                              (unit[0] == u'p' && unit[1] == u't'))) {
            c_.OutputPos = start;
        }
    }

    TCSSPackContext& c_;
};

} // namespace

void TCSSPack::Compress(const UnicodeString& text, UnicodeString& result) {
    TCSSPackContext ctx;
    ctx.Source = text.data();
    ctx.SourceLength = text.length();
    for (int32_t i = 0; i < ctx.SourceLength; ++i)
        if (ctx.Source[i] == 0) {
            ctx.SourceLength = i;
            break;
        }
    if (ctx.SourceLength == 0) {
        result = UnicodeString();
        return;
    }
    ctx.Output = UnicodeString::ofLength(ctx.SourceLength);
    // Points into ctx.Output, so that string must not be replaced or resized until the run is
    // over.
    ctx.Out = ctx.Output.uniqueData();
    TPacker(ctx).Run();
    ctx.Output.setLength(ctx.OutputPos);
    result = std::move(ctx.Output);
}

} // namespace zod
