#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zodPointerMap.h"

using namespace zod;

TEST(PointerMap, FindsWhatWasAddedAcrossGrowth) {
    TPointerMap<int, std::shared_ptr<int>> map;
    // Keys from one array are close together, the case the hash spreads.
    std::vector<int> keys(5000);
    EXPECT_EQ(map.Find(&keys[0]), nullptr); // empty, no storage yet
    for (int i = 0; i < int(keys.size()); ++i) {
        ASSERT_EQ(map.Find(&keys[i]), nullptr);
        map.Add(&keys[i], std::make_shared<int>(i));
        ASSERT_NE(map.Find(&keys[i]), nullptr);
    }
    EXPECT_EQ(map.Count(), keys.size());
    for (int i = 0; i < int(keys.size()); ++i) {
        std::shared_ptr<int>* v = map.Find(&keys[i]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(**v, i);
    }
    int outside = 0;
    EXPECT_EQ(map.Find(&outside), nullptr);
    std::weak_ptr<int> first = *map.Find(&keys[0]);
    map.Clear(); // values are released with the map's storage
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(&keys[0]), nullptr);
    map.Add(&keys[1], std::make_shared<int>(7));
    EXPECT_EQ(**map.Find(&keys[1]), 7);
}
