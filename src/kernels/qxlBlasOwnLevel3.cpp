// The library's own level-3 BLAS: the reference algorithms with their loop
// order and special cases (beta = 0 does not read C, alpha = 0 leaves only
// the beta scaling or, in dtrmm and dtrsm, zeroes B, a zero entry of the
// multiplying matrix skips its update, a unit diagonal is not read).
// Indices below are 1-based as in the reference code.
#include <algorithm>
#include <cstdint>

#include "kernels/qxlBlasOwn.h"

namespace quarix {
namespace ownblas {

namespace {

// Selectors are integer codes: side 1 puts the triangular matrix on the left, uplo 1 selects the
// upper triangle, and diag 2 means the diagonal is read, while diag 1 takes it as all ones.
inline bool validTwo(int c) { return c == 1 || c == 2; }
// Code 3 passes here but behaves exactly like 2, because the routines using this check only ask
// whether the code is 1. dgemm checks with validTwo instead and so rejects 3.
inline bool validTrans(int t) { return t == 1 || t == 2 || t == 3; }

// Checks shared by dtrmm and dtrsm.
int checkTriangularMatrixArgs(int side, int uplo, int transa, int diag, int m, int n, int lda, int ldb) {
    // The result is the 1-based position of the first bad argument in the dtrmm and dtrsm
    // parameter lists, or 0. The numbers jump from 6 to 9 because alpha and a, arguments 7 and 8,
    // are not checked.
    if (!validTwo(side)) return 1;
    if (!validTwo(uplo)) return 2;
    if (!validTrans(transa)) return 3;
    if (!validTwo(diag)) return 4;
    if (m < 0) return 5;
    if (n < 0) return 6;
    // The triangular matrix is m by m on the left and n by n on the right. The lower bound of 1
    // means a leading dimension of 0 is refused even when the matrix is empty.
    if (lda < std::max(1, side == 1 ? m : n)) return 9;
    if (ldb < std::max(1, m)) return 11;
    return 0;
}

}  // namespace

// Column-major access that relies on local names a and ldA being in scope. With ldA = 4, A_(2, 3)
// is a[1 + 2 * 4] = a[9]. Each routine copies its leading dimension to int64_t so that this
// product is computed in 64 bits and cannot overflow int for large matrices.
#define A_(I, J) a[((I) - 1) + ((J) - 1) * ldA]
#define B_(I, J) b[((I) - 1) + ((J) - 1) * ldB]
#define C_(I, J) c[((I) - 1) + ((J) - 1) * ldC]

// Returns 0, or the position of the first invalid argument with C left untouched. The two
// untransposed-A cases build each column of C from scaled columns of A, and the two transposed-A
// cases compute each entry as a dot product; either way the inner loop runs down a column of A.
int dgemm(int transa, int transb, int m, int n, int k, double alpha, const double* a, int lda,
          const double* b, int ldb, double beta, double* c, int ldc) {
    const bool nota = transa == 1;
    const bool notb = transb == 1;
    // As stored, A is m by k when untransposed and k by m otherwise. These row counts may be
    // computed before the codes are validated because a bad code returns before they are used.
    const int nrowa = nota ? m : k;
    const int nrowb = notb ? k : n;
    if (!validTwo(transa)) return 1;
    if (!validTwo(transb)) return 2;
    if (m < 0) return 3;
    if (n < 0) return 4;
    if (k < 0) return 5;
    if (lda < std::max(1, nrowa)) return 8;
    if (ldb < std::max(1, nrowb)) return 10;
    if (ldc < std::max(1, m)) return 13;
    // With k = 0 and beta other than 1 the call must carry on, since C still has to be scaled; the
    // loops over l then simply do nothing.
    if (m == 0 || n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return 0;
    const int64_t ldA = lda;
    const int64_t ldB = ldb;
    const int64_t ldC = ldc;
    if (alpha == 0.0) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= m; ++i) C_(i, j) = beta == 0.0 ? 0.0 : beta * C_(i, j);
        return 0;
    }
    // Zero is stored rather than multiplied in, because 0 times a NaN or infinity already in C
    // would give NaN. A beta of 1 leaves the column as it is.
    auto scaleColumn = [&](int j) {
        if (beta == 0.0) {
            for (int i = 1; i <= m; ++i) C_(i, j) = 0.0;
        } else if (beta != 1.0) {
            for (int i = 1; i <= m; ++i) C_(i, j) = beta * C_(i, j);
        }
    };
    if (notb) {
        if (nota) {
            // C := alpha*A*B + beta*C
            for (int j = 1; j <= n; ++j) {
                // Scaling has to come before the loop over l, which accumulates into the column;
                // done later, it would scale the new products too.
                scaleColumn(j);
                for (int l = 1; l <= k; ++l) {
                    if (B_(l, j) != 0.0) {
                        const double temp = alpha * B_(l, j);
                        for (int i = 1; i <= m; ++i) C_(i, j) += temp * A_(i, l);
                    }
                }
            }
        } else {
            // C := alpha*A'*B + beta*C
            for (int j = 1; j <= n; ++j) {
                for (int i = 1; i <= m; ++i) {
                    // The sum is completed before C is touched, so alpha is applied once per
                    // entry. This form has no skip for zero entries.
                    double temp = 0.0;
                    for (int l = 1; l <= k; ++l) temp += A_(l, i) * B_(l, j);
                    C_(i, j) = beta == 0.0 ? alpha * temp : alpha * temp + beta * C_(i, j);
                }
            }
        }
    } else {
        if (nota) {
            // C := alpha*A*B' + beta*C
            for (int j = 1; j <= n; ++j) {
                scaleColumn(j);
                for (int l = 1; l <= k; ++l) {
                    // Entry (l, j) of the transposed B is B(j, l), so the multipliers come from
                    // row j of B as stored.
                    if (B_(j, l) != 0.0) {
                        const double temp = alpha * B_(j, l);
                        for (int i = 1; i <= m; ++i) C_(i, j) += temp * A_(i, l);
                    }
                }
            }
        } else {
            // C := alpha*A'*B' + beta*C
            for (int j = 1; j <= n; ++j) {
                for (int i = 1; i <= m; ++i) {
                    double temp = 0.0;
                    for (int l = 1; l <= k; ++l) temp += A_(l, i) * B_(j, l);
                    C_(i, j) = beta == 0.0 ? alpha * temp : alpha * temp + beta * C_(i, j);
                }
            }
        }
    }
    return 0;
}

// The product overwrites B without a workspace, so each case picks a loop direction in which an
// entry is read for the last time before it is overwritten. Reversing a loop would feed finished
// results back into the product. Only the triangle named by uplo is read from A.
int dtrmm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double* a, int lda,
          double* b, int ldb) {
    if (int bad = checkTriangularMatrixArgs(side, uplo, transa, diag, m, n, lda, ldb)) return bad;
    if (m == 0 || n == 0) return 0;
    const int64_t ldA = lda;
    const int64_t ldB = ldb;
    const bool nounit = diag == 2;
    const bool upper = uplo == 1;
    if (alpha == 0.0) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= m; ++i) B_(i, j) = 0.0;
        return 0;
    }
    if (side == 1) {
        if (transa == 1) {
            // B := alpha*A*B
            if (upper) {
                for (int j = 1; j <= n; ++j) {
                    // Step kk changes only rows 1 to kk, so B(kk, j) still holds its input value
                    // when its turn comes. For A with rows (2, 3) and (0, 4) and a column (1, 1),
                    // alpha 1: step 1 gives (2, 1), step 2 adds 3 to the first entry and gives (5,
                    // 4).
                    for (int kk = 1; kk <= m; ++kk) {
                        if (B_(kk, j) != 0.0) {
                            double temp = alpha * B_(kk, j);
                            for (int i = 1; i <= kk - 1; ++i) B_(i, j) += temp * A_(i, kk);
                            // The diagonal factor is applied only after the rows above are
                            // updated, since they need alpha times the input entry without it.
                            if (nounit) temp *= A_(kk, kk);
                            B_(kk, j) = temp;
                        }
                    }
                }
            } else {
                for (int j = 1; j <= n; ++j) {
                    // Mirror of the upper case: step kk changes rows kk to m, so going upwards
                    // keeps the rows still to be processed at their input values.
                    for (int kk = m; kk >= 1; --kk) {
                        if (B_(kk, j) != 0.0) {
                            const double temp = alpha * B_(kk, j);
                            B_(kk, j) = temp;
                            if (nounit) B_(kk, j) *= A_(kk, kk);
                            for (int i = kk + 1; i <= m; ++i) B_(i, j) += temp * A_(i, kk);
                        }
                    }
                }
            }
        } else {
            // B := alpha*A'*B
            if (upper) {
                for (int j = 1; j <= n; ++j) {
                    // Row i of the result needs input rows 1 to i, so working from the bottom
                    // leaves them intact until used.
                    for (int i = m; i >= 1; --i) {
                        double temp = B_(i, j);
                        if (nounit) temp *= A_(i, i);
                        for (int kk = 1; kk <= i - 1; ++kk) temp += A_(kk, i) * B_(kk, j);
                        // Alpha multiplies the finished sum because the entries of B gathered in
                        // it are still unscaled.
                        B_(i, j) = alpha * temp;
                    }
                }
            } else {
                for (int j = 1; j <= n; ++j) {
                    // Here row i needs input rows i to m, hence the downward order.
                    for (int i = 1; i <= m; ++i) {
                        double temp = B_(i, j);
                        if (nounit) temp *= A_(i, i);
                        for (int kk = i + 1; kk <= m; ++kk) temp += A_(kk, i) * B_(kk, j);
                        B_(i, j) = alpha * temp;
                    }
                }
            }
        }
    } else {
        if (transa == 1) {
            // B := alpha*B*A
            if (upper) {
                // Result column j combines input columns 1 to j, so the last column is finished
                // first.
                for (int j = n; j >= 1; --j) {
                    double temp = alpha;
                    if (nounit) temp *= A_(j, j);
                    // Column j is scaled by alpha and its diagonal before other columns are added
                    // to it; temp is then free to be reused for each off-diagonal factor.
                    for (int i = 1; i <= m; ++i) B_(i, j) = temp * B_(i, j);
                    for (int kk = 1; kk <= j - 1; ++kk) {
                        if (A_(kk, j) != 0.0) {
                            temp = alpha * A_(kk, j);
                            for (int i = 1; i <= m; ++i) B_(i, j) += temp * B_(i, kk);
                        }
                    }
                }
            } else {
                // Column j now depends on columns j to n, so the order runs the other way.
                for (int j = 1; j <= n; ++j) {
                    double temp = alpha;
                    if (nounit) temp *= A_(j, j);
                    for (int i = 1; i <= m; ++i) B_(i, j) = temp * B_(i, j);
                    for (int kk = j + 1; kk <= n; ++kk) {
                        if (A_(kk, j) != 0.0) {
                            temp = alpha * A_(kk, j);
                            for (int i = 1; i <= m; ++i) B_(i, j) += temp * B_(i, kk);
                        }
                    }
                }
            }
        } else {
            // B := alpha*B*A'
            if (upper) {
                // Column kk is first spread into the columns to its left and only then scaled
                // itself. Earlier steps touched only columns before kk, so it still holds input
                // values.
                for (int kk = 1; kk <= n; ++kk) {
                    for (int j = 1; j <= kk - 1; ++j) {
                        if (A_(j, kk) != 0.0) {
                            const double temp = alpha * A_(j, kk);
                            for (int i = 1; i <= m; ++i) B_(i, j) += temp * B_(i, kk);
                        }
                    }
                    double temp = alpha;
                    if (nounit) temp *= A_(kk, kk);
                    // A factor of 1 would leave the column unchanged, so the pass is skipped.
                    if (temp != 1.0)
                        for (int i = 1; i <= m; ++i) B_(i, kk) = temp * B_(i, kk);
                }
            } else {
                // Same scheme mirrored: column kk feeds the columns to its right, which have
                // already had their own scaling.
                for (int kk = n; kk >= 1; --kk) {
                    for (int j = kk + 1; j <= n; ++j) {
                        if (A_(j, kk) != 0.0) {
                            const double temp = alpha * A_(j, kk);
                            for (int i = 1; i <= m; ++i) B_(i, j) += temp * B_(i, kk);
                        }
                    }
                    double temp = alpha;
                    if (nounit) temp *= A_(kk, kk);
                    if (temp != 1.0)
                        for (int i = 1; i <= m; ++i) B_(i, kk) = temp * B_(i, kk);
                }
            }
        }
    }
    return 0;
}

// Overwrites B with the solution X of op(A) * X = alpha * B, or of X * op(A) = alpha * B when side
// is 2. Each case runs in the order in which unknowns become solvable, so solved parts of B are
// used to eliminate from the rest. With diag 2 the diagonal entries are divisors and must be
// nonzero.
int dtrsm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double* a, int lda,
          double* b, int ldb) {
    if (int bad = checkTriangularMatrixArgs(side, uplo, transa, diag, m, n, lda, ldb)) return bad;
    if (m == 0 || n == 0) return 0;
    const int64_t ldA = lda;
    const int64_t ldB = ldb;
    const bool nounit = diag == 2;
    const bool upper = uplo == 1;
    if (alpha == 0.0) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= m; ++i) B_(i, j) = 0.0;
        return 0;
    }
    auto scaleColumn = [&](int j, double s) {
        for (int i = 1; i <= m; ++i) B_(i, j) = s * B_(i, j);
    };
    if (side == 1) {
        if (transa == 1) {
            // B := alpha*inv(A)*B
            if (upper) {
                for (int j = 1; j <= n; ++j) {
                    if (alpha != 1.0) scaleColumn(j, alpha);
                    // Back substitution: for A with rows (2, 1) and (0, 4) and a column (4, 8),
                    // alpha 1, step 2 gives 8 / 4 = 2 and reduces the first entry to 4 - 2 = 2,
                    // then step 1 gives 2 / 2 = 1, so X is (1, 2).
                    for (int kk = m; kk >= 1; --kk) {
                        if (B_(kk, j) != 0.0) {
                            // The division must precede the updates below, which subtract
                            // multiples of the solved value.
                            if (nounit) B_(kk, j) = B_(kk, j) / A_(kk, kk);
                            for (int i = 1; i <= kk - 1; ++i) B_(i, j) -= B_(kk, j) * A_(i, kk);
                        }
                    }
                }
            } else {
                for (int j = 1; j <= n; ++j) {
                    if (alpha != 1.0) scaleColumn(j, alpha);
                    // Forward substitution, since the first row of a lower triangle has a single
                    // unknown.
                    for (int kk = 1; kk <= m; ++kk) {
                        if (B_(kk, j) != 0.0) {
                            if (nounit) B_(kk, j) = B_(kk, j) / A_(kk, kk);
                            for (int i = kk + 1; i <= m; ++i) B_(i, j) -= B_(kk, j) * A_(i, kk);
                        }
                    }
                }
            }
        } else {
            // B := alpha*inv(A')*B
            if (upper) {
                for (int j = 1; j <= n; ++j) {
                    for (int i = 1; i <= m; ++i) {
                        // Alpha is applied as each entry is read, because rows above i already
                        // hold solutions that include it.
                        double temp = alpha * B_(i, j);
                        for (int kk = 1; kk <= i - 1; ++kk) temp -= A_(kk, i) * B_(kk, j);
                        if (nounit) temp = temp / A_(i, i);
                        B_(i, j) = temp;
                    }
                }
            } else {
                for (int j = 1; j <= n; ++j) {
                    // The transpose of a lower triangle is upper, so the last row is solved first.
                    for (int i = m; i >= 1; --i) {
                        double temp = alpha * B_(i, j);
                        for (int kk = i + 1; kk <= m; ++kk) temp -= A_(kk, i) * B_(kk, j);
                        if (nounit) temp = temp / A_(i, i);
                        B_(i, j) = temp;
                    }
                }
            }
        }
    } else {
        if (transa == 1) {
            // B := alpha*B*inv(A)
            if (upper) {
                // Column j is solved by subtracting the solved columns 1 to j - 1, weighted by
                // column j of A, and then removing the diagonal.
                for (int j = 1; j <= n; ++j) {
                    if (alpha != 1.0) scaleColumn(j, alpha);
                    for (int kk = 1; kk <= j - 1; ++kk) {
                        if (A_(kk, j) != 0.0)
                            for (int i = 1; i <= m; ++i) B_(i, j) -= A_(kk, j) * B_(i, kk);
                    }
                    // One division gives the reciprocal, which then multiplies the whole column;
                    // rounding can differ slightly from dividing each entry.
                    if (nounit) scaleColumn(j, 1.0 / A_(j, j));
                }
            } else {
                for (int j = n; j >= 1; --j) {
                    if (alpha != 1.0) scaleColumn(j, alpha);
                    for (int kk = j + 1; kk <= n; ++kk) {
                        if (A_(kk, j) != 0.0)
                            for (int i = 1; i <= m; ++i) B_(i, j) -= A_(kk, j) * B_(i, kk);
                    }
                    if (nounit) scaleColumn(j, 1.0 / A_(j, j));
                }
            }
        } else {
            // B := alpha*B*inv(A')
            if (upper) {
                // Column kk is solved without alpha and eliminated from the columns to its left,
                // which are also still unscaled.
                for (int kk = n; kk >= 1; --kk) {
                    if (nounit) scaleColumn(kk, 1.0 / A_(kk, kk));
                    for (int j = 1; j <= kk - 1; ++j) {
                        if (A_(j, kk) != 0.0) {
                            const double temp = A_(j, kk);
                            for (int i = 1; i <= m; ++i) B_(i, j) -= temp * B_(i, kk);
                        }
                    }
                    // Alpha comes last because each column gets it at the end of its own step;
                    // scaling earlier would apply it twice to the others. With A rows (1, 3) and
                    // (0, 1), B = (5, 1) and alpha 2, step 2 leaves (5 - 3, 1), scaled to (2, 2),
                    // and step 1 gives (4, 2).
                    if (alpha != 1.0) scaleColumn(kk, alpha);
                }
            } else {
                for (int kk = 1; kk <= n; ++kk) {
                    if (nounit) scaleColumn(kk, 1.0 / A_(kk, kk));
                    for (int j = kk + 1; j <= n; ++j) {
                        if (A_(j, kk) != 0.0) {
                            const double temp = A_(j, kk);
                            for (int i = 1; i <= m; ++i) B_(i, j) -= temp * B_(i, kk);
                        }
                    }
                    if (alpha != 1.0) scaleColumn(kk, alpha);
                }
            }
        }
    }
    return 0;
}

// Updates only the triangle of C chosen by uplo; the opposite triangle is neither read nor
// written, so a caller needing the full symmetric matrix has to mirror it.
int dsyrk(int uplo, int trans, int n, int k, double alpha, const double* a, int lda, double beta,
          double* c, int ldc) {
    const int nrowa = trans == 1 ? n : k;
    if (!validTwo(uplo)) return 1;
    if (!validTrans(trans)) return 2;
    if (n < 0) return 3;
    if (k < 0) return 4;
    if (lda < std::max(1, nrowa)) return 7;
    if (ldc < std::max(1, n)) return 10;
    // As in dgemm, k = 0 with beta other than 1 goes on, so the stored triangle is still scaled.
    if (n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return 0;
    const int64_t ldA = lda;
    const int64_t ldC = ldc;
    const bool upper = uplo == 1;
    // Rows of column j that belong to the stored triangle.
    auto first = [&](int j) { return upper ? 1 : j; };
    // For n = 4 and j = 3 the range is rows 1 to 3 in the upper case and rows 3 to 4 in the lower
    // case. Both include the diagonal.
    auto last = [&](int j) { return upper ? j : n; };
    if (alpha == 0.0) {
        for (int j = 1; j <= n; ++j)
            for (int i = first(j); i <= last(j); ++i) C_(i, j) = beta == 0.0 ? 0.0 : beta * C_(i, j);
        return 0;
    }
    if (trans == 1) {
        // C := alpha*A*A' + beta*C
        for (int j = 1; j <= n; ++j) {
            if (beta == 0.0) {
                for (int i = first(j); i <= last(j); ++i) C_(i, j) = 0.0;
            } else if (beta != 1.0) {
                for (int i = first(j); i <= last(j); ++i) C_(i, j) = beta * C_(i, j);
            }
            for (int l = 1; l <= k; ++l) {
                // A(j, l) is the multiplier for column l of A, because it is entry (l, j) of the
                // transposed factor.
                if (A_(j, l) != 0.0) {
                    const double temp = alpha * A_(j, l);
                    for (int i = first(j); i <= last(j); ++i) C_(i, j) += temp * A_(i, l);
                }
            }
        }
    } else {
        // C := alpha*A'*A + beta*C
        for (int j = 1; j <= n; ++j) {
            for (int i = first(j); i <= last(j); ++i) {
                double temp = 0.0;
                // Entry (i, j) is the dot product of columns i and j of A, which is why one
                // triangle is enough to describe the result.
                for (int l = 1; l <= k; ++l) temp += A_(l, i) * A_(l, j);
                C_(i, j) = beta == 0.0 ? alpha * temp : alpha * temp + beta * C_(i, j);
            }
        }
    }
    return 0;
}

#undef A_
#undef B_
#undef C_

}  // namespace ownblas
}  // namespace quarix
