/*
 * Turns a resolved function or method into its call node. The public builders for methods meet in
 * one internal builder, which asks the selector for a node kind by the method's owner, with
 * methods of classes going through a further choice by kind and binding, and then creates the
 * matching node. The compile-time entries hand over the program's compile messages, while the
 * bound entries hand over none, which silences the checks without changing the choice. The
 * abstract-class message is created during that choice, but whether it counts is worked out from
 * the class only when it is asked.
 */
#include "zodCompilerUtils.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodFunctions.h"
#include "zodMethodExprs.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

// Either flag is enough. A null class counts as not abstract, so callers can pass the result of a
// lookup directly.
bool CountsAsAbstract(const TClassSymbol* cls) { return cls && (cls->IsAbstract() || cls->IsExplicitAbstract()); }

// False for a program that is not a procedure and for a procedure without a function symbol, so a
// constructor call on an instance draws the warning there.
bool CompilingConstructorBody(TzodProgram* prog) {
    auto* proc = As<TzodProcedure>(prog);
    return proc && proc->Func && proc->Func->Kind == fkConstructor;
}

// The root class's parameterless "Create".
TMethodSymbol* DefaultConstructor(TzodProgram* prog) {
    // With no root class or no members the answer is null, which equals no method, so static
    // constructors then get the general mekConstructorStatic.
    if (!prog->TypTObject || !prog->TypTObject->Members) return nullptr;
    return As<TMethodSymbol>(prog->TypTObject->Members->FindLocal(u"Create"));
}

// msgs nil: the node is built at run time, where the program's messages are
// read-only and the checks have been made when the call was compiled.
TMethodExprKind SelectClassMethodExpr(TzodProgram* prog, TzodCompileMessageList* msgs, TMethodSymbol* meth,
                                      TClassSymbol* cls, TTypedExpr* expr, TRefKind refKind, const TScriptPos& pos,
                                      bool forceStatic) {
    // Comes before every check: a static method takes no object, so neither an abstract nor a
    // static class draws a message here.
    if (meth->IsStatic()) return mekFuncSimple;
    // forceStatic binds to exactly this method even when it is virtual: a virtual destructor then
    // gives mekDestructorStatic instead of mekDestructorVirtual.
    bool isVirtual = meth->IsVirtual() && !forceStatic;
    // Only a constant class reference tells which class is meant; a variable may hold a concrete
    // descendant at run time. A constructor is reported even when it is not abstract itself, other
    // methods only when they are.
    if (msgs && expr && expr->IsConstant()) {
        if (auto* meta = As<TClassOfSymbol>(expr->Typ()); meta && CountsAsAbstract(meta->TypClassSymbol())) {
            if (meth->Kind == fkConstructor)
                TCheckAbstractClassConstruction::Create(*msgs, meta->TypClassSymbol(), pos,
                                                        u"Trying to create an instance of an abstract class");
            else if (meth->IsAbstract())
                TCheckAbstractClassConstruction::Create(*msgs, meta->TypClassSymbol(), pos,
                                                        u"Trying to use an abstract class");
        }
    }
    // Class methods stay callable on a static class. Selection goes on after the error, so the
    // caller still gets a kind.
    if (msgs && !meth->IsClassMethod() && cls->IsStatic())
        msgs->AddErrorFmt(pos, u"Class \"%s\" is static, instantiation not allowed", {cls->Name});

    switch (meth->Kind) {
    case fkConstructor:
        // An existing instance takes the Obj kinds, and the root class's default constructor gets
        // no special kind here. The warning does not alter the result.
        if (refKind == rkObjRef || refKind == rkIntfRef) {
            if (msgs && !CompilingConstructorBody(prog))
                msgs->AddWarning(pos, u"Constructor invoked on instance outside of constructor");
            return isVirtual ? mekConstructorVirtualObj : mekConstructorStaticObj;
        }
        // Virtual binding is tested first, so the default kind is reached only by a static call.
        // The comparison is by symbol, so a descendant's own "Create" does not match.
        if (isVirtual) return mekConstructorVirtual;
        return meth == DefaultConstructor(prog) ? mekConstructorStaticDefault : mekConstructorStatic;
    case fkDestructor:
        if (msgs && refKind == rkClassOfRef) msgs->AddError(pos, u"Destructor can only be invoked on instance");
        return isVirtual ? mekDestructorVirtual : mekDestructorStatic;
    case fkFunction:
    case fkProcedure:
    case fkMethod:
    case fkLambda:
        // Class methods accept an object as well as a class reference, so they leave before the
        // two reference checks below.
        if (meth->IsClassMethod()) return isVirtual ? mekClassMethodVirtual : mekClassMethodStatic;
        // At most one of these errors is given. The second catches an expression typed as a class
        // reference although refKind says otherwise.
        if (msgs && refKind == rkClassOfRef)
            msgs->AddError(pos, u"Class method or constructor expected");
        else if (msgs && expr && zod::Is<TClassOfSymbol>(expr->Typ()))
            msgs->AddError(pos, u"Class method expected");
        return isVirtual ? mekMethodVirtual : mekMethodStatic;
    }
    ZOD_ASSERT(false && "method of an unknown kind");
    return mekMethodStatic;
}

// The constant a bound call is made on.
RefPtr<TTypedExpr> ClassRefConst(TzodProgram* prog, TStructuredTypeSymbol* typ) {
    // The metaclass symbol becomes the constant's type, so a type without one cannot be bound. The
    // value is the symbol's address as a plain integer, which keeps nothing alive: typ must
    // outlive the expression.
    ZOD_ASSERT(typ->MetaSymbol);
    return MakeRef<TConstExpr>(prog, Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(typ))),
                               typ->MetaSymbol.get());
}

TMethodExprKind SelectMethodExprReporting(TzodProgram* prog, TzodCompileMessageList* msgs, TMethodSymbol* meth,
                                          TTypedExpr* expr, TRefKind refKind, const TScriptPos& pos,
                                          bool forceStatic) {
    ZOD_ASSERT(prog && meth);
    // Magic methods come first because their node does not depend on the owner. Of the owners
    // below, only a class makes use of msgs, expr, refKind and forceStatic.
    if (zod::Is<TMagicMethodSymbol>(meth)) {
        ZOD_ASSERT(zod::Is<TMagicStaticMethodSymbol>(meth) && "magic method that is not static");
        return mekMagic;
    }
    TCompositeTypeSymbol* owner = meth->StructSymbol;
    if (zod::Is<TInterfaceSymbol>(owner)) return meth->Name.empty() ? mekMethodInterfaceAnonymous : mekMethodInterface;
    if (zod::Is<TRecordSymbol>(owner)) return meth->IsClassMethod() ? mekFuncSimple : mekRecordMethod;
    if (auto* helper = As<THelperSymbol>(owner)) {
        // The unaliased type is tested, so an alias of a class is treated like the class. A class
        // method in a helper of Integer needs no object and becomes a plain call; a non-static one
        // in a helper of a class stays a helper call, so that the class reference can be passed.
        TTypeSymbol* helped = helper->UnaliasedHelpedType;
        bool structured = zod::Is<TStructuredTypeSymbol>(helped) || zod::Is<TStructuredTypeMetaSymbol>(helped);
        if (meth->IsClassMethod() && (zod::Is<TInterfaceSymbol>(helped) || meth->IsStatic() || !structured))
            return mekFuncSimple;
        return mekHelperMethod;
    }
    auto* cls = As<TClassSymbol>(owner);
    ZOD_ASSERT(cls && "method of an owner no call can have");
    return SelectClassMethodExpr(prog, msgs, meth, cls, expr, refKind, pos, forceStatic);
}

RefPtr<TFuncExprBase> CreateMethodExprReporting(TzodProgram* prog, TzodCompileMessageList* msgs, TMethodSymbol* meth,
                                                RefPtr<TTypedExpr> expr, TRefKind refKind, const TScriptPos& pos,
                                                bool forceStatic) {
    // Selection only borrows expr, so it must finish before a case below moves the expression into
    // the node.
    switch (SelectMethodExprReporting(prog, msgs, meth, expr.get(), refKind, pos, forceStatic)) {
    case mekMagic:
        return CreateMagicFuncExpr(prog, pos, meth);
    case mekFuncSimple:
        return MakeRef<TFuncSimpleExpr>(prog, pos, meth);
    case mekRecordMethod: {
        auto call = MakeRef<TRecordMethodExpr>(prog, pos, meth);
        // Added before the caller adds any declared argument, so the object takes the first place.
        if (expr) call->AddArg(std::move(expr));
        return call;
    }
    case mekHelperMethod: {
        auto call = MakeRef<THelperMethodExpr>(prog, pos, meth);
        // Without an object nothing is added, and the declared arguments start at the first place.
        if (expr) call->AddArg(std::move(expr));
        return call;
    }
    case mekMethodInterface: return MakeRef<TMethodInterfaceExpr>(prog, pos, meth, std::move(expr));
    case mekMethodInterfaceAnonymous: return MakeRef<TMethodInterfaceAnonymousExpr>(prog, pos, meth, std::move(expr));
    case mekConstructorVirtualObj: return MakeRef<TConstructorVirtualObjExpr>(prog, pos, meth, std::move(expr));
    case mekConstructorStaticObj: return MakeRef<TConstructorStaticObjExpr>(prog, pos, meth, std::move(expr));
    case mekConstructorVirtual: return MakeRef<TConstructorVirtualExpr>(prog, pos, meth, std::move(expr));
    case mekConstructorStaticDefault:
        return MakeRef<TConstructorStaticDefaultExpr>(prog, pos, meth, std::move(expr));
    case mekConstructorStatic: return MakeRef<TConstructorStaticExpr>(prog, pos, meth, std::move(expr));
    case mekDestructorVirtual: return MakeRef<TDestructorVirtualExpr>(prog, pos, meth, std::move(expr));
    case mekDestructorStatic: return MakeRef<TDestructorStaticExpr>(prog, pos, meth, std::move(expr));
    case mekClassMethodVirtual: return MakeRef<TClassMethodVirtualExpr>(prog, pos, meth, std::move(expr));
    case mekClassMethodStatic: return MakeRef<TClassMethodStaticExpr>(prog, pos, meth, std::move(expr));
    case mekMethodVirtual: return MakeRef<TMethodVirtualExpr>(prog, pos, meth, std::move(expr));
    case mekMethodStatic: return MakeRef<TMethodStaticExpr>(prog, pos, meth, std::move(expr));
    }
    ZOD_ASSERT(false && "method call of an unknown kind");
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Method calls

TMethodExprKind SelectMethodExpr(TzodProgram* prog, TMethodSymbol* meth, TTypedExpr* expr, TRefKind refKind,
                                 const TScriptPos& pos, bool forceStatic) {
    // The null test lets a null prog reach the selector's assertion instead of being dereferenced
    // here.
    return SelectMethodExprReporting(prog, prog ? prog->CompileMsgs : nullptr, meth, expr, refKind, pos, forceStatic);
}

// Runs the same checks as SelectMethodExpr, so calling both for one call makes the checks twice.
RefPtr<TFuncExprBase> CreateMethodExpr(TzodProgram* prog, TMethodSymbol* meth, RefPtr<TTypedExpr> expr,
                                       TRefKind refKind, const TScriptPos& pos, bool forceStatic) {
    return CreateMethodExprReporting(prog, prog ? prog->CompileMsgs : nullptr, meth, std::move(expr), refKind, pos,
                                     forceStatic);
}

RefPtr<TFuncExprBase> CreateBoundFuncExpr(TzodProgram* prog, TFuncSymbol* func, IScriptObj* scriptObj,
                                          bool forceStatic, TCompositeTypeSymbol* classSym) {
    auto* meth = As<TMethodSymbol>(func);
    if (!meth) {
        // For a function that is not a method, scriptObj, classSym and forceStatic play no part.
        if (MagicFunctionOf(func)) return CreateMagicFuncExpr(prog, NullScriptPos, func);
        return MakeRef<TFuncSimpleExpr>(prog, NullScriptPos, func);
    }
    RefPtr<TTypedExpr> expr;
    TRefKind refKind = rkClassOfRef;
    if (scriptObj) {
        // classSym wins over the object's own class, so the constant can be typed as an ancestor
        // while the value stays the same object.
        TTypeSymbol* typ = classSym ? static_cast<TTypeSymbol*>(classSym) : scriptObj->ClassSym();
        expr = TConstExpr::CreateTypedValue(prog, typ, Variant(static_cast<IInterface*>(scriptObj)));
        refKind = rkObjRef;
    } else {
        // This runs for static methods too, although their node drops the expression, so their
        // owner must also be a structured type with a metaclass symbol.
        auto* owner = As<TStructuredTypeSymbol>(classSym ? classSym : meth->StructSymbol);
        ZOD_ASSERT(owner && "bound method of an owner that is not a structured type");
        expr = ClassRefConst(prog, owner);
    }
    return CreateMethodExprReporting(prog, nullptr, meth, std::move(expr), refKind, NullScriptPos, forceStatic);
}

RefPtr<TFuncExprBase> CreateBoundInterfaceMethodExpr(TzodProgram* prog, TMethodSymbol* meth,
                                                     IScriptObjInterface* intf) {
    // The constant is typed as the interface that declares meth, whatever interface intf was
    // obtained as.
    RefPtr<TTypedExpr> expr =
        TConstExpr::CreateTypedValue(prog, meth->StructSymbol, Variant(static_cast<IInterface*>(intf)));
    return CreateMethodExprReporting(prog, nullptr, meth, std::move(expr), rkIntfRef, NullScriptPos, false);
}

// ---------------------------------------------------------------------------

void ReportIncompatibleTypes(TzodProgram* prog, const TScriptPos& pos, const UnicodeString& fmt, TTypeSymbol* first,
                             TTypeSymbol* second) {
    // Needs a program with compile messages, so it is usable only while compiling.
    prog->CompileMsgs->AddErrorFmt(pos, fmt, {TSymbol::SafeGetCaption(first), TSymbol::SafeGetCaption(second)});
}

RefPtr<TTypedExpr> CreateIntToFloatConvOrError(TzodProgram* prog, RefPtr<TTypedExpr> expr, TTypeSymbol* targetType,
                                               const UnicodeString& errorFmt, const TScriptPos& pos) {
    ZOD_ASSERT(expr);
    TTypeSymbol* typ = expr->Typ();
    // An Integer constant 3 becomes the Float constant 3.0, while an Integer variable is wrapped
    // in a conversion node. Everything else ends in the error, including a missing type and a
    // Float that already fits, so call this only once the types are known to differ.
    if (typ && typ->IsOfType(prog->TypInteger) && targetType && targetType->IsOfType(prog->TypFloat)) {
        if (auto* c = As<TConstIntExpr>(expr.get()))
            return TConstExpr::CreateFloatValue(prog, static_cast<double>(c->Value));
        return MakeRef<TConvIntToFloatExpr>(prog, pos, std::move(expr));
    }
    ReportIncompatibleTypes(prog, pos, errorFmt, targetType, typ);
    // The result is never null: the invalid node carries the target type, so compilation can go on
    // after the error.
    return MakeRef<TConvInvalidExpr>(prog, targetType, std::move(expr));
}

void RegisterHelperAlias(const UnicodeString& aliasName, TSymbolTable* table, TFuncSymbol* func,
                         const TScriptPos& pos) {
    ZOD_ASSERT(table && func && func->ParamCount() > 0);
    TTypeSymbol* typ = func->GetParamType(0);
    THelperSymbol* helper = nullptr;
    // Only an unnamed helper of exactly this type symbol is reused; named helpers are left alone,
    // and an alias of the type gets a helper of its own.
    for (int32_t i = 0, n = table->Count(); i < n && !helper; ++i) {
        auto* h = As<THelperSymbol>(table->GetSymbol(i));
        if (h && h->Name.empty() && h->HelpedType == typ) helper = h;
    }
    if (!helper) helper = table->AddNew<THelperSymbol>(UnicodeString(), typ, nullptr);

    auto alias = MakeRef<TAliasMethodSymbol>(aliasName, func->Kind, helper, cvPublic, false, int16_t(1));
    alias->SetIsStatic();
    alias->SetIsOverloaded(func->IsOverloaded());
    alias->SetType(func->Typ);
    // The first parameter is copied too, so an alias of a two-parameter function also has two.
    // Clones are used because func keeps its own parameters.
    for (int32_t i = 0, n = func->ParamCount(); i < n; ++i) alias->AddParam(func->GetParam(i)->Clone());
    alias->AliasedFunc = func;
    alias->DeclarationPosition = pos;
    alias->SetSourcePosition(pos);
    // The alias is filled in completely before this point, as detach gives its reference up to the
    // helper and leaves the local pointer empty.
    helper->AddMethod(alias.detach());
}

// ---------------------------------------------------------------------------

TCheckAbstractClassConstruction::TCheckAbstractClassConstruction(TzodMessageList* owner, TClassSymbol* classSym,
                                                                 const TScriptPos& pos, const UnicodeString& text)
    : TErrorMessage(owner, Format(u"Error: %s", {text}), pos), ClassSym(classSym) {}

TCheckAbstractClassConstruction* TCheckAbstractClassConstruction::Create(TzodMessageList& msgs,
                                                                         TClassSymbol* classSym,
                                                                         const TScriptPos& pos,
                                                                         const UnicodeString& text) {
    return msgs.NewMessage<TCheckAbstractClassConstruction>(classSym, pos, text);
}

bool TCheckAbstractClassConstruction::IsValid() const {
    // The class is looked at now, not when the message was made: one that was abstract at the call
    // but has since become concrete makes the message invalid. Before the list is completed the
    // answer is false. ClassSym must live as long as the message.
    return CountsAsAbstract(ClassSym) && Owner() && Owner()->State() == mlsCompleted;
}

bool TRecursiveHasSubExprClass::HasSubExprClass(TExprBase* expr) {
    // Setting abort ends the walk at the first match. The callback tests sub alone, so expr being
    // of the class itself does not count.
    return TExprBase::EnumerateSubExprsRecursive(expr, [this](TExprBase*, TExprBase* sub, bool& abort) {
        if (sub->InheritsFrom(ExprClass)) abort = true;
    });
}

} // namespace zod
