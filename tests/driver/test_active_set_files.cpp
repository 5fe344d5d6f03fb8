// Active-set solves (algorithm 3) of the catalogue models and of the LP and
// QP test files through the public interface, and the crossover from the
// barrier on the files with inequality rows.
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

// ---- The catalogue of test models -------------------------------------------------

class ActiveSetModel : public ::testing::TestWithParam<const char*> {};

TEST_P(ActiveSetModel, ReachesThePublishedOptimum) {
    const qxmodels::TestModel* m = qxmodels::findModel(GetParam());
    ASSERT_NE(m, nullptr);
    barrierlists::Solve s(3);
    ASSERT_EQ(m->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(std::fabs(s.objective() - m->fStar), std::max(1e-6 * std::max(1.0, std::fabs(m->fStar)), m->fTol))
        << "f = " << s.objective();
}

// hs013 has no multipliers at its optimum (1, 0), a cusp of its constraint
// (1 - x0)^3 >= x1: the run stops at a point beside it that meets the
// constraint within the feasibility tolerance, with an objective a little
// below the optimum.
TEST(ActiveSetModelCusp, Hs013StopsBesideTheCuspWithinTheTolerances) {
    barrierlists::Solve s(3);
    ASSERT_EQ(qxmodels::findModel("hs013")->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    double x[2];
    ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
    const double c = std::pow(1.0 - x[0], 3) - x[1];
    EXPECT_GE(c, -1e-6);
    EXPECT_GE(std::min(x[0], x[1]), -1e-6);
    EXPECT_NEAR(s.objective(), 1.0, 5e-3);
}

std::vector<const char*> catalogueNames() {
    std::vector<const char*> names;
    for (const qxmodels::TestModel& m : qxmodels::allModels())
        if (std::string(m.name) != "hs013") names.push_back(m.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ActiveSetModel, ::testing::ValuesIn(catalogueNames()));

// ---- LP and QP test files ------------------------------------------------------------

// Every LP and QP file of the test data, as the benchmark programs solve them.
std::vector<TestFile> allFiles() {
    std::vector<TestFile> out;
    for (const qxbench::BenchFile& f : qxbench::kFiles) out.push_back(TestFile{f.path, f.fStar});
    return out;
}

const std::vector<TestFile> kFiles = allFiles();

class ActiveSetFile : public ::testing::TestWithParam<TestFile> {};

TEST_P(ActiveSetFile, ReachesTheKnownOptimum) {
    const std::string path = barrierlists::testDataPath(GetParam().path);
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    barrierlists::Solve s(3);
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), GetParam().fStar), 1e-6) << "f = " << s.objective();
}

INSTANTIATE_TEST_SUITE_P(TestData, ActiveSetFile, ::testing::ValuesIn(kFiles), barrierlists::fileTestName);

// ---- Crossover from the barrier ------------------------------------------------------

// The smaller files: the barrier's solve, then at most ten active-set
// iterations from its point, announced at outlev 2.
class CrossoverFile : public ::testing::TestWithParam<TestFile> {};

TEST_P(CrossoverFile, EndsAtTheOptimum) {
    const std::string path = barrierlists::testDataPath(GetParam().path);
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    barrierlists::Solve s(1);
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    s.set("bar_maxcrossit", 10);
    s.set("outlev", 2);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    // Without inequality rows (bounds included) no crossover starts.
    EXPECT_EQ(s.saw("Starting crossover mode...\n"), s.qc->drv.barrierIneqRows > 0) << s.out;
    // QAFIRO's crossover does not better the barrier's multipliers within
    // its iterations and hands the barrier's optimum back.
    if (std::string(GetParam().path) != "qp/QAFIRO.QPS") {
        EXPECT_FALSE(s.saw("Crossover mode unable to improve solution")) << s.out;
    }
    EXPECT_LE(relativeError(s.objective(), GetParam().fStar), 1e-6) << "f = " << s.objective();
}

std::vector<TestFile> smallFiles() {
    std::vector<TestFile> out;
    for (const TestFile& f : kFiles) {
        const std::string p = f.path;
        if (p.find("CVXQP1") == std::string::npos && p.find("AUG3D") == std::string::npos &&
            p.find("STCQP1") == std::string::npos && p.find("LISWET") == std::string::npos)
            out.push_back(f);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(TestData, CrossoverFile, ::testing::ValuesIn(smallFiles()), barrierlists::fileTestName);

// Without the presolve the crossover returns an LP's basic solution: no
// more variables strictly between their bounds (by more than 1e-9) than
// there are rows. (adlittle is left out: the barrier ends inside a face of
// optimal points, and the crossover stops at an optimal point of that face
// that is not a vertex.)
TEST(CrossoverBasis, LinearProgramsComeBackAsBasicSolutions) {
    for (const char* rel : {"netlib/afiro.mps", "netlib/sc50a.mps", "netlib/sc105.mps", "netlib/share2b.mps"}) {
        SCOPED_TRACE(rel);
        const std::string path = barrierlists::testDataPath(rel);
        if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
        barrierlists::Solve s(1);
        ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
        s.set("bar_maxcrossit", 10);
        s.set("presolve", 0);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        int n = 0, m = 0;
        ASSERT_EQ(QX_get_number_vars(s.qc, &n), 0);
        ASSERT_EQ(QX_get_number_cons(s.qc, &m), 0);
        std::vector<double> x(n), lo(n), up(n);
        ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x.data()), 0);
        ASSERT_EQ(QX_get_var_lobnds_all(s.qc, lo.data()), 0);
        ASSERT_EQ(QX_get_var_upbnds_all(s.qc, up.data()), 0);
        int between = 0;
        for (int j = 0; j < n; ++j) between += std::min(x[j] - lo[j], up[j] - x[j]) > 1e-9;
        EXPECT_LE(between, m);
    }
}

}  // namespace
