// The preconditioned null-space operator of the tangential CG on a small
// hand-made factor: against a dense reference with and without the dense-row
// correction, and a dense solve of the Schur complement that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "barrier/bar_precond.h"
#include "context/context.h"
#include "context/fatal.h"
#include "kernels/kernels.h"

namespace {

constexpr double kProjTol = 1e-12;

double maxAbsDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// The preconditioned operator: ns = 3 variables, one slack row B, and
// optionally one dense row D = (0, 0.5, -1.5) (the first two values of the
// Jacobian, which stand in while the point's own D values are absent) with
// G = L^-1 D' and the 1 x 1 Schur complement S = G'G, QR-factored as the
// preconditioner's factorisation leaves it.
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
    double sFactor[1] = {65.0 / 36.0}, sQ[1] = {}, sTau[1] = {}, sWork[64] = {};
    int32_t sPivots[1] = {}, sInvperm[1] = {};

    void install(QX_context* ctx, bool denseRows) {
        QxPreconditionerRecord& pc = ctx->bar.pc.precond;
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
        QxBarrierFields& b = ctx->bar;
        int rank = 0;
        ASSERT_EQ(quarix::qrFactorJacobian(ctx, 1, 1, sFactor, sQ, 1, 1e-14, sPivots, sInvperm, sTau, &rank, sWork, 64),
                  0);
        b.pc.pcSchur = sFactor;
        b.pc.pcSchurQ = sQ;
        b.pc.pcSchurInvperm = sInvperm;
        b.pc.pcSchurRank = rank;
        b.pc.precondOn = 1;
        b.pc.precondFactored = 1;
    }
    static void release(QX_context* ctx) {
        QxBarrierFields& b = ctx->bar;
        b.pc.precond = QxPreconditionerRecord{};
        b.pc.pcSchur = b.pc.pcSchurQ = nullptr;
        b.pc.pcSchurInvperm = nullptr;
        b.pc.precondOn = b.pc.precondFactored = 0;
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

// A context holding the hand-made preconditioner and the Jacobian values
// (0.5, -1.5, 1.0) of one row over the three variables and the slack.
struct PrecondContext {
    QX_context* ctx = QXL_new();
    std::string out;
    std::vector<double> jacVal{0.5, -1.5, 1.0};
    Precond pc;

    explicit PrecondContext(bool denseRows) {
        ctx->putsCallback = [](const char* s, void* u) {
            *static_cast<std::string*>(u) += s;
            return 0;
        };
        ctx->putsUserPtr = &out;
        ctx->opt.outlev = 1;
        ctx->bar.it.jacVal = jacVal.data();
        pc.install(ctx, denseRows);
    }
    ~PrecondContext() {
        Precond::release(ctx);
        ctx->bar.it.jacVal = nullptr;
        QXL_free(&ctx);
    }
    std::vector<double> project(const std::vector<double>& r) {
        std::vector<double> z(4), w2(3);
        quarix::applyPrecondProjection(ctx, r.data(), z.data(), w2.data());
        return z;
    }
};

class PreconditionedProjection : public ::testing::TestWithParam<bool> {};

TEST_P(PreconditionedProjection, MatchesTheDenseOperator) {
    const bool denseRows = GetParam();
    PrecondContext pcx(denseRows);
    const std::vector<double> r{1.0, -2.0, 0.5, 3.0};
    const std::vector<double> z = pcx.project(r);
    const std::vector<double>& a = pcx.jacVal;
    EXPECT_LT(maxAbsDiff(z, referencePrecond(pcx.pc, {a[0], a[1]}, denseRows, r)), kProjTol);
    if (denseRows) {
        EXPECT_NEAR(a[0] * z[1] + a[1] * z[2], 0.0, kProjTol) << "the dense row holds";
    }
}

INSTANTIATE_TEST_SUITE_P(DenseRows, PreconditionedProjection, ::testing::Values(false, true));

TEST(PreconditionedProjectionFault, FailedDenseSolveIsAnInternalError) {
    PrecondContext pcx(true);
    pcx.ctx->bar.pc.precondFactored = 0;  // the Schur solve has no factors
    int code = 0;
    try {
        pcx.project({1.0, -2.0, 0.5, 3.0});
    } catch (const quarix::QxFatal& f) {
        code = f.code;
    }
    EXPECT_EQ(code, QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(pcx.ctx->returnCode, QX_RC_INTERNAL_ERROR);
    EXPECT_NE(pcx.out.find("***** Dense QR solve returned error -1\n"), std::string::npos);
}

}  // namespace
