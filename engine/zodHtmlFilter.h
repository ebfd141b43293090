// The template language: a text with script blocks between "<?pas" and "?>"
// becomes one program whose output is the text. Plain stretches become Print
// calls, code blocks are copied as they are, and a block opened by "<?pas="
// prints its expression. The program keeps the template's line numbers, so
// compiler messages point at the template's own lines.
#pragma once

#include "zodCompiler.h"

namespace zod {

ZOD_EXCEPTION(EHTMLFilterException, Exception);

class TzodHtmlFilter : public TzodFilter {
    ZOD_CLASS(TzodHtmlFilter, TzodFilter)
public:
    TzodHtmlFilter();

    const UnicodeString& PatternOpen() const noexcept { return FPatternOpen; }
    const UnicodeString& PatternClose() const noexcept { return FPatternClose; }
    const UnicodeString& PatternEval() const noexcept { return FPatternEval; }
    void SetPatternOpen(const UnicodeString& value) { FPatternOpen = value; }
    void SetPatternClose(const UnicodeString& value) { FPatternClose = value; }
    void SetPatternEval(const UnicodeString& value) { FPatternEval = value; }

    // Raises EHTMLFilterException when a marker is empty.
    UnicodeString ProcessText(const UnicodeString& text, TzodCompileMessageList& msgs) override;

private:
    UnicodeString FPatternOpen, FPatternClose, FPatternEval;
};

} // namespace zod
