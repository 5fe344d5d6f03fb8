// Fatal exits of the sparse linear solvers: both end the running solve like
// the out-of-memory exit (return code, status 5, QxFatal to the solve entry).
#pragma once

struct QX_context;

namespace quarix {

// A user linear-solver callback failed for system linsysID (the id the
// callback was given): prints the failure, -522.
[[noreturn]] void linsysCallbackFatal(QX_context* ctx, int linsysID);

// Returns for statuses >= 0 and for -4 and -7 (zero pivot, singular
// diagonal: the caller reacts to the singular matrix). -2 and -9 end the
// solve with -503, every other negative status with -522.
void checkPardisoError(QX_context* ctx, int status);

}  // namespace quarix
