// Incomplete Cholesky factorisation with limited memory and an automatic
// shift: L·L' ≈ D·A·D + alpha·I, D scaling the columns of A to unit norm,
// alpha the smallest shift of the sequence below that lets the
// factorisation run. The factor is returned unscaled (L := D⁻¹·L).
#include <algorithm>
#include <cmath>

#include "kernels/sparse.h"

namespace quarix {

namespace {

// Lower bound of the shift when the caller gives none.
const double kDefaultShiftBound = 0.001;
// A success at the lower bound retries with the bound divided by this, at
// most twice.
const double kShiftBoundReduction = 512.0;
const int kMaxBoundReductions = 3;

}  // namespace

int dicfs(int* pn, int* pnnz, double* a, double* adiag, int64_t* acolPtr, int* arowInd, double* l, double* ldiag,
          int64_t* lcolPtr, int* lrowInd, int* p, double* alpha, int* iwa, double* wa1, double* wa2) {
    const int n = *pn;
    const int nnz = *pnnz;

    // wa1: Euclidean norms of the columns of the full symmetric matrix.
    for (int i = 0; i < n; ++i) wa1[i] = adiag[i] * adiag[i];
    for (int j = 1; j <= n; ++j) {
        for (int64_t k = acolPtr[j - 1]; k < acolPtr[j]; ++k) {
            const int i = arowInd[k - 1];
            const double sq = a[k - 1] * a[k - 1];
            wa1[i - 1] += sq;
            wa1[j - 1] += sq;
        }
    }
    for (int i = 0; i < n; ++i) wa1[i] = std::sqrt(wa1[i]);

    // wa2: the scaling D.
    for (int i = 0; i < n; ++i) wa2[i] = (wa1[i] > 0.0) ? 1.0 / std::sqrt(wa1[i]) : 1.0;

    double alphas = (*alpha > 0.0) ? *alpha : kDefaultShiftBound;

    // Initial shift: enough to make the scaled diagonal non-negative; a zero
    // diagonal entry sets it to the lower bound.
    double shift = 0.0;
    for (int i = 0; i < n; ++i) {
        if (adiag[i] == 0.0)
            shift = alphas;
        else
            shift = std::max(shift, -adiag[i] * wa2[i] * wa2[i]);
    }
    if (shift > 0.0) shift = std::max(shift, alphas);

    int nb = 1;
    int* indr = iwa;
    int* indf = iwa + n;
    int* list = iwa + 2 * static_cast<int64_t>(n);
    for (;;) {
        for (int j = 0; j <= n; ++j) lcolPtr[j] = acolPtr[j];
        for (int k = 0; k < nnz; ++k) lrowInd[k] = arowInd[k];
        for (int j = 0; j < n; ++j) ldiag[j] = wa2[j] * wa2[j] * adiag[j] + shift;
        for (int j = 1; j <= n; ++j) {
            for (int64_t k = lcolPtr[j - 1]; k < lcolPtr[j]; ++k)
                l[k - 1] = wa2[j - 1] * a[k - 1] * wa2[lrowInd[k - 1] - 1];
        }

        int info = 0;
        dicf(pn, pnnz, l, ldiag, lcolPtr, lrowInd, p, &info, indr, indf, list, wa1);

        if (info < 0) {
            shift = std::max(2.0 * shift, alphas);
        } else if (shift == alphas && nb < kMaxBoundReductions) {
            // Succeeded at the lower bound: try a smaller one.
            alphas /= kShiftBoundReduction;
            shift = alphas;
            ++nb;
        } else {
            break;
        }
    }

    for (int j = 0; j < n; ++j) ldiag[j] /= wa2[j];
    for (int64_t k = 1; n > 0 && k < lcolPtr[n]; ++k) l[k - 1] /= wa2[lrowInd[k - 1] - 1];
    *alpha = shift;
    return 0;
}

}  // namespace quarix
