// Bound strengthening through the driver: the tight copies, the working
// bounds the solver sees, the records, the infeasibility report and the
// postsolve that moves a strengthened bound's multiplier onto its row.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "presolve/presolve_internal.h"
#include "presolve_test_lp.h"

using qxtest::SmallLp;

namespace {

// Variable types of the mixed-integer code for a test (the context does not
// own them).
struct MipTypes {
    QX_context* qc;
    MipTypes(QX_context* c, const std::vector<int32_t>& t) : qc(c) { qxtest::put(qc, &qc->mip.mipVarTypes, t); }
    ~MipTypes() { quarix::freeIntArray(&qc->mip.mipVarTypes); }
};

// a x + y <= rhs with x in [0, xUp], y in [0, 10], maximising x.
struct Case {
    const char* what;
    double a, rhs, xUp;
    int integer, honor;
    int changes;
    double tightUp, workUp;
};

TEST(BoundStrengthening, UpperBoundsFromALinearRow) {
    const Case cases[] = {
        {"2x + y <= 4: x <= 2 in the tight copy, the working bound dropped", 2, 4, 1e20, 0, 0, 1, 2, DBL_MAX},
        {"coefficient 0.5: nothing derived for x", 0.5, 4, 1e20, 0, 0, 0, 1e20, 1e20},
        {"integer x: 2 + 4e-7 rounds to 2, also the working bound", 2, 4 + 8e-7, 1e20, 1, 0, 1, 2, 2},
        {"honorBnds 1: the working bound keeps the caller's value", 2, 4, 100, 0, 1, 1, 2, 100},
        {"an improvement of 1e-6 or less is none", 2, 4, 2 + 5e-7, 0, 0, 0, 2 + 5e-7, 2 + 5e-7},
    };
    for (const Case& t : cases) {
        SmallLp lp({-1, 0}, {0, 0}, {t.xUp, 10});
        lp.rows({-1e20}, {t.rhs}, {0, 0}, {0, 1}, {t.a, 1});
        lp.p.objType = 0;  // no linear variable: the singleton-variable rule stays out
        MipTypes types(lp.qc, {t.integer, 0});
        if (!t.integer) quarix::freeIntArray(&lp.qc->mip.mipVarTypes);
        if (t.honor) qxtest::put(lp.qc, &lp.p.honorBnds, std::vector<int32_t>{1, 0});
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1) << t.what;
        const QxPresolveFields& s = lp.qc->pre;
        const QxPresolveRecord* rec = s.record;
        int forX = 0;
        for (int k = 0; k < rec->numBoundChanges; ++k) {
            const QxBoundChangeRecord& r = rec->boundChangeRecs[k];
            if (r.var != 0) continue;
            ++forX;
            EXPECT_EQ(r.side, 1) << t.what;
            EXPECT_EQ(r.row, 0) << t.what;
            EXPECT_EQ(r.coef, t.a) << t.what;
        }
        EXPECT_EQ(forX, t.changes) << t.what;
        EXPECT_EQ(s.tightXUpBnds[0], t.tightUp) << t.what;
        EXPECT_EQ(s.presolveXUpBnds[0], t.workUp) << t.what;
        EXPECT_EQ(s.record->postsolveStack->top >= 0, rec->numBoundChanges + rec->numSingletonCols > 0) << t.what;
    }
}

// x0 + x1 + x2 <= 4 with x0 alone unbounded below gives x0 <= 4 from the
// others' lower bounds, which it marks as needed; x3 + x4 + x2 <= 4 with two
// variables unbounded below gives nothing, whatever x2's bound.
TEST(BoundStrengthening, OneInfiniteBoundInARowBoundsItsVariableTwoBoundNothing) {
    SmallLp lp({0, 0, 0, 0, 0}, {-1e20, 0, 0, -1e20, -1e20}, {10, 10, 10, 10, 10});
    lp.rows({-1e20, -1e20}, {4, 4}, {0, 0, 0, 1, 1, 1}, {0, 1, 2, 3, 4, 2}, {1, 1, 1, 1, 1, 1});
    lp.p.objType = 0;  // no linear variable: the singleton-variable rule stays out
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& s = lp.qc->pre;
    const QxPresolveRecord* rec = s.record;
    ASSERT_EQ(rec->numBoundChanges, 1);
    EXPECT_EQ(rec->boundChangeRecs[0].var, 0);
    EXPECT_EQ(rec->boundChangeRecs[0].row, 0);
    EXPECT_EQ(s.tightXUpBnds[0], 4);
    for (int j = 1; j < 5; ++j) EXPECT_EQ(s.tightXUpBnds[j], 10) << j;
    ASSERT_NE(rec->loBndNeeded, nullptr);
    const int32_t needed[] = {0, 1, 1, 0, 0};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(rec->loBndNeeded[j], needed[j]) << j;
}

TEST(BoundStrengthening, OffWithoutTheOptionOrInAMixedIntegerSolve) {
    for (const int off : {0, 1}) {
        SmallLp lp({-1, 0}, {0, 0}, {1e20, 10});
        lp.rows({-1e20}, {4}, {0, 0}, {0, 1}, {2, 1});
        if (off == 0) lp.qc->opt.presolveop_tighten = 2;
        else lp.qc->isMip = 1;
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
        EXPECT_EQ(lp.qc->pre.record->numBoundChanges, 0);
        EXPECT_EQ(lp.qc->pre.tightXUpBnds[0], 1e20);
    }
}

// x - y >= 2 gives x >= 2; then x + z <= 1 gives x <= 1.
TEST(BoundStrengthening, CrossingTightBoundsAreInfeasible) {
    SmallLp lp({0, 0, 0}, {-1e20, 0, 0}, {1e20, 1, 1});
    lp.rows({2, -1e20}, {1e20, 1}, {0, 0, 1, 1}, {0, 1, 0, 2}, {1, -1, 1, 1});
    EXPECT_EQ(quarix::presolveAnalyze(lp.qc), -205);
    EXPECT_EQ(lp.a.take(),
              "ERROR: Infeasible variable bound deduced from presolve.\n"
              "       Variable: x[0]\n"
              "       deduced upper bound =     1.00000000000000e+00 is less than\n"
              "       deduced lower bound =     2.00000000000000e+00\n");
    const QxPresolveRecord* rec = lp.qc->pre.record;
    EXPECT_EQ(rec->errorComponent, 1);
    EXPECT_EQ(rec->errorIndex, 0);
    EXPECT_EQ(rec->errorCode, -205);
    EXPECT_DOUBLE_EQ(rec->errorViolation, 1.0);
}

// max x s.t. 2x + y <= 4, y in [0, 10], x >= 0 integer: the solver sees
// x <= 2 and answers x = 2, y = 0 with the multiplier on x's bound and none
// on the row. The postsolve moves it onto the row: row 0.5, y's lower -0.5,
// which satisfies the conditions of the continuous problem.
TEST(BoundStrengthening, PostsolveMovesTheMultiplierOntoTheRow) {
    SmallLp lp({-1, 0}, {0, 0}, {1e20, 10});
    lp.rows({-1e20}, {4}, {0, 0}, {0, 1}, {2, 1});
    MipTypes types(lp.qc, {1, 0});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& s = lp.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 2);
    ASSERT_EQ(s.numConsSolver, 1);
    ASSERT_EQ(s.xUpBndsSolver[0], 2.0);
    lp.postsolve({2, 0}, {0, 1, 0});
    EXPECT_DOUBLE_EQ(lp.p.lambda[0], 0.5);
    EXPECT_EQ(lp.p.lambda[1 + 0], 0.0);
    EXPECT_DOUBLE_EQ(lp.p.lambda[1 + 1], -0.5);
    EXPECT_LT(lp.kktError(), 1e-12);
}

// min x + y s.t. x + y >= 2 with x, y in [0, 5]: each bound the row implies
// is 2 - 5 = -3, no tightening; the solution x = 2, y = 0 passes unchanged.
TEST(BoundStrengthening, NothingToMoveWithoutAStrengthenedBound) {
    SmallLp lp({1, 2}, {0, 0}, {5, 5});
    lp.rows({2, -1e20}, {1e20, 8}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, 1});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    ASSERT_EQ(lp.qc->pre.numConsSolver, 2);
    lp.postsolve({2, 0}, {-1, 0, 0, -1});
    EXPECT_LT(lp.kktError(), 1e-12);
}

}  // namespace
