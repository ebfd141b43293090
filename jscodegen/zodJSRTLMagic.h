// Dedicated emitters of intrinsic calls, Format splitting, masks as regular
// expressions, and the hints that some run-time functions take.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "zodJSCodeGenExprs.h"

namespace zod {

class TBinaryOpExpr;

struct TFormatSplitInfo {
    static constexpr int cIndex = 1, cLeft = 2, cWidth = 4, cPrecision = 8, cSpecifier = 16, cInvalid = 32;
    int Flags;
    int32_t ArgIndex;
    int32_t Width;
    int32_t Precision;
    char16_t TypeChar; // 0 for a literal piece
    UnicodeString Text;
};

// A format string of the engine's Format syntax cut into literal pieces and
// specifiers; an invalid specifier ends the split and clears Valid.
struct TFormatSplitInfos {
    explicit TFormatSplitInfos(const UnicodeString& format);
    std::vector<TFormatSplitInfo> Items;
    bool Valid = true;
};

// The JavaScript regular-expression literal that matches what a mask of the
// interpreter's StrMatches matches ("*", "?", "[a-z]", "[!a-z]", letters in
// any case); any character of the mask yields a valid literal.
UnicodeString MaskToJSRegExp(const UnicodeString& mask);

// Adds the dedicated emitters of intrinsic calls (by name, case-insensitive).
void AddJSRTLMagicEmitters(const std::function<void(const char16_t*, std::unique_ptr<TzodExprCodeGen>)>& add);

// A Variant in text, as the interpreter converts it (Unassigned is "",
// Null "Null", Booleans "True" and "False").
void WriteJSVariantText(TzodCodeGen* codeGen, TExprBase* operand);
// A Variant addition with a String operand: the Variant operands in text.
// False (nothing written) for any other addition.
bool WriteJSVariantConcat(TzodCodeGen* codeGen, TBinaryOpExpr* add);

// What some run-time functions take after the call's own arguments.
void WriteJSRTLHints(TzodCodeGen* codeGen, TFuncExprBase* call, const UnicodeString& name);

} // namespace zod
