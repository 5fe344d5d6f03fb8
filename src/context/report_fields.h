// Classification counts of the loaded problem, written by the problem
// characteristics report at every call (printing or not) and read by the CSV
// statistics record and other subsystems. Plain data only.
#pragma once

#include <cstdint>

struct QxProblemCounts {
    // Variables by bound class (a bound counts when inside bndrange).
    int32_t numVarsBelowOnly;
    int32_t numVarsAboveOnly;
    int32_t numVarsBothBounds;   // both finite and not close
    int32_t numVarsFixed;        // both finite and close
    int32_t numVarsFree;
    // Counted only when the model has integer variables.
    int32_t numBinaryVars;
    int32_t numIntegerVars;

    // Constraints by type (1 and -1 linear, 2 quadratic, other nonlinear).
    int32_t numLinearEq;
    int32_t numQuadraticEq;
    int32_t numNonlinearEq;
    // Inequalities: one- and two-sided together, also with no finite bound.
    int32_t numLinearIneq;
    int32_t numQuadraticIneq;
    int32_t numNonlinearIneq;
    // Two-sided inequalities by type.
    int32_t numLinearRange;
    int32_t numQuadraticRange;
    int32_t numNonlinearRange;

    // Sums.
    int32_t numQuadNonlinearEq;
    int32_t numQuadNonlinearIneq;
    int32_t numEq;
    int32_t numRange;
    int32_t numQuadNonlinearRange;
};
