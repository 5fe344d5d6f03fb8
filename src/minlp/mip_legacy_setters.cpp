// The two per-variable settings of the legacy mixed-integer interface:
// branching priorities and integer-variable strategies.
#include "context/context.h"
#include "minlp/mip_internal.h"
#include "quarix.h"

using namespace quarix;

namespace {

// Entry checks shared by both setters; 0 when the call may go on.
int mipSetterChecks(QX_context* ctx, const char* name) {
    // The context check leads, since the later checks read fields of ctx.
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    // Both setters need a loaded model: they size their arrays by its variable count and ask for
    // its variable types.
    if (!ctx->problemLoaded) {
        logPrintf(ctx, "ERROR: Cannot call %s before QXL_mip_init_problem.\n", name);
        return QX_RC_ILLEGAL_CALL;
    }
    if (ctx->solving) {
        logPrintf(ctx, "ERROR: Cannot call %s while solving.\n", name);
        return QX_RC_ILLEGAL_CALL;
    }
    return 0;
}

// Strategies of QXL_mip_set_intvar_strategy.
constexpr int kStrategyNone = 0;
constexpr int kStrategyRelax = 1;
// Also the upper end of the accepted range, so a strategy added after it must move the check in
// QXL_mip_set_intvar_strategy.
constexpr int kStrategyComplementarity = 2;

}  // namespace

// Replaces the priorities of all variables in one call. A non-null xPriorities must hold one entry
// for each variable of the loaded model, continuous ones included.
extern "C" QX_API int QXL_mip_set_branching_priorities(QX_context* qc, const int* xPriorities) {
    const char* name = "QXL_mip_set_branching_priorities";
    const int rc = mipSetterChecks(qc, name);
    if (rc != 0) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        QxMinlpFields& m = qc->mip;
        // Zeroed before the null test, so that clearing the priorities also clears their count.
        m.numBranchPriorities = 0;
        if (xPriorities == nullptr) {
            freeIntArray(&m.branchPriorities);
            return 0;
        }
        const int n = qc->prob.numVars;
        allocIntArray(qc, &m.branchPriorities, n);
        for (int j = 0; j < n; ++j) {
            // Only a positive priority on an integer or binary variable is kept; others are stored
            // as 0 without an error. For integer, continuous, integer variables with priorities 5,
            // 3, -2 the array becomes 5, 0, 0 and the count 1.
            const bool kept = mipIsIntegerVar(qc, j) && xPriorities[j] > 0;
            m.branchPriorities[j] = kept ? xPriorities[j] : 0;
            if (kept) ++m.numBranchPriorities;
        }
        return 0;
    });
}

// Sets the strategy of one variable and leaves the entries of the others alone. The index and
// strategy are checked before anything is stored, so a refused call changes no setting.
extern "C" QX_API int QXL_mip_set_intvar_strategy(QX_context* qc, int xIndex, int xStrategy) {
    const char* name = "QXL_mip_set_intvar_strategy";
    const int rc = mipSetterChecks(qc, name);
    if (rc != 0) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        const int n = qc->prob.numVars;
        if (xIndex < 0) {
            logPrintf(qc, "ERROR: A negative variable index was passed to %s.\n", name);
            logPrintf(qc, "       xIndex=%d.\n", xIndex);
            return QX_RC_ILLEGAL_CALL;
        }
        // Indices start at 0: with 3 variables, 2 is the last one accepted and 3 is refused.
        if (xIndex >= n) {
            logPrintf(qc, "ERROR: Variable index passed to %s is out of bounds\n", name);
            logPrintf(qc, "       xIndex=%d (must be less than %d).\n", xIndex, n);
            return QX_RC_ILLEGAL_CALL;
        }
        if (xStrategy < kStrategyNone || xStrategy > kStrategyComplementarity) {
            logPrintf(qc, "ERROR: Invalid strategy value passed to %s.\n", name);
            logPrintf(qc, "       xStrategy=%d.\n", xStrategy);
            return QX_RC_ILLEGAL_CALL;
        }
        QxMinlpFields& m = qc->mip;
        // The array is created by the first valid call and filled with -1, which tells a variable
        // never set from one set to kStrategyNone, which is 0. Later calls must not refill it, or
        // earlier strategies would be lost.
        if (m.intvarStrategy == nullptr) {
            allocIntArray(qc, &m.intvarStrategy, n);
            for (int j = 0; j < n; ++j) m.intvarStrategy[j] = -1;
        }
        // A continuous variable gives a warning and a return of 0, not an error code; its entry
        // stays at -1.
        if (!mipIsIntegerVar(qc, xIndex)) {
            logPrintf(qc, "WARNING: Index %d passed to %s does not\n", xIndex, name);
            logPrintf(qc, "         correspond to an integer variable, ignoring.\n");
            return 0;
        }
        m.intvarStrategy[xIndex] = xStrategy;
        if (xStrategy == kStrategyRelax) ++m.numRelaxStrategies;
        if (xStrategy == kStrategyComplementarity) ++m.numCompStrategies;
        return 0;
    });
}
