// The package commands driven offscreen: the wizard builds a package whose
// register dialog offers the fixture's component classes, the saved file
// loads back, "Add Package..." installs it and the manager lists it at once
// and after a restart; a unit that does not compile keeps the wizard open.
#include <gtest/gtest.h>

#include <QTest>

#include <deque>
#include <filesystem>

#include "Orvel.Common.Packages.h"
#include "Orvel.Dialog.BuildPackage.h"
#include "Orvel.Window.PackageManager.h"
#include "Orvel.Window.RegisterComponents.h"
#include "ToolsWindowTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::MenuRow;
using orveltest::TShownToolsWindow;
using orveltest::writeFile;

namespace {

// Two classes in a chain: TMyGauge descends from TMyBase, which descends from TOvControl. The
// register dialog is expected to offer both, but in the reverse of this order and with only
// TMyGauge ticked.
const char* const cGauges = "unit MyGauges;\n\ninterface\n\nuses OrvelCL.Components;\n\ntype\n"
                            "  TMyBase = class(TOvControl)\n  end;\n\n"
                            "  TMyGauge = class(TMyBase)\n  end;\n\nimplementation\n\nend.\n";

// Answers file dialogs with the queued names (several for a multiple choice).
class TFilePrompt : public TScriptedPrompt {
public:
    // Each entry answers one request, in order, so an entry has to be queued before the click or
    // action that asks for it.
    std::deque<std::vector<std::string>> Files;
    std::vector<TFileDialogRequest> Requests;
    // The request is copied before any answer is filled in, so Requests holds what the caller
    // proposed. The base class is called too, but its result is dropped: the queue alone decides.
    // An empty queue, or an entry whose first name is missing or empty, returns false like a
    // cancelled dialog.
    bool PromptForFileName(TFileDialogRequest& request) override {
        Requests.push_back(request);
        TScriptedPrompt::PromptForFileName(request);
        if (Files.empty()) return false;
        request.FileNames = Files.front();
        Files.pop_front();
        request.FileName = request.FileNames.empty() ? std::string() : request.FileNames.front();
        return !request.FileName.empty();
    }
};

class PackagesWindowTest : public orveltest::AppFoldersTest {
protected:
    // Shared by both windows of a test, so recorded requests and messages pile up; checks look at
    // the last one or compare with an earlier count.
    TFilePrompt prompt;
    TRecordingLog log;

    // Reads column 0 of the top-level rows only; child rows are not listed.
    QStringList Listed(TfrmPackageManager& manager) {
        QStringList names;
        for (int i = 0; i < manager.TreePackages()->topLevelItemCount(); ++i)
            names << manager.TreePackages()->topLevelItem(i)->text(0);
        return names;
    }
};

} // namespace

TEST_F(PackagesWindowTest, BuildInstallAndManageAPackage) {
    const std::string unit = tmp / "src/MyGauges.pas";
    writeFile(unit, cGauges);
    const std::string package = tmp / "out/Gauges.kpk";
    fs::create_directories(tmp / "out");
    // Declared outside the block because handlers of both sessions fill it. The end of the block
    // destroys the first window, which makes the second one a restart.
    QStringList listed;
    {
        TShownToolsWindow shown(prompt, log);
        writeFile(data("Packages/Glyphs/TMyGauge.png"), "png");
        for (const char* row : {"Add Package...", "Build Package...", "Manage Packages..."}) {
            QAction* a = MenuRow(shown.window, "P&ackages", row);
            ASSERT_TRUE(a) << row;
            EXPECT_FALSE(a->icon().isNull()) << row;
        }

        bool offered = false;
        // One handler answers both the wizard and the register dialog. It works the widgets
        // directly instead of running the dialog's modal loop, and its return value stands for the
        // button pressed.
        prompt.OnDialog = [&](IModalDialog& dialog) -> int {
            if (auto* wizard = dynamic_cast<TfrmBuildPackage*>(&dialog)) {
                EXPECT_EQ(wizard->windowTitle(), "Build Package");
                EXPECT_FALSE(wizard->ButtonBuild()->isEnabled());
                EXPECT_EQ(wizard->EditMajor()->text(), "0");
                EXPECT_EQ(wizard->EditRevision()->text(), "1");
                EXPECT_EQ(wizard->EditCategory()->text(), "Sample");
                // The same file twice in one choice is reported and kept once.
                prompt.Files.push_back({unit, unit});
                wizard->ButtonAddFiles()->click();
                EXPECT_EQ(wizard->FilesTree()->topLevelItem(0)->childCount(), 1);
                EXPECT_TRUE(prompt.Asked("already present!\r\rIgnored!"));
                EXPECT_TRUE(prompt.Requests.back().MultiSelect);
                // One listed file is enough to enable the button; the test has not entered a name
                // yet.
                EXPECT_TRUE(wizard->ButtonBuild()->isEnabled());
                wizard->EditName()->setText("Gauges");
                // Answers the request for the package's file name. The click above already used up
                // the earlier entry, so this one is next in the queue.
                prompt.Files.push_back({package});
                return wizard->BuildPackageNow() ? mrOk : mrCancel;
            }
            if (auto* components = dynamic_cast<TFrmRegisterComponents*>(&dialog)) {
                QTreeWidget* tree = components->TreeViewComponents();
                EXPECT_EQ(components->windowTitle(), "Register Components");
                // Guards the row access below. With any other row count the dialog is cancelled
                // and "offered" stays false, which fails the check after the action.
                if (tree->topLevelItemCount() != 2) return mrCancel;
                offered = true;
                // Column 0 carries the check box, 1 the class name, 2 the category and 3 the unit.
                EXPECT_EQ(tree->topLevelItem(0)->text(1), "TMyGauge");
                EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
                EXPECT_EQ(tree->topLevelItem(1)->text(1), "TMyBase");
                EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
                EXPECT_EQ(tree->topLevelItem(1)->text(3), "MyGauges");
                // Ticking this row and changing its category is what the loaded file is checked
                // for later: two components, the untouched one in "Sample" and this one in
                // "Bases".
                tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
                tree->topLevelItem(1)->setText(2, "Bases");
                return mrOk;
            }
            return mrCancel;
        };
        ASSERT_TRUE(shown.window.Main().Action("ActionBuildPackage").Execute());
        EXPECT_TRUE(offered);
        // The answer was the full path under "out", but the copy was taken before that, so it
        // still shows the name derived from the "Gauges" entered in the wizard.
        EXPECT_EQ(prompt.Requests.back().FileName, "Gauges.kpk"); // proposed
        EXPECT_EQ(prompt.Requests.back().Filter, "Package File (*.kpk)|*.kpk");
        ASSERT_TRUE(fs::exists(package));
        {
            // A fresh object, so the checks see what was written to disk and not the wizard's
            // state.
            TOrvelPackage loaded;
            loaded.LoadFromFile(package);
            ASSERT_EQ(loaded.Components.size(), 2u);
            EXPECT_EQ(loaded.Components[0]->Name, "TMyGauge");
            EXPECT_EQ(loaded.Components[0]->Category, "Sample");
            EXPECT_EQ(loaded.Components[1]->Name, "TMyBase");
            EXPECT_EQ(loaded.Components[1]->Category, "Bases");
        }

        // "Add Package..." installs it; the manager lists it at once.
        prompt.Files.push_back({package});
        ASSERT_TRUE(shown.window.Main().Action("ActionAddPackage").Execute());
        EXPECT_EQ(prompt.Requests.back().Filter, "Orvel Packages (*.kpk)|*.kpk");
        EXPECT_TRUE(fs::exists(data("Packages/Gauges.kpk")));
        // Replaces the handler that refers to "offered", which ends with this block. This one
        // touches only "listed" and the fixture, so it may stay installed while the second window
        // is created.
        prompt.OnDialog = [&](IModalDialog& dialog) -> int {
            auto* manager = dynamic_cast<TfrmPackageManager*>(&dialog);
            if (!manager) return mrCancel;
            EXPECT_EQ(manager->windowTitle(), "Package Manager");
            EXPECT_FALSE(manager->ButtonComponents()->isEnabled());
            listed = Listed(*manager);
            return mrOk;
        };
        ASSERT_TRUE(shown.window.Main().Action("ActionManagePackages").Execute());
        EXPECT_TRUE(listed.contains("Gauges")) << listed.join(",").toStdString();
        EXPECT_TRUE(listed.contains("Orvel Standard Components"));
    }

    // After a restart too; then "Delete" asks and removes it, the standard
    // package cannot be deleted.
    TShownToolsWindow restarted(prompt, log);
    prompt.OnDialog = [&](IModalDialog& dialog) -> int {
        auto* manager = dynamic_cast<TfrmPackageManager*>(&dialog);
        if (!manager) return mrCancel;
        // Taken before the deletion, so the check after the action still finds "Gauges" here; the
        // state after the deletion is read from the tree again.
        listed = Listed(*manager);
        QTreeWidget* tree = manager->TreePackages();
        // With no match, value(0) gives a null item, which clears the current row instead of
        // crashing.
        tree->setCurrentItem(tree->findItems("Orvel Standard Components", Qt::MatchExactly).value(0));
        EXPECT_FALSE(manager->ButtonDelete()->isEnabled());
        tree->setCurrentItem(tree->findItems("Gauges", Qt::MatchExactly).value(0));
        EXPECT_TRUE(manager->ButtonDelete()->isEnabled());
        // Has to be set before the click, because the question is asked while the click is
        // handled.
        prompt.Answers = {mrYes};
        manager->ButtonDelete()->click();
        EXPECT_FALSE(Listed(*manager).contains("Gauges"));
        return mrOk;
    };
    ASSERT_TRUE(restarted.window.Main().Action("ActionManagePackages").Execute());
    EXPECT_TRUE(listed.contains("Gauges"));
    // Deleting removes the installed file as well as the row.
    EXPECT_FALSE(fs::exists(data("Packages/Gauges.kpk")));
    EXPECT_TRUE(fs::exists(data("Packages/OrvelStandard.kpk")));
}

TEST_F(PackagesWindowTest, CompileErrorKeepsTheWizardOpenWithItsEntries) {
    const std::string broken = tmp / "src/Broken.pas";
    writeFile(broken, "unit Broken;\ninterface\nprocedure P(;\nimplementation\nend.\n");
    TfrmBuildPackage::TSite site;
    // The wizard runs here without a main window; the prompt is the only part of the site that the
    // test sets.
    site.Prompt = &prompt;
    TfrmBuildPackage wizard(site, nullptr);
    // Without this, the later isVisible checks would fail even if the wizard had not closed
    // itself.
    wizard.show();
    wizard.AddFiles({broken});
    wizard.EditName()->setText("Broken");
    // Differs from the initial "0", so a wizard that reset its fields would be noticed.
    wizard.EditMajor()->setText("7");
    // Lets the check below demand exactly one new message, whatever was recorded before.
    size_t before = prompt.Messages.size();
    wizard.ButtonBuild()->click();
    EXPECT_TRUE(wizard.isVisible());
    ASSERT_EQ(prompt.Messages.size(), before + 1);
    EXPECT_NE(prompt.Messages.back().Text.find("Syntax Error"), std::string::npos) << prompt.Messages.back().Text;
    EXPECT_EQ(wizard.FilesTree()->topLevelItem(0)->child(0)->text(0).toStdString(), broken);
    EXPECT_EQ(wizard.EditName()->text(), "Broken");
    EXPECT_EQ(wizard.EditMajor()->text(), "7");

    // A version that is no number is named too, before any compile.
    wizard.EditMinor()->setText("x");
    // The broken unit is still listed, so a last message about "Minor" instead of another syntax
    // error shows that the version is checked first.
    wizard.ButtonBuild()->click();
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_NE(prompt.Messages.back().Text.find("Minor"), std::string::npos);
}
