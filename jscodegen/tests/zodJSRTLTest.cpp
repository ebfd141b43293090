// The run-time library against the interpreter: every intrinsic function
// called with sample arguments (errors included), generated once with its
// inline forms and once with inlining of intrinsics off; node must print what
// the interpreter prints, line by line.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "zodJSRTL.h"
#include "zodJSRTLMagic.h"
#include "zodJSTestUtils.h"

using namespace zod;
using namespace zod::jstest;

namespace {

// One statement each that prints one line; s, t, i, j, k, f, v, w, b are
// variables of the script (so that calls are not folded to constants).
const char* const cSamples[] = {
    // Numbers
    "PrintLn(Odd(3)); ", "PrintLn(Odd(-4))", "PrintLn(Sin(f))", "PrintLn(Sinh(f))", "PrintLn(Cos(f))",
    "PrintLn(Cosh(f))", "PrintLn(Tan(f))", "PrintLn(Tanh(f))", "PrintLn(ArcSin(f / 2))", "PrintLn(ArcSinh(f))",
    "PrintLn(ArcCos(f / 2))", "PrintLn(ArcCosh(f + 1))", "PrintLn(ArcTan(f))", "PrintLn(ArcTan2(f, 2))",
    "PrintLn(ArcTanh(f / 2))", "PrintLn(Cotan(f))", "PrintLn(Hypot(3, 4))", "PrintLn(Factorial(i + 7))",
    "PrintLn(Factorial(20))", "PrintLn(Exp(f))", "PrintLn(Ln(f * 10))", "PrintLn(Log2(8))", "PrintLn(Log10(1000))",
    "PrintLn(LogN(3, 81))", "PrintLn(Power(2, 0.5))", "PrintLn(IntPower(2, i + 7))", "PrintLn(IntPower(2, -2))",
    "PrintLn(Sqr(i + 4))", "PrintLn(Sqr(f + 0.5))", "PrintLn(Sqrt(f + 1))", "PrintLn(Int(-2.75 * f))",
    "PrintLn(Frac(2.75 * f))", "PrintLn(Floor(-1.5 * f))", "PrintLn(Ceil(1.2 * f))", "PrintLn(Trunc(-1.7 * f))",
    "PrintLn(Round(2.5 * f))", "PrintLn(Round(-2.5 * f))", "PrintLn(Round(3.5 * f))", "PrintLn(Round(2.6 * f))",
    "PrintLn(Unsigned32(-i))", "PrintLn(DegToRad(180 * f))", "PrintLn(RadToDeg(f))", "PrintLn(Sign(-2.5 * f))",
    "PrintLn(Sign(i - 1))", "PrintLn(Sign(i + 6))", "PrintLn(Max(1.5, 2.5 * f))", "PrintLn(Max(i + 2, 4))",
    "PrintLn(Min(1.5, 2.5 * f))", "PrintLn(Min(i + 2, 4))", "PrintLn(Clamp(7.5 * f, 1, 2))",
    "PrintLn(Clamp(NaN, 1, 2))", "PrintLn(MaxInt())", "PrintLn(MaxInt(i + 2, 4))", "PrintLn(MinInt(i + 2, 4))",
    "PrintLn(ClampInt(10 * i, 1, 5))", "PrintLn(Pi)", "PrintLn(Infinity)", "PrintLn(NaN)", "PrintLn(IsNaN(NaN))",
    "PrintLn(IsInfinite(Infinity))", "PrintLn(IsFinite(f / 3))", "PrintLn(Gcd(12, 18 * i))",
    "PrintLn(Lcm(4, 6 * i))", "PrintLn(IsPrime(97 * i))", "PrintLn(LeastFactor(91 * i))",
    "DivMod(-17, 5 * i, j, k); PrintLn(IntToStr(j) + ' ' + IntToStr(k))",
    "SetRandSeed(42); PrintLn(Random)", "SetRandSeed(42); PrintLn(RandomInt(1000))",
    "SetRandSeed(7); PrintLn(RandG(1, 2))", "SetRandSeed(7); PrintLn(RandSeed)",
    "Randomize; PrintLn((Random >= 0) and (Random < 1))",
    // Text of numbers
    "PrintLn(Chr(64 + i))", "PrintLn(Length(Chr($1F600)))", "PrintLn(IntToStr(-42 * i))",
    "PrintLn(StrToInt('  -42'))", "PrintLn(StrToInt('$FF'))", "PrintLn(StrToInt('0x1f'))", "PrintLn(StrToInt(s))",
    "PrintLn(StrToInt(w + '12 '))", "PrintLn(StrToInt(w + '9223372036854775808'))", "PrintLn(StrToIntDef(s, 7))",
    "PrintLn(StrToInt(w + '-0'))", "PrintLn(StrToInt(w + '+7'))", "PrintLn(StrToIntDef(w + '-', 3))",
    "PrintLn(StrToIntDef(w + '12a', 3))", "PrintLn(StrToIntDef(w + '1 2', 3))", "PrintLn(StrToInt(w + '999999999999999'))",
    "PrintLn(StrToInt(w + '-99999999999999'))", "PrintLn(StrToInt(w + '0000000000000000012'))",
    "PrintLn(VarToIntDef('12', 0))", "PrintLn(IntToHex(255 * i, 4))", "PrintLn(IntToHex(-i, 2))",
    "PrintLn(IntToHex(255 * i, 1))", "PrintLn(IntToHex(255 * i, 0))", "PrintLn(IntToHex(255 * i, 2))",
    "PrintLn(IntToHex(-i, 16))", "PrintLn(HexToInt('ff'))", "PrintLn(HexToInt(s))", "PrintLn(HexToInt(w))",
    "PrintLn(HexToInt(w + '-1'))", "PrintLn(IntToBin(5 * i, 8))", "PrintLn('[' + IntToBin(0, 0) + ']')",
    "PrintLn(BoolToStr(b))", "PrintLn(StrToBool('yes'))", "PrintLn(StrToBool('no'))",
    "PrintLn(FloatToStr(0.1 * f + 0.2))", "PrintLn(FloatToStr(1e20 * f))", "PrintLn(FloatToStr(1.5e-7 * f))",
    "PrintLn(FloatToStr(2.5 * f, 2))", "PrintLn(FloatToStr(1234.5678 * f, -2))", "PrintLn(FloatToStr(f / 3, 99))",
    "PrintLn(FloatToStr(f, i))", "PrintLn(FloatToStr(NaN))", "PrintLn(StrToFloat('1.5e3'))",
    "PrintLn(StrToFloat(' 2.5 '))", "PrintLn(StrToFloat(w + '1,5'))", "PrintLn(StrToFloatDef(s, 1.5))",
    "PrintLn(VarToFloatDef('2.5', 0))", "PrintLn(StrToHtml('<a href=\"x\">&''</a>'))",
    // Format
    "PrintLn(Format('%d|%5s|%-5s|%.3f|%x|%e|%g|%n|%m|%u', [42 * i, 'ab', 'cd', 3.14159 * f, 255, 12345.678, 0.5, "
    "1234567.891, -2.5, -i]))",
    "PrintLn(Format('%d-%s', [i, s]))", "PrintLn(Format('%s', [i]))", "PrintLn(Format('%d %d', [i]))",
    "PrintLn(Format('%2:s %0:s %s', ['a', 'b', s]))", "PrintLn(Format('%% %s', [s]))", "PrintLn(Format('', [i]))",
    "PrintLn(Format('%.2f', [f]))", "PrintLn(Format('%5.1f|%-6d|%.4d|%*d', [f, i, i, 4, i]))",
    "PrintLn(Format(s + '%d', [i]))", "PrintLn(Format('50%', [i]))",
    // Strings
    "PrintLn(CharAt('abc', i + 1))", "PrintLn('[' + CharAt('abc', i + 4) + ']')",
    "t := 'abcdef'; Delete(t, i + 1, 2); PrintLn(t)", "t := 'abc'; Insert('XY', t, i + 1); PrintLn(t)",
    "t := 'abc'; SetLength(t, i + 4); PrintLn('[' + t + ']')", "PrintLn(Copy('abcdef', 2, 3))",
    "PrintLn(Copy('abcdef', 0, 2))", "PrintLn(Copy('abcdef', -1, 3))", "PrintLn('[' + Copy('abc', 2, -1) + ']')",
    "PrintLn(Copy('abcdef', i - 1, 2))", "PrintLn(Copy('abcdef', i + 1, 99))", "PrintLn(MidStr('abcdef', i + 1, 2))",
    "PrintLn(LeftStr('abc', i + 1))", "PrintLn('[' + LeftStr('abc', -i) + ']')", "PrintLn(RightStr('abc', i + 4))",
    "PrintLn(RightStr('abc', i + 1))", "PrintLn(SubStr('abcdef', i + 2))", "PrintLn(SubStr('abcdef', i - 1))",
    "PrintLn(SubString('abcdef', i + 1, 4))", "PrintLn('[' + SubString('abcdef', 4, i + 1) + ']')",
    "PrintLn(StrDeleteLeft('abcdef', i + 1))", "PrintLn(StrDeleteLeft('abc', -i))",
    "PrintLn(StrDeleteRight('abcdef', i + 1))", "PrintLn(StrReplace('aXbXc', 'X', '--'))",
    "PrintLn(StrAfter('a=b', '='))", "PrintLn(StrBefore('a=b', '='))", "PrintLn(ReverseString('abc'))",
    "PrintLn(LowerCase('ABC' + s))", "PrintLn(UpperCase('abc' + s))", "PrintLn(AnsiLowerCase('ÄB'))",
    "PrintLn(AnsiUpperCase('äb'))", "PrintLn('[' + TrimLeft('  a ') + ']')", "PrintLn('[' + TrimRight(' a  ') + ']')",
    "PrintLn('[' + Trim('  a  ') + ']')", "PrintLn('[' + Trim('abcdef', i, 2) + ']')", "PrintLn(Pos('b', 'abc'))",
    "PrintLn(Pos('', 'abc'))", "PrintLn(Pos(w, 'abc'))", "PrintLn(Pos(s, 'abc'))", "PrintLn(PosEx('b', 'abcb', 3))",
    "PrintLn(PosEx('b', 'abc', 0))", "PrintLn(PosEx('b', 'abcb', i + 2))", "PrintLn(PosEx('b', 'abc', i + 9))",
    "PrintLn(RevPos('b', 'abcb'))", "PrintLn(RevPos(w, 'abcb'))", "PrintLn(SameText('ABC', 'abc'))",
    "PrintLn(CompareText('abc', 'ABD'))", "PrintLn(AnsiCompareText('abc', 'ABD'))", "PrintLn(CompareStr('abc', 'abd'))",
    "PrintLn(CompareStr('ab', 'abc'))", "PrintLn(AnsiCompareStr('a', 'b'))", "PrintLn(StrMatches('abc', 'a*'))",
    "PrintLn(StrMatches('ABC', 'a?c'))", "PrintLn(StrMatches('a/b', 'a/*'))", "PrintLn(StrMatches('a'#10'b', 'a'#10'?'))",
    "PrintLn(StrMatches('x', '[a-z]'))", "PrintLn(StrMatches('x', '[!a-z]'))", "PrintLn(StrMatches('', ''))",
    "PrintLn(StrMatches(w, ''))", "PrintLn(StrMatches('a.b', 'a.b'))", "PrintLn(StrMatches('a+b', s + '*b'))",
    "PrintLn(StrMatches('a(b)', 'a(*)'))", "PrintLn(StrMatches('ab', '[a'))", "PrintLn(StrMatches('x]', '[]x]]'))",
    "PrintLn(IsDelimiter(',;', 'a,b', i + 1))", "PrintLn(LastDelimiter(',', 'a,b,c'))",
    "PrintLn(FindDelimiter(',', 'a,b,c', i + 2))", "PrintLn(StrBeginsWith('abc', 'ab'))",
    "PrintLn(StrBeginsWith('abc', ''))", "PrintLn(StrBeginsWith('abc', 'a'))", "PrintLn(StrBeginsWith('abc', s))",
    "PrintLn(StrEndsWith('abc', 'bc'))", "PrintLn(StrContains('abc', 'b'))", "PrintLn(StrContains('abc', w))",
    "PrintLn(QuotedStr('it''s'))", "PrintLn(QuotedStr('a\"b', '\"'))", "PrintLn(QuotedStr('ab', w))",
    "PrintLn(StringOfChar('ab', i + 2))", "PrintLn('[' + StringOfChar(w, 2) + ']')",
    "PrintLn(StringOfString('ab', i + 2))", "PrintLn('[' + DupeString('x', i - 1) + ']')",
    "PrintLn(Length(StrSplit('a,b,,c', ',')))", "PrintLn(Length(StrSplit(w, ',')))",
    "PrintLn(Length(StrSplit('abc', w)))", "PrintLn(StrJoin(StrSplit('a,b', ','), '-'))", "PrintLn(_('text'))",
    // Dates and times
    "PrintLn(EncodeDate(2014, 3, 4 + i))", "PrintLn(EncodeTime(8, 30, 15, 500 * i))",
    "PrintLn(DateTimeToStr(EncodeDate(2014, 3, 5) + EncodeTime(8, 30, 0, 0)))",
    "PrintLn(DateTimeToStr(EncodeDate(2014, 3, 4 + i)))", "PrintLn(DateToStr(EncodeDate(2014, 3, 5)))",
    "PrintLn(TimeToStr(EncodeTime(8, 30, 0, 0)))",
    "PrintLn(FormatDateTime('dddd d mmmm yyyy hh:nn:ss.zzz am/pm', EncodeDate(2014, 3, 4 + i) + EncodeTime(18, 5, "
    "9, 7)))",
    "PrintLn(FormatDateTime('ddd dd mmm yy h:n:s \"quoted\" a/p ampm', EncodeDate(2014, 3, 5) + EncodeTime(1, 2, 3, 4)))",
    "PrintLn(FormatDateTime('', EncodeDate(2014, 3, 4 + i)))", "PrintLn(FormatDateTime('c', NaN * f))",
    "PrintLn(DateToISO8601(EncodeDate(2014, 3, 4 + i)))",
    "PrintLn(DateTimeToISO8601(EncodeDate(2014, 3, 5) + EncodeTime(10, 20, 30 * i, 0)))",
    "PrintLn(DateTimeToISO8601(ISO8601ToDateTime('2015-03-01T10:20:30Z')))", "PrintLn(ISO8601ToDateTime(w + '2015x'))",
    "PrintLn(ISO8601ToDateTime('20150301T1020'))", "PrintLn(StrToDate('2014-03-05'))", "PrintLn(StrToDate(s))",
    "PrintLn(StrToDateDef(s, 1.5))", "PrintLn(StrToTime('10:20:30.5'))", "PrintLn(StrToTime('10 PM'))",
    "PrintLn(StrToTime(w + '25:00'))", "PrintLn(StrToTimeDef(s, 0.5))", "PrintLn(StrToDateTime('2014-03-05 10:20'))",
    "PrintLn(StrToDateTime(s))", "PrintLn(StrToDateTimeDef(s, 2))", "PrintLn(DayOfWeek(EncodeDate(2014, 3, 8 + i)))",
    "PrintLn(DayOfTheWeek(EncodeDate(2014, 3, 8 + i)))", "PrintLn(IsLeapYear(1900 * i))", "PrintLn(IsLeapYear(2000))",
    "PrintLn(DateTimeToISO8601(IncMonth(EncodeDate(2016, 1, 30 + i) + EncodeTime(10, 0, 0, 0), 1)))",
    "PrintLn(DateToISO8601(IncMonth(EncodeDate(2016, 1, 31), -13 * i)))",
    "DecodeDate(EncodeDate(2014, 3, 4 + i), i, j, k); PrintLn(IntToStr(i) + ' ' + IntToStr(j) + ' ' + IntToStr(k)); "
    "i := 1",
    "DecodeTime(EncodeTime(8, 30, 15, 500), i, j, k, k); PrintLn(IntToStr(i) + ' ' + IntToStr(j) + ' ' + "
    "IntToStr(k)); i := 1",
    "PrintLn(DateToISO8601(FirstDayOfYear(EncodeDate(2014, 7, 4))))",
    "PrintLn(DateToISO8601(FirstDayOfNextYear(EncodeDate(2014, 7, 4))))",
    "PrintLn(DateToISO8601(FirstDayOfMonth(EncodeDate(2014, 7, 4))))",
    "PrintLn(DateToISO8601(FirstDayOfNextMonth(EncodeDate(2014, 12, 4))))",
    "PrintLn(DateToISO8601(FirstDayOfWeek(EncodeDate(2014, 3, 9))))", "PrintLn(DayOfYear(EncodeDate(2016, 12, 31)))",
    "PrintLn(MonthOfYear(EncodeDate(2016, 12, 31)))", "PrintLn(DayOfMonth(EncodeDate(2016, 12, 31)))",
    "PrintLn(YearOf(EncodeDate(2016, 12, 31)))", "PrintLn(WeekNumber(EncodeDate(2016, 1, 1)))",
    "PrintLn(DateToWeekNumber(EncodeDate(2014, 12, 29)))", "PrintLn(YearOfWeek(EncodeDate(2016, 1, 1)))",
    "PrintLn(DateToYearOfWeek(EncodeDate(2014, 12, 29)))", "PrintLn(EncodeDate(2015, 2, 28 + i))",
    "PrintLn(EncodeTime(24 * i, 0, 0, 0))", "PrintLn(WeekNumber(Infinity * f))", "PrintLn(DateTimeToStr(NaN * f))",
    "PrintLn(Now > 40000)", "PrintLn(UTCDateTime > 40000)", "PrintLn(Date <= Now)", "PrintLn(Time < 1)",
    "Sleep(i); PrintLn('slept')", "PrintLn(YearOf(0) > 2000)",
    // Variants
    "PrintLn(VarType(v))", "PrintLn(VarIsEmpty(v))", "PrintLn(VarIsClear(v))", "v := 'abc'; PrintLn(VarType(v))",
    "v := 12; PrintLn(VarType(v))", "v := 2.5; PrintLn(VarType(v))", "v := True; PrintLn(VarType(v))",
    "v := Null; PrintLn(VarType(v))", "v := Null; PrintLn(VarIsNull(v))", "v := 2.5; PrintLn(VarToStr(v))",
    "v := Null; PrintLn('[' + VarToStr(v) + ']')", "v := 1; VarClear(v); PrintLn(VarIsEmpty(v))",
    "v := VarAsType('42', varInt64); PrintLn(v + 1)", "v := VarAsType(42, varString); PrintLn(v + '!')",
    "v := VarAsType('2.5', varDouble); PrintLn(v * 2)", "v := VarAsType('x', varInt64); PrintLn(v)",
    "PrintLn('[' + VarToStr(w) + ']')",
    // Global variables and queues
    "CleanupGlobalVars; PrintLn(WriteGlobalVar('t1', i))", "PrintLn(WriteGlobalVar('t1', i))",
    "PrintLn(WriteGlobalVar('t1', 1.0))", "PrintLn(WriteGlobalVar('t1', 'x', 100))", "PrintLn(ReadGlobalVar('t1'))",
    "PrintLn(ReadGlobalVarDef('none', 'def'))", "v := 'kept'; PrintLn(TryReadGlobalVar('none', v)); PrintLn(v)",
    "PrintLn(IncrementGlobalVar('n'))", "PrintLn(IncrementGlobalVar('n', 10 * i))", "PrintLn(DeleteGlobalVar('n'))",
    "PrintLn(DeleteGlobalVar('n'))", "PrintLn(Length(GlobalVarsNames('t*')))", "PrintLn(GlobalVarsNamesCommaText)",
    "WriteGlobalVar('t2', 2.5); WriteGlobalVar('t3', 'é'); WriteGlobalVar('t4', -70000); t := "
    "SaveGlobalVarsToString; CleanupGlobalVars; LoadGlobalVarsFromString(t); PrintLn(VarToStr(ReadGlobalVar('t2')) "
    "+ ReadGlobalVar('t3') + VarToStr(ReadGlobalVar('t4')) + VarToStr(ReadGlobalVar('t1')))",
    "LoadGlobalVarsFromString('GBF 2.0'#1#2); PrintLn('loaded')", "PrintLn(GlobalQueuePush('q', i))",
    "PrintLn(GlobalQueueInsert('q', 'first'))", "PrintLn(GlobalQueuePull('q', v)); PrintLn(v)",
    "PrintLn(GlobalQueuePop('q', v)); PrintLn(v)", "PrintLn(GlobalQueueLength('q'))",
    "CleanupGlobalQueues; PrintLn(GlobalQueueLength('q'))",
};

// Builds one script that runs the entries of cSamples in array order, sharing a single set of
// variables. Order matters: WriteGlobalVar('t1', i) comes before ReadGlobalVar('t1'), and
// DeleteGlobalVar('n') runs twice in a row to cover both a present and a deleted name. Put a new
// sample where the state it leaves behind does not disturb the ones after it. The numbers may
// shift freely, because the expected text comes from the interpreter and is not stored.
std::string SampleScript() {
    std::ostringstream out;
    // With i at 1 and f at 1.0 the samples are easy to work out by hand: Sqr(i + 4) is 25 and
    // IntPower(2, i + 7) is 256. A sample that overwrites i must set it back to 1, as the
    // DecodeDate and DecodeTime ones do, because later samples compute with it.
    out << "var s: String := 'x'; var t: String; var w: String; var i, j, k: Integer; var f: Float := 1.0;\n"
           "var v: Variant; var b: Boolean := True;\n"
           "i := 1;\n";
    int n = 0;
    for (const char* sample : cSamples) {
        // Print writes the number without ending the line, so the result or the error text follows
        // on the same line; the first sample prints "1: True". The number stands before the
        // sample's own code so that it is already out when the sample raises. The handler sits
        // around one sample, so an exception skips the rest of that sample and the script goes on
        // with the next. The semicolon after the sample is added here, which is why entries need
        // none at their end.
        out << "try Print('" << ++n << ": '); " << sample
            << "; except on E: Exception do PrintLn('error ' + E.Message); end;\n";
    }
    return out.str();
}

// Cuts the text at line feeds with std::getline. A final line feed adds no empty last entry, while
// an empty line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty
// vector. A carriage return would stay in the line and count as a difference.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares line by line instead of as one long string, so that a failure names the sample by the
// number at the start of its line. A sample with two PrintLn calls also makes a line without a
// number, which belongs to the numbered line before it. Failures are not fatal, so the caller goes
// on to its next comparison.
void ExpectSameLines(const std::string& expected, const std::string& actual, const char* what) {
    std::vector<std::string> e = SplitLines(expected), a = SplitLines(actual);
    // The longer of the two outputs sets the count, so lines missing at the end of either side are
    // reported too.
    size_t n = std::max(e.size(), a.size());
    int mismatches = 0;
    // Lines are paired by position, so one extra or lost line makes the following ones differ as
    // well. The limit of 20 keeps such a shift from flooding the log; the first mismatch reported
    // is the one to look at.
    for (size_t i = 0; i < n && mismatches < 20; ++i) {
        std::string el = i < e.size() ? e[i] : "<none>", al = i < a.size() ? a[i] : "<none>";
        if (el != al) {
            ADD_FAILURE() << what << ": interpreter \"" << el << "\", JavaScript \"" << al << "\"";
            ++mismatches;
        }
    }
}

} // namespace

// The same compiled script is generated twice and interpreted once, so the three runs differ only
// in how the intrinsics are carried out. To cover another intrinsic, add a statement to cSamples;
// no expected value has to be written. The runs take place at different moments, so samples that
// read the clock print a comparison such as Now > 40000 and not the time itself, and random
// samples set the seed first or print only a range test.
TEST(JSRuntimeLibrary, EveryIntrinsicAsTheInterpreter) {
    TJSScript s;
    s.Compile(SampleScript());
    std::string inlined = s.Generate();
    // With this option the intrinsics become calls into the run-time library, so library functions
    // that the inline forms would bypass are run as well.
    std::string calls = s.Generate(CodeGenOptions(cgoNoInlineMagics));
    std::string expected = Lf(s.Interpret());
    // The outputs are read back by position: out[0] belongs to the inlined program and out[1] to
    // the one with calls. Keep this order in step with the two comparisons below.
    std::vector<std::string> out = RunJSBatch({inlined, calls});
    ExpectSameLines(expected, out[0], "inline");
    ExpectSameLines(expected, out[1], "run-time calls");
}

// A constant mask becomes a regular-expression literal: whatever it holds,
// the literal is valid JavaScript.
TEST(JSRuntimeLibrary, ConstantMasksAreValidRegExpLiterals) {
    EXPECT_EQ(MaskToJSRegExp(u"a/*").toUtf8(), "/^a\\u{2f}[\\s\\S]*$/iu");
    EXPECT_EQ(MaskToJSRegExp(u"a\nb\r?").toUtf8(), "/^a\\u{a}b\\u{d}[\\s\\S]$/iu");
    // The "!" that negates a set in a mask turns into "^", and the ends of the range are written
    // as code points: a is 0x61 and c is 0x63, with the hyphen between them left as the range
    // sign. Two stars in a row match the same as one and give a single [\s\S]*.
    EXPECT_EQ(MaskToJSRegExp(u"[!a-c]**").toUtf8(), "/^[^\\u{61}-\\u{63}][\\s\\S]*$/iu");
    TJSScript s;
    s.Compile("var x := 'a/b'; PrintLn(StrMatches(x, 'a/*')); PrintLn(StrMatches(x, '*/'#10));");
    std::string js = s.Generate();
    EXPECT_EQ(RunJS(js), "True\nFalse\n") << js;
}

// Checks first how a format string is taken apart into text and specifiers, then what the
// generator makes of it: a plain format turns into string concatenation, while one with a width
// stays a call of Format.
TEST(JSRuntimeLibrary, FormatSplitting) {
    // The specifiers before the "%%" could be split on their own, yet the format as a whole counts
    // as not valid.
    TFormatSplitInfos a(u"%d items of %1:s, %s%%");
    ASSERT_FALSE(a.Valid); // "%%" is never split
    TFormatSplitInfos b(u"%d items of %1:s%");
    ASSERT_TRUE(b.Valid);
    // The four items are %d, " items of ", %1:s and the last "%". This has to be an ASSERT,
    // because the lines below index Items and would read past its end if there were fewer.
    ASSERT_EQ(b.Items.size(), 4u);
    EXPECT_EQ(b.Items[0].TypeChar, u'd');
    // %d has no index of its own and takes the first argument, 0. The "1:" in %1:s names argument
    // 1 outright, which is checked on Items[2]; Items[1] is the text between them.
    EXPECT_EQ(b.Items[0].ArgIndex, 0);
    EXPECT_EQ(b.Items[1].Text.toUtf8(), " items of ");
    EXPECT_EQ(b.Items[2].ArgIndex, 1);
    EXPECT_EQ(b.Items[3].Text.toUtf8(), "%"); // a "%" at the end is text
    TFormatSplitInfos c(u"%-5.2f");
    ASSERT_TRUE(c.Valid);
    // Masking with the three flags and comparing with the same three demands that they are all
    // set, while other bits in Flags are ignored. In "%-5.2f" the "-" gives cLeft, the 5 gives
    // cWidth and the ".2" gives cPrecision.
    EXPECT_EQ(c.Items[0].Flags & (TFormatSplitInfo::cLeft | TFormatSplitInfo::cWidth | TFormatSplitInfo::cPrecision),
              TFormatSplitInfo::cLeft | TFormatSplitInfo::cWidth | TFormatSplitInfo::cPrecision);
    TJSScript s;
    // The arguments are variables, so the generated text shows how each is converted: the integer
    // i needs toString(), while the string t is used as it is.
    s.Compile("var i := 3; var t := 'x'; PrintLn(Format('%d of %s', [i, t])); PrintLn(Format('%5d', [i]));");
    std::string code = Lf(s.GenerateCode());
    EXPECT_TRUE(Contains(code, "PrintLn((i.toString()+\" of \"+t))")) << code;
    // The width 5 means padding, which plain concatenation would lose. The text searched for stops
    // after the argument array, so whatever follows it in the call does not affect the check.
    EXPECT_TRUE(Contains(code, "Format(\"%5d\",[i]")) << code;
}

namespace {

// The interpreter's output, and node's for the program generated with each
// set of options.
void ExpectAsInterpreter(const std::string& source, std::initializer_list<TzodCodeGenOptions> options) {
    // Compiles the source once and uses that one script for both sides, so a difference can only
    // come from generating or running the JavaScript. The outputs are compared as whole strings,
    // which, unlike ExpectSameLines, also notices a missing line feed at the end. That suits short
    // scripts, where the full text is still readable in a failure.
    TJSScript s;
    s.Compile(source);
    std::vector<std::string> programs;
    // The programs are collected first and run in one batch; programs[i] and out[i] then belong to
    // the same set of options.
    for (TzodCodeGenOptions o : options) programs.push_back(s.Generate(o));
    std::string expected = Lf(s.Interpret());
    std::vector<std::string> out = RunJSBatch(programs);
    // EXPECT_EQ does not stop the loop, so the other sets of options are still compared after a
    // failure. The generated program is printed along with the mismatch.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], expected) << programs[i];
}

} // namespace

// Operands with side effects are evaluated once, as the interpreter
// evaluates them: Swap of elements, Copy of an array, "in" of a call; and
// multiplications by powers of two give the interpreter's products. The
// corpus runs the script with range checks; here they are off too.
TEST(JSRuntimeLibrary, OperandsEvaluatedOnce) {
    std::ifstream in(std::filesystem::path(ZOD_SCRIPTS_DIR) / "special_swap_once.pas");
    std::stringstream text;
    text << in.rdbuf();
    // If the script cannot be opened, the stream inserts nothing and the text stays empty. Without
    // this check an empty program could agree with the interpreter and the test would pass without
    // testing anything.
    ASSERT_FALSE(text.str().empty());
    // The 0 stands for no option set, so the script is generated once with the defaults and once
    // without range checks. Both programs must print the same as the interpreter, because the
    // order and number of evaluations may not depend on the checks.
    ExpectAsInterpreter(text.str(), {0, CodeGenOptions(cgoNoRangeChecking)});
}

// Variants in text: Unassigned is "", not "undefined".
TEST(JSRuntimeLibrary, VariantsInText) {
    // Left to itself, JavaScript would turn undefined + '8' into "undefined8", null into "null"
    // and true into "true", so the generated code has to convert variants before joining them. The
    // script goes through the places where that happens: assignment to a String, a variant on the
    // right or the left of "+", "+=", the String() cast and VarToStr. The numbers tell the lines
    // apart, and the brackets make an empty result visible.
    ExpectAsInterpreter(R"(var v: Variant;
var n: Variant := Null;
var b: Variant := True;
var f: Variant := 1.5;
var s: String;
s := v; PrintLn('1[' + s + ']');
s := n; PrintLn('2[' + s + ']');
s := b; PrintLn('3[' + s + ']');
PrintLn('4[' + v + ']');
PrintLn('5[' + n + ']');
PrintLn('6[' + b + ']');
PrintLn('7[' + f + ']');
PrintLn(v + '8');
PrintLn(b + '9');
s := 'a'; s += v; s += b; PrintLn(s);
PrintLn(String(v) + '|' + String(b));
PrintLn('[' + VarToStr(v) + VarToStr(n) + ']');
)",
                        {0});
}
