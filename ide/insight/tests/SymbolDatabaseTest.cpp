// The run-time library's symbol database: built from the scanner's model,
// written, loaded back and queried; damaged and missing files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "InsightFixture.h"
#include "Orvel.IDE.SymbolDatabase.h"

using namespace orvel;
using namespace orvel::insighttest;
namespace fs = std::filesystem;

namespace {

// Adds a scratch directory to the compiled fixture project. The process id in its name keeps test
// processes that run side by side from sharing files.
class SymbolDatabaseTest : public InsightFixture {
protected:
    void SetUp() override {
        InsightFixture::SetUp();
        dir = fs::temp_directory_path() / ("orvel-symdb-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        file = (dir / "rtldb.dbx").string();
    }
    // Runs after a fatal assertion too, so a failed test leaves no directory behind.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string file;
};

TEST_F(SymbolDatabaseTest, WrittenAndLoadedKeepsRowsOrderAndOwners) {
    // The rows are built through plain pointers to these two lists, so both must outlive the call
    // of BuildSymbolDBRows.
    TIDEScanStructuredTypes unitA, second;
    ASSERT_TRUE(ScanUnitTypes(Prog(), "UnitA", unitA));
    // A second unit with a class of the same name and one with an apostrophe.
    auto dup = std::make_unique<TIDEScanClass>();
    // The same class name in two units makes the checks below tell rows apart by unit, not by name
    // alone.
    dup->Name = "TFoo";
    second.push_back(std::move(dup));
    std::vector<TZODSymbolDBRow> rows = BuildSymbolDBRows({{"UnitA", &unitA}, {"O'Brien.Unit", &second}});
    SaveSymbolDB(file, rows);

    TZODSymbolDB db;
    // Before a load the object is inactive, and queries answer with empty results instead of
    // raising.
    EXPECT_FALSE(db.IsActive());
    EXPECT_TRUE(db.GetClassesOfUnit("UnitA").empty());
    // The blanks around the name are trimmed, as the FileName check shows.
    db.LoadFromFile("  " + file + " ");
    ASSERT_TRUE(db.IsActive());
    EXPECT_EQ(db.FileName(), file);

    // Fatal, since the loop indexes the loaded rows by the count of the written ones.
    ASSERT_EQ(db.Rows().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const TZODSymbolDBRow& r = db.Rows()[i];
        EXPECT_EQ(r.Id, rows[i].Id);
        EXPECT_EQ(r.Owner, rows[i].Owner);
        EXPECT_EQ(r.Name, rows[i].Name);
        EXPECT_EQ(r.Kind, rows[i].Kind);
        EXPECT_EQ(r.Scope, rows[i].Scope);
        EXPECT_EQ(r.Reader, rows[i].Reader);
    }
    // Unit row, then each type followed by its methods, then its properties.
    const auto& loaded = db.Rows();
    EXPECT_EQ(loaded[0].Kind, dbkUnit);
    EXPECT_EQ(loaded[0].Owner, -1);
    EXPECT_FALSE(loaded[0].Scope.has_value());
    // -1 is also the owner of a unit row, so a failed search must stop the test before members are
    // collected by owner.
    int64_t fooId = -1;
    for (const auto& r : loaded)
        if (r.Name == "TFoo" && r.UnitName == "UnitA") fooId = r.Id;
    ASSERT_NE(fooId, -1);
    std::vector<std::string> fooMembers;
    for (const auto& r : loaded)
        if (r.Owner == fooId) fooMembers.push_back(*r.Name + ":" + std::to_string(*r.Kind) + ":" + std::to_string(*r.Scope));
    // Each entry reads name:kind:scope in stored order. The overloads of Go keep a row each, and
    // the field FSecret has none: methods and properties alone are listed under the type.
    EXPECT_EQ(fooMembers, (std::vector<std::string>{
                              "Hidden:47806:47617", "Make:51966:52481", "Prot:47806:52481", "Run:47806:52481",
                              "Walk:47806:52481", "Go:47806:52481", "Go:47806:52481", "GetValue:51966:52481",
                              "Value:65197:52481", "Secret:65197:52481"}));
    for (const auto& r : loaded)
        if (r.Kind == dbkType) {
            // A type's owner is the row of its unit; UnitA is written first and has the id 1.
            EXPECT_EQ(r.Scope, dbsPrivate);
            EXPECT_EQ(r.Owner, r.UnitName == "UnitA" ? 1 : db.GetUnitID("O'Brien.Unit"));
        }

    // Unit names are found whatever their case; a blank or unknown name answers -1.
    EXPECT_EQ(db.GetUnitID("unita"), 1);
    EXPECT_GT(db.GetUnitID("o'brien.unit"), 1);
    EXPECT_EQ(db.GetUnitID("  "), -1);
    EXPECT_EQ(db.GetUnitID("Missing"), -1);
    EXPECT_EQ(db.GetUnitNames(), (std::vector<std::string>{"UnitA", "O'Brien.Unit"}));
    EXPECT_EQ(db.GetClassesOfUnit("UnitA"), (std::vector<std::string>{"TBase", "TFoo", "TRec", "IShape"}));
    EXPECT_TRUE(db.GetClassesOfUnit("Missing").empty());
    // The second TFoo is not repeated, and the order is that of the rows, not the alphabet.
    EXPECT_EQ(db.GetClassNames(), (std::vector<std::string>{"TBase", "TFoo", "TRec", "IShape"}));
    std::string unit;
    db.GetUnitOfClass(" tbase ", unit);
    EXPECT_EQ(unit, "UnitA");

    // Closing drops the rows as well: a unit found a moment ago now answers -1.
    db.Close();
    EXPECT_FALSE(db.IsActive());
    EXPECT_EQ(db.FileName(), "");
    EXPECT_EQ(db.GetUnitID("UnitA"), -1);
}

TEST_F(SymbolDatabaseTest, BadFilesLeaveTheObjectClosed) {
    TZODSymbolDB db;
    // A name of blanks alone is refused with its own message, without the "Failed to load table:"
    // prefix. FAIL returns from the test, so the handler does not swallow it.
    try {
        db.LoadFromFile("   ");
        FAIL();
    } catch (const zod::Exception& e) {
        EXPECT_EQ(e.Message().toUtf8(), "Error: Invalid Filename");
    }

    // A loaded file, then a damaged one: the object ends closed with its default layout.
    SaveSymbolDB(file, BuildSymbolDBRows({{"UnitA", nullptr}}));
    // Starting from an active object shows that a failed load also discards what was loaded
    // before.
    db.LoadFromFile(file);
    ASSERT_TRUE(db.IsActive());
    EXPECT_EQ(db.Fields().size(), 10u);
    std::string damaged = (dir / "damaged.dbx").string();
    {
        // The inner block closes the stream, so the text is on disk before the load reads it.
        std::ofstream out(damaged, std::ios::binary);
        out << "this is not a table of symbols, just text that happens to be long enough to matter";
    }
    for (const std::string& bad : {damaged, (dir / "missing.dbx").string()}) {
        try {
            db.LoadFromFile(bad);
            FAIL() << bad;
        } catch (const zod::Exception& e) {
            std::string m = e.Message().toUtf8();
            EXPECT_EQ(m.rfind("Failed to load table:", 0), 0u) << m;
            EXPECT_GT(m.size(), std::string("Failed to load table:").size());
            // The detail follows the colon directly, with no blank between.
            EXPECT_NE(m[std::string("Failed to load table:").size()], ' ');
        }
        EXPECT_FALSE(db.IsActive());
        EXPECT_EQ(db.FileName(), "");
        // The layout read from the good file must not linger after the failure.
        EXPECT_EQ(db.Fields().size(), TZODSymbolDB::DefaultLayout().size());
        EXPECT_TRUE(db.GetUnitNames().empty());
    }
    EXPECT_FALSE(fs::exists(dir / "missing.dbx")) << "loading never creates a file";
}

} // namespace
