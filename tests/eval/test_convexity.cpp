// The convexity test of quadratic functions: the early verdicts, the two
// factorisation routes checked against eigenvalues, the bounded workspace
// growth, and the problem-level check on QPs and QCQPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "context/context_internal.h"
#include "eval/eval_internal.h"
#include "eval_test_util.h"
#include "platform/linsys_backends.h"
#include "presolve/presolve_internal.h"

// Exercises the convexity test at three levels: a single quadratic form given as terms, the growth
// loop of the MA57 work arrays, and a whole prepared model. Terms are built by hand or from random
// eigenvalues, and detect passes them with scratch arrays to the code under test, while LAPACK
// supplies the reference eigenvalues. Which factorisation runs depends on context fields set
// before the call, and negPivotLimit reveals whether one ran. The growth tests replace the factor
// step by fake functions that share one step counter. The model tests build through the public
// calls, prepare the model, then override its class flags before asking for a verdict.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace {

using evaltest::Context;

// One symmetric matrix as coordinate terms. An off-diagonal term stands for both mirrored entries,
// so add(0, 1, 1.2) gives 1.2 at (0,1) and at (1,0), while a diagonal term is the full matrix
// entry, so x^2 is written as 2.0. Repeated positions add up.
struct Terms {
    std::vector<double> v;
    std::vector<int> i1;
    std::vector<int> i2;
    void add(int a, int b, double value) {
        // Swapping the indices keeps each term in the upper triangle, i1 <= i2, which the
        // column-major fill in eigenvalues relies on.
        v.push_back(value);
        i1.push_back(std::min(a, b));
        i2.push_back(std::max(a, b));
    }
};

// Answers 1 when the matrix, or its negative when negate is set, is found positive semidefinite,
// and 0 otherwise. The two scratch arrays need one entry per variable of the model, not per
// variable that occurs in a term.
int detect(QX_context* qc, int negate, int n, const Terms& t) {
    std::vector<int32_t> used(static_cast<size_t>(n)), absent(static_cast<size_t>(n));
    return quarix::detectConvexity(qc, negate, n, static_cast<int64_t>(t.v.size()), t.v.data(), nullptr,
                                   t.i1.data(), t.i2.data(), used.data(), absent.data());
}

// Eigenvalues of the dense symmetric matrix of the terms.
std::vector<double> eigenvalues(int n, const Terms& t) {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    // The sum rather than an assignment merges repeated terms. With n = 3 the term (0, 2) lands at
    // 0 + 2 * 3 = 6, the upper-triangle slot that uplo 'U' reads; the lower triangle stays zero
    // and is not referenced.
    for (size_t k = 0; k < t.v.size(); ++k) a[t.i1[k] + static_cast<size_t>(t.i2[k]) * n] += t.v[k];
    std::vector<double> w(static_cast<size_t>(n));
    // LAPACK asks for at least 3n - 1 entries of workspace here, so 10n suffices for every n >= 1.
    int lwork = 10 * n, info = 0;
    std::vector<double> work(static_cast<size_t>(lwork));
    const char jobz = 'N', uplo = 'U';
    // With jobz 'N' only the eigenvalues are computed, in ascending order in w; the matrix in a is
    // overwritten, which is harmless because it is a local copy.
    dsyev_(&jobz, &uplo, &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return w;
}

// A random symmetric matrix V diag(lambda) V' with eigenvalues of magnitude
// in [0.1, 2], negative ones only when wantNegative; its upper triangle
// placed on the variables `vars`.
Terms randomMatrix(std::mt19937& rng, int k, bool wantNegative, const std::vector<int>& vars) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), mag(0.1, 2.0);
    std::vector<double> s(static_cast<size_t>(k) * k);
    // Both triangles are filled, though the decomposition reads only the upper one.
    for (int a = 0; a < k; ++a)
        for (int b = a; b < k; ++b) s[a + static_cast<size_t>(b) * k] = s[b + static_cast<size_t>(a) * k] = u(rng);
    std::vector<double> w(static_cast<size_t>(k));
    int lwork = 10 * k, info = 0;
    std::vector<double> work(static_cast<size_t>(lwork));
    const char jobz = 'V', uplo = 'U';
    // With jobz 'V' the columns of s are replaced by orthonormal eigenvectors. Only these are
    // used; the eigenvalues in w are discarded in favour of the chosen ones in lambda.
    dsyev_(&jobz, &uplo, &k, s.data(), &k, w.data(), work.data(), &lwork, &info);
    std::vector<double> lambda(static_cast<size_t>(k));
    for (int a = 0; a < k; ++a) lambda[a] = mag(rng);
    // One sign flip is enough to make the matrix indefinite, and since magnitudes start at 0.1 the
    // negative eigenvalue is far below the 1e-9 tolerance used when the verdicts are compared.
    if (wantNegative) lambda[static_cast<size_t>(rng() % k)] *= -1.0;
    Terms t;
    for (int a = 0; a < k; ++a)
        for (int b = a; b < k; ++b) {
            double q = 0.0;
            // Entry (a, b) of V diag(lambda) V' is the sum over e of lambda[e] * V(a,e) * V(b,e).
            // V is orthogonal, so the result has exactly the eigenvalues lambda, up to rounding.
            for (int e = 0; e < k; ++e) q += lambda[e] * s[a + static_cast<size_t>(e) * k] * s[b + static_cast<size_t>(e) * k];
            t.add(vars[a], vars[b], q);
        }
    return t;
}

constexpr int kUntouched = 7;  // negPivotLimit before a call: still 7 means no factorisation ran

// The marker has to be set again before each check, because a run that factorises leaves 0 in
// negPivotLimit and later early verdicts would not restore it.
TEST(DetectConvexity, EarlyVerdictsNeedNoFactorisation) {
    Context t;
    QX_context* qc = t.qc;
    Terms none;
    qc->eval.negPivotLimit = kUntouched;
    // A form without terms is the zero matrix, which is semidefinite whatever the number of
    // variables.
    EXPECT_EQ(detect(qc, 0, 3, none), 1);
    EXPECT_EQ(qc->eval.negPivotLimit, kUntouched);

    Terms squares;  // x1^2 + x2^2: Hessian diag(2, 2)
    squares.add(0, 0, 2.0);
    squares.add(1, 1, 2.0);
    EXPECT_EQ(detect(qc, 0, 2, squares), 1);
    EXPECT_EQ(qc->eval.negPivotLimit, kUntouched);
    // Tested for concavity the same terms are factorised and fail.
    EXPECT_EQ(detect(qc, 1, 2, squares), 0);
    EXPECT_EQ(qc->eval.negPivotLimit, 0);

    Terms negSquares;
    negSquares.add(0, 0, -2.0);
    // Covers an explicit zero on the diagonal, and variable 1 has no term at all; neither may
    // count as a violation.
    negSquares.add(2, 2, 0.0);
    qc->eval.negPivotLimit = kUntouched;
    EXPECT_EQ(detect(qc, 1, 3, negSquares), 1);
    EXPECT_EQ(qc->eval.negPivotLimit, kUntouched);

    // A diagonally dominant matrix (a grid Laplacian's rows, one entry given
    // as two terms, a row with an empty diagonal and no off-diagonal entries)
    // is convex by its entries alone, also negated for a maximisation.
    for (const int negate : {0, 1}) {
        SCOPED_TRACE(negate);
        const double sign = negate ? -1.0 : 1.0;
        Terms laplacian;
        laplacian.add(0, 0, sign * 2.0);
        // Row 1 is dominant only when its two diagonal terms are summed: 1 + 1 = 2 equals |-1| +
        // |-1| = 2, whereas either term alone would fall short. The equality also shows that weak
        // dominance is accepted. Variable 3 is the empty row.
        laplacian.add(1, 1, sign * 1.0);
        laplacian.add(1, 1, sign * 1.0);
        laplacian.add(2, 2, sign * 2.0);
        laplacian.add(0, 1, sign * -1.0);
        laplacian.add(1, 2, sign * -1.0);
        qc->eval.negPivotLimit = kUntouched;
        EXPECT_EQ(detect(qc, negate, 4, laplacian), 1);
        EXPECT_EQ(qc->eval.negPivotLimit, kUntouched);
    }
    // Short of dominance the factorisation decides, either way: definite
    // [[1, 1.2, 0], [1.2, 2, 0.5], [0, 0.5, 1]] and indefinite [[1, 2], [2, 1]].
    Terms definite;
    // Row 0 has 1 < 1.2, so dominance fails. The leading minors 1, 2 - 1.44 = 0.56 and 1.75 - 1.44
    // = 0.31 are positive, so the matrix is definite all the same.
    definite.add(0, 0, 1.0);
    definite.add(1, 1, 2.0);
    definite.add(2, 2, 1.0);
    definite.add(0, 1, 1.2);
    definite.add(1, 2, 0.5);
    qc->eval.negPivotLimit = kUntouched;
    EXPECT_EQ(detect(qc, 0, 3, definite), 1);
    EXPECT_EQ(qc->eval.negPivotLimit, 0);
    Terms indefinite;
    indefinite.add(0, 0, 1.0);
    indefinite.add(1, 1, 1.0);
    // The eigenvalues are 1 + 2 = 3 and 1 - 2 = -1, so one negative eigenvalue must be found.
    indefinite.add(0, 1, 2.0);
    qc->eval.negPivotLimit = kUntouched;
    EXPECT_EQ(detect(qc, 0, 2, indefinite), 0);
    EXPECT_EQ(qc->eval.negPivotLimit, 0);
}

// With both diagonal entries 2 the eigenvalues are 2 + cross and 2 - cross, so the expected answer
// is 1 exactly when |cross| <= 2. The boundary value -2 gives 0 and 4, a singular matrix that must
// still pass.
struct SmallCase {
    const char* name;
    double cross;   // coefficient of the (0,1) entry, diagonal 2 and 2
    int negate;
    int expected;
};

// Each instance pairs a matrix with a route number, so five cases on three routes give fifteen
// tests.
class DetectSmall : public ::testing::TestWithParam<std::tuple<SmallCase, int>> {};

TEST_P(DetectSmall, Verdict) {
    const SmallCase c = std::get<0>(GetParam());
    const int route = std::get<1>(GetParam());  // 0 MA57 (compressed), 1 MA57 QP, 2 PARDISO
    Context t;
    QX_context* qc = t.qc;
    // The class flag and the solver number together select the route, so both are set before the
    // call: flag 0 with solver 5, flag 1 with solver 5, flag 1 with solver 6.
    qc->pre.quadraticProgram = route >= 1;
    qc->inUse.linsolver = route == 2 ? 6 : 5;
    Terms m;
    // For a maximisation the whole matrix is negated here and negate asks for it to be turned
    // back, so the expected answer follows from the positive form alone.
    m.add(0, 0, c.negate ? -2.0 : 2.0);
    m.add(1, 1, c.negate ? -2.0 : 2.0);
    m.add(0, 1, c.negate ? -c.cross : c.cross);
    EXPECT_EQ(detect(qc, c.negate, 2, m), c.expected) << c.name;
    // An ordinary verdict, indefinite included, prints nothing; a warning is reserved for a failed
    // factorisation.
    EXPECT_EQ(t.take(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectSmall,
    ::testing::Combine(::testing::Values(SmallCase{"[[2,3],[3,2]] indefinite", 3.0, 0, 0},
                                         SmallCase{"[[2,1.5],[1.5,2]] definite", 1.5, 0, 1},
                                         SmallCase{"(x1-x2)^2 singular semidefinite", -2.0, 0, 1},
                                         SmallCase{"maximised concave", 1.5, 1, 1},
                                         SmallCase{"maximised indefinite", 3.0, 1, 0}),
                       ::testing::Values(0, 1, 2)));

TEST(DetectConvexity, RandomMatricesAgreeWithEigenvalues) {
    // The fixed seed makes the sequence of matrices repeatable, and a single generator runs
    // through all the routes, so changing one trial shifts the later ones.
    std::mt19937 rng(20261219);
    for (int route = 0; route < 3; ++route) {
        for (int trial = 0; trial < 24; ++trial) {
            Context t;
            QX_context* qc = t.qc;
            qc->pre.quadraticProgram = route >= 1;
            qc->inUse.linsolver = route == 2 ? 6 : 5;
            // Sizes run from 2 to 6. The size has period 5 and the sign choice period 2, so within
            // 24 trials each size occurs both with and without a negative eigenvalue.
            const int k = 2 + trial % 5;
            // Outside the QP class the terms sit on scattered variables of a
            // larger model; the test compresses them.
            const int n = route == 0 ? 3 * k + 1 : k;
            std::vector<int> vars(static_cast<size_t>(k));
            // For k = 2 the compressed route has n = 7 with the terms on variables 1 and 4. The
            // other variables add zero eigenvalues to the reference, which leave the convex
            // verdict unaffected.
            for (int a = 0; a < k; ++a) vars[a] = route == 0 ? 3 * a + 1 : a;
            const Terms m = randomMatrix(rng, k, trial % 2 == 1, vars);
            const std::vector<double> w = eigenvalues(n, m);
            // The small negative tolerance absorbs rounding in eigenvalues that are zero in exact
            // arithmetic; the true negative ones are near -0.1 or lower.
            const bool convex = *std::min_element(w.begin(), w.end()) > -1e-9;
            EXPECT_EQ(detect(qc, 0, n, m), convex ? 1 : 0) << "route " << route << " trial " << trial;
            // The negated matrix is concave exactly when no eigenvalue is positive.
            Terms neg = m;
            for (double& v : neg.v) v = -v;
            const bool concave = *std::max_element(w.begin(), w.end()) < 1e-9;
            // Negating the terms and asking for the negated test cancel out, so the answer must
            // match the one for the original matrix.
            EXPECT_EQ(detect(qc, 1, n, neg), convex ? 1 : 0);
            // At most one of the k >= 2 eigenvalues is negative, so a positive one remains and the
            // expected answer here is 0.
            EXPECT_EQ(detect(qc, 1, n, m), concave ? 1 : 0);
        }
    }
}

TEST(DetectConvexity, TermsAreLeftUnchanged) {
    Context t;
    Terms m;
    // Variables 4 and 9 of 10 are far from a compact numbering, so an index renumbered in place
    // would show up in the comparison with the copy.
    m.add(4, 4, 2.0);
    m.add(4, 9, 1.0);
    m.add(9, 9, 2.0);
    const Terms before = m;
    EXPECT_EQ(detect(t.qc, 0, 10, m), 1);
    EXPECT_EQ(m.v, before.v);
    EXPECT_EQ(m.i1, before.i1);
    EXPECT_EQ(m.i2, before.i2);
}

TEST(DetectConvexity, FailedPardisoFactorisationWarnsOnceAndAnswersNotConvex) {
    Context t;
    QX_context* qc = t.qc;
    qc->pre.quadraticProgram = 1;
    qc->inUse.linsolver = 6;
    Terms m;
    m.add(0, 0, 2.0);
    // A NaN passes into the factorisation instead of being settled early, which makes the failure
    // reproducible without a special matrix.
    m.add(0, 1, std::nan(""));
    m.add(1, 1, 2.0);
    EXPECT_EQ(detect(qc, 0, 2, m), 0);
    // Comparing the complete output, not searching it, is what proves the warning appears once.
    EXPECT_EQ(t.take(),
              "WARNING: Error in automatic convexity detection.\n"
              "         The model will be treated as non-convex.\n"
              "         If your model is convex, set option 'convex=1'.\n");
}

// A failed factorisation proves nothing on either route: the MA57 route too
// answers not convex (it used to read the negative count the failed
// factorisation left, 0, as convex).
TEST(DetectConvexity, FailedFactorisationOnEveryRouteAnswersNotConvex) {
    // Solver 5 is kept while the class flag changes, so both the compressed and the QP form of the
    // MA57 route meet the failure.
    for (const int qp : {0, 1}) {
        Context t;
        QX_context* qc = t.qc;
        qc->pre.quadraticProgram = qp;
        qc->inUse.linsolver = 5;
        Terms m;
        m.add(0, 0, 2.0);
        m.add(0, 1, std::nan(""));
        m.add(1, 1, 2.0);
        EXPECT_EQ(detect(qc, 0, 2, m), 0) << qp;
        EXPECT_NE(t.take().find("WARNING: Error in automatic convexity detection."), std::string::npos) << qp;
    }
}

// ---- Workspace growth -------------------------------------------------------

int g_steps = 0;
void neverFits(int64_t, int64_t, const double*, double*, int64_t lfact, int64_t*, int64_t lifact, int64_t, int64_t*,
               int64_t*, const int64_t[], const double[], int64_t info[], double[], int64_t) {
    // The status alternates between the integer array being too short (-4, odd steps) and the real
    // array being too short (10, even steps), so both the error and the warning form are met. The
    // stated need is just the current length, so every growth is followed by another complaint.
    ++g_steps;
    info[0] = (g_steps % 2 == 0) ? 10 : -4;
    info[16] = lfact;
    info[17] = lifact;
}
void fitsOnThirdTry(int64_t, int64_t, const double*, double*, int64_t, int64_t*, int64_t, int64_t, int64_t*,
                    int64_t*, const int64_t[], const double[], int64_t info[], double[], int64_t) {
    // Three calls make up the script: the real array is too short with a stated need, then the
    // integer array is too short with no need given, then success.
    ++g_steps;
    if (g_steps == 1) {
        info[0] = -3;
        info[16] = 2000;  // the stated need exceeds the array
    } else if (g_steps == 2) {
        info[0] = 11;
    } else {
        info[0] = 0;
        info[23] = 0;
    }
}

// An MA57 record of the inertia test with its factor arrays, released with
// the record.
struct InertiaMa57 {
    QX_context* qc;
    QxLinsysBackend be{};
    QxLinsysShared sh{};
    InertiaMa57(QX_context* c, int64_t lfact, int64_t lifact) : qc(c) {
        be.backendCode = quarix::kBackendMA57;
        be.factLen = lfact;
        be.ifactLen = lifact;
        quarix::allocDoubleArray(qc, &be.fact, lfact);
        quarix::allocInt64Array(qc, &be.ifact, lifact);
    }
    ~InertiaMa57() { quarix::freeLinsysBackendArrays(qc, &be, &sh); }
    // Fills in just the call fields for a 2 by 2 matrix with three terms and runs the growth loop
    // with the given step in place of the real factorisation. The inertia role matters, since the
    // round limit checked below belongs to it.
    void grow(QxMa57FactorFn step) {
        quarix::LinsysCall c{};
        c.ctx = qc;
        c.be = &be;
        c.sh = &sh;
        c.dim = 2;
        c.nnz = 3;
        c.role = quarix::LinsysRole::kInertia;
        quarix::ma57FactorWithGrowth(c, 0, step);
    }
};

TEST(Ma57Growth, ArraysGrowByAQuarterOfTheNeed) {
    Context t;
    InertiaMa57 s(t.qc, 1000, 400);
    // Marks the last slot of the old array, so a copy that is too short when the array moves would
    // lose it.
    s.be.fact[999] = 42.0;
    g_steps = 0;
    s.grow(fitsOnThirdTry);
    EXPECT_EQ(s.sh.info[0], 0);
    EXPECT_EQ(g_steps, 3);
    EXPECT_EQ(s.be.factLen, 2500);   // 1.25 * max(1000, 2000)
    EXPECT_EQ(s.be.ifactLen, 500);   // 1.25 * 400
    EXPECT_EQ(s.be.fact[999], 42.0);  // the factors move with the array
}

TEST(Ma57Growth, AFactorThatNeverFitsEndsOutOfMemory) {
    Context t;
    QX_context* qc = t.qc;
    g_steps = 0;
    // The guard turns the out-of-memory error raised in the growth loop into its return code, so
    // the final return 0 of the lambda is not reached.
    const int rc = quarix::qxGuard(qc, [&] {
        InertiaMa57 s(qc, 100, 100);
        s.grow(neverFits);
        return 0;
    });
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    // There is one first attempt and then one more after each permitted growth round.
    EXPECT_EQ(g_steps, quarix::kMa57InertiaRounds + 1);
}

TEST(DetectConvexity, OutOfMemoryAtEveryAllocationLeavesNothingBehind) {
    // Each allocation in turn fails; the sanitizer build checks that every
    // work array is released on the way out.
    for (int route = 0; route < 3; ++route) {
        bool completed = false;
        // The countdown starts at the first allocation and moves one further in each pass, until
        // it lies beyond the last allocation and the call completes. If 39 passes are not enough,
        // completed stays false and the check after the loop fails.
        for (long fail = 1; fail < 40 && !completed; ++fail) {
            Context t;
            QX_context* qc = t.qc;
            qc->pre.quadraticProgram = route >= 1;
            qc->inUse.linsolver = route == 2 ? 6 : 5;
            Terms m;
            m.add(0, 0, 2.0);
            // The off-diagonal 3 exceeds the diagonal 2, so there is no early verdict by dominance
            // and the allocations of the factorisation are reached.
            m.add(0, 1, 3.0);
            m.add(1, 1, 2.0);
            // Armed only after the context and the terms exist, so that the countdown is spent
            // inside the guarded call, and disarmed right after it so that cleanup and later
            // passes are unaffected.
            quarix::setAllocFailureCountdown(fail);
            // Adding 100 keeps a verdict apart from the guard's own codes. This matrix is
            // indefinite, so completion means 0 + 100 = 100.
            const int rc = quarix::qxGuard(qc, [&] { return detect(qc, 0, 2, m) + 100; });
            quarix::setAllocFailureCountdown(0);
            if (rc == 100) {
                completed = true;
            } else {
                EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY) << "route " << route << " failing allocation " << fail;
            }
        }
        EXPECT_TRUE(completed);
    }
}

}  // namespace

// ---- The check of a whole problem ------------------------------------------
namespace {

// A public model of n variables with quadratic objective and constraint
// terms, prepared by QX_solve (its terms then lie in owner order).
struct QuadModel {
    explicit QuadModel(int n, int m = 0) {
        EXPECT_EQ(QX_add_vars(t.qc, n, nullptr), 0);
        if (m > 0) {
            EXPECT_EQ(QX_add_cons(t.qc, m, nullptr), 0);
        }
    }
    void obj(int i, int j, double q) { EXPECT_EQ(QX_add_obj_quadratic_term(t.qc, i, j, q), 0); }
    void con(int c, int i, int j, double q) { EXPECT_EQ(QX_add_con_quadratic_term(t.qc, c, i, j, q), 0); }
    void bounds(int c, double lo, double up) {
        // Values beyond 1e30 in magnitude are not passed on, so kInf leaves that side of the
        // constraint without a bound.
        if (lo > -1e30) {
            EXPECT_EQ(QX_set_con_lobnd(t.qc, c, lo), 0);
        }
        if (up < 1e30) {
            EXPECT_EQ(QX_set_con_upbnd(t.qc, c, up), 0);
        }
    }
    // The flags are written after the solve-based preparation because they override what it chose.
    // Setting objConvexity to -1 drops a stored objective verdict, so the next check has to work
    // it out.
    QX_context* prepare(bool qcqp) {
        t.prepare();
        QX_context* qc = t.qc;
        qc->pre.quadraticProgram = qcqp ? 0 : 1;
        qc->pre.qcqp = qcqp ? 1 : 0;
        qc->inUse.hessopt = 2;  // the structure's terms, not the exact Hessian
        qc->eval.objConvexity = -1;
        return qc;
    }
    Context t;
};

constexpr double kInf = 1e40;

TEST(ConvexityCheck, QuadraticObjectiveOfAQp) {
    struct Case {
        const char* name;
        double cross;
        int goal;
        int expected;
    } cases[] = {{"convex minimised", 1.0, 0, 1},
                 {"indefinite minimised", 3.0, 0, 0},
                 {"concave maximised", 1.0, 1, 1}};
    for (const Case& c : cases) {
        QuadModel q(2);
        const double sign = c.goal == 1 ? -1.0 : 1.0;
        // The Hessian is [[2, cross], [cross, 2]] times sign, with eigenvalues 2 - cross and 2 +
        // cross before the sign: 1 and 3 for cross 1, but -1 and 5 for cross 3.
        q.obj(0, 0, sign * 1.0);  // x0^2
        q.obj(1, 1, sign * 1.0);
        q.obj(0, 1, sign * c.cross);
        EXPECT_EQ(QX_set_obj_goal(q.t.qc, c.goal), 0);
        QX_context* qc = q.prepare(false);
        // Starting from -1, a value no case expects, shows that the check really writes its
        // output.
        int verdict = -1;
        EXPECT_EQ(quarix::convexityCheck(qc, 0, &verdict), c.expected) << c.name;
        EXPECT_EQ(verdict, c.expected == 1 ? 1 : 0) << c.name;
        EXPECT_EQ(qc->eval.objConvexity, c.expected) << c.name;
    }
}

// An upper bound needs a convex function and a lower bound a concave one. With both sides finite
// the answer is 0 and with none it is 1, in each case without a matrix test, which is why the
// cached entry stays -1.
TEST(ConvexityCheck, QuadraticConstraintsByTheirBounds) {
    struct Case {
        const char* name;
        double sign;   // the constraint's matrix is sign * identity
        double lo, up;
        int expected, verdict, cached;
    } cases[] = {
        {"both bounds finite", 1.0, -1.0, 1.0, 0, 1, -1},
        {"upper bound, semidefinite", 1.0, -kInf, 1.0, 1, 1, 1},
        {"upper bound, negative definite", -1.0, -kInf, 1.0, 0, 0, 0},
        {"lower bound, negative semidefinite", -1.0, -1.0, kInf, 1, 1, 1},
        {"lower bound, semidefinite", 1.0, -1.0, kInf, 0, 0, 0},
        {"free", -1.0, -kInf, kInf, 1, 1, -1},
    };
    for (const Case& c : cases) {
        QuadModel q(3, 1);
        // The objective x0^2 is convex and shares no variable with the constraint, so the
        // constraint alone decides the outcome.
        q.obj(0, 0, 1.0);
        q.con(0, 1, 1, c.sign);
        q.con(0, 2, 2, c.sign);
        q.bounds(0, c.lo, c.up);
        QX_context* qc = q.prepare(true);
        int verdict = -1;
        EXPECT_EQ(quarix::convexityCheck(qc, 0, &verdict), c.expected) << c.name;
        EXPECT_EQ(verdict, c.verdict) << c.name;
        ASSERT_NE(qc->eval.conConvexity, nullptr);
        EXPECT_EQ(qc->eval.conConvexity[0], c.cached) << c.name;
    }
}

TEST(ConvexityCheck, RemovedQuadraticConstraintIsAProofOfNothing) {
    QuadModel q(2, 1);
    q.con(0, 0, 0, 1.0);
    q.bounds(0, -kInf, 1.0);
    QX_context* qc = q.prepare(true);
    quarix::allocIntArray(qc, &qc->pre.conRemoved, 1);
    // The constraint x0^2 <= 1 is convex by its matrix, so the zero answer does not come from its
    // terms. The mark is set after the preparation, on the prepared model.
    qc->pre.conRemoved[0] = 1;
    int verdict = -1;
    EXPECT_EQ(quarix::convexityCheck(qc, 0, &verdict), 0);
    EXPECT_EQ(verdict, 0);
}

int generalObjective(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    res->obj[0] = std::sin(req->x[0]);
    return 0;
}

TEST(ConvexityCheck, GeneralObjectiveWithAndWithoutForce) {
    for (int force = 0; force < 2; ++force) {
        QuadModel q(3, 2);
        QX_callback* cb = nullptr;
        ASSERT_EQ(QX_add_eval_callback(q.t.qc, 1, 0, nullptr, generalObjective, &cb), 0);
        q.con(0, 0, 0, 1.0);
        q.bounds(0, -kInf, 4.0);
        // With the squares the Hessian is [[2, 0.5], [0.5, 2]], whose eigenvalues are 1.5 and 2.5.
        q.con(1, 1, 2, 0.5);  // [[0, .5], [.5, 0]]... plus squares: convex
        q.con(1, 1, 1, 1.0);
        q.con(1, 2, 2, 1.0);
        q.bounds(1, -kInf, 1.0);
        QX_context* qc = q.prepare(true);
        ASSERT_EQ(qc->prob.objType, 0);
        int verdict = -1;
        const int r = quarix::convexityCheck(qc, force, &verdict);
        // Without force the general objective ends the check before any constraint is looked at.
        // With force the objective is passed over and the two constraints decide, so their cached
        // verdicts appear.
        if (force == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(verdict, 0);
            EXPECT_EQ(qc->eval.conConvexity, nullptr);  // no constraint was tested
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(verdict, 1);
            ASSERT_NE(qc->eval.conConvexity, nullptr);
            EXPECT_EQ(qc->eval.conConvexity[0], 1);
            EXPECT_EQ(qc->eval.conConvexity[1], 1);
        }
    }
}

TEST(ConvexityCheck, NoQuadraticClassIsNoProof) {
    QuadModel q(2);
    EXPECT_EQ(QX_add_obj_linear_term(q.t.qc, 0, 1.0), 0);
    QX_context* qc = q.prepare(false);
    // Clears the class flag that prepare(false) has just set, leaving neither the QP nor the QCQP
    // class. Then only force yields the answer 1.
    qc->pre.quadraticProgram = 0;
    int verdict = -1;
    EXPECT_EQ(quarix::convexityCheck(qc, 0, &verdict), 0);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(quarix::convexityCheck(qc, 1, &verdict), 1);
    EXPECT_EQ(verdict, 1);
}

}  // namespace

namespace {

TEST(ConvexityCheck, ExactHessianOfAQpInTheSolverSpace) {
    struct Case {
        double cross;
        int goal;
        int expected;
    } cases[] = {{1.0, 0, 1}, {3.0, 0, 0}, {1.0, 1, 1}, {3.0, 1, 0}};
    for (const Case& c : cases) {
        QuadModel q(3, 1);
        const double sign = c.goal == 1 ? -1.0 : 1.0;
        // The quadratic terms touch variables 0 and 2 only, so variable 1, used by the linear
        // constraint, has an empty Hessian row that must not spoil the verdict.
        q.obj(0, 0, sign);
        q.obj(2, 2, sign);
        q.obj(0, 2, sign * c.cross);
        EXPECT_EQ(QX_add_con_linear_term(q.t.qc, 0, 1, 1.0), 0);
        EXPECT_EQ(QX_set_obj_goal(q.t.qc, c.goal), 0);
        QX_context* qc = q.prepare(false);
        // Replaces the term-based setting from prepare before the solver space and then the
        // Hessian pattern are built; the later check evaluates the Hessian on that pattern.
        qc->inUse.hessopt = 1;
        quarix::initSolverSpace(qc, 0);
        quarix::buildSolverHessianPattern(qc);
        // Confirms that the solver space still holds exactly the three model variables, so the
        // expected values worked out for the model apply there.
        ASSERT_EQ(qc->pre.numVarsSolver, 3);
        for (int linsolver : {5, 6}) {
            qc->inUse.linsolver = linsolver;
            int verdict = -1;
            EXPECT_EQ(quarix::convexityCheck(qc, 0, &verdict), c.expected) << c.cross << " " << c.goal;
            EXPECT_EQ(verdict, 1);  // the exact-Hessian answer is never a proof
        }
    }
}

}  // namespace
