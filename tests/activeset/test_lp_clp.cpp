// The penalty LP through Clp: build modes, input cleaning, limits and
// tolerances, status and basis maps, the unbounded re-solve, recovery from
// an exception inside Clp and the out-of-memory exit.
#include <coin/ClpEventHandler.hpp>
#include <coin/ClpSimplex.hpp>

#include <cmath>
#include <stdexcept>

#include "as_lp_test_fixture.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "params/option_values.h"

using namespace quarix;
using astest::LogContext;
using astest::OwnedLp;

namespace {

constexpr double kTol = 1e-9;

QxLpSolveContext plainEnv() { return QxLpSolveContext{}; }

double solveFresh(OwnedLp lp) {
    LogContext c;
    QxLpData d = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &d);
    return d.objValue;
}

TEST(LpClp, EveryBuildModeReachesTheOptimumOfAFreshLoad) {
    LogContext c;
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &d);
    ASSERT_EQ(d.status, kLpOptimal);
    EXPECT_NEAR(d.objValue, astest::kPenaltyLpOptimum, kTol);
    EXPECT_EQ(c.qc->as.lp.needsReload, 0);

    // Each mode changes what it passes; the result is that of a fresh load
    // of the changed LP.
    struct Step {
        int32_t mode;
        void (*change)(OwnedLp&);
    };
    const Step steps[] = {
        {kLpBuildObjBounds, [](OwnedLp& l) { l.obj[1] = 2; l.colUpper[0] = 0.8; }},
        {kLpBuildObjOnly, [](OwnedLp& l) { l.obj[0] = 3; }},
        {kLpBuildObjRowsMatrix, [](OwnedLp& l) { l.values[3] = 3; l.rowLower[1] = 1; l.colLower[1] = -0.5; }},
    };
    for (const Step& s : steps) {
        s.change(lp);
        QxLpData w = lp.data();
        slqpSolveLpClp(c.qc, plainEnv(), s.mode, &w);
        EXPECT_EQ(w.status, kLpOptimal) << "mode " << s.mode;
        EXPECT_NEAR(w.objValue, solveFresh(lp), kTol) << "mode " << s.mode;
    }
}

TEST(LpClp, TinyValuesAreZeroAndUpperBoundsAtLeastLower) {
    LogContext c;
    OwnedLp lp = astest::penaltyLp();
    lp.obj[1] = 4e-16;
    lp.values[1] = -3e-16;
    lp.colLower[3] = 2;
    lp.colUpper[3] = 1;           // crossed: upper becomes 2
    lp.rowLower[1] = 1e-17;
    QxLpData d = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &d);
    const ClpSimplex* m = c.qc->as.lp.clpLp->model;
    EXPECT_EQ(m->objective()[1], 0.0);
    EXPECT_EQ(m->matrix()->getCoefficient(1, 0), 0.0);
    EXPECT_EQ(m->columnUpper()[3], 2.0);
    EXPECT_EQ(m->rowLower()[1], 0.0);
}

TEST(LpClp, IterationLimitAndTolerances) {
    LogContext c;
    EXPECT_EQ(lpIterationLimit(c.qc, 50), 1000);
    EXPECT_EQ(lpIterationLimit(c.qc, 500), 5000);
    c.qc->opt.simplex_maxit = 77;
    EXPECT_EQ(lpIterationLimit(c.qc, 500), 77);
    c.qc->opt.simplex_maxit = 0;

    struct Case {
        int32_t lpClass, mipSubSolve;
        double feastol, primal, dual;
    };
    const Case cases[] = {{0, 0, 1e-12, 1e-12, 1e-8}, {1, 0, 1e-6, 1e-6, 1e-7}, {1, 1, 1e-6, 1e-10, 1e-8},
                          {0, 1, 1e-12, 1e-12, 1e-8}};
    for (const Case& k : cases) {
        c.qc->opt.act_lpfeastol = k.feastol;
        QxLpSolveContext env{};
        env.lpClass = k.lpClass;
        env.mipSubSolve = k.mipSubSolve;
        OwnedLp lp = astest::penaltyLp();
        QxLpData d = lp.data();
        slqpSolveLpClp(c.qc, env, kLpBuildAll, &d);
        const ClpSimplex* m = c.qc->as.lp.clpLp->model;
        EXPECT_EQ(m->primalTolerance(), k.primal);
        EXPECT_EQ(m->dualTolerance(), k.dual);
        EXPECT_EQ(m->maximumIterations(), 1000);
        EXPECT_GE(m->maximumSeconds(), 0.01);
    }
}

TEST(LpClp, StatusAndBasisComeBackInTheMethodsCodes) {
    LogContext c;
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &d);
    ASSERT_EQ(d.status, kLpOptimal);
    // d0 at its upper bound, d1 and e0 basic, s1 at its lower bound; both
    // rows hold with equality.
    EXPECT_EQ(lp.basis, (std::vector<int32_t>{kLpAtUpper, kLpBasic, kLpBasic, kLpAtLower, kLpAtLower, kLpAtLower}));
    EXPECT_NEAR(lp.x[0], 1.0, kTol);
    EXPECT_NEAR(lp.x[1], 0.5, kTol);
    EXPECT_NEAR(lp.x[2], 0.5, kTol);
    EXPECT_NE(lp.duals[0], -7.0);
    EXPECT_GT(d.iterations, 0);

    // Infeasible: a G row that no box point meets and no elastic relaxes.
    OwnedLp inf = astest::penaltyLp();
    inf.rowLower[1] = 10;
    inf.colUpper[3] = 0;
    inf.colUpper[2] = 0;
    QxLpData di = inf.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &di);
    EXPECT_EQ(di.status, kLpInfeasible);

    // The iteration limit: stopped at a limit.
    c.qc->opt.simplex_maxit = 1;
    OwnedLp lim = astest::penaltyLp();
    QxLpData dl = lim.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &dl);
    EXPECT_EQ(dl.status, kLpLimit);
}

// min -x0 with x0 - x1 >= 0, both unbounded above.
OwnedLp unboundedLp() {
    OwnedLp lp;
    lp.numCols = 2;
    lp.numRows = 1;
    lp.numStepCols = 2;
    lp.obj = {-1, 0};
    lp.rowLower = {0};
    lp.rowUpper = {1.7976931348623157e308};
    lp.colStarts = {0, 1, 2};
    lp.rowIndex = {0, 0};
    lp.values = {1, -1};
    lp.colLower = {0, 0};
    lp.colUpper = {1.7976931348623157e308, 1.7976931348623157e308};
    lp.finish();
    return lp;
}

TEST(LpClp, DualInfeasibleLpClassIsResolvedPrimalThenFlaggedUnbounded) {
    for (int32_t lpClass = 0; lpClass < 2; ++lpClass) {
        LogContext c;
        QxLpSolveContext env{};
        env.lpClass = lpClass;
        OwnedLp lp = unboundedLp();
        QxLpData d = lp.data();
        slqpSolveLpClp(c.qc, env, kLpBuildAll, &d);
        EXPECT_EQ(d.status, kLpNonOptimal);
        EXPECT_EQ(c.qc->as.lp.lpUnbounded, lpClass);
    }
}

struct Thrower : ClpEventHandler {
    int event(Event) override { throw std::runtime_error("stop"); }
    ClpEventHandler* clone() const override { return new Thrower(*this); }
};

TEST(LpClp, AnExceptionInsideClpGivesStatus3AndTheNextCallReloads) {
    LogContext c;
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &d);
    Clp_Simplex* before = c.qc->as.lp.clpLp;
    Thrower t;
    before->model->passInEventHandler(&t);
    lp.obj[0] = 2;
    QxLpData w = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildObjOnly, &w);
    EXPECT_EQ(w.status, kLpError);
    EXPECT_EQ(w.objValue, 0.0);
    EXPECT_EQ(w.iterations, 0);
    for (double v : lp.x) EXPECT_EQ(v, 0.0);  // columns + rows + 1 entries
    EXPECT_EQ(c.qc->as.lp.needsReload, 1);
    ASSERT_NE(c.qc->as.lp.clpLp, nullptr);
    EXPECT_EQ(c.qc->as.lp.clpLp->model->numberRows(), 0);  // recreated empty

    // Asked only for an objective change, the engine loads the whole LP.
    QxLpData again = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildObjOnly, &again);
    EXPECT_EQ(again.status, kLpOptimal);
    EXPECT_NEAR(again.objValue, solveFresh(lp), kTol);
    EXPECT_EQ(c.qc->as.lp.needsReload, 0);
}

TEST(LpClp, AStartBeyond32BitsIsOutOfMemory) {
    LogContext c;
    OwnedLp lp = astest::penaltyLp();
    lp.colStarts[4] = 2147483648LL;
    QxLpData d = lp.data();
    try {
        slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &d);
        FAIL() << "no fatal exit";
    } catch (const QxFatal& f) {
        EXPECT_EQ(f.code, -503);
    }
    EXPECT_EQ(c.qc->returnCode, -503);
    EXPECT_EQ(c.qc->solveStatus, 5);
    EXPECT_EQ(c.log, "Not enough memory (LP solver).\n");
}

// The warm start of a full load: taken when the guess covers the columns.
TEST(LpClp, WarmStartFollowsTheGuessCount) {
    struct Guess {
        int32_t count;
        int calls = 0;
    };
    for (int32_t count : {1, 4}) {
        LogContext c;
        c.qc->opt.strat_warm_start = 1;
        Guess g{count};
        QxLpSolveContext env{};
        env.lpClass = 1;
        env.warmStartUser = &g;
        env.warmStartLP = [](QX_context*, QxLpData* lp, void* user) {
            Guess* gg = static_cast<Guess*>(user);
            ++gg->calls;
            // The optimal basis of the penalty LP.
            const int32_t b[6] = {kLpAtUpper, kLpBasic, kLpBasic, kLpAtLower, kLpAtLower, kLpAtLower};
            std::copy(b, b + 6, lp->basis);
            return gg->count;
        };
        OwnedLp lp = astest::penaltyLp();
        QxLpData d = lp.data();
        slqpSolveLpClp(c.qc, env, kLpBuildAll, &d);
        EXPECT_EQ(g.calls, 1);
        EXPECT_EQ(d.status, kLpOptimal);
        EXPECT_NEAR(d.objValue, astest::kPenaltyLpOptimum, kTol);
        if (count >= lp.numCols) {
            EXPECT_EQ(d.iterations, 0);  // started at the optimum
        }
    }
}

// A node whose model gained a row after its copy: the matrix mode appends
// it from the element store, then solves the grown LP.
TEST(LpClp, ANodeAppendsTheRowsItsModelGainedInMatrixMode) {
    LogContext c;
    c.qc->opt.debug = kDebugProblem;
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    slqpSolveLpClp(c.qc, plainEnv(), kLpBuildAll, &d);
    ASSERT_EQ(d.status, kLpOptimal);

    // Row 2 (G): d1 >= 0.75, one element in column 1.
    OwnedLp grown = lp;
    grown.numRows = 3;
    grown.rowLower.push_back(0.75);
    grown.rowUpper.push_back(1.7976931348623157e308);
    grown.rowIndex.insert(grown.rowIndex.begin() + 4, 2);
    grown.values.insert(grown.values.begin() + 4, 1.0);
    for (int j = 2; j <= 4; ++j) ++grown.colStarts[j];
    grown.finish();

    // The store: the six elements the engine holds, the new one, and one
    // that wrongly names an old row.
    const std::vector<int32_t> rows = {0, 1, 0, 1, 0, 1, 2, 0};
    const std::vector<int32_t> cols = {0, 0, 1, 1, 2, 3, 1, 0};
    const std::vector<double> vals = {1, 1, -1, 2, 1, 1, 1, 5};
    QxLpSolveContext env{};
    env.nodeContext = 1;
    env.rowsAddedAfterCopy = 1;
    env.storeNnz = static_cast<int64_t>(rows.size());
    env.storeRows = rows.data();
    env.storeCols = cols.data();
    env.storeValues = vals.data();
    QxLpData g = grown.data();
    slqpSolveLpClp(c.qc, env, kLpBuildObjRowsMatrix, &g);
    EXPECT_EQ(c.qc->as.lp.clpLp->model->numberRows(), 3);
    EXPECT_EQ(g.status, kLpOptimal);
    EXPECT_NEAR(g.objValue, solveFresh(grown), kTol);
    EXPECT_GT(g.objValue, astest::kPenaltyLpOptimum + 1.0);  // the new row binds
    EXPECT_EQ(c.log, "ERROR: Bad row value in LP subproblem!\n");
}

}  // namespace
