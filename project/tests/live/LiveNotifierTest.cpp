// The directory notifier and the environment's folder watcher over it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "LiveTestSupport.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.FileChangeNotifier.h"
#include "zodDirectoryNotifier.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orveltest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// The reports of a notifier, taken on its thread.
struct Reports {
    // The notifier appends on its own thread while the test thread polls, so the callback, take
    // and takeUntil each hold this lock when they touch list.
    std::mutex lock;
    std::vector<std::pair<std::string, int>> list;
    // The callback keeps a bare pointer to this object, so a Reports must outlive its notifier.
    // The tests declare it first, and it is therefore destroyed last.
    zod::TzodFileNotifier::TChangedEvent event() {
        return [this](zod::TzodFileNotifier&, const std::string& name, int action) {
            std::lock_guard<std::mutex> guard(lock);
            list.emplace_back(name, action);
        };
    }
    // The result of pumpUntil is not looked at: a caller gets a copy of whatever has arrived, and
    // its matcher then shows what is absent. The pump is empty because no message queue stands
    // between the notifier and the list.
    std::vector<std::pair<std::string, int>> take(std::size_t atLeast) {
        pumpUntil([&] { std::lock_guard<std::mutex> g(lock); return list.size() >= atLeast; }, [] {});
        std::lock_guard<std::mutex> guard(lock);
        return list;
    }
    // Once the report arrived (the last change of a test).
    std::vector<std::pair<std::string, int>> takeUntil(const std::pair<std::string, int>& last) {
        // Waits for a known pair instead of a count, for tests where the number of reports before
        // it may vary. The lock is released between two polls so that the notifier can go on
        // appending.
        pumpUntil([&] {
            std::lock_guard<std::mutex> g(lock);
            return std::find(list.begin(), list.end(), last) != list.end();
        }, [] {});
        std::lock_guard<std::mutex> guard(lock);
        return list;
    }
};

} // namespace

TEST(DirectoryNotifier, ReportsAddsChangesRenamesAndRemovalsWithFullNames) {
    TempFolder tmp;
    fs::create_directories(tmp / "sub");
    Reports reports;
    // The sub folder is made before the notifier starts, so its creation is not among the expected
    // reports.
    zod::TzodFileNotifier notifier(tmp.path(), 1, reports.event());
    writeFile(tmp / "sub/a.pas", "x");
    fs::rename(tmp / "sub/a.pas", tmp / "b.pas");
    fs::remove(tmp / "b.pas");
    // Writing the new file gives 1 and then 3, the rename gives 4 for the old name and 5 for the
    // new one, and the removal gives 2: five reports, in the order of the changes.
    EXPECT_THAT(reports.take(5), ElementsAre(Pair(tmp / "sub/a.pas", 1), Pair(tmp / "sub/a.pas", 3),
                                             Pair(tmp / "sub/a.pas", 4), Pair(tmp / "b.pas", 5), Pair(tmp / "b.pas", 2)));
}

TEST(DirectoryNotifier, WatchesSubFoldersOnlyInModeOneAndPassesOverIgnoredPaths) {
    TempFolder tmp;
    fs::create_directories(tmp / "sub");
    fs::create_directories(tmp / "skip");
    Reports flat, deep;
    // Two notifiers watch the same folder at once, each with its own Reports, so the same writes
    // show the difference between the modes.
    zod::TzodFileNotifier folderOnly(tmp.path(), 0, flat.event());
    zod::TzodFileNotifier withSubFolders(tmp.path(), 1, deep.event(), {}, {"skip/"});
    writeFile(tmp / "sub/inner.pas", "x");
    writeFile(tmp / "skip/hidden.pas", "x");
    // A folder made while watching is watched, with what was put into it at once.
    fs::create_directories(tmp / "new");
    writeFile(tmp / "new/late.pas", "x");
    // Written last, and directly in the watched folder, so that both notifiers see it. Its change
    // report marks the point where the lists are taken; without it the checks for absent names
    // could pass on a list read too early.
    writeFile(tmp / "top.pas", "x");
    auto flatList = flat.takeUntil({tmp / "top.pas", 3});
    auto deepList = deep.takeUntil({tmp / "top.pas", 3});
    for (auto& [name, action] : flatList) EXPECT_EQ(name.find("/sub/"), std::string::npos) << name;
    EXPECT_THAT(flatList, ::testing::Contains(Pair(tmp / "top.pas", 1)));
    EXPECT_THAT(deepList, ::testing::Contains(Pair(tmp / "sub/inner.pas", 3)));
    // The file may be there before the new folder is being watched, yet its addition has to be
    // reported.
    EXPECT_THAT(deepList, ::testing::Contains(Pair(tmp / "new/late.pas", 1)));
    for (auto& [name, action] : deepList) EXPECT_EQ(name.find("hidden"), std::string::npos) << name;
}

TEST(DirectoryNotifier, AMissingFolderRaisesAndStopEndsTheThreadAmidChanges) {
    EXPECT_THAT(errorOf([] { zod::TzodFileNotifier("/nonexistent/folder", 1, {}); }), ::testing::StartsWith("EOSError"));

    // Destroyed while changes pour in: the thread ends before the buffers go
    // (the sanitizers see any late use).
    TempFolder tmp;
    // Both flags are shared between threads: the notifier's thread counts in seen, and the
    // writer's loop reads writing.
    std::atomic<int> seen{0};
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // The names repeat after 50 files: i = 50 writes f0.pas again, so the folder stops growing
        // while the changes go on.
        for (int i = 0; writing; ++i) writeFile(tmp / ("f" + std::to_string(i % 50) + ".pas"), "x");
    });
    for (int round = 0; round < 5; ++round) {
        zod::TzodFileNotifier notifier(tmp.path(), 1, [&](zod::TzodFileNotifier&, const std::string&, int) { ++seen; });
        // The count carries over from round to round: round 3 waits for a total above 30, not for
        // 30 new reports.
        pumpUntil([&] { return seen > round * 10; }, [] {});
        notifier.Stop();
        EXPECT_FALSE(notifier.Active());
        // Read after Stop returned, while the writer is still busy. A late report would raise seen
        // above this value during the sleep.
        int after = seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(seen, after); // nothing is reported once Stop returned
    }
    // The flag has to be cleared before the join, or the writer's loop would not end. The join has
    // to come before the end of the test, since destroying a running std::thread terminates the
    // program.
    writing = false;
    writer.join();
}

TEST(FileChangeNotifier, AnEditIsDeliveredOncePerEffectiveChangeOnTheOwnersThread) {
    TempFolder tmp;
    writeFile(tmp / "unit.pas", "one");
    TFileChangeNotifier watcher;
    std::vector<std::pair<std::string, int>> delivered;
    std::thread::id owner = std::this_thread::get_id();
    watcher.OnFileChange = [&](TFileChangeNotifier&, const std::string& name, bool&, int action) {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        // Names with .tmp are left out so that a temporary copy made by a save cannot upset the
        // exact lists below.
        if (name.find(".tmp") == std::string::npos) delivered.emplace_back(name, action);
    };
    std::atomic<int> posted{0};
    watcher.OnPosted = [&] { ++posted; };
    ASSERT_TRUE(watcher.StartWatching(tmp.path(), true));
    auto pump = [&] { watcher.ProcessMessages(); };

    // Written in place in several pieces, then touched without a change of time.
    {
        std::ofstream out(tmp / "unit.pas", std::ios::binary | std::ios::trunc);
        // Each flush hands its piece to the system separately, so the file changes several times,
        // yet one delivery is expected.
        for (int i = 0; i < 5; ++i) out << "line " << i << "\n" << std::flush;
    }
    fs::permissions(tmp / "unit.pas", fs::perms::owner_all | fs::perms::group_read);
    ASSERT_TRUE(pumpUntil([&] { return !delivered.empty(); }, pump));
    // Pumping on after the first delivery gives a surplus one the time to show up.
    pumpFor(pump, std::chrono::milliseconds(200));
    EXPECT_THAT(delivered, ElementsAre(Pair(tmp / "unit.pas", 3)));
    EXPECT_GT(posted.load(), 0);

    // Saved by renaming a new copy over it: one more.
    SaveTextFile(tmp / "unit.pas", "two");
    ASSERT_TRUE(pumpUntil([&] { return delivered.size() == 2; }, pump));
    pumpFor(pump, std::chrono::milliseconds(100));
    // A save by rename arrives as action 5 on the final name, not as another 3.
    EXPECT_THAT(delivered, ElementsAre(Pair(tmp / "unit.pas", 3), Pair(tmp / "unit.pas", 5)));

    // A removal reaches the callback though the file is gone.
    fs::remove(tmp / "unit.pas");
    ASSERT_TRUE(pumpUntil([&] { return delivered.size() == 3; }, pump));
    EXPECT_EQ(delivered.back(), std::make_pair(tmp / "unit.pas", 2));

    // A missing folder gives false here, where the directory notifier raises.
    EXPECT_FALSE(TFileChangeNotifier().StartWatching(tmp / "missing", true));
}

TEST(FileChangeNotifier, APersistentReadErrorStopsTheRetriesAndIsReported) {
    TempFolder tmp;
    TFileChangeNotifier watcher;
    watcher.MaxRetries = 3;
    watcher.RetryDelayMilliseconds = 1;
    // No call number equals -1, so at first each delivery asks for a retry.
    int calls = 0, succeedAt = -1;
    watcher.OnFileChange = [&](TFileChangeNotifier&, const std::string& name, bool& retry, int action) {
        // The addition of the file comes here too, with action 1. It leaves retry as it was and is
        // not counted.
        if (name != tmp / "locked.pas" || action != 3) return;
        ++calls;
        retry = calls != succeedAt;
    };
    std::vector<std::string> errors;
    watcher.OnError = [&](const std::string& file, const std::string& message) { errors.push_back(file + ": " + message); };
    ASSERT_TRUE(watcher.StartWatching(tmp.path(), false));
    auto pump = [&] { watcher.ProcessMessages(); };

    writeFile(tmp / "locked.pas", "x");
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }, pump));
    // The pause is long against the retry delay of 1 ms, so a retry beyond the limit would still
    // be counted.
    pumpFor(pump, std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 1 + 3); // the delivery and its three retries, then no more
    EXPECT_THAT(errors, ElementsAre(tmp / "locked.pas" + ": The file " + tmp / "locked.pas" +
                                    " could not be read after 3 attempts"));

    // A file busy for a moment is delivered again until it reads.
    calls = 0;
    // Set before the write that triggers the delivery. Call 1 sets retry to true and call 2 sets
    // it to false, which stays within the three retries, so no error is due.
    succeedAt = 2;
    errors.clear();
    {
        std::ofstream out(tmp / "locked.pas", std::ios::app);
        out << "y";
    }
    ASSERT_TRUE(pumpUntil([&] { return calls == 2; }, pump));
    pumpFor(pump, std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 2);
    EXPECT_THAT(errors, IsEmpty());
}
