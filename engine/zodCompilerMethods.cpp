// Method declarations inside types and their implementations.

#include "zodCompiler.h"

namespace zod {

TMethodSymbol* TzodCompiler::ReadMethodDecl(const TScriptPos&, TCompositeTypeSymbol*, bool, TzodVisibility, TFuncKind) {
    Stop(TokenPos(), u"Method declarations are not supported yet");
}

TMethodSymbol* TzodCompiler::ReadMethodImpl(TCompositeTypeSymbol*, TFuncKind, bool) {
    Stop(TokenPos(), u"Method implementations are not supported yet");
}

void TzodCompiler::ReadEmptyMethodBody(TMethodSymbol*) {
    Stop(TokenPos(), u"Method implementations are not supported yet");
}

} // namespace zod
