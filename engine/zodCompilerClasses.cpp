// Class declarations: ancestors, member sections, fields, class variables,
// constants and operators.

#include "zodCompiler.h"

namespace zod {

TClassSymbol* TzodCompiler::ReadClassDecl(const UnicodeString&, uint8_t) {
    Stop(TokenPos(), u"Class declarations are not supported yet");
}

TClassSymbol* TzodCompiler::ReadPrefixedClassDecl(TTokenType, const UnicodeString&, TzodTypeContext) {
    Stop(TokenPos(), u"Class declarations are not supported yet");
}

TTypeSymbol* TzodCompiler::ReadClassOfType(const UnicodeString&) {
    Stop(TokenPos(), u"Class-of types are not supported yet");
}

void TzodCompiler::ReadClassVars(TCompositeTypeSymbol*, TzodVisibility) {
    Stop(TokenPos(), u"Class variables are not supported yet");
}

void TzodCompiler::ReadClassConsts(TCompositeTypeSymbol*, TzodVisibility) {
    Stop(TokenPos(), u"Class constants are not supported yet");
}

TClassOperatorSymbol* TzodCompiler::ReadClassOperatorDecl(TClassSymbol*) {
    Stop(TokenPos(), u"Class operators are not supported yet");
}

void TzodCompiler::ReadFieldsDecl(TCompositeTypeSymbol*, TzodVisibility, bool) {
    Stop(TokenPos(), u"Field declarations are not supported yet");
}

void TzodCompiler::ReadNameList(std::vector<UnicodeString>&, std::vector<TScriptPos>&, std::vector<UnicodeString>*,
                                uint8_t) {
    Stop(TokenPos(), u"Name lists are not supported yet");
}

void TzodCompiler::ReadExternalName(TFuncSymbol*) {
    Stop(TokenPos(), u"External method names are not supported yet");
}

} // namespace zod
