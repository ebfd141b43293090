#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Editors.WelcomeBrowser.h"
#include "Orvel.IDE.Actions.h"
#include "OrvelTestSupport.h"
#include "zodTestFiles.h"

namespace orvel {

// The first name always shows; missing files after it are skipped until
// "RecentFilesCount" names show.
TEST(WelcomeBrowser, RecentProjects) {
    std::vector<std::string> history;
    for (int i = 1; i <= 10; ++i) history.push_back("p" + std::to_string(i) + ".kproj");
    std::set<std::string> missing = {"p1.kproj", "p2.kproj"};
    auto exists = [&](const std::string& f) { return !missing.count(f); };
    EXPECT_EQ(RecentProjectLinks(history, 5, exists),
              (std::vector<std::string>{"p1.kproj", "p3.kproj", "p4.kproj", "p5.kproj", "p6.kproj"}));
    EXPECT_TRUE(RecentProjectLinks({}, 5, exists).empty());

    TfrmBrowser page;
    page.History = [&] { return history; };
    page.RecentFilesCount = 3;
    page.RefreshRecentProjects();
    ASSERT_EQ(page.RecentLinks().size(), 1u); // none of the files exist here
    EXPECT_EQ(page.RecentLinks()[0]->text(), "p1.kproj");
    EXPECT_THROW(page.LoadPage(), zod::Exception);
}

// "Getting started" opens the README's own sections as local pages, the
// placeholder sites are gone, and a command that cannot run says why.
TEST(WelcomeBrowser, LinksLeadSomewhere) {
    zodtest::TempFolder tmp("welcomeData");
    orveltest::EnvironmentGuard env;
    env.set("ORVEL_DATA_DIR", tmp / "data");
    const std::vector<TReadmeSection> sections = ReadmeSections();
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections[0].Heading, "Trelvik");
    TfrmBrowser page;
    std::vector<QUrl> opened;
    page.OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
    QLabel* intro = page.Link("Introduction to Orvel");
    ASSERT_TRUE(intro);
    QTest::mouseClick(intro, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_TRUE(opened[0].isLocalFile());
    std::string html = LoadTextFile(opened[0].toLocalFile().toStdString());
    EXPECT_NE(html.find("desktop development environment"), std::string::npos);
    EXPECT_EQ(html.find("Not done yet"), std::string::npos) << "one section per page";
    ASSERT_TRUE(page.Link("Not done yet"));
    for (QLabel* label : page.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains("example.org")) << label->text().toStdString();
        EXPECT_NE(label->text(), "Creating your own controls") << "no page of its own: left out";
    }
    EXPECT_FALSE(page.Link("Connect to our website")) << "no site set for this build";

    TCustomAction command("ActionFileNewProject", "File", "New project...");
    command.SetHint("The new-project dialog is not there yet");
    int ran = 0;
    page.FindCommand = [&](const char* name) { return std::string(name) == command.Name ? &command : nullptr; };
    QTest::mouseClick(page.Link("Start a new project"), Qt::LeftButton);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(page.Notice()->isHidden());
    EXPECT_TRUE(page.Notice()->text().contains("The new-project dialog is not there yet"));
    command.OnExecute = [&](TCustomAction&) { ++ran; };
    command.SetEnabled(true);
    QTest::mouseClick(page.Link("Start a new project"), Qt::LeftButton);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(page.Notice()->isHidden());

    // A command the window has no handler for says so in as many words.
    TCustomAction open("ActionFileOpenProject", "File", "Open project...");
    page.FindCommand = [&](const char*) { return &open; };
    QTest::mouseClick(page.Link("Open existing project"), Qt::LeftButton);
    EXPECT_FALSE(page.Notice()->isHidden());
    EXPECT_EQ(page.Notice()->text().toStdString(), "\u201cOpen existing project\u201d is not available in this version.");
}

// On a screen of 1600 by 1000 the recent projects show without scrolling.
TEST(WelcomeBrowser, RecentProjectsInSight) {
    zodtest::TempFolder tmp("welcome");
    std::vector<std::string> history;
    for (int i = 1; i <= 5; ++i) {
        history.push_back(tmp / ("p" + std::to_string(i) + ".kproj"));
        SaveTextFile(history.back(), "x");
    }
    TfrmBrowser page;
    page.History = [&] { return history; };
    // What a 1600x1000 screen leaves the page under the menus, tool bars,
    // tabs and the messages panel.
    page.resize(1100, 560);
    page.show();
    QApplication::processEvents();
    ASSERT_EQ(page.RecentLinks().size(), 5u);
    EXPECT_TRUE(page.RecentPanel()->isVisible());
    QLabel* last = page.RecentLinks().back();
    const QPoint bottom = last->mapTo(page.viewport(), QPoint(0, last->height()));
    EXPECT_LE(bottom.y(), page.viewport()->height()) << "the last recent project is below the visible area";
    EXPECT_EQ(page.verticalScrollBar()->value(), 0);
}

} // namespace orvel
