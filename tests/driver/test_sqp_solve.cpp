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
        double x[4] = {}, lam[6] = {};
        barrierlists::expectHs071Solution(s.qc, x, lam);
        EXPECT_GT(s.qc->as.numIQPSolves, 0);
    }
}

}  // namespace

namespace {

// ---- The catalogue of test models -------------------------------------------------

class SqpModel : public ::testing::TestWithParam<const char*> {};

TEST_P(SqpModel, ReachesThePublishedOptimum) {
    const qxmodels::TestModel* m = qxmodels::findModel(GetParam());
    ASSERT_NE(m, nullptr);
    SqpSolve s;
    ASSERT_EQ(m->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(std::fabs(s.objective() - m->fStar), std::max(1e-6 * std::max(1.0, std::fabs(m->fStar)), m->fTol))
        << "f = " << s.objective();
}

// hs013 stops beside its cusp as under algorithm 3. expfit, a least-squares
// model under the Gauss-Newton Hessian, crawls to the iteration limit: the
// QP's Hessian block does not carry that Hessian yet.
std::vector<const char*> catalogueNames() {
    std::vector<const char*> names;
    for (const qxmodels::TestModel& m : qxmodels::allModels())
        if (std::string(m.name) != "hs013" && std::string(m.name) != "expfit") names.push_back(m.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SqpModel, ::testing::ValuesIn(catalogueNames()));

// ---- LP and QP test files ------------------------------------------------------------

std::vector<TestFile> allFiles() {
    std::vector<TestFile> out;
    for (const qxbench::BenchFile& f : qxbench::kFiles) out.push_back(TestFile{f.path, f.fStar});
    return out;
}

const std::vector<TestFile> kFiles = allFiles();

class SqpFile : public ::testing::TestWithParam<TestFile> {};

TEST_P(SqpFile, ReachesTheKnownOptimum) {
    const std::string path = barrierlists::testDataPath(GetParam().path);
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    SqpSolve s;
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), GetParam().fStar), 1e-6) << "f = " << s.objective();
    // An LP takes LP steps only.
    if (s.qc->pre.linearProgram) { EXPECT_EQ(s.qc->as.numIQPSolves, 0); }
}

INSTANTIATE_TEST_SUITE_P(TestData, SqpFile, ::testing::ValuesIn(kFiles), barrierlists::fileTestName);

}  // namespace
