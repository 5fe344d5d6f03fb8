// Interior-point solves through the public interface under each storage
// form of the linear systems (the bar_linsys values): every form must reach
// the known optima of the catalogue models and of the LP and QP test files
// with code 0. The dense QR back end (linsolver qr) and the limited-memory
// BFGS Hessian (alone and with qr) run the catalogue models and the test
// files of modest size; an unconstrained limited-memory solve needs no
// back end at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

int collect(const char* text, void* user) {
    static_cast<std::string*>(user)->append(text);
    return 0;
}

struct Form {
    const char* label;
    const char* option;
    int value;
    const char* option2 = nullptr;  // a second option, where the row needs one
    int value2 = 0;
};

const Form kForms[] = {
    {"full", "bar_linsys", 0},  {"slacks", "bar_linsys", 1}, {"bounds", "bar_linsys", 2},
    {"ineqs", "bar_linsys", 3},
};
const Form kDenseQr[] = {{"qr", "linsolver", 3}};
// The limited-memory BFGS Hessian (hessopt 6) with the default sparse
// back end and with the dense QR one.
const Form kLbfgs[] = {{"lbfgs", "hessopt", 6}, {"lbfgs_qr", "hessopt", 6, "linsolver", 3}};

// A fresh context with the direct algorithm and the form chosen; its
// output is kept for failure messages.
struct FormSolve {
    explicit FormSolve(const Form& form) {
        EXPECT_EQ(QX_new(&qc), 0);
        EXPECT_EQ(QX_set_puts_callback(qc, collect, &out), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, "algorithm", 1), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, "outlev", 0), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, form.option, form.value), 0) << form.label;
        if (form.option2 != nullptr) {
            EXPECT_EQ(QX_set_int_param_by_name(qc, form.option2, form.value2), 0) << form.label;
        }
    }
    ~FormSolve() { QX_free(&qc); }
    FormSolve(const FormSolve&) = delete;
    FormSolve& operator=(const FormSolve&) = delete;
    double objective() {
        double f = 0.0;
        EXPECT_EQ(QX_get_obj_value(qc, &f), 0);
        return f;
    }
    QX_context* qc = nullptr;
    std::string out;
};

std::string formName(const Form& f) { return f.label; }

// ---- Catalogue models ------------------------------------------------------------

class ModelFormSolve : public ::testing::TestWithParam<std::tuple<Form, const char*>> {};

TEST_P(ModelFormSolve, ReachesThePublishedOptimum) {
    const Form& form = std::get<0>(GetParam());
    const qxmodels::TestModel* m = qxmodels::findModel(std::get<1>(GetParam()));
    ASSERT_NE(m, nullptr);
    FormSolve s(form);
    ASSERT_EQ(m->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(std::fabs(s.objective() - m->fStar), std::max(1e-6 * std::max(1.0, std::fabs(m->fStar)), m->fTol))
        << "f = " << s.objective();
}

std::string modelTestName(const ::testing::TestParamInfo<std::tuple<Form, const char*>>& info) {
    return formName(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
}

const char* const kModelNames[] = {"hs006", "hs007", "hs010", "hs021", "hs035", "hs038",
                                   "hs039", "hs040", "hs071", "hs076", "rosenbrock_bounded"};

INSTANTIATE_TEST_SUITE_P(Forms, ModelFormSolve,
                         ::testing::Combine(::testing::ValuesIn(kForms), ::testing::ValuesIn(kModelNames)),
                         modelTestName);
INSTANTIATE_TEST_SUITE_P(DenseQr, ModelFormSolve,
                         ::testing::Combine(::testing::ValuesIn(kDenseQr), ::testing::ValuesIn(kModelNames)),
                         modelTestName);
INSTANTIATE_TEST_SUITE_P(Lbfgs, ModelFormSolve,
                         ::testing::Combine(::testing::ValuesIn(kLbfgs), ::testing::ValuesIn(kModelNames)),
                         modelTestName);

// ---- LP and QP test files ----------------------------------------------------------

using barrierlists::TestFile;

// The LP and QP files of the direct algorithm's solve tests.
const std::vector<TestFile> kFiles = [] {
    std::vector<TestFile> files(std::begin(barrierlists::kNetlib), std::end(barrierlists::kNetlib));
    files.insert(files.end(), std::begin(barrierlists::kQp), std::end(barrierlists::kQp));
    return files;
}();

class FileFormSolve : public ::testing::TestWithParam<std::tuple<Form, TestFile>> {};

TEST_P(FileFormSolve, ReachesTheKnownOptimum) {
    const Form& form = std::get<0>(GetParam());
    const TestFile& file = std::get<1>(GetParam());
    const std::string path = barrierlists::testDataPath(file.path);
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    FormSolve s(form);
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    const double rel = std::fabs(s.objective() - file.fStar) / std::max(1.0, std::fabs(file.fStar));
    EXPECT_LE(rel, file.tol) << "f = " << s.objective();
}

std::string fileTestName(const ::testing::TestParamInfo<std::tuple<Form, TestFile>>& info) {
    std::string name = std::get<1>(info.param).path;
    name = name.substr(name.find('/') + 1);
    return formName(std::get<0>(info.param)) + "_" + name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Forms, FileFormSolve,
                         ::testing::Combine(::testing::ValuesIn(kForms), ::testing::ValuesIn(kFiles)), fileTestName);
// The dense QR method factors an nPrimal x nRows matrix every iteration:
// boeing1 and grow15 (about a thousand barrier variables) take it seconds
// each and stay out of its rows; the benchmark runs them.
std::vector<TestFile> modestFiles() {
    std::vector<TestFile> files;
    for (const TestFile& f : kFiles)
        if (std::string(f.path) != "netlib/boeing1.mps" && std::string(f.path) != "netlib/grow15.mps")
            files.push_back(f);
    return files;
}

INSTANTIATE_TEST_SUITE_P(DenseQr, FileFormSolve,
                         ::testing::Combine(::testing::ValuesIn(kDenseQr), ::testing::ValuesIn(modestFiles())),
                         fileTestName);
INSTANTIATE_TEST_SUITE_P(Lbfgs, FileFormSolve,
                         ::testing::Combine(::testing::ValuesIn(kLbfgs), ::testing::ValuesIn(modestFiles())),
                         fileTestName);

// ---- Dependent constraint rows ----------------------------------------------------

// min x0^2 + x1^2 + x2^2 - x0 - 4 x1 over x >= 0 with x0 + x1 + x2 = 1 stated
// three times (once doubled), the presolve off so that the rows reach the
// barrier: x* = (0, 1, 0) with positive bound multipliers on x0 and x2,
// f* = -3. The dense QR method must find the Jacobian's rank right at the
// exactly feasible iterates of linear rows.
TEST(DependentRows, EveryBackEndReachesTheOptimum) {
    for (const Form& form : {kForms[1], kDenseQr[0]}) {
        SCOPED_TRACE(form.label);
        FormSolve s(form);
        ASSERT_EQ(QX_set_int_param_by_name(s.qc, "presolve", 0), 0);
        ASSERT_EQ(QX_add_vars(s.qc, 3, nullptr), 0);
        const double lo[] = {0.0, 0.0, 0.0};
        ASSERT_EQ(QX_set_var_lobnds_all(s.qc, lo), 0);
        ASSERT_EQ(QX_add_cons(s.qc, 3, nullptr), 0);
        const double rhs[] = {1.0, 1.0, 2.0};
        ASSERT_EQ(QX_set_con_eqbnds_all(s.qc, rhs), 0);
        const int rows[] = {0, 0, 0, 1, 1, 1, 2, 2, 2}, cols[] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
        const double vals[] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0, 2.0, 2.0};
        ASSERT_EQ(QX_add_con_linear_struct(s.qc, 9, rows, cols, vals), 0);
        const int vars[] = {0, 1, 2};
        const double lin[] = {-1.0, -4.0, 0.0}, quad[] = {1.0, 1.0, 1.0};
        ASSERT_EQ(QX_add_obj_linear_struct(s.qc, 3, vars, lin), 0);
        ASSERT_EQ(QX_add_obj_quadratic_struct(s.qc, 3, vars, vars, quad), 0);
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), -3.0, 1e-7);
        double x[3] = {-1.0, -1.0, -1.0};
        ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
        EXPECT_NEAR(x[0], 0.0, 1e-6);
        EXPECT_NEAR(x[1], 1.0, 1e-6);
        EXPECT_NEAR(x[2], 0.0, 1e-6);
    }
}

// ---- Limited-memory Hessian without constraints ------------------------------------

namespace lbfgs {

// A linear-solver callback that counts the analyses, factorisations and
// solves it is asked for and refuses each of them: any back-end work ends
// the solve.
int refuseAndCount(QX_context*, QX_linsolverRequest* req, QX_linsolverResult*, void* user) {
    if (req->phase == QX_LINSOLVER_PHASE_ANALYZE || req->phase == QX_LINSOLVER_PHASE_FACTOR ||
        req->phase == QX_LINSOLVER_PHASE_SOLVE) {
        ++*static_cast<int*>(user);
        return -1;
    }
    return 0;
}

// Rosenbrock's function from (-1.2, 1): with its bounds removed the model
// has neither constraints nor finite bounds.
void buildRosenbrock(FormSolve& s, bool keepBounds) {
    ASSERT_EQ(qxmodels::findModel("rosenbrock_bounded")->build(s.qc), 0);
    if (keepBounds) return;
    const double lo[] = {-1e20, -1e20}, up[] = {1e20, 1e20};
    ASSERT_EQ(QX_set_var_lobnds_all(s.qc, lo), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(s.qc, up), 0);
}

}  // namespace lbfgs

TEST(LbfgsUnconstrained, SolvesWithoutAnyBackEndFactorisation) {
    FormSolve s(kLbfgs[0]);
    lbfgs::buildRosenbrock(s, false);
    int asked = 0;
    ASSERT_EQ(QX_set_linsolver_callback(s.qc, lbfgs::refuseAndCount, &asked), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_EQ(asked, 0);
    EXPECT_LE(s.objective(), 1e-10);
    double x[2] = {0.0, 0.0};
    ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-5);
    EXPECT_NEAR(x[1], 1.0, 1e-5);
}

TEST(LbfgsUnconstrained, OneBoundBringsTheBackEndBack) {
    // The control: the same callback is asked as soon as a bound makes the
    // KKT matrix more than sigma I.
    FormSolve s(kLbfgs[0]);
    lbfgs::buildRosenbrock(s, true);
    int asked = 0;
    ASSERT_EQ(QX_set_linsolver_callback(s.qc, lbfgs::refuseAndCount, &asked), 0);
    EXPECT_NE(QX_solve(s.qc), 0);
    EXPECT_GT(asked, 0);
}

}  // namespace
