// Second-order cone algebra on the cone blocks: known values, identities on
// random interior points against dense formulas, and the threading rule.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bar_rules_fixture.h"
#include "barrier/bar_cone.h"

using qxtest::BarLayoutSpec;
using qxtest::BarRulesContext;

namespace {

// Passed to expectVecNear it is relative for large entries and absolute near zero. The
// random-point tests use looser limits, since their errors add up over several products.
constexpr double kTol = 1e-12;

// Cone vectors and the scaling-point arrays owned by the test.
struct ConeRun {
    // The context is declared first because the constructor body takes the vector lengths from its
    // cone layout.
    BarRulesContext t;
    std::vector<double> x, z, xs, w, wdet, ws;
    explicit ConeRun(const std::vector<int32_t>& sizes) : t(spec(sizes)) {
        QxBarrierFields& b = t.bar();
        for (auto* v : {&x, &z, &xs, &w, &ws}) v->assign(b.cone.coneDim, 0.0);
        wdet.assign(b.cone.coneCount, 0.0);
        // The context borrows these pointers. A test that gives a vector new contents which may
        // move its storage has to set the pointer again, as is done for coneX further down.
        b.cone.coneX = x.data();
        b.cone.coneLambda = z.data();
        b.cone.coneXSqrt = xs.data();
        b.cone.coneW = w.data();
        b.cone.coneWDet = wdet.data();
        b.cone.coneWSqrt = ws.data();
    }
    ~ConeRun() {
        QxBarrierFields& b = t.bar();
        // The vectors are destroyed before the context, since members go in reverse order of
        // declaration. Clearing the pointers here keeps the context's own teardown from seeing
        // released storage.
        b.cone.coneX = b.cone.coneLambda = b.cone.coneXSqrt = b.cone.coneW = b.cone.coneWDet = b.cone.coneWSqrt = nullptr;
    }
    // Static, because it runs in the initialiser of the context member, before the rest of the
    // object exists.
    static BarLayoutSpec spec(const std::vector<int32_t>& sizes) {
        BarLayoutSpec s;
        s.coneSizes = sizes;
        return s;
    }
    QX_context* ctx() { return t.ctx; }
};

// A random interior block: head above the tail norm by a random margin.
void fillInterior(std::mt19937& gen, const std::vector<int32_t>& start, std::vector<double>& v) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), m(0.1, 2.0);
    // start has one entry more than there are blocks, so the last entry serves as the end of the
    // last block.
    for (size_t k = 0; k + 1 < start.size(); ++k) {
        double tail = 0.0;
        for (int32_t j = start[k] + 1; j < start[k + 1]; ++j) {
            v[j] = u(gen);
            tail += v[j] * v[j];
        }
        // The head exceeds the tail norm by at least 0.1, so head^2 - |tail|^2 is at least 0.01
        // and inverses and inverse roots stay finite.
        v[start[k]] = std::sqrt(tail) + m(gen);
    }
}

// Dense P(u) = 2 Arw(u)^2 - Arw(u o u), Arw(u) = [u0 ut'; ut u0 I].
std::vector<double> densePTimes(const double* u, const double* v, int n) {
    // out must not overlap y: out[0] is written first, while y[0] is still needed for the tail.
    // This is why the products below go to separate vectors.
    auto arw = [n](const double* a, const double* y, double* out) {
        out[0] = 0.0;
        for (int j = 0; j < n; ++j) out[0] += a[j] * y[j];
        for (int j = 1; j < n; ++j) out[j] = a[j] * y[0] + a[0] * y[j];
    };
    std::vector<double> uu(n), t1(n), t2(n), t3(n), r(n);
    arw(u, u, uu.data());
    arw(u, v, t1.data());
    arw(u, t1.data(), t2.data());
    arw(uu.data(), v, t3.data());
    // For u = (2, 0) the square is (4, 0), so this gives 2 * 4v - 4v = 4v, the square of the head
    // times v.
    for (int j = 0; j < n; ++j) r[j] = 2.0 * t2[j] - t3[j];
    return r;
}

// The length comes from want, so got must hold at least as many entries. A tolerance of 0 asks for
// exact equality.
void expectVecNear(const std::vector<double>& want, const double* got, double tol) {
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(want[i], got[i], tol * (1.0 + std::fabs(want[i]))) << i;
}

}  // namespace

// A block with head a and tail norm r has the eigenvalues a + r and a - r, and its root takes the
// root of both. For (5, 0, 3) they are 8 and 2, so the head is (sqrt(8) + sqrt(2)) / 2 = 3h and
// the tail (sqrt(8) - sqrt(2)) / 2 = h. The block (4, 0, 0) has no tail direction, which must not
// lead to a division by zero.
TEST(ConeAlgebra, SquareRootsOfKnownBlocks) {
    ConeRun r({3, 3});
    std::vector<double> x = {4, 0, 0, 5, 0, 3}, out(6);
    quarix::SOConeSqrt(r.ctx(), x.data(), out.data(), 0);
    const double h = std::sqrt(2.0) / 2.0;
    expectVecNear({2, 0, 0, 3 * h, 0, h}, out.data(), kTol);
    // The last argument 1 asks for the inverse root: head 4 gives 1/2, and the zero tail has to
    // stay exactly zero.
    quarix::SOConeSqrt(r.ctx(), x.data(), out.data(), 1);
    EXPECT_NEAR(out[0], 0.5, kTol);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
    // Jordan square of the root gives the block back.
    std::vector<double> root(6), sq(6);
    // Computed again because out now holds the inverse roots.
    quarix::SOConeSqrt(r.ctx(), x.data(), root.data(), 0);
    quarix::SOConeProduct(r.ctx(), root.data(), root.data(), sq.data());
    expectVecNear(x, sq.data(), kTol);
}

// The tail (3, 4) has norm 5, equal to the head, so the eigenvalues are 10 and 0. The root is
// sqrt(10)/2 times (1, 0.6, 0.8). The inverse root divides by the zero eigenvalue, which reaches
// every entry; the tail entries become minus infinity, and isinf accepts either sign.
TEST(ConeAlgebra, BoundaryBlockHasFiniteRootAndInfiniteInverseRoot) {
    ConeRun r({3});
    std::vector<double> x = {5, 3, 4}, out(3);
    quarix::SOConeSqrt(r.ctx(), x.data(), out.data(), 0);
    const double h = std::sqrt(10.0) / 2.0;
    expectVecNear({h, 0.6 * h, 0.8 * h}, out.data(), kTol);
    quarix::SOConeSqrt(r.ctx(), x.data(), out.data(), 1);
    for (double v : out) EXPECT_TRUE(std::isinf(v));
}

// With both points at the identity, the scaling point is the identity with determinant 1, and the
// product must return v unchanged. The heads of the two blocks are at positions 0 and 2.
TEST(ConeAlgebra, IdentityBlocksGiveIdentityScaling) {
    ConeRun r({2, 4});
    const std::vector<double> e = {1, 0, 1, 0, 0, 0};
    r.x = e;
    r.z = e;
    std::vector<double> out(6);
    quarix::SOConeInv(r.ctx(), e.data(), out.data());
    expectVecNear(e, out.data(), 0.0);
    quarix::SOConeSqrt(r.ctx(), e.data(), out.data(), 1);
    expectVecNear(e, out.data(), 0.0);
    quarix::SOConeScalingPoint(r.ctx());
    expectVecNear(e, r.w.data(), kTol);
    expectVecNear({1, 1}, r.wdet.data(), kTol);
    const std::vector<double> v = {0.3, -2, 5, 1, -1, 7};
    quarix::SOConeMultiplyToP2Inv(r.ctx(), v.data(), out.data());
    expectVecNear(v, out.data(), kTol);
}

// The checks build on one another: SOConeScalingPoint fills w, ws and wdet from x and z, and the
// products after it read them. A change of x or z needs a new call before the next product, which
// is why it sits inside the trial loop.
TEST(ConeAlgebra, IdentitiesOnRandomInteriorPoints) {
    const std::vector<int32_t> sizes = {2, 3, 5, 8};
    ConeRun r(sizes);
    const std::vector<int32_t>& start = r.t.coneStart;
    const int dim = r.t.bar().cone.coneDim;
    std::mt19937 gen(7);
    for (int trial = 0; trial < 5; ++trial) {
        fillInterior(gen, start, r.x);
        fillInterior(gen, start, r.z);
        std::vector<double> v(dim), inv(dim), prod(dim), a(dim), c(dim), e(dim, 0.0);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (double& t : v) t = u(gen);
        // The identity element of the product has a 1 at the head of each block and zeros in the
        // tails.
        for (size_t k = 0; k < sizes.size(); ++k) e[start[k]] = 1.0;

        // x o x^-1 = e.
        quarix::SOConeInv(r.ctx(), r.x.data(), inv.data());
        quarix::SOConeProduct(r.ctx(), r.x.data(), inv.data(), prod.data());
        expectVecNear(e, prod.data(), 1e-11);

        // Scaling point: P(w) z = x, P(w^-1) x = z, P(w^-1/2) x = P(w^1/2) z.
        quarix::SOConeScalingPoint(r.ctx());
        // Mind the names: the variant with Inv applies P(w), taking z to x, and the one without
        // applies P(w^-1). The half products follow the same pattern with w^1/2 and w^-1/2.
        quarix::SOConeMultiplyToP2Inv(r.ctx(), r.z.data(), a.data());
        expectVecNear(r.x, a.data(), 1e-10);
        quarix::SOConeMultiplyToP2(r.ctx(), r.x.data(), a.data());
        expectVecNear(r.z, a.data(), 1e-10);
        quarix::SOConeMultiplyToP(r.ctx(), r.x.data(), a.data());
        quarix::SOConeMultiplyToPInv(r.ctx(), r.z.data(), c.data());
        expectVecNear(std::vector<double>(a.begin(), a.end()), c.data(), 1e-10);

        // The products against the dense quadratic representation, and the
        // two half products undo each other.
        quarix::SOConeMultiplyToP2Inv(r.ctx(), v.data(), a.data());
        quarix::SOConeMultiplyToPInv(r.ctx(), v.data(), c.data());
        std::vector<double> back(dim);
        // c holds P(w^1/2) v, so applying P(w^-1/2) must bring back v. This would catch a mismatch
        // between the pair even where both looked plausible alone.
        quarix::SOConeMultiplyToP(r.ctx(), c.data(), back.data());
        expectVecNear(v, back.data(), 1e-10);
        for (size_t k = 0; k < sizes.size(); ++k) {
            const int s = start[k], n = sizes[k];
            // The dense formula works on one block at a time, so the vectors are offset by the
            // block start. w is checked against the full product in a, and ws against the half
            // product in c.
            const auto pw = densePTimes(r.w.data() + s, v.data() + s, n);
            const auto pws = densePTimes(r.ws.data() + s, v.data() + s, n);
            for (int j = 0; j < n; ++j) {
                EXPECT_NEAR(pw[j], a[s + j], 1e-10 * (1 + std::fabs(pw[j])));
                EXPECT_NEAR(pws[j], c[s + j], 1e-10 * (1 + std::fabs(pws[j])));
            }
            const double* w = r.w.data() + s;
            double tail = 0.0;
            for (int j = 1; j < n; ++j) tail += w[j] * w[j];
            // wdet holds w0^2 - |tail|^2 itself and not its root: a block (2, 1) would have 3.
            EXPECT_NEAR(w[0] * w[0] - tail, r.wdet[k], 1e-10 * (1 + r.wdet[k]));
        }
    }
}

TEST(ConeAlgebra, RepairAndShiftOfBlocks) {
    struct Case {
        std::vector<int32_t> sizes;
        std::vector<double> in, repaired, shifted;
    };
    // Repair: outside blocks get head = |tail|; shift with margin 1: det
    // raised to 1 with the tail kept; det >= 1 is left alone whatever the head.
    const double r2 = std::sqrt(2.0);
    // Repair, block by block: (3, 4) becomes (4, 4), (-2, 1) becomes (1, 1), (-1, 0.5, 0) becomes
    // (0.5, 0.5, 0), and (2, 1) is inside already. Shift: (1, 1) has determinant 0 and gets the
    // head sqrt(1 + 1), (0.5, 0) gets head 1, and (-3, 0) has determinant 9, so its negative head
    // stays.
    const std::vector<Case> cases = {
        {{2, 2, 3, 2}, {3, 4, -2, 1, -1, 0.5, 0, 2, 1}, {4, 4, 1, 1, 0.5, 0.5, 0, 2, 1}, {}},
        {{2, 2, 2}, {1, 1, 0.5, 0, -3, 0}, {}, {r2, 1, 1, 0, -3, 0}},
    };
    for (const Case& c : cases) {
        ConeRun r(c.sizes);
        // An empty expectation means that the case does not exercise this function. Both functions
        // work in place, so each gets its own copy of the input.
        if (!c.repaired.empty()) {
            std::vector<double> v = c.in;
            quarix::SOConeSetInfeasibleToZero(r.ctx(), v.data());
            expectVecNear(c.repaired, v.data(), kTol);
        }
        if (!c.shifted.empty()) {
            std::vector<double> v = c.in;
            quarix::SOConeShiftByMargin(r.ctx(), v.data(), 1.0);
            expectVecNear(c.shifted, v.data(), kTol);
        }
    }
}

TEST(ConeAlgebra, KktEntriesAndComplementarity) {
    ConeRun r({3, 5});
    // The flag is read by initConeWorkspace, so the count has to be recomputed after each change.
    // As dense triangles, sizes 3 and 5 take 6 + 15 = 21 entries.
    r.t.bar().cone.largeCones = 0;
    quarix::initConeWorkspace(r.ctx());
    EXPECT_EQ(r.t.bar().cone.coneKktNnz, 21);
    r.t.bar().cone.largeCones = 1;
    quarix::initConeWorkspace(r.ctx());
    EXPECT_EQ(r.t.bar().cone.coneKktNnz, 22);

    ConeRun c({2});
    c.x = {2, 1};
    // The assignment above may have moved the vector's storage, and updateSOConeCompErr reads the
    // point through this pointer.
    c.t.bar().cone.coneX = c.x.data();
    std::vector<double> lambda = {1, 2};
    double err = 0.5;
    // x o z = (4, 5): the tail counts as well as the head x.z.
    quarix::updateSOConeCompErr(c.ctx(), lambda.data(), &err);
    EXPECT_EQ(err, 5.0);
    EXPECT_EQ(quarix::coneTailDeviation(c.ctx(), c.x.data(), lambda.data()), 5.0);
    // The error argument is a running maximum, so it is reset before an unrelated check. With mu =
    // 1.5 the head leaves |4 - 1.5| = 2.5, and the tail's 5 still decides.
    err = 0.0;
    quarix::coneComplementarityTerm(c.ctx(), lambda.data(), c.x.data(), &err, 1.5);
    EXPECT_EQ(err, 5.0);
    // On the central path (x o z = 3 e) only the head's distance from mu
    // is left.
    lambda = {2, -1};
    err = 0.0;
    quarix::coneComplementarityTerm(c.ctx(), lambda.data(), c.x.data(), &err, 2.5);
    EXPECT_EQ(err, 0.5);
    // err still holds 0.5 from the previous call. This function subtracts no mu, so the full head
    // 2*2 - 1*1 = 3 replaces it.
    quarix::updateSOConeCompErr(c.ctx(), lambda.data(), &err);
    EXPECT_EQ(err, 3.0);

    // A pair whose gap x.z is 4e-7 while its point is 1.8e-4 from the
    // complementary one along the boundary (the tails are not opposite):
    // the tail, 2.6e-4, tells.
    ConeRun off({3});
    off.x = {2.12132063, -1.50018067, -1.49981932};
    off.t.bar().cone.coneX = off.x.data();
    lambda = {1.0, 0.70710674, 0.70710674};
    err = 0.0;
    quarix::updateSOConeCompErr(off.ctx(), lambda.data(), &err);
    // The two tail entries are about -1.8e-4 and 1.8e-4. Neither reaches 2.5e-4 alone, but their
    // Euclidean norm does, so the limit tells the norm apart from the largest entry.
    EXPECT_GT(err, 2.5e-4);
    EXPECT_LT(std::fabs(off.x[0] * lambda[0] + off.x[1] * lambda[1] + off.x[2] * lambda[2]), 1e-6);

    // Without cones the error must keep its earlier value, and the scaling point has to accept
    // empty arrays.
    ConeRun none({});
    err = 0.25;
    quarix::updateSOConeCompErr(none.ctx(), lambda.data(), &err);
    quarix::coneComplementarityTerm(none.ctx(), lambda.data(), c.x.data(), &err, 1.0);
    EXPECT_EQ(err, 0.25);
    quarix::SOConeScalingPoint(none.ctx());
}

TEST(ConeAlgebra, ConeMapRows) {
    ConeRun r({3});
    QxBarrierFields& b = r.t.bar();
    // The map is a list of (row, column, value) entries in no required column order. Row 0 gives 2
    // * 1.5 = 3 and row 2 gives -4 + 3 * 1.5 = 0.5. Row 1 has no entry, so its result shows
    // whether the initial 9 was cleared.
    std::vector<int32_t> col = {0, 1, 0}, row = {0, 2, 2};
    std::vector<double> val = {2.0, -1.0, 3.0}, x = {1.5, 4.0}, out(3, 9.0);
    b.cone.coneNnz = 3;
    b.cone.coneMatCol = col.data();
    b.cone.coneMatRow = row.data();
    b.cone.coneMatVal = val.data();
    quarix::coneConstraintValues(r.ctx(), x.data(), out.data());
    expectVecNear({3.0, 0.0, 0.5}, out.data(), 0.0);
    // These vectors are local and are destroyed before r, so the context must let go of them
    // first.
    b.cone.coneMatCol = b.cone.coneMatRow = nullptr;
    b.cone.coneMatVal = nullptr;
}

// Runs the same input serially and with four threads. The sizes cycle through 2 to 8, so the
// blocks do not divide into equal shares of work.
TEST(ConeAlgebra, ParallelLoopsGiveTheSerialBits) {
    std::vector<int32_t> sizes;
    for (int k = 0; k < 300; ++k) sizes.push_back(2 + k % 7);
    ConeRun r(sizes);
    std::mt19937 gen(11);
    fillInterior(gen, r.t.coneStart, r.x);
    fillInterior(gen, r.t.coneStart, r.z);
    std::vector<double> dx(r.x.size());
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (double& d : dx) d = u(gen);
    auto runAll = [&](int32_t parallel, std::vector<double>& outW, std::vector<double>& outP, double& alpha) {
        QxBarrierFields& b = r.t.bar();
        // Set directly, because 300 cones are too few for the automatic choice to go parallel.
        b.cone.coneParallel = parallel;
        b.cone.coneThreads = 4;
        quarix::SOConeScalingPoint(r.ctx());
        // Copied out at once, because the second run overwrites the same arrays.
        outW = r.w;
        outW.insert(outW.end(), r.ws.begin(), r.ws.end());
        outW.insert(outW.end(), r.wdet.begin(), r.wdet.end());
        outP.assign(r.x.size(), 0.0);
        quarix::SOConeMultiplyToP(r.ctx(), dx.data(), outP.data());
        quarix::SOConeMaxSteplength(r.ctx(), r.x.data(), dx.data(), &alpha);
    };
    std::vector<double> w1, w2, p1, p2;
    double a1 = 0, a2 = 0;
    runAll(0, w1, p1, a1);
    runAll(1, w2, p2, a2);
    // Compared without tolerance: the thread count must not change a single result. A sum gathered
    // across threads in varying order could break this, so the step length needs a combination
    // such as a minimum.
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(a1, a2);
}

TEST(ConeSetUp, ThreadChoice) {
    struct Case {
        int32_t cones, wanted, team;
        bool nested;
        int32_t parallel, threads;
    };
    // A wanted count of 0 means automatic, which goes parallel from 10000 cones on if the team has
    // more than one thread. An explicit 2 holds even for one cone and a team of 1, but a nested
    // call stays serial, and so does an explicit 1.
    const std::vector<Case> cases = {
        {10000, 0, 4, false, 1, 4}, {9999, 0, 4, false, 0, 1}, {10000, 0, 1, false, 0, 1},
        {1, 2, 1, false, 1, 2},     {1, 2, 4, true, 0, 1},     {10000, 1, 4, false, 0, 1},
    };
    for (const Case& c : cases) {
        QxBarrierFields b{};
        quarix::chooseConeThreads(b, c.cones, c.wanted, c.team, c.nested);
        EXPECT_EQ(b.cone.coneParallel, c.parallel) << c.cones << " " << c.wanted;
        EXPECT_EQ(b.cone.coneThreads, c.threads) << c.cones << " " << c.wanted;
        // BLAS stays at one thread in the parallel and the serial cases alike.
        EXPECT_EQ(b.cone.coneBlasThreads, 1);
    }
}

TEST(ConeSetUp, LargeConesChoice) {
    // Small cones: dense blocks; one long cone: expanded form.
    std::vector<int32_t> small = {3, 3, 3}, large = {3, 40};
    EXPECT_EQ(quarix::chooseLargeCones(small.data(), 3), 0);
    // A single block of 40 is enough, though the other has size 3. As a dense triangle it alone
    // would need 40 * 41 / 2 = 820 entries.
    EXPECT_EQ(quarix::chooseLargeCones(large.data(), 2), 1);
}
