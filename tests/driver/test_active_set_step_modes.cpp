// Step modes of the active-set iteration reached by real solves
// (algorithm 3): the Cauchy step that takes the LP step the parametric
// search over the LP radius chose, and the check of the rows outside the
// working and violated sets against the linearised step d_N + EQP step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "barrier_solve_lists.h"
#include "context/context.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

struct ActiveSolve : barrierlists::Solve {
    ActiveSolve() : barrierlists::Solve(3) {}
};

struct ModeCase {
    const char* model;
    int parametric;   // act_parametric
    bool modelSteps;  // some Cauchy step takes the searched LP step
};

// act_parametric 2 searches on every model, 1 only on models with bounds
// and no constraints; 0 never. With the search the run still reaches the
// published optimum.
TEST(ActiveSetStepModes, ParametricSearchHandsItsLpStepToTheCauchyStep) {
    const ModeCase cases[] = {{"hs071", 2, true},  {"hs071", 1, false},  {"hs071", 0, false},
                              {"hs038", 1, true},  {"hs038", 0, false},  {"rosenbrock_bounded", 1, true},
                              {"hs035", 2, true}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " act_parametric " + std::to_string(c.parametric));
        const qxmodels::TestModel* m = qxmodels::findModel(c.model);
        ASSERT_NE(m, nullptr);
        ActiveSolve s;
        ASSERT_EQ(m->build(s.qc), 0);
        s.set("act_parametric", c.parametric);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), m->fStar, std::max(1e-6 * std::fabs(m->fStar), 1e-8));
        const int steps = s.qc->as.loop.modelCauchySteps;
        if (c.modelSteps) EXPECT_GT(steps, 0);
        else EXPECT_EQ(steps, 0);
    }
}

// Every LP + EQP step with an EQP part on a model with constraints checks
// the rows outside its sets; a model with bounds only has no rows to check.
TEST(ActiveSetStepModes, EqpStepIsCheckedAgainstTheLinearisedRows) {
    struct Case {
        const char* model;
        bool checked;
    };
    for (const Case& c : {Case{"hs071", true}, Case{"hs040", true}, Case{"hs038", false}}) {
        SCOPED_TRACE(c.model);
        const qxmodels::TestModel* m = qxmodels::findModel(c.model);
        ASSERT_NE(m, nullptr);
        ActiveSolve s;
        ASSERT_EQ(m->build(s.qc), 0);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), m->fStar, std::max(1e-6 * std::fabs(m->fStar), 1e-8));
        const QxAsLoopState& L = s.qc->as.loop;
        if (c.checked) {
            EXPECT_GT(L.linViolChecks, 0);
            EXPECT_GE(L.linViolCount, 0);
            EXPECT_LE(L.linViolCount, s.qc->as.work.nRows);
        } else {
            EXPECT_EQ(L.linViolChecks, 0);
        }
    }
}

}  // namespace
