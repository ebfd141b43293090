/*
 * Checks a reference-counted view onto a shared array of Variant cells, the pool that recycles
 * such views, and the data stack whose cells they can share. The tests act through a context or
 * the stack and then look at the array, the counters or the allocation underneath, so both sides
 * of the sharing are seen. Lifetime is observed through a probe object that counts its destructor
 * runs and through reference counts, which makes the order of the assignments to nullptr part of
 * what is tested. The stack has its own order: Setup takes the limits and makes the pool, Reset
 * prepares the level stacks, and growth must come before cell access.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "zodDataContext.h"
#include "zodStack.h"

using namespace zod;

namespace {

// An interface whose destruction can be observed and can run code, as a
// script object's destructor would.
class TProbe : public TInterfacedSelfObject {
    ZOD_CLASS(TProbe, TInterfacedSelfObject)
public:
    // The counter is borrowed and must outlive the probe. The callback is moved in and belongs to
    // the probe.
    explicit TProbe(int* destroyed = nullptr, std::function<void()> onDestroy = {})
        : destroyed_(destroyed), onDestroy_(std::move(onDestroy)) {}

protected:
    // Being protected, the destructor cannot be reached by a plain delete from a test; a probe
    // dies when its last reference is released.
    ~TProbe() override {
        // Counting comes before the callback, so code run by the callback already sees this probe
        // as destroyed.
        if (destroyed_) ++*destroyed_;
        if (onDestroy_) onDestroy_();
    }

private:
    int* destroyed_;
    std::function<void()> onDestroy_;
};

// The caller gets a reference to a new array, so a test can keep it beside a context and inspect
// the cells directly.
RefPtr<TSharedData> Cells(std::initializer_list<Variant> values) { return MakeRef<TSharedData>(TData(values)); }

// The cast is unchecked, so the interface must really be backed by a TDataContext. The result owns
// nothing: it stays usable only while a reference, or the pool's free list, keeps the object
// alive.
TDataContext* Impl(const RefPtr<IDataContext>& c) { return static_cast<TDataContext*>(c->GetSelf()); }

// ---------------------------------------------------------------------------
// Typed accessors

TEST(DataContextTest, TypedSettersTakeOverAnyCellAndGettersConvert) {
    // Five cells of five different kinds, the last one Unassigned, so that the setters below meet
    // a cell of another kind than the one they write.
    auto data = Cells({Variant(u"12"), Variant(int64_t(7)), Variant(2.5), Variant(true), Variant()});
    auto ctx = MakeRef<TDataContext>(data, 0);

    // A string cell read as an integer is converted; written as one it becomes one.
    EXPECT_EQ(ctx->GetAsInteger(0), 12);
    ctx->SetAsInteger(0, -5);
    EXPECT_EQ(data->Cells[0].VarType(), varInt64);
    EXPECT_EQ(data->Cells[0].AsInt64Unchecked(), -5);

    // The address is also written inside the lambda of each row, so the two must be changed
    // together.
    struct Case {
        int addr;
        std::function<void(IDataContext&)> set;
        TVarType type;
    };
    // Rows run in order on one context. Cell 1 is written twice, as Double and finally as Null,
    // and the reads after the loop depend on that end state.
    const Case cases[] = {
        {1, [](IDataContext& c) { c.SetAsFloat(1, 0.5); }, varDouble},
        {2, [](IDataContext& c) { c.SetAsBoolean(2, true); }, varBoolean},
        {3, [](IDataContext& c) { c.SetAsString(3, u"x"); }, varUString},
        {4, [](IDataContext& c) { c.SetAsInteger(4, 1); }, varInt64},
        {1, [](IDataContext& c) { c.SetAsVariant(1, Variant::Null()); }, varNull},
    };
    for (const Case& k : cases) {
        k.set(*ctx);
        EXPECT_EQ(data->Cells[static_cast<size_t>(k.addr)].VarType(), k.type) << "cell " << k.addr;
    }
    EXPECT_EQ(ctx->GetAsFloat(2), 1.0);     // Boolean True converted
    EXPECT_EQ(ctx->GetAsString(4), u"1");   // Int64 converted
    EXPECT_TRUE(ctx->GetAsBoolean(2));
    EXPECT_EQ(ctx->GetAsInteger(4), 1);
    UnicodeString s;
    ctx->ReadStringInto(3, s);
    EXPECT_EQ(s, u"x");
    Variant v;
    ctx->ReadVariantInto(4, v);
    EXPECT_EQ(v.VarType(), varInt64);
    EXPECT_TRUE(ctx->GetAsVariant(1).IsNull());
}

TEST(DataContextTest, InPlaceWritesKeepTheCellsKind) {
    auto data = Cells({Variant(int64_t(1)), Variant(u"abc")});
    auto ctx = MakeRef<TDataContext>(data, 0);
    // Int64 over Int64 leaves the kind alone, unlike the previous test, where the write had to
    // change it.
    ctx->SetAsInteger(0, 9);
    EXPECT_EQ(data->Cells[0].AsInt64Unchecked(), 9);
    // The cell's string is replaced, not the cell rebuilt: other holders of
    // the old text keep it.
    UnicodeString old = data->Cells[1].AsStringUnchecked();
    ctx->SetAsString(1, u"def");
    EXPECT_EQ(old, u"abc");
    EXPECT_EQ(ctx->GetAsString(1), u"def");
}

TEST(DataContextTest, InterfaceCellsHoldOneReferenceEach) {
    int destroyed = 0;
    auto data = Cells({Variant(), Variant(int64_t(3))});
    auto ctx = MakeRef<TDataContext>(data, 0);
    {
        auto probe = MakeRef<TProbe>(&destroyed);
        // The cell takes a reference of its own, so the probe outlives the local holder at the end
        // of this block.
        ctx->SetAsInterface(0, probe.get());
        ctx->SetAsInterface(1, probe.get()); // an Int64 cell becomes an interface
        EXPECT_EQ(data->Cells[1].VarType(), varUnknown);
        EXPECT_EQ(ctx->GetAsInterface(0).get(), static_cast<IInterface*>(probe.get()));
        RefPtr<IInterface> r;
        ctx->ReadInterfaceInto(1, r);
        EXPECT_EQ(r.get(), static_cast<IInterface*>(probe.get()));
        // Storing the pointer already held must leave the count balanced. One release too many
        // would destroy the probe early, and one too few would keep it alive past the last
        // overwrite below.
        ctx->SetAsInterface(0, probe.get()); // same reference again, in place
    }
    EXPECT_EQ(destroyed, 0);
    // Clearing cell 0 gives up only that cell's reference; cell 1 still keeps the probe alive.
    ctx->SetAsInterface(0, nullptr);
    EXPECT_EQ(destroyed, 0);
    // Overwriting an interface cell with an integer has to release the old content first held
    // there, and this was the last reference.
    ctx->SetAsInteger(1, 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ctx->GetAsInterface(0), nullptr);
}

// ---------------------------------------------------------------------------
// Addressing and sharing

TEST(DataContextTest, ContextIsAViewOnTheSharedCells) {
    // The values equal their own indexes, which makes it easy to see which cell an address
    // reached.
    auto data = Cells({Variant(int64_t(0)), Variant(int64_t(1)), Variant(int64_t(2)), Variant(int64_t(3))});
    auto ctx = MakeRef<TDataContext>(data, 1);
    EXPECT_EQ(ctx->StartAddr(), 1);
    // The count covers the whole array, including the cell before the start address.
    EXPECT_EQ(ctx->CellCount(), 4);
    EXPECT_EQ(ctx->FirstCellRef(), &data->Cells[1]);
    // Addresses are relative to the start: 1 + 2 gives cell 3.
    EXPECT_EQ(&ctx->CellRefAt(2), &data->Cells[3]);
    EXPECT_EQ(&ctx->DataRef(), &data->Cells);
    EXPECT_EQ(ctx->SharedData().get(), data.get());

    ctx->SetAsInteger(0, 10);
    EXPECT_EQ(data->Cells[1].AsInt64Unchecked(), 10);

    // Offsets add up, 1 + 2 = 3, so address 0 of the new context and address 2 of the old one are
    // the same cell.
    auto offset = ctx->MakeOffsetContext(2);
    EXPECT_EQ(offset->StartAddr(), 3);
    EXPECT_EQ(Impl(offset)->Pool(), nullptr);
    offset->SetAsInteger(0, 30);
    EXPECT_EQ(ctx->GetAsInteger(2), 30);

    // Resizing through one holder is seen by every other.
    ctx->ResizeData(6);
    EXPECT_EQ(offset->CellCount(), 6);
    // 3 + 2 = 5 is the last of the six cells, one that the resize added, and it starts out
    // Unassigned.
    EXPECT_TRUE(offset->GetAsVariant(2).IsEmpty());
    EXPECT_THROW(ctx->MakeOffsetContext(-2), EAssertionFailed);
}

TEST(DataContextTest, ContextWithoutDataGetsAnEmptyArrayOnDemand) {
    auto ctx = MakeRef<TDataContext>();
    EXPECT_EQ(ctx->CellCount(), 0);
    // Asking for the array is what creates it here; the context then keeps it, as the next count
    // shows.
    ctx->DataRef().resize(2);
    EXPECT_EQ(ctx->CellCount(), 2);
    ctx->SetAsBoolean(1, true);
    // Detaching drops the array and puts the start address back to 0, so the later attach reads
    // from the first cell.
    ctx->DetachData();
    EXPECT_EQ(ctx->CellCount(), 0);
    EXPECT_EQ(ctx->StartAddr(), 0);
    auto d = Cells({Variant(int64_t(4))});
    ctx->AttachData(d);
    EXPECT_EQ(ctx->GetAsInteger(0), 4);
}

TEST(DataContextTest, CellRunsCopyAndCompare) {
    auto data = Cells({Variant(int64_t(0)), Variant(u"a"), Variant(2.0), Variant(true)});
    auto ctx = MakeRef<TDataContext>(data, 1);

    TData out(5);
    // The arguments are target, target address and count: cells 1 to 3 go to out[2] to out[4], and
    // out[1] stays untouched.
    ctx->CopyCellsTo(out, 2, 3);
    EXPECT_TRUE(out[1].IsEmpty());
    EXPECT_EQ(out[2].AsStringUnchecked(), u"a");
    EXPECT_TRUE(out[4].AsBooleanUnchecked());
    EXPECT_TRUE(ctx->SameCells(0, out, 2, 3));
    // Shifted by one, the first pair is already unequal: the string in cell 1 against the
    // Unassigned out[1].
    EXPECT_FALSE(ctx->SameCells(0, out, 1, 3));

    TData src{Variant(int64_t(7)), Variant(int64_t(8))};
    ctx->WriteCellsFrom(src, 0, 2);
    EXPECT_EQ(ctx->GetAsInteger(0), 7);
    EXPECT_EQ(ctx->GetAsInteger(1), 8);

    auto other = MakeRef<TDataContext>(Cells({Variant(u"p"), Variant(u"q"), Variant(u"r")}), 1);
    // Both contexts start at 1, so "p" is skipped and "q" and "r" land in cells 1 and 2. Cell 3
    // lies outside the run and keeps its True.
    ctx->WriteCellsFrom(other.get(), 2);
    EXPECT_EQ(ctx->GetAsString(0), u"q");
    EXPECT_EQ(ctx->GetAsString(1), u"r");
    EXPECT_EQ(ctx->GetAsBoolean(2), true);

    // Ranges reaching outside either array are refused before any cell moves.
    EXPECT_THROW(ctx->CopyCellsTo(out, 3, 3), EAssertionFailed);
    // The source holds two cells and 1 + 2 reaches past them.
    EXPECT_THROW(ctx->WriteCellsFrom(src, 1, 2), EAssertionFailed);
    // The target has room for four cells, but the context does not: 1 + 4 is beyond its array of
    // 4.
    EXPECT_THROW(ctx->CopyCellsTo(out, 0, 4), EAssertionFailed);
    EXPECT_EQ(ctx->GetAsString(0), u"q");
}

TEST(DataContextTest, CopyDataChecksRangesAndCopiesUpwards) {
    TData d{Variant(int64_t(0)), Variant(int64_t(1)), Variant(int64_t(2)), Variant(int64_t(3))};
    // Copying from the lowest address up reads each source cell before it is overwritten, so 0, 1,
    // 2, 3 becomes 1, 2, 3, 3.
    CopyData(d, 1, d, 0, 3); // overlapping, towards lower addresses
    EXPECT_EQ(d[0].AsInt64Unchecked(), 1);
    EXPECT_EQ(d[2].AsInt64Unchecked(), 3);
    CopyData(d, 0, d, 0, 0);
    CopyData(d, 9, d, 9, -1); // nothing to copy, nothing checked

    // The array has 4 cells. {3, 0, 2} fails because 3 + 2 is 5, and the rows with INT32_MAX need
    // a check that holds even where address plus size does not fit in 32 bits.
    const struct {
        int32_t src, dst, size;
    } bad[] = {{-1, 0, 1}, {0, -1, 1}, {0, 0, 5}, {3, 0, 2}, {INT32_MAX, 0, 1}, {1, 1, INT32_MAX}};
    for (const auto& b : bad) EXPECT_THROW(CopyData(d, b.src, d, b.dst, b.size), EAssertionFailed);
    // A comparison outside the array is refused as well, not answered with false: 2 + 3 is past
    // the 4 cells.
    EXPECT_THROW(SameDataRange(d, d, 0, 2, 3), EAssertionFailed);
}

TEST(DataContextTest, SameVariantComparesKindThenValue) {
    int destroyed = 0;
    auto p1 = MakeRef<TProbe>(&destroyed), p2 = MakeRef<TProbe>(&destroyed);
    // Int64 1 and Double 1.0 differ by kind although their values are equal. NaN is unequal to
    // itself, strings compare case-sensitively, and interfaces compare by identity.
    const struct {
        Variant a, b;
        bool same;
    } cases[] = {
        {Variant(int64_t(1)), Variant(1.0), false},
        {Variant(int64_t(1)), Variant(int64_t(1)), true},
        {Variant(1.0), Variant(1.0), true},
        {Variant(std::nan("")), Variant(std::nan("")), false},
        {Variant(u"a"), Variant(u"A"), false},
        {Variant(u"ab"), Variant(u"ab"), true},
        {Variant(true), Variant(true), true},
        {Variant(true), Variant(false), false},
        {Variant(p1.get()), Variant(p1.get()), true},
        {Variant(p1.get()), Variant(p2.get()), false},
        {Variant(), Variant(), true},
        {Variant(), Variant(int64_t(0)), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SameVariant(cases[i].a, cases[i].b), cases[i].same) << "case " << i;

    TData x{Variant(int64_t(1)), Variant(u"s")}, y{Variant(int64_t(1)), Variant(u"s")};
    EXPECT_TRUE(SameData(x, y));
    y.push_back(Variant());
    EXPECT_FALSE(SameData(x, y));
    // Only the first two cells are compared, so the extra cell that made the whole arrays differ
    // does not matter.
    EXPECT_TRUE(SameDataRange(x, y, 0, 0, 2));
    y[0] = Variant(1.0);
    EXPECT_FALSE(SameDataRange(x, y, 0, 0, 2));
}

// ---------------------------------------------------------------------------
// Pool

TEST(DataContextPoolTest, ReleasedContextIsReusedWithFreshDataAndStart) {
    auto pool = MakeRef<TDataContextPool>();
    auto d1 = Cells({Variant(int64_t(1)), Variant(int64_t(2))});
    auto d2 = Cells({Variant(u"a")});

    auto c = pool->Acquire(d1, 1);
    TDataContext* first = Impl(c);
    EXPECT_EQ(first->Pool(), pool.get());
    EXPECT_EQ(c->GetAsInteger(0), 2);
    // The count excludes the first holder: d1 itself and the context are two holders and give 1.
    // That is why 0 below means that d1 alone is left.
    EXPECT_EQ(d1->GetRefCount(), 1); // the context holds the cells
    c = nullptr;
    EXPECT_EQ(pool->FreeCount(), 1);
    EXPECT_EQ(d1->GetRefCount(), 0); // released with the context
    // Reading through the raw pointer after the release works because the pool keeps the context
    // on its free list.
    EXPECT_EQ(first->StartAddr(), 0);
    EXPECT_EQ(first->CellCount(), 0);

    c = pool->Acquire(d2, 0);
    EXPECT_EQ(Impl(c), first);
    EXPECT_EQ(c->StartAddr(), 0);
    EXPECT_EQ(c->GetAsString(0), u"a");
    EXPECT_EQ(pool->FreeCount(), 0);

    // A second holder: the context goes back only with the last one.
    RefPtr<IDataContext> again = c;
    auto c2 = pool->Acquire(d1, 0);
    // The first context is still in use, so the pool has to make another one.
    EXPECT_NE(Impl(c2), first);
    // This count includes contexts in use, while FreeCount covers only those waiting for reuse.
    EXPECT_EQ(pool->ContextCount(), 2);
    c = nullptr;
    EXPECT_EQ(pool->FreeCount(), 0);
    again = nullptr;
    EXPECT_EQ(pool->FreeCount(), 1);
}

TEST(DataContextPoolTest, OffsetContextsAndTypedHoldersStayPooled) {
    auto pool = MakeRef<TDataContextPool>();
    auto data = Cells({Variant(int64_t(1)), Variant(int64_t(2)), Variant(int64_t(3))});
    auto c = pool->Acquire(data, 1);
    // 1 + 1 = 2 is the cell holding 3. The new context comes from the same pool as its parent.
    auto off = c->MakeOffsetContext(1);
    EXPECT_EQ(Impl(off)->Pool(), pool.get());
    EXPECT_EQ(off->GetAsInteger(0), 3);
    auto viaPool = pool->AcquireOffset(-1, Impl(c));
    EXPECT_EQ(viaPool->GetAsInteger(0), 1);
    EXPECT_EQ(pool->ContextCount(), 3);

    // Held through the class rather than the interface, it still returns.
    {
        // This adds a reference to the existing object. Once off is cleared, the typed holder is
        // the last one, and leaving the block returns the context.
        RefPtr<TDataContext> typed = RefPtr<TDataContext>::Share(Impl(off));
        off = nullptr;
        EXPECT_EQ(pool->FreeCount(), 0);
    }
    EXPECT_EQ(pool->FreeCount(), 1);
    EXPECT_THROW(pool->AcquireOffset(-2, Impl(c)), EAssertionFailed);
}

TEST(DataContextPoolTest, ContextsHeldAtShutdownLiveOnUntilTheirLastRelease) {
    auto pool = MakeRef<TDataContextPool>();
    auto data = Cells({Variant(int64_t(5))});
    auto held = pool->Acquire(data, 0);
    // Both variables hold the same context, so clearing one of them later must not release the
    // cells.
    RefPtr<IDataContext> second = held;
    pool->Acquire(data, 0); // released at once: on the free list
    EXPECT_EQ(pool->FreeCount(), 1);

    // Shutdown forgets the free context as well as the one in use, and the latter loses its link
    // to the pool but keeps its cells.
    pool->Shutdown();
    EXPECT_EQ(pool->ContextCount(), 0);
    EXPECT_EQ(pool->FreeCount(), 0);
    EXPECT_EQ(Impl(held)->Pool(), nullptr);
    EXPECT_EQ(held->GetAsInteger(0), 5);
    // Offsets of a detached context are plain contexts.
    EXPECT_EQ(Impl(held->MakeOffsetContext(0))->Pool(), nullptr);

    // The pool is usable again after a shutdown.
    auto fresh = pool->Acquire(data, 0);
    EXPECT_EQ(pool->ContextCount(), 1);

    // Dropping the pool itself detaches what is still held.
    pool = nullptr;
    EXPECT_EQ(Impl(fresh)->Pool(), nullptr);
    // The local variable data is a third holder, left out of the count.
    EXPECT_EQ(data->GetRefCount(), 2); // held and fresh
    held = nullptr;
    EXPECT_EQ(data->GetRefCount(), 2);
    second = nullptr;
    fresh = nullptr;
    EXPECT_EQ(data->GetRefCount(), 0);
}

TEST(DataContextPoolTest, ReleasingCellsMayReenterThePool) {
    // A destructor run by the cells of a recycled context acquires from the
    // same pool: it may get the very context being recycled.
    auto pool = MakeRef<TDataContextPool>();
    int destroyed = 0;
    {
        // The callback captures this array by value and so shares it, and the test can check
        // afterwards that the write from inside the destructor arrived.
        auto other = Cells({Variant(int64_t(1))});
        // A raw pointer is enough, because the pool outlives this block.
        TDataContextPool* p = pool.get();
        auto probe = MakeRef<TProbe>(&destroyed, [p, other] {
            auto c = p->Acquire(other, 0);
            c->SetAsInteger(0, 2);
        });
        auto c = pool->Acquire(Cells({Variant(probe.get())}), 0);
        // Now the cell holds the last reference, so the probe dies while its context is being
        // recycled and not before.
        probe = nullptr;
        c = nullptr;
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(other->Cells[0].AsInt64Unchecked(), 2);
    }
    // A count of 1 shows that the callback's Acquire received the context being recycled, not a
    // second one. It must be back on the free list exactly once.
    EXPECT_EQ(pool->ContextCount(), 1);
    EXPECT_EQ(pool->FreeCount(), 1);
    EXPECT_EQ(pool->Acquire(Cells({Variant(int64_t(3))}), 0)->GetAsInteger(0), 3);

    // The last reference to the pool goes while one of its contexts is being
    // recycled.
    auto probe = MakeRef<TProbe>(&destroyed, [keep = RefPtr<TDataContextPool>(pool)]() mutable { keep = nullptr; });
    auto c = pool->Acquire(Cells({Variant(probe.get())}), 0);
    probe = nullptr;
    // Contexts do not keep their pool alive, so the reference captured by the callback is now the
    // last one. It goes when c is released, in the middle of the recycling.
    pool = nullptr;
    c = nullptr; // sanitizer build: no use after free
    EXPECT_EQ(destroyed, 2);
}

// ---------------------------------------------------------------------------
// Data stack

TStackLimits Limits(int32_t maxLevel, int32_t chunk, int32_t maxCells) {
    TStackLimits l;
    l.MaxLevel = maxLevel;
    l.ChunkSize = chunk;
    // The limit is set in bytes and a cell takes 16, so 100 cells become 1600. The product must
    // fit in 32 bits; the largest value used here, 1 << 20 cells, does.
    l.MaxDataSize = maxCells * 16;
    return l;
}

TEST(DataStackTest, SetupNormalisesLimitsAndResetMakesTheBaseStacks) {
    TStackMixIn s;
    TStackLimits l;
    // A chunk of 0 and a negative data size are not usable as limits; Setup replaces them with
    // 4096 and the largest 32-bit value.
    l.ChunkSize = 0;
    l.MaxDataSize = -1;
    l.MaxLevel = 3;
    l.MaxRecursionDepth = 7;
    s.Setup(l);
    EXPECT_EQ(s.ChunkSize, 4096);
    EXPECT_EQ(s.MaxDataSize, 2147483647);
    // 2147483647 bytes divided by 16, rounded down.
    EXPECT_EQ(s.MaxCells, 134217727);
    EXPECT_EQ(s.MaxRecursionDepth, 7);
    EXPECT_EQ(s.MaxExceptionDepth, 10);
    ASSERT_TRUE(s.ContextPool);

    s.Reset();
    // Levels run from 0 to MaxLevel inclusive, so a limit of 3 gives four stacks. ASSERT stops the
    // test here if they are missing, since level 0 is indexed below.
    ASSERT_EQ(s.LevelBaseStacks.size(), 4u);
    for (auto& b : s.LevelBaseStacks) {
        EXPECT_EQ(b.Count(), 1);
        EXPECT_EQ(b.Peek(), 0);
    }
    EXPECT_EQ(s.BaseCellRef, nullptr);
    EXPECT_EQ(s.AllocatedCells, 0);

    // The global frame needs the frame entry of level 0.
    EXPECT_THROW(s.SetGlobalFrame(10), EAssertionFailed);
    // Reset left one entry on this level; the second one is the frame entry that SetGlobalFrame
    // insists on.
    s.LevelBaseStacks[0].Push(0);
    s.SetGlobalFrame(10);
    EXPECT_EQ(s.StackPointer, 10);
    EXPECT_EQ(s.AllocatedCells, 4096);
    EXPECT_EQ(s.FrameCellCount(), 10);
    EXPECT_EQ(s.BaseCellRef, &s.Cells()[0]);

    s.Teardown();
    EXPECT_TRUE(s.LevelBaseStacks.empty());
    EXPECT_FALSE(s.ContextPool);
}

// The size is the next multiple of the chunk above the request, capped at the limit. With chunk 32
// and limit 100, 64 gives 96, while 96 would give 128 and is cut to 100. The INT32_MAX chunk
// checks that the cap also holds for a huge step.
TEST(DataStackTest, GrowsInWholeChunksStrictlyAboveTheRequest) {
    const struct {
        int32_t chunk, maxCells, desired, allocated;
    } cases[] = {
        {4096, 1 << 20, 0, 4096}, {4096, 1 << 20, 4095, 4096}, {4096, 1 << 20, 4096, 8192},
        {32, 100, 31, 32},        {32, 100, 64, 96},           {32, 100, 96, 100},
        {32, 100, 100, 100},      {1, 5, 5, 5},                {INT32_MAX, 100, 50, 100},
    };
    for (const auto& k : cases) {
        TStackMixIn s;
        s.Setup(Limits(1, k.chunk, k.maxCells));
        s.Reset();
        s.GrowTo(k.desired);
        EXPECT_EQ(s.AllocatedCells, k.allocated) << k.chunk << " " << k.desired;
        EXPECT_EQ(s.Cells().size(), static_cast<size_t>(k.allocated));
    }
}

TEST(DataStackTest, GrowthBeyondTheLimitFailsAndChangesNothing) {
    TStackMixIn s;
    s.Setup(Limits(1, 32, 100));
    s.Reset();
    // 40 cells with a chunk of 32 give 64, the size that must survive the failed requests below.
    s.GrowTo(40);
    s.WriteValue(3, Variant(u"kept"));
    s.SetBasePointer(2);
    // Written out instead of using EXPECT_THROW because the exact class and the message are
    // checked too.
    try {
        s.GrowTo(101);
        FAIL() << "no exception";
    } catch (const EScriptStackException& e) {
        EXPECT_TRUE(e.IsExactly<EScriptStackException>());
        EXPECT_EQ(e.Message(), u"Maximal data size exceeded (100 Variants)");
    }
    EXPECT_THROW(s.GrowTo(INT32_MAX), EScriptStackException);
    EXPECT_EQ(s.AllocatedCells, 64);
    EXPECT_EQ(s.ReadString(3), u"kept");

    // Growth keeps the cells and moves the base reference with them; a
    // smaller request never shrinks.
    s.GrowTo(100);
    EXPECT_EQ(s.AllocatedCells, 100);
    EXPECT_EQ(s.BaseCellRef, &s.Cells()[2]);
    // The base is cell 2, so index 1 from it is cell 3, where the string was written before the
    // growth.
    EXPECT_EQ(s.BaseCellRef[1].AsStringUnchecked(), u"kept");
    s.GrowTo(10);
    EXPECT_EQ(s.AllocatedCells, 100);
    // A negative request counts as an internal error and raises an assertion, not the script
    // exception used for the size limit.
    EXPECT_THROW(s.GrowTo(-1), EAssertionFailed);
}

TEST(DataStackTest, StackExceptionClasses) {
    EScriptStackOverflow o(u"Maximal recursion exceeded (5 calls)");
    EScriptExceptionOverflow x(u"x");
    EXPECT_TRUE(o.Is<EScriptStackException>());
    EXPECT_TRUE(x.Is<EScriptStackException>());
    // The two overflow classes are siblings under the stack exception, so a handler for one does
    // not catch the other.
    EXPECT_FALSE(x.Is<EScriptStackOverflow>());
    EXPECT_STREQ(x.ClassName(), "EScriptExceptionOverflow");
}

TEST(DataStackTest, CellFastPathsAndTypedReferences) {
    TStackMixIn s;
    s.Setup(Limits(1, 16, 64));
    s.Reset();
    s.GrowTo(8);
    s.WriteValue(0, Variant(int64_t(4)));
    s.WriteValue(1, Variant(1.5));
    s.WriteValue(2, Variant(u"ab"));
    s.WriteValue(3, Variant(true));

    // The reference points into the cell itself, so the addition changes the stored value
    // directly: 4 becomes 5.
    s.IntegerRef(0) += 1;
    s.FloatRef(1) *= 2;
    s.AppendString(2, u"cd");
    EXPECT_EQ(s.ReadFloat(0), 5.0); // Int64 read as a float
    EXPECT_EQ(s.ReadFloat(1), 3.0);
    EXPECT_EQ(s.ReadString(2), u"abcd");
    EXPECT_EQ(s.ReadString(0), u"5");
    EXPECT_TRUE(s.ReadBoolean(3));
    // Cell 0 holds 5 by now, and a nonzero integer reads as True.
    EXPECT_TRUE(s.ReadBoolean(0));

    // Typed references and float reads of another kind are internal errors.
    EXPECT_THROW(s.ReadFloat(2), EAssertionFailed);
    EXPECT_THROW(s.IntegerRef(1), EAssertionFailed);
    EXPECT_THROW(s.FloatRef(0), EAssertionFailed);
    EXPECT_THROW(s.StringRef(3), EAssertionFailed);
    EXPECT_THROW(s.InterfaceRef(2), EAssertionFailed);
    EXPECT_THROW(s.AppendString(0, u"x"), EAssertionFailed);

    int destroyed = 0;
    {
        auto probe = MakeRef<TProbe>(&destroyed);
        s.WriteInterface(4, probe.get());
        IInterface* before = s.InterfaceRef(4);
        s.WriteInterface(4, probe.get());
        EXPECT_EQ(s.InterfaceRef(4), before);
        EXPECT_EQ(s.ReadInterface(4).get(), static_cast<IInterface*>(probe.get()));
    }
    EXPECT_EQ(destroyed, 0);
    // The probe's local holder is gone, so replacing the cell's content releases the last
    // reference.
    s.WriteValue(4, Variant());
    EXPECT_EQ(destroyed, 1);

    // Source, target and count: cells 0 to 2 are copied to 5 to 7, which puts the string in cell
    // 7.
    s.CopyCells(0, 5, 3);
    EXPECT_EQ(s.ReadString(7), u"abcd");
    TData out(2);
    s.CopyCellsOut(5, 0, 2, out);
    EXPECT_EQ(out[0].AsInt64Unchecked(), 5);
    // The arguments are source address, target address and count, so out[1], the 3.0 copied from
    // cell 6, replaces the integer in cell 0.
    s.CopyCellsIn(1, 0, 1, out);
    EXPECT_EQ(s.ReadFloat(0), 3.0);
    EXPECT_THROW(s.CopyCellsOut(0, 1, 2, out), EAssertionFailed);
}

TEST(DataStackTest, SetStringChar) {
    TStackMixIn s;
    s.Setup(Limits(1, 16, 64));
    s.Reset();
    s.GrowTo(4);
    // Indexes into a string start at 1, and one outside it returns false and changes nothing. The
    // last row would become 1 if cut to 32 bits and would then overwrite the first character, so
    // the full 64 bits must be compared.
    const struct {
        int64_t index;
        bool result;
        const char16_t* after;
    } cases[] = {
        {4, false, u"abc"}, {1, true, u"xbc"},          {3, true, u"abx"},
        {0, false, u"abc"}, {-1, false, u"abc"},        {(int64_t(1) << 32) + 1, false, u"abc"},
    };
    for (const auto& k : cases) {
        s.WriteValue(0, Variant(u"abc"));
        UnicodeString shared = s.ReadString(0);
        EXPECT_EQ(s.SetStringChar(0, k.index, u'x'), k.result) << k.index;
        EXPECT_EQ(s.ReadString(0), k.after) << k.index;
        EXPECT_EQ(shared, u"abc"); // copy-on-write: the other holder keeps its text
    }

    // Any other cell goes through the Variant array store.
    s.WriteValue(1, VarArrayOf({Variant(u"a"), Variant(u"b")}));
    EXPECT_TRUE(s.SetStringChar(1, 1, u'z'));
    EXPECT_EQ(VarArrayGet(s.Cell(1), {1}).ToString(), u"z");
    // For an array, an index out of bounds raises an exception, where a string would just return
    // false.
    EXPECT_ANY_THROW(s.SetStringChar(1, 5, u'z'));
    EXPECT_ANY_THROW(s.SetStringChar(2, 1, u'z')); // Unassigned is no array
}

TEST(DataStackTest, PooledContextsShareTheStackAndOutliveAReset) {
    TStackMixIn s;
    s.Setup(Limits(1, 4, 64));
    s.Reset();
    s.GrowTo(2);
    s.WriteValue(1, Variant(int64_t(11)));
    auto c = s.ContextPool->Acquire(s.Data, 1);
    EXPECT_EQ(c->GetAsInteger(0), 11);

    // Growth is in place: the context still sees the stack's cells.
    s.GrowTo(40);
    c->SetAsInteger(0, 12);
    EXPECT_EQ(s.Cell(1).AsInt64Unchecked(), 12);
    // 40 cells with a chunk of 4 give 44, and the context reports that size because it shares the
    // array.
    EXPECT_EQ(c->CellCount(), s.AllocatedCells);

    // A reset leaves the context on the old cells, detached from the pool.
    s.Reset();
    EXPECT_EQ(Impl(c)->Pool(), nullptr);
    EXPECT_EQ(c->GetAsInteger(0), 12);
    // The stack now has an empty array of its own; the old one lives on through the context alone.
    EXPECT_EQ(s.Cells().size(), 0u);
    s.Teardown();
    // Released last on purpose: the pool is already gone, so the context has to free itself and
    // its cells without it.
    c = nullptr;
}

} // namespace
