// Method-call expressions.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
