// Iterative and quasi-Newton kernels: the BFGS, SR1 and limited-memory BFGS
// Hessian approximations, the projected preconditioned conjugate gradient
// with its residual projection, and the MINRES and SQMR solvers.
//
// The conjugate gradient, MINRES and the limited-memory correction take
// their products, system solves and preconditioners as operators from the
// algorithm that runs them.
#pragma once

#include <cstdint>

struct QX_context;
struct QxLbfgsCounters;

// Settings and results of sqmrSolve, in this order.
struct SqmrParams {
    int printLevel;          // 0 silent; >1 a line per iteration; >3 the iterate; >=5 the initial residual
    int maxIterations;       // over all restarts
    double rtol;             // tolerance on ||b - A x||, used when positive
    double qtol;             // tolerance on the quasi-residual norm when rtol <= 0
    double sigmaTiny;        // breakdown threshold for sigma
    double rhoTiny;          // breakdown threshold for rho
    int maxSigmaBreakdowns;
    int maxRhoBreakdowns;
    int iterations;          // out
    int sigmaBreakdowns;     // out
    int rhoBreakdowns;       // out
    double rnorm;            // out: last true residual norm (0 when rtol <= 0)
    double tnorm;            // out: last quasi-residual norm
};

namespace quarix {

// y := Op x, with data handed to apply (x and y may be the same vector
// where a caller says so).
struct KernelOperator {
    void* data;
    void (*apply)(QX_context* ctx, void* data, const double* x, double* y);
};

// ---- Quasi-Newton Hessian approximations -------------------------------------
// Dense approximations (hessopt 2 BFGS, 3 SR1): H is the packed lower
// triangle, column by column. Limited memory (hessopt 6): S and Y hold
// lmsize pairs, component i of slot p (1-based) at i*lmsize + p - 1; U is
// the factor of the middle matrix (column-major, leading dimension ldU).

// Allocates the logical matrices of the limited-memory state (D, S'S, L)
// when they do not exist yet; releases them.
void allocLbfgsState(QX_context* ctx);
void freeLbfgsState(QX_context* ctx);
// What the algorithm hands a quasi-Newton update: the data of the
// Lagrangian gradients g = sigma grad f + J'lambda at the new and at the
// previous point (the Jacobian pattern and the multipliers are the new
// point's), and its own decisions about the update.
struct QnUpdateInput {
    double sigma;              // weight of the objective (0 leaves it out)
    int m;                     // Jacobian rows
    int64_t nnzJ;
    const int32_t* jacCons;    // row of each Jacobian entry
    const int32_t* jacVars;    // column of each Jacobian entry
    const double* lambda;
    const double* objGradNew;  // null: no objective term
    const double* jacNew;
    const double* objGradOld;
    const double* jacOld;
    int restart;               // start the approximation afresh
    int scalingIteration;      // iteration count that the limited-memory scaling follows
};
// Updates the approximation with the step s = x_new - x_old. *iterCount is
// the algorithm's iteration count (0 resets, as does in.restart). gNew,
// gOld, y, hs and r are work vectors of n entries.
void qnUpdate(QX_context* ctx, const QnUpdateInput& in, int n, double* gNew, double* gOld, const double* s,
              double* H, const int32_t* iterCount, double* y, double* hs, double* r, int lmsize, double* S,
              double* Y, double* U, int ldU, int hessopt, double* gamma, QxLbfgsCounters* counters);
// Adds the pair (s, y) to the limited-memory state. 0 on success, else the
// status of the failed Cholesky factorisation, with the state unchanged.
// scalingIteration: the iteration count that the choice of gamma follows.
int qnLbfgsUpdate(QX_context* ctx, int n, int lmsize, int ldU, const double* s, double sy, double yy, double ss,
                  const double* y, double* S, double* Y, double* U, double* gamma, QxLbfgsCounters* counters,
                  double* D, double* SS, double* L, int scalingIteration);
// v (2k) := M^-1 v with M = U' diag(-I, I) U.
void qnMiddleSolve(QX_context* ctx, const double* U, int ldU, double* v, int k);
// out := B v with B = gamma I - W M^-1 W', W = [Y, gamma S].
void qnHessVecProduct(QX_context* ctx, int n, int lmsize, int ldU, const double* v, const double* S,
                      const double* Y, const double* U, double* out, double gamma, int k, int oldestSlot);
// out := B v with the context's stored limited-memory pairs (ker.lbfgs and
// the end-of-solve arrays); emptyScale v while no pair is held.
void qnStoredHessVecProduct(QX_context* ctx, int n, const double* v, double* out, double emptyScale);
// Woodbury arrays for solves with the KKT matrix factored with gamma I in
// its Hessian block: C1 = K0^-1 W~, C2 = -W~ M^-1 (both N x ld, row-
// addressed), F = I + C2'C1 (row-addressed, LU-factored into the context's
// pivots). k0Solve replaces a vector of N doubles by K0^-1 times it (in
// place); null when K0 is gamma I. work holds N doubles.
void qnCompactFactor(QX_context* ctx, const KernelOperator* k0Solve, const int* n, const int* lmsize, const int* ldU,
                     const int* ld, const int* N, const double* S, const double* Y, const double* U, double* F,
                     double* C1, double* C2, double* work, double gamma, int k, int oldestSlot);
// x := x - C1 F^-1 C2' x: turns x = K0^-1 r into the solve with the full
// limited-memory matrix.
void qnCompactSolve(QX_context* ctx, const int* ld, const int* N, const double* F, const double* C1,
                    const double* C2, double* x, int k);

// ---- Projected preconditioned conjugate gradient -------------------------------
// Status codes of projectedCG.
enum PcgStatus {
    kPcgOneIteration = 0,     // one iteration on request, or no status (Hessian product failed)
    kPcgUnusableResidual = 1, // initial residual unusable; the step is zero
    kPcgConverged = 2,
    kPcgNegativeCurvature = 3,
    kPcgBoundary = 4,
    kPcgIterationLimit = 5,
    kPcgResidualTooLarge = 6, // the step is reset to the first-iteration step
    kPcgContinue = 7,         // on entry only: continue the previous solve
    kPcgTimeLimit = 8
};

// The constraint Jacobian A of a CG solve, in coordinates.
struct CgJacobian {
    int n;                   // length of the step
    int m;                   // rows
    int64_t nnz;
    const double* values;
    const int32_t* rows;
    const int32_t* cols;
    int base;                // index base of rows and cols (0 or 1)
    const double* rowScale;  // m row scales for the accuracy test of the projection, or null (all 1)
};

// The operators of a CG solve, supplied by the algorithm that runs it; each
// is handed data.
struct CgOperators {
    void* data;
    // hp := H p; nonzero when the product failed.
    int (*hessTimes)(QX_context* ctx, void* data, const double* p, double* hp);
    // (x1, x2) := [I A'; A 0]^-1 (b1, b2) with the caller's factored
    // augmented matrix; x2 are multiplier estimates. Needed when m > 0
    // outside the preconditioned mode.
    void (*augSolve)(QX_context* ctx, void* data, const double* b1, const double* b2, double* x1, double* x2);
    // When set, the solve runs in the preconditioned mode: z := the caller's
    // null-space operator applied to r, in place of the augmented solves
    // (work holds n doubles).
    void (*precondProject)(QX_context* ctx, void* data, const double* r, double* z, double* work);
    // Preconditioned mode, optional: multiplier estimates from a later
    // residual r and its projection z.
    void (*precondMultipliers)(QX_context* ctx, void* data, const double* r, const double* z, double* lambdaEst);
};

struct CgSettings {
    int maxIterations;  // K: the solve stops once its iteration count exceeds K
    double stopTol;     // tolerance on the projected residual norm, relative to the first one
    int initialPhase;   // initial-point phase: looser tolerance, no boundary move at negative curvature
    int singleIteration;  // return after the first iteration
    int canRaisePivot;  // the augmented system's pivot tolerance can still be raised
    double cpuLimit;    // seconds on the solve timers of ctx->timers
    double wallLimit;
    int debug;          // report a negative discriminant of the boundary step
};

// Work vectors of a solve: n doubles each, the last three m.
struct CgWork {
    double* hp;
    double* dTrial;
    double* w1;
    double* w2;
    double* r;
    double* z;
    double* p;
    double* dLambda;
    double* az;
    double* zeroM;
};

// What a solve leaves. status is also read on entry: kPcgContinue resumes
// the previous solve from iterations, tol, the work vectors and the state
// in ctx->ker. The two requests are cleared by a fresh solve and only set
// while it runs; the caller acts on them.
struct CgResult {
    int status;
    int iterations;
    double tol;           // stopping tolerance used
    int refactorRequest;  // the augmented system gave inaccurate solves
    int raisePivot;       // raise the pivot tolerance at the next factorisation
};

// Approximate minimiser d of g'd + d'Hd/2 over A d = 0, ||d||^2 <= delta2.
// lambda (m) corrects the first residual by A'lambda outside the initial-
// point phase and the preconditioned mode; null for no correction. dFirst
// receives the step after the first iteration, lambdaEst (m) the multiplier
// estimates of the last projection. Returns 0, 1 when the Hessian product
// failed, -1 at the time limit.
int projectedCG(QX_context* ctx, const CgJacobian& A, const CgOperators& ops, const CgSettings& settings,
                double delta2, const double* g, const double* lambda, double* d, double* dFirst, double* lambdaEst,
                const CgWork& work, CgResult* result);
// z := projection of r onto the null space of A, lambdaEst := its
// multiplier estimates; an inaccurate projection sets the requests of
// result.
void projectResidual(QX_context* ctx, const CgJacobian& A, const CgOperators& ops, const CgWork& work,
                     int canRaisePivot, const double* r, double* z, double* lambdaEst, CgResult* result);

// ---- MINRES and SQMR -------------------------------------------------------------
// Work vectors of minresSolve, n doubles each.
struct MinresWork {
    double* r1;
    double* r2;
    double* v;
    double* w;
    double* w1;
    double* w2;
    double* y;
};

struct MinresResult {
    int istop;
    int itn;
    double Anorm;
    double Acond;
    double rnorm;
    double ynorm;
};

// MINRES for (A - shift I) x = b with A symmetric, optionally preconditioned
// by a symmetric positive definite M (precond applies M^-1; null for none).
// checkA tests the symmetry of A (and of M^-1) first. Result 0.
int minresSolve(QX_context* ctx, int n, const KernelOperator& A, const KernelOperator* precond, double shift,
                int checkA, int itnlim, double rtol, const double* b, double* x, const MinresWork& work,
                MinresResult* result);
// Fills the settings of params with their defaults; the results stay.
void sqmrSetDefaults(SqmrParams* params);
// SQMR without preconditioning for a general CSR matrix (zero-based, n
// rows); x holds the initial guess and receives the solution. 0 converged,
// -1 iteration limit, -10 sigma breakdown, -11 rho breakdown.
int sqmrSolve(QX_context* ctx, SqmrParams* params, int n, const double* values, const int32_t* colIdx,
              const int64_t* rowPtr, const double* b, double* x);

}  // namespace quarix
