// The naming rules of Object Pascal style, registered with the naming-style
// checker in this order by InitializeVevavodPascalRules.
#pragma once

#include "zodVevavod.h"

namespace zod {

#define ZOD_VEVAVOD_RULE(Name)                                                     \
    class Name : public TzodSymbolDictionaryVevavodRule {                          \
        ZOD_CLASS(Name, TzodSymbolDictionaryVevavodRule)                           \
    public:                                                                        \
        Name();                                                                    \
                                                                                   \
    protected:                                                                     \
        void EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) override; \
    };

ZOD_VEVAVOD_RULE(TGR_InfixCapsParameters)
ZOD_VEVAVOD_RULE(TGR_InfixCapsLocalVariables)
ZOD_VEVAVOD_RULE(TGR_InfixCapsTypes)
ZOD_VEVAVOD_RULE(TGR_InfixCapsFunctions)
ZOD_VEVAVOD_RULE(TGR_InfixCapsProperties)
ZOD_VEVAVOD_RULE(TGR_ConstantNamingRules)
ZOD_VEVAVOD_RULE(TGR_PrefixedFields)
ZOD_VEVAVOD_RULE(TGR_PrefixedClasses)
ZOD_VEVAVOD_RULE(TGR_NoUnderscores)

#undef ZOD_VEVAVOD_RULE

// Idempotent and thread-safe; the checker calls it before it reads the
// registry.
void InitializeVevavodPascalRules();

} // namespace zod
