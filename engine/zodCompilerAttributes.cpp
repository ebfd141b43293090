// Helper declarations, attributes and helper members.

#include "zodCompiler.h"

namespace zod {

void TzodCompiler::ReadAttributes(bool) {
    Stop(TokenPos(), u"Attributes are not supported yet");
}

void TzodCompiler::CheckDanglingAttributes() {}

THelperSymbol* TzodCompiler::ReadHelperDecl(const UnicodeString&, TzodHelperKind) {
    Stop(TokenPos(), u"Helper types are not supported yet");
}

} // namespace zod
