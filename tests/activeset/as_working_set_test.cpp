// The working set from real Clp solutions and from given bases, the value
// test of an SQP step, the violated set and its changes, and the two warm
// starts.
#include "as_penalty_lp_fixture.h"

using namespace quarix;
using astest::LpPoint;

namespace {

struct WorkingSet : astest::PenaltyLpFixture, ::testing::Test {
    // Builds, solves once with Clp and estimates the working set.
    void solveAt(const LpPoint& p, int mode, double nu = 10.0) {
        buildPoint(p, mode);
        w().nu = nu;
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), mode), 0);
        w().lpSolvesSinceBuild = 1;
        ASSERT_EQ(slqpSolveLP(ctx()), 0);
        ASSERT_EQ(w().lpStatus, kLpOptimal);
        ASSERT_GE(slqpWorkingSet(ctx()), 0);
    }
};

TEST_F(WorkingSet, SmallLpOptimumHasBothRowsAndNoBound) {
    solveAt(astest::smallLp(0.0, 0.0), 0);
    // Stated in x: the engine's x* less the point is the step.
    EXPECT_NEAR(w().dLP[0], 1.6, 1e-9);
    EXPECT_NEAR(w().dLP[1], 1.2, 1e-9);
    EXPECT_EQ(w().workingRow[0], 1);
    EXPECT_EQ(w().workingRow[1], 2);
    EXPECT_EQ(w().rowStatus[0], -1);
    EXPECT_EQ(w().boundFlag[0], 0);
    EXPECT_EQ(w().boundFlag[1], 0);
    EXPECT_EQ(w().workingSetSize, 2);
    EXPECT_EQ(w().wsIneq, 2);
    EXPECT_EQ(w().wsChanges, 2);
    // Clp's duals are the multipliers of the two rows.
    EXPECT_NEAR(w().lpDuals[0], 0.4, 1e-9);
    EXPECT_NEAR(w().lpDuals[1], 0.2, 1e-9);
    // The working-set Jacobian: the two rows at positions 1 and 2.
    const QxAsLinsys& ls = ctx()->as.linsys;
    EXPECT_EQ(ls.nnzW, 4);
    EXPECT_EQ(ls.mW, 2);
    // The same estimate again: nothing changed.
    EXPECT_EQ(slqpWorkingSet(ctx()), 1);
    EXPECT_EQ(slqpWorkingSet(ctx()), 2);
}

TEST_F(WorkingSet, Hs071StartNeverMoreThanNItems) {
    for (int mode : {1}) {
        solveAt(astest::hs071Start(), mode, 100.0);
        int items = 0;
        for (int i = 0; i < 2; ++i) items += w().workingRow[i] != 0;
        for (int j = 0; j < 4; ++j) items += w().boundFlag[j] != 0;
        EXPECT_EQ(items, w().workingSetSize);
        EXPECT_LE(w().workingSetSize, 4);
        // An E row enters only with both elastics at their lower bound.
        const int e = w().lpRowElastic[0];
        if (w().workingRow[0] != 0) {
            EXPECT_EQ(w().lpBasis[e], kLpAtLower);
            EXPECT_EQ(w().lpBasis[e + w().lpPairs], kLpAtLower);
        }
        // Active bounds are on the side the step reached.
        for (int j = 0; j < 4; ++j) {
            if (w().boundFlag[j] < 0) { EXPECT_NEAR(w().x[j] + w().dLP[j], 1.0, 1e-9); }
            if (w().boundFlag[j] > 0) { EXPECT_NEAR(w().x[j] + w().dLP[j], 5.0, 1e-9); }
        }
    }
}

TEST_F(WorkingSet, RowsBeyondNAreLeftOutAndCountedNearActive) {
    // One variable, three G rows d >= 0, 2d >= 0, 3d >= 0, all at 0 after
    // the step: at most one enters, the others are near-active.
    LpPoint p;
    p.it.n = 1;
    p.it.nEq = 0;
    p.it.nIneq = 3;
    p.it.J = {1, 2, 3};
    p.it.r = {0, 0, 0};
    p.it.g = {1};
    p.conType = {kAsConLower, kAsConLower, kAsConLower};
    p.linear = {1, 1, 1};
    p.rowCon = {0, 1, 2};
    p.x = {0};
    p.lo = {-1e20};
    p.up = {1e20};
    p.bndType = {0};
    buildPoint(p, 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    // All three rows at their lower bound with elastics at zero.
    std::fill(w().lpBasis, w().lpBasis + w().lpCols + 3, kLpAtLower);
    w().lpBasis[0] = kLpBasic;
    std::fill(w().lpX, w().lpX + w().lpCols, 0.0);
    ASSERT_GE(slqpWorkingSet(ctx()), 0);
    EXPECT_EQ(w().workingSetSize, 1);
    EXPECT_EQ(w().workingRow[0], 1);
    EXPECT_EQ(w().workingRow[1], 0);
    EXPECT_EQ(w().wsNearIneq, 2);
    EXPECT_EQ(w().wsNearTotal, 2);
}

struct BasisCase {
    const char* what;
    int bndType;        // of x0 (x1 is free)
    double lo, up, x, d;
    int colCode;        // LP basis of x0
    int side;           // expected bound side
    int box;            // expected box side
};

TEST_F(WorkingSet, BoundSidesFromTheBasis) {
    const BasisCase cases[] = {
        {"lower reached", 3, 0, 4, 1, -1, kLpAtLower, -1, 0},
        {"upper inside the box", 3, 0, 4, 3.5, 0.5, kLpAtUpper, 1, 0},
        {"fixed", 4, 2, 2, 2, 0, kLpAtLower, -2, 0},
        {"box side only", 3, -10, 10, 0, -1, kLpAtLower, 0, -1},
        {"basic", 3, 0, 4, 1, 0.25, kLpBasic, 0, 0},
    };
    for (const BasisCase& c : cases) {
        SCOPED_TRACE(c.what);
        LpPoint p = astest::smallQp(0, 0);
        p.lpClass = false;
        p.bndType = {c.bndType, 0};
        p.lo = {c.lo, -1e20};
        p.up = {c.up, 1e20};
        p.x = {c.x, 0};
        p.it.r = {5};
        buildPoint(p, 1);
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
        std::fill(w().lpBasis, w().lpBasis + w().lpCols + 1, kLpBasic);
        w().lpBasis[0] = c.colCode;
        std::fill(w().lpX, w().lpX + w().lpCols, 0.0);
        w().lpX[0] = c.d;
        ASSERT_GE(slqpWorkingSet(ctx()), 0);
        EXPECT_EQ(w().boundFlag[0], c.side);
        EXPECT_EQ(w().boxSide[0], c.box);
        EXPECT_EQ(w().wsBoxActive, c.box != 0 ? 1 : 0);
    }
}

TEST_F(WorkingSet, AnERowWithAnElasticAwayFromZeroStaysOut) {
    buildPoint(astest::hs071Start(), 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    std::fill(w().lpBasis, w().lpBasis + w().lpCols + 2, kLpAtLower);
    std::fill(w().lpX, w().lpX + w().lpCols, 0.0);
    w().lpBasis[w().lpRowElastic[0] + w().lpPairs] = kLpBasic;
    ASSERT_GE(slqpWorkingSet(ctx()), 0);
    EXPECT_EQ(w().workingRow[0], 0);
    EXPECT_EQ(w().workingRow[1], 1);  // the G row takes the first place
}

TEST_F(WorkingSet, SqpStepUsesValuesOnly) {
    // In an SQP step the basis is not read: the rows and bounds whose
    // linearised values vanish to 1e-4 enter.
    buildPoint(astest::smallLp(0.0, 0.0), 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    std::fill(w().lpBasis, w().lpBasis + w().lpCols + 2, kLpBasic);
    w().sqpStep = 1;
    w().lpX[0] = 0.0;             // on the lower bound of x0
    w().lpX[1] = 2.0 - 0.5e-4;    // row 0 at 4 - 4 + 1e-4: in
    ASSERT_GE(slqpWorkingSet(ctx()), 0);
    EXPECT_EQ(w().workingRow[0], 1);
    EXPECT_EQ(w().workingRow[1], 0);
    EXPECT_EQ(w().boundFlag[0], -1);
    EXPECT_EQ(w().boundFlag[1], 0);
}

TEST_F(WorkingSet, ViolatedSetAndItsChanges) {
    buildPoint(astest::mixedRows(), 1);
    const double rLin[] = {1e-7, -1e-9, -3e-8, 0.5, -1.0};
    int32_t mark[5];
    w().workingRow[4] = 1;
    slqpViolatedSet(2, 3, w().workingRow, mark, rLin, 1e-8);
    const int32_t want[] = {1, 0, 1, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mark[i], want[i]) << i;
    std::copy(mark, mark + 5, w().violatedRow);
    EXPECT_EQ(slqpViolatedSetChanges(ctx(), mark, rLin, 1e-8), 0);
    const double moved[] = {-1e-7, 2e-8, 0.0, -1.0, -1.0};  // row 0 flips, 1 and 3 appear, 2 clears
    EXPECT_EQ(slqpViolatedSetChanges(ctx(), mark, moved, 1e-8), 4);
}

TEST_F(WorkingSet, LinearizedViolationsAndTheirFraction) {
    buildPoint(astest::smallLp(1.0, 1.0), 0);  // r = (1, 2)
    const double s[] = {1.0, 0.5};           // l = (-1, -1.5): both flagged
    const double t[] = {1.0, 0.0};           // J t = (-1, -3)
    int32_t flags[2];
    AsLinearizedViolations v{};
    ASSERT_EQ(slqpLinearizedViolations(ctx(), s, t, flags, &v), 0);
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(flags[0], 1);
    EXPECT_DOUBLE_EQ(v.maxViolation, 1.5);
    EXPECT_DOUBLE_EQ(v.fraction, 2.0 / 3.0);  // min(1/1, 2/3)
}

TEST_F(WorkingSet, LpWarmStartMarksAndItsCount) {
    // x0 on its lower bound, row 1 at 1e-5 of active, row 0 slack: the
    // count stays below the columns, so no basis is installed.
    buildPoint(astest::smallLp(0.0, 6.0 - 1e-5), 0);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 0), 0);
    w().r[0] = 2.0;  // row 0 away from its bound
    const int32_t count = slqpWarmStartLP(ctx());
    EXPECT_EQ(w().workingRow[0], 0);
    EXPECT_EQ(w().workingRow[1], 1);
    EXPECT_EQ(w().boundFlag[0], -1);
    EXPECT_EQ(w().boundFlag[1], 0);
    EXPECT_EQ(count, 2);  // x0 at lower and row 1
    EXPECT_LT(count, w().lpCols + 1);
    EXPECT_EQ(w().lpBasis[0], kLpAtLower);
    EXPECT_EQ(w().lpBasis[1], kLpBasic);
    EXPECT_EQ(w().lpBasis[w().lpCols + 0], kLpBasic);
    EXPECT_EQ(w().lpBasis[w().lpCols + 1], kLpAtLower);
}

TEST_F(WorkingSet, RangeWarmStartTakesTheLowerSideOnATie) {
    // One E row, a slack G row, then a range whose two sides are equally
    // near (1e-5): its lower side enters, and n = 2 items fill the set.
    LpPoint p = astest::mixedRows();
    p.it.nEq = 1;
    p.it.nIneq = 4;
    p.it.r = {0, 3, 1e-5, 1e-5, 0};
    p.conType = {kAsConEquality, kAsConLower, kAsConRange, kAsConLower};
    buildPoint(p, 0);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 0), 0);
    slqpWarmStartLP(ctx());
    const int32_t want[] = {1, 0, 2, 0, 0};  // the last row would enter, but the set is full
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w().workingRow[i], want[i]) << i;
}

TEST_F(WorkingSet, CrossoverWarmStartCompletesAlongTheGradient) {
    // The crossover marked row 0 of the small LP; the basis is completed
    // by the variables the Lagrangian gradient drives to the box.
    LpPoint p = astest::smallLp(1.0, 1.0);
    p.lpClass = false;
    p.deltaLP = p.delta = 0.5;
    buildPoint(p, 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    // The crossover start's marks: item 0 in the set, no bound.
    QxActiveSetFields& a = ctx()->as;
    std::vector<int32_t> items = {1, 0}, vars = {0, 0};
    a.asItemMarks = items.data();
    a.asVarMarks = vars.data();
    a.asNumItems = 2;
    a.asNumVars = 2;
    std::fill(w().mu, w().mu + 4, 0.0);
    ASSERT_EQ(slqpWarmStartCrossover(ctx()), 0);
    a.asItemMarks = a.asVarMarks = nullptr;
    EXPECT_EQ(w().workingRow[0], 1);
    EXPECT_EQ(w().workingRow[1], 0);
    EXPECT_EQ(w().lpBasis[w().lpCols + 0], kLpAtLower);
    EXPECT_EQ(w().lpBasis[w().lpCols + 1], kLpBasic);
    EXPECT_EQ(w().lpBasis[2], kLpAtLower);  // elastics at zero
    EXPECT_EQ(w().lpBasis[3], kLpAtLower);
    // Three nonbasic of four columns: one more, the first of the equal
    // break values of g_L = g = (-1, -1), to the upper side of the box.
    EXPECT_EQ(w().lpBasis[0], kLpAtUpper);
    EXPECT_EQ(w().lpBasis[1], kLpBasic);
}

TEST_F(WorkingSet, CrossoverMarksOfAFixedVariableGiveSideMinus2) {
    LpPoint p = astest::smallQp(1.6, 0.4);
    p.lo = {-1e20, 0.4};
    p.bndType = {0, 4};
    buildPoint(p, 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    QxActiveSetFields& a = ctx()->as;
    std::vector<int32_t> items = {1}, vars = {0, -1};
    a.asItemMarks = items.data();
    a.asVarMarks = vars.data();
    a.asNumItems = 1;
    a.asNumVars = 2;
    ASSERT_EQ(slqpWarmStartCrossover(ctx()), 0);
    a.asItemMarks = a.asVarMarks = nullptr;
    EXPECT_EQ(w().boundFlag[1], -2);
    EXPECT_EQ(w().lpBasis[1], kLpAtLower);
    EXPECT_EQ(w().lpBasis[w().lpCols], kLpAtLower);
}

}  // namespace
