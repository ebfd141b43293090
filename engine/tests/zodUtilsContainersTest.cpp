/*
 * Exercises the container, hash and sorting helpers against simple models: std::vector contents, a
 * recursive sort and capacities worked out by hand. TTracked objects report their destruction
 * through the global destroyLog, which ContainersFixture points at its own log for the length of
 * one test, so ownership and release order can be compared as lists of ids. Where a container
 * merely borrows pointers, Items owns the objects and frees them at the end of the scope.
 * Capacities and callback orders are compared exactly, so a changed growth rule or sorting step
 * fails here even if the contents stay right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "zodPointerMap.h"
#include "zodUtilsContainers.h"

using namespace zod;

namespace {

// Records its id in a shared log when destroyed.
std::vector<int>* destroyLog = nullptr;

// A new object starts with a reference count of 0, as the count holds the owners beyond the first.
// Free gives up one owner and destroys the object when no other is left; the destructor then
// appends Id to the log if one is set.
class TTracked : public TRefCountedObject {
    ZOD_CLASS(TTracked, TRefCountedObject)
public:
    explicit TTracked(int id) : Id(id) {}
    int Id;
    // public so that tests can keep a never-shared one on the stack
    ~TTracked() override {
        if (destroyLog) destroyLog->push_back(Id);
    }
};

class ContainersFixture : public ::testing::Test {
protected:
    void SetUp() override { destroyLog = &log; }
    // The log dies with the fixture, so the global pointer is cleared first. Objects destroyed in
    // tests without the fixture record nothing.
    void TearDown() override { destroyLog = nullptr; }
    std::vector<int> log;
};

// Plain objects owned by the list's holder; the caller frees them.
struct Items {
    std::vector<TTracked*> p;
    explicit Items(int n) {
        for (int i = 0; i < n; ++i) p.push_back(new TTracked(i));
    }
    // This gives up one owner per object, so a test must not let a container free the same
    // objects. A list declared after its Items is destroyed before them.
    ~Items() {
        for (auto* o : p) TRefCountedObject::Free(o);
    }
    TTracked* operator[](int i) const { return p[static_cast<size_t>(i)]; }
};

std::vector<int> Ids(const TTightList& l) {
    std::vector<int> r;
    for (TRefCountedObject* o : l) r.push_back(static_cast<TTracked*>(o)->Id);
    return r;
}

UnicodeString Name(const char* prefix, int i) {
    std::string s(prefix);
    s += std::to_string(i);
    return UnicodeString(s);
}

bool StoredInline(const TTightList& l) {
    // A single item lives in the list object itself, several items in a separate array. An address
    // within the object's own bytes therefore tells the two forms apart.
    auto* p = reinterpret_cast<const char*>(l.begin());
    auto* self = reinterpret_cast<const char*>(&l);
    return p >= self && p < self + sizeof(l);
}

} // namespace

// ---------------------------------------------------------------------------
// TTightList

TEST(TightList, InlineAndArrayTransitions) {
    Items it(3);
    TTightList l;
    EXPECT_EQ(l.begin(), l.end());
    EXPECT_EQ(l.Add(it[0]), 0);
    EXPECT_TRUE(StoredInline(l));
    EXPECT_EQ(l[0], it[0]);
    l.Delete(0);
    EXPECT_EQ(l.Count(), 0);

    l.Add(it[0]);
    EXPECT_EQ(l.Add(it[1]), 1);
    EXPECT_FALSE(StoredInline(l));
    EXPECT_EQ(Ids(l), (std::vector<int>{0, 1}));
    l.Delete(0); // two items: the other one goes inline again
    EXPECT_TRUE(StoredInline(l));
    EXPECT_EQ(Ids(l), (std::vector<int>{1}));

    l.Insert(0, it[2]); // before the single item
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 1}));
    l.Delete(1);
    l.Insert(1, it[0]); // after it
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 0}));
    l.Insert(1, it[1]);
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 1, 0}));
    l.Delete(2);
    l.Delete(0);
    EXPECT_TRUE(StoredInline(l));
    EXPECT_EQ(Ids(l), (std::vector<int>{1}));
}

TEST(TightList, IndexErrorsRaiseAndLeaveListUnchanged) {
    Items it(3);
    TTightList l;
    try {
        l.Delete(0);
        FAIL() << "no exception";
    } catch (const ETightListOutOfBound& e) {
        EXPECT_EQ(e.Message(), u"List index out of bounds");
    }
    l.Add(it[0]);
    l.Add(it[1]);
    EXPECT_THROW(l.Delete(2), ETightListOutOfBound); // index equal to the count
    EXPECT_THROW(l.Delete(-1), ETightListOutOfBound);
    // Insert accepts one index more than Delete: with two items, 2 is a place to insert at but not
    // to delete from, and 3 is out of range for both.
    EXPECT_THROW(l.Insert(3, it[2]), ETightListOutOfBound);
    EXPECT_THROW(l.Insert(-1, it[2]), ETightListOutOfBound);
    EXPECT_THROW(l.MoveItem(0, 2), ETightListOutOfBound);
    EXPECT_THROW(l.MoveItem(2, 0), ETightListOutOfBound);
    EXPECT_THROW(l.Exchange(0, 2), ETightListOutOfBound);
    EXPECT_EQ(Ids(l), (std::vector<int>{0, 1}));
    l.Insert(2, it[2]); // the count itself appends
    EXPECT_EQ(Ids(l), (std::vector<int>{0, 1, 2}));
}

TEST(TightList, MoveItemMatchesRemoveThenInsert) {
    Items it(5);
    {
        TTightList l;
        for (int i = 0; i < 3; ++i) l.Add(it[i]);
        l.MoveItem(0, 2);
        EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 0}));
    }
    for (int n = 1; n <= 5; ++n)
        for (int from = 0; from < n; ++from)
            for (int to = 0; to < n; ++to) {
                TTightList l;
                std::vector<int> expect;
                for (int i = 0; i < n; ++i) {
                    l.Add(it[i]);
                    expect.push_back(i);
                }
                // The target is an index in the list after the removal: moving 0 to 2 in {0, 1, 2}
                // first leaves {1, 2} and then gives {1, 2, 0}. The loops try all 55 combinations
                // for one to five items.
                l.MoveItem(from, to);
                int v = expect[static_cast<size_t>(from)];
                expect.erase(expect.begin() + from);
                expect.insert(expect.begin() + to, v);
                EXPECT_EQ(Ids(l), expect) << "n=" << n << " from=" << from << " to=" << to;
            }
}

TEST(TightList, SearchExchangeAssign) {
    Items it(4);
    TTightList l;
    l.Add(it[0]);
    l.Add(it[1]);
    l.Add(it[2]);
    // The same object is in the list twice, so IndexOf and Remove can show that they stop at the
    // first match: {0, 1, 2, 1} becomes {0, 2, 1}.
    l.Add(it[1]);
    EXPECT_EQ(l.IndexOf(it[1]), 1);
    EXPECT_EQ(l.IndexOf(it[3]), -1);
    EXPECT_EQ(l.Remove(it[1]), 1);
    EXPECT_EQ(Ids(l), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(l.Remove(it[3]), -1);
    l.Exchange(0, 2);
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 0}));

    TTightList copy;
    copy.Add(it[3]);
    copy.Assign(l);
    EXPECT_EQ(Ids(copy), (std::vector<int>{1, 2, 0}));
    copy.Assign(copy); // assigning itself keeps the items
    EXPECT_EQ(Ids(copy), (std::vector<int>{1, 2, 0}));

    TTightList one;
    one.Add(it[3]);
    // Assigning a one-item list has to give up the array of three and go back to inline storage.
    copy.Assign(one);
    EXPECT_TRUE(StoredInline(copy));
    EXPECT_EQ(Ids(copy), (std::vector<int>{3}));
    copy.Assign(TTightList());
    EXPECT_EQ(copy.Count(), 0);

    TTightList moved(std::move(l));
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(Ids(moved), (std::vector<int>{1, 2, 0}));
}

TEST_F(ContainersFixture, TightListFreeItemsReleasesLastToFirst) {
    TTightListOf<TTracked> l;
    for (int i = 0; i < 3; ++i) l.Add(new TTracked(i));
    std::vector<int> ids;
    for (TTracked* t : l) ids.push_back(t->Id);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(l[2]->Id, 2);
    TTracked* shared = l[1];
    // The extra reference makes the list one of two owners, so FreeItems lets go of item 1 without
    // destroying it; the Free below then does.
    shared->IncRefCount();
    l.FreeItems();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(log, (std::vector<int>{2, 0})); // the shared one survives
    TRefCountedObject::Free(shared);
    EXPECT_EQ(log, (std::vector<int>{2, 0, 1}));

    TTightListOf<TTracked> single;
    single.Add(new TTracked(7));
    single.FreeItems();
    EXPECT_EQ(log.back(), 7);
}

// ---------------------------------------------------------------------------
// TTightStack, TSimpleIntegerStack

TEST(TightStack, GrowsByHalfPlusEightAndFrees) {
    TTightStack<intptr_t> s;
    std::vector<int32_t> capacities;
    for (intptr_t i = 0; i < 40; ++i) {
        s.Push(i);
        if (capacities.empty() || capacities.back() != s.Capacity()) capacities.push_back(s.Capacity());
    }
    // Each step adds half the capacity plus 8: 0 + 0 + 8 = 8, 8 + 4 + 8 = 20, 20 + 10 + 8 = 38 and
    // 38 + 19 + 8 = 65.
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 20, 38, 65}));
    EXPECT_EQ(s.Peek(), 39);
    EXPECT_EQ(s[0], 0);
    for (intptr_t i = 39; i >= 0; --i) EXPECT_EQ(s.Pop(), i);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Capacity(), 65);
    s.Free();
    EXPECT_EQ(s.Capacity(), 0);
    s.Push(5);
    EXPECT_EQ(s.Peek(), 5);
}

TEST(SimpleIntegerStack, PushPopAcrossChunks) {
    auto s = TSimpleIntegerStack::Allocate();
    EXPECT_TRUE(s->IsExactly<TSimpleIntegerStack>());
    for (int i = 0; i < 100; ++i) {
        s->Push(i * 3);
        ASSERT_EQ(s->Peek(), i * 3);
    }
    EXPECT_EQ(s->Count(), 100);
    for (int i = 99; i >= 0; --i) {
        ASSERT_EQ(s->Peek(), i * 3);
        s->Pop();
    }
    EXPECT_EQ(s->Count(), 0);
    // back and forth over the boundary of the first chunk, then of the second
    for (int round = 0; round < 50; ++round) {
        // Each round pushes 15 values and pops 15, two singly and then 13, so the next round
        // starts empty and crosses the boundary again.
        for (int k = 0; k < 15; ++k) s->Push(round * 100 + k);
        EXPECT_EQ(s->Peek(), round * 100 + 14);
        s->Pop();
        EXPECT_EQ(s->Peek(), round * 100 + 13);
        s->Pop();
        EXPECT_EQ(s->Peek(), round * 100 + 12);
        for (int k = 0; k < 13; ++k) s->Pop();
    }
    EXPECT_EQ(s->Count(), 0);
    for (int k = 0; k < 40; ++k) s->Push(k);
    s->Clear();
    EXPECT_EQ(s->Count(), 0);
    s->Push(1);
    EXPECT_EQ(s->Peek(), 1);
    for (int k = 0; k < 30; ++k) s->Push(k); // destruction frees these chunks
}

// ---------------------------------------------------------------------------
// Quicksort

namespace {

// Watches a sort through its callbacks. An index outside low..high sets outOfRange, which stays
// set and stops further swaps, so data is not accessed out of bounds. The starting range 0..-1 is
// empty, so low and high have to be set before sorting.
struct SortProbe {
    std::vector<int> data;
    int64_t low = 0, high = -1;
    bool outOfRange = false;
    long compares = 0;

    void Check(int32_t i) {
        if (i < low || i > high) outOfRange = true;
    }
    void Swap(int32_t i, int32_t j) {
        Check(i);
        Check(j);
        if (!outOfRange) std::swap(data[static_cast<size_t>(i)], data[static_cast<size_t>(j)]);
    }
};

// The algorithm written recursively, as reference for the order of callbacks.
template <class C, class S> void ReferenceSort(int32_t low, int32_t high, C& cmp, S& swp) {
    if (high - low < 1) return;
    if (high == low + 1) {
        if (cmp(low, high) > 0) swp(low, high);
        return;
    }
    if (high == low + 2) {
        int32_t m = low + 1;
        if (cmp(low, m) > 0) swp(low, m);
        if (cmp(m, high) > 0) {
            swp(m, high);
            if (cmp(low, m) > 0) swp(low, m);
        }
        return;
    }
    // The shortcuts above apply on entry only. A right part taken on by this loop is partitioned
    // even if it has just two or three items, which matters for the order of callbacks.
    do {
        // p is the pivot's index, not its value, since the callbacks know positions only.
        int32_t i = low, j = high, p = (low + high) / 2;
        // Both scans test their bound before calling cmp, so a comparer that gives the same answer
        // each time cannot run them off the range.
        do {
            while (i < high && cmp(i, p) < 0) ++i;
            while (j > low && cmp(j, p) > 0) --j;
            if (i <= j) {
                if (i != j) swp(i, j);
                // If the swap moved the pivot, p follows it; otherwise later comparisons would be
                // made against another item. With four equal items p starts at 1: swapping 0 and 3
                // leaves it there, and swapping 1 and 2 sets it to 2.
                if (p == i) p = j;
                else if (p == j) p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // The left part is finished by recursion before the loop turns to the right part, so its
        // callbacks come first.
        if (low < j) ReferenceSort(low, j, cmp, swp);
        low = i;
    } while (low < high);
}

} // namespace

TEST(IndexQuickSort, SortsEveryShape) {
    std::mt19937 rng(42);
    auto shapes = [&](int n) {
        std::vector<std::vector<int>> r;
        std::vector<int> v(static_cast<size_t>(n));
        std::iota(v.begin(), v.end(), 0);
        r.push_back(v); // sorted
        std::reverse(v.begin(), v.end());
        r.push_back(v); // reverse-sorted
        r.push_back(std::vector<int>(static_cast<size_t>(n), 7)); // all equal
        for (auto& x : v) x = static_cast<int>(rng() % 5); // few distinct values
        r.push_back(v);
        for (auto& x : v) x = static_cast<int>(rng());
        r.push_back(v);
        return r;
    };
    for (int n : {0, 1, 2, 3, 4, 5, 7, 16, 100, 1000}) {
        for (auto& input : shapes(n)) {
            TIndexQuickSort qs;
            std::vector<int> data = input;
            // One shape spans the full int range, so the comparer uses < and >; a difference could
            // overflow.
            qs.CompareMethod = [&](int32_t a, int32_t b) {
                int x = data[static_cast<size_t>(a)], y = data[static_cast<size_t>(b)];
                return x < y ? -1 : (x > y ? 1 : 0);
            };
            qs.SwapMethod = [&](int32_t a, int32_t b) { std::swap(data[static_cast<size_t>(a)], data[static_cast<size_t>(b)]); };
            // For n = 0 the range is 0..-1, which has to do nothing.
            qs.Sort(0, n - 1);
            std::vector<int> expect = input;
            std::sort(expect.begin(), expect.end());
            EXPECT_EQ(data, expect) << "n=" << n;
        }
    }
}

TEST(IndexQuickSort, SortsASubrangeOnly) {
    // The 9 in front and the 0 at the end are both out of order, so a sort reaching past 1..5
    // would move them.
    std::vector<int> data{9, 5, 4, 3, 2, 1, 0};
    IndexQuickSort(
        1, 5, [&](int32_t a, int32_t b) { return data[static_cast<size_t>(a)] - data[static_cast<size_t>(b)]; },
        [&](int32_t a, int32_t b) { std::swap(data[static_cast<size_t>(a)], data[static_cast<size_t>(b)]); });
    EXPECT_EQ(data, (std::vector<int>{9, 1, 2, 3, 4, 5, 0}));
}

TEST(IndexQuickSort, CallbacksInTheOrderOfTheRecursiveAlgorithm) {
    std::mt19937 rng(7);
    for (int n : {4, 9, 50, 300}) {
        std::vector<int> input(static_cast<size_t>(n));
        for (auto& x : input) x = static_cast<int>(rng() % 40);
        // Both runs start from a fresh copy of input and log each compare and swap with its
        // indices. Equal logs mean the same steps in the same order, not just the same result.
        auto run = [&](bool reference) {
            std::vector<int> data = input;
            std::vector<std::tuple<char, int, int>> calls;
            auto cmp = [&](int32_t a, int32_t b) {
                calls.emplace_back('c', a, b);
                return data[static_cast<size_t>(a)] - data[static_cast<size_t>(b)];
            };
            auto swp = [&](int32_t a, int32_t b) {
                calls.emplace_back('s', a, b);
                std::swap(data[static_cast<size_t>(a)], data[static_cast<size_t>(b)]);
            };
            if (reference) ReferenceSort(0, n - 1, cmp, swp);
            else IndexQuickSort(0, n - 1, cmp, swp);
            return calls;
        };
        EXPECT_EQ(run(false), run(true)) << "n=" << n;
    }
}

TEST(IndexQuickSort, InconsistentComparersStayInRange) {
    struct Case {
        const char* name;
        int kind; // 0 always less, 1 always greater, 2 random, 3 random over a shifted range
    };
    for (Case c : {Case{"always less", 0}, Case{"always greater", 1}, Case{"random", 2}, Case{"random, offset", 3}}) {
        for (int n : {2, 3, 4, 5, 8, 33, 1000}) {
            SortProbe probe;
            std::mt19937 rng(static_cast<unsigned>(n * 31 + c.kind));
            int32_t offset = c.kind == 3 ? 10 : 0;
            // With kind 3 the range starts at 10, and the ten items in front must stay put. Each
            // item starts out equal to its own index, so sorting a copy and comparing it with 0,
            // 1, 2 and so on tells whether a swap lost or doubled one.
            probe.data.assign(static_cast<size_t>(n + offset), 0);
            std::iota(probe.data.begin(), probe.data.end(), 0);
            probe.low = offset;
            probe.high = offset + n - 1;
            IndexQuickSort(
                offset, offset + n - 1,
                [&](int32_t a, int32_t b) {
                    probe.Check(a);
                    probe.Check(b);
                    ++probe.compares;
                    if (c.kind == 0) return -1;
                    if (c.kind == 1) return 1;
                    return static_cast<int>(rng() % 3) - 1;
                },
                [&](int32_t a, int32_t b) { probe.Swap(a, b); });
            EXPECT_FALSE(probe.outOfRange) << c.name << " n=" << n;
            std::vector<int> sorted = probe.data;
            std::sort(sorted.begin(), sorted.end());
            std::vector<int> identity(static_cast<size_t>(n + offset));
            std::iota(identity.begin(), identity.end(), 0);
            EXPECT_EQ(sorted, identity) << c.name << " n=" << n << ": not a permutation";
            for (int32_t k = 0; k < offset; ++k) EXPECT_EQ(probe.data[static_cast<size_t>(k)], k);
        }
    }
}

TEST(IndexQuickSort, DegenerateComparersCostNLogNCalls) {
    // A comparer that always answers the same peels one element per
    // partition; quadratic work would be 10^10 calls here.
    const int32_t n = 200000;
    // 200000 is a little under 2 to the 18th, so the bound is 10 * 200000 * 18 = 36 million calls,
    // against n * n / 4 = 10^10 when each partition peels off one element.
    const int64_t bound = int64_t(10) * n * 18; // 10 n log2 n
    for (int answer : {-1, 0, 1}) {
        std::vector<int32_t> data(static_cast<size_t>(n));
        std::iota(data.begin(), data.end(), 0);
        int64_t compares = 0;
        IndexQuickSort(
            0, n - 1,
            [&](int32_t, int32_t) {
                ++compares;
                return answer;
            },
            [&](int32_t a, int32_t b) { std::swap(data[static_cast<size_t>(a)], data[static_cast<size_t>(b)]); });
        EXPECT_LT(compares, bound) << "answer " << answer;
        // Such a comparer defines no order to check, so sorting the result only shows that each
        // value is still there once.
        std::sort(data.begin(), data.end());
        for (int32_t k = 0; k < n; ++k) ASSERT_EQ(data[static_cast<size_t>(k)], k) << "answer " << answer;
    }
}

// ---------------------------------------------------------------------------
// Generic lists and stacks

TEST(SimpleList, GrowthExtractAndManagedItems) {
    TSimpleList<UnicodeString> l;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 20; ++i) {
        l.Add(UnicodeString(std::to_string(i)));
        if (capacities.empty() || capacities.back() != l.Capacity()) capacities.push_back(l.Capacity());
    }
    // Here a step adds a quarter of the capacity plus 8: 8 + 2 + 8 = 18, then 18 + 4 + 8 = 30.
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 18, 30}));
    EXPECT_EQ(l.Extract(1), u"1");
    EXPECT_EQ(l.Count(), 19);
    EXPECT_EQ(l[1], u"2");
    EXPECT_EQ(l[18], u"19");
    l.Items(0) = u"zero";
    EXPECT_EQ(l[0], u"zero");
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Capacity(), 0);

    // adding one of the list's own items while the list grows
    for (int i = 0; i < 8; ++i) l.Add(UnicodeString(std::to_string(i)));
    // Count and capacity are both 8, so this Add replaces the storage while its argument may refer
    // to an item inside it. The value has to be taken before the old storage goes.
    l.Add(l[3]);
    EXPECT_EQ(l[8], u"3");
}

namespace {
// The key decides order and equality; the tag shows which of several equal items was stored or
// found.
struct Keyed {
    int key;
    int tag;
};
class TKeyedList : public TSortedList<Keyed> {
protected:
    int Compare(const Keyed& a, const Keyed& b) const override { return a.key - b.key; }
};
} // namespace

TEST(SortedList, FindAddBeforeEqualsAndIndexOf) {
    TKeyedList l;
    int32_t index = -1;
    // Without a match Find still sets index to the place where the item would go: 0 in an empty
    // list, 2 for key 4 between 3 and 5, and Count for a key above the rest.
    EXPECT_FALSE(l.Find({5, 0}, index));
    EXPECT_EQ(index, 0);
    for (int k : {5, 1, 9, 3, 7}) l.Add({k, 0});
    // The list is 1, 3, 5, 7, 9 at this point, so the new 5 lands at index 2 and pushes the old
    // one to 3. The third 5 goes in front of both.
    EXPECT_EQ(l.Add({5, 1}), 2); // before the existing 5
    EXPECT_EQ(l[2].tag, 1);
    EXPECT_EQ(l[3].tag, 0);
    EXPECT_EQ(l.Add({5, 2}), 2);
    EXPECT_TRUE(l.Find({5, 9}, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(l.Find({4, 0}, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(l.Find({10, 0}, index));
    EXPECT_EQ(index, l.Count());
    EXPECT_EQ(l.IndexOf({9, 0}), 6);
    EXPECT_EQ(l.IndexOf({8, 0}), -1);
    std::vector<int> keys;
    for (const Keyed& k : l) keys.push_back(k.key);
    EXPECT_EQ(keys, (std::vector<int>{1, 3, 5, 5, 5, 7, 9}));
    EXPECT_EQ(l.ExtractAt(0).key, 1);
    EXPECT_EQ(l[0].key, 3);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

TEST_F(ContainersFixture, ObjectsLookupOrdersByAddressAndCleans) {
    TObjectsLookup l;
    std::vector<TTracked*> objs;
    for (int i = 0; i < 20; ++i) objs.push_back(new TTracked(i));
    for (TTracked* o : objs) l.Add(o);
    // The addresses are compared as integers, since < between pointers to separate objects has no
    // guaranteed result.
    for (int32_t i = 1; i < l.Count(); ++i)
        EXPECT_LT(reinterpret_cast<uintptr_t>(l[i - 1]), reinterpret_cast<uintptr_t>(l[i]));
    for (TTracked* o : objs) EXPECT_EQ(l[l.IndexOf(o)], o);
    TTracked other(99); // never added
    EXPECT_EQ(l.IndexOf(&other), -1);
    l.Clean();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(log.size(), 20u);
}

TEST_F(ContainersFixture, ObjectListOwnsItems) {
    TTracked* shared = nullptr;
    {
        TObjectList<TTracked> l;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(l.Add(new TTracked(i)), i);
        EXPECT_EQ(l[1]->Id, 1);
        EXPECT_EQ(l.IndexOf(l[2]), 2);
        shared = l[0];
        shared->IncRefCount();
        l.Clear();
        // Clear releases from last to first. Item 0 has a second owner, so it is missing from the
        // log until the Free at the end.
        EXPECT_EQ(log, (std::vector<int>{2, 1}));
        EXPECT_EQ(l.Count(), 0);
        l.Add(new TTracked(5));
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1, 5})); // destruction clears
    TRefCountedObject::Free(shared);
    EXPECT_EQ(log.back(), 0);
}

TEST(SimpleStack, ItemsCountFromTheTop) {
    TSimpleStack<RefPtr<TTracked>> s;
    for (int i = 0; i < 10; ++i) s.Push(MakeRef<TTracked>(i));
    EXPECT_EQ(s.Capacity(), 18);
    EXPECT_EQ(s.Peek()->Id, 9);
    EXPECT_EQ(s.Items(0)->Id, 9);
    EXPECT_EQ(s.Items(9)->Id, 0);
    s.Items(1) = MakeRef<TTracked>(42);
    EXPECT_EQ(s[1]->Id, 42);
    RefPtr<TTracked> top = s.Peek();
    s.Pop();
    // A count of 0 means that top is the one holder left; a popped slot that kept its reference
    // would make it 1.
    EXPECT_EQ(top->GetRefCount(), 0); // the stack let go of it
    EXPECT_EQ(s.Peek()->Id, 42);
    EXPECT_EQ(s.Count(), 9);
    s.Clear();
    EXPECT_EQ(s.Capacity(), 0);
}

// ---------------------------------------------------------------------------
// Hashes

TEST(SimpleStringHash, SharedTextHash) {
    EXPECT_EQ(SimpleStringHash(UnicodeString()), 0u);
    // This text and the empty one both hash to 0, so a hash of 0 does not mean that the text is
    // empty.
    EXPECT_EQ(SimpleStringHash(UnicodeString(u"\u0001")), 0u);
    EXPECT_EQ(SimpleStringHash(UnicodeString(u"a")), 0x60009720u);
    EXPECT_EQ(SimpleStringHash(UnicodeString(u"Hello")), 0xa2e9428bu);
    EXPECT_EQ(SimpleStringHash(UnicodeString(u"hello")), 0x14001cebu);
    EXPECT_EQ(SimpleStringHash(UnicodeString(u"\u00e9t\u00e9")), 0x9f605ad5u);
    EXPECT_EQ(SimpleStringHash(UnicodeString(u"\U0001F600")), 0x725935d7u); // a surrogate pair: two units
    EXPECT_EQ(NonZeroHashCode(0), 1u);
    EXPECT_EQ(NonZeroHashCode(77), 77u);
}

namespace {
// Keys whose hash code is key % 4, so 0 and collisions both happen.
class TKeyedHash : public TSimpleHash<Keyed> {
protected:
    bool SameItem(const Keyed& a, const Keyed& b) const override { return a.key == b.key; }
    // With four codes for 23 keys, a lookup has to go on past items with the same code until
    // SameItem decides. Equal keys give equal codes, as a hash lookup needs.
    uint32_t GetItemHashCode(const Keyed& a) const override { return static_cast<uint32_t>(a.key % 4); }
};
} // namespace

TEST(SimpleHash, AddMatchEnumerateAndGrowth) {
    TKeyedHash h;
    EXPECT_FALSE(h.Contains({1, 0}));
    EXPECT_EQ(h.Capacity(), 0);
    for (int k = 0; k < 22; ++k) EXPECT_TRUE(h.Add({k, k * 10}));
    EXPECT_EQ(h.Capacity(), 32);
    EXPECT_TRUE(h.Add({22, 220})); // 22 = 32 * 11 / 16 items: grows first
    EXPECT_EQ(h.Capacity(), 64);
    EXPECT_FALSE(h.Add({4, -1})); // present: unchanged
    EXPECT_EQ(h.Count(), 23);
    // Match compares by key and then overwrites the probe with the stored item, so tag 0 becomes
    // 40. A miss leaves the probe as it was.
    Keyed probe{4, 0};
    EXPECT_TRUE(h.Match(probe));
    EXPECT_EQ(probe.tag, 40);
    Keyed zero{0, 0}; // hash code 0
    EXPECT_TRUE(h.Match(zero));
    EXPECT_EQ(zero.tag, 0);
    Keyed absent{99, 5};
    EXPECT_FALSE(h.Match(absent));
    EXPECT_EQ(absent.tag, 5);
    std::vector<int> keys;
    // No order of enumeration is promised here, so the keys are sorted before they are compared.
    h.Enumerate([&](const Keyed& k) { keys.push_back(k.key); });
    std::sort(keys.begin(), keys.end());
    std::vector<int> expect(23);
    std::iota(expect.begin(), expect.end(), 0);
    EXPECT_EQ(keys, expect);
    h.Clear();
    EXPECT_EQ(h.Count(), 0);
    EXPECT_FALSE(h.Contains({4, 0}));
}

TEST(SimpleObjectHash, Identity) {
    TSimpleObjectHash<TTracked> h;
    Items it(40);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(h.Add(it[i]));
    EXPECT_FALSE(h.Add(it[3]));
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(h.Contains(it[i]));
    // This object has the same Id as the first item and is still not found: identity goes by
    // address.
    TTracked other(0);
    EXPECT_FALSE(h.Contains(&other));
    EXPECT_EQ(h.Count(), 40);
}

TEST(SimpleNameObjectHash, GrowsOnThe25thName) {
    TSimpleNameObjectHash<TTracked> h;
    Items it(30);
    EXPECT_EQ(h.Capacity(), 0);
    // The limit is three quarters of the capacity: 32 * 3 / 4 = 24 names fit and the 25th doubles
    // the table. With 64 buckets it is 48, so the 49th name leads to 128.
    for (int i = 0; i < 24; ++i) EXPECT_TRUE(h.AddObject(Name("n", i), it[i]));
    EXPECT_EQ(h.Capacity(), 32);
    EXPECT_TRUE(h.AddObject(u"n24", it[24]));
    EXPECT_EQ(h.Capacity(), 64);
    EXPECT_EQ(h.Count(), 25);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(h.Objects(Name("n", i)), it[i]);

    TSimpleNameObjectHash<TTracked> sized(64);
    EXPECT_EQ(sized.Capacity(), 64);
    for (int i = 0; i < 49; ++i) sized.AddObject(Name("n", i), it[0]);
    EXPECT_EQ(sized.Capacity(), 128);
    // 48 is not a power of two and -2 is negative; the constructor refuses both.
    EXPECT_THROW(TSimpleNameObjectHash<TTracked>(48), EAssertionFailed);
    EXPECT_THROW(TSimpleNameObjectHash<TTracked>(-2), EAssertionFailed);
}

TEST(SimpleNameObjectHash, ObjectsAddObjectAndBuckets) {
    TSimpleNameObjectHash<TTracked> h;
    Items it(4);
    EXPECT_EQ(h.Objects(u"x"), nullptr); // empty hash
    EXPECT_TRUE(h.AddObject(u"Alpha", it[0]));
    EXPECT_FALSE(h.AddObject(u"Alpha", it[1])); // present, not replaced
    EXPECT_EQ(h.Objects(u"Alpha"), it[0]);
    // With the third argument true the object is replaced, but the result is still false because
    // the name was present.
    EXPECT_FALSE(h.AddObject(u"Alpha", it[1], true));
    EXPECT_EQ(h.Objects(u"Alpha"), it[1]);
    EXPECT_EQ(h.Objects(u"alpha"), nullptr); // exact comparison
    h.SetObjects(u"alpha", it[2]);
    EXPECT_EQ(h.Objects(u"alpha"), it[2]);
    // Setting null keeps the entry. Objects then returns null just as it does for a missing name,
    // and only Count and the buckets show the difference.
    h.SetObjects(u"Alpha", nullptr); // the name stays
    EXPECT_EQ(h.Objects(u"Alpha"), nullptr);
    EXPECT_EQ(h.Count(), 2);
    // names whose text hash is 0 are kept like any other
    EXPECT_TRUE(h.AddObject(u"\u0001", it[3]));
    EXPECT_TRUE(h.AddObject(UnicodeString(), it[0]));
    EXPECT_EQ(h.Objects(u"\u0001"), it[3]);
    EXPECT_EQ(h.Objects(UnicodeString()), it[0]);

    // the empty name is stored too, but iteration cannot tell it from an
    // empty bucket except by its object
    std::vector<std::u16string> names;
    int unnamedObjects = 0;
    for (int32_t i = 0; i < h.Capacity(); ++i) {
        // Alpha is listed although its object is null, because its name marks the bucket as used.
        // The empty name shows up through its object instead.
        if (!h.BucketName(i).empty()) names.push_back(h.BucketName(i).toU16());
        else if (h.BucketObject(i)) ++unnamedObjects;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"\u0001", u"Alpha", u"alpha"}));
    EXPECT_EQ(unnamedObjects, 1);
    h.Clear();
    EXPECT_EQ(h.Capacity(), 0);
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(h.Objects(u"Alpha"), nullptr);
}

TEST(SimpleNameObjectHash, SettingThroughOwnBucketNameWhileGrowing) {
    TSimpleNameObjectHash<TTracked> h;
    Items it(1);
    for (int i = 0; i < 24; ++i) h.AddObject(Name("name", i), it[0]);
    // 24 names: the next write grows first, moving the bucket the name lives in
    for (int32_t i = 0; i < 32; ++i)
        if (!h.BucketName(i).empty()) {
            // The checks need their own copy of the name, as the write below rebuilds the table
            // and bucket i may hold something else afterwards.
            UnicodeString expect = h.BucketName(i);
            h.SetObjects(h.BucketName(i), nullptr);
            EXPECT_EQ(h.Capacity(), 64);
            EXPECT_EQ(h.Count(), 24);
            EXPECT_EQ(h.Objects(expect), nullptr);
            // The other names must keep their objects: name0 may read as null only if it was the
            // one just set.
            EXPECT_EQ(h.Objects(u"name0") == nullptr, expect == u"name0");
            break;
        }
}

TEST_F(ContainersFixture, NameHashCleanFreesObjects) {
    TSimpleNameObjectHash<TTracked> h;
    h.AddObject(u"a", new TTracked(1));
    h.AddObject(u"b", new TTracked(2));
    h.AddObject(u"c", nullptr);
    h.Clean();
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(h.Capacity(), 0);

    // TPlain has no reference count, so Clean has to delete it instead of releasing a reference.
    struct TPlain : TObject {
        explicit TPlain(int* c) : counter(c) {}
        ~TPlain() override { ++*counter; }
        int* counter;
    };
    int freed = 0;
    TSimpleNameObjectHash<TPlain> plain;
    plain.AddObject(u"x", new TPlain(&freed));
    plain.Clean();
    EXPECT_EQ(freed, 1);
}

TEST_F(ContainersFixture, ObjectObjectHashReplaceAndClean) {
    TSimpleObjectObjectHash<TTracked, TTracked> h;
    Items keys(100);
    EXPECT_EQ(h.GetValue(keys[0]), nullptr);
    std::vector<TTracked*> values;
    for (int i = 0; i < 100; ++i) {
        values.push_back(new TTracked(1000 + i));
        h.SetValue(keys[i], values.back());
    }
    EXPECT_EQ(h.Count(), 100);
    EXPECT_EQ(h.Capacity(), 256); // grown past 128 * 3 / 4
    for (int i = 0; i < 100; ++i) EXPECT_EQ(h.GetValue(keys[i]), values[static_cast<size_t>(i)]);
    TTracked* replacement = new TTracked(5000);
    // Replacing does not free the old value, so the test frees values[7] itself and clears the log
    // before counting. CleanValues then destroys 100 values and none of the keys, which stay with
    // Items.
    h.SetValue(keys[7], replacement);
    EXPECT_EQ(h.GetValue(keys[7]), replacement);
    EXPECT_EQ(h.Count(), 100);
    TRefCountedObject::Free(values[7]);
    TTracked notKey(0);
    EXPECT_EQ(h.GetValue(&notKey), nullptr);
    log.clear();
    h.CleanValues();
    EXPECT_EQ(log.size(), 100u);
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(h.GetValue(keys[7]), nullptr);
}

// ---------------------------------------------------------------------------
// TSimpleQueue

TEST(SimpleQueue, BothEnds) {
    TSimpleQueue<int> q;
    int v = -1;
    EXPECT_FALSE(q.Pop(v));
    EXPECT_FALSE(q.Pull(v));
    EXPECT_EQ(v, -1);
    // Push and Pop work at one end, Insert and Pull at the other. The queue becomes 0, 1, 2, so
    // Pull gives 0 and the two Pops give 2 and 1.
    q.Push(1);
    q.Push(2);
    q.Insert(0);
    EXPECT_EQ(q.Count(), 3);
    EXPECT_TRUE(q.Pull(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(q.Pop(v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(q.Pop(v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_FALSE(q.Pop(v));
    // reused nodes after the queue ran empty
    for (int i = 0; i < 20; ++i) q.Push(i);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(q.Pull(v));
        EXPECT_EQ(v, i);
    }
    q.Insert(-5);
    EXPECT_TRUE(q.Pull(v));
    EXPECT_EQ(v, -5);
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    q.Push(3);
    EXPECT_TRUE(q.Pop(v));
    EXPECT_EQ(v, 3);
}

TEST_F(ContainersFixture, QueueParkedNodesReleaseTheirValues) {
    // The outcome must be the same for a budget of 0, one below and one above the five queued
    // items.
    for (int budget : {0, 2, 8}) {
        log.clear();
        {
            TSimpleQueue<RefPtr<TTracked>> q(budget);
            for (int i = 0; i < 5; ++i) q.Push(MakeRef<TTracked>(i));
            RefPtr<TTracked> v;
            EXPECT_TRUE(q.Pull(v));
            EXPECT_EQ(v->GetRefCount(), 0); // only v holds it now
            v = nullptr;
            EXPECT_EQ(log, (std::vector<int>{0}));
            // Item 0 went when v was cleared and Clear destroys the other four, which makes 5.
            // Item 9 goes with the queue itself and makes 6.
            q.Clear();
            EXPECT_EQ(log.size(), 5u);
            q.Push(MakeRef<TTracked>(9));
        }
        EXPECT_EQ(log.size(), 6u) << "budget " << budget;
    }
}

TEST(PointerMap, FindsWhatWasAddedAcrossGrowth) {
    TPointerMap<int, std::shared_ptr<int>> map;
    // Keys from one array are close together, the case the hash spreads.
    std::vector<int> keys(5000);
    EXPECT_EQ(map.Find(&keys[0]), nullptr); // empty, no storage yet
    // The map's keys are the addresses of these vector elements, so the vector must not be resized
    // while the map is in use.
    for (int i = 0; i < int(keys.size()); ++i) {
        ASSERT_EQ(map.Find(&keys[i]), nullptr);
        map.Add(&keys[i], std::make_shared<int>(i));
        ASSERT_NE(map.Find(&keys[i]), nullptr);
    }
    EXPECT_EQ(map.Count(), keys.size());
    for (int i = 0; i < int(keys.size()); ++i) {
        // Find returns the address of the stored shared_ptr, or null for an unknown key, hence the
        // two dereferences below.
        std::shared_ptr<int>* v = map.Find(&keys[i]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(**v, i);
    }
    int outside = 0;
    EXPECT_EQ(map.Find(&outside), nullptr);
    // A weak_ptr does not keep the value alive, so it expires only if Clear really destroys the
    // map's shared_ptr.
    std::weak_ptr<int> first = *map.Find(&keys[0]);
    map.Clear(); // values are released with the map's storage
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(&keys[0]), nullptr);
    map.Add(&keys[1], std::make_shared<int>(7));
    EXPECT_EQ(**map.Find(&keys[1]), 7);
}
