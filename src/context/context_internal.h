// Solver context: what only its own files (and tests) call.
#pragma once

#include "context/context.h"

namespace quarix {

// ---- Context life cycle ------------------------------------------------
void resetSolveState(QX_context* ctx);

// ---- Typed allocation ----------------------------------------------------
void allocInt64Array2(QX_context* ctx, int64_t** slot, int64_t count);
void allocPtrArray2(QX_context* ctx, void*** slot, int64_t count);
void freeInt64Array2(int64_t** slot);
void freePtrArray2(void*** slot);

// Test hook: when > 0, the N-th following allocation of the family (or of a
// context record) fails.
void setAllocFailureCountdown(long n);

// ---- Output ------------------------------------------------------------
void closeLogFile(QX_context* ctx);

}  // namespace quarix
