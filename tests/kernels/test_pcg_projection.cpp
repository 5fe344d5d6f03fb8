// The residual projection of the projected CG: augmented solves with
// iterative refinement, the accuracy test and its requests to the barrier,
// and the preconditioned null-space operator with its dense-row correction.
#include <cmath>
#include <string>

#include "context/fatal.h"
#include "context/test_seams.h"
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
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, std::vector<double>(3, 0.0));
    const std::vector<double> r{1.0, -2.0, 3.0};
    cg.project(r);
    EXPECT_EQ(cg.z, r);
    EXPECT_EQ(P.augCalls, 0);
}

TEST(PcgProjection, RefinementRecoversTheExactProjection) {
    for (int alg : {2, 3}) {
        TestContext tc;
        DenseProblem P = twoRows();
        P.augShift = 1e-3;  // each solve is off by the regularisation
        installProblem(tc, &P, alg);
        CgCall cg(tc, P, std::vector<double>(4, 0.0));
        const std::vector<double> r{1.0, -2.0, 0.5, 3.0};
        cg.project(r);
        std::vector<double> z, lam;
        P.exactProjection(r, &z, &lam);
        EXPECT_LT(maxAbsDiff(cg.z, z), kProjTol) << alg;
        EXPECT_LT(maxAbsDiff(cg.lambdaEst, lam), kProjTol) << alg;
        EXPECT_GT(P.augCalls, 1) << alg;
        EXPECT_LE(P.augCalls, 8) << alg;
        EXPECT_EQ(tc->bar.augRefactorRequest, 0) << alg;
    }
}

TEST(PcgProjection, AnExactSolveNeedsNoRefinement) {
    TestContext tc;
    DenseProblem P = twoRows();
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    cg.project({1.0, -2.0, 0.5, 3.0});
    EXPECT_EQ(P.augCalls, 1);
}

TEST(PcgProjection, TinyRowScaleRunsAllSevenRefinementPasses) {
    TestContext tc;
    DenseProblem P = twoRows();
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    cg.rowScale[1] = 1e-16;  // its ratio counts as 1e16
    const std::vector<double> r{1.0, -2.0, 0.5, 3.0};
    cg.project(r);
    EXPECT_EQ(P.augCalls, 1 + 7);
    std::vector<double> z, lam;
    P.exactProjection(r, &z, &lam);
    EXPECT_LT(maxAbsDiff(cg.z, z), kProjTol);
    // The measure stays at 1e16 / ||z||: the barrier is asked to refactor.
    EXPECT_EQ(tc->bar.augRefactorRequest, 1);
}

TEST(PcgProjection, InaccurateProjectionAsksForRefactorAndLargerPivot) {
    struct Case {
        int algorithm;
        double pivotTol;
        int refactor, raise;
    } cases[] = {
        {2, 0.5, 1, 1},
        {2, 0.6, 1, 0},
        {3, 0.1, 0, 1},  // the active-set method has no refactor flag here
    };
    for (const Case& c : cases) {
        TestContext tc;
        DenseProblem P = twoRows();
        // The solve returns its right-hand side: A z = (-6, 0), inaccurate
        // although no row residual is positive.
        P.projectionMode = 1;
        installProblem(tc, &P, c.algorithm);
        tc->bar.augPivotTolerance = c.pivotTol;
        tc->as.slqpAugPivotTolerance = c.pivotTol;
        CgCall cg(tc, P, std::vector<double>(4, 0.0));
        cg.project({1.0, -2.0, 0.5, 3.0});
        EXPECT_EQ(P.augCalls, 8);
        EXPECT_EQ(tc->bar.augRefactorRequest, c.refactor) << c.algorithm << " " << c.pivotTol;
        EXPECT_EQ(cg.raisePivot, c.raise) << c.algorithm << " " << c.pivotTol;
    }
}

// The preconditioned operator: ns = 3 variables, one slack row B, and
// optionally one dense row D = (0, 0.5, -1.5) (the first two values of the
// problem's Jacobian) with G = L^-1 D' and the Schur solve v := v / (G'G).
struct Precond {
    // L = [[2, 0, 0], [1, 3, 0], [0.5, -1, 1]] for dstrsol (strict lower part
    // by columns, one-based).
    double lValues[3] = {1.0, 0.5, -1.0};
    double lDiag[3] = {2.0, 3.0, 1.0};
    int64_t lColPtr[4] = {1, 3, 4, 4};
    int32_t lRowInd[3] = {2, 3, 3};
    double bValues[2] = {1.0, -2.0};
    int32_t bRows[2] = {0, 0};
    int32_t bCols[2] = {0, 2};
    int32_t dRows[2] = {0, 0};
    int32_t dCols[2] = {1, 2};
    double dWork[1] = {0.0};
    double dSaved[3] = {};
    double G[3] = {0.0, 1.0 / 6.0, -4.0 / 3.0};
    double schur = 65.0 / 36.0;
    int32_t status = 0;

    void install(QX_context* ctx, bool denseRows) {
        QxPreconditionerRecord& pc = ctx->bar.precond;
        pc = QxPreconditionerRecord{};
        pc.ns = 3;
        pc.mB = 1;
        pc.nnzB = 2;
        pc.bValues = bValues;
        pc.bRows = bRows;
        pc.bCols = bCols;
        pc.lValues = lValues;
        pc.lDiag = lDiag;
        pc.lColPtr = lColPtr;
        pc.lRowInd = lRowInd;
        if (denseRows) {
            pc.mD = 1;
            pc.nnzD = 2;
            pc.dRows = dRows;
            pc.dCols = dCols;
            pc.dWork = dWork;
            pc.dSaved = dSaved;
            pc.G = G;
        }
        // Only the dense solve is called in the preconditioned mode.
        QxBarrierServiceHooks& services = quarix::installTestSeams(ctx).barServices;
        services.data = this;
        services.denseQRsolve = [](QX_context* c, double* v) -> int32_t {
            auto* self = static_cast<Precond*>(quarix::seamsOf(c).barServices.data);
            v[0] /= self->schur;
            return self->status;
        };
    }
};

// Dense reference of the preconditioned operator.
std::vector<double> referencePrecond(const Precond& pc, const std::vector<double>& dVals, bool denseRows,
                                     const std::vector<double>& r) {
    const double L[3][3] = {{2, 0, 0}, {1, 3, 0}, {0.5, -1, 1}};
    auto lower = [&](std::vector<double> b) {  // L x = b
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < i; ++j) b[i] -= L[i][j] * b[j];
            b[i] /= L[i][i];
        }
        return b;
    };
    auto upper = [&](std::vector<double> b) {  // L' x = b
        for (int i = 2; i >= 0; --i) {
            for (int j = i + 1; j < 3; ++j) b[i] -= L[j][i] * b[j];
            b[i] /= L[i][i];
        }
        return b;
    };
    // w = B' r_s + r_v with B = (1, 0, -2)
    std::vector<double> w{r[0] + r[3], r[1], r[2] - 2.0 * r[3]};
    std::vector<double> t = lower(w);
    std::vector<double> zv = upper(t);
    if (denseRows) {
        const double v = (dVals[0] * zv[1] + dVals[1] * zv[2]) / pc.schur;
        for (int i = 0; i < 3; ++i) t[i] -= pc.G[i] * v;
        zv = upper(t);
    }
    return {zv[0], zv[1], zv[2], zv[0] - 2.0 * zv[2]};
}

class PreconditionedProjection : public ::testing::TestWithParam<bool> {};

TEST_P(PreconditionedProjection, MatchesTheDenseOperator) {
    const bool denseRows = GetParam();
    TestContext tc;
    tc->opt.cg_precond = 1;
    tc->inUse.algorithm = 2;
    // n = 4: three variables and the slack of B; one Jacobian row whose
    // first two values are the dense row's.
    DenseProblem P(4, 1, std::vector<double>(16, 0.0), {0.5, -1.5, 0.0, 1.0});
    Precond pc;
    pc.install(tc, denseRows);
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    const std::vector<double> r{1.0, -2.0, 0.5, 3.0};
    cg.project(r);
    EXPECT_LT(maxAbsDiff(cg.z, referencePrecond(pc, {P.vals[0], P.vals[1]}, denseRows, r)), kProjTol);
    if (denseRows) {
        EXPECT_NEAR(P.vals[0] * cg.z[1] + P.vals[1] * cg.z[2], 0.0, kProjTol) << "the dense row holds";
    }
    tc->bar.precond = QxPreconditionerRecord{};
}

INSTANTIATE_TEST_SUITE_P(DenseRows, PreconditionedProjection, ::testing::Values(false, true));

TEST(PcgProjection, FailedDenseSolveOfThePreconditionerIsAnInternalError) {
    TestContext tc;
    tc->opt.cg_precond = 1;
    tc->inUse.algorithm = 2;
    DenseProblem P(4, 1, std::vector<double>(16, 0.0), {0.5, -1.5, 0.0, 1.0});
    Precond pc;
    pc.install(tc, true);
    pc.status = -3;
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    int code = 0;
    try {
        cg.project({1.0, -2.0, 0.5, 3.0});
    } catch (const QxFatal& f) {
        code = f.code;
    }
    EXPECT_EQ(code, QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(tc->returnCode, QX_RC_INTERNAL_ERROR);
    EXPECT_NE(tc.out.find("***** Dense QR solve returned error -3\n"), std::string::npos);
    tc->bar.precond = QxPreconditionerRecord{};
}

TEST(PcgProjection, MissingServiceIsAnInternalError) {
    TestContext tc;
    DenseProblem P = twoRows();
    tc->inUse.algorithm = 2;  // no hooks installed
    CgCall cg(tc, P, std::vector<double>(4, 0.0));
    EXPECT_THROW(cg.project({1.0, -2.0, 0.5, 3.0}), QxFatal);
    EXPECT_EQ(tc->returnCode, QX_RC_INTERNAL_ERROR);
}

}  // namespace
