// Linear systems of the steps: augmented and KKT systems, storage forms, dense QR.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

#include "kernels/kernels_fields.h"
#include "platform/linsys_fields.h"

// One of the barrier's two linear systems: the augmented system [D A'; A -R]
// or the primal-dual KKT system (WA in the debug output).
struct QxLinearSystem {
    int32_t form;             // 0 full, 1 slacks, 2 bounds, 3 ineqs
    int32_t dim;
    int64_t nnz;
    double* values;
    double* elimDiag;         // forms bounds and ineqs
    double* elimRhs;
    int32_t needsAnalysis;
    int32_t inaccurate;       // a refined solve stayed inaccurate (forms bounds and ineqs)
    int32_t regCount;         // regularisations requested (regularize_aug, regularize_kkt)
    int32_t regularize;       // the value assembly is asked to regularise
    double reg;               // regularisation of the last assembly
    int32_t factorValid;      // augmented system only
    // KKT system only.
    int64_t* diagPos;         // nPrimal: position of each primal row's diagonal in values, or -1
    int64_t negEig;           // negative eigenvalues of the last reporting factorisation
    int32_t singularCount;
    double pertH;             // Hessian perturbation of the current direct-step try
    double pardisoMinDiag;
    // Form bounds: the bounded variables whose row gets its diagonal from
    // the fold alone, in bound order, kept from the count of the entries so
    // that the value assemblies need not find them again.
    int32_t* foldDiagVars;
    int32_t foldDiagCount;
    int32_t foldDiagValid;    // foldDiagVars belongs to the current storage
    // The variable rows with an explicit diagonal (none in the Hessian
    // pattern), in row order, kept likewise.
    int32_t* explicitDiagRows;
    int32_t explicitDiagCount;
    int32_t explicitDiagValid; // explicitDiagRows belongs to the current storage
    // The value fill's target in values of each entry of the walk, recorded
    // by the first fill after the barrier's own pattern is loaded (the
    // pattern and the walk order stay fixed until the storage is laid out
    // anew), so the later fills need no per-row fill counters.
    int64_t* fillSlot;        // nnz
    int32_t fillSlotState;    // 0 none, 1 to be recorded by the next fill, 2 valid
    // With valid slots: the first slot of the Hessian entries that lead the
    // walk when they land in consecutive slots (else -1), and their count.
    int64_t fillHessRun;
    int64_t fillHessRunLength;
    QxLinsysBackend be;
};

struct QxBarLinearSystems {
    int32_t augRefactorRequest;      // the augmented system gave inaccurate solves
    int32_t raisePivotRequest;       // raise the pivot tolerance at the next factorisation
    double augPivotTolerance;        // first real control of the augmented factorisation
    // Dense QR factors of the Jacobian (linsolver 3).
    QxDenseQRFactors jacobianQR;
    int64_t* kktRowStart;        // per row, counted from 1
    double* kktValues;
    int32_t kktNumRows;
    int32_t* kktDiagExtra;
    int32_t kktNumDiagExtra;
    QxLinearSystem aug;
    QxLinearSystem kkt;
    QxLinsysShared linsys;
    // Barrier work state read by the selection and the factorisations.
    double optError;          // scaled optimality error of the current point
    // Slack block of the Hessian, filled by evalHessian (nRows each, present
    // with slacks or cones; inequality slacks first, then bound slacks).
    double* multTimesSlack;      // lambda_i * s_i
    double* slackOverMult;       // s_i / lambda_i
    double kktConRegularization; // delta of the constraint rows other than equalities
    int32_t denseQrRank;
    // Scratch of the KKT solves, grown when a solve needs more: the slack
    // part of the right-hand side as passed (nSlacks + coneDim), and the rows
    // of form ineqs before the eliminated ones leave (nVars + nRows).
    double* kktRhsSlacks;
    int64_t kktRhsSlacksLength;
    double* kktSpread;
    int64_t kktSpreadLength;
    int32_t nElimRows;
    int64_t nnzElimRows;
    double pivotFloor;
    int32_t factorCurrent;
    int32_t augInKkt;
    int32_t kktHoldsAug;
    int32_t* qrInvPerm;          // nRows: inverse column permutation of the dense QR factors
    // Form ineqs: the rows folded into the variable block (one elimination
    // serves the KKT and the augmented system). Eliminated rows are numbered
    // 0..nElimRows-1 in row order; elimRowOf gives their barrier row.
    int32_t* elimRowFlag;        // nRows: 1 for an eliminated row
    int32_t* elimRowShift;       // nRows: eliminated rows among rows 0..r
    int32_t* elimRowOf;          // nElimRows
    int64_t* elimJacRowStart;    // nElimRows + 1, zero-based
    int64_t* elimJacCol;         // nnzElimRows, zero-based variables
    int64_t* elimJacEntry;       // nnzElimRows: the Jacobian list entry of each position
    double* elimJacVal;          // nnzElimRows
    int64_t elimProdNnz;         // upper triangle of elimJac' D elimJac
    int32_t* elimProdRow;
    int32_t* elimProdCol;
    double* elimProdVal;
    double* elimWeight;          // nElimRows: D of the last assembly
    // KKT variable rows of form ineqs: the off-diagonal pattern of H merged
    // with elimProd, row by row (columns increasing), and where each Hessian
    // and product entry lands in it (-1: on the diagonal).
    int64_t* ineqsMergedStart;   // nVars + 1
    int32_t* ineqsMergedCol;
    int64_t* ineqsHessSlot;      // solver Hessian entries
    int64_t* ineqsProdSlot;      // elimProdNnz
    // Dense QR back end: the Jacobian as A' (nPrimal x nRows, column-major),
    // its factors (jacobianQR views these arrays while they are in use), the
    // inverse column permutation, and the reduced Hessian
    // Z'WZ with its Cholesky factor (redHessCap^2 each).
    double* denseJac;
    double* denseQrQ;            // nPrimal x nPrimal
    int32_t* denseQrJpvt;        // nRows
    double* denseQrTau;
    double* denseQrWork;
    int32_t denseQrWorkLen;
    int32_t* denseQrInvperm;
    double qrRankTol;
    double* redHess;
    double* redHessChol;
    int32_t redHessCap;
    int32_t redHessDim;          // order of the current reduced Hessian
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocLinsysWorkArrays(QX_context* ctx);
void releaseLinsysArrays(QX_context* ctx);
// The values the record starts a run with (after the choice of the forms).
void initLinsysState(QX_context* ctx);

// A system's storage for dim rows and nnz entries (with the eliminated rows'
// diagonal and right-hand side in forms bounds and ineqs), and its release.
void allocLinearSystem(QX_context* ctx, QxLinearSystem* sys, int32_t dim, int64_t nnz);
void releaseLinearSystem(QX_context* ctx, QxLinearSystem* sys);
// New storage or a new form: the next factorisation analyses first.
void requireAnalysis(QxLinearSystem* sys);

}  // namespace quarix
