// Record and field nodes: record members, object fields, anonymous records
// and resetting data to its initial value.
#pragma once

#include "zodExprs.h"
