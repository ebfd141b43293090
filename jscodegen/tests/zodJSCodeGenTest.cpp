// The JavaScript generator end to end: the text of small programs, and what
// node prints when it runs them next to what the interpreter prints.
#include <gtest/gtest.h>

#include "zodJSLibModule.h"
#include "zodJSRTL.h"
#include "zodJSTestUtils.h"

using namespace zod;
using namespace zod::jstest;

namespace {

// RTTI stays on in this set, so tests that want unused published methods gone build their own
// options with cgoNoRTTI.
constexpr TzodCodeGenOptions cSmart = CodeGenOptions(cgoEliminateUnused, cgoDevirtualize);

// The interpreter's text carries carriage returns that the expected strings leave out. Every one
// is dropped, not just those before a line feed.
std::string NoCR(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '\r') r += c;
    return r;
}

// Runs the script in the interpreter and as JavaScript, with and without
// smart linking, and expects the same output everywhere.
void ExpectSameOutput(const std::string& source, const std::string& expected) {
    TJSScript plain;
    plain.Compile(source);
    // Generated before the run: a run can leave data in the program's
    // constants (a dynamic array's default value).
    std::string js = plain.Generate();
    EXPECT_EQ(NoCR(plain.Interpret()), expected) << "interpreter";
    EXPECT_EQ(RunJS(js), expected) << "JavaScript:\n" << js;
    // A second script is compiled because the first one has been run by now, and data left in its
    // constants could end up in the generated text.
    TJSScript smart;
    smart.Compile(source, true);
    // The Generate call in the message is evaluated only when the comparison fails, so a passing
    // test pays for one generation here.
    EXPECT_EQ(RunJS(smart.Generate(cSmart)), expected) << "smart linking:\n" << smart.Generate(cSmart);
}

} // namespace

// ---------------------------------------------------------------------------
// Layout

TEST(JSLayout, ProgramTextLineEndsAndIndentation) {
    // Bump takes total by reference, so total becomes an object with a field v and the call passes
    // that object, while i stays a plain variable. The loop adds 2, 4 and 6, and 12 > 10 selects
    // "big".
    TJSScript s;
    s.Compile(R"(var total: Integer;
procedure Bump(var v: Integer; by: Integer);
begin
  v := v + by;
end;
function Twice(x: Integer): Integer;
begin
  Result := x * 2;
end;
var i: Integer;
for i := 1 to 3 do
  Bump(total, Twice(i));
if total > 10 then
  PrintLn('big')
else
  PrintLn('small');
)");
    std::string js = s.Generate();
    // The whole text is compared, so a change to spacing, line ends or the order of declarations
    // shows up here first. The main body is a function that is called on the last line, after all
    // declarations.
    EXPECT_EQ(js, "var $R = [];\r\n"
                  "function Bump(v, by) {\r\n"
                  "   v.v+=by;\r\n"
                  "};\r\n"
                  "function Twice(x) {\r\n"
                  "   return x*2;\r\n"
                  "};\r\n"
                  "var total = {};\r\n"
                  "total.v = 0;\r\n"
                  "var i = 0;\r\n"
                  "var $zod = function() {\r\n"
                  "   for(i = 1;i<=3;i++) {\r\n"
                  "      Bump(total,Twice(i));\r\n"
                  "   }\r\n"
                  "   if (total.v>10) {\r\n"
                  "      PrintLn(\"big\");\r\n"
                  "   } else {\r\n"
                  "      PrintLn(\"small\");\r\n"
                  "   }\r\n"
                  "}\r\n"
                  "$zod();\r\n");
    EXPECT_EQ(RunJS(js), "big\n");
}

TEST(JSLayout, OperatorsAreParenthesizedByTheirTemplates) {
    // A few of the forms worked through: (a-a%4)/4 rounds toward zero as div does, since for a =
    // -7 the remainder is -3 and -4 / 4 is -1. Math.floor(a/8) rounds down as an arithmetic shift
    // does, so -7 gives -1. The test (a|0)===a holds only for values that fit in 32 signed bits,
    // and anything wider goes to the helper routine. A shift left by 2 is a multiplication because
    // JavaScript's own shift would cut the result to 32 bits.
    struct TCase {
        const char* expr;
        // This is the complete right-hand side. It is matched between "r = " and ";", so an extra
        // outer pair of parentheses fails the case.
        const char* js;
    } cases[] = {
        {"a + b + c", "a+b+c"},            // chained: no inner parentheses
        {"a - (b - c)", "a-(b-c)"},        // a right subtraction keeps them
        {"a - b - c", "a-b-c"},
        {"a mod (b mod c)", "a%(b%c)"},
        {"a + (-5)", "a-5"},               // a negative constant folds into "-"
        {"a - (-5)", "a-(-5)"},
        {"(a = b) and (b <> c)", "(a==b)&&(b!=c)"},
        {"not (a < b)", "!(a<b)"},
        // Bit operators take JavaScript's 32-bit ones only where that is exact.
        {"a shl 2", "a*4"},
        {"a shl 40", "$Shl(a,40)"},
        {"a shr 3", "(a>0&&a<=4294967295?(a>>>3):$Shr(a,3))"}, // the routines' own 32-bit case first
        {"(a and 255) shr 3", "(a&255)>>3"},
        {"a sar 3", "(Math.floor(a/8))"},
        {"a and 255", "a&255"},
        {"a and b", "((a|0)===a&&(b|0)===b?(a&b):$And(a,b))"},
        {"a or b", "((a|0)===a&&(b|0)===b?(a|b):$Or(a,b))"},
        {"(a shr 1) xor (a or 4)", "(a>0&&a<=4294967295&&(a|0)===a?((a>>>1)^(a|4)):$Xor($Shr(a,1),$Or(a,4)))"},
        {"Abs(a) or b", "$Or(Math.abs(a),b)"}, // an operand that is not a plain read
        {"(a and 255) or (b and 15)", "(a&255)|(b&15)"},
        {"not a", "(-1-a)"},
        {"a div b", "$Div(a,b)"},
        {"a div 4", "(a-a%4)/4"},          // a constant divisor cannot fail
        {"(a + b) div -3", "((a+b)-(a+b)%-3)/-3"},
        {"(a * b + c * 2 - 1) div 2", "((((a*b)+(c*2))-1)-(((a*b)+(c*2))-1)%2)/2"},
        {"Abs(a) div 2", "$Div(Math.abs(a),2)"}, // the dividend is evaluated once
        {"a xor b", "((a|0)===a&&(b|0)===b?(a^b):$Xor(a,b))"},
        {"a xor 100000000000", "$Xor(a,100000000000)"},
    };
    for (const TCase& c : cases) {
        TJSScript s;
        // The operands are plain integer variables that nothing passes by reference, so they are
        // read by their bare names in the generated text.
        s.Compile(std::string("var a, b, c: Integer; var r := ") + c.expr + ";");
        // Range checks would guard the divisors.
        std::string code = Lf(s.GenerateCode(CodeGenOptionBit(cgoNoRangeChecking)));
        EXPECT_TRUE(Contains(code, std::string("r = ") + c.js + ";\n")) << c.expr << "\n" << code;
    }
}

TEST(JSLayout, SecondOutputWithoutSnippetsAndEmptyMainBodyName) {
    TJSScript s;
    s.Compile("var i := 1; i := i div i; PrintLn(i);");
    s.codeGen.Clear();
    // With an empty name there is no function around the main body, and its statements land at the
    // top level without indentation.
    s.codeGen.MainBodyName = u"";
    s.codeGen.CompileProgram(s.prog.get());
    std::string first = Lf(s.codeGen.CompiledOutput(s.prog.get()).toUtf8());
    // Asking a second time returns the program again but not the helper snippets, so whoever needs
    // a complete text must keep the first result.
    std::string second = Lf(s.codeGen.CompiledOutput(s.prog.get()).toUtf8());
    EXPECT_TRUE(Contains(first, "function $DivChk(a,b,z)"));
    EXPECT_FALSE(Contains(second, "function $DivChk(a,b,z)")) << "snippets are written once per program";
    EXPECT_TRUE(Contains(second, "i = $DivChk(i,i,")) << "statements at the top level";
    EXPECT_TRUE(Contains(second, ");\nPrintLn(i);\n")) << "statements at the top level";
    EXPECT_FALSE(Contains(second, "$zod"));
}

TEST(JSLayout, ResourceStringsAndTheirArray) {
    TJSScript s;
    s.Compile("resourcestring Hello = 'hi'; resourcestring Unused = 'x'; PrintLn(Hello);", true);
    std::string js = s.Generate();
    // Strings take their index from the order of declaration, so Hello is 0. Without unused-code
    // removal the unused one is written too.
    EXPECT_TRUE(Contains(js, "var $R = [\r\n\t\"hi\",\r\n\t\"x\"];\r\n"));
    EXPECT_TRUE(Contains(js, "PrintLn($R[0]);"));
    TJSScript none;
    none.Compile("PrintLn(1);", true);
    EXPECT_TRUE(Contains(none.Generate(), "var $R = [];")) << "without smart linking the array is always there";
    // This program has no resource strings, so smart linking must leave out the declaration itself
    // and not just its contents.
    EXPECT_FALSE(Contains(none.Generate(cSmart), "$R")) << "with smart linking only when used";
}

TEST(JSLayout, TemporaryNames) {
    TzodJSCodeGen cg;
    UnicodeString last;
    for (int i = 0; i < 62; ++i) last = cg.GetNewTempSymbol();
    EXPECT_EQ(last.toUtf8(), "$temp62");
    // Clear starts the numbering again. Without it the first packed name below would carry on from
    // 62.
    cg.Clear();
    cg.Options = CodeGenOptionBit(cgoCodePacking);
    std::vector<std::string> names;
    for (int i = 0; i < 62; ++i) names.push_back(cg.GetNewTempSymbol().toUtf8());
    // Packed names count from 1 in base 62, with the digits 0-9, A-Z, a-z and the lowest digit
    // first. The tenth name is therefore A and the 36th is a, while the 62nd is 0 + 1 * 62 and
    // comes out as "01".
    EXPECT_EQ(names[0], "$t1");
    EXPECT_EQ(names[9], "$tA");
    EXPECT_EQ(names[35], "$ta");
    EXPECT_EQ(names[61], "$t01");
}

TEST(JSLayout, Floats) {
    // The cases sit on both sides of the switch to exponent form: 123456789012345 is written out
    // but 1e15 is not, and 1e-5 is but 1.5e-6 is not. Products such as 1e300 * 1e300 overflow to
    // infinity, which has to become JavaScript's word for it.
    struct TCase {
        double value;
        const char* js;
    } cases[] = {
        {1.5, "1.5"},       {0.1, "0.1"},         {1e15, "1E15"},      {123456789012345.0, "123456789012345"},
        {1e-5, "0.00001"},  {1.5e-6, "1.5E-6"},   {-2.25, "-2.25"},    {1.0 / 3, "0.3333333333333333"},
        {0.0, "0"},         {1e300 * 1e300, "Infinity"},               {-1e300 * 1e300, "(-Infinity)"},
        // As many digits as the value needs to read back the same, 17 at most.
        {39.47841760435743, "39.47841760435743"},  {0.1 + 0.2, "0.30000000000000004"},
        {2.0 / 3 * 1e20, "6.666666666666666E19"},  {5e-324, "4.94065645841247E-324"},
    };
    for (const TCase& c : cases) EXPECT_EQ(TzodJSCodeGen::FloatToJS(c.value).toUtf8(), c.js) << c.value;
    EXPECT_EQ(TzodJSCodeGen::FloatToJS(std::nan("")).toUtf8(), "NaN");
}

// ---------------------------------------------------------------------------
// Names

TEST(JSNames, ReservedNamesOfThePlatformGetASuffix) {
    // The older browser globals and the newer ones of browsers and Node.js.
    // ("length" is a reserved word of the language itself.)
    const char* names[] = {"name",  "top",     "Map",     "Set", "Promise", "Symbol",    "Proxy",
                           "Reflect", "console", "URL", "fetch", "arguments", "globalThis"};
    std::string source;
    // Each variable holds its own name as its value, so the printed line shows at once which one
    // was lost or mixed up with another.
    for (const char* n : names) source += std::string("var ") + n + " := '" + n + "';\n";
    for (const char* n : names) source += std::string("Print(") + n + ");\n";
    source += "PrintLn('');\n";
    TJSScript s;
    s.Compile(source);
    std::string code = s.GenerateCode();
    // The suffix is checked in the declaration. A bare "var console" at the top level could
    // replace the object that the output itself depends on.
    for (const char* n : names) EXPECT_TRUE(Contains(code, std::string("var ") + n + "$1 = ")) << n << "\n" << code;
    std::string expected;
    for (const char* n : names) expected += n;
    EXPECT_EQ(RunJS(s.Generate()), expected + "\n") << "no global of the platform is overwritten";
}

TEST(JSNames, OverloadsAndLocalsGetTheirOwnNames) {
    TJSScript s;
    s.Compile(R"(function Show(i: Integer): String; overload; begin Result := 'int'; end;
function Show(s: String): String; overload; begin Result := 'str ' + s; end;
function A: Integer; var k: Integer; begin k := 1; Result := k; end;
function B: Integer; var k: Integer; begin k := 2; Result := k; end;
PrintLn(Show(1) + Show('x') + IntToStr(A + B));)");
    std::string code = s.GenerateCode();
    EXPECT_TRUE(Contains(code, "function Show(i)"));
    // The first overload keeps the script's name and the next gets a numbered one, since
    // JavaScript cannot tell two functions of one name apart by their parameters.
    EXPECT_TRUE(Contains(code, "function Show$1(s)"));
    EXPECT_TRUE(Contains(code, "var k = 0;"));
    EXPECT_TRUE(Contains(code, "var k$1 = 0;")) << "locals of different routines share no name\n" << code;
    // The parts are "int", "str x" and 1 + 2, so a call bound to the wrong overload or the wrong k
    // changes the line.
    EXPECT_EQ(RunJS(s.Generate()), "intstr x3\n");
}

TEST(JSNames, ObfuscationWithAFixedSeedGivesTheSameNames) {
    const char* source = R"(var counter := 0;
procedure Step(by: Integer); begin counter := counter + by; end;
function Total(a, b: Integer): Integer; begin Result := a * b + counter; end;
Step(2); Step(3); PrintLn(Total(4, 5));)";
    // Two scripts from one source separate two questions: whether one generator repeats itself,
    // and whether another generator agrees with it.
    TJSScript a, b;
    a.Compile(source);
    b.Compile(source);
    std::string first = a.Generate(CodeGenOptionBit(cgoObfuscation));
    // The second run must start again from the seed. If the random sequence simply went on, the
    // names would differ from the first text.
    std::string again = a.Generate(CodeGenOptionBit(cgoObfuscation));
    std::string other = b.Generate(CodeGenOptionBit(cgoObfuscation));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, other) << "a fresh generator with the same seed";
    EXPECT_FALSE(Contains(first, "counter")) << first;
    EXPECT_FALSE(Contains(first, "function Step"));
    EXPECT_TRUE(Contains(first, "PrintLn(")) << "host functions keep their names";
    // Step is called with 2 and 3, so counter is 5 and Total gives 4 * 5 + 5 = 25. The renamed
    // program has to compute the same as the script.
    EXPECT_EQ(RunJS(first), "25\n");
    // The seed is set before generating and is the sole difference from the run that matched
    // above.
    b.codeGen.ObfuscationSeed = 12345;
    EXPECT_NE(b.Generate(CodeGenOptionBit(cgoObfuscation)), first) << "another seed, other names";
}

TEST(JSNames, ObfuscatedShortNames) {
    // The first character is r mod 52, taken from A-Z and a-z, because an identifier cannot start
    // with a digit. What is left, r / 52, follows in base 62 with the lowest digit first, and is
    // left out when zero. For 1 + 52 * 61 that is B and then 61, "z"; for 1 + 52 * 62 it is B and
    // then 62, "01".
    struct TCase {
        uint32_t r;
        const char* name;
    } cases[] = {{0, "A"}, {25, "Z"}, {26, "a"}, {51, "z"}, {52, "A1"}, {52 * 62, "A01"}, {1 + 52 * 61, "Bz"}, {1 + 52 * 62, "B01"}};
    for (const TCase& c : cases) EXPECT_EQ(JSObfuscatedShortName(c.r).toUtf8(), c.name) << c.r;
}

TEST(JSNames, CodePackingShortensSelfAndResult) {
    TJSScript s;
    s.Compile(R"(type TFoo = class function Get: Integer; end;
function TFoo.Get: Integer; begin Result := 3; end;
var S := TFoo.Create;
PrintLn(S.Get);)");
    std::string code = s.GenerateCode(CodeGenOptionBit(cgoCodePacking));
    // Packing calls the Self parameter S, which would hide a program variable of that name inside
    // the method. That is why the variable is the one to be renamed.
    EXPECT_TRUE(Contains(code, "Get:function(S)")) << code;
    EXPECT_TRUE(Contains(code, "var S$1 = null;")) << "a program symbol called S is renamed";
}

// ---------------------------------------------------------------------------
// Functions, variables and values

TEST(JSValues, DefaultValuesAndDeclarations) {
    TJSScript s;
    s.Compile(R"(type TSmall = array [0..18] of Integer;
type TBig = array [1..20] of Integer;
type TColor = (Red, Green, Blue);
type TFlag = (F1 = 1, F2 = 2, F4 = 4);
var small: TSmall; var big: TBig; var v: Variant; var c: TColor; var f: TFlag;
PrintLn(small[18] + big[20] + Ord(c) + Ord(f));
PrintLn(Blue);
PrintLn(F4);)");
    std::string code = Lf(s.GenerateCode());
    // TSmall has 19 elements and is written out as a literal. TBig has 20 and is filled by a loop,
    // so the two types stand on either side of the limit.
    EXPECT_TRUE(Contains(code, "small = [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]")) << code;
    EXPECT_TRUE(Contains(code, "big = function () {\n   for (var r=[],i=0; i<20; i++) r.push(0);\n   return r\n}()"));
    // An enumeration numbered from 0 without gaps becomes an array of names. One with values of
    // its own, such as 1, 2 and 4, needs an object keyed by value.
    EXPECT_TRUE(Contains(code, "var TColor = [ \"Red\", \"Green\", \"Blue\" ];"));
    EXPECT_TRUE(Contains(code, "var TFlag = { 1:\"F1\", 2:\"F2\", 4:\"F4\" };"));
    EXPECT_TRUE(Contains(code, "var v = undefined;\n")) << "a Variant starts unassigned";
    // The first line adds up defaults only. The flag variable starts at 0 too, although no element
    // of TFlag has that value.
    EXPECT_EQ(NoCR(s.Interpret()), "0\n2\n4\n");
    EXPECT_EQ(RunJS(s.Generate()), "0\n2\n4\n");
}

TEST(JSValues, VarParametersAreBoxedRecordsAreNot) {
    const char* source = R"(type TPoint = record X, Y: Integer; end;
procedure Inc2(var x: Integer; by: Integer = 2); begin x := x + by; end;
procedure MoveIt(var p: TPoint); begin p.X := p.X + 1; end;
procedure Run;
var local: Integer; var pt: TPoint;
begin
  Inc2(local);
  Inc2(local, 10);
  MoveIt(pt);
  PrintLn(local);
  PrintLn(pt.X);
end;
Run;)";
    TJSScript s;
    s.Compile(source);
    std::string code = s.GenerateCode();
    // Inc2 changes its argument, and JavaScript passes numbers by value, so local lives in the
    // field v of an object that caller and routine share.
    EXPECT_TRUE(Contains(code, "var local = {};\r\n   local.v = 0;")) << code;
    // The default for the second parameter is written at the call, and the box itself is passed
    // without ".v".
    EXPECT_TRUE(Contains(code, "Inc2(local,2);"));
    EXPECT_TRUE(Contains(code, "MoveIt(pt);"));
    EXPECT_FALSE(Contains(code, "pt = {v:")) << "records are shared objects already";
    // local goes from 0 to 2 and then to 12, and MoveIt raises pt.X once. A copy made at either
    // call would leave a zero.
    ExpectSameOutput(source, "12\n1\n");
}

TEST(JSValues, FunctionBodiesShortAndLong) {
    TJSScript s;
    s.Compile(R"(function Add(a, b: Integer): Integer; begin Result := a + b; end;
function Grow(a: Integer): Integer; begin Result := a; Result := Result * 2; end;
function Name: String; begin Result := 'n'; end;
PrintLn(Add(1, 2) + Grow(3));
PrintLn(Name);)");
    std::string code = Lf(s.GenerateCode());
    // A body that is one assignment to Result turns into a return, with no Result variable at all.
    EXPECT_TRUE(Contains(code, "function Add(a, b) {\n   return a+b;\n};")) << code;
    EXPECT_TRUE(Contains(code, "function Name() {\n   return \"n\";\n};")) << code;
    // From here on a failure prints the generated text as well, so the check below needs no
    // message of its own.
    SCOPED_TRACE(code);
    // Two assignments need a real Result variable, as the second reads the first. The parameter is
    // a$1 because Add already uses a, and locals of different routines get different names.
    EXPECT_TRUE(Contains(code, "function Grow(a$1) {\n   var Result = 0;\n   Result = a$1;\n   Result = Result*2;\n   return Result\n};"));
}

TEST(JSValues, ExitWithAValueFromABoxedResult) {
    // An exception construct before the exit boxes Result: the body runs in
    // a try that returns Result.v, so the exit must set Result first.
    const char* source = R"(function F(x: Integer): Integer;
begin
  try
    if x < 0 then raise Exception.Create('neg');
  except
    Exit(-1);
  end;
  if x > 10 then Exit(10);
  Result := x;
end;
function G(x: Integer): Integer;
begin
  try
    Result := x;
    if x = 0 then Exit(100);
  finally
    Result := Result + 1;
  end;
end;
PrintLn(F(-5));
PrintLn(F(50));
PrintLn(F(3));
PrintLn(G(0));
PrintLn(G(2));)";
    TJSScript s;
    s.Compile(source);
    // A return inside finally replaces whatever the body was returning, so a value that Exit did
    // not store in Result first would be lost.
    EXPECT_TRUE(Contains(s.GenerateCode(), "finally {return Result.v}")) << s.GenerateCode();
    // G(0) shows the order: Exit(100) sets Result, the script's finally part adds 1, and 101 comes
    // back. G(2) takes the normal way out and gives 3.
    ExpectSameOutput(source, "-1\n10\n3\n101\n3\n");
}

TEST(JSValues, ContractsAreCheckedAlsoAroundShortBodies) {
    // A body that only assigns Result keeps its pre- and post-conditions.
    const char* source = R"(function SafeDiv(a, b: Integer): Integer;
require
  b <> 0 : 'b must not be zero';
begin
  Result := a div b;
ensure
  Result * b <= a;
end;
PrintLn(SafeDiv(10, 2));
try
  SafeDiv(1, 0);
except
  on E: Exception do PrintLn(E.Message);
end;)";
    ExpectSameOutput(source, "5\nPre-condition failed in SafeDiv [line: 3, column: 3], b must not be zero\n");
}

TEST(JSValues, ProgramsOfEveryConstructRunTheSameWithAndWithoutSmartLinking) {
    struct TCase {
        // Some outputs depend on how a construct is evaluated: the lazy parameter runs Next twice,
        // so 1 + 2 gives 3, and the nested Add reaches n of the enclosing call, so 3 + 6 gives 9.
        // The record and static array cases fail if an assignment shares the object instead of
        // copying it.
        const char* source;
        const char* output;
    } cases[] = {
        {"var s := 0; for var i := 1 to 10 do if i mod 2 = 0 then s += i; PrintLn(s);", "30\n"},
        {"var n := 5; var f := 1; while n > 1 do begin f := f * n; Dec(n); end; PrintLn(f);", "120\n"},
        {"var i := 0; repeat Inc(i, 3) until i > 10; PrintLn(i);", "12\n"},
        {"var s := 'ab'; s := s + 'c'; PrintLn(s + IntToStr(Length(s)));", "abc3\n"},
        {"case 3 of 1: PrintLn('one'); 2, 3: PrintLn('two or three'); else PrintLn('other'); end;",
         "two or three\n"},
        {"var x := 7; PrintLn(if x > 5 then 'big' else 'small');", "big\n"},
        {"type TE = (A, B, C); var e := B; PrintLn(Ord(e)); PrintLn(e = B);", "1\nTrue\n"},
        {"const K = 3; const S = 'k'; PrintLn(S + IntToStr(K * 2));", "k6\n"},
        {"procedure P(const s: String); begin PrintLn(s); end; P('const');", "const\n"},
        {"function Outer(n: Integer): Integer; var t: Integer; procedure Add(k: Integer); begin t := t + k * n; "
         "end; begin Add(1); Add(2); Result := t; end; PrintLn(Outer(3));",
         "9\n"},
        {"function Twice(lazy v: Integer): Integer; begin Result := v + v; end; var c := 0; "
         "function Next: Integer; begin Inc(c); Result := c; end; PrintLn(Twice(Next));",
         "3\n"},
        {"try raise Exception.Create('boom'); except on E: Exception do PrintLn(E.Message); end;", "boom\n"},
        {"try PrintLn('body'); finally PrintLn('cleanup'); end;", "body\ncleanup\n"},
        {"var a: array of Integer; a.Add(3); a.Add(1); a.Add(2); a.Sort; PrintLn(a[0] + a[2] * 10);", "31\n"},
        {"type TR = record A: Integer; end; var r1, r2: TR; r1.A := 1; r2 := r1; r2.A := 2; PrintLn(r1.A);", "1\n"},
        {"type TA = array [0..1] of Integer; var a, b: TA; a[0] := 1; b := a; b[0] := 2; PrintLn(a[0]);", "1\n"},
        {"type TBase = class function Name: String; virtual; end; type TKid = class(TBase) function Name: String; "
         "override; end; function TBase.Name: String; begin Result := 'base'; end; "
         "function TKid.Name: String; begin Result := 'kid'; end; var o: TBase := TKid.Create; PrintLn(o.Name);",
         "kid\n"},
        {"resourcestring Msg = 'resource'; PrintLn(Msg);", "resource\n"},
    };
    // Generated first, then run in one node process: with and without smart
    // linking, next to the interpreter.
    std::vector<std::string> programs;
    std::vector<std::string> interpreted;
    for (const TCase& c : cases) {
        TJSScript plain, smart;
        plain.Compile(c.source);
        smart.Compile(c.source, true);
        // Each case adds two programs, plain and then smart, so case i is found at 2 * i and 2 * i
        // + 1 in the outputs. The checks below rely on that order.
        programs.push_back(plain.Generate());
        programs.push_back(smart.Generate(cSmart));
        // The interpreter comes after both generations, since a run may change the program's
        // constants.
        interpreted.push_back(NoCR(plain.Interpret()));
    }
    // All programs go to one batch because starting node for each of them would take far longer.
    std::vector<std::string> outputs = RunJSBatch(programs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].source);
        EXPECT_EQ(interpreted[i], cases[i].output) << "interpreter";
        EXPECT_EQ(outputs[2 * i], cases[i].output) << programs[2 * i];
        EXPECT_EQ(outputs[2 * i + 1], cases[i].output) << "smart linking:\n" << programs[2 * i + 1];
    }
}

// ---------------------------------------------------------------------------
// Smart linking

TEST(JSSmartLinking, CodeThatNothingReachesIsLeftOut) {
    const char* source = R"(procedure Helper; begin PrintLn('helper'); end;
procedure Unused; begin Helper; end;
procedure Used; begin PrintLn('used'); end;
type TShape = class
  procedure Draw; virtual;
  procedure Hidden; virtual;
end;
type TCircle = class(TShape)
  procedure Draw; override;
end;
procedure TShape.Draw; begin PrintLn('shape'); end;
procedure TShape.Hidden; begin PrintLn('hidden'); end;
procedure TCircle.Draw; begin PrintLn('circle'); end;
Used;
var s: TShape := TCircle.Create;
s.Draw;)";
    TJSScript all;
    all.Compile(source, true);
    std::string full = all.GenerateCode();
    // Compiled the same way but generated without options, the program still contains both
    // routines. Their absence further down is therefore the work of the options.
    EXPECT_TRUE(Contains(full, "function Helper()"));
    EXPECT_TRUE(Contains(full, "function Unused()"));

    // Published methods (the default visibility) are kept for RTTI.
    std::string code = all.GenerateCode(CodeGenOptions(cgoEliminateUnused, cgoNoRTTI));
    EXPECT_FALSE(Contains(code, "function Unused()")) << code;
    // Helper does have a caller, but that caller goes first, so removal has to continue until
    // nothing more falls away.
    EXPECT_FALSE(Contains(code, "function Helper()")) << "called only from an uncalled routine";
    EXPECT_TRUE(Contains(code, "function Used()"));
    // Nothing calls Hidden, yet it is virtual, so a comment takes the place of its body while the
    // class itself stays.
    EXPECT_TRUE(Contains(code, "// IGNORED: TShape.Hidden")) << code;
    EXPECT_TRUE(Contains(code, ",Draw$:function($){return $.ClassType.Draw($)}"));
    ExpectSameOutput(source, "used\ncircle\n");
}

TEST(JSSmartLinking, VirtualMethodsThatNothingOverridesAreDevirtualized) {
    const char* source = R"(type TFoo = class
  function Get: Integer; virtual;
end;
function TFoo.Get: Integer; begin Result := 42; end;
var f := TFoo.Create;
PrintLn(f.Get);)";
    TJSScript s;
    s.Compile(source, true);
    std::string virt = s.GenerateCode(CodeGenOptionBit(cgoEliminateUnused));
    // The call goes through the entry Get$v on the instance. The object is tested first, and a
    // failed test leads to $CheckFail with the position of the call.
    EXPECT_TRUE(Contains(virt, "(f!==null&&f!==void 0&&f[$DM]!==$DM?f:$CheckFail(f,\" [line: 6, column: 11]\")).Get$v()"))
        << virt;
    EXPECT_TRUE(Contains(virt, "$VM(TFoo,\"Get$v\",function(){return TFoo.Get(this)})")) << virt;
    std::string code = s.GenerateCode(cSmart);
    // Without an override the target is known, so the function is called directly and the object
    // becomes its argument. The test for a usable object must survive this, or a nil variable
    // would get into the method unnoticed.
    EXPECT_TRUE(Contains(code, "TFoo.Get((f!==null&&f!==void 0&&f[$DM]!==$DM?f:$CheckFail(f,")) << code;
    EXPECT_FALSE(Contains(code, "Get$")) << "no dispatch entry either";
    ExpectSameOutput(source, "42\n");
}

TEST(JSClasses, OnlyMethodsThatACallDispatchesOnAnInstanceGoOnThePrototype) {
    // Show is called on instances; Name only by inherited and through a
    // method value; Spare never.
    const char* source = R"(type TBase = class
  function Show: String; virtual;
  function Name: String; virtual;
  function Spare: Integer; virtual;
end;
type TKid = class(TBase)
  function Show: String; override;
  function Name: String; override;
end;
function TBase.Show: String; begin Result := 'base'; end;
function TBase.Name: String; begin Result := 'b'; end;
function TBase.Spare: Integer; begin Result := 1; end;
function TKid.Show: String; begin Result := 'kid ' + inherited Show; end;
function TKid.Name: String; begin Result := 'k' + inherited Name; end;
type TNameFunc = function: String of object;
var b: TBase := TKid.Create;
PrintLn(b.Show);
var f: TNameFunc := b.Name;
PrintLn(f());
b := TBase.Create;
PrintLn(b.Show);)";
    TJSScript s;
    s.Compile(source);
    std::string code = s.GenerateCode();
    // The base class needs its own entry as well, since b holds a plain TBase at the end of the
    // script.
    EXPECT_TRUE(Contains(code, "$VM(TBase,\"Show$v\"")) << code;
    EXPECT_TRUE(Contains(code, "$VM(TKid,\"Show$v\"")) << code;
    // Calls by inherited name their class directly, and a method value is not a dispatched call
    // either, so neither one asks for an entry.
    EXPECT_FALSE(Contains(code, "Name$v")) << code;
    EXPECT_FALSE(Contains(code, "Spare$v")) << code;
    // These entries are left out without any smart linking option, so the usual comparison covers
    // both the plain and the smart program.
    ExpectSameOutput(source, "kid base\nkb\nbase\n");
}

TEST(JSSmartLinking, TheProgramIsTheSameAfterGeneration) {
    // Unused-code removal and devirtualization must not change the program
    // for code insight or a second generation.
    const char* source = R"(type TFoo = class function Get: Integer; virtual; end;
function TFoo.Get: Integer; begin Result := 1; end;
procedure Dead; begin PrintLn('dead'); end;
var f := TFoo.Create;
PrintLn(f.Get);)";
    TJSScript s;
    s.Compile(source, true);
    TzodSymbolDictionary* dict = s.prog->SymbolDictionary();
    // A snapshot pairs each symbol with the number of its references, in the dictionary's order. A
    // removed symbol, a dropped reference or a changed order all make two snapshots differ.
    auto snapshot = [&] {
        std::vector<std::pair<TSymbol*, int32_t>> lists;
        for (int32_t i = 0; i < dict->Count(); ++i) lists.emplace_back(dict->Items(i)->Symbol(), dict->Items(i)->Count());
        return lists;
    };
    auto before = snapshot();
    auto* foo = As<TClassSymbol>(s.prog->Table()->FindSymbol(u"TFoo", cvMagic));
    ASSERT_TRUE(foo);
    auto* get = As<TMethodSymbol>(foo->Members->FindLocal(u"Get"));
    // The test means nothing unless Get is virtual beforehand, and get is dereferenced again after
    // the generation, so a failure stops here.
    ASSERT_TRUE(get && get->IsVirtual());

    std::string first = s.Generate(cSmart);
    EXPECT_FALSE(Contains(first, "dead"));
    EXPECT_TRUE(snapshot() == before) << "the program's dictionary is untouched";
    EXPECT_TRUE(get->IsVirtual()) << "the method stays virtual";
    // Equal text shows that the first run left no mark on the program or the generator, such as a
    // method already treated as non-virtual or a numbering that goes on.
    EXPECT_EQ(s.Generate(cSmart), first) << "a second generation gives the same text";
    // Running comes last because it may leave data in the constants, which would spoil the
    // comparison of the two texts.
    EXPECT_EQ(NoCR(s.Interpret()), "1\n") << "and the program still runs";
}

TEST(JSSmartLinking, TypesReferencedOnlyFromThemselvesAreLeftOut) {
    const char* source = R"(type TSelfMade = class
  class function Make: TSelfMade;
end;
class function TSelfMade.Make: TSelfMade; begin Result := TSelfMade.Create; end;
type IDeclared = interface procedure Run; end;
type IUsed = interface procedure Run; end;
type TRunner = class(TObject, IUsed) procedure Run; end;
procedure TRunner.Run; begin PrintLn('run'); end;
var u: IUsed := TRunner.Create;
u.Run;)";
    TJSScript s;
    s.Compile(source, true);
    std::string all = s.GenerateCode();
    // The plain text has the class, which shows that its absence from the next one comes from
    // smart linking.
    EXPECT_TRUE(Contains(all, "var TSelfMade = {"));
    std::string code = s.GenerateCode(cSmart);
    EXPECT_FALSE(Contains(code, "TSelfMade")) << "referenced only inside its own methods\n" << code;
    // Run is reached only through the interface, so the table that links IUsed to TRunner.Run must
    // keep the method alive. IDeclared has the same shape but no user, and goes.
    EXPECT_TRUE(Contains(code, "IUsed:[TRunner.Run]")) << code;
    EXPECT_FALSE(Contains(code, "IDeclared"));
    ExpectSameOutput(source, "run\n");
}

TEST(JSLayout, ParentClassesFirstAndFinalization) {
    TJSScript s;
    s.Compile(R"(unit Order;
interface
implementation
type TA = class end;
type TB = class(TA) end;
type TC = class(TB) end;
initialization
  var c := TC.Create;
  PrintLn(c.ClassName);
finalization
  PrintLn('bye');
end.
)");
    std::string code = s.GenerateCode();
    size_t a = code.find("var TA = {"), b = code.find("var TB = {"), c = code.find("var TC = {");
    ASSERT_NE(a, std::string::npos);
    // A class literal refers to its parent, so the parent's declaration must have run before it.
    // The order in the text is the order of execution.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // The search starts one character after the first hit, so it would find a second declaration
    // written on behalf of a descendant.
    EXPECT_EQ(code.find("var TA = {", a + 1), std::string::npos) << "each class once";
    EXPECT_EQ(RunJS(s.Generate()), "TC\nbye\n");
    // The option drops the finalization part only; the initialization still runs and prints the
    // class name.
    EXPECT_EQ(RunJS(s.Generate(CodeGenOptionBit(cgoNoFinalization))), "TC\n");
}

TEST(JSLayout, CodePackingAndVerbosity) {
    TJSScript s;
    s.Compile(R"(const A = [1, 2];
const B = ['x'];
type TFoo = class
  function Get(x: Integer): Integer;
end;
function TFoo.Get(x: Integer): Integer; begin Result := x + A[1]; end;
PrintLn(IntToStr(TFoo.Create.Get(1)) + B[0]);)");
    // Constants share one var statement. The usual form puts each on a line of its own, and
    // packing, checked next, joins them without the break.
    EXPECT_TRUE(Contains(Lf(s.GenerateCode()), "var A = [1,2],\n    B = [\"x\"];")) << s.GenerateCode();
    EXPECT_TRUE(Contains(Lf(s.GenerateCode(CodeGenOptionBit(cgoCodePacking))), "var A = [1,2],B = [\"x\"];"));
    s.codeGen.Clear();
    s.codeGen.Options = 0;
    s.codeGen.Verbosity = 1;
    // The program is compiled directly and Output is read as it stands, so the text holds what the
    // generator wrote for the program itself.
    s.codeGen.CompileProgram(s.prog.get());
    std::string verbose = Lf(s.codeGen.Output.ToString().toUtf8());
    EXPECT_TRUE(Contains(verbose, "/// TFoo = class (TObject)\nvar TFoo = {")) << verbose;
    EXPECT_TRUE(Contains(verbose, "/// function TFoo.Get(x: Integer) : Integer\n   ,Get:function(Self, x)"))
        << verbose;
    // Get(1) adds A[1], which is 2, and B[0] supplies the letter. A constant written with the
    // wrong contents or index changes the result.
    EXPECT_EQ(RunJS(s.Generate()), "3x\n");
}

TEST(JSSourceMap, EntriesForPositionedNodesButNotBlocks) {
    TJSScript s;
    s.Compile("function Twice(x: Integer): Integer; begin Result := x * 2; end;\nvar a := 1;\nif a > 0 then\n"
              "  PrintLn(Twice(a) + Twice(2));\n");
    // The text is not needed here; generating it is what fills the source map.
    s.GenerateCode();
    const TzodCodeGenSourceMap& map = s.codeGen.SourceMap;
    ASSERT_GT(map.Count(), 0);
    int onPrintLine = 0;
    // The value -1 means that no entry for the PrintLn line has been seen. The first one sets the
    // output line that the others must share.
    int32_t printOutputLine = -1;
    for (int32_t i = 0; i < map.Count(); ++i) {
        const TzodMapInfo& e = map.Items(i);
        EXPECT_TRUE(e.SourceFile) << "only positioned nodes";
        if (e.ScriptLine == 4) {
            if (printOutputLine < 0) printOutputLine = e.OutputLine;
            EXPECT_EQ(e.OutputLine, printOutputLine);
            ++onPrintLine;
        }
        if (i > 0) {
            // Entries on the same line are allowed, going back is not. A search by output line can
            // rely on this order.
            EXPECT_LE(map.Items(i - 1).OutputLine, e.OutputLine) << "recording order is writing order";
        }
    }
    EXPECT_GE(onPrintLine, 2) << "the call and its operands share one output line";
}

TEST(JSValues, MethodValuesOfObjectsAndInterfaces) {
    // A method of an interface is a closure bound to its object already; a
    // method of no object fails where it is taken.
    const char* source = R"(type TNotify = procedure(s: String) of object;
type IGreeter = interface procedure Greet(s: String); end;
type TGreeter = class(TObject, IGreeter) Name: String; procedure Greet(s: String); end;
procedure TGreeter.Greet(s: String); begin PrintLn(Name + ' greets ' + s); end;
var g := TGreeter.Create;
g.Name := 'G';
var i: IGreeter := g;
var n: TNotify := i.Greet;
n('you');
n := g.Greet;
n('me');
var o: TGreeter;
try
  n := o.Greet;
except
  on E: Exception do PrintLn(E.Message);
end;)";
    ExpectSameOutput(source, "G greets you\nG greets me\nObject not instantiated [line: 14, column: 10]\n");
}

// ---------------------------------------------------------------------------
// RTTI and the JavaScript language extension

TEST(JSRTTI, NoRTTIWritesAnEmptyTableAndNoRTTIRecords) {
    TJSScript s;
    s.Compile("type TFoo = class published X: Integer; end;\nPrintLn(Length(RTTIRawAttributes));");
    std::string js = Lf(s.GenerateCode(CodeGenOptions(cgoNoRTTI)));
    // The table is still declared, although empty, because the program reads its length. Without
    // the declaration the script would stop with a reference error instead of printing 0.
    EXPECT_TRUE(Contains(js, "var $RTTI = [];")) << js;
    EXPECT_FALSE(Contains(js, "Copy$TRTTIRawAttribute")) << js;
    EXPECT_EQ(RunJS(s.Generate(CodeGenOptions(cgoNoRTTI))), "0\n");
}

TEST(JSExtension, AsmTextIsKeptAndTheMarkerCanChange) {
    TJSScript s;
    TzodJSLibModule module;
    // The module has to be attached, and its marker chosen, before Compile, which is when the asm
    // block is read.
    module.SetScript(&s.host);
    module.SetSymbolMarker(ttCARET);
    EXPECT_TRUE(module.StoresSymbolMarker());
    s.Compile("var count := 2;\nasm\n  var y$2 = {v: ^count}.v + 1; @x\nend;\nPrintLn(count);");
    std::string code = Lf(s.Generate());
    // Only ^count is replaced. With ^ as the marker, "@x" is ordinary text, and y$2 and the
    // spacing stay as written. The result is compared but not run, since "@x" is no valid
    // JavaScript statement.
    EXPECT_TRUE(Contains(code, "\n  var y$2 = {v: count}.v + 1; @x\n")) << code;
    // The module is declared after the script and so is destroyed before it. Detaching it first
    // leaves the host without a pointer to it.
    module.SetScript(nullptr);
}

// ---------------------------------------------------------------------------
// Call stacks

TEST(JSCallStack, OnlyProgramsThatReadATraceCarryTheTable) {
    const std::string raising = "procedure P; begin raise Exception.Create('a'); end;\n"
                                "try P; except on E: Exception do PrintLn(E.Message); end;";
    TJSScript plain;
    plain.Compile(raising);
    std::string js = plain.Generate();
    // This script reads only the message, so it should not pay for a table of call positions.
    EXPECT_FALSE(Contains(js, "$CallSites")) << js;
    EXPECT_FALSE(Contains(js, "$CSCapture")) << js;
    EXPECT_TRUE(Contains(js, "throw Exception.Create(")) << js;
    // The host's report of uncaught errors asks for the table and for where
    // each exception was raised.
    plain.codeGen.ReportCallStacks = true;
    js = plain.Generate();
    EXPECT_TRUE(Contains(js, "$CallSites")) << js;
    EXPECT_TRUE(Contains(js, "throw $Raise(Exception.Create(")) << js;

    const std::string tracing = "procedure P; begin raise Exception.Create('a'); end;\n"
                                "procedure Q; begin P; end;\n"
                                "try Q; except on E: Exception do PrintLn(E.StackTrace); end;";
    // The innermost routine comes first. The last line belongs to the main program, which has no
    // name, so it starts with a space. Each position is that of the call, for example the Create
    // in P at column 36.
    const std::string expected = "P [line: 1, column: 36]\nQ [line: 2, column: 20]\n [line: 3, column: 5]\n";
    TJSScript s;
    s.Compile(tracing);
    EXPECT_EQ(NoCR(s.Interpret()), expected);
    // Packing changes names and layout, but the trace must still give the script's names and
    // positions.
    for (TzodCodeGenOptions options : {TzodCodeGenOptions(0), CodeGenOptions(cgoCodePacking)}) {
        js = s.Generate(options);
        EXPECT_TRUE(Contains(js, "$CallSites")) << js;
        // $Raise comes with the host's report setting; a script that merely reads StackTrace does
        // without it.
        EXPECT_FALSE(Contains(js, "$Raise(")) << js;
        EXPECT_EQ(RunJS(js), expected) << js;
    }
}

// ---------------------------------------------------------------------------
// What no corpus script can show: names left in an obfuscated program, code
// that smart linking keeps, built-in routines without JavaScript.

TEST(JSNames, AnObfuscatedProgramCarriesNoNameOfTheScript) {
    const char* source = R"(type TAccount = class
  Balance: Integer;
  procedure Deposit(amount: Integer); virtual;
  procedure Audit; virtual;
end;
type TSavings = class(TAccount)
  procedure Deposit(amount: Integer); override;
end;
procedure TAccount.Deposit(amount: Integer); begin Balance := Balance + amount; end;
procedure TAccount.Audit; begin PrintLn('audit'); end;
procedure TSavings.Deposit(amount: Integer); begin inherited Deposit(amount * 2); end;
type TKind = (kPlain, kSpecial);
function Describe(kind: TKind): Integer; begin Result := Ord(kind) + 1; end;
var account: TAccount := TSavings.Create;
account.Deposit(21);
PrintLn(account.Balance + Describe(kSpecial));)";
    TJSScript s;
    s.Compile(source, true);
    // Verbosity 2 makes the generator write comments that name the script's routines. The two
    // assertions that follow prove they are there, so that not finding them after renaming means
    // something.
    s.codeGen.Verbosity = 2;
    std::string plain = s.GenerateCode(CodeGenOptions(cgoEliminateUnused, cgoNoRTTI));
    ASSERT_TRUE(Contains(plain, "/// procedure TAccount.Deposit")) << "the comments name the script's routines\n"
                                                                     << plain;
    ASSERT_TRUE(Contains(plain, "// IGNORED: TAccount.Audit")) << plain;
    std::string obfuscated = s.GenerateCode(CodeGenOptions(cgoObfuscation, cgoEliminateUnused, cgoNoRTTI));
    // The names are searched for in the whole text, comments and strings included, and Audit must
    // not survive as the note about a removed method either.
    for (const char* name : {"Deposit", "Audit", "Describe", "Balance", "amount", "account", "TKind"})
        EXPECT_FALSE(Contains(obfuscated, name)) << name << " in\n" << obfuscated;
    EXPECT_FALSE(Contains(obfuscated, "///")) << obfuscated;
    // Deposit(21) reaches the override, which passes 42 on to the inherited method, and
    // Describe(kSpecial) is 1 + 1, so the sum is 44.
    EXPECT_EQ(RunJS(s.Generate(CodeGenOptions(cgoObfuscation, cgoEliminateUnused, cgoNoRTTI))), "44\n");
}

TEST(JSSmartLinking, FunctionsOfGlobalOperatorsAreKept) {
    const char* source = R"(type TMoney = record Cents: Integer; end;
function AddMoney(a, b: TMoney): TMoney; begin Result.Cents := a.Cents + b.Cents; end;
function Unused(a, b: TMoney): TMoney; begin Result.Cents := 0; end;
operator + (TMoney, TMoney): TMoney uses AddMoney;
var a, b: TMoney;
a.Cents := 150;
b.Cents := 275;
PrintLn((a + b).Cents);)";
    TJSScript s;
    s.Compile(source, true);
    std::string code = s.GenerateCode(cSmart);
    // No statement names AddMoney; its one link to the program is the operator declaration.
    // Removal has to count that link as a use, or a + b would call a function that is not there.
    EXPECT_TRUE(Contains(code, "function AddMoney(")) << code;
    EXPECT_FALSE(Contains(code, "function Unused(")) << code;
    ExpectSameOutput(source, "425\n");
}

TEST(JSBuiltins, RoutinesWithoutJavaScriptAreReportedWithTheirCall) {
    // The interpreter's host gives these; no page or Node.js program has them.
    TJSScript s;
    s.Compile("var n := 3;\nn := n + ParamCount;\nPrintLn(ParamStr(1));\nPrintLn(ParamStr(n));\n");
    s.Generate();
    // ParamStr is called twice and listed once, so the list holds routines and not calls.
    ASSERT_EQ(s.codeGen.MissingRoutines().size(), 2u) << "ParamCount and ParamStr, each once";
    TzodCompileMessageList msgs;
    EXPECT_TRUE(s.codeGen.ReportMissingRoutines(msgs));
    EXPECT_EQ(msgs.AllMessagesText().toUtf8(),
              "Syntax Error: \"ParamCount\" has no JavaScript implementation in this target [line: 2, column: 10]\r\n"
              "Syntax Error: \"ParamStr\" has no JavaScript implementation in this target [line: 3, column: 9]\r\n");
    s.codeGen.Clear();
    EXPECT_TRUE(s.codeGen.MissingRoutines().empty()) << "until the next generation";

    // Functions of the run-time library, inline or not, are no such routines.
    TJSScript lib;
    // With no routine claimed by the host, the library has to supply PrintLn itself, which the
    // check for its definition below relies on.
    lib.codeGen.HostRoutines.clear();
    lib.Compile("var s := Format('%d', [Length(IntToHex(255, 4))]);\nvar f := @IntToStr;\nPrintLn(f(2) + s);\n"
                "ShowMessage(InputBox('title', 'question', 'no window'));\n");
    lib.Generate();
    EXPECT_TRUE(lib.codeGen.MissingRoutines().empty());
    // Without inlining, built-in functions become calls to library routines, and these must be
    // found as well.
    std::string js = lib.Generate(CodeGenOptionBit(cgoNoInlineMagics));
    EXPECT_TRUE(lib.codeGen.MissingRoutines().empty());
    // The library's PrintLn writes to the standard output (a page's console).
    EXPECT_TRUE(Contains(js, "function PrintLn(s)")) << js;
    // IntToHex(255, 4) has four characters, so s is "4" and f(2) puts "2" before it. InputBox
    // returns its default text when there is no window, and ShowMessage prints it.
    EXPECT_EQ(RunJS(js), "24\nno window\n") << "a dialog without a window";
    // A host that defines it (the test shim) keeps its own.
    lib.codeGen.HostRoutines = {u"Print", u"PrintLn"};
    EXPECT_FALSE(Contains(lib.Generate(), "function PrintLn(s)"));
}
