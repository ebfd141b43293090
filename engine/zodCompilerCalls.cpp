// Calls: the argument list, overload resolution, function references,
// default arguments and the argument checks; the overload-conflict checks of
// declarations; variable access factories and member lookup.
#include <algorithm>

#include "zodCompiler.h"
#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Reading calls

RefPtr<TTypedExpr> TzodCompiler::ReadFuncCall(TFuncSymbol* func, const TScriptPos& pos, RefPtr<TTypedExpr> funcValue,
                                              TFuncSymbolList* candidates, TTypeSymbol* expected) {
    TzodProgram* prog = CurrentProg;
    // A function declared external gets its body bound on first use.
    if (func->IsExternal() && !func->Executable && !MagicFunctionOf(func))
        func->Executable = MakeRef<TExternalFuncHandler>();

    RefPtr<TFuncExprBase> call;
    // A function value takes precedence, so a call through a variable is never replaced by the
    // magic or plain form of its symbol.
    if (funcValue) {
        call = MakeRef<TFuncPtrExpr>(prog, pos, std::move(funcValue));
    } else if (MagicFunctionOf(func)) {
        call = CreateMagicFuncExpr(prog, pos, func);
    } else {
        // The error does not end reading: a plain call is still built so that its arguments are
        // consumed.
        if (func->IsType()) Msgs->AddError(pos, u"Function expected");
        call = MakeRef<TFuncSimpleExpr>(prog, pos, func);
    }
    // A result wider than one slot needs a place in the frame before the call is completed. The
    // test on ResultFrameAddr avoids reserving a second one.
    if (call->Typ() && call->Typ()->Size > 1 && call->ResultFrameAddr < 0) call->SetResultAddr(prog, nullptr, -1);

    RefPtr<TTypedExpr> result = CompleteFuncCall(std::move(call), expected, candidates);
    // Optimizing has to wait until the overload is settled and the arguments are converted,
    // because both can still change the expression.
    if (OptimizationAllowed()) result = TProgramExpr::OptimizeToTypedExpr(std::move(result), prog, CompilerExecution.get(), pos);
    return result;
}

// Gathers every function of that name in scope at the same nesting level as func, without
// duplicates, and leaves the choice to ResolveOverload. Function types are left out because they
// cannot be called by name.
RefPtr<TTypedExpr> TzodCompiler::ReadOverloadedFuncCall(TFuncSymbol* func, const TScriptPos& pos, TSymbolTable* table,
                                                        TTypeSymbol* expected, RefPtr<TTypedExpr> funcValue) {
    TFuncSymbolList candidates;
    int16_t level = func->Level();
    table->EnumerateSymbolsOfNameInScope(func->Name, [&](TSymbol* s) {
        TFuncSymbol* f = s->AsFuncSymbol();
        if (f && !f->IsType() && f->Level() == level &&
            std::find(candidates.begin(), candidates.end(), f) == candidates.end())
            candidates.push_back(f);
        // Returning false keeps the enumeration going through the remaining symbols.
        return false;
    });
    // The scope walk may not reach func itself. It is put in front so that the list is never
    // empty.
    if (std::find(candidates.begin(), candidates.end(), func) == candidates.end()) candidates.insert(candidates.begin(), func);
    return ReadFuncCall(func, pos, std::move(funcValue), &candidates, expected);
}

void TzodCompiler::CheckLocalDelegate(TFuncExprBase* call) {
    // Only functions nested at level 2 or deeper are affected, and only when closures are not
    // allowed. The error is recorded and the caller still builds the reference.
    if (call->FuncSym && call->FuncSym->Level() > 1 && !HasOption(coAllowClosures))
        Msgs->AddError(call->ScriptPos(), u"Local procedure/function cannot be used as delegate");
}

RefPtr<TTypedExpr> TzodCompiler::CompleteFuncCall(RefPtr<TFuncExprBase> call, TTypeSymbol* expected,
                                                  TFuncSymbolList* candidates) {
    TzodProgram* prog = CurrentProg;
    // An opening parenthesis always means a call. Without one, the name can be either a function
    // reference or a call without written arguments, and the expected type decides below.
    if (Tokenizer->CurrentIs(ttBLEFT)) {
        TArgPositions positions;
        ReadCallArguments(call.get(), positions, candidates);
        // The choice waits until all arguments are read, since it depends on their types. On
        // failure the error is already reported, and the call goes back unchecked to avoid
        // follow-up errors about a function nobody chose.
        if (candidates && !ResolveOverload(call, *candidates, nullptr, &positions)) return call;
        TypeCheckArguments(call.get(), &positions);
        // The warning comes after resolution, so it concerns the overload actually called.
        WarnDeprecatedCall(call.get());
        return call;
    }

    TTypeSymbol* expectedType = TTypeSymbol::SafeUnAliasedType(expected);
    TFuncSymbol* expectedFunc = TSymbol::SafeAsFuncSymbol(expectedType);
    bool makeRef = false;
    // When nil is the expected type, a function pointer is kept as a value instead of being
    // called. A dot after it cancels that, so the member access applies to the result of the call.
    if (expectedType && expectedType->IsExactly<TNilSymbol>() && zod::Is<TFuncPtrExpr>(call.get()) &&
        !Tokenizer->CurrentIs(ttDOT))
        makeRef = true;
    else if (expectedFunc && call->FuncSym && expectedFunc->IsCompatible(call->FuncSym))
        makeRef = true;

    if (!candidates) {
        if (makeRef) {
            CheckLocalDelegate(call.get());
            WarnDeprecatedCall(call.get());
            return MakeRef<TFuncRefExpr>(prog, std::move(call));
        }
        // With no written arguments this step fills in the defaults, or reports the ones that are
        // missing. Without positions, errors are placed at the call itself.
        TypeCheckArguments(call.get(), nullptr);
        WarnDeprecatedCall(call.get());
        return call;
    }

    // The makeRef flag plays no part here, because it was computed from the first function found
    // and another overload may be the one that fits. The parameters of the expected function type
    // select it instead. A call that already holds an argument, such as the object of an aliased
    // helper method, cannot become a reference this way.
    if (call->ArgCount() == 0 && expectedFunc) {
        if (!ResolveOverload(call, *candidates, expectedFunc, nullptr)) return call;
        CheckLocalDelegate(call.get());
        WarnDeprecatedCall(call.get());
        return MakeRef<TFuncRefExpr>(prog, std::move(call));
    }
    // Resolving with no written arguments picks an overload that has no parameters or only
    // defaulted ones.
    if (!ResolveOverload(call, *candidates, nullptr, nullptr)) return call;
    TypeCheckArguments(call.get(), nullptr);
    WarnDeprecatedCall(call.get());
    return call;
}

void TzodCompiler::ReadCallArguments(TFuncExprBase* call, TArgPositions& positions, TFuncSymbolList* candidates) {
    TAddArgTarget target = [call](RefPtr<TTypedExpr> arg) { call->AddArg(std::move(arg)); };
    // With several candidates the parameter to expect next depends on the arguments read so far.
    // The helper looks at call->Args, so each argument must be added through target before the
    // next parameter is asked for.
    if (candidates && candidates->size() > 1) {
        TFuncExprOverloadsHelper helper(&call->Args, candidates);
        ReadArguments(ttBLEFT, ttBRIGHT, [&helper] { return helper.NextParamSymbol(); }, target, positions);
    } else {
        ReadArguments(ttBLEFT, ttBRIGHT, [call] { return call->NextParamSymbol(); }, target, positions);
    }
}

void TzodCompiler::ReadArguments(TTokenType openToken, TTokenType closeToken, const TNextParamSource& source,
                                 const TAddArgTarget& target, TArgPositions& positions) {
    // A missing opening token is not an error: nothing is read and positions stays as it was. An
    // empty pair of brackets is consumed and also adds nothing.
    if (!Tokenizer->AcceptToken(openToken)) return;
    if (Tokenizer->AcceptToken(closeToken)) return;
    do {
        if (!Tokenizer->HasMoreTokens()) Stop(Tokenizer->TokenPos(), u"Expression expected");
        TScriptPos argPos = Tokenizer->TokenPos();
        // The parameter is fetched before the argument is read because its type guides the
        // reading. It may be nil, for surplus arguments or an undecided overload, and the argument
        // is then read without an expected type.
        TParamSymbol* param = source ? source() : nullptr;
        TTypeSymbol* paramType = param ? param->Typ : nullptr;
        bool byVar = zod::Is<TVarParamSymbol>(param);
        // A var parameter needs something that can be written to, so only a term is read. In "a +
        // b" the term ends after "a", and the plus sign then fails the check for the closing
        // token.
        RefPtr<TTypedExpr> arg = byVar ? ReadTerm(true, paramType) : ReadExpr(paramType);
        if (OptimizationAllowed())
            arg = TProgramExpr::OptimizeToTypedExpr(std::move(arg), CurrentProg, CompilerExecution.get(), argPos);
        // A function value passed where a value is expected is called.
        TTypeSymbol* argType = arg ? TTypeSymbol::SafeUnAliasedType(arg->Typ()) : nullptr;
        // This applies only when the parameter type is known and is not a function type itself.
        // With an unknown parameter type the function value is passed on as it is.
        if (paramType && !TSymbol::SafeAsFuncSymbol(TTypeSymbol::SafeUnAliasedType(paramType)) && argType &&
            argType->AsFuncSymbol())
            arg = ReadFuncCall(argType->AsFuncSymbol(), argPos, std::move(arg), nullptr, paramType);
        if (byVar) {
            if (auto* data = As<TDataExpr>(arg.get())) WarnForLoopVarAssignment(data, argPos);
        }
        target(std::move(arg));
        // The entry records whether the argument was read as a reference. ResolveOverload compares
        // that with the overload finally chosen to correct the recorded uses.
        positions.push_back({argPos, byVar});
    } while (Tokenizer->AcceptToken(ttCOMMA));
    if (!Tokenizer->AcceptToken(closeToken)) Stop(Tokenizer->TokenPos(), u"\")\" expected.");
}

// ---------------------------------------------------------------------------
// Method calls

namespace {
// A structured type as a value: its meta type holding the type.
RefPtr<TTypedExpr> ClassValue(TzodProgram* prog, TCompositeTypeSymbol* owner) {
    auto* typ = As<TStructuredTypeSymbol>(owner);
    // Owners without a meta symbol, helpers among them, must not get here: the constant takes its
    // type from that symbol.
    ZOD_ASSERT(typ && typ->MetaSymbol);
    return MakeRef<TConstExpr>(prog, Variant(int64_t(reinterpret_cast<intptr_t>(typ))), typ->MetaSymbol.get());
}
} // namespace

RefPtr<TFuncExprBase> TzodCompiler::CreateMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> object, uint8_t refKind,
                                                     const TScriptPos& pos, bool forceStatic) {
    TzodProgram* prog = CurrentProg;
    RefPtr<TFuncExprBase> call;
    if (auto* alias = As<TAliasMethodSymbol>(method); alias && alias->AliasedFunc) {
        // An alias stands for a plain function whose first parameter is the helped value, so
        // "x.Foo(2)" becomes a call of the aliased function with x and 2. The object must be added
        // before any written argument is read.
        TFuncSymbol* func = alias->AliasedFunc;
        call = MagicFunctionOf(func) ? CreateMagicFuncExpr(prog, pos, func)
                                     : RefPtr<TFuncExprBase>(MakeRef<TFuncSimpleExpr>(prog, pos, func));
        if (object) call->AddArg(std::move(object));
    } else {
        call = CreateMethodExpr(prog, method, std::move(object), static_cast<TRefKind>(refKind), pos, forceStatic);
    }
    if (call->Typ() && call->Typ()->Size > 1 && call->ResultFrameAddr < 0) call->SetResultAddr(prog, nullptr, -1);
    return call;
}

RefPtr<TTypedExpr> TzodCompiler::ReadSelfMethodCall(TMethodSymbol* method, const TScriptPos& pos, bool forceStatic,
                                                    TFuncSymbolList* candidates, TTypeSymbol* expected) {
    TMethodSymbol* context = CurrentProg->ContextMethodSymbol();
    RefPtr<TTypedExpr> object;
    // Class reference is the starting assumption. It changes only when a Self exists and its type
    // is not a meta type.
    TRefKind kind = rkClassOfRef;
    if (!context) {
        object = ClassValue(CurrentProg, method->StructSymbol);
        // With no method around the call there is no object to dispatch on, so the method's own
        // class is passed and the call is bound statically.
        forceStatic = true;
    } else if (method->IsStatic()) {
        // no object
    } else if (context->IsStatic()) {
        // The class passed is that of the calling method, not the one that declares the called
        // method. The two differ when the method is inherited.
        object = ClassValue(CurrentProg, context->StructSymbol);
    } else if (auto* self = context->SelfSym) {
        object = self->IsExactly<TConstParamSymbol>() ? RefPtr<TTypedExpr>(GetConstParamExpr(static_cast<TConstParamSymbol*>(self)))
                                                      : RefPtr<TTypedExpr>(GetParamExpr(self));
        // A Self of meta type means the calling method is a class method and Self already holds a
        // class, so the kind stays rkClassOfRef.
        if (!zod::Is<TStructuredTypeMetaSymbol>(TTypeSymbol::SafeUnAliasedType(self->Typ))) {
            kind = zod::Is<TInterfaceSymbol>(TTypeSymbol::SafeUnAliasedType(self->Typ)) ? rkIntfRef : rkObjRef;
        }
    }
    RefPtr<TFuncExprBase> call = CreateMethodCall(method, std::move(object), kind, pos, forceStatic);
    return CompleteFuncCall(std::move(call), expected, candidates);
}

RefPtr<TTypedExpr> TzodCompiler::ReadObjectMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> object,
                                                      TFuncSymbolList* candidates, TTypeSymbol* expected,
                                                      const TScriptPos& pos) {
    // Class methods keep the class reference kind even when called through an interface. Only
    // instance methods look at the type of the object.
    TRefKind kind = method->IsClassMethod() ? rkClassOfRef : rkObjRef;
    if (kind == rkObjRef && object && zod::Is<TInterfaceSymbol>(TTypeSymbol::SafeUnAliasedType(object->Typ())))
        kind = rkIntfRef;
    RefPtr<TFuncExprBase> call = CreateMethodCall(method, std::move(object), kind, pos, false);
    return CompleteFuncCall(std::move(call), expected, candidates);
}

RefPtr<TTypedExpr> TzodCompiler::ReadMetaMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> classValue,
                                                    TFuncSymbolList* candidates, TTypeSymbol* expected,
                                                    const TScriptPos& pos) {
    auto* cls = As<TClassSymbol>(method->StructSymbol);
    // Reading goes on after this error, so the constructor's arguments are still consumed and
    // checked.
    if (method->Kind == fkConstructor && cls && cls->IsStatic())
        Msgs->AddErrorFmt(pos, u"Class \"%s\" is static, instantiation not allowed", {cls->Name});
    RefPtr<TFuncExprBase> call = CreateMethodCall(method, std::move(classValue), rkClassOfRef, pos, false);
    return CompleteFuncCall(std::move(call), expected, candidates);
}

RefPtr<TTypedExpr> TzodCompiler::ReadOverloadedSelfMethodCall(TMethodSymbol* method, const TScriptPos& pos,
                                                              bool forceStatic, TTypeSymbol* expected) {
    TFuncSymbolList candidates;
    // The list must outlive the whole reading of the call, because it is passed down by pointer
    // and used again after the arguments are read.
    CollectMethodOverloads(method, candidates);
    return ReadSelfMethodCall(method, pos, forceStatic, &candidates, expected);
}

RefPtr<TTypedExpr> TzodCompiler::ReadOverloadedObjectMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> object,
                                                                TTypeSymbol* expected, const TScriptPos& pos) {
    TFuncSymbolList candidates;
    CollectMethodOverloads(method, candidates);
    return ReadObjectMethodCall(method, std::move(object), &candidates, expected, pos);
}

RefPtr<TTypedExpr> TzodCompiler::ReadOverloadedMetaMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> classValue,
                                                              TTypeSymbol* expected, const TScriptPos& pos) {
    TFuncSymbolList candidates;
    CollectMethodOverloads(method, candidates);
    // Only what a class value can call: constructors, lambdas and class
    // methods.
    for (size_t i = candidates.size(); i-- > 0;) {
        // Walking from the end keeps the indexes still to be visited valid when an entry is
        // erased.
        auto* m = As<TMethodSymbol>(candidates[i]);
        if (!m || !(m->Kind == fkConstructor || m->Kind == fkLambda || m->IsClassMethod()))
            candidates.erase(candidates.begin() + ptrdiff_t(i));
    }
    // This has to come before front() is called, which needs a non-empty list.
    if (candidates.empty()) Stop(pos, u"Class method or constructor expected");
    auto* first = static_cast<TMethodSymbol*>(candidates.front());
    // The method found by name may have been filtered out as an instance method. Its recorded use
    // at this position then moves to the method that replaces it, but only if a use was recorded
    // there.
    if (first != method) {
        if (HasOption(coSymbolDictionary) && SymbolDictionary) {
            TSymbolPositionList* uses = SymbolDictionary->FindSymbolPosList(method);
            if (uses && uses->IndexOfPosition(pos) >= 0) ReplaceSymbolUse(method, first, pos);
        }
    }
    return ReadMetaMethodCall(first, std::move(classValue), &candidates, expected, pos);
}

// ---------------------------------------------------------------------------
// Overloads

namespace {
bool IsClassOrInterface(TTypeSymbol* t) { return zod::Is<TClassSymbol>(t) || zod::Is<TInterfaceSymbol>(t); }

// The owner and each of its ancestors.
int32_t OwnerDepth(TMethodSymbol* m) {
    // A method of a root class gives 1 and one of its direct descendant 2. A method without an
    // owner gives 0.
    int32_t depth = 0;
    for (TCompositeTypeSymbol* c = m->StructSymbol; c; c = c->Parent) ++depth;
    return depth;
}

// Cost of passing an argument of type a to a parameter of type p; false
// when it cannot be passed at all.
bool ArgumentScore(TzodProgram* prog, TTypeSymbol* p, TTypeSymbol* a, int64_t& score) {
    // Lower is better and 0 is an exact match. The rules are tried from the most to the least
    // specific, and score is meaningful only when true is returned.
    if (!p || !a) return false;
    // A parameter of a type derived from the argument's is of its type but
    // cannot take it: only a passable argument matches exactly.
    if (p->IsOfType(a) && p->IsCompatible(a)) {
        score = 0;
        return true;
    }
    if (a->IsOfType(prog->TypVariant)) {
        if (!a->IsCompatible(p)) return false;
        // An integer parameter is the last resort for a Variant: between overloads taking Integer
        // and String the costs are 256 and 1, so String is chosen. A Variant parameter has already
        // matched with 0 above.
        score = p->IsOfType(prog->TypInteger) ? 256 : 1;
        return true;
    }
    TTypeSymbol* au = a->UnAliasedType();
    TTypeSymbol* pu = p->UnAliasedType();
    // A static array going to a dynamic array is judged by its elements and is settled within this
    // block, so it never reaches the general compatibility test below.
    if (auto* sa = As<TStaticArraySymbol>(au); sa && zod::Is<TDynamicArraySymbol>(pu)) {
        TTypeSymbol* ea = sa->Typ;
        TTypeSymbol* ep = pu->Typ;
        if (ea && ep && ea->IsOfType(ep)) {
            auto* sp = As<TStructuredTypeSymbol>(TTypeSymbol::SafeUnAliasedType(ep));
            auto* ca = As<TCompositeTypeSymbol>(TTypeSymbol::SafeUnAliasedType(ea));
            // For classes and interfaces the cost grows with the distance between the element
            // types, so the overload with the nearest ancestor is preferred. Other elements cost a
            // flat 1.
            score = sp && ca && IsClassOrInterface(sp) ? sp->NthParentOf(ca) : 1;
            return true;
        }
        // An empty array has no elements that could mismatch, so it fits any element type.
        if (sa->ElementCount == 0 || sa->IsEmptyArray()) {
            score = 1;
            return true;
        }
        // An array holding only nil can be passed as an array of objects or interfaces.
        if (zod::Is<TNilSymbol>(ea) && IsClassOrInterface(TTypeSymbol::SafeUnAliasedType(ep))) {
            score = 1;
            return true;
        }
        return false;
    }
    // An integer is let through to a float parameter whatever IsCompatible answers. Any other pair
    // must be compatible.
    if (!(p->IsOfType(prog->TypFloat) && a->IsOfType(prog->TypInteger)) && !p->IsCompatible(a)) return false;
    if (IsClassOrInterface(au)) {
        auto* sp = As<TStructuredTypeSymbol>(pu);
        // The number of generations between the two types is the cost, which makes the closest
        // ancestor win. The 256 puts parameters that are not structured types behind near
        // ancestors.
        score = sp ? sp->NthParentOf(static_cast<TCompositeTypeSymbol*>(au)) : 256;
        return true;
    }
    score = 1;
    return true;
}
} // namespace

// Picks the candidate with the lowest total cost and retargets the call to it. On failure the
// error is reported here and the call is left as it was, so callers only need to return it.
bool TzodCompiler::ResolveOverload(RefPtr<TFuncExprBase>& call, const TFuncSymbolList& candidates,
                                   TFuncSymbol* funcType, const TArgPositions* positions) {
    TzodProgram* prog = CurrentProg;
    std::vector<TTypeSymbol*> argTypes;
    if (funcType) {
        // When matching against a function type, its parameter types play the part of the
        // arguments, so references and calls are resolved by the same scoring.
        for (int32_t i = 0; i < funcType->ParamCount(); ++i) argTypes.push_back(funcType->GetParam(i)->Typ);
    } else {
        for (int32_t i = 0; i < call->ArgCount(); ++i) argTypes.push_back(call->GetArgType(i));
    }
    int32_t argCount = static_cast<int32_t>(argTypes.size());

    TFuncSymbol* best = nullptr;
    int64_t bestScore = 0;
    int32_t bestCount = 0;
    for (TFuncSymbol* cand : candidates) {
        if (cand->ParamCount() < argCount) continue;
        int64_t score = 0;
        bool rejected = false;
        for (int32_t j = 0; j < argCount && !rejected; ++j) {
            int64_t s = 0;
            if (!ArgumentScore(prog, cand->GetParamType(j), argTypes[size_t(j)], s)) rejected = true;
            else score += s;
        }
        // Parameters beyond the given arguments are acceptable only if each has a default value,
        // which TypeCheckArguments fills in later.
        for (int32_t j = argCount; j < cand->ParamCount() && !rejected; ++j)
            if (!zod::Is<TParamSymbolWithDefaultValue>(cand->GetParam(j))) rejected = true;
        if (rejected) continue;
        // The depth only breaks ties between equal argument costs. Cost 0 gives 65535 at depth 1
        // and 65533 at depth 3, so the method of the more derived class wins. Cost 1 at depth 3
        // gives 131069 and still loses to both.
        if (auto* m = As<TMethodSymbol>(cand)) score = (score + 1) * 65536 - OwnerDepth(m);
        if (!best || score < bestScore) {
            best = cand;
            bestScore = score;
            // A better candidate restarts the count, so earlier ties no longer matter: scores 2,
            // 2, 1 leave the third as the only best.
            bestCount = 1;
        } else if (score == bestScore) {
            ++bestCount;
        }
    }
    // A tie for the best score is treated like no match at all and gets the same message.
    if (!best || bestCount != 1) {
        Msgs->AddErrorFmt(call->ScriptPos(),
                          u"There is no overloaded version of \"%s\" that can be called with these arguments",
                          {call->FuncSym ? call->FuncSym->Name : UnicodeString()});
        return false;
    }
    // Calls to an alias were built on the aliased function, so the comparison and the retargeting
    // below must use that function too.
    if (auto* alias = As<TAliasMethodSymbol>(best); alias && alias->AliasedFunc) best = alias->AliasedFunc;
    if (call->FuncSym == best) return true;
    if (HasOption(coSymbolDictionary) && SymbolDictionary) {
        // The use is moved only if one was recorded at this position, so a call that was never
        // recorded does not enter the dictionary.
        TSymbolPositionList* uses = SymbolDictionary->FindSymbolPosList(call->FuncSym);
        if (uses && uses->IndexOfPosition(call->ScriptPos()) >= 0)
            ReplaceSymbolUse(call->FuncSym, best, call->ScriptPos());
        // An argument read as a value that now goes to a var parameter is
        // written, and the reverse; arguments beyond the old function's
        // parameters line up from the end.
        int32_t oldCount = call->FuncSym ? call->FuncSym->ParamCount() : 0;
        int32_t n = positions ? static_cast<int32_t>(positions->size()) : 0;
        for (int32_t j = 0; j < n; ++j) {
            // With one parameter in the old function, three arguments and four parameters in the
            // new one, argument 0 maps to 0, argument 1 to 4 - 2 = 2 and argument 2 to 4 - 1 = 3.
            int32_t k = j < oldCount ? j : best->ParamCount() - (n - j);
            if (k < 0 || k >= best->ParamCount()) continue;
            bool toVar = zod::Is<TVarParamSymbol>(best->GetParam(k));
            const TArgPosition& a = (*positions)[size_t(j)];
            if (toVar && !a.ReadAsReference) SymbolDictionary->ChangeUsageAt(a.Pos, suWrite, {});
            else if (!toVar && a.ReadAsReference) SymbolDictionary->ChangeUsageAt(a.Pos, {}, suWrite);
        }
    }
    // The caller's reference is replaced here, so raw pointers to the call taken before resolution
    // must not be used afterwards.
    call = call->Retarget(prog, best);
    return true;
}

// ---------------------------------------------------------------------------
// Argument checks

RefPtr<TTypedExpr> TzodCompiler::CreateDefaultArgument(TParamSymbolWithDefaultValue* param) {
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* t = param->Typ;
    TData data = param->DefaultValue;
    // Registered defaults are texts: they take the parameter's base type.
    if (t && t->Size == 1 && !data.empty()) {
        Variant& v = data[0];
        if (t->IsOfType(prog->TypInteger)) v = Variant(v.ToInt64());
        else if (t->IsOfType(prog->TypFloat)) v = Variant(v.ToDouble());
        else if (t->IsOfType(prog->TypBoolean)) v = Variant(v.ToBoolean());
        else if (t->IsOfType(prog->TypString)) v = Variant(v.ToString());
    }
    return TConstExpr::CreateTypedData(prog, t, data, 0);
}

// Brings the argument list to the length of the parameter list, converts each value argument,
// checks the types, and finishes with the call's own compile-time check and initialization. It
// must run after overload resolution, since all of this depends on the final function. A call
// without a function symbol is left alone.
void TzodCompiler::TypeCheckArguments(TFuncExprBase* call, const TArgPositions* positions) {
    TFuncSymbol* func = call->FuncSym;
    if (!func) return;
    int32_t paramCount = func->ParamCount();
    bool tooMany = false, moreNeeded = false;
    // Surplus arguments are removed from the end so that the remaining indexes still match their
    // parameters. The list holds plain pointers here, so each one is freed before its slot is
    // deleted. The error is only noted and given later.
    while (call->ArgCount() > paramCount) {
        int32_t last = call->ArgCount() - 1;
        TRefCountedObject::Free(call->Args[last]);
        call->Args.Delete(last);
        tooMany = true;
    }
    for (int32_t i = call->ArgCount(); i < paramCount; ++i) {
        auto* withDefault = As<TParamSymbolWithDefaultValue>(func->GetParam(i));
        if (!withDefault) {
            // Filling ends at the first parameter without a default, because a later default would
            // land in the wrong position.
            moreNeeded = true;
            break;
        }
        call->AddArg(CreateDefaultArgument(withDefault));
    }

    // The count taken here tells later whether the type checks reported anything.
    int32_t errors = Msgs->ErrorCount();
    auto* method = As<TMethodSymbol>(func);
    bool recordInstanceMethod = method && !method->IsClassMethod() && zod::Is<TRecordSymbol>(method->StructSymbol);
    for (int32_t i = 0; i < call->ArgCount() && i < paramCount; ++i) {
        TParamSymbol* param = func->GetParam(i);
        TTypeSymbol* paramType = param->Typ;
        TScriptPos pos = positions && size_t(i) < positions->size() ? (*positions)[size_t(i)].Pos : call->ScriptPos();
        bool byVar = zod::Is<TVarParamSymbol>(param);
        if (auto* arrayConst = As<TArrayConstantExpr>(call->Arg(i))) {
            auto* arrayType = As<TArraySymbol>(TTypeSymbol::SafeUnAliasedType(paramType));
            // An array literal takes its element type from the parameter, and this has to happen
            // before the conversion looks at its type.
            arrayConst->Prepare(CurrentProg, arrayType ? arrayType->Typ : nullptr);
        }
        if (!byVar && call->Arg(i)) {
            // The checks below report what does not convert.
            RefPtr<TTypedExpr> arg = RefPtr<TTypedExpr>::Adopt(call->Arg(i));
            // The slot's reference was taken over by arg, so the slot is emptied before the
            // conversion, which may return a different expression. Otherwise two owners would hold
            // one reference. The result is then detached back into the slot. Var arguments skip
            // this, since a converted copy could not be written back.
            call->Args.SetExpr(i, nullptr);
            arg = TConvExpr::ConvertToType(CurrentProg, pos, CompilerExecution.get(), UnicodeString(), std::move(arg),
                                           paramType);
            call->Args.SetExpr(i, arg.detach());
        }
        // The argument is fetched again because the conversion may have replaced it.
        TTypedExpr* arg = call->Arg(i);
        TTypeSymbol* argType = arg ? arg->Typ() : nullptr;
        if (!argType) {
            Msgs->AddErrorFmt(pos, u"Argument %d expects type \"%s\"", {i, TSymbol::SafeGetCaption(paramType)});
        } else if (!paramType || !paramType->IsCompatible(argType)) {
            Msgs->AddErrorFmt(pos, u"Argument %d expects type \"%s\" instead of \"%s\"",
                              {i, TSymbol::SafeGetCaption(paramType), TSymbol::SafeGetCaption(argType)});
        } else if (byVar) {
            // The first argument of an instance method of a record is exempt from the variable and
            // writability tests below, though its type is still checked.
            bool recordSelf = i == 0 && recordInstanceMethod;
            auto* data = As<TDataExpr>(arg);
            // Compatibility is not enough for a var parameter: no conversion is made, so the
            // parameter's type must be of the argument's type.
            if (!paramType->IsOfType(argType)) {
                Msgs->AddErrorFmt(pos, u"Argument %d expects type \"%s\" instead of \"%s\"",
                                  {i, TSymbol::SafeGetCaption(paramType), TSymbol::SafeGetCaption(argType)});
            } else if (data && !zod::Is<TVarExpr>(data) && !zod::Is<TRecordSymbol>(argType->UnAliasedType()) &&
                       HasOption(coVariablesAsVarOnly) && !recordSelf) {
                Msgs->AddError(pos, u"Only a variable can be be passed as Var-parameter");
            } else if (!(data && data->IsWritable()) && !recordSelf) {
                Msgs->AddErrorFmt(pos, u"Argument %d (%s) cannot be passed as Var-parameter", {i, param->Name});
            }
        }
    }
    // A wrong argument count is reported only when no argument had an error of its own, which
    // keeps one mistake from producing two messages.
    if (Msgs->ErrorCount() == errors) {
        if (tooMany) Msgs->AddError(call->ScriptPos(), u"Too many arguments");
        else if (moreNeeded) Msgs->AddError(call->ScriptPos(), u"More arguments expected");
    }
    call->CompileTimeCheck(CurrentProg);
    call->Initialize(CurrentProg);
}

// ---------------------------------------------------------------------------
// Declaration support

void TzodCompiler::CollectMethodOverloads(TMethodSymbol* method, TFuncSymbolList& list) {
    // Methods are gathered from the owner up to its ancestors. The order matters: a parent's
    // method is skipped when the list already holds a child method of it, so overrides must come
    // first.
    TCompositeTypeSymbol* owner = method->StructSymbol;
    if (!owner) return;
    // The limit is the owner's, also for its ancestors.
    TzodVisibility minVisibility = owner->Members->VisibilityFromScope(GetCurrentStructure());
    TMethodSymbol* last = nullptr;
    for (TCompositeTypeSymbol* t = owner; t; t = t->Parent) {
        t->Members->EnumerateLocalSymbolsOfName(method->Name, [&](TSymbol* s) {
            auto* m = As<TMethodSymbol>(s);
            if (!m || !m->IsVisibleFor(minVisibility)) return false;
            if (!list.ContainsChildMethodOf(m)) list.push_back(m);
            last = m;
            return false;
        });
        // The variable last survives from one level to the next, so a class that declares no
        // method of this name does not end the walk. It ends at once if the owner itself has none,
        // or once the last visible method found is not marked as overloaded.
        if (!last || !last->IsOverloaded()) break;
    }
}

// Only functions at the same nesting level can conflict, so a nested function may reuse an outer
// name. The first one that is not a valid overload of func ends the search with true.
bool TzodCompiler::HasConflictingOverload(TSymbolTable* table, TFuncSymbol* func) {
    return table->EnumerateLocalSymbolsOfName(func->Name, [func](TSymbol* s) {
        TFuncSymbol* f = s->AsFuncSymbol();
        return f && f != func && f->Level() == func->Level() && !f->IsValidOverloadOf(func);
    });
}

bool TzodCompiler::HasConflictingMethodOverload(TMethodSymbol* method) {
    // Without an owner there is no member table to search, so there can be no conflict.
    if (!method->StructSymbol) return false;
    return method->StructSymbol->Members->EnumerateLocalSymbolsOfName(method->Name, [method](TSymbol* s) {
        auto* m = As<TMethodSymbol>(s);
        return m && m != method && !m->IsValidOverloadOf(method);
    });
}

TFuncSymbol* TzodCompiler::FindPerfectForwardMatch(TFuncSymbol* func) {
    TPerfectMatchEnumerator e;
    e.Candidate = func;
    CurrentProg->Table()->EnumerateSymbolsOfNameInScope(func->Name, [&e](TSymbol* s) { return e.Callback(s); });
    return e.Found;
}

TMethodSymbol* TzodCompiler::FindImplementedMethod(TMethodSymbol* method, bool searchParents) {
    // Searches for the declaration with the same signature, first in the method's own structure.
    // Parents follow only if searchParents is set and the current level has a method of this name
    // that is overloaded. Here last starts afresh at each level, so a level without the name ends
    // the search, unlike in CollectMethodOverloads.
    for (TCompositeTypeSymbol* t = method->StructSymbol; t; t = t->Parent) {
        TMethodSymbol* found = nullptr;
        TMethodSymbol* last = nullptr;
        t->Members->EnumerateLocalSymbolsOfName(method->Name, [&](TSymbol* s) {
            auto* m = As<TMethodSymbol>(s);
            if (!m) return false;
            last = m;
            if (method->IsSameOverloadOf(m)) {
                found = m;
                return true;
            }
            return false;
        });
        if (found) return found;
        if (!searchParents || !last || !last->IsOverloaded()) break;
    }
    return nullptr;
}

TTypeSymbol* TzodCompiler::ReadFuncResultType(TFuncKind kind) {
    // A type after the colon is read and returned even for kinds that may not have one, so the
    // tokens are consumed and only an error is added.
    if (Tokenizer->AcceptToken(ttCOLON)) {
        TScriptPos pos = Tokenizer->TokenPos();
        TTypeSymbol* t = ReadType({}, tcResult);
        if (kind == fkProcedure || kind == fkConstructor || kind == fkDestructor)
            Msgs->AddError(pos, u"No result type expected");
        return t;
    }
    // A function without a type goes on as returning Variant, so its result type is never nil. The
    // remaining kinds get nil and no message.
    if (kind == fkFunction) {
        Msgs->AddError(Tokenizer->TokenPos(), u"Function type expected");
        return CurrentProg->TypVariant;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Variable access and members

RefPtr<TTypedExpr> TzodCompiler::GetLazyParamExpr(TLazyParamSymbol* param) {
    return MakeRef<TLazyParamExpr>(CurrentProg, param);
}

RefPtr<TVarExpr> TzodCompiler::GetVarParamExpr(TVarParamSymbol* param) {
    // A parameter of an enclosing function lies in another frame and needs the parent form of the
    // expression. The same rule holds for constant parameters below.
    if (param->Level == CurrentProg->GetLevel()) return MakeRef<TVarParamExpr>(CurrentProg, param);
    return MakeRef<TVarParamParentExpr>(CurrentProg, param);
}

RefPtr<TVarExpr> TzodCompiler::GetConstParamExpr(TConstParamSymbol* param) {
    if (param->Level == CurrentProg->GetLevel()) return MakeRef<TConstParamExpr>(CurrentProg, param);
    return MakeRef<TConstParamParentExpr>(CurrentProg, param);
}

RefPtr<TTypedExpr> TzodCompiler::GetParamExpr(TDataSymbol* param) {
    // The tests are for the exact class, so a class derived from one of these kinds falls through
    // to the plain variable access at the end.
    if (param->IsExactly<TConstParamSymbol>()) return GetConstParamExpr(static_cast<TConstParamSymbol*>(param));
    if (param->IsExactly<TVarParamSymbol>()) return GetVarParamExpr(static_cast<TVarParamSymbol*>(param));
    if (param->IsExactly<TLazyParamSymbol>()) return GetLazyParamExpr(static_cast<TLazyParamSymbol*>(param));
    // Self, plain parameters and parameters with a default value.
    ZOD_ASSERT(param->Is<TParamSymbol>() || param->Is<TSelfSymbol>());
    return GetVarExpr(param);
}

TCompositeTypeSymbol* TzodCompiler::GetCurrentStructure() {
    // The structure being declared comes before the owner of the method being compiled. Nil means
    // the code is outside any structure, and visibility is then judged from there.
    if (CurrentStructure) return CurrentStructure;
    if (TMethodSymbol* m = CurrentProg ? CurrentProg->ContextMethodSymbol() : nullptr) return m->StructSymbol;
    return nullptr;
}

TSymbol* TzodCompiler::FindMemberSymbol(TCompositeTypeSymbol* structure, const UnicodeString& name,
                                        const TScriptPos& pos) {
    TMembersSymbolTable* members = structure->Members.get();
    // The first lookup respects visibility. The second asks with cvMagic to find out whether the
    // name exists but is hidden. A hidden member is reported and still returned, so reading can go
    // on, while nil means there is no such member and no error has been given.
    if (TSymbol* s = members->FindSymbolFromScope(name, GetCurrentStructure())) return s;
    TSymbol* s = members->FindSymbol(name, cvMagic);
    if (s) Msgs->AddErrorFmt(pos, u"Member symbol \"%s\" is not visible from this scope", {name});
    return s;
}

} // namespace zod
