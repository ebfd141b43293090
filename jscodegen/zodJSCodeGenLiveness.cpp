// Which instance checks a routine's flow makes redundant: an object variable
// checked on every path to a later use, with nothing since that could assign
// it or destroy an object, needs no second check there. The same holds for an
// object field of such a variable (V.F) while nothing stores a field F of any
// object and V keeps its value.
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "zodConnectorExprs.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCodeGenKinds.h"
#include "zodCoreExprsArith.h"
#include "zodCoreExprsArrays.h"
#include "zodCoreExprsAssign.h"
#include "zodCoreExprsExcept.h"
#include "zodCoreExprsFlow.h"
#include "zodCoreExprsSpecial.h"
#include "zodCoreExprsTests.h"
#include "zodCoreExprsVars.h"
#include "zodExprsCalls.h"
#include "zodExprsContracts.h"
#include "zodExprsOperators.h"
#include "zodFunctions.h"
#include "zodJSCodeGen.h"
#include "zodJSLibModule.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"
#include "zodUnitSymbols.h"

namespace zod {

bool IsHostFunction(TFuncSymbol* func);

namespace {

// What the walks below ask of a node's or symbol's class.
enum TKind : uint64_t {
    kAnonymousFuncRef = uint64_t(1) << 0,
    kConst = uint64_t(1) << 1,
    kVar = uint64_t(1) << 2,
    kField = uint64_t(1) << 3,
    kBlock = uint64_t(1) << 4,
    kIfThen = uint64_t(1) << 5,
    kIfThenElse = uint64_t(1) << 6,
    kIfThenElseValue = uint64_t(1) << 7,
    kCall = uint64_t(1) << 8,
    kAssign = uint64_t(1) << 9,
    kFlowControl = uint64_t(1) << 10,
    kRaise = uint64_t(1) << 11,
    kLazyParam = uint64_t(1) << 12,
    kExcept = uint64_t(1) << 13,
    kForeign = uint64_t(1) << 14,
    kTyped = uint64_t(1) << 15,
    kVarParent = uint64_t(1) << 16,
    kByRefParentParam = uint64_t(1) << 17,
    kMethodCall = uint64_t(1) << 18,
    kBinaryOp = uint64_t(1) << 19,
    kLoop = uint64_t(1) << 20,
    kWhile = uint64_t(1) << 21,
    kBreak = uint64_t(1) << 22,
    kMagicCall = uint64_t(1) << 23,
    kIntegerBinOp = uint64_t(1) << 24,
    kFloatBinOp = uint64_t(1) << 25,
    kStringBinOp = uint64_t(1) << 26,
    kRelOp = uint64_t(1) << 27,
    kSwap = uint64_t(1) << 28,
    kJSBlock = uint64_t(1) << 29,
    kAssignFunc = uint64_t(1) << 30,
    kConstructorStatic = uint64_t(1) << 31,
    kConstructorVirtual = uint64_t(1) << 32,
    kMethodVirtual = uint64_t(1) << 33,
    kClassSym = uint64_t(1) << 34,
    kFuncSym = uint64_t(1) << 35,
    kMethodSym = uint64_t(1) << 36,
    kAliasMethodSym = uint64_t(1) << 37,
    kLazyParamSym = uint64_t(1) << 38,
    kByRefParamSym = uint64_t(1) << 39,
    kVarParamSym = uint64_t(1) << 40,
    kSimpleTypeSym = uint64_t(1) << 41, // integer, float, string, boolean, enumeration
};

constexpr TKindTest cKindTests[] = {
    {TAnonymousFuncRefExpr::StaticClass(), kAnonymousFuncRef},
    {TConstExpr::StaticClass(), kConst},
    {TVarExpr::StaticClass(), kVar},
    {TFieldExpr::StaticClass(), kField},
    {TBlockExprBase::StaticClass(), kBlock},
    {TIfThenExpr::StaticClass(), kIfThen},
    {TIfThenElseExpr::StaticClass(), kIfThenElse},
    {TIfThenElseValueExpr::StaticClass(), kIfThenElseValue},
    {TFuncExprBase::StaticClass(), kCall},
    {TAssignExpr::StaticClass(), kAssign},
    {TFlowControlExpr::StaticClass(), kFlowControl},
    {TRaiseBaseExpr::StaticClass(), kRaise},
    {TLazyParamExpr::StaticClass(), kLazyParam},
    {TExceptExpr::StaticClass(), kExcept},
    // Inline JavaScript (an asm block) and the nodes that reach JavaScript
    // objects or external values: code the program's own text does not show.
    {TzodJSBlockExpr::StaticClass(), kForeign | kJSBlock},
    {TBaseConnectorCallExpr::StaticClass(), kForeign},
    {TConnectorCastExpr::StaticClass(), kForeign},
    {TConnectorForInExpr::StaticClass(), kForeign},
    {TConnectorReadMemberExpr::StaticClass(), kForeign},
    {TConnectorWriteMemberExpr::StaticClass(), kForeign},
    {TConvExternalExpr::StaticClass(), kForeign},
    {TTypedExpr::StaticClass(), kTyped},
    {TVarParentExpr::StaticClass(), kVarParent},
    {TByRefParentParamExpr::StaticClass(), kByRefParentParam},
    {TMethodExpr::StaticClass(), kMethodCall},
    {TBinaryOpExpr::StaticClass(), kBinaryOp},
    {TLoopExpr::StaticClass(), kLoop},
    {TWhileExpr::StaticClass(), kWhile},
    {TBreakExpr::StaticClass(), kBreak},
    {TMagicFuncExpr::StaticClass(), kMagicCall},
    {TIntegerBinOpExpr::StaticClass(), kIntegerBinOp},
    {TFloatBinOpExpr::StaticClass(), kFloatBinOp},
    {TStringBinOpExpr::StaticClass(), kStringBinOp},
    {TRelOpExpr::StaticClass(), kRelOp},
    {TSwapExpr::StaticClass(), kSwap},
    {TAssignFuncExpr::StaticClass(), kAssignFunc},
    {TConstructorStaticExpr::StaticClass(), kConstructorStatic},
    {TConstructorVirtualExpr::StaticClass(), kConstructorVirtual},
    {TMethodVirtualExpr::StaticClass(), kMethodVirtual},
    {TClassSymbol::StaticClass(), kClassSym},
    {TFuncSymbol::StaticClass(), kFuncSym},
    {TMethodSymbol::StaticClass(), kMethodSym},
    {TAliasMethodSymbol::StaticClass(), kAliasMethodSym},
    {TLazyParamSymbol::StaticClass(), kLazyParamSym},
    {TByRefParamSymbol::StaticClass(), kByRefParamSym},
    {TVarParamSymbol::StaticClass(), kVarParamSym},
    {TBaseIntegerSymbol::StaticClass(), kSimpleTypeSym},
    {TBaseFloatSymbol::StaticClass(), kSimpleTypeSym},
    {TBaseStringSymbol::StaticClass(), kSimpleTypeSym},
    {TBaseBooleanSymbol::StaticClass(), kSimpleTypeSym},
    {TEnumerationSymbol::StaticClass(), kSimpleTypeSym},
};

inline uint64_t KindsOf(const TObject* o) { return zod::KindsOf<cKindTests>(o); }

// Bits: not destroyed, not nil (a comparison with nil); instantiated is both.
enum TLiveness : uint8_t { lvUnknown = 0, lvNotDestroyed = 1, lvNotNil = 2, lvInstantiated = 3 };

// An object read from a field of an object variable: the variable, the field.
using TPath = std::pair<const TDataSymbol*, const TFieldSymbol*>;

template <typename Map, typename Key> TLiveness LevelIn(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? lvUnknown : it->second;
}

template <typename Map, typename Key> void RaiseIn(Map& map, const Key& key, TLiveness level) {
    TLiveness& k = map[key];
    k = TLiveness(k | level);
}

template <typename Map> void JoinInto(Map& map, const Map& other) {
    for (auto it = map.begin(); it != map.end();) {
        auto both = TLiveness(LevelIn(other, it->first) & it->second);
        if (both == lvUnknown) {
            it = map.erase(it);
        } else {
            it->second = both;
            ++it;
        }
    }
}

// What is known of the routine's object variables, and of objects read from
// their fields, at one point of its flow.
struct TFacts {
    std::unordered_map<const TDataSymbol*, TLiveness> Known;
    std::map<TPath, TLiveness> Paths;
    bool Dead = false; // no path reaches this point

    TLiveness Of(const TDataSymbol* sym) const { return LevelIn(Known, sym); }
    TLiveness Of(const TPath& path) const { return LevelIn(Paths, path); }
    void Raise(const TDataSymbol* sym, TLiveness level) { RaiseIn(Known, sym, level); }
    void Raise(const TPath& path, TLiveness level) { RaiseIn(Paths, path, level); }
    void Clear() {
        Known.clear();
        Paths.clear();
    }
    // The variable takes another value: what was known of it and its fields goes.
    void Forget(const TDataSymbol* sym) {
        Known.erase(sym);
        for (auto it = Paths.lower_bound(TPath(sym, nullptr)); it != Paths.end() && it->first.first == sym;)
            it = Paths.erase(it);
    }
    // A field F of some object may take another value.
    void ForgetField(const TFieldSymbol* field) {
        for (auto it = Paths.begin(); it != Paths.end();) {
            if (it->first.second == field) it = Paths.erase(it);
            else ++it;
        }
    }
    // Paths joining here: what holds on each of them.
    void Join(const TFacts& other) {
        if (other.Dead) return;
        if (Dead) {
            *this = other;
            return;
        }
        JoinInto(Known, other.Known);
        JoinInto(Paths, other.Paths);
    }
    void Merge(const TFacts& other) {
        for (auto& [sym, level] : other.Known) Raise(sym, level);
        for (auto& [path, level] : other.Paths) Raise(path, level);
    }
};

// Variables and fields that a subtree may assign, or all when it may destroy
// objects or assign in ways not seen here.
struct TKills {
    bool All = false;
    std::vector<const TDataSymbol*> Vars;
    std::vector<const TFieldSymbol*> Fields;
    bool Empty() const { return !All && Vars.empty() && Fields.empty(); }
    void ApplyTo(TFacts& facts) const {
        if (All) {
            facts.Clear();
            return;
        }
        for (const TDataSymbol* sym : Vars) facts.Forget(sym);
        if (!facts.Paths.empty())
            for (const TFieldSymbol* field : Fields) facts.ForgetField(field);
    }
};

TFuncSymbol* CalledFunc(TFuncExprBase* call) {
    TFuncSymbol* func = call->FuncSym;
    if (func && (KindsOf(func) & kAliasMethodSym)) {
        if (auto* alias = static_cast<TAliasMethodSymbol*>(func); alias->AliasedFunc) return alias->AliasedFunc;
    }
    return func;
}

bool IsSimpleType(TTypeSymbol* t) { return KindsOf(TTypeSymbol::SafeUnAliasedType(t)) & kSimpleTypeSym; }

bool ContainsBreak(TExprBase* root) {
    std::vector<TExprBase*> stack{root};
    while (!stack.empty()) {
        TExprBase* e = stack.back();
        stack.pop_back();
        if (!e) continue;
        if (KindsOf(e) & kBreak) return true;
        for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i) stack.push_back(e->GetSubExpr(i));
    }
    return false;
}

bool IsInstanceType(TTypeSymbol* t) { return KindsOf(TTypeSymbol::SafeUnAliasedType(t)) & kClassSym; }

} // namespace

namespace {
bool RunsUnseenCode(TExprBase* e);
} // namespace

// "object.F := value" whose value may run code: the value runs first, as in
// the interpreter, so a value that frees the object fails the store's check
// (written with the value in a temporary, zodJSCodeGenBlocks.cpp).
bool JSFieldStoreValueFirst(TExprBase* assign) {
    auto* a = As<TAssignExpr>(assign);
    if (!a || !assign->IsExactly<TAssignExpr>()) return false;
    auto* field = As<TFieldExpr>(a->Left.get());
    if (!field || !(IsSimpleType(field->Typ()) || IsInstanceType(field->Typ()))) return false;
    std::vector<TExprBase*> stack{a->Right.get()};
    while (!stack.empty()) {
        TExprBase* e = stack.back();
        stack.pop_back();
        if (!e) continue;
        if ((KindsOf(e) & kCall) || RunsUnseenCode(e)) return true;
        for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i) stack.push_back(e->GetSubExpr(i));
    }
    return false;
}

// A method called on Self: the emitter checks Self is not destroyed, as the
// interpreter checks every receiver (Self may have been freed by then).
bool JSChecksSelfReceiver(TMethodExpr* call) {
    TMethodSymbol* meth = call->MethSym();
    return meth && !meth->IsClassMethod();
}

namespace {

// Call nodes whose emitters write the receiver, then the arguments in order.
bool IsOrderedCall(TExprBase* e) {
    return e->IsExactly<TFuncSimpleExpr>() || e->IsExactly<TMethodStaticExpr>() ||
           e->IsExactly<TConstructorStaticExpr>() || e->IsExactly<TClassMethodStaticExpr>();
}

bool IsLazyOrVarParam(TFuncSymbol* func, int32_t i) {
    TParamSymbol* param = func && i < func->ParamCount() ? func->GetParam(i) : nullptr;
    return !param || (KindsOf(param) & (kLazyParamSym | kByRefParamSym));
}

bool CallMayBeSafe(TFuncExprBase* call, TzodProgram*& proc);
bool RunsUnseenCode(TExprBase* e);

// The analysis of one routine; the verdicts on called routines are the code
// generator's, kept for the whole program.
class TLivenessWalker {
public:
    TLivenessWalker(std::unordered_map<const TzodProgram*, bool>& safe,
                    std::unordered_map<const TzodProgram*, std::vector<const TFieldSymbol*>>& fields,
                    std::unordered_set<const TExprBase*>& known, std::unordered_set<const TExprBase*>& notDestroyed)
        : FSafe(safe), FFields(fields), FKnown(known), FNotDestroyed(notDestroyed) {}

    void Walk(TExprBase* e, TFacts& f);
    // Whether the routine, and all it may call, leaves every object alive and
    // assigns no variable of its callers.
    bool DestroysNothing(TzodProgram* proc);

private:
    std::unordered_map<const TzodProgram*, bool>& FSafe;
    std::unordered_map<const TzodProgram*, std::vector<const TFieldSymbol*>>& FFields;
    std::unordered_set<const TExprBase*>& FKnown;
    std::unordered_set<const TExprBase*>& FNotDestroyed;
    std::unordered_map<const TExprBase*, TKills> FKillCache;

    static const TDataSymbol* Tracked(TExprBase* e) {
        if (!e || !(e->IsExactly<TObjectVarExpr>() || e->IsExactly<TSelfObjectVarExpr>())) return nullptr;
        auto* var = static_cast<TVarExpr*>(e);
        return IsInstanceType(var->Typ()) ? var->DataSym : nullptr;
    }
    // V.F, an object field of a tracked variable.
    static bool TrackedPath(TExprBase* e, TPath& path) {
        if (!(KindsOf(e) & kField)) return false;
        auto* field = static_cast<TFieldExpr*>(e);
        if (!field->FieldSym) return false;
        const TDataSymbol* base = Tracked(field->ObjectExpr.get());
        if (!base || !IsInstanceType(field->Typ())) return false;
        path = TPath(base, field->FieldSym);
        return true;
    }
    const std::vector<const TFieldSymbol*>& FieldsTouched(TzodProgram* proc);
    void AddCalleeFields(TFuncExprBase* call, TKills& k);
    bool CallIsSafe(TFuncExprBase* call);
    bool DirectlySafe(TzodProgram* proc, std::vector<TzodProgram*>& callees);
    bool ScanSafe(TExprBase* e, std::vector<TzodProgram*>& callees);
    const TKills& Kills(TExprBase* e);
    void CollectKills(TExprBase* e, TKills& k, bool read);
    void WalkOpaque(TExprBase* e, TFacts& f);
    void WalkCall(TFuncExprBase* call, TFacts& f);
    void LearnWhen(TExprBase* cond, bool value, TFacts& f);
};

// False for a call that may destroy or run unseen code; otherwise proc is
// the script routine it runs (whose body decides), or null for a host
// function that only computes on simple values.
bool CallMayBeSafe(TFuncExprBase* call, TzodProgram*& proc) {
    proc = nullptr;
    TFuncSymbol* func = CalledFunc(call);
    if (!func || func->IsExternal()) return false;
    auto* meth = (KindsOf(func) & kMethodSym) ? static_cast<TMethodSymbol*>(func) : nullptr;
    if (meth && (meth->Kind == fkDestructor || (meth->StructSymbol && meth->StructSymbol->IsExternalRooted())))
        return false;
    if ((KindsOf(call) & kMagicCall) || IsHostFunction(func)) {
        if (meth) return false;
        for (int32_t i = 0; i < call->ArgCount(); ++i)
            if (!IsSimpleType(call->Arg(i)->Typ())) return false;
        return true;
    }
    if (!IsOrderedCall(call) && !call->IsExactly<TRecordMethodExpr>()) return false;
    proc = ProcedureOf(func);
    return proc != nullptr;
}

} // namespace

bool TLivenessWalker::CallIsSafe(TFuncExprBase* call) {
    TzodProgram* proc = nullptr;
    return CallMayBeSafe(call, proc) && (!proc || DestroysNothing(proc));
}

namespace {

// Nodes that run code this analysis does not see: a lazy argument's, foreign
// code, a handler's join (the exception object goes), or a routine value that
// a non-call node may call.
bool RunsUnseenCode(TExprBase* e) {
    const uint64_t kinds = KindsOf(e);
    if (kinds & (kLazyParam | kExcept | kForeign)) return true;
    if (kinds & (kCall | kAssign)) return false;
    for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i) {
        TExprBase* sub = e->GetSubExpr(i);
        if (!(KindsOf(sub) & kTyped)) continue;
        if (KindsOf(TTypeSymbol::SafeUnAliasedType(static_cast<TTypedExpr*>(sub)->Typ())) & kFuncSym) return true;
    }
    return false;
}

} // namespace

// Nodes that may destroy, assign outer data or run code not seen here fail;
// called routines are collected for the caller to follow.
bool TLivenessWalker::ScanSafe(TExprBase* e, std::vector<TzodProgram*>& callees) {
    if (!e) return true;
    const uint64_t kinds = KindsOf(e);
    if (kinds & kAnonymousFuncRef) return true; // only a value until called
    if ((kinds & (kVarParent | kByRefParentParam)) || RunsUnseenCode(e)) return false;
    if (kinds & kCall) {
        auto* call = static_cast<TFuncExprBase*>(e);
        TzodProgram* proc = nullptr;
        if (!CallMayBeSafe(call, proc)) return false;
        if (proc) callees.push_back(proc);
    }
    for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i)
        if (!ScanSafe(e->GetSubExpr(i), callees)) return false;
    return true;
}

bool TLivenessWalker::DirectlySafe(TzodProgram* proc, std::vector<TzodProgram*>& callees) {
    if (auto* p = As<TzodProcedure>(proc)) {
        auto present = [](TSourceConditions* c) { return c && c->Count() > 0; };
        if (present(p->PreConditions.get()) || present(p->PostConditions.get())) return false;
    }
    return ScanSafe(proc->InitExpr.get(), callees) && ScanSafe(proc->Expr.get(), callees);
}

bool TLivenessWalker::DestroysNothing(TzodProgram* proc) {
    if (auto it = FSafe.find(proc); it != FSafe.end()) return it->second;
    // Everything the routine may reach; it is safe when each of them is.
    std::vector<TzodProgram*> reached{proc};
    std::unordered_set<const TzodProgram*> seen{proc};
    bool safe = true;
    for (size_t i = 0; i < reached.size() && safe; ++i) {
        TzodProgram* p = reached[i];
        if (auto it = FSafe.find(p); it != FSafe.end()) {
            safe = it->second;
            continue;
        }
        std::vector<TzodProgram*> callees;
        if (!DirectlySafe(p, callees)) safe = false;
        for (TzodProgram* c : callees)
            if (seen.insert(c).second) reached.push_back(c);
    }
    if (safe)
        for (TzodProgram* p : reached) FSafe[p] = true;
    else FSafe[proc] = false;
    return safe;
}

// Over-approximated by every field the code names, read or written.
const std::vector<const TFieldSymbol*>& TLivenessWalker::FieldsTouched(TzodProgram* proc) {
    if (auto it = FFields.find(proc); it != FFields.end()) return it->second;
    std::vector<TzodProgram*> reached{proc};
    std::unordered_set<const TzodProgram*> seen{proc};
    std::unordered_set<const TFieldSymbol*> fields;
    std::vector<TExprBase*> stack;
    for (size_t i = 0; i < reached.size(); ++i) {
        stack = {reached[i]->InitExpr.get(), reached[i]->Expr.get()};
        while (!stack.empty()) {
            TExprBase* e = stack.back();
            stack.pop_back();
            if (!e) continue;
            const uint64_t kinds = KindsOf(e);
            if (kinds & kField) fields.insert(static_cast<TFieldExpr*>(e)->FieldSym);
            if (kinds & kCall)
                if (TzodProgram* callee = ProcedureOf(CalledFunc(static_cast<TFuncExprBase*>(e)));
                    callee && seen.insert(callee).second)
                    reached.push_back(callee);
            for (int32_t j = 0, n = e->GetSubExprCount(); j < n; ++j) stack.push_back(e->GetSubExpr(j));
        }
    }
    std::vector<const TFieldSymbol*>& out = FFields[proc];
    out.assign(fields.begin(), fields.end());
    return out;
}

// A call that destroys nothing may still store fields of objects.
void TLivenessWalker::AddCalleeFields(TFuncExprBase* call, TKills& k) {
    TzodProgram* proc = nullptr;
    if (!CallMayBeSafe(call, proc) || !proc) return;
    const std::vector<const TFieldSymbol*>& fields = FieldsTouched(proc);
    k.Fields.insert(k.Fields.end(), fields.begin(), fields.end());
}

void TLivenessWalker::CollectKills(TExprBase* e, TKills& k, bool read) {
    if (!e || k.All) return;
    const uint64_t kinds = KindsOf(e);
    if (kinds & kAnonymousFuncRef) return;
    if (const TDataSymbol* sym = Tracked(e)) {
        if (!read) k.Vars.push_back(sym);
        return;
    }
    if (RunsUnseenCode(e)) {
        k.All = true;
        return;
    }
    if (kinds & kCall) {
        auto* call = static_cast<TFuncExprBase*>(e);
        if (!CallIsSafe(call)) {
            k.All = true;
            return;
        }
        AddCalleeFields(call, k);
        TFuncSymbol* func = CalledFunc(call);
        if (kinds & kMethodCall) CollectKills(static_cast<TMethodExpr*>(call)->ReceiverExpr.get(), k, true);
        for (int32_t i = 0; i < call->ArgCount(); ++i) CollectKills(call->Arg(i), k, !IsLazyOrVarParam(func, i));
        return;
    }
    if (kinds & kAssign) {
        auto* assign = static_cast<TAssignExpr*>(e);
        CollectKills(assign->Left.get(), k, false);
        CollectKills(assign->Right.get(), k, true);
        return;
    }
    if ((kinds & kField) && !read) k.Fields.push_back(static_cast<TFieldExpr*>(e)->FieldSym);
    bool reads = kinds & (kField | kBinaryOp | kIfThen | kLoop | kBlock);
    for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i) CollectKills(e->GetSubExpr(i), k, reads);
}

const TKills& TLivenessWalker::Kills(TExprBase* e) {
    auto it = FKillCache.find(e);
    if (it != FKillCache.end()) return it->second;
    TKills k;
    CollectKills(e, k, true);
    return FKillCache[e] = std::move(k);
}

// Children of a node whose emitter may evaluate them in any order, any number
// of times: each starts from what holds throughout the node, and what they
// learn stays inside.
void TLivenessWalker::WalkOpaque(TExprBase* e, TFacts& f) {
    Kills(e).ApplyTo(f);
    for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i) {
        TFacts inner = f;
        inner.Dead = false;
        Walk(e->GetSubExpr(i), inner);
    }
}

void TLivenessWalker::WalkCall(TFuncExprBase* call, TFacts& f) {
    // A virtual call's emitter too writes the receiver, then the arguments;
    // what the callee does comes after them.
    bool dispatched = call->IsExactly<TMethodVirtualExpr>();
    if (!IsOrderedCall(call) && !dispatched) {
        WalkOpaque(call, f);
        if (!CallIsSafe(call)) f.Clear();
        return;
    }
    TFuncSymbol* func = CalledFunc(call);
    auto* method = (KindsOf(call) & kMethodCall) ? static_cast<TMethodExpr*>(call) : nullptr;
    if (method && method->ReceiverExpr) {
        TTypedExpr* receiver = method->ReceiverExpr.get();
        Walk(receiver, f);
        // A static method's receiver is checked not destroyed (nil passes).
        if (const TDataSymbol* sym = Tracked(receiver);
            sym && call->IsExactly<TMethodStaticExpr>() &&
            (!receiver->Is<TSelfObjectVarExpr>() || JSChecksSelfReceiver(method))) {
            if (f.Of(sym) & lvNotDestroyed) FKnown.insert(call);
            f.Raise(sym, lvNotDestroyed);
        } else if (TPath path; TrackedPath(receiver, path) && call->IsExactly<TMethodStaticExpr>() &&
                   !(method->MethSym() && method->MethSym()->StructSymbol &&
                     method->MethSym()->StructSymbol->IsExternalRooted())) {
            if (f.Of(path) & lvNotDestroyed) FKnown.insert(call);
            f.Raise(path, lvNotDestroyed);
        } else if (dispatched) {
            // Checked in full before the arguments run.
            TPath path;
            if (sym) f.Raise(sym, lvInstantiated);
            else if (TrackedPath(receiver, path)) f.Raise(path, lvInstantiated);
        }
    }
    for (int32_t i = 0; i < call->ArgCount(); ++i) {
        TTypedExpr* arg = call->Arg(i);
        if (IsLazyOrVarParam(func, i)) {
            TFacts none;
            Walk(arg, none);
            TKills k;
            CollectKills(arg, k, false);
            k.ApplyTo(f);
        } else {
            Walk(arg, f);
        }
    }
    if (!CallIsSafe(call)) {
        f.Clear();
    } else if (!f.Paths.empty()) {
        TKills k;
        AddCalleeFields(call, k);
        k.ApplyTo(f);
    }
}

// What a condition just evaluated to value tells of objects compared with
// nil; a test followed by another that may change things tells nothing.
void TLivenessWalker::LearnWhen(TExprBase* cond, bool value, TFacts& f) {
    if ((value && cond->IsExactly<TBoolAndExpr>()) || (!value && cond->IsExactly<TBoolOrExpr>())) {
        auto* bin = static_cast<TBinaryOpExpr*>(cond);
        LearnWhen(bin->Right.get(), value, f);
        if (Kills(bin->Right.get()).Empty()) LearnWhen(bin->Left.get(), value, f);
        return;
    }
    if (!(value ? cond->IsExactly<TObjCmpNotEqualExpr>() : cond->IsExactly<TObjCmpEqualExpr>())) return;
    auto* bin = static_cast<TBinaryOpExpr*>(cond);
    TExprBase* object = bin->Right->Is<TConstNilExpr>() ? bin->Left.get()
                        : bin->Left->Is<TConstNilExpr>() ? bin->Right.get()
                                                         : nullptr;
    TPath path;
    if (const TDataSymbol* sym = Tracked(object)) f.Raise(sym, lvNotNil);
    else if (TrackedPath(object, path)) f.Raise(path, lvNotNil);
}

void TLivenessWalker::Walk(TExprBase* e, TFacts& f) {
    if (!e) return;
    if (f.Dead) f = TFacts();
    const uint64_t kinds = KindsOf(e);
    if (kinds & (kAnonymousFuncRef | kConst | kVar)) return;
    if (kinds & kField) {
        auto* field = static_cast<TFieldExpr*>(e);
        TExprBase* object = field->ObjectExpr.get();
        Walk(object, f);
        if (const TDataSymbol* sym = Tracked(object)) {
            if (f.Of(sym) == lvInstantiated) FKnown.insert(field);
            else if (f.Of(sym) & lvNotDestroyed) FNotDestroyed.insert(field);
            f.Raise(sym, lvInstantiated);
        } else if (TPath path; TrackedPath(object, path)) {
            if (f.Of(path) == lvInstantiated) FKnown.insert(field);
            else if (f.Of(path) & lvNotDestroyed) FNotDestroyed.insert(field);
            f.Raise(path, lvInstantiated);
        }
        return;
    }
    if (kinds & kBlock) {
        auto* block = static_cast<TBlockExprBase*>(e);
        for (int32_t i = 0; i < block->StatementCount(); ++i) Walk(block->Statement(i), f);
        return;
    }
    if (kinds & kIfThen) {
        auto* ifThen = static_cast<TIfThenExpr*>(e);
        Walk(ifThen->CondExpr.get(), f);
        TFacts other = f;
        LearnWhen(ifThen->CondExpr.get(), true, f);
        LearnWhen(ifThen->CondExpr.get(), false, other);
        Walk(ifThen->ThenExpr.get(), f);
        if (kinds & kIfThenElse) Walk(static_cast<TIfThenElseExpr*>(e)->ElseExpr.get(), other);
        f.Join(other);
        return;
    }
    if (kinds & kIfThenElseValue) {
        auto* value = static_cast<TIfThenElseValueExpr*>(e);
        Walk(value->CondExpr.get(), f);
        TFacts other = f;
        LearnWhen(value->CondExpr.get(), true, f);
        LearnWhen(value->CondExpr.get(), false, other);
        Walk(value->TrueExpr.get(), f);
        Walk(value->FalseExpr.get(), other);
        f.Join(other);
        return;
    }
    if (e->IsExactly<TBoolAndExpr>() || e->IsExactly<TBoolOrExpr>()) {
        auto* bin = static_cast<TBinaryOpExpr*>(e);
        Walk(bin->Left.get(), f);
        TFacts right = f;
        // The right runs only when the left gave the other answer.
        LearnWhen(bin->Left.get(), e->IsExactly<TBoolAndExpr>(), right);
        Walk(bin->Right.get(), right);
        f.Join(right);
        return;
    }
    if (e->IsExactly<TRelIntIsZeroExpr>() || e->IsExactly<TRelIntIsNotZeroExpr>() || e->IsExactly<TNotBoolExpr>() ||
        e->IsExactly<TNegIntExpr>()) {
        // Written with the operand once.
        Walk(static_cast<TUnaryOpExpr*>(e)->Expr.get(), f);
        return;
    }
    if ((kinds & (kIntegerBinOp | kFloatBinOp | kStringBinOp | kRelOp)) || e->IsExactly<TObjCmpEqualExpr>() ||
        e->IsExactly<TObjCmpNotEqualExpr>()) {
        auto* bin = static_cast<TBinaryOpExpr*>(e);
        Walk(bin->Left.get(), f);
        Walk(bin->Right.get(), f);
        return;
    }
    if (kinds & kAssign) {
        auto* assign = static_cast<TAssignExpr*>(e);
        TExprBase* left = assign->Left.get();
        TExprBase* right = assign->Right.get();
        auto* leftField = (KindsOf(left) & kField) ? static_cast<TFieldExpr*>(left) : nullptr;
        if (auto* field = leftField; field && e->IsExactly<TAssignExpr>() &&
                                     (IsSimpleType(field->Typ()) || IsInstanceType(field->Typ()))) {
            // Written "object.F = value": the object first, then the value;
            // a value that may run code first, through a temporary.
            if (JSFieldStoreValueFirst(e)) {
                Walk(right, f);
                Walk(left, f);
            } else {
                Walk(left, f);
                Walk(right, f);
            }
            f.ForgetField(field->FieldSym);
            return;
        }
        // Otherwise the place and the value may be evaluated in either order.
        TKills kl, kr;
        if (!Tracked(left)) CollectKills(left, kl, true);
        CollectKills(right, kr, true);
        // Each side may run after the other, so it starts from what the other
        // leaves; its own effects its walk follows in order.
        TFacts afterLeft = f, afterRight = f;
        kr.ApplyTo(afterLeft);
        kl.ApplyTo(afterRight);
        kl.ApplyTo(f);
        kr.ApplyTo(f);
        if (!Tracked(left)) Walk(left, afterLeft);
        Walk(right, afterRight);
        afterLeft.Dead = afterRight.Dead = false;
        if (kr.Empty()) f.Merge(afterLeft);
        if (kl.Empty()) f.Merge(afterRight);
        if (const TDataSymbol* sym = Tracked(left)) f.Forget(sym);
        else if (leftField) f.ForgetField(leftField->FieldSym);
        return;
    }
    if (kinds & kCall) {
        WalkCall(static_cast<TFuncExprBase*>(e), f);
        return;
    }
    if (kinds & (kFlowControl | kRaise)) {
        WalkOpaque(e, f);
        f.Dead = true;
        return;
    }
    if (e->IsExactly<TStaticArrayExpr>() || e->IsExactly<TDynamicArrayExpr>() ||
        e->IsExactly<TDynamicArrayVarExpr>() || e->IsExactly<TOpenArrayExpr>()) {
        // An element read runs its array and index, in some order and at
        // least once each; when they change nothing, what they learn holds after.
        auto* element = static_cast<TArrayExpr*>(e);
        TKills k;
        CollectKills(element->BaseExpr.get(), k, true);
        CollectKills(element->IndexExpr.get(), k, true);
        if (!k.Empty()) {
            WalkOpaque(e, f);
            return;
        }
        TFacts base = f, index = f;
        Walk(element->BaseExpr.get(), base);
        Walk(element->IndexExpr.get(), index);
        f.Merge(base);
        f.Merge(index);
        return;
    }
    if (e->IsExactly<TArrayLengthExpr>() || e->IsExactly<TOpenArrayLengthExpr>()) {
        // Written "array.length": the array runs once.
        Walk(static_cast<TArrayLengthExpr*>(e)->Expr.get(), f);
        return;
    }
    if (auto* loop = (kinds & kWhile) ? static_cast<TWhileExpr*>(e) : nullptr; loop && loop->CondExpr) {
        // What holds throughout the loop holds at each test of its condition,
        // and what the test learns holds on into the pass it lets run.
        Kills(e).ApplyTo(f);
        TFacts pass = f;
        pass.Dead = false;
        Walk(loop->CondExpr.get(), pass);
        // Without a break, the loop ends only just after a test.
        TFacts exit = pass;
        LearnWhen(loop->CondExpr.get(), false, exit);
        LearnWhen(loop->CondExpr.get(), true, pass);
        Walk(loop->LoopExpr.get(), pass);
        if (!ContainsBreak(loop->LoopExpr.get())) f = std::move(exit);
        return;
    }
    WalkOpaque(e, f);
}

void TzodJSCodeGen::FindKnownLiveChecks(TExprBase* init, TExprBase* body, TFuncSymbol* func) {
    if (HasOption(cgoNoInstanceChecking)) return;
    TLivenessWalker walker(FDestroysNothing, FFieldsTouched, FKnownLive, FKnownNotDestroyed);
    TFacts facts;
    if (SelfLiveAtStart(func)) facts.Raise(static_cast<TMethodSymbol*>(func)->SelfSym, lvInstantiated);
    else if (SelfNotDestroyedAtStart(func)) facts.Raise(static_cast<TMethodSymbol*>(func)->SelfSym, lvNotDestroyed);
    walker.Walk(init, facts);
    walker.Walk(body, facts);
}

namespace {

bool IsInstanceExpr(TTypedExpr* expr) {
    return expr && Is<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(expr->Typ()));
}

// Arguments of nothing but values, variables and fields: evaluated between
// the receiver's check and the call, they cannot free the receiver.
bool ArgumentsRunNothing(TFuncExprBase* call) {
    std::vector<TExprBase*> stack;
    for (int32_t i = 0; i < call->ArgCount(); ++i) stack.push_back(call->Arg(i));
    while (!stack.empty()) {
        TExprBase* e = stack.back();
        stack.pop_back();
        if (!e) continue;
        if (!(KindsOf(e) & (kConst | kVar | kField))) return false;
        for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i) stack.push_back(e->GetSubExpr(i));
    }
    return true;
}

// Every routine of a program once: those its tables declare (units, classes,
// records, helpers, nested routines) and those its code calls or takes as
// values.
template <typename Visit, typename Symbol> class TProgramWalker {
public:
    TProgramWalker(Visit& visit, Symbol& symbol) : FVisit(visit), FSymbol(symbol) {}

    void Table(TSymbolTable* table) {
        if (!table || !FTables.insert(table).second) return;
        for (int32_t i = 0; i < table->Count(); ++i) {
            TSymbol* sym = table->GetSymbol(i);
            FSymbol(sym);
            if (KindsOf(sym) & kFuncSym) Routine(ProcedureOf(static_cast<TFuncSymbol*>(sym)));
            else if (auto* composite = As<TCompositeTypeSymbol>(sym)) Table(composite->Members.get());
        }
    }
    void Routine(TzodProgram* proc) {
        if (!proc || !FRoutines.insert(proc).second) return;
        Code(proc->InitExpr.get(), proc);
        Code(proc->Expr.get(), proc);
        Table(proc->OwnTable.get());
    }
    void Code(TExprBase* root, TzodProgram* proc) {
        std::vector<TExprBase*> stack{root};
        while (!stack.empty()) {
            TExprBase* e = stack.back();
            stack.pop_back();
            if (!e) continue;
            const uint64_t kinds = KindsOf(e);
            FVisit(e, kinds, proc);
            if (kinds & kCall) Routine(ProcedureOf(CalledFunc(static_cast<TFuncExprBase*>(e))));
            for (int32_t i = 0, n = e->GetSubExprCount(); i < n; ++i) stack.push_back(e->GetSubExpr(i));
        }
    }

private:
    Visit& FVisit;
    Symbol& FSymbol;
    std::unordered_set<const TSymbolTable*> FTables;
    std::unordered_set<const TzodProgram*> FRoutines;
};

} // namespace

const TzodJSCodeGen::TProgramFacts& TzodJSCodeGen::ProgramFacts() {
    if (FProgramFacts.Scanned) return FProgramFacts;
    FProgramFacts.Scanned = true;
    TzodMainProgram* main = Context() ? Context()->Root : nullptr;
    if (!main) return FProgramFacts;
    TProgramFacts& facts = FProgramFacts;
    auto byReference = [&](TExprBase* place) {
        if (KindsOf(place) & kField) facts.FieldsByReference.insert(static_cast<TFieldExpr*>(place)->FieldSym);
    };
    // Constructors that a constructor calls on its own Self: each is run on
    // an existing instance when its caller is.
    std::vector<std::pair<const TSymbol*, const TSymbol*>> selfCalls;
    // Call nodes that stand for a routine value, not for a call.
    std::unordered_set<const TExprBase*> references;
    auto selfUnchecked = [&](TMethodSymbol* meth) {
        if (meth && meth->IsVirtual()) facts.SelfUnchecked.insert(meth->RootParentMeth());
    };
    auto visit = [&](TExprBase* e, uint64_t kinds, TzodProgram* proc) {
        // Parents come before their children.
        if (kinds & kAnonymousFuncRef) references.insert(static_cast<TAnonymousFuncRefExpr*>(e)->FuncExpr.get());
        else if (kinds & kAssignFunc) references.insert(static_cast<TAssignFuncExpr*>(e)->Right.get());
        if (!(kinds & (kCall | kSwap | kJSBlock))) return;
        if (kinds & kCall) {
            auto* call = static_cast<TFuncExprBase*>(e);
            if (TFuncSymbol* called = CalledFunc(call); KindsOf(called) & kMethodSym) {
                auto* meth = static_cast<TMethodSymbol*>(called);
                bool plain = !references.count(e) && ArgumentsRunNothing(call);
                if (meth->IsVirtual()) {
                    if ((kinds & kMethodVirtual) && !references.count(e))
                        facts.InstanceDispatched.insert(meth->RootParentMeth());
                    if (!(plain && e->IsExactly<TMethodVirtualExpr>())) selfUnchecked(meth);
                } else {
                    auto* method = As<TMethodExpr>(e);
                    if (!(plain && e->IsExactly<TMethodStaticExpr>() && method->ReceiverExpr &&
                          IsInstanceExpr(method->ReceiverExpr.get())))
                        facts.StaticSelfUnchecked.insert(meth);
                }
            }
        }
        if (kinds & kSwap) {
            auto* swap = static_cast<TSwapExpr*>(e);
            byReference(swap->First.get());
            byReference(swap->Second.get());
            return;
        }
        if (kinds & kJSBlock) facts.ForeignCode = true;
        if (!(kinds & kCall)) return;
        auto* call = static_cast<TFuncExprBase*>(e);
        TFuncSymbol* func = CalledFunc(call);
        for (int32_t i = 0; func && i < call->ArgCount() && i < func->ParamCount(); ++i)
            if (KindsOf(func->GetParam(i)) & kVarParamSym) byReference(call->Arg(i));
        auto* meth = (KindsOf(func) & kMethodSym) ? static_cast<TMethodSymbol*>(func) : nullptr;
        if (!meth || meth->Kind != fkConstructor) return;
        // New instances, and instances a virtual call checks first.
        if ((kinds & (kConstructorStatic | kConstructorVirtual)) || call->IsExactly<TMethodVirtualExpr>())
            return;
        auto* caller = As<TzodProcedure>(proc);
        auto* callerMeth = caller ? As<TMethodSymbol>(caller->Func) : nullptr;
        auto* method = As<TMethodExpr>(call);
        if (call->IsExactly<TMethodStaticExpr>() && method->ReceiverExpr &&
            method->ReceiverExpr->Is<TSelfObjectVarExpr>() && callerMeth && callerMeth->Kind == fkConstructor)
            selfCalls.emplace_back(callerMeth, meth);
        else facts.ConstructorsOnInstances.insert(meth);
    };
    auto symbol = [&](TSymbol* sym) {
        auto* composite = As<TCompositeTypeSymbol>(sym);
        if (!composite || !composite->Members) return;
        for (int32_t i = 0; i < composite->Members->Count(); ++i)
            if (auto* meth = As<TMethodSymbol>(composite->Members->GetSymbol(i)); meth && meth->IsInterfaced()) {
                selfUnchecked(meth);
                facts.StaticSelfUnchecked.insert(meth);
            }
    };
    TProgramWalker<decltype(visit), decltype(symbol)> walker(visit, symbol);
    TUnitMainSymbols& units = main->UnitMains();
    for (int32_t i = 0; i < units.Count(); ++i) {
        walker.Table(units[i]->DeclTable.get());
        walker.Table(units[i]->ImplementationScope.get());
        walker.Code(units[i]->InitializationExpr.Get(), main);
        walker.Code(units[i]->FinalizationExpr.Get(), main);
    }
    walker.Routine(main);
    walker.Code(main->FinalExpr.get(), main);
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& [caller, callee] : selfCalls)
            if (facts.ConstructorsOnInstances.count(caller) && facts.ConstructorsOnInstances.insert(callee).second)
                changed = true;
    }
    return facts;
}

// A constructor run only on new instances, or a virtual method entered only
// through dispatch, which checks its receiver just before (as an RTTI call
// checks its object).
bool TzodJSCodeGen::SelfLiveAtStart(TFuncSymbol* func) {
    auto* meth = As<TMethodSymbol>(func);
    if (!meth || meth->IsClassMethod() || !meth->SelfSym) return false;
    bool virtualEntry = meth->IsVirtual() && meth->Kind != fkConstructor && meth->Kind != fkDestructor;
    if (meth->Kind != fkConstructor && !virtualEntry) return false;
    auto* cls = As<TClassSymbol>(meth->StructSymbol);
    if (!cls || cls->IsExternalRooted()) return false;
    // Contracts run around the body, out of what its flow sees.
    TzodProcedure* proc = ProcedureOf(meth);
    auto present = [](TSourceConditions* c) { return c && c->Count() > 0; };
    if (!proc || present(proc->PreConditions.get()) || present(proc->PostConditions.get())) return false;
    const TProgramFacts& facts = ProgramFacts();
    if (facts.ForeignCode) return false;
    if (virtualEntry)
        return !meth->HasConditions() && !meth->IsInterfaced() && !facts.SelfUnchecked.count(meth->RootParentMeth());
    return !facts.ConstructorsOnInstances.count(meth);
}

bool TzodJSCodeGen::SelfNotDestroyedAtStart(TFuncSymbol* func) {
    auto* meth = As<TMethodSymbol>(func);
    if (!meth || meth->IsClassMethod() || meth->IsVirtual() || meth->Kind == fkConstructor ||
        meth->Kind == fkDestructor || !meth->SelfSym || meth->IsInterfaced() || meth->HasConditions())
        return false;
    auto* cls = As<TClassSymbol>(meth->StructSymbol);
    if (!cls || cls->IsExternalRooted()) return false;
    TzodProcedure* proc = ProcedureOf(meth);
    auto present = [](TSourceConditions* c) { return c && c->Count() > 0; };
    if (!proc || present(proc->PreConditions.get()) || present(proc->PostConditions.get())) return false;
    const TProgramFacts& facts = ProgramFacts();
    return !facts.ForeignCode && !facts.StaticSelfUnchecked.count(meth);
}

} // namespace zod
