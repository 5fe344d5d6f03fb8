// Level-1 BLAS wrappers: quick return, debug-1 statistics, then the back end
// chosen for the context (math kit, user library routine, or our own loop).
#include <cblas.h>

#include <climits>

#include "kernels/kernels_internal.h"
#include "kernels/qxlBlasDispatch.h"
#include "kernels/qxlBlasOwn.h"

namespace quarix {

using namespace blasdispatch;

// Each wrapper settles the trivial cases first, then creates a CallStats object whose lifetime
// spans the back-end call, so a quick return creates none. pick() maps the context and a routine
// slot to a back end. MathKit and Library return straight from the switch, while Own breaks out of
// it and falls through to the ownblas call below. The slot given to pick() must be the one given
// to routine<>(), since the function type there has to fit that entry. Index search leaves out the
// choice and goes straight to ownblas.
double blasDasum(QX_context* ctx, int n, const double* x, int incx) {
    if (n < 1 || incx < 1) return 0.0;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDasum)) {
        case Backend::MathKit: return cblas_dasum(n, x, incx);
        case Backend::Library: return routine<DasumFn>(ctx, kBlasDasum)(n, x, incx);
        case Backend::Own: break;
    }
    return ownblas::dasum(n, x, incx);
}

void blasDaxpy(QX_context* ctx, int n, double alpha, const double* x, int incx, double* y, int incy) {
    // With alpha 0 the vector x is never read, so a NaN or infinity in it cannot reach y.
    if (n < 1 || alpha == 0.0) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDaxpy)) {
        case Backend::MathKit: cblas_daxpy(n, alpha, x, incx, y, incy); return;
        case Backend::Library: routine<DaxpyFn>(ctx, kBlasDaxpy)(n, alpha, x, incx, y, incy); return;
        case Backend::Own: break;
    }
    ownblas::daxpy(n, alpha, x, incx, y, incy);
}

void blasDcopy(QX_context* ctx, int n, const double* x, int incx, double* y, int incy) {
    // Only the length is tested here; zero and negative strides go on as given. In our own loop
    // incx 0 copies x[0] to all n places of y.
    if (n < 1) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDcopy)) {
        case Backend::MathKit: cblas_dcopy(n, x, incx, y, incy); return;
        case Backend::Library: routine<DcopyFn>(ctx, kBlasDcopy)(n, x, incx, y, incy); return;
        case Backend::Own: break;
    }
    ownblas::dcopy(n, x, incx, y, incy);
}

double blasDdot(QX_context* ctx, int n, const double* x, int incx, const double* y, int incy) {
    if (n < 1) return 0.0;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDdot)) {
        case Backend::MathKit: return cblas_ddot(n, x, incx, y, incy);
        case Backend::Library: return routine<DdotFn>(ctx, kBlasDdot)(n, x, incx, y, incy);
        case Backend::Own: break;
    }
    return ownblas::ddot(n, x, incx, y, incy);
}

double blasDnrm2(QX_context* ctx, int n, const double* x, int incx) {
    if (n < 1 || incx < 1) return 0.0;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDnrm2)) {
        case Backend::MathKit: return cblas_dnrm2(n, x, incx);
        case Backend::Library: return routine<Dnrm2Fn>(ctx, kBlasDnrm2)(n, x, incx);
        case Backend::Own: break;
    }
    return ownblas::dnrm2(n, x, incx);
}

void blasDscal(QX_context* ctx, int n, double alpha, double* x, int incx) {
    // Alpha 0 and 1 get no shortcut. Our own loop really multiplies, so 0 times a NaN entry stays
    // NaN instead of becoming 0.
    if (n < 1 || incx < 1) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDscal)) {
        case Backend::MathKit: cblas_dscal(n, alpha, x, incx); return;
        case Backend::Library: routine<DscalFn>(ctx, kBlasDscal)(n, alpha, x, incx); return;
        case Backend::Own: break;
    }
    ownblas::dscal(n, alpha, x, incx);
}

// The back ends count in 32 bits: a longer array is scaled in pieces of at
// most INT32_MAX entries.
void blasDscal64(QX_context* ctx, int64_t n, double alpha, double* x, int incx) {
    if (n < 1 || incx < 1) return;
    CallStats stats(ctx);
    // One choice and one CallStats serve the whole array, so all pieces go to the same back end
    // under a single statistics object.
    const Backend backend = pick(ctx, kBlasDscal);
    if (backend == Backend::Own) {
        ownblas::dscal(n, alpha, x, incx);
        return;
    }
    while (n > 0) {
        // For n = 3000000000 the first piece is 2147483647 and the second 852516353. The pointer
        // then moves by piece * incx in 64 bits, because that product can exceed an int.
        const int piece = n > INT_MAX ? INT_MAX : static_cast<int>(n);
        if (backend == Backend::MathKit)
            cblas_dscal(piece, alpha, x, incx);
        else
            routine<DscalFn>(ctx, kBlasDscal)(piece, alpha, x, incx);
        x += static_cast<int64_t>(piece) * incx;
        n -= piece;
    }
}

void blasDswap(QX_context* ctx, int n, double* x, int incx, double* y, int incy) {
    if (n < 1) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDswap)) {
        case Backend::MathKit: cblas_dswap(n, x, incx, y, incy); return;
        case Backend::Library: routine<DswapFn>(ctx, kBlasDswap)(n, x, incx, y, incy); return;
        case Backend::Own: break;
    }
    ownblas::dswap(n, x, incx, y, incy);
}

// The back ends count from 1 and differ on ties and NaN; the search is always
// our own so that every back end gives the same pivots.
int blasIdamax(QX_context* ctx, int n, const double* x, int incx) {
    // Empty and one-element vectors both give 0, so a caller that must tell them apart has to test
    // n itself.
    if (n < 2 || incx < 1) return 0;
    CallStats stats(ctx);
    return ownblas::idamax(n, x, incx);
}

}  // namespace quarix
