// Quasi-Newton approximations against dense reference computations: the
// dense BFGS and SR1 updates of the packed matrix, the compact limited-memory
// BFGS matrix (its products equal the BFGS recursion from gamma I over the
// held pairs) and the Woodbury correction of KKT solves.
#include <cstring>
#include <string>

#include "kernel_test_util.h"
#include "kernels/iterative.h"

// Checks the quasi-Newton kernels against small dense matrices built from the textbook formulas.
// The dense tests feed a step and a gradient change through qnUpdate, then unpack the packed
// matrix and compare it with a reference update. The limited-memory tests store pairs with
// qnLbfgsUpdate and read the matrix back through its products with unit vectors. The counters,
// gamma and small factors they use live in the context, so pairs must be added before a product or
// a Woodbury factor is asked for. The last tests factor the Woodbury correction, apply it to a
// solution of the uncorrected system, and compare with a direct solve of the full one.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

using namespace quarix;
using namespace qxtest;

namespace {

using Mat = std::vector<double>;  // dense n x n, column-major

// Expands a lower triangle packed column by column into a full symmetric matrix. For n = 3 the six
// entries are read as (0,0), (1,0), (2,0), (1,1), (2,1), (2,2), and each is written to both
// mirrored places.
Mat unpackLower(const std::vector<double>& H, int n) {
    Mat a(static_cast<size_t>(n) * n);
    size_t pos = 0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i, ++pos) at(a, n, i, j) = at(a, n, j, i) = H[pos];
    return a;
}

std::vector<double> times(const Mat& a, int n, const std::vector<double>& v) {
    std::vector<double> out(n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) out[i] += at(a, n, i, j) * v[j];
    return out;
}

// The length comes from a, so b must hold at least as many entries.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// B - (Bs)(Bs)'/s'Bs + yy'/denom
Mat bfgsReference(Mat b, int n, const std::vector<double>& s, const std::vector<double>& y, double denom) {
    // Bs and s'Bs are taken before the loop, because the loop overwrites b in place and later
    // columns would otherwise see a half-updated matrix.
    const std::vector<double> bs = times(b, n, s);
    const double sbs = dot(s, bs);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) at(b, n, i, j) += -bs[i] * bs[j] / sbs + y[i] * y[j] / denom;
    return b;
}

Mat scaledIdentity(int n, double g) {
    Mat a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) at(a, n, i, i) = g;
    return a;
}

// x := K^-1 b for a dense column-major K.
std::vector<double> denseSolve(Mat k, int n, std::vector<double> b) {
    std::vector<int> piv(n);
    int info = 0;
    const int one = 1;
    // dgesv overwrites the matrix with its LU factors and the right-hand side with the solution.
    // Both are by-value copies here, so the caller's data survive and b can be returned as x.
    dgesv_(&n, &one, k.data(), &n, piv.data(), b.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return b;
}

// Drives qnUpdate with chosen gradients: no rows, no bound multipliers, so
// the change of the Lagrangian gradient is gNew - gOld.
class QuasiNewton : public ::testing::Test {
protected:
    TestContext tc;
    int n = 3;
    std::vector<double> gradNow, gradPrev, lambda, gNew, gOld, y, hs, r, H;
    int32_t iter = 0;
    // gamma and counters are passed to qnUpdate by address but matter to the limited-memory tests
    // only through the context's own copies; the dense tests just have to supply them.
    double gamma = 0.0;
    QxLbfgsCounters counters{};
    QnUpdateInput in{};

    void SetUp() override {
        gradNow.assign(n, 0.0);
        gradPrev.assign(n, 0.0);
        lambda.assign(n, 0.0);
        gNew.assign(n, 0.0);
        gOld.assign(n, 0.0);
        y.assign(n, 0.0);
        hs.assign(n, 0.0);
        r.assign(n, 0.0);
        // The packed triangle has n(n + 1)/2 entries, 6 for n = 3. It starts at 7 rather than 0 or
        // 1, so an identity found later must have been written by the reset.
        H.assign(static_cast<size_t>(n) * (n + 1) / 2, 7.0);
        in.sigma = 1.0;
        // The input keeps raw pointers into the fixture's vectors, so they have to be set after
        // the vectors have their size, and again whenever a vector may have moved.
        in.objGradNew = gradNow.data();
        in.objGradOld = gradPrev.data();
        in.lambda = lambda.data();
    }
    // One dense update with step s and gradient change yv at iteration it.
    void dense(int hessopt, int32_t it, const std::vector<double>& s, const std::vector<double>& yv) {
        iter = it;
        // With a zero old gradient, no rows and sigma = 1, the Lagrangian gradient change is
        // exactly yv.
        gradPrev.assign(n, 0.0);
        gradNow = yv;
        // Assigning yv to gradNow may replace its storage, so the pointers are taken again before
        // the call.
        in.objGradNew = gradNow.data();
        in.objGradOld = gradPrev.data();
        // The limited-memory arrays are null and their sizes 1, since the dense methods work on
        // the packed H alone. In these tests hessopt 2 selects BFGS and 3 selects SR1.
        qnUpdate(tc, in, n, gNew.data(), gOld.data(), s.data(), H.data(), &iter, y.data(), hs.data(), r.data(), 1,
                 nullptr, nullptr, nullptr, 1, hessopt, &gamma, &counters);
    }
    Mat matrix() const { return unpackLower(H, n); }
};

// The pair passed at iteration 0 must leave no trace: the result is compared exactly with the
// identity, for BFGS and then for SR1. H is refilled with 7 in between, so the second check cannot
// pass on what the first call left behind.
TEST_F(QuasiNewton, ResetAtIterationZeroGivesIdentity) {
    dense(2, 0, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(matrix(), scaledIdentity(n, 1.0));
    H.assign(H.size(), 7.0);
    dense(3, 0, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(matrix(), scaledIdentity(n, 1.0));
}

TEST_F(QuasiNewton, BfgsFirstUpdateScalesTheIdentity) {
    const std::vector<double> s{1.0, 0.0, 1.0};
    struct Case {
        int scaling;
        std::vector<double> y;
        double theta;
    } cases[] = {
        {0, {3.0, 1.0, 1.0}, 1.0},        // s'y / s's = 2: capped at 1
        {0, {0.5, 1.0, 0.1}, 0.3},        // s'y / s's = 0.6 / 2
        {1, {0.5, 0.0, 0.5}, 0.5},        // y'y / s'y = 0.5 / 1
        {2, {0.5, 1.0, 0.1}, 0.3},        // 2 behaves as 0
    };
    // Every case starts with a call at iteration 0, which puts the identity back, so the call at
    // iteration 1 is again a first update and applies the initial scaling. Without it the second
    // case would build on the matrix of the first.
    for (const Case& c : cases) {
        tc->opt.bfgs_scaling = c.scaling;
        dense(2, 0, s, c.y);
        dense(2, 1, s, c.y);
        const Mat expected = bfgsReference(scaledIdentity(n, c.theta), n, s, c.y, dot(s, c.y));
        EXPECT_LT(maxAbsDiff(matrix(), expected), kTightTol) << "scaling " << c.scaling;
    }
}

TEST_F(QuasiNewton, BfgsWithoutCurvatureKeepsTheIdentityAndDividesByYY) {
    const std::vector<double> s{1.0, 0.0, 0.0}, yv{0.0, 2.0, 1.0};  // s'y = 0
    dense(2, 0, s, yv);
    dense(2, 1, s, yv);
    const Mat expected = bfgsReference(scaledIdentity(n, 1.0), n, s, yv, dot(yv, yv));
    EXPECT_LT(maxAbsDiff(matrix(), expected), kTightTol);
}

// A pair with negative curvature is neither skipped nor damped: it is divided by y'y = 0.25 + 1 +
// 1 = 2.25 instead of s'y. The reference starts from the matrix before the call, which also shows
// that scaling belongs to the first update only.
TEST_F(QuasiNewton, BfgsNegativeCurvatureStillUpdates) {
    const std::vector<double> s1{1.0, 1.0, 0.0}, y1{2.0, 1.0, 0.5};
    const std::vector<double> s2{0.0, 1.0, -1.0}, y2{0.5, -1.0, 1.0};  // s'y = -2
    dense(2, 0, s1, y1);
    dense(2, 1, s1, y1);
    const Mat before = matrix();
    dense(2, 2, s2, y2);
    const Mat expected = bfgsReference(before, n, s2, y2, dot(y2, y2));
    EXPECT_LT(maxAbsDiff(matrix(), expected), kTightTol);
}

TEST_F(QuasiNewton, LagrangianGradientChangeUsesRowsAndObjectiveWeight) {
    // One row: J_now = (1, 2, 0), J_prev = (0, 1, 1), lambda = 3; bound
    // multipliers cancel in the difference.
    std::vector<double> jNow{1, 2}, jPrev{0, 1}, lam{3.0, 0.5, -1.0, 2.0};
    // Both nonzeros belong to row 0, in variables 0 and 1, with zero-based indices. Each grows by
    // 1 between the two Jacobians, so with a multiplier of 3 the row adds (3, 3, 0) to y whatever
    // sigma is.
    std::vector<int32_t> vars{0, 1}, cons{0, 0};
    in.m = 1;
    in.nnzJ = 2;
    in.jacNew = jNow.data();
    in.jacOld = jPrev.data();
    in.jacVars = vars.data();
    in.jacCons = cons.data();
    in.lambda = lam.data();
    // The objective gradient changes by (1, 1, -1), and only this part is multiplied by sigma. For
    // sigma = 2 the sum is (2, 2, -2) + (3, 3, 0) = (5, 5, -2).
    gradNow = {1.0, 1.0, 1.0};
    gradPrev = {0.0, 0.0, 2.0};
    in.objGradNew = gradNow.data();
    in.objGradOld = gradPrev.data();
    const std::vector<double> s{1.0, 0.0, 0.0};
    struct Case {
        double sigma;
        std::vector<double> y;
    } cases[] = {
        {1.0, {1.0 + 3.0, 1.0 + 3.0, -1.0}},
        {2.0, {2.0 + 3.0, 2.0 + 3.0, -2.0}},
        {0.0, {3.0, 3.0, 0.0}},
    };
    for (const Case& c : cases) {
        in.sigma = c.sigma;
        iter = 3;
        // qnUpdate is called directly because dense() would replace both gradients. A nonzero
        // iteration keeps the call from being a plain reset, and only y is examined, not the
        // updated matrix.
        qnUpdate(tc, in, n, gNew.data(), gOld.data(), s.data(), H.data(), &iter, y.data(), hs.data(), r.data(), 1,
                 nullptr, nullptr, nullptr, 1, 3, &gamma, &counters);
        EXPECT_LT(maxAbsDiff(y, c.y), kTightTol) << c.sigma;
    }
}

TEST_F(QuasiNewton, RestartOnRequest) {
    H.assign(H.size(), 7.0);
    // The restart flag has to give the identity at a nonzero iteration and drop the pair of that
    // call. Once it is cleared, the same pair must change the matrix: BFGS on the identity with s
    // = e1 and y = 2 e1 gives diag(2, 1, 1).
    in.restart = 1;
    dense(2, 5, {1, 0, 0}, {2, 0, 0});
    EXPECT_EQ(matrix(), scaledIdentity(n, 1.0));
    in.restart = 0;
    dense(2, 6, {1, 0, 0}, {2, 0, 0});
    EXPECT_NE(matrix(), scaledIdentity(n, 1.0));
}

TEST_F(QuasiNewton, Sr1UpdateAndItsSkip) {
    const std::vector<double> s{1.0, 0.5, -1.0}, yv{2.0, -1.0, 0.5};
    dense(3, 0, s, yv);
    dense(3, 1, s, yv);
    // H + rr'/r's with r = y - s (H = I)
    Mat expected = scaledIdentity(n, 1.0);
    std::vector<double> rr{yv[0] - s[0], yv[1] - s[1], yv[2] - s[2]};
    // Here r = (1, -1.5, 1.5) and r's = 1 - 0.75 - 1.5 = -1.25. A negative denominator is accepted
    // by SR1, and the (0,0) entry falls to 1 - 0.8 = 0.2. The reference starts from the unscaled
    // identity.
    const double rs = dot(rr, s);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) at(expected, n, i, j) += rr[i] * rr[j] / rs;
    EXPECT_LT(maxAbsDiff(matrix(), expected), kTightTol);
    // y = H s gives r = 0: nothing changes.
    const Mat before = matrix();
    const std::vector<double> hsv = times(before, n, s);
    // The product is formed in floating point, so r may be rounding noise instead of an exact
    // zero. The exact comparison that follows requires the update to be left out, not merely to be
    // small.
    dense(3, 2, s, hsv);
    EXPECT_EQ(matrix(), before);
}

TEST_F(QuasiNewton, UndefinedMethodReportsUnderDebug) {
    tc->opt.debug = 1;
    // Method 4 is not one that qnUpdate handles in its dense form; iteration 1 is used so that the
    // call gets past the reset at iteration 0.
    dense(4, 1, {1, 0, 0}, {1, 0, 0});
    EXPECT_NE(tc.out.find("ERROR: undefined Quasi-Newton method!\n"), std::string::npos);
    tc->opt.debug = 0;
}

// ---- Limited memory -------------------------------------------------------------

struct Lbfgs {
    QX_context* ctx;
    int n, lmsize, ldU;
    // S and Y hold one pair per slot with the slot index running fastest: component i of the pair
    // in slot k (from 0) is at i * lmsize + k. U is square of order 2 * lmsize. ldU must stay
    // declared before U, whose size is computed from it.
    std::vector<double> S, Y, U;
    Lbfgs(QX_context* c, int nv, int lm)
        : ctx(c), n(nv), lmsize(lm), ldU(2 * lm), S(static_cast<size_t>(nv) * lm, 0.0),
          Y(static_cast<size_t>(nv) * lm, 0.0), U(static_cast<size_t>(ldU) * ldU, 0.0) {
        allocLbfgsState(ctx);
        QxLbfgsState& st = ctx->ker.lbfgs;
        // The state belongs to the context, not to this object. Constructing another Lbfgs on the
        // same context therefore clears the pairs of the earlier one, and two of them cannot be
        // used side by side.
        st.counters = QxLbfgsCounters{};
        st.gamma = 1.0;
        std::fill(st.D, st.D + kPairs, 0.0);
        std::fill(st.SS, st.SS + kPairs * kPairs, 0.0);
        std::fill(st.L, st.L + kPairs * kPairs, 0.0);
    }
    // D has this many entries, and SS and L this many squared, whatever lmsize is, so the resets
    // and snapshots run over the full arrays.
    static constexpr int kPairs = QX_LBFGS_MAX_PAIRS;
    // Everything of the state, the logical matrices included.
    std::vector<double> snapshot() {
        const QxLbfgsState& st = state();
        std::vector<double> v{st.gamma, double(st.counters.total), double(st.counters.held),
                              double(st.counters.newest), double(st.counters.oldest)};
        v.insert(v.end(), st.D, st.D + kPairs);
        v.insert(v.end(), st.SS, st.SS + kPairs * kPairs);
        v.insert(v.end(), st.L, st.L + kPairs * kPairs);
        return v;
    }
    QxLbfgsState& state() { return ctx->ker.lbfgs; }
    int iteration = 0;  // the algorithm's iteration count that the scaling follows
    // Stores one pair and returns 0, or a positive status if the pair is rejected. The caller sets
    // iteration first, as the scaling rule depends on it; the inner products s'y, y'y and s's are
    // computed here because the kernel takes them ready made.
    int add(const std::vector<double>& s, const std::vector<double>& y) {
        QxLbfgsState& st = state();
        return qnLbfgsUpdate(ctx, n, lmsize, ldU, s.data(), dot(s, y), dot(y, y), dot(s, s), y.data(), S.data(),
                             Y.data(), U.data(), &st.gamma, &st.counters, st.D, st.SS, st.L, iteration);
    }
    std::vector<double> product(const std::vector<double>& v) {
        std::vector<double> out(n);
        QxLbfgsState& st = state();
        qnHessVecProduct(ctx, n, lmsize, ldU, v.data(), S.data(), Y.data(), U.data(), out.data(), st.gamma,
                         st.counters.held, st.counters.oldest);
        return out;
    }
    // Recovers the matrix column by column from products with the unit vectors, so it tests the
    // same product code that a solver would call and never reads the compact factors itself.
    Mat dense() {
        Mat b(static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j) {
            std::vector<double> e(n, 0.0);
            e[j] = 1.0;
            const std::vector<double> col = product(e);
            for (int i = 0; i < n; ++i) at(b, n, i, j) = col[i];
        }
        return b;
    }
};

// Pairs with positive curvature: y = A s + small noise, A SPD.
struct PairSource {
    int n;
    std::vector<std::vector<double>> s, y;
    PairSource(int nv, int count, unsigned seed) : n(nv) {
        const std::vector<double> noise = randomVector(static_cast<size_t>(count) * nv, seed + 1);
        for (int p = 0; p < count; ++p) {
            // Each step gets its own seed, starting at seed + 10, which keeps it apart from the
            // noise drawn with seed + 1.
            std::vector<double> sv = randomVector(nv, seed + 10 + p), yv(nv);
            // A is diag(2, 3, 4, ...), and the noise keeps y from being an exact image of s under
            // a diagonal matrix.
            for (int i = 0; i < nv; ++i) yv[i] = (2.0 + i) * sv[i] + 0.1 * noise[p * nv + i];
            s.push_back(sv);
            y.push_back(yv);
        }
    }
};

TEST(Lbfgs, NoPairsGivesVUnchanged) {
    TestContext tc;
    Lbfgs lb(tc, 4, 3);
    const std::vector<double> v{1, -2, 3, 0.5};
    EXPECT_EQ(lb.product(v), v);
}

TEST(Lbfgs, CompactProductEqualsBfgsRecursionOverHeldPairs) {
    TestContext tc;
    const int n = 5;
    for (int lmsize : {3, 10}) {
        Lbfgs lb(tc, n, lmsize);
        const int count = 7;  // wraps around for lmsize 3
        PairSource src(n, count, 40);
        for (int p = 0; p < count; ++p) {
            lb.iteration = p + 1;
            ASSERT_EQ(lb.add(src.s[p], src.y[p]), 0);
        }
        // With lmsize 3 only the last three of the seven pairs remain, numbers 4 to 6 counted from
        // 0; with lmsize 10 all seven do.
        const int k = std::min(count, lmsize);
        EXPECT_EQ(lb.state().counters.held, k);
        // The reference starts from the gamma left by the last update, since the compact form
        // applies one gamma to all held pairs. The pairs must then go in from oldest to newest,
        // because BFGS updates do not commute.
        Mat ref = scaledIdentity(n, lb.state().gamma);
        for (int p = count - k; p < count; ++p) ref = bfgsReference(ref, n, src.s[p], src.y[p], dot(src.s[p], src.y[p]));
        EXPECT_LT(maxAbsDiff(lb.dense(), ref), 1e-10) << "lmsize " << lmsize;
    }
}

TEST(Lbfgs, EleventhUpdateWrapsAroundToSlotOne) {
    TestContext tc;
    const int n = 3, lmsize = 10;
    Lbfgs lb(tc, n, lmsize);
    PairSource src(n, 11, 7);
    for (int p = 0; p < 11; ++p) {
        lb.iteration = p + 1;
        ASSERT_EQ(lb.add(src.s[p], src.y[p]), 0);
    }
    // total keeps counting while held stops at lmsize. Slots are numbered from 1: the eleventh
    // pair goes into slot 1, so the oldest remaining pair is the one in slot 2.
    const QxLbfgsCounters& c = lb.state().counters;
    EXPECT_EQ(c.total, 11);
    EXPECT_EQ(c.held, 10);
    EXPECT_EQ(c.newest, 1);
    EXPECT_EQ(c.oldest, 2);
    for (int i = 0; i < n; ++i) {
        // Slot 1 now holds pair 10 and slot 2 still holds pair 1, both counted from 0.
        EXPECT_EQ(lb.S[static_cast<size_t>(i) * lmsize + 0], src.s[10][i]);
        EXPECT_EQ(lb.Y[static_cast<size_t>(i) * lmsize + 1], src.y[1][i]);
    }
}

TEST(Lbfgs, ScalingFactorRules) {
    TestContext tc;
    // s = e1, y = (0.5, 0.1): a = s'y/s's = 0.5, b = y'y/s'y = 0.52.
    const std::vector<double> s{1.0, 0.0}, y{0.5, 0.1};
    struct Case {
        int scaling, iterCount;
        double previous, expected;
    } cases[] = {
        {0, 5, 0.9, 0.5},    // count <= lmsize: min(1, a)
        {1, 5, 0.9, 0.52},   // min(1, b)
        {0, 15, 0.9, 0.52},  // mm = 0.5 below the previous 0.9: min(b, previous)
        {0, 15, 0.4, 0.5},   // mm above the previous: mm
        {0, 20, 0.9, 0.5},   // a multiple of 10: mm
        {2, 15, 0.9, 0.5},   // a
        {1, 15, 0.9, 0.52},  // b
    };
    for (const Case& c : cases) {
        // A new object for each case clears the shared state, so each update is the first pair
        // stored. The previous gamma must be set after construction, which resets it to 1.
        Lbfgs lb(tc, 2, 10);
        tc->opt.bfgs_scaling = c.scaling;
        lb.iteration = c.iterCount;
        lb.state().gamma = c.previous;
        ASSERT_EQ(lb.add(s, y), 0);
        EXPECT_NEAR(lb.state().gamma, c.expected, kTightTol) << c.scaling << " " << c.iterCount;
    }
    // No curvature: 1.
    Lbfgs lb(tc, 2, 10);
    lb.state().gamma = 0.3;
    // Here s'y = -1. The pair is still accepted, and gamma becomes 1 without regard to the
    // previous 0.3.
    ASSERT_EQ(lb.add(s, {-1.0, 0.0}), 0);
    EXPECT_EQ(lb.state().gamma, 1.0);
}

TEST(Lbfgs, PairWithSingularMiddleMatrixIsRolledBack) {
    TestContext tc;
    const int n = 3, lmsize = 4;
    Lbfgs lb(tc, n, lmsize);
    lb.iteration = 1;
    // (e1, e2) then (e1, 2 e1): S'S = [[1, 1], [1, 1]], L = 0, gamma = 1, so
    // gamma S'S + L D^-1 L' is singular.
    ASSERT_EQ(lb.add({1, 0, 0}, {0, 1, 0}), 0);
    const std::vector<double> before = lb.snapshot();
    const std::vector<double> S0 = lb.S, Y0 = lb.Y, U0 = lb.U;
    const std::vector<double> v{0.3, -1.0, 2.0};
    const std::vector<double> p0 = lb.product(v);
    lb.iteration = 2;
    // The first pivot of the middle matrix is 1 and the second is 1 - 1 * 1 = 0, so its Cholesky
    // factorisation fails and a positive status comes back.
    EXPECT_GT(lb.add({1, 0, 0}, {2, 0, 0}), 0);
    // The comparisons are exact: a rejected pair has to restore counters, gamma, the small
    // matrices, the stored vectors and the factor U, or later products would mix old and new data.
    EXPECT_EQ(lb.snapshot(), before);
    EXPECT_EQ(lb.S, S0);
    EXPECT_EQ(lb.Y, Y0);
    EXPECT_EQ(lb.U, U0);
    EXPECT_EQ(lb.product(v), p0);
}

TEST_F(QuasiNewton, LbfgsThroughTheUpdateResetsAndReportsRejectedPairs) {
    // The object supplies S, Y and U, while st refers to the state it has just reset in the same
    // context; qnUpdate changes both.
    Lbfgs lb(tc, n, 4);
    QxLbfgsState& st = tc->ker.lbfgs;
    auto update = [&](int32_t it, const std::vector<double>& s, const std::vector<double>& yv) {
        iter = it;
        in.scalingIteration = it;
        gradPrev.assign(n, 0.0);
        gradNow = yv;
        in.objGradNew = gradNow.data();
        // H is null because method 6 keeps no dense matrix. The sizes passed must match the
        // object: 4 pairs and a leading dimension of 8 = 2 * 4.
        qnUpdate(tc, in, n, gNew.data(), gOld.data(), s.data(), nullptr, &iter, y.data(), hs.data(), r.data(), 4,
                 lb.S.data(), lb.Y.data(), lb.U.data(), 8, 6, &st.gamma, &st.counters);
    };
    // Values other than the reset ones are planted in S and gamma, so the checks after iteration 0
    // show that the reset wrote them and that the pair passed with it was not stored.
    lb.S.assign(lb.S.size(), 3.0);
    st.gamma = 0.25;
    update(0, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(st.counters.total, 0);
    EXPECT_EQ(st.counters.held, 0);
    EXPECT_EQ(st.gamma, 1.0);
    EXPECT_EQ(maxAbs(lb.S), 0.0);

    tc->opt.debug = 1;
    update(1, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(st.counters.held, 1);
    update(2, {1, 0, 0}, {2, 0, 0});
    // The singular second pair leaves the first one held, and the message carries the order at
    // which the Cholesky factorisation broke down.
    EXPECT_EQ(st.counters.held, 1);
    EXPECT_NE(tc.out.find("Skipping L-BFGS update: Cholesky=2\n"), std::string::npos);
    // A zero gradient change is no pair.
    update(3, {1, 0, 0}, {0, 0, 0});
    EXPECT_EQ(st.counters.total, 1);
    tc->opt.debug = 0;
}

// ---- Woodbury correction of KKT solves -------------------------------------------

// K0 = [[gamma I, A'], [A, 0]] for the hook; the limited-memory matrix
// replaces gamma I in the reference.
struct KktModel {
    int n, mc, N;
    double gamma;
    std::vector<double> A;  // mc x n, column-major
    // Counts the solves requested through the hook, so a test can check how many the factorisation
    // needs.
    int solves = 0;
    Mat k0() const {
        Mat k(static_cast<size_t>(N) * N, 0.0);
        for (int i = 0; i < n; ++i) at(k, N, i, i) = gamma;
        for (int r = 0; r < mc; ++r)
            for (int j = 0; j < n; ++j) at(k, N, n + r, j) = at(k, N, j, n + r) = at(A, mc, r, j);
        return k;
    }
};

// The solve with K0 in place, as the Woodbury factor asks for it.
void k0Solve(QX_context*, void* data, const double* rhs, double* out) {
    auto* m = static_cast<KktModel*>(data);
    // This compares the two pointers, not the values: the factorisation is expected to solve in
    // place. The right-hand side is therefore copied into a vector before out is written.
    EXPECT_EQ(rhs, out);
    ++m->solves;
    const std::vector<double> sol = denseSolve(m->k0(), m->N, std::vector<double>(rhs, rhs + m->N));
    std::copy(sol.begin(), sol.end(), out);
}

TEST(LbfgsWoodbury, CorrectedSolveEqualsSolveWithLimitedMemoryKkt) {
    const int n = 4, mc = 2, N = n + mc;
    // lmsize 2 (k = 2: the level-3 product) and 10 (entry by entry).
    for (int lmsize : {2, 10}) {
        TestContext tc;
        Lbfgs lb(tc, n, lmsize);
        PairSource src(n, 2, 90);
        for (int p = 0; p < 2; ++p) {
            lb.iteration = p + 1;
            ASSERT_EQ(lb.add(src.s[p], src.y[p]), 0);
        }
        KktModel model{n, mc, N, lb.state().gamma, randomVector(static_cast<size_t>(mc) * n, 91)};
        const KernelOperator solve{&model, k0Solve};

        // F and the columns of C1 and C2 are sized for a full memory of 2 * lmsize columns, though
        // only 2k are needed for k held pairs.
        const int ld = 2 * lmsize;
        std::vector<double> F(static_cast<size_t>(ld) * ld), C1(static_cast<size_t>(N) * ld),
            C2(static_cast<size_t>(N) * ld), work(N);
        const int k = lb.state().counters.held;
        qnCompactFactor(tc, &solve, &n, &lmsize, &lb.ldU, &ld, &N, lb.S.data(), lb.Y.data(), lb.U.data(), F.data(),
                        C1.data(), C2.data(), work.data(), lb.state().gamma, k, lb.state().counters.oldest);
        // The compact form has two columns for each held pair, and each needs one solve with K0: 4
        // solves for k = 2, also when lmsize is 10.
        EXPECT_EQ(model.solves, 2 * k);

        const std::vector<double> rhs = randomVector(N, 92);
        // qnCompactSolve only applies the correction, so x must already hold the solution of the
        // K0 system when it is called.
        std::vector<double> x = denseSolve(model.k0(), N, rhs);
        qnCompactSolve(tc, &ld, &N, F.data(), C1.data(), C2.data(), x.data(), k);

        Mat full = model.k0();
        const Mat b = lb.dense();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) at(full, N, i, j) = at(b, n, i, j);
        EXPECT_LT(maxAbsDiff(x, denseSolve(full, N, rhs)), kSolveTol) << "lmsize " << lmsize;
    }
}

TEST(LbfgsWoodbury, GammaIdentityNeedsNoKktSolve) {
    TestContext tc;
    const int n = 4, lmsize = 3, N = n, ld = 2 * lmsize;
    Lbfgs lb(tc, n, lmsize);
    PairSource src(n, 3, 60);
    for (int p = 0; p < 3; ++p) {
        lb.iteration = p + 1;
        ASSERT_EQ(lb.add(src.s[p], src.y[p]), 0);
    }
    std::vector<double> F(static_cast<size_t>(ld) * ld), C1(static_cast<size_t>(N) * ld),
        C2(static_cast<size_t>(N) * ld), work(N);
    const QxLbfgsState& st = lb.state();
    qnCompactFactor(tc, nullptr, &n, &lmsize, &lb.ldU, &ld, &N, lb.S.data(), lb.Y.data(), lb.U.data(), F.data(),
                    C1.data(), C2.data(), work.data(), st.gamma, st.counters.held, st.counters.oldest);
    const std::vector<double> rhs = randomVector(n, 61);
    std::vector<double> x(rhs);
    for (double& v : x) v /= st.gamma;
    qnCompactSolve(tc, &ld, &N, F.data(), C1.data(), C2.data(), x.data(), st.counters.held);
    EXPECT_LT(maxAbsDiff(x, denseSolve(lb.dense(), n, rhs)), kSolveTol);
}

TEST(LbfgsWoodbury, NothingHappensWithoutPairs) {
    TestContext tc;
    const int n = 2, lm = 2, ld = 4, N = 2, ldU = 4;
    std::vector<double> F(16, 5.0), C1(8, 5.0), C2(8, 5.0), work(2, 5.0), x{1.0, 2.0};
    // With no held pairs the null arrays must not be read, and the fill value 5 shows whether C1
    // was written. The solve must then return x as it came.
    qnCompactFactor(tc, nullptr, &n, &lm, &ldU, &ld, &N, nullptr, nullptr, nullptr, F.data(), C1.data(), C2.data(),
                    work.data(), 1.0, 0, 1);
    qnCompactSolve(tc, &ld, &N, F.data(), C1.data(), C2.data(), x.data(), 0);
    EXPECT_EQ(C1, std::vector<double>(8, 5.0));
    EXPECT_EQ(x, (std::vector<double>{1.0, 2.0}));
}

}  // namespace
