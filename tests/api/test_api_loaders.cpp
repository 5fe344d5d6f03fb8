// One-call loaders of LP, QP and QCQP models and their refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "struct_test_util.h"

using qxtest::ApiContext;

namespace {

// min x0 + 2 x1 - x2 + x0^2 + x0 x2
// s.t. 1 <= x0 + x1 <= 4, x1 - x2 >= 0, x1^2 + x2^2 <= 9,  0 <= x <= 10
struct Qcqp {
    // The sizes must agree with the arrays below. The loaders pass the term counts 4 and 2 as
    // literals, so a change to the arrays needs a change there as well.
    int n = 3, m = 3;
    std::vector<double> c = {1.0, 2.0, -1.0};
    std::vector<double> xlo = {0, 0, 0}, xup = {10, 10, 10};
    // DBL_MAX with either sign stands for a missing bound: constraint 1 has no upper bound and
    // constraint 2 no lower one.
    std::vector<double> clo = {1.0, 0.0, -DBL_MAX}, cup = {4.0, DBL_MAX, 9.0};
    std::vector<int> jc = {0, 0, 1, 1}, jv = {0, 1, 1, 2};
    std::vector<double> ja = {1.0, 1.0, 1.0, -1.0};
    // The pairs (0,0) and (2,0) with coefficient 1 mean x0^2 and x0 x2 exactly as written, with no
    // factor of one half; the second is given with the larger index first.
    std::vector<int> h1 = {0, 2}, h2 = {0, 0};
    std::vector<double> ha = {1.0, 1.0};
    // Both quadratic terms belong to constraint 2, which has no linear term at all.
    std::vector<int> qc = {2, 2}, q1 = {1, 2}, q2 = {1, 2};
    std::vector<double> qa = {1.0, 1.0};

    int loadLp(QX_context* ctx) const {
        return QX_load_lp(ctx, n, c.data(), xlo.data(), xup.data(), m, clo.data(), cup.data(), 4, jc.data(),
                          jv.data(), ja.data());
    }
    // The count is a parameter so that a test can pass 0 and leave the quadratic arrays unused.
    int loadQp(QX_context* ctx, int64_t nnzH) const {
        return QX_load_qp(ctx, n, c.data(), xlo.data(), xup.data(), m, clo.data(), cup.data(), 4, jc.data(),
                          jv.data(), ja.data(), nnzH, h1.data(), h2.data(), ha.data());
    }
    int loadQcqp(QX_context* ctx) const {
        return QX_load_qcqp(ctx, n, c.data(), xlo.data(), xup.data(), m, clo.data(), cup.data(), 4, jc.data(),
                            jv.data(), ja.data(), 2, h1.data(), h2.data(), ha.data(), 2, qc.data(), q1.data(),
                            q2.data(), qa.data());
    }
};

TEST(ApiLoaders, QcqpBuildsTheWholeModel) {
    ApiContext t;
    const Qcqp p;
    ASSERT_EQ(p.loadQcqp(t.qc), 0);
    EXPECT_EQ(t.take(), "");
    const qxtest::Snapshot s = qxtest::snapshot(t.qc);
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(s.m, 3);
    EXPECT_EQ(s.goal, QX_OBJGOAL_MINIMIZE);
    EXPECT_EQ(s.xup, p.xup);
    EXPECT_EQ(s.clo, p.clo);
    EXPECT_EQ(s.cup, p.cup);
    // Constraints 0 and 1 have only linear terms and get type 1, constraint 2 gets type 2 from its
    // squares.
    EXPECT_EQ(s.ctypes, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(t.qc->prob.objType, 2);

    const qxtest::Dense d = qxtest::evalDense(t.qc, {1.0, 2.0, 3.0});
    // At (1, 2, 3) the linear part is 1 + 4 - 3, x0^2 adds 1 and x0 x2 adds 3, which makes 6.
    EXPECT_EQ(d.obj, 1.0 + 4.0 - 3.0 + 1.0 + 3.0);
    EXPECT_EQ(d.cons, (std::vector<double>{3.0, -1.0, 13.0}));
    // The entries are 1 + 2 x0 + x2 = 6, then 2, then -1 + x0 = 0. The factor 2 on x0 shows that a
    // squared term is differentiated fully.
    EXPECT_EQ(d.grad, (std::vector<double>{1.0 + 2.0 + 3.0, 2.0, -1.0 + 1.0}));
}

// With nnzH 0 the quadratic step must leave no trace even though the arrays passed are not null:
// the model equals the LP, and the objective stays at type 1 instead of 2.
TEST(ApiLoaders, QpWithoutQuadraticTermsIsTheLp) {
    const Qcqp p;
    ApiContext a, b;
    ASSERT_EQ(p.loadLp(a.qc), 0);
    ASSERT_EQ(p.loadQp(b.qc, 0), 0);
    qxtest::expectSameModel(qxtest::snapshot(a.qc), qxtest::snapshot(b.qc), "QX_load_qp with nnzH 0");
    EXPECT_EQ(b.qc->prob.objType, 1);
}

TEST(ApiLoaders, EmptyModelMakesTheSettersUsable) {
    ApiContext t;
    // With zero counts none of the null arrays is an error. The load still counts as having added
    // variables and constraints, so the setters that follow are not out of order.
    EXPECT_EQ(QX_load_lp(t.qc, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QX_set_var_lobnds_all(t.qc, nullptr), 0);
    EXPECT_EQ(QX_set_con_upbnds_all(t.qc, nullptr), 0);
    // An empty load leaves room to build: variables can still be added by the ordinary call.
    EXPECT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
    EXPECT_EQ(t.take(), "");
}

TEST(ApiLoaders, MissingBoundArraysKeepTheDefaults) {
    ApiContext t;
    const Qcqp p;
    // Only the lower constraint bounds are null here. One of the two bound arrays is enough when
    // there are constraints; leaving out both is refused.
    ASSERT_EQ(QX_load_lp(t.qc, p.n, p.c.data(), nullptr, nullptr, p.m, nullptr, p.cup.data(), 4, p.jc.data(),
                         p.jv.data(), p.ja.data()),
              0);
    const qxtest::Snapshot s = qxtest::snapshot(t.qc);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(s.xlo[j], -DBL_MAX);
        EXPECT_EQ(s.xup[j], DBL_MAX);
        EXPECT_EQ(s.clo[j], -DBL_MAX);
    }
    EXPECT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MAXIMIZE), 0);
}

TEST(ApiLoaders, ASecondLoadIsRefusedAndTheFirstModelStays) {
    ApiContext t;
    const Qcqp p;
    ASSERT_EQ(p.loadLp(t.qc), 0);
    const qxtest::Snapshot before = qxtest::snapshot(t.qc);
    // The check comes before any step of the load, so nothing of the second model is added. Unlike
    // the refusals inside a step, it returns -515 without setting the error state.
    EXPECT_EQ(p.loadQcqp(t.qc), -515);
    EXPECT_EQ(t.take(), "ERROR: The function QX_load_qcqp() can only be called on a newly created model.\n"
                        "       This model already has variables or constraints.\n");
    EXPECT_EQ(t.qc->errorState, 0);
    qxtest::expectSameModel(before, qxtest::snapshot(t.qc), "after the refused load");
    EXPECT_EQ(QX_add_con_linear_term(t.qc, 0, 2, 1.0), 0) << "the context stays usable";
}

TEST(ApiLoaders, ConstraintsWithoutAnyBoundsAreRefused) {
    ApiContext t;
    const Qcqp p;
    // The variables and the objective come before the constraints, so they are in place when the
    // missing bounds are noticed. The error state then keeps this half-built model from being used
    // further.
    EXPECT_EQ(QX_load_lp(t.qc, p.n, p.c.data(), nullptr, nullptr, 2, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              -507);
    EXPECT_EQ(t.take(), "ERROR: Parameters cLoBnds and cUpBnds passed to QX_load_lp() are both NULL.\n");
    EXPECT_EQ(t.qc->errorState, 1);
    EXPECT_EQ(t.qc->returnCode, -507);
    EXPECT_EQ(t.qc->prob.numVars, 3) << "the variables are already added";
    EXPECT_EQ(t.qc->prob.numCons, 0);
}

TEST(ApiLoaders, TheFirstFailingStepEndsTheLoadWithItsCode) {
    const Qcqp p;
    {
        ApiContext t;
        // Element 2 names constraint 3, one past the last of the three. The objective was loaded
        // before the constraint terms, so its type is already 1 when this fails.
        std::vector<int> badCons = {0, 0, 3, 1};
        EXPECT_EQ(QX_load_lp(t.qc, p.n, p.c.data(), nullptr, nullptr, p.m, p.clo.data(), p.cup.data(), 4,
                             badCons.data(), p.jv.data(), p.ja.data()),
                  -510);
        EXPECT_NE(t.take().find("ERROR: Constraint index 3 outside of range.\n"), std::string::npos);
        EXPECT_EQ(t.qc->prob.objType, 1) << "the steps before the failure stay done";
    }
    {
        // A negative count is refused by the adder, not skipped.
        ApiContext t;
        EXPECT_EQ(QX_load_qp(t.qc, p.n, p.c.data(), nullptr, nullptr, p.m, p.clo.data(), p.cup.data(), -4,
                             p.jc.data(), p.jv.data(), p.ja.data(), 0, nullptr, nullptr, nullptr),
                  -526);
        EXPECT_NE(t.take().find("QX_add_con_linear_struct() must be non-negative"), std::string::npos);
    }
    {
        ApiContext t;
        // Two variables need two objective coefficients, so null is refused here although it is
        // accepted for an empty model. The message names the adder that the loader calls, not the
        // loader.
        EXPECT_EQ(QX_load_lp(t.qc, 2, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
                  -517);
        EXPECT_EQ(t.take(), "ERROR: Parameter coefs passed to QX_add_obj_linear_struct() is NULL.\n");
    }
}

TEST(ApiLoaders, Guards) {
    const Qcqp p;
    EXPECT_EQ(p.loadLp(nullptr), -516);
    {
        // A context from QXL_new lacks the setup that QX_new gives, and the loaders refuse it. No
        // ApiContext owns it, so the test frees it itself.
        QX_context* legacy = QXL_new();
        ASSERT_NE(legacy, nullptr);
        std::string out;
        // The capture writes into out, so the context is freed while that string still exists.
        qxtest::captureOutput(legacy, &out);
        EXPECT_EQ(p.loadQp(legacy, 2), -515);
        EXPECT_EQ(out, "ERROR: QX_new*() must be called before calling QX_load_qp().\n");
        QXL_free(&legacy);
    }
    {
        ApiContext t;
        // Sets the after-solve state by hand, so the refusal can be tested without solving a
        // model.
        t.qc->api.modelState = -1;
        EXPECT_EQ(p.loadLp(t.qc), -515);
        EXPECT_EQ(t.take(), "ERROR: QX_load_lp() cannot be called to modify the existing problem\n"
                            "       after a solve.\n");
        // The code is the same as for the first refusal; only the empty output shows that this one
        // comes from the error state.
        EXPECT_EQ(p.loadLp(t.qc), -515) << "the error state";
        EXPECT_EQ(t.take(), "");
    }
}

}  // namespace
