// Triangular solves with the incomplete Cholesky factor L (strict lower
// triangle by columns, one-based, diagonal apart).
#include "kernels/sparse.h"

namespace quarix {

// task 1: L·x = r, forward by columns; task 2: L'·x = r, backward. x
// overwrites r; any other task leaves r as it is.
int dstrsol(int* pn, double* l, double* ldiag, int64_t* colPtr, int* rowInd, double* r, int* task) {
    const int n = *pn;
    if (n <= 0) return 0;
    if (*task == 1) {
        for (int j = 1; j <= n; ++j) {
            const double xj = r[j - 1] / ldiag[j - 1];
            r[j - 1] = xj;
            for (int64_t k = colPtr[j - 1]; k < colPtr[j]; ++k) r[rowInd[k - 1] - 1] -= l[k - 1] * xj;
        }
    } else if (*task == 2) {
        r[n - 1] /= ldiag[n - 1];
        for (int j = n - 1; j >= 1; --j) {
            double s = 0.0;
            for (int64_t k = colPtr[j - 1]; k < colPtr[j]; ++k) s += l[k - 1] * r[rowInd[k - 1] - 1];
            r[j - 1] = (r[j - 1] - s) / ldiag[j - 1];
        }
    }
    return 0;
}

}  // namespace quarix
