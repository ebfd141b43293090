// Background compilation of the open project on its worker thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LiveTestSupport.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.BackgroundCompilation.h"
#include "Orvel.IDE.Project.h"

using namespace orvel;
using namespace orveltest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zod::IzodProgram;
using zod::RefPtr;

namespace {

// Sources of units the project does not hold; "Slow" waits at the gate.
class TestRepository : public ISourceCodeRepository {
public:
    bool GetSource(const std::string& name, std::string& source) const override {
        std::string lower = LowerCaseAscii(name);
        if (lower == "slow") {
            if (gate) gate->wait();
            source = "unit Slow; interface const SlowValue = 1; implementation end.";
            return true;
        }
        if (lower == "orvelcl.application") {
            source = "unit OrvelCL.Application; interface implementation end.";
            return true;
        }
        if (lower == "repounit") {
            source = "unit RepoUnit; interface const FromRepo = 'repo'; implementation end.";
            return true;
        }
        return false;
    }
    std::optional<TSourceCodeData> FindData(const std::string&) const override { return std::nullopt; }
    bool ContainsFile(const std::string&) const override { return false; }
    Gate* gate = nullptr;
};

// The messages of a program as one text.
std::string messagesOf(const RefPtr<IzodProgram>& program) {
    if (!program) return "(no program)";
    std::string text;
    for (int32_t i = 0; i < program->Msgs().Count(); ++i) text += program->Msgs().Msgs(i)->Text().toUtf8() + "\n";
    return text;
}

class Background : public ::testing::Test {
protected:
    void SetUp() override {
        project = std::make_unique<TIDEProject>();
        project->SetName("Demo");
        project->CreateProgramFile();
        setMain("PrintLn('hello');");
        compilation = std::make_unique<TIDEBackgroundCompilation>(TIDEBackgroundCompilationSite{
            [this] {
                return std::make_shared<TIDEProjectState>(project.get(), TIDEProjectStateSite{
                    [this] { return pages; }, {}, [this](const std::string& line) { lines.push_back(line); }});
            },
            &repository, [this] { return debounce; }, {}});
        compilation->OnCompiled = [this](TIDEBackgroundCompilation&, const RefPtr<IzodProgram>&) { ++compiled; };
    }
    void TearDown() override {
        if (gate) gate->open();
        compilation.reset();
    }
    void setMain(const std::string& source) { project->FindByType(pftProject)->SetSource(source); }
    TOrvelProjectFile& addUnit(const std::string& name, const std::string& source) {
        auto item = std::make_unique<TOrvelProjectFile>(*project, pftUnit);
        item->SetName(name);
        item->SetSource(source);
        TOrvelProjectFile& added = *item;
        project->Files.Add(std::move(item));
        return added;
    }
    RefPtr<IzodProgram> newest() {
        RefPtr<IzodProgram> program;
        EXPECT_EQ(compilation->WaitForNewest(program), TIDEBackgroundCompilation::TWaitResult::Ready);
        return program;
    }
    void blockNextCompile() {
        gate = std::make_unique<Gate>();
        repository.gate = gate.get();
        setMain("uses Slow; PrintLn(SlowValue);");
    }

    std::unique_ptr<TIDEProject> project;
    TestRepository repository;
    std::unique_ptr<Gate> gate;
    std::vector<std::pair<std::string, std::string>> pages;
    std::vector<std::string> lines;
    int debounce = 0;
    int compiled = 0;
    std::unique_ptr<TIDEBackgroundCompilation> compilation;
};

} // namespace

TEST_F(Background, ThreeRequestsAfterAResetStartAtMostTwoCompilesAndTheTimerTheRest) {
    debounce = 60 * 1000;
    compilation->Reset();
    for (int i = 0; i < 3; ++i) {
        compilation->RequestCompile(false);
        newest();
    }
    EXPECT_EQ(compilation->CompilesStarted(), 2u);
    EXPECT_TRUE(compilation->TimerRemaining().has_value());
    EXPECT_TRUE(compilation->Dirty());
    compilation->ProcessMessages();
    EXPECT_EQ(compilation->CompilesStarted(), 2u); // the timer is not due

    // A forced request (a "." typed) compiles at once.
    compilation->RequestCompile(true);
    newest();
    EXPECT_EQ(compilation->CompilesStarted(), 3u);

    // A due timer compiles from the owner's pass, which also tells OnCompiled.
    debounce = 0;
    compilation->RequestCompile(false);
    compilation->ProcessMessages();
    newest();
    EXPECT_EQ(compilation->CompilesStarted(), 4u);
    compilation->ProcessMessages();
    EXPECT_GE(compiled, 1);
}

TEST_F(Background, AWaitingReaderGetsTheNewestProgram) {
    RefPtr<IzodProgram> program;
    // Without wait and before any compile: a compile starts, no program yet.
    EXPECT_TRUE(compilation->GetResult(program, false));
    ASSERT_THAT(messagesOf(newest()), ::testing::Not(HasSubstr("Unknown name")));

    // The project changed: a waiting caller gets the program of the change.
    setMain("PrintLn(Missing);");
    compilation->RequestCompile(false); // dirty, after the two quick starts
    ASSERT_TRUE(compilation->GetResult(program, true));
    EXPECT_THAT(messagesOf(program), HasSubstr("Unknown name \"Missing\""));

    // A reader on another thread waiting through a compile gets that compile's program.
    setMain("uses RepoUnit; PrintLn(FromRepo + Missing2);");
    compilation->RequestCompile(true);
    std::string seen;
    std::thread reader([&] {
        RefPtr<IzodProgram> p;
        if (compilation->WaitForNewest(p) == TIDEBackgroundCompilation::TWaitResult::Ready) seen = messagesOf(p);
    });
    reader.join();
    EXPECT_THAT(seen, HasSubstr("Unknown name \"Missing2\""));
}

TEST_F(Background, TheSnapshotHoldsEverythingTheCompileReads) {
    addUnit("Unit1", "unit Unit1; interface const Name1 = {$I 'app:name'}; implementation {$I 'Unit1:impl'} end.");
    addUnit("UNIT1", "unit UNIT1; end."); // the same name in other case
    pages = {{"PageOnly", "unit PageOnly; interface const FromPage = 'page'; implementation end."}};
    project->Options.ConditionalDefines.Defines = "FROMSNAPSHOT";
    blockNextCompile();
    setMain("uses Unit1, PageOnly, Slow, Pseudo.CreateForms;\r\n{$IFNDEF FROMSNAPSHOT}PrintLn(NoDefine);{$ENDIF}\r\n"
            "PrintLn(Name1 + FromPage);");
    compilation->RequestCompile(true);
    ASSERT_TRUE(gate->reached());
    EXPECT_THAT(lines, ElementsAre("Project file UNIT1 is located several times!"));

    // While the worker waits, the project changes and then goes altogether:
    // the compile must not notice (a read of the live project would be a use
    // after free).
    setMain("this does not compile");
    project->Options.ConditionalDefines.Defines = "";
    project.reset();
    gate->open();
    std::string text = messagesOf(newest());
    EXPECT_THAT(text, ::testing::Not(HasSubstr("NoDefine")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Unknown name")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Syntax Error")));
    RefPtr<IzodProgram> program = compilation->LatestProgram();
    ASSERT_TRUE(program);
    EXPECT_EQ(program->Msgs().ErrorCount(), 0) << text;
}

TEST_F(Background, CancellingTheQueuedRequestWhileAnOlderRunsClearsBusy) {
    blockNextCompile();
    compilation->RequestCompile(true); // runs, waits at the gate
    ASSERT_TRUE(gate->reached());
    compilation->RequestCompile(true); // queued behind it
    EXPECT_TRUE(compilation->Busy());
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate->open();
    });
    compilation->Reset(); // cancels the queued one and stops the running one
    opener.join();
    EXPECT_FALSE(compilation->Busy());
    RefPtr<IzodProgram> program;
    EXPECT_EQ(compilation->WaitForNewest(program, 0), TIDEBackgroundCompilation::TWaitResult::Ready);
    EXPECT_EQ(compilation->StartCounter(), 2);
}

TEST_F(Background, ATimedOutWaitReportsTheTimeOutNotAStaleProgram) {
    compilation->RequestCompile(true);
    RefPtr<IzodProgram> previous = newest();
    ASSERT_TRUE(previous);
    blockNextCompile();
    compilation->RequestCompile(true);
    ASSERT_TRUE(gate->reached());

    RefPtr<IzodProgram> program;
    EXPECT_EQ(compilation->WaitForNewest(program, 20), TIDEBackgroundCompilation::TWaitResult::TimedOut);
    EXPECT_FALSE(program);
    // Code insight still reads the previous program meanwhile.
    EXPECT_EQ(compilation->LatestProgram().get(), previous.get());
    compilation->WaitMilliseconds = 20;
    EXPECT_FALSE(compilation->GetResult(program, true));
    EXPECT_FALSE(program);

    gate->open();
    EXPECT_NE(newest().get(), previous.get());
}

TEST_F(Background, AFailingCompileCompletesAndKeepsThePreviousProgram) {
    compilation->RequestCompile(true);
    RefPtr<IzodProgram> previous = newest();
    project->Files.Remove(project->FindByType(pftProject)); // no main program: the worker raises
    compilation->RequestCompile(true);
    EXPECT_EQ(newest().get(), previous.get());
    EXPECT_THAT(compilation->LastError(), HasSubstr("no main program"));
}
