// The cut separation driver: the skip protocol, the gathering and reduction
// of rows, the hand-over of cuts, the adaptive skip interval and the root
// counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "cuts_test_util.h"

using namespace minlptest;

namespace {

// Three binaries in pairwise conflicts and an integer with a knapsack row.
CutsModel* conflictModel(const CutOptions& o) {
    // The caller owns the returned model. The first three rows hold the triangle clique x0 + x1 +
    // x2 <= 1, and the last is 2 x3 + x0 <= 3.
    return new CutsModel({kB, kB, kB, kI}, {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0},
                                            {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0},
                                            {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0},
                                            {{{3, 2.0}, {0, 1.0}}, -kInf, 3.0}},
                         o);
}

// A row set of one row, as the gathering makes it.
void oneRow(QX_context* ctx, MINLPcutRows& r, const std::vector<int>& cols, const std::vector<double>& coefs) {
    // Allocates the row set's arrays on ctx and copies the entries in. The two bounds are
    // allocated but not set: the caller must write them before using the row.
    r.count = 1;
    quarix::allocPtrArray(ctx, reinterpret_cast<void***>(&r.columns), 1);
    quarix::allocPtrArray(ctx, reinterpret_cast<void***>(&r.coefs), 1);
    quarix::allocIntArray(ctx, &r.length, 1);
    quarix::allocDoubleArray(ctx, &r.loBnds, 1);
    quarix::allocDoubleArray(ctx, &r.upBnds, 1);
    r.length[0] = static_cast<int>(cols.size());
    quarix::allocIntArray(ctx, &r.columns[0], r.length[0]);
    quarix::allocDoubleArray(ctx, &r.coefs[0], r.length[0]);
    std::copy(cols.begin(), cols.end(), r.columns[0]);
    std::copy(coefs.begin(), coefs.end(), r.coefs[0]);
}

// At this point the four rows of conflictModel are exactly active (0.5 + 0.5 = 1 and 2 * 1.25 +
// 0.5 = 3), so none is dropped as violated, while the clique of the three binaries has the value
// 1.5 and is violated.
const std::vector<double> kHalf{0.5, 0.5, 0.5, 1.25};

}  // namespace

// With an interval of 3, three unforced calls return -1 and raise the counters to 1, 2 and 3. The
// fourth finds the interval passed, separates, returns 0 and sets the counters back to 0.
TEST(CutsSeparate, ThreeFamiliesSkipTogetherUntilTheirIntervalsPass) {
    CutOptions o;
    o.zerohalf = o.clique = o.mir = 2;
    o.skipfactor = 3;
    std::unique_ptr<CutsModel> m(conflictModel(o));
    NodePool pool(m->qc);
    for (int call = 1; call <= 3; ++call) {
        // The last argument is the force flag; 0 leaves the decision to the skip counters.
        EXPECT_EQ(quarix::CUTSseparate(m->qc, m->qc, 0, pool.pool, kHalf.data(), nullptr, nullptr, 0), -1);
        for (int f : {kMinlpCutZeroHalf, kMinlpCutClique, kMinlpCutMir}) EXPECT_EQ(m->stats(f).skipCounter, call);
    }
    EXPECT_EQ(quarix::CUTSseparate(m->qc, m->qc, 0, pool.pool, kHalf.data(), nullptr, nullptr, 0), 0);
    for (int f : {kMinlpCutClique, kMinlpCutMir}) {
        EXPECT_EQ(m->stats(f).skipCounter, 0);
        EXPECT_EQ(m->stats(f).sepCalls, 1);
        EXPECT_EQ(m->stats(f).skipInterval, 3);  // a fixed mip_skipfactor stays
    }
    // Force 1 separates at every call whatever the counters say.
    m->set(o);
    // The separation counts start from 1 again here, so setting the options has also reset the
    // statistics of the calls above.
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(quarix::CUTSseparate(m->qc, m->qc, 0, pool.pool, kHalf.data(), nullptr, nullptr, 1), 0);
        EXPECT_EQ(m->stats(kMinlpCutClique).sepCalls, call);
        EXPECT_EQ(m->stats(kMinlpCutMir).sepCalls, call);
        // A forced call does not count as a skipped one.
        EXPECT_EQ(m->stats(kMinlpCutClique).skipCounter, 0);
    }
}

// The families are enabled at the root only, so even a forced call has nothing to run and returns
// -1. Raising one family to 2 is then enough to make the same call gather rows.
TEST(CutsSeparate, NoNodeFamilyReturnsBeforeGatheringRows) {
    CutOptions o;
    o.clique = o.mir = o.zerohalf = o.knapsack = 1;  // root only
    std::unique_ptr<CutsModel> m(conflictModel(o));
    NodePool pool(m->qc);
    // Gathering refreshes the checksum at debug 2: an untouched one shows
    // that no row was gathered.
    m->qc->opt.debug = quarix::kDebugExecution;
    // An arbitrary mark that the first call must leave as it is and the second must overwrite.
    m->qc->checksum = 12345;
    EXPECT_EQ(quarix::CUTSseparate(m->qc, m->qc, 1, pool.pool, kHalf.data(), nullptr, nullptr, 1), -1);
    EXPECT_EQ(m->qc->checksum, 12345);
    m->qc->opt.mip_clique = 2;
    EXPECT_EQ(quarix::CUTSseparate(m->qc, m->qc, 1, pool.pool, kHalf.data(), nullptr, nullptr, 1), 0);
    EXPECT_NE(m->qc->checksum, 12345);
    m->qc->opt.debug = quarix::kDebugNone;
}

TEST(CutsSeparate, ReachedTimeLimitEndsBeforeAnySeparator) {
    CutOptions o;
    o.clique = o.mir = 2;
    std::unique_ptr<CutsModel> m(conflictModel(o));
    NodePool pool(m->qc);
    // The call below is forced, so its -1 comes from the time limit and not from the skip
    // counters.
    m->qc->opt.mip_maxtimereal = 0.0;
    EXPECT_EQ(quarix::CUTSseparate(m->qc, m->qc, 0, pool.pool, kHalf.data(), nullptr, nullptr, 1), -1);
    EXPECT_EQ(m->stats(kMinlpCutClique).sepCalls, 0);
    EXPECT_EQ(m->stats(kMinlpCutMir).sepCalls, 0);
}

// ---- Row gathering -------------------------------------------------------------

class CutsGather : public ::testing::Test {
protected:
    // r0 ranged, r1 lower bound only, r2 upper bound only (its lower bound
    // at -bndrange is absent), r3 quadratic, r4 with a constant term.
    CutsGather()
        : m({kI, kI, kC}, {{{{0, 1.0}, {1, 1.0}}, 1.0, 3.0},
                           {{{0, 1.0}, {1, 1.0}}, 1.0, kInf},
                           {{{0, 1.0}, {1, 2.0}}, -kInf, 2.0},
                           {{{0, 1.0}}, -kInf, 4.0, 0.0, Form::kQuadratic},
                           {{{2, 1.0}}, -kInf, 3.0, 1.0}}) {
        // Distances 0.5, 0.2, 2, 0, 1.5: the linear rows come as r1, r0, r4, r2.
        const double c[] = {2.5, 1.2, 0.0, 4.0, 1.5};
        // The values are written straight into prob.c and do not belong to x = 0, so the expected
        // order holds only if the distances are taken from the stored values. For r0 the distance
        // is the smaller of 3 - 2.5 and 2.5 - 1, that is 0.5. The quadratic r3, at distance 0,
        // would come first if it were not left out.
        for (int i = 0; i < 5; ++i) m.qc->prob.c[i] = c[i];
    }
    int gather(RowSet& s, const MINLPcutPool* pool, int mode) {
        return quarix::CUTSgatherRows(m.qc, m.qc, &s.rows, pool, x.data(), mode);
    }
    CutsModel m;
    std::vector<double> x{0.0, 0.0, 0.0};
};

TEST_F(CutsGather, RangedRowsTwiceLowerOnlyTurnedOverByDistance) {
    RowSet s;
    ASSERT_EQ(gather(s, nullptr, quarix::kGatherModelRows), 0);
    // r1, r4 and r2 give one row each, the ranged r0 gives two and the quadratic r3 none.
    ASSERT_EQ(s.rows.count, 5);
    EXPECT_EQ(s.rows.poolRows, 0);
    struct Expect {
        std::vector<double> coefs;
        double lo, up;
    };
    // Rows are wanted in the form a.x <= up, so a lower bound is turned over by negation: x0 + x1
    // >= 1 becomes -x0 - x1 <= -1. The negated copy of the ranged row has no lower bound, since
    // the first copy already carries the 3. For r4, x2 + 1 <= 3 becomes x2 <= 2.
    const Expect want[] = {{{-1, -1}, -kInf, -1.0},  // x0 + x1 >= 1 turned over
                           {{1, 1}, 1.0, 3.0},       // the ranged row keeps both bounds
                           {{-1, -1}, -kInf, -1.0},  // and its negated copy
                           {{1}, -kInf, 2.0},        // the constant moved into the bound
                           {{1, 2}, -kInf, 2.0}};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(s.coefs(r), want[r].coefs);
        EXPECT_EQ(s.rows.loBnds[r], want[r].lo);
        EXPECT_EQ(s.rows.upBnds[r], want[r].up);
    }
    // Position 3 holds r4, the single row on x2, which confirms the order by distance.
    EXPECT_EQ(s.columns(3), std::vector<int>{2});
}

TEST_F(CutsGather, BudgetCountsRangedRowsTwiceAndMayPassByOne) {
    // In order of distance the rows cost 1 (r1), 2 (r0), 1 (r4) and 1 (r2). With budget 2, one
    // place is left after r1, and r0 still enters with both copies, which makes 3. With budget 3
    // the same rows fit exactly, and from 5 on all rows are in.
    const struct {
        int budget;
        int rows;
    } cases[] = {{1, 1}, {2, 3}, {3, 3}, {4, 4}, {5, 5}, {100, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        m.qc->opt.mip_maxsepcons = c.budget;
        RowSet s;
        ASSERT_EQ(gather(s, nullptr, quarix::kGatherModelRows), 0);
        EXPECT_EQ(s.rows.count, c.rows);
    }
}

TEST_F(CutsGather, PoolCutsFollowTheModelRowsAsStored) {
    NodePool pool(m.qc);
    int index = -1;
    const int cols[] = {0, 2};
    const double a[] = {1.0, -1.0};
    // The cut must be reserved first: poolAddRow writes its entries and bounds under the index
    // that the reservation returns.
    ASSERT_EQ(quarix::poolReserveCut(pool.pool, &index), 0);
    ASSERT_EQ(quarix::poolAddRow(pool.pool, 2, index, cols, a, -DBL_MAX, 0.5), 0);
    RowSet both, only;
    ASSERT_EQ(gather(both, pool.pool, quarix::kGatherBoth), 0);
    ASSERT_EQ(gather(only, pool.pool, quarix::kGatherPoolCuts), 0);
    // Five rows from the model and one from the pool.
    ASSERT_EQ(both.rows.count, 6);
    ASSERT_EQ(only.rows.count, 1);
    EXPECT_EQ(both.rows.poolRows, 1);
    for (const RowSet* s : {&both, &only}) {
        // The cut is the last row in both sets: after the model rows in one, alone in the other.
        const int r = s->rows.count - 1;
        EXPECT_EQ(s->columns(r), (std::vector<int>{0, 2}));
        EXPECT_EQ(s->coefs(r), (std::vector<double>{1.0, -1.0}));
        // The bound stays at -DBL_MAX and is not changed to the -1e20 of the model rows.
        EXPECT_EQ(s->rows.loBnds[r], -DBL_MAX);
        EXPECT_EQ(s->rows.upBnds[r], 0.5);
    }
}

TEST_F(CutsGather, ReachedTimeLimitReturnsMinusOne) {
    // This is the CPU time limit; the tests of the separators set the limit on real time.
    m.qc->opt.mip_maxtimecpu = 0.0;
    RowSet s;
    EXPECT_EQ(gather(s, nullptr, quarix::kGatherModelRows), -1);
}

// ---- Reduction and usable rows ---------------------------------------------------

TEST(CutsReduce, FixedIntegersAndContinuousVariablesLeaveTheRows) {
    // x0 integer fixed at 1 in the node, x1 integer free, y2 continuous in
    // [1, 3], y3 continuous without an upper bound.
    CutsModel m({kI, kI, kC, kC}, {{{{0, 2.0}, {1, 1.0}}, -kInf, 5.0}});
    QxProblemData& p = m.qc->prob;
    // A variable counts as fixed when its two bounds are equal, so the bounds are written directly
    // after the model is built. The upper bound 3 of y2 is the one the model gave it.
    p.xLoBnds[0] = p.xUpBnds[0] = 1.0;
    p.xLoBnds[2] = 1.0;
    p.xUpBnds[3] = kInf;
    const std::vector<double> x{1.0, 0.5, 2.0, 1.0};
    struct Case {
        std::vector<int> cols;
        std::vector<double> coefs;
        double lo, up;
        std::vector<double> wantCoefs;
        double wantLo, wantUp;
    };
    // A removed variable keeps its place with coefficient 0, so the row length does not change.
    // Its term is replaced by the bound that loosens the row, which keeps the row valid for any
    // value of the variable: with y2 in [1, 3], x1 + 3 y2 <= 5 gives x1 <= 5 - 3 = 2, and x1 + 3
    // y2 >= 0 gives x1 >= 0 - 9 = -9. A side that would need the missing bound of y3 becomes
    // infinite.
    const Case cases[] = {
        {{0, 1}, {2, 1}, 0.0, 5.0, {0, 1}, -2.0, 3.0},            // fixed x0 at 1
        {{1, 2}, {1, 3}, 0.0, 5.0, {1, 0}, -9.0, 2.0},            // a > 0: u - 3*1, l - 3*3
        {{1, 2}, {1, -3}, 0.0, 5.0, {1, 0}, 3.0, 14.0},           // a < 0: u + 3*3, l + 3*1
        {{1, 3}, {1, 1}, 0.0, 5.0, {1, 0}, -kInf, 5.0},           // no upper bound of y3
        {{1, 3}, {1, -1}, 0.0, 5.0, {1, 0}, 0.0, kInf},
        {{1, 2}, {1, 3}, -kInf, kInf, {1, 3}, -kInf, kInf},      // a free row is left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        RowSet s;
        MINLPcutRows& r = s.rows;
        oneRow(m.qc, r, c.cols, c.coefs);
        r.loBnds[0] = c.lo;
        r.upBnds[0] = c.up;
        // The reduction works in place, so the row set is built anew for each case.
        quarix::CUTSreduceRows(m.qc, m.qc, &r, x.data());
        EXPECT_EQ(s.coefs(0), c.wantCoefs);
        EXPECT_DOUBLE_EQ(r.loBnds[0], c.wantLo);
        EXPECT_DOUBLE_EQ(r.upBnds[0], c.wantUp);
    }
}

TEST(CutsReduce, UsableRows) {
    CutsModel m({kB, kB}, {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0}});
    // Equal bounds fix x1 at 0 after the model is built.
    m.qc->prob.xUpBnds[1] = 0.0;  // x1 fixed at 0
    const std::vector<double> x{0.5, 0.0};
    struct Case {
        std::vector<int> cols;
        std::vector<double> coefs;
        double up;
        int usable;
    };
    // In the first case the value 0.5 lies below 1. The last case also has a zero coefficient on
    // the fixed x1, but not as its first entry, and its value 0.5 equals the bound, which is not a
    // violation.
    const Case cases[] = {
        {{0, 1}, {1, 1}, 1.0, 1},
        {{0, 1}, {0, 0}, 1.0, 0},          // no nonzero coefficient
        {{0}, {1}, 0.25, 0},               // violated at x
        {{1, 0}, {0, 1}, 1.0, 0},          // zero first entry on a variable fixed at 0
        {{1, 0}, {0, 1}, -1.0, 0},         // violated as well
        {{0, 1}, {1, 0}, 0.5, 1},          // exactly active
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        RowSet s;
        MINLPcutRows& r = s.rows;
        oneRow(m.qc, r, c.cols, c.coefs);
        // Without a lower bound the result depends on the upper side alone.
        r.loBnds[0] = -kInf;
        r.upBnds[0] = c.up;
        EXPECT_EQ(quarix::CUTSrowUsable(m.qc, &r, x.data(), 0), c.usable);
    }
}

// ---- Hand-over and the skip interval -------------------------------------------------

TEST(CutsLists, PoolTakesOnlyCutsViolatedByMoreThanOneThousandth) {
    CutsModel m({kB, kB}, {});
    NodePool pool(m.qc);
    // x0 <= 0 violated by exactly 0.001, x1 <= 0 by 0.0011.
    const std::vector<double> x{0.001, 0.0011};
    // The threshold is strict: the first cut, violated by exactly 0.001, stays out, and the second
    // enters as cut 0. The column index 1 checked below shows which of the two was taken.
    CutList cuts(m.qc, {{{0, 1.0}}, {{1, 1.0}}}, {0.0, 0.0});
    quarix::CUTSaddListToPool(m.qc, m.qc, pool.pool, kMinlpCutClique, &cuts.list, x.data());
    ASSERT_EQ(quarix::poolGetNumCuts(pool.pool), 1);
    // A cut found at a node enters with local scope.
    EXPECT_EQ(quarix::poolGetScope(pool.pool, 0), kPoolScopeLocal);
    EXPECT_EQ(quarix::poolGetFamilies(pool.pool)[0], kMinlpCutClique);
    EXPECT_EQ(quarix::poolGetColIndices(pool.pool)[0], 1);
    EXPECT_EQ(quarix::poolGetUpBnd(pool.pool, 0), 0.0);
    EXPECT_EQ(quarix::poolGetLoBnd(pool.pool, 0), -DBL_MAX);
    // The statistics of the family passed in are raised by the cuts accepted, not by the length of
    // the list.
    EXPECT_EQ(m.stats(kMinlpCutClique).nodeCuts, 1);
    EXPECT_EQ(m.stats(kMinlpCutMir).nodeCuts, 0);
}

TEST(CutsLists, StoreSkipsRowsWithoutNonzeroCoefficient) {
    CutsModel m({kB, kB}, {});
    MINLPlinCons* store = quarix::LINCONScreate(2, 0, m.qc);
    // The first cut reads 0 <= 1 and restricts nothing, so one row and one entry remain of the two
    // cuts.
    CutList cuts(m.qc, {{{0, 0.0}, {1, 0.0}}, {{0, 1.0}, {1, 1.0}}}, {1.0, 1.0});
    quarix::CUTSaddListToLinCons(m.qc, store, kMinlpCutClique, &cuts.list);
    EXPECT_EQ(quarix::LINCONSgetNumRows(store), 1);
    EXPECT_EQ(quarix::LINCONSgetNumEntries(store), 1);
    EXPECT_EQ(quarix::LINCONSgetRowLoBnds(store)[0], -DBL_MAX);
    EXPECT_EQ(quarix::LINCONSgetRowUpBnds(store)[0], 1.0);
    EXPECT_EQ(quarix::LINCONSgetLastEntry(store)->family, kMinlpCutClique);
    EXPECT_NE(quarix::LINCONSentryHashKey(quarix::LINCONSgetLastEntry(store)), ~uint64_t{0});
    quarix::LINCONSfree(store);
}

TEST(CutsRoundLimit, FromTheMeanScaledDistanceAndTheFractionalCount) {
    std::vector<int> types(100, kI);
    CutsModel m(types, {});
    NodePool pool(m.qc);
    // At x = 1 the 100 integer variables are integral, so the fractional count is set by the
    // entries changed below.
    std::vector<double> x(100, 1.0);
    EXPECT_EQ(quarix::CUTSroundLimit(m.qc, pool.pool, x.data()), 32);  // empty pool
    // One cut x0 <= 1 at x0 = 0.5: mean distance 0.5; x0, x1, x2 fractional.
    int index = -1;
    const int cols[] = {0};
    const double a[] = {1.0};
    ASSERT_EQ(quarix::poolReserveCut(pool.pool, &index), 0);
    ASSERT_EQ(quarix::poolAddRow(pool.pool, 1, index, cols, a, -DBL_MAX, 1.0), 0);
    x[0] = 0.5;
    // x1 and x2 do not occur in the cut: they raise the fractional count to 3 and leave the mean
    // distance at 0.5.
    x[1] = 2.5;
    x[2] = 0.25;
    EXPECT_EQ(quarix::CUTSroundLimit(m.qc, pool.pool, x.data()), 1);  // ceil(3 / 15)
    x[1] = x[2] = 1.0;
    // The point now lies on the cut, and the mean distance 0 gives the same limit as an empty
    // pool.
    x[0] = 1.0;  // distance 0
    EXPECT_EQ(quarix::CUTSroundLimit(m.qc, pool.pool, x.data()), 32);
}

TEST(CutsRoundLimit, OneIntegerVariableTakesTheCap) {
    CutsModel m({kI, kC}, {});
    NodePool pool(m.qc);
    int index = -1;
    const int cols[] = {1};
    const double a[] = {1.0};
    ASSERT_EQ(quarix::poolReserveCut(pool.pool, &index), 0);
    // The cut is on the continuous x1 at 0.5, at distance 0.5. The cap of 32 therefore comes
    // neither from an empty pool nor from a zero distance, and it holds with x0 fractional as well
    // as integral.
    ASSERT_EQ(quarix::poolAddRow(pool.pool, 1, index, cols, a, -DBL_MAX, 1.0), 0);
    for (double x0 : {0.5, 1.0}) {
        const std::vector<double> x{x0, 0.5};
        EXPECT_EQ(quarix::CUTSroundLimit(m.qc, pool.pool, x.data()), 32);
    }
}

// ---- Root derivation -------------------------------------------------------------------

TEST(CutsDeriveRoot, CountLinesSingularAndPlural) {
    CutsModel m({kB}, {});
    quarix::cutsPrintDerived(m.qc, "knapsack cover", 1, 1);
    EXPECT_EQ(m.take(), "Quarix derived 1 knapsack cover after examining 1 constraint\n");
    // Zero takes the plural in both places.
    quarix::cutsPrintDerived(m.qc, "knapsack cover", 0, 0);
    EXPECT_EQ(m.take(), "Quarix derived 0 knapsack covers after examining 0 constraints\n");
}

// The result is 1 when later rounds may still bring cuts or the root has derived some, and 0
// otherwise. The printed line is a separate matter: a clique run without rows prints its zero
// count and wants no cuts, while MIR at 2 prints nothing and wants them.
TEST(CutsDeriveRoot, CutsWantedByTheRules) {
    struct Case {
        CutOptions o;
        bool linearRows;
        int wanted;
        const char* printed;
    };
    auto opts = [](int clique, int mir, int gomory, int liftproject) {
        CutOptions o;
        o.clique = clique;
        o.mir = mir;
        o.gomory = gomory;
        o.liftproject = liftproject;
        return o;
    };
    // The first case has a root-only family, so the 1 comes from the clique that the three pair
    // rows give. The Gomory and lift-and-project cases want cuts even without linear rows.
    const Case cases[] = {
        {opts(1, 0, 0, 0), true, 1, "Quarix derived 1 clique cut after examining 3 constraints\n"},
        {opts(0, 0, 0, 0), true, 0, ""},
        {opts(0, 2, 0, 0), true, 1, ""},   // a node family and linear rows
        {opts(0, 2, 0, 0), false, 0, ""},
        {opts(0, 0, 1, 0), false, 1, ""},  // Gomory cuts come from the node solves
        {opts(0, 0, 0, 1), false, 1, ""},
        {opts(2, 0, 0, 0), false, 0, "Quarix derived 0 clique cuts after examining 0 constraints\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        std::vector<Row> rows;
        // Otherwise the model has no rows, and the store is created with a row count of 0.
        if (c.linearRows)
            rows = {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0},
                    {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0},
                    {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0}};
        CutsModel m({kB, kB, kB}, rows, c.o);
        MINLPlinCons* store = quarix::LINCONScreate(3, static_cast<int>(rows.size()), m.qc);
        // Starts at -1, so a result that is not written fails the check even where 0 is expected.
        int wanted = -1;
        EXPECT_EQ(quarix::CUTSderiveRoot(3, static_cast<int>(rows.size()), m.qc, m.qc->prob.jacValues, store, 0,
                                         nullptr, &wanted),
                  0);
        EXPECT_EQ(wanted, c.wanted);
        EXPECT_EQ(m.take(), c.printed);
        // The store was created on the model's context, so it is released before m goes out of
        // scope at the end of the pass.
        quarix::LINCONSfree(store);
    }
}
