// Cone blocks of the primal-dual KKT matrix (dense and expanded) against a
// dense solve of the full system whose cone entries carry the curvature
// P(w^-1), and the inertia that the direct step expects of them.
#include <random>

#include "bar_kkt_system_fixture.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_direct_step.h"

using namespace quarix;
using bartest::Dense;
using bartest::FormShape;
using bartest::KktSystemTest;
using bartest::relErr;

namespace {

// Dense P(u) by the formula P(u) v = 2 (u.v) u - det(u) R v.
Dense quadRep(const double* u, int32_t n) {
    double det = u[0] * u[0];
    for (int32_t j = 1; j < n; ++j) det -= u[j] * u[j];
    Dense p(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    // R is diag(1, -1, ..., -1), so det is subtracted from the head's diagonal entry and added to
    // the tail's. For u = (2, 1), det is 3 and the result is [5 4; 4 5].
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) p[i][j] = 2.0 * u[i] * u[j] - (i == j ? (i == 0 ? det : -det) : 0.0);
    return p;
}

// The vectors here own the storage that the cone pointers in ctx->bar.cone refer to. They must
// keep their size from the moment the pointers are set until TearDown or the next makeWithCones.
class ConeKktTest : public KktSystemTest {
public:
    // Offsets with one entry more than there are cones: sizes {3, 5} give {0, 3, 8}, and the last
    // entry is the total cone dimension.
    std::vector<int32_t> coneStart, coneSize;
    std::vector<double> coneXs, coneW, coneWDet, coneWSqrt, identity;

    // The form of f (no fixed variables, no bounds) with cones of the given
    // sizes behind the inequality rows: cone map rows of random
    // coefficients, cone entries with Jacobian -1, interior blocks.
    void makeWithCones(const FormShape& f, const std::vector<int32_t>& sizes, int32_t large) {
        make(f);
        QxBarrierFields& b = ctx->bar;
        std::mt19937 rng(f.seed + 99);
        std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.2, 1.0);
        coneStart.assign(1, 0);
        for (int32_t s : sizes) coneStart.push_back(coneStart.back() + s);
        coneSize = sizes;
        const int32_t K = static_cast<int32_t>(sizes.size()), G = coneStart.back();
        // Read before the counts grow below: oldRows is the first cone row, and the cone entries
        // of x begin at nv + nIneq.
        const int32_t nv = b.form.nVars, oldRows = b.form.nRows;
        // Jacobian: problem rows, the cone map, the inequality slacks, the
        // cone entries.
        const size_t slack0 = jacVal.size() - static_cast<size_t>(b.form.nIneq);
        // The last nIneq entries are the inequality slacks. They are split off here so that the
        // cone map can go in ahead of them.
        std::vector<int32_t> r(jacRow.begin(), jacRow.begin() + slack0), c(jacCol.begin(), jacCol.begin() + slack0);
        std::vector<double> v(jacVal.begin(), jacVal.begin() + slack0);
        // Row g touches columns g and g + 1 modulo nv, so with six variables row 8 uses columns 2
        // and 3. The first coefficient is at least 1.2 and the second at most 1 in size.
        for (int32_t g = 0; g < G; ++g) {
            r.push_back(oldRows + g), c.push_back(g % nv), v.push_back(1.0 + pos(rng));
            r.push_back(oldRows + g), c.push_back((g + 1) % nv), v.push_back(u(rng));
        }
        for (size_t e = slack0; e < jacVal.size(); ++e) {
            r.push_back(jacRow[e]), c.push_back(jacCol[e]), v.push_back(jacVal[e]);
        }
        for (int32_t g = 0; g < G; ++g) r.push_back(oldRows + g), c.push_back(nv + b.form.nIneq + g), v.push_back(-1.0);
        jacRow = r, jacCol = c, jacVal = v;
        b.cone.coneCount = K;
        b.cone.coneDim = G;
        // Each cone entry brings one row and one primal variable, so all three counts grow by G.
        b.form.nCons += G;
        b.form.nRows += G;
        b.form.nPrimal += G;
        x.resize(static_cast<size_t>(b.form.nPrimal), 0.0);
        lambda.resize(static_cast<size_t>(b.form.nRows), 0.0);
        // Each head exceeds the norm of its tail by at least 0.2, which keeps both blocks strictly
        // inside the cone with a positive determinant. A tail (0.6, -0.8) has norm 1 and gets a
        // head between 1.2 and 2.
        for (int32_t k = 0; k < K; ++k) {
            double tx = 0.0, tl = 0.0;
            for (int32_t j = coneStart[k] + 1; j < coneStart[k + 1]; ++j) {
                x[nv + b.form.nIneq + j] = u(rng), tx += x[nv + b.form.nIneq + j] * x[nv + b.form.nIneq + j];
                lambda[oldRows + j] = u(rng), tl += lambda[oldRows + j] * lambda[oldRows + j];
            }
            x[nv + b.form.nIneq + coneStart[k]] = std::sqrt(tx) + pos(rng);
            lambda[oldRows + coneStart[k]] = std::sqrt(tl) + pos(rng);
        }
        coneXs.assign(G, 0.0), coneW.assign(G, 0.0), coneWSqrt.assign(G, 0.0), identity.assign(G, 0.0);
        coneWDet.assign(K, 0.0);
        // The identity element of a cone is (1, 0, ..., 0), so only the head positions are set.
        for (int32_t k = 0; k < K; ++k) identity[coneStart[k]] = 1.0;
        // The resizes above may have moved the storage of x and lambda, so the cone pointers are
        // taken from b.it only after this call.
        attach();
        b.cone.coneStart = coneStart.data();
        b.cone.coneSize = coneSize.data();
        b.cone.coneX = b.it.x + nv + b.form.nIneq;
        b.cone.coneLambda = b.it.lambda + oldRows;
        b.cone.coneXSqrt = coneXs.data();
        b.cone.coneW = coneW.data();
        b.cone.coneWDet = coneWDet.data();
        b.cone.coneWSqrt = coneWSqrt.data();
        b.cone.coneIdentity = identity.data();
        b.cone.largeCones = large;
        // Needs the cone pointers and the interior blocks set above; fullWithCones later reads w
        // and its determinant.
        SOConeScalingPoint(ctx);
        initConeWorkspace(ctx);
    }
    void TearDown() override {
        QxBarrierFields& b = ctx->bar;
        // These pointers borrow the fixture's vectors, so they are detached, and the counts
        // cleared, before the base class tears down the context.
        b.cone.coneStart = b.cone.coneSize = nullptr;
        b.cone.coneX = b.cone.coneLambda = b.cone.coneXSqrt = b.cone.coneW = b.cone.coneWDet = b.cone.coneWSqrt = b.cone.coneIdentity = nullptr;
        b.cone.coneCount = b.cone.coneDim = 0;
        KktSystemTest::TearDown();
    }
    // The full system with the cone entries' curvature P(w^-1).
    Dense fullWithCones() {
        const QxBarrierFields& b = ctx->bar;
        Dense k = fullSystem(false, rowRegs(0.0, 0.0, false));
        const int32_t p0 = b.form.nVars + b.form.nIneq;
        for (int32_t q = 0; q < b.cone.coneCount; ++q) {
            const int32_t s = coneStart[q], n = coneStart[q + 1] - s;
            std::vector<double> inv(n);
            // The inverse is w with its tail negated, divided by det(w). For w = (2, 1), det is 3
            // and the inverse is (2/3, -1/3).
            const double det = coneWDet[q];
            inv[0] = coneW[s] / det;
            for (int32_t j = 1; j < n; ++j) inv[j] = -coneW[s + j] / det;
            const Dense p = quadRep(inv.data(), n);
            // Overwrites the cone's whole diagonal block, including the coupling of head and tail;
            // entries between different cones stay as they were.
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) k[p0 + s + i][p0 + s + j] = p[i][j];
        }
        return k;
    }
};

struct ConeCase {
    std::vector<int32_t> sizes;
    int32_t large;
};
// Covers equal and unequal sizes, one cone and several, with both the dense (0) and the expanded
// (1) blocks.
const ConeCase kCases[] = {{{3, 3, 3}, 0}, {{4}, 1}, {{3, 5}, 1}, {{2, 3}, 0}};
const FormShape kShape = {6, 2, 3, 0, 0, 17u};

TEST_F(ConeKktTest, CondensedSolvesEqualTheDenseFullSystem) {
    for (const ConeCase& cc : kCases)
        for (int32_t form : {1, 2})
            for (int32_t code : {kBackendMA27, kBackendMA57, kBackendPardiso}) {
                SCOPED_TRACE(testing::Message() << "cones " << cc.sizes.size() << " large " << cc.large << " form "
                                                << form << " code " << code);
                makeWithCones(kShape, cc.sizes, cc.large);
                ASSERT_EQ(buildKkt(form, code), 0) << out;
                const std::vector<double> rhs = randomRhs(29);
                const Solution s = kktSolve(rhs, 0);
                ASSERT_EQ(s.rc, 0) << out;
                const std::vector<double> ref = bartest::denseSolve(fullWithCones(), rhs);
                const QxBarrierFields& b = ctx->bar;
                std::vector<double> refX(ref.begin(), ref.begin() + b.form.nPrimal);
                std::vector<double> refL(ref.begin() + b.form.nPrimal, ref.end());
                // The dense system yields the multipliers with the opposite sign to kktSolve, so
                // they are flipped before the comparison.
                for (double& v : refL) v = -v;
                EXPECT_LT(relErr(s.xOut, refX), 1e-9);
                EXPECT_LT(relErr(s.lamOut, refL), 1e-9);
                freeKKTStructure(ctx);
            }
}

// A convex form: every constraint row gives one negative eigenvalue, and an
// expanded cone one more (its row v); the direct step expects exactly that.
TEST_F(ConeKktTest, InertiaOfTheConeBlocks) {
    for (const ConeCase& cc : kCases) {
        SCOPED_TRACE(testing::Message() << "cones " << cc.sizes.size() << " large " << cc.large);
        makeWithCones(kShape, cc.sizes, cc.large);
        ASSERT_EQ(buildKkt(1, kBackendMA57), 0) << out;
        const int32_t K = static_cast<int32_t>(cc.sizes.size());
        // Slacks and cone entries add nothing to the dimension, since only nVars and nRows enter
        // it. An expanded cone adds two: sizes {3, 5} with large set add 4, of which 2 count as
        // negative eigenvalues below.
        EXPECT_EQ(ctx->bar.lsys.kkt.dim, ctx->bar.form.nVars + ctx->bar.form.nRows + (cc.large ? 2 * K : 0));
        EXPECT_EQ(ctx->bar.lsys.kkt.negEig, ctx->bar.form.nRows + (cc.large ? K : 0));
        EXPECT_EQ(expectedNegatives(ctx), ctx->bar.lsys.kkt.negEig);
        freeKKTStructure(ctx);
    }
}

}  // namespace
