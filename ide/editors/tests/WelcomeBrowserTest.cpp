#include <gtest/gtest.h>

#include <set>

#include "Orvel.Editors.WelcomeBrowser.h"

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

} // namespace orvel
