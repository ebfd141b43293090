// The JavaScript expression emitters, one class per kind of node (or family
// of nodes); the registrations decide which node classes each one serves.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "zodJSCodeGen.h"

namespace zod {

class TFuncExprBase;
class TStaticArrayExpr;
class TForExpr;
class TLoopExpr;
class TTypedExpr;

class TJSExprCodeGen : public TzodExprCodeGen {
    ZOD_CLASS(TJSExprCodeGen, TzodExprCodeGen)
public:
    static TzodJSCodeGen* JS(TzodCodeGen* codeGen) { return static_cast<TzodJSCodeGen*>(codeGen); }
    // The location argument of run-time checks: a string literal, empty
    // when source locations are off.
    static void WriteLocation(TzodCodeGen* codeGen, TExprBase* expr);
    // No parentheses for data accesses and constants.
    static void CompileOperand(TzodCodeGen* codeGen, TExprBase* expr);
};

// One argument of a call that generated code makes: an expression written
// without or with its parentheses or as a copied value, a text, the location
// of a node, or the default value of a type.
struct TJSArg {
    enum TKind : uint8_t { akNoWrap, akCompile, akValue, akText, akLocation, akDefault };
    TKind Kind;
    TExprBase* Expr = nullptr;
    UnicodeString Text;
    TTypeSymbol* Type = nullptr;
};
inline TJSArg ArgNoWrap(TExprBase* e) { return {TJSArg::akNoWrap, e, {}, nullptr}; }
inline TJSArg ArgCompile(TExprBase* e) { return {TJSArg::akCompile, e, {}, nullptr}; }
inline TJSArg ArgValue(TExprBase* e) { return {TJSArg::akValue, e, {}, nullptr}; }
inline TJSArg ArgText(const UnicodeString& text) { return {TJSArg::akText, nullptr, text, nullptr}; }
inline TJSArg ArgLocation(TExprBase* at) { return {TJSArg::akLocation, at, {}, nullptr}; }
inline TJSArg ArgDefault(TTypeSymbol* t) { return {TJSArg::akDefault, nullptr, {}, t}; }
// An expression, or the text when there is none.
inline TJSArg ArgNoWrapOr(TExprBase* e, const UnicodeString& text) { return e ? ArgNoWrap(e) : ArgText(text); }

// An instance check of an object that is a variable, or a field of one read
// without a check, written in place: "$Check" yields the object, failing on
// nil or destroyed, "$Live" only on destroyed. Engines compile it to a few
// compares, where a call spends the caller's inlining budget. False when the
// object is not of that kind or its class does not decide the mark; nothing
// is written then.
bool WriteInlineCheck(TzodCodeGen* codeGen, TTypedExpr* object, TExprBase* at, std::u16string_view base);

// A constant, a variable or a field read without a check: read again, it
// runs nothing and gives the same value.
bool RepeatableRead(TzodCodeGen* codeGen, TExprBase* expr);

// routine(arguments), the routine added to the dependencies.
void WriteJSCall(TzodCodeGen* codeGen, std::u16string_view routine, std::initializer_list<TJSArg> args);
// The same as a statement: ";" and a line end.
void WriteJSCallStatement(TzodCodeGen* codeGen, std::u16string_view routine, std::initializer_list<TJSArg> args);

// Statements that end themselves: the base wraps typed expressions only.
#define ZOD_JS_EMITTER(Name, Base)                                          \
    class Name : public Base {                                              \
        ZOD_CLASS(Name, Base)                                               \
    public:                                                                 \
        void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;       \
    }
#define ZOD_JS_EMITTER_NOWRAP(Name, Base)                                   \
    class Name : public Base {                                              \
        ZOD_CLASS(Name, Base)                                               \
    public:                                                                 \
        void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override; \
    }
#define ZOD_JS_EMITTER_BOTH(Name, Base)                                     \
    class Name : public Base {                                              \
        ZOD_CLASS(Name, Base)                                               \
    public:                                                                 \
        void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;       \
        void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override; \
    }

// --- blocks, variables, assignments, constants --------------------------------

ZOD_JS_EMITTER(TJSBlockInitExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSBlockExprBase, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSBlockExpr, TJSBlockExprBase);
ZOD_JS_EMITTER(TJSNoResultWrapperExpr, TJSExprCodeGen);
// A statement the compiler carries as a typed node: written as the statement.
ZOD_JS_EMITTER(TJSStatementAsTypedExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSVarExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSVarParamExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSLazyParamExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConstParamExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSRecordExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSFieldExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSDynamicRecordExpr, TJSExprCodeGen);

class TJSAssignExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSAssignExpr, TJSExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
    // The right-hand side alone.
    virtual void CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr);
};

#define ZOD_JS_ASSIGN_EMITTER(Name)                                        \
    class Name : public TJSAssignExpr {                                    \
        ZOD_CLASS(Name, TJSAssignExpr)                                     \
    public:                                                                \
        void CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) override; \
    }

class TJSAssignDataExpr : public TJSAssignExpr {
    ZOD_CLASS(TJSAssignDataExpr, TJSAssignExpr)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
    void CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) override;
};
ZOD_JS_ASSIGN_EMITTER(TJSAssignClassOfExpr);
ZOD_JS_ASSIGN_EMITTER(TJSAssignFuncExpr);
ZOD_JS_ASSIGN_EMITTER(TJSAssignConstToIntegerVarExpr);
ZOD_JS_ASSIGN_EMITTER(TJSAssignConstToFloatVarExpr);
ZOD_JS_ASSIGN_EMITTER(TJSAssignConstToBoolVarExpr);
ZOD_JS_ASSIGN_EMITTER(TJSAssignConstToStringVarExpr);
ZOD_JS_ASSIGN_EMITTER(TJSAssignNilToVarExpr);
ZOD_JS_ASSIGN_EMITTER(TJSAssignConstDataToVarExpr);
ZOD_JS_ASSIGN_EMITTER(TJAssignArrayConstantExpr);

ZOD_JS_EMITTER(TJSAppendConstStringVarExpr, TJSExprCodeGen);

class TJSCompoundExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSCompoundExpr, TJSExprCodeGen)
public:
    TJSCompoundExpr(const UnicodeString& op, const UnicodeString& checkedRoutine)
        : FOp(op), FCheckedRoutine(checkedRoutine) {}
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;

private:
    UnicodeString FOp, FCheckedRoutine;
};

class TJSIncDecVarFuncExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSIncDecVarFuncExpr, TJSExprCodeGen)
public:
    explicit TJSIncDecVarFuncExpr(char16_t sign) : FSign(sign) {}
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;

private:
    void Write(TzodCodeGen* codeGen, TExprBase* expr, bool wrap);
    char16_t FSign;
};
class TJSIncVarFuncExpr : public TJSIncDecVarFuncExpr {
    ZOD_CLASS(TJSIncVarFuncExpr, TJSIncDecVarFuncExpr)
public:
    TJSIncVarFuncExpr() : TJSIncDecVarFuncExpr(u'+') {}
};
class TJSDecVarFuncExpr : public TJSIncDecVarFuncExpr {
    ZOD_CLASS(TJSDecVarFuncExpr, TJSIncDecVarFuncExpr)
public:
    TJSDecVarFuncExpr() : TJSIncDecVarFuncExpr(u'-') {}
};

ZOD_JS_EMITTER(TJSSwapExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConstExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConstStringExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConstNumExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSConstIntExpr, TJSConstNumExpr);
ZOD_JS_EMITTER_NOWRAP(TJSConstFloatExpr, TJSConstNumExpr);
ZOD_JS_EMITTER(TJSConstBooleanExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConstArrayExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayConstantExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSResourceStringExpr, TJSExprCodeGen);

// --- calls ------------------------------------------------------------------------

class TMethodExpr;

class TJSFuncBaseExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSFuncBaseExpr, TJSExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
    virtual void CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase* expr, TFuncSymbol* func);
    virtual void CodeGenBeginParams(TzodCodeGen*, TFuncExprBase*) {}
    // "(" (or open), the leading arguments unless leading is false (a call
    // that wrote its receiver before the name), the arguments, ")".
    void WriteArguments(TzodCodeGen* codeGen, TFuncExprBase* expr, char16_t open = u'(', bool leading = true);
    // A call through the dispatch entry on the root class of the override chain.
    void WriteVirtualCall(TzodCodeGen* codeGen, TFuncExprBase* expr);
    bool WriteDestructorCall(TzodCodeGen* codeGen, TMethodExpr* call, bool virtualCall);

protected:
    bool FVirtualCall = false;
};

#define ZOD_JS_CALL_EMITTER(Name, Base)                                                             \
    class Name : public Base {                                                                      \
        ZOD_CLASS(Name, Base)                                                                       \
    public:                                                                                         \
        void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;                               \
        void CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) override;                \
    }

ZOD_JS_EMITTER(TJSRecordMethodExpr, TJSFuncBaseExpr);
ZOD_JS_EMITTER(TJSHelperMethodExpr, TJSFuncBaseExpr);
ZOD_JS_CALL_EMITTER(TJSMethodStaticExpr, TJSFuncBaseExpr);
ZOD_JS_CALL_EMITTER(TJSMethodVirtualExpr, TJSFuncBaseExpr);
ZOD_JS_CALL_EMITTER(TJSMethodInterfaceAnonymousExpr, TJSFuncBaseExpr);
ZOD_JS_CALL_EMITTER(TJSClassMethodStaticExpr, TJSFuncBaseExpr);
ZOD_JS_CALL_EMITTER(TJSClassMethodVirtualExpr, TJSFuncBaseExpr);
ZOD_JS_CALL_EMITTER(TJSConstructorStaticExpr, TJSFuncBaseExpr);
ZOD_JS_CALL_EMITTER(TJSConstructorVirtualExpr, TJSFuncBaseExpr);

class TJSMethodInterfaceExpr : public TJSFuncBaseExpr {
    ZOD_CLASS(TJSMethodInterfaceExpr, TJSFuncBaseExpr)
public:
    void CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase* expr, TFuncSymbol* func) override;
};
class TJSFuncPtrExpr : public TJSFuncBaseExpr {
    ZOD_CLASS(TJSFuncPtrExpr, TJSFuncBaseExpr)
public:
    void CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase* expr, TFuncSymbol* func) override;
};
ZOD_JS_EMITTER(TJSFuncRefExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSAnonymousFuncRefExpr, TJSExprCodeGen);
// A function, method or magic function as a value.
void WriteJSFunctionReference(TzodCodeGen* codeGen, TFuncExprBase* funcExpr);

// --- JavaScript values and raw JavaScript ----------------------------------------------

ZOD_JS_EMITTER(TJSConnectorCallExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConnectorReadExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConnectorWriteExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConnectorForInExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConnectorCastExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSRAWBlockExpr, TJSExprCodeGen);

// --- operators, conversions, type tests ---------------------------------------------

class TJSBinOpExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSBinOpExpr, TJSExprCodeGen)
public:
    TJSBinOpExpr(const UnicodeString& op, bool chained) : FOp(op), FChained(chained) {}
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;

protected:
    void WriteLeft(TzodCodeGen* codeGen, TExprBase* expr, TExprBase* left);
    void WriteRight(TzodCodeGen* codeGen, TExprBase* expr, TExprBase* right);
    UnicodeString FOp;
    bool FChained;
};
class TJSAddOpExpr : public TJSBinOpExpr {
    ZOD_CLASS(TJSAddOpExpr, TJSBinOpExpr)
public:
    TJSAddOpExpr() : TJSBinOpExpr(u"+", true) {}
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;
};
class TJSSubOpExpr : public TJSBinOpExpr {
    ZOD_CLASS(TJSSubOpExpr, TJSBinOpExpr)
public:
    TJSSubOpExpr() : TJSBinOpExpr(u"-", true) {}
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;
};
// Modulo: "%", or with range checks and a divisor that may be zero a call
// that fails as the interpreter does.
class TJSModExpr : public TJSBinOpExpr {
    ZOD_CLASS(TJSModExpr, TJSBinOpExpr)
public:
    TJSModExpr() : TJSBinOpExpr(u"%", false) {}
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;
};
ZOD_JS_EMITTER_NOWRAP(TJSDivExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSMultIntPow2Expr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSSqrExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSSarExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSShlExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSShrExpr, TJSExprCodeGen);
// and, or, xor of integers: the JavaScript operator where both operands fit
// in 32 bits, else the run-time routine.
class TJSBitOpExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSBitOpExpr, TJSExprCodeGen)
public:
    TJSBitOpExpr(const char16_t* op, const char16_t* routine) : FOp(op), FRoutine(routine) {}
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;

private:
    UnicodeString FOp, FRoutine;
};
ZOD_JS_EMITTER(TJSConvIntegerExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSConvFloatExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSConvStringExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSConvStaticArrayToDynamicExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSOrdExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSOrdStrExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSClassAsClassExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSObjAsClassExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSIsOpExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSObjAsIntfExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSObjToClassTypeExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSIntfAsClassExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSIntfAsIntfExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSTImplementsIntfOpExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSTClassImplementsIntfOpExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSInOpExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSBitwiseInOpExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSEnumerationElementNameExpr, TJSExprCodeGen);
ZOD_JS_EMITTER_NOWRAP(TJSEnumerationElementQualifiedNameExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSDeclaredExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConditionalDefinedExpr, TJSExprCodeGen);
// A case or membership condition on a value written by writeValue.
void WriteJSCaseCondition(TzodCodeGen* codeGen, TRefCountedObject* condition,
                          const std::function<void()>& writeValue);

// --- control flow and exceptions ----------------------------------------------------

ZOD_JS_EMITTER(TJSIfThenExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSIfThenElseExpr, TJSIfThenExpr);
ZOD_JS_EMITTER_NOWRAP(TJSIfThenElseValueExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSCaseExpr, TJSExprCodeGen);

class TJSForExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSForExpr, TJSExprCodeGen)
public:
    TJSForExpr(bool upward, bool step) : FUpward(upward), FStep(step) {}
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;

private:
    bool WriteCountedLoop(TzodCodeGen* codeGen, TForExpr* e, TTypedExpr* stepExpr);
    void CompileBody(TzodCodeGen* codeGen, TForExpr* e);
    void CompileBodyKnown(TzodCodeGen* codeGen, TForExpr* e);
    void WriteHeader(TzodCodeGen* codeGen, TForExpr* e, const UnicodeString& endTemp, const UnicodeString& stepTemp,
                     bool initOnly, bool testOnly = false);
    bool FUpward, FStep;
};
class TJSForUpwardExpr : public TJSForExpr {
    ZOD_CLASS(TJSForUpwardExpr, TJSForExpr)
public:
    TJSForUpwardExpr() : TJSForExpr(true, false) {}
};
class TJSForDownwardExpr : public TJSForExpr {
    ZOD_CLASS(TJSForDownwardExpr, TJSForExpr)
public:
    TJSForDownwardExpr() : TJSForExpr(false, false) {}
};
class TJSForUpwardStepExpr : public TJSForExpr {
    ZOD_CLASS(TJSForUpwardStepExpr, TJSForExpr)
public:
    TJSForUpwardStepExpr() : TJSForExpr(true, true) {}
};
class TJSForDownwardStepExpr : public TJSForExpr {
    ZOD_CLASS(TJSForDownwardStepExpr, TJSForExpr)
public:
    TJSForDownwardStepExpr() : TJSForExpr(false, true) {}
};

// While loops, and their unchecked copy where the counters allow one.
class TJSWhileExpr : public TzodExprGenericCodeGen {
    ZOD_CLASS(TJSWhileExpr, TzodExprGenericCodeGen)
public:
    TJSWhileExpr();
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
};

class TJSForInStrExpr : public TJSExprCodeGen {
    ZOD_CLASS(TJSForInStrExpr, TJSExprCodeGen)
public:
    explicit TJSForInStrExpr(bool codes) : FCodes(codes) {}
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;

private:
    bool FCodes;
};
class TJSForCharCodeInStrExpr : public TJSForInStrExpr {
    ZOD_CLASS(TJSForCharCodeInStrExpr, TJSForInStrExpr)
public:
    TJSForCharCodeInStrExpr() : TJSForInStrExpr(true) {}
};
class TJSForCharInStrExpr : public TJSForInStrExpr {
    ZOD_CLASS(TJSForCharInStrExpr, TJSForInStrExpr)
public:
    TJSForCharInStrExpr() : TJSForInStrExpr(false) {}
};

ZOD_JS_EMITTER(TJSExitExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSExitValueExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSExceptExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSFinallyExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSAssertExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSRaiseExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSDebugBreakExpr, TJSExprCodeGen);

// --- arrays, strings, sets ------------------------------------------------------------

ZOD_JS_EMITTER(TJSNewArrayExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayLengthExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArraySetLengthExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayAddExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayPeekExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayPopExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayDeleteExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayIndexOfExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayRemoveExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayInsertExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayCopyExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArraySwapExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArraySortExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayMapExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSArrayConcatExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSStaticArrayExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSStaticArrayBoolExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSDynamicArrayExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSDynamicArraySetExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSStringArrayOpExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSVarStringArraySetExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSStringArraySetExpr, TJSVarStringArraySetExpr);
ZOD_JS_EMITTER(TJSSetOfFunctionExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSSetOfInExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConvStaticArrayToSetOfExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConvSetOfToIntegerExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSConvIntegerToSetOfExpr, TJSExprCodeGen);
// A function of the host (internal or magic), not of the script.
bool IsHostFunction(TFuncSymbol* func);
// The values an integer expression can take where it is written (from the
// ranges of enclosing loop variables); sides unknown are cNoLow and cNoHigh.
void JSExprRange(TzodCodeGen* codeGen, TExprBase* e, int64_t& lo, int64_t& hi);
// The range of a loop's variable within its body, when the body keeps the
// variable to the values the loop gives it and one side at least is known.
bool JSLoopVariableRange(TzodCodeGen* codeGen, TForExpr* loop, bool upward, TzodLoopRange& range);
// A test of a loop's entry values that lets a copy of its body run without
// index checks: Operand (or the temporary Text) within AtLeast..AtMost.
struct TzodRangeTest {
    TExprBase* Operand = nullptr;
    UnicodeString Text;
    int64_t AtLeast = cNoLow, AtMost = cNoHigh;
};
struct TzodLoopVersion {
    std::vector<TzodRangeTest> Tests;
    std::vector<TzodLoopRange> Ranges; // of the variables in the unchecked copy
};
// Versions of a for loop (its end in endTemp, which exceeds the last value
// by -endOffset) and of a while loop whose condition compares counters that
// the end of the body steps by one; false where no copy would save a check.
bool JSForLoopVersion(TzodCodeGen* codeGen, TForExpr* loop, bool upward, const UnicodeString& endTemp,
                      int64_t endOffset, TzodLoopVersion& version);
bool JSWhileLoopVersion(TzodCodeGen* codeGen, TLoopExpr* loop, TzodLoopVersion& version);
// Elements "a[v]" of records that the body of a loop over v reads twice or
// more in bounds and never replaces: read once at the start of each pass.
std::vector<TStaticArrayExpr*> JSCachedElements(TzodCodeGen* codeGen, TForExpr* loop);
// "if (tests) {loop} else {loop}", the first copy with the versions' ranges.
void WriteJSLoopVersions(TzodCodeGen* codeGen, const TzodLoopVersion& version,
                         const std::function<void(bool unchecked)>& writeLoop);
// The 0-based index of a static array element, checked unless range checks are off.
void WriteJSStaticArrayIndex(TzodCodeGen* codeGen, TStaticArrayExpr* e);
// A box whose "v" reads and writes a field, record member or array element,
// its object and index evaluated once.
void WriteJSPlaceRef(TzodCodeGen* codeGen, TTypedExpr* place);
// Nodes of programs the other families leave out (zodJSCodeGenNodes.cpp):
// long operator chains cut into segments, default values of record and array
// variables, a type named as a value.
ZOD_JS_EMITTER(TJSSegmentedExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSInitDataExpr, TJSExprCodeGen);
ZOD_JS_EMITTER(TJSTypeReferenceExpr, TJSExprCodeGen);

// The index of a string read, 0-based.
void WriteJSStringIndex(TzodCodeGen* codeGen, TTypedExpr* index);
// s[i] read as a character or its code.
void WriteJSStringRead(TzodCodeGen* codeGen, TExprBase* stringArrayOp, bool code);

} // namespace zod
