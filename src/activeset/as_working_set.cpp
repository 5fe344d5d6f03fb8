// The working set: the rows and bounds the LP solution holds active, at
// most n of them, taken from the LP basis (or, in an SQP step, from the
// linearised values alone), and the Jacobian of those rows and bounds.
#include <algorithm>
#include <cmath>

#include "activeset/as_linsys_fields.h"
#include "activeset/as_lp_engine.h"
#include "activeset/as_penalty_lp.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Used just for the near-active counts; it never decides whether a row or bound enters the set.
constexpr double kNearActiveTol = 1e-6;
constexpr double kValueTolLp = 1e-6;
constexpr double kValueTolSqp = 1e-4;

// Tallies of one pass. markRows fills the row counts first, and markBounds reads them to see how
// much of n is left.
struct WsCounts {
    int32_t nE = 0, nG = 0, bounds = 0, nearE = 0, nearG = 0, nearB = 0, box = 0, changes = 0, boxChanges = 0;
};

// A row enters when the basis says so (outside an SQP step) or its
// linearised value vanishes (in one); a G row must sit at its bound.
bool rowEnters(const QX_context* ctx, int32_t i, double tol) {
    // With a linearised value of 0.03 and r = 500, the SQP test is 0.03 < 1e-4 * 500 = 0.05, so
    // the row enters; with |r| at most 1 the limit stays 1e-4.
    const QxAsWorkState& w = ctx->as.work;
    if (w.sqpStep) return std::fabs(w.lpRowLin[i]) < tol * std::max(1.0, std::fabs(w.r[i]));
    // lpBasis holds the codes of the lpCols columns first, then one code per row.
    const int32_t rowCode = w.lpBasis[w.lpCols + i];
    const int32_t col = w.lpRowElastic[i];
    if (i < w.nEq) {
        // An equality has two elastic columns, lpPairs apart. If either has left its lower bound,
        // the row is held only by its elastic and does not count as active. A negative col means
        // the row has none.
        if (col >= 0 && (w.lpBasis[col] != kLpAtLower || w.lpBasis[col + w.lpPairs] != kLpAtLower)) return false;
        return rowCode != kLpBasic;
    }
    if (col >= 0 && w.lpBasis[col] != kLpAtLower) return false;
    return rowCode == kLpAtLower;
}

// Gives each entering row its 1-based position in workingRow, with 0 for a row left out.
// Equalities precede the G rows in the loop, so nE is final before the first G row is numbered:
// with two equalities in, that row gets position 3. Once n rows are in, later ones are left out.
void markRows(QX_context* ctx, double tol, WsCounts* c) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n;
    for (int32_t i = 0; i < w.nRows; ++i) {
        const bool eq = i < w.nEq;
        const bool room = eq ? c->nE < n : c->nE + c->nG < n;
        const int32_t before = w.workingRow[i];
        if (room && rowEnters(ctx, i, tol)) {
            w.workingRow[i] = eq ? ++c->nE : c->nE + ++c->nG;
            w.rowStatus[i] = -1;
            // Counts entries and exits only; a row that stays in but moves to another position is
            // no change.
            if (before == 0) ++c->changes;
            continue;
        }
        w.workingRow[i] = 0;
        w.rowStatus[i] = 0;
        if (before != 0) ++c->changes;
        if (std::fabs(w.lpRowLin[i]) <= kNearActiveTol) ++(eq ? c->nearE : c->nearG);
    }
}

void markBounds(QX_context* ctx, double tol, WsCounts* c) {
    QxAsWorkState& w = ctx->as.work;
    const QxPresolveFields& pre = ctx->pre;
    const bool sqp = w.sqpStep != 0;
    for (int32_t j = 0; j < w.n; ++j) {
        const int32_t t = pre.solverVarBndType[j];
        const double x = w.x[j], d = w.lpX[j], xl = pre.xLoBndsSolver[j], xu = pre.xUpBndsSolver[j];
        const int32_t code = w.lpBasis[j];
        const int32_t sideBefore = w.boundFlag[j], boxBefore = w.boxSide[j];
        int32_t side = 0, box = 0;
        if (t != 0) {
            const bool room = c->nE + c->nG + c->bounds < w.n;
            const bool hasLo = t == 1 || t == 3 || t == 4, hasUp = t == 2 || t == 3 || t == 4;
            // Outside an SQP step the basis code alone is not enough, since a column can also rest
            // on the step box. The step must land on the bound, or the bound must lie within
            // deltaLP of x. With xl = 0, x = 5, d = -1 and deltaLP = 1 both tests fail, and the
            // variable is recorded as on the box instead.
            const bool loActive = hasLo && (sqp || code == kLpAtLower) &&
                                  (std::fabs((xl - x) - d) / std::max(1.0, std::fabs(xl)) < tol ||
                                   (!sqp && xl - x >= -w.deltaLP));
            const bool upActive = hasUp && (sqp || code == kLpAtUpper) &&
                                  (std::fabs((xu - x) - d) / std::max(1.0, std::fabs(xu)) < tol ||
                                   (!sqp && xu - x <= w.deltaLP));
            // The lower side is tested first, so a variable adds at most one bound even when both
            // sides qualify. Type 4 is marked with magnitude 2, keeping the same sign convention.
            if (room && loActive) side = t == 4 ? -2 : -1;
            else if (room && upActive) side = t == 4 ? 2 : 1;
            if (side != 0) {
                ++c->bounds;
            } else if ((hasLo && std::fabs((xl - x) - d) < kNearActiveTol) ||
                       (hasUp && std::fabs((xu - x) - d) < kNearActiveTol)) {
                ++c->nearB;
            }
            if (side != sideBefore) ++c->changes;
        }
        if (side == 0 && !sqp) {
            box = code == kLpAtLower ? -1 : code == kLpAtUpper ? 1 : 0;
            if (box != 0) ++c->box;
        }
        if (box != boxBefore) ++c->boxChanges;
        w.boundFlag[j] = side;
        w.boxSide[j] = box;
    }
}

}  // namespace

// Needs workingRow to number the active rows 1 to rowsIn without gaps, as markRows leaves it,
// because the bound rows are numbered on from there. Entries are counted first so that the arrays
// are reserved before they are filled.
int slqpActiveJacobian(QX_context* ctx, int64_t* count) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLinsys& ls = ctx->as.linsys;
    int32_t rowsIn = 0, boundsIn = 0;
    int64_t nnz = 0;
    for (int32_t i = 0; i < w.nRows; ++i) rowsIn += w.workingRow[i] != 0;
    for (int32_t j = 0; j < w.n; ++j) boundsIn += w.boundFlag[j] != 0;
    for (int64_t e = 0; e < w.nnzJ; ++e) nnz += w.workingRow[w.jRows[e] - 1] != 0;
    asReserveWorkingJacobian(ctx, nnz + boundsIn);
    int64_t k = 0;
    for (int64_t e = 0; e < w.nnzJ; ++e) {
        const int32_t pos = w.workingRow[w.jRows[e] - 1];
        if (pos == 0) continue;
        ls.wRows[k] = pos;
        ls.wVars[k] = w.jVars[e];
        ls.wValues[k++] = w.jValues[e];
    }
    int32_t b = 0;
    for (int32_t j = 0; j < w.n; ++j) {
        if (w.boundFlag[j] == 0) continue;
        // With rowsIn = 3 and bounds active on j = 0 and j = 4, the bound rows are 4 and 5, in
        // variables 1 and 5. The sign is +1 for a lower bound and -1 for an upper one.
        ls.wRows[k] = rowsIn + ++b;
        ls.wVars[k] = j + 1;
        ls.wValues[k++] = w.boundFlag[j] < 0 ? 1.0 : -1.0;
    }
    ls.nnzW = k;
    ls.mW = rowsIn + boundsIn;
    if (count != nullptr) *count = k;
    return 0;
}

// Returns how many calls in a row found no change in the set, or -1 after recording an internal
// error.
int32_t slqpWorkingSet(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (w.lpBasis == nullptr || w.lpRowElastic == nullptr || ctx->pre.solverVarBndType == nullptr) {
        logPrintf(ctx, "ERROR: Working set: the penalty LP was not built.\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        ctx->solveStatus = kSolveEnded;
        return -1;
    }
    // A crossover keeps the marks of its start until its first trial step.
    const bool keep = w.crossover && w.fixedWorkingSet;
    WsCounts c;
    if (!keep) {
        const double tol = w.sqpStep ? kValueTolSqp : kValueTolLp;
        // Must precede markRows, which reads lpRowLin for the SQP test and the near-active counts.
        slqpLinearizedRows(ctx, w.lpX, w.lpRowLin);
        markRows(ctx, tol, &c);
        markBounds(ctx, tol, &c);
        w.wsEq = c.nE;
        w.wsIneq = c.nG;
        w.wsBounds = c.bounds;
        w.wsNearEq = c.nearE;
        w.wsNearIneq = c.nearG;
        w.wsNearBounds = c.nearB;
        w.wsNearTotal = c.nearE + c.nearG + c.nearB;
        w.wsBoxActive = c.box;
        w.wsChanges = c.changes;
        w.wsBoxChanges = c.boxChanges;
        w.workingSetSize = c.nE + c.nG + c.bounds;
    }
    // Runs for kept marks too, so the working Jacobian takes the current jValues. In that case
    // wsChanges still holds its earlier value.
    slqpActiveJacobian(ctx, nullptr);
    w.wsUnchangedIters = w.wsChanges == 0 ? w.wsUnchangedIters + 1 : 0;
    if (ctx->opt.debug == kDebugProblem && w.workingSetSize > w.n)
        logPrintf(ctx, "WARNING: LP solution: numActive = %d > n = %d\n", w.workingSetSize, w.n);
    return w.wsUnchangedIters;
}

}  // namespace quarix
