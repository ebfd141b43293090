// Functions and their bodies, boxing of variables passed by reference,
// contracts, variable declarations, enumerations, values and comments.
#include <algorithm>

#include "zodCodeGenKinds.h"
#include "zodCoreExprs.h"
#include "zodExprsContracts.h"
#include "zodFunctions.h"
#include "zodJSCodeGen.h"
#include "zodJSCodeGenExprs.h"
#include "zodMethodExprs.h"
#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Contexts and boxing

void TzodJSCodeGen::EnterContext(TzodProgram* prog) {
    TzodTextCodeGen::EnterContext(prog);
    // One set is pushed per open context and popped in LeaveContext. IsDeclaredLocal and
    // AddDeclaredLocal look only at the top set, so what a nested routine declares does not hide a
    // variable of the routine around it.
    FDeclaredLocals.emplace_back();
    // The init block declares the variables it initializes itself.
    std::vector<TExprBase*> stack{prog->InitExpr.get()};
    // The walk descends into blocks only and collects the targets of data initializations and
    // assignments to plain variables. The order of visits does not matter, since the result is a
    // set, and a missing init block is just the null entry skipped below.
    while (!stack.empty()) {
        TExprBase* e = stack.back();
        stack.pop_back();
        if (!e) continue;
        if (auto* block = As<TBlockExprBase>(e)) {
            for (int32_t i = 0; i < block->StatementCount(); ++i) stack.push_back(block->Statement(i));
        } else if (auto* init = As<TInitDataExpr>(e)) {
            if (auto* v = As<TVarExpr>(init->Expr.get())) FDeclaredLocals.back().insert(v->DataSym);
        } else if (auto* assign = As<TAssignExpr>(e)) {
            if (auto* v = As<TVarExpr>(assign->Left.get())) FDeclaredLocals.back().insert(v->DataSym);
        }
    }
    // The count belongs to one routine's body. It has to be back at zero before the scan, or a try
    // block seen in an earlier routine would make a plain exit here box its Result.
    FExceptionCount = 0;
    // A routine already scanned (as the target of a call, or entered before)
    // was scanned from the same start: again would find nothing new.
    if (FScanned.insert(prog).second) ScanForBoxing(prog, prog->Expr.get());
}

// Undoes EnterContext in reverse order: the set of declared locals goes first, then the base class
// leaves the context. Calls must be paired, because afterwards the top set is again the one of the
// enclosing routine.
void TzodJSCodeGen::LeaveContext() {
    if (!FDeclaredLocals.empty()) FDeclaredLocals.pop_back();
    TzodTextCodeGen::LeaveContext();
}

// True when the current context already has a declaration for the symbol, either from its init
// block or from a table written earlier. The table writers ask this so that they do not reset an
// initialized variable with a second declaration.
bool TzodJSCodeGen::IsDeclaredLocal(const TDataSymbol* symbol) const {
    return !FDeclaredLocals.empty() && FDeclaredLocals.back().count(symbol) != 0;
}

// Does nothing when no context is open, so the caller's mark is then lost and a later
// IsDeclaredLocal still answers false.
void TzodJSCodeGen::AddDeclaredLocal(TDataSymbol* symbol) {
    if (!FDeclaredLocals.empty()) FDeclaredLocals.back().insert(symbol);
}

namespace {

// Looks through aliases and accepts exactly TRecordSymbol, not classes derived from it. A null
// type gives false, and WriteBoxedSuffix relies on that for a missing expression.
bool IsRecordType(TTypeSymbol* typ) {
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(typ);
    return t && t->IsExactly<TRecordSymbol>();
}

// These are bits and not plain numbers because one node can carry several: ScanForBoxing tests a
// parent for bkCall and then, on the same node, for bkFuncPtrOrMethod.
enum : uint64_t { bkCall = 1 << 0, bkException = 1 << 1, bkVar = 1 << 2, bkExit = 1 << 3, bkFuncPtrOrMethod = 1 << 4 };

constexpr TKindTest cBoxingKinds[] = {
    {TFuncExprBase::StaticClass(), bkCall},     {TExceptionExpr::StaticClass(), bkException},
    {TVarExpr::StaticClass(), bkVar},           {TExitExpr::StaticClass(), bkExit},
    {TFuncPtrExpr::StaticClass(), bkFuncPtrOrMethod}, {TMethodExpr::StaticClass(), bkFuncPtrOrMethod},
};

} // namespace

// A record is a JavaScript object and is shared by reference without help, so it needs no box. The
// type test here matters because the scan may put a record variable or a record Result into FBoxed
// without looking at its type.
bool TzodJSCodeGen::IsBoxed(const TDataSymbol* symbol) const {
    return symbol && FBoxed.count(symbol) != 0 && !IsRecordType(symbol->Typ);
}

// Visits the tree in source order (parents first) with each node's parent.
void TzodJSCodeGen::ScanForBoxing(TzodProgram* proc, TExprBase* root) {
    if (!root) return;
    // An explicit stack replaces recursion over the expressions, so the depth of a tree costs no
    // native stack. The function calls itself only to go into another routine.
    std::vector<std::pair<TExprBase*, TExprBase*>> stack{{nullptr, root}};
    while (!stack.empty()) {
        auto [parent, expr] = stack.back();
        stack.pop_back();
        const uint64_t kinds = KindsOf<cBoxingKinds>(expr);

        if (auto* call = (kinds & bkCall) ? static_cast<TFuncExprBase*>(expr) : nullptr; call && call->FuncSym) {
            TzodProcedure* called = ProcedureOf(call->FuncSym);
            // The target of a call is scanned too, so a variable that is passed by reference only
            // inside the called routine is known as boxed as well. The target enters FScanned
            // before its scan starts, which is what ends the recursion for routines that call
            // themselves or each other.
            if (called && FScanned.insert(called).second) {
                // The called routine counts its own exception blocks, with its init block and its
                // body each starting from zero. The caller's count is put back afterwards, so an
                // exit later in the caller is judged by the caller's try blocks alone.
                int32_t saved = FExceptionCount;
                FExceptionCount = 0;
                ScanForBoxing(called, called->InitExpr.get());
                FExceptionCount = 0;
                ScanForBoxing(called, called->Expr.get());
                FExceptionCount = saved;
            }
        }
        // The count only grows during a walk. An exit that follows a try block in the source
        // therefore boxes Result even when it stands outside that block, while an exit before the
        // first one does not.
        if (kinds & bkException) ++FExceptionCount;
        if (auto* var = parent && (kinds & bkVar) ? static_cast<TVarExpr*>(expr) : nullptr) {
            const uint64_t parentKinds = KindsOf<cBoxingKinds>(parent);
            if (auto* call = (parentKinds & bkCall) ? static_cast<TFuncExprBase*>(parent) : nullptr;
                call && call->FuncSym) {
                int32_t index = parent->IndexOfSubExpr(expr);
                // For a function pointer or method call the first subexpression is the pointer or
                // the object, not an argument. With obj.M(a), obj has index 0 and becomes -1,
                // which the range test drops, and a has index 1 and becomes parameter 0.
                if (parentKinds & bkFuncPtrOrMethod) --index;
                if (index >= 0 && index < call->FuncSym->ParamCount()) {
                    TParamSymbol* param = call->FuncSym->GetParam(index);
                    // JavaScript passes numbers and strings by value, so a routine can change the
                    // caller's variable only through a shared object {v:...}. The variable's
                    // symbol is marked, and from then on its declaration and its uses have to
                    // agree on the box.
                    if (param->Is<TVarParamSymbol>() && !IsRecordType(param->Typ)) FBoxed.insert(var->DataSym);
                }
            }
        }
        if (FExceptionCount > 0 && (kinds & bkExit)) {
            // The Result of the routine whose body this is.
            if (auto* p = As<TzodProcedure>(proc); p && p->Func && p->Func->Result) FBoxed.insert(p->Func->Result);
        }

        // Children are pushed from last to first so that the first one is popped first. This keeps
        // the walk in source order, on which the exception count depends: a reversed walk would
        // meet an exit before the try block that precedes it.
        for (int32_t i = expr->GetSubExprCount() - 1; i >= 0; --i)
            if (TExprBase* sub = expr->GetSubExpr(i)) stack.emplace_back(expr, sub);
    }
}

// ---------------------------------------------------------------------------
// Functions

void TzodJSCodeGen::CompileFuncSymbol(TFuncSymbol* func, bool forceName) {
    WriteString(u"function ");
    // An anonymous function normally gets no name in the output; forceName makes WriteSymbolName
    // supply one even though the symbol's own name is empty.
    if (!func->Name.empty() || forceName) WriteSymbolName(func);
    WriteChar(u'(');
    WriteParams(func);
    WriteBlockBegin(u") ");
    WriteFunctionBody(func);
    UnIndent();
    WriteChar(u'}');
    // A function without a name is an expression within a larger statement, such as an argument or
    // the right side of an assignment. A statement end here would cut that statement in two, so it
    // is left to the caller.
    if (!func->Name.empty()) WriteStatementEnd();
}

void TzodJSCodeGen::WriteParams(TFuncSymbol* func) {
    bool first = true;
    if (auto* meth = As<TMethodSymbol>(func)) {
        TCompositeTypeSymbol* owner = meth->StructSymbol;
        // Self is an explicit first parameter for instance and class methods of ordinary classes.
        // Static methods, methods of records and helpers, and those of classes rooted in an
        // external class do not get it here. Calls must pass their arguments by the same rule, or
        // each one shifts by a place.
        if (owner && !owner->IsExternalRooted() && !meth->IsStatic() && !owner->Is<TRecordSymbol>() &&
            !owner->Is<THelperSymbol>()) {
            WriteString(SelfSymbolName);
            first = false;
        }
    }
    for (int32_t i = 0; i < func->ParamCount(); ++i) {
        if (!first) WriteString(u", ");
        first = false;
        WriteSymbolName(func->GetParam(i));
    }
}

namespace {

// The body's only statement, when it has exactly one.
TProgramExpr* SingleStatement(TProgramExpr* body) {
    if (!body) return nullptr;
    if (auto* block = As<TBlockExprBase>(body)) {
        if (block->StatementCount() != 1) return nullptr;
        // A block with symbols of its own does not count as a single statement: taking only the
        // statement out of it would lose the declarations of those symbols.
        if (auto* withTable = As<TBlockExpr>(block); withTable && withTable->Table && withTable->Table->Count() > 0)
            return nullptr;
        return block->Statement(0);
    }
    return body;
}

bool HasConditions(TSourceConditions* conditions) { return conditions && conditions->Count() > 0; }

} // namespace

void TzodJSCodeGen::WriteFunctionBody(TFuncSymbol* func) {
    // Output is measured in bytes and a UTF-16 code unit takes two, so half the size is a position
    // in characters. The range is taken around WriteFunctionStatements, so it also covers the
    // short form that returns early, and it is empty when the function has no procedure.
    const int64_t start = Output.Size() / 2;
    WriteFunctionStatements(func);
    FCallSites.push_back({start, Output.Size() / 2, nullptr, nullptr, func, TCallSite::csRoutine});
}

void TzodJSCodeGen::WriteFunctionStatements(TFuncSymbol* func) {
    TzodProcedure* proc = ProcedureOf(func);
    if (!proc) return;
    FindKnownLiveChecks(proc->InitExpr.get(), proc->Expr.get(), func);

    for (int32_t i = 0; i < func->ParamCount(); ++i) {
        TParamSymbol* param = func->GetParam(i);
        // The caller hands over a plain value, so a parameter that this body passes on by
        // reference is wrapped on entry, as in a={v:a}. A var parameter is left out because it
        // arrives as a box already, and wrapping it again would cut the link to the caller's
        // variable.
        if (IsBoxed(param) && !param->Is<TVarParamSymbol>()) {
            UnicodeString name = SymbolMappedName(param, false);
            WriteString(name + u"={v:" + name + u"}");
            WriteStatementEnd();
        }
    }

    TResultSymbol* result = func->Typ ? func->Result : nullptr;
    bool resultBoxed = result && IsBoxed(result);
    bool checks = !HasOption(cgoNoConditionChecking);
    if (result) {
        // A body that only assigns Result becomes one return statement.
        // Contracts need the long form: they run around the body.
        auto hasConditions = [](TFuncSymbol* f) {
            TzodProcedure* p = ProcedureOf(f);
            return p && (HasConditions(p->PreConditions.get()) || HasConditions(p->PostConditions.get()));
        };
        // An override also counts as having contracts when the root method has them, since
        // CompileConditions writes the root's checks into the override's body. Without this test
        // the short form below would drop them.
        auto* meth = As<TMethodSymbol>(func);
        bool contracts = checks && (hasConditions(func) ||
                                    (meth && meth->IsOverride() && hasConditions(meth->RootParentMeth())));
        TProgramExpr* single = SingleStatement(proc->Expr.get());
        bool emptyInit = !proc->InitExpr || proc->InitExpr->StatementCount() == 0;
        // The short form has no room for anything besides the value, so there may be no box,
        // contract, initialization or local variable. For example, a body of just Result := a + b
        // becomes a return of a + b with no Result variable at all.
        if (!resultBoxed && !contracts && emptyInit && proc->OwnTable->Count() == 0) {
            if (auto* assign = As<TAssignExpr>(single)) {
                auto* left = As<TVarExpr>(assign->Left.get());
                TzodExprCodeGen* gen = FindCodeGen(assign);
                auto* assignGen = As<TJSAssignExpr>(gen);
                // The short form declares no Result, so the value must not read it: Result :=
                // Result + 1 needs the long form, where Result starts with its default. An
                // assignment without a right side qualifies only if it is a TAssignConstExpr,
                // which carries its value itself.
                bool valueIsFree = assign->Right ? !assign->Right->ReferencesVariable(result)
                                                 : assign->Is<TAssignConstExpr>();
                if (left && left->DataSym == result && assignGen && valueIsFree) {
                    // The return stands for the assignment, in the source map too.
                    RecordSourceMapPosition(assign);
                    WriteString(u"return ");
                    assignGen->CodeGenRight(this, assign);
                    WriteStatementEnd();
                    return;
                }
            }
        }
        // A step into the function stops here first: the line is its "begin".
        if (proc->Expr && proc->Expr->GetScriptPos().IsDefined())
            SourceMap.Add(OutputLine, proc->Expr->GetScriptPos());
        WriteString(u"var ");
        WriteString(ResultSymbolName);
        WriteString(u" = ");
        // A function that never assigns Result still returns the default of its type. An integer
        // function starts with var Result = 0, or with var Result = {v:0} when Result is boxed.
        WriteDefaultValue(func->Typ, resultBoxed);
        WriteStatementEnd();
    }
    // With a boxed Result the body runs inside the try that returns it:
    // exits must assign Result before leaving.
    if (resultBoxed) {
        WriteBlockBegin(u"try ");
        ++TryDepth;
    }
    try {
        // The order matters. Boxed parameters are wrapped and Result has its default by now, so
        // conditions can read both. The init block comes before the table because it declares its
        // own variables, which the table then skips, and the post-conditions see the state after
        // the body.
        if (checks) CompileConditions(func, proc->PreConditions.get(), true);
        Compile(proc->InitExpr.get());
        CompileSymbolTable(proc->OwnTable.get());
        CompileStatement(proc->Expr.get());
        if (checks) CompileConditions(func, proc->PostConditions.get(), false);
    } catch (...) {
        // Compilation may be abandoned by an exception while the generator lives on. TryDepth must
        // then drop again, or later exits would be written as if they stood inside a try.
        if (resultBoxed) --TryDepth;
        throw;
    }
    if (result) {
        if (resultBoxed) {
            --TryDepth;
            WriteBlockEnd();
            WriteString(u" finally {return ");
            WriteString(ResultSymbolName);
            WriteString(u".v");
            WriteStringLn(u"}");
        } else {
            WriteString(u"return ");
            WriteStringLn(ResultSymbolName);
        }
    } else if (resultBoxed) {
        --TryDepth;
        WriteBlockEndLn();
    }
}

void TzodJSCodeGen::CompileConditions(TFuncSymbol* func, TSourceConditions* conditions, bool preConditions) {
    auto* meth = As<TMethodSymbol>(func);
    // The root differs from the method itself whenever rootProc is set, so the nested call for the
    // root works on another routine and cannot come back to this one.
    TMethodSymbol* root = meth && meth->IsOverride() ? meth->RootParentMeth() : nullptr;
    TzodProcedure* rootProc = root && root != meth ? ProcedureOf(root) : nullptr;
    // The root's contracts run in the override's body: they read its
    // parameters.
    auto compileRoot = [&](bool pre) {
        // Only the aliases that this call really added are remembered, because emplace leaves an
        // existing entry alone. Erasing every parameter's alias at the end would also remove
        // entries that an outer caller still needs.
        std::vector<const TSymbol*> added;
        // Parameters are matched by position, since an override may name them differently. If the
        // override's parameter is itself an alias, its target is stored directly, so the new entry
        // does not depend on a second lookup.
        for (int32_t i = 0; i < root->ParamCount() && i < meth->ParamCount(); ++i)
            if (FAliases.emplace(root->GetParam(i), FAliases.count(meth->GetParam(i)) ? FAliases[meth->GetParam(i)]
                                                                                     : meth->GetParam(i)).second)
                added.push_back(root->GetParam(i));
        try {
            CompileConditions(root, pre ? rootProc->PreConditions.get() : rootProc->PostConditions.get(), pre);
        } catch (...) {
            // The aliases go away on failure too; otherwise the root's own body, compiled later,
            // would refer to the parameters of this override.
            for (const TSymbol* s : added) FAliases.erase(s);
            throw;
        }
        for (const TSymbol* s : added) FAliases.erase(s);
    };
    if (preConditions && rootProc) compileRoot(true);
    if (!HasConditions(conditions)) return;
    // The dependency is registered only when at least one check is going to be written, so a
    // routine without conditions does not pull in the helper.
    Dependencies.Add(u"$CondFailed");
    const char16_t* format = preConditions ? u"Pre-condition failed in %s%s, %s" : u"Post-condition failed in %s%s, %s";
    for (int32_t i = 0; i < conditions->Count(); ++i) {
        TSourceCondition* cond = conditions->Conditions(i);
        WriteString(u"if (!");
        Compile(cond->TestExpr.get());
        WriteString(u") $CondFailed(");
        // The first argument is fixed at compile time and holds the routine and the position of
        // the condition. The condition's own message is an expression that the generated code
        // evaluates, so it cannot be formatted in here and follows as a second argument.
        WriteLiteralString(
            Format(format, {func->QualifiedName(), cond->ScriptPos.PositionText(), UnicodeString()}));
        WriteChar(u',');
        if (cond->MessageExpr) Compile(cond->MessageExpr.get());
        else WriteString(u"\"\"");
        WriteChar(u')');
        WriteStatementEnd();
    }
    if (!preConditions && rootProc) compileRoot(false);
}

// ---------------------------------------------------------------------------
// Tables

void TzodJSCodeGen::CompileSymbolTable(TSymbolTable* table) {
    if (!table) return;
    TzodTextCodeGen::CompileSymbolTable(table);
    bool first = true;
    // Writes what has to precede the next declared name. The table gives one var statement, opened
    // only when a symbol really needs it: var a = 0, then a comma and b on the next line, or right
    // behind the comma when the code is packed.
    auto next = [&] {
        if (first) {
            WriteString(u"var ");
            first = false;
        } else if (HasOption(cgoCodePacking)) {
            WriteChar(u',');
        } else {
            WriteStringLn(u",");
            WriteString(u"    ");
        }
    };
    for (int32_t i = 0; i < table->Count(); ++i) {
        TSymbol* sym = table->GetSymbol(i);
        // Plain variables: the compiler declares script variables with its
        // own data class.
        if (sym->IsExactly<TDataSymbol>() || sym->IsExactly<TScriptDataSymbol>()) {
            auto* data = static_cast<TDataSymbol*>(sym);
            if (IsDeclaredLocal(data)) continue;
            // The symbol is marked before the test for external data, so an external variable also
            // counts as declared, although it gets no text because it exists outside the generated
            // code.
            AddDeclaredLocal(data);
            if (IsExternalData(data)) continue;
            next();
            WriteSymbolName(data);
            if (!(data->Typ && data->Typ->IsExactly<TBaseVariantSymbol>())) {
                WriteString(u" = ");
                WriteDefaultValue(data->Typ, IsBoxed(data));
            }
        } else if (sym->IsExactly<TConstSymbol>()) {
            auto* c = static_cast<TConstSymbol*>(sym);
            // Only array constants get a variable here. It holds one shared array, which is why
            // CompileValue copies it when it is used as a value.
            if (!::zod::Is<TArraySymbol>(TTypeSymbol::SafeUnAliasedType(c->Typ))) continue;
            next();
            WriteSymbolName(c);
            WriteString(u" = ");
            WriteConstantValue(c->Typ, c->Data, 0);
        }
    }
    if (!first) WriteStatementEnd();
}

void TzodJSCodeGen::CompileTypeConstants(TCompositeTypeSymbol* composite) {
    if (!composite->Members) return;
    for (int32_t i = 0; i < composite->Members->Count(); ++i) {
        // Class variables are variables of the program under their own
        // names; the init block declares those it initializes.
        if (auto* classVar = As<TClassVarSymbol>(composite->Members->GetSymbol(i))) {
            if (IsDeclaredLocal(classVar) || IsExternalData(classVar)) continue;
            // Marking the class variable keeps it from being declared again in the same context,
            // which would reset it. Unlike the locals of a table, each one gets a var statement of
            // its own.
            AddDeclaredLocal(classVar);
            WriteString(u"var ");
            WriteSymbolName(classVar);
            WriteString(u" = ");
            WriteDefaultValue(classVar->Typ, IsBoxed(classVar));
            WriteStatementEnd();
            continue;
        }
        auto* c = As<TConstSymbol>(composite->Members->GetSymbol(i));
        if (!c || !::zod::Is<TArraySymbol>(TTypeSymbol::SafeUnAliasedType(c->Typ))) continue;
        WriteString(u"var ");
        WriteSymbolName(c);
        WriteString(u" = ");
        WriteConstantValue(c->Typ, c->Data, 0);
        WriteStatementEnd();
    }
}

void TzodJSCodeGen::CompileEnumerationSymbol(TEnumerationSymbol* enumeration) {
    if (!enumeration->Elements || enumeration->Elements->Count() == 0 || !IsSymbolUsed(enumeration)) return;
    WriteSymbolVerbosity(enumeration);
    WriteString(u"var ");
    WriteSymbolName(enumeration);
    WriteString(u" = ");
    int32_t n = enumeration->Elements->Count();
    bool fromZero = true;
    // An array can stand for the enumeration only if element i has the value i for all of them.
    // Values 0, 1, 2 give [ "a", "b", "c" ], while values 1 and 5 give { 1:"a", 5:"b" }; either
    // form yields the name when indexed by the value.
    for (int32_t i = 0; i < n && fromZero; ++i)
        fromZero = static_cast<TElementSymbol*>(enumeration->Elements->GetSymbol(i))->Value() == i;
    if (fromZero) {
        WriteString(u"[ ");
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) WriteString(u", ");
            WriteString(JSONString(enumeration->Elements->GetSymbol(i)->Name));
        }
        WriteString(u" ]");
    } else {
        WriteString(u"{ ");
        for (int32_t i = 0; i < n; ++i) {
            auto* element = static_cast<TElementSymbol*>(enumeration->Elements->GetSymbol(i));
            if (i > 0) WriteString(u", ");
            WriteInteger(element->Value());
            WriteChar(u':');
            WriteString(JSONString(element->Name));
        }
        WriteString(u" }");
    }
    WriteStatementEnd();
}

// ---------------------------------------------------------------------------
// Values

namespace {

// CompileValue passes the result of a call on as it is, without a copy.
bool IsFunctionCall(TExprBase* expr) { return expr->Is<TFuncExprBase>(); }

// An array literal whose elements are all constants of base types: written
// in place, a new array each time. A named array constant is one shared
// array and is copied like a variable.
bool IsConstantOfBaseTypes(TExprBase* expr) {
    // This test has to come before the one for TConstExpr: a named array constant that also passed
    // as a constant would be handed out uncopied, and a change to the copy would change the
    // constant.
    if (expr->Is<TConstArrayExpr>()) return false;
    if (expr->Is<TConstExpr>()) return true;
    auto* arr = As<TArrayConstantExpr>(expr);
    if (!arr) return false;
    for (int32_t i = 0; i < arr->ElementCount(); ++i) {
        TTypedExpr* e = arr->Element(i);
        // An element that is itself an array literal is not a TConstExpr, so nested literals
        // answer false and are copied. An empty literal has nothing to fail on and counts as
        // constant.
        if (!e->Is<TConstExpr>() || !e->Typ() || !e->Typ()->UnAliasedType()->IsBaseType()) return false;
    }
    return true;
}

} // namespace

void TzodJSCodeGen::CompileValue(TTypedExpr* expr) {
    // Records, static arrays, open arrays and sets have value semantics in the source but are
    // shared objects in JavaScript, so they are copied wherever a value is handed over. Other
    // types, dynamic arrays among them, are written without a copy. An immutable record can be
    // shared because nobody can change it.
    TTypeSymbol* typ = TTypeSymbol::SafeUnAliasedType(expr->Typ());
    if (typ && !IsFunctionCall(expr)) {
        if (typ->IsExactly<TRecordSymbol>() && !expr->Is<TDynamicRecordExpr>() &&
            !static_cast<TRecordSymbol*>(typ)->IsImmutable()) {
            WriteString(u"Clone$");
            WriteSymbolName(typ);
            WriteChar(u'(');
            CompileNoWrap(expr);
            WriteChar(u')');
            return;
        }
        if (typ->IsExactly<TStaticArraySymbol>() || typ->IsExactly<TOpenArraySymbol>() ||
            typ->IsExactly<TSetOfSymbol>()) {
            CompileNoWrap(expr);
            if (IsConstantOfBaseTypes(expr)) return;
            TTypeSymbol* element = typ->Is<TArraySymbol>() ? TTypeSymbol::SafeUnAliasedType(typ->Typ) : nullptr;
            // With slice(0) alone the new array would still hold the same record objects, so an
            // array of records is copied by cloning each element: a.map(Clone$...).
            if (element && element->Is<TRecordSymbol>()) {
                WriteString(u".map(Clone$");
                WriteSymbolName(element);
                WriteChar(u')');
            } else {
                WriteString(u".slice(0)");
            }
            return;
        }
    }
    CompileNoWrap(expr);
}

void TzodJSCodeGen::WriteDefaultValue(TTypeSymbol* typ, bool boxed) {
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(typ);
    // Only the variable as a whole is boxed. Elements and fields are written by nested calls with
    // boxed set to false, so an array gives {v:[0,0]} and not an array of boxes.
    if (boxed) WriteString(u"{v:");
    if (!t) {
        throw ECodeGenUnsupportedSymbol(u"Default value of type nil");
    } else if (t->Is<TBaseIntegerSymbol>() || t->Is<TBaseFloatSymbol>()) {
        WriteChar(u'0');
    } else if (t->Is<TBaseStringSymbol>()) {
        WriteString(u"\"\"");
    } else if (t->Is<TBaseBooleanSymbol>()) {
        WriteString(u"false");
    } else if (t->Is<TBaseVariantSymbol>()) {
        WriteString(u"undefined");
    } else if (t->Is<TClassSymbol>() || t->Is<TClassOfSymbol>() || t->Is<TFuncSymbol>() ||
               t->Is<TInterfaceSymbol>() || t->Is<TNilSymbol>()) {
        WriteString(u"null");
    } else if (auto* e = As<TEnumerationSymbol>(t)) {
        WriteInteger(e->DefaultValue());
    } else if (auto* sa = As<TStaticArraySymbol>(t)) {
        int32_t count = sa->ElementCount;
        // From 20 elements on, a function called on the spot fills the array in a loop, which
        // keeps the output short. The default is written inside push, so each pass creates a new
        // object for record elements, and r and i are local to that function, so large arrays can
        // be nested.
        if (count >= 20) {
            WriteBlockBegin(u"function () ");
            WriteString(u"for (var r=[],i=0; i<" + IntToStr(count) + u"; i++) r.push(");
            WriteDefaultValue(sa->Typ, false);
            WriteStringLn(u");");
            WriteStringLn(u"return r");
            WriteBlockEnd();
            WriteString(u"()");
        } else {
            WriteChar(u'[');
            for (int32_t i = 0; i < count; ++i) {
                if (i > 0) WriteChar(u',');
                WriteDefaultValue(sa->Typ, false);
            }
            WriteChar(u']');
        }
    } else if (t->Is<TDynamicArraySymbol>()) {
        WriteString(u"[]");
    } else if (auto* set = As<TSetOfSymbol>(t)) {
        WriteChar(u'[');
        // A set is an array of 32-bit words, CountValue / 32 + 1 of them: a CountValue of 40 gives
        // [0,0]. WriteConstantValue uses the same bound, and the two have to stay equal so that
        // sets of one type have the same length.
        for (int32_t i = 0; i <= set->CountValue / 32; ++i) {
            if (i > 0) WriteChar(u',');
            WriteChar(u'0');
        }
        WriteChar(u']');
    } else if (auto* rec = As<TRecordSymbol>(t)) {
        WriteChar(u'{');
        bool first = true;
        for (int32_t i = 0; rec->Members && i < rec->Members->Count(); ++i) {
            auto* field = As<TFieldSymbol>(rec->Members->GetSymbol(i));
            if (!field) continue;
            if (!first) WriteChar(u',');
            first = false;
            WriteSymbolName(field);
            WriteChar(u':');
            WriteDefaultValue(field->Typ, false);
        }
        WriteChar(u'}');
    } else {
        throw ECodeGenUnsupportedSymbol(Format(u"Default value of type %s", {UnicodeString(t->ClassName())}));
    }
    if (boxed) WriteChar(u'}');
}

void TzodJSCodeGen::WriteConstantValue(TTypeSymbol* typ, const TData& data, int32_t offset) {
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(typ);
    // Constant data is one flat row of cells, and nested types find their place by offset. An
    // offset before the start or past the end reads as an empty Variant instead of touching memory
    // outside the data.
    auto cell = [&](int32_t at) -> const Variant& {
        static const Variant empty;
        return at >= 0 && static_cast<size_t>(at) < data.size() ? data[static_cast<size_t>(at)] : empty;
    };
    const Variant& v = cell(offset);
    if (!t) {
        WriteString(u"null");
    } else if (t->Is<TBaseIntegerSymbol>() || t->Is<TEnumerationSymbol>()) {
        WriteInteger(v.ToInt64());
    } else if (t->Is<TBaseFloatSymbol>()) {
        WriteFloat(v.ToDouble());
    } else if (t->Is<TBaseStringSymbol>()) {
        WriteLiteralString(v.ToString());
    } else if (t->Is<TBaseBooleanSymbol>()) {
        WriteString(v.ToBoolean() ? u"true" : u"false");
    } else if (t->Is<TBaseVariantSymbol>()) {
        WriteVariantValue(v);
    } else if (t->Is<TNilSymbol>()) {
        WriteString(u"null");
    } else if (t->Is<TClassOfSymbol>()) {
        // A class reference is stored as an integer that FromReference turns back into the symbol;
        // a cell of another kind, or one that yields no class, is written as null.
        TClassSymbol* cls = v.IsInt64() ? TClassSymbol::FromReference(v.AsInt64Unchecked()) : nullptr;
        if (cls) WriteSymbolName(cls);
        else WriteString(u"null");
    } else if (t->Is<TStructuredTypeMetaSymbol>()) {
        // A record or helper type as a value: JavaScript has no object for it.
        WriteString(u"null");
    } else if (auto* set = As<TSetOfSymbol>(t)) {
        WriteChar(u'[');
        for (int32_t w = 0; w <= set->CountValue / 32; ++w) {
            if (w > 0) WriteChar(u',');
            // A cell holds 64 bits, so it supplies two words, the low half first. Words 0 and 1
            // come from the first cell and word 2 from the next: a cell of 4294967298 gives 2,1.
            // The cast through uint32_t keeps a word with its top bit set positive, as 2147483648.
            uint64_t item = static_cast<uint64_t>(cell(offset + w / 2).ToInt64());
            uint32_t word = (w % 2 == 0) ? static_cast<uint32_t>(item) : static_cast<uint32_t>(item >> 32);
            WriteString(IntToStr(static_cast<int64_t>(word)));
        }
        WriteChar(u']');
    } else if (auto* sa = As<TStaticArraySymbol>(t)) {
        // Elements follow each other at the distance of their type's size. For elements of size 2
        // starting at offset 4, the values are read from cells 4, 6 and 8.
        int32_t size = sa->Typ ? sa->Typ->Size : 1;
        WriteChar(u'[');
        for (int32_t i = 0; i < sa->ElementCount; ++i) {
            if (i > 0) WriteChar(u',');
            WriteConstantValue(sa->Typ, data, offset + i * size);
        }
        WriteChar(u']');
    } else if (auto* rec = As<TRecordSymbol>(t)) {
        WriteChar(u'{');
        bool first = true;
        bool anonymous = rec->Name.empty();
        for (int32_t i = 0; rec->Members && i < rec->Members->Count(); ++i) {
            auto* field = As<TFieldSymbol>(rec->Members->GetSymbol(i));
            // A record type without a name shows only its published fields. Each field is read at
            // its own offset from the start of the record, so leaving one out does not shift the
            // others.
            if (!field || (anonymous && field->Visibility != cvPublished)) continue;
            if (!first) WriteChar(u',');
            first = false;
            WriteSymbolName(field);
            WriteChar(u':');
            WriteConstantValue(field->Typ, data, offset + field->Offset);
        }
        WriteChar(u'}');
    } else if (t->Is<TClassSymbol>()) {
        // A class constant can only be written as nil. Any other object exists only in the
        // compiler, so the generator stops with an error; interfaces, function pointers and
        // dynamic arrays with elements are treated alike below.
        if (!v.IsClear() && !v.IsNull()) throw ECodeGenUnsupportedSymbol(u"Non nil class symbol");
        WriteString(u"null");
    } else if (t->Is<TDynamicArraySymbol>()) {
        auto* arr = v.IsInterface() ? dynamic_cast<IScriptDynArray*>(v.AsInterfaceUnchecked()) : nullptr;
        if (arr && arr->GetArrayLength() > 0) throw ECodeGenUnsupportedSymbol(u"Non empty dynamic array symbol");
        WriteString(u"[]");
    } else if (t->Is<TInterfaceSymbol>()) {
        if (!v.IsClear() && !v.IsNull()) throw ECodeGenUnsupportedSymbol(u"Non nil interface symbol");
        WriteString(u"null");
    } else if (t->Is<TFuncSymbol>()) {
        if (!v.IsClear() && !v.IsNull()) throw ECodeGenUnsupportedSymbol(u"Non nil function pointer symbol");
        WriteString(u"null");
    } else {
        throw ECodeGenUnsupportedSymbol(Format(u"Value of type %s", {UnicodeString(t->ClassName())}));
    }
}

void TzodJSCodeGen::WriteVariantValue(const Variant& value) {
    // The kind of the stored value decides here, not a declared type. An unassigned Variant and
    // Null stay apart as undefined and null, and a kind with no JavaScript form raises an error
    // rather than producing a wrong literal.
    switch (value.VarType()) {
    case varEmpty: WriteString(u"undefined"); break;
    case varNull: WriteString(u"null"); break;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varInt64:
    case varUInt64: WriteInteger(value.ToInt64()); break;
    case varSingle:
    case varDouble:
    case varCurrency: WriteFloat(value.ToDouble()); break;
    case varOleStr:
    case varAny:
    case varUString: WriteLiteralString(value.ToString()); break;
    case varBoolean: WriteString(value.ToBoolean() ? u"true" : u"false"); break;
    case varUnknown:
        if (value.AsInterfaceUnchecked())
            throw ECodeGenUnsupportedSymbol(Format(u"Non nil varUnknown value (%s)", {UnicodeString(u"Variant")}));
        WriteString(u"null");
        break;
    default:
        throw ECodeGenUnsupportedSymbol(Format(u"Value of type %s (VarType = %d)",
                                               {UnicodeString(u"Variant"), int64_t(value.VarType())}));
    }
}

void TzodJSCodeGen::WriteTypeRef(TSymbol* symbol) {
    // Aliases are resolved first, so a renamed array or class type refers to the same JavaScript
    // object as the type it stands for.
    if (auto* typ = As<TTypeSymbol>(symbol)) symbol = typ->UnAliasedType();
    if (symbol->Is<TFuncSymbol>()) WriteString(u"Function");
    else if (symbol->Is<TArraySymbol>()) WriteString(u"Array");
    else if (symbol->Is<TClassSymbol>()) WriteSymbolName(symbol);
    // Other types have no object in the generated code: their name stands
    // for them.
    else WriteLiteralString(symbol->Name);
}

void TzodJSCodeGen::WriteBoxedSuffix(TTypedExpr* expr) {
    // Must agree with IsBoxed: a record is held without a box, so a .v after it would look for a
    // field of that name. A missing expression counts as boxed.
    if (!IsRecordType(expr ? expr->Typ() : nullptr)) WriteString(u".v");
}

// ---------------------------------------------------------------------------
// Comments

void TzodJSCodeGen::WriteSymbolVerbosity(TSymbol* symbol) {
    // The comments give original names and signatures, which an obfuscated
    // program must not carry.
    if (Verbosity == 0 || !symbol || HasOption(cgoObfuscation)) return;
    if (symbol->Name.empty()) {
        WriteStringLn(u"/// anonymous " + UnicodeString(symbol->ClassName()));
    } else if (auto* cls = As<TClassSymbol>(symbol)) {
        UnicodeString parent = cls->Parent ? cls->Parent->QualifiedName() : UnicodeString();
        WriteStringLn(u"/// " + cls->QualifiedName() + u" = class (" + parent + u")");
    } else if (symbol->Is<TRecordSymbol>()) {
        WriteStringLn(u"/// " + symbol->QualifiedName() + u" = record");
    } else if (auto* func = As<TFuncSymbol>(symbol)) {
        UnicodeString params = func->ParamsDescription();
        std::u16string p;
        for (size_t i = 0; i < params.view().size(); ++i) {
            // The parameter description may span several lines. The CR LF pairs are taken out
            // because a line break would end the /// comment and leave the rest of the signature
            // to be read as code.
            if (params[int32_t(i)] == u'\r' && i + 1 < params.view().size() && params[int32_t(i + 1)] == u'\n') {
                ++i;
                continue;
            }
            p += params[int32_t(i)];
        }
        UnicodeString line = u"/// " + FuncKindToString(func->Kind) + u" " + func->QualifiedName() + UnicodeString(p);
        if (func->Typ) line += u" : " + func->Typ->QualifiedName();
        WriteStringLn(line);
    } else if (symbol->Is<TEnumerationSymbol>()) {
        WriteStringLn(u"/// " + symbol->QualifiedName() + u" enumeration");
    } else {
        // Symbols of other kinds get neither a heading nor the position line below.
        return;
    }
    if (TzodSymbolDictionary* dict = SymbolDictionary()) {
        // The place of the implementation is preferred, since that is where the body stands; a
        // symbol without one falls back to its declaration, and without a dictionary no position
        // is written.
        TSymbolPosition* pos = dict->FindSymbolUsage(symbol, suImplementation);
        if (!pos) pos = dict->FindSymbolUsage(symbol, suDeclaration);
        if (pos) WriteStringLn(u"/// " + pos->ScriptPos.PositionText());
    }
}

} // namespace zod
