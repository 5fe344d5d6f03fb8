// The Hessian-vector product options inside the CG steps: the CG kernel asks
// for products over the whole primal length (variables and slacks), which
// the product variants must serve from the problem variables alone. (They
// once wrote the whole length into arrays of the variable count; the
// sanitizer build catches a relapse.)
#include <gtest/gtest.h>

#include <cmath>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

TEST(BarrierSolveProducts, ProductOptionsRunTheCgStepsWithinTheirArrays) {
    for (const int hessopt : {4, 5}) {
        barrierlists::Solve s(2);
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        s.set("hessopt", hessopt);
        const int rc = QX_solve(s.qc);
        EXPECT_TRUE(rc == 0 || rc == QX_RC_INFEAS_NO_IMPROVE) << hessopt << ": " << rc;
        EXPECT_TRUE(std::isfinite(s.objective())) << hessopt;
        EXPECT_GT(s.cgIterations(), 0) << hessopt;
    }
}

// The quasi-Newton options with the direct algorithm: HS071 from (1, 5, 5, 1)
// to its optimum.
TEST(BarrierSolveProducts, QuasiNewtonOptionsSolveHs071) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    for (const int hessopt : {2, 3, 6}) {
        barrierlists::Solve s(1);
        ASSERT_EQ(m->build(s.qc), 0);
        s.set("hessopt", hessopt);
        EXPECT_EQ(QX_solve(s.qc), 0) << hessopt << s.out;
        EXPECT_NEAR(s.objective(), m->fStar, 1e-6 * m->fStar) << hessopt;
    }
}

}  // namespace
