// Within the active-set method: the rules that turn an LP step into a trial
// step and judge it. The l1 merit function and its ratio, the model line
// searches and the SQP step length (as_merit*.cpp); the trust-region,
// penalty and restart updates (as_trust_region*.cpp); the Cauchy,
// minimum-norm, correction and combined steps (as_cauchy*.cpp); the EQP
// step and its bound fraction (as_eqp*.cpp).
//
// Everything reads and writes the work state of the context (ctx->as.work)
// and the systems of ctx->as.linsys; there is no other state, so that each
// rule can run alone on a fixture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

struct QX_context;

namespace quarix {

// Plain sums for the short vectors of the step rules (the order of the sum
// is fixed, so that the rules give the same result on every kernel).
inline double asDot(int32_t n, const double* a, const double* b) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}
inline double asNorm2(int32_t n, const double* a) { return std::sqrt(asDot(n, a, a)); }
inline double asNormInf(int32_t n, const double* a) {
    double m = 0.0;
    for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
    return m;
}

// Scratch arrays of the step rules for the work state's n and rows (grown,
// never shrunk); their release is part of asReleaseWorkState.
void asReserveStepArrays(QX_context* ctx);
void asReleaseStepArrays(QX_context* ctx);

// ---- Merit function (as_merit.cpp) -------------------------------------------
constexpr double kAsEps = 2.220446049250313e-16;  // 2^-52
// V = sum_eq |r_i| + sum_ineq max(0, -r_i) over the work state's rows.
double slqpViolationL1(const QX_context* ctx, const double* r);
// Model values of a step d at x: linearised violation V_L(d), linear model
// L(d) = g'd + nu V_L(d), quadratic model Q(d) = L(d) + d'Hd/2.
struct AsModelValues {
    double violation;
    double linear;
    double quadratic;
};
// 0, or 1 when the Hessian-vector product failed.
int slqpModelValue(QX_context* ctx, const double* d, AsModelValues* out);
// pred of the step d (floored at 2^-52 outside the fixed-working-set mode)
// and the linearised-feasible flag: 0, or 1 when the product failed.
int slqpPredictedReduction(QX_context* ctx, const double* d, double* pred, int32_t* linFeasible);
// ared = nu dV + f - f_t; *dV the violation reduction.
double slqpActualReduction(int32_t nEq, int32_t nIneq, const double* r, const double* rTrial, double nu, double f,
                           double fTrial, double* dV);
// Directional derivative of phi = f + nu V at x along d; work holds rows.
double slqpMeritDirectionalDerivative(QX_context* ctx, const double* d, double* work, double nu);
// The largest violation over the linear rows (constraint types 1 and -1),
// 0 when there is none.
double slqpLinearViolationMax(const QX_context* ctx, const double* r);
// A trial point judged: V(x_t), phi(x) and phi(x_t), ared and rho; at the
// first trial of a step (unless a second-order correction) the slope of
// phi along dir and phi(x) are kept for the step-length rule.
double slqpMeritTrial(QX_context* ctx, const double* dir);
// rho from the work state's predicted and actual reductions (the tiny-
// reduction rule at most 5 times a solve); stored and returned.
double slqpMeritRatio(QX_context* ctx);
// The small-change rule for a rejected ratio: sets or clears the flag. The
// errors and the optimality scale are those of the termination tests.
struct AsSmallChangeInput {
    double feasError;
    double optError;
    double optScale;
};
void slqpSmallChangeRule(QX_context* ctx, const AsSmallChangeInput& in);
// Makes the trial point current (x, residuals, f, V, ||x||), the penalty
// bookkeeping, the correction of a second-order step; constraint values
// (m) are copied when both are given.
void slqpAcceptStep(QX_context* ctx, double* cons, const double* consTrial);

// ---- Line searches on the merit model (as_merit_linesearch.cpp) --------------
// Along q from the base v (null: from 0): alpha = alpha0, alpha0/2, ...
// until M(alpha) <= M0 - sigma max(0, -g'step). The step goes to step (n);
// alpha and the model value come back. 0, or 1 when the product failed.
struct AsLineSearch {
    const double* base;  // v, or null
    const double* dir;   // q
    double alpha0;
    double m0;
    double sigma;
};
int slqpModelLineSearch(QX_context* ctx, const AsLineSearch& ls, double* step, double* alpha, double* model);
// Along e from the base b with the bounds l <= x + step <= u; extrapolates
// (never past 1, at most 30 trials) when the first trial already decreases
// and the EQP fraction is below 1. *trials counts the model evaluations.
int slqpBoundedModelLineSearch(QX_context* ctx, const AsLineSearch& ls, const double* lo, const double* up,
                               double* step, double* alpha, double* model, int32_t* trials);
// Next SQP backtracking step length.
struct AsStepLengthInput {
    int32_t linesearch;    // effective option value
    int32_t lastStepKind;  // 2 after an accepted SQP step
    double delta;
    double dNorm;
    double phi0;           // phi(x)
    double slope0;         // its directional derivative
    double phi1;           // phi at alpha (newest trial)
    double phi2;           // phi at the trial before
    double alphaPrev;      // step length of the trial before
};
double slqpLineSearchStep(const AsStepLengthInput& in, int32_t* trials, double alpha, double* alphaPrevOut);

// The EQP line search: along the EQP step from the Cauchy step, starting
// at the EQP fraction; the plain search while the Cauchy step length is
// below 1 (and no second search is asked for), else the bounded one. The
// combined step goes to d, its length to alphaD and its model to qd.
int slqpEqpLineSearch(QX_context* ctx);

// ---- Trust region and penalty (as_trust_region*.cpp) -------------------------
struct AsRadiusInput {
    int32_t accepted;
    int32_t fixedWorkingSet;
    double rho;
    double dNorm2;
    double dNormInf;
    double cauchyNorm;
    double prevDeltaLP;
    double prevDelta;
    double alpha;
    double dIntNormInf;
    double prevDeltaI;
};
void slqpUpdateTrustRegion(QX_context* ctx, const AsRadiusInput& in, double* deltaLP, double* delta,
                           double* deltaI);
// 1 when nu changed, else 0.
int slqpUpdatePenalty(QX_context* ctx);
void slqpRestart(QX_context* ctx);
void slqpResetTrustRegion(QX_context* ctx);
// The facts the restart conditions read.
struct AsRestartFacts {
    double feasError;
    int32_t nonlinearCons;      // quadratic or general nonlinear constraints
    int32_t convexMark;         // 1: known convex
    int32_t lpLinFeasible;      // the penalty LP reached linearised feasibility
    double lpViolationDrop;     // the LP's reduction of the linearised violation
    double lpViolationStart;    // the l1 violation at the start of the LP
};
// Restart on infeasibility (before the penalty update): restarts when the
// rules hold (return code 0, status 1); true when it did.
bool slqpRestartOnInfeasibility(QX_context* ctx, const AsRestartFacts& f);
// Conditional restarts after the penalty update; true when it restarted.
bool slqpConditionalRestart(QX_context* ctx, const AsRestartFacts& f);

// ---- Cauchy and multiple-LP step (as_cauchy*.cpp) -----------------------------
// s, alpha, ||s|| and qCauchy from the LP step; nonzero stops the step.
int slqpCauchyStep(QX_context* ctx);
// Minimum-norm step p of the working-set linearisation (the AUG system of
// the last factorisation, or the QR road): cut to fraction*radius and,
// with cutToBounds, into the bounds. Returns tau (1 without a cut).
struct AsProjectionInput {
    int32_t n;
    int32_t rows;
    const double* r;            // rows: residuals
    const int32_t* workingRow;  // rows
    const int32_t* boundFlag;   // n
    const double* x;
    const double* lo;
    const double* up;
};
double slqpMinNormStep(QX_context* ctx, const AsProjectionInput& in, double fraction, double radius, double* p,
                       double* pNorm, int cutToBounds);
// The correction step of a trial point's residuals: 0, or 1 when the
// Hessian product asked to stop. The bound values of the flags -1 and 1
// are lo and up; work holds n.
int slqpCorrectionStep(QX_context* ctx, const AsProjectionInput& in, double* work, double* p);
// t = alpha (s + d) when plain, else t_i = base_i + alpha d_i clipped into
// the box.
void slqpCombineSteps(int32_t n, const double* base, const double* s, double* t, const double* d, double alpha,
                      const double* x, const double* lo, const double* up, int plain);

// ---- EQP step (as_eqp*.cpp) ----------------------------------------------------
// The shift of try k (0-based) after the shift sigma of try k-1.
double slqpEqpShift(int k, double sigma, double sigmaLast);
// The EQP step into dEqp and the estimates into eqpMu; *dNorm its length.
// 0 a step or a failed direct path (eqpFailure set); 1 stop.
int slqpEqpStep(QX_context* ctx, double delta, double* dNorm);
// The multiplier estimates (rows + n) from the working-set multipliers y.
void slqpEqpMultipliers(const QX_context* ctx, const double* y, double opttol, double* mu);
// tau in [0, 1] of the EQP step d from the base s (also the work state's
// EQP fraction); marks (n) the blocking variables; tau = 1 when not enabled.
double slqpTauEqp(QX_context* ctx, int32_t n, const double* s, const double* d, const double* x, const double* lo,
                  const double* up, const int32_t* boundFlag, int32_t* marks, int enabled);

}  // namespace quarix
