// Case statement nodes and their labels.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
