// Pieces shared by the source files of the solve entry and the single solve.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Infeasibility of the current user-space point, its scale, the effective
// feasibility tolerance and the feasible flag.
void measureCurrentPoint(QX_context* ctx);

// Counts of the problem in solver space that the AUTO rules read.
struct SolverSpaceCounts {
    int32_t nS;
    int32_t mS;
    int32_t numFixed;
    int32_t numFiniteBounds;  // a variable with both bounds counts twice
    int32_t numEq;
    int32_t numIneq;
    bool overDetermined;      // equalities plus fixed variables outnumber the variables
    bool hasInequalities;     // finite variable bounds or inequality constraints
    bool boundConstrained;    // no constraints but some bound
};
SolverSpaceCounts solverSpaceCounts(const QX_context* ctx);

// The stop tests at the current point with or without their messages; 1
// when the solve stops (return code and solve status 5 set).
int startPointStop(QX_context* ctx, bool withMessages);

// The computed start point of a solve without a caller's one (after the
// presolve). 1 when the solve stopped at it.
int computedStartPoint(QX_context* ctx, double* x, double* obj);

// Presolve settings of the solve with AUTO resolved.
void resolvePresolveSettings(QX_context* ctx);

}  // namespace quarix
