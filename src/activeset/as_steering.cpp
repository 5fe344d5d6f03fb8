// Steering of the penalty nu around the penalty LP: the LP is solved again
// with a tenfold nu while the step still gives up too much linearised
// feasibility for the predicted objective decrease, with one feasibility LP
// (objective 1 on the elastics) to learn how much feasibility is reachable.
// nu stops at its cap 1e20, so the loop ends.
#include <algorithm>
#include <cmath>

#include "activeset/as_lp_engine.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/timers.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Solves the penalty LP, judges its step and decides whether to solve again, with a larger nu or
// with the feasibility objective. In elastic mode each pass of slqpSolveLPWithSteering weighs the
// predicted objective decrease against the fall in theta that measureStep finds. lpXPrev and
// lpBasisPrev hold the step to fall back on, so a save has to come before a restore. Passes
// communicate through the work state: nu, the objective mode, the steering state and the reference
// thetas.
constexpr double kNuRaise = 10.0;
constexpr double kDoubleEps = 2.220446049250313e-14;  // "zero" of theta and its change
constexpr double kSteerProgress = 1e-8;
constexpr double kQMin = -1e-15;

int solveTimed(QX_context* ctx) {
    const bool timed = ctx->opt.debug == kDebugProblem && ctx->timers != nullptr;
    if (timed) timerStart(ctx->timers, QX_WALL_LP_SOLVE);
    const int rc = slqpSolveLP(ctx);
    if (timed) timerStopAccumulate(ctx->timers, QX_WALL_LP_SOLVE);
    return rc;
}

// Linearised infeasibility of the LP step and its flag.
void measureStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    slqpLinearizedRows(ctx, w.lpX, w.lpRowLin);
    w.thetaLP = slqpLinearizedInfeasibility(ctx, w.lpRowLin);
    const double base = w.sqpStep ? 1e-6 : 1e-8;
    // The tolerance grows with the number of rows: 200 rows give 2e-4 for an SQP step and 2e-6 for
    // an LP step.
    const double tol = base * std::max(1.0f, static_cast<float>(w.nRows));
    w.linFeasibleLP = tol > w.thetaLP;
}

}  // namespace

// x needs room for lpCols + nRows + 1 values, one more than basis.
void slqpSaveLpSolution(QX_context* ctx, double* x, int32_t* basis) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t all = w.lpCols + w.nRows;
    std::copy(w.lpX, w.lpX + all + 1, x);
    std::copy(w.lpBasis, w.lpBasis + all, basis);
}

// Valid only while lpCols and nRows are as they were at the save. dLP is refreshed too, but theta
// and the feasibility flag are not, so callers reset thetaLP themselves.
void slqpRestoreLpSolution(QX_context* ctx, const double* x, const int32_t* basis) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t all = w.lpCols + w.nRows;
    std::copy(x, x + all + 1, w.lpX);
    std::copy(basis, basis + all, w.lpBasis);
    std::copy(w.lpX, w.lpX + w.n, w.dLP);
}

int slqpLpTimeLimit(QX_context* ctx) {
    QXL_timers* t = ctx->timers;
    if (t == nullptr) return 0;
    // Reaching either limit is enough to stop; without timers no limit applies.
    if (timerElapsedCpu(t, QX_CPU_SOLVE) < ctx->opt.maxtimecpu &&
        timerElapsedWall(t, QX_WALL_SOLVE) < ctx->opt.maxtime_real)
        return 0;
    ctx->returnCode = ctx->drv.feasibleFound ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
    return 1;
}

void slqpRecordLpStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    double inf = 0.0;
    for (int32_t j = 0; j < w.n; ++j) inf = std::max(inf, std::fabs(w.dLP[j]));
    w.lpStepNorm2 = asNorm2(w.n, w.dLP);
    w.lpStepNormInf = inf;
    // A zero step gets ratio 1, which avoids the division. With delta 2, a step of norm 4 gives
    // 0.5; a step of norm 1 gives 2 for an SQP step but is capped at 1 for an LP step.
    if (w.lpStepNorm2 <= 0.0) w.cauchyRatio = 1.0;
    else w.cauchyRatio = w.sqpStep ? w.delta / w.lpStepNorm2 : std::min(1.0, w.delta / w.lpStepNorm2);
}

// Returns 0 when a step is settled, 1 when the time limit or a model evaluation stops it, and -1
// when a solve or rebuild fails. Once lpParamCounter exceeds 1, the radius search takes over
// instead.
int slqpSolveLPWithSteering(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (w.lpParamCounter > 1) return slqpParametricSearch(ctx);
    w.lpResolve = 1;
    while (w.lpResolve) {
        ++w.lpSolvesSinceBuild;
        if (solveTimed(ctx) != 0) return -1;
        if (slqpLpTimeLimit(ctx)) return 1;
        const int32_t X = w.lpSolvesSinceBuild;
        bool repeat = false, raise = false;
        if (w.lpElasticMode == kAsElasticNone) {
            if (w.linearProgram) {
                w.linFeasibleLP = 1;
                w.thetaLP = 0.0;
            } else {
                measureStep(ctx);
                if (!w.linFeasibleLP) {
                    // The unpenalised LP cannot satisfy its linearisation.
                    if (slqpBuildPenaltyLP(ctx, kAsElasticAll) != 0) return -1;
                    repeat = true;
                }
            }
        } else {
            measureStep(ctx);
            w.deltaTheta = w.thetaK - w.thetaLP;
            w.lpModelDecrease = -asDot(w.n, w.g, w.dLP);
            if (w.sqpStep && w.lpObjectiveMode != kAsLpObjFeasibility) {
                AsModelValues mv{};
                if (slqpModelValue(ctx, w.dLP, &mv) != 0) return 1;
                // Removes the curvature part: linear -5 and quadratic -3 lower the predicted
                // decrease by 2.
                w.lpModelDecrease -= mv.quadratic - mv.linear;
            }
            // The objective may worsen by up to half the penalty gain: nu = 10 and dth = 0.4 give
            // half = -2, so q = -1 is acceptable and q = -3 is not.
            const double q = w.lpModelDecrease, dth = w.deltaTheta, half = -0.5 * w.nu * dth;
            if (w.misqp && w.restartFlag) {
                // stop: the mixed-integer restart takes over
            } else if (w.nu >= w.nuCap || w.lpStatus != kLpOptimal) {
                // Below the cap this branch means the LP was not optimal, so a feasibility step is
                // dropped for the saved one.
                if (w.lpObjectiveMode == kAsLpObjFeasibility && w.nu < w.nuCap)
                    slqpRestoreLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
                w.lpSteerState = kAsSteerStopped;
            } else if (X == 1) {
                w.thetaFirst = w.thetaPrev = w.thetaLP;
                slqpSaveLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
                if (!w.linFeasibleLP) {
                    w.lpObjectiveMode = kAsLpObjFeasibility;
                    repeat = true;
                } else {
                    w.lpSteerState = kAsSteerFirstAccepted;
                    // The kDoubleEps and kQMin tests keep rounding noise from raising nu, for
                    // instance when theta was already zero and has not grown.
                    raise = q < half && !(std::fabs(w.thetaK) < kDoubleEps && dth >= 0.0) &&
                            (q < kQMin || std::fabs(dth) >= kDoubleEps) && w.thetaLP <= w.thetaK;
                }
            } else if (w.lpObjectiveMode == kAsLpObjFeasibility) {
                const double d1 = std::max(0.0, w.thetaFirst - w.thetaLP);
                w.thetaBest = std::max(0.0, w.thetaK - w.thetaLP);
                // With thetaFirst = 1 the gain must reach 2e-8 to count as help.
                if (d1 < kSteerProgress * (w.thetaFirst + 1.0)) {
                    // The feasibility LP does not help: back to the first LP.
                    w.lpSteerState = kAsSteerFeasNoHelp;
                    w.thetaLP = w.thetaPrev;
                    slqpRestoreLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
                    // linFeasibleLP still describes the feasibility LP here, so the point is
                    // flagged only if even that step misses the linearisation and gains next to
                    // nothing.
                    if (!w.linFeasibleLP && (w.thetaK + 1.0) * ctx->opt.infeastol > w.thetaBest)
                        w.locallyInfeasible = 1;
                } else {
                    w.lpSteerState = w.linFeasibleLP ? kAsSteerFeasHelpedSatisfiable : kAsSteerFeasHelpedUnsatisfiable;
                    // The feasibility step is not kept; it only sets thetaBest as a target for the
                    // penalty LPs that follow with a larger nu.
                    w.lpObjectiveMode = kAsLpObjPenalty;
                    raise = true;
                }
            } else if (std::max(0.0, w.thetaPrev - w.thetaLP) < kSteerProgress * (w.thetaPrev + 1.0)) {
                // A larger nu no longer lowers theta, so the loop ends, keeping whichever step has
                // the smaller theta.
                if (w.thetaLP > w.thetaPrev) {
                    w.thetaLP = w.thetaPrev;
                    slqpRestoreLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
                }
            } else {
                bool goOn;
                // The stopping rule depends on how steering began. After an accepted first LP, or
                // once a satisfiable linearisation is met, nu rises only while q is below half and
                // theta is no worse than thetaK. A satisfiable linearisation not yet met goes on
                // regardless. Otherwise stopping needs q >= half and a tenth of thetaBest: for
                // thetaBest = 2, dth of at least 0.2.
                if (w.lpSteerState == kAsSteerFirstAccepted ||
                    (w.lpSteerState == kAsSteerFeasHelpedSatisfiable && w.linFeasibleLP))
                    goOn = !(q >= half || w.thetaLP > w.thetaK);
                else if (w.lpSteerState == kAsSteerFeasHelpedSatisfiable)
                    goOn = true;
                else
                    goOn = !(dth >= 0.1 * w.thetaBest && q >= half);
                if (goOn) {
                    w.thetaPrev = w.thetaLP;
                    slqpSaveLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
                    raise = true;
                }
            }
        }
        if (raise) {
            // nu only grows while the loop goes on in the penalty objective.
            w.nu = std::min(kNuRaise * w.nu, w.nuCap);
            repeat = true;
        }
        w.lpResolve = repeat;
        if (w.lpObjectiveMode == kAsLpObjFeasibility) {
            // After the first pass, or after a restore, the step held is still the first penalty
            // LP's, so its violation is thetaFirst.
            w.lpStepViolation = w.thetaFirst;
            w.linFeasibleLP = 0;
        } else {
            w.lpStepViolation = w.thetaLP;
        }
        // Comes last because the branches above may have replaced dLP.
        slqpRecordLpStep(ctx);
    }
    return 0;
}

}  // namespace quarix
