// The multistart repository on its own: what counts as a duplicate, which
// point a full repository gives up, and the ranking and content of the
// points file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/context_internal.h"
#include "driver/ms_state.h"
#include "driver/multistart_test_util.h"

namespace qxtest {
namespace {

using quarix::MultiStartRepository;
using quarix::repositoryAddPoint;
using quarix::repositoryCreate;
using quarix::repositoryFree;

// A context with two variables writing into a private directory.
class RepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collectLocked, &out);
        ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        ASSERT_EQ(QX_set_char_param_by_name(qc, "outdir", dir.path().c_str()), 0);
    }
    void TearDown() override {
        repositoryFree(rep);
        QX_free(&qc);
    }
    void make(int capacity, double tol = 1e-6, int goal = quarix::kMsMinimise, int m = 0, int numMultipliers = 2) {
        rep = repositoryCreate(qc, capacity, 1, goal, 2, m, numMultipliers, tol);
        ASSERT_NE(rep, nullptr);
    }
    // A point with the given objective and errors; x = (a, b), lambda = 0.
    void offer(double obj, double a, double b, int number, double feasAbs = 0.0, double feasRel = 0.0,
               double optAbs = 0.0, double optRel = 0.0, int status = 0) {
        const double x[] = {a, b};
        const double lambda[] = {0.0, 0.0};
        repositoryAddPoint(rep, qc, x, lambda, status, number, obj, feasAbs, feasRel, optAbs, optRel);
    }
    std::vector<int> fileOrder() const {
        std::vector<int> numbers;
        const std::string text = dir.read("quarix_mspoints.log");
        for (size_t at = text.find("localSolveNumber = "); at != std::string::npos;
             at = text.find("localSolveNumber = ", at + 1))
            numbers.push_back(std::stoi(text.substr(at + 19)));
        return numbers;
    }

    TempDir dir;
    LockedOutput out;
    QX_context* qc = nullptr;
    MultiStartRepository* rep = nullptr;
};

TEST_F(RepositoryTest, CapacityZeroStoresNothingAndWritesNoFile) {
    make(0);
    offer(1.0, 1.0, 2.0, 1);
    EXPECT_EQ(rep->count, 0);
    EXPECT_FALSE(dir.has("quarix_mspoints.log"));
}

TEST_F(RepositoryTest, InvalidSizesGiveNoRepository) {
    EXPECT_EQ(repositoryCreate(qc, -1, 1, 0, 2, 0, 2, 0.0), nullptr);
    EXPECT_EQ(repositoryCreate(qc, 3, 1, 0, 0, 0, 0, 0.0), nullptr);
    EXPECT_EQ(repositoryCreate(qc, 3, 1, 0, 2, -1, 2, 0.0), nullptr);
    // A missing repository takes offers and frees silently.
    repositoryAddPoint(nullptr, qc, nullptr, nullptr, 0, 1, 0.0, 0.0, 0.0, 0.0, 0.0);
    repositoryFree(nullptr);
}

TEST_F(RepositoryTest, NewRepositoryWritesTheHeaderAlone) {
    make(3);
    EXPECT_EQ(dir.read("quarix_mspoints.log"),
              "// Quarix 13.2.0 Multi-start Repository for feasible points.\n"
              "// Each point contains information about the problem and the point.\n"
              "// Points are sorted by objective value, from best to worst.\n\n");
}

// Status and error measures take no part in the test.
TEST_F(RepositoryTest, PointWithinTheToleranceIsADuplicate) {
    make(5, 1e-6);
    offer(10.0, 1.0, 2.0, 1);
    offer(10.0 + 1e-7, 1.0 + 5e-7, 2.0, 2, 1e-3, 1e-3, 1.0, 1.0, -400);
    EXPECT_EQ(rep->count, 1);
    offer(10.0, 1.0 + 1e-5, 2.0, 3);
    EXPECT_EQ(rep->count, 2);
}

TEST_F(RepositoryTest, ZeroOrNegativeToleranceComparesExactly) {
    for (double tol : {0.0, -1.0}) {
        SCOPED_TRACE(tol);
        repositoryFree(rep);
        make(5, tol);
        offer(10.0, 1.0, 2.0, 1);
        offer(10.0, 1.0, 2.0, 2);
        EXPECT_EQ(rep->count, 1);
        offer(10.0, std::nextafter(1.0, 2.0), 2.0, 3);
        EXPECT_EQ(rep->count, 2);
    }
}

TEST_F(RepositoryTest, FullRepositoryGivesTheWorstSlotToABetterOrTyingPoint) {
    make(2);
    offer(1.0, 1.0, 1.0, 1);
    offer(5.0, 2.0, 2.0, 2);
    offer(6.0, 3.0, 3.0, 3);  // worse than the worst: dropped
    EXPECT_EQ(fileOrder(), (std::vector<int>{1, 2}));
    offer(5.0, 4.0, 4.0, 4);  // ties the worst in every key: takes its slot
    EXPECT_EQ(fileOrder(), (std::vector<int>{1, 4}));
    EXPECT_EQ(rep->solveNumber[1], 4);
    offer(0.5, 5.0, 5.0, 5);
    EXPECT_EQ(fileOrder(), (std::vector<int>{5, 1}));
    EXPECT_EQ(rep->count, 2);
}

// On equal objectives the smaller absolute feasibility error comes first;
// on equal feasibility errors a larger absolute optimality error never
// goes first, even with a smaller relative one.
TEST_F(RepositoryTest, FileRanksTiesByTheErrorMeasures) {
    make(5);
    offer(1.0, 1.0, 1.0, 1, /*feasAbs*/ 2e-7);
    offer(1.0, 2.0, 2.0, 2, 1e-7);
    offer(0.5, 3.0, 3.0, 3, 0.0, 0.0, /*optAbs*/ 1e-8, /*optRel*/ 1e-3);
    offer(0.5, 4.0, 4.0, 4, 0.0, 0.0, 1e-6, 1e-9);
    offer(0.5, 5.0, 5.0, 5, 0.0, 0.0, 1e-8, 1e-4);
    EXPECT_EQ(fileOrder(), (std::vector<int>{5, 3, 4, 2, 1}));
}

TEST_F(RepositoryTest, MaximisationAndFeasibilityGoals) {
    make(5, 1e-6, quarix::kMsMaximise);
    offer(1.0, 1.0, 1.0, 1);
    offer(3.0, 2.0, 2.0, 2);
    EXPECT_EQ(fileOrder(), (std::vector<int>{2, 1}));
    EXPECT_NE(dir.read("quarix_mspoints.log").find("objGoal = MAXIMIZE\n"), std::string::npos);
    repositoryFree(rep);
    // A feasibility problem ranks by the error measures alone.
    make(5, 1e-6, quarix::kMsFeasibility);
    offer(1.0, 1.0, 1.0, 1, 3e-7);
    offer(3.0, 2.0, 2.0, 2, 1e-7);
    offer(-9.0, 3.0, 3.0, 3, 2e-7);
    EXPECT_EQ(fileOrder(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(countOf(dir.read("quarix_mspoints.log"), "objGoal = FEASIBLE\n"), 3u);
}

TEST_F(RepositoryTest, BlockHoldsTheMeasuresThePointAndTheMultipliers) {
    make(2);
    offer(-1.25, 0.5, -2.0, 7, 1e-9, 2e-9, 3e-9, 4e-9, -101);
    const std::string text = dir.read("quarix_mspoints.log");
    EXPECT_NE(text.find("\n// Next feasible point.\n"
                        "numVars = 2\n"
                        "numCons = 0\n"
                        "objGoal = MINIMIZE\n"
                        "obj =  -1.2500000000000000e+00\n"
                        "quarixStatus = -101\n"
                        "localSolveNumber = 7\n"
                        "feasibleErrorAbsolute =   1.00e-09\n"
                        "feasibleErrorRelative =   2.00e-09\n"
                        "optimalityErrorAbsolute =   3.00e-09\n"
                        "optimalityErrorRelative =   4.00e-09\n"
                        "x[0] =   5.0000000000000000e-01\n"
                        "x[1] =  -2.0000000000000000e+00\n"
                        "lambda[0] =   0.0000000000000000e+00\n"
                        "lambda[1] =   0.0000000000000000e+00\n"),
              std::string::npos)
        << text;
}

TEST_F(RepositoryTest, NamedVariablesAreWrittenRightAligned) {
    const char* names[] = {"alpha", "b"};
    ASSERT_EQ(QX_set_var_names_all(qc, names), 0);
    make(2);
    offer(1.0, 1.0, 2.0, 1);
    const std::string text = dir.read("quarix_mspoints.log");
    EXPECT_NE(text.find("          alpha =   1.0000000000000000e+00\n"
                        "              b =   2.0000000000000000e+00\n"),
              std::string::npos)
        << text;
}

// A least-squares model reports its residuals as numCons and stores one
// multiplier per variable.
TEST_F(RepositoryTest, LeastSquaresSizes) {
    ASSERT_EQ(QX_add_rsds(qc, 3, nullptr), 0);
    qc->leastSquares = 1;  // what the solve's model check sets
    qc->opt.ms_num_to_save = 2;
    quarix::MultiStartState* st = nullptr;
    quarix::msRepositoryCreate(qc, &st);
    ASSERT_NE(st, nullptr);
    ASSERT_NE(st->repository, nullptr);
    EXPECT_EQ(st->repository->numCons, 3);
    EXPECT_EQ(st->repository->numMultipliers, 2);
    EXPECT_EQ(st->numValues, 3);
    const double x[] = {1.0, 2.0}, lambda[] = {3.0, 4.0};
    repositoryAddPoint(st->repository, qc, x, lambda, 0, 1, 0.5, 0.0, 0.0, 0.0, 0.0);
    const std::string text = dir.read("quarix_mspoints.log");
    EXPECT_NE(text.find("numCons = 3\n"), std::string::npos);
    EXPECT_EQ(countOf(text, "lambda["), 2u);
    quarix::msRepositoryFree(qc, &st);
    EXPECT_EQ(st, nullptr);
}

// A slot that cannot be allocated lowers the capacity; the point then
// competes for the worst slot, and the run goes on.
TEST_F(RepositoryTest, SlotAllocationFailureLowersTheCapacity) {
    make(3);
    offer(5.0, 1.0, 1.0, 1);
    quarix::setAllocFailureCountdown(1);
    offer(2.0, 2.0, 2.0, 2);
    quarix::setAllocFailureCountdown(0);
    EXPECT_EQ(rep->capacity, 1);
    EXPECT_EQ(rep->count, 1);
    EXPECT_EQ(fileOrder(), (std::vector<int>{2}));
    EXPECT_NE(out.text.find("WARNING: cannot allocate more memory for multi-start repository\n"), std::string::npos);
}

}  // namespace
}  // namespace qxtest
