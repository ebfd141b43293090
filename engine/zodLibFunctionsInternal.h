// Shared shape of the built-in libraries' magic bodies: argument readers
// and one macro per result kind declaring a body class.
#pragma once

#include "zodFunctions.h"

namespace zod::LibFunctions {

// Float, Bool and Var evaluate the argument's expression anew at each call, so a body that needs
// such a value twice should keep it in a local, or the argument's side effects happen twice. None
// of these readers checks i against the number of arguments; the index goes straight to the list.
inline UnicodeString Str(const TExprBaseListExec& args, int32_t i) { return args.GetAsString(i); }
inline int64_t Int(const TExprBaseListExec& args, int32_t i) { return args.GetAsInteger(i); }
inline double Float(const TExprBaseListExec& args, int32_t i) { return args.ExprBase(i)->EvalAsFloat(args.Execution); }
inline bool Bool(const TExprBaseListExec& args, int32_t i) { return args.ExprBase(i)->EvalAsBoolean(args.Execution); }
// EvalAsVariant hands its value back through a reference, so an empty Variant is made first,
// filled, and returned by value for use inside an expression.
inline Variant Var(const TExprBaseListExec& args, int32_t i) {
    Variant v;
    args.ExprBase(i)->EvalAsVariant(args.Execution, v);
    return v;
}

} // namespace zod::LibFunctions

// Each macro declares the class and opens the definition of its body.
#define ZOD_LIB_STRING_FUNC(Cls)                                                                   \
    class Cls final : public ::zod::TInternalMagicStringFunction {                                 \
        ZOD_CLASS(Cls, ::zod::TInternalMagicStringFunction)                                        \
    public:                                                                                        \
        void DoEvalAsString(const ::zod::TExprBaseListExec& args, ::zod::UnicodeString& result) override; \
    };                                                                                             \
    void Cls::DoEvalAsString([[maybe_unused]] const ::zod::TExprBaseListExec& args, ::zod::UnicodeString& result)

// The expansion ends after the signature of the body, so a use must be followed by a braced block,
// as in ZOD_LIB_INT_FUNC(TName) { return Int(args, 0); }. This kind returns its value. The body is
// a non-inline member, so a use in a header that several sources include would define it more than
// once unless it sits in an unnamed namespace.
#define ZOD_LIB_INT_FUNC(Cls)                                                                      \
    class Cls final : public ::zod::TInternalMagicIntFunction {                                    \
        ZOD_CLASS(Cls, ::zod::TInternalMagicIntFunction)                                           \
    public:                                                                                        \
        int64_t DoEvalAsInteger(const ::zod::TExprBaseListExec& args) override;                    \
    };                                                                                             \
    int64_t Cls::DoEvalAsInteger([[maybe_unused]] const ::zod::TExprBaseListExec& args)

// Returns its answer like the integer kind. The zod types are spelled from the global scope, so
// they resolve the same way in whatever namespace the macro is used.
#define ZOD_LIB_BOOL_FUNC(Cls)                                                                     \
    class Cls final : public ::zod::TInternalMagicBoolFunction {                                   \
        ZOD_CLASS(Cls, ::zod::TInternalMagicBoolFunction)                                          \
    public:                                                                                        \
        bool DoEvalAsBoolean(const ::zod::TExprBaseListExec& args) override;                       \
    };                                                                                             \
    bool Cls::DoEvalAsBoolean([[maybe_unused]] const ::zod::TExprBaseListExec& args)

// Unlike the integer and Boolean kinds, the body returns nothing and must assign result on each
// path; a bare return leaves in it whatever the caller passed.
#define ZOD_LIB_FLOAT_FUNC(Cls)                                                                    \
    class Cls final : public ::zod::TInternalMagicFloatFunction {                                  \
        ZOD_CLASS(Cls, ::zod::TInternalMagicFloatFunction)                                         \
    public:                                                                                        \
        void DoEvalAsFloat(const ::zod::TExprBaseListExec& args, double& result) override;         \
    };                                                                                             \
    void Cls::DoEvalAsFloat([[maybe_unused]] const ::zod::TExprBaseListExec& args, double& result)

// The body writes through result, which may be given a value of whatever type Variant can hold.
// The maybe_unused mark on args lets a body that takes no arguments compile without a warning.
#define ZOD_LIB_VARIANT_FUNC(Cls)                                                                  \
    class Cls final : public ::zod::TInternalMagicVariantFunction {                                \
        ZOD_CLASS(Cls, ::zod::TInternalMagicVariantFunction)                                       \
    public:                                                                                        \
        void DoEvalAsVariant(const ::zod::TExprBaseListExec& args, ::zod::Variant& result) override; \
    };                                                                                             \
    void Cls::DoEvalAsVariant([[maybe_unused]] const ::zod::TExprBaseListExec& args, ::zod::Variant& result)

// For library calls made for their effect: there is neither a return value nor a result parameter,
// so the body can report a failure only by raising.
#define ZOD_LIB_PROC(Cls)                                                                          \
    class Cls final : public ::zod::TInternalMagicProcedure {                                      \
        ZOD_CLASS(Cls, ::zod::TInternalMagicProcedure)                                             \
    public:                                                                                        \
        void DoEvalProc(const ::zod::TExprBaseListExec& args) override;                            \
    };                                                                                             \
    void Cls::DoEvalProc([[maybe_unused]] const ::zod::TExprBaseListExec& args)
