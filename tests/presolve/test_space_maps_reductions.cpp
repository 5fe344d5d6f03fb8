// The space maps with the reductions that live on in the solver space:
// eliminated singleton columns recomputed from their rows and folded into
// the gradient, strengthened coefficients of node subproblems, and implied
// complementarity pairs in the solver's lists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/api_test_util.h"
#include "context/test_seams.h"
#include "eval/eval_internal.h"
#include "presolve/presolve.h"
#include "presolve_test_lp.h"

using qxtest::ApiContext;
using qxtest::SmallLp;

namespace {

// The user objective at the context's point (linear part plus half x'Hx).
double objective(const SmallLp& lp) {
    double f = 0.0;
    for (int32_t j = 0; j < lp.p.numVars; ++j) f += lp.linear[j] * lp.p.x[j];
    for (const SmallLp::H& e : lp.hess) f += (e.i == e.j ? 0.5 : 1.0) * e.v * lp.p.x[e.i] * lp.p.x[e.j];
    return f;
}

// One evaluation cycle as an algorithm runs it: the solver point and
// multipliers out to the user space, an evaluation there, and back.
void cycle(SmallLp& lp, const std::vector<double>& xs, const std::vector<double>& lambdaS, int request) {
    QxPresolveFields& pre = lp.qc->pre;
    std::copy(xs.begin(), xs.end(), pre.xSolver);
    std::copy(lambdaS.begin(), lambdaS.end(), pre.solverLambda);
    lp.qc->solveStatus = request;
    quarix::fromSolverSpace(lp.qc, pre.record);
    lp.evaluate();
    lp.p.objValue = objective(lp);
    quarix::toSolverSpace(lp.qc, pre.record);
}

// Largest |gradient of the Lagrangian| of the solver-space problem.
double solverStationarity(const QX_context* qc) {
    const QxPresolveFields& pre = qc->pre;
    std::vector<double> g(pre.solverObjGrad, pre.solverObjGrad + pre.numVarsSolver);
    for (int64_t e = 0; e < pre.solverJacNnz; ++e)
        g[pre.solverJacVars[e]] += pre.solverJac[e] * pre.solverLambda[pre.solverJacCons[e]];
    double err = 0.0;
    for (int32_t i = 0; i < pre.numVarsSolver; ++i)
        err = std::max(err, std::fabs(g[i] + pre.solverLambda[pre.numConsSolver + i]));
    return err;
}

// min x0 + 2 x1 + 4 x2  s.t.  x0 + x1 + x2 = 4,  x1 + 2 x2 >= 2,  x0 free,
// x1, x2 in [0, 10]. x0 leaves with row 0: the reduced problem is
// min x1 + 3 x2 + 4 s.t. x1 + 2 x2 >= 2, optimal at x1 = 2, x2 = 0 with row
// multiplier -1 and bound multiplier -1 of x2.
TEST(SpaceMapsReductions, EliminatedColumnThroughAnEvaluationCycle) {
    SmallLp lp({1, 2, 4}, {-1e20, 0, 0}, {1e20, 10, 10});
    lp.rows({4, 2}, {4, 1e20}, {0, 0, 0, 1, 1}, {0, 1, 2, 1, 2}, {1, 1, 1, 1, 2});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& pre = lp.qc->pre;
    ASSERT_EQ(pre.numVarsSolver, 2);
    ASSERT_EQ(pre.numConsSolver, 1);
    lp.p.x[0] = 0.0;  // stale: the maps must recompute it
    cycle(lp, {2, 0}, {-1, 0, -1}, 2);
    // Back in the user space x0 = 4 - x1 - x2 = 2 and row 0 has multiplier
    // -(objective coefficient / row coefficient) = -1.
    EXPECT_DOUBLE_EQ(lp.p.x[0], 2.0);
    EXPECT_DOUBLE_EQ(lp.p.lambda[0], -1.0);
    // In the solver space the objective is the reduced one: value 2 + 4 = 6
    // at (2, 0) and gradient (2 - 1, 4 - 1).
    EXPECT_DOUBLE_EQ(pre.solverObj, 6.0);
    EXPECT_DOUBLE_EQ(pre.solverObjGrad[0], 1.0);
    EXPECT_DOUBLE_EQ(pre.solverObjGrad[1], 3.0);
    EXPECT_DOUBLE_EQ(pre.solverC[0], 2.0);
    EXPECT_LT(solverStationarity(lp.qc), 1e-14);
    // The user's own c holds the evaluation; the row of x0 is met after the
    // recomputation.
    lp.evaluate();
    EXPECT_DOUBLE_EQ(lp.p.c[0], 4.0);
    quarix::presolvePostsolve(lp.qc, pre.record);
    EXPECT_LT(lp.kktError(), 1e-12);
}

// The algorithms map the same point out and back again without a new
// evaluation (Hessian of a QP, reports, the saved point): the eliminated
// column and the user's row values and objective must stay where the first
// map put them.
TEST(SpaceMapsReductions, RepeatedMapsOfOnePointAgree) {
    SmallLp lp({1, 2, 4}, {-1e20, 0, 0}, {1e20, 10, 10});
    lp.rows({4, 2}, {4, 1e20}, {0, 0, 0, 1, 1}, {0, 1, 2, 1, 2}, {1, 1, 1, 1, 2});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& pre = lp.qc->pre;
    lp.p.x[0] = 0.0;  // stale when the point is evaluated
    cycle(lp, {2, 0}, {-1, 0, -1}, 2);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        quarix::fromSolverSpace(lp.qc, pre.record);
        quarix::toSolverSpace(lp.qc, pre.record);
        EXPECT_DOUBLE_EQ(lp.p.x[0], 2.0);
        // Row 0 at x = (2, 2, 0) and the objective 2 + 4 there.
        EXPECT_DOUBLE_EQ(lp.p.c[0], 4.0);
        EXPECT_DOUBLE_EQ(lp.p.objValue, 6.0);
        EXPECT_DOUBLE_EQ(pre.solverObj, 6.0);
        EXPECT_DOUBLE_EQ(pre.solverC[0], 2.0);
    }
}

// min x0 + 0.5 x1^2 + 0.5 x2^2 s.t. x0 + x1 + x2 = 3: the reduced objective
// is 3 - x1 - x2 + 0.5 x1^2 + 0.5 x2^2, gradient (x1 - 1, x2 - 1). The
// mapped gradient agrees with central differences of the mapped objective,
// and the reduced optimum (1, 1) maps to a KKT point of the original.
TEST(SpaceMapsReductions, MappedGradientOfAQpWithAnEliminatedColumn) {
    SmallLp lp({1, 0, 0}, {-1e20, -5, -5}, {1e20, 5, 5});
    lp.rows({3}, {3}, {0, 0, 0}, {0, 1, 2}, {1, 1, 1});
    lp.quadratic({{1, 1, 1.0}, {2, 2, 1.0}});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& pre = lp.qc->pre;
    ASSERT_EQ(pre.numVarsSolver, 2);
    const std::vector<double> at{0.3, -0.7}, none{0, 0};
    cycle(lp, at, none, 2);
    const double g0 = pre.solverObjGrad[0], g1 = pre.solverObjGrad[1];
    EXPECT_NEAR(g0, 0.3 - 1.0, 1e-14);
    EXPECT_NEAR(g1, -0.7 - 1.0, 1e-14);
    const double h = 1e-5;
    for (int i = 0; i < 2; ++i) {
        std::vector<double> plus = at, minus = at;
        plus[i] += h;
        minus[i] -= h;
        cycle(lp, plus, none, 1);
        const double fPlus = pre.solverObj;
        cycle(lp, minus, none, 1);
        const double fMinus = pre.solverObj;
        EXPECT_NEAR((fPlus - fMinus) / (2 * h), i == 0 ? g0 : g1, 1e-8) << i;
    }
    cycle(lp, {1, 1}, none, 2);
    EXPECT_LT(solverStationarity(lp.qc), 1e-14);
    EXPECT_DOUBLE_EQ(lp.p.x[0], 1.0);
    quarix::presolvePostsolve(lp.qc, pre.record);
    EXPECT_DOUBLE_EQ(lp.p.lambda[0], -1.0);
    EXPECT_LT(lp.kktError(), 1e-12);
}

struct MipTypes {
    QX_context* qc;
    MipTypes(QX_context* c, const std::vector<int32_t>& t) : qc(c) { qxtest::put(qc, &qc->mip.mipVarTypes, t); }
    ~MipTypes() { quarix::freeIntArray(&qc->mip.mipVarTypes); }
};

// 5 y + x <= 6 with y binary and x in [0, 1] on a node subproblem: the
// solver sees 0 y + x <= 1, while the caller's row is evaluated unchanged.
// 3 y + x <= 6 becomes -2 y + x <= 1; -4 y + x >= -3 becomes -y + x >= 0.
TEST(SpaceMapsReductions, StrengthenedRowInTheSolverSpace) {
    const struct {
        double a, cLo, cUp, newA, newLo, newUp;
    } cases[] = {
        {5, -1e20, 6, 0, -1e20, 1},
        {3, -1e20, 6, -2, -1e20, 1},
        {-4, -3, 1e20, -1, 0, 1e20},
    };
    for (const auto& t : cases) {
        SmallLp lp({0, 0}, {0, 0}, {1, 1});
        MipTypes types(lp.qc, {2, 0});
        lp.rows({t.cLo}, {t.cUp}, {0, 0}, {0, 1}, {t.a, 1});
        lp.qc->isMipSubproblem = 1;
        lp.qc->opt.presolveop_tighten = 2;
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1) << t.a;
        const QxPresolveFields& pre = lp.qc->pre;
        ASSERT_EQ(pre.record->numTightenedCoefs, 1) << t.a;
        ASSERT_EQ(pre.numConsSolver, 1);
        EXPECT_DOUBLE_EQ(pre.cLoBndsSolver[0], t.newLo) << t.a;
        EXPECT_DOUBLE_EQ(pre.cUpBndsSolver[0], t.newUp) << t.a;
        // At y = 1, x = 0.5.
        cycle(lp, {1.0, 0.5}, {0, 0, 0}, 2);
        EXPECT_DOUBLE_EQ(lp.p.c[0], t.a + 0.5) << t.a;
        EXPECT_DOUBLE_EQ(pre.solverC[0], t.newA + 0.5) << t.a;
        ASSERT_EQ(pre.jacMap[0], 0);
        EXPECT_DOUBLE_EQ(pre.solverJac[0], t.newA) << t.a;
        EXPECT_DOUBLE_EQ(pre.solverJac[1], 1.0) << t.a;
    }
}

// A later presolve that does not strengthen leaves no trace of an earlier
// one's records in the solver space.
TEST(SpaceMapsReductions, RecordsOfAnEarlierPresolveDoNotCarryOver) {
    SmallLp lp({0, 0}, {0, 0}, {1, 1});
    MipTypes types(lp.qc, {2, 0});
    lp.rows({-1e20}, {6}, {0, 0}, {0, 1}, {5, 1});
    lp.qc->isMipSubproblem = 1;
    lp.qc->opt.presolveop_tighten = 2;
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    ASSERT_EQ(lp.qc->pre.record->numTightenedCoefs, 1);
    lp.qc->pre.presolveDone = 0;
    lp.qc->opt.presolveop_tighten = 0;
    lp.qc->opt.presolve = 0;
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& pre = lp.qc->pre;
    EXPECT_DOUBLE_EQ(pre.cUpBndsSolver[0], 6.0);
    cycle(lp, {1.0, 0.5}, {0, 0, 0}, 2);
    EXPECT_DOUBLE_EQ(pre.solverJac[0], 5.0);
    EXPECT_DOUBLE_EQ(pre.solverC[0], 5.5);
}

// x0 x1 <= 0 with x0, x1 >= 0 over three variables: the product row leaves
// and (x0, x1) becomes a complementarity pair of the solver space, which is
// then an MPEC; x2 has no partner.
struct ImpliedSeen {
    int rc = 0, pairs = 0, mpec = 0, lp = 1, qcqp = 1;
    std::vector<int32_t> first, second, partner;
};
ImpliedSeen* gSeen = nullptr;

void impliedHook(QX_context* qc, int /*mip*/) {
    QxProblemData& p = qc->prob;
    ImpliedSeen& s = *gSeen;
    double obj = 0.0;
    quarix::evalValuesAndGrads(qc, p.x, &obj, p.c, p.objGradValues, p.jacValues, nullptr);
    s.rc = quarix::presolveAnalyze(qc);
    if (s.rc != 1) return;
    const QxPresolveFields& pre = qc->pre;
    s.pairs = pre.numCompConsSolver;
    s.mpec = pre.mpec;
    s.lp = pre.linearProgram;
    s.qcqp = pre.qcqp;
    s.first.assign(pre.solverIndexComps1, pre.solverIndexComps1 + s.pairs);
    s.second.assign(pre.solverIndexComps2, pre.solverIndexComps2 + s.pairs);
    if (pre.solverCompPartner != nullptr)
        s.partner.assign(pre.solverCompPartner, pre.solverCompPartner + pre.numVarsSolver);
}

TEST(SpaceMapsReductions, ImpliedPairsJoinTheSolverLists) {
    ApiContext a;
    QX_context* qc = a.qc;
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    const double lo[] = {0.0, 0.0, -1.0}, up[] = {10.0, 10.0, 1.0};
    QX_set_var_lobnds_all(qc, lo);
    QX_set_var_upbnds_all(qc, up);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 2, 1.0), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(qc, 0, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 2, 1.0), 0);
    const double cLo[] = {-1e20, -5.0}, cUp[] = {0.0, 5.0};
    QX_set_con_lobnds_all(qc, cLo);
    QX_set_con_upbnds_all(qc, cUp);
    ImpliedSeen s;
    gSeen = &s;
    quarix::installTestSeams(qc).standInHook = impliedHook;
    QX_solve(qc);
    quarix::installTestSeams(qc).standInHook = nullptr;
    ASSERT_EQ(s.rc, 1);
    ASSERT_EQ(s.pairs, 1);
    EXPECT_EQ(s.first, std::vector<int32_t>{0});
    EXPECT_EQ(s.second, std::vector<int32_t>{1});
    EXPECT_EQ(s.partner, (std::vector<int32_t>{1, 0, -1}));
    EXPECT_EQ(s.mpec, 1);
    EXPECT_EQ(s.lp, 0);
    EXPECT_EQ(s.qcqp, 0);
}

// The classification checks the convexity of QPs itself: x0^2 + x1^2 is
// convex, x0 x1 is not; an LP leaves the objective's cache undecided (-1),
// never the "not convex" of a zero-filled context.
struct ConvexSeen {
    int rc = 0, convex = -9, proven = -9, objCache = -9;
};
ConvexSeen* gConvex = nullptr;

void convexHook(QX_context* qc, int /*mip*/) {
    // The presolve reads the derivatives at the start point, as the solve
    // entry evaluates them before it.
    double obj = 0.0;
    quarix::evalValuesAndGrads(qc, qc->prob.x, &obj, qc->prob.c, qc->prob.objGradValues, qc->prob.jacValues, nullptr);
    qc->eval.objConvexity = 0;
    gConvex->rc = quarix::presolveAnalyze(qc);
    gConvex->convex = qc->pre.convexModel;
    gConvex->proven = qc->pre.convexProven;
    gConvex->objCache = qc->eval.objConvexity;
}

TEST(SpaceMapsReductions, ClassificationChecksConvexity) {
    const struct {
        const char* what;
        int kind;  // 0 linear, 1 sum of squares, 2 product
        int convex;
    } cases[] = {{"lp", 0, 1}, {"x0^2 + x1^2", 1, 1}, {"x0 x1", 2, 0}};
    for (const auto& t : cases) {
        ApiContext a;
        QX_context* qc = a.qc;
        ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        const double lo[] = {-1.0, -1.0}, up[] = {1.0, 1.0};
        QX_set_var_lobnds_all(qc, lo);
        QX_set_var_upbnds_all(qc, up);
        ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 1.0), 0);
        if (t.kind == 1) {
            ASSERT_EQ(QX_add_obj_quadratic_term(qc, 0, 0, 1.0), 0);
            ASSERT_EQ(QX_add_obj_quadratic_term(qc, 1, 1, 1.0), 0);
        } else if (t.kind == 2) {
            ASSERT_EQ(QX_add_obj_quadratic_term(qc, 0, 1, 1.0), 0);
        }
        ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
        ASSERT_EQ(QX_add_con_linear_term(qc, 0, 0, 1.0), 0);
        ASSERT_EQ(QX_add_con_linear_term(qc, 0, 1, 2.0), 0);
        ASSERT_EQ(QX_set_con_upbnd(qc, 0, 1.0), 0);
        ASSERT_EQ(QX_set_int_param_by_name(qc, "presolve", 0), 0);
        ConvexSeen seen;
        gConvex = &seen;
        quarix::installTestSeams(qc).standInHook = convexHook;
        QX_solve(qc);
        quarix::installTestSeams(qc).standInHook = nullptr;
        ASSERT_EQ(seen.rc, 1) << t.what;
        EXPECT_EQ(seen.convex, t.convex) << t.what;
        if (t.kind == 0) {
            EXPECT_EQ(seen.objCache, -1) << t.what;
        }
        if (t.convex == 1) {
            EXPECT_EQ(seen.proven, 1) << t.what;
        }
    }
}

}  // namespace
