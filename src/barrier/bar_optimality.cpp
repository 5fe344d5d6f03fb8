// Optimality measures of the barrier iterate: infeasibility, stationarity
// and complementarity of the barrier form and of the solver-space problem,
// the barrier subproblem test, the feasibility flags and the optimality
// test. The returned point is kept in bar_optimality_point.cpp and the
// stall filter in bar_stall.cpp.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/bar_alloc.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_optimality.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/measures.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Four running maxima: a maximum is the same in any order (a NaN raises
// none in any), and one alone waits on every comparison before it.
double maxAbs(const double* v, int32_t from, int32_t to) {
    double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;
    int32_t i = from;
    for (; i + 4 <= to; i += 4) {
        r0 = std::max(r0, std::fabs(v[i]));
        r1 = std::max(r1, std::fabs(v[i + 1]));
        r2 = std::max(r2, std::fabs(v[i + 2]));
        r3 = std::max(r3, std::fabs(v[i + 3]));
    }
    for (; i < to; ++i) r0 = std::max(r0, std::fabs(v[i]));
    return std::max(std::max(r0, r1), std::max(r2, r3));
}

// r := g - J' lambda over the primal vector. The list ends with one entry
// per slack column, in column order from nVars: those residuals are written
// at once, g - v lambda being the single subtraction the scatter would make.
void dualResidual(const QxBarrierFields& b, const double* g, const double* lambda, double* r) {
    const int32_t nVars = b.form.nVars;
    const int64_t slack0 = firstSlackEntry(b);
    const int32_t* col = b.form.jacCol;
    const int32_t* row = b.form.jacRow;
    const double* val = b.it.jacVal;
    for (int32_t j = 0; j < nVars; ++j) r[j] = g[j];
    for (int64_t e = 0; e < slack0; ++e) r[col[e]] -= val[e] * lambda[row[e]];
    const int64_t slackEntries = b.form.nnzJac - slack0;
    for (int64_t t = 0; t < slackEntries; ++t) r[nVars + t] = g[nVars + t] - val[slack0 + t] * lambda[row[slack0 + t]];
}

// maxAbs(c) over the rows and the largest (rowNormSq_i + 1) |c_i| in one
// pass, each by four running maxima (no product is negative, and a NaN
// raises neither, so the order does not matter). A missing row norm counts
// as zero: the scale is then the largest |c_i| itself.
void rowMaxima(const double* c, const double* rowNormSq, int32_t nRows, double* rowMax, double* scale) {
    if (rowNormSq == nullptr) {
        *rowMax = *scale = maxAbs(c, 0, nRows);
        return;
    }
    double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = 0;
    for (; i + 4 <= nRows; i += 4) {
        const double a0 = std::fabs(c[i]), a1 = std::fabs(c[i + 1]);
        const double a2 = std::fabs(c[i + 2]), a3 = std::fabs(c[i + 3]);
        r0 = std::max(r0, a0);
        r1 = std::max(r1, a1);
        r2 = std::max(r2, a2);
        r3 = std::max(r3, a3);
        s0 = std::max(s0, (rowNormSq[i] + 1.0) * a0);
        s1 = std::max(s1, (rowNormSq[i + 1] + 1.0) * a1);
        s2 = std::max(s2, (rowNormSq[i + 2] + 1.0) * a2);
        s3 = std::max(s3, (rowNormSq[i + 3] + 1.0) * a3);
    }
    for (; i < nRows; ++i) {
        const double a = std::fabs(c[i]);
        r0 = std::max(r0, a);
        s0 = std::max(s0, (rowNormSq[i] + 1.0) * a);
    }
    *rowMax = std::max(std::max(r0, r1), std::max(r2, r3));
    *scale = std::max(std::max(s0, s1), std::max(s2, s3));
}

// Problem-space measure of a solver-space multiplier vector mult (m + n,
// then the cone multipliers): fills stationarity and complementarity,
// returns their maximum. mult is corrected toward its sign conditions in
// place. The cones' complementarity is measured on the cone multipliers
// that follow the m + n entries. With keepGradient g receives the gradient
// before the bound multipliers, for correctBoundMultipliersAgain.
// The objective gradient of the problem measure. With complementarity
// pairs the objective carries the penalty term, so its gradient counts in
// stationarity: without it an optimum where one member of a pair sits at 0
// against a falling objective never passes. workGrad holds it then.
const double* measureObjGrad(const QX_context* ctx, std::vector<double>& workGrad) {
    const QxPresolveFields& pre = ctx->pre;
    const QxBarrierFields& b = ctx->bar;
    if (!(pre.mpec != 0 && pre.numCompConsSolver > 0 && b.comp.complGradTerm != nullptr)) return pre.solverObjGrad;
    workGrad.assign(pre.solverObjGrad, pre.solverObjGrad + pre.numVarsSolver);
    for (int32_t i = 0; i < pre.numCompConsSolver; ++i) {
        const int32_t i1 = pre.solverIndexComps1[i], i2 = pre.solverIndexComps2[i];
        workGrad[static_cast<size_t>(i1)] += b.comp.complGradTerm[i1];
        workGrad[static_cast<size_t>(i2)] += b.comp.complGradTerm[i2];
    }
    return workGrad.data();
}

// With keepGradient *settled tells whether the bound multipliers are their
// own second correction (optimalityErrorKeepGradient).
double problemMeasure(QX_context* ctx, double* mult, double* g, double* stat, double* comp, bool keepGradient,
                      bool* settled = nullptr) {
    QxPresolveFields& pre = ctx->pre;
    const QxBarrierFields& b = ctx->bar;
    std::vector<double> workGrad;
    const double* objGrad = measureObjGrad(ctx, workGrad);
    const double e =
        keepGradient
            ? optimalityErrorKeepGradient(ctx, 0, pre.numVarsSolver, pre.numConsSolver, pre.solverJacNnz, mult,
                                          pre.solverJac, pre.solverJacVars, pre.solverJacCons, objGrad,
                                          pre.solverConBndType, pre.cLoBndsSolver, pre.cUpBndsSolver,
                                          pre.solverVarBndType, pre.xLoBndsSolver, pre.xUpBndsSolver, pre.xSolver,
                                          pre.solverC, g, stat, comp, settled)
            : optimalityError(ctx, 0, pre.numVarsSolver, pre.numConsSolver, pre.solverJacNnz, mult, pre.solverJac,
                              pre.solverJacVars, pre.solverJacCons, objGrad, pre.solverConBndType, pre.cLoBndsSolver,
                              pre.cUpBndsSolver, pre.solverVarBndType, pre.xLoBndsSolver, pre.xUpBndsSolver,
                              pre.xSolver, pre.solverC, g, stat, comp);
    if (b.cone.coneCount == 0) return e;
    // The cone operation reads a full multiplier vector: place the cone
    // part where it sits among the rows.
    std::vector<double> rows(static_cast<size_t>(b.form.nRows) + 1, 0.0);
    const int32_t k = pre.numConsSolver + pre.numVarsSolver;
    std::copy(mult + k, mult + k + b.cone.coneDim, rows.begin() + coneRowStart(b));
    updateSOConeCompErr(ctx, rows.data(), comp);
    return std::max(*stat, *comp);
}

// problemMeasure with keepGradient of two multiplier vectors (g[q] the
// gradient of mult[q]) in one pass over the point and the Jacobian: for
// plain rows only, where no cone part follows. Fills err[q] and settled[q].
void problemMeasurePair(QX_context* ctx, double* const mult[2], double* const g[2], double stat[2], double comp[2],
                        double err[2], bool settled[2]) {
    QxPresolveFields& pre = ctx->pre;
    std::vector<double> workGrad;
    const double* objGrad = measureObjGrad(ctx, workGrad);
    optimalityErrorKeepGradientPair(ctx, 0, pre.numVarsSolver, pre.numConsSolver, pre.solverJacNnz, mult,
                                    pre.solverJac, pre.solverJacVars, pre.solverJacCons, objGrad,
                                    pre.solverConBndType, pre.cLoBndsSolver, pre.cUpBndsSolver, pre.solverVarBndType,
                                    pre.xLoBndsSolver, pre.xUpBndsSolver, pre.xSolver, pre.solverC, g, stat, comp,
                                    settled);
    for (int q = 0; q < 2; ++q) err[q] = std::max(stat[q], comp[q]);
}

// Multipliers of the cone and auxiliary rows, appended after the m + n
// solver-space ones for the measure's term lists.
int32_t appendedRows(const QxBarrierFields& b) { return b.cone.coneDim + b.cone.nNormAux; }

// Barrier multipliers mapped to the solver-space problem (out holds m + n
// + appendedRows entries).
// The appended rows and the elastic weight of one mapped vector.
void finishMapped(const QX_context* ctx, const double* lambda, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t k = ctx->pre.numConsSolver + ctx->pre.numVarsSolver;
    for (int32_t q = 0; q < appendedRows(b); ++q) out[k + q] = lambda[b.form.nEq + b.form.nIneq + q];
    if (b.modes.hasElastic && b.modes.elasticObjWeight > 0.0)
        for (int32_t i = 0; i < k + appendedRows(b); ++i) out[i] /= b.modes.elasticObjWeight;
}

void mapMultipliers(QX_context* ctx, const double* lambda, double* out) {
    toProblemMultipliers(ctx, lambda, out);
    finishMapped(ctx, lambda, out);
}

// mapMultipliers of two vectors, the maps read once.
void mapMultipliersPair(QX_context* ctx, const double* lambda0, const double* lambda1, double* out0, double* out1) {
    const double* const lambda[2] = {lambda0, lambda1};
    double* const out[2] = {out0, out1};
    toProblemMultipliersPair(ctx, lambda, out);
    finishMapped(ctx, lambda0, out0);
    finishMapped(ctx, lambda1, out1);
}

bool monotoneRule(const QX_context* ctx) { return ctx->inUse.bar_murule == kMuruleMonotone; }

// A linear or quadratic program passes the optimality test with its largest
// complementarity product below the tolerance while the products' sum, the
// duality gap, can still be a sizeable part of the objective. Such a stop
// is refused while mu can still go down.
bool gapSmall(QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    if (!(pre.linearProgram || pre.quadraticProgram) || b.cone.coneCount > 0 || b.form.nRows == 0) return true;
    if (b.muRule.mu <= b.muRule.muMin) return true;
    // The measure's taken multipliers, sign-corrected, are in solverLambda.
    const double gap = boundComplementaritySum(ctx, pre.numVarsSolver, pre.numConsSolver, pre.solverLambda,
                                               pre.solverConBndType, pre.cLoBndsSolver, pre.cUpBndsSolver,
                                               pre.solverVarBndType, pre.xLoBndsSolver, pre.xUpBndsSolver,
                                               pre.xSolver, pre.solverC);
    return gap <= ctx->opt.opttol * std::max(1.0, std::fabs(b.it.fExt));
}

// The optimality test's work array of at least len entries, zeroed as the
// fresh vectors it stands for were when zeroed is set.
double* measureWork(QX_context* ctx, int64_t len, bool zeroed) {
    QxBarMeasures& ms = ctx->bar.meas;
    double* w = barGrowDoubles(ctx, &ms.optimalityWork, &ms.optimalityWorkLength, len);
    if (zeroed) std::fill(w, w + len, 0.0);
    return w;
}

// Without cones, cone rows or cone terms the measure reads only entries of
// its work array that it wrote before: the residual's nPrimal, the
// gradient's n and each candidate's m + n entries.
bool plainRows(const QxBarrierFields& b) {
    return b.cone.coneCount == 0 && appendedRows(b) == 0 && b.cone.coneLists[0].used <= 0 &&
           b.cone.coneLists[1].used <= 0;
}

}  // namespace

double barrierCompError(QX_context* ctx, const double* x, const double* lambda, const double* r, double mu) {
    const QxBarrierFields& b = ctx->bar;
    if (b.form.nSlacks == 0 && b.cone.coneCount == 0) return 0.0;
    // The slacks by their two runs, in the order of k; both maxima in one
    // pass for mu <= 0.001.
    double worst = 0.0, d = 0.0;
    const bool smallMu = !(mu > 0.001);
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
        for (int32_t k = k0; k < k1; ++k) {
            worst = std::max(worst, std::fabs(r[primalShift + k]));
            if (smallMu) d = std::max(d, slackCompTerm(x[primalShift + k], lambda[rowShift + k], mu));
        }
    });
    return barrierCompErrorFrom(ctx, x, lambda, worst, d, mu);
}

double barrierCompErrorFrom(QX_context* ctx, const double* x, const double* lambda, double slackMax,
                            double slackComp, double mu) {
    const QxBarrierFields& b = ctx->bar;
    if (b.form.nSlacks == 0 && b.cone.coneCount == 0) return 0.0;
    double value = mu > 0.001 ? slackMax : std::min(slackComp, slackMax);
    coneComplementarityTerm(ctx, lambda, x, &value, mu);
    return value;
}

int32_t checkOptimality(QX_context* ctx, double* x1, double* x2, double* lambdaWork, double* estimate,
                        double* kktWork, double feasTol, double optimalityTol, JtcSums* jtc) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    (void)kktWork;

    // 1. Start values.
    for (double& v : b.meas.switchErr) v = DBL_MAX;
    const double optErrorOnEntry = b.meas.optimalityError;
    b.muRule.decreaseMu = 0;
    b.meas.multChoice = 2;
    const bool switchActive = b.modes.objSwitchedOff != 0;
    const bool directStep = b.loop.lastStepKind == kLastStepDirect;
    const bool firstMeasure = b.meas.measuredCount == 0;
    copyEntries(b.it.x, pre.xSolver, n);

    // 2. Infeasibility.
    double conViol = 0.0, varViol = 0.0;
    if (b.form.nRows > 0) {
        if (jtc != nullptr)
            rowMaxima(b.it.c, b.it.jacRowNormSq, b.form.nRows, &b.meas.rowResidualMax, &jtc->scale);
        else
            b.meas.rowResidualMax = maxAbs(b.it.c, 0, b.form.nRows);
        b.it.feasError = maxInfeasibility(ctx, p.numCons, p.numVars, p.c, p.cLoBnds, p.cUpBnds, p.x, p.xLoBnds,
                                       p.xUpBnds, &conViol, &varViol);
    } else {
        b.meas.rowResidualMax = b.it.feasError = 0.0;
    }
    double compViolation = 0.0;
    if (pre.numCompConsSolver > 0) {
        compViolation = complementarityViolation(ctx, pre.xSolver);
        b.comp.compViolation = compViolation;
        b.comp.feasErrNoComp = b.it.feasError;
        b.it.feasError = std::max(b.it.feasError, compViolation);
    }
    // The infeasibility of the presolved problem is read by the optimality
    // test alone, and only once the other conditions hold: taken there, on
    // the point and row values the measures below leave as they are.
    const auto solverFeasible = [&]() {
        if (pre.record == nullptr) return true;
        double e = 0.0;
        if (b.form.nRows > 0) {
            double cv = 0.0, vv = 0.0;
            e = maxInfeasibility(ctx, m, n, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, pre.xSolver,
                                 pre.xLoBndsSolver, pre.xUpBndsSolver, &cv, &vv);
        }
        if (pre.numCompConsSolver > 0) e = std::max(e, compViolation);
        return feasTol >= e;
    };
    if (b.modes.barrierMode != 3) b.meas.feasErrorBest = firstMeasure ? b.it.feasError : std::min(b.meas.feasErrorBest, b.it.feasError);

    if (b.form.nRows == 0) {
        // 3. Without rows only the gradient counts.
        b.meas.statErr = b.meas.optimalityError = b.meas.dualInfeas = b.meas.kktErr = maxAbs(b.it.gradPhi, 0, b.form.nVars);
        b.meas.compErr = b.meas.compInfeas = 0.0;
        for (int32_t j = 0; j < n; ++j) pre.solverObjGrad[j] = b.it.gradPhi[j];
    } else {
        // The residual, the gradient and the three candidates share one
        // array kept between calls: fresh ones of this size come from the
        // system zeroed page by page on every measurement. Without cones the
        // fill is left out (every entry read is written first), and a second
        // gradient keeps the taken candidate's.
        const int32_t k = m + n;
        const bool plain = plainRows(b);
        const int64_t kAll = static_cast<int64_t>(k) + appendedRows(b) + 1;
        const int64_t rLen = static_cast<int64_t>(b.form.nPrimal) + 1, gLen = static_cast<int64_t>(n) + 1;
        double* const r = measureWork(ctx, rLen + gLen + 3 * kAll + (plain ? gLen : 0), !plain);
        double* const g = r + rLen;
        double* const candA = g + gLen;
        double* const candB = candA + kAll;
        double* const candC = candB + kAll;
        double* const gSpare = plain ? candC + kAll : g;

        // 4. The multipliers to test.
        const bool lambdaOnly = ((b.form.nSlacks == 0 || directStep) && !b.meas.retryPending) ||
                                (!b.lsys.factorCurrent && !b.loop.lambdaFromStep) || (b.lsys.augInKkt && !b.lsys.kktHoldsAug);
        // The errors are those after the bound correction when it applies.
        const bool lpOrQp = pre.linearProgram || pre.quadraticProgram;
        const bool correctBounds = b.form.nBounds > 0 && b.cone.coneCount == 0 && (!directStep || !lpOrQp);
        double* workLambda = lambdaWork;
        const double* est = b.it.lambda;
        if (!lambdaOnly) {
            // The working multipliers: the sign-corrected copy of the last
            // least-squares estimate; beside them a fresh, repaired one.
            std::copy(b.direct.lambdaPos, b.direct.lambdaPos + b.form.nRows, lambdaWork);
            optimalityMultiplierEstimate(ctx, x2, estimate);
            if (ctx->returnCode < 0) return 0;
            est = estimate;
        } else if (correctBounds) {
            copyEntries(b.it.lambda, lambdaWork, b.form.nRows);
        } else {
            // Nothing below writes the working multipliers: the iterate's
            // own serve, without a copy.
            workLambda = b.it.lambda;
        }
        const double* const working = workLambda;

        // 5. Barrier-form errors.
        if (switchActive) {
            for (int32_t j = 0; j < b.form.nPrimal; ++j) x1[j] = j < b.form.nVars ? b.it.gradPhi[j] : 0.0;
            dualResidual(b, x1, est, r);
            double slackMax = 0.0;
            for (int32_t q = 0; q < b.form.nSlacks; ++q) slackMax = std::max(slackMax, std::fabs(r[slackPrimalIndex(b, q)]));
            b.meas.switchErr[0] = maxAbs(r, 0, b.form.nVars);
            b.meas.switchErr[1] = slackMax;
            b.meas.switchErr[2] = std::max(b.meas.switchErr[0], slackMax);
            b.meas.switchErr[3] = b.meas.rowResidualMax;
        }
        // The correction and the residual share their pass over the
        // Jacobian; J' c comes with it when the termination test asks for
        // it.
        // Without cones the measures' maxima of r come with those passes
        // too.
        double* const jtcWork = jtc != nullptr ? b.it.w7 : nullptr;
        const bool withMaxima = jtc != nullptr && b.cone.coneCount == 0 && b.cone.coneDim == 0;
        ResidualMaxima maxima;
        const double jtcSquares =
            correctedDualResidual(ctx, correctBounds, workLambda, r, jtcWork, withMaxima ? &maxima : nullptr);
        if (jtc != nullptr) {
            jtc->squares = jtcSquares;
            jtc->formed = true;
        }
        if (withMaxima) {
            b.meas.statErr = maxima.vars;
            b.meas.compErr =
                barrierCompErrorFrom(ctx, b.it.x, working, maxima.slacks, maxima.slackComp, b.muRule.mu);
        } else {
            b.meas.statErr = maxAbs(r, 0, b.form.nVars);
            b.meas.compErr = barrierCompError(ctx, b.it.x, working, r, b.muRule.mu);
        }

        // 6. Problem-space optimality.
        double stA = 0, coA = 0, stB = 0, coB = 0, stC = 0, coC = 0;
        if (switchActive) {
            mapMultipliers(ctx, est, candB);
            b.meas.optimalityError = problemMeasure(ctx, candB, g, &stB, &coB, false);
            b.meas.dualInfeas = b.meas.switchErr[0];
            b.meas.compInfeas = b.meas.switchErr[1];
            b.meas.multChoice = 0;
            for (int32_t i = 0; i < b.form.nRows; ++i) b.meas.lambdaReport[i] = est[i];
        } else {
            // gTaken holds the taken candidate's gradient before its bound
            // multipliers (plain rows), gOther the next candidate's.
            double* gTaken = g;
            double* gOther = gSpare;
            // Candidate C, the last report's multipliers, is mapped beside
            // A (no measure reads what another writes); at the first
            // measure it is the problem's own, sign-projected.
            const bool problemOwnC = b.loop.iterations == 0 && firstMeasure;
            const auto fillC = [&]() {
                if (!problemOwnC) return;
                for (int32_t i = 0; i < k; ++i) candC[i] = pre.solverLambda[i];
                for (int32_t j = 0; j < b.cone.coneDim; ++j) candC[k + j] = b.it.lambda[coneRowStart(b) + j];
                projectMultiplierSigns(ctx, m, pre.solverConBndType, pre.cLoBndsSolver, pre.cUpBndsSolver,
                                       pre.solverC, n, pre.solverVarBndType, pre.xLoBndsSolver, pre.xUpBndsSolver,
                                       pre.xSolver, candC);
            };
            const bool withB = !(b.form.nSlacks == 0 || directStep);
            // Without B, A and C are measured in one pass when their
            // gradients have buffers of their own.
            const bool pairAC = plain && !withB;
            if (problemOwnC)
                mapMultipliers(ctx, working, candA);
            else
                mapMultipliersPair(ctx, working, b.meas.lambdaReport, candA, candC);
            // settled*: the candidate's bound multipliers are their own
            // second correction (plain rows).
            double errA = 0.0, errC = 0.0;
            bool settledA = false, settledC = false;
            if (pairAC) {
                fillC();
                double* const mult[2] = {candA, candC};
                double* const grads[2] = {gTaken, gOther};
                double stats[2], comps[2], errs[2];
                bool settled[2];
                problemMeasurePair(ctx, mult, grads, stats, comps, errs, settled);
                stA = stats[0], coA = comps[0], errA = errs[0], settledA = settled[0];
                stC = stats[1], coC = comps[1], errC = errs[1], settledC = settled[1];
            } else {
                errA = problemMeasure(ctx, candA, gTaken, &stA, &coA, plain, &settledA);
            }
            double best = errA, st = stA, co = coA;
            double* taken = candA;
            bool takenSettled = settledA;
            const double* reportFrom = working;
            if (withB) {
                mapMultipliers(ctx, est, candB);
                bool settledB = false;
                const double errB = problemMeasure(ctx, candB, gOther, &stB, &coB, plain, &settledB);
                if (!(errA < errB)) {
                    best = errB, st = stB, co = coB;
                    taken = candB;
                    takenSettled = settledB;
                    std::swap(gTaken, gOther);
                    reportFrom = est;
                    b.meas.multChoice = 0;
                }
            }
            if (!pairAC) {
                fillC();
                errC = problemMeasure(ctx, candC, gOther, &stC, &coC, plain, &settledC);
            }
            if (errC < best) {
                best = errC, st = stC, co = coC;
                taken = candC;
                takenSettled = settledC;
                std::swap(gTaken, gOther);
                b.meas.multChoice = 1;
            }
            b.meas.optimalityError = best;
            b.meas.dualInfeas = st;
            b.meas.compInfeas = co;
            // The taken candidate's multipliers go to the solver space, with
            // the bound multipliers sign-corrected once more at the point. Its
            // constraint multipliers and the point are those of its measure,
            // so the kept gradient is the one a new measure would form, and
            // the new measure's errors were never read.
            // With plain rows the corrected bound multipliers go straight to
            // solverLambda: nothing reads them in the candidate afterwards.
            // Bound multipliers that are their own second correction are
            // copied as they are.
            if (plain) {
                if (takenSettled) {
                    copyEntries(taken, pre.solverLambda, k);
                } else {
                    copyEntries(taken, pre.solverLambda, m);
                    correctBoundMultipliersAgain(0, n, m, taken, pre.solverVarBndType, pre.xLoBndsSolver,
                                                 pre.xUpBndsSolver, pre.xSolver, gTaken, pre.solverLambda);
                }
            } else {
                double s0 = 0, c0 = 0;
                problemMeasure(ctx, taken, g, &s0, &c0, false);
                for (int32_t i = 0; i < k; ++i) pre.solverLambda[i] = taken[i];
            }
            coneRowMultipliers(ctx, taken + k, pre.solverLambda);
            if (b.meas.multChoice != 1)
                copyEntries(reportFrom, b.meas.lambdaReport, b.form.nRows);
        }
        b.meas.kktErr = std::max(b.meas.statErr, b.meas.compErr);
    }

    // 7. The first measurement's stationarity.
    if (firstMeasure) b.meas.dualInfeasStart = b.meas.dualInfeas;

    // 8. Stall test.
    if (!monotoneRule(ctx) && (b.form.nSlacks > 0 || b.cone.coneCount > 0) && b.wd.watchdogState == 0) stallTest(ctx);

    // 9. Barrier subproblem test.
    const double F = b.meas.feasScale * b.muRule.muTol;
    // The gradient's scale is read only by the tests that pass the row
    // residual and the mu rule: taken there.
    const auto gradientPasses = [&]() {
        return std::max(b.meas.optimalityScale, maxAbs(b.it.gradPhi, 0, b.form.nVars)) * b.muRule.muTol >=
               b.meas.kktErr;
    };
    const bool error = b.loop.iterOutcome == kOutcomeError;
    const bool watchdog = b.wd.watchdogState != 0;
    bool proximal = false;
    if (b.form.nSlacks > 0 && switchActive) {
        if (F >= b.meas.rowResidualMax && b.loop.acceptedCount >= 100 && b.muRule.mu > 1e-8) {
            proximal = true;
            if (b.muRule.mu <= b.muRule.muMin) b.muRule.muMin = 0.1 * b.muRule.mu;
        }
    }
    const bool ruleAllows = monotoneRule(ctx) || b.meas.stallCount > 1;
    b.muRule.decreaseMu = (!error && !watchdog && ruleAllows && ((F >= b.meas.rowResidualMax && gradientPasses()) || proximal) &&
                    b.muRule.mu > b.muRule.muMin)
                       ? 1
                       : 0;

    // 11. Objective history.
    b.meas.objHistoryMax = -DBL_MAX;
    if (b.loop.iterations > 100) b.meas.objHistoryMax = maxAbs(b.meas.objHistory100, 0, 100);
    for (int32_t i = 99; i > 0; --i) b.meas.objHistory100[i] = b.meas.objHistory100[i - 1];
    b.meas.objHistory100[0] = b.it.fExt;

    // 12. Feasibility.
    b.meas.wasFeasible = b.meas.iterFeasible;
    b.meas.iterFeasible = isPointFeasible(ctx, p.numCons, p.numVars, p.c, p.cLoBnds, p.cUpBnds, b.it.feasError, feasTol,
                                     p.x, p.xLoBnds, p.xUpBnds);
    if (b.meas.iterFeasible) {
        b.meas.feasibleRun += 1;
        b.meas.everFeasible = 1;
    } else {
        b.meas.feasibleRun = 0;
    }

    // 13. Slack floor.
    if (b.muRule.muTol >= 1e-8) {
        b.it.slackFloor = 5e-16;
    } else if (F >= b.meas.rowResidualMax && gradientPasses() && !b.meas.iterFeasible && b.it.slackFloor >= 5e-16 &&
               minSlack(ctx, b.it.x + b.form.nVars) <= 5e-16) {
        b.it.slackFloor = 1e-20;
    }

    // 14. Feasibility problems: any feasible point is optimal.
    if (p.objType == -1 && pre.objTypeSolver == -1 && b.meas.iterFeasible && !ctx->isSqpSubproblem &&
        !ctx->isMipSubproblem) {
        for (int32_t j = 0; j < n; ++j) pre.solverObjGrad[j] = 0.0;
        for (int32_t i = 0; i < m + n; ++i) pre.solverLambda[i] = 0.0;
        b.meas.optimalityError = b.meas.dualInfeas = b.meas.compInfeas = 0.0;
        b.meas.multChoice = 5;
    }

    // 15. Combined measures.
    if (b.loop.iterations > 0) b.meas.thetaMaxPrev = b.meas.thetaMax;
    b.meas.thetaMax = std::max(b.it.feasError, b.meas.optimalityError);
    b.meas.kktMax = std::max(b.meas.rowResidualMax, b.meas.kktErr);
    // The linear systems size their regularisations and pivot thresholds by
    // this error.
    b.lsys.optError = b.meas.optimalityError;

    // 16. Optimality test.
    if (!switchActive && b.meas.iterFeasible) {
        if (b.meas.optimalityError <= optimalityTol && solverFeasible() && gapSmall(ctx)) {
            b.meas.terminate = 1;
        } else if (std::fabs(ctx->opt.fstopval) < ctx->opt.objrange) {
            const double f = toUserObjective(ctx, b.it.fExt);
            const bool maximise = p.objGoal == 1;
            if ((!maximise && f <= ctx->opt.fstopval) || (maximise && f >= ctx->opt.fstopval)) {
                b.meas.terminate = 1;
                b.meas.fstopvalReached = 1;
                ctx->drv.satisfactory = 1;
            }
        }
    }

    // 17. The returned point.
    if (b.loop.refineCount > 0) {
        if (!b.meas.terminate || b.meas.thetaMax > b.meas.thetaMaxPrev) {
            restoreReturnedPoint(ctx);
            b.meas.terminate = 1;
        } else {
            saveReturnedPoint(ctx);
        }
    } else if (b.meas.terminate) {
        saveReturnedPoint(ctx);
    } else if ((b.meas.retryPending || (b.loop.iterations > 0 && b.loop.iterCount == 0)) && b.meas.optimalityError > optErrorOnEntry &&
               !firstMeasure) {
        restoreReturnedPoint(ctx);
    } else {
        saveReturnedPoint(ctx);
    }

    // 18. Follow-up flags.
    if (b.meas.terminate) {
        b.muRule.decreaseMu = 1;
        b.muRule.reinitMu = 1;
        ctx->returnCode = 0;
    } else if (error || b.loop.iterCount == 0 || (b.form.nSlacks == 0 && b.cone.coneCount == 0) || watchdog) {
        b.muRule.reinitMu = 0;
    } else {
        b.muRule.reinitMu = (b.muRule.decreaseMu || (!monotoneRule(ctx) && b.meas.stallCount <= 1)) ? 1 : 0;
    }
    if (b.loop.convexInitPt) {
        if (b.loop.iterations == 0 || b.modes.restartPending) {
            if (b.muRule.decreaseMu)
                b.loop.convexInitPt = 0;
            else
                b.muRule.reinitMu = 0;
        } else {
            b.muRule.reinitMu = 1;
        }
    }
    b.meas.measuredCount += 1;
    return 0;
}

}  // namespace quarix
