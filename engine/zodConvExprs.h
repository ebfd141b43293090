// Conversion nodes.
#pragma once

#include "zodExprsOperators.h"

namespace zod {

class TConvIntToFloatExpr : public TUnaryOpFloatExpr {
    ZOD_CLASS(TConvIntToFloatExpr, TUnaryOpFloatExpr)
public:
    using TUnaryOpFloatExpr::TUnaryOpFloatExpr;
    double EvalAsFloat(TzodExecution* exec) override { return static_cast<double>(Expr->EvalAsInteger(exec)); }
};

} // namespace zod
