// Exception nodes: raise, re-raise, try-except and try-finally.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
