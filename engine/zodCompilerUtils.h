// Builders shared by the compiler and the run time: the call node of a
// resolved function or method, Integer-to-Float widening of an argument,
// helper aliases of registered functions, the late-decided error of an
// abstract-class construction, and a search of an expression tree for a node
// class.
#pragma once

#include <cstdint>

#include "zodExprs.h"

namespace zod {

// How the object expression of a method call refers to its object.
enum TRefKind : uint8_t { rkObjRef, rkIntfRef, rkClassOfRef };

// The call node a method call gets, decided from the method's owner and
// kind. The node takes the object expression, except where noted.
enum TMethodExprKind : uint8_t {
    mekMagic,                    // the magic function's own node; object dropped
    mekFuncSimple,               // a plain call; object dropped
    mekRecordMethod,             // object as first argument
    mekHelperMethod,             // object (when there is one) as first argument
    mekMethodInterface,
    mekMethodInterfaceAnonymous,
    mekConstructorVirtualObj,
    mekConstructorStaticObj,
    mekConstructorVirtual,
    mekConstructorStaticDefault,
    mekConstructorStatic,
    mekDestructorVirtual,
    mekDestructorStatic,
    mekClassMethodVirtual,
    mekClassMethodStatic,
    mekMethodVirtual,
    mekMethodStatic,
};

// Runs the checks of a method call (their errors and warnings go to the
// program's compile messages) and answers the node it gets. A method whose
// owner or kind no call can have is an assertion failure.
TMethodExprKind SelectMethodExpr(TzodProgram* prog, TMethodSymbol* meth, TTypedExpr* expr, TRefKind refKind,
                                 const TScriptPos& pos, bool forceStatic);

// The call node of meth on expr (taken over: the node keeps it or it is
// released).
RefPtr<TFuncExprBase> CreateMethodExpr(TzodProgram* prog, TMethodSymbol* meth, RefPtr<TTypedExpr> expr,
                                       TRefKind refKind, const TScriptPos& pos, bool forceStatic);
// A call of func at the null position: on scriptObj (typed classSym, else
// its own class), on classSym, or, for a method, on its owner type. Made at
// run time (function values, destructors, host calls), so it reports nothing.
RefPtr<TFuncExprBase> CreateBoundFuncExpr(TzodProgram* prog, TFuncSymbol* func, IScriptObj* scriptObj,
                                          bool forceStatic, TCompositeTypeSymbol* classSym);
// A method call on a constant interface, at the null position.
RefPtr<TFuncExprBase> CreateBoundInterfaceMethodExpr(TzodProgram* prog, TMethodSymbol* meth,
                                                     IScriptObjInterface* intf);

// An error naming the captions of two types, in that order ("void" for an
// absent type).
void ReportIncompatibleTypes(TzodProgram* prog, const TScriptPos& pos, const UnicodeString& fmt, TTypeSymbol* first,
                             TTypeSymbol* second);

// expr widened to a Float target (an integer constant becomes a float
// constant); any other mismatch reports errorFmt with the target's and the
// expression's types.
RefPtr<TTypedExpr> CreateIntToFloatConvOrError(TzodProgram* prog, RefPtr<TTypedExpr> expr, TTypeSymbol* targetType,
                                               const UnicodeString& errorFmt, const TScriptPos& pos);

// Lets func be called as a method named aliasName of the type of its first
// parameter: an alias method in the table's unnamed helper of that type
// (created when missing).
void RegisterHelperAlias(const UnicodeString& aliasName, TSymbolTable* table, TFuncSymbol* func,
                         const TScriptPos& pos);

// An error of a call on an abstract class that counts only when the class is
// still abstract at the end of the compilation.
class TCheckAbstractClassConstruction : public TErrorMessage {
    ZOD_CLASS(TCheckAbstractClassConstruction, TErrorMessage)
public:
    TCheckAbstractClassConstruction(TzodMessageList* owner, TClassSymbol* classSym, const TScriptPos& pos,
                                    const UnicodeString& text);
    static TCheckAbstractClassConstruction* Create(TzodMessageList& msgs, TClassSymbol* classSym,
                                                   const TScriptPos& pos, const UnicodeString& text);
    bool IsValid() const override;

    TClassSymbol* ClassSym; // not owned
};

class IRecursiveHasSubExprClass : public virtual IInterface {
public:
    // True when a node below expr is of the class or a descendant.
    virtual bool HasSubExprClass(TExprBase* expr) = 0;

protected:
    ~IRecursiveHasSubExprClass() override = default;
};

class TRecursiveHasSubExprClass : public TInterfacedSelfObject, public virtual IRecursiveHasSubExprClass {
    ZOD_CLASS(TRecursiveHasSubExprClass, TInterfacedSelfObject)
public:
    explicit TRecursiveHasSubExprClass(TClass exprClass) : ExprClass(exprClass) {}
    bool HasSubExprClass(TExprBase* expr) override;

    TClass ExprClass;
};

} // namespace zod
