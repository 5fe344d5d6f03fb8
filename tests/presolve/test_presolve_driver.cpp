// The presolve driver with the fixed-variable rule, the postsolve stack and
// the postsolve of small LPs and QPs against their optimality conditions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/measures.h"
#include "presolve/presolve_internal.h"

using qxtest::ApiContext;

namespace {

void put(QX_context* qc, double** slot, const std::vector<double>& v) {
    quarix::allocDoubleArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}
void put(QX_context* qc, int32_t** slot, const std::vector<int32_t>& v) {
    quarix::allocIntArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}

struct Model {
    ApiContext a;
    QX_context* qc = a.qc;
    QxProblemData& p = qc->prob;
    Model(int n, int m) {
        p.numVars = n;
        p.numCons = m;
        p.objType = 1;
        put(qc, &p.x, std::vector<double>(n, 0.0));
        put(qc, &p.lambda, std::vector<double>(n + m, 0.0));
        put(qc, &p.c, std::vector<double>(m, 0.0));
        qc->opt.scale = 0;
        qc->inUse.hessopt = 1;
    }
    void bounds(const std::vector<double>& lo, const std::vector<double>& up) {
        put(qc, &p.xLoBnds, lo);
        put(qc, &p.xUpBnds, up);
    }
    void cons(const std::vector<double>& lo, const std::vector<double>& up, const std::vector<int32_t>& rows,
              const std::vector<int32_t>& cols, const std::vector<double>& vals) {
        put(qc, &p.cLoBnds, lo);
        put(qc, &p.cUpBnds, up);
        put(qc, &p.cTypes, std::vector<int32_t>(lo.size(), 1));
        p.numLinearCons = static_cast<int32_t>(lo.size());
        p.jacNnz = static_cast<int64_t>(vals.size());
        put(qc, &p.jacIndexCons, rows);
        put(qc, &p.jacIndexVars, cols);
        put(qc, &p.jacValues, vals);
    }
    // Largest |gradient of the Lagrangian| at the user solution.
    double stationarity() {
        std::vector<double> g(p.numVars);
        return quarix::lagrangianGradient(qc, p.numVars, p.numCons, p.jacNnz, p.jacIndexCons, p.jacIndexVars,
                                          p.jacValues, p.objGradValues, p.lambda, nullptr, g.data());
    }
};

// min x0 + 2 x1  s.t.  x0 + x1 >= 1,  0 <= x0 <= 10,  x1 = 3.
// Optimum x = (0, 3), row multiplier 0, bound multipliers (-1, -2).
TEST(Presolve, FixedVariableLpPostsolveSatisfiesStationarity) {
    Model md(2, 1);
    md.bounds({0.0, 3.0}, {10.0, 3.0});
    md.cons({1.0}, {1e20}, {0, 0}, {0, 1}, {1.0, 1.0});
    put(md.qc, &md.p.objGradValues, std::vector<double>{1.0, 2.0});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    // With x1 fixed the row is a singleton row in x0 that implies no tighter bound.
    EXPECT_EQ(md.a.take(), "Quarix presolve eliminated 1 variable and 1 constraint.\n\n");
    const QxPresolveFields& s = md.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 1);
    EXPECT_EQ(s.varMap[1], -1);
    EXPECT_EQ(s.varRemoved[1], -1);
    EXPECT_EQ(s.record->numFixedVars, 1);
    EXPECT_EQ(s.record->fixedVarRecs[0].value, 3.0);
    EXPECT_EQ(s.record->fixedVarRecs[0].pass, -1);

    // The algorithm's answer in the solver space.
    ASSERT_EQ(s.numConsSolver, 0);
    md.qc->pre.xSolver[0] = 0.0;
    md.qc->pre.solverLambda[0] = -1.0;
    quarix::fromSolverSpace(md.qc, s.record);
    EXPECT_EQ(md.p.x[0], 0.0);
    EXPECT_EQ(md.p.x[1], 3.0);
    EXPECT_EQ(md.p.lambda[2], 0.0);
    quarix::presolvePostsolve(md.qc, s.record);
    EXPECT_DOUBLE_EQ(md.p.lambda[1 + 1], -2.0);
    EXPECT_EQ(md.p.lambda[0], 0.0);
    EXPECT_LT(md.stationarity(), 1e-14);
    EXPECT_EQ(s.record->postsolveStack->top, -1);
    EXPECT_EQ(s.varRemoved[1], -1);  // the removal flags are kept for the next maps

    // A second call in the same solve does nothing.
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    EXPECT_EQ(md.a.take(), "");
}

// min 0.5 x0^2 + x0 x1 + x1 with x1 fixed at 2 by a later pass (bounds apart
// by 1e-9): x0 = -2, bound multiplier of x1 = -(x0 + 1) = 1.
TEST(Presolve, FixedVariableQpFixedByALaterPass) {
    Model md(2, 0);
    md.p.objType = 2;
    md.bounds({-10.0, 2.0}, {10.0, 2.0 + 1e-9});
    md.p.hessNnz = 2;
    put(md.qc, &md.p.hessIndex1, std::vector<int32_t>{0, 0});
    put(md.qc, &md.p.hessIndex2, std::vector<int32_t>{0, 1});
    put(md.qc, &md.p.objGradValues, std::vector<double>{0.0, 1.0});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    const QxPresolveFields& s = md.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 1);
    EXPECT_EQ(s.varRemoved[1], 1);
    EXPECT_EQ(s.record->fixedVarRecs[0].pass, 0);
    md.qc->pre.xSolver[0] = -2.0;
    quarix::fromSolverSpace(md.qc, s.record);
    ASSERT_EQ(md.p.x[1], 2.0);
    md.p.objGradValues[0] = md.p.x[0] + md.p.x[1];
    md.p.objGradValues[1] = md.p.x[0] + 1.0;
    quarix::presolvePostsolve(md.qc, s.record);
    EXPECT_DOUBLE_EQ(md.p.lambda[1], 1.0);
    EXPECT_LT(md.stationarity(), 1e-14);
}

TEST(Presolve, AllFixedKeepsTheLastAndSummaryIsPlural) {
    Model md(3, 2);
    md.bounds({1.0, 2.0, 3.0}, {1.0, 2.0, 3.0});
    // Row 1 has no finite bound: removed at once; row 0 is empty once x0 is
    // fixed and holds (1 in [0, 10]).
    md.cons({0.0, -1e20}, {10.0, 1e20}, {0, 1}, {0, 2}, {1.0, 1.0});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    EXPECT_EQ(md.a.take(), "Quarix presolve eliminated 2 variables and 2 constraints.\n\n");
    EXPECT_EQ(md.qc->pre.numVarsSolver, 1);
    EXPECT_EQ(md.qc->pre.varMap[2], 0);
    EXPECT_EQ(md.qc->pre.xLoBndsSolver[0], 3.0);
}

TEST(Presolve, InitialPointRuleKeepsAVariableAwayFromItsBound) {
    Model md(2, 0);
    md.qc->opt.presolve_initpt = 0;
    md.bounds({1.0, -1.0}, {1.0, 1.0});
    put(md.qc, &md.p.xInitGiven, std::vector<int32_t>{1, 0});
    md.p.x[0] = 0.5;
    put(md.qc, &md.p.objGradValues, std::vector<double>{0.0, 0.0});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    EXPECT_EQ(md.qc->pre.numVarsSolver, 2);
}

TEST(Presolve, UnboundedLinearVariable) {
    Model md(2, 0);
    md.bounds({0.0, 0.0}, {5.0, 1e20});
    put(md.qc, &md.p.objGradValues, std::vector<double>{1.0, -1.0});
    EXPECT_EQ(quarix::presolveAnalyze(md.qc), -300);
    EXPECT_EQ(md.a.take(),
              "ERROR: Unbounded variable deduced from presolve.\n       Variable x[1]\n"
              " appearing linearly in the objective is unbounded.\n");
    int comp = 0, index = 0, code = 0;
    double viol = 1.0;
    EXPECT_EQ(QX_get_presolve_error(md.qc, &comp, &index, &code, &viol), 1);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(code, -300);
    EXPECT_EQ(viol, 0.0);
}

TEST(Presolve, PresolveOffRemovesOnlyFreeRowsWithoutSummary) {
    Model md(2, 2);
    md.qc->opt.presolve = 0;
    md.bounds({1.0, 0.0}, {1.0, 4.0});
    md.cons({0.0, -1e20}, {1e20, 1e20}, {0, 1}, {0, 1}, {1.0, 1.0});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    EXPECT_EQ(md.a.take(), "");
    EXPECT_EQ(md.qc->pre.numVarsSolver, 2);
    EXPECT_EQ(md.qc->pre.numConsSolver, 1);
    EXPECT_EQ(md.qc->pre.conMap[1], -1);
}

// min x0 + x1  s.t.  2 x0 >= 4,  0 <= x0, x1 <= 10: the row raises the lower
// bound of x0 to 2; at x = (2, 0) it takes the bound multiplier divided by 2.
TEST(SingletonRows, RowBecomesABoundAndTakesItsMultiplier) {
    Model md(2, 1);
    md.bounds({0.0, 0.0}, {10.0, 10.0});
    md.cons({4.0}, {1e20}, {0}, {0}, {2.0});
    put(md.qc, &md.p.objGradValues, std::vector<double>{1.0, 1.0});
    md.p.objType = 0;  // keeps the empty column x1 from the singleton-variable rule
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    const QxPresolveFields& s = md.qc->pre;
    ASSERT_EQ(s.numConsSolver, 0);
    ASSERT_EQ(s.numVarsSolver, 2);
    EXPECT_DOUBLE_EQ(s.xLoBndsSolver[0], 2.0);
    EXPECT_EQ(s.record->numSingletonRows, 1);
    md.qc->pre.xSolver[0] = 2.0;
    md.qc->pre.xSolver[1] = 0.0;
    md.qc->pre.solverLambda[0] = -1.0;
    md.qc->pre.solverLambda[1] = -1.0;
    quarix::fromSolverSpace(md.qc, s.record);
    quarix::presolvePostsolve(md.qc, s.record);
    EXPECT_DOUBLE_EQ(md.p.lambda[0], -0.5);
    EXPECT_EQ(md.p.lambda[1], 0.0);
    EXPECT_LT(md.stationarity(), 1e-14);
}

TEST(SingletonRows, InfeasibilityCodesAndMessages) {
    {
        // x0 fixed at 3: the row x0 in [0, 2] is violated at its upper bound.
        Model md(2, 1);
        md.bounds({3.0, 0.0}, {3.0, 1.0});
        md.cons({0.0}, {2.0}, {0}, {0}, {1.0});
        EXPECT_EQ(quarix::presolveAnalyze(md.qc), -204);
        EXPECT_EQ(md.a.take(),
                  "ERROR: Infeasible constraint deduced from presolve.\n"
                  "       Deduced constraint value: c[0] =     3.00000000000000e+00\n"
                  "       violates the constraint upper bound =     2.00000000000000e+00\n");
        EXPECT_EQ(md.qc->pre.record->errorComponent, 3);
        EXPECT_EQ(md.qc->pre.record->errorIndex, 0);
        EXPECT_DOUBLE_EQ(md.qc->pre.record->errorViolation, 1.0);
    }
    {
        // x0 >= 3 and x0 <= 2: the second row finds the contradiction.
        Model md(2, 2);
        md.bounds({0.0, 0.0}, {10.0, 1.0});
        md.cons({3.0, -1e20}, {1e20, 2.0}, {0, 1}, {0, 0}, {1.0, 1.0});
        EXPECT_EQ(quarix::presolveAnalyze(md.qc), -205);
        EXPECT_EQ(md.a.take(),
                  "ERROR: Infeasible variable bound deduced from presolve.\n"
                  "       Variable: x[0]\n"
                  "       deduced upper bound =     2.00000000000000e+00 is less than\n"
                  "       deduced lower bound =     3.00000000000000e+00\n");
        EXPECT_EQ(md.qc->pre.record->errorCode, -205);
        EXPECT_DOUBLE_EQ(md.qc->pre.record->errorViolation, 1.0);
    }
}

TEST(PostsolveStack, EmptyModelStackGrowsOnFirstPush) {
    ApiContext a;
    QxPresolveRecord* rec = quarix::newPresolveData(a.qc);
    EXPECT_EQ(rec->postsolveStack->capacity, 0);
    int data = 0;
    EXPECT_EQ(quarix::postsolvePush(rec->postsolveStack, PS_FIXED_VAR, 0, &data), 0);
    EXPECT_EQ(rec->postsolveStack->capacity, 1000);
    EXPECT_EQ(rec->postsolveStack->top, 0);
    EXPECT_EQ(rec->postsolveStack->entries[0]->data, &data);
    // Past the first block the stack grows again; every entry keeps what
    // its push gave it.
    std::vector<int> more(1500);
    for (int k = 0; k < 1500; ++k)
        ASSERT_EQ(quarix::postsolvePush(rec->postsolveStack, PS_SINGLETON_ROW, k + 1, &more[k]), 0);
    EXPECT_EQ(rec->postsolveStack->capacity, 2000);
    EXPECT_EQ(rec->postsolveStack->top, 1500);
    for (int k = 0; k < 1500; ++k) {
        const QxPostsolveEntry* e = rec->postsolveStack->entries[k + 1];
        ASSERT_EQ(e->data, &more[k]);
        EXPECT_EQ(e->position, k + 1);
        EXPECT_EQ(e->seq, k + 1);
        EXPECT_EQ(e->kind, PS_SINGLETON_ROW);
    }
    quarix::freePresolveRules(a.qc, rec);
}

}  // namespace
