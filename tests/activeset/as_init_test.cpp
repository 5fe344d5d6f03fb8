// The start of an active-set solve on a prepared solver space: the linear
// solver of its systems, an undefined constraint at the start point, and
// the crossover's decision on a working-set guess larger than the number
// of variables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "activeset/as_main.h"
#include "activeset/as_test_util.h"
#include "api/api_test_util.h"
#include "barrier/bar_test_util.h"
#include "context/context.h"
#include "params/option_values.h"

namespace {

// min x0 + x1 s.t. four rows x0 + k x1 >= k (k = 0..3), x >= 0, from (1, 1).
struct FourRows {
    qxtest::ApiContext api;
    QX_context* ctx() { return api.qc; }
    FourRows() {
        const double obj[2] = {1.0, 1.0}, lo[2] = {0.0, 0.0}, up[2] = {1e20, 1e20};
        const double cLo[4] = {0.0, 1.0, 2.0, 3.0}, cUp[4] = {1e20, 1e20, 1e20, 1e20};
        const int rows[8] = {0, 0, 1, 1, 2, 2, 3, 3}, cols[8] = {0, 1, 0, 1, 0, 1, 0, 1};
        const double vals[8] = {1.0, 0.0, 1.0, 1.0, 1.0, 2.0, 1.0, 3.0};
        EXPECT_EQ(QX_set_int_param_by_name(api.qc, "presolve", 0), 0);
        EXPECT_EQ(QX_load_lp(api.qc, 2, obj, lo, up, 4, cLo, cUp, 8, rows, cols, vals), 0);
        const double x0[2] = {1.0, 1.0};
        EXPECT_EQ(QX_set_var_primal_init_values_all(api.qc, x0), 0);
        bartest::prepareSolverSpace(api.qc, &api.out);
        ctx()->inUse.algorithm = quarix::kAlgActive;
        ctx()->opt.outlev = 2;
    }
};

TEST(AsInit, UndefinedConstraintIsNamedByItsIndex) {
    FourRows t;
    t.ctx()->pre.solverC[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(quarix::slqpInitialize(t.ctx()), 0);
    EXPECT_EQ(t.ctx()->returnCode, QX_RC_EVAL_ERR);
    EXPECT_EQ(t.ctx()->solveStatus, 5);
    EXPECT_NE(t.api.out.find("\nERROR: Constraint c[3] is undefined at the initial point.\n"
                             "       Please choose an initial point where all functions are defined.\n"),
              std::string::npos)
        << t.api.out;
}

// linsolver 7 and 8 leave 2 as the effective value; the systems take MA27
// below 10000 variables and MA57 from there.
TEST(AsInit, LinearSolverOfTheSystems) {
    struct Case {
        int linsolver, n, code, effective;
    };
    const Case cases[] = {{7, 10, quarix::kLinsolverMa27, 2},    {8, 10000, quarix::kLinsolverMa57, 2},
                          {2, 9999, quarix::kLinsolverMa27, 2},  {3, 10, quarix::kLinsolverQr, 3},
                          {6, 10, quarix::kLinsolverPardiso, 6}, {5, 10, quarix::kLinsolverMa57, 5}};
    qxtest::ApiContext api;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linsolver);
        api.qc->inUse.linsolver = c.linsolver;
        EXPECT_EQ(quarix::slqpChooseLinsolver(api.qc, c.n), c.code);
        EXPECT_EQ(api.qc->inUse.linsolver, c.effective);
    }
}

// The crossover marks at most n items; a larger guess (set here by hand)
// gives up the fixed working set, and with bar_maxcrossit 1 ends the solve
// at once with the barrier's result.
TEST(AsInit, CrossoverGuessLargerThanTheVariables) {
    for (int maxcrossit : {1, 5}) {
        SCOPED_TRACE(maxcrossit);
        FourRows t;
        QX_context* ctx = t.ctx();
        ctx->opt.bar_maxcrossit = maxcrossit;
        ctx->drv.savedBarrierCode = QX_RC_NEAR_OPT;
        ctx->as.work.n = 2;
        ctx->as.asNumVars = 2;
        ctx->as.asWorkSize = 3;
        ASSERT_TRUE(quarix::slqpCrossoverOverfull(ctx));
        const bool goesOn = quarix::slqpCrossoverRadius(ctx, 0.5);
        EXPECT_EQ(goesOn, maxcrossit > 1);
        EXPECT_EQ(ctx->as.work.fixedWorkingSet, 0);
        if (!goesOn) {
            EXPECT_EQ(ctx->solveStatus, 5);
            EXPECT_EQ(ctx->returnCode, QX_RC_NEAR_OPT);
            EXPECT_EQ(ctx->as.loop.crossoverRestored, 1);
            EXPECT_NE(t.api.out.find("Crossover mode unable to improve solution\n"), std::string::npos) << t.api.out;
            EXPECT_EQ(t.api.out.find("solution.\n"), std::string::npos);
        } else {
            EXPECT_DOUBLE_EQ(ctx->as.work.deltaLP, 0.5);
            EXPECT_DOUBLE_EQ(ctx->as.work.delta, std::sqrt(2.0) * 0.5 / 0.8);
        }
    }
    // A guess within n keeps its working set fixed.
    FourRows t;
    t.ctx()->as.asNumVars = 2;
    t.ctx()->as.asWorkSize = 2;
    t.ctx()->as.work.n = 2;
    EXPECT_TRUE(quarix::slqpCrossoverRadius(t.ctx(), 0.5));
    EXPECT_EQ(t.ctx()->as.work.fixedWorkingSet, 1);
}

// A relaxation of the older branch and bound keeps the LP handle of its
// previous solve; any other context gets a fresh start.
TEST(AsInit, RelaxationOfTheOlderBranchAndBoundKeepsItsLpHandle) {
    for (int mark : {2, 0}) {
        SCOPED_TRACE(mark);
        FourRows t;
        QX_context* ctx = t.ctx();
        ASSERT_EQ(quarix::slqpInitialize(ctx), 1) << t.api.out;
        auto* handle = ctx->as.lp.clpLp;
        ASSERT_NE(handle, nullptr);
        ctx->as.loop.relaxationMark = mark;
        ctx->opt.mip_method = 4;
        ctx->solveStatus = 0;
        ASSERT_EQ(quarix::slqpInitialize(ctx), 1) << t.api.out;
        EXPECT_EQ(ctx->as.lp.clpLp, handle);
        EXPECT_EQ(ctx->as.loop.relaxationMark, mark == 2 ? 2 : 1);
    }
}

}  // namespace
