// Assert, swap, resource string and special nodes.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
