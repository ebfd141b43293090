// Magic functions: built-ins evaluated inline.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
