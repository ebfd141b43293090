// Property and interface declarations.

#include "zodCompiler.h"

namespace zod {

void TzodCompiler::ReadPropertyDecl(TCompositeTypeSymbol*, TzodVisibility, bool) {
    Stop(TokenPos(), u"Property declarations are not supported yet");
}

TInterfaceSymbol* TzodCompiler::ReadInterfaceDecl(const UnicodeString&) {
    Stop(TokenPos(), u"Interface types are not supported yet");
}

TMethodSymbol* TzodCompiler::ReadIntfMethodDecl(TInterfaceSymbol*, TFuncKind) {
    Stop(TokenPos(), u"Method declarations are not supported yet");
}

} // namespace zod
