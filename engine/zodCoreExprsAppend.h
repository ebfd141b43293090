#pragma once

#include <vector>

#include "zodCoreExprsAssign.h"

namespace zod {

// s := s + a + b ...: the parts run in order and each sum is checked against
// the string length limit by the concatenation it stands for; then they are
// appended in place (s + a is never copied). Made only when the parts write
// no variable, so s read first is what the concatenations read. Right keeps
// the whole concatenation: the node is the plain assignment to everything
// but its evaluation.
class TAppendPartsVarExpr final : public TAssignExpr {
    ZOD_CLASS(TAppendPartsVarExpr, TAssignExpr)
public:
    static constexpr size_t cMaxParts = 6;

    // ops: the concatenations of right, innermost first.
    TAppendPartsVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                        RefPtr<TTypedExpr> right, const std::vector<TBinaryOpExpr*>& ops);
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }

private:
    size_t Count;
    TBinaryOpExpr* Ops[cMaxParts];
};

} // namespace zod
