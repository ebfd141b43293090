// Script objects: class instances, dynamic arrays, interface references; the guardian thread.
#pragma once

#include "zodExprs.h"

namespace zod {

} // namespace zod
