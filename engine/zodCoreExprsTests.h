// Test and membership nodes.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
