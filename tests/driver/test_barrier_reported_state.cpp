// What the interior-point method leaves for the reports and reads back from
// its own measurements, through the public interface: the feasibility flag
// of the CSV statistics record and the complementarity penalty update that
// follows the measured violation and barrier parameter.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "context/context.h"
#include "context/context_test_util.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::Solve;

// The CSV file of a solve, in a directory of its own.
class CsvFile {
public:
    void use(Solve& s) const {
        ASSERT_FALSE(dir_.path.empty());
        ASSERT_EQ(QX_set_char_param_by_name(s.qc, "outdir", (dir_.path + "/").c_str()), 0);
        s.set("out_csvinfo", 1);
    }

    // The fields of the last record (the header comes first).
    std::vector<std::string> lastRecord() const {
        std::ifstream in(dir_.file("quarix_solve.csv"));
        std::string line, last;
        int lines = 0;
        while (std::getline(in, line)) {
            last = line;
            ++lines;
        }
        EXPECT_GE(lines, 2) << "header and one record";
        std::vector<std::string> out;
        std::stringstream ss(last);
        for (std::string f; std::getline(ss, f, ';');) out.push_back(f);
        return out;
    }

private:
    qxtest::TempDir dir_;
};

constexpr int kReturnCodeColumn = 29;   // slv_rc
constexpr int kFeasibleColumn = 31;     // slv_feas

// The statistics record says whether the returned point is feasible.
TEST(BarrierReportedState, CsvRecordCarriesTheFinalFeasibility) {
    struct Case {
        const char* name;
        int (*build)(QX_context*);
        const char* feasible;
    };
    const Case cases[] = {
        {"hs071", [](QX_context* qc) { return qxmodels::findModel("hs071")->build(qc); }, "1"},
        {"hs035", [](QX_context* qc) { return qxmodels::findModel("hs035")->build(qc); }, "1"},
        {"infeasible ring",
         [](QX_context* qc) {
             const double x0[2] = {0.5, 0.3};
             return barrierlists::buildRing(qc, x0);
         },
         "0"},
    };
    for (const Case& c : cases) {
        for (const int algorithm : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", algorithm " << algorithm);
            CsvFile dir;
            Solve s(algorithm);
            ASSERT_EQ(c.build(s.qc), 0);
            dir.use(s);
            const int rc = QX_solve(s.qc);
            const std::vector<std::string> record = dir.lastRecord();
            ASSERT_GT(record.size(), static_cast<size_t>(kFeasibleColumn));
            EXPECT_EQ(record[kReturnCodeColumn], std::to_string(rc));
            EXPECT_EQ(record[kFeasibleColumn], c.feasible) << s.out;
        }
    }
}

// A second solve of the same context reports its own point, not the first
// solve's.
TEST(BarrierReportedState, CsvFeasibilityIsThatOfEachSolve) {
    CsvFile dir;
    Solve s;
    ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
    dir.use(s);
    ASSERT_EQ(QX_solve(s.qc), 0);
    EXPECT_EQ(dir.lastRecord()[kFeasibleColumn], "1");
    // One iteration from the start point does not reach the feasible region.
    const double start[4] = {1.0, 5.0, 5.0, 1.0};
    ASSERT_EQ(QX_set_var_primal_init_values_all(s.qc, start), 0);
    s.set("maxit", 1);
    EXPECT_EQ(QX_solve(s.qc), QX_RC_ITER_LIMIT_INFEAS) << s.out;
    EXPECT_EQ(dir.lastRecord()[kFeasibleColumn], "0");
}

// min (x0 - 1)^2 + (x1 - 1)^2 with x0, x1 >= 0 complementary: the optima are
// (1, 0) and (0, 1) with f* = 1. The barrier adds rho x0 x1; below rho = 2
// its minimiser is the interior point x0 = x1 = 2 / (2 + rho), so from the
// small start rho = 0.1 the solve reaches an optimum only when the update
// raises rho past 2. An update blind to the violation and the barrier
// parameter raises it at every stalled iteration instead: rho runs to 1e15
// and more, and the direct algorithm ends at (0, 0) with f = 2.
int buildSymmetricPair(QX_context* qc) {
    const double a[2] = {1.0, 1.0}, x0[2] = {0.5, 0.6};
    return barrierlists::buildComplementaryPair(qc, a, x0);
}

TEST(BarrierReportedState, ComplementarityPenaltyGrowsOnlyWhileThePairIsViolated) {
    for (const int algorithm : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
        Solve s(algorithm);
        ASSERT_EQ(buildSymmetricPair(s.qc), 0);
        s.set("bar_initpi_mpec", 0.1);
        const int rc = QX_solve(s.qc);
        // A feasible stop: the optimality measure of the solve does not
        // count the pair term, so the run ends on its step tests.
        EXPECT_TRUE(rc == 0 || (rc <= QX_RC_NEAR_OPT && rc >= QX_RC_FEAS_FTOL)) << rc << s.out;
        double x[2] = {-1.0, -1.0};
        ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
        EXPECT_NEAR(s.objective(), 1.0, 1e-6);
        EXPECT_NEAR(std::min(x[0], x[1]), 0.0, 1e-6);
        EXPECT_NEAR(std::max(x[0], x[1]), 1.0, 1e-6);
        EXPECT_GT(s.qc->bar.comp.complPenalty, 2.0);
        EXPECT_LT(s.qc->bar.comp.complPenalty, 1e6);
    }
}

}  // namespace
