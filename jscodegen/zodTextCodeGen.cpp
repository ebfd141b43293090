/*
 * Turns expressions into text by walking a list of template items and sending characters, strings
 * and operands to the code generator, which compiles the operands in turn. Both entry points of
 * the generic generator end in the static WriteTemplate and differ only in the item range they
 * pass. The text generator adds a list that pairs output lines with script positions, and empties
 * it together with the output.
 */
#include "zodTextCodeGen.h"

#include "zodCodeGenKinds.h"
#include "zodCoreExprs.h"
#include "zodMethodExprs.h"

namespace zod {

TzodExprGenericCodeGen::TzodExprGenericCodeGen(std::initializer_list<TzodTemplateItem> items, bool statement,
                                               const UnicodeString& dependency)
    : TzodExprGenericCodeGen(TzodTemplate(items), statement, dependency) {}

TzodExprGenericCodeGen::TzodExprGenericCodeGen(TzodTemplate items, bool statement, const UnicodeString& dependency)
    : FTemplate(std::move(items)), FStatement(statement), FDependency(dependency) {
    // Only the two end items are tested, so they must be one matching pair: CodeGenNoWrap drops
    // both. For the items '(', 1, " + ", 2, ')' it writes items 1 to 3. A parenthesis inside a
    // string item does not count.
    FUnwrappable = !statement && FTemplate.size() >= 2 && FTemplate.front().IsChar(u'(') &&
                   FTemplate.back().IsChar(u')');
}

void TzodExprGenericCodeGen::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // The size is unsigned, so size() - 1 would wrap here. An empty template writes nothing, not
    // even a statement end, and adds no dependency.
    if (FTemplate.empty()) return;
    DoCodeGen(codeGen, expr, 0, FTemplate.size() - 1);
}

void TzodExprGenericCodeGen::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    if (FUnwrappable) DoCodeGen(codeGen, expr, 1, FTemplate.size() - 2);
    else CodeGen(codeGen, expr);
}

void TzodExprGenericCodeGen::DoCodeGen(TzodCodeGen* codeGen, TExprBase* expr, size_t first, size_t last) {
    WriteTemplate(codeGen, expr, FTemplate, first, last, FStatement, FDependency);
}

namespace {

TExprBase* SubExprOperand(TExprBase* expr, int32_t n) { return expr->GetSubExpr(n); }

bool IsSeparator(const TzodTemplateItem& item) {
    return item.IsChar(u'(') || item.IsChar(u')') || item.IsChar(u',');
}

} // namespace

void TzodExprGenericCodeGen::WriteTemplate(TzodCodeGen* codeGen, TExprBase* expr, const TzodTemplate& items,
                                           size_t first, size_t last, bool statement,
                                           const UnicodeString& dependency) {
    WriteTemplate(codeGen, expr, items, first, last, statement, dependency, &SubExprOperand);
}

void TzodExprGenericCodeGen::WriteTemplate(TzodCodeGen* codeGen, TExprBase* expr, const TzodTemplate& items,
                                           size_t first, size_t last, bool statement,
                                           const UnicodeString& dependency, TOperandReader operand) {
    if (!dependency.empty()) codeGen->Dependencies.Add(dependency);
    for (size_t i = first; i <= last && i < items.size(); ++i) {
        const TzodTemplateItem& item = items[i];
        switch (item.Kind) {
        case TzodTemplateItem::tkChar:
            // Backspace only lowers the indent and does not end the line, while tab does both
            // steps.
            if (item.Char == u'\b') {
                codeGen->UnIndent();
            } else if (item.Char == u'\t') {
                codeGen->WriteLineEnd();
                codeGen->Indent();
            } else {
                codeGen->WriteChar(item.Char);
            }
            break;
        case TzodTemplateItem::tkString:
            codeGen->WriteString(item.Text);
            break;
        case TzodTemplateItem::tkOperand: {
            // Number 0 has no negative form, so sub-expression 0 always takes the path below.
            if (item.Operand < 0) {
                codeGen->CompileNoWrap(operand(expr, -item.Operand));
                break;
            }
            TExprBase* sub = operand(expr, item.Operand);
            bool noWrap = sub && (sub->Is<TVarExpr>() || sub->Is<TFieldExpr>());
            // In '(', 1, ',', 2, ')' both operands stand between separators and need no
            // parentheses of their own. An operand at either end of the range goes through
            // Compile, since its neighbour is not written or does not exist.
            if (!noWrap && sub && sub->Is<TTypedExpr>() && i > first && i < last)
                noWrap = IsSeparator(items[i - 1]) && IsSeparator(items[i + 1]);
            if (noWrap) codeGen->CompileNoWrap(sub);
            else codeGen->Compile(sub);
            break;
        }
        }
    }
    if (statement) {
        // A block that closes with the character item '}' takes no statement end; a string item
        // ending in a brace does not count.
        if (last < items.size() && items[last].IsChar(u'}')) codeGen->WriteLineEnd();
        else codeGen->WriteStatementEnd();
    }
}

// ---------------------------------------------------------------------------
// Source map

void TzodCodeGenSourceMap::Add(int32_t outputLine, const TScriptPos& pos) {
    // Grows by half plus 8, so the requested capacities run 8, 20, 38; the constant lets growth
    // start from zero.
    if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.capacity() + FItems.capacity() / 2 + 8);
    FItems.push_back(TzodMapInfo{outputLine, pos.Line, pos.Col, pos.SourceFile});
}

namespace {

constexpr TKindTest cSourceMapKinds[] = {{TBlockExprBase::StaticClass(), 1}};

} // namespace

void TzodTextCodeGen::RecordSourceMapPosition(TExprBase* expr) {
    if (KindsOf<cSourceMapKinds>(expr)) return;
    // OutputLine is read at the time of the call, so the entry points at the line being written
    // then.
    TScriptPos pos = expr->GetScriptPos();
    if (pos.IsDefined()) SourceMap.Add(OutputLine, pos);
}

void TzodTextCodeGen::ClearOutput() {
    TzodCodeGen::ClearOutput();
    // The entries hold line numbers of the discarded text.
    SourceMap.Clear();
}

} // namespace zod
