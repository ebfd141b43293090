// Attributes and helper members.

#include "zodCompiler.h"

namespace zod {

void TzodCompiler::ReadAttributes(bool) {
    Stop(TokenPos(), u"Attributes are not supported yet");
}

void TzodCompiler::CheckDanglingAttributes() {}

} // namespace zod
