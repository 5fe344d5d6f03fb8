// The projection preconditioner's patterns and its factorisation at a point.
//
// The slack-carrying rows (inequality rows with their slacks, bound rows
// with theirs) and the equality-type rows (equalities, rewritten norm rows,
// fixed-variable rows) are told apart by the row ranges of the barrier form,
// not by entry positions: the Jacobian's entry blocks interleave the kinds
// (elastic and relaxation entries of equality rows follow the inequality
// entries), so a position rule would mix them up.
#include "barrier/bar_precond.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kTiny = kMachineEps;
constexpr double kDiagonalFloor = 1e-10;         // relative to the largest diagonal of M
constexpr double kRelativeDiagonalShift = 1e-10;  // of every diagonal of M

// Slack of a slack-carrying row, or -1.
int32_t slackOfRow(const QxBarrierFields& b, int32_t r) {
    if (r >= b.form.nEq && r < b.form.nEq + b.form.nIneq) return r - b.form.nEq;
    const int32_t boundStart = b.form.nCons + b.form.nFixed;
    if (r >= boundStart && r < b.form.nRows) return b.form.nIneq + (r - boundStart);
    return -1;
}

bool equalityTypeRow(const QxBarrierFields& b, int32_t r) {
    return r < b.form.nEq || (r >= b.form.nCons - b.cone.nNormAux && r < b.form.nCons + b.form.nFixed);
}

// Place of (i, j) in M: the strict lower entry, or -1 - i on the diagonal.
int64_t placeOf(const std::map<std::pair<int32_t, int32_t>, int64_t>& where, int32_t i, int32_t j) {
    if (i == j) return -1 - static_cast<int64_t>(i);
    const auto key = i > j ? std::make_pair(j, i) : std::make_pair(i, j);  // (column, row)
    return where.at(key);
}

void addAt(QxBarrierFields& b, int64_t pos, double v) {
    if (pos < 0) b.pc.pcMDiag[-1 - pos] += v;
    else b.pc.pcMOff[pos] += v;
}

}  // namespace

bool preconditionerWanted(const QX_context* ctx) {
    const int32_t alg = ctx->inUse.algorithm;
    return ctx->opt.cg_precond == kPrecondChol && (alg == kAlgDirect || alg == kAlgCg) && !ctx->bar.modes.objSwitchedOff;
}

void freePreconditioner(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPreconditionerRecord& pc = b.pc.precond;
    for (double** v : {&pc.bValues, &pc.lValues, &pc.lDiag, &pc.dWork, &pc.dSaved, &pc.G, &b.pc.pcMOff, &b.pc.pcMDiag,
                       &b.pc.pcPairWeight, &b.pc.pcWork[0], &b.pc.pcWork[1], &b.pc.pcDValues, &b.pc.pcSchur, &b.pc.pcSchurQ,
                       &b.pc.pcSchurTau, &b.pc.pcSchurWork})
        freeDoubleArray(v);
    for (int32_t** v : {&pc.bRows, &pc.bCols, &pc.lRowInd, &pc.dRows, &pc.dCols, &b.pc.pcSlackIndex, &b.pc.pcMRowInd,
                        &b.pc.pcIntWork, &b.pc.pcSchurPivots, &b.pc.pcSchurInvperm})
        freeIntArray(v);
    for (int64_t** v : {&pc.lColPtr, &b.pc.pcSlackEntry, &b.pc.pcMColPtr, &b.pc.pcHessPos, &b.pc.pcPairFirst, &b.pc.pcPairSecond,
                        &b.pc.pcPairPos, &b.pc.pcDEntry})
        freeInt64Array(v);
    pc = QxPreconditionerRecord{};
    b.pc.precondOn = 0;
    b.pc.precondFactored = 0;
    // The projection reads this flag: without a preconditioner it must take
    // the unpreconditioned road (a run on the feasibility problem, where the
    // objective is switched off, has none).
    b.tr.precondOffFlag = 1;
}

void allocPreconditioner(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    freePreconditioner(ctx);
    if (!preconditionerWanted(ctx)) return;
    // The cone blocks have curvature of their own that M does not carry;
    // the CG then runs unpreconditioned (initPreconditioner says so).
    if (b.cone.coneCount > 0) return;
    QxPreconditionerRecord& pc = b.pc.precond;
    const int64_t nv = std::max(b.form.nVars, 1);
    pc.ns = b.form.nVars;
    pc.mB = b.form.nSlacks;
    allocDoubleArray(ctx, &pc.lDiag, nv);
    allocInt64Array(ctx, &pc.lColPtr, nv + 1);
    allocDoubleArray(ctx, &b.pc.pcMDiag, nv);
    allocInt64Array(ctx, &b.pc.pcMColPtr, nv + 1);
    allocInt64Array(ctx, &b.pc.pcHessPos, std::max<int64_t>(ctx->pre.solverHessNnz, 1));
    allocIntArray(ctx, &b.pc.pcIntWork, 3 * nv);
    allocDoubleArray(ctx, &b.pc.pcWork[0], nv);
    allocDoubleArray(ctx, &b.pc.pcWork[1], nv);
    allocDoubleArray(ctx, &pc.dSaved, nv);
    b.pc.pcSlackRows = b.form.nSlacks;
    b.pc.precondOn = 1;
    b.tr.precondOffFlag = 0;
}

int32_t initPreconditioner(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (preconditionerWanted(ctx) && b.cone.coneCount > 0) b.tr.precondOffFlag = 1;
    if (!b.pc.precondOn) return 0;
    QxPreconditionerRecord& pc = b.pc.precond;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t nv = b.form.nVars;
    // Counts of the two row kinds over the variable columns.
    int64_t nnzB = 0, nnzD = 0;
    std::vector<char> hasD(static_cast<size_t>(std::max(b.form.nRows, 1)), 0);
    for (int64_t e = 0; e < b.form.nnzJac; ++e) {
        const int32_t r = b.form.jacRow[e];
        if (b.form.jacCol[e] >= b.form.nVars) continue;
        if (slackOfRow(b, r) >= 0) ++nnzB;
        else if (equalityTypeRow(b, r)) {
            ++nnzD;
            hasD[r] = 1;
        }
    }
    int32_t mD = 0;
    for (int32_t r = 0; r < b.form.nRows; ++r) mD += hasD[r];
    pc.nnzB = nnzB;
    pc.mD = mD;
    pc.nnzD = nnzD;
    const int64_t nb = std::max<int64_t>(nnzB, 1), nd = std::max<int64_t>(nnzD, 1), md = std::max(mD, 1);
    allocDoubleArray(ctx, &pc.bValues, nb);
    allocIntArray(ctx, &pc.bRows, nb);
    allocIntArray(ctx, &pc.bCols, nb);
    allocInt64Array(ctx, &b.pc.pcSlackEntry, nb);
    allocIntArray(ctx, &b.pc.pcSlackIndex, nb);
    allocIntArray(ctx, &pc.dRows, nd);
    allocIntArray(ctx, &pc.dCols, nd);
    allocInt64Array(ctx, &b.pc.pcDEntry, nd);
    allocDoubleArray(ctx, &b.pc.pcDValues, nd);
    allocDoubleArray(ctx, &pc.dWork, md);
    allocDoubleArray(ctx, &pc.G, md * std::max(b.form.nVars, 1));
    allocDoubleArray(ctx, &b.pc.pcSchur, md * md);
    allocDoubleArray(ctx, &b.pc.pcSchurQ, md * md);
    allocDoubleArray(ctx, &b.pc.pcSchurTau, md);
    allocIntArray(ctx, &b.pc.pcSchurPivots, md);
    allocIntArray(ctx, &b.pc.pcSchurInvperm, md);
    b.pc.pcSchurWorkLen = static_cast<int32_t>(64 * (2 * md + 1) + 3 * md + 1);
    allocDoubleArray(ctx, &b.pc.pcSchurWork, b.pc.pcSchurWorkLen);

    // 1-2. The two row kinds, in Jacobian order.
    std::vector<int32_t> dRowOf(static_cast<size_t>(std::max(b.form.nRows, 1)), -1);
    mD = 0;
    int64_t kB = 0, kD = 0;
    for (int64_t e = 0; e < b.form.nnzJac; ++e) {
        const int32_t r = b.form.jacRow[e], c = b.form.jacCol[e];
        if (c >= nv) continue;
        const int32_t s = slackOfRow(b, r);
        if (s >= 0) {
            pc.bRows[kB] = s;
            pc.bCols[kB] = c;
            b.pc.pcSlackIndex[kB] = s;
            b.pc.pcSlackEntry[kB++] = e;
        } else if (equalityTypeRow(b, r)) {
            if (dRowOf[r] < 0) dRowOf[r] = mD++;
            pc.dRows[kD] = dRowOf[r];
            pc.dCols[kD] = c;
            b.pc.pcDEntry[kD++] = e;
        }
    }

    // 3-6. The pattern of M: the Hessian's entries and the products of two
    // entries of one slack row; its strict lower part by columns.
    std::map<std::pair<int32_t, int32_t>, int64_t> where;  // (column, row), row > column
    const int64_t nnzH = ctx->inUse.hessopt == kHessLbfgs || ctx->inUse.hessopt == kHessProductFindiff || ctx->inUse.hessopt == kHessProduct
                             ? 0
                             : pre.solverHessNnz;
    for (int64_t k = 0; k < nnzH; ++k) {
        const int32_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
        if (i != j) where.emplace(std::make_pair(std::min(i, j), std::max(i, j)), 0);
    }
    // Entries of one slack row are contiguous per block only; group them.
    std::vector<std::vector<int64_t>> perSlack(static_cast<size_t>(std::max(b.form.nSlacks, 1)));
    for (int64_t k = 0; k < pc.nnzB; ++k) perSlack[pc.bRows[k]].push_back(k);
    int64_t pairs = 0;
    for (const auto& list : perSlack) {
        pairs += static_cast<int64_t>(list.size() * (list.size() + 1) / 2);
        for (size_t u = 0; u < list.size(); ++u)
            for (size_t w = u + 1; w < list.size(); ++w) {
                const int32_t i = pc.bCols[list[u]], j = pc.bCols[list[w]];
                if (i != j) where.emplace(std::make_pair(std::min(i, j), std::max(i, j)), 0);
            }
    }
    b.pc.pcNnzOff = static_cast<int64_t>(where.size());
    const int64_t off = std::max<int64_t>(b.pc.pcNnzOff, 1);
    allocDoubleArray(ctx, &b.pc.pcMOff, off);
    allocIntArray(ctx, &b.pc.pcMRowInd, off);
    for (int32_t j = 0; j <= nv; ++j) b.pc.pcMColPtr[j] = 0;
    int64_t pos = 0;
    for (auto& [key, place] : where) {
        place = pos;
        b.pc.pcMRowInd[pos++] = key.second + 1;
        ++b.pc.pcMColPtr[key.first + 1];
    }
    b.pc.pcMColPtr[0] = 1;
    for (int32_t j = 0; j < nv; ++j) b.pc.pcMColPtr[j + 1] += b.pc.pcMColPtr[j];
    for (int64_t k = 0; k < nnzH; ++k) b.pc.pcHessPos[k] = placeOf(where, pre.solverHessIndex1[k], pre.solverHessIndex2[k]);

    const int64_t np = std::max<int64_t>(pairs, 1);
    allocInt64Array(ctx, &b.pc.pcPairFirst, np);
    allocInt64Array(ctx, &b.pc.pcPairSecond, np);
    allocInt64Array(ctx, &b.pc.pcPairPos, np);
    allocDoubleArray(ctx, &b.pc.pcPairWeight, np);
    int64_t q = 0;
    for (const auto& list : perSlack)
        for (size_t u = 0; u < list.size(); ++u)
            for (size_t w = u; w < list.size(); ++w, ++q) {
                const int32_t i = pc.bCols[list[u]], j = pc.bCols[list[w]];
                b.pc.pcPairFirst[q] = list[u];
                b.pc.pcPairSecond[q] = list[w];
                b.pc.pcPairPos[q] = placeOf(where, i, j);
                // Two entries of one column (duplicates) give a_u a_w twice.
                b.pc.pcPairWeight[q] = (u != w && i == j) ? 2.0 : 1.0;
            }
    b.pc.pcPairCount = q;

    // 7. The factor: room for p extra entries per column.
    const int64_t room = std::max<int64_t>(b.pc.pcNnzOff + static_cast<int64_t>(nv) * std::max(ctx->inUse.cg_pmem, 0), 1);
    allocDoubleArray(ctx, &pc.lValues, room);
    allocIntArray(ctx, &pc.lRowInd, room);
    b.pc.precondFactored = 0;
    return 0;
}

int32_t factorPreconditioner(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (!b.pc.precondOn || b.modes.objSwitchedOff) return 0;
    QxPreconditionerRecord& pc = b.pc.precond;
    const QxPresolveFields& pre = ctx->pre;
    int nv = b.form.nVars;
    const double* x = b.it.x;

    // 1. The scaled slack Jacobian a_k / s and the row weights lambda / s.
    std::vector<double> rowWeight(static_cast<size_t>(std::max(b.form.nSlacks, 1)));
    for (int32_t k = 0; k < b.form.nSlacks; ++k) {
        const double s = std::max(x[slackPrimalIndex(b, k)], kTiny);
        rowWeight[k] = std::max(b.it.lambda[slackRowIndex(b, k)], 0.0) / s;
    }
    for (int64_t k = 0; k < pc.nnzB; ++k) {
        const double s = std::max(x[slackPrimalIndex(b, b.pc.pcSlackIndex[k])], kTiny);
        pc.bValues[k] = b.it.jacVal[b.pc.pcSlackEntry[k]] / s;
    }

    // 2-3. M = H + A_I' Sigma A_I on its pattern.
    for (int32_t j = 0; j < nv; ++j) b.pc.pcMDiag[j] = 0.0;
    for (int64_t k = 0; k < b.pc.pcNnzOff; ++k) b.pc.pcMOff[k] = 0.0;
    const int32_t hessopt = ctx->inUse.hessopt;
    if (hessopt == kHessLbfgs) {
        const double sigma = b.hess.lbfgsSigma != 0.0 ? b.hess.lbfgsSigma : 1.0;
        for (int32_t j = 0; j < pre.numVarsSolver; ++j) b.pc.pcMDiag[j] = sigma;
    } else if (hessopt != kHessProductFindiff && hessopt != kHessProduct && pre.linearProgram == 0) {
        for (int64_t k = 0; k < pre.solverHessNnz; ++k) addAt(b, b.pc.pcHessPos[k], pre.solverHessValues[k]);
    }
    for (int64_t q = 0; q < b.pc.pcPairCount; ++q) {
        const int64_t u = b.pc.pcPairFirst[q], w = b.pc.pcPairSecond[q];
        const double a1 = b.it.jacVal[b.pc.pcSlackEntry[u]], a2 = b.it.jacVal[b.pc.pcSlackEntry[w]];
        addAt(b, b.pc.pcPairPos[q], b.pc.pcPairWeight[q] * rowWeight[pc.bRows[u]] * a1 * a2);
    }

    // Two safeguards keep S = G G' (G = L^-1 D') within double precision:
    // - a variable without curvature whose rows all carry vanishing or no
    //   weights (inactive bounds, multipliers near zero, only equality-type
    //   rows) has an almost zero or a zero diagonal; such diagonals are
    //   raised to a small fraction of the largest (negative ones are left
    //   to the shift of dicfs, which otherwise lowers its shift as far as
    //   the factorisation allows);
    // - a singular M with a regular diagonal (a least-squares Hessian of
    //   lower rank, say) factors with tiny pivots; every diagonal grows by
    //   a small relative amount, which bounds the pivots of the scaled
    //   matrix from below and leaves a regular M practically unchanged.
    double diagMax = 0.0;
    for (int32_t j = 0; j < nv; ++j) diagMax = std::max(diagMax, b.pc.pcMDiag[j]);
    for (int32_t j = 0; j < nv; ++j)
        if (b.pc.pcMDiag[j] >= 0.0)
            b.pc.pcMDiag[j] = std::max(b.pc.pcMDiag[j], kDiagonalFloor * diagMax) * (1.0 + kRelativeDiagonalShift);

    // 4. Incomplete Cholesky with limited memory; dicfs shifts an
    // indefinite M itself.
    int nnzOff = static_cast<int>(b.pc.pcNnzOff);
    int p = std::max(ctx->inUse.cg_pmem, 0);
    b.pc.pcShift = 0.0;
    for (int32_t j = 0; j < nv; ++j) b.pc.pcWork[0][j] = b.pc.pcWork[1][j] = 0.0;
    dicfs(&nv, &nnzOff, b.pc.pcMOff, b.pc.pcMDiag, b.pc.pcMColPtr, b.pc.pcMRowInd, pc.lValues, pc.lDiag, pc.lColPtr, pc.lRowInd,
          &p, &b.pc.pcShift, b.pc.pcIntWork, b.pc.pcWork[0], b.pc.pcWork[1]);
    b.pc.precondFactored = 1;

    // 5. The equality-type rows: G = L^-1 D' row by row, S = G G'.
    const int32_t mD = pc.mD;
    if (mD <= 0 || pc.nnzD <= 0) return 0;
    for (int64_t k = 0; k < pc.nnzD; ++k) b.pc.pcDValues[k] = b.it.jacVal[b.pc.pcDEntry[k]];
    const size_t ns = static_cast<size_t>(nv);
    std::fill(pc.G, pc.G + static_cast<size_t>(mD) * ns, 0.0);
    for (int64_t k = 0; k < pc.nnzD; ++k) pc.G[static_cast<size_t>(pc.dRows[k]) * ns + pc.dCols[k]] += b.pc.pcDValues[k];
    int task = 1;
    for (int32_t i = 0; i < mD; ++i) dstrsol(&nv, pc.lValues, pc.lDiag, pc.lColPtr, pc.lRowInd, pc.G + i * ns, &task);
    // G's rows are the columns of an ns x mD column-major matrix, so S is
    // that matrix's transpose times itself: one rank-k update, mirrored.
    {
        const int n = mD, k = nv, lda = nv, ldc = mD;
        const double one = 1.0, zero = 0.0;
        blasDsyrk(ctx, kBlasLower, kBlasTrans, &n, &k, &one, pc.G, &lda, &zero, b.pc.pcSchur, &ldc);
        for (int32_t j = 0; j < mD; ++j)
            for (int32_t i = j + 1; i < mD; ++i)
                b.pc.pcSchur[j + static_cast<size_t>(i) * mD] = b.pc.pcSchur[i + static_cast<size_t>(j) * mD];
    }
    int rank = 0;
    const int status = qrFactorJacobian(ctx, mD, mD, b.pc.pcSchur, b.pc.pcSchurQ, mD, b.lsys.qrRankTol > 0.0 ? b.lsys.qrRankTol : 1e-14, b.pc.pcSchurPivots,
                                        b.pc.pcSchurInvperm, b.pc.pcSchurTau, &rank, b.pc.pcSchurWork, b.pc.pcSchurWorkLen);
    b.pc.pcSchurRank = rank;
    if (status < 0) {
        // A failed factorisation ends this solve, not the process: the solve
        // entry turns the fatal exit into its return code.
        logPrintf(ctx, "***** Dense QR in preconditioner projection failed with status %d\n", status);
        b.pc.precondFactored = 0;
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    return 0;
}

int32_t precondSchurSolve(QX_context* ctx, double* r) {
    QxBarrierFields& b = ctx->bar;
    const int32_t mD = b.pc.precond.mD;
    if (!b.pc.precondOn || !b.pc.precondFactored || mD <= 0 || b.pc.pcSchur == nullptr) return -1;
    std::vector<double> g(r, r + mD);
    return qrLeastSquaresSolve(ctx, mD, mD, b.pc.pcSchurRank, b.pc.pcSchur, b.pc.pcSchurQ, mD, b.pc.pcSchurInvperm, g.data(), r);
}

}  // namespace quarix
