// Limits of the compiler and the run time against hostile or generated
// scripts: deep nesting stops with a clear message, flat code of any length
// compiles, and large inputs take near-linear work. The sizes are such that
// quadratic work or unbounded recursion would show (minutes or a crash);
// nothing here measures time.
#include <gtest/gtest.h>

#include <string>

#include "zodComp.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

std::string Repeat(const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

struct Script : scripttest::TScript {
    explicit Script(const std::string& text) { Compile(text); }
    std::string FirstMessage() { return prog->Msgs().Count() ? Utf8(prog->Msgs().Msgs(0)->Text()) : std::string(); }
};

} // namespace

// ---------------------------------------------------------------------------
// Nesting

TEST(CompilerLimits, DeepTypesAndLongSuffixChainsStopWithNestingTooDeep) {
    const std::string objects = "type T = class F: T; function Next: T; end;\n"
                                "function T.Next: T; begin Result := Self; end;\n"
                                "var o := T.Create; o.F := o;\nvar s := 'ab';\n";
    // Each case at depth n; moderate depths compile and run, a hostile one
    // stops before the compiler's or the run time's stack gives out.
    struct Case {
        const char* name;
        std::string (*make)(int n);
        const char* output; // of the moderate depth
    };
    const Case cases[] = {
        {"anonymous records",
         [](int n) { return "var r: " + Repeat("record a: ", n) + "Integer" + Repeat("; end", n) + ";\nr" +
                            Repeat(".a", n) + " := 7;\nPrintLn(r" + Repeat(".a", n) + ");"; },
         "7\r\n"},
        {"record type",
         [](int n) { return "type TR = " + Repeat("record a: ", n) + "String" + Repeat("; end", n) +
                            ";\nvar r: TR;\nPrintLn(r" + Repeat(".a", n) + " + 'x');"; },
         "x\r\n"},
        {"array of array",
         [](int n) { return "var a: " + Repeat("array of ", n) + "Integer;\nPrintLn(Length(a));"; }, "0\r\n"},
        {"field chain", [](int n) { return "PrintLn(o" + Repeat(".F", n) + " = o);"; }, "True\r\n"},
        {"method chain", [](int n) { return "PrintLn(o" + Repeat(".Next", n) + " = o);"; }, "True\r\n"},
        {"string method chain", [](int n) { return "PrintLn(s" + Repeat(".UpperCase", n) + ");"; }, "AB\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script ok(objects + c.make(100));
        ASSERT_FALSE(ok.prog->Msgs().HasErrors()) << ok.Messages();
        EXPECT_EQ(ok.Run(), c.output);
        Script deep(objects + c.make(50000));
        EXPECT_EQ(deep.FirstMessage(), "Nesting too deep");
        EXPECT_EQ(deep.prog->Msgs().Count(), 1) << deep.Messages();
    }
}

// ---------------------------------------------------------------------------
// Include files

TEST(CompilerLimits, IncludeFanOutAndSizeAreBounded) {
    // File f0 includes f1 twice, f1 includes f2 twice, ... f40 counts: 2^40
    // inclusions without ever nesting more than 41 deep.
    auto fanOut = [](const UnicodeString& name, UnicodeString& text) {
        int i = std::stoi(name.toUtf8().substr(1));
        std::string next = "f" + std::to_string(i + 1);
        text = UnicodeString::fromUtf8(i < 40 ? "{$I '" + next + "'}{$I '" + next + "'}" : "Inc(n);");
    };
    {
        Script s("");
        s.host.Config().OnInclude = fanOut;
        s.Compile("var n := 0;\n{$I 'f0'}\nPrintLn(n);");
        EXPECT_EQ(s.Messages(), "Syntax Error: Too many include files (more than 10000 inclusions) [line: 1, column: 3, file: f38]\n");
        // The same files from deep enough down are a fine program.
        s.Compile("var n := 0;\n{$I 'f30'}\nPrintLn(n);");
        ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages();
        EXPECT_EQ(s.Run(), "1024\r\n");
    }
    // Two large files: the second is refused before its text is read.
    const std::string pad = "{" + std::string(40 << 20, ' ') + "}";
    Script s("");
    s.host.Config().OnInclude = [&](const UnicodeString& name, UnicodeString& text) {
        text = UnicodeString::fromUtf8(name == u"big1" ? "{$I 'big2'}" + pad : pad);
    };
    s.Compile("{$I 'big1'}\nPrintLn('x');");
    EXPECT_EQ(s.Messages(),
              "Syntax Error: Include files too large (more than 67108864 characters in all) [line: 1, column: 3, file: big1]\n");
}
