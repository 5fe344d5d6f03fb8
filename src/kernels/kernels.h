// Numerical kernels: what other subsystems may call.
#pragma once

struct QX_context;

namespace quarix {

// Unloads a run-time loaded BLAS library and frees its routine table.
void freeBlasLibrary(QX_context* ctx);

}  // namespace quarix
