// Bound classes and derived counts of a loaded problem, the legacy change of
// variable bounds between solves, and the small services that the
// mixed-integer node set-up uses on its node contexts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/context.h"
#include "context/problem.h"
#include "context/solve_status.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Two bounds closer than this, relative to each, make a fixed variable.
const double kFixedRelTol = 4.440892098500626e-16;  // 2^-51

}  // namespace

int boundKind(double lo, double up, double range) {
    const bool hasLo = lo > -range;
    const bool hasUp = up < range;
    if (!hasLo) return hasUp ? 2 : 0;
    if (!hasUp) return 1;
    return relCloseCount(lo, up, kFixedRelTol) != 0 ? 4 : 3;
}

void classifyBounds(QX_context* ctx, int n, int m, const double* xLoBnds, const double* xUpBnds,
                    const double* cLoBnds, const double* cUpBnds, int32_t* conBndType,
                    int32_t* varBndType) {
    const double range = ctx->opt.bndrange;
    for (int i = 0; i < n; ++i) varBndType[i] = boundKind(xLoBnds[i], xUpBnds[i], range);
    for (int j = 0; j < m; ++j) conBndType[j] = boundKind(cLoBnds[j], cUpBnds[j], range);
}

void countTypedEntries(QX_context* /*ctx*/, int m, const int32_t* conBndType, int64_t nnzJ,
                       const int32_t* /*jacIndexVars*/, const int32_t* jacIndexCons,
                       int32_t* numRanged, int64_t* numRangedJac) {
    int32_t ranged = 0;
    for (int j = 0; j < m; ++j)
        if (conBndType[j] == 3) ++ranged;
    int64_t entries = 0;
    // Indices are unchecked when datacheck is off; an entry outside the
    // constraints belongs to none of them.
    if (ranged > 0)
        for (int64_t k = 0; k < nnzJ; ++k) {
            const int32_t j = jacIndexCons[k];
            if (j >= 0 && j < m && conBndType[j] == 3) ++entries;
        }
    *numRanged = ranged;
    *numRangedJac = entries;
}

int countLinearConstraints(QX_context* /*ctx*/, int m, const int32_t* cTypes) {
    int count = 0;
    for (int j = 0; j < m; ++j)
        if (cTypes[j] == 1) ++count;
    return count;
}

void setStatusLocked(QX_context* ctx, int value) {
    ContextLock lock(&ctx->contextMutex);
    ctx->restartMode = value;
}

void copyVarBounds(QX_context* ctx, const double* xLoBnds, const double* xUpBnds) {
    QxProblemData& p = ctx->prob;
    const int n = p.numVars;
    if (n <= 0) return;
    if (xLoBnds != nullptr) {
        allocDoubleArray(ctx, &p.origXLoBnds, n);
        std::memcpy(p.origXLoBnds, xLoBnds, sizeof(double) * static_cast<size_t>(n));
    }
    if (xUpBnds != nullptr) {
        allocDoubleArray(ctx, &p.origXUpBnds, n);
        std::memcpy(p.origXUpBnds, xUpBnds, sizeof(double) * static_cast<size_t>(n));
    }
}

void markLinearVar(QX_context* ctx, int index, int flag) {
    QxProblemData& p = ctx->prob;
    if (index < 0 || index >= p.numVars) return;
    if (p.xTypes != nullptr && p.xTypes[index] != 0) return;
    if (p.linearVars == nullptr) allocIntArray(ctx, &p.linearVars, p.numVars);
    p.linearVars[index] = flag != 0 ? 1 : 0;
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_chgvarbnds(QX_context* qc, const double* xLoBnds, const double* xUpBnds) {
    if (checkContext(qc, 0, "QXL_chgvarbnds") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState || !qc->problemLoaded) return QX_RC_ILLEGAL_CALL;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        openLogFile(qc);
        if (qc->opt.debug == kDebugExecution)
            logPrintf(qc, "--- Debug: entered QXL_chgvarbnds, status=%d\n", qc->solveStatus);

        QxProblemData& p = qc->prob;
        // The new bounds are classified against the fixed infinity 1e20,
        // not bndrange.
        const double range = 1e20;
        // A load cut short by running out of memory may have stopped before
        // the bound arrays existed.
        if (p.numVars > 0) {
            if (p.xLoBnds == nullptr) allocDoubleArray(qc, &p.xLoBnds, p.numVars);
            if (p.xUpBnds == nullptr) allocDoubleArray(qc, &p.xUpBnds, p.numVars);
        }
        for (int i = 0; i < p.numVars; ++i) {
            p.xLoBnds[i] = xLoBnds != nullptr ? xLoBnds[i] : -1e20;
            p.xUpBnds[i] = xUpBnds != nullptr ? xUpBnds[i] : 1e20;
            if (p.varBndType != nullptr) p.varBndType[i] = boundKind(p.xLoBnds[i], p.xUpBnds[i], range);
        }
        int result = 0;
        for (int i = 0; i < p.numVars; ++i) {
            if (p.xLoBnds[i] > p.xUpBnds[i]) {
                logPrintf(qc, "ERROR: Infeasible variable bound specified.\n");
                logPrintf(qc, "       Variable: x[%d]\n", i);
                logPrintf(qc, "       upper bound = %24.14e is less than\n", p.xUpBnds[i]);
                logPrintf(qc, "       lower bound = %24.14e\n", p.xLoBnds[i]);
                result = QX_RC_INFEAS_VAR_BOUNDS;
                break;
            }
        }

        qc->solving = 0;
        // The solver space of the last solve (its presolved bounds and
        // scaling) is built again from the problem as it is now.
        qc->pre.presolveDone = 0;
        qc->pre.scalingDone = 0;
        qc->presolveCompleted = 0;
        qc->solveProgress1 = 0;
        qc->solveProgress2 = 0;
        qc->suppressReports = 0;
        qc->solveStatus = kSolveReady;
        qc->restartMode = 1;
        if (qc->isMip && p.lambda != nullptr)
            std::fill(p.lambda, p.lambda + (static_cast<int64_t>(p.numCons) + p.numVars), 0.0);
        return result;
    });
}
