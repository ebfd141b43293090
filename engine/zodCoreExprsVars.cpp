/*
 * Reads and writes script variables as cells on the execution stack, and answers what a tree walk
 * may assume about an expression. A variable node keeps the offset of its cell and adds a base
 * pointer at run time: that of the running frame, or that of an enclosing level for parent
 * variables. The tree checks share one list of harmless node shapes and differ in what they admit
 * beyond it. Lazy parameters pack the argument node and the caller's base pointer into one cell,
 * and evaluate the argument in the caller's frame on each read.
 */
#include "zodCoreExprsVars.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprsArith.h"
#include "zodCoreExprsArrays.h"
#include "zodCoreExprsRecords.h"
#include "zodExprsCalls.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"

#include <mutex>
#include <unordered_map>

namespace zod {

// The address is copied here, so the symbol must have its final stack address before the node is
// built.
TVarExpr::TVarExpr(TzodProgram*, TDataSymbol* dataSym)
    : TDataExpr(dataSym->Typ), StackAddr(dataSym->StackAddress), DataSym(dataSym) {}

// Picks the node class by the type of the symbol, from the most specific case to the general one.
// A symbol without a type passes over the typed cases and can still get a plain node.
RefPtr<TVarExpr> TVarExpr::CreateTyped(TzodProgram* prog, TDataSymbol* dataSym) {
    TTypeSymbol* t = dataSym->Typ;
    if (t) {
        if (t->IsOfType(prog->TypInteger)) return MakeRef<TIntVarExpr>(prog, dataSym);
        if (t->IsOfType(prog->TypFloat)) return MakeRef<TFloatVarExpr>(prog, dataSym);
        if (t->IsOfType(prog->TypString)) return MakeRef<TStrVarExpr>(prog, dataSym);
        if (t->IsOfType(prog->TypBoolean)) return MakeRef<TBoolVarExpr>(prog, dataSym);
    }
    // Self has to be tested before the class test below, which would otherwise give it an ordinary
    // object node.
    if (dataSym->IsExactly<TSelfSymbol>()) {
        if (zod::Is<TClassSymbol>(t)) return MakeRef<TSelfObjectVarExpr>(prog, dataSym);
        return MakeRef<TSelfVarExpr>(prog, dataSym);
    }
    if (zod::Is<TClassSymbol>(t) || zod::Is<TDynamicArraySymbol>(t)) return MakeRef<TObjectVarExpr>(prog, dataSym);
    if (t && t->Size == 1) return MakeRef<TBaseTypeVarExpr>(prog, dataSym);
    return MakeRef<TVarExpr>(prog, dataSym);
}

// StackAddr is relative to the frame, so the context depends on the base pointer at the time of
// the call.
RefPtr<IDataContext> TVarExpr::GetDataPtr(TzodExecution* exec) {
    return exec->Stack.ContextPool->Acquire(exec->Stack.Data, exec->Stack.BasePointer + StackAddr);
}

void TVarExpr::AssignExpr(TzodExecution* exec, TTypedExpr* expr) {
    // Into a temporary first: the evaluation may move the stack's cells.
    Variant v;
    expr->EvalAsVariant(exec, v);
    DataCell(exec) = std::move(v);
}

void TVarExpr::AssignDataExpr(TzodExecution* exec, TDataExpr* source) {
    RefPtr<IDataContext> src = source->GetDataPtr(exec);
    // The type gives the number of cells to copy; an untyped variable counts as one cell.
    int32_t size = Typ() ? Typ()->Size : 1;
    GetDataPtr(exec)->WriteCellsFrom(src.get(), size);
}

bool TVarExpr::SameDataExpr(TTypedExpr* other) {
    // The node class must match as well as the symbol, which also makes the cast valid.
    return other && other->ClassType() == ClassType() && static_cast<TVarExpr*>(other)->DataSym == DataSym;
}

// ---------------------------------------------------------------------------

void TStrVarExpr::Append(TzodExecution* exec, const UnicodeString& text, TExprBase* node) {
    Variant& c = Cell(exec);
    if (c.IsString()) {
        // The length is checked before the cell is touched, so an error raised there leaves the
        // old text in place. The sum is formed in 64 bits so that two long strings cannot overflow
        // it.
        node->CheckConcatLength(exec, int64_t(c.AsStringUnchecked().length()) + text.length());
        c.StringRef() += text;
        return;
    }
    // A cell holding another kind of value is converted first and becomes a string cell with the
    // joined text.
    UnicodeString s = c.ToString();
    node->CheckConcatLength(exec, int64_t(s.length()) + text.length());
    c.SetString(s + text);
}

void TStrVarExpr::SetOneChar(TzodExecution* exec, char16_t code) {
    Variant& c = Cell(exec);
    // A string of length one is overwritten in place, which avoids building a new string.
    if (c.IsString() && c.AsStringUnchecked().length() == 1) {
        c.StringRef().uniqueData()[0] = code;
        return;
    }
    c.SetString(UnicodeString::fromChar(code));
}

bool TStrVarExpr::SetChar(TzodExecution* exec, int64_t index, char16_t code) {
    Variant& c = Cell(exec);
    // The conversion is stored even when the index turns out to be invalid.
    if (!c.IsString()) c.SetString(c.ToString());
    UnicodeString& s = c.StringRef();
    // Script indexes start at 1, so index 1 writes element 0. On false no character was changed,
    // and the caller has to deal with the bad index.
    if (index < 1 || index > s.length()) return false;
    s.uniqueData()[index - 1] = code;
    return true;
}

// ---------------------------------------------------------------------------

namespace {
template <class I> void InterfaceOfCell(const Variant& cell, RefPtr<I>& result) {
    if (cell.IsInterface()) {
        result = RefPtr<I>::Share(InterfaceCast<I>(cell.AsInterfaceUnchecked()));
        return;
    }
    // The local reference keeps the converted interface alive until result has taken its own
    // share.
    RefPtr<IInterface> intf = cell.ToInterface();
    result = RefPtr<I>::Share(InterfaceCast<I>(intf.get()));
}
} // namespace

void TObjectVarExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    InterfaceOfCell(Cell(exec), result);
}

void TObjectVarExpr::EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) {
    InterfaceOfCell(Cell(exec), result);
}

void TObjectVarExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    InterfaceOfCell(Cell(exec), result);
}

// ---------------------------------------------------------------------------

TVarParentExpr::TVarParentExpr(TzodProgram* prog, TDataSymbol* dataSym)
    : TVarExpr(prog, dataSym), Level(dataSym->Level) {}

RefPtr<IDataContext> TVarParentExpr::GetDataPtr(TzodExecution* exec) {
    // The base pointer of the level is looked up on each call, because the enclosing frame can be
    // at a different place in each activation.
    return exec->Stack.ContextPool->Acquire(exec->Stack.Data, LevelBasePointer(exec, Level) + StackAddr);
}

// ---------------------------------------------------------------------------

TBaseCells::TBaseCells(TDataExpr* base) {
    // A base without cells in place leaves Kind at its default; any other starts as kNode and is
    // refined only if it is a variable.
    if (!base || !base->HasCellsInPlace()) return;
    Kind = kNode;
    if (auto* v = As<TVarExpr>(base)) {
        // The special variable nodes are tested before the plain case, since their cells are not
        // at StackAddr in the running frame.
        if (auto* parent = As<TVarParentExpr>(v)) {
            Kind = kLevel;
            Level = parent->Level;
            Addr = parent->StackAddr;
        } else if (v->Is<TByRefParamExpr>()) {
            Kind = kByRef;
        } else {
            // Every other variable node finds its cell in the running frame.
            Kind = kFrame;
            Addr = v->StackAddr;
        }
    }
}

namespace {
// The node itself, its operands aside.
bool HasSideEffectFreeShape(TExprBase* node) {
    // The operator families hold only arithmetic, comparison and conversion
    // nodes; element and member reads at most raise a bound error.
    return node->Is<TVarExpr>() || node->Is<TConstExpr>() || node->Is<TUnaryOpIntExpr>() ||
           node->Is<TUnaryOpFloatExpr>() || node->Is<TIntegerBinOpExpr>() || node->Is<TFloatBinOpExpr>() ||
           node->Is<TIntegerRelOpExpr>() || node->Is<TFloatRelOpExpr>() || node->Is<TArrayExpr>() ||
           node->Is<TRecordExpr>();
}
} // namespace

// The whole tree must qualify: one unlisted node, or a null child, makes the answer false.
bool IsSideEffectFree(TExprBase* node) {
    if (!node || !HasSideEffectFreeShape(node)) return false;
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i)
        if (!IsSideEffectFree(node->GetSubExpr(i))) return false;
    return true;
}

// Admits more than IsSideEffectFree: string operators and calls of functions marked stateless,
// provided their operands pass too.
bool WritesNoVariable(TExprBase* node) {
    if (!node) return false;
    if (!HasSideEffectFreeShape(node) && !node->Is<TStringBinOpExpr>()) {
        auto* call = As<TFuncExprBase>(node);
        if (!call || !call->FuncSym || !call->FuncSym->IsStateless()) return false;
    }
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i)
        if (!WritesNoVariable(node->GetSubExpr(i))) return false;
    return true;
}

// Also accepts field reads, and a null node counts as true here, while the other checks reject it.
bool FindsSamePlaceAgain(TExprBase* node) {
    if (!node) return true;
    if (!HasSideEffectFreeShape(node) && !node->Is<TFieldExpr>() && !node->Is<TStringBinOpExpr>()) {
        auto* call = As<TFuncExprBase>(node);
        if (!call || !call->FuncSym || !call->FuncSym->IsStateless()) return false;
    }
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i)
        if (!FindsSamePlaceAgain(node->GetSubExpr(i))) return false;
    return true;
}

// Gives the answer of IsSideEffectFree but remembers it per node, so shared or repeated subtrees
// are walked once. The stored answers hold only while the nodes stay alive and unchanged.
bool TSideEffectFreeNodes::Of(TExprBase* node) {
    if (!node) return false;
    if (auto it = FKnown.find(node); it != FKnown.end()) return it->second;
    bool free = HasSideEffectFreeShape(node);
    // The recursion may add entries to FKnown, so the result is inserted after the loop and no
    // iterator is kept across it.
    for (int32_t i = 0, n = node->GetSubExprCount(); free && i < n; ++i) free = Of(node->GetSubExpr(i));
    FKnown.emplace(node, free);
    return free;
}

// ---------------------------------------------------------------------------

IDataContext* TByRefParamExpr::ConvertedContextOfCell(Variant& cell) {
    RefPtr<IInterface> intf = cell.ToInterface();
    // The interface is written back so that the cell owns it; the returned raw pointer would
    // otherwise dangle once intf is released.
    cell.SetInterface(intf.get());
    auto* ctx = InterfaceCast<IDataContext>(cell.AsInterfaceUnchecked());
    ZOD_ASSERT(ctx != nullptr);
    return ctx;
}

TByRefParentParamExpr::TByRefParentParamExpr(TzodProgram* prog, TDataSymbol* dataSym)
    : TByRefParamExpr(prog, dataSym), Level(dataSym->Level) {
    ParentLevel = Level;
}

// ---------------------------------------------------------------------------

namespace {

// Numbers for lazy argument nodes: a packed parameter cell has 32 bits for
// the argument, fewer than a node address needs.
class TLazyArgumentRegistry {
public:
    // A node keeps the number it got first, so repeated calls with the same argument do not add
    // entries. The size test keeps the number within 32 bits.
    uint32_t NumberOf(TExprBase* arg) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = numbers_.find(arg);
        if (it != numbers_.end()) return it->second;
        if (args_.size() >= UINT32_MAX) throw EScriptError(u"Too many lazy arguments");
        args_.push_back(arg);
        auto n = static_cast<uint32_t>(args_.size()); // from 1: 0 is never valid
        numbers_.emplace(arg, n);
        return n;
    }
    TExprBase* ArgumentOf(uint32_t n) {
        std::lock_guard<std::mutex> guard(lock_);
        if (n == 0 || n > args_.size()) return nullptr;
        // Numbers start at 1 and the vector at 0, so number 1 is element 0.
        return args_[n - 1];
    }

private:
    std::mutex lock_;
    std::unordered_map<TExprBase*, uint32_t> numbers_;
    std::vector<TExprBase*> args_;
};

// The registry is created on first use and shared by the whole process, hence the lock in its
// methods.
TLazyArgumentRegistry& LazyArguments() {
    static TLazyArgumentRegistry registry;
    return registry;
}

} // namespace

TLazyParamExpr::TLazyParamExpr(TzodProgram*, TDataSymbol* dataSym)
    : TTypedExpr(dataSym->Typ), DataSym(dataSym), StackAddr(dataSym->StackAddress), Level(dataSym->Level) {}

int64_t TLazyParamExpr::PackArgument(TExprBase* arg, int32_t callerBasePointer) {
    ZOD_ASSERT(arg && callerBasePointer >= 0);
    uint64_t n = LazyArguments().NumberOf(arg);
    // The base pointer fills the high 32 bits and the argument number the low ones: base 5 and
    // number 3 give 5 * 4294967296 + 3 = 21474836483.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(callerBasePointer)) << 32) | n);
}

TExprBase* TLazyParamExpr::UnpackArgument(int64_t packed, int32_t& callerBasePointer) {
    auto u = static_cast<uint64_t>(packed);
    // The cast keeps the low 32 bits, which hold the argument number.
    TExprBase* arg = LazyArguments().ArgumentOf(static_cast<uint32_t>(u));
    auto bp = static_cast<uint32_t>(u >> 32);
    // Both halves are checked before callerBasePointer is written, so it is set only on success.
    if (!arg || bp > static_cast<uint32_t>(INT32_MAX)) throw EScriptError(u"Invalid lazy parameter");
    callerBasePointer = static_cast<int32_t>(bp);
    return arg;
}

void TLazyParamExpr::Eval(TzodExecution* exec, Variant& result) {
    TStackMixIn& stack = exec->Stack;
    int32_t callerBase;
    // The packed cell lies in the callee's frame and must be read before the base pointer is
    // switched.
    TExprBase* arg = UnpackArgument(stack.Cell(stack.BasePointer + StackAddr).ToInt64(), callerBase);
    if (static_cast<size_t>(callerBase) > stack.Data->Cells.size()) throw EScriptError(u"Invalid lazy parameter");
    int32_t saved = stack.BasePointer;
    // The argument's variables are addressed relative to the caller, so its evaluation needs the
    // caller's base pointer.
    stack.SetBasePointer(callerBase);
    try {
        arg->EvalAsVariant(exec, result);
    } catch (...) {
        // The callee may catch the exception and go on, and would then address its own variables
        // through the caller's base pointer if this were not restored.
        stack.SetBasePointer(saved);
        throw;
    }
    stack.SetBasePointer(saved);
}

} // namespace zod
