/*
 * Turns a template into script source in one pass from left to right. Each round of the loop emits
 * the plain text before the next opening marker as a Print call and then copies the block up to
 * its closing marker. "Hi <?pas=x?>!" becomes Print('Hi ');Print(x);Print('!'); on one line.
 */
#include "zodHtmlFilter.h"

namespace zod {

namespace {

// One stretch of template text as a Print call; the line feeds it holds
// follow the statement, so the next block starts on its template line.
void EmitPrintCall(std::u16string& out, std::u16string_view text) {
    // Builds a string literal in which inside tells whether a quote is open. The text a'b and a
    // line feed gives Print('a''b'#10); followed by one line break.
    if (text.empty()) return;
    out += u"Print(";
    bool inside = false;
    int lineFeeds = 0;
    for (char16_t c : text) {
        const char16_t* code = nullptr;
        switch (c) {
        case 9: code = u"#9"; break;
        case 10: code = u"#10"; ++lineFeeds; break;
        case 13: code = u"#13"; break;
        default: break;
        }
        if (code) {
            if (inside) out += u'\'';
            out += code;
            inside = false;
        } else if (c == u'\'') {
            // A quote is doubled within a literal; outside one, a further quote opens the literal
            // first.
            out += inside ? u"''" : u"'''";
            inside = true;
        } else {
            if (!inside) out += u'\'';
            out += c;
            inside = true;
        }
    }
    out += inside ? u"');" : u");";
    for (int i = 0; i < lineFeeds; ++i) out += u"\r\n";
}

} // namespace

TzodHtmlFilter::TzodHtmlFilter() : FPatternOpen(u"<?pas"), FPatternClose(u"?>"), FPatternEval(u"=") {}

UnicodeString TzodHtmlFilter::ProcessText(const UnicodeString& input, TzodCompileMessageList& msgs) {
    // An empty opening or closing marker would match at every position, and an empty eval marker
    // would turn every block into an expression.
    if (FPatternOpen.empty()) throw EHTMLFilterException(u"Property \"PatternOpen\" must be set!");
    if (FPatternClose.empty()) throw EHTMLFilterException(u"Property \"PatternClose\" must be set!");
    if (FPatternEval.empty()) throw EHTMLFilterException(u"Property \"PatternEval\" must be set!");
    UnicodeString filtered = TzodFilter::ProcessText(input, msgs);
    std::u16string_view text = filtered.view();
    std::u16string_view open = FPatternOpen.view(), close = FPatternClose.view(), eval = FPatternEval.view();
    std::u16string out;
    out.reserve(text.size() + text.size() / 4);
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(open, start);
        if (at == std::u16string_view::npos) {
            EmitPrintCall(out, text.substr(start));
            break;
        }
        EmitPrintCall(out, text.substr(start, at - start));
        std::size_t pos = at + open.size();
        bool isEval = text.substr(pos, eval.size()) == eval;
        if (isEval) {
            out += u"Print(";
            pos += eval.size();
        }
        std::size_t end = text.find(close, pos);
        bool closed = end != std::u16string_view::npos;
        // A block without a closing marker runs to the end of the text. Nothing is added after a
        // code block, so it can leave a begin open for the text that follows.
        out += text.substr(pos, closed ? end - pos : std::u16string_view::npos);
        if (isEval) out += u");";
        if (!closed) break;
        start = end + close.size();
    }
    return UnicodeString(out);
}

} // namespace zod
