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

struct LimitsScript : scripttest::TScript {
    explicit LimitsScript(const std::string& text) { Compile(text); }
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
        LimitsScript ok(objects + c.make(100));
        ASSERT_FALSE(ok.prog->Msgs().HasErrors()) << ok.Messages();
        EXPECT_EQ(ok.Run(), c.output);
        LimitsScript deep(objects + c.make(50000));
        EXPECT_EQ(deep.FirstMessage(), "Nesting too deep");
        EXPECT_EQ(deep.prog->Msgs().Count(), 1) << deep.Messages();
    }
}

// ---------------------------------------------------------------------------
// Flat code

TEST(CompilerLimits, LongElseIfChainsAreFlatCode) {
    // The chain picks the branch of x; the last else catches the rest.
    auto chain = [](int n, int x) {
        std::string s = "var x := " + std::to_string(x) + ";\nif x = 0 then PrintLn('b0')\n";
        for (int i = 1; i < n; ++i)
            s += "else if x = " + std::to_string(i) + " then begin PrintLn('b" + std::to_string(i) + "'); end\n";
        return s + "else PrintLn('none');\nPrintLn('end');";
    };
    for (int n : {600, 3000}) {
        SCOPED_TRACE(n);
        for (int x : {0, n / 2, n - 1, n}) {
            LimitsScript s(chain(n, x));
            ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages().substr(0, 300);
            EXPECT_EQ(s.Run(), (x < n ? "b" + std::to_string(x) : std::string("none")) + "\r\nend\r\n");
        }
    }
    // Nesting is still nesting: an if inside a then branch.
    LimitsScript nested("var x := 1;\n" + Repeat("if x = 1 then ", 5000) + "PrintLn(x);");
    EXPECT_EQ(nested.FirstMessage(), "Nesting too deep");
}

TEST(CompilerLimits, LongSumsOfTermsAreFlatCode) {
    // Chains of any length keep their value and the left-to-right order of
    // their operands, in the main program and in a routine that recurses
    // through its own chain.
    auto chain = [](int n, const std::string& first, const std::string& op, const std::string& term) {
        std::string s = first;
        for (int i = 1; i < n; ++i) s += op + term;
        return s;
    };
    struct Case {
        const char* name;
        std::string source;
        const char* output;
    };
    const Case cases[] = {
        {"integers", "var x := 1;\nPrintLn(" + chain(100000, "x", " + ", "x") + ");", "100000\r\n"},
        {"mixed integer operators",
         "var x := 3;\nPrintLn(" + chain(20000, "x", " - x + x * 2 div ", "x") + ");", "-19996\r\n"},
        {"strings", "var s := 'ab';\nvar t := " + chain(20000, "s", " + ", "s") + ";\nPrintLn(Length(t));",
         "40000\r\n"},
        {"floats keep the order of rounding",
         "var f := 0.1;\nvar g := 0.0;\nfor var i := 1 to 5000 do g := g + f;\nPrintLn(" +
             chain(5000, "f", " + ", "f") + " = g);",
         "True\r\n"},
        {"booleans short-circuit",
         "var calls := 0;\nfunction T(b: Boolean): Boolean; begin Inc(calls); Result := b; end;\nPrintLn(" +
             chain(3000, "T(True)", " and ", "T(True)") + " and T(False) and " + chain(3000, "T(True)", " and ", "T(True)") +
             ");\nPrintLn(calls);",
         "False\r\n3001\r\n"},
        {"constants", "const C = " + chain(10000, "1", " + ", "1") + ";\nPrintLn(C);", "10000\r\n"},
        {"recursion through the chain",
         "function F(n: Integer): Integer;\nbegin\n  if n = 0 then Exit(0);\n  Result := " + chain(1000, "1", " + ", "n") +
             " + F(n - 1) + " + chain(1000, "n", " - ", "1") + ";\nend;\nPrintLn(F(3));",
         "3006\r\n"},
        {"variants", "var v: Variant := 2;\nPrintLn(" + chain(5000, "v", " * 1 + ", "v") + ");", "10000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LimitsScript s(c.source);
        ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages().substr(0, 300);
        EXPECT_EQ(s.Run(), c.output);
    }
    // Without optimisation a constant chain is folded segment by segment.
    LimitsScript plain("");
    plain.host.Config().CompilerOptions &= ~CompilerOptionBit(coOptimize);
    plain.Compile("const C = " + chain(10000, "2", " * 1 + ", "0") + ";\nPrintLn(C);");
    ASSERT_FALSE(plain.prog->Msgs().HasErrors()) << plain.Messages().substr(0, 300);
    EXPECT_EQ(plain.Run(), "2\r\n");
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
        LimitsScript s("");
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
    LimitsScript s("");
    s.host.Config().OnInclude = [&](const UnicodeString& name, UnicodeString& text) {
        text = UnicodeString::fromUtf8(name == u"big1" ? "{$I 'big2'}" + pad : pad);
    };
    s.Compile("{$I 'big1'}\nPrintLn('x');");
    EXPECT_EQ(s.Messages(),
              "Syntax Error: Include files too large (more than 67108864 characters in all) [line: 1, column: 3, file: big1]\n");
}

// ---------------------------------------------------------------------------
// Near-linear work on large inputs

TEST(CompilerLimits, LargeDeclarationListsCompile) {
    // Each takes quadratic time with a linear look-up or insert per item.
    const int n = 100000;
    std::string globals, elements, defines;
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        globals += "var v" + k + ": Integer := " + k + ";\n";
        elements += (i ? ", e" : "e") + k;
        defines += "{$DEFINE D" + k + "}";
    }
    struct Case {
        const char* name;
        std::string source;
        const char* output;
    };
    const Case cases[] = {
        {"globals", globals + "PrintLn(v99999 + V12345);", "112344\r\n"},
        {"enumeration", "type TE = (" + elements + ");\nPrintLn(Ord(e99999) - Ord(E777));", "99222\r\n"},
        {"defines", defines + "{$UNDEF D5}{$IFDEF d99999}{$IFNDEF D5}PrintLn('yes');{$ENDIF}{$ENDIF}", "yes\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LimitsScript s(c.source);
        ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages();
        EXPECT_EQ(s.Run(), c.output);
    }
}

TEST(CompilerLimits, SortWithAComparerThatAlwaysAnswersTheSame) {
    // Quadratic work would be 5 * 10^7 script calls; n log n stays below
    // 10 n log2 n.
    for (const char* answer : {"-1", "0", "1"}) {
        SCOPED_TRACE(answer);
        LimitsScript s(std::string("var calls := 0;\n"
                             "function Same(l, r: Integer): Integer; begin Inc(calls); Result := ") +
                 answer +
                 "; end;\n"
                 "var a: array of Integer;\n"
                 "for var i := 0 to 9999 do a.Add(i * 7 mod 10000);\n"
                 "a.Sort(Same);\n"
                 "var sum := 0;\n"
                 "for var x in a do sum += x;\n"
                 "PrintLn(sum);\n"
                 "PrintLn(calls < 10 * 10000 * 14);");
        ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages();
        EXPECT_EQ(s.Run(), "49995000\r\nTrue\r\n");
    }
}

// ---------------------------------------------------------------------------
// Run-time limits

TEST(CompilerLimits, ConcatenationKeepsTheStringLengthLimit) {
    // Doubling a string would reach gigabytes; every way of concatenating
    // stops at the limit that SetLength and StringOfChar keep, with the
    // string left as it was.
    LimitsScript s("var s := StringOfChar('a', 134217729);\n"
             "try s := s + s; except on E: Exception do PrintLn(E.Message); end;\n"
             "try s += s; except on E: Exception do PrintLn(E.Message); end;\n"
             "var t := s;\n"
             "try t := t + 'b' + s; except on E: Exception do PrintLn(E.Message); end;\n"
             "var v: Variant := s;\n"
             "try v := v + v; except on E: Exception do PrintLn(E.Message); end;\n"
             "PrintLn(Length(s));\n"
             "PrintLn(Length(t));\n"
             "s := s + s;");
    ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages();
    EXPECT_EQ(s.Run(),
              "String length 268435458 exceeds the limit of 268435456 [line: 2, column: 7]\r\n"
              "String length 268435458 exceeds the limit of 268435456 [line: 3, column: 7]\r\n"
              "String length 268435459 exceeds the limit of 268435456\r\n"
              "String length 268435458 exceeds the limit of 268435456\r\n"
              "134217729\r\n134217729\r\n"
              "Runtime Error: String length 268435458 exceeds the limit of 268435456 [line: 10, column: 3]\n");
}

// ---------------------------------------------------------------------------
// Found by fuzzing: each input once crashed or read out of bounds.

TEST(CompilerFuzzFindings, InputsEndWithTheirMessages) {
    struct Case {
        const char* source;
        const char* messages;
    };
    const Case cases[] = {
        // A call that matches no overload is not a constant to fold.
        {"var n := -Max;",
         "Syntax Error: There is no overloaded version of \"Max\" that can be called with these arguments [line: 1, "
         "column: 11]\n"},
        {"const C = Max;",
         "Syntax Error: There is no overloaded version of \"Max\" that can be called with these arguments [line: 1, "
         "column: 11]\nSyntax Error: Constant expression expected [line: 1, column: 14]\n"},
        {"var a: array [0..Sqr] of Integer;",
         "Syntax Error: There is no overloaded version of \"Sqr\" that can be called with these arguments [line: 1, "
         "column: 18]\nSyntax Error: Bound isn't of an ordinal type [line: 1, column: 18]\n"},
    };
    for (const Case& c : cases) {
        LimitsScript s(c.source);
        EXPECT_EQ(s.Messages(), c.messages) << c.source;
    }
}
