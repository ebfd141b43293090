// Code metrics of small programs compiled with a symbol dictionary and a
// context map, as the build log prints them.
#include <gtest/gtest.h>

#include "zodMetrics.h"
#include "zodScriptTestUtils.h"

using namespace zod;
using namespace zod::scripttest;

namespace {

// One count serves both metrics, since each of them has to see the same functions; the two lines
// are the complete formatted texts.
struct MetricCase {
    const char* name;
    const char* program;
    int32_t count;
    const char* parameterLine;
    const char* lengthLine;
};

const MetricCase metricCases[] = {
    {"no script functions", "PrintLn('hi');\n", 0, "Parameter Count: Min: 0; Avg: 0; Max: 0",
     "Procedure Length: Min: 0; Avg: 0; Max: 0"},
    {"two zero three parameters",
     "procedure A(x, y: Integer); begin end;\n"
     "procedure B;\n"
     "begin\n"
     "end;\n"
     "function C(a, b, c: Integer): Integer;\n"
     "begin\n"
     "  Result := a;\n"
     "end;\n"
     "A(1, 2); B; C(1, 2, 3);\n",
     3, "Parameter Count: Min: 0; Avg: 1.667; Max: 3", "Procedure Length: Min: 1; Avg: 2; Max: 3"},
    {"zero parameters first",
     "procedure B; begin end;\n"
     "procedure A(x, y: Integer); begin end;\n",
     2, "Parameter Count: Min: 0; Avg: 1; Max: 2", "Procedure Length: Min: 1; Avg: 1; Max: 1"},
    {"one parameter each",
     "procedure A(x: Integer); begin end;\n"
     "procedure B(y: String); begin end;\n",
     2, "Parameter Count: Min: 1; Avg: 1; Max: 1", "Procedure Length: Min: 1; Avg: 1; Max: 1"},
    {"body from line 10 to 14",
     "\n\n\n\n\n\n\n\n"
     "procedure P;\n"
     "begin\n"
     "  PrintLn(1);\n"
     "  PrintLn(2);\n"
     "  PrintLn(3);\n"
     "end;\n",
     1, "Parameter Count: Min: 0; Avg: 0; Max: 0", "Procedure Length: Min: 5; Avg: 5; Max: 5"},
    {"forward declarations types and host functions",
     "type TProc = procedure(a, b, c, d: Integer);\n"
     "procedure F(a: Integer); forward;\n"
     "procedure F(a: Integer);\n"
     "begin\n"
     "  PrintLn(IntToStr(a));\n"
     "end;\n"
     "var p: TProc;\n"
     "F(1);\n",
     1, "Parameter Count: Min: 1; Avg: 1; Max: 1", "Procedure Length: Min: 3; Avg: 3; Max: 3"},
    {"methods",
     "type TFoo = class\n"
     "  procedure M(a: Integer);\n"
     "  function N: Integer;\n"
     "end;\n"
     "procedure TFoo.M(a: Integer);\n"
     "begin\n"
     "end;\n"
     "function TFoo.N: Integer; begin Result := 1; end;\n",
     2, "Parameter Count: Min: 0; Avg: 0.5; Max: 1", "Procedure Length: Min: 1; Avg: 1.5; Max: 2"},
};

class MetricsTest : public ::testing::TestWithParam<MetricCase> {};

TEST_P(MetricsTest, Lines) {
    const MetricCase& c = GetParam();
    TScript s;
    // Has to come before Compile, because the dictionary and the context map are filled during
    // compilation.
    s.host.Config().CompilerOptions |= CompilerOptions(coSymbolDictionary, coContextMap);
    s.Compile(c.program);
    ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages();
    // Fixes the decimal separator, so that averages such as 1.667 read the same on every machine.
    const TFormatSettings fs = TFormatSettings::Invariant();

    // The metric's name says "Parameters" while the printed line says "Parameter", so the two are
    // checked separately.
    RefPtr<IzodMetric> params = MakeRef<TzodParametersCountMetric>(s.prog.get());
    EXPECT_EQ(Utf8(params->Name()), "Parameters Count");
    EXPECT_EQ(params->Count(), c.count);
    EXPECT_EQ(Utf8(FormatMetric(cMetricsParameterCountFmt, *params, fs)), c.parameterLine);

    RefPtr<IzodMetric> lengths = MakeRef<TzodProcedureLengthMetric>(s.prog.get());
    EXPECT_EQ(Utf8(lengths->Name()), "Procedure Length");
    EXPECT_EQ(lengths->Count(), c.count);
    EXPECT_EQ(Utf8(FormatMetric(cMetricsProcedureLengthFmt, *lengths, fs)), c.lengthLine);
}

INSTANTIATE_TEST_SUITE_P(Programs, MetricsTest, ::testing::ValuesIn(metricCases), [](const auto& info) {
    std::string n;
    // GoogleTest accepts only letters, digits and underscores in these names and wants them
    // unique, so a new row's name should differ from the others and use just letters, digits and
    // spaces.
    for (const char* p = info.param.name; *p; ++p) n += *p == ' ' ? '_' : *p;
    return n;
});

// Without a dictionary nothing is measured; without a context map no
// lengths are taken, though the functions are counted.
TEST(MetricsTest, WithoutDictionaryOrContextMap) {
    const char* program = "procedure A(x: Integer); begin end;\n";
    TScript plain;
    plain.Compile(program);
    EXPECT_EQ(MakeRef<TzodParametersCountMetric>(plain.prog.get())->Count(), 0);

    TScript dictOnly;
    dictOnly.host.Config().CompilerOptions |= CompilerOptions(coSymbolDictionary);
    dictOnly.Compile(program);
    RefPtr<IzodMetric> lengths = MakeRef<TzodProcedureLengthMetric>(dictOnly.prog.get());
    EXPECT_EQ(lengths->Count(), 1);
    // With a context map the one-line body would give 1, as in the table above.
    EXPECT_EQ(lengths->Max(), 0);
}

} // namespace
