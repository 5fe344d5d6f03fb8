// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

// Upper limit of lmsize: the logical matrices of the limited-memory state
// have this fixed size.
#define QX_LBFGS_MAX_PAIRS 100

// Dense QR factors of a transposed Jacobian A' (rows: the components of the
// step, columns: the Jacobian rows) as qrFactorJacobian leaves them. The
// method that factors the Jacobian (linsolver 3) owns the arrays; its
// null-space projections only read them.
struct QxDenseQRFactors {
    int32_t rows;      // length of the step vectors
    int32_t cols;      // number of Jacobian rows
    int32_t rank;
    int32_t lda;
    double* a;         // reflectors and R
    double* q;         // rows x rows
    int32_t* jpvt;
    double* tau;
    double* work;
    int32_t lwork;
};

// Counters of the limited-memory pairs. Slots are numbered 1..lmsize.
struct QxLbfgsCounters {
    int32_t total;   // updates received since the last reset
    int32_t held;    // pairs held (k), at most lmsize
    int32_t newest;  // slot of the newest pair
    int32_t oldest;  // slot of the oldest pair
};

// Limited-memory BFGS state besides the pair arrays S, Y and the factor U
// (those are solve arrays, see QxEndOfSolveArrays). Logical positions
// 0..k-1 run from the oldest pair to the newest; the square matrices are
// column-major with leading dimension QX_LBFGS_MAX_PAIRS. The three arrays
// are owned (allocLbfgsState, released with the solve workspace): kept
// inline they would make the context fifty times larger.
struct QxLbfgsState {
    QxLbfgsCounters counters;
    double gamma;                              // B0 = gamma I
    double* D;                                 // s_i'y_i (safeguarded), QX_LBFGS_MAX_PAIRS
    double* SS;                                // s_i's_j, upper triangle, QX_LBFGS_MAX_PAIRS^2
    double* L;                                 // s_i'y_j, i > j, QX_LBFGS_MAX_PAIRS^2
    int32_t pivots[2 * QX_LBFGS_MAX_PAIRS];    // LU pivots of the capacitance matrix
};

struct QxKernelFields {
    int32_t reserved;
    // Counts of the sparse products, kept only when the option debug is 1
    // (their times are wall slots 34, 35, 36, 40 and 41).
    int32_t numAvProducts;
    int32_t numATvProducts;
    int32_t numHvProducts;
    int32_t numATAProducts;
    int32_t numATAPatterns;

    // Quasi-Newton approximation (hessopt 6).
    QxLbfgsState lbfgs;

    // Projected conjugate gradient: the inner products that a continued
    // solve (status 7) resumes with, and whether the first residual was
    // corrected by the multiplier term.
    double cgRho;
    double cgRhoPrev;
    int32_t cgResidualCorrected;
    // The last solve stopped at its residual tests, before the new search
    // direction was formed; a continued solve forms it first.
    int32_t cgDirectionPending;
};
