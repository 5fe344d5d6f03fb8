// The residual projection of the projected CG: augmented solves with
// iterative refinement, the accuracy test and the requests it returns, the
// preconditioned road, and a missing operator.
#include <cmath>

#include "context/fatal.h"
#include "test_pcg_support.h"

using namespace quarix;
using namespace qxtest;

namespace {

constexpr double kProjTol = 1e-12;

// Two rows in four variables.
DenseProblem twoRows() {
    std::vector<double> h(16, 0.0);
    for (int i = 0; i < 4; ++i) at(h, 4, i, i) = 1.0;
    return DenseProblem(4, 2, h, {1.0, 0.0, 2.0, 1.0, 0.0, 1.0, -1.0, 0.5});
}

TEST(PcgProjection, WithoutRowsTheProjectionIsTheIdentity) {
    TestContext tc;
    DenseProblem P(3, 0, std::vector<double>(9, 0.0), {});
    CgCall cg(tc, P, std::vector<double>(3, 0.0));
    const std::vector<double> r{1.0, -2.0, 3.0};
    cg.project(r);
    EXPECT_EQ(cg.z, r);
    EXPECT_EQ(P.augCalls, 0);
}

TEST(PcgProjection, RefinementRecoversTheExactProjection) {
    for (int base : {0, 1}) {
        TestContext tc;
        DenseProblem P = twoRows();
        P.augShift = 1e-3;  // each solve is off by the regularisation
        CgCall cg(tc, P, std::vector<double>(4, 0.0), base);
        const std::vector<double> r{1.0, -2.0, 0.5, 3.0};
        cg.project(r);
        std::vector<double> z, lam;
        P.exactProjection(r, &z, &lam);
        EXPECT_LT(maxAbsDiff(cg.z, z), kProjTol) << base;
        EXPECT_LT(maxAbsDiff(cg.lambdaEst, lam), kProjTol) << base;
        EXPECT_GT(P.augCalls, 1) << base;
        EXPECT_LE(P.augCalls, 8) << base;
        EXPECT_EQ(cg.res.refactorRequest, 0) << base;
    }
}

TEST(PcgProjection, AnExactSolveNeedsNoRefinement) {
    TestContext tc;
    DenseProblem P = twoRows();
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    cg.project({1.0, -2.0, 0.5, 3.0});
    EXPECT_EQ(P.augCalls, 1);
}

TEST(PcgProjection, TinyRowScaleRunsAllSevenRefinementPasses) {
    TestContext tc;
    DenseProblem P = twoRows();
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    cg.rowScale[1] = 1e-16;  // its ratio counts as 1e16
    const std::vector<double> r{1.0, -2.0, 0.5, 3.0};
    cg.project(r);
    EXPECT_EQ(P.augCalls, 1 + 7);
    std::vector<double> z, lam;
    P.exactProjection(r, &z, &lam);
    EXPECT_LT(maxAbsDiff(cg.z, z), kProjTol);
    // The measure stays at 1e16 / ||z||: the caller is asked to refactor.
    EXPECT_EQ(cg.res.refactorRequest, 1);
}

TEST(PcgProjection, InaccurateProjectionAsksForRefactorAndLargerPivot) {
    for (int canRaise : {1, 0}) {
        TestContext tc;
        DenseProblem P = twoRows();
        // The solve returns its right-hand side: A z = (-6, 0), inaccurate
        // although no row residual is positive.
        P.projectionMode = 1;
        CgCall cg(tc, P, std::vector<double>(4, 0.0));
        cg.set.canRaisePivot = canRaise;
        cg.project({1.0, -2.0, 0.5, 3.0});
        EXPECT_EQ(P.augCalls, 8);
        EXPECT_EQ(cg.res.refactorRequest, 1) << canRaise;
        EXPECT_EQ(cg.res.raisePivot, canRaise) << canRaise;
    }
}

// In the preconditioned mode the caller's operator replaces the augmented
// solves, even without rows, and A z is still formed.
TEST(PcgProjection, PreconditionedRoadUsesTheCallersOperator) {
    TestContext tc;
    DenseProblem P = twoRows();
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    cg.ops.precondProject = [](QX_context*, void* data, const double* r, double* z, double* work) {
        const DenseProblem* p = static_cast<const DenseProblem*>(data);
        std::vector<double> zz, lam;
        p->exactProjection(std::vector<double>(r, r + p->n), &zz, &lam);
        std::copy(zz.begin(), zz.end(), z);
        work[0] = 42.0;  // work is the caller's to use
    };
    const std::vector<double> r{1.0, -2.0, 0.5, 3.0};
    cg.project(r);
    std::vector<double> z, lam;
    P.exactProjection(r, &z, &lam);
    EXPECT_LT(maxAbsDiff(cg.z, z), kProjTol);
    EXPECT_EQ(P.augCalls, 0);
    EXPECT_EQ(cg.w2[0], 42.0);
    for (int i = 0; i < P.m; ++i) EXPECT_NEAR(cg.az[i], 0.0, kProjTol);

    DenseProblem none(3, 0, std::vector<double>(9, 0.0), {});
    CgCall free(tc, none, std::vector<double>(3, 0.0));
    free.ops.precondProject = [](QX_context*, void*, const double* r, double* z, double*) {
        for (int i = 0; i < 3; ++i) z[i] = 2.0 * r[i];
    };
    free.project({1.0, -2.0, 3.0});
    EXPECT_EQ(free.z, (std::vector<double>{2.0, -4.0, 6.0}));
}

TEST(PcgProjection, MissingAugmentedSolveIsAnInternalError) {
    TestContext tc;
    DenseProblem P = twoRows();
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    cg.ops.augSolve = nullptr;
    EXPECT_THROW(cg.project({1.0, -2.0, 0.5, 3.0}), QxFatal);
    EXPECT_EQ(tc->returnCode, QX_RC_INTERNAL_ERROR);
}

}  // namespace
