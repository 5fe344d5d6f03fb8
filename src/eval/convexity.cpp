// Convexity of a quadratic function: the symmetric matrix of its terms,
// shifted by 1e-8 on the diagonal, is factorised as L D L' and the function
// counts as convex when the factorisation meets no negative eigenvalue. The
// shift keeps a zero eigenvalue of a semidefinite matrix from counting.
#include <algorithm>
#include <cstdint>

#include "context/context.h"
#include "context/linsolver_report.h"
#include "eval/analysis_work.h"
#include "eval/convexity.h"
#include "eval/eval.h"
#include "platform/sparse_kits.h"

namespace quarix {

namespace {

constexpr double kDiagShift = 1e-8;

int64_t quarterMore(int64_t v) { return v + v / 4; }

bool diagonalWithSign(int negate, int64_t nnz, const double* values, const int32_t* index1,
                      const int32_t* index2) {
    for (int64_t k = 0; k < nnz; ++k) {
        if (index1[k] != index2[k]) return false;
        if (negate == 0 ? values[k] < 0.0 : values[k] > 0.0) return false;
    }
    return true;
}

int ma57Route(QX_context* ctx, int negate, int64_t m, int64_t nnz, const double* values, const int32_t* index1,
              const int32_t* index2) {
    Ma57Space s(ctx);
    s.n = m;
    s.nnz = nnz;
    MA57ID(s.icntl, s.cntl);
    s.icntl[0] = -1;
    s.icntl[1] = -1;
    s.icntl[5] = 2;
    s.icntl[7] = 1;   // pause for more space instead of failing
    s.icntl[14] = 0;
    s.icntl[15] = 0;
    s.cntl[0] = ctx->opt.linsolver_pivottol;

    s.lkeep = 2 * nnz + 6 * m + 42;
    const int64_t c = 3 * m + 2 * nnz + 1;
    s.lifact = std::max<int64_t>(100000, c + c / 2);
    s.lfact = std::max<int64_t>(100000, c);
    allocInt64Array(ctx, &s.keep, s.lkeep);
    std::fill(s.keep, s.keep + s.lkeep, 0);
    allocInt64Array(ctx, &s.iwork, std::max<int64_t>(5 * m, 1));
    allocDoubleArray(ctx, &s.values, nnz);
    allocInt64Array(ctx, &s.rows, nnz);
    allocInt64Array(ctx, &s.cols, nnz);
    for (int64_t k = 0; k < nnz; ++k) {
        double v = negate ? -values[k] : values[k];
        if (index1[k] == index2[k]) v += kDiagShift;
        s.values[k] = v;
        s.rows[k] = index1[k] + 1;
        s.cols[k] = index2[k] + 1;
    }

    MA57AD(m, nnz, s.rows, s.cols, s.lkeep, s.keep, s.iwork, s.icntl, s.info, s.rinfo);
    if (s.info[0] < 0) return 0;
    if (s.info[9] > s.lifact) s.lifact = quarterMore(s.info[9]);
    if (s.info[8] > s.lfact) s.lfact = quarterMore(s.info[8]);
    allocInt64Array(ctx, &s.ifact, s.lifact);
    std::fill(s.ifact, s.ifact + s.lifact, 0);
    allocDoubleArray(ctx, &s.fact, s.lfact);

    // Only whether a negative eigenvalue exists matters: the factorisation
    // may stop at the first one.
    ctx->eval.negPivotLimit = 0;
    ma57FactorWithGrowth(s, ma57FactorStep);
    return s.info[23] == 0 ? 1 : 0;
}

// Row-compressed upper triangle with every diagonal element present (an
// absent one gets the shift alone), 0-based.
int pardisoRoute(QX_context* ctx, int negate, int64_t n, int64_t nnz, const double* values,
                 const int32_t* index1, const int32_t* index2) {
    WorkArray<int64_t> count(ctx, n + 1);
    WorkArray<int32_t> hasDiag(ctx, n);
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = std::min(index1[k], index2[k]);
        ++count[r];
        if (index1[k] == index2[k]) hasDiag[r] = 1;
    }
    int64_t inserted = 0;
    for (int64_t i = 0; i < n; ++i)
        if (!hasDiag[i]) ++inserted;
    const int64_t total = nnz + inserted;
    WorkArray<int64_t> ia(ctx, n + 1);
    WorkArray<int64_t> ja(ctx, total);
    WorkArray<double> a(ctx, total);
    WorkArray<int64_t> fill(ctx, n);
    for (int64_t i = 0; i < n; ++i) {
        ia[i + 1] = ia[i] + count[i] + (hasDiag[i] ? 0 : 1);
        fill[i] = ia[i];
        if (!hasDiag[i]) {
            ja[fill[i]] = i;
            a[fill[i]] = kDiagShift;
            ++fill[i];
        }
    }
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = std::min(index1[k], index2[k]);
        const int32_t col = std::max(index1[k], index2[k]);
        double v = negate ? -values[k] : values[k];
        if (r == col) v += kDiagShift;
        ja[fill[r]] = col;
        a[fill[r]] = v;
        ++fill[r];
    }

    void* pt[kPardisoHandleLen] = {};
    int64_t iparm[kPardisoIparmLen] = {};
    const int threads = ctx->opt.linsolver_numthreads;
    iparm[0] = 1;
    iparm[1] = (threads >= 2 || (threads == 0 && ctx->numThreadsInUse >= 2)) ? 2 : 0;
    iparm[9] = 12;
    iparm[10] = 0;
    iparm[12] = 1;
    iparm[18] = 0;
    iparm[20] = 3;
    iparm[23] = threads > 8 ? 1 : 0;
    iparm[24] = 1;
    iparm[34] = 1;
    iparm[59] = ctx->opt.linsolver_ooc;
    const int64_t maxfct = 1, mnum = 1, mtype = -2, nrhs = 1, msglvl = 0;
    int64_t error = 0;
    int64_t phase = 11;
    double bDummy = 0.0, xDummy = 0.0;
    PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, a.get(), ia.get(), ja.get(), nullptr, &nrhs, iparm,
               &msglvl, &bDummy, &xDummy, &error);
    if (error == 0) {
        phase = 22;
        PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, a.get(), ia.get(), ja.get(), nullptr, &nrhs, iparm,
                   &msglvl, &bDummy, &xDummy, &error);
    }
    const bool failed = error != 0;
    const int64_t negatives = iparm[22];
    int64_t releaseError = 0;
    phase = -1;
    PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, nullptr, ia.get(), ja.get(), nullptr, &nrhs, iparm,
               &msglvl, &bDummy, &xDummy, &releaseError);
    if (releaseError != 0) checkPardisoError(ctx, static_cast<int>(releaseError));
    if (failed) {
        logPrintf(ctx, "WARNING: Error in automatic convexity detection.\n");
        logPrintf(ctx, "         The model will be treated as non-convex.\n");
        logPrintf(ctx, "         If your model is convex, set option 'convex=1'.\n");
        return 0;
    }
    return negatives == 0 ? 1 : 0;
}

}  // namespace

Ma57Space::~Ma57Space() {
    ma57Release(keep, lkeep, ifact, lifact);
    freeInt64Array(&keep);
    freeInt64Array(&iwork);
    freeDoubleArray(&fact);
    freeInt64Array(&ifact);
    freeDoubleArray(&values);
    freeInt64Array(&rows);
    freeInt64Array(&cols);
}

void ma57FactorStep(Ma57Space& s, int64_t negPivotLimit) {
    MA57BD(s.n, s.nnz, s.values, s.fact, s.lfact, s.ifact, s.lifact, s.lkeep, s.keep, s.iwork, s.icntl, s.cntl,
           s.info, s.rinfo, negPivotLimit);
}

int64_t ma57FactorWithGrowth(Ma57Space& s, Ma57FactorStep step) {
    QX_context* ctx = s.ctx;
    for (int round = 0;; ++round) {
        step(s, ctx->eval.negPivotLimit);
        const int64_t status = s.info[0];
        const bool realShort = status == -3 || status == 10;
        const bool intShort = status == -4 || status == 11;
        if (!realShort && !intShort) return status;
        // A factor that keeps asking for space is given up as out of memory
        // rather than grown for ever.
        if (round >= kMa57GrowthRounds) reportOutOfMemory(ctx);
        if (realShort) {
            const int64_t old = s.lfact;
            const int64_t want = status == -3 ? std::max(s.lfact, s.info[16]) : s.lfact;
            s.lfact = quarterMore(std::max<int64_t>(want, 1));
            allocDoubleArray(ctx, &s.fact, s.lfact);
            MA57ED(s.n, 0, s.keep, s.fact, old, s.fact, s.lfact, s.ifact, s.lifact, nullptr, 0, s.info);
        } else {
            const int64_t old = s.lifact;
            const int64_t want = status == -4 ? std::max(s.lifact, s.info[17]) : s.lifact;
            s.lifact = quarterMore(std::max<int64_t>(want, 1));
            allocInt64Array(ctx, &s.ifact, s.lifact);
            MA57ED(s.n, 1, s.keep, s.fact, s.lfact, nullptr, 0, s.ifact, old, s.ifact, s.lifact, s.info);
        }
    }
}

int detectConvexity(QX_context* ctx, int negate, int n, int64_t nnz, const double* values, const int64_t* rowStarts,
                    const int32_t* index1, const int32_t* index2, int32_t* usedMarks, int32_t* absentBefore) {
    (void)rowStarts;  // the routes order the terms themselves
    if (nnz < 1) return 1;
    // A term outside the matrix cannot be tested: not proven convex.
    for (int64_t k = 0; k < nnz; ++k)
        if (index1[k] < 0 || index1[k] >= n || index2[k] < 0 || index2[k] >= n) return 0;
    if (diagonalWithSign(negate, nnz, values, index1, index2)) return 1;

    const bool qp = ctx->pre.quadraticProgram != 0;
    int64_t m = n;
    const int32_t* i1 = index1;
    const int32_t* i2 = index2;
    // Outside the QP class only the variables that occur in the terms are
    // factorised.
    WorkArray<int32_t> c1(ctx, qp ? 0 : nnz);
    WorkArray<int32_t> c2(ctx, qp ? 0 : nnz);
    if (!qp) {
        std::fill(usedMarks, usedMarks + n, 0);
        std::fill(absentBefore, absentBefore + n, 0);
        for (int64_t k = 0; k < nnz; ++k) {
            usedMarks[index1[k]] = 1;
            usedMarks[index2[k]] = 1;
        }
        int32_t absent = 0;
        for (int i = 0; i < n; ++i) {
            if (!usedMarks[i]) ++absent;
            absentBefore[i] = absent;
        }
        m = n - absent;
        for (int64_t k = 0; k < nnz; ++k) {
            c1[k] = index1[k] - absentBefore[index1[k]];
            c2[k] = index2[k] - absentBefore[index2[k]];
        }
        i1 = c1.get();
        i2 = c2.get();
    }
    if (ctx->inUse.linsolver <= 5 || !qp) return ma57Route(ctx, negate, m, nnz, values, i1, i2);
    return pardisoRoute(ctx, negate, m, nnz, values, i1, i2);
}

}  // namespace quarix
