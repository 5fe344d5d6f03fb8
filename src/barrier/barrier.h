// Barrier methods: what other subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// ---- Solve driver: main loop of the interior-point methods -------------------
// Runs the barrier method in solver space; leaves the return code and solve
// status 5 in the context and may set ctx->drv.restartRequest to ask the
// dispatch loop for a fresh start.
void barrierMain(QX_context* ctx);
// ---- end solve driver block ---------------------------------------------------

// ---- Solves and products used by the conjugate gradient and quasi-Newton
// kernels -------------------------------------------------------------------
// Solves the factored augmented system for (rhsPrimal, rhsRows): the primal
// part goes to xOut, the row part to lamOut; full, work1..work3 are scratch.
void solveAug(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal,
              const double* rhsRows, double* full, double* work1, double* work2, double* work3,
              int32_t maxRefine);
// Solves the factored primal-dual KKT system for rhs (destroyed; holds the
// solution on return).
void barrierKKTsolve(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* work1,
                     double* work2, double* work3, int32_t maxRefine, int32_t skipCompact);
// out := W v with the barrier's current Hessian model; 0, or 1 when an
// evaluation failed.
int32_t evalHessVec(QX_context* ctx, int32_t n, int32_t nSlacks, int64_t nnzH, const double* hessVal,
                    const int32_t* hessRow, const int64_t* hessRowPtr, const int32_t* hessCol,
                    const double* slackDiag, const double* x, const double* lambda, const double* v,
                    double* out);
// Overwrites the dense-row vector r with the solution of the preconditioner's
// dense QR system.
void denseQRsolve(QX_context* ctx, double* r);

// ---- Values printed by the debug rows -------------------------------------
double lambdaInfNorm(QX_context* ctx, const double* lambda);
double minPairMultiplier(QX_context* ctx, const double* lambda);
// Smallest, largest and average complementarity product; returns the sum.
double averageComplementarity(QX_context* ctx, const double* x, const double* lambda, int32_t capBySlack,
                              double* smallest, double* largest, double* average);
double maxSlack(QX_context* ctx, const double* slacks);
double minSlack(QX_context* ctx, const double* slacks);
double maxElasticValue(QX_context* ctx, const double* x);

}  // namespace quarix
