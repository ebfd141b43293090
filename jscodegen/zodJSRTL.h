// The run-time library copied into generated programs: named JavaScript
// snippets with the snippets or resources each needs, and the emitter of
// calls of the engine's intrinsic ("magic") functions.
#pragma once

#include <memory>
#include <unordered_map>

#include "zodJSCodeGenExprs.h"

namespace zod {

struct TJSRTLDependency {
    const char16_t* Name;
    const char16_t* Code;
    // Comma-separated snippet names, or "!" and a resource name.
    const char16_t* Dependency;
};

struct TJSRTLResource {
    const char16_t* Name; // upper case
    const char16_t* Code;
};

// The rows and resources of the intrinsic functions (zodJSRTLLibrary.cpp);
// they come before the rows of the first table.
int32_t JSRTLLibraryRowCount();
const TJSRTLDependency& JSRTLLibraryRowAt(int32_t i);
const char16_t* JSRTLLibraryResource(const UnicodeString& upperName); // nil when none
// Whether an intrinsic's snippet takes the call's location after its own
// arguments (its errors name the call, as the interpreter's do).
bool JSRTLTakesLocation(const UnicodeString& name);

// The row of that name (case-sensitive), nil when none.
const TJSRTLDependency* FindJSRTLDependency(const UnicodeString& name);
int32_t JSRTLDependencyCount();
const TJSRTLDependency& JSRTLDependencyAt(int32_t i);
// The JavaScript file of a resource (names ignore case); throws
// ECodeGenException when there is none.
UnicodeString JSRTLResource(const UnicodeString& name);
// The name under which a function's snippet is written ("Date" -> "$Date").
UnicodeString JSRTLRenamed(const UnicodeString& name);
// A function's name qualified by its parameter types when it is
// overloaded: "Max$_Integer_Integer_".
UnicodeString MagicFunctionName(TFuncSymbol* func);

class TJSMagicFuncExpr : public TJSFuncBaseExpr {
    ZOD_CLASS(TJSMagicFuncExpr, TJSFuncBaseExpr)
public:
    TJSMagicFuncExpr();
    ~TJSMagicFuncExpr() override;
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;
    void CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase* expr, TFuncSymbol* func) override;

private:
    void Write(TzodCodeGen* codeGen, TExprBase* expr, bool wrap);
    // Upper-cased name to the emitter that writes the call inline.
    std::unordered_map<UnicodeString, std::unique_ptr<TzodExprCodeGen>> FInline;
};

} // namespace zod
