// SQP solves (algorithm 4) from end to end through the public interface:
// HS071 with the exact Hessian and the quasi-Newton ones, the catalogue
// models, and the LP and QP test files (SQP steps are off for an LP).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../bench/bench_files.h"
#include "barrier_solve_lists.h"
#include "context/context.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::relativeError;
using barrierlists::TestFile;

struct SqpSolve : barrierlists::Solve {
    SqpSolve() : barrierlists::Solve(4) {}
};

// From (1, 5, 5, 1) with each Hessian choice: the published optimum, taken
// by SQP steps through the nested QP.
TEST(SqpSolve, Hs071ReachesItsOptimumWithEveryHessian) {
    for (const int hessopt : {1, 2, 6}) {
        SCOPED_TRACE(hessopt);
        SqpSolve s;
        s.set("hessopt", hessopt);
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        int status = 0;
        double f = 0.0, x[4], lam[6];
        ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x, lam), 0);
        EXPECT_NEAR(f, 17.014017, 1e-7 * 17.014017);
        const double xStar[4] = {1.0, 4.7430, 3.8211, 1.3794};
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], xStar[j], 1e-4) << j;
        EXPECT_GT(s.qc->as.numIQPSolves, 0);
    }
}

}  // namespace
