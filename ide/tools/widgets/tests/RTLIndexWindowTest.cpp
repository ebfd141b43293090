// The "Building RTL index" window driven offscreen through the main window:
// the first start builds the index and the symbol database reads it, the
// next start does not show the window, a library unit that does not compile
// is named and left out, and closing the window stops the build.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "Orvel.Window.RTLIndex.h"
#include "ToolsWindowTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::MenuRow;
using orveltest::TShownToolsWindow;
using orveltest::writeFile;

namespace {

size_t ShippedUnits() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(std::string(ORVEL_SHIPPED_DIR) + "/RTL"))
        n += entry.path().extension() == ".pas";
    return n;
}

class RTLIndexWindowTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
    int shown = 0;

    // Every index window runs; inWindow gets it before it shows.
    void RunIndexWindows(std::function<void(TfrmRTLIndex&)> inWindow = {}) {
        prompt.OnDialog = [this, inWindow](IModalDialog& dialog) -> int {
            auto* index = dynamic_cast<TfrmRTLIndex*>(&dialog);
            if (!index) return mrCancel;
            ++shown;
            if (inWindow) inWindow(*index);
            int result = dialog.ExecuteModal();
            EXPECT_FALSE(index->Building());
            return result;
        };
    }
};

} // namespace

TEST_F(RTLIndexWindowTest, FirstStartBuildsTheIndexAndTheNextStartLoadsIt) {
    RunIndexWindows([](TfrmRTLIndex& index) {
        EXPECT_EQ(index.windowTitle(), "Building RTL index");
        EXPECT_EQ(index.LabelStatus()->text(), "Indexing RTL files...");
        EXPECT_TRUE(index.LabelWork()->text().isEmpty());
    });
    {
        TShownToolsWindow first(prompt, log);
        EXPECT_EQ(shown, 1);
        ASSERT_TRUE(fs::exists(data("rtldb.dbx")));
        TZODSymbolDB& db = first.globals.SymbolDatabase();
        ASSERT_TRUE(db.IsActive());
        EXPECT_EQ(db.GetUnitNames().size(), ShippedUnits());
        std::string unit;
        db.GetUnitOfClass("TOvButton", unit);
        EXPECT_EQ(unit, "OrvelCL.StdCtrls");
        EXPECT_EQ(prompt.Messages.size(), 0u) << prompt.Messages.front().Text;

        // The command has its row and picture in the Tools menu.
        QAction* row = MenuRow(first.window, "&Tools", "Rebuild RTL index");
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->icon().isNull());
        first.window.Main().FormActions.UpdateAll();
        EXPECT_TRUE(first.window.Main().Action("ActionToolsIndexDB").Enabled());
    }
    TShownToolsWindow second(prompt, log);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(second.globals.SymbolDatabase().IsActive());
}

// A library that does not compile: the window stays open naming it, OK
// loads the index of every other unit.
TEST_F(RTLIndexWindowTest, RebuildNamesTheUnitItLeftOut) {
    TShownToolsWindow shownWindow(prompt, log);
    writeFile(data("Libraries/Broken/BrokenLib.pas"), "unit BrokenLib;\ninterface\nprocedure P(;\nimplementation\nend.\n");
    writeFile(data("Libraries/GoodLib.pas"),
              "unit GoodLib;\ninterface\ntype TGood = class\n  procedure Run;\nend;\nimplementation\n"
              "procedure TGood.Run; begin end;\nend.\n");
    // Let the library's watcher see the new files.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::string s;
            shownWindow.globals.Repository().ProcessMessages();
            return shownWindow.globals.Repository().GetSource("GoodLib", s) &&
                   shownWindow.globals.Repository().GetSource("BrokenLib", s);
        }(),
        10000);
    QString problems;
    bool stayed = false;
    RunIndexWindows([&](TfrmRTLIndex& index) {
        index.CloseWhenDone = false;
        index.OnFinished = [&index, &problems, &stayed](const TRTLIndexBuild::TResult&) {
            problems = index.Problems();
            QTimer::singleShot(200, &index, [&index, &stayed] {
                stayed = index.isVisible() && index.ButtonClose()->isVisible();
                index.ButtonClose()->click();
            });
        };
    });
    ASSERT_TRUE(shownWindow.window.Main().Action("ActionToolsIndexDB").Execute());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(problems.contains("BrokenLib")) << problems.toStdString();
    EXPECT_FALSE(problems.contains("GoodLib")) << problems.toStdString();
    TZODSymbolDB& db = shownWindow.globals.SymbolDatabase();
    ASSERT_TRUE(db.IsActive());
    EXPECT_EQ(db.GetUnitNames().size(), ShippedUnits() + 1);
    EXPECT_EQ(db.GetUnitID("BrokenLib"), -1);
    EXPECT_NE(db.GetUnitID("GoodLib"), -1);

    // Without a user the window closes by itself and the problem is a message.
    RunIndexWindows();
    ASSERT_TRUE(shownWindow.window.Main().Action("ActionToolsIndexDB").Execute());
    EXPECT_EQ(shown, 2);
    ASSERT_FALSE(prompt.Messages.empty());
    EXPECT_NE(prompt.Messages.back().Text.find("BrokenLib"), std::string::npos);
}

// Closing the window during the build stops it after the current unit; the
// rows so far are saved and loaded.
TEST_F(RTLIndexWindowTest, ClosingStopsTheBuildAndKeepsTheRowsSoFar) {
    TShownToolsWindow shownWindow(prompt, log);
    RunIndexWindows([](TfrmRTLIndex& index) {
        index.CloseWhenDone = false;
        auto* watch = new QTimer(&index);
        QObject::connect(watch, &QTimer::timeout, &index, [&index, watch] {
            if (index.LabelStatus()->text().startsWith("Parsing ")) {
                watch->stop();
                index.close();
            }
        });
        watch->start(1);
    });
    ASSERT_TRUE(shownWindow.window.Main().Action("ActionToolsIndexDB").Execute());
    EXPECT_EQ(shown, 1);
    TZODSymbolDB& db = shownWindow.globals.SymbolDatabase();
    ASSERT_TRUE(db.IsActive());
    EXPECT_GE(db.GetUnitNames().size(), 1u);
}
