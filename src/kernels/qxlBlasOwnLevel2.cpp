// The library's own level-2 BLAS: the reference algorithms with their loop
// order and special cases (beta = 0 does not read y, beta = 1 leaves it
// unscaled, a zero multiplier skips its update, a unit diagonal is not
// read). Indices below are 1-based as in the reference code.
#include <algorithm>
#include <cstdint>

#include "kernels/qxlBlasOwn.h"

namespace quarix {
namespace ownblas {

namespace {

// Each public routine checks its arguments in parameter order and returns the position of the
// first bad one, then takes the quick return, and only then computes. Codes are used untranslated:
// trans 1 is plain and 2 or 3 transposed, uplo 1 is upper and 2 lower, diag 2 means the diagonal
// is stored. The routines with a beta scale y first through scaleY and afterwards just add to it.
// Unit strides have loops of their own beside the general strided ones, and both must keep the
// same arithmetic.
inline bool validTrans(int t) { return t == 1 || t == 2 || t == 3; }
// Serves uplo and diag, and also trans in dgemvRowMajor, where only codes 1 and 2 are accepted.
inline bool validTwo(int c) { return c == 1 || c == 2; }
// For len = 4 and inc = -2 this gives 1 + 3 * 2 = 7, and the walk goes 7, 5, 3, 1. A zero stride
// would keep the walk on one entry, so callers reject it beforehand.
inline int64_t firstIndex(int len, int inc) { return inc > 0 ? 1 : 1 - static_cast<int64_t>(len - 1) * inc; }

// y := beta*y over len strided entries starting at ky (1-based).
void scaleY(int len, double beta, double* y, int64_t ky, int incy) {
    if (beta == 1.0) return;
    double* yy = y - 1;
    if (incy == 1) {
        // Zeros are stored rather than multiplied in, since 0 times an old NaN or infinity would
        // give NaN and spoil a y that was never initialised.
        if (beta == 0.0) {
            for (int i = 1; i <= len; ++i) yy[i] = 0.0;
        } else {
            for (int i = 1; i <= len; ++i) yy[i] = beta * yy[i];
        }
        return;
    }
    int64_t iy = ky;
    if (beta == 0.0) {
        for (int i = 1; i <= len; ++i, iy += incy) yy[iy] = 0.0;
    } else {
        for (int i = 1; i <= len; ++i, iy += incy) yy[iy] = beta * yy[iy];
    }
}

}  // namespace

// The macro expects a 64-bit ldA in the calling scope, so that column offsets do not overflow:
// column 50001 with ldA = 50000 starts at 2500000000. As an example, A_(2, 3) with ldA = 4 is a[1
// + 2 * 4] = a[9].
#define A_(I, J) a[((I) - 1) + ((J) - 1) * ldA]
#define X_(I) x[(I) - 1]
#define Y_(I) y[(I) - 1]
#define AP_(K) ap[(K) - 1]

namespace {

// The reference matrix-vector product after its checks and quick return.
void gemvCore(bool notrans, int m, int n, double alpha, const double* a, int lda, const double* x,
              int incx, double beta, double* y, int incy) {
    const int64_t ldA = lda;
    // The vector lengths depend on the direction: a plain product takes n entries of x and yields
    // m of y, a transposed one the reverse. They are needed to find the start of a walk with a
    // negative stride.
    const int lenx = notrans ? n : m;
    const int leny = notrans ? m : n;
    const int64_t kx = firstIndex(lenx, incx);
    const int64_t ky = firstIndex(leny, incy);
    // Scaling must come before the alpha test, because with alpha 0 the result is beta * y and not
    // the old y. x and y must not overlap, as y changes while x is still being read.
    scaleY(leny, beta, y, ky, incy);
    if (alpha == 0.0) return;
    if (notrans) {
        // y := alpha*A*x + y
        int64_t jx = kx;
        if (incy == 1) {
            for (int j = 1; j <= n; ++j, jx += incx) {
                // The plain product adds one multiple of a column at a time, walking memory in
                // storage order. A zero in x skips its column altogether, so a NaN or infinity
                // stored there does not reach y.
                if (X_(jx) != 0.0) {
                    const double temp = alpha * X_(jx);
                    for (int i = 1; i <= m; ++i) Y_(i) += temp * A_(i, j);
                }
            }
        } else {
            for (int j = 1; j <= n; ++j, jx += incx) {
                if (X_(jx) != 0.0) {
                    const double temp = alpha * X_(jx);
                    int64_t iy = ky;
                    for (int i = 1; i <= m; ++i, iy += incy) Y_(iy) += temp * A_(i, j);
                }
            }
        }
    } else {
        // y := alpha*A'*x + y
        int64_t jy = ky;
        if (incx == 1) {
            for (int j = 1; j <= n; ++j, jy += incy) {
                double temp = 0.0;
                // The transposed product is one dot product per column, again in storage order.
                // Zeros in x are not skipped here, so a NaN in the column does show up in the
                // result.
                for (int i = 1; i <= m; ++i) temp += A_(i, j) * X_(i);
                Y_(jy) += alpha * temp;
            }
        } else {
            for (int j = 1; j <= n; ++j, jy += incy) {
                double temp = 0.0;
                int64_t ix = kx;
                for (int i = 1; i <= m; ++i, ix += incx) temp += A_(i, j) * X_(ix);
                Y_(jy) += alpha * temp;
            }
        }
    }
}

}  // namespace

int dgemv(int trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy) {
    if (!validTrans(trans)) return 1;
    if (m < 0) return 2;
    if (n < 0) return 3;
    // The leading dimension must be at least 1 even when m is 0. The checks precede the quick
    // return, so a bad value is reported for an empty matrix too.
    if (lda < std::max(1, m)) return 6;
    if (incx == 0) return 8;
    if (incy == 0) return 11;
    if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return 0;
    // Codes 2 and 3 take the same path, since the conjugate transpose of a real matrix is its
    // transpose.
    gemvCore(trans == 1, m, n, alpha, a, lda, x, incx, beta, y, incy);
    return 0;
}

// A stored by rows with row stride lda is the column-major matrix A' with
// leading dimension lda, so the product is the column-major one with the
// transposition flipped.
int dgemvRowMajor(int trans, int m, int n, double alpha, const double* a, int lda, const double* x,
                  int incx, double beta, double* y, int incy) {
    if (!validTwo(trans)) return 1;
    if (m < 0) return 2;
    if (n < 0) return 3;
    if (incx == 0) return 8;
    if (incy == 0) return 11;
    if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return 0;
    // Sizes swap along with the direction. A 2 by 3 matrix stored by rows with lda 3 is read as 3
    // by 2 by columns: its entry (1, 2) lies at a[1], which is A_(2, 1) there. The plain product
    // thus becomes a transposed one with x of length 3 and y of length 2.
    gemvCore(trans != 1, n, m, alpha, a, lda, x, incx, beta, y, incy);
    return 0;
}

int dtpsv(int uplo, int trans, int diag, int n, const double* ap, double* x, int incx) {
    if (!validTwo(uplo)) return 1;
    if (!validTrans(trans)) return 2;
    if (!validTwo(diag)) return 3;
    if (n < 0) return 4;
    if (incx == 0) return 7;
    if (n == 0) return 0;
    const bool nounit = diag == 2;
    int64_t kx = incx <= 0 ? 1 - static_cast<int64_t>(n - 1) * incx : 1;
    if (trans == 1) {
        // x := inv(A)*x
        if (uplo == 1) {
            // Upper packed columns have 1, 2, 3, ... entries, so kk is the position of the
            // diagonal: for n = 3 it runs 6, 3, 1 as j falls. The cast matters from n = 46341 on,
            // where n * (n + 1) no longer fits an int.
            int64_t kk = static_cast<int64_t>(n) * (n + 1) / 2;
            if (incx == 1) {
                // Back substitution: x_j is final once divided, and its column is then subtracted
                // from the rows above. With ap = 2, 1, 4 and x = 4, 8, first x_2 = 8 / 4 = 2, then
                // x_1 = (4 - 2 * 1) / 2 = 1.
                for (int j = n; j >= 1; --j) {
                    // A zero entry skips the division as well as the update. No test for a
                    // singular matrix is made: a zero diagonal under a nonzero entry yields an
                    // infinity, which then spreads.
                    if (X_(j) != 0.0) {
                        if (nounit) X_(j) = X_(j) / AP_(kk);
                        const double temp = X_(j);
                        int64_t k = kk - 1;
                        for (int i = j - 1; i >= 1; --i, --k) X_(i) -= temp * AP_(k);
                    }
                    kk -= j;
                }
            } else {
                int64_t jx = kx + static_cast<int64_t>(n - 1) * incx;
                for (int j = n; j >= 1; --j) {
                    if (X_(jx) != 0.0) {
                        if (nounit) X_(jx) = X_(jx) / AP_(kk);
                        const double temp = X_(jx);
                        int64_t ix = jx;
                        // These are the j - 1 entries above the diagonal, read upwards from it,
                        // while ix steps back from jx in parallel.
                        for (int64_t k = kk - 1; k >= kk - j + 1; --k) {
                            ix -= incx;
                            X_(ix) -= temp * AP_(k);
                        }
                    }
                    jx -= incx;
                    kk -= j;
                }
            }
        } else {
            // Lower packed columns shrink from n entries to 1 and begin with their diagonal: for n
            // = 3, kk takes the values 1, 4, 6. The solve runs forwards, as each solved entry
            // affects only the rows below.
            int64_t kk = 1;
            if (incx == 1) {
                for (int j = 1; j <= n; ++j) {
                    if (X_(j) != 0.0) {
                        if (nounit) X_(j) = X_(j) / AP_(kk);
                        const double temp = X_(j);
                        int64_t k = kk + 1;
                        for (int i = j + 1; i <= n; ++i, ++k) X_(i) -= temp * AP_(k);
                    }
                    kk += n - j + 1;
                }
            } else {
                int64_t jx = kx;
                for (int j = 1; j <= n; ++j) {
                    if (X_(jx) != 0.0) {
                        if (nounit) X_(jx) = X_(jx) / AP_(kk);
                        const double temp = X_(jx);
                        int64_t ix = jx;
                        for (int64_t k = kk + 1; k <= kk + n - j; ++k) {
                            ix += incx;
                            X_(ix) -= temp * AP_(k);
                        }
                    }
                    jx += incx;
                    kk += n - j + 1;
                }
            }
        }
    } else {
        // x := inv(A')*x
        if (uplo == 1) {
            int64_t kk = 1;
            if (incx == 1) {
                // The transpose of an upper triangle is lower, so the solve runs forwards. Each
                // x_j is its old value minus a dot product with the entries solved already, and
                // the division has to wait until all of them are subtracted.
                for (int j = 1; j <= n; ++j) {
                    double temp = X_(j);
                    int64_t k = kk;
                    for (int i = 1; i <= j - 1; ++i, ++k) temp -= AP_(k) * X_(i);
                    if (nounit) temp = temp / AP_(kk + j - 1);
                    X_(j) = temp;
                    kk += j;
                }
            } else {
                int64_t jx = kx;
                for (int j = 1; j <= n; ++j) {
                    double temp = X_(jx);
                    int64_t ix = kx;
                    // Here kk is the first entry of column j, not the diagonal. For j = 3 it is 4,
                    // so the loop reads 4 and 5, and the diagonal is kk + j - 1 = 6.
                    for (int64_t k = kk; k <= kk + j - 2; ++k, ix += incx) temp -= AP_(k) * X_(ix);
                    if (nounit) temp = temp / AP_(kk + j - 1);
                    X_(jx) = temp;
                    jx += incx;
                    kk += j;
                }
            }
        } else {
            // In this branch kk marks the last entry of column j: for n = 3 it runs 6, 5, 3. The
            // diagonal is at kk - n + j, which gives 6, 4, 1.
            int64_t kk = static_cast<int64_t>(n) * (n + 1) / 2;
            if (incx == 1) {
                for (int j = n; j >= 1; --j) {
                    double temp = X_(j);
                    int64_t k = kk;
                    for (int i = n; i >= j + 1; --i, --k) temp -= AP_(k) * X_(i);
                    if (nounit) temp = temp / AP_(kk - n + j);
                    X_(j) = temp;
                    kk -= n - j + 1;
                }
            } else {
                // The start moves to the last entry of x, because the inner loop begins at row n
                // for every column and walks back towards the diagonal.
                kx += static_cast<int64_t>(n - 1) * incx;
                int64_t jx = kx;
                for (int j = n; j >= 1; --j) {
                    double temp = X_(jx);
                    int64_t ix = kx;
                    for (int64_t k = kk; k >= kk - (n - (j + 1)); --k, ix -= incx) temp -= AP_(k) * X_(ix);
                    if (nounit) temp = temp / AP_(kk - n + j);
                    X_(jx) = temp;
                    jx -= incx;
                    kk -= n - j + 1;
                }
            }
        }
    }
    return 0;
}

int dtrmv(int uplo, int trans, int diag, int n, const double* a, int lda, double* x, int incx) {
    if (!validTwo(uplo)) return 1;
    if (!validTrans(trans)) return 2;
    if (!validTwo(diag)) return 3;
    if (n < 0) return 4;
    if (lda < std::max(1, n)) return 6;
    if (incx == 0) return 8;
    if (n == 0) return 0;
    const int64_t ldA = lda;
    const bool nounit = diag == 2;
    // For a negative stride this is the array position of logical entry 1, at the high end; every
    // strided loop below starts from it or from the entry n - 1 strides further.
    int64_t kx = incx <= 0 ? 1 - static_cast<int64_t>(n - 1) * incx : 1;
    if (trans == 1) {
        // x := A*x
        if (uplo == 1) {
            if (incx == 1) {
                // The product overwrites x, so the sweep order is essential. Going forwards,
                // column j changes only rows above j, and x_j still has its old value when its
                // turn comes. With A = 1 2 over 0 3 and x = 5, 7, column 1 leaves 5, then column 2
                // gives x_1 = 5 + 7 * 2 = 19 and x_2 = 21.
                for (int j = 1; j <= n; ++j) {
                    if (X_(j) != 0.0) {
                        const double temp = X_(j);
                        for (int i = 1; i <= j - 1; ++i) X_(i) += temp * A_(i, j);
                        // The entry's own scaling comes from the diagonal and is left out for a
                        // unit triangle, where the stored value is never looked at.
                        if (nounit) X_(j) = X_(j) * A_(j, j);
                    }
                }
            } else {
                int64_t jx = kx;
                for (int j = 1; j <= n; ++j, jx += incx) {
                    if (X_(jx) != 0.0) {
                        const double temp = X_(jx);
                        int64_t ix = kx;
                        for (int i = 1; i <= j - 1; ++i, ix += incx) X_(ix) += temp * A_(i, j);
                        if (nounit) X_(jx) = X_(jx) * A_(j, j);
                    }
                }
            }
        } else {
            if (incx == 1) {
                // For a lower triangle the sweep is reversed, since column j changes the rows
                // below it; a forward sweep would feed updated values into later columns.
                for (int j = n; j >= 1; --j) {
                    if (X_(j) != 0.0) {
                        const double temp = X_(j);
                        for (int i = n; i >= j + 1; --i) X_(i) += temp * A_(i, j);
                        if (nounit) X_(j) = X_(j) * A_(j, j);
                    }
                }
            } else {
                kx += static_cast<int64_t>(n - 1) * incx;
                int64_t jx = kx;
                for (int j = n; j >= 1; --j, jx -= incx) {
                    if (X_(jx) != 0.0) {
                        const double temp = X_(jx);
                        int64_t ix = kx;
                        for (int i = n; i >= j + 1; --i, ix -= incx) X_(ix) += temp * A_(i, j);
                        if (nounit) X_(jx) = X_(jx) * A_(j, j);
                    }
                }
            }
        }
    } else {
        // x := A'*x
        if (uplo == 1) {
            if (incx == 1) {
                // Row j of the transposed upper triangle needs the old x_1 to x_j. Working from
                // the last entry down leaves those untouched until they are used.
                for (int j = n; j >= 1; --j) {
                    double temp = X_(j);
                    if (nounit) temp *= A_(j, j);
                    for (int i = j - 1; i >= 1; --i) temp += A_(i, j) * X_(i);
                    X_(j) = temp;
                }
            } else {
                int64_t jx = kx + static_cast<int64_t>(n - 1) * incx;
                for (int j = n; j >= 1; --j, jx -= incx) {
                    double temp = X_(jx);
                    int64_t ix = jx;
                    // The diagonal factor must be applied before the loop adds the other terms,
                    // otherwise it would multiply them as well.
                    if (nounit) temp *= A_(j, j);
                    for (int i = j - 1; i >= 1; --i) {
                        ix -= incx;
                        temp += A_(i, j) * X_(ix);
                    }
                    X_(jx) = temp;
                }
            }
        } else {
            if (incx == 1) {
                // The transposed lower case needs the old x_j to x_n, so it runs forwards,
                // finishing each entry before the ones it depends on are overwritten.
                for (int j = 1; j <= n; ++j) {
                    double temp = X_(j);
                    if (nounit) temp *= A_(j, j);
                    for (int i = j + 1; i <= n; ++i) temp += A_(i, j) * X_(i);
                    X_(j) = temp;
                }
            } else {
                int64_t jx = kx;
                for (int j = 1; j <= n; ++j, jx += incx) {
                    double temp = X_(jx);
                    int64_t ix = jx;
                    if (nounit) temp *= A_(j, j);
                    for (int i = j + 1; i <= n; ++i) {
                        ix += incx;
                        temp += A_(i, j) * X_(ix);
                    }
                    X_(jx) = temp;
                }
            }
        }
    }
    return 0;
}

int dger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy, double* a,
         int lda) {
    if (m < 0) return 1;
    if (n < 0) return 2;
    if (incx == 0) return 5;
    if (incy == 0) return 7;
    if (lda < std::max(1, m)) return 9;
    if (m == 0 || n == 0 || alpha == 0.0) return 0;
    const int64_t ldA = lda;
    // y is walked once, one entry per column of A, so a running position is enough. x is walked
    // again for every column, which is why the strided branch keeps its start in kx.
    int64_t jy = firstIndex(n, incy);
    if (incx == 1) {
        for (int j = 1; j <= n; ++j, jy += incy) {
            // A zero in y leaves its column of A exactly as it was, even where x holds a NaN or
            // infinity.
            if (Y_(jy) != 0.0) {
                const double temp = alpha * Y_(jy);
                for (int i = 1; i <= m; ++i) A_(i, j) += X_(i) * temp;
            }
        }
    } else {
        const int64_t kx = firstIndex(m, incx);
        for (int j = 1; j <= n; ++j, jy += incy) {
            if (Y_(jy) != 0.0) {
                const double temp = alpha * Y_(jy);
                int64_t ix = kx;
                for (int i = 1; i <= m; ++i, ix += incx) A_(i, j) += X_(ix) * temp;
            }
        }
    }
    return 0;
}

int dspmv(int uplo, int n, double alpha, const double* ap, const double* x, int incx, double beta,
          double* y, int incy) {
    if (!validTwo(uplo)) return 1;
    if (n < 0) return 2;
    if (incx == 0) return 6;
    if (incy == 0) return 9;
    if (n == 0 || (alpha == 0.0 && beta == 1.0)) return 0;
    const int64_t kx = firstIndex(n, incx);
    const int64_t ky = firstIndex(n, incy);
    // The triangle loops below add to y from several columns, so the scaling has to be complete
    // before the first of them. x must not overlap y, for the same reason as in gemvCore.
    scaleY(n, beta, y, ky, incy);
    if (alpha == 0.0) return 0;
    int64_t kk = 1;
    if (uplo == 1) {
        // A holds the upper triangle, packed by columns.
        if (incx == 1 && incy == 1) {
            // Every stored off-diagonal entry stands for two matrix entries. temp1 spreads it down
            // column j into y_i, and temp2 collects its mirror image for y_j. For ap = 1, 2, 3, x
            // = 1, 1, alpha 1 and beta 0, column 1 gives y_1 = 1; column 2 adds 2 to y_1 and sets
            // y_2 = 3 + 2, so y = 3, 5.
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(j);
                double temp2 = 0.0;
                int64_t k = kk;
                for (int i = 1; i <= j - 1; ++i, ++k) {
                    Y_(i) += temp1 * AP_(k);
                    temp2 += AP_(k) * X_(i);
                }
                // The diagonal entry is the last of the column and is counted once only, through
                // temp1.
                Y_(j) += temp1 * AP_(kk + j - 1) + alpha * temp2;
                kk += j;
            }
        } else {
            int64_t jx = kx;
            int64_t jy = ky;
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(jx);
                double temp2 = 0.0;
                int64_t ix = kx;
                int64_t iy = ky;
                for (int64_t k = kk; k <= kk + j - 2; ++k) {
                    Y_(iy) += temp1 * AP_(k);
                    temp2 += AP_(k) * X_(ix);
                    ix += incx;
                    iy += incy;
                }
                Y_(jy) += temp1 * AP_(kk + j - 1) + alpha * temp2;
                jx += incx;
                jy += incy;
                kk += j;
            }
        }
    } else {
        // A holds the lower triangle, packed by columns.
        if (incx == 1 && incy == 1) {
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(j);
                double temp2 = 0.0;
                // In lower packing the diagonal comes first in the column, so it is added up front
                // and the mirrored sum follows after the loop.
                Y_(j) += temp1 * AP_(kk);
                int64_t k = kk + 1;
                for (int i = j + 1; i <= n; ++i, ++k) {
                    Y_(i) += temp1 * AP_(k);
                    temp2 += AP_(k) * X_(i);
                }
                Y_(j) += alpha * temp2;
                kk += n - j + 1;
            }
        } else {
            int64_t jx = kx;
            int64_t jy = ky;
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(jx);
                double temp2 = 0.0;
                Y_(jy) += temp1 * AP_(kk);
                // The walk starts on the diagonal position and steps before each use, so the first
                // entry touched is that of row j + 1.
                int64_t ix = jx;
                int64_t iy = jy;
                for (int64_t k = kk + 1; k <= kk + n - j; ++k) {
                    ix += incx;
                    iy += incy;
                    Y_(iy) += temp1 * AP_(k);
                    temp2 += AP_(k) * X_(ix);
                }
                Y_(jy) += alpha * temp2;
                jx += incx;
                jy += incy;
                kk += n - j + 1;
            }
        }
    }
    return 0;
}

int dsbmv(int uplo, int n, int k, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy) {
    if (!validTwo(uplo)) return 1;
    if (n < 0) return 2;
    if (k < 0) return 3;
    // Each column of a holds the diagonal and k neighbours, so k + 1 rows are the minimum whatever
    // n is.
    if (lda < k + 1) return 6;
    if (incx == 0) return 8;
    if (incy == 0) return 11;
    if (n == 0 || (alpha == 0.0 && beta == 1.0)) return 0;
    const int64_t ldA = lda;
    int64_t kx = firstIndex(n, incx);
    int64_t ky = firstIndex(n, incy);
    scaleY(n, beta, y, ky, incy);
    if (alpha == 0.0) return 0;
    if (uplo == 1) {
        // Upper band: A(i, j) is at row k+1+i-j of column j.
        const int kplus1 = k + 1;
        if (incx == 1 && incy == 1) {
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(j);
                double temp2 = 0.0;
                const int l = kplus1 - j;
                // The band reaches back k rows but not before row 1. For k = 2 and j = 4, l is -1
                // and i runs over 2 and 3, which are stored in rows 1 and 2; the diagonal is in
                // row 3.
                for (int i = std::max(1, j - k); i <= j - 1; ++i) {
                    Y_(i) += temp1 * A_(l + i, j);
                    temp2 += A_(l + i, j) * X_(i);
                }
                Y_(j) += temp1 * A_(kplus1, j) + alpha * temp2;
            }
        } else {
            int64_t jx = kx;
            int64_t jy = ky;
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(jx);
                double temp2 = 0.0;
                int64_t ix = kx;
                int64_t iy = ky;
                const int l = kplus1 - j;
                for (int i = std::max(1, j - k); i <= j - 1; ++i) {
                    Y_(iy) += temp1 * A_(l + i, j);
                    temp2 += A_(l + i, j) * X_(ix);
                    ix += incx;
                    iy += incy;
                }
                Y_(jy) += temp1 * A_(kplus1, j) + alpha * temp2;
                jx += incx;
                jy += incy;
                // Once j exceeds k, the next column's band begins one row lower, so the starts of
                // both inner walks move on by one stride. With k = 2, columns 1 to 3 start at row
                // 1 and column 4 at row 2.
                if (j > k) {
                    kx += incx;
                    ky += incy;
                }
            }
        }
    } else {
        // Lower band: A(i, j) is at row 1+i-j of column j.
        if (incx == 1 && incy == 1) {
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(j);
                double temp2 = 0.0;
                // Lower band storage keeps the diagonal in row 1 of each column, so it is handled
                // before the entries beneath it.
                Y_(j) += temp1 * A_(1, j);
                const int l = 1 - j;
                // Near the right edge the band is cut off at row n: with n = 5 and k = 2, column 4
                // has just row 5 below its diagonal, stored in band row 2.
                for (int i = j + 1; i <= std::min(n, j + k); ++i) {
                    Y_(i) += temp1 * A_(l + i, j);
                    temp2 += A_(l + i, j) * X_(i);
                }
                Y_(j) += alpha * temp2;
            }
        } else {
            int64_t jx = kx;
            int64_t jy = ky;
            for (int j = 1; j <= n; ++j) {
                const double temp1 = alpha * X_(jx);
                double temp2 = 0.0;
                Y_(jy) += temp1 * A_(1, j);
                const int l = 1 - j;
                // Starting from the diagonal position means that kx and ky never need to slide
                // along, as they do in the upper case.
                int64_t ix = jx;
                int64_t iy = jy;
                for (int i = j + 1; i <= std::min(n, j + k); ++i) {
                    ix += incx;
                    iy += incy;
                    Y_(iy) += temp1 * A_(l + i, j);
                    temp2 += A_(l + i, j) * X_(ix);
                }
                Y_(jy) += alpha * temp2;
                jx += incx;
                jy += incy;
            }
        }
    }
    return 0;
}

#undef A_
#undef X_
#undef Y_
#undef AP_

}  // namespace ownblas
}  // namespace quarix
