// Linear systems of the active-set method: the augmented system
// [I A'; A -delta I] of the projections and least-squares multipliers and
// the KKT system [H + sigma I  A'; A  -delta I] of the EQP step, both on the
// linear-system seam of the platform floor, and the dense QR road of
// linsolver 3. Plain data only (the context is zero-filled and copied
// bytewise).
#pragma once

#include <cstdint>

#include "kernels/kernels_fields.h"
#include "platform/linsys_fields.h"

// One of the two systems. The assembly writes 1-based (row, column) pairs of
// the upper triangle (0-based for the nested QP's Hessian block); the
// factorisation hands them to the seam, which keeps its own row order
// (stored holds the values in that order).
struct QxAsSystem {
    QxLinsysBackend be;
    int32_t dim;
    int64_t nnz;
    int64_t nnzCopy;          // the count the QP set-up reads (KKT only)
    int64_t capacity;         // entries rowIdx, colIdx, values and stored hold
    int32_t dimCapacity;      // rows the seam's index arrays hold
    int64_t seamCapacity;     // entries the seam's index arrays hold
    int32_t* rowIdx;
    int32_t* colIdx;
    double* values;
    double* stored;
    int32_t zeroBased;        // the last assembly kept 0-based indices
    int32_t singularCount;    // singular factorisations in this solve
    int32_t regularize;       // set while a regularised retry is assembled
    int32_t retryMode;        // the mode the retry re-assembles with (AUG)
    int64_t negEig;           // negative eigenvalues of the last accepted factor (KKT)
    int32_t factored;         // a factor of the last assembly exists
    int32_t controlsSet;      // the kit controls of this solve are set
    // Refinement vectors of the solve (dim each).
    double* refineRhs;
    double* refineX;
    double* refineBest;
    double* refineWork;
    int32_t refineCapacity;
};

// Dense QR of the working-set Jacobian (linsolver 3): A' column-major, that
// is A row-major (row k of A contiguous).
struct QxAsDenseQr {
    double* a;                // mW x n
    double* q;                // n x n
    int32_t* jpvt;
    int32_t* invperm;
    double* tau;
    double* work;
    int32_t lwork;
    int64_t aCapacity;
    int32_t qCapacity;
    int32_t rowCapacity;
    int32_t rank;
    double rankTol;
    QxDenseQRFactors factors;
};

struct QxAsLinsys {
    int32_t linsolver;        // 3 dense QR, 4 MA27, 5 MA57, 6 PARDISO
    int32_t n;                // variables in solver space
    int32_t augDim;           // n' + mW of the last AUG assembly
    int32_t augVars;          // n' (the continuous variables in reduced mode)
    int32_t mW;               // rows of the working set
    double delta;             // regularisation of the last assembly (both systems)
    double sigma;             // current shift of the EQP's Hessian block
    // Working-set Jacobian in coordinates (1-based rows and variables).
    int64_t nnzW;
    double* wValues;
    int32_t* wRows;
    int32_t* wVars;
    int64_t wCapacity;
    // Variables whose diagonal is missing from the Hessian pattern.
    int32_t* missingDiag;
    int32_t numMissingDiag;
    int32_t reducedRowsCapacity;
    int32_t* reducedRow;      // n: row of a kept variable in reduced mode, 0 left out
    QxAsSystem aug;
    QxAsSystem kkt;
    QxLinsysShared shared;    // one MA27/MA57 information array for both
    double* cgScratch;        // augDim: the right-hand side of the CG's projections
    int32_t cgCapacity;
    QxAsDenseQr qr;
};

struct QX_context;

namespace quarix {

// Working-set Jacobian storage for nnz entries (grown, never shrunk).
void asReserveWorkingJacobian(QX_context* ctx, int64_t nnz);
// Marks the variables without a diagonal in the solver-space Hessian pattern.
void asMarkMissingDiagonals(QX_context* ctx);
// asReleaseLinsys (activeset.h) frees every array of both systems and the
// QR road. A PARDISO release error is reported (debug line, then the fatal
// report) when fatalOnError is set, and only logged otherwise (no unwind
// point).

}  // namespace quarix
