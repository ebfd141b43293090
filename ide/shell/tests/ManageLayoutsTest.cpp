// The layout manager without a window, and the unit structure view's requests.
#include <gtest/gtest.h>

#include <filesystem>

#include "MainWindowFixture.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Dialog.ManageLayouts.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.PrefsFile.h"
#include "OrvelTestSupport.h"

using namespace shelltest;
using orveltest::writeFile;

TEST_F(MainWindowTest, TheLayoutManagerKeepsItsListAndTheSettingsInStep) {
    namespace fs = std::filesystem;
    start();
    ASSERT_EQ(main->Layouts(), std::vector<std::string>{"Default"});
    TIDEPrefsLayouts& settings = globals->Preferences().Layouts;
    ASSERT_EQ(settings.DefaultDesktop, "Default");

    // Two added while the dialog is open: the box selects the second.
    prompt.OnDialog = [&](IModalDialog& d) {
        auto& layouts = dynamic_cast<TManageLayouts&>(d);
        prompt.InputAnswers = {"One", "Two"};
        layouts.AddLayout();
        layouts.AddLayout();
        return int(mrOk);
    };
    main->ToolButtonEditLayoutsClick();
    EXPECT_EQ(main->Layouts(), (std::vector<std::string>{"Default", "One", "Two"}));
    EXPECT_EQ(main->LayoutIndex(), 2);
    EXPECT_TRUE(fs::exists(data("Layouts/Two.layout")));

    // Renaming the default layout renames the setting; a deleted layout whose
    // file is already gone still leaves the list; the selection before stays.
    fs::remove(data("Layouts/One.layout"));
    prompt.OnDialog = [&](IModalDialog& d) {
        auto& layouts = dynamic_cast<TManageLayouts&>(d);
        layouts.Selected = 0;
        prompt.InputAnswers = {"Home"};
        layouts.RenameLayout();
        EXPECT_EQ(layouts.Status(0), "default layout");
        layouts.Selected = 1;
        layouts.DeleteLayout();
        layouts.Selected = 0;
        layouts.SetAsDebug();
        EXPECT_EQ(layouts.Status(0), "default & debug");
        return int(mrOk);
    };
    main->ToolButtonEditLayoutsClick();
    EXPECT_EQ(settings.DefaultDesktop, "Home");
    EXPECT_EQ(settings.DebugDesktop, "Home");
    EXPECT_EQ(main->Layouts(), (std::vector<std::string>{"Home", "Two"}));
    EXPECT_EQ(main->LayoutIndex(), 1);
    EXPECT_TRUE(fs::exists(data("Layouts/Home.layout")));
    EXPECT_FALSE(fs::exists(data("Layouts/Default.layout")));

    // A layout that cannot be written raises, and the list is unchanged.
    TManageLayouts failing({&prompt, &settings, [](const std::string&) { return false; }});
    failing.Names = {"Home"};
    prompt.InputAnswers = {"Three"};
    EXPECT_THROW(failing.AddLayout(), std::exception);
    EXPECT_EQ(failing.Names, std::vector<std::string>{"Home"});
    EXPECT_TRUE(failing.LastAdded.empty());

    for (const char* bad : {"../x", "a/b", ".", "..", " ", "a\x01" "b", "a\\b"})
        EXPECT_FALSE(TManageLayouts::IsValidLayoutName(bad)) << bad;
    for (const char* good : {"Work", "my layout", "v1.2", "..x"})
        EXPECT_TRUE(TManageLayouts::IsValidLayoutName(good)) << good;
}

TEST_F(MainWindowTest, TheUnitStructureViewsRequestsAreServed) {
    start();
    auto* view = dynamic_cast<FakeToolFrame*>(docking->Clients()[0].Frame);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->onAction);
    TIDEPrefsEditor& editor = globals->Preferences().Editor;
    view->onAction(1, {});
    EXPECT_TRUE(editor.FullRecurseMiniMap);
    // Saved at once: a fresh read of the preferences file agrees.
    TIDEPreferences reread;
    reread.SaveOnDestroy = false;
    reread.LoadFromFile(TGlobalFiles::GetPreferencesFileName());
    EXPECT_TRUE(reread.Editor.FullRecurseMiniMap);
    view->onAction(0, {});
    EXPECT_FALSE(editor.FullRecurseMiniMap);
    view->onAction(4, {});
    view->onAction(2, {}); // no symbol nodes yet: nothing happens
}
