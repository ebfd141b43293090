// The run-time library index without a window: the shipped library indexed
// and read back, units that do not compile left out and named, a stop after
// the current unit, a failed save.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "Orvel.IDE.SymbolDatabase.h"
#include "Orvel.Tools.RTLIndex.h"
#include "OrvelTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::TempFolder;
using orveltest::readFile;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The shipped RTL files plus extra units (name -> source) the repository
// knows; a file listed without a source is one the repository lacks.
TRTLIndexBuild::TSettings Settings(const std::string& fileName, const std::map<std::string, std::string>& extra = {},
                                   const std::vector<std::string>& unknown = {}) {
    TRTLIndexBuild::TSettings s;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(ORVEL_RTL_DIR))
        if (entry.path().extension() == ".pas") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    s.UnitFiles = files;
    for (const auto& [name, source] : extra) s.UnitFiles.push_back("/lib/" + name + ".pas");
    for (const std::string& name : unknown) s.UnitFiles.push_back("/lib/" + name + ".pas");
    s.RepositorySource = [extra](const std::string& name, std::string& source) {
        if (auto it = extra.find(name); it != extra.end()) {
            source = it->second;
            return true;
        }
        fs::path file = fs::path(ORVEL_RTL_DIR) / (name + (fs::path(name).has_extension() ? "" : ".pas"));
        if (!fs::exists(file)) return false;
        source = readFile(file.string());
        return true;
    };
    s.FileName = fileName;
    return s;
}

size_t ShippedUnits() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(ORVEL_RTL_DIR)) n += entry.path().extension() == ".pas";
    return n;
}

const TZODSymbolDBRow* Find(const TZODSymbolDB& db, const std::string& name, int64_t kind,
                            std::optional<int64_t> owner = {}) {
    for (const TZODSymbolDBRow& r : db.Rows())
        if (r.Name == name && r.Kind == kind && (!owner || r.Owner == owner)) return &r;
    return nullptr;
}

} // namespace

TEST(RTLIndexBuild, ShippedLibraryIsIndexedWithTypesMethodsAndProperties) {
    TempFolder tmp;
    TRTLIndexBuild build(Settings(tmp / "rtldb.dbx"));
    std::vector<std::string> status, work;
    build.OnStatus = [&](const std::string& t) { status.push_back(t); };
    build.OnWork = [&](const std::string& t) { work.push_back(t); };
    TRTLIndexBuild::TResult result = build.Run();
    EXPECT_TRUE(result.Complete()) << result.Error << (result.LeftOut.empty() ? "" : result.LeftOut[0].second);
    EXPECT_EQ(result.UnitsIndexed, static_cast<int>(ShippedUnits()));
    EXPECT_EQ(status.front(), "Indexing RTL files...");
    EXPECT_THAT(status, Contains("Parsing OrvelCL.StdCtrls"));
    EXPECT_EQ(status.back(), "Storing index file...");
    EXPECT_THAT(work, Contains("Processing TOvButton"));
    EXPECT_THAT(work, Contains("Processing TOvButton.SetCaption"));
    EXPECT_THAT(work, Contains("Processing TOvButton.Caption"));

    TZODSymbolDB db;
    db.LoadFromFile(tmp / "rtldb.dbx");
    EXPECT_EQ(db.GetUnitNames().size(), ShippedUnits());
    const TZODSymbolDBRow* unit = Find(db, "OrvelCL.StdCtrls", dbkUnit);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->Owner, -1);
    const TZODSymbolDBRow* button = Find(db, "TOvButton", dbkType, unit->Id);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->Ancestor, "TOvControl");
    EXPECT_EQ(button->UnitName, "OrvelCL.StdCtrls");
    for (const char* type : {"TOvLabel", "TOvPanel", "TOvEditBox", "TOvCheckBox"})
        EXPECT_TRUE(Find(db, type, dbkType, unit->Id)) << type;
    const TZODSymbolDBRow* setCaption = Find(db, "SetCaption", dbkProcedure, button->Id);
    ASSERT_TRUE(setCaption);
    EXPECT_EQ(setCaption->Scope, dbsPrivate);
    const TZODSymbolDBRow* create = Find(db, "CreateElement", dbkFunction, button->Id);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->DataType, "JElement");
    EXPECT_EQ(create->Scope, dbsProtected);
    const TZODSymbolDBRow* caption = Find(db, "Caption", dbkProperty, button->Id);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->DataType, "String");
    EXPECT_EQ(caption->Reader, "FCaption");
    EXPECT_EQ(caption->Writer, "SetCaption()"); // as the scanner gives it
    EXPECT_EQ(caption->Scope, dbsPublished);
    EXPECT_EQ(db.GetClassesOfUnit("OrvelCL.StdCtrls").size(), 5u);
}

// A unit that does not compile, and one the uses clause cannot find (an
// error of the main module), are each left out and named; every other unit
// is indexed.
TEST(RTLIndexBuild, UnitsThatDoNotCompileAreLeftOutAndNamed) {
    TempFolder tmp;
    TRTLIndexBuild build(Settings(tmp / "rtldb.dbx",
                                  {{"GoodLib", "unit GoodLib;\ninterface\ntype TGood = class\n  procedure Run;\nend;\n"
                                               "implementation\nprocedure TGood.Run; begin end;\nend.\n"},
                                   {"BrokenLib", "unit BrokenLib;\ninterface\nprocedure P(;\nimplementation\nend.\n"}},
                                  {"GhostLib"}));
    TRTLIndexBuild::TResult result = build.Run();
    EXPECT_TRUE(result.Saved);
    EXPECT_TRUE(result.Error.empty()) << result.Error;
    std::vector<std::string> leftOut;
    for (const auto& [unit, why] : result.LeftOut) leftOut.push_back(unit);
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(leftOut, (std::vector<std::string>{"BrokenLib", "GhostLib"}));
    EXPECT_FALSE(result.Complete());
    TZODSymbolDB db;
    db.LoadFromFile(tmp / "rtldb.dbx");
    EXPECT_EQ(db.GetUnitNames().size(), ShippedUnits() + 1);
    EXPECT_TRUE(Find(db, "TGood", dbkType));
    EXPECT_EQ(db.GetUnitID("BrokenLib"), -1);
}

// A stop during the build ends after the current unit; the rows so far are
// saved and the result says it stopped.
TEST(RTLIndexBuild, AbortSavesTheRowsSoFar) {
    TempFolder tmp;
    TRTLIndexBuild build(Settings(tmp / "rtldb.dbx"));
    int parsed = 0;
    build.OnStatus = [&](const std::string& t) {
        if (t.rfind("Parsing ", 0) == 0 && ++parsed == 3) build.Abort();
    };
    TRTLIndexBuild::TResult result = build.Run();
    EXPECT_TRUE(result.Aborted);
    EXPECT_TRUE(result.Saved);
    EXPECT_EQ(result.UnitsIndexed, 3);
    TZODSymbolDB db;
    db.LoadFromFile(tmp / "rtldb.dbx");
    EXPECT_EQ(db.GetUnitNames().size(), 3u);
}

// On the worker: the events come from it and Wait returns once it ended.
TEST(RTLIndexBuild, WorkerReportsItsResult) {
    TempFolder tmp;
    TRTLIndexBuild build(Settings(tmp / "rtldb.dbx"));
    std::mutex lock;
    std::optional<TRTLIndexBuild::TResult> finished;
    build.OnFinished = [&](const TRTLIndexBuild::TResult& r) {
        std::lock_guard<std::mutex> guard(lock);
        finished = r;
    };
    build.Start();
    build.Wait();
    EXPECT_FALSE(build.Running());
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->Complete());
}

TEST(RTLIndexBuild, FailedSaveIsReportedAndNoUnitsSaveAnEmptyTable) {
    TempFolder tmp;
    orveltest::writeFile(tmp / "blocker", "");
    TRTLIndexBuild blocked(Settings(tmp / "blocker/rtldb.dbx"));
    TRTLIndexBuild::TResult result = blocked.Run();
    EXPECT_FALSE(result.Saved);
    EXPECT_FALSE(result.SaveError.empty());

    // No units at all: an empty database is saved.
    TRTLIndexBuild::TSettings none = Settings(tmp / "rtldb.dbx");
    none.UnitFiles.clear();
    TRTLIndexBuild empty(none);
    EXPECT_TRUE(empty.Run().Saved);
    TZODSymbolDB db;
    db.LoadFromFile(tmp / "rtldb.dbx");
    EXPECT_TRUE(db.Rows().empty());
}
