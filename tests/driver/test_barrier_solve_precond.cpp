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
    const std::string path = std::string(QX_TESTDATA_DIR) + "/" + GetParam().path;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << path << " is not there";
    }
    PrecondSolve s;
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), GetParam().fStar), GetParam().tol) << "f = " << s.objective();
    EXPECT_GT(s.cgIterations(), 0);
}

// The entries of a shared list whose files algorithm 2 solves so far.
template <size_t N>
std::vector<barrierlists::TestFile> pick(const barrierlists::TestFile (&list)[N],
                                         std::initializer_list<const char*> paths) {
    std::vector<barrierlists::TestFile> out;
    for (const char* p : paths)
        for (const barrierlists::TestFile& f : list)
            if (std::strcmp(f.path, p) == 0) out.push_back(f);
    EXPECT_EQ(out.size(), paths.size()) << "a file is missing from the shared list";
    return out;
}

// The files that algorithm 2 solves without the preconditioner (the other
// netlib files end in the feasibility phase). recipe leaves the objective
// for the feasibility problem on the way and comes back, so the
// preconditioner is set up a second time there; on HS52 (a singular
// least-squares Hessian) and adlittle M is singular or nearly so.
INSTANTIATE_TEST_SUITE_P(Netlib, PrecondFileSolve,
                         ::testing::ValuesIn(pick(barrierlists::kNetlib,
                                                  {"netlib/afiro.mps", "netlib/adlittle.mps", "netlib/sc50a.mps",
                                                   "netlib/sc50b.mps", "netlib/sc105.mps", "netlib/kb2.mps",
                                                   "netlib/share2b.mps", "netlib/stocfor1.mps", "netlib/recipe.mps"})),
                         barrierlists::fileTestName);
// QAFIRO, as without the preconditioner, stops 4e-5 above the optimum at the
// default opttol; it is solved with a tighter one below.
INSTANTIATE_TEST_SUITE_P(MarosMeszaros, PrecondFileSolve,
                         ::testing::ValuesIn(pick(barrierlists::kQp,
                                                  {"qp/HS21.QPS", "qp/HS35.QPS", "qp/HS35MOD.QPS", "qp/HS52.QPS",
                                                   "qp/HS53.QPS", "qp/HS76.QPS", "qp/HS118.QPS", "qp/GENHS28.QPS",
                                                   "qp/LOTSCHD.QPS"})),
                         barrierlists::fileTestName);

TEST(BarrierSolvePrecond, QafiroReachesTheOptimumWithATighterOptimalityTolerance) {
    const std::string path = std::string(QX_TESTDATA_DIR) + "/qp/QAFIRO.QPS";
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << path << " is not there";
    }
    PrecondSolve s;
    s.set("opttol", 1e-7);
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), -1.5907818e+00), 1e-6) << "f = " << s.objective();
}

// The fallback of the direct algorithm to preconditioned CG steps is in
// the CG solve tests.

}  // namespace
