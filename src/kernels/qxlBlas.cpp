// BLAS back-end selection.
#include "context/context.h"
#include "kernels/kernels.h"

namespace quarix {

void freeBlasLibrary(QX_context* ctx) { ctx->blasLoaded = 0; }

}  // namespace quarix
