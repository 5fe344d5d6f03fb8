// Maps of points, values, derivatives and multipliers between the user
// space and the solver space.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "context/context.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "params/option_values.h"
#include "presolve/presolve_internal.h"

namespace quarix {

namespace {

bool scalingOn(const QX_context* ctx) { return ctx->opt.scale != kScaleNo && ctx->pre.scaleFactors != nullptr; }

bool gradientRequest(const QX_context* ctx, int request) {
    return request == EVALGA || request == kSolveRunning || ctx->opt.eval_fcga != kOptionOff;
}

QxScaleView solverView(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxScaleView v{};
    v.numVars = pre.numVarsSolver;
    v.numCons = pre.numConsSolver;
    v.objective = &pre.solverObj;
    v.x = pre.xSolver;
    v.c = pre.solverC;
    v.cLoBnds = pre.cLoBndsSolver;
    v.cUpBnds = pre.cUpBndsSolver;
    v.xLoBnds = pre.xLoBndsSolver;
    v.xUpBnds = pre.xUpBndsSolver;
    v.grad = pre.solverObjGrad;
    v.jacNnz = pre.solverJacNnz;
    v.jac = pre.solverJac;
    v.jacRows = pre.solverJacCons;
    v.jacCols = pre.solverJacVars;
    v.hessNnz = pre.solverHessNnz;
    v.hess = pre.solverHessValues;
    v.hessRows = pre.solverHessIndex1;
    v.hessCols = pre.solverHessIndex2;
    v.hessVector = pre.solverHessVector;
    v.lambda = pre.solverLambda;
    v.xFactors = pre.solverXScaleFactors;
    v.xCenters = pre.solverXScaleCenters;
    v.cFactors = pre.solverCScaleFactors;
    if (pre.solverRsdJac != nullptr && pre.solverRsdJacCols != nullptr) {
        v.rsdJacNnz = pre.solverRsdJacNnz;
        v.rsdJac = pre.solverRsdJac;
        v.rsdJacCols = pre.solverRsdJacCols;
    }
    return v;
}

bool productRequest(const QX_context* ctx, int request) {
    return ctx->inUse.hessopt == kHessProduct && (request == EVALHV || request == EVALHV_NO_F);
}

// The user-space vector of a Hessian-vector product: the evaluation reads
// the vector there and writes the product over it.
double* userHessVector(QX_context* ctx) { return ctx->api.hessVecWork; }

// Residual-Jacobian entries of kept variables into their residual's row,
// in user order.
void mapResidualJacobian(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    std::vector<int64_t> fill(pre.solverRsdJacRowStarts, pre.solverRsdJacRowStarts + p.numRsds);
    for (int64_t e = 0; e < p.rsdJacNnz; ++e) {
        if (pre.varRemoved[p.rsdJacVars[e]]) continue;
        pre.solverRsdJac[fill[p.rsdJacRsds[e]]++] = p.rsdJacValues[e];
    }
}

// Coefficient-strengthening records that change an entry of a linear row
// still in the solver space: fn(record, solver position, user entry).
template <typename Fn>
void forEachKeptCoefRecord(const QX_context* ctx, const QxPresolveRecord* rec, Fn fn) {
    if (rec == nullptr || rec->coefRecs == nullptr) return;
    const QxProblemData& p = ctx->prob;
    for (int32_t t = 0; t < rec->numTightenedCoefs; ++t) {
        const QxCoefRecord& cr = rec->coefRecs[t];
        if (cr.entry < 0 || cr.entry >= p.jacNnz) continue;
        const int32_t k = p.jacIndexCons[cr.entry];
        if (p.cTypes == nullptr || p.cTypes[k] != 1) continue;
        const int64_t q = ctx->pre.jacMap[cr.entry];
        if (q < 0) continue;
        fn(cr, q, cr.entry);
    }
}

// Kept ranged rows split into a lower and an upper row append the upper
// rows after splitRowStart and their Jacobian entries after
// solverJacNnzUnsplit; without any, the maps skip the per-entry split flags.
bool anySplitRows(const QxPresolveFields& pre) { return pre.splitRowStart != pre.numConsSolver; }
bool anySplitEntries(const QxPresolveFields& pre) { return pre.solverJacNnz != pre.solverJacNnzUnsplit; }

// The entries j < n of a compaction map (varMap, conMap, jacMap: the build
// of the solver space numbers the kept entries 0, 1, 2, ... in their order
// and marks the others -1): run(j, i, len) for each stretch of kept entries
// j .. j + len mapped to i .. i + len, removed(j) for the others. Within a
// stretch map[j + k] is i + k; past its end each entry is removed or maps
// below i + k, fewer entries having been kept, so the end is found by
// doubling and halving the length, reading a few entries of the map
// instead of every one. The Hessian's map is one only where its pattern
// was placed in one pass (hessMapInOrder).
template <class Idx, class Run, class Removed>
void forEachKeptStretch(const Idx* map, int64_t n, Run run, Removed removed) {
    int64_t j = 0;
    while (j < n) {
        const int64_t i = static_cast<int64_t>(map[j]);
        if (i < 0) {
            removed(j);
            ++j;
            continue;
        }
        const auto inStretch = [&](int64_t k) { return static_cast<int64_t>(map[j + k]) == i + k; };
        // inStretch(good) holds; bad is the first length known to fail or n - j.
        int64_t good = 0, bad = n - j;
        for (int64_t step = 1; good + step < bad; step *= 2) {
            if (!inStretch(good + step)) {
                bad = good + step;
                break;
            }
            good += step;
        }
        while (bad - good > 1) {
            const int64_t mid = good + (bad - good) / 2;
            if (inStretch(mid)) good = mid;
            else bad = mid;
        }
        run(j, i, good + 1);
        j += good + 1;
    }
}

// to[0..len) := from[0..len) for arrays that do not overlap, eight
// entries a step (the compiler pairs them into vector moves).
void copyStretch(const double* from, double* to, int64_t len) {
    int64_t k = 0;
    for (; k + 8 <= len; k += 8) copyEight(from + k, to + k);
    copyEntries(from + k, to + k, len - k);
}

void noneRemoved(int64_t) {}

// The kept variables' point, gradient (withGrad) and bound multipliers of
// a request without a Hessian-vector product: the general loop's tests are
// the same for every entry.
template <bool withGrad>
void mapKeptVariables(int32_t n, const int32_t* varMap, const double* userX, const double* grad,
                      const double* boundMult, double* xSolver, double* gradSolver, double* boundMultSolver) {
    forEachKeptStretch(
        varMap, n,
        [&](int64_t j, int64_t i, int64_t len) {
            copyStretch(userX + j, xSolver + i, len);
            if (withGrad) copyStretch(grad + j, gradSolver + i, len);
            copyStretch(boundMult + j, boundMultSolver + i, len);
        },
        noneRemoved);
}

// Right after fromSolverSpace, with the user's point and multipliers
// untouched since, mapping them back copies every kept value onto itself,
// unless a reduction rewrote some on the way out (singleton columns,
// parallel columns, split rows) or the map of a Hessian-vector product
// carries the vector with them. The scaling and sign changes work in place
// on the solver arrays both ways, so they need no copy either.
bool pointMapsBackToItself(const QX_context* ctx, const QxPresolveRecord* record) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const bool singCols = record != nullptr && record->singletonColRecs != nullptr && record->numSingletonCols > 0;
    return !singCols && pre.parallelHead == nullptr && !anySplitRows(pre) && p.lambda != nullptr &&
           !productRequest(ctx, ctx->solveStatus);
}

bool eliminatedBySingVar(const QX_context* ctx, int32_t v, bool alsoMerged) {
    const QxPresolveFields& pre = ctx->pre;
    return pre.varRemoved[v] != 0 && (pre.varStatus[v] == 5 || (alsoMerged && pre.varStatus[v] == 6));
}

}  // namespace

void mapHessianToSolverSpace(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int hessopt = ctx->inUse.hessopt;
    if (hessopt != kHessExact && hessopt != kHessBfgs && hessopt != kHessSr1 && hessopt != kHessGaussNewton) return;
    if (p.hessValues == nullptr || pre.solverHessValues == nullptr || pre.solverHessRowStarts == nullptr) return;
    const int32_t* varMap = pre.varMap;
    const int32_t* rows = p.hessIndex1;
    const int32_t* cols = p.hessIndex2;
    const double* values = p.hessValues;
    double* solverValues = pre.solverHessValues;
    if (hessopt == kHessExact || hessopt == kHessGaussNewton) {
        // The pattern placed in one pass (the kept entries' rows in order)
        // numbers the kept entries in their order: a compaction map, walked
        // by stretches. The user's entries in row order with every variable
        // kept are one stretch.
        if (pre.hessMapInOrder != 0) {
            forEachKeptStretch(
                pre.hessMap, p.hessNnz,
                [&](int64_t k, int64_t q, int64_t len) { copyStretch(values + k, solverValues + q, len); },
                noneRemoved);
            return;
        }
        // Otherwise the positions the counting placement recorded, by
        // blocks where they run on.
        forEachMapped(
            pre.hessMap, p.hessNnz, [&](int64_t k, int64_t q) { copyEight(values + k, solverValues + q); },
            [&](int64_t k, int64_t q) { solverValues[q] = values[k]; }, [](int64_t) {});
        return;
    }
    // Dense upper triangle, row by row.
    for (int64_t k = 0; k < p.hessNnz; ++k) {
        const int32_t a = varMap[rows[k]], b = varMap[cols[k]];
        if (a < 0 || b < 0) continue;
        solverValues[pre.solverHessRowStarts[a] + (b - a)] = values[k];
    }
}

namespace {

// pointKept: the user's point and multipliers are those fromSolverSpace
// just wrote (pointMapsBackToItself held), so only the evaluated values
// are mapped. valuesKept (with pointKept): the solver's Jacobian and row
// values are still the map of the user's, so they are not mapped again.
void mapToSolverSpace(QX_context* ctx, QxPresolveRecord* record, bool pointKept, bool valuesKept = false) {
    QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int request = ctx->solveStatus;
    const int hessopt = ctx->inUse.hessopt;
    const int32_t mS = pre.numConsSolver, m = p.numCons;
    const bool gradient = gradientRequest(ctx, request);
    pre.solverObj = p.objValue;

    if (gradient && p.jacValues != nullptr && !valuesKept) {
        // The arrays in locals: the compiler would load them from the
        // context again after every store.
        int64_t appended = pre.solverJacNnzUnsplit;
        const int64_t* jacMap = pre.jacMap;
        const double* jacValues = p.jacValues;
        const int32_t* jacRows = p.jacIndexCons;
        const auto* splitRow = pre.splitRow;
        double* solverJac = pre.solverJac;
        if (!anySplitEntries(pre)) {
            forEachKeptStretch(
                jacMap, p.jacNnz,
                [&](int64_t e, int64_t q, int64_t len) { copyStretch(jacValues + e, solverJac + q, len); },
                noneRemoved);
        } else {
            for (int64_t e = 0; e < p.jacNnz; ++e) {
                if (jacMap[e] < 0) continue;
                solverJac[jacMap[e]] = jacValues[e];
                if (splitRow[jacRows[e]]) solverJac[appended++] = jacValues[e];
            }
        }
        // Strengthened coefficients: the solver sees a - change.
        forEachKeptCoefRecord(ctx, record, [&](const QxCoefRecord& cr, int64_t q, int64_t) {
            pre.solverJac[q] -= cr.coefChange;
        });
    }

    // Variables eliminated with their rows are recomputed from those rows at
    // the current point (last record first: a later elimination may use an
    // earlier one's row values); the row values go on from a working copy,
    // where a row of status 6 holds its value without the variable.
    // The caller's x, c and objective are left consistent with each other:
    // x takes the recomputed values, so c and the objective take the
    // changes they make. A second map of the same point then changes
    // nothing (with c left as evaluated, each map would move the variables
    // again by the same amount).
    // Without that substitution the row values and the gradient are read
    // from the user's arrays, which nothing below writes.
    const bool singCols = record != nullptr && record->singletonColRecs != nullptr && record->numSingletonCols > 0;
    std::vector<double> cWork;
    const double* cValues = p.c;
    if (singCols && p.c != nullptr && p.x != nullptr) {
        cWork.assign(p.c, p.c + m);
        cValues = cWork.data();
        std::vector<double> cTrue;
        for (int32_t k = record->numSingletonCols - 1; k >= 0; --k) {
            const QxSingletonColRecord& r = record->singletonColRecs[k];
            if (!eliminatedBySingVar(ctx, r.var, true)) continue;
            const double g = p.objGradValues != nullptr ? p.objGradValues[r.var] : r.objCoef;
            double rest = 0.0;
            singVarSubstituteValue(ctx, record, k, r.var, r.row, g, r.rowCoef, p.x, cWork.data(), &pre.solverObj,
                                   &rest);
            if (pre.varStatus[r.var] == 6) {
                if (cTrue.empty()) cTrue.assign(m, std::numeric_limits<double>::quiet_NaN());
                cTrue[r.row] = cWork[r.row];
                cWork[r.row] = rest;
            }
        }
        for (int32_t k = 0; k < m; ++k)
            p.c[k] = (!cTrue.empty() && !std::isnan(cTrue[k])) ? cTrue[k] : cWork[k];
        p.objValue = pre.solverObj;
    }
    // The objective coefficient of an eliminated variable reaches the others
    // through its row.
    std::vector<double> grad;
    const double* gradValues = gradient ? p.objGradValues : nullptr;
    if (gradient && singCols && p.objGradValues != nullptr && p.numVars > 0) {
        grad.assign(p.objGradValues, p.objGradValues + p.numVars);
        gradValues = grad.data();
        for (int32_t k = record->numSingletonCols - 1; k >= 0; --k) {
            const QxSingletonColRecord& r = record->singletonColRecs[k];
            if (!eliminatedBySingVar(ctx, r.var, false)) continue;
            singVarSubstituteGradient(ctx, record, r.var, r.row, grad.data(), r.objCoef, r.rowCoef);
        }
    }

    const double* userHv = productRequest(ctx, request) ? userHessVector(ctx) : nullptr;
    const double* boundMult = p.lambda != nullptr ? p.lambda + m : nullptr;
    const int32_t* varMap = pre.varMap;
    const double* userX = p.x;
    double* xSolver = pre.xSolver;
    double* gradSolver = pre.solverObjGrad;
    double* boundMultSolver = pre.solverLambda + mS;
    if (pointKept) {
        if (gradValues != nullptr)
            forEachKeptStretch(
                varMap, p.numVars,
                [&](int64_t j, int64_t i, int64_t len) { copyStretch(gradValues + j, gradSolver + i, len); },
                noneRemoved);
    } else if (userHv == nullptr && boundMult != nullptr && gradValues != nullptr) {
        mapKeptVariables<true>(p.numVars, varMap, userX, gradValues, boundMult, xSolver, gradSolver, boundMultSolver);
    } else if (userHv == nullptr && boundMult != nullptr) {
        mapKeptVariables<false>(p.numVars, varMap, userX, gradValues, boundMult, xSolver, gradSolver, boundMultSolver);
    } else {
        for (int32_t j = 0; j < p.numVars; ++j) {
            const int32_t i = varMap[j];
            if (i < 0) continue;
            xSolver[i] = userX[j];
            if (gradValues != nullptr) gradSolver[i] = gradValues[j];
            if (userHv != nullptr) pre.solverHessVector[i] = userHv[j];
            boundMultSolver[i] = boundMult != nullptr ? boundMult[j] : 0.0;
        }
    }
    parallelCombine(ctx, p.x, pre.xSolver);
    int32_t upper = pre.splitRowStart;
    const int32_t* conMap = pre.conMap;
    const auto* splitRow = pre.splitRow;
    double* solverC = pre.solverC;
    double* rowMultSolver = pre.solverLambda;
    const double* rowMult = p.lambda;
    if (valuesKept) {
        // Nothing to place: the rows keep their values and no coefficient
        // record applies.
    } else if (pointKept && cValues != nullptr) {
        forEachKeptStretch(
            conMap, m, [&](int64_t k, int64_t r, int64_t len) { copyStretch(cValues + k, solverC + r, len); },
            noneRemoved);
    } else if (!anySplitRows(pre) && cValues != nullptr && rowMult != nullptr) {
        forEachKeptStretch(
            conMap, m,
            [&](int64_t k, int64_t r, int64_t len) {
                copyStretch(cValues + k, solverC + r, len);
                copyStretch(rowMult + k, rowMultSolver + r, len);
            },
            noneRemoved);
    } else {
        for (int32_t k = 0; k < m; ++k) {
            const int32_t r = conMap[k];
            if (r < 0) continue;
            solverC[r] = cValues == nullptr ? 0.0 : cValues[k];
            if (splitRow[k]) {
                solverC[upper] = solverC[r];
                rowMultSolver[upper] = 0.0;
                ++upper;
            }
            rowMultSolver[r] = rowMult != nullptr ? rowMult[k] : 0.0;
        }
    }
    forEachKeptCoefRecord(ctx, record, [&](const QxCoefRecord& cr, int64_t q, int64_t) {
        pre.solverC[pre.solverJacCons[q]] -= cr.coefChange * pre.xSolver[pre.solverJacVars[q]];
    });
    if ((hessopt == kHessExact || hessopt == kHessGaussNewton) && (request == EVALH || request == EVALH_NO_F)) mapHessianToSolverSpace(ctx);
    const bool gaussNewton = ctx->leastSquares && hessopt == kHessGaussNewton && gradient;
    if (gaussNewton && p.rsdJacValues != nullptr && pre.solverRsdJac != nullptr && pre.solverRsdJacRowStarts != nullptr)
        mapResidualJacobian(ctx);

    QxScaleView view = solverView(ctx);
    // Kept values are already scaled: the scaling leaves them out.
    if (valuesKept) view.c = view.jac = nullptr;
    if (p.objGoal == 1) negateForMaximize(ctx, view, request);
    if (ctx->opt.scale != kScaleNo) {
        if (pre.scaleFactors == nullptr) {
            allocDoubleArray(ctx, &pre.scaleFactors, static_cast<int64_t>(mS) + 1);
            pre.scalingDone = 0;
        }
        computeScaling(ctx, pre.scaleFactors, view, request);
    }
    if (gaussNewton && p.r != nullptr && pre.solverRsdJac != nullptr && pre.rsdJacSparse)
        refreshResidualJacobianHandles(ctx);
}

}  // namespace

void toSolverSpace(QX_context* ctx, QxPresolveRecord* record) { mapToSolverSpace(ctx, record, false); }

void toSolverSpaceAfterEvaluation(QX_context* ctx, QxPresolveRecord* record) {
    mapToSolverSpace(ctx, record, pointMapsBackToItself(ctx, record));
}

void toSolverSpaceAfterUserView(QX_context* ctx, QxPresolveRecord* record) {
    const bool pointKept = pointMapsBackToItself(ctx, record);
    // Every evaluation is mapped right after it and the barrier writes
    // neither the solver's Jacobian nor its row values, so those are the map
    // of the user's arrays, scaled by the factors that stay fixed once set
    // (a Hessian evaluation in between writes neither user array either);
    // the way out unscales and negates only the point and the multipliers,
    // and without strengthened coefficients the map of the rows reads
    // nothing else. The gradient is mapped again: the measures write the
    // solver's copy without rows and for feasibility problems.
    const QxPresolveFields& pre = ctx->pre;
    const bool coefRecords = record != nullptr && record->coefRecs != nullptr && record->numTightenedCoefs > 0;
    const bool factorsFixed = ctx->opt.scale == kScaleNo || (pre.scaleFactors != nullptr && pre.scalingDone != 0);
    const bool valuesKept = pointKept && factorsFixed && !coefRecords;
    mapToSolverSpace(ctx, record, pointKept, valuesKept);
}

void fromSolverSpace(QX_context* ctx, QxPresolveRecord* record) {
    QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t mS = pre.numConsSolver, m = p.numCons;
    const QxScaleView view = solverView(ctx);
    if (scalingOn(ctx)) unscaleSolution(ctx, pre.scaleFactors, view);
    if (p.objGoal == 1) negateMultipliersForMaximize(ctx, view);

    // The vector of a Hessian-vector product goes out as d v' (the scaled
    // Hessian is s0 D H D, so H' v' = s0 D H (D v')).
    double* userHv = productRequest(ctx, ctx->solveStatus) ? userHessVector(ctx) : nullptr;
    // Rows that define eliminated variables get their multipliers from the
    // objective coefficients.
    presolveSingVarMultipliers(ctx, record, ctx->solveStatus, p.lambda);
    if (userHv != nullptr && record != nullptr && record->singletonColRecs != nullptr) {
        for (int32_t k = 0; k < record->numSingletonCols; ++k) {
            const int32_t v = record->singletonColRecs[k].var;
            if (eliminatedBySingVar(ctx, v, false)) userHv[v] = 0.0;
        }
    }
    const double* d = scalingOn(ctx) ? pre.solverXScaleFactors : nullptr;
    const int32_t* varMap = pre.varMap;
    const double* xSolver = pre.xSolver;
    const double* boundMultSolver = pre.solverLambda + mS;
    double* userX = p.x;
    double* boundMult = p.lambda != nullptr ? p.lambda + m : nullptr;
    if (userHv == nullptr && boundMult != nullptr) {
        const int32_t* status = pre.varStatus;
        const double* fixedAt = pre.presolveXLoBnds;
        forEachKeptStretch(
            varMap, p.numVars,
            [&](int64_t j, int64_t i, int64_t len) {
                copyStretch(xSolver + i, userX + j, len);
                copyStretch(boundMultSolver + i, boundMult + j, len);
            },
            [&](int64_t j) {
                // Recomputed from its row, or split from its kept column.
                if (status[j] == 5 || status[j] == kParallelColStatus) return;
                if (status[j] != 6) userX[j] = fixedAt[j];
                boundMult[j] = 0.0;
            });
    } else {
        for (int32_t j = 0; j < p.numVars; ++j) {
            const int32_t i = varMap[j];
            if (i >= 0) {
                userX[j] = xSolver[i];
                if (boundMult != nullptr) boundMult[j] = boundMultSolver[i];
                if (userHv != nullptr) userHv[j] = pre.solverHessVector[i] * (d != nullptr ? d[i] : 1.0);
            } else if (pre.varStatus[j] == 5) {
                // Recomputed from its row by the singleton-column substitution.
            } else if (pre.varStatus[j] == 6) {
                if (boundMult != nullptr) boundMult[j] = 0.0;
            } else if (pre.varStatus[j] == kParallelColStatus) {
                // Split from its kept column below.
                if (userHv != nullptr) userHv[j] = 0.0;
            } else {
                userX[j] = pre.presolveXLoBnds[j];
                if (boundMult != nullptr) boundMult[j] = 0.0;
                if (userHv != nullptr) userHv[j] = 0.0;
            }
        }
    }
    parallelSplit(ctx, p.x, p.lambda != nullptr ? p.lambda + m : nullptr);
    if (p.lambda == nullptr) return;
    int32_t upper = pre.splitRowStart;
    const int32_t* conMap = pre.conMap;
    const auto* splitRow = pre.splitRow;
    const double* rowMultSolver = pre.solverLambda;
    double* rowMult = p.lambda;
    const int32_t* conStatus = pre.conStatus;
    // Without split rows the loop goes without the per-row split flag.
    if (!anySplitRows(pre)) {
        forEachKeptStretch(
            conMap, m,
            [&](int64_t k, int64_t r, int64_t len) { copyStretch(rowMultSolver + r, rowMult + k, len); },
            [&](int64_t k) {
                if (conStatus[k] != 6) rowMult[k] = 0.0;
            });
        return;
    }
    for (int32_t k = 0; k < m; ++k) {
        const int32_t r = conMap[k];
        if (r >= 0) {
            rowMult[k] = rowMultSolver[r];
            if (splitRow[k]) rowMult[k] += rowMultSolver[upper++];
        } else if (conStatus[k] != 6) {
            rowMult[k] = 0.0;
        }
    }
}

double toUserObjective(const QX_context* ctx, double value) {
    if (scalingOn(ctx)) value /= ctx->pre.scaleFactors[ctx->pre.numConsSolver];
    if (ctx->prob.objGoal == 1) value = -value;
    return value;
}

void toUserPoint(QX_context* ctx, const double* solverPoint, double* userPoint) {
    const QxPresolveFields& pre = ctx->pre;
    std::vector<double> copy(solverPoint, solverPoint + pre.numVarsSolver);
    if (scalingOn(ctx)) unscaleVector(ctx, pre.numVarsSolver, pre.solverXScaleFactors, pre.solverXScaleCenters, copy.data());
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        const int32_t i = pre.varMap[j];
        if (i >= 0) userPoint[j] = copy[i];
        else if (pre.varStatus[j] != 5 && pre.varStatus[j] != 6) userPoint[j] = pre.presolveXLoBnds[j];
    }
    parallelSplit(ctx, userPoint, nullptr);
}

void toSolverPoint(QX_context* ctx, const double* userPoint, double* solverPoint) {
    const QxPresolveFields& pre = ctx->pre;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j)
        if (pre.varMap[j] >= 0) solverPoint[pre.varMap[j]] = userPoint[j];
    parallelCombine(ctx, userPoint, solverPoint);
    if (scalingOn(ctx)) scaleVector(ctx, pre.numVarsSolver, pre.solverXScaleFactors, pre.solverXScaleCenters, solverPoint);
}

void toUserConstraintValues(QX_context* ctx, const double* solverValues, double* userValues) {
    const QxPresolveFields& pre = ctx->pre;
    for (int32_t k = 0; k < ctx->prob.numCons; ++k) {
        const int32_t r = pre.conMap[k];
        if (r < 0) {
            userValues[k] = ctx->prob.c[k];
            continue;
        }
        userValues[k] = scalingOn(ctx) ? solverValues[r] / pre.scaleFactors[r] : solverValues[r];
    }
}

}  // namespace quarix
