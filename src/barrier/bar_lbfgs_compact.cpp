// The limited-memory BFGS Hessian in the direct step: the KKT matrix holds
// sigma I in its Hessian block, and the compact low-rank part enters through
// a Sherman-Morrison-Woodbury correction of every solve. The correction is
// rebuilt after each KKT factorisation.
#include <algorithm>
#include <vector>

#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier.h"
#include "kernels/iterative.h"

namespace quarix {

namespace {

constexpr int32_t kHessLbfgs = 6;

struct CompactSizes {
    int n, lmsize, ldU, ld, N;
};

CompactSizes compactSizes(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    CompactSizes s{};
    s.n = ctx->pre.numVarsSolver;
    s.lmsize = ctx->opt.lmsize;
    s.ldU = 2 * s.lmsize;
    s.ld = b.denseSize;
    s.N = b.nPrimal + b.nRows;
    return s;
}

bool compactReady(QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const QxEndOfSolveArrays& e = ctx->endSolve;
    if (b.qnCompact[0] == nullptr || b.qnCompact[1] == nullptr || b.qnCompact[2] == nullptr || e.lbfgsS == nullptr ||
        e.lbfgsY == nullptr || e.lbfgsU == nullptr || b.denseSize < 2 * ctx->opt.lmsize) {
        logPrintf(ctx, "ERROR: Internal error: the limited-memory arrays of the direct step are missing.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    return ctx->ker.lbfgs.counters.held > 0;
}

}  // namespace

void factorLbfgsCompactKkt(QX_context* ctx) {
    if (ctx->inUse.hessopt != kHessLbfgs) return;
    if (!compactReady(ctx)) return;
    QxBarrierFields& b = ctx->bar;
    CompactSizes s = compactSizes(ctx);
    const QxLbfgsState& L = ctx->ker.lbfgs;
    // The KKT solves of the columns of W run with the correction off, on
    // work vectors of this call.
    const size_t dim = static_cast<size_t>(std::max(b.kkt.kktDim, 1));
    std::vector<double> primal(static_cast<size_t>(std::max(b.nPrimal, 1))), rows(static_cast<size_t>(std::max(b.nRows, 1)));
    std::vector<double> w1(dim), w2(dim), w3(dim), work(static_cast<size_t>(std::max(s.N, 1)));
    double* saved[5];
    std::copy(b.kktSolveWork, b.kktSolveWork + 5, saved);
    b.kktSolveWork[0] = primal.data();
    b.kktSolveWork[1] = rows.data();
    b.kktSolveWork[2] = w1.data();
    b.kktSolveWork[3] = w2.data();
    b.kktSolveWork[4] = w3.data();
    struct Restore {
        QxBarrierFields& b;
        double** saved;
        ~Restore() { std::copy(saved, saved + 5, b.kktSolveWork); }
    } restore{b, saved};
    qnCompactFactor(ctx, &s.n, &s.lmsize, &s.ldU, &s.ld, &s.N, ctx->endSolve.lbfgsS, ctx->endSolve.lbfgsY,
                    ctx->endSolve.lbfgsU, b.qnCompact[0], b.qnCompact[1], b.qnCompact[2], work.data(), L.gamma,
                    L.counters.held, L.counters.oldest);
}

void applyLbfgsCompact(QX_context* ctx, double* z) {
    if (!compactReady(ctx)) return;
    QxBarrierFields& b = ctx->bar;
    CompactSizes s = compactSizes(ctx);
    qnCompactSolve(ctx, &s.ld, &s.N, b.qnCompact[0], b.qnCompact[1], b.qnCompact[2], z, ctx->ker.lbfgs.counters.held);
}

}  // namespace quarix
