// Projection preconditioner of the CG steps.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

// The projection preconditioner of the CG method: filled by its set-up and
// refreshed by its factorisation at each iterate; the preconditioned
// projection of the conjugate gradient reads it.
struct QxPreconditionerRecord {
    int32_t ns;           // number of variables
    // Slack-Jacobian block B: mB rows, ns columns, zero-based coordinates.
    int32_t mB;
    int64_t nnzB;
    double* bValues;
    int32_t* bRows;
    int32_t* bCols;
    // Incomplete Cholesky factor from dicfs: strict lower triangle by
    // columns (one-based column pointers and row indices) and the diagonal.
    double* lValues;
    double* lDiag;
    int64_t* lColPtr;
    int32_t* lRowInd;
    // Dense-row correction: mD rows with nnzD entries whose values are the
    // first nnzD Jacobian values.
    int32_t mD;
    int64_t nnzD;
    int32_t* dRows;
    int32_t* dCols;
    double* dWork;        // mD doubles
    double* dSaved;       // ns doubles
    double* G;            // mD rows of ns doubles, row by row
};

struct QxBarPrecond {
    QxPreconditionerRecord precond;
    // Projection preconditioner (cg_precond chol): M = H + A_I' Sigma A_I over
    // the nVars variables, its incomplete Cholesky factor (in precond) and
    // the Schur complement of the equality-type rows. Patterns are built
    // once per run; values once per accepted point.
    int32_t precondOn;             // set up for this run
    int32_t precondFactored;       // factored at the current point
    int32_t pcSlackRows;           // nP: slack-carrying rows
    int64_t* pcSlackEntry;         // nnzB: Jacobian position of each slack-row entry
    int32_t* pcSlackIndex;         // nnzB: its slack (0 .. nSlacks-1)
    int64_t pcNnzOff;              // strict lower entries of M
    double* pcMOff;                // pcNnzOff, by columns
    double* pcMDiag;               // nVars
    int64_t* pcMColPtr;            // nVars + 1, 1-based
    int32_t* pcMRowInd;            // pcNnzOff, 1-based
    int64_t* pcHessPos;            // nnzH: place of each Hessian entry (-1 - j: diagonal j)
    int64_t pcPairCount;           // products of two entries of one slack row
    int64_t* pcPairFirst;          // pcPairCount: slack-row entries (positions in bRows)
    int64_t* pcPairSecond;
    int64_t* pcPairPos;            // place in M (-1 - j: diagonal j)
    double* pcPairWeight;          // 1, or 2 for two entries of one column
    int32_t* pcIntWork;            // 3 nVars (dicfs)
    double* pcWork[2];             // nVars each (dicfs)
    double pcShift;                // shift of the last factorisation
    // Equality-type rows (equalities, norm rows, fixed-variable rows): D.
    int64_t* pcDEntry;             // nnzD: Jacobian position of each entry
    double* pcDValues;             // nnzD: values of D at the current point
    double* pcSchur;               // mD^2: S = G G', then its QR factors
    double* pcSchurQ;              // mD^2
    double* pcSchurTau;            // mD
    int32_t* pcSchurPivots;        // mD
    int32_t* pcSchurInvperm;       // mD
    double* pcSchurWork;           // pcSchurWorkLen
    int32_t pcSchurWorkLen;
    int32_t pcSchurRank;
};
