// The hash key of a derived row or cut, shared by the store and the pool.
#pragma once

#include <cstdint>

namespace quarix {

// cutHashKey of the row, except that a row whose largest coefficient is 0
// gets its key (all bits set) here: cutHashKey would also print a message on
// standard output, which the mixed-integer code keeps clean.
uint64_t minlpRowKey(int32_t length, const int32_t* columns, const double* coefficients);

}  // namespace quarix
