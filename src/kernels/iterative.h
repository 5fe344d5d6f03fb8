// Iterative and quasi-Newton kernels: the BFGS, SR1 and limited-memory BFGS
// Hessian approximations, the projected preconditioned conjugate gradient
// with its residual projection, and the MINRES and SQMR solvers.
//
// The conjugate gradient and the limited-memory correction take their
// system solves and Hessian products from the algorithm that runs them: the
// barrier operations of barrier/barrier.h for the resolved algorithms 1 and
// 2, the active-set operations of activeset/activeset.h otherwise.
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

// ---- Quasi-Newton Hessian approximations -------------------------------------
// Dense approximations (hessopt 2 BFGS, 3 SR1): H is the packed lower
// triangle, column by column. Limited memory (hessopt 6): S and Y hold
// lmsize pairs, component i of slot p (1-based) at i*lmsize + p - 1; U is
// the factor of the middle matrix (column-major, leading dimension ldU).

// Allocates the logical matrices of the limited-memory state (D, S'S, L)
// when they do not exist yet; releases them.
void allocLbfgsState(QX_context* ctx);
void freeLbfgsState(QX_context* ctx);
// Updates the approximation with the step s = x_new - x_old. *iterCount is
// the algorithm's iteration count (0 resets). gNew, gOld, y, hs and r are
// work vectors of n entries. The Lagrangian gradients are formed from the
// solver-space gradient, Jacobian and multipliers of the context and the
// previous-point arrays of the barrier state.
void qnUpdate(QX_context* ctx, int n, double* gNew, double* gOld, const double* s, double* H,
              const int32_t* iterCount, double* y, double* hs, double* r, int lmsize, double* S, double* Y,
              double* U, int ldU, int hessopt, double* gamma, QxLbfgsCounters* counters);
// Adds the pair (s, y) to the limited-memory state. 0 on success, else the
// status of the failed Cholesky factorisation, with the state unchanged.
int qnLbfgsUpdate(QX_context* ctx, int n, int lmsize, int ldU, const double* s, double sy, double yy, double ss,
                  const double* y, double* S, double* Y, double* U, double* gamma, QxLbfgsCounters* counters,
                  double* D, double* SS, double* L);
// v (2k) := M^-1 v with M = U' diag(-I, I) U.
void qnMiddleSolve(QX_context* ctx, const double* U, int ldU, double* v, int k);
// out := B v with B = gamma I - W M^-1 W', W = [Y, gamma S].
void qnHessVecProduct(QX_context* ctx, int n, int lmsize, int ldU, const double* v, const double* S,
                      const double* Y, const double* U, double* out, double gamma, int k, int oldestSlot);
// Woodbury arrays for solves with the KKT matrix factored with gamma I in
// its Hessian block: C1 = K0^-1 W~, C2 = -W~ M^-1 (both N x ld, row-
// addressed), F = I + C2'C1 (row-addressed, LU-factored into the context's
// pivots). work holds N doubles.
void qnCompactFactor(QX_context* ctx, const int* n, const int* lmsize, const int* ldU, const int* ld, const int* N,
                     const double* S, const double* Y, const double* U, double* F, double* C1, double* C2,
                     double* work, double gamma, int k, int oldestSlot);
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

// Approximate minimiser of g'd + d'Hd/2 over A d = 0, ||d||^2 <= delta2.
// Returns 0, 1 when the Hessian product failed, -1 at the time limit.
// The Jacobian indices are zero-based for the barrier algorithms (1, 2) and
// one-based for the active-set ones.
int projectedCG(QX_context* ctx, const int* nSolver, const int* n, const int* m, const int64_t* nnzA,
                double* aVal, double delta2, int* aRow, int* aCol, double* rowScale, double* hp, void* passThrough,
                double* d, double* g, int* status, double* lambda, int64_t* nnzH, double* hVal, int32_t* hRow,
                int64_t* hRowPtr, int32_t* hCol, double* tolOut, double* dFirst, double* dTrial, double* w1,
                double* w2, double* r, double* z, double* p, double* dLambda, double* az, double* lambdaEst,
                double* zeroM, double* aug, double* augWork1, double* augWork2, double* augWork3, int* raisePivot,
                int* iterations);
// z := projection of r onto the null space of A, lambdaEst := the
// multiplier estimates of the projection (vectors as in projectedCG).
void projectResidual(QX_context* ctx, const int* n, const int* m, const double* r, double* z, const int64_t* nnzA,
                     double* aVal, int* aRow, int* aCol, double* rowScale, void* unused1, void* unused2,
                     double* dTrial, double* w1, double* dLambda, double* az, double* lambdaEst, double* w2,
                     double* zeroM, double* aug, double* augWork1, double* augWork2, double* augWork3,
                     int* raisePivot, void* unused3);

// What every projection of one CG solve works with.
struct CgProjection {
    int n;
    int m;
    int64_t nnzA;
    const double* aVal;
    const int32_t* aRow;
    const int32_t* aCol;
    const double* rowScale;
    double* dTrial;
    double* w1;
    double* dLambda;
    double* az;
    double* lambdaEst;
    double* w2;
    double* zeroM;
    double* aug;
    double* augWork[3];
    int* raisePivot;
};
// The projection itself (projectResidual and every later residual of the
// CG loop).
void projectWith(QX_context* ctx, const CgProjection& pr, const double* r, double* z);
// The modes of the current solve.
bool cgBarrierAlgorithm(QX_context* ctx);
bool cgPreconditionedMode(QX_context* ctx);
bool cgInitialPointPhase(QX_context* ctx);
// Pivot tolerance of the augmented system of the running algorithm.
double cgAugPivotTolerance(QX_context* ctx);

// ---- MINRES and SQMR -------------------------------------------------------------
// MINRES for (A - shift I) x = b, A symmetric in coordinates (one triangle,
// zero-based). Every scalar by address. Result 0; -1 when a preconditioner
// is asked for (not available; the outputs then stay as initialised).
int minresSolve(const int* n, const double* b, double* r1, double* r2, double* v, double* w, double* w1,
                double* w2, double* x, double* y, const int64_t* nnz, const double* values, const int32_t* rowIdx,
                const int32_t* colIdx, const void* unused1, const void* unused2, const void* unused3,
                const void* unused4, const int* checkA, const int* precon, const double* shift,
                const void* unused5, const int* itnlim, const double* rtol, int* istop, int* itn, double* Anorm,
                double* Acond, double* rnorm, double* ynorm, QX_context* ctx);
// Fills the settings of params with their defaults; the results stay.
void sqmrSetDefaults(SqmrParams* params);
// SQMR without preconditioning for a general CSR matrix (zero-based, n
// rows); x holds the initial guess and receives the solution. 0 converged,
// -1 iteration limit, -10 sigma breakdown, -11 rho breakdown.
int sqmrSolve(QX_context* ctx, SqmrParams* params, int n, const double* values, const int32_t* colIdx,
              const int64_t* rowPtr, const double* b, double* x);

}  // namespace quarix
