// Within the active-set method: the linear algebra of its working set (the
// augmented and KKT systems, the dense QR road), the multiplier estimates
// and the evaluations in active-set rows.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "activeset/activeset_fields.h"
#include "kernels/iterative.h"

struct QX_context;

namespace quarix {

// ---- Sparse symmetric solver calls (as_sparse_solver.cpp) ------------------
// Rounds of a kit's space protocol (MA27's analysis short of integer space)
// before the factorisation gives up as out of memory.
constexpr int kAsSpaceRounds = 20;
// Controls of the system's kit for this solve (the KKT pivot tolerance is
// the AUG one).
void asSetSystemControls(QX_context* ctx, QxAsSystem* sys, bool kkt);
// Hands the assembled pattern and values to the kit, analyses and factors;
// true when the factor is singular. Fatal kit errors unwind.
bool asAnalyseAndFactor(QX_context* ctx, QxAsSystem* sys, bool kkt);
// rhs := K^-1 rhs with the last factor; non-finite components become 0.
void asKitSolve(QX_context* ctx, QxAsSystem* sys, bool kkt, double* rhs);
// A line of the active-set summary debug file (debug 1, outlev > 0).
void asDebugLine(QX_context* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// debug 1 only (the analyse and factor counters and timers).
bool asDebugOn(const QX_context* ctx);

// Iterative refinement around a solve: v := K^-1 v with at most nRefine
// refinement passes, the best of them kept (residual relative to
// max(1, ||v||)). solve and product are the system's; work holds 4 dim.
struct AsRefineOps {
    void* data;
    void (*solve)(void* data, double* rhs);
    void (*product)(void* data, const double* z, double* out);
};
void asRefinedSolve(int32_t dim, double* v, int nRefine, const AsRefineOps& ops, double* work);
// The refined solve on the system's own factor and product.
void asSystemSolve(QX_context* ctx, QxAsSystem* sys, bool kkt, double* v, int nRefine);
// Analysis and factorisation with at most one regularised retry per call
// (reassemble(ctx, mode) rebuilds the system), none once the system was
// singular three times in the solve.
void asFactorWithRetry(QX_context* ctx, QxAsSystem* sys, bool kkt, void (*reassemble)(QX_context*, int), int mode);
// Negative eigenvalues of the last factor.
int64_t asNegativeEigenvalues(QX_context* ctx, QxAsSystem* sys);
// Releases the kit engines (PARDISO phase -1 once) and frees the arrays.
void asReleaseSystem(QX_context* ctx, QxAsSystem* sys, QxLinsysShared* sh, bool fatalOnError);

// ---- Augmented system (as_aug_system.cpp) ------------------------------------
// Regularisation of the next assembly: 0, or min(1e-8 max(errors), 1e-8)
// once the system was singular three times or while a retry is assembled.
double asRegularisation(const QX_context* ctx, const QxAsSystem& sys);
void slqpAugAssemble(QX_context* ctx, int mode);
void slqpAugFactor(QX_context* ctx, int mode);
int slqpAugSolve(QX_context* ctx, double* v, int nRefine, int tag);
void slqpDenseJacobianQr(QX_context* ctx);

// ---- KKT system (as_kkt_system.cpp) -------------------------------------------
void slqpKktAssemble(QX_context* ctx, int hessianOnly, int zeroBased, double sigma);
void slqpKktFactor(QX_context* ctx);
int slqpKktSolve(QX_context* ctx, double* rhs, int nRefine, int tag);

// ---- Multiplier estimates (as_multipliers.cpp) -----------------------------------
// Least-squares estimates mu (rows + n) from the gradient g (n): the working
// rows in row order, then the variables with an active bound. Returns the
// index of the largest |mu| and its magnitude in *maxAbs (-1 and 0 when
// empty).
struct AsLsInput {
    int32_t n;
    int32_t rows;
    int32_t nEq;
    int32_t nIneq;
    double tol;
    const int32_t* workingRow;   // rows: nonzero in the working set
    const int32_t* boundFlag;    // n: the bound working flags
    const double* g;
};
int32_t slqpLsMultipliers(QX_context* ctx, const AsLsInput& in, double* mu, double* maxAbs);
// Row and bound multipliers to solver-space ones (lambda: m constraints then
// n variables; raw and estimate alike).
struct AsToUserInput {
    int32_t n;
    int32_t m;
    int full;
    double nu;
    const double* x;
    const double* xLo;
    const double* xUp;
    const int32_t* firstRow;     // 1-based
    const int32_t* conType;
    const int32_t* rowStatus;
    const int32_t* boundFlag;
    const int32_t* boundClass;   // 0 free, 1 lower, 2 upper, 3 both, other fixed
    const double* mu;            // rows, then n
    int32_t rows;
    const double* c;             // row duals of the penalty LP (rows)
    const double* h;             // reduced costs (n)
};
void slqpMultipliersToUser(QX_context* ctx, const AsToUserInput& in, double* lambda, double* raw, double* estimate);
// Constraint multipliers to rows (equality rows first, then inequality rows).
void slqpMultipliersFromUser(QX_context* ctx, int32_t m, int32_t nEq, const int32_t* conType,
                             const double* lambda, double* mu);

// ---- Evaluations (as_eval_*.cpp) -----------------------------------------------
// Row maps of the constraints: firstRow (m, 1-based) and rowCon (rows).
void slqpConRowMap(QX_context* ctx, int32_t m, const int32_t* conType, int32_t* firstRow, int32_t* rowCon);
// Residuals of the rows; the last constraint whose value is not finite, or -1.
int32_t slqpConResiduals(QX_context* ctx, int32_t m, int32_t nEq, const double* c, const double* cl,
                         const double* cu, const int32_t* conType, double* r, const double* x);
// Gradient copy and Jacobian rows: 0, or -502 for a value that is not finite
// (reported when print > 0). jac* are the solver Jacobian's entries
// (0-based constraints and variables); the rows come out 1-based.
struct AsJacobianIn {
    int32_t n;
    int64_t nnzJ;
    const int32_t* jacCons;
    const int32_t* jacVars;
    const double* jac;
    const int32_t* conType;
    const int32_t* firstRow;
    int32_t nEq;
    // Complementarity rows (-x_a x_b, one per pair after the constraint
    // rows, the first at compFirstRow, 1-based); nComp 0 leaves them out.
    int32_t nComp;
    const int32_t* compA;
    const int32_t* compB;
    const double* x;
    int32_t compFirstRow;
};
int32_t slqpJacobianRows(QX_context* ctx, const AsJacobianIn& in, const double* g, double* gOut,
                         double* jValues, int32_t* jRows, int32_t* jVars, int64_t* nnzOut, int print);
// The entry count of the active-set Jacobian (a range counts twice, a
// complementarity row has two entries).
int64_t slqpJacobianRowCount(const AsJacobianIn& in);
// Entries per variable (n) and per row (rows) of the active-set Jacobian;
// rowMark (rows) gets 2 on the complementarity rows and 0 on the others.
void slqpJacobianRowCounts(QX_context* ctx, const AsJacobianIn& in, int32_t rows, int32_t* perVar,
                           int32_t* perRow, int32_t* rowMark);
// The active-set Jacobian in coordinates (1-based rows and variables).
struct AsRowJacobian {
    int32_t rows;
    int64_t nnz;
    const double* values;
    const int32_t* rowIdx;
    const int32_t* varIdx;
};
// out (rows) = J v.
void slqpJacVec(QX_context* ctx, const AsRowJacobian& J, const double* v, double* out);
// out = g + J'w, w = nu rowSigns (rows) followed by -nu boundSigns (n; null
// for none), the bound rows being the identity.
void slqpPenaltyGradient(QX_context* ctx, int32_t n, const AsRowJacobian& J, double nu, const double* rowSigns,
                         const double* boundSigns, const double* g, double* out);
// out = H d + g with the product of the Hessian option: 0, or 1 when the
// product asked to stop.
int slqpModelGradient(QX_context* ctx, int32_t n, const double* mu, const double* x, const double* d,
                      const double* g, double* out);
// The rows of the solver-space constraints (types from their bounds, the
// maps, the counts) and the work state sized for them.
void asSetupRows(QX_context* ctx);
// Values at x: f and the row residuals r. 0 evaluated (also after an
// evaluation error or at the evaluation limit; a value that is not finite
// clears the point-defined flag); 1 any other result of the evaluation.
int slqpEvalFC(QX_context* ctx, const double* x, double* f, double* r);
// Gradient g (n) and the active-set Jacobian (the work state's) at x: 0, or
// 1 with the return code set (-502 for undefined entries).
int slqpEvalGA(QX_context* ctx, const double* x, double* g);
// The second half of slqpEvalGA without an evaluation: the solver-space
// gradient and Jacobian that the context holds, turned into g and the rows.
int asRowsFromSolverDerivatives(QX_context* ctx, const double* x, double* g);
// The per-variable and per-row entry counts of the context's Jacobian in
// active-set rows, into the work state.
void asCountJacobianRows(QX_context* ctx);
// The Hessian of the Lagrangian at x with the row multipliers mu (stored 0:
// converted first) into the solver-space Hessian: 1 the evaluation failed.
int slqpEvalHessian(QX_context* ctx, int stored, int request, const double* x, const double* mu);
// Constraint multipliers (m) of the Hessian callback from the row ones.
void asConstraintMultipliers(const QX_context* ctx, const double* mu, double* lambda);
// Hv by the resolved Hessian option: 0 product formed, 1 stop (return code
// set). H is the solver-space Hessian (0-based upper triangle, coordinates);
// mu the row multipliers (rows) of the Lagrangian.
int slqpHessVecProduct(QX_context* ctx, int request, int32_t n, const double* mu, const double* v,
                       const double* x, double* hv);

// ---- Operators of the projected conjugate gradient (as_cg_operators.cpp) ------
// The point and the row multipliers of the Lagrangian whose Hessian the
// products take; the augmented system of the last factorisation serves the
// projections.
struct AsCgData {
    int32_t n;
    const double* mu;
    const double* x;
};
CgOperators asCgOperators(AsCgData* data);

}  // namespace quarix
