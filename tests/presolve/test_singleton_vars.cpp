// The singleton-variable rule and its restoration: empty columns, column
// singletons that leave with their rows, doubleton rows, and the multipliers
// and values the postsolve gives back, checked against the optimality
// conditions of the original problems.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "presolve/presolve_internal.h"
#include "presolve_test_lp.h"

using qxtest::SmallLp;

namespace {

// min x0 + 2 x1 + 4 x2  s.t.  x0 + x1 + x2 = 4,  x1 + 2 x2 >= 2,  x0 free,
// x1, x2 in [0, 10]. x0 leaves with row 0; the reduced problem is
// min 1 x1 + 3 x2 s.t. x1 + 2 x2 >= 2 with optimum x1 = 2, x2 = 0, row
// multiplier -1 and bound multiplier -1 of x2. Back in the original: x0 = 2,
// multiplier of row 0 = -1.
TEST(SingletonVars, FreeColumnInAnEqualityRowLp) {
    SmallLp lp({1, 2, 4}, {-1e20, 0, 0}, {1e20, 10, 10});
    lp.rows({4, 2}, {4, 1e20}, {0, 0, 0, 1, 1}, {0, 1, 2, 1, 2}, {1, 1, 1, 1, 2});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    EXPECT_EQ(lp.a.take(), "Quarix presolve eliminated 1 variable and 1 constraint.\n\n");
    const QxPresolveFields& s = lp.qc->pre;
    ASSERT_EQ(s.record->numSingletonCols, 1);
    const QxSingletonColRecord& r = s.record->singletonColRecs[0];
    EXPECT_EQ(r.row, 0);
    EXPECT_EQ(r.var, 0);
    EXPECT_EQ(r.objCoef, 1.0);
    EXPECT_EQ(r.rowCoef, 1.0);
    EXPECT_EQ(r.doubletonIndex, -1);
    ASSERT_EQ(r.numEntries, 1);
    EXPECT_EQ(r.entryList[0], 0);
    EXPECT_EQ(s.varStatus[0], 5);
    EXPECT_EQ(s.conStatus[0], 6);
    EXPECT_EQ(s.record->objCoefs[1], 1.0);
    EXPECT_EQ(s.record->objCoefs[2], 3.0);
    lp.postsolve({2, 0}, {-1, 0, -1});
    EXPECT_DOUBLE_EQ(lp.p.x[0], 2.0);
    EXPECT_DOUBLE_EQ(lp.p.lambda[0], -1.0);
    EXPECT_LT(lp.kktError(), 1e-12);
}

// min x0 + 0.5 x1^2 + 0.5 x2^2  s.t.  x0 + x1 + x2 = 3: x0 leaves, the
// reduced min 0.5 x1^2 + 0.5 x2^2 - x1 - x2 + 3 has x1 = x2 = 1, so x0 = 1
// and the row's multiplier is -1.
TEST(SingletonVars, LinearColumnOfAQp) {
    SmallLp lp({1, 0, 0}, {-1e20, -5, -5}, {1e20, 5, 5});
    lp.rows({3}, {3}, {0, 0, 0}, {0, 1, 2}, {1, 1, 1});
    lp.quadratic({{1, 1, 1.0}, {2, 2, 1.0}});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    ASSERT_EQ(lp.qc->pre.numVarsSolver, 2);
    ASSERT_EQ(lp.qc->pre.numConsSolver, 0);
    EXPECT_EQ(lp.qc->pre.record->objCoefs[1], -1.0);
    lp.postsolve({1, 1}, {0, 0});
    EXPECT_DOUBLE_EQ(lp.p.x[0], 1.0);
    EXPECT_DOUBLE_EQ(lp.p.lambda[0], -1.0);
    EXPECT_LT(lp.kktError(), 1e-12);
}

// min x0 + x1  s.t.  x0 - x1 >= 1,  x0 >= 0,  x1 in [0, 5]: the row implies
// x0 >= 1, so x0 is implied free, and minimising drives the row to its lower
// bound: x0 leaves with it. Reduced: min 2 x1, x1 = 0; back: x0 = 1,
// multiplier of the row -1 and of x1's lower bound -2. With honorBnds 1 the
// bound of x0 stays but x0 is eliminated all the same (1 is tighter than 0).
TEST(SingletonVars, ImpliedFreeColumnOfAnActiveInequality) {
    for (const int honor : {0, 1}) {
        SmallLp lp({1, 1}, {0, 0}, {1e20, 5});
        lp.rows({1}, {1e20}, {0, 0}, {0, 1}, {1, -1});
        if (honor) qxtest::put(lp.qc, &lp.p.honorBnds, std::vector<int32_t>{1, 0});
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
        const QxPresolveFields& s = lp.qc->pre;
        EXPECT_EQ(s.varStatus[0], 5) << honor;
        EXPECT_EQ(s.tightXLoBnds[0], 1.0) << honor;
        EXPECT_EQ(s.presolveXLoBnds[0], honor ? 0.0 : -DBL_MAX) << honor;
        EXPECT_EQ(s.record->loBndNeeded[1], 1) << "the bound of x1 the implied bound used";
        ASSERT_EQ(s.numVarsSolver, 1);
        lp.postsolve({0}, {-2});
        EXPECT_DOUBLE_EQ(lp.p.x[0], 1.0);
        EXPECT_DOUBLE_EQ(lp.p.lambda[0], -1.0);
        EXPECT_DOUBLE_EQ(lp.p.lambda[1 + 1], -2.0);
        EXPECT_LT(lp.kktError(), 1e-12) << honor;
    }
}

TEST(SingletonVars, ColumnsThatStay) {
    const struct {
        const char* what;
        double c0, lo0, cLo, cUp;
    } cases[] = {
        {"the objective pushes the row away from its bound", -1, -1e20, 1, 1e20},
        {"range row", 1, -1e20, 1, 3},
        {"a bound of x0 the row does not imply", 1, 5, 1, 1e20},
    };
    for (const auto& t : cases) {
        // min c0 x0 + x1 + x2 s.t. x0 - x1 in [cLo, cUp], x1 + x2 >= 1, x1, x2 in [0, 5]
        SmallLp lp({t.c0, 1, 1}, {t.lo0, 0, 0}, {1e20, 5, 5});
        lp.rows({t.cLo, 1}, {t.cUp, 1e20}, {0, 0, 1, 1}, {0, 1, 1, 2}, {1, -1, 1, 1});
        const int rc = quarix::presolveAnalyze(lp.qc);
        EXPECT_NE(lp.qc->pre.varStatus[0], 5) << t.what;
        if (rc == 1) {
            EXPECT_EQ(lp.qc->pre.conRemoved[0], 0) << t.what;
        }
    }
}

TEST(SingletonVars, EmptyColumns) {
    // x1 is in no row; minimising 2 x1 over [lo, 10].
    {
        SmallLp lp({1, 2}, {0, -1e20}, {10, 10});
        lp.rows({1}, {1e20}, {0}, {0}, {1});
        lp.p.numLinearCons = 1;
        EXPECT_EQ(quarix::presolveAnalyze(lp.qc), -301);
        EXPECT_EQ(lp.a.take(),
                  "ERROR: Unbounded variable deduced from presolve.\n"
                  "       Variable x[1] appearing linearly in the objective is unbounded.\n"
                  "       Problem is unbounded if feasible.\n");
        EXPECT_EQ(lp.qc->pre.record->errorComponent, 1);
        EXPECT_EQ(lp.qc->pre.record->errorIndex, 1);
        EXPECT_EQ(lp.qc->pre.record->errorCode, -301);
    }
    {
        SmallLp lp({1, 2, 1}, {0, -3, 0}, {10, 10, 10});
        lp.rows({1}, {1e20}, {0, 0}, {0, 2}, {1, 1});
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
        const QxPresolveFields& s = lp.qc->pre;
        EXPECT_EQ(s.presolveXLoBnds[1], -3.0);
        EXPECT_EQ(s.presolveXUpBnds[1], -3.0);
        EXPECT_EQ(s.tightXUpBnds[1], -3.0);
        EXPECT_EQ(s.varMap[1], -1);
    }
}

// The last variable stays: min x0 s.t. x0 = 2 with x0 free.
TEST(SingletonVars, LastVariableIsNeverEliminated) {
    SmallLp lp({1}, {-1e20}, {1e20});
    lp.rows({2}, {2}, {0}, {0}, {1});
    lp.rows({2, -1e20}, {2, 1e20}, {0}, {0}, {1});  // a free second row keeps the first from being a singleton row only
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    EXPECT_EQ(lp.qc->pre.numVarsSolver, 1);
}

// Doubleton row x0 + x1 = 5 with x0 in [0, 3] a column singleton: x0 leaves
// and x1 gets [2, 5]. min -x0 + 2 x1 + 4 x2 s.t. x1 + x2 >= 6, x1, x2 in
// [0, 10]: the reduced min 3 x1 + 4 x2 has x1 = 5 at the bound that came
// from x0's lower bound, x2 = 1. The postsolve moves x1's bound multiplier
// onto x0: original multipliers row 0 = 2, row 1 = -4, x0's lower bound -1.
TEST(SingletonVars, DoubletonRowMovesTheBoundsAndTheirMultiplier) {
    SmallLp lp({-1, 2, 4}, {0, 0, 0}, {3, 10, 10});
    lp.rows({5, 6}, {5, 1e20}, {0, 0, 1, 1}, {0, 1, 1, 2}, {1, 1, 1, 1});
    lp.qc->opt.presolveop_tighten = 0;
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& s = lp.qc->pre;
    ASSERT_EQ(s.record->numDoubletons, 1);
    const QxDoubletonRecord& d = s.record->doubletonRecs[0];
    EXPECT_EQ(d.row, 0);
    EXPECT_EQ(d.removedVar, 0);
    EXPECT_EQ(d.otherVar, 1);
    EXPECT_EQ(d.boundChange, 3);
    EXPECT_EQ(d.otherLo, 2.0);
    EXPECT_EQ(d.otherUp, 5.0);
    ASSERT_EQ(s.numVarsSolver, 2);
    EXPECT_EQ(s.xLoBndsSolver[0], 2.0);
    EXPECT_EQ(s.xUpBndsSolver[0], 5.0);
    lp.postsolve({5, 1}, {-4, 1, 0});
    EXPECT_DOUBLE_EQ(lp.p.x[0], 0.0);
    EXPECT_DOUBLE_EQ(lp.p.lambda[0], 2.0);
    EXPECT_DOUBLE_EQ(lp.p.lambda[2 + 0], -1.0);
    EXPECT_EQ(lp.p.lambda[2 + 1], 0.0);
    EXPECT_LT(lp.kktError(), 1e-12);
}

// x0 in [0, 3], x0 + x1 = 5 with x1 in [6, 10]: x1 <= 5 - 0 contradicts
// x1 >= 6. (Through the driver the forcing rule finds the row first.)
TEST(SingletonVars, DoubletonRowWithCrossingBounds) {
    SmallLp lp({-1, 2, 4}, {0, 6, 0}, {3, 10, 10});
    lp.rows({5, 6}, {5, 1e20}, {0, 0, 1, 1}, {0, 1, 1, 2}, {1, 1, 1, 1});
    quarix::initSolverSpace(lp.qc, 0);
    lp.qc->pre.record = quarix::newPresolveData(lp.qc);
    std::vector<int32_t> counts(3);
    EXPECT_EQ(quarix::presolveSingVarDoubletons(lp.qc, lp.qc->pre.record, 1, nullptr, lp.p.cLoBnds, lp.p.cUpBnds,
                                                counts.data()),
              -205);
    EXPECT_EQ(lp.a.take(),
              "ERROR: Infeasible variable bound deduced from presolve.\n"
              "       Variable: x[1]\n"
              "       deduced upper bound =     5.00000000000000e+00 is less than\n"
              "       deduced lower bound =     6.00000000000000e+00\n");
    EXPECT_EQ(lp.qc->pre.record->errorIndex, 1);
    EXPECT_EQ(lp.qc->pre.record->errorCode, -205);
    EXPECT_DOUBLE_EQ(lp.qc->pre.record->errorViolation, 1.0);
}

// Multipliers of the eliminated rows during the solve, and start values.
TEST(SingletonVars, RestorationDuringTheSolve) {
    SmallLp lp({1, 2, 4}, {-1e20, 0, 0}, {1e20, 10, 10});
    lp.rows({4, 2}, {4, 1e20}, {0, 0, 0, 1, 1}, {0, 1, 2, 1, 2}, {2, 1, 1, 1, 2});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    QxPresolveRecord* rec = lp.qc->pre.record;
    ASSERT_EQ(rec->numSingletonCols, 1);
    const struct {
        int hessopt, request;
        double expected;
    } cases[] = {{1, 3, -0.5}, {1, 8, 0.0}, {7, 8, 0.0}, {5, 9, 0.0}, {5, 8, -0.5}, {2, 9, -0.5}};
    for (const auto& t : cases) {
        std::vector<double> lambda(5, 9.0);
        lp.qc->inUse.hessopt = t.hessopt;
        quarix::presolveSingVarMultipliers(lp.qc, rec, t.request, lambda.data());
        EXPECT_EQ(lambda[0], t.expected) << t.hessopt << " " << t.request;
        EXPECT_EQ(lambda[2 + 0], 0.0);
        EXPECT_EQ(lambda[1], 9.0);
    }
    // Gradient folding: the others' gradient loses (1/2) times their row entries.
    std::vector<double> grad{1, 2, 4};
    EXPECT_EQ(quarix::singVarSubstituteGradient(lp.qc, rec, 0, 0, grad.data(), 1.0, 2.0), 1);
    EXPECT_EQ(grad[1], 1.5);
    EXPECT_EQ(grad[2], 3.5);
    EXPECT_EQ(quarix::singVarSubstituteGradient(lp.qc, rec, 0, 0, nullptr, 1.0, 2.0), 0);
    // Start values: x0 from its row, once; a second call finds it exact.
    lp.p.x[0] = 0.0;
    lp.p.x[1] = 1.0;
    lp.p.x[2] = 1.0;
    lp.evaluate();
    double obj = 10.0;
    EXPECT_EQ(quarix::presolveSingVarStartValues(lp.qc, rec, 0, 0, 0.0, &obj, lp.p.x, lp.p.c), 1);
    EXPECT_EQ(lp.p.x[0], 1.0);
    EXPECT_EQ(lp.p.c[0], 4.0);
    EXPECT_EQ(obj, 11.0);
    EXPECT_EQ(quarix::presolveSingVarStartValues(lp.qc, rec, 0, 0, 0.0, &obj, lp.p.x, lp.p.c), 0);
    EXPECT_EQ(obj, 11.0);
    EXPECT_EQ(quarix::presolveSingVarStartValues(lp.qc, rec, 1, 1, 0.0, &obj, lp.p.x, lp.p.c), 0);
}

TEST(SingletonVars, CandidateCount) {
    SmallLp lp({1, 2, 4, 0}, {0, 0, 0, 0}, {1, 1, 1, 1});
    lp.rows({1, 1}, {1, 1}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1});
    quarix::initSolverSpace(lp.qc, 0);
    // x0 and x2... x0: one entry, x1: two, x2, x3: none.
    EXPECT_EQ(quarix::presolveSingVarCount(lp.qc), 3);
    lp.qc->isMip = 1;
    EXPECT_EQ(quarix::presolveSingVarCount(lp.qc), 0);
}

// Doubleton row x0 + x1 = 3 with x0 in the complementarity pair (x0, x2)
// and x1 also in the row x1 + x3 >= 0 (x3 free):
// the row stays and gives x0 its bounds from x1's. With x1 in [1, 1 + 1e-9]
// they meet at 2, x0 is fixed and its partner held at 0; with x1 in [0, 1]
// x0 stays and takes its start value from the row.
TEST(SingletonVars, ComplementarityDoubletonKeepsItsRow) {
    for (const double x1Up : {1.0 + 1e-9, 1.0}) {
        const bool meets = x1Up > 1.0;
        SmallLp lp({0, 1, 1, 0}, {0, meets ? 1.0 : 0.0, 0, -1e20}, {10, x1Up, 10, 1e20});
        lp.rows({3, 0}, {3, 1e20}, {0, 0, 1, 1}, {0, 1, 1, 3}, {1, 1, 1, 1});
        QxEvalFields& ev = lp.qc->eval;
        ev.numCompCons = 1;
        qxtest::put(lp.qc, &ev.indexComps1, std::vector<int32_t>{0});
        qxtest::put(lp.qc, &ev.indexComps2, std::vector<int32_t>{2});
        qxtest::put(lp.qc, &ev.compPartner, std::vector<int32_t>{2, -1, 0, -1});
        // One pass: with x0 fixed the next pass takes the row as a singleton row.
        lp.qc->opt.presolve_passes = 1;
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1) << x1Up;
        const QxPresolveFields& s = lp.qc->pre;
        QxPresolveRecord* rec = s.record;
        EXPECT_EQ(s.conRemoved[0], 0);
        EXPECT_EQ(s.conStatus[0], 8);
        EXPECT_EQ(s.varStatus[0], 7);
        ASSERT_EQ(rec->numSingletonCols, 1);
        EXPECT_EQ(rec->postsolveStack->entries[0]->kind, PS_COMP_DOUBLETON);
        if (meets) {
            EXPECT_EQ(s.varRemoved[0], 1);
            EXPECT_EQ(s.presolveXUpBnds[0], 2.0);
            EXPECT_NEAR(s.presolveXLoBnds[0], 2.0, 1e-8);
            EXPECT_EQ(s.presolveXLoBnds[2], 0.0);
            EXPECT_EQ(s.presolveXUpBnds[2], 0.0);
            continue;
        }
        EXPECT_EQ(s.varRemoved[0], 0);
        // The added-variable mark of the mixed-integer code asks for the start value.
        qxtest::put(lp.qc, &lp.p.linearVars, std::vector<int32_t>{1, 0, 0, 0});
        lp.p.x[0] = 0.0;
        lp.p.x[1] = 0.5;
        double obj = 0.0;
        EXPECT_EQ(quarix::presolveSingVarStartValues(lp.qc, rec, 1, 1, 1e-12, &obj, lp.p.x, lp.p.c), 1);
        EXPECT_DOUBLE_EQ(lp.p.x[0], 2.5);
        EXPECT_EQ(quarix::presolveSingVarStartValues(lp.qc, rec, 0, 0, 0.0, &obj, lp.p.x, lp.p.c), 0);
    }
}

}  // namespace
