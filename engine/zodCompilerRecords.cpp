// Record declarations.

#include "zodCompiler.h"

namespace zod {

TRecordSymbol* TzodCompiler::ReadRecordDecl(const UnicodeString&, bool) {
    Stop(TokenPos(), u"Record types are not supported yet");
}

} // namespace zod
