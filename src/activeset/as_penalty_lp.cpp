// The penalty LP in the step d: its columns (step, then the elastic copies
// of the E rows, then the G elastics), its rows (-r(x) on the right), its
// box and its column-ordered matrix, built in place in the work state.
//
//   E row i: J_i d - e_i + e'_i = -r_i      G row i: J_i d + s_i >= -r_i
//   min g'd + nu (sum e + e' + s)          -Delta_LP <= d <= Delta_LP
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/as_penalty_lp.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Row sides and boxed step bounds are cut to this size for Clp, while truly infinite sides are
// passed as DBL_MAX through slqpLpInfinity.
constexpr double kClpBoundClamp = 9.99e14;  // Clp's largest finite bound we pass
constexpr double kCplexInfinity = 1e20;
constexpr int32_t kParamLimit = 5;
constexpr double kParamMinRadius = 1e-6;

// Sets the return code and the ended status before giving -1, so a caller can pass the -1 straight
// up without reporting again.
int layoutFault(QX_context* ctx, const char* what) {
    logPrintf(ctx, "ERROR: Penalty LP: %s.\n", what);
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    ctx->solveStatus = kSolveEnded;
    return -1;
}

// Clp is the fallback: an engine number that is neither CPLEX nor Xpress also gets DBL_MAX as
// infinity and the clamped bounds.
bool clpEngine(const QX_context* ctx) {
    return ctx->opt.act_lpsolver != kLpsolverCplex && ctx->opt.act_lpsolver != kLpsolverXpress;
}

// Whether a row carries elastic columns in the given mode.
bool rowHasElastics(const QX_context* ctx, int32_t mode, int32_t row) {
    if (mode == kAsElasticNone) return false;
    if (mode == kAsElasticAll) return true;
    // A row of no constraint gives -1 and is treated like a nonlinear one, so complementarity rows
    // keep their elastics in mode 2.
    return slqpRowConstraint(ctx, row) < 0 || !slqpRowIsLinear(ctx, row);
}

// Asks for at least one element, so that a problem without rows or Jacobian entries never leads to
// a request of length 0.
template <class T>
void growTo(QX_context* ctx, T** slot, int64_t count, void (*alloc)(QX_context*, T**, int64_t)) {
    alloc(ctx, slot, std::max<int64_t>(count, 1));
}

// LP arrays for the largest layout (every row with its elastics) and the
// given element count; grown, never shrunk.
void reserveLpArrays(QX_context* ctx, int64_t jacNnz) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n, rows = w.nRows;
    // Worst case over the modes: two elastics per E row and one per G row. With n = 3, one E row
    // and two G rows this is 3 + 2 + 2 = 7 columns, and the elastics add 4 elements to the
    // Jacobian's.
    const int32_t cols = n + 2 * w.nEq + (rows - w.nEq);
    const int64_t elems = jacNnz + 2 * static_cast<int64_t>(w.nEq) + (rows - w.nEq);
    if (cols > w.lpColCapacity || rows > w.lpRowCapacity || w.lpObj == nullptr) {
        const int64_t all = static_cast<int64_t>(cols) + rows;
        for (double** a : {&w.lpObj, &w.lpColLo, &w.lpColUp, &w.lpRedCosts}) growTo(ctx, a, cols, allocDoubleArray);
        // Solutions hold one value per column and per row plus one extra entry; the basis arrays
        // below hold the statuses without the extra. slqpSaveLpSolution and its counterpart rely
        // on these lengths.
        for (double** a : {&w.lpX, &w.lpXPrev, &w.lpXBest}) growTo(ctx, a, all + 1, allocDoubleArray);
        for (int32_t** a : {&w.lpBasis, &w.lpBasisPrev, &w.lpBasisBest}) growTo(ctx, a, all, allocIntArray);
        growTo(ctx, &w.lpColCounts, cols, allocIntArray);
        growTo(ctx, &w.lpColStarts, cols + 1, allocInt64Array);
        growTo(ctx, &w.lpCursor, cols, allocInt64Array);
        for (double** a : {&w.lpRowLo, &w.lpRowUp, &w.lpRanges, &w.lpRowLin, &w.lpRowWork})
            growTo(ctx, a, rows, allocDoubleArray);
        growTo(ctx, &w.lpDuals, rows + 1, allocDoubleArray);
        growTo(ctx, &w.lpRowElastic, rows, allocIntArray);
        for (double** a : {&w.lastLpX}) growTo(ctx, a, n, allocDoubleArray);
        growTo(ctx, &w.boxSide, n, allocIntArray);
        w.lpColCapacity = cols;
        w.lpRowCapacity = rows;
    }
    // Tested apart from the shape, because the Jacobian can gain entries while the numbers of rows
    // and columns stay the same.
    if (elems > w.lpElemCapacity || w.lpValues == nullptr) {
        growTo(ctx, &w.lpValues, elems, allocDoubleArray);
        growTo(ctx, &w.lpRowIndex, elems, allocIntArray);
        growTo(ctx, &w.lpColIndex, elems, allocIntArray);
        w.lpElemCapacity = std::max<int64_t>(elems, 1);
    }
}

}  // namespace

int32_t slqpRowConstraint(const QX_context* ctx, int32_t row) {
    const QxAsWorkState& w = ctx->as.work;
    // Rows from nEq + nIneq on belong to no constraint. A missing row map also gives -1, so
    // callers must test the sign before using the result as an index.
    if (row < 0 || row >= w.nEq + w.nIneq || w.rowCon == nullptr) return -1;
    return w.rowCon[row];
}

bool slqpRowIsLinear(const QX_context* ctx, int32_t row) {
    const int32_t c = slqpRowConstraint(ctx, row);
    const int32_t* types = ctx->pre.cTypesSolver;
    if (c < 0 || types == nullptr) return false;
    // Both 1 and -1 mark a linear constraint. The pattern builder repeats this test per
    // constraint, so the two must change together.
    return types[c] == 1 || types[c] == -1;
}

double slqpLpInfinity(const QX_context* ctx) { return clpEngine(ctx) ? DBL_MAX : kCplexInfinity; }

void slqpLinearizedRows(const QX_context* ctx, const double* d, double* rLin) {
    const QxAsWorkState& w = ctx->as.work;
    std::copy(w.r, w.r + w.nRows, rLin);
    // The Jacobian triplets are 1-based, the arrays 0-based. A row with r = 2 and one entry 3 on a
    // step component of -1 becomes 2 - 3 = -1.
    for (int64_t e = 0; e < w.nnzJ; ++e) rLin[w.jRows[e] - 1] += w.jValues[e] * d[w.jVars[e] - 1];
}

double slqpLinearizedInfeasibility(const QX_context* ctx, const double* rLin) {
    const QxAsWorkState& w = ctx->as.work;
    double theta = 0.0;
    // E rows count in both directions, G rows only below zero: values -2 (E), -0.5 (G) and 4 (G)
    // add up to 2 + 0.5 + 0 = 2.5.
    for (int32_t i = 0; i < w.nRows; ++i) theta += i < w.nEq ? std::fabs(rLin[i]) : std::max(0.0, -rLin[i]);
    return theta;
}

int slqpInitLpState(QX_context* ctx, int32_t elasticMode) {
    QxAsWorkState& w = ctx->as.work;
    if (elasticMode < kAsElasticNone || elasticMode > kAsElasticNonlinear)
        return layoutFault(ctx, "unknown elastic mode");
    if (w.n <= 0 || w.nRows < 0 || w.nEq < 0 || w.nEq > w.nRows) return layoutFault(ctx, "bad sizes");
    // Makes slqpLpBuildMode choose a full build for the first solve, whatever the counters say.
    ctx->as.lp.needsReload = 1;
    w.nuCap = kAsPenaltyCap;
    w.lpElasticMode = elasticMode;
    w.lpObjectiveMode = kAsLpObjPenalty;
    w.lpSolved = 0;
    w.lpParamCounter = 1;
    w.lpSteerState = kAsSteerNone;
    w.locallyInfeasible = 0;
    w.linFeasibleLP = 0;
    w.cauchyRatio = 1.0;
    const int32_t par = ctx->opt.act_parametric;
    // Setting 2 always enables the parametric search; setting 1 enables it only for problems with
    // bounds but no other constraints, which is why the problem classes must be known before this
    // call.
    w.paramEnabled = par == 2 || (par == 1 && w.boundsOnly && !w.unconstrained);
    w.paramLimit = kParamLimit;
    w.paramDirection = -1;
    w.paramMinRadius = kParamMinRadius;
    w.paramRatio = 1.0;
    w.paramContinue = 0;
    w.paramUsed = 0;
    w.wsUnchangedIters = 0;
    // Sized by the Jacobian's capacity as well as its present count, so a pattern that later fills
    // that capacity needs no new element arrays.
    reserveLpArrays(ctx, std::max(w.nnzJ, w.jCapacity));
    std::fill(w.boxSide, w.boxSide + w.n, 0);
    return 0;
}

void slqpReleaseLpArrays(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    for (double** a : {&w.lpObj, &w.lpRowLo, &w.lpRowUp, &w.lpColLo, &w.lpColUp, &w.lpRanges, &w.lpValues, &w.lpX,
                       &w.lpDuals, &w.lpRedCosts, &w.lpXPrev, &w.lpXBest, &w.lpRowLin, &w.lpRowWork, &w.lastLpX})
        freeDoubleArray(a);
    for (int32_t** a : {&w.lpColCounts, &w.lpRowIndex, &w.lpColIndex, &w.lpBasis, &w.lpBasisPrev, &w.lpBasisBest,
                        &w.lpRowElastic, &w.boxSide})
        freeIntArray(a);
    freeInt64Array(&w.lpColStarts);
    freeInt64Array(&w.lpCursor);
    // With the capacities at zero and the pointers freed, the next reserveLpArrays allocates
    // everything again.
    w.lpColCapacity = w.lpRowCapacity = 0;
    w.lpElemCapacity = 0;
}

int slqpClearLpBasis(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (w.lpBasis == nullptr) return layoutFault(ctx, "LP arrays not reserved");
    // Row statuses start right after the columns of the current mode, so their place moves with
    // lpCols. Clearing up to the column capacity covers them without depending on the mode.
    std::fill(w.lpBasis, w.lpBasis + w.lpColCapacity + w.nRows, 0);
    std::fill(w.lpDuals, w.lpDuals + w.nRows + 1, 0.0);
    return 0;
}

// Works as a counting sort: count the entries per column, turn the counts into starts, then drop
// each entry at its column's cursor. slqpFillLpMatrixValues repeats the same walk, so a change of
// order here must be made there too.
int slqpBuildLpMatrixPattern(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n, rows = w.nRows, mode = w.lpElasticMode;
    reserveLpArrays(ctx, w.nnzJ);
    // Checked before any counting, because the indices are used below to address the column counts
    // and would write outside them.
    for (int64_t e = 0; e < w.nnzJ; ++e)
        if (w.jRows[e] < 1 || w.jRows[e] > rows || w.jVars[e] < 1 || w.jVars[e] > n)
            return layoutFault(ctx, "Jacobian entry outside the rows or variables");
    // Pairs and singles of the mode. In mode 2 the G block is sized by
    // constraints (a linear range leaves an empty column), never below the
    // rows that need one.
    int32_t pairs = 0, singles = 0, gNeeded = 0;
    for (int32_t i = 0; i < rows; ++i) {
        if (!rowHasElastics(ctx, mode, i)) continue;
        if (i < w.nEq) ++pairs;
        else ++gNeeded;
    }
    singles = gNeeded;
    if (mode == kAsElasticNonlinear) {
        // Nonlinear inequalities + ranges + complementarity pairs.
        const int32_t* types = ctx->pre.cTypesSolver;
        // Starts from the rows of no constraint. A nonlinear range then adds 2, a linear range 1,
        // a nonlinear inequality 1 and a linear inequality 0. One linear range and one nonlinear
        // inequality give 2 columns, though only one row needs an elastic.
        int32_t counted = w.nRows - w.nEq - w.nIneq;
        for (int32_t c = 0; c < w.m; ++c) {
            const bool linear = types != nullptr && (types[c] == 1 || types[c] == -1);
            if (w.conType[c] == kAsConRange) counted += 1 + (linear ? 0 : 1);
            else if (w.conType[c] != kAsConEquality) counted += linear ? 0 : 1;
        }
        singles = std::max(counted, gNeeded);
    }
    w.lpPairs = pairs;
    w.lpSingles = singles;
    w.lpCols = n + 2 * pairs + singles;

    int32_t* counts = w.lpColCounts;
    std::fill(counts, counts + w.lpCols, 0);
    for (int64_t e = 0; e < w.nnzJ; ++e) ++counts[w.jVars[e] - 1];
    // The e block starts at n, its e' partners lie pairs columns further, and the G elastics
    // follow. With n = 3, two pairs and one single, e is in columns 3 and 4, e' in 5 and 6, the G
    // elastic in 7.
    int32_t eNext = n, gNext = n + 2 * pairs;
    for (int32_t i = 0; i < rows; ++i) {
        // -1 means the row has no elastic. For an E row only the e column is stored; its partner
        // is found by adding lpPairs.
        w.lpRowElastic[i] = -1;
        if (!rowHasElastics(ctx, mode, i)) continue;
        if (i < w.nEq) {
            w.lpRowElastic[i] = eNext;
            ++counts[eNext];
            ++counts[eNext + pairs];
            ++eNext;
        } else {
            w.lpRowElastic[i] = gNext;
            ++counts[gNext++];
        }
    }
    int64_t* starts = w.lpColStarts;
    starts[0] = 0;
    // Counts 2, 0, 1 give starts 0, 2, 2, 3: an empty column has equal starts, and the last start
    // is the element total.
    for (int32_t j = 0; j < w.lpCols; ++j) starts[j + 1] = starts[j] + counts[j];
    int64_t* cursor = w.lpCursor;
    std::copy(starts, starts + w.lpCols, cursor);
    auto place = [&](int32_t row, int32_t col) {
        const int64_t k = cursor[col]++;
        w.lpRowIndex[k] = row;
        w.lpColIndex[k] = col;
    };
    // Jacobian entries go in first, in triplet order, then the elastics row by row. Each used
    // elastic column holds a single entry.
    for (int64_t e = 0; e < w.nnzJ; ++e) place(w.jRows[e] - 1, w.jVars[e] - 1);
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t col = w.lpRowElastic[i];
        if (col < 0) continue;
        place(i, col);
        if (i < w.nEq) place(i, col + pairs);
    }
    w.lpElements = starts[w.lpCols];
    return 0;
}

int slqpFillLpMatrixValues(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    int64_t* cursor = w.lpCursor;
    // The cursors were moved to the column ends while the pattern was placed, so they must be set
    // back before the values are written.
    std::copy(w.lpColStarts, w.lpColStarts + w.lpCols, cursor);
    for (int64_t e = 0; e < w.nnzJ; ++e) w.lpValues[cursor[w.jVars[e] - 1]++] = w.jValues[e];
    for (int32_t i = 0; i < w.nRows; ++i) {
        const int32_t col = w.lpRowElastic[i];
        if (col < 0) continue;
        if (i < w.nEq) {
            // The signs make J d + r = e - e'. With d = 0 and r = 2 the row is met by e = 2, with
            // r = -2 by e' = 2.
            w.lpValues[cursor[col]++] = -1.0;
            w.lpValues[cursor[col + w.lpPairs]++] = 1.0;
        } else {
            w.lpValues[cursor[col]++] = 1.0;
        }
    }
    return 0;
}

int slqpSetLpColumnBounds(QX_context* ctx, double radius, int32_t elastic) {
    QxAsWorkState& w = ctx->as.work;
    const QxPresolveFields& pre = ctx->pre;
    const double inf = slqpLpInfinity(ctx);
    const bool clp = clpEngine(ctx);
    const double* xl = pre.xLoBndsSolver;
    const double* xu = pre.xUpBndsSolver;
    const int32_t* type = pre.solverVarBndType;
    if (xl == nullptr || xu == nullptr || type == nullptr) return layoutFault(ctx, "variable bounds missing");
    for (int32_t j = 0; j < w.n; ++j) {
        const double x = w.x[j];
        const int32_t t = type[j];
        // Types 1, 3 and 4 have a lower bound, types 2, 3 and 4 an upper one; other types are
        // free. The box branch below does not use these flags and takes xl and xu as they are.
        const bool hasLo = t == 1 || t == 3 || t == 4, hasUp = t == 2 || t == 3 || t == 4;
        double lo, up;
        bool boxed = false;
        if (w.linearProgram) {
            // For a linear program the columns stand for x itself, so the bounds are not shifted;
            // slqpSolveLP subtracts the current x from the answer to get the step.
            lo = hasLo ? xl[j] : -inf;
            up = hasUp ? xu[j] : inf;
        } else if (w.sqpStep && !w.misqp) {
            // The QP step: shifted bounds only, a free variable stays free.
            lo = hasLo ? xl[j] - x : -inf;
            up = hasUp ? xu[j] - x : inf;
        } else {
            double rho = radius;
            if (w.sqpStep) {
                const int32_t vt = pre.solverVarTypes != nullptr ? pre.solverVarTypes[j] : 0;
                // In this step the radius argument is not used: variables of type 1 or 2 take
                // deltaI, the others delta.
                rho = vt == 1 || vt == 2 ? w.deltaI : w.delta;
            }
            // With x = 0.25, bounds 0 and 5 and radius 1, the step may range from max(-1, -0.25) =
            // -0.25 to min(1, 4.75) = 1.
            lo = std::max(-rho, xl[j] - x);
            up = std::min(rho, xu[j] - x);
            boxed = true;
        }
        if (boxed && clp) {
            lo = std::max(lo, -kClpBoundClamp);
            up = std::min(up, kClpBoundClamp);
        }
        w.lpColLo[j] = lo;
        // If x lies 3 below its lower bound and the radius is 1, lo is 3 and up is 1; the column
        // is then fixed at 3, so reaching the bound wins over the radius.
        w.lpColUp[j] = std::max(lo, up);  // a box never becomes empty
    }
    if (elastic != 0)
        for (int32_t j = w.n; j < w.lpCols; ++j) {
            w.lpColLo[j] = 0.0;
            w.lpColUp[j] = inf;
        }
    return 0;
}

int slqpBuildPenaltyLP(QX_context* ctx, int32_t elasticMode) {
    QxAsWorkState& w = ctx->as.work;
    if (elasticMode < kAsElasticNone || elasticMode > kAsElasticNonlinear)
        return layoutFault(ctx, "unknown elastic mode");
    if (w.lpObj == nullptr) return layoutFault(ctx, "LP arrays not reserved");
    // Read before the pattern is rebuilt, since that overwrites lpCols and the comparison at the
    // end needs the old count.
    const int32_t colsBefore = w.lpCols;
    w.lpElasticMode = elasticMode;
    // The counters and the steering state are reset ahead of the early return, so an iteration
    // that keeps its working set also starts them afresh.
    w.lpSolvesSinceBuild = 0;
    w.lpItersSinceBuild = 0;
    w.lpDumpSolveCount = 0;
    w.qpSolvesSinceBuild = 0;
    w.lpParamCounter = 1;
    w.paramRatio = 1.0;
    w.thetaBest = kAsPenaltyCap;
    w.lpSteerState = kAsSteerNone;
    w.lpObjectiveMode = kAsLpObjPenalty;
    w.locallyInfeasible = 0;
    w.thetaK = w.violation;
    w.qpStatus = 0;
    if (w.fixedWorkingSet) return 0;  // the previous LP and its solution stay

    // Pattern first: the column count of the mode decides the bounds.
    if (slqpBuildLpMatrixPattern(ctx) != 0) return -1;
    if (slqpSetLpColumnBounds(ctx, w.deltaLP, elasticMode) != 0) return -1;
    const double inf = slqpLpInfinity(ctx);
    const bool clp = clpEngine(ctx);
    for (int32_t i = 0; i < w.nRows; ++i) w.lpRowLo[i] = -w.r[i];
    // In terms of x the row reads J x >= J x_k - r. With J = 3, x_k = 2 and r = 5 the right side
    // is 6 - 5 = 1, and the slack at x_k is again 5.
    if (w.linearProgram)  // the LP in x: shift by J x
        for (int64_t e = 0; e < w.nnzJ; ++e) w.lpRowLo[w.jRows[e] - 1] += w.jValues[e] * w.x[w.jVars[e] - 1];
    for (int32_t i = 0; i < w.nRows; ++i) {
        if (clp) w.lpRowLo[i] = std::max(w.lpRowLo[i], -kClpBoundClamp);
        // The upper side copies the lower one after the clamp, so an E row stays an equality even
        // when its value was cut.
        w.lpRowUp[i] = i < w.nEq ? w.lpRowLo[i] : inf;
        w.lpRanges[i] = 0.0;
    }
    std::copy(w.g, w.g + w.n, w.lpObj);
    // All elastics cost nu, including empty columns; with a positive nu and a lower bound of 0
    // those rest at zero.
    std::fill(w.lpObj + w.n, w.lpObj + w.lpCols, w.nu);
    if (slqpFillLpMatrixValues(ctx) != 0) return -1;
    // A new column count invalidates the engine's copy (its change calls
    // address the columns it holds).
    if (w.lpCols != colsBefore) ctx->as.lp.needsReload = 1;
    // Only before the first solved LP, as countSolve sets lpSolved afterwards. It comes after the
    // pattern because the basis is laid out by the new column count.
    if (w.crossover && !w.lpSolved && slqpWarmStartCrossover(ctx) != 0) return -1;
    w.paramContinue = w.paramEnabled;
    return 0;
}

}  // namespace quarix
