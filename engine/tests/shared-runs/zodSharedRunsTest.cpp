// One compiled program run by several executions on several threads at
// once. What a program's nodes make for themselves on first use (the steps
// of operator trees, the bodies call nodes look up) is made by whichever
// run comes first and must reach the others whole. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zodComp.h"

using namespace zod;

namespace {

const char16_t* cProgram = uR"(
function Cell(i, j: Integer): Integer;
begin
  Result := ((i + j) * (i + j + 1)) div 2 + i * 3 - j mod 5 + (i - j) * (j + 2) div 7 + 1;
end;

function Ratio(i, j: Integer): Float;
var
  d: Float;
begin
  d := (i + j) * (i + j + 1) div 2 + i + 1;
  Result := 1.0 / d;
end;

var s := 0;
var f := 0.0;
var i, j: Integer;
for i := 0 to 120 do
  for j := 0 to 40 do
  begin
    s := s + Cell(i, j) mod 1000 - (i * j + 3) mod (j + 1) * 2;
    f := f + Ratio(i, j);
  end;
PrintLn(s);
PrintLn(Format('%.9f', [f]));
)";

std::string RunOnce(IzodProgram* prog) {
    RefPtr<IzodProgramExecution> e = prog->CreateNewExecution();
    e->Execute(60000);
    return e->Result()->ToUTF8String();
}

} // namespace

TEST(SharedRuns, ProgramRunsOnFourThreadsAtOnce) {
    TDadadaVizAvador host;
    // The answer of a program of its own, run alone.
    RefPtr<IzodProgram> alone = host.Compile(UnicodeString(cProgram));
    ASSERT_FALSE(alone->Msgs().HasErrors()) << alone->Msgs().AllMessagesText().toUtf8();
    std::string expected = RunOnce(alone.get());
    ASSERT_NE(expected.find('\n'), std::string::npos);

    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(cProgram));
    ASSERT_FALSE(prog->Msgs().HasErrors());
    constexpr int cThreads = 4;
    std::vector<RefPtr<IzodProgramExecution>> runs;
    for (int t = 0; t < cThreads; ++t) runs.push_back(prog->CreateNewExecution());
    std::vector<std::thread> threads;
    for (auto& r : runs) threads.emplace_back([&r] { r->Execute(60000); });
    for (auto& t : threads) t.join();
    for (auto& r : runs) EXPECT_EQ(r->Result()->ToUTF8String(), expected);
}
