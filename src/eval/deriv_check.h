// The parts of the derivative checker: the first-derivative comparison that
// the solve-start check and QXL_check_first_ders share, and the second-
// derivative comparison.
#pragma once

#include <cstdint>

#include "eval/eval_frame.h"

namespace quarix {
namespace dcheck {

// A sparse pattern by column: for column j the positions
// colPos[colStart[j] .. colStart[j+1]) and their rows, with a mark per row.
struct Columns {
    evalframe::ScratchArray<int64_t> colStart;
    evalframe::ScratchArray<int64_t> colPos;
    evalframe::ScratchArray<int32_t> marks;
    const int32_t* rows32 = nullptr;
    const int64_t* rows64 = nullptr;
    int32_t rowCount = 0;
    int64_t row(int64_t p) const { return rows32 != nullptr ? rows32[p] : rows64[p]; }
};
// The Jacobian pattern (the residual-Jacobian one when lsq is set).
void jacobianColumns(QX_context* ctx, bool lsq, Columns* out);
// The Hessian pattern by its larger index (rows: the smaller index).
void hessianColumns(QX_context* ctx, Columns* out);

struct FirstMaxima {
    double grad = 0.0;
    double jac = 0.0;
};

// Compares the finite-difference column of variable j, (f1 - fRef)/divisor
// and (cNew - cRef)/divisor, with the analytic gradient entry and Jacobian
// values, and tests that no constraint outside the pattern depends on x_j.
// mode 0 tests the relative tolerance only, mode 1 the absolute one too.
// conTypes (may be null) marks the conic constraints (3) the pattern test
// leaves out. 1 when an element failed, else 0.
int compareFirstDerivs(QX_context* ctx, Columns& jac, const int32_t* conTypes, int j, int mode, const double* grad,
                       const double* cRef, const double* cNew, double absTol, double relTol, double divisor,
                       double fRef, double f1, const double* jacValues, FirstMaxima* maxima);

// The first-derivative check at x (perturbed and restored): 0 all within
// tolerance, 1 some element outside, or a negative code when an evaluation
// failed.
int firstDerivCheck(QX_context* ctx, double* x, int type, int mode, double* maxGrad, double* maxJac, double absTol,
                    double relTol, void* creatorUserPtr);

// The second-derivative check at (x, lambda): 0, 1, or the context's return
// code when an evaluation failed.
int secondDerivCheck(QX_context* ctx, double* x, double* lambda, int type, double* maxRel, void* creatorUserPtr,
                     double relTol);

// The work arrays of a check for the value space in use.
void allocCheckArrays(QX_context* ctx, bool lsq);
void freeCheckArrays(QX_context* ctx);

// Names for the messages, or null when none was given.
const char* varName(const QX_context* ctx, int j);
const char* conName(const QX_context* ctx, int i);

// The three lines that close every discrepancy message.
void printDetails(QX_context* ctx, double analytic, double fd, double rel, double diff);

}  // namespace dcheck
}  // namespace quarix
