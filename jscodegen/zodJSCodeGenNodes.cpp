/*
 * Emits JavaScript for expressions cut into stored segments, for setting an expression to its
 * type's default value, and for a type named as an expression. The segments are checked and
 * gathered before anything is written, so an unsupported one throws with no half-written text.
 */
#include "zodCoreExprsAssign.h"
#include "zodCoreExprsRecords.h"
#include "zodCoreExprsSpecial.h"
#include "zodJSCodeGenExprs.h"

#include <vector>

namespace zod {

// The stored segments of a chain of more than a few hundred operators: an
// arrow function (it keeps this) whose parameters are the temporaries.
void TJSSegmentedExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TSegmentedExpr*>(expr);
    std::vector<std::pair<TVarExpr*, TTypedExpr*>> stores;
    for (const RefPtr<TProgramExpr>& s : e->Stores) {
        auto* store = As<TAssignExpr>(s.get());
        auto* temp = store ? As<TVarExpr>(store->Left.get()) : nullptr;
        if (!temp) throw ECodeGenUnknownExpression(u"Unsupported segment " + UnicodeString(s->ClassName()));
        stores.emplace_back(temp, store->Right.get());
    }
    codeGen->WriteString(u"((");
    for (size_t i = 0; i < stores.size(); ++i) {
        if (i > 0) codeGen->WriteChar(u',');
        codeGen->WriteSymbolName(stores[i].first->DataSym);
    }
    // The function is called without arguments, so its parameters serve as fresh locals. Stores
    // t1=A and t2=B with last part L give ((t1,t2)=>(t1=A,t2=B,L))(). The comma operator runs the
    // stores in order, so a later segment can read earlier temporaries, and yields L.
    codeGen->WriteString(u")=>(");
    for (auto& [temp, value] : stores) {
        codeGen->WriteSymbolName(temp->DataSym);
        codeGen->WriteChar(u'=');
        codeGen->CompileNoWrap(value);
        codeGen->WriteChar(u',');
    }
    codeGen->CompileNoWrap(e->Last.get());
    codeGen->WriteString(u"))()");
}

void TJSInitDataExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TInitDataExpr*>(expr);
    codeGen->CompileNoWrap(e->Expr.get());
    codeGen->WriteString(u" = ");
    JS(codeGen)->WriteDefaultValue(e->Expr->Typ(), false);
    codeGen->WriteStatementEnd();
}

void TJSTypeReferenceExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteSymbolName(static_cast<TTypedExpr*>(expr)->Typ());
}

} // namespace zod
