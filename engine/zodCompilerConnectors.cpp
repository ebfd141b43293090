// Connector types in declarations and expressions.

#include "zodCompiler.h"

namespace zod {

TTypeSymbol* TzodCompiler::ReadConnectorSpecialization(TTypeSymbol* typ) {
    return typ;
}

} // namespace zod
