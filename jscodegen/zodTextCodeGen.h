// Template-driven expression generators and the base of text generators,
// which adds the source map linking output lines to script positions.
#pragma once

#include <initializer_list>
#include <vector>

#include "zodCodeGen.h"

namespace zod {

// One item of a template: an operand number (n >= 0 sub-expression n,
// -n sub-expression n without its parentheses), a character (tab: new line
// one level deeper, backspace: one level shallower) or a string.
struct TzodTemplateItem {
    enum TKind : uint8_t { tkOperand, tkChar, tkString };

    TzodTemplateItem(int operand) : Kind(tkOperand), Operand(operand) {}
    TzodTemplateItem(char16_t c) : Kind(tkChar), Char(c) {}
    TzodTemplateItem(const char16_t* s) : Kind(tkString), Text(s) {}
    TzodTemplateItem(const UnicodeString& s) : Kind(tkString), Text(s) {}

    bool IsChar(char16_t c) const noexcept { return Kind == tkChar && Char == c; }

    TKind Kind;
    int32_t Operand = 0;
    char16_t Char = 0;
    UnicodeString Text;
};

using TzodTemplate = std::vector<TzodTemplateItem>;

class TzodExprGenericCodeGen : public TzodExprCodeGen {
    ZOD_CLASS(TzodExprGenericCodeGen, TzodExprCodeGen)
public:
    TzodExprGenericCodeGen(std::initializer_list<TzodTemplateItem> items, bool statement = false,
                           const UnicodeString& dependency = {});
    TzodExprGenericCodeGen(TzodTemplate items, bool statement, const UnicodeString& dependency);

    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override;
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override;

    bool IsStatement() const noexcept { return FStatement; }
    bool IsUnwrappable() const noexcept { return FUnwrappable; }

    // Writes items first..last of a template over the operands of expr.
    static void WriteTemplate(TzodCodeGen* codeGen, TExprBase* expr, const TzodTemplate& items, size_t first,
                              size_t last, bool statement, const UnicodeString& dependency);
    // The operand that a template's number n stands for.
    using TOperandReader = TExprBase* (*)(TExprBase* expr, int32_t n);
    static void WriteTemplate(TzodCodeGen* codeGen, TExprBase* expr, const TzodTemplate& items, size_t first,
                              size_t last, bool statement, const UnicodeString& dependency, TOperandReader operand);

private:
    void DoCodeGen(TzodCodeGen* codeGen, TExprBase* expr, size_t first, size_t last);

    TzodTemplate FTemplate;
    bool FStatement;
    bool FUnwrappable;
    UnicodeString FDependency;
};

struct TzodMapInfo {
    int32_t OutputLine = 0;
    int32_t ScriptLine = 0;
    int32_t ScriptCol = 0;
    TSourceFile* SourceFile = nullptr;
};

class TzodCodeGenSourceMap {
public:
    void Add(int32_t outputLine, const TScriptPos& pos);
    void Clear() noexcept {
        FItems.clear();
        FItems.shrink_to_fit();
    }
    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    const TzodMapInfo& Items(int32_t i) const { return FItems[static_cast<size_t>(i)]; }

private:
    std::vector<TzodMapInfo> FItems;
};

class TzodTextCodeGen : public TzodCodeGen {
    ZOD_CLASS(TzodTextCodeGen, TzodCodeGen)
public:
    void RecordSourceMapPosition(TExprBase* expr) override;
    void ClearOutput() override;

    TzodCodeGenSourceMap SourceMap;
};

} // namespace zod
