// Breakpointable lines of compiled programs.
#include "InsightFixture.h"
#include "zodDebugger.h"

using namespace zod;
using namespace orvel;
using namespace orvel::insighttest;

namespace {

// The index of a bit is its line number. A null set gives an empty list, so tests that care about
// the difference must compare the pointer itself.
std::vector<int32_t> FlaggedLines(const TLineBits* bits) {
    std::vector<int32_t> r;
    if (!bits) return r;
    for (size_t i = 0; i < bits->size(); ++i)
        if ((*bits)[i]) r.push_back(static_cast<int32_t>(i));
    return r;
}

// Checks which lines count as breakpointable and that a routine reachable by several paths is
// visited once. The numbers beside the source strings are the lines the expectations refer to, so
// inserting a line means renumbering them.
TEST(BreakpointableLines, BlocksOnlyAndRoutinesOnce) {
    TCompiled c;
    c.units["U"] = "unit U;\n"                     // 1
                   "interface\n"                   // 2
                   "type TFoo = class\n"           // 3
                   "  procedure Run;\n"            // 4
                   "end;\n"                        // 5
                   "procedure Free1;\n"            // 6
                   "implementation\n"              // 7
                   "procedure TFoo.Run;\n"         // 8
                   "begin\n"                       // 9
                   "  PrintLn('run');\n"           // 10
                   "end;\n"                        // 11
                   "procedure Free1;\n"            // 12
                   "begin\n"                       // 13
                   "  PrintLn('free');\n"          // 14
                   "end;\n"                        // 15
                   "end.\n";                       // 16
    c.Compile("uses U;\n"                          // 1
              "var i: Integer;\n"                  // 2
              "if i = 0 then\n"                    // 3
              "begin\n"                            // 4
              "  PrintLn('a');\n"                  // 5
              "end;\n"                             // 6
              "\n"                                 // 7
              "Free1;\n");                         // 8
    // Stops here on a compile error, since line checks on a broken program would only add
    // misleading failures.
    ASSERT_EQ(c.prog->Msgs().ErrorCount(), 0) << c.Messages();
    TzodBreakpointableLines lines(c.prog.get());

    // The checks look for single lines instead of comparing the whole list, so further flagged
    // lines would not fail the test.
    std::vector<int32_t> main = FlaggedLines(lines.GetSourceLines(u"*MainModule*"));
    EXPECT_NE(std::find(main.begin(), main.end(), 3), main.end());
    EXPECT_NE(std::find(main.begin(), main.end(), 5), main.end());
    EXPECT_NE(std::find(main.begin(), main.end(), 8), main.end());
    EXPECT_EQ(std::find(main.begin(), main.end(), 4), main.end()) << "a line holding only a block";
    EXPECT_EQ(std::find(main.begin(), main.end(), 7), main.end());
    // The text has eight lines and ends in a line break, which opens an empty ninth; with the
    // unused bit 0 that makes ten.
    EXPECT_EQ(lines.GetSourceLines(u"*MainModule*")->size(), 10u) << "9 lines and bit 0";

    std::vector<int32_t> unit = FlaggedLines(lines.GetSourceLines(u"U"));
    EXPECT_NE(std::find(unit.begin(), unit.end(), 10), unit.end());
    EXPECT_NE(std::find(unit.begin(), unit.end(), 14), unit.end());
    EXPECT_EQ(std::find(unit.begin(), unit.end(), 4), unit.end());
    EXPECT_EQ(lines.GetSourceLines(u"u"), nullptr) << "names are compared exactly";
    EXPECT_EQ(lines.GetSourceLines(u"Elsewhere"), nullptr);

    // TFoo.Run is reached from the unit's tables and from the class's members,
    // Free1 from the interface and the implementation: each body once.
    EXPECT_EQ(lines.VisitedCount(), 3) << "the main program and the two routines";
}

// A null program must be accepted by the constructor and give null for a lookup, not an empty set.
TEST(BreakpointableLines, NilProgramHasNoLines) {
    TzodBreakpointableLines lines(nullptr);
    EXPECT_EQ(lines.GetSourceLines(u"*MainModule*"), nullptr);
}

} // namespace
