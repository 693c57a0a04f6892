#include "low/low.h"
#include "low.h"
#include <vector>
#include <unicode/uchar.h>
// #include "high/high.h" is a comment

int Low() { return 1; }
