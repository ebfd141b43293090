/*
 * Runs the expression nodes that reach outside object models through a connector. While compiling,
 * BindConnectorCall, CreateMemberRead and CreateMemberWrite ask the connector for an object and
 * keep it in the node; at run time the node evaluates its operands, or hands them over unevaluated
 * when the object is of the fast kind, and calls that object. Connector calls run inside
 * CallConnector, which ties failures to the node. Answers needed as data cells go through
 * PooledContext, which pads them to the size of the node's type.
 */
#include "zodConnectorExprs.h"

#include "zodCoreExprsVars.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

// Failures inside a connector: a script error is placed at the node; any
// other exception records the node as the failing expression.
template <class F> void CallConnector(TExprBase* node, TzodExecution* exec, F&& call) {
    try {
        call();
    } catch (EScriptError& e) {
        // The exception is caught by reference, so the position and stack set here travel on with
        // the bare throw. A call stack already filled in nearer to the failure is kept.
        e.PlaceAt(node->GetScriptPos());
        if (e.ErrorCallStack.empty()) e.ErrorCallStack = exec->GetCallStack();
        throw;
    } catch (EScriptException&) {
        // Other script exceptions pass through unchanged; only exceptions from outside this family
        // reach the last handler and record the node.
        throw;
    } catch (...) {
        exec->RecordErrorExpr(node);
        throw;
    }
}

// The debugger's LeaveCall also when the call raises.
class TDebuggerCallScope {
public:
    TDebuggerCallScope(TzodExecution* exec, TExprBase* call) : exec_(exec), call_(call) {
        // exec_ doubles as the "entered" mark: it is set to nil when no debugger is active, so
        // LeaveCall is not sent for a call that was never entered, even if debugging starts
        // meanwhile.
        if (exec_->IsDebugging && exec_->Debugger) exec_->Debugger->EnterCall(exec_, call_);
        else exec_ = nullptr;
    }
    ~TDebuggerCallScope() {
        // Debugger is tested again because it may have been detached while the call ran.
        if (exec_ && exec_->Debugger) exec_->Debugger->LeaveCall(exec_, call_);
    }
    TDebuggerCallScope(const TDebuggerCallScope&) = delete;
    TDebuggerCallScope& operator=(const TDebuggerCallScope&) = delete;

private:
    TzodExecution* exec_;
    TExprBase* call_;
};

// Cells a value of the node takes. A missing node, a missing type or a size of 0 counts as 1, so
// callers can size buffers with it directly.
int32_t CellsOf(const TTypedExpr* e) {
    TTypeSymbol* t = e ? e->Typ() : nullptr;
    return t && t->Size > 0 ? t->Size : 1;
}

// Cells answered by a connector, wrapped for readers of size cells: a
// connector that answers fewer cells than the type takes must not make
// readers run past the data.
RefPtr<IDataContext> PooledContext(TzodExecution* exec, TData data, int32_t size) {
    // Only grows: 1 answered cell for a type of 3 becomes 3 cells, the last two empty Variants,
    // while 5 cells for a type of 3 stay 5.
    if (static_cast<int32_t>(data.size()) < size) data.resize(static_cast<size_t>(size));
    return exec->Stack.ContextPool->Acquire(MakeRef<TSharedData>(std::move(data)), 0);
}

bool IsArrayType(const TTypeSymbol* t) { return zod::Is<TArraySymbol>(TTypeSymbol::SafeUnAliasedType(t)); }

} // namespace

// ---------------------------------------------------------------------------
// Calls

TConnectorCallExpr::TConnectorCallExpr(const TScriptPos& pos, const UnicodeString& name, RefPtr<TTypedExpr> base,
                                       bool isWrite, bool isIndex)
    : TBaseConnectorCallExpr(pos, name), IsWrite(isWrite) {
    // Args takes over the reference. A call built without a base needs InsertBaseExpr before
    // binding, because binding and evaluation both treat argument 0 as the base.
    if (base) Args.Add(base.detach());
    if (isWrite) Flags |= cfWrite;
    if (isIndex) Flags |= cfIndex;
}

bool TConnectorCallExpr::BindConnectorCall(TzodProgram* prog, IConnectorType* connectorType) {
    TzodCompileMessageList& msgs = *prog->CompileMsgs;
    // The base is not counted: a base and three arguments give Args.Count() 4 and argCount 3.
    // ConnectorParams[i] therefore describes Arg(i + 1), a shift that EvalArgsCall repeats.
    int32_t argCount = Args.Count() > 0 ? Args.Count() - 1 : 0;
    if (argCount > cMaxConnectorArgs)
        msgs.AddErrorFmt(FScriptPos, u"Too many arguments for connector call (%d)", {int64_t(argCount)});

    bool byRefAllowed = connectorType->PassVarArgsByRef();
    ConnectorParams.assign(static_cast<size_t>(argCount), TConnectorParam{});
    for (int32_t i = 0; i < argCount; ++i) {
        TTypedExpr* arg = Arg(i + 1);
        TTypeSymbol* t = arg ? arg->Typ() : nullptr;
        TConnectorParam& p = ConnectorParams[static_cast<size_t>(i)];
        auto* data = As<TDataExpr>(arg);
        // By reference needs a connector that wants it and a writable data node whose type is not
        // an array. EvalArgsCall relies on this test when it casts the argument to TDataExpr for
        // the write back.
        p.ByRefArg = byRefAllowed && data && data->IsWritable() && !IsArrayType(t);
        p.ParamType = t;
        if (p.ByRefArg) Flags |= cfByRefArgs;
        // Marks calls where some argument may need more than a plain one-cell evaluation, so that
        // EvalArgsCall can skip its type checks for the others.
        if (!t || t->Size > 1 || t->IsExactly<TDynamicArraySymbol>()) Flags |= cfComplexArgs;
    }

    UnicodeString display = connectorType->DisplayName();
    if (!connectorType->AcceptsArguments(ConnectorParams)) {
        if (!Name.empty())
            msgs.AddErrorFmt(FScriptPos, u"Method \"%s\" of connector \"%s\" does not accepts those parameters",
                             {Name, display});
        else
            msgs.AddErrorFmt(FScriptPos, u"Connector \"%s\" does not accepts those parameters", {display});
    }

    RefPtr<IConnectorCall> call;
    TTypeSymbol* resultType = nullptr;
    try {
        if (Flags & cfIndex) {
            call = connectorType->LookupIndex(Name, ConnectorParams, resultType, IsWrite);
        } else {
            // Only an index can be a write target. Clearing both the field and the flag makes
            // IsWritable answer False for a method call, whatever the constructor was told.
            IsWrite = false;
            Flags &= uint8_t(~cfWrite);
            call = connectorType->LookupMethod(Name, ConnectorParams, resultType);
        }
    } catch (const ECompileException& e) {
        msgs.AddError(FScriptPos, e.Message());
        return false;
    }
    if (call) {
        FTyp = resultType;
        // The fast interface wins when the object supports both, and ArgsCall then stays nil. An
        // object supporting neither is reported below as not found.
        EvalCall = RefPtr<IConnectorFastCall>::Share(Supports<IConnectorFastCall>(call.get()));
        if (!EvalCall) ArgsCall = RefPtr<IConnectorArgsCall>::Share(Supports<IConnectorArgsCall>(call.get()));
    }
    if (!EvalCall && !ArgsCall) {
        msgs.AddErrorFmt(FScriptPos, u"Method \"%s\" not found in connector \"%s\"", {Name, display});
        return false;
    }
    return true;
}

IConnectorCall* TConnectorCallExpr::GetConnectorCall() const {
    if (EvalCall) return EvalCall.get();
    return ArgsCall.get();
}

// A fast call receives the argument nodes unevaluated, so errors raised by the arguments also pass
// through CallConnector here. Otherwise EvalArgsCall evaluates them first.
void TConnectorCallExpr::Eval(TzodExecution* exec, Variant& result) {
    if (EvalCall) {
        TDebuggerCallScope debug(exec, this);
        TExprBaseListExec list;
        list.List = &Args;
        list.Execution = exec;
        CallConnector(this, exec, [&] { EvalCall->EvalCall(list, result); });
        return;
    }
    ZOD_ASSERT(ArgsCall);
    EvalArgsCall(exec, result);
}

// Evaluates the arguments from left to right, then the base, invokes the connector and finally
// writes back the by-reference arguments. If Invoke raises, nothing is written back.
void TConnectorCallExpr::EvalArgsCall(TzodExecution* exec, Variant& result) {
    TDebuggerCallScope debug(exec, this);
    int32_t argCount = Args.Count() - 1;
    TConnectorArgs args(static_cast<size_t>(argCount > 0 ? argCount : 0));
    for (int32_t i = 0; i < argCount; ++i) {
        TTypedExpr* arg = Arg(i + 1);
        TData& cells = args[static_cast<size_t>(i)];
        TTypeSymbol* t = arg->Typ();
        if ((Flags & cfComplexArgs) && t) {
            // A dynamic array travels as one Variant holding an array of all its cells: 4 elements
            // of 2 cells give 8 items. A nil array gives an array without items.
            if (t->IsExactly<TDynamicArraySymbol>()) {
                RefPtr<IScriptDynArray> dyn;
                arg->EvalAsScriptDynArray(exec, dyn);
                TData items;
                if (dyn) {
                    int32_t n = CellsMul(dyn->GetArrayLength(), dyn->GetElementSize());
                    items.resize(static_cast<size_t>(n));
                    if (n > 0) dyn->CopyCellsTo(items, 0, n);
                }
                cells.push_back(VarArrayOf(items));
                continue;
            }
            auto* data = As<TDataExpr>(arg);
            // A value of several cells is copied cell by cell from its storage, since
            // EvalAsVariant fills just one.
            if (t->Size > 1 && data) {
                cells.resize(static_cast<size_t>(t->Size));
                RefPtr<IDataContext> ctx = data->GetDataPtr(exec);
                ctx->CopyCellsTo(cells, 0, t->Size);
                continue;
            }
        }
        cells.resize(1);
        arg->EvalAsVariant(exec, cells[0]);
    }

    TData answer;
    CallConnector(this, exec, [&] {
        auto* baseData = As<TDataExpr>(Arg(0));
        // A connector that may change the base gets the variable's own cell. A base that is not a
        // data node has no such cell and is passed as a temporary, so changes to it are lost.
        if (ArgsCall->NeedsBaseRef() && baseData) {
            RefPtr<IDataContext> ctx = baseData->GetDataPtr(exec);
            answer = ArgsCall->Invoke(ctx->CellRefAt(0), args);
        } else {
            Variant base;
            Arg(0)->EvalAsVariant(exec, base);
            answer = ArgsCall->Invoke(base, args);
        }
    });

    // Runs in argument order after the call, so when one variable is passed twice by reference,
    // the later argument's value is the one that stays.
    if (Flags & cfByRefArgs) {
        for (int32_t i = 0; i < argCount; ++i) {
            if (!ConnectorParams[static_cast<size_t>(i)].ByRefArg) continue;
            auto* data = static_cast<TDataExpr*>(Arg(i + 1));
            TData& cells = args[static_cast<size_t>(i)];
            int32_t size = CellsOf(data);
            // The cells are moved out of args, which is not read again for this argument. Padding
            // covers a connector that left fewer cells than the variable takes.
            RefPtr<IDataContext> ctx = PooledContext(exec, std::move(cells), size);
            data->AssignData(exec, ctx.get());
        }
    }

    // Just the first answered cell becomes the result; an empty answer clears result, so no
    // earlier value is left in it.
    if (answer.empty()) result.Clear();
    else result = std::move(answer[0]);
}

// Performs the call each time it is asked for. The result sits in cell 0 and the remaining cells
// of a larger type are empty.
RefPtr<IDataContext> TConnectorCallExpr::GetDataPtr(TzodExecution* exec) {
    TData data(1);
    Eval(exec, data[0]);
    return PooledContext(exec, std::move(data), CellsOf(this));
}

// ---------------------------------------------------------------------------
// Member reads

RefPtr<TConnectorReadMemberExpr> TConnectorReadMemberExpr::CreateMemberRead(TzodProgram*, const TScriptPos& pos,
                                                                            const UnicodeString& memberName,
                                                                            IConnectorType* connectorType,
                                                                            RefPtr<TTypedExpr>& base) {
    // Prefers the fast interface. A member of neither kind still gives a TConnectorReadExpr, with
    // a nil DataMember, and the failure comes when it is read.
    TTypeSymbol* typ = nullptr;
    RefPtr<IConnectorMember> member = connectorType->LookupMember(memberName, typ, false);
    if (!member) return nullptr;
    if (auto* fast = Supports<IConnectorFastMember>(member.get()))
        return MakeRef<TConnectorFastReadExpr>(pos, typ, std::move(base), memberName,
                                               RefPtr<IConnectorFastMember>::Share(fast));
    return MakeRef<TConnectorReadExpr>(pos, typ, std::move(base), memberName,
                                       RefPtr<IConnectorDataMember>::Share(Supports<IConnectorDataMember>(member.get())));
}

TConnectorReadExpr::TConnectorReadExpr(const TScriptPos& pos, TTypeSymbol* typ, RefPtr<TTypedExpr> base,
                                       const UnicodeString& memberName, RefPtr<IConnectorDataMember> member)
    : TConnectorReadMemberExpr(pos, typ, std::move(base), memberName, nullptr), DataMember(member.get()) {
    // DataMember was taken from member before this move. It owns nothing and stays valid only as
    // long as Member holds the object.
    Member = std::move(member);
}

TData TConnectorReadExpr::ReadData(TzodExecution* exec) {
    Variant base;
    // Evaluated outside CallConnector, so a failure in the base expression is not charged to this
    // member.
    BaseExpr->EvalAsVariant(exec, base);
    TData data;
    CallConnector(this, exec, [&] {
        // A member that is neither kind cannot be read.
        if (!DataMember) throw EScriptError(Format(u"Member \"%s\" cannot be read", {MemberName}));
        data = DataMember->ReadMember(base);
    });
    return data;
}

void TConnectorReadExpr::Eval(TzodExecution* exec, Variant& result) {
    TData data = ReadData(exec);
    if (data.empty()) result.Clear();
    else result = std::move(data[0]);
}

// Unlike Eval, which keeps the first cell, this passes on the whole answer: 2 cells read for a
// type of 3 become a context of 3.
RefPtr<IDataContext> TConnectorReadExpr::GetDataPtr(TzodExecution* exec) {
    return PooledContext(exec, ReadData(exec), CellsOf(this));
}

TConnectorFastReadExpr::TConnectorFastReadExpr(const TScriptPos& pos, TTypeSymbol* typ, RefPtr<TTypedExpr> base,
                                               const UnicodeString& memberName, RefPtr<IConnectorFastMember> member)
    : TConnectorReadMemberExpr(pos, typ, std::move(base), memberName, nullptr), FastMember(member.get()) {
    Member = std::move(member);
}

void TConnectorFastReadExpr::Eval(TzodExecution* exec, Variant& result) {
    CallConnector(this, exec, [&] { FastMember->EvalRead(exec, BaseExpr.get(), result); });
}

RefPtr<IDataContext> TConnectorFastReadExpr::GetDataPtr(TzodExecution* exec) {
    TData data(1);
    Eval(exec, data[0]);
    return PooledContext(exec, std::move(data), CellsOf(this));
}

// ---------------------------------------------------------------------------
// Member writes

RefPtr<TConnectorWriteMemberExpr> TConnectorWriteMemberExpr::CreateMemberWrite(
    TzodProgram* prog, const TScriptPos& pos, IConnectorType* connectorType, RefPtr<TTypedExpr> value,
    RefPtr<TTypedExpr> base, const UnicodeString& memberName) {
    TTypeSymbol* typ = nullptr;
    RefPtr<IConnectorMember> member = connectorType->LookupMember(memberName, typ, true);
    if (!member) return nullptr;
    TzodCompileMessageList& msgs = *prog->CompileMsgs;
    TTypeSymbol* valueType = value ? value->Typ() : nullptr;
    // A missing type on either side counts as a mismatch. The node is still built after the
    // message, so further problems of the same write can be reported.
    if (!typ || !valueType || !typ->IsCompatible(valueType)) msgs.AddError(pos, u"Type mismatch in connector");
    if (auto* fast = Supports<IConnectorFastMember>(member.get()))
        return MakeRef<TConnectorFastWriteExpr>(pos, std::move(base), std::move(value), memberName,
                                                RefPtr<IConnectorFastMember>::Share(fast));
    auto* data = Supports<IConnectorDataMember>(member.get());
    if (!data)
        msgs.AddErrorFmt(pos, u"Member \"%s\" readonly or not found in connector \"%s\"",
                         {memberName, connectorType->DisplayName()});
    auto node = MakeRef<TConnectorWriteExpr>(pos, std::move(base), std::move(value), memberName,
                                             RefPtr<IConnectorDataMember>::Share(data));
    // The constructor got a nil data member, so the object found is stored here to keep it with
    // the node.
    if (!data) node->Member = std::move(member);
    return node;
}

TConnectorWriteExpr::TConnectorWriteExpr(const TScriptPos& pos, RefPtr<TTypedExpr> base, RefPtr<TTypedExpr> value,
                                         const UnicodeString& memberName, RefPtr<IConnectorDataMember> member)
    : TConnectorWriteMemberExpr(pos, std::move(base), std::move(value), memberName, nullptr),
      DataMember(member.get()) {
    Member = std::move(member);
}

// The value is evaluated before the base, so side effects of the value expression are already
// visible when the base is read.
void TConnectorWriteExpr::EvalNoResult(TzodExecution* exec) {
    TData data(1);
    ValueExpr->EvalAsVariant(exec, data[0]);
    auto* baseData = As<TDataExpr>(BaseExpr.get());
    // For a variable or a base of several cells, WriteMember works on the stored cell and a change
    // to the base itself lasts. Other bases are evaluated into a temporary.
    bool byCell = baseData && (baseData->Is<TVarExpr>() || CellsOf(baseData) > 1);
    CallConnector(this, exec, [&] {
        if (!DataMember) throw EScriptError(Format(u"Member \"%s\" cannot be written", {MemberName}));
        if (byCell) {
            RefPtr<IDataContext> ctx = baseData->GetDataPtr(exec);
            DataMember->WriteMember(ctx->CellRefAt(0), data);
        } else {
            Variant base;
            BaseExpr->EvalAsVariant(exec, base);
            DataMember->WriteMember(base, data);
        }
    });
}

TConnectorFastWriteExpr::TConnectorFastWriteExpr(const TScriptPos& pos, RefPtr<TTypedExpr> base,
                                                 RefPtr<TTypedExpr> value, const UnicodeString& memberName,
                                                 RefPtr<IConnectorFastMember> member)
    : TConnectorWriteMemberExpr(pos, std::move(base), std::move(value), memberName, nullptr),
      FastMember(member.get()) {
    Member = std::move(member);
}

void TConnectorFastWriteExpr::EvalNoResult(TzodExecution* exec) {
    CallConnector(this, exec, [&] { FastMember->EvalWrite(exec, BaseExpr.get(), ValueExpr.get()); });
}

// ---------------------------------------------------------------------------
// For-in

TConnectorForInExpr::TConnectorForInExpr(const TScriptPos& pos, RefPtr<TProgramExpr> doBlock,
                                         RefPtr<TTypedExpr> inExpr, RefPtr<TTypedExpr> loopVar,
                                         RefPtr<IConnectorEnumerator> enumerator)
    : TNoResultExpr(pos), InExpr(std::move(inExpr)), LoopVar(std::move(loopVar)), DoBlock(std::move(doBlock)),
      Enumerator(std::move(enumerator)) {
    ZOD_ASSERT(zod::Is<TVarExpr>(LoopVar.get()));
}

TExprBase* TConnectorForInExpr::GetSubExpr(int32_t i) {
    switch (i) {
    case 0: return LoopVar.get();
    case 1: return InExpr.get();
    default: return DoBlock.get();
    }
}

// Only the calls to the enumerator are wrapped in CallConnector; errors from the loop body keep
// their own place.
void TConnectorForInExpr::EvalNoResult(TzodExecution* exec) {
    Variant base;
    InExpr->EvalAsVariant(exec, base);
    RefPtr<IInterface> enumerator;
    CallConnector(this, exec, [&] { enumerator = Enumerator->StartEnumeration(base, TConnectorArgs()); });
    if (!enumerator) return;
    TData data(1);
    for (;;) {
        bool more = false;
        CallConnector(this, exec, [&] { more = Enumerator->NextElement(enumerator.get(), data); });
        if (!more) break;
        // data is reused for each round, so a connector that emptied it must not leave data[0] out
        // of range.
        if (data.empty()) data.resize(1);
        LoopVar->AssignValue(exec, data[0]);
        if (DoBlock) {
            exec->DoStep(DoBlock.get());
            DoBlock->EvalNoResult(exec);
        }
        // Break and continue end at this loop and are cleared. Exit stays set, so that the
        // enclosing code sees it and leaves too.
        switch (exec->Status) {
        case esrExit:
            return;
        case esrBreak:
            exec->Status = esrNone;
            return;
        case esrContinue:
            exec->Status = esrNone;
            // Leaves the switch, not the loop; the step below still runs before the next element.
            break;
        default:
            break;
        }
        exec->DoStep(this);
    }
}

// ---------------------------------------------------------------------------
// Casts

TConnectorCastExpr::TConnectorCastExpr(TzodProgram* prog, RefPtr<TTypedExpr> expr, RefPtr<IConnectorCast> cast)
    : TUnaryOpExpr(prog, expr ? expr->GetScriptPos() : NullScriptPos, std::move(expr)), Cast(std::move(cast)) {}

void TConnectorCastExpr::Eval(TzodExecution* exec, Variant& result) {
    Variant value;
    // The operand is evaluated first, outside CallConnector, so only a failed conversion is
    // attributed to the cast.
    Expr->Eval(exec, value);
    CallConnector(this, exec, [&] { Cast->ConvertValue(value, result); });
}

} // namespace zod
