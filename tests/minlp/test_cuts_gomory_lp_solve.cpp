// Gomory cuts of the active-set LP in a context: the conditions under which
// the generator runs and what it leaves in the store, on the context's LP
// arrays; then inside the older branch and bound (mip_method 4) through
// QX_solve, where the report counts the cuts that reached the pool.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "gomory_lp_util.h"
#include "minlp/cuts_continuous.h"
#include "minlp/minlp.h"
#include "quarix.h"

namespace {

constexpr int kOlderBb = 4;
constexpr int kActiveSet = 3;

// max x2 s.t. 3x1 + 2x2 <= 6, -3x1 + 2x2 <= 0, x in {0..10}^2: the LP
// optimum (1, 1.5), the integer optimum x2 = 1 (f* = -1 minimised).
class TriangleIp : public qxtest::ApiContext {
public:
    TriangleIp() {
        EXPECT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(QX_set_var_type(qc, j, QX_VARTYPE_INTEGER), 0);
            EXPECT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, j, 10.0), 0);
            EXPECT_EQ(QX_set_var_primal_init_value(qc, j, 0.0), 0);
        }
        EXPECT_EQ(QX_add_obj_linear_term(qc, 1, -1.0), 0);
        EXPECT_EQ(QX_add_cons(qc, 2, nullptr), 0);
        const double a[2][2] = {{3, 2}, {-3, 2}};
        const double up[2] = {6, 0};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(QX_set_con_upbnd(qc, i, up[i]), 0);
            for (int j = 0; j < 2; ++j) EXPECT_EQ(QX_add_con_linear_term(qc, i, j, a[i][j]), 0);
        }
        set("mip_method", kOlderBb);
        set("algorithm", kActiveSet);
        set("mip_gomory", 1);
        set("mip_rootalg", kActiveSet);
    }
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
};

// The context's active-set LP fields pointing at a solved SmallLp (the
// handle is given back before the context is freed).
class ContextLp : public qxtest::ApiContext {
public:
    ContextLp() {
        lp.obj = {0, -1};
        lp.colLo = {0, 0};
        lp.colUp = {10, 10};
        lp.types = {1, 1};
        lp.rows = {{{-3, -2}, -6, minlptest::kLpInf}, {{3, -2}, 0, minlptest::kLpInf}};
        EXPECT_EQ(lp.solve(), 0);
        addVars(2);
        for (int j = 0; j < 2; ++j) EXPECT_EQ(QX_set_var_type(qc, j, QX_VARTYPE_INTEGER), 0);
        qc->pre.linearProgram = 1;
        qc->pre.numVarsSolver = 2;
        qc->opt.act_lpsolver = 1;
        QxAsWorkState& w = qc->as.work;
        w.lpCols = w.n = 2;
        w.nRows = 2;
        w.nEq = 0;
        w.lpStatus = 0;
        w.lpColStarts = lp.starts64.data();
        w.lpRowIndex = lp.rowIndex.data();
        w.lpValues = lp.values.data();
        w.lpRowLo = lp.rowLo.data();
        w.lpRowUp = lp.rowUp.data();
        w.lpColLo = lp.colLo.data();
        w.lpColUp = lp.colUp.data();
        w.lpX = lp.x.data();
        qc->as.lp.clpLp = lp.h;
    }
    ~ContextLp() {
        qc->as.lp.clpLp = nullptr;
        qc->as.work = QxAsWorkState{};
    }
    minlptest::SmallLp lp;
};

struct GuardCase {
    const char* name;
    void (*change)(QX_context*);
    int32_t result;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GomoryLpGuards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GomoryLpGuards, ResultAndStore) {
    ContextLp t;
    GetParam().change(t.qc);
    const int32_t result = quarix::CUTSaddGomoryLP(t.qc);
    EXPECT_EQ(result, GetParam().result);
    const int32_t count = quarix::cutsStoreCount(t.qc, kMinlpCutGomory);
    if (result != 0) {
        EXPECT_EQ(count, 0);
        return;
    }
    // Cuts in user space: valid at the model's integer points, violated at (1, 1.5).
    ASSERT_GE(count, 1);
    for (int32_t i = 0; i < count; ++i) {
        double rhs = 0.0;
        const double* a = quarix::cutsStoreRow(t.qc, kMinlpCutGomory, i, &rhs);
        EXPECT_GT(a[0] * 1.0 + a[1] * 1.5, rhs + 1e-4);
        t.lp.forEachFeasible([&](const std::vector<double>& p) { EXPECT_LE(a[0] * p[0] + a[1] * p[1], rhs + 1e-7); });
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, GomoryLpGuards,
    ::testing::Values(GuardCase{"OptimalClpLp", [](QX_context*) {}, 0},
                      GuardCase{"CplexEngine", [](QX_context* c) { c->opt.act_lpsolver = 2; }, 2},
                      GuardCase{"XpressEngine", [](QX_context* c) { c->opt.act_lpsolver = 3; }, 2},
                      GuardCase{"NotAnLp", [](QX_context* c) { c->pre.linearProgram = 0; }, 2},
                      GuardCase{"LpNotOptimal", [](QX_context* c) { c->as.work.lpStatus = 2; }, 2},
                      GuardCase{"UserScalings", [](QX_context* c) { c->prob.xScalingsGiven = 1; }, -1}),
    [](const ::testing::TestParamInfo<GuardCase>& i) { return std::string(i.param.name); });

int reportCount(const std::string& out, const std::string& label) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return -1;
    return std::stoi(out.substr(out.find('=', at) + 1));
}

const char* const kGomoryLine = "  # of gomory mixed-integer cuts        = ";

TEST(GomoryLpSolve, RootLpCutsReachThePoolAndKeepTheOptimum) {
    TriangleIp t;
    const int rc = QX_solve(t.qc);
    EXPECT_TRUE(rc == 0 || rc == QX_RC_MIP_EXH_FEAS) << rc << "\n" << t.out;
    double f = 0.0;
    ASSERT_EQ(QX_get_mip_incumbent_obj(t.qc, &f), 0) << t.out;
    EXPECT_NEAR(f, -1.0, 1e-7);
    // The root LP's basis holds x1 and x2, both fractional or one of them.
    EXPECT_GE(reportCount(t.out, kGomoryLine), 1) << t.out;
}

}  // namespace
