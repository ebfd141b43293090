// Cell access of the data stack and of data contexts, in one program: the
// typed fast paths (direct payload references, typed getters and setters)
// against generic Variant reads, conversions and stores, with plain int64
// array access as the reference for the cost of a cell. Also the pooled
// context against one allocated per access.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zodDataContext.h"
#include "zodStack.h"

using namespace zod;

namespace {

constexpr int32_t kCells = 1024;

// A stack of kCells Int64 cells, shared by the integer benchmarks.
struct TIntegerStack {
    TStackMixIn s;
    TIntegerStack() {
        s.Setup(TStackLimits{});
        s.Reset();
        s.GrowTo(kCells);
        for (int32_t i = 0; i < kCells; ++i) s.WriteValue(i, Variant(int64_t(i)));
    }
};

TStackMixIn& IntegerStack() {
    static TIntegerStack stack;
    return stack.s;
}

// Reference: the same loop on a plain array of 64-bit integers.
void BM_Int64Array_ReadWrite(benchmark::State& state) {
    std::vector<int64_t> a(kCells);
    for (int32_t i = 0; i < kCells; ++i) a[static_cast<size_t>(i)] = i;
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) a[static_cast<size_t>(i)] += 1;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(a.data());
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Int64Array_ReadWrite);

// Typed fast path of the stack: a reference into the cell's payload.
void BM_Stack_IntegerRef(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) s.IntegerRef(i) += 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Stack_IntegerRef);

// Frame-relative access through the base cell reference, as the variable
// nodes do.
void BM_Stack_BaseCellTyped(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    s.SetBasePointer(0);
    for (auto _ : state) {
        Variant* base = s.BaseCellRef;
        for (int32_t i = 0; i < kCells; ++i) base[i].SetInt64(base[i].ToInt64() + 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Stack_BaseCellTyped);

// Generic path: copy the Variant out, add as Variants, store the Variant.
void BM_Stack_GenericVariant(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    const Variant one(int64_t(1));
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) {
            Variant v = s.Cell(i);
            s.WriteValue(i, VarAdd(v, one));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Stack_GenericVariant);

// Generic conversion: every read converts the cell to the wanted kind.
void BM_Stack_VarAsTypeConversion(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) {
            Variant v = VarAsType(s.Cell(i), varInt64);
            s.WriteValue(i, Variant(v.AsInt64Unchecked() + 1));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Stack_VarAsTypeConversion);

// Through the interface of a context: typed getters and setters.
void BM_Context_TypedInteger(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    RefPtr<IDataContext> c = s.ContextPool->Acquire(s.Data, 0);
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) c->SetAsInteger(i, c->GetAsInteger(i) + 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Context_TypedInteger);

// A node that knows its context's class reaches the cells without a call.
void BM_Context_CellDirect(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    RefPtr<IDataContext> c = s.ContextPool->Acquire(s.Data, 0);
    auto* d = static_cast<TDataContext*>(c->GetSelf());
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) {
            Variant& cell = d->Cell(i);
            cell.SetInt64(cell.ToInt64() + 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Context_CellDirect);

// Through the interface of a context: whole Variants.
void BM_Context_GenericVariant(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    RefPtr<IDataContext> c = s.ContextPool->Acquire(s.Data, 0);
    const Variant one(int64_t(1));
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) c->SetAsVariant(i, VarAdd(c->GetAsVariant(i), one));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Context_GenericVariant);

// Floats: typed reference against a conversion through ToDouble of a copy.
void BM_Stack_FloatRef(benchmark::State& state) {
    TStackMixIn s;
    s.Setup(TStackLimits{});
    s.Reset();
    s.GrowTo(kCells);
    for (int32_t i = 0; i < kCells; ++i) s.WriteValue(i, Variant(double(i)));
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) s.FloatRef(i) += 0.5;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Stack_FloatRef);

void BM_Stack_FloatGeneric(benchmark::State& state) {
    TStackMixIn s;
    s.Setup(TStackLimits{});
    s.Reset();
    s.GrowTo(kCells);
    for (int32_t i = 0; i < kCells; ++i) s.WriteValue(i, Variant(double(i)));
    const Variant half(0.5);
    for (auto _ : state) {
        for (int32_t i = 0; i < kCells; ++i) s.WriteValue(i, VarAdd(Variant(s.Cell(i)), half));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Stack_FloatGeneric);

// Strings: in-place append against rebuilding the cell from a copy.
void BM_Stack_StringAppendInPlace(benchmark::State& state) {
    TStackMixIn s;
    s.Setup(TStackLimits{});
    s.Reset();
    s.GrowTo(1);
    const UnicodeString piece(u"x");
    for (auto _ : state) {
        s.WriteValue(0, Variant(UnicodeString()));
        for (int i = 0; i < 256; ++i) s.AppendString(0, piece);
        benchmark::DoNotOptimize(s.StringRef(0).data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Stack_StringAppendInPlace);

void BM_Stack_StringAppendGeneric(benchmark::State& state) {
    TStackMixIn s;
    s.Setup(TStackLimits{});
    s.Reset();
    s.GrowTo(1);
    const UnicodeString piece(u"x");
    for (auto _ : state) {
        s.WriteValue(0, Variant(UnicodeString()));
        for (int i = 0; i < 256; ++i) s.WriteValue(0, Variant(s.ReadString(0) + piece));
        benchmark::DoNotOptimize(s.Cell(0).AsStringUnchecked().data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Stack_StringAppendGeneric);

// A context per by-reference access: from the pool against a new one.
void BM_Context_PooledAcquire(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    for (auto _ : state) {
        RefPtr<IDataContext> c = s.ContextPool->Acquire(s.Data, 5);
        benchmark::DoNotOptimize(c->GetAsInteger(0));
    }
}
BENCHMARK(BM_Context_PooledAcquire);

void BM_Context_NewEachTime(benchmark::State& state) {
    TStackMixIn& s = IntegerStack();
    for (auto _ : state) {
        RefPtr<IDataContext> c = MakeRef<TDataContext>(s.Data, 5);
        benchmark::DoNotOptimize(c->GetAsInteger(0));
    }
}
BENCHMARK(BM_Context_NewEachTime);

// Frame growth: pushing frames of 8 cells until 64k cells, from an empty stack.
void BM_Stack_GrowInChunks(benchmark::State& state) {
    for (auto _ : state) {
        TStackMixIn s;
        s.Setup(TStackLimits{});
        s.Reset();
        for (int32_t sp = 8; sp <= 65536; sp += 8)
            if (sp > s.AllocatedCells) s.GrowTo(sp);
        benchmark::DoNotOptimize(s.AllocatedCells);
    }
}
BENCHMARK(BM_Stack_GrowInChunks);

} // namespace

BENCHMARK_MAIN();
