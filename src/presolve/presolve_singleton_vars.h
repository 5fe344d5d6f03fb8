// Column data shared by the steps of the singleton-variable rule.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/presolve_rows.h"

namespace quarix {

// Entry counts of the remaining columns over the remaining rows, and for a
// column with one entry its row, coefficient and objective coefficient.
struct SingletonColumns {
    int32_t* counts;  // the caller's numVars array
    std::vector<int32_t> singleRow;
    std::vector<double> singleCoef, singleObj;
    SingletonColumns(QX_context* ctx, QxPresolveRecord* rec, int32_t* counts);
};

// The bound of j that row r implies (lower or upper); flags name the bounds
// of the other variables that were used (1 lower, 2 upper, 0 none).
double impliedBound(QX_context* ctx, const RowIndex& rows, int32_t j, int32_t r, int32_t* flags, double a,
                    bool lower);
void markUsedBoundsRows(QX_context* ctx, QxPresolveRecord* rec, const RowIndex& rows, int32_t row, int32_t var,
                        const int32_t* side);
int doubletonStep(QX_context* ctx, QxPresolveRecord* rec, const RowIndex& rows, const SingletonColumns& cols,
                  int32_t pass, const int32_t* nonlinear, const double* cLo, const double* cUp);

}  // namespace quarix
