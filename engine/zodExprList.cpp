/*
 * Gives expression nodes their tree searches, built on GetSubExpr and GetSubExprCount, and helpers
 * that raise script errors with the node's position and the call stack. The node list holds raw
 * pointers and drops its references when Clean is called. The sorted list keeps its pointers in
 * ascending address order for binary search and takes no references, so its nodes must be kept
 * alive elsewhere.
 */
#include "zodExprList.h"

#include <algorithm>

namespace zod {

void TExprBase::EvalNoResult(TzodExecution* exec) {
    Variant dropped;
    Eval(exec, dropped);
}

// The base never compares sym itself, so a node that stands for a variable must override this to
// be found.
bool TExprBase::ReferencesVariable(TDataSymbol* sym) {
    for (int32_t i = 0, n = GetSubExprCount(); i < n; ++i) {
        TExprBase* sub = GetSubExpr(i);
        if (sub && sub->ReferencesVariable(sym)) return true;
    }
    return false;
}

int32_t TExprBase::IndexOfSubExpr(TExprBase* expr) {
    for (int32_t i = 0, n = GetSubExprCount(); i < n; ++i)
        if (GetSubExpr(i) == expr) return i;
    return -1;
}

bool TExprBase::EnumerateSubExprsRecursive(TExprBase* expr, const TExprBaseEnumeratorProc& callback) {
    if (!expr) return false;
    // An explicit stack: deep trees must not exhaust the C++ stack.
    std::vector<TExprBase*> stack{expr};
    bool abort = false;
    while (!stack.empty()) {
        TExprBase* node = stack.back();
        stack.pop_back();
        for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i) {
            TExprBase* sub = node->GetSubExpr(i);
            if (!sub) continue;
            // The child pushed last is popped first: with children A and B, both are reported,
            // then B's subtree is walked before A's.
            stack.push_back(sub);
            callback(node, sub, abort);
            if (abort) return true;
        }
    }
    return false;
}

void TExprBase::RaiseNodeErrorFromCurrent(TzodExecution* exec) {
    try {
        // Rethrown to sort it by type. With no exception in flight this would terminate the
        // program.
        throw;
    } catch (const Exception& e) {
        EScriptError err(e.Message());
        err.HostClassName = UnicodeString(e.ClassName());
        RaiseNodeError(exec, std::move(err));
    } catch (const std::exception& e) {
        EScriptError err{UnicodeString(e.what())};
        err.HostClassName = u"Exception";
        RaiseNodeError(exec, std::move(err));
    }
}

void TExprBase::RaiseStringLengthError(TzodExecution* exec, int64_t length) {
    try {
        // Called for the exception it throws, so the error text matches that of the string
        // functions.
        CheckStringLength(length);
    } catch (...) {
        RaiseNodeErrorFromCurrent(exec);
    }
    ZOD_ASSERT(false && "length within the limit");
    throw EAssertionFailed(u"length within the limit");
}

void TExprBase::RaiseNotInstantiated(TzodExecution* exec) { RaiseNodeError(exec, u"Object not instantiated"); }

void TExprBase::RaiseAlreadyDestroyed(TzodExecution* exec) { RaiseNodeError(exec, u"Object already destroyed"); }

// ---------------------------------------------------------------------------

void TExprNodeList::Clean() noexcept {
    for (TExprBase* e : items_) TRefCountedObject::Free(e);
    items_.clear();
}

bool TSortedExprBaseList::Add(TExprBase* expr) {
    auto it = std::lower_bound(items_.begin(), items_.end(), expr);
    if (it != items_.end() && *it == expr) return false;
    items_.insert(it, expr);
    return true;
}

bool TSortedExprBaseList::Contains(TExprBase* expr) const {
    return std::binary_search(items_.begin(), items_.end(), expr);
}

bool TSortedExprBaseList::Remove(TExprBase* expr) {
    auto it = std::lower_bound(items_.begin(), items_.end(), expr);
    if (it == items_.end() || *it != expr) return false;
    items_.erase(it);
    return true;
}

} // namespace zod
