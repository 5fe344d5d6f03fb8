// MINRES on symmetric (indefinite) systems and SQMR on general ones, with
// their stopping codes and breakdowns.
#include <string>

#include "kernel_test_util.h"
#include "kernels/iterative.h"
#include "kernels/sparse.h"

// Runs the MINRES and SQMR solvers on small matrices and checks solutions, stopping codes and
// iteration counts, with a dense LAPACK solve as the reference. Matrices are written as nested
// rows; SymMatrix and Csr each turn them into the sparse form the solver reads and a dense copy
// for lapackSolve. MinresRun performs its whole solve in the constructor, so a MINRES test only
// reads the fields afterwards. An SQMR test takes a parameter block from defaults(), changes
// fields, then calls Csr::solve; status comes back as the return value and counters in the same
// block.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

using namespace quarix;
using namespace qxtest;

namespace {

// Both arrays are taken by value because dgesv overwrites the matrix with its LU factors and the
// right-hand side with the solution, which is then returned. A singular matrix gives a non-zero
// info and fails the calling test without ending it.
std::vector<double> lapackSolve(std::vector<double> a, int n, std::vector<double> b) {
    std::vector<int> piv(n);
    int info = 0;
    const int one = 1;
    dgesv_(&n, &one, a.data(), &n, piv.data(), b.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return b;
}

// Symmetric matrix in coordinates (upper triangle) and dense.
struct SymMatrix {
    int n;
    std::vector<int32_t> rows, cols;
    std::vector<double> vals, dense;
    // Reads only the diagonal and upper triangle of the nested rows; whatever stands below the
    // diagonal is replaced by the mirror image. n comes from the initialiser list, so it is set
    // before dense is sized with it.
    explicit SymMatrix(const std::vector<std::vector<double>>& a) : n(static_cast<int>(a.size())) {
        dense.assign(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) {
                at(dense, n, i, j) = at(dense, n, j, i) = a[i][j];
                // Zeros are left out of the coordinate lists but stay in the dense copy. Each
                // off-diagonal pair is stored once, so the product routine has to account for the
                // mirrored entry itself.
                if (a[i][j] != 0.0) {
                    rows.push_back(i);
                    cols.push_back(j);
                    vals.push_back(a[i][j]);
                }
            }
    }
};

// A as the solver's operator, counting its products.
struct SymOperator {
    const SymMatrix* a;
    int products = 0;
    // Callback in the shape KernelOperator expects: data is the SymOperator given next to the
    // function pointer, so that object must outlive the solve.
    static void apply(QX_context* ctx, void* data, const double* x, double* y) {
        auto* self = static_cast<SymOperator*>(data);
        ++self->products;
        const SymMatrix& m = *self->a;
        cooSymTimesVec(ctx, 0, m.n, static_cast<int64_t>(m.vals.size()), m.vals.data(), m.rows.data(),
                       m.cols.data(), x, y);
    }
};

// The negative starting values make the checks on iteration count, Anorm and Acond fail if the
// solver leaves those fields unset.
struct MinresRun {
    MinresResult res{-99, -99, -1, -1, -1, -1};
    std::vector<double> x;
    int result = -99;

    MinresRun(QX_context* ctx, const SymMatrix& a, const std::vector<double>& b, double shift = 0.0, int itnlim = 100,
              double rtol = 1e-12, const KernelOperator* precond = nullptr, int checkA = 1) {
        const int n = a.n;
        std::vector<double> r1(n), r2(n), v(n), w(n), w1(n), w2(n), y(n);
        // x starts at 7, not 0, so the tests that expect an exact zero vector show that the solver
        // itself clears x on an early stop.
        x.assign(n, 7.0);
        SymOperator op{&a};
        // The work block holds only raw pointers to seven vectors of length n. They are locals,
        // which is enough because the solve finishes before the constructor returns.
        const MinresWork work{r1.data(), r2.data(), v.data(), w.data(), w1.data(), w2.data(), y.data()};
        result = minresSolve(ctx, n, KernelOperator{&op, SymOperator::apply}, precond, shift, checkA, itnlim, rtol,
                             b.data(), x.data(), work, &res);
    }
};

// y := D^-1 x for a diagonal D.
struct DiagonalPreconditioner {
    std::vector<double> d;
    bool skew = false;  // a non-symmetric M^-1 for the symmetry check
    int calls = 0;
    static void apply(QX_context*, void* data, const double* x, double* y) {
        auto* self = static_cast<DiagonalPreconditioner*>(data);
        ++self->calls;
        const size_t n = self->d.size();
        // The input is copied first, so the result is right even when x and y are the same array;
        // the skew term reads the last input after y has been written.
        std::vector<double> in(x, x + n);
        for (size_t i = 0; i < n; ++i) y[i] = in[i] / self->d[i];
        // Puts 0.5 at position (0, n-1) of M^-1 with no matching entry at (n-1, 0), which makes
        // the operator non-symmetric.
        if (self->skew) y[0] += 0.5 * in[n - 1];
    }
    // The returned operator stores this, so the preconditioner must stay alive and in place until
    // the solve is over.
    KernelOperator op() { return KernelOperator{this, apply}; }
};

// Indefinite: eigenvalues of both signs.
const SymMatrix kIndefinite({{4, 1, 0, 0, 0.5}, {1, -3, 1, 0, 0}, {0, 1, 2, 1, 0}, {0, 0, 1, -1, 1}, {0.5, 0, 0, 1, 5}});

TEST(Minres, SolvesASymmetricIndefiniteSystem) {
    TestContext tc;
    const std::vector<double> b{1, 2, -1, 0.5, 3};
    MinresRun run(tc, kIndefinite, b);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.res.istop == 1 || run.res.istop == 2) << run.res.istop;
    EXPECT_LT(maxAbsDiff(run.x, lapackSolve(kIndefinite.dense, 5, b)), kSolveTol);
    EXPECT_GT(run.res.Anorm, 0.0);
    EXPECT_GE(run.res.Acond, 1.0);
}

TEST(Minres, ShiftSolvesTheShiftedSystem) {
    TestContext tc;
    const std::vector<double> b{1, 0, 0, 1, -1};
    const double shift = 0.7;
    MinresRun run(tc, kIndefinite, b, shift);
    std::vector<double> shifted = kIndefinite.dense;
    // The system solved is (A - shift I) x = b: with shift 0.7 the first diagonal entry goes from
    // 4 to 3.3 and the second from -3 to -3.7.
    for (int i = 0; i < 5; ++i) at(shifted, 5, i, i) -= shift;
    EXPECT_LT(maxAbsDiff(run.x, lapackSolve(shifted, 5, b)), kSolveTol);
}

TEST(Minres, ZeroRightHandSideStopsAtOnce) {
    TestContext tc;
    MinresRun run(tc, kIndefinite, std::vector<double>(5, 0.0));
    EXPECT_EQ(run.res.istop, 0);
    EXPECT_EQ(run.res.itn, 0);
    EXPECT_EQ(run.x, std::vector<double>(5, 0.0));
}

TEST(Minres, EigenvectorRightHandSide) {
    TestContext tc;
    const SymMatrix a({{2, 0, 0}, {0, -3, 0}, {0, 0, 5}});
    // b is 1.5 times the second unit vector and A b = -3 b, so the Krylov space has dimension one
    // and the solution is 1.5 / -3 = -0.5.
    MinresRun run(tc, a, {0.0, 1.5, 0.0});
    EXPECT_EQ(run.res.istop, -1);
    EXPECT_EQ(run.res.itn, 2);  // the pass that notices the stop has counted itself
    EXPECT_NEAR(run.x[1], -0.5, 1e-15);
}

TEST(Minres, IterationLimit) {
    TestContext tc;
    MinresRun run(tc, kIndefinite, {1, 2, -1, 0.5, 3}, 0.0, 2);
    EXPECT_EQ(run.res.istop, 5);
    // A limit of 2 reports 3, because the pass that detects the limit is counted too.
    EXPECT_EQ(run.res.itn, 3);
}

// Jacobi preconditioning of a badly scaled indefinite matrix gives its
// solution; with M = A (diagonal) b is an eigenvector of M^-1 A and one
// Lanczos step solves the system.
TEST(Minres, PreconditionedSolves) {
    TestContext tc;
    const SymMatrix a({{400, 10, 0, 0, 5}, {10, -3, 1, 0, 0}, {0, 1, 2, 1, 0}, {0, 0, 1, -1, 1}, {5, 0, 0, 1, 5}});
    const std::vector<double> b{1, 2, -1, 0.5, 3};
    // M takes the absolute values of A's diagonal (400, -3, 2, -1, 5). The signs have to go, since
    // a negative b'M^-1 b is refused with code 8.
    DiagonalPreconditioner M{{400, 3, 2, 1, 5}};
    const KernelOperator op = M.op();
    MinresRun pre(tc, a, b, 0.0, 100, 1e-12, &op);
    EXPECT_EQ(pre.result, 0);
    EXPECT_TRUE(pre.res.istop == 1 || pre.res.istop == 2) << pre.res.istop;
    EXPECT_LT(maxAbsDiff(pre.x, lapackSolve(a.dense, 5, b)), kSolveTol);
    EXPECT_GE(M.calls, pre.res.itn);

    const SymMatrix d({{400, 0, 0}, {0, 3, 0}, {0, 0, 2}});
    DiagonalPreconditioner exact{{400, 3, 2}};
    const KernelOperator exactOp = exact.op();
    // The expected solution is b divided by the diagonal: 4/400 = 0.01, -3/3 = -1 and 1/2 = 0.5.
    MinresRun one(tc, d, {4, -3, 1}, 0.0, 100, 1e-12, &exactOp);
    EXPECT_EQ(one.res.istop, -1);
    EXPECT_EQ(one.res.itn, 2);
    EXPECT_LT(maxAbsDiff(one.x, {0.01, -1.0, 0.5}), 1e-14);
}

// Faults are reported through istop while the call still returns 0. With M = -I, b'M^-1 b is
// -15.25. The skewed operator gives +16.75, so it passes the sign check and is caught by the
// symmetry check.
TEST(Minres, PreconditionerFaults) {
    TestContext tc;
    const std::vector<double> b{1, 2, -1, 0.5, 3};
    struct Case {
        const char* what;
        DiagonalPreconditioner M;
        int istop;
    } cases[] = {
        {"indefinite M: b'M^-1 b < 0", {{-1, -1, -1, -1, -1}}, 8},
        {"non-symmetric M^-1", {{1, 1, 1, 1, 1}, true}, 7},
    };
    // Taken by reference because op() stores the address of the preconditioner inside the array
    // element.
    for (Case& c : cases) {
        const KernelOperator op = c.M.op();
        MinresRun run(tc, kIndefinite, b, 0.0, 100, 1e-12, &op);
        EXPECT_EQ(run.result, 0) << c.what;
        EXPECT_EQ(run.res.istop, c.istop) << c.what;
        EXPECT_EQ(run.res.itn, 0) << c.what;
        EXPECT_EQ(run.x, std::vector<double>(5, 0.0)) << c.what;
    }
}

// ---- SQMR --------------------------------------------------------------------------

struct Csr {
    int n;
    std::vector<int64_t> rowPtr;
    std::vector<int32_t> cols;
    std::vector<double> vals, dense;
    // Row i occupies positions rowPtr[i] up to rowPtr[i+1], so rowPtr has n + 1 entries and is {0}
    // for an empty matrix. The rows {0, 1} and {-1, 0} give rowPtr 0, 1, 2, columns 1, 0 and
    // values 1, -1. The whole matrix is read, so it need not be symmetric.
    explicit Csr(const std::vector<std::vector<double>>& a) : n(static_cast<int>(a.size())) {
        dense.assign(static_cast<size_t>(n) * n, 0.0);
        rowPtr.push_back(0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                if (a[i][j] != 0.0) {
                    cols.push_back(j);
                    vals.push_back(a[i][j]);
                    at(dense, n, i, j) = a[i][j];
                }
            rowPtr.push_back(static_cast<int64_t>(vals.size()));
        }
    }
    // x is both the starting point and the result, and must hold n entries on entry.
    int solve(QX_context* ctx, SqmrParams* p, const std::vector<double>& b, std::vector<double>* x) const {
        return sqmrSolve(ctx, p, n, vals.data(), cols.data(), rowPtr.data(), b.data(), x->data());
    }
};

SqmrParams defaults() {
    SqmrParams p{};
    p.iterations = -5;  // results are left to the solve
    sqmrSetDefaults(&p);
    return p;
}

TEST(Sqmr, Defaults) {
    const SqmrParams p = defaults();
    EXPECT_EQ(p.printLevel, 0);
    EXPECT_EQ(p.maxIterations, 1000);
    // The negative default leaves the true residual out of the stopping test; a test that wants it
    // sets a positive rtol.
    EXPECT_EQ(p.rtol, -1e-6);
    EXPECT_EQ(p.qtol, 1e-6);
    EXPECT_EQ(p.sigmaTiny, 1e-20);
    EXPECT_EQ(p.rhoTiny, 1e-20);
    EXPECT_EQ(p.maxSigmaBreakdowns, 3);
    EXPECT_EQ(p.maxRhoBreakdowns, 3);
    EXPECT_EQ(p.iterations, -5);
}

// SQMR rests on the symmetric Lanczos process: the matrix is stored in full
// (both triangles) but symmetric.
TEST(Sqmr, SolvesASymmetricIndefiniteSystemOnTheTrueResidual) {
    TestContext tc;
    const Csr a({{4, 1, 0, 1}, {1, -3, 2, 0}, {0, 2, 5, -1}, {1, 0, -1, -4}});
    const std::vector<double> b{1, -2, 3, 0.5};
    SqmrParams p = defaults();
    p.rtol = 1e-10;
    std::vector<double> x(4, 0.0);
    EXPECT_EQ(a.solve(tc, &p, b, &x), 0);
    EXPECT_LT(p.rnorm, 1e-10);
    EXPECT_LT(maxAbsDiff(x, lapackSolve(a.dense, 4, b)), 1e-9);
    EXPECT_GT(p.iterations, 0);
}

TEST(Sqmr, ConvergesOnTheQuasiResidualWithoutTrueResiduals) {
    TestContext tc;
    const Csr a({{2, 1, 0}, {1, -3, 1}, {0, 1, 1}});
    const std::vector<double> b{1, 0, -1};
    SqmrParams p = defaults();
    p.qtol = 1e-12;
    std::vector<double> x(3, 0.0);
    EXPECT_EQ(a.solve(tc, &p, b, &x), 0);
    // rnorm stays at zero because rtol keeps its negative default and no true residual is formed.
    EXPECT_EQ(p.rnorm, 0.0);
    EXPECT_LT(maxAbsDiff(x, lapackSolve(a.dense, 3, b)), 1e-9);
}

TEST(Sqmr, StartThatAlreadySatisfiesTheToleranceMakesNoIteration) {
    TestContext tc;
    const Csr a({{2, 0}, {0, 4}});
    SqmrParams p = defaults();
    // A x is (2 * 0.5, 4 * 0.25) = (1, 1), which equals b, so the starting residual is exactly
    // zero.
    std::vector<double> x{0.5, 0.25};
    EXPECT_EQ(a.solve(tc, &p, {1.0, 1.0}, &x), 0);
    EXPECT_EQ(p.iterations, 0);
    // An empty system has an empty residual.
    const Csr empty(std::vector<std::vector<double>>{});
    std::vector<double> none;
    EXPECT_EQ(empty.solve(tc, &p, {}, &none), 0);
}

TEST(Sqmr, SigmaBreakdownOnEveryAttemptEndsAfterThree) {
    TestContext tc;
    tc->opt.outlev = 1;
    // For q = (q1, q2) the product is q1 q2 - q2 q1, so sigma is zero whatever the restart point,
    // and the default limit of three breakdowns ends the solve with -10.
    const Csr a({{0, 1}, {-1, 0}});  // q'Aq = 0 for every q
    SqmrParams p = defaults();
    p.printLevel = 1;
    std::vector<double> x{0.0, 0.0};
    EXPECT_EQ(a.solve(tc, &p, {1.0, 0.0}, &x), -10);
    EXPECT_EQ(p.sigmaBreakdowns, 3);
    EXPECT_EQ(p.rhoBreakdowns, 0);
    EXPECT_NE(tc.out.find("SQMR: sigma = 0.000000e+00 below sigma_tiny = 1.000000e-20\n"), std::string::npos);
}

TEST(Sqmr, RhoBreakdownRestartsFromTheCurrentPoint) {
    TestContext tc;
    const Csr a({{4, 1, 0}, {1, 3, 0}, {0, 0, 2}});
    SqmrParams p = defaults();
    p.qtol = 0.0;        // never converged on the quasi-residual
    p.rhoTiny = 0.1;     // rho = r'r falls below this after a few iterations
    p.sigmaTiny = 0.0;   // and sigma is never taken as broken down
    std::vector<double> x(3, 0.0);
    // From x = 0 the first rho is 1 + 4 + 9 = 14, well above 0.1, so the breakdown comes only once
    // the residual has shrunk. The code is -11 even though x ends up at the solution.
    EXPECT_EQ(a.solve(tc, &p, {1.0, 2.0, 3.0}, &x), -11);
    EXPECT_EQ(p.rhoBreakdowns, 3);
    EXPECT_EQ(p.sigmaBreakdowns, 0);
    // Each attempt went on from where the previous one stopped.
    EXPECT_LT(maxAbsDiff(x, lapackSolve(a.dense, 3, {1.0, 2.0, 3.0})), 1e-12);
}

TEST(Sqmr, IterationLimitOverAllAttempts) {
    TestContext tc;
    const Csr a({{4, 1, 0, 1}, {1, -3, 2, 0}, {0, 2, 5, -1}, {1, 0, -1, -4}});
    SqmrParams p = defaults();
    p.qtol = 0.0;
    // With qtol at 0 the solve cannot finish early, so the limit of two iterations is what ends
    // it, with -1.
    p.maxIterations = 2;
    std::vector<double> x(4, 0.0);
    EXPECT_EQ(a.solve(tc, &p, {1, -2, 3, 0.5}, &x), -1);
    EXPECT_EQ(p.iterations, 2);
}

}  // namespace
