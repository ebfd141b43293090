/*
 * Checks how jumps between source locations fill the back and forward lists, and how stepping
 * moves entries between them. The tests feed RecordJump with from/to pairs, then step one place at
 * a time with GoBack and GoForward, or several places at once through a menu item's Tag. Both
 * lists keep their next stop at the end while the menus show it first, so an expected menu reads
 * in the reverse order of its list.
 */
#include <gtest/gtest.h>

#include "Orvel.IDE.NavigationManager.h"

using namespace orvel;
using TLoc = TNavigationManager::TFileLocationData;

namespace {

std::vector<std::string> Units(const TNavigationManager::TLocationDataList& list) {
    std::vector<std::string> r;
    for (const TLoc& l : list) r.push_back(l.UnitName);
    return r;
}

std::vector<std::string> Captions(const TNavigationManager::TMenu& menu) {
    std::vector<std::string> r;
    for (const auto& item : menu) r.push_back(item.Caption);
    return r;
}

using V = std::vector<std::string>;

} // namespace

TEST(NavigationManager, BackAndForwardLikeABrowser) {
    TNavigationManager nav;
    TLoc out("", 0, 0);
    EXPECT_FALSE(nav.GoBack(out));
    EXPECT_FALSE(nav.GoForward(out));

    nav.RecordJump({"A", 1, 10}, {"B", 2, 20});
    nav.RecordJump({"B", 2, 20}, {"C", 3, 30});
    EXPECT_EQ(Captions(nav.BackMenu()), (V{"B #20", "A #10"})) << "the nearest first";

    ASSERT_TRUE(nav.GoBack(out));
    ASSERT_TRUE(nav.GoBack(out));
    EXPECT_EQ(out.UnitName, "A");
    EXPECT_EQ(out.Column, 1);
    EXPECT_EQ(nav.Current()->UnitName, "A");
    EXPECT_EQ(Units(nav.ForwardList), (V{"C", "B"})) << "B last: forward leads to B first";
    EXPECT_FALSE(nav.CanGoBack());

    // The current place is A, so A joins the back list and D becomes current. GoForward then takes
    // B from the end of the forward list and pushes D, which leaves A, D behind it.
    nav.RecordJump({"A", 1, 10}, {"D", 4, 40});
    EXPECT_EQ(Units(nav.BackList), (V{"A"}));
    EXPECT_EQ(Units(nav.ForwardList), (V{"C", "B"})) << "a new jump keeps the forward list";
    ASSERT_TRUE(nav.GoForward(out));
    EXPECT_EQ(out.UnitName, "B");
    EXPECT_EQ(Units(nav.BackList), (V{"A", "D"}));

    nav.Clear();
    EXPECT_FALSE(nav.CanGoBack());
    EXPECT_FALSE(nav.CanGoForward());
    EXPECT_TRUE(nav.BackMenu().empty());
    EXPECT_TRUE(nav.ForwardMenu().empty());
    EXPECT_FALSE(nav.Current());
}

TEST(NavigationManager, MenuItemStepsToItsLocation) {
    TNavigationManager nav;
    std::vector<std::string> visited;
    nav.OnGotoLocation = [&](const TLoc& l) { visited.push_back(l.ToString()); };
    nav.RecordJump({"A", 1, 1}, {"B", 1, 2});
    nav.RecordJump({"B", 1, 2}, {"C", 1, 3});
    nav.RecordJump({"C", 1, 3}, {"D", 1, 4});
    nav.RecordJump({"D", 1, 4}, {"C", 1, 3}); // the same place twice shows twice
    EXPECT_EQ(Captions(nav.BackMenu()), (V{"D #4", "C #3", "B #2", "A #1"}));

    // The back list is A, B, C, D, so menu item 2 is B, three steps away. The handler fires once,
    // for B, and not for the places passed on the way.
    nav.MenuItemClick(true, nav.BackMenu()[2].Tag);
    EXPECT_EQ(visited, (V{"B #2"}));
    EXPECT_EQ(nav.Current()->UnitName, "B");
    EXPECT_EQ(Units(nav.ForwardList), (V{"C", "D", "C"})) << "the former current and the two nearer ones";
    EXPECT_EQ(Captions(nav.ForwardMenu()), (V{"C #3", "D #4", "C #3"}));
    EXPECT_EQ(Captions(nav.BackMenu()), (V{"A #1"}));

    // The second "C" of the forward menu is the far one: stepping stops there, not at the first.
    nav.MenuItemClick(false, nav.ForwardMenu()[2].Tag);
    EXPECT_EQ(visited.back(), "C #3");
    EXPECT_TRUE(nav.ForwardList.empty());
    EXPECT_EQ(Units(nav.BackList), (V{"A", "B", "C", "D"}));
}
