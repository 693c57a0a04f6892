/*
 * Makes code under low depend on high by returning High()'s result.
 */
#include "low/low.h"

#include "high/high.h"

int Up() { return High(); }
