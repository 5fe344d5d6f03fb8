// The nested QP solve: a small QP through a real child, the settings and
// model the child gets, and its callbacks' products and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "activeset/as_nested_qp.h"
#include "api/api_test_util.h"
#include "context/context.h"
#include "context/timers.h"
#include "params/option_values.h"
#include "quarix.h"

namespace {

using quarix::AsQpData;
using quarix::AsQpProblem;

// min (x0^2 + x1^2)/2 subject to x0 + x1 >= 3, x free (bounds of 1e30):
// x = (1.5, 1.5); the child's multiplier of the row is -1.5.
struct SmallQp {
    double xLo[2] = {-1e30, -1e30};
    double xUp[2] = {1e30, 1e30};
    double cLo[1] = {3.0};
    double cUp[1] = {1e30};
    int32_t aRows[2] = {0, 0};
    int32_t aVars[2] = {0, 1};
    double aValues[2] = {1.0, 1.0};
    double g[2] = {0.0, 0.0};
    int32_t hRows[2] = {0, 1};
    int32_t hCols[2] = {0, 1};
    double hValues[2] = {1.0, 1.0};
    AsQpProblem problem() {
        return AsQpProblem{2, 1, xLo, xUp, cLo, cUp, 2, aRows, aVars, aValues, g, 2, hRows, hCols, hValues};
    }
};

struct Parent : qxtest::ApiContext {
    Parent() {
        qc->inUse.hessopt = quarix::kHessExact;
        qc->inUse.act_qpalg = quarix::kAlgDirect;
        qc->as.work.n = 2;
        // The parent's solve is running: its clocks have started.
        quarix::cpuTimerStart(qc->timers, quarix::QX_CPU_SOLVE);
        quarix::timerStart(qc->timers, quarix::QX_WALL_SOLVE);
    }
};

TEST(NestedQp, SolvesAndHandsBackNegatedMultipliersAndBasicStatuses) {
    Parent p;
    SmallQp qp;
    double x[2] = {0.0, 0.0}, lambda[3] = {0.0, 0.0, 0.0}, obj = 0.0;
    int32_t status[3] = {-1, -1, -1}, its = 0;
    ASSERT_EQ(quarix::slqpQpSolve(p.qc, qp.problem(), x, lambda, status, &its, &obj), 0) << p.out;
    EXPECT_NEAR(x[0], 1.5, 1e-6);
    EXPECT_NEAR(x[1], 1.5, 1e-6);
    EXPECT_NEAR(obj, 2.25, 1e-6);
    EXPECT_NEAR(lambda[0], 1.5, 1e-5);
    EXPECT_NEAR(lambda[1], 0.0, 1e-6);
    EXPECT_NEAR(lambda[2], 0.0, 1e-6);
    for (int32_t s : status) EXPECT_EQ(s, 3);
    EXPECT_GT(its, 0);
    EXPECT_TRUE(p.out.empty()) << p.out;  // the child is silent
}

TEST(NestedQp, ChildSettingsFollowTheParent) {
    for (const int hessopt : {quarix::kHessExact, quarix::kHessLbfgs}) {
        Parent p;
        qxtest::ApiContext child;
        p.qc->inUse.hessopt = hessopt;
        p.qc->inUse.act_qpalg = quarix::kAlgActive;
        p.qc->opt.maxtimecpu = 100.0;
        quarix::slqpQpChildOptions(p.qc, child.qc, 1);
        const QxOptions& o = child.qc->opt;
        EXPECT_EQ(o.outlev, 4);
        EXPECT_EQ(o.maxit, 100);
        EXPECT_EQ(o.feastol, 1e-8);
        EXPECT_EQ(o.feastolabs, 1e-8);
        EXPECT_EQ(o.algorithm, quarix::kAlgActive);
        EXPECT_EQ(o.hessopt, hessopt == quarix::kHessLbfgs ? quarix::kHessProduct : quarix::kHessExact);
        EXPECT_EQ(o.newpoint, quarix::kNewpointUser);
        EXPECT_EQ(o.bar_linsys, 1);
        EXPECT_LE(o.maxtimecpu, 100.0);
    }
    // What is left of a limit, never negative.
    EXPECT_DOUBLE_EQ(quarix::slqpQpTimeLeft(100.0, 95.0), 5.0);
    EXPECT_DOUBLE_EQ(quarix::slqpQpTimeLeft(100.0, 120.0), 0.0);
}

TEST(NestedQp, ModelClampsBoundsAndDeclaresLinearVariablesWithoutHessian) {
    Parent p;
    SmallQp qp;
    for (const int hessMode : {1, 2}) {
        qxtest::ApiContext child;
        child.qc->opt.hessopt = quarix::kHessExact;
        AsQpData d{};
        d.hessMode = hessMode;
        const double x[2] = {0.0, 0.0};
        ASSERT_EQ(quarix::slqpQpBuildModel(child.qc, &d, qp.problem(), x), 0) << child.out;
        EXPECT_EQ(child.qc->prob.xLoBnds[0], -1e20);
        EXPECT_EQ(child.qc->prob.xUpBnds[1], 1e20);
        EXPECT_EQ(child.qc->prob.cUpBnds[0], 1e20);
        ASSERT_NE(child.qc->prob.varProperties, nullptr);
        EXPECT_EQ(child.qc->prob.varProperties[0], hessMode == 1 ? QX_VAR_LINEAR : 0);
    }
}

TEST(NestedQp, CallbacksProductsAndRefusals) {
    Parent p;
    double g[2] = {1.0, -1.0}, work[2];
    int32_t rows[3] = {0, 0, 1}, cols[3] = {0, 1, 1};
    double values[3] = {2.0, 1.0, 4.0};
    AsQpData d{};
    d.parent = p.qc;
    d.nVars = 2;
    d.nStep = 2;
    d.hessMode = 2;
    d.parentHessopt = quarix::kHessExact;
    d.nnzH = 3;
    d.g = g;
    d.hRows = rows;
    d.hCols = cols;
    d.hValues = values;
    d.hBase = values;
    d.work = work;
    const double x[2] = {1.0, 2.0};
    double f = 0.0, grad[2] = {0.0, 0.0}, hv[2] = {7.0, 7.0};
    QX_evalRequest req{EVALFC, 0, x, nullptr, nullptr, nullptr};
    QX_evalResult res{};
    res.obj = &f;
    ASSERT_EQ(quarix::slqpQpEvalFC(nullptr, nullptr, &req, &res, &d), 0);
    // Hx = (4, 9): f = (1*4 + 2*9)/2 + (1 - 2) = 10.
    EXPECT_DOUBLE_EQ(f, 10.0);
    req.type = EVALGA;
    res.objGrad = grad;
    ASSERT_EQ(quarix::slqpQpEvalGA(nullptr, nullptr, &req, &res, &d), 0);
    EXPECT_DOUBLE_EQ(grad[0], 5.0);
    EXPECT_DOUBLE_EQ(grad[1], 8.0);
    // Wrong request types.
    EXPECT_EQ(quarix::slqpQpEvalFC(nullptr, nullptr, &req, &res, &d), QX_RC_CALLBACK_ERR);
    // Without a Hessian the products are zero whatever the option.
    d.hessMode = 1;
    d.parentHessopt = quarix::kHessProduct;
    req.type = EVALHV;
    req.vec = x;
    res.hessVec = hv;
    ASSERT_EQ(quarix::slqpQpEvalH(nullptr, nullptr, &req, &res, &d), 0);
    EXPECT_EQ(hv[0], 0.0);
    EXPECT_EQ(hv[1], 0.0);
    // A Hessian option the child cannot serve is an error, not an exit.
    d.hessMode = 2;
    d.parentHessopt = quarix::kHessProductFindiff;
    req.type = EVALFC;
    EXPECT_EQ(quarix::slqpQpEvalFC(nullptr, nullptr, &req, &res, &d), QX_RC_CALLBACK_ERR);
    // A stopped parent stops the child; no record is an error.
    d.parentHessopt = quarix::kHessExact;
    p.qc->creatorStopFlag = 1;
    EXPECT_EQ(quarix::slqpQpEvalFC(nullptr, nullptr, &req, &res, &d), QX_RC_USER_TERMINATION);
    p.qc->creatorStopFlag = 0;
    EXPECT_EQ(quarix::slqpQpEvalFC(nullptr, nullptr, &req, &res, nullptr), QX_RC_CALLBACK_ERR);
}

TEST(NestedQp, HessianAppendsTheElasticDiagonal) {
    const int32_t rows[1] = {0}, cols[1] = {1};
    const double values[1] = {3.0};
    int32_t outR[3], outC[3];
    double outV[3];
    ASSERT_EQ(quarix::slqpQpHessian(2, 1, rows, cols, values, 4, outR, outC, outV), 3);
    EXPECT_EQ(outR[0], 0);
    EXPECT_EQ(outC[0], 1);
    EXPECT_EQ(outV[0], 3.0);
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(outR[k], k + 1);
        EXPECT_EQ(outC[k], k + 1);
        EXPECT_EQ(outV[k], 1e-8);
    }
}

}  // namespace

// The nested QP of the mixed-integer SQP mode is a mixed-integer QP for the
// tree search: the parent's recorded settings, a node limit of at most
// 10000, and neither this mode nor a multistart in the child.
TEST(NestedQp, MixedIntegerChildTakesTheRecordedSettings) {
    const struct {
        int parentMaxNodes, childMaxNodes;
    } cases[] = {{0, 10000}, {-3, 10000}, {300, 300}, {50000, 10000}};
    for (const auto& c : cases) {
        Parent p;
        qxtest::ApiContext child;
        p.qc->as.work.misqp = 1;
        p.qc->numIters = 3;
        p.qc->opt.mip_maxnodes = c.parentMaxNodes;
        p.qc->opt.mip_opt_gap_abs = 0.5;
        p.qc->opt.mip_integer_tol = 1e-7;
        p.qc->opt.mip_numthreads = 2;
        p.qc->opt.mip_terminate = 1;
        p.qc->opt.mip_outlevel = 2;
        p.qc->opt.ms_enable = 1;
        p.qc->mip.savedOptions.mip_branchrule = 2;
        p.qc->mip.savedOptions.mip_nodealg = 3;
        p.qc->mip.savedOptions.mip_knapsack = 1;
        child.qc->opt.convex = 1;
        const int honorbnds = child.qc->opt.honorbnds;
        quarix::slqpQpChildOptions(p.qc, child.qc, 1);
        const QxOptions& o = child.qc->opt;
        EXPECT_EQ(o.mip_maxnodes, c.childMaxNodes) << c.parentMaxNodes;
        EXPECT_EQ(o.mip_method, quarix::kMipMethodBb);
        EXPECT_EQ(o.mip_relaxable, quarix::kMipRelaxableAll);
        EXPECT_EQ(o.mip_branchrule, 2);
        EXPECT_EQ(o.mip_nodealg, 3);
        EXPECT_EQ(o.mip_knapsack, 1);
        EXPECT_EQ(o.mip_opt_gap_abs, 0.5);
        EXPECT_EQ(o.mip_integer_tol, 1e-7);
        EXPECT_EQ(o.mip_numthreads, 2);
        EXPECT_EQ(o.mip_terminate, 0);
        EXPECT_EQ(o.mip_outlevel, 0);
        EXPECT_EQ(o.ms_enable, 0);
        EXPECT_EQ(o.convex, 0);
        // The warm-start settings belong to the continuous QP only.
        EXPECT_EQ(o.honorbnds, honorbnds);
    }
}
