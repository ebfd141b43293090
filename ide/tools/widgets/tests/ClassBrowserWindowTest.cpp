// The "RTL Class Browser" driven offscreen: the units and classes of the
// index the first start built, a class's methods and ancestor, the jump to
// a method's declaration, the library compiled once per opening, and an
// empty database.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <set>

#include "Orvel.IDE.NavigationManager.h"
#include "Orvel.IDE.SymbolDatabase.h"
#include "Orvel.Frame.PlainText.h"
#include "Orvel.Tools.ClassBrowser.Window.h"
#include "Orvel.Tools.Commands.h"
#include "Orvel.Window.RTLIndex.h"
#include "ToolsWindowTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::MenuRow;
using orveltest::readFile;
using orveltest::TShownToolsWindow;
using orveltest::writeFile;

namespace {

// The prompt and log are fixture members so that they outlive the window a test builds from them.
// A test replaces prompt.OnDialog to decide which dialogs really run.
class ClassBrowserWindowTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;

    // Index windows run; the browser gets inBrowser once it is filled, then
    // closes.
    void Browse(TMainWindowWidget& window, std::function<void(TfrmClassBrowser&)> inBrowser) {
        bool ran = false;
        prompt.OnDialog = [&](IModalDialog& dialog) -> int {
            if (auto* browser = dynamic_cast<TfrmClassBrowser*>(&dialog)) {
                // Queued before ExecuteModal and delivered by its event loop, so the callback
                // meets a browser that is already running modally. The browser as context drops
                // the call if it is destroyed first.
                QTimer::singleShot(0, browser, [&, browser] {
                    // QTRY_VERIFY_WITH_TIMEOUT returns from the enclosing function when it fails.
                    // The inner lambda confines that return, so accept() below is still reached
                    // and the modal loop ends instead of hanging the test.
                    [&] {
                        QTRY_VERIFY_WITH_TIMEOUT(browser->Filled(), 10000);
                        inBrowser(*browser);
                    }();
                    ran = true;
                    browser->accept();
                });
                return dialog.ExecuteModal();
            }
            // The index window has to run for the database to be built; other dialogs are
            // cancelled unseen.
            return dialog.DialogClassName() == "TfrmRTLIndex" ? dialog.ExecuteModal() : int(mrCancel);
        };
        EXPECT_TRUE(window.Main().Action("ActionToolsRtlClassBrowser").Execute());
        EXPECT_TRUE(ran);
    }

    // Reads the top-level rows of one column; the methods list keeps its names in column 1, the
    // class tree in column 0.
    static QStringList Texts(QTreeWidget* tree, int column = 0) {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(column);
        return texts;
    }
};

} // namespace

TEST_F(ClassBrowserWindowTest, BrowsesUnitsClassesAndMethods) {
    // Set before the window is made, because the first start already asks for the index window.
    // Browse later installs its own hook.
    prompt.OnDialog = [](IModalDialog& d) { return d.DialogClassName() == "TfrmRTLIndex" ? d.ExecuteModal() : int(mrCancel); };
    TShownToolsWindow shown(prompt, log);
    TZODSymbolDB& db = shown.globals.SymbolDatabase();
    ASSERT_TRUE(db.IsActive());
    // A project, for the unit pages the jumps open.
    writeFile(tmp / "demo/demo.kproj", readFile(std::string(ORVEL_TEST_DATA_DIR) + "/build/hello/Hello.kproj"));
    shown.window.Main().OpenProject(tmp / "demo/demo.kproj");
    ASSERT_TRUE(shown.window.Main().Project());

    // The command works; its menu row stays hidden.
    QAction* row = MenuRow(shown.window, "&Tools", "RTL Class Browser");
    ASSERT_TRUE(row);
    // Hiding the row must not disable the action, which Browse executes directly.
    EXPECT_FALSE(row->isVisible());
    EXPECT_FALSE(row->icon().isNull());

    Browse(shown.window, [&](TfrmClassBrowser& browser) {
        EXPECT_EQ(browser.windowTitle(), "RTL Class Browser");
        ASSERT_TRUE(browser.CheckBoxUnits()->isEnabled());
        EXPECT_EQ(browser.CheckBoxUnits()->itemText(0), "All units");
        // One entry more than the database has units, for "All units" at index 0.
        EXPECT_EQ(browser.CheckBoxUnits()->count(), static_cast<int>(db.GetUnitNames().size()) + 1);

        // "All units": each class once, sorted.
        QStringList all = Texts(browser.TreeViewClasses());
        // A set drops duplicates, so equal sizes mean that no class is listed twice.
        EXPECT_EQ(static_cast<size_t>(all.size()), std::set<QString>(all.begin(), all.end()).size());
        QStringList sorted = all;
        sorted.sort();
        EXPECT_EQ(all, sorted);
        EXPECT_TRUE(all.contains("TOvButton"));
        EXPECT_TRUE(all.contains("TOvForm"));

        int stdCtrls = browser.CheckBoxUnits()->findText("OrvelCL.StdCtrls");
        // findText gives -1 for a missing unit and 0 would be "All units", so a real unit has to
        // be above 0.
        ASSERT_GT(stdCtrls, 0);
        browser.CheckBoxUnits()->setCurrentIndex(stdCtrls);
        // Qt emits activated when the user picks an entry, not on setCurrentIndex, so the test
        // emits it to make the browser filter its classes.
        emit browser.CheckBoxUnits()->activated(stdCtrls);
        EXPECT_EQ(Texts(browser.TreeViewClasses()),
                  (QStringList{"TOvButton", "TOvCheckBox", "TOvEditBox", "TOvLabel", "TOvPanel"}));

        browser.SelectClass("TOvButton");
        // SelectClass works synchronously: on return the busy caption is gone and the window is
        // enabled again, with no waiting needed here.
        EXPECT_EQ(browser.windowTitle(), "RTL Class Browser");
        EXPECT_TRUE(browser.isEnabled());
        QTreeWidget* methods = browser.ListViewMethods();
        ASSERT_TRUE(methods->isEnabled());
        EXPECT_EQ(methods->headerItem()->text(0), "Type");
        EXPECT_EQ(methods->headerItem()->text(1), "Name");
        EXPECT_EQ(methods->headerItem()->text(2), "Scope");
        QStringList names = Texts(methods, 1);
        int setCaption = names.indexOf("SetCaption");
        // indexOf gives -1 when the name is absent, and topLevelItem would then return null for
        // the checks that follow.
        ASSERT_GE(setCaption, 0) << names.join(",").toStdString();
        EXPECT_EQ(methods->topLevelItem(setCaption)->text(0), "procedure");
        EXPECT_EQ(methods->topLevelItem(setCaption)->text(2), "private");
        int createElement = names.indexOf("CreateElement");
        ASSERT_GE(createElement, 0);
        EXPECT_EQ(methods->topLevelItem(createElement)->text(0), "function");
        EXPECT_EQ(methods->topLevelItem(createElement)->text(2), "protected");
        EXPECT_TRUE(browser.LabelAncestor()->text().contains("TOvControl"));
        // The first row is selected and described.
        EXPECT_EQ(browser.LabelClass()->text(), "TOvButton");
        EXPECT_EQ(browser.LabelName()->text(), methods->topLevelItem(0)->text(1));

        // A second class reuses the compiled library.
        browser.SelectClass("TOvLabel");
        EXPECT_TRUE(Texts(browser.ListViewMethods(), 1).contains("SetWordWrap"));
        // Two classes have been shown by now, yet the count stays at 1: the compiled library is
        // kept while the browser is open.
        EXPECT_EQ(browser.Model().Compilations(), 1);

        // The double click opens the unit at the declaration.
        browser.SelectClass("TOvButton");
        // The row index found earlier still holds, since selecting TOvButton again fills the list
        // with the same methods.
        browser.ListViewMethods()->setCurrentItem(browser.ListViewMethods()->topLevelItem(setCaption));
        browser.MethodDoubleClicked(browser.ListViewMethods()->topLevelItem(setCaption));
        TFramePlainText* page = shown.window.Main().ActiveSourceFrame();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->GetUnitName(), "OrvelCL.StdCtrls");
        std::string source = readFile(data("RTL/OrvelCL.StdCtrls.pas"));
        int line = 1;
        for (size_t at = 0; at < source.find("procedure SetCaption"); ++at) line += source[at] == '\n';
        EXPECT_EQ(page->CaretY(), line);

        // The ancestor link selects TOvControl, which is in another unit:
        // back to "All units" first.
        emit browser.CheckBoxUnits()->activated(0);
        // SelectClass looks for the class in the tree as now filled; the StdCtrls filter would
        // have left TOvControl out of it.
        browser.SelectClass("TOvButton");
        browser.AncestorClicked();
        ASSERT_TRUE(browser.TreeViewClasses()->currentItem());
        EXPECT_EQ(browser.TreeViewClasses()->currentItem()->text(0), "TOvControl");
        // Following the ancestor moves the editor too: the active page is now the unit that
        // declares TOvControl.
        EXPECT_EQ(shown.window.Main().ActiveSourceFrame()->GetUnitName(), "OrvelCL.Components");
        // The jump from the page the first one opened was recorded.
        EXPECT_TRUE(shown.window.Main().GetNavigationManager()->CanGoBack());
    });
}

// Without a project a double click opens the unit's file.
TEST_F(ClassBrowserWindowTest, WithoutAProjectTheUnitFileOpens) {
    prompt.OnDialog = [](IModalDialog& d) { return d.DialogClassName() == "TfrmRTLIndex" ? d.ExecuteModal() : int(mrCancel); };
    TShownToolsWindow shown(prompt, log);
    Browse(shown.window, [&](TfrmClassBrowser& browser) {
        browser.SelectClass("TOvButton");
        ASSERT_TRUE(browser.TreeViewClasses()->currentItem());
        browser.ClassDoubleClicked(browser.TreeViewClasses()->currentItem());
        TFramePlainText* page = shown.window.Main().ActiveSourceFrame();
        ASSERT_TRUE(page);
        // Opening a class without a project puts the caret on the first line of the file.
        EXPECT_EQ(page->CaretY(), 1);
    });
    EXPECT_FALSE(prompt.Asked("not found"));
}

TEST_F(ClassBrowserWindowTest, EmptyDatabaseShowsOnlyAllUnitsDisabled) {
    // Never loaded from a file, so it has no units. The browser is built directly on it, without
    // the main window or its command.
    TZODSymbolDB empty;
    TfrmClassBrowser browser(empty, {}, nullptr);
    browser.show();
    // Filling finishes after show(), in the event loop, so the checks have to wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(browser.Filled(), 5000);
    EXPECT_EQ(browser.CheckBoxUnits()->count(), 1);
    EXPECT_EQ(browser.CheckBoxUnits()->itemText(0), "All units");
    EXPECT_FALSE(browser.CheckBoxUnits()->isEnabled());
    EXPECT_EQ(browser.TreeViewClasses()->topLevelItemCount(), 0);
    EXPECT_FALSE(browser.TreeViewClasses()->isEnabled());
}

// A library that does not compile is reported, and the window is usable
// again with its caption restored.
TEST_F(ClassBrowserWindowTest, FailedCompileEndsTheBusyState) {
    TIDEScanStructuredTypes types;
    types.push_back(std::make_unique<TIDEScanClass>());
    types.back()->Name = "TGhost";
    // Writes an index naming a class TGhost in a unit Ghost that has no source, so the browser can
    // list the class but the compile is bound to fail. The types are passed by pointer and must
    // live through this call.
    SaveSymbolDB(data("rtldb.dbx"), BuildSymbolDBRows({{"Ghost", &types}}));
    TZODSymbolDB db;
    db.LoadFromFile(data("rtldb.dbx"));
    TClassBrowserModel::TSettings settings;
    settings.UsesClause = "uses Ghost;";
    // Asked during the compile: the window is busy then.
    TfrmClassBrowser* during = nullptr;
    QString busyCaption;
    // Starts as true, the opposite of what is expected, so the test fails if the compile never
    // asks for the source.
    bool busyEnabled = true;
    // Must be set before the browser is made, as the settings go into its constructor. It captures
    // during by reference, so the pointer assigned afterwards is seen when the compile calls back.
    settings.RepositorySource = [&](const std::string&, std::string&) {
        if (during) {
            busyCaption = during->windowTitle();
            busyEnabled = during->isEnabled();
        }
        // Returning false reports the unit as not found, which makes the compile fail.
        return false;
    };
    TfrmClassBrowser browser(db, settings, nullptr);
    during = &browser;
    std::string error;
    // The failure arrives through this handler and not as an exception out of SelectClass, so the
    // checks after that call still run.
    browser.OnError = [&](const std::exception& e) { error = e.what(); };
    browser.show();
    QTRY_VERIFY_WITH_TIMEOUT(browser.Filled(), 5000);
    browser.SelectClass("TGhost");
    EXPECT_NE(error.find("Ghost"), std::string::npos) << error;
    EXPECT_EQ(busyCaption, "RTL Class Browser - Scanning RTL folder");
    EXPECT_FALSE(busyEnabled);
    EXPECT_TRUE(browser.isEnabled());
    EXPECT_EQ(browser.windowTitle(), "RTL Class Browser");
    // A failed compile leaves the method list empty rather than partly filled.
    EXPECT_EQ(browser.ListViewMethods()->topLevelItemCount(), 0);
}
