// Compiler switches, include files and conditional compilation; the
// declaration checks and the use hints.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "zodTestFiles.h"

#include "zodComp.h"
#include "zodScriptTestUtils.h"
#include "zodSysUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

using Script = scripttest::TScript;

// Compiles and runs the text in a new Script and returns the compiler messages followed by the
// output. Nothing carries over between calls; tests that need settings or several sources with one
// host make their own Script.
std::string Result(const std::string& text) { return Script().Result(text); }

// A source and the exact text expected for it. Output lines end in "\r\n" and messages in "\n",
// because nothing is normalised here.
struct Case {
    const char* source;
    const char* expected;
};

void RunCases(std::initializer_list<Case> cases) {
    // EXPECT lets the remaining cases run after a failure, and the source is printed because the
    // table gives no other name to a case.
    for (const Case& c : cases) EXPECT_EQ(Result(c.source), c.expected) << c.source;
}

} // namespace

// ---------------------------------------------------------------------------
// Conditional compilation

TEST(CompilerSwitches, ConditionalBlocks) {
    // ZEVERORU is defined without the source doing so, and names are matched in any case. Where a
    // switch stands inside an expression, only the tokens of the active branch remain: {$IFDEF
    // X}1{$ELSE}2{$ENDIF} + 10 is read as 2 + 10 and prints 12.
    RunCases({
        {"{$ifdef zeveroru}PrintLn('yes');{$else}PrintLn('no');{$endif}", "yes\r\n"},
        {"{$IFNDEF ZEVERORU}PrintLn('yes');{$ELSE}PrintLn('no');{$ENDIF}", "no\r\n"},
        // Nested blocks inside a disabled one are skipped up to its own ENDIF.
        {"{$IFDEF X}PrintLn(1);{$IF Y}PrintLn(2);{$ENDIF}PrintLn(3);{$ENDIF}PrintLn('after');", "after\r\n"},
        {"{$IFDEF X}{$IFDEF Y}{$ELSE}PrintLn(1);{$ENDIF}{$ELSE}PrintLn(2);{$ENDIF}", "2\r\n"},
        {"{$DEFINE Debug}{$IFDEF DEBUG}PrintLn('on');{$ENDIF}{$UNDEF debug}{$IFDEF Debug}PrintLn('still');{$ENDIF}",
         "on\r\n"},
        {"{$IF 1 > 0}PrintLn('gt');{$ELSE}PrintLn('le');{$ENDIF}", "gt\r\n"},
        {"{$IF False}PrintLn('t');{$ELSE}PrintLn('f');{$ENDIF}", "f\r\n"},
        // Switches leave no token behind: they may stand inside an expression.
        {"PrintLn({$IFDEF X}1{$ELSE}2{$ENDIF} + 10);", "12\r\n"},
        {"var a := 1 {$IFDEF ZEVERORU}+ 1{$ENDIF};\nPrintLn(a);", "2\r\n"},
        // Another compiler's switches in disabled source are no error.
        {"{$IFDEF OTHER}{$MODE objfpc}{$H+}{$ENDIF}PrintLn('ok');", "ok\r\n"},
        // Text that is no Pascal at all in a disabled block.
        {"{$IFDEF X} this := is not ( pascal {$ELSE}PrintLn('else');{$ENDIF}", "else\r\n"},
    });
}

TEST(CompilerSwitches, ConditionalErrors) {
    // Most positions are those of the switch name, two columns after the brace. An unclosed block
    // is reported at column 3 if it was active, but at the closing brace in column 10 if it was
    // being skipped. A second ELSE is an error whichever branch was active. Apart from the unknown
    // switch, each case expects a single message, and none expects program output.
    RunCases({
        {"{$IFDEF X}PrintLn(1);{$ELSE}PrintLn(2);{$ELSE}PrintLn(3);{$ENDIF}",
         "Syntax Error: Unfinished conditional directive [line: 1, column: 42]\n"},
        {"{$IFDEF ZEVERORU}PrintLn(1);{$ELSE}PrintLn(2);{$ELSE}PrintLn(3);{$ENDIF}",
         "Syntax Error: Unfinished conditional directive [line: 1, column: 49]\n"},
        {"PrintLn(1);\n{$ENDIF}", "Syntax Error: Unbalanced conditional directive [line: 2, column: 3]\n"},
        {"{$IFDEF X}\nPrintLn(1);", "Syntax Error: Unbalanced conditional directive [line: 1, column: 10]\n"},
        {"{$IFDEF ZEVERORU}\nPrintLn(1);", "Syntax Error: Unbalanced conditional directive [line: 1, column: 3]\n"},
        {"{$ELSE}PrintLn(1);", "Syntax Error: Unbalanced conditional directive [line: 1, column: 3]\n"},
        {"{$IF 1}PrintLn(1);{$ENDIF}", "Syntax Error: Boolean expected [line: 1, column: 6]\n"},
        {"var v := True;\n{$IF v}PrintLn(1);{$ENDIF}", "Syntax Error: Constant expression expected [line: 2, column: 6]\n"},
        {"{$IFDEF}PrintLn(1);{$ENDIF}", "Syntax Error: Name expected [line: 1, column: 8]\n"},
        {"{$DEFINE 'x'}", "Syntax Error: Name expected [line: 1, column: 10]\n"},
        {"{$DEFINE X Y}", "Syntax Error: \"}\" expected [line: 1, column: 12]\n"},
        // An unknown switch is reported and reading goes on after its brace.
        {"{$FOO bar baz}PrintLn(1);\nPrintLn(x);",
         "Syntax Error: Compiler switch \"FOO\" unknown [line: 1, column: 3]\n"
         "Syntax Error: Unknown name \"x\" [line: 2, column: 9]\n"},
    });
}

TEST(CompilerSwitches, ConditionalSymbolsOfTheConfiguration) {
    Script s;
    // The configuration adds the symbol in mixed case and the source asks for it in capitals, so
    // this also covers the comparison without case.
    s.host.Config().Conditionals.Add(u"FromHost");
    EXPECT_EQ(s.Result("{$IFDEF FROMHOST}PrintLn('host');{$ENDIF}{$DEFINE MINE}"), "host\r\n");
    // The program keeps the symbols of the end of its compilation.
    TStringList& defines = s.prog->ProgramObject()->ConditionalDefines->Value();
    // MINE comes from the source and ZEVERORU is predefined; both are still there after compiling.
    // These checks concern the first program, so they stand before the next Result.
    EXPECT_GE(defines.IndexOf(u"MINE"), 0);
    EXPECT_GE(defines.IndexOf(u"ZEVERORU"), 0);
    // Each compilation starts again from the configuration.
    EXPECT_EQ(s.Result("{$IFDEF MINE}PrintLn('leaked');{$ENDIF}PrintLn('clean');"), "clean\r\n");
}

// A DEFINE switch needs a name, and reading that name meets the next switch, so each level is
// opened while the one before it is unfinished.
TEST(CompilerSwitches, SwitchesNestedInArgumentsStopInsteadOfExhaustingTheStack) {
    std::string source;
    // No brace is ever closed, so the reader goes one level deeper with each of the 20000
    // repetitions until its own limit stops it.
    for (int i = 0; i < 20000; ++i) source += "{$DEFINE ";
    std::string r = Result(source);
    // The text is searched and not compared whole, and only its first 200 characters are shown on
    // failure, since the result of such a source may be long.
    EXPECT_NE(r.find("Nesting too deep"), std::string::npos) << r.substr(0, 200);
}

// ---------------------------------------------------------------------------
// Messages and levels

TEST(CompilerSwitches, MessageSwitches) {
    // ERROR lets compiling go on, so the unknown name after it is reported too, while FATAL ends
    // it and the same name goes unmentioned. WARNINGS and HINTS switch their own kind of message
    // off and on from that point in the source. PEDANTIC is no valid argument for WARNINGS, though
    // HINTS accepts it in the next test.
    RunCases({
        {"{$HINT 'look here'}PrintLn(1);", "Hint: look here [line: 1, column: 3]\n1\r\n"},
        {"{$WARNING 'careful'}", "Warning: careful [line: 1, column: 3]\n"},
        {"{$ERROR 'broken'}PrintLn(x);",
         "Compile Error: broken [line: 1, column: 3]\nSyntax Error: Unknown name \"x\" [line: 1, column: 26]\n"},
        {"{$FATAL 'the end'}PrintLn(x);", "Compile Error: the end [line: 1, column: 3]\n"},
        {"{$FATAL}", "Syntax Error: String expected [line: 1, column: 8]\n"},
        {"{$HINT}", "Syntax Error: String expected [line: 1, column: 7]\n"},
        {"{$WARNINGS OFF}{$WARNING 'hidden'}{$WARNINGS ON}{$WARNING 'shown'}",
         "Warning: shown [line: 1, column: 51]\n"},
        {"{$HINTS OFF}{$HINT 'hidden'}{$HINTS ON}{$HINT 'shown'}", "Hint: shown [line: 1, column: 42]\n"},
        {"{$HINTS MAYBE}", "Syntax Error: ON/OFF expected [line: 1, column: 3]\n"},
        {"{$WARNINGS PEDANTIC}", "Syntax Error: ON/OFF expected [line: 1, column: 3]\n"},
    });
}

TEST(CompilerSwitches, HintsLevels) {
    // The configured level is strict: a pedantic hint needs the switch.
    const char* source = "var abc := 1;\nPrintLn(ABC);\n{$HINTS PEDANTIC}\nPrintLn(ABC);\n{$HINTS NORMAL}\nPrintLn(ABC);";
    EXPECT_EQ(Result(source),
              "Hint: \"ABC\" does not match case of declaration (\"abc\") [line: 4, column: 9]\n1\r\n1\r\n1\r\n");

    // Under coHintsDisabled the list starts disabled; ON gives the
    // configured level back.
    Script s;
    s.AddOption(coHintsDisabled);
    // The first HINT is dropped because the switch that enables hints comes after it. Only the
    // second is reported.
    EXPECT_EQ(s.Result("{$HINT 'before'}{$HINTS ON}{$HINT 'after'}"), "Hint: after [line: 1, column: 30]\n");
}

// ---------------------------------------------------------------------------
// Include items

TEST(CompilerSwitches, IncludeItems) {
    RunCases({
        {"PrintLn(\n{$I %LINENUM%} + 1);", "3\r\n"},
        {"PrintLn({$I %LINE%} + 'x');", "1x\r\n"},
        {"PrintLn({$INCLUDE %FUNCTION%});", "*Main*\r\n"},
        {"PrintLn({$I %file%});", "*MainModule*\r\n"},
        {"PrintLn({$I %MAINFILE%});", "*MainModule*\r\n"},
        {"PrintLn({$I %NOPE%});", "Syntax Error: Include item \"NOPE\" unknown [line: 1, column: 11]\n"},
        {"PrintLn({$I %%});", "Syntax Error: Include item expected [line: 1, column: 11]\n"},
        {"PrintLn({$I %LINE%);", "Syntax Error: \"}\" expected [line: 1, column: 19]\n"},
    });
    // Date and time change with each run, so only their form is checked. regex_match has to cover
    // the whole text, which also rules out messages before it.
    std::string date = Result("PrintLn({$I %DATE%} + ' ' + {$I %TIME%});");
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n)"))) << date;
}

// ---------------------------------------------------------------------------
// Include files

TEST(CompilerSwitches, IncludesFromTheHost) {
    Script s;
    // The callback answers with the text of the file. For a name it does not know it leaves the
    // text as it is, which is how 'missing.inc' below comes to be reported as not found.
    s.host.Config().OnInclude = [](const UnicodeString& name, UnicodeString& text) {
        if (name == u"body.inc") text = u"PrintLn('body');\n{$I 'inner.inc'}\nPrintLn('body end');";
        else if (name == u"inner.inc") text = u"PrintLn('inner ' + {$I %FILE%});";
        else if (name == u"value.inc") text = u"40 + 2";
        else if (name == u"once.inc") text = u"PrintLn('once');";
        else if (name == u"self.inc") text = u"{$I 'self.inc'}";
        else if (name == u"cond.inc") text = u"{$IFDEF X}PrintLn('x');{$ELSE}";
    };
    // Includes nest, and reading goes on behind the switch when a file ends. %FILE% names the file
    // it stands in, so inner.inc appears and not body.inc or the main module.
    EXPECT_EQ(s.Result("{$I 'body.inc'}PrintLn('main');"), "body\r\ninner inner.inc\r\nbody end\r\nmain\r\n");
    // The included text is just "40 + 2", so an include may supply part of an expression and need
    // not hold whole statements.
    EXPECT_EQ(s.Result("var v := {$INCLUDE 'value.inc'};\nPrintLn(v);"), "42\r\n");
    // The second switch is skipped silently. The third differs from the first in case only: it is
    // also skipped, but with a warning at column 55, so "once" is printed a single time.
    EXPECT_EQ(s.Result("{$INCLUDE_ONCE 'once.inc'}{$INCLUDE_ONCE 'once.inc'}{$INCLUDE_ONCE 'Once.inc'}"),
              "Warning: Filename case does not match: \"Once.inc\" already included as \"once.inc\" [line: 1, column: "
              "55]\nonce\r\n");
    // A file that includes itself ends with an error, not a crash.
    std::string r = s.Result("{$I 'self.inc'}");
    EXPECT_NE(r.find("Syntax Error: Include files nested too deeply"), std::string::npos) << r;
    // A block opened in an include may be closed by the including source.
    EXPECT_EQ(s.Result("{$I 'cond.inc'}PrintLn('not x');{$ENDIF}"), "not x\r\n");
    EXPECT_EQ(s.Result("{$I 'missing.inc'}"),
              "Compile Error: Could not find file \"missing.inc\" on input paths [line: 1, column: 5]\n");
    // The name must be a quoted string; a bare identifier is refused at its own position.
    EXPECT_EQ(s.Result("{$I missing}"), "Syntax Error: Name of include file expected [line: 1, column: 5]\n");
    // The F switch needs a filter in the configuration, and this Script has none.
    EXPECT_EQ(s.Result("{$F 'value.inc'}"),
              "Syntax Error: There is no filter assigned to TDadadaVizAvadorII.Config.Filter [line: 1, column: 5]\n");
    EXPECT_EQ(s.Result("{$I 'value.inc' x}"), "Syntax Error: \"}\" expected [line: 1, column: 17]\n");
}

namespace {

// Upper-cases what it is given.
class TUpperFilter : public TzodFilter {
    ZOD_CLASS(TUpperFilter, TzodFilter)
public:
    // Only the exact text println('a'); is replaced, and other text is returned as it came. The
    // capital A in the output is thus proof that the filter was applied.
    UnicodeString ProcessText(const UnicodeString& text, TzodCompileMessageList&) override {
        return UnicodeString::fromUtf8(Utf8(text) == "println('a');" ? "PrintLn('A');" : Utf8(text));
    }
};

} // namespace

TEST(CompilerSwitches, FilteredIncludes) {
    Script s;
    // The filter is declared after the script and so is destroyed before it.
    TUpperFilter filter;
    s.host.Config().SetFilter(&filter);
    s.host.Config().OnInclude = [](const UnicodeString&, UnicodeString& text) { text = u"println('a');"; };
    EXPECT_EQ(s.Result("{$FILTER 'x.inc'}{$I 'y.inc'}"), "A\r\na\r\n");
    // Detaches the filter while it still exists, so the configuration does not end up holding the
    // address of a destroyed object.
    s.host.Config().SetFilter(nullptr);
}

TEST(CompilerSwitches, ResourceAndCodeGenReachTheHost) {
    Script s;
    // Both callbacks append to this one string, so it records the order of the calls along with
    // their arguments.
    std::string seen;
    s.host.Config().OnResource = [&](TzodCompiler*, const UnicodeString& name) { seen += "R:" + Utf8(name) + ";"; };
    s.host.Config().OnCodeGen = [&](TzodCompiler*, const TScriptPos& pos, const UnicodeString& code) {
        seen += "C" + std::to_string(pos.Line) + ":" + Utf8(code) + ";";
    };
    EXPECT_EQ(s.Result("{$R 'icons.res'}\n{$RESOURCE 'more.res'}\n{$CODEGEN 'alert(1)'}PrintLn(1);"), "1\r\n");
    EXPECT_EQ(seen, "R:icons.res;R:more.res;C3:alert(1);");
    // The bare word is not consumed when the string is missing, so the check for the closing brace
    // finds it again and reports the same column.
    EXPECT_EQ(s.Result("{$R icons}"), "Syntax Error: String expected [line: 1, column: 5]\n"
                                      "Syntax Error: \"}\" expected [line: 1, column: 5]\n");
}

TEST(CompilerSwitches, IncludeFilesOnlyInsideTheScriptPaths) {
    // The layout matters: "scripts" is the only folder given as a script path, while the two
    // secret files lie one level above it.
    zodtest::TempFolder root;
    zodtest::writeFile(root / "scripts/a.inc", "PrintLn('a');");
    zodtest::writeFile(root / "scripts/empty.inc", "");
    // b.inc names c.inc without a folder although both lie in "sub". The c expected below
    // therefore depends on finding a file next to the one that includes it.
    zodtest::writeFile(root / "scripts/sub/b.inc", "PrintLn('b');{$I 'c.inc'}");
    zodtest::writeFile(root / "scripts/sub/c.inc", "PrintLn('c');");
    zodtest::writeFile(root / "secret.inc", "PrintLn('secret');");
    zodtest::writeFile(root / "Secret.pas", "unit Secret;\ninterface\nimplementation\nend.");
    const std::string secret = root / "secret.inc";

    Script s;
    s.host.Config().ScriptPaths.Add(UnicodeString::fromUtf8(root / "scripts"));
    // The empty file prints nothing and is no error: an include that was found but has no text
    // differs from one that is missing.
    EXPECT_EQ(s.Result("{$I 'a.inc'}{$I 'empty.inc'}{$I 'sub/b.inc'}"), "a\r\nb\r\nc\r\n");
    // Three ways to name a file outside the script path: going up directly, going up through a
    // folder that exists, and giving the absolute path. All of them must give the same message as
    // a file that is not there.
    for (const std::string& name : {std::string("../secret.inc"), std::string("sub/../../secret.inc"), secret}) {
        EXPECT_EQ(s.Result("{$I '" + name + "'}"),
                  "Compile Error: Could not find file \"" + name + "\" on input paths [line: 1, column: 5]\n");
    }
    // Units named in a uses clause are bound to the script paths too: Secret.pas exists in the
    // folder above and must stay unknown.
    EXPECT_EQ(s.Result("uses Secret;"), "Syntax Error: Unknown unit \"Secret\" [line: 1, column: 6]\n");

    // A relative script path works the same way.
    std::error_code ec;
    // The current folder belongs to the whole process, so it is saved here and put back below. The
    // overloads with an error code do not throw, so a failure cannot skip the restoring.
    auto cwd = std::filesystem::current_path(ec);
    std::filesystem::current_path(root.path(), ec);
    Script relative;
    // "scripts" is resolved against the temporary folder that was just made current.
    relative.host.Config().ScriptPaths.Add(u"scripts");
    EXPECT_EQ(relative.Result("{$I 'a.inc'}"), "a\r\n");
    EXPECT_EQ(relative.Result("{$I '../secret.inc'}"),
              "Compile Error: Could not find file \"../secret.inc\" on input paths [line: 1, column: 5]\n");
    // Without script paths nothing is open, not even the current folder.
    Script none;
    // The current folder does hold a secret.inc at this point, so the message shows that the
    // folder is not searched.
    EXPECT_EQ(none.Result("{$I 'secret.inc'}"),
              "Compile Error: Could not find file \"secret.inc\" on input paths [line: 1, column: 5]\n");
    // Restored before the temporary folder goes out of scope, and so that later tests start from
    // the folder they expect.
    std::filesystem::current_path(cwd, ec);

    // A file system of the host's decides alone.
    TzodRestrictedFileSystem fs;
    // This file system is opened for the temporary folder itself, one level above the script path
    // set below.
    fs.Paths().Add(UnicodeString::fromUtf8(root.path() + "/"));
    Script hosted;
    hosted.host.Config().CompileFileSystem = &fs;
    hosted.host.Config().ScriptPaths.Add(UnicodeString::fromUtf8(root / "scripts"));
    // The same name that was refused above is found now. It still leads out of "scripts", but it
    // stays within the folder the host's file system allows.
    EXPECT_EQ(hosted.Result("{$I '../secret.inc'}"), "secret\r\n");
    // The file system is a local object lent by address, so it is taken out of the configuration
    // before the scope ends.
    hosted.host.Config().CompileFileSystem = nullptr;
}

// ---------------------------------------------------------------------------
// Declaration checks

TEST(CompilerChecks, SpecialNames) {
    // The result is the number of the special function, counted from 1, with 0 for a name that is
    // none. Case does not matter, but the whole name must match: "Lengths" gives 0.
    EXPECT_EQ(TzodCompiler::FindSpecialFunction(u"length"), 5);
    EXPECT_EQ(TzodCompiler::FindSpecialFunction(u"ABS"), 1);
    EXPECT_EQ(TzodCompiler::FindSpecialFunction(u"conditionaldefined"), 18);
    EXPECT_EQ(TzodCompiler::FindSpecialFunction(u"DebugBreak"), 19);
    EXPECT_EQ(TzodCompiler::FindSpecialFunction(u"Lengths"), 0);
    EXPECT_EQ(TzodCompiler::FindSpecialFunction(u""), 0);
    EXPECT_EQ(Utf8(TzodCompiler::SpecialFunctionName(5)), "Length");
    // 19 is the highest number used above. A number beyond it yields an empty name, not an error.
    EXPECT_EQ(Utf8(TzodCompiler::SpecialFunctionName(20)), "");
    // A special function's name cannot be declared as a variable, and the message repeats it the
    // way the source wrote it.
    EXPECT_EQ(Result("var length: Integer;"), "Syntax Error: Name \"length\" is reserved [line: 1, column: 5]\n");
}

namespace {

// A compiler in the state the readers see, without a source.
struct CheckFixture {
    // Declared first and therefore destroyed last, after the message list it points to.
    RefPtr<TzodCompiler> compiler = MakeRef<TzodCompiler>();
    TzodCompileMessageList msgs;
    TBaseIntegerSymbol intType;
    TBaseStringSymbol strType;
    CheckFixture() {
        // The check methods write to this list. It belongs to the fixture, and the compiler only
        // borrows it.
        compiler->Msgs = &msgs;
        // The pedantic level is needed for the hint about the case of special names at the end of
        // the test.
        msgs.HintsLevel = hlPedantic;
    }
    // Members are destroyed in reverse order, so msgs goes before the compiler. Clearing the
    // pointer first keeps the compiler from being left with the address of a dead list.
    ~CheckFixture() { compiler->Msgs = nullptr; }
    std::string Messages() {
        std::string r;
        for (int32_t i = 0; i < msgs.Count(); ++i) r += Utf8(msgs.Msgs(i)->FormattedText()) + "\n";
        // Emptying the list after reading it means that each call returns just the messages added
        // since the one before.
        msgs.Clear();
        return r;
    }
};

// Builds a bare function symbol to compare. A null result type stands for a procedure, or for an
// implementation that left its result type out.
RefPtr<TFuncSymbol> Func(TFuncKind kind, TTypeSymbol* result, std::initializer_list<RefPtr<TParamSymbol>> params) {
    auto f = MakeRef<TFuncSymbol>(u"F", kind, int16_t(1));
    f->Typ = result;
    for (auto& p : params) f->AddParam(p);
    return f;
}

} // namespace

TEST(CompilerChecks, ImplementationAgainstDeclaration) {
    CheckFixture fx;
    TTypeSymbol* i = &fx.intType;
    TTypeSymbol* s = &fx.strType;
    // The return type is spelled out in these helpers so that value, var, const and default
    // parameters all fit the same initializer list of Func.
    auto value = [](const char16_t* n, TTypeSymbol* t) -> RefPtr<TParamSymbol> { return MakeRef<TParamSymbol>(n, t); };
    auto var = [](const char16_t* n, TTypeSymbol* t) -> RefPtr<TParamSymbol> { return MakeRef<TVarParamSymbol>(n, t); };
    auto cnst = [](const char16_t* n, TTypeSymbol* t) -> RefPtr<TParamSymbol> {
        return MakeRef<TConstParamSymbol>(n, t);
    };
    auto dflt = [](const char16_t* n, TTypeSymbol* t, int v) -> RefPtr<TParamSymbol> {
        return MakeRef<TParamSymbolWithDefaultValue>(n, t, TData{Variant(int64_t(v))});
    };

    // The first argument is the declared kind and the one named in the message. Equal kinds give
    // no message, so four calls leave three, and a lambda is reported as "method".
    fx.compiler->CheckFuncKind(fkFunction, fkFunction);
    fx.compiler->CheckFuncKind(fkFunction, fkProcedure);
    fx.compiler->CheckFuncKind(fkConstructor, fkMethod);
    fx.compiler->CheckFuncKind(fkLambda, fkFunction);
    EXPECT_EQ(fx.Messages(), "Syntax Error: Declaration should be \"function\"\n"
                             "Syntax Error: Declaration should be \"constructor\"\n"
                             "Syntax Error: Declaration should be \"method\"\n");

    // Each case holds the declared symbol, the implementing one and all the messages expected.
    // Parameters are numbered from 0 in the texts. Names differing only in case match, and a
    // missing result type is as wrong as a different one. A parameter must be passed the same way
    // in both lists, so const in place of value is an error too.
    struct SigCase {
        RefPtr<TFuncSymbol> declared, implementing;
        const char* expected;
    } cases[] = {
        {Func(fkProcedure, nullptr, {value(u"a", i)}), Func(fkProcedure, nullptr, {value(u"A", i)}), ""},
        {Func(fkProcedure, nullptr, {value(u"a", i)}), Func(fkProcedure, nullptr, {value(u"b", i)}),
         "Syntax Error: Parameter 0 - Name \"a\" expected\n"},
        {Func(fkFunction, i, {}), Func(fkFunction, s, {}), "Syntax Error: Result type should be \"Integer\"\n"},
        {Func(fkFunction, i, {}), Func(fkFunction, nullptr, {}), "Syntax Error: Result type should be \"Integer\"\n"},
        {Func(fkProcedure, nullptr, {value(u"a", i)}), Func(fkProcedure, nullptr, {}),
         "Syntax Error: Expected 1 parameters (instead of 0)\n"},
        {Func(fkProcedure, nullptr, {value(u"a", i), value(u"b", i)}),
         Func(fkProcedure, nullptr, {value(u"a", i), value(u"b", s)}),
         "Syntax Error: Parameter 1 - Type \"Integer\" expected (instead of \"String\")\n"},
        {Func(fkProcedure, nullptr, {var(u"a", i), value(u"b", i), cnst(u"c", i), value(u"d", i)}),
         Func(fkProcedure, nullptr, {value(u"a", i), var(u"b", i), value(u"c", i), cnst(u"d", i)}),
         "Syntax Error: Parameter 0 (a) - Var-parameter expected\n"
         "Syntax Error: Parameter 1 (b) - Value-parameter expected\n"
         "Syntax Error: Parameter 2 (c) - Const-parameter expected\n"
         "Syntax Error: Parameter 3 (d) - Value-parameter expected\n"},
        // A declared default may be left out; an added or different one not.
        {Func(fkProcedure, nullptr, {dflt(u"a", i, 1), value(u"b", i), dflt(u"c", i, 1), dflt(u"d", i, 1)}),
         Func(fkProcedure, nullptr, {value(u"a", i), dflt(u"b", i, 1), dflt(u"c", i, 2), dflt(u"d", i, 1)}),
         "Syntax Error: Parameter 1 (b) - default value at implementation does not match declaration or forward\n"
         "Syntax Error: Parameter 2 (c) - default value at implementation does not match declaration or forward\n"},
    };
    for (auto& c : cases) {
        // The order of the arguments counts: the messages state what the first one, the
        // declaration, demands of the second.
        fx.compiler->CheckSignature(c.declared.get(), c.implementing.get());
        EXPECT_EQ(fx.Messages(), c.expected);
    }

    // From an index of the implementing list, as methods with Self first do.
    auto declared = Func(fkProcedure, nullptr, {value(u"a", i)});
    auto shifted = Func(fkProcedure, nullptr, {value(u"Self", s), value(u"a", i)});
    // With a start index of 1 the Self parameter is passed over, and "a" is compared with "a".
    EXPECT_TRUE(fx.compiler->CheckParams(declared->Params.get(), shifted->Params.get(), 1, true));
    // From index 0, "a" is compared with Self. The difference in type is the only message
    // expected, although the names differ too.
    EXPECT_FALSE(fx.compiler->CheckParams(declared->Params.get(), shifted->Params.get(), 0, false));
    EXPECT_EQ(fx.Messages(), "Syntax Error: Parameter 0 - Type \"Integer\" expected (instead of \"String\")\n");

    fx.compiler->CheckSpecialNameCase(u"LENGTH", 5, NullScriptPos);
    fx.compiler->CheckSpecialNameCase(u"Length", 5, NullScriptPos);
    // Two calls but one hint: the second call used the exact spelling of the special function.
    EXPECT_EQ(fx.Messages(), "Hint: \"LENGTH\" does not match case of declaration (\"Length\")\n");
    // One level lower the same wrong case is no longer mentioned.
    fx.msgs.HintsLevel = hlStrict;
    fx.compiler->CheckSpecialNameCase(u"LENGTH", 5, NullScriptPos);
    EXPECT_EQ(fx.Messages(), "");
}

// ---------------------------------------------------------------------------
// Use hints

TEST(CompilerHints, UnusedLocalVariables) {
    // The variables sit inside begin and end because only local ones are hinted. "readOnly" is
    // read but not assigned, so its default of 0 is what gets printed. "initialised" has a value
    // from its declaration and draws no hint, even though nothing reads it.
    const std::string source = "begin\n"
                               "  var unused: Integer;\n"
                               "  var readOnly: Integer;\n"
                               "  var used: Integer;\n"
                               "  var initialised := 1;\n"
                               "  used := readOnly;\n"
                               "  PrintLn(used);\n"
                               "end;";
    Script s;
    s.AddOption(coSymbolDictionary);
    // Hints do not stop the program: the output follows them in the same result.
    EXPECT_EQ(s.Result(source), "Hint: Variable \"unused\" declared but not used [line: 2, column: 7]\n"
                                "Hint: Variable \"readOnly\" declared but never written to [line: 3, column: 7]\n"
                                "0\r\n");
    // Hints about use need the dictionary, and none under coHintsDisabled
    // whatever the level.
    EXPECT_EQ(Result(source), "0\r\n");
    s.AddOption(coHintsDisabled);
    // The dictionary is still enabled on this script, so it is coHintsDisabled alone that silences
    // the hints, even against the PEDANTIC switch.
    EXPECT_EQ(s.Result("{$HINTS PEDANTIC}" + source), "0\r\n");
    // Global variables are not hinted.
    Script globals;
    // The dictionary is enabled here as well, so the empty result is due to the variable being
    // global and not to missing data.
    globals.AddOption(coSymbolDictionary);
    EXPECT_EQ(globals.Result("var g: Integer;"), "");
}

TEST(CompilerSwitches, IncludesInTheSourceListContextMapAndDictionary) {
    Script s;
    s.AddOption(coContextMap);
    s.AddOption(coSymbolDictionary);
    s.host.Config().OnInclude = [](const UnicodeString& name, UnicodeString& text) {
        if (name == u"two.inc") text = u"PrintLn(1);\nPrintLn(2);";
    };
    // The file supplies two statements and the source continues on its next line, so all three
    // lines print in order.
    EXPECT_EQ(s.Result("{$I 'two.inc'}\nPrintLn(3);"), "1\r\n2\r\n3\r\n");
    TzodMainProgram* main = s.prog->ProgramObject();
    TScriptSourceItem* item = main->SourceList.FindScriptSourceItem(u"two.inc");
    ASSERT_NE(item, nullptr);
    // The included file is listed with a type of its own, which tells it apart from the main
    // source.
    EXPECT_EQ(item->SourceType, stInclude);
    // Every line read counts, the include's as well.
    EXPECT_EQ(main->LineCount(), 4);
    // The dictionary files the include under a name made of the switch and the file name, which
    // allows a lookup by text.
    ASSERT_NE(main->SymbolDictionary()->FindSymbolPosListByName(u"$i two.inc"), nullptr);

    // The include has a context of its own, closed where the file ends.
    TzodSourceContextMap* map = main->SourceContextMap();
    // A single top-level context exists; the include's context is found beneath it by its switch
    // token.
    ASSERT_EQ(map->Count(), 1);
    TzodSourceContext* include = map->Items(0)->FindContextByToken(ttSWITCH);
    ASSERT_NE(include, nullptr);
    EXPECT_EQ(include->StartPos.SourceFile, item->SourceFile.get());
    // The end position must lie in the included file too, not in the main source where reading
    // continues.
    EXPECT_EQ(include->EndPos.SourceFile, item->SourceFile.get());
    EXPECT_EQ(map->Current(), nullptr);
}

TEST(CompilerSwitches, DefinesOfAUnitStayInTheUnit) {
    Script s;
    // The unit's source is asked of the same callback as an include, under the unit name with
    // ".pas" added.
    s.host.Config().OnInclude = [](const UnicodeString& name, UnicodeString& text) {
        if (name == u"Lib.pas")
            text = u"unit Lib;\ninterface\n{$DEFINE INLIB}\n{$IFDEF INMAIN}const Seen = 'main seen';"
                   u"{$ELSE}const Seen = 'main unseen';{$ENDIF}\nimplementation\nend.";
    };
    // Checks both directions. INMAIN is defined before the unit is read, yet the unit takes its
    // ELSE branch, so Seen is 'main unseen'. INLIB is defined in the unit, yet the main source
    // does not see it and prints nothing more.
    EXPECT_EQ(s.Result("{$DEFINE INMAIN}\nuses Lib;\nPrintLn(Seen);\n{$IFDEF INLIB}PrintLn('leaked');{$ENDIF}"),
              "main unseen\r\n");
}

namespace {

// Takes every RESOURCE switch itself.
class TResourceExtension : public TzodLanguageExtension {
    ZOD_CLASS(TResourceExtension, TzodLanguageExtension)
public:
    bool TryReadSwitch(TzodCompiler* c) override {
        // Returning false leaves the switch to the compiler. The token is tested for null first,
        // as there may be none to read. The comparison is exact, so only a capital R is taken and
        // not the long form of the name.
        if (!c->Tokenizer->GetToken() || c->Tokenizer->GetToken()->Text != u"R") return false;
        // An extension that accepts a switch has to consume it entirely. Skipping to the closing
        // brace and discarding it leaves the tokenizer at the text after the switch.
        c->Tokenizer->SkipToToken(ttCRIGHT);
        c->Tokenizer->DiscardToken();
        ++handled;
        return true;
    }
    // Counts the switches taken over, so a test can tell one call from several.
    int handled = 0;
};

} // namespace

TEST(CompilerSwitches, LanguageExtensionsAreAskedFirst) {
    Script s;
    // The extension is handed over by address and, being declared after the script, is destroyed
    // before it.
    TResourceExtension ext;
    s.host.AddExtension(&ext);
    bool hostSaw = false;
    s.host.Config().OnResource = [&](TzodCompiler*, const UnicodeString&) { hostSaw = true; };
    // The text after R is no quoted string, which the compiler's own reader would report. No such
    // message is expected, so the extension must have taken the switch. HINT is declined by the
    // extension and handled as usual.
    EXPECT_EQ(s.Result("{$R not even a string}{$HINT 'mine'}PrintLn(1);"), "Hint: mine [line: 1, column: 25]\n1\r\n");
    EXPECT_EQ(ext.handled, 1);
    // The host callback stays silent because a switch taken by an extension is not processed a
    // second time.
    EXPECT_FALSE(hostSaw);
    // Removed while both objects still exist, so the host does not keep the address of an
    // extension that is gone.
    s.host.RemoveExtension(&ext);
}
