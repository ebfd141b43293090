// The scripts' Variant functions and the enumeration "TVarType" naming the
// Variant kinds.
#pragma once

#include "zodFunctions.h"

namespace zod {

class TVarClearFunc : public TInternalFunction {
    ZOD_CLASS(TVarClearFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override;
};

class TVarIsNullFunc : public TInternalMagicBoolFunction {
    ZOD_CLASS(TVarIsNullFunc, TInternalMagicBoolFunction)
public:
    bool DoEvalAsBoolean(const TExprBaseListExec& args) override;
};

class TVarIsEmptyFunc : public TInternalMagicBoolFunction {
    ZOD_CLASS(TVarIsEmptyFunc, TInternalMagicBoolFunction)
public:
    bool DoEvalAsBoolean(const TExprBaseListExec& args) override;
};

class TVarIsClearFunc : public TInternalMagicBoolFunction {
    ZOD_CLASS(TVarIsClearFunc, TInternalMagicBoolFunction)
public:
    bool DoEvalAsBoolean(const TExprBaseListExec& args) override;
};

class TVarTypeFunc : public TInternalMagicIntFunction {
    ZOD_CLASS(TVarTypeFunc, TInternalMagicIntFunction)
public:
    int64_t DoEvalAsInteger(const TExprBaseListExec& args) override;
};

class TVarAsTypeFunc : public TInternalFunction {
    ZOD_CLASS(TVarAsTypeFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override;
};

// A call whose argument is already a String gets the hint "Redundant
// function call".
class TVarToStrFunc : public TInternalMagicStringFunction {
    ZOD_CLASS(TVarToStrFunc, TInternalMagicStringFunction)
public:
    void DoEvalAsString(const TExprBaseListExec& args, UnicodeString& result) override;
    void CompileTimeCheck(TzodProgram* prog, TFuncExprBase* expr) override;
};

// Declares "TVarType" and the functions in the internal unit (called once
// at start-up by RegisterInternalFunctions).
void RegisterVariantFunctions();

} // namespace zod
