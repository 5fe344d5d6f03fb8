// Pieces shared by the multiplier estimate, its repairs and the mapping of
// the multipliers to the problem.
#pragma once

struct QX_context;

namespace quarix {

// Ends the solve with an internal error: the cone algebra a multiplier
// repair needs is not in this build.
[[noreturn]] void multiplierConeUnavailable(QX_context* ctx, const char* what);

}  // namespace quarix
