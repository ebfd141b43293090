// Core statement and value nodes: variable and parameter access,
// arithmetic, logic and shifts, assignments, blocks and control flow.
#pragma once

#include "zodCoreExprsArith.h"
#include "zodCoreExprsAssign.h"
#include "zodCoreExprsFlow.h"
#include "zodCoreExprsVars.h"
#include "zodCoreExprsArrays.h"
#include "zodCoreExprsCase.h"
#include "zodCoreExprsExcept.h"
#include "zodCoreExprsSpecial.h"
#include "zodCoreExprsTests.h"
#include "zodCoreExprsRecords.h"
