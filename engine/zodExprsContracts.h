// Contracts: pre- and post-conditions of routines.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
