// The shared library is quarix_core linked whole; this unit only gives the
// target a source of its own.
#include "quarix.h"
