// Barrier form: the classification of the solver-space problem, dimensions, index maps, bounds and
// the Jacobian structure (laid out by the initialisation).
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarForm {
    // Classification of the solver-space problem as the barrier reads it
    // (filled at the start of every run from the solver space).
    int32_t* varBndType;        // n: 0 free, 1 lower, 2 upper, 3 both, 4 fixed (a view of the solver space's)
    int32_t nFixed;             // fixed solver-space variables (one fixing row each)
    int32_t nVarBnds;           // finite sides of the solver-space variables that are not fixed; nBounds adds
                                // the bounds of the elastic, norm and relaxation variables
    int32_t* conBndType;        // m: 0 free, 1 lower, 2 upper, 3 ranged, 4 equality, 5 cone, 6 norm
    int32_t* conFnType;         // m: 0 general, 1 linear, 2 quadratic, 3 conic
    int32_t nEq;                // equality constraints (the first nEq rows)
    int32_t nIneqCons;          // every other solver-space constraint, free and cone ones included (nIneq is
                                // this less the cone constraints)
    int32_t nRangedCons;
    int32_t allConsLinear;
    int32_t* varHonorBnds;      // n: the variable's bounds are kept by the steps
    int32_t nPenalised;         // problem constraints with elastic variables
    int32_t nPenalisedEq;
    int32_t nPenalisedIneq;
    int32_t* penalisedList;     // m: those constraints in index order
    int32_t nElastic;
    int32_t nRelaxEq;
    int32_t nVars;              // barrier variables: the solver-space ones (pre.numVarsSolver), then the
                                // elastic, relaxation and norm auxiliary ones
    int32_t nIneq;              // inequality rows with a slack: nIneqCons less the cone constraints (equal
                                // without cones)
    int32_t nBounds;            // bound rows: nVarBnds, then those of the norm quadratics (nNormQuad), the
                                // elastic variables (nElastic) and the relaxation variables (2 nRelaxEq)
    int32_t nCons;
    int32_t nSlacks;
    int32_t nPrimal;
    int32_t nRows;
    int32_t firstRelaxVar;
    int32_t firstElasticBound;
    int64_t nnzEq;
    int64_t nnzIneq;
    int64_t nnzEqLinear;
    int64_t nnzIneqLinear;
    int64_t nnzJac;
    int32_t* rowUpperOnly;      // nRows
    int32_t* conToRow;          // m
    int32_t* rowToCon;          // nRows, -1 where none
    int32_t* fixedVarIdx;       // nFixed
    int32_t* boundVarIdx;       // nBounds
    int32_t* boundSign;         // nBounds: 1 lower item, 0 upper item
    double* barXLo;             // nVars
    double* barXUp;
    double* rowLo;              // nCons
    double* rowUp;
    double* fixedVal;           // nFixed
    double* boundVal;           // nBounds
    int32_t* jacRow;
    int32_t* jacCol;
    int32_t* jacColCount;       // nPrimal
    int64_t* jacColStart;       // nPrimal + 1
    int32_t* eqColCount;        // nVars, with the Cholesky preconditioner only
    int32_t* eqColStart;        // nVars + 1, likewise
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocFormArrays(QX_context* ctx);
// The equality column counts, allocated only for the run that computes them.
void allocEqualityColumnArrays(QX_context* ctx);
void releaseFormArrays(QX_context* ctx);

}  // namespace quarix
