// The template filter: what it writes for template texts, and that a filtered
// template compiles and prints the page with the template's line numbers.
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodHtmlFilter.h"

using namespace zod;

namespace {

// Each call builds its own filter with the default markers and its own message list, so the cases
// below cannot affect one another. Messages are dropped, since only the text counts here.
std::string filtered(const std::string& text) {
    TzodHtmlFilter filter;
    TzodCompileMessageList msgs;
    return filter.ProcessText(UnicodeString(text), msgs).toUtf8();
}

} // namespace

// A text run becomes one Print call, with quotes doubled and control characters written as #n. For
// each line feed in the run a real line break follows the call, so later code keeps its line: the
// last case has two line feeds in its text and gets two breaks.
TEST(HtmlFilter, WritesPrintCallsAndCopiesCode) {
    struct TCase {
        const char* Template;
        const char* Program;
    } cases[] = {
        {"", ""},
        {"<p>\n", "Print('<p>'#10);\r\n"},
        {"It's", "Print('It''s');"},
        {"\tx", "Print(#9'x');"},
        {"\r\n", "Print(#13#10);\r\n"},
        {"'a''b", "Print('''a''''b');"},
        {"<?pas=Symbol.Name ?>", "Print(Symbol.Name );"},
        {"a<?pas x := 1; ?>b", "Print('a'); x := 1; Print('b');"},
        {"<?pas?><?pas?>", ""},
        {"text<?pas", "Print('text');"},
        {"<?pas= 1 + 2", "Print( 1 + 2);"},
        {"<?PAS x ?>", "Print('<?PAS x ?>');"},
        {"a ?> b", "Print('a ?> b');"},
        // The first close marker ends the block, even inside a string.
        {"<?pas PrintLn('?>'); ?>", " PrintLn('Print('''); ?>');"},
        {"<?pas a ?>\n\r\n<?pas b ?>", " a Print(#10#13#10);\r\n\r\n b "},
    };
    for (const TCase& c : cases) EXPECT_EQ(filtered(c.Template), c.Program) << c.Template;
}

TEST(HtmlFilter, EmptyMarkersFailTheCompile) {
    struct TCase {
        void (TzodHtmlFilter::*Set)(const UnicodeString&);
        const char* Message;
    } cases[] = {{&TzodHtmlFilter::SetPatternOpen, "Property \"PatternOpen\" must be set!"},
                 {&TzodHtmlFilter::SetPatternClose, "Property \"PatternClose\" must be set!"},
                 {&TzodHtmlFilter::SetPatternEval, "Property \"PatternEval\" must be set!"}};
    for (const TCase& c : cases) {
        // Declared before the host, so the filter is destroyed after it, even when the ASSERT
        // below returns before the filter is detached.
        TzodHtmlFilter filter;
        (filter.*c.Set)(UnicodeString());
        TDadadaVizAvador host;
        host.Config().SetFilter(&filter);
        RefPtr<IzodProgram> prog = host.Compile(u"<p>");
        ASSERT_TRUE(prog->Msgs().HasErrors());
        EXPECT_NE(prog->Msgs().AllMessagesText().toUtf8().find(c.Message), std::string::npos) << c.Message;
        host.Config().SetFilter(nullptr);
    }
}

TEST(HtmlFilter, TemplateRunsAndKeepsItsLineNumbers) {
    TzodHtmlFilter filter;
    TDadadaVizAvador host;
    host.Config().SetFilter(&filter);
    // The text after the list item lies inside the loop body, so its line feed is printed on both
    // passes.
    RefPtr<IzodProgram> prog =
        host.Compile(u"<ul>\n<?pas var i: Integer; for i := 1 to 2 do begin ?><li><?pas=i?></li>\n<?pas end; ?></ul>");
    ASSERT_FALSE(prog->Msgs().HasErrors()) << prog->Msgs().AllMessagesText().toUtf8();
    RefPtr<IzodProgramExecution> exec = prog->Execute();
    EXPECT_EQ(exec->Result()->ToUTF8String(), "<ul>\n<li>1</li>\n<li>2</li>\n</ul>");

    prog = host.Compile(u"<p>\n\n<?pas=Unknown?>");
    ASSERT_TRUE(prog->Msgs().HasErrors());
    EXPECT_NE(prog->Msgs().AllMessagesText().toUtf8().find("[line: 3"), std::string::npos)
        << prog->Msgs().AllMessagesText().toUtf8();
    host.Config().SetFilter(nullptr);
}
