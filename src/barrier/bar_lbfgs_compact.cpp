// The limited-memory BFGS Hessian in the direct step: the KKT matrix holds
// sigma I in its Hessian block, and the compact low-rank part enters through
// a Sherman-Morrison-Woodbury correction of every solve. The correction is
// rebuilt after each KKT factorisation.
#include <algorithm>
#include <vector>

#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "kernels/iterative.h"
#include "params/option_values.h"

namespace quarix {

namespace {


struct CompactSizes {
    int n, lmsize, ldU, ld, N;
};

CompactSizes compactSizes(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    CompactSizes s{};
    s.n = ctx->pre.numVarsSolver;
    s.lmsize = ctx->opt.lmsize;
    s.ldU = 2 * s.lmsize;
    s.ld = b.hess.denseSize;
    s.N = b.form.nPrimal + b.form.nRows;
    return s;
}

bool compactReady(QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const QxEndOfSolveArrays& e = ctx->endSolve;
    if (b.hess.qnCompact[0] == nullptr || b.hess.qnCompact[1] == nullptr || b.hess.qnCompact[2] == nullptr || e.lbfgsS == nullptr ||
        e.lbfgsY == nullptr || e.lbfgsU == nullptr || b.hess.denseSize < 2 * ctx->opt.lmsize) {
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
    std::vector<double> work(static_cast<size_t>(std::max(s.N, 1)));
    // Without rows and complementarity K0 is gamma I and the kernel divides.
    if (ctx->pre.unconstrained == 1 && ctx->pre.mpec == 0) {
        qnCompactFactor(ctx, nullptr, &s.n, &s.lmsize, &s.ldU, &s.ld, &s.N, ctx->endSolve.lbfgsS,
                        ctx->endSolve.lbfgsY, ctx->endSolve.lbfgsU, b.hess.qnCompact[0], b.hess.qnCompact[1], b.hess.qnCompact[2],
                        work.data(), L.gamma, L.counters.held, L.counters.oldest);
        return;
    }
    // The KKT solves of the columns of W run with the correction off, on
    // work vectors of this call.
    struct KktWork {
        std::vector<double> primal, rows, w1, w2, w3;
    };
    const size_t dim = static_cast<size_t>(std::max(b.lsys.kkt.dim, 1));
    KktWork kw{std::vector<double>(static_cast<size_t>(std::max(b.form.nPrimal, 1))),
               std::vector<double>(static_cast<size_t>(std::max(b.form.nRows, 1))), std::vector<double>(dim),
               std::vector<double>(dim), std::vector<double>(dim)};
    const KernelOperator k0Solve{&kw, [](QX_context* c, void* data, const double*, double* v) {
                                     auto* w = static_cast<KktWork*>(data);
                                     barrierKKTsolve(c, w->primal.data(), w->rows.data(), v, w->w1.data(),
                                                     w->w2.data(), w->w3.data(), 0, 1);
                                 }};
    qnCompactFactor(ctx, &k0Solve, &s.n, &s.lmsize, &s.ldU, &s.ld, &s.N, ctx->endSolve.lbfgsS, ctx->endSolve.lbfgsY,
                    ctx->endSolve.lbfgsU, b.hess.qnCompact[0], b.hess.qnCompact[1], b.hess.qnCompact[2], work.data(), L.gamma,
                    L.counters.held, L.counters.oldest);
}

void applyLbfgsCompact(QX_context* ctx, double* z) {
    if (!compactReady(ctx)) return;
    QxBarrierFields& b = ctx->bar;
    CompactSizes s = compactSizes(ctx);
    qnCompactSolve(ctx, &s.ld, &s.N, b.hess.qnCompact[0], b.hess.qnCompact[1], b.hess.qnCompact[2], z, ctx->ker.lbfgs.counters.held);
}

}  // namespace quarix
