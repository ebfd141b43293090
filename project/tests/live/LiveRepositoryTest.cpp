// The source repositories of the RTL and Libraries folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "LiveTestSupport.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Repository.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orveltest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Checks how source files from the RTL and Libraries folders are loaded, looked up and kept
// current. The tests put files into the temporary folders first and then make a repository over
// one folder or over both. Changes on disk are applied when a test pumps ProcessMessages, or
// directly through FileChanged with an action number. Messages of the repositories gather in the
// fixture's list through site(), and lookups may run on other threads while changes are applied.
class Repository : public AppFoldersTest {
protected:
    std::string rtl(const std::string& name) { return data("RTL/" + name); }
    std::string lib(const std::string& name) { return data("Libraries/" + name); }
    std::vector<std::string> messages;
    TRepositorySite site() {
        return {[this](const std::string& text) { messages.push_back(text); }, {}};
    }
};

} // namespace

TEST_F(Repository, LooksUpUnitsByNameAndOtherFilesByNameWithExtension) {
    // Written before the repository is made, so these files test the first load and not the
    // watcher.
    writeFile(rtl("Sub/Unit1.pas"), "unit Unit1;");
    writeFile(rtl("defs.inc"), "{defs}");
    writeFile(rtl("app.js"), "var app;");
    writeFile(rtl("theme.css"), "body{}");
    writeFile(rtl(".hidden/Secret.pas"), "unit Secret;");
    TRTLRepository repository(site());
    // A unit answers to its bare name in either case, while other files need their extension, so
    // defs finds nothing. Unit1.pas is not a name GetSource knows, and Secret stays out because
    // its folder starts with a dot.
    struct TCase {
        const char* Name;
        bool Found;
    } cases[] = {{"unit1", true},   {"UNIT1", true}, {"defs.inc", true},  {"app.js", true},
                 {"theme.css", true}, {"Unit1.pas", false}, {"defs", false}, {"secret", false}};
    for (const TCase& c : cases) {
        std::string source;
        EXPECT_EQ(repository.GetSource(c.Name, source), c.Found) << c.Name;
    }
    // FindData also takes a unit's name with the extension, which GetSource refuses above.
    ASSERT_TRUE(repository.FindData("Unit1.pas"));
    EXPECT_EQ(repository.FindData("unit1")->FileName, rtl("Sub/Unit1.pas"));
    // The full path is compared without case as well.
    EXPECT_TRUE(repository.ContainsFile(rtl("SUB/UNIT1.PAS")));
    EXPECT_FALSE(repository.ContainsFile(rtl("Sub/Other.pas")));
    EXPECT_TRUE(repository.IsWatching());
    EXPECT_THAT(errorOf([&] { TCustomSourceCodeRepository(tmp / "nowhere"); }),
                HasSubstr("Repository folder " + tmp / "nowhere" + " does not exist"));
}

TEST_F(Repository, TheJoinedRepositoryAnswersTheRTLFirstAndMakesMissingFolders) {
    // The texts need not be Pascal, as the repository hands them out as they are.
    writeFile(rtl("Shared.pas"), "rtl copy");
    writeFile(lib("Shared.pas"), "library copy");
    writeFile(lib("Mine.pas"), "mine");
    TSourceCodeRepository repository(site());
    std::string source, file;
    EXPECT_TRUE(repository.GetSource("shared", source));
    EXPECT_EQ(source, "rtl copy");
    EXPECT_TRUE(repository.GetFileName("shared", file));
    EXPECT_EQ(file, rtl("Shared.pas"));
    EXPECT_EQ(repository.FindData("Shared.pas")->Source, "rtl copy");
    EXPECT_TRUE(repository.GetSource("mine", source));
    EXPECT_TRUE(repository.IsWatching(0) && repository.IsWatching(1));

    // A first start without the folders makes them.
    fs::remove_all(data("RTL"));
    fs::remove_all(data("Libraries"));
    TSourceCodeRepository fresh(site());
    EXPECT_TRUE(fs::is_directory(data("RTL")) && fs::is_directory(data("Libraries")));
    EXPECT_TRUE(fresh.RTL() && fresh.Library());
    // The list is shared by the repositories of this test, so neither of the two has reported
    // anything.
    EXPECT_TRUE(messages.empty());

    // A folder that cannot be made is reported; the other one still answers.
    fs::remove_all(data("Libraries"));
    // A plain file of that name keeps the folder from being made.
    writeFile(data("Libraries"), "a file in the way");
    writeFile(rtl("Only.pas"), "only");
    TSourceCodeRepository blocked(site());
    EXPECT_FALSE(blocked.Library());
    EXPECT_THAT(messages, ElementsAre("Repository folder " + data("Libraries") + " does not exist"));
    EXPECT_TRUE(blocked.GetSource("only", source));
    EXPECT_FALSE(blocked.GetSource("mine", source));
}

TEST_F(Repository, TheWatcherKeepsTheCopyCurrent) {
    writeFile(lib("Unit1.pas"), "old");
    TSourceCodeRepository repository(site());
    std::vector<std::string> changes;
    // The origin is put into the text, so one comparison covers file, folder and content.
    repository.OnChange = [&](TSourceCodeRepository&, const std::string& file, bool fromLibrary, const std::string& source) {
        changes.push_back(file + (fromLibrary ? " (library): " : " (rtl): ") + source);
    };
    auto pump = [&] { repository.ProcessMessages(); };
    std::string source;

    SaveTextFile(lib("Unit1.pas"), "new");
    ASSERT_TRUE(pumpUntil([&] { return !changes.empty(); }, pump));
    // Leaves time for a second report of the same save, which the exact list would reject.
    pumpFor(pump, std::chrono::milliseconds(100));
    EXPECT_THAT(changes, ElementsAre(lib("Unit1.pas") + " (library): new"));
    EXPECT_TRUE(repository.GetSource("unit1", source));
    EXPECT_EQ(source, "new");

    // A new unit is taken up, a new style sheet is not; a deleted file goes.
    writeFile(rtl("Fresh.pas"), "fresh");
    // Style sheets are taken in by the first load, as theme.css is above, but not when they turn
    // up later.
    writeFile(rtl("late.css"), "body{}");
    fs::remove(lib("Unit1.pas"));
    // The two changes lie in different folders and may arrive in either order, so the wait asks
    // for both.
    ASSERT_TRUE(pumpUntil([&] { return repository.GetSource("fresh", source) && !repository.GetSource("unit1", source); },
                          pump));
    pumpFor(pump, std::chrono::milliseconds(100));
    EXPECT_FALSE(repository.GetSource("late.css", source));

    // Disabled, the changes are applied but not forwarded.
    repository.Enabled = false;
    changes.clear();
    SaveTextFile(rtl("Fresh.pas"), "fresher");
    // Waits on the copy, since OnChange is expected to stay silent.
    ASSERT_TRUE(pumpUntil([&] { return repository.GetSource("fresh", source) && source == "fresher"; }, pump));
    EXPECT_TRUE(changes.empty());
}

TEST_F(Repository, AFileThatCannotBeReadAsksForARetryAndKeepsItsEntry) {
    writeFile(rtl("Busy.pas"), "first");
    TRTLRepository repository(site());
    // The repository has already read "first", so an entry exists that the failed read could
    // damage.
    fs::remove(rtl("Busy.pas"));
    fs::create_directories(rtl("Busy.pas")); // reading it fails as a locked file does
    bool retry = false;
    // Called directly, with no messages pumped, so the result comes from this one call.
    repository.FileChanged(rtl("Busy.pas"), retry, 3);
    EXPECT_TRUE(retry);
    std::string source;
    EXPECT_TRUE(repository.GetSource("busy", source));
    EXPECT_EQ(source, "first");
}

TEST_F(Repository, ReadsFromOtherThreadsWhileChangesAreApplied) {
    // Each version of a unit starts with v, so a reader can tell a whole text from an empty one.
    for (int i = 0; i < 20; ++i) writeFile(rtl("U" + std::to_string(i) + ".pas"), "v0");
    TSourceCodeRepository repository(site());
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            std::string source;
            while (!done) {
                for (int i = 0; i < 20; ++i) {
                    // A miss is no failure: between the removal and the addition below, a unit is
                    // absent for a moment.
                    if (repository.GetSource("u" + std::to_string(i), source)) {
                        EXPECT_EQ(source[0], 'v');
                    }
                    // The results are ignored; the calls are there to run against the changes.
                    repository.FindData("u" + std::to_string(i));
                    repository.ContainsFile(rtl("U0.pas"));
                }
                ++reads;
            }
        });
    // Changes, removals and additions on this thread, as the watcher delivers them.
    for (int round = 1; round <= 30; ++round) {
        bool retry = false;
        // Rounds 1 to 19 take units 1 to 19, round 20 takes unit 0, and rounds 21 to 30 take units
        // 1 to 10 again.
        int i = round % 20;
        writeFile(rtl("U" + std::to_string(i) + ".pas"), "v" + std::to_string(round));
        // Action 3 reloads the unit, 2 drops it though the file still exists, and 1 takes it in
        // again, so each round ends with the unit present.
        repository.RTL()->FileChanged(rtl("U" + std::to_string(i) + ".pas"), retry, 3);
        repository.RTL()->FileChanged(rtl("U" + std::to_string(i) + ".pas"), retry, 2);
        repository.RTL()->FileChanged(rtl("U" + std::to_string(i) + ".pas"), retry, 1);
        // The watcher's own reports of the write are applied here too, on the same thread as the
        // direct calls.
        repository.ProcessMessages();
    }
    pumpUntil([&] { return reads > 10; }, [] {});
    // Set before the joins, as the readers loop until they see it. They use locals of this test
    // and have to end before those go.
    done = true;
    for (std::thread& t : readers) t.join();
    // Repeated additions must not leave duplicates: the 20 units of the start are still 20.
    EXPECT_EQ(repository.RTL()->Count(), 20u);
}
