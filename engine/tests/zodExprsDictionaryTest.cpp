// Symbol dictionary, source context map and source list, driven directly the
// way the compiler and the tools around it drive them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zodExprsDictionary.h"
#include "zodSymbols.h"

using namespace zod;

namespace {

UnicodeString U(const char* s) { return UnicodeString(s); }

// Two units' sources and a few symbols of various kinds.
struct DictFixture : ::testing::Test {
    RefPtr<TSourceFile> fileA = MakeRef<TSourceFile>(U("UnitA"), U(""));
    RefPtr<TSourceFile> fileB = MakeRef<TSourceFile>(U("UnitB"), U(""));
    RefPtr<TSymbolTable> table = MakeRef<TSymbolTable>();
    TBaseIntegerSymbol* Int = table->AddNew<TBaseIntegerSymbol>();
    TDataSymbol* X = table->AddNew<TDataSymbol>(U("X"), Int);
    TDataSymbol* Y = table->AddNew<TDataSymbol>(U("Y"), Int);
    TClassSymbol* Cls = table->AddNew<TClassSymbol>(U("TFoo"), nullptr);
    TzodSymbolDictionary dict;

    TScriptPos A(int32_t line, int32_t col) { return TScriptPos::Create(fileA.get(), line, col); }
    TScriptPos B(int32_t line, int32_t col) { return TScriptPos::Create(fileB.get(), line, col); }

    std::vector<TSymbol*> Enumerated(const TScriptPos& from, const TScriptPos& to) {
        std::vector<TSymbol*> seen;
        dict.EnumerateInRange(from, to, [&](TSymbol* s) { seen.push_back(s); });
        return seen;
    }
};

TEST(SymbolUsagesTest, SetOperations) {
    TSymbolUsages read{suReference, suRead};
    EXPECT_EQ(read.Bits, (1 << suReference) | (1 << suRead));
    EXPECT_TRUE(read.Contains(suRead));
    EXPECT_FALSE(read.Contains(suWrite));
    TSymbolUsages write = (read + suWrite) - suRead;
    EXPECT_EQ(write, (TSymbolUsages{suReference, suWrite}));
    EXPECT_TRUE(read.Intersects({suDeclaration, suRead}));
    EXPECT_FALSE(read.Intersects({suDeclaration, suImplicit}));
    EXPECT_EQ((read * TSymbolUsages{suRead, suRTTI}), TSymbolUsages(suRead));
    // A value outside the enumeration is in no set and adds nothing.
    auto bogus = static_cast<TSymbolUsage>(9);
    EXPECT_FALSE(TSymbolUsages::FromBits(0xFF).Contains(bogus));
    EXPECT_TRUE(TSymbolUsages(bogus).Empty());
}

TEST_F(DictFixture, AddSymbolRecordsInOrderAndIgnoresWhatItMust) {
    dict.AddSymbol(nullptr, A(1, 1), suDeclaration);
    dict.AddSymbol(Int, A(1, 1), suReference); // base types are not recorded
    EXPECT_EQ(dict.Count(), 0);

    // Line 0 and positions without a file are dropped, the list stays.
    dict.AddSymbol(X, A(0, 5), suDeclaration);
    dict.AddSymbol(X, TScriptPos::Create(nullptr, 4, 5), suDeclaration);
    ASSERT_EQ(dict.Count(), 1);
    TSymbolPositionList* list = dict.FindSymbolPosList(X);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Symbol(), X);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->SourceFile(), nullptr);

    dict.AddSymbol(X, A(2, 3), suDeclaration);
    dict.AddSymbol(X, A(5, 1), {suReference, suRead});
    dict.AddSymbol(X, A(3, 7), {suReference, suWrite});
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Items(0)->ScriptPos, A(2, 3));
    EXPECT_EQ(list->Items(1)->ScriptPos, A(5, 1));
    EXPECT_EQ(list->Items(2)->ScriptPos, A(3, 7));
    EXPECT_EQ(list->SourceFile(), fileA.get());
    EXPECT_EQ(dict.FindSymbolUsage(X, suWrite), list->Items(2));
    EXPECT_EQ(dict.FindSymbolUsage(X, suImplementation), nullptr);
    EXPECT_EQ(dict.FindSymbolUsage(Y, suDeclaration), nullptr);
    EXPECT_EQ(list->FindUsage(static_cast<TSymbolUsage>(8)), nullptr);
    EXPECT_EQ(list->FindAnyUsage({suWrite, suRead}), list->Items(1));
    EXPECT_EQ(list->FindAnyUsage({suImplicit, suRTTI}), nullptr);
    EXPECT_EQ(list->IndexOfPosition(A(3, 7)), 2);
    EXPECT_EQ(list->IndexOfPosition(B(3, 7)), -1);

    // A position in a second file clears the shared file for good, even
    // when the positions of the second file go away again.
    dict.AddSymbol(X, B(1, 1), suReference);
    EXPECT_EQ(list->SourceFile(), nullptr);
    list->Delete(3);
    EXPECT_EQ(list->SourceFile(), nullptr);
    // An emptied list starts over.
    list->Clear();
    dict.AddSymbol(X, B(9, 9), suReference);
    EXPECT_EQ(list->SourceFile(), fileB.get());
}

TEST_F(DictFixture, ListsAreSortedBySymbolAndFoundByBinarySearch) {
    std::vector<TSymbol*> symbols;
    for (int i = 0; i < 200; ++i) {
        std::string name = "v";
        name += std::to_string(i);
        symbols.push_back(table->AddNew<TDataSymbol>(U(name.c_str()), Int));
    }
    // Recorded in an order unrelated to their addresses.
    for (int i = 0; i < 200; ++i) {
        int k = (i * 77) % 200;
        dict.AddSymbol(symbols[size_t(k)], A(k + 1, 1), suDeclaration);
        dict.AddSymbol(symbols[size_t(k)], A(k + 1, 9), suReference);
    }
    ASSERT_EQ(dict.Count(), 200);
    for (int i = 1; i < dict.Count(); ++i)
        EXPECT_TRUE(std::less<const TSymbol*>()(dict[i - 1]->Symbol(), dict[i]->Symbol()));
    for (int k = 0; k < 200; ++k) {
        TSymbolPositionList* list = dict.FindSymbolPosList(symbols[size_t(k)]);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Count(), 2);
        EXPECT_EQ(list->Items(0)->ScriptPos.Line, k + 1);
    }
    EXPECT_EQ(dict.FindSymbolPosList(X), nullptr);
    dict.Clean();
    EXPECT_EQ(dict.Count(), 0);
}

// Thousands of symbols at a time, spread over more of the heap than one
// digit of their addresses covers, settled into the lists already there.
TEST_F(DictFixture, ThousandsAddedAtOnceComeInAddressOrder) {
    std::vector<TSymbol*> symbols;
    std::vector<std::unique_ptr<char[]>> gaps;
    for (int i = 0; i < 12000; ++i) {
        symbols.push_back(table->AddNew<TDataSymbol>(U(("w" + std::to_string(i)).c_str()), Int));
        if (i % 97 == 0) gaps.push_back(std::make_unique<char[]>(64 * 1024));
    }
    auto addBatch = [&](size_t from, size_t to) {
        // In an order unrelated to the addresses.
        for (size_t i = from; i < to; ++i) {
            size_t k = from + (i - from) * 7919 % (to - from);
            dict.AddSymbol(symbols[k], A(static_cast<int32_t>(k) + 1, 1), suDeclaration);
        }
    };
    addBatch(0, 5000);
    ASSERT_EQ(dict.Count(), 5000);
    addBatch(5000, symbols.size());
    ASSERT_EQ(dict.Count(), static_cast<int32_t>(symbols.size()));
    for (int i = 1; i < dict.Count(); ++i)
        ASSERT_TRUE(std::less<const TSymbol*>()(dict[i - 1]->Symbol(), dict[i]->Symbol())) << i;
    for (size_t k = 0; k < symbols.size(); ++k) {
        TSymbolPositionList* list = dict.FindSymbolPosList(symbols[k]);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Count(), 1);
        EXPECT_EQ(list->Items(0)->ScriptPos.Line, static_cast<int32_t>(k) + 1);
    }
}

// Adding, removing and reading the order interleaved in every mix, against
// a plain sorted model: the order, the look-ups and each list's contents
// match at every step, and a removed symbol added again starts empty.
TEST_F(DictFixture, InterleavedAddsRemovalsAndReadsKeepTheOrder) {
    std::vector<TSymbol*> symbols;
    for (int i = 0; i < 300; ++i) {
        std::string name = "s" + std::to_string(i);
        symbols.push_back(table->AddNew<TDataSymbol>(U(name.c_str()), Int));
    }
    std::map<const TSymbol*, int, std::less<const TSymbol*>> model; // symbol -> positions recorded
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto check = [&] {
        ASSERT_EQ(dict.Count(), static_cast<int32_t>(model.size()));
        int32_t i = 0;
        for (auto& [sym, count] : model) {
            ASSERT_EQ(dict[i]->Symbol(), sym);
            ASSERT_EQ(dict[i]->Count(), count);
            ++i;
        }
    };
    for (int step = 0; step < 4000; ++step) {
        TSymbol* s = symbols[next(300)];
        switch (next(8)) {
        case 0: case 1: case 2: case 3:
            dict.AddSymbol(s, A(step + 1, 1), suReference);
            ++model[s];
            break;
        case 4: case 5:
            dict.Remove(s);
            model.erase(s);
            EXPECT_EQ(dict.FindSymbolPosList(s), nullptr);
            break;
        case 6: {
            auto it = model.find(s);
            TSymbolPositionList* list = dict.FindSymbolPosList(s);
            ASSERT_EQ(list != nullptr, it != model.end());
            if (list) {
                EXPECT_EQ(list->Count(), it->second);
            }
            break;
        }
        default:
            if (next(16) == 0) check();
            break;
        }
    }
    check();

    // Removing while walking, the way the removal of unused symbols walks.
    std::vector<const TSymbol*> visited;
    int32_t n = 0;
    for (TSymbolPositionList* l : dict) {
        visited.push_back(l->Symbol());
        if (n++ % 2 == 0) {
            model.erase(l->Symbol());
            dict.Remove(l->Symbol());
        }
    }
    EXPECT_EQ(visited.size(), static_cast<size_t>(n));
    check();
    dict.Clean();
    EXPECT_EQ(dict.Count(), 0);
    EXPECT_EQ(dict.FindSymbolPosList(symbols[0]), nullptr);
}

// Readers may be the first to ask for the order after adds and removals:
// several at once all see the same settled order.
TEST_F(DictFixture, ReadersSettleTogether) {
    std::vector<TSymbol*> symbols;
    for (int i = 0; i < 2000; ++i) {
        std::string name = "r" + std::to_string(i);
        symbols.push_back(table->AddNew<TDataSymbol>(U(name.c_str()), Int));
    }
    for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < symbols.size(); ++i) dict.AddSymbol(symbols[(i * 7) % symbols.size()], A(1, 1), suReference);
        for (size_t i = size_t(round); i < symbols.size(); i += 3) dict.Remove(symbols[i]);
        const TzodSymbolDictionary& reader = dict;
        std::vector<std::vector<const TSymbol*>> seen(4);
        std::vector<std::thread> threads;
        for (auto& s : seen)
            threads.emplace_back([&reader, &s] {
                for (int32_t i = 0; i < reader.Count(); ++i) s.push_back(reader[i]->Symbol());
            });
        for (auto& t : threads) t.join();
        ASSERT_FALSE(seen[0].empty());
        EXPECT_TRUE(std::is_sorted(seen[0].begin(), seen[0].end(), std::less<const TSymbol*>()));
        for (auto& s : seen) EXPECT_EQ(s, seen[0]);
        dict.Clean();
    }
}

TEST_F(DictFixture, LookupsByNameClassAndPosition) {
    auto field = MakeRef<TFieldSymbol>(U("x"), Int, cvPublic);
    TFieldSymbol* fx = field.get();
    Cls->AddField(field.detach());
    dict.AddSymbol(X, A(1, 5), suDeclaration);
    dict.AddSymbol(fx, A(4, 5), suDeclaration);
    dict.AddSymbol(Cls, A(3, 1), suDeclaration);

    // Name lookups: ignoring case, the first in list order.
    TSymbolPositionList* expected = nullptr;
    for (int i = 0; i < dict.Count() && !expected; ++i)
        if (dict[i]->Symbol() != Cls) expected = dict[i];
    EXPECT_EQ(dict.FindSymbolPosListByName(U("X")), expected);
    EXPECT_EQ(dict.FindSymbolPosListByName(U("tfoo"))->Symbol(), Cls);
    EXPECT_EQ(dict.FindSymbolPosListByName(U("nope")), nullptr);
    EXPECT_EQ(dict.FindSymbolPosListOfType(U("X"), TFieldSymbol::StaticClass())->Symbol(), fx);
    EXPECT_EQ(dict.FindSymbolPosListOfType(U("x"), TDataSymbol::StaticClass())->Symbol(), X);
    // Descendants count as the class.
    EXPECT_EQ(dict.FindSymbolPosListOfType(U("TFOO"), TTypeSymbol::StaticClass())->Symbol(), Cls);
    EXPECT_EQ(dict.FindSymbolPosListOfType(U("TFoo"), TDataSymbol::StaticClass()), nullptr);

    // Positions: exact line and column, the file name in any case.
    EXPECT_EQ(dict.FindSymbolAtPosition(5, 1, U("unita")), X);
    EXPECT_EQ(dict.FindSymbolAtPosition(5, 4, U("UNITA")), fx);
    EXPECT_EQ(dict.FindSymbolAtPosition(6, 1, U("UnitA")), nullptr);
    EXPECT_EQ(dict.FindSymbolAtPosition(5, 1, U("UnitB")), nullptr);
    EXPECT_EQ(dict.FindSymbolAtPosition(5, 1, U("")), nullptr);
    EXPECT_EQ(dict.FindSymbolPosList(X)->FindAtPosition(5, 1, U("UnItA")), dict.FindSymbolPosList(X)->Items(0));
}

TEST_F(DictFixture, FirstInListOrderWinsForSameNameAndPosition) {
    // Two symbols of one name recorded at one place: the answer is the one
    // earlier in the dictionary's (address) order, whatever the recording
    // order was.
    TDataSymbol* X2 = table->AddNew<TDataSymbol>(U("x"), Int);
    TSymbol* low = std::less<const TSymbol*>()(X, X2) ? static_cast<TSymbol*>(X) : X2;
    TSymbol* high = low == X ? static_cast<TSymbol*>(X2) : X;
    dict.AddSymbol(high, A(2, 2), suReference);
    dict.AddSymbol(low, A(2, 2), suReference);
    EXPECT_EQ(dict.FindSymbolAtPosition(2, 2, U("UnitA")), low);
    EXPECT_EQ(dict.FindSymbolPosListByName(U("X"))->Symbol(), low);
}

TEST_F(DictFixture, RemoveTakesMembersParametersAndIndicesAlong) {
    auto field = MakeRef<TFieldSymbol>(U("FValue"), Int, cvPrivate);
    TFieldSymbol* fld = field.get();
    Cls->AddField(field.detach());
    auto method = MakeRef<TMethodSymbol>(U("Run"), fkProcedure, Cls, cvPublic, false, int16_t(1));
    TMethodSymbol* run = method.get();
    auto param = MakeRef<TParamSymbol>(U("a"), Int);
    TParamSymbol* pa = param.get();
    run->AddParam(std::move(param));
    Cls->AddMethod(method.detach());
    auto prop = MakeRef<TPropertySymbol>(U("Items"), Int, cvPublic);
    TPropertySymbol* items = prop.get();
    auto index = MakeRef<TParamSymbol>(U("i"), Int);
    TParamSymbol* pi = index.get();
    items->AddParam(index.detach());
    Cls->AddProperty(prop.detach());

    for (TSymbol* s : std::initializer_list<TSymbol*>{Cls, fld, run, pa, items, pi, X})
        dict.AddSymbol(s, A(1, 1), suDeclaration);
    ASSERT_EQ(dict.Count(), 7);

    dict.Remove(Cls);
    ASSERT_EQ(dict.Count(), 1);
    EXPECT_EQ(dict[0]->Symbol(), X);

    // Nothing recorded: nothing happens.
    dict.Remove(Y);
    dict.Remove(nullptr);
    EXPECT_EQ(dict.Count(), 1);

    // A function's own parameters go with it even when the function itself
    // was never recorded.
    auto f = MakeRef<TFuncSymbol>(U("F"), fkProcedure, int16_t(1));
    auto fp = MakeRef<TParamSymbol>(U("p"), Int);
    TParamSymbol* fpRaw = fp.get();
    f->AddParam(std::move(fp));
    dict.AddSymbol(fpRaw, A(2, 2), suDeclaration);
    dict.Remove(f.get());
    EXPECT_EQ(dict.FindSymbolPosList(fpRaw), nullptr);
    EXPECT_EQ(dict.Count(), 1);
}

TEST_F(DictFixture, RemoveInRangeOnlyTouchesListsOfThatFile) {
    dict.AddSymbol(X, A(2, 1), suDeclaration);
    dict.AddSymbol(X, A(5, 3), suReference);  // start, included
    dict.AddSymbol(X, A(6, 1), suReference);
    dict.AddSymbol(X, A(8, 4), suReference);  // end, included
    dict.AddSymbol(X, A(8, 5), suReference);  // one past the end
    dict.AddSymbol(Y, A(6, 2), suReference);  // Y lives in both units
    dict.AddSymbol(Y, B(6, 2), suReference);
    dict.AddSymbol(Cls, B(6, 2), suReference);

    dict.RemoveInRange(A(5, 3), B(8, 4)); // ends in two files: nothing
    EXPECT_EQ(dict.FindSymbolPosList(X)->Count(), 5);
    dict.RemoveInRange(TScriptPos::Create(nullptr, 1, 1), TScriptPos::Create(nullptr, 99, 1));
    EXPECT_EQ(dict.FindSymbolPosList(Y)->Count(), 2);

    dict.RemoveInRange(A(5, 3), A(8, 4));
    TSymbolPositionList* x = dict.FindSymbolPosList(X);
    ASSERT_EQ(x->Count(), 2);
    EXPECT_EQ(x->Items(0)->ScriptPos, A(2, 1));
    EXPECT_EQ(x->Items(1)->ScriptPos, A(8, 5));
    EXPECT_EQ(dict.FindSymbolPosList(Y)->Count(), 2); // spans two units: left alone
    EXPECT_EQ(dict.FindSymbolPosList(Cls)->Count(), 1);

    // The list form itself checks files position by position.
    dict.FindSymbolPosList(Y)->RemoveInRange(B(1, 1), B(9, 9));
    ASSERT_EQ(dict.FindSymbolPosList(Y)->Count(), 1);
    EXPECT_EQ(dict.FindSymbolPosList(Y)->Items(0)->ScriptPos, A(6, 2));
}

TEST_F(DictFixture, EnumerateInRangeCallsOncePerSymbolInListOrder) {
    dict.AddSymbol(X, A(3, 1), suReference);
    dict.AddSymbol(X, A(4, 1), suReference);
    dict.AddSymbol(Y, B(3, 1), suReference);
    dict.AddSymbol(Y, A(7, 7), suReference); // boundary, in range
    dict.AddSymbol(Cls, A(7, 8), suReference); // just past the end

    std::vector<TSymbol*> seen = Enumerated(A(3, 1), A(7, 7));
    std::vector<TSymbol*> expected;
    for (int i = 0; i < dict.Count(); ++i)
        if (dict[i]->Symbol() != Cls) expected.push_back(dict[i]->Symbol());
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(Enumerated(A(3, 1), B(7, 7)).empty());
    EXPECT_EQ(Enumerated(B(1, 1), B(9, 9)), std::vector<TSymbol*>{Y});
    EXPECT_TRUE(Enumerated(A(7, 9), A(9, 9)).empty());
}

TEST_F(DictFixture, ReplaceSymbolAtMovesThePositionWithItsUsages) {
    dict.AddSymbol(X, A(1, 1), suDeclaration);
    dict.AddSymbol(X, A(4, 2), {suReference, suWrite});
    dict.ReplaceSymbolAt(X, Y, A(4, 2));
    TSymbolPositionList* x = dict.FindSymbolPosList(X);
    TSymbolPositionList* y = dict.FindSymbolPosList(Y);
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(x->Count(), 1);
    ASSERT_EQ(y->Count(), 1);
    EXPECT_EQ(y->Items(0)->ScriptPos, A(4, 2));
    EXPECT_EQ(y->Items(0)->SymbolUsages, (TSymbolUsages{suReference, suWrite}));
    EXPECT_EQ(dict.FindSymbolAtPosition(2, 4, U("UnitA")), Y);

    // Replacing a symbol by itself changes nothing.
    dict.ReplaceSymbolAt(Y, Y, A(4, 2));
    EXPECT_EQ(y->Count(), 1);
    // The position must be recorded for the old symbol.
    EXPECT_THROW(dict.ReplaceSymbolAt(X, Y, A(4, 2)), EAssertionFailed);
    EXPECT_THROW(dict.ReplaceSymbolAt(Cls, Y, A(1, 1)), EAssertionFailed);
    EXPECT_EQ(x->Count(), 1);
}

TEST_F(DictFixture, ChangeUsageAtTouchesThatPositionOnly) {
    dict.AddSymbol(X, A(3, 5), {suReference, suRead});
    dict.AddSymbol(X, A(4, 5), {suReference, suRead});
    dict.AddSymbol(Y, A(3, 5), {suReference, suRead, suImplicit}); // same place, other list
    dict.AddSymbol(Y, B(3, 5), {suReference, suRead});            // same line and column, other file

    dict.ChangeUsageAt(A(3, 5), suWrite, suRead);
    TSymbolPositionList* x = dict.FindSymbolPosList(X);
    TSymbolPositionList* y = dict.FindSymbolPosList(Y);
    EXPECT_EQ(x->Items(0)->SymbolUsages, (TSymbolUsages{suReference, suWrite}));
    EXPECT_EQ(x->Items(1)->SymbolUsages, (TSymbolUsages{suReference, suRead}));
    EXPECT_EQ(y->Items(0)->SymbolUsages, (TSymbolUsages{suReference, suWrite, suImplicit}));
    EXPECT_EQ(y->Items(1)->SymbolUsages, (TSymbolUsages{suReference, suRead}));
    // Adding what is also removed leaves it out.
    dict.ChangeUsageAt(A(4, 5), suWrite, suWrite);
    EXPECT_EQ(x->Items(1)->SymbolUsages, (TSymbolUsages{suReference, suRead}));
}

// The generator prunes a copy: the copy must answer as the original did
// and changing one must leave the other alone.
TEST_F(DictFixture, CopyFromGivesEqualListsOfItsOwn) {
    dict.AddSymbol(Cls, NullScriptPos, suDeclaration); // a list without positions
    dict.AddSymbol(X, A(1, 1), suDeclaration);
    dict.AddSymbol(X, B(2, 3), {suReference, suRead});
    dict.AddSymbol(X, A(3, 1), suReference);
    dict.FindSymbolPosList(X)->Delete(1); // X's positions lie in one file again
    dict.AddSymbol(Y, A(5, 2), suDeclaration);
    dict.AddSymbol(Y, B(5, 2), suReference);
    TDataSymbol* z = table->AddNew<TDataSymbol>(U("Z"), Int);
    dict.AddSymbol(z, A(9, 9), suDeclaration);
    dict.Remove(z); // a hole, not yet settled

    TzodSymbolDictionary copy;
    copy.CopyFrom(dict);
    ASSERT_EQ(copy.Count(), dict.Count());
    for (int32_t i = 0; i < dict.Count(); ++i) {
        TSymbolPositionList* a = dict.Items(i);
        TSymbolPositionList* b = copy.Items(i);
        SCOPED_TRACE(i);
        EXPECT_NE(a, b);
        EXPECT_EQ(b->Symbol(), a->Symbol());
        EXPECT_EQ(copy.FindSymbolPosList(a->Symbol()), b);
        ASSERT_EQ(b->Count(), a->Count());
        for (int32_t j = 0; j < a->Count(); ++j) {
            EXPECT_TRUE(TScriptPos::Equals(b->Items(j)->ScriptPos, a->Items(j)->ScriptPos));
            EXPECT_EQ(b->Items(j)->SymbolUsages, a->Items(j)->SymbolUsages);
        }
    }
    EXPECT_EQ(copy.FindSymbolPosList(z), nullptr);
    EXPECT_EQ(copy.FindSymbolPosList(Cls)->Count(), 0);
    // As if each position had been added anew.
    EXPECT_EQ(copy.FindSymbolPosList(X)->SourceFile(), fileA.get());
    EXPECT_EQ(copy.FindSymbolPosList(Y)->SourceFile(), nullptr);

    copy.Remove(X);
    copy.FindSymbolPosList(Y)->Clear();
    copy.AddSymbol(z, A(7, 7), suReference);
    EXPECT_EQ(dict.FindSymbolPosList(X)->Count(), 2);
    EXPECT_EQ(dict.FindSymbolPosList(Y)->Count(), 2);
    EXPECT_EQ(dict.FindSymbolPosList(z), nullptr);
    EXPECT_EQ(copy.Count(), dict.Count());
}

TEST_F(DictFixture, EnumeratorsCountDownAndSurviveDeletion) {
    dict.AddSymbol(X, A(1, 1), suDeclaration);
    dict.AddSymbol(X, A(2, 1), suReference);
    dict.AddSymbol(X, A(3, 1), suReference);
    std::vector<int32_t> lines;
    for (TSymbolPosition* p : *dict.FindSymbolPosList(X)) lines.push_back(p->ScriptPos.Line);
    EXPECT_EQ(lines, (std::vector<int32_t>{3, 2, 1}));

    dict.AddSymbol(Y, A(1, 1), suDeclaration);
    dict.AddSymbol(Cls, A(1, 1), suDeclaration);
    std::vector<TSymbolPositionList*> order;
    for (TSymbolPositionList* l : dict.GetEnumerator()) order.push_back(l);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], dict[2]);
    EXPECT_EQ(order[2], dict[0]);

    // Removing the current list while walking visits every other list once,
    // as the removal of unreferenced symbols does.
    std::vector<TSymbol*> visited;
    for (TSymbolPositionList* l : dict) {
        visited.push_back(l->Symbol());
        if (l->Symbol() != Y) dict.Remove(l->Symbol());
    }
    EXPECT_EQ(visited.size(), 3u);
    ASSERT_EQ(dict.Count(), 1);
    EXPECT_EQ(dict[0]->Symbol(), Y);

    // Removing more than the current list (a class with its members) must
    // not step past the end.
    dict.AddSymbol(X, A(1, 1), suDeclaration);
    dict.AddSymbol(Cls, A(1, 1), suDeclaration);
    ASSERT_EQ(dict.Count(), 3);
    TSymbol* lowest = dict[0]->Symbol();
    TSymbol* highest = dict[2]->Symbol();
    TSymbol* middle = dict[1]->Symbol();
    visited.clear();
    for (TSymbolPositionList* l : dict) {
        visited.push_back(l->Symbol());
        if (l->Symbol() == highest) {
            dict.Remove(lowest);
            dict.Remove(highest);
        }
    }
    EXPECT_EQ(visited, (std::vector<TSymbol*>{highest, middle}));
    ASSERT_EQ(dict.Count(), 1);
    dict.Clean();
    dict.AddSymbol(Y, A(1, 1), suDeclaration);

    // Deleting positions while walking a list.
    TSymbolPositionList* y = dict[0];
    for (int line = 2; line <= 5; ++line) y->Add(A(line, 1), suReference);
    int steps = 0;
    for (TSymbolPosition* p : *y) {
        ++steps;
        if (p->ScriptPos.Line % 2 == 0) y->Delete(y->IndexOfPosition(p->ScriptPos));
    }
    EXPECT_EQ(steps, 5);
    ASSERT_EQ(y->Count(), 3);
    EXPECT_EQ(y->Items(1)->ScriptPos.Line, 3);
    EXPECT_THROW(y->Delete(3), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// Source context map

struct ContextFixture : ::testing::Test {
    RefPtr<TSourceFile> fileA = MakeRef<TSourceFile>(U("UnitA"), U(""));
    RefPtr<TSourceFile> fileB = MakeRef<TSourceFile>(U("UnitB"), U(""));
    RefPtr<TSymbolTable> table = MakeRef<TSymbolTable>();
    TClassSymbol* Cls = table->AddNew<TClassSymbol>(U("TFoo"), nullptr);
    TFuncSymbol* Func = table->AddNew<TFuncSymbol>(U("Run"), fkProcedure, int16_t(1));
    TzodSourceContextMap map;

    TScriptPos A(int32_t line, int32_t col) { return TScriptPos::Create(fileA.get(), line, col); }
    TScriptPos B(int32_t line, int32_t col) { return TScriptPos::Create(fileB.get(), line, col); }
};

TEST_F(ContextFixture, IsPositionInContext) {
    RefPtr<TzodSourceContext> line = MakeRef<TzodSourceContext>(nullptr, A(3, 5), nullptr, ttBEGIN);
    line->EndPos = A(3, 9);
    RefPtr<TzodSourceContext> lines = MakeRef<TzodSourceContext>(nullptr, A(3, 5), nullptr, ttBEGIN);
    lines->EndPos = A(6, 2);
    RefPtr<TzodSourceContext> open = MakeRef<TzodSourceContext>(nullptr, A(3, 5), nullptr, ttBEGIN);

    struct Case {
        TzodSourceContext* ctx;
        int32_t col, line;
        const char* file;
        bool in;
    };
    const Case cases[] = {
        // One line: columns 5 to 9 of line 3 only.
        {line.get(), 5, 3, "", true},   {line.get(), 9, 3, "", true},  {line.get(), 7, 3, "UNITA", true},
        {line.get(), 4, 3, "", false},  {line.get(), 10, 3, "", false}, {line.get(), 5, 2, "", false},
        {line.get(), 5, 4, "", false},  {line.get(), 7, 3, "UnitB", false},
        // Several lines.
        {lines.get(), 5, 3, "", true},  {lines.get(), 4, 3, "", false}, {lines.get(), 1, 4, "", true},
        {lines.get(), 999, 5, "", true}, {lines.get(), 2, 6, "", true}, {lines.get(), 3, 6, "", false},
        {lines.get(), 1, 7, "", false}, {lines.get(), 1, 2, "", false},
        // Still open: everything from the start on.
        {open.get(), 5, 3, "", true},   {open.get(), 4, 3, "", false},  {open.get(), 1, 100000, "unita", true},
        {open.get(), 1, 2, "", false},  {open.get(), 1, 4, "UnitB", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ctx->IsPositionInContext(c.col, c.line, U(c.file)), c.in)
            << "col " << c.col << " line " << c.line << " file '" << c.file << "'";

    // A start without source file: a file name given never matches.
    RefPtr<TzodSourceContext> noFile =
        MakeRef<TzodSourceContext>(nullptr, TScriptPos::Create(nullptr, 1, 1), nullptr, ttBEGIN);
    EXPECT_TRUE(noFile->IsPositionInContext(1, 2, U("")));
    EXPECT_FALSE(noFile->IsPositionInContext(1, 2, U("UnitA")));
}

TEST_F(ContextFixture, OpenAndCloseBuildTheTree) {
    EXPECT_EQ(map.Current(), nullptr);
    TzodSourceContext* unit = map.OpenContext(A(1, 1), nullptr, ttUNIT);
    TzodSourceContext* intf = map.OpenContext(A(2, 1), nullptr, ttINTERFACE);
    EXPECT_EQ(map.Current(), intf);
    EXPECT_EQ(intf->Parent, unit);
    EXPECT_EQ(intf->EndPos.SourceFile, nullptr);

    map.CloseContext(A(10, 1), ttIMPLEMENTATION); // not the current one's token
    EXPECT_EQ(map.Current(), intf);
    map.CloseContext(A(10, 1), ttINTERFACE);
    EXPECT_EQ(map.Current(), unit);
    EXPECT_EQ(intf->EndPos, A(10, 1));
    TzodSourceContext* impl = map.OpenContext(A(10, 1), nullptr, ttIMPLEMENTATION);
    TzodSourceContext* proc = map.OpenContext(A(12, 1), Func, ttPROCEDURE);
    map.CloseContext(A(15, 4)); // the null token always closes
    EXPECT_EQ(proc->EndPos, A(15, 4));
    EXPECT_EQ(map.Current(), impl);

    map.CloseAllContexts(A(20, 5));
    EXPECT_EQ(map.Current(), nullptr);
    EXPECT_EQ(impl->EndPos, A(20, 5));
    EXPECT_EQ(unit->EndPos, A(20, 5));
    EXPECT_THROW(map.CloseContext(A(21, 1)), EAssertionFailed);

    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Items(0), unit);
    ASSERT_EQ(unit->Count(), 2);
    EXPECT_EQ(unit->SubContexts(0), intf);
    EXPECT_EQ(unit->SubContexts(1), impl);
    EXPECT_EQ(unit->FindContextByToken(ttIMPLEMENTATION), impl);
    EXPECT_EQ(unit->FindContextByToken(ttPROCEDURE), nullptr); // direct sub-contexts only
    EXPECT_EQ(unit->FindContextBySymbol(Func), proc);
    EXPECT_EQ(map.FindContextBySymbol(Func), nullptr); // top level only
}

TEST_F(ContextFixture, FindContextAtAnswersTheInnermost) {
    // program (1,1)-(30,1) > [class (2,1)-(5,4), proc (6,1)-(12,4) > block (8,1)-(12,4)]
    TzodSourceContext* prog = map.OpenContext(A(1, 1), nullptr, ttPROGRAM);
    TzodSourceContext* cls = map.OpenContext(A(2, 1), Cls, ttCLASS);
    map.CloseContext(A(5, 4));
    TzodSourceContext* proc = map.OpenContext(A(6, 1), Func, ttPROCEDURE);
    TzodSourceContext* block = map.OpenContext(A(8, 1), nullptr, ttBEGIN);
    map.CloseContext(A(12, 4));
    map.CloseContext(A(12, 4));
    // A sibling opened exactly where the previous one closed.
    TzodSourceContext* after = map.OpenContext(A(12, 4), nullptr, ttBEGIN);
    map.CloseAllContexts(A(30, 1));

    EXPECT_EQ(map.FindContextAt(1, 1, U("UnitA")), prog);
    EXPECT_EQ(map.FindContextAt(3, 3, U("unita")), cls);
    EXPECT_EQ(map.FindContextAt(5, 5, U("UnitA")), prog);
    EXPECT_EQ(map.FindContextAt(2, 7, U("UnitA")), proc);
    EXPECT_EQ(map.FindContextAt(1, 10, U("UnitA")), block);
    EXPECT_EQ(map.FindContextAt(4, 12, U("UnitA")), after); // boundary: the later sibling wins
    EXPECT_EQ(map.FindContextAt(3, 12, U("UnitA")), block);
    EXPECT_EQ(map.FindContextAt(1, 31, U("UnitA")), nullptr);
    EXPECT_EQ(map.FindContextAt(1, 10, U("UnitB")), nullptr);

    // Without a file in the position, file names play no part.
    EXPECT_EQ(map.FindContextAtPos(TScriptPos::Create(nullptr, 10, 1)), block);
    EXPECT_EQ(map.FindContextAtPos(A(10, 1)), block);
    EXPECT_EQ(map.FindContextAtPos(B(10, 1)), nullptr);

    EXPECT_TRUE(block->HasParentSymbolOfClass(TFuncSymbol::StaticClass(), true));
    EXPECT_FALSE(block->HasParentSymbolOfClass(TFuncSymbol::StaticClass(), false));
    EXPECT_TRUE(proc->HasParentSymbolOfClass(TTypeSymbol::StaticClass(), false)); // is-a
    EXPECT_TRUE(cls->HasParentSymbolOfClass(TClassSymbol::StaticClass(), false));
    EXPECT_FALSE(block->HasParentSymbolOfClass(TClassSymbol::StaticClass(), true));
}

TEST_F(ContextFixture, UnitsInSeveralFilesWithSuspendAndResume) {
    // The main file starts; a used unit is compiled in between, then the
    // main file goes on.
    TzodSourceContext* mainCtx = map.OpenContext(A(1, 1), nullptr, ttPROGRAM);
    TzodSourceContext* uses = map.OpenContext(A(2, 1), nullptr, ttUSES);
    TzodSourceContext* suspended = map.SuspendContext();
    EXPECT_EQ(suspended, uses);
    EXPECT_EQ(map.Current(), nullptr);
    TzodSourceContext* unitB = map.OpenContext(B(1, 1), Cls, ttUNIT);
    map.OpenContext(B(3, 1), Cls, ttINTERFACE);
    map.CloseAllContexts(B(9, 1));
    EXPECT_EQ(unitB->Parent, nullptr);
    map.OpenContext(B(10, 1), nullptr, ttBEGIN);
    EXPECT_THROW(map.ResumeContext(suspended), EAssertionFailed); // something is open
    map.CloseContext(B(10, 5));
    map.ResumeContext(suspended);
    map.CloseContext(A(2, 20), ttUSES);
    map.CloseAllContexts(A(9, 1));

    ASSERT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Items(0), mainCtx);
    EXPECT_EQ(map.Items(1), unitB);
    EXPECT_EQ(mainCtx->Count(), 1);
    EXPECT_EQ(uses->EndPos, A(2, 20));
    EXPECT_EQ(map.FindContextBySymbol(Cls), unitB);

    // Same line and column in two files: the file name tells them apart.
    EXPECT_EQ(map.FindContextAt(5, 2, U("UnitA")), uses);
    EXPECT_EQ(map.FindContextAt(5, 2, U("UnitB")), unitB);
    EXPECT_EQ(map.FindContextAt(5, 4, U("UnitB"))->Token, ttINTERFACE);
    // Without a file name the first top-level context containing the
    // position is taken.
    EXPECT_EQ(map.FindContextAt(5, 2, U("")), uses);

    // Every context of the symbol, depth-first pre-order, at any depth.
    std::vector<TTokenType> tokens;
    map.EnumerateContextsOfSymbol(Cls, [&](TzodSourceContext* c) { tokens.push_back(c->Token); });
    EXPECT_EQ(tokens, (std::vector<TTokenType>{ttUNIT, ttINTERFACE}));
}

TEST_F(ContextFixture, DeepNestingIsTornDownWithoutRecursion) {
    auto deep = std::make_unique<TzodSourceContextMap>();
    for (int i = 1; i <= 200000; ++i) deep->OpenContext(A(i, 1), nullptr, ttBEGIN);
    TzodSourceContext* innermost = deep->Current();
    innermost->ParentSym = Func;
    EXPECT_EQ(deep->Items(0)->FindContextBySymbol(Func), innermost);
    int calls = 0;
    deep->EnumerateContextsOfSymbol(Func, [&](TzodSourceContext*) { ++calls; });
    EXPECT_EQ(calls, 1);
    // A context held elsewhere outlives the map with its sub-contexts.
    RefPtr<TzodSourceContext> held = RefPtr<TzodSourceContext>::Share(innermost->Parent);
    deep.reset();
    ASSERT_EQ(held->Count(), 1);
    EXPECT_EQ(held->SubContexts(0)->ParentSym, Func);
}

// ---------------------------------------------------------------------------
// Source list

TEST(ScriptSourceListTest, AddFindAndClear) {
    TScriptSourceList list;
    EXPECT_EQ(list.MainScript(), nullptr);
    TSourceFile* unit = list.Add(U("UnitA"), U("unit UnitA;"), stUnit);
    TSourceFile* main = list.Add(U("*MainModule*"), U("begin end."), stMain);
    TSourceFile* inc = list.Add(U("inc.pas"), U("PrintLn(1);"), stInclude);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(1)->SourceFile.get(), main);
    EXPECT_EQ(list.MainScript(), list.Items(1));
    EXPECT_EQ(list.Items(2)->SourceType, stInclude);
    EXPECT_EQ(main->Name, U("*MainModule*"));
    EXPECT_EQ(inc->Code, U("PrintLn(1);"));

    // An existing name, in any case, answers the first file unchanged.
    EXPECT_EQ(list.Add(U("UNITA"), U("something else"), stUnit), unit);
    EXPECT_EQ(unit->Code, U("unit UnitA;"));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(U("unita")), 0);
    EXPECT_EQ(list.IndexOf(U("UnitB")), -1);
    EXPECT_EQ(list.FindScriptSourceItem(U("INC.PAS"))->SourceFile.get(), inc);
    EXPECT_EQ(list.FindScriptSourceItem(U("nope")), nullptr);

    // Positions may keep a file alive beyond the list.
    RefPtr<TSourceFile> kept = RefPtr<TSourceFile>::Share(unit);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.MainScript(), nullptr);
    EXPECT_EQ(kept->Code, U("unit UnitA;"));
}

} // namespace
