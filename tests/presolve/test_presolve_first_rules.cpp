// The first presolve rules on the cases the driver's tests leave open:
// integer bounds from singleton rows, the variables of L2-norm terms left
// alone, complementarity partners fixed at zero, integer variables of node
// subproblems, the bounds the rules rely on, and the postsolve of singleton
// and forcing rows on small QPs against the full optimality conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presolve/presolve_internal.h"
#include "solver_space_test_util.h"

using sstest::Model;
using sstest::put;

namespace {

// Largest violation of the optimality conditions of the user problem at its
// solution: stationarity, bounds of rows (linear, so c = J x) and variables,
// the signs of the multipliers (lower sides <= 0, upper sides >= 0) and
// their complementarity.
double kktError(Model& md) {
    const QxProblemData& p = md.p;
    const int n = p.numVars, m = p.numCons;
    double err = md.stationarity();
    std::vector<double> c(m, 0.0);
    for (int64_t e = 0; e < p.jacNnz; ++e) c[p.jacIndexCons[e]] += p.jacValues[e] * p.x[p.jacIndexVars[e]];
    auto side = [&](double v, double lo, double up, double mult) {
        err = std::fmax(err, std::fmax(lo - v, v - up));
        if (mult < 0) err = std::fmax(err, std::fabs(mult) * std::fabs(v - lo));
        if (mult > 0) err = std::fmax(err, std::fabs(mult) * std::fabs(up - v));
    };
    for (int k = 0; k < m; ++k) side(c[k], p.cLoBnds[k], p.cUpBnds[k], p.lambda[k]);
    for (int j = 0; j < n; ++j) side(p.x[j], p.xLoBnds[j], p.xUpBnds[j], p.lambda[m + j]);
    return err;
}

// The singleton row x <= 1.5 of an integer x in [0, 5] gives the bound 1.
TEST(SingletonRowsInteger, IntegerVariableTakesTheIntegerBound) {
    for (int integer = 0; integer <= 1; ++integer) {
        Model md(2, 1);
        md.bounds({0.0, 0.0}, {5.0, 1.0});
        md.cons({-1e20}, {1.5}, {0}, {0}, {1.0});
        if (integer) put(md.qc, &md.qc->mip.mipVarTypes, std::vector<int32_t>{1, 0});
        ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
        EXPECT_EQ(md.qc->pre.xUpBndsSolver[0], integer ? 1.0 : 1.5);
        EXPECT_EQ(md.qc->pre.record->singletonRowRecs[0].upperTightened, 1);
        quarix::freeIntArray(&md.qc->mip.mipVarTypes);  // the mixed-integer code owns it
    }
}

// Variables of an L2-norm term are left alone: the linear singleton row
// x0 >= 1.5 stays, and so does the row x0 + x1 <= 2.5 that it would make a
// forcing row.
TEST(L2normMarks, RulesLeaveTheVariablesOfNormTermsAlone) {
    for (int withNorm = 0; withNorm <= 1; ++withNorm) {
        qxtest::ApiContext a;
        QX_context* qc = a.qc;
        ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
        ASSERT_EQ(QX_add_cons(qc, 3, nullptr), 0);
        if (withNorm) {
            const int coord[] = {0}, var[] = {0};
            const double coef[] = {1.0};
            ASSERT_EQ(QX_add_con_L2norm(qc, 0, 1, 1, coord, var, coef, nullptr), 0);
        }
        QxProblemData& p = qc->prob;
        qc->opt.scale = 0;
        qc->opt.presolve = 1;
        qc->inUse.hessopt = 1;
        p.objType = 1;
        put(qc, &p.x, std::vector<double>(3, 1.0));
        put(qc, &p.lambda, std::vector<double>(6, 0.0));
        put(qc, &p.c, std::vector<double>(3, 0.0));
        put(qc, &p.objGradValues, std::vector<double>(3, 1.0));
        put(qc, &p.xLoBnds, std::vector<double>{1.0, 1.0, 0.0});
        put(qc, &p.xUpBnds, std::vector<double>{5.0, 5.0, 1.0});
        put(qc, &p.cLoBnds, std::vector<double>{-1e20, 1.5, -1e20});
        put(qc, &p.cUpBnds, std::vector<double>{10.0, 1e20, 2.5});
        put(qc, &p.cTypes, std::vector<int32_t>{withNorm ? 3 : 0, 1, 1});
        p.numLinearCons = 2;
        p.jacNnz = 5;
        put(qc, &p.jacIndexCons, std::vector<int32_t>{0, 1, 2, 2, 0});
        put(qc, &p.jacIndexVars, std::vector<int32_t>{0, 0, 0, 1, 2});
        put(qc, &p.jacValues, std::vector<double>{1.0, 1.0, 1.0, 1.0, 1.0});
        a.take();
        ASSERT_EQ(quarix::presolveAnalyze(qc), 1) << a.take();
        const QxPresolveFields& s = qc->pre;
        EXPECT_EQ(s.conRemoved[1], withNorm ? 0 : 1) << withNorm;
        EXPECT_EQ(s.conRemoved[2], withNorm ? 0 : 1) << withNorm;
        EXPECT_EQ(s.varRemoved[0] != 0, withNorm == 0) << withNorm;
    }
}

// A pair (x, y) with x fixed at 5 by its bounds fixes y at 0 in the first
// call; with x fixed at 0 nothing follows for y.
TEST(FixedVarsComplementarity, PartnerOfAVariableFixedAwayFromZero) {
    for (double fixedAt : {5.0, 0.0}) {
        Model md(3, 1);
        md.bounds({fixedAt, 0.0, 0.0}, {fixedAt, 10.0, 10.0});
        md.cons({0.0}, {1e20}, {0, 0}, {1, 2}, {1.0, 1.0}, {0});
        md.pairs({0}, {1});
        ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
        const QxPresolveFields& s = md.qc->pre;
        EXPECT_EQ(s.varRemoved[0], -1);
        EXPECT_EQ(s.compRemoved[0], 1);
        EXPECT_EQ(s.numCompConsSolver, 0);
        if (fixedAt > 0) {
            EXPECT_EQ(s.varRemoved[1], -1);
            EXPECT_EQ(s.presolveXUpBnds[1], 0.0);
            EXPECT_EQ(s.numVarsSolver, 1);
        } else {
            EXPECT_EQ(s.varRemoved[1], 0);
            EXPECT_EQ(s.numVarsSolver, 2);
        }
    }
}

// Below the root of a mixed-integer search an integer variable with equal
// bounds stays (its bounds are a branching); at the root it is fixed.
TEST(FixedVarsNodeSubproblem, IntegerVariablesStayBelowTheRoot) {
    for (int root = 0; root <= 1; ++root) {
        Model md(3, 0);
        md.bounds({2.0, 2.0, 0.0}, {2.0, 2.0, 1.0});
        put(md.qc, &md.qc->mip.mipVarTypes, std::vector<int32_t>{1, 0, 0});
        md.qc->isMipSubproblem = 1;
        md.qc->drv.rootSubproblem = root;
        ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
        EXPECT_EQ(md.qc->pre.varRemoved[0] != 0, root == 1) << root;
        EXPECT_NE(md.qc->pre.varRemoved[1], 0) << root;
        quarix::freeIntArray(&md.qc->mip.mipVarTypes);
    }
}

TEST(MarkUsedBounds, MarksTheSidesOfTheOtherColumns) {
    Model md(4, 2);
    quarix::allocIntArray(md.qc, &md.qc->pre.loBndNeeded, 4);
    quarix::allocIntArray(md.qc, &md.qc->pre.upBndNeeded, 4);
    const std::vector<int32_t> cols = {0, 1, 2, 3, 0, 2};
    const std::vector<int64_t> starts = {0, 4, 6};
    const std::vector<int32_t> side = {1, 2, 1, 0};
    EXPECT_EQ(quarix::markUsedBounds(md.qc, 0, 2, cols.data(), starts.data(), side.data()), 0);
    const QxPresolveFields& s = md.qc->pre;
    EXPECT_EQ(std::vector<int32_t>(s.loBndNeeded, s.loBndNeeded + 4), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(s.upBndNeeded, s.upBndNeeded + 4), (std::vector<int32_t>{0, 1, 0, 0}));
}

// min (x0 - 3)^2 + x1^2 + x1  s.t.  x0 <= 1 (a singleton row),  x0, x1 in
// [0, 10]. Optimum x = (1, 0): the row takes the multiplier 4 of the bound
// it implied; x1's lower-bound multiplier is -1.
TEST(SingletonRowsQp, PostsolveSatisfiesTheOptimalityConditions) {
    Model md(2, 1);
    md.p.objType = 2;
    md.hessian({0, 1}, {0, 1}, {2.0, 2.0});
    md.bounds({0.0, 0.0}, {10.0, 10.0});
    md.cons({-1e20}, {1.0}, {0}, {0}, {1.0});
    md.p.x[0] = 5.0;
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    QxPresolveFields& s = md.qc->pre;
    ASSERT_EQ(s.numConsSolver, 0);
    ASSERT_EQ(s.xUpBndsSolver[0], 1.0);
    // The algorithm's solution of the reduced problem.
    s.xSolver[0] = 1.0;
    s.xSolver[1] = 0.0;
    s.solverLambda[0] = 4.0;
    s.solverLambda[1] = -1.0;
    quarix::fromSolverSpace(md.qc, s.record);
    md.p.objGradValues[0] = 2.0 * (md.p.x[0] - 3.0);
    md.p.objGradValues[1] = 2.0 * md.p.x[1] + 1.0;
    quarix::presolvePostsolve(md.qc, s.record);
    EXPECT_DOUBLE_EQ(md.p.lambda[0], 4.0);
    EXPECT_EQ(md.p.lambda[1], 0.0);
    EXPECT_LT(kktError(md), 1e-14);
}

// min x0^2 - 3 x0 - 2 x1  s.t.  x0 + x1 <= 2,  x0, x1 in [1, 5], and x2 in
// [0, 1] outside the row with gradient 1: the row forces x0 = x1 = 1. At the
// solution g = (-1, -2): the row gets max(0, 1, 2) = 2, the bound of x0 -1.
TEST(ForcingRowsQp, PostsolveSatisfiesTheOptimalityConditions) {
    Model md(3, 1);
    md.p.objType = 2;
    md.hessian({0}, {0}, {2.0});
    md.bounds({1.0, 1.0, 0.0}, {5.0, 5.0, 1.0});
    md.cons({-1e20}, {2.0}, {0, 0}, {0, 1}, {1.0, 1.0});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    QxPresolveFields& s = md.qc->pre;
    ASSERT_EQ(s.record->numForcingRows, 1);
    ASSERT_EQ(s.numVarsSolver, 1);
    s.xSolver[0] = 0.0;
    s.solverLambda[0] = -1.0;
    quarix::fromSolverSpace(md.qc, s.record);
    EXPECT_EQ(md.p.x[0], 1.0);
    EXPECT_EQ(md.p.x[1], 1.0);
    md.p.objGradValues[0] = 2.0 * md.p.x[0] - 3.0;
    md.p.objGradValues[1] = -2.0;
    md.p.objGradValues[2] = 1.0;
    quarix::presolvePostsolve(md.qc, s.record);
    EXPECT_DOUBLE_EQ(md.p.lambda[0], 2.0);
    EXPECT_DOUBLE_EQ(md.p.lambda[1 + 0], -1.0);
    EXPECT_DOUBLE_EQ(md.p.lambda[1 + 1], 0.0);
    EXPECT_LT(kktError(md), 1e-14);
}

}  // namespace
