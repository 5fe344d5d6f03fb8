// Callbacks that return NaN, at the start or after a few good calls: the
// solve ends within a bounded number of evaluations with the code of an
// evaluation failure, never as an internal error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quarix.h"

namespace {

enum Kind { kObjective, kConstraint, kGradient, kHessian };

// min x0^2 + x1^2  subject to  x0 x1 >= 1,  0.1 <= x <= 10 (optimum 2 at
// (1, 1)); the callbacks of kind `bad` return NaN from call `from` on.
struct NanModel {
    Kind bad;
    int from;
    int calls[4] = {0, 0, 0, 0};
};

bool poisoned(NanModel* m, Kind k) { return ++m->calls[k] >= m->from && m->bad == k; }

int evalFc(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    NanModel* m = static_cast<NanModel*>(user);
    const double* x = req->x;
    // One call answers both, so each kind counts it.
    const bool badObj = poisoned(m, kObjective);
    const bool badCon = poisoned(m, kConstraint);
    *res->obj = badObj ? NAN : x[0] * x[0] + x[1] * x[1];
    res->c[0] = badCon ? NAN : x[0] * x[1];
    return 0;
}

int evalGa(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    NanModel* m = static_cast<NanModel*>(user);
    const double* x = req->x;
    const bool bad = poisoned(m, kGradient);
    res->objGrad[0] = bad ? NAN : 2.0 * x[0];
    res->objGrad[1] = 2.0 * x[1];
    res->jac[0] = x[1];
    res->jac[1] = bad ? NAN : x[0];
    return 0;
}

int evalH(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    NanModel* m = static_cast<NanModel*>(user);
    const double sigma = *req->sigma;
    const bool bad = poisoned(m, kHessian);
    res->hess[0] = bad ? NAN : 2.0 * sigma;     // (0, 0)
    res->hess[1] = req->lambda[0];              // (0, 1)
    res->hess[2] = 2.0 * sigma;                 // (1, 1)
    return 0;
}

int build(QX_context* qc, NanModel* m) {
    int rc = QX_add_vars(qc, 2, nullptr);
    const double lo[2] = {0.1, 0.1}, up[2] = {10.0, 10.0}, x0[2] = {2.0, 3.0};
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo);
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up);
    rc = rc ? rc : QX_set_var_primal_init_values_all(qc, x0);
    rc = rc ? rc : QX_add_cons(qc, 1, nullptr);
    rc = rc ? rc : QX_set_con_lobnd(qc, 0, 1.0);
    QX_callback* cb = nullptr;
    const int cons[1] = {0};
    rc = rc ? rc : QX_add_eval_callback(qc, 1, 1, cons, evalFc, &cb);
    const int gradVars[2] = {0, 1}, jacCons[2] = {0, 0}, jacVars[2] = {0, 1};
    rc = rc ? rc : QX_set_cb_grad(qc, cb, 2, gradVars, 2, jacCons, jacVars, evalGa);
    const int h1[3] = {0, 0, 1}, h2[3] = {0, 1, 1};
    rc = rc ? rc : QX_set_cb_hess(qc, cb, 3, h1, h2, evalH);
    rc = rc ? rc : QX_set_cb_user_params(qc, cb, m);
    return rc;
}

bool evaluationFailure(int rc) { return rc <= -500 && rc > -600 && rc != QX_RC_OUT_OF_MEMORY; }

TEST(NanEvaluations, ModelSolvesWithoutNan) {
    NanModel m{kObjective, 1 << 30};
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    QX_set_int_param_by_name(qc, "outlev", 0);
    ASSERT_EQ(build(qc, &m), 0);
    EXPECT_EQ(QX_solve(qc), 0);
    double obj = 0.0;
    QX_get_obj_value(qc, &obj);
    EXPECT_NEAR(obj, 2.0, 1e-6);
    QX_free(&qc);
}

// NaN in the values or the first derivatives ends the solve as an
// evaluation failure; NaN entries of the Hessian are taken as 0, so the solve
// may still reach the optimum (or end as an evaluation failure), but never
// as an internal error or after an unbounded number of evaluations.
TEST(NanEvaluations, EndWithAnEvaluationFailureCode) {
    struct Case {
        Kind kind;
        int from;
    };
    const Case cases[] = {{kObjective, 1},  {kObjective, 2},  {kObjective, 3}, {kObjective, 4}, {kObjective, 7},
                          {kConstraint, 1}, {kConstraint, 3}, {kConstraint, 5}, {kGradient, 1}, {kGradient, 3},
                          {kGradient, 6},   {kHessian, 1},    {kHessian, 3}};
    const char* names[] = {"objective", "constraint", "gradient", "hessian"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[c.kind]) + " from call " + std::to_string(c.from));
        NanModel m{c.kind, c.from};
        QX_context* qc = nullptr;
        ASSERT_EQ(QX_new(&qc), 0);
        QX_set_int_param_by_name(qc, "outlev", 0);
        ASSERT_EQ(build(qc, &m), 0);
        const int rc = QX_solve(qc);
        if (c.kind == kHessian && rc == 0) {
            double obj = 0.0;
            QX_get_obj_value(qc, &obj);
            EXPECT_NEAR(obj, 2.0, 1e-6);
        } else {
            EXPECT_TRUE(evaluationFailure(rc)) << "rc " << rc;
        }
        EXPECT_LT(m.calls[kObjective] + m.calls[kGradient] + m.calls[kHessian], 200)
            << "values " << m.calls[kObjective] << " gradients " << m.calls[kGradient] << " Hessians "
            << m.calls[kHessian];
        QX_free(&qc);
    }
}

}  // namespace
