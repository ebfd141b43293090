// Array and string element nodes and the dynamic-array pseudo-method nodes.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
