// Context-free numerical and array routines: the hash key of a sparse row
// (duplicate cut and row detection), the safeguarded cubic interpolation
// step of the line searches, and index renumbering and block rotations.
#pragma once

#include <cstdint>

namespace quarix {

// Key of the row sum(coef[j]·x[index[j]]), invariant under a positive
// scaling of the row and under the order of its entries. n <= 0 gives n; a
// row whose largest coefficient is 0 prints "ERROR : Max value in cut data
// is 0." on standard output and gives all bits set.
uint64_t cutHashKey(int n, const int32_t* index, const double* coef);

// Step length minimising the cubic through f(0) = f0, f'(0) = g0, f(a1) = f1
// and f(a2) = f2, accepted when it lies in [0.01·a1, 0.9·a1]; otherwise (no
// minimiser, degenerate data) 0.5·a1.
double cubicInterpolationStep(double g0, double f0, double f1, double a1, double f2, double a2);

// Decreases by 1 every entry of arr[first..end-1] that is greater than k.
void decrementIndicesAbove(int32_t first, int32_t end, int32_t k, int32_t* arr);

// Rotates the L = c-a+1 entries from position start left by b-a+1 places
// (the first b-a+1 move to the end); nothing when b-a+1 <= 0 or c-b <= 0.
void rotateIntRange(int32_t* arr, int32_t a, int32_t b, int32_t c, int32_t start);
void rotatePtrRange(void** arr, int32_t a, int32_t b, int32_t c, int32_t start);

}  // namespace quarix
