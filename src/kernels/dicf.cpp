// Limited-memory incomplete Cholesky factorisation in place, left-looking by
// columns: column j of L keeps the (entries of column j of A) + p entries of
// largest magnitude; the dropped fill is discarded.
#include <algorithm>
#include <cmath>

#include "kernels/sparse.h"

namespace quarix {

namespace {

// Columns with more kept entries than this are sorted by heap sort.
const int kInsertionSortMax = 20;

}  // namespace

// The matrix is the strict lower triangle by columns (a, colPtr, rowInd,
// one-based) with the diagonal in diag; on return the same arrays hold L
// (diag its diagonal). a and rowInd have room for nnz + n·p entries.
//
// Work arrays (n each): indr lists the rows of the current column; indf
// marks those rows while the column is built, and for a finished column k
// holds the position of its next entry not yet used; list links columns:
// list(i) heads the list of earlier columns whose next unused entry lies in
// row i, and list(k) of such a column k is the next column of that list.
// Marks are only set for rows beyond the current column and positions only
// for columns before it, so one array serves both.
int dicf(int* pn, int* pnnz, double* a, double* diag, int64_t* colPtr, int* rowInd, int* pp, int* info, int* indr,
         int* indf, int* list, double* w) {
    const int n = *pn;
    const int nnz = *pnnz;
    const int p = std::max(*pp, 0);
    *info = 0;
    for (int j = 0; j < n; ++j) {
        indf[j] = 0;
        list[j] = 0;
    }
    if (n <= 0) return 0;

    // Make room for the fill: shift A up by n·p positions, last entry first.
    const int64_t np = static_cast<int64_t>(n) * p;
    for (int j = 0; j <= n; ++j) colPtr[j] += np;
    for (int64_t k = nnz; k >= 1; --k) {
        a[np + k - 1] = a[k - 1];
        rowInd[np + k - 1] = rowInd[k - 1];
    }
    int64_t isj = colPtr[0];  // start of column j of A (shifted)
    colPtr[0] = 1;

    for (int j = 1; j <= n; ++j) {
        // Load column j of A into w.
        const int64_t iej = colPtr[j] - 1;
        int nlj = 0;
        for (int64_t ip = isj; ip <= iej; ++ip) {
            const int i = rowInd[ip - 1];
            w[i - 1] = a[ip - 1];
            indr[nlj++] = i;
            indf[i - 1] = 1;
        }

        if (diag[j - 1] <= 0.0) {
            *info = -j;
            return 0;
        }
        diag[j - 1] = std::sqrt(diag[j - 1]);

        // w(i) -= L(j,k)·L(i,k) for every earlier column k with an entry in
        // row j, following the linked list of row j.
        int k = list[j - 1];
        while (k != 0) {
            int64_t isk = indf[k - 1];
            const int64_t iek = colPtr[k] - 1;
            const double lval = a[isk - 1];  // L(j,k)
            const int newk = list[k - 1];
            ++isk;
            if (isk <= iek) {
                // Column k moves on to the list of the row of its next entry.
                indf[k - 1] = static_cast<int>(isk);
                const int i = rowInd[isk - 1];
                list[k - 1] = list[i - 1];
                list[i - 1] = k;
            }
            k = newk;
            for (int64_t ip = isk; ip <= iek; ++ip) {
                const int i = rowInd[ip - 1];
                if (indf[i - 1] != 0) {
                    w[i - 1] -= lval * a[ip - 1];
                } else {
                    indf[i - 1] = 1;
                    indr[nlj++] = i;
                    w[i - 1] = -lval * a[ip - 1];
                }
            }
        }

        for (int ip = 0; ip < nlj; ++ip) w[indr[ip] - 1] /= diag[j - 1];

        // Keep the mlj entries of largest magnitude (positions kth..nlj of
        // indr after the selection), sorted by row.
        int mlj = static_cast<int>(std::min<int64_t>(iej - isj + 1 + p, nlj));
        int kth = nlj - mlj + 1;
        if (nlj >= 1) {
            dsel2(&nlj, w, indr, &kth);
            if (mlj > kInsertionSortMax)
                ihsort(&mlj, indr + kth - 1);
            else
                insort(&mlj, indr + kth - 1);
        }

        // Store column j of L and update the later diagonal entries.
        const int64_t newisj = colPtr[j - 1];
        const int64_t newiej = newisj + mlj - 1;
        for (int64_t q = newisj; q <= newiej; ++q) {
            const int i = indr[q - newisj + kth - 1];
            a[q - 1] = w[i - 1];
            rowInd[q - 1] = i;
        }
        for (int q = kth; q <= nlj; ++q) {
            const int i = indr[q - 1];
            diag[i - 1] -= w[i - 1] * w[i - 1];
        }

        // Its first entry is used by the column of that row; the rest only
        // matter when there are more.
        if (newisj < newiej) {
            const int i = rowInd[newisj - 1];
            list[j - 1] = list[i - 1];
            list[i - 1] = j;
            indf[j - 1] = static_cast<int>(newisj);
        }

        for (int q = 0; q < nlj; ++q) indf[indr[q] - 1] = 0;

        isj = colPtr[j];
        colPtr[j] = newiej + 1;
    }
    return 0;
}

}  // namespace quarix
