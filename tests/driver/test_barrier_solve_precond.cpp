// Interior-point solves with conjugate-gradient steps (algorithm 2) and the
// incomplete-Cholesky projection preconditioner (cg_precond chol) through
// the public interface: the return codes and optima of the unpreconditioned
// CG solves, on the problems of the shared lists that algorithm 2 solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::relativeError;
using barrierlists::Solve;

// A CG solve with the preconditioner on.
struct PrecondSolve : Solve {
    PrecondSolve() : Solve(2) { set("cg_precond", 1); }
};

// ---- The catalogue of test models -------------------------------------------------

class PrecondModelSolve : public ::testing::TestWithParam<const char*> {};

TEST_P(PrecondModelSolve, ReachesThePublishedOptimum) {
    const qxmodels::TestModel* m = qxmodels::findModel(GetParam());
    ASSERT_NE(m, nullptr);
    PrecondSolve s;
    ASSERT_EQ(m->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(std::fabs(s.objective() - m->fStar), std::max(1e-6 * std::max(1.0, std::fabs(m->fStar)), m->fTol))
        << "f = " << s.objective();
    EXPECT_GT(s.cgIterations(), 0);
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowskiAndBounded, PrecondModelSolve, ::testing::ValuesIn(barrierlists::kModels));

// ---- LP and QP test files ------------------------------------------------------------

class PrecondFileSolve : public ::testing::TestWithParam<barrierlists::TestFile> {};

TEST_P(PrecondFileSolve, ReachesTheKnownOptimum) {
    const std::string path = barrierlists::testDataPath(GetParam().path);
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    PrecondSolve s;
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), GetParam().fStar), GetParam().tol) << "f = " << s.objective();
    EXPECT_GT(s.cgIterations(), 0);
}

// Every netlib file but boeing1 (15 s: its M is nearly dense, and each
// refresh runs about ten incomplete factorisations for the shift). recipe
// leaves the objective for the feasibility problem on the way and comes
// back, so the preconditioner is set up a second time there; on HS52 (a
// singular least-squares Hessian) and adlittle M is singular or nearly so.
INSTANTIATE_TEST_SUITE_P(Netlib, PrecondFileSolve,
                         ::testing::ValuesIn(barrierlists::allBut(barrierlists::kNetlib, {"netlib/boeing1.mps"})),
                         barrierlists::fileTestName);
// QAFIRO, as without the preconditioner, stops 4e-5 above the optimum at the
// default opttol; it is solved with a tighter one below.
INSTANTIATE_TEST_SUITE_P(MarosMeszaros, PrecondFileSolve,
                         ::testing::ValuesIn(barrierlists::allBut(barrierlists::kQp, {"qp/QAFIRO.QPS"})),
                         barrierlists::fileTestName);

TEST(BarrierSolvePrecond, QafiroReachesTheOptimumWithATighterOptimalityTolerance) {
    const std::string path = barrierlists::testDataPath("qp/QAFIRO.QPS");
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    PrecondSolve s;
    barrierlists::expectQafiroWithTighterTolerance(s, path);
}

// The fallback of the direct algorithm to preconditioned CG steps is in
// the CG solve tests.

}  // namespace
