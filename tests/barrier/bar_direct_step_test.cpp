// The direct step at a fixed iterate: the accepted direction solves the
// Newton system of the barrier problem (against a dense solve), the
// inertia-correction sequence with its shifts, growth and rejections, the
// acceptance test and the debug file's texts.
#include <cmath>
#include <regex>

#include "bar_direct_step_fixture.h"

using namespace quarix;
using bartest::DirectStepTest;
using bartest::FormShape;
using bartest::relErr;

namespace {

const FormShape kEqualityQp = {4, 2, 0, 0, 0, 37u};
const FormShape kBounded = {5, 0, 2, 0, 3, 23u};

double residualRatio(const bartest::Dense& k, const std::vector<double>& z, const std::vector<double>& rhs) {
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < k.size(); ++i) {
        double r = -rhs[i];
        for (size_t j = 0; j < k.size(); ++j) r += k[i][j] * z[j];
        num += r * r;
        den += rhs[i] * rhs[i];
    }
    return std::sqrt(num / std::max(den, 1e-300));
}

}  // namespace

TEST_F(DirectStepTest, AcceptedStepSolvesTheNewtonSystem) {
    struct Case {
        FormShape shape;
        int32_t form;
    };
    const Case cases[] = {{kEqualityQp, 0}, {kEqualityQp, 1}, {kBounded, 1}, {kBounded, 2}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << cs.shape.seed << " form " << cs.form);
        setUpStep(cs.shape, cs.form);
        ASSERT_EQ(step(), 0) << out;
        const QxBarrierFields& b = ctx->bar;
        ASSERT_EQ(b.loop.stepAccepted, 1);
        EXPECT_EQ(b.direct.inertiaOk, 1);
        EXPECT_EQ(b.lsys.kkt.pertH, 0.0);  // a convex form needs no shift
        EXPECT_EQ(b.ls.correctorCount, 0);

        // Fraction to the boundary of the unscaled direction, worked out
        // from the dense solve.
        std::vector<double> dx, dl;
        const bartest::Dense k = newtonMatrix();
        const std::vector<double> rhs = newtonRhs(false);
        denseDirection(k, rhs, &dx, &dl);
        double aP = 1.0, aD = 1.0;
        for (int32_t s = 0; s < b.form.nSlacks; ++s) {
            const int32_t row = s < b.form.nIneq ? b.form.nEq + s : firstBoundRow() + (s - b.form.nIneq);
            const double ds = dx[static_cast<size_t>(b.form.nVars + s)], dls = dl[static_cast<size_t>(row)];
            if (ds < 0.0) aP = std::min(aP, -0.995 / ds);
            if (dls < 0.0) aD = std::min(aD, -0.995 * lambda[static_cast<size_t>(row)] / dls);
        }
        EXPECT_NEAR(b.direct.alphaP, aP, 1e-10);
        EXPECT_NEAR(b.direct.alphaD, aD, 1e-10);
        EXPECT_DOUBLE_EQ(b.direct.alphaMin, std::min(aP, aD));

        // The step handed on is the direction times its step lengths.
        std::vector<double> z(d.size() + dLambda.size());
        for (size_t j = 0; j < d.size(); ++j) z[j] = d[j] / b.direct.alphaP;
        for (size_t i = 0; i < dLambda.size(); ++i) z[d.size() + i] = -dLambda[i] / b.direct.alphaD;
        EXPECT_LT(residualRatio(k, z, rhs), 1e-10);
        std::vector<double> unscaled(d);
        for (double& v : unscaled) v /= b.direct.alphaP;
        EXPECT_LT(relErr(unscaled, dx), 1e-9);
        freeKKTStructure(ctx);
    }
}

// The shifts of an indefinite Hessian (every diagonal -10): a try succeeds
// once the shift exceeds 10.
TEST_F(DirectStepTest, InertiaCorrectionShiftsGrowUntilTheInertiaIsRight) {
    setUpStep(kEqualityQp, 1);
    diagonalHessian(-10.0);
    openDebug();
    QxBarrierFields& b = ctx->bar;

    // First step: tries 0, 1e-4, 1e-2, 1 (growth 100 from no previous
    // shift), all wrong: rejected.
    ASSERT_EQ(step(), 0) << out;
    EXPECT_EQ(b.loop.stepAccepted, 0);
    EXPECT_NEAR(b.lsys.kkt.pertH, 1.0, 1e-12);
    EXPECT_NEAR(b.direct.pertHPrev, 1.0, 1e-12);
    EXPECT_EQ(b.direct.inertiaOk, 0);
    EXPECT_EQ(b.direct.extraFactorizations, 3);
    EXPECT_NE(debugText(kDebugDirectFile).find("     1 \t\t\t\t\t\t\t\t\t\t       | \t\t\t\t\t REJ_INERT\n"),
              std::string::npos);

    // Second step: 0, 0.4 (0.4 of the previous shift), 3.2, 25.6 (growth 8).
    ASSERT_EQ(step(), 0) << out;
    EXPECT_EQ(b.loop.stepAccepted, 1);
    EXPECT_NEAR(b.lsys.kkt.pertH, 25.6, 1e-12);
    EXPECT_EQ(b.direct.inertiaOk, 1);
    EXPECT_EQ(b.direct.extraFactorizations, 6);
    std::vector<double> dx, dl;
    denseDirection(newtonMatrix(), newtonRhs(false), &dx, &dl);
    EXPECT_LT(relErr(d, dx), 1e-9);  // no slacks: a full step

    // Third step near feasibility: the first shift is capped by the
    // infeasibility (1e-6), then grows by 8: 8e-6, 6.4e-5; rejected.
    b.it.feasError = 1e-6;
    ASSERT_EQ(step(), 0) << out;
    EXPECT_EQ(b.loop.stepAccepted, 0);
    EXPECT_NEAR(b.lsys.kkt.pertH, 6.4e-5, 1e-17);
    EXPECT_EQ(b.direct.extraFactorizations, 9);
}

TEST_F(DirectStepTest, TryLimitAndContinuationCases) {
    struct Case {
        const char* name;
        int32_t maxRefactor;
        double pertHPrev;
        int32_t refine, lp, qp, convex;
        int32_t accepted, extra, warned;
        double pertH;
    };
    const Case cases[] = {
        {"no refactorisation", 0, 0.0, 0, 0, 0, 0, 0, 0, 0, 0.0},
        {"huge previous shift", -1, 2e6, 0, 0, 0, 0, 0, 0, 0, 0.0},
        {"huge shift during refinement", -1, 2e6, 1, 0, 0, 0, 1, 1, 0, 8e5},
        {"LP goes on", 0, 0.0, 0, 1, 0, 0, 1, 0, 0, 0.0},
        {"convex QP at the first iteration goes on", 0, 0.0, 0, 0, 1, 1, 1, 0, 1, 0.0},
        {"convex model is warned and rejected", 0, 0.0, 0, 0, 0, 1, 0, 0, 1, 0.0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        setUpStep(kEqualityQp, 1);
        diagonalHessian(-10.0);
        openDebug();
        QxBarrierFields& b = ctx->bar;
        ctx->opt.bar_maxrefactor = cs.maxRefactor;
        b.direct.pertHPrev = cs.pertHPrev;
        b.loop.refineCount = cs.refine;
        ctx->pre.linearProgram = cs.lp;
        ctx->pre.quadraticProgram = cs.qp;
        ctx->pre.convexModel = cs.convex;
        ASSERT_EQ(step(), 0) << out;
        EXPECT_EQ(b.loop.stepAccepted, cs.accepted);
        EXPECT_EQ(b.direct.extraFactorizations, cs.extra);
        EXPECT_NEAR(b.lsys.kkt.pertH, cs.pertH, 1e-9);
        EXPECT_EQ(b.direct.convexInertiaWarned, cs.warned);
        EXPECT_EQ(debugText(0).find("WARNING: Model marked as CONVEX has wrong inertia!\n") != std::string::npos,
                  cs.warned == 1);
        EXPECT_EQ(debugText(kDebugDirectFile).find("REJ_INERT") != std::string::npos, cs.accepted == 0);
        freeKKTStructure(ctx);
        closeBarrierDebugSet(ctx);
        b.direct.extraFactorizations = 0;
        b.direct.convexInertiaWarned = 0;
        ctx->pre.linearProgram = ctx->pre.quadraticProgram = ctx->pre.convexModel = 0;
    }
}

TEST_F(DirectStepTest, DebugHeaderAndRowOfAFullStep) {
    setUpStep(kEqualityQp, 1);
    openDebug();
    ASSERT_EQ(step(), 0) << out;
    const std::string text = debugText(kDebugDirectFile);
    const std::string dashes(72, '-');
    const std::string header =
        "Quarix 13.2.0 (Barrier Algorithm)\nDirect Step information\n\n"
        "  Iter     mu      muDYN     cutAS_P   cutAS_D   ||dAS||  ||dlAS||"
        "  ||dCC||  ||dlCC||  |    ||d||    ||dl||    alpha_P   alpha_D   Result"
        "    pertH   regKKT\n" + dashes + dashes + "------------\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    const std::string row = text.substr(header.size());
    EXPECT_TRUE(std::regex_match(row, std::regex("     1 \t{10}       \\|( [ 0-9.e+-]{9}){4} TRY_FULL "
                                                 "( [ 0-9.e+-]{8}){2}\n")))
        << row;
    // A later iteration writes no header.
    ctx->numIters = 1;
    ASSERT_EQ(step(), 0);
    EXPECT_EQ(debugText(kDebugDirectFile).find("Quarix", header.size()), std::string::npos);
}

// A multiplier close to 0 cuts the dual step below 0.01: proposed with a
// fixed refactorisation limit, rejected under the automatic limit once the
// Hessian needed a shift above 1e-6.
TEST_F(DirectStepTest, ShortStepsAfterAShiftAreRejected) {
    struct Case {
        int32_t maxRefactor;
        double diag;
        int32_t accepted;
        const char* text;
    };
    const Case cases[] = {{-1, -10.0, 0, "REJ_CUT_L"}, {3, -10.0, 1, "TRY_CUT_L"}, {-1, 4.0, 1, "TRY_CUT_L"}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text);
        setUpStep(kBounded, 1);
        diagonalHessian(cs.diag);
        QxBarrierFields& b = ctx->bar;
        // Every dual step that decreases runs into a multiplier of 1e-5.
        for (int32_t s = 0; s < b.form.nSlacks; ++s) lambda[static_cast<size_t>(s < b.form.nIneq ? b.form.nEq + s : firstBoundRow() + s - b.form.nIneq)] = 1e-5;
        gradPhi.assign(gradPhi.size(), 1.0);
        b.direct.pertHPrev = cs.diag < 0 ? 1.0 : 0.0;
        b.direct.inertiaOk = 0;
        ctx->opt.bar_maxrefactor = cs.maxRefactor;
        openDebug();
        ASSERT_EQ(step(), 0) << out;
        ASSERT_LT(b.direct.alphaD, 0.01);
        ASSERT_LT(b.direct.alphaD, b.direct.alphaP);
        EXPECT_EQ(b.loop.stepAccepted, cs.accepted);
        EXPECT_NE(debugText(kDebugDirectFile).find(cs.text), std::string::npos) << debugText(kDebugDirectFile);
        freeKKTStructure(ctx);
        closeBarrierDebugSet(ctx);
    }
}
