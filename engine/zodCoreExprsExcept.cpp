/*
 * Carries script raise, try-except and try-finally on C++ exceptions. TRaiseExpr wraps a script
 * object in an EScriptException, and the try nodes catch that as well as host errors, entering an
 * exception block around handler code and popping it on the way out. A bare raise travels as
 * EReraise, which RunHandler turns into a flag and HandleError into a rethrow of the original
 * error. EScriptStopped passes through both kinds of try without running their handlers. Exit,
 * break and continue are not exceptions but values in exec->Status, which TFinallyExpr saves
 * around its block.
 */
#include "zodCoreExprsExcept.h"

#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

namespace {

// Null when the Variant holds no interface, which HandleError takes as an error that no on-handler
// can match. The raw pointer holds no reference, so the Variant must outlive its use.
IScriptObj* ScriptObjOf(const Variant& v) {
    return v.IsInterface() ? InterfaceCast<IScriptObj>(v.AsInterfaceUnchecked()) : nullptr;
}

// Runs a handler statement; an EReraise leaving it answers true.
bool RunHandler(TzodExecution* exec, TProgramExpr* statement) {
    // An empty handler still counts as handling the error, hence false.
    if (!statement) return false;
    try {
        exec->DoStep(statement);
        statement->EvalNoResult(exec);
    } catch (const EReraise&) {
        // EReraise itself ends here; only the flag travels on, so the original error is what gets
        // raised again.
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------

TRaiseExpr::TRaiseExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TTypedExpr> exceptionExpr)
    : TRaiseBaseExpr(pos), ExceptionExpr(std::move(exceptionExpr)) {}

void TRaiseExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptObj> obj;
    ExceptionExpr->EvalAsScriptObj(exec, obj);
    if (!obj) RaiseNotInstantiated(exec);
    if (obj->GetDestroyed()) RaiseAlreadyDestroyed(exec);
    // The first field is the message of the system's Exception class.
    UnicodeString msg = obj->CellCount() > 0 ? obj->GetAsString(0) : UnicodeString();
    TClassSymbol* cls = obj->ClassSym();
    // An EDelphi object keeps its message as it is. For another class "Disk full" becomes "User
    // defined exception: Disk full"; only the host's text changes, not the object's field.
    if (!cls || !FastSameText(cls->Name, u"EDelphi"))
        msg = msg.empty() ? UnicodeString(u"User defined exception") : Format(u"User defined exception: %s", {msg});
    Variant exceptObj(static_cast<IScriptObj*>(obj.get()));
    EScriptException e(msg, exceptObj, GetScriptPos());
    // Taken before the throw, while the calls that led here are still on the stack.
    e.ErrorCallStack = exec->GetCallStack();
    exec->RecordErrorExpr(this);
    if (exec->IsDebugging) exec->DebuggerNotifyException(exceptObj);
    throw e;
}

void TReraiseExpr::EvalNoResult(TzodExecution*) { throw EReraise(UnicodeString()); }

// ---------------------------------------------------------------------------

TExceptionExpr::TExceptionExpr(RefPtr<TProgramExpr> tryExpr)
    : TNoResultExpr(tryExpr ? tryExpr->GetScriptPos() : NullScriptPos), TryExpr(std::move(tryExpr)) {}

TExprBase* TExceptionExpr::GetSubExpr(int32_t i) {
    return i == 0 ? static_cast<TExprBase*>(TryExpr.get()) : HandlerExpr.get();
}

// ---------------------------------------------------------------------------

TExceptDoExpr::TExceptDoExpr(TzodProgram* prog, const TScriptPos& pos) : TNoResultExpr(pos) {
    TSymbolTable* current = prog->Table();
    // The exception variable gets its cell from the enclosing table's allocator, or the program's
    // if there is none. It thus lies in the current frame, as HandleError assumes when it adds
    // StackAddress to BasePointer.
    TCellAllocator* cells = current && current->CellAllocator ? current->CellAllocator : &prog->CellAllocator;
    Table = MakeRef<TSymbolTable>(current, cells);
}

void TExceptDoExpr::EvalNoResult(TzodExecution* exec) {
    if (DoBlockExpr) DoBlockExpr->EvalNoResult(exec);
}

TDataSymbol* TExceptDoExpr::GetExceptionVar() const {
    // The exception variable must be entered into the table before any other symbol, since
    // HandleError takes the handler's type from it.
    ZOD_ASSERT(Table && Table->Count() > 0);
    auto* var = As<TDataSymbol>(Table->GetSymbol(0));
    ZOD_ASSERT(var);
    return var;
}

bool TExceptDoExpr::ReferencesVariable(TDataSymbol* sym) {
    // A variable declared by the handler itself counts as referenced even if the block does not
    // use it.
    if (Table && Table->HasSymbol(sym)) return true;
    return DoBlockExpr && DoBlockExpr->ReferencesVariable(sym);
}

// ---------------------------------------------------------------------------

TExprBase* TExceptExpr::GetSubExpr(int32_t i) {
    if (i < 2) return TExceptionExpr::GetSubExpr(i);
    // With two on-handlers, indexes 2 and 3 are the handlers and 4 falls through to the else part,
    // matching a count of 5.
    if (i - 2 < GetDoExprCount()) return GetDoExpr(i - 2);
    return ElseExpr.get();
}

void TExceptExpr::EvalNoResult(TzodExecution* exec) {
    try {
        exec->DoStep(TryExpr.get());
        TryExpr->EvalNoResult(exec);
    } catch (const Exception& e) {
        // Handlers never see a stop request.
        if (e.IsExactly<EScriptStopped>()) throw;
        // Must be called from within the catch block, because HandleError ends in a bare throw
        // that needs the current exception.
        HandleError(exec);
    } catch (const std::exception&) {
        HandleError(exec);
    }
    // Reached after a clean try block and after a handled error. An error that is raised again
    // leaves earlier and keeps its recorded expression.
    exec->ClearErrorExpr();
}

void TExceptExpr::HandleError(TzodExecution* exec) {
    Variant exceptObj;
    exec->EnterExceptionBlock(exceptObj);
    bool reraise = false;
    try {
        if (DoExprs.empty()) {
            reraise = RunHandler(exec, HandlerExpr.get());
        } else if (IScriptObj* obj = ScriptObjOf(exceptObj)) {
            TClassSymbol* cls = obj->ClassSym();
            TExceptDoExpr* match = nullptr;
            for (auto& d : DoExprs) {
                TDataSymbol* var = d->GetExceptionVar();
                // The first accepting handler in source order wins, so one for a base class placed
                // before one for its descendant takes the errors of both.
                if (cls && var->Typ && var->Typ->IsCompatible(cls)) {
                    match = d.get();
                    break;
                }
            }
            if (match) {
                TDataSymbol* var = match->GetExceptionVar();
                int32_t addr = exec->Stack.BasePointer + var->StackAddress;
                exec->Stack.Cell(addr) = exceptObj;
                reraise = RunHandler(exec, match);
                // The handler may have grown the stack: address the cell again.
                if (!reraise) exec->Stack.Cell(addr).Clear();
            } else if (ElseExpr) {
                reraise = RunHandler(exec, ElseExpr.get());
            } else {
                // Neither a handler nor an else part wants the error, so it goes on to the
                // enclosing try.
                reraise = true;
            }
        } else {
            reraise = true;
        }
    } catch (...) {
        // The handler raised an error of its own. The handled one is popped to keep the stack
        // balanced, and this throw passes on the new error.
        exec->PopExceptionObject();
        throw;
    }
    exec->PopExceptionObject();
    // Still inside the catch of the handled error: raised again unchanged.
    if (reraise) throw;
}

// ---------------------------------------------------------------------------

void TFinallyExpr::EvalNoResult(TzodExecution* exec) {
    try {
        exec->DoStep(TryExpr.get());
        TryExpr->EvalNoResult(exec);
    } catch (const Exception& e) {
        // A stop request skips every finally block.
        if (e.IsExactly<EScriptStopped>()) throw;
        // If the finally block raises an error itself, the throw below is not reached and the new
        // error replaces the old one.
        RunFinally(exec, true);
        throw;
    } catch (const std::exception&) {
        RunFinally(exec, true);
        throw;
    } catch (...) {
        RunFinally(exec, false);
        throw;
    }
    RunFinally(exec, false);
}

void TFinallyExpr::RunFinally(TzodExecution* exec, bool errorInFlight) {
    TExecutionStatusResult saved = exec->Status;
    // A pending exit, break or continue is set aside so that the finally block starts with a
    // normal flow.
    exec->Status = esrNone;
    // A flow change of the finally block itself (exit, break, continue)
    // wins over the one that ended the try block.
    auto restore = [&]() noexcept {
        // After an exit in the try block, a finally block that ends normally gets the exit back;
        // if it ends with break, the break stays.
        if (exec->Status == esrNone) exec->Status = saved;
    };
    if (!HandlerExpr) {
        restore();
        return;
    }
    if (errorInFlight) {
        Variant exceptObj;
        try {
            // A failure here restores the status but pops nothing, unlike a failure in the block
            // that follows.
            exec->EnterExceptionBlock(exceptObj);
        } catch (...) {
            restore();
            throw;
        }
        try {
            exec->DoStep(HandlerExpr.get());
            HandlerExpr->EvalNoResult(exec);
        } catch (...) {
            exec->PopExceptionObject();
            restore();
            throw;
        }
        exec->PopExceptionObject();
    } else {
        try {
            exec->DoStep(HandlerExpr.get());
            HandlerExpr->EvalNoResult(exec);
        } catch (...) {
            restore();
            throw;
        }
    }
    restore();
}

} // namespace zod
