// Active-set and SQP methods: what other subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// ---- Linear algebra and evaluations ------------------------------------------
// The linear-solver code of the active-set systems for a resolved linsolver
// value (3 dense QR, 4 MA27, 5 MA57, 6 PARDISO).
int32_t asLinsolverCode(int32_t linsolver, int32_t n);
// The systems of a solve with n variables: the solver code and the kit
// controls (the KKT system's for the SQP algorithm).
void asInitLinsys(QX_context* ctx, int32_t n, bool withKkt);
// Release of the solve-time workspace of the active-set method: the work
// arrays, then the systems (kit engines and arrays; PARDISO's handles get
// phase -1 once). Safe to repeat; never throws.
void asReleaseWorkState(QX_context* ctx);
void asReleaseLinsys(QX_context* ctx, bool fatalOnError);

}  // namespace quarix
