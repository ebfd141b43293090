// Unit symbols, unit tables and shared static tables.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zodScriptTestUtils.h"
#include "zodUnitSymbols.h"

using namespace zod;
using zod::scripttest::Utf8;

namespace {

// Appends the decimal digits of n, so numbered(u"F", 7) gives "F7".
UnicodeString numbered(const char16_t* prefix, int n) { return UnicodeString(prefix) + UnicodeString(std::to_string(n)); }

// Runs f and hands back the text of the EAssertionFailed it throws, or a marker string when it
// returns normally, so a missing assertion shows up as a text mismatch. Other exception types pass
// through to the caller.
std::string AssertText(const std::function<void()>& f) {
    try {
        f();
    } catch (const EAssertionFailed& e) {
        return Utf8(e.Message());
    }
    return "<no assertion>";
}

} // namespace

TEST(SymbolsUnits, NameSpacesAndReferences) {
    // Declared before the unit symbols that receive its address, so it is destroyed after them.
    TUnitMainSymbols units;
    auto declAB = MakeRef<TUnitSymbolTable>();
    auto declAC = MakeRef<TUnitSymbolTable>();
    auto declU = MakeRef<TUnitSymbolTable>();
    auto ab = MakeRef<TUnitMainSymbol>(UnicodeString(u"A.B"), &units, declAB.get());
    auto ac = MakeRef<TUnitMainSymbol>(UnicodeString(u"A.C"), &units, declAC.get());
    auto u = MakeRef<TUnitMainSymbol>(UnicodeString(u"Plain"), &units, declU.get());
    EXPECT_EQ(units.Count(), 3);
    // Unit names are matched without regard to case: "a.c" finds "A.C".
    EXPECT_EQ(units.Find(UnicodeString(u"a.c")), ac.get());
    EXPECT_EQ(units.Find(UnicodeString(u"A.D")), nullptr);

    auto prog = MakeRef<TSymbolTable>();
    // Referencing a dotted unit also puts a symbol for its prefix "A" into prog. The second call
    // reuses that prefix symbol, which is why the count below is 3 and not 4.
    TUnitSymbol* symAB = ab->ReferenceInSymbolTable(prog.get(), false);
    TUnitSymbol* symAC = ac->ReferenceInSymbolTable(prog.get(), true);
    auto* nsA = As<TUnitSymbol>(prog->FindLocal(UnicodeString(u"a")));
    ASSERT_NE(nsA, nullptr);
    EXPECT_EQ(nsA->UnitMain, nullptr);
    // The prefix symbol came from the first reference, which passed false; the later reference
    // with true does not change it.
    EXPECT_FALSE(nsA->CompilerAdded);
    EXPECT_EQ(prog->Count(), 3); // A, A.B, A.C
    ASSERT_EQ(nsA->SubUnitCount(), 2);
    EXPECT_EQ(nsA->SubUnit(0), symAB);
    EXPECT_EQ(nsA->SubUnit(1), symAC);
    EXPECT_EQ(symAB->UnitMain, ab.get());
    EXPECT_EQ(Utf8(symAC->Name), "A.C");
    EXPECT_TRUE(nsA->PossibleNameSpace(UnicodeString(u"A.B")));
    EXPECT_TRUE(nsA->PossibleNameSpace(UnicodeString(u"a")));
    EXPECT_FALSE(nsA->PossibleNameSpace(UnicodeString(u"A.X")));
    EXPECT_EQ(nsA->FindNameSpaceUnit(UnicodeString(u"a.b")), symAB);
    // "A" is a bare prefix with no unit behind it (UnitMain is null), so it is not returned as a
    // unit. Compare "plain" below, where the symbol has a unit and returns itself.
    EXPECT_EQ(nsA->FindNameSpaceUnit(UnicodeString(u"A")), nullptr);
    // The latest referenced unit is searched first.
    EXPECT_EQ(prog->GetParents(0), declAC.get());
    EXPECT_EQ(prog->GetParents(1), declAB.get());

    TUnitSymbol* p1 = u->ReferenceInSymbolTable(prog.get(), true);
    TUnitSymbol* p2 = u->ReferenceInSymbolTable(prog.get(), true);
    EXPECT_EQ(p1, p2);
    EXPECT_TRUE(p1->CompilerAdded);
    EXPECT_EQ(p1->FindNameSpaceUnit(UnicodeString(u"plain")), p1);
    // Four references have been made so far and four parents are expected: repeating the one for u
    // reuses the symbol but still adds a parent entry.
    EXPECT_EQ(prog->ParentCount(), 4);
    // Unlike the repeat for u, which passed true, repeating a reference with false yields a new
    // symbol. It also brings declAB back to index 0, ahead of units referenced later.
    TUnitSymbol* again = ab->ReferenceInSymbolTable(prog.get(), false);
    EXPECT_NE(again, symAB);
    EXPECT_EQ(prog->GetParents(0), declAB.get());

    // Unit symbols are found through the unit table as parent.
    auto* t = declU->AddNew<TBaseIntegerSymbol>();
    // The type was added to declU after prog had referenced the unit, so the lookup has to go
    // through the live parent table rather than a snapshot.
    EXPECT_EQ(prog->FindTypeSymbol(UnicodeString(u"integer"), cvPublic), t);
    EXPECT_TRUE(u->HasSymbol(t));
    // Called without an instance, so a null unit is a valid argument and simply owns no symbols.
    EXPECT_FALSE(TUnitMainSymbol::HasSymbol(nullptr, t));
}

TEST(SymbolsUnits, ScopesOfAUnit) {
    TUnitMainSymbols units;
    auto system = MakeRef<TSymbolTable>();
    TBaseIntegerSymbol* intType = system->AddNew<TBaseIntegerSymbol>();
    TCellAllocator data;
    // Addresses are handed out upward from 0; pub and priv below get 0 and 1 because both scopes
    // draw on this one allocator.
    data.StartUpward(0, 0);
    auto decl = MakeRef<TUnitSymbolTable>(system.get(), &data);
    auto unit = MakeRef<TUnitMainSymbol>(UnicodeString(u"U"), &units, decl.get());
    unit->CreateInterfaceScope();
    // The interface scope can be created once per unit; a second call asserts.
    EXPECT_THROW(unit->CreateInterfaceScope(), EAssertionFailed);
    auto* pub = decl->AddNew<TScriptDataSymbol>(UnicodeString(u"pub"), intType);
    // Constructing the implementation table from the unit is enough to register it as the unit's
    // ImplementationScope and to pass on the declaration table's allocator.
    auto impl = MakeRef<TUnitImplementationTable>(unit.get());
    EXPECT_EQ(unit->ImplementationScope.get(), impl.get());
    EXPECT_FALSE(impl->IsUnitTable());
    EXPECT_TRUE(decl->IsUnitTable());
    EXPECT_EQ(impl->CellAllocator, &data);
    auto* priv = impl->AddNew<TScriptDataSymbol>(UnicodeString(u"priv"), intType);
    EXPECT_EQ(pub->StackAddress, 0);
    EXPECT_EQ(priv->StackAddress, 1);
    // A local lookup in the implementation table also covers the interface symbols, whereas
    // Integer on the next line lives in the system table and needs the full FindSymbol search.
    EXPECT_EQ(impl->FindLocal(UnicodeString(u"PUB")), pub);
    EXPECT_EQ(impl->FindSymbol(UnicodeString(u"Integer"), cvPublic), intType);
    EXPECT_TRUE(unit->HasSymbol(priv));

    // Parents set aside while another unit is read.
    int32_t parents = decl->ParentCount();
    unit->StoreParents();
    EXPECT_EQ(decl->ParentCount(), 0);
    // Integer is declared in the system table, so it cannot be reached while the parents are set
    // aside.
    EXPECT_EQ(decl->FindSymbol(UnicodeString(u"Integer"), cvPublic), nullptr);
    unit->RestoreParents();
    EXPECT_EQ(decl->ParentCount(), parents);
    EXPECT_EQ(decl->FindSymbol(UnicodeString(u"Integer"), cvPublic), intType);
    unit->RestoreParents(); // nothing stored: nothing happens

    auto inc = MakeRef<TIncludeSymbol>(UnicodeString(u"defs.inc"));
    EXPECT_EQ(Utf8(inc->Name), "$i defs.inc");
}

TEST(SymbolsUnits, StaticTablesAreShared) {
    auto system = MakeRef<TSystemSymbolTable>();
    ASSERT_NE(system->TypAnyType, nullptr);
    system->TypInteger = system->AddNew<TBaseIntegerSymbol>();
    RefPtr<IStaticSymbolTable> shared =
        MakeRef<TStaticSymbolTable>(system.get(), nullptr);
    TStaticSymbolTable* st = shared->SymbolTable();
    auto* hostFunc = st->AddNew<TFuncSymbol>(UnicodeString(u"HostFunc"), fkProcedure, int16_t(1));
    hostFunc->SetIsExternal(true);
    // The count leaves out the first owner: the local RefPtr alone reads as 0, so 1 means one
    // further holder. The last check of this test relies on this.
    EXPECT_EQ(system->GetRefCount(), 1); // held by the static table

    // A static table refuses an ordinary symbol table as parent; the exact message is compared to
    // be sure that this assertion fired and not another.
    EXPECT_EQ(AssertText([&] {
                  auto plain = MakeRef<TSymbolTable>();
                  st->AddParent(plain.get());
              }),
              "Invalid use of static symbols");

    auto linked1 = MakeRef<TLinkedSymbolTable>(shared.get());
    auto linked2 = MakeRef<TLinkedSymbolTable>(shared.get());
    EXPECT_TRUE(st->IsShared());
    // From here on the linked tables keep the static table alive, so the raw pointer st stays
    // usable until the last of them is released.
    shared.reset();
    auto* own = linked1->AddNew<TScriptDataSymbol>(UnicodeString(u"own"), system->TypInteger);
    EXPECT_EQ(linked1->FindLocal(UnicodeString(u"hostfunc")), hostFunc);
    EXPECT_EQ(linked1->FindLocal(UnicodeString(u"own")), own);
    // Symbols added through one linked table stay private to it; the static part is what the two
    // have in common.
    EXPECT_EQ(linked2->FindLocal(UnicodeString(u"own")), nullptr);
    EXPECT_EQ(linked1->FindSymbol(UnicodeString(u"Integer"), cvPublic), system->TypInteger);
    // Enumerations see the static table only.
    int n = 0;
    // The comma expression counts the hit before returning false, so even a single visit would
    // make n non-zero.
    linked1->EnumerateSymbolsOfNameInScope(UnicodeString(u"own"), [&](TSymbol*) { return ++n, false; });
    EXPECT_EQ(n, 0);

    // Once shared, the static table does not change.
    EXPECT_THROW(st->AddNew<TScriptDataSymbol>(UnicodeString(u"late"), system->TypInteger), EAssertionFailed);
    EXPECT_THROW(st->ClearParents(), EAssertionFailed);

    // A linked table as parent of a static table stands for its shared table.
    auto other = MakeRef<TStaticSymbolTable>();
    other->AddParent(linked1.get());
    EXPECT_EQ(other->GetParents(0), st);
    // Released first, so that the lifetime checks below depend on the linked tables alone.
    other.reset();

    // Survives until both linked tables are released.
    linked1.reset();
    EXPECT_EQ(linked2->FindLocal(UnicodeString(u"HostFunc")), hostFunc);
    TzodCompileMessageList msgs;
    linked2->Initialize(msgs);
    EXPECT_TRUE(linked2->SharedTableObject->Initialized());
    linked2.reset();
    // Releasing the last linked table destroys the static table, which gives up its reference to
    // system; the local RefPtr remains and reads as 0.
    EXPECT_EQ(system->GetRefCount(), 0);
}

TEST(SymbolsUnits, ConcurrentUseOfASharedTable) {
    // A class that reports one message each time it is initialised, so that a
    // second initialisation of the shared table would show.
    auto system = MakeRef<TSystemSymbolTable>();
    TBaseIntegerSymbol* intType = system->AddNew<TBaseIntegerSymbol>();
    RefPtr<IStaticSymbolTable> shared = MakeRef<TStaticSymbolTable>(system.get());
    TStaticSymbolTable* st = shared->SymbolTable();
    std::vector<TFuncSymbol*> funcs;
    for (int i = 0; i < 200; ++i) {
        auto* f = st->AddNew<TFuncSymbol>(numbered(u"F", i), fkProcedure,
                                          int16_t(1));
        funcs.push_back(f); // no body: each reports an error when initialised
    }
    auto* rec = st->AddNew<TRecordSymbol>(UnicodeString(u"TRec"), nullptr);
    for (int i = 0; i < 4; ++i)
        rec->AddField(
            MakeRef<TFieldSymbol>(numbered(u"f", i), intType, cvPublic).detach());
    auto* arr = st->AddNew<TDynamicArraySymbol>(UnicodeString(u"TInts"), intType, intType);

    constexpr int kThreads = 8;
    std::vector<RefPtr<TLinkedSymbolTable>> linked;
    for (int i = 0; i < kThreads; ++i) linked.push_back(MakeRef<TLinkedSymbolTable>(shared.get()));
    std::vector<std::unique_ptr<TzodCompileMessageList>> lists;
    // Each thread gets its own message list, so the lists need no locking and can be added up
    // afterwards.
    for (int i = 0; i < kThreads; ++i) lists.push_back(std::make_unique<TzodCompileMessageList>());
    // Start gate: the threads spin until it becomes 1, so that they reach the shared table at
    // about the same time instead of one after another as they are created.
    std::atomic<int> go{0};
    std::atomic<int> lookupsFailed{0};
    // Sized in advance so that each thread writes to its own element and the vector never
    // reallocates while they run.
    std::vector<TFuncSymbol*> sortTypes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop variable changes while the threads run;
        // everything else is shared by reference.
        threads.emplace_back([&, i] {
            while (go.load() == 0) std::this_thread::yield();
            for (int k = 0; k < 200; ++k)
                if (linked[size_t(i)]->FindLocal(numbered(u"f", k)) !=
                    funcs[size_t(k)])
                    ++lookupsFailed;
            if (rec->FirstField() == nullptr) ++lookupsFailed;
            // All threads ask for the sort function type of the same array; the pointers are
            // compared after the join, and must be one object however the calls interleave.
            sortTypes[size_t(i)] = arr->SortFunctionType(intType);
            linked[size_t(i)]->Initialize(*lists[size_t(i)]);
        });
    }
    go = 1;
    // Joining comes before any of the plain, non-atomic results are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(lookupsFailed.load(), 0);
    int reported = 0;
    // Which thread performs the initialisation is not fixed, so the sum is checked and not a
    // particular list. A second initialisation would raise it from 200 towards 400.
    for (auto& l : lists) reported += l->Count();
    EXPECT_EQ(reported, 200); // the shared table was initialised once
    for (TFuncSymbol* f : sortTypes) EXPECT_EQ(f, sortTypes[0]);
    int fields = 0;
    for (TFieldSymbol* f = rec->FirstField(); f; f = f->NextField) ++fields;
    EXPECT_EQ(fields, 4);
}

TEST(SymbolsUnits, ProgramTableAndLists) {
    auto prog = MakeRef<TProgramSymbolTable>();
    auto kept = MakeRef<TBaseStringSymbol>();
    // This extra reference is the one the destruction list takes over: adding leaves the count at
    // 1, and destroying the table drops it to 0.
    kept->IncRefCount();
    prog->AddToDestructionList(kept.get());
    EXPECT_EQ(kept->GetRefCount(), 1);
    prog.reset();
    EXPECT_EQ(kept->GetRefCount(), 0);

    auto unitSym = MakeRef<TUnitSymbol>(nullptr, UnicodeString(u"NS"));
    auto otherUnit = MakeRef<TUnitSymbol>(nullptr, UnicodeString(u"Other"));
    // A type without its own rule accepts only itself (no endless recursion).
    EXPECT_TRUE(unitSym->IsCompatible(unitSym.get()));
    EXPECT_FALSE(unitSym->IsCompatible(otherUnit.get()));
    {
        // This list does not own its entries, so adding and then destroying the list leaves the
        // count at 0.
        TUnitSymbolRefList refs;
        refs.Add(unitSym.get());
        EXPECT_EQ(refs.Count(), 1);
    }
    EXPECT_EQ(unitSym->GetRefCount(), 0);
    {
        TUnitSymbolList owning;
        // The owning list releases one reference per entry when destroyed, without having taken it
        // in Add, so the caller supplies it first: 0 to 1 here, back to 0 at the end of the block.
        unitSym->IncRefCount();
        owning.Add(unitSym.get());
    }
    EXPECT_EQ(unitSym->GetRefCount(), 0);
}
