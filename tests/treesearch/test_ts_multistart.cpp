// The mixed-integer multistart of the tree search: which relaxation results
// start a search, in which order, and a model whose optimum a search from
// the caller's start point alone can miss.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/test_seams.h"
#include "quarix.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_multistart.h"

namespace {

using quarix::MultiStartEvaluationResult;

MultiStartEvaluationResult result(int rc, double f, std::vector<double> x) {
    MultiStartEvaluationResult r;
    r.return_code = rc;
    r.objective = f;
    r.point = std::move(x);
    return r;
}

TEST(MultistartResults, DuplicatesAndFailuresAreDropped) {
    const std::vector<MultiStartEvaluationResult> in = {result(0, 1.0, {1.0, 2.0}), result(0, 1.0 + 1e-9, {1.0, 2.0 + 1e-9}),
                                                        result(-502, 0.0, {0.0, 0.0}), result(0, 2.0, {3.0, 2.0})};
    const auto kept = quarix::keptMultiStartResults(in, 1e-6, 0, true);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].objective, 1.0) << "the first of the duplicates";
    EXPECT_EQ(kept[1].objective, 2.0);
}

TEST(MultistartResults, OrderAndCount) {
    const std::vector<MultiStartEvaluationResult> in = {result(0, 5.0, {5.0}), result(-100, 3.0, {3.0}),
                                                        result(-400, 1.0, {1.0})};
    const auto ordered = quarix::keptMultiStartResults(in, 1e-6, 3, true);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].return_code, -100);
    EXPECT_EQ(ordered[1].return_code, 0);
    EXPECT_EQ(ordered[2].return_code, -400);
    std::vector<MultiStartEvaluationResult> five;
    for (int k = 0; k < 5; ++k) five.push_back(result(0, 10.0 - k, {double(k)}));
    const auto two = quarix::keptMultiStartResults(five, 1e-6, 2, true);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].objective, 6.0);
    EXPECT_EQ(two[1].objective, 7.0);
    // Unsorted without a keep count: start-point order.
    EXPECT_EQ(quarix::keptMultiStartResults(five, 1e-6, 0, true)[0].objective, 10.0);
}

// min (x1^2 - 4)^2 + (x2 - 0.3)^2 + 0.5 x1 with y = x1^2 as a variable:
// min (y - 4)^2 + (x2 - 0.3)^2 + 0.5 x1, y - x1^2 = 0, x1 integer in
// [-3, 3], x2 in [-1, 1], y in [0, 9]. f* = -1 at x1 = -2 (x1 = 2 gives 1).
double solveWithMultistart(int maxsolves, std::string* out) {
    qxtest::ApiContext c;
    int idx[3];
    EXPECT_EQ(QX_add_vars(c.qc, 3, idx), 0);
    const double lo[] = {-3.0, -1.0, 0.0}, up[] = {3.0, 1.0, 9.0};
    EXPECT_EQ(QX_set_var_lobnds_all(c.qc, lo), 0);
    EXPECT_EQ(QX_set_var_upbnds_all(c.qc, up), 0);
    EXPECT_EQ(QX_set_var_type(c.qc, 0, QX_VARTYPE_INTEGER), 0);
    const int lv[] = {0, 1, 2};
    const double lc[] = {0.5, -0.6, -8.0};
    EXPECT_EQ(QX_add_obj_linear_struct(c.qc, 3, lv, lc), 0);
    const int q1[] = {1, 2}, q2[] = {1, 2};
    const double qc[] = {1.0, 1.0};
    EXPECT_EQ(QX_add_obj_quadratic_struct(c.qc, 2, q1, q2, qc), 0);
    EXPECT_EQ(QX_add_obj_constant(c.qc, 16.0 + 0.09), 0);
    int row = -1;
    EXPECT_EQ(QX_add_con(c.qc, &row), 0);
    EXPECT_EQ(QX_set_con_eqbnd(c.qc, row, 0.0), 0);
    const int rr[] = {0}, rv[] = {2};
    const double rc[] = {1.0};
    EXPECT_EQ(QX_add_con_linear_struct(c.qc, 1, rr, rv, rc), 0);
    const int qr[] = {0}, qa[] = {0};
    const double qv[] = {-1.0};
    EXPECT_EQ(QX_add_con_quadratic_struct(c.qc, 1, qr, qa, qa, qv), 0);
    const double x0[] = {3.0, 0.0, 9.0};
    EXPECT_EQ(QX_set_var_primal_init_values_all(c.qc, x0), 0);
    QX_set_int_param_by_name(c.qc, "mip_method", 1);
    QX_set_int_param_by_name(c.qc, "mip_numthreads", 2);
    QX_set_int_param_by_name(c.qc, "mip_multistart", 1);
    QX_set_int_param_by_name(c.qc, "ms_maxsolves", maxsolves);
    const int code = QX_solve(c.qc);
    *out = c.out;
    double f = 0.0;
    if (QX_get_mip_incumbent_obj(c.qc, &f) != 0) return 1e300;
    EXPECT_TRUE(code == 0 || code == -403) << code;
    return f;
}

TEST(MultistartSearch, ReachesTheGlobalIntegerOptimum) {
    std::string out;
    EXPECT_NEAR(solveWithMultistart(8, &out), -1.0, 1e-6) << out;
}

// The tree records a search ends with: one per root search, with its
// restart generation.
void keepTreeRecords(const void* stampData, void* out) {
    const auto& stamp = *static_cast<const quarix::MachineGlobalData::TimeStampData*>(stampData);
    auto& records = *static_cast<std::vector<int64_t>*>(out);
    for (const auto& r : stamp.branch_and_bound_infos) records.push_back(r.restart_generation);
}

// min (y - 4)^2 + (w - 1)^2 + 0.5 x1 + 0.1 x2 with y = x1^2, w = x2^2, x1
// integer in [-3, 3], x2 in [-2, 2]: four relaxation minima near
// (+-2, +-1), the best at x1 = -2, x2 = -1.01227 (the root of
// 4 x2 (x2^2 - 1) + 0.1) with f = -1 + (x2^2 - 1)^2 + 0.1 x2 = -1.1006174.
const double kFourMinimaOptimum = -1.1006173766381584;

std::vector<int64_t> treesOfFourMinima(int maxsolves, int keep, int restart, double* f) {
    qxtest::ApiContext c;
    int idx[4];
    EXPECT_EQ(QX_add_vars(c.qc, 4, idx), 0);
    const double lo[] = {-3.0, -2.0, 0.0, 0.0}, up[] = {3.0, 2.0, 9.0, 4.0};
    EXPECT_EQ(QX_set_var_lobnds_all(c.qc, lo), 0);
    EXPECT_EQ(QX_set_var_upbnds_all(c.qc, up), 0);
    EXPECT_EQ(QX_set_var_type(c.qc, 0, QX_VARTYPE_INTEGER), 0);
    const int lv[] = {0, 1, 2, 3};
    const double lc[] = {0.5, 0.1, -8.0, -2.0};
    EXPECT_EQ(QX_add_obj_linear_struct(c.qc, 4, lv, lc), 0);
    const int q[] = {2, 3};
    const double qc[] = {1.0, 1.0};
    EXPECT_EQ(QX_add_obj_quadratic_struct(c.qc, 2, q, q, qc), 0);
    EXPECT_EQ(QX_add_obj_constant(c.qc, 17.0), 0);
    for (int k = 0; k < 2; ++k) {
        int row = -1;
        EXPECT_EQ(QX_add_con(c.qc, &row), 0);
        EXPECT_EQ(QX_set_con_eqbnd(c.qc, row, 0.0), 0);
        const int rv[] = {2 + k}, qa[] = {k};
        const double one[] = {1.0}, minusOne[] = {-1.0};
        EXPECT_EQ(QX_add_con_linear_struct(c.qc, 1, &row, rv, one), 0);
        EXPECT_EQ(QX_add_con_quadratic_struct(c.qc, 1, &row, qa, qa, minusOne), 0);
    }
    QX_set_int_param_by_name(c.qc, "mip_method", 1);
    QX_set_int_param_by_name(c.qc, "mip_numthreads", 2);
    QX_set_int_param_by_name(c.qc, "mip_multistart", 1);
    QX_set_int_param_by_name(c.qc, "mip_restart", restart);
    QX_set_int_param_by_name(c.qc, "ms_maxsolves", maxsolves);
    QX_set_int_param_by_name(c.qc, "ms_num_to_save", keep);
    std::vector<int64_t> records;
    quarix::installTestSeams(c.qc).treeSearchEndHook = keepTreeRecords;
    c.qc->testSeams->treeSearchEndHookData = &records;
    const int code = QX_solve(c.qc);
    EXPECT_TRUE(code == 0 || code == -403) << code << c.out;
    *f = 1e300;
    QX_get_mip_incumbent_obj(c.qc, f);
    return records;
}

TEST(MultistartSearch, OneTreePerKeptResult) {
    double f = 0.0;
    // One start: no multistart, the root task's single tree.
    EXPECT_EQ(treesOfFourMinima(1, 3, 0, &f).size(), 1u);
    // Three kept results: three trees, which do not restart ...
    EXPECT_EQ(treesOfFourMinima(16, 3, 0, &f), (std::vector<int64_t>{1, 1, 1}));
    EXPECT_NEAR(f, kFourMinimaOptimum, 1e-6);
    // ... and with restarts still three trees (each searched before and
    // after its restart).
    const std::vector<int64_t> restarting = treesOfFourMinima(16, 3, 1, &f);
    EXPECT_EQ(restarting.size(), 3u);
    EXPECT_NEAR(f, kFourMinimaOptimum, 1e-6);
}

}  // namespace
