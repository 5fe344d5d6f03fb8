// Small mixed-integer models for the tests of the mixed-integer stores.
#include "minlp_models.h"

#include "context/test_seams.h"
#include "eval/eval.h"

namespace minlptest {

namespace {

// c = sum of the callback row's variables x0 + x1 (its only use is to be a
// callback row); derivatives by finite differences.
int sumCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    // The callback is attached to a single constraint, so its row is entry 0 of res->c whatever
    // index the row has in the model. Both result pointers are tested because a request need not
    // ask for both values.
    if (res->c != nullptr) res->c[0] = req->x[0] + req->x[1];
    if (res->obj != nullptr) *res->obj = 0.0;
    return 0;
}

}  // namespace

// Variables get bounds [0, 1] when binary and [0, 3] otherwise, and start at 0. Failed calls are
// reported by EXPECT and the building goes on.
Model::Model(const std::vector<int>& types, const std::vector<Row>& rows) {
    const int n = static_cast<int>(types.size());
    addVars(n);
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(QX_set_var_type(qc, j, types[j]), 0);
        EXPECT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, j, types[j] == kB ? 1.0 : 3.0), 0);
        EXPECT_EQ(QX_set_var_primal_init_value(qc, j, 0.0), 0);
    }
    bool callbacks = false;
    for (const Row& r : rows) {
        int c = -1;
        EXPECT_EQ(QX_add_con(qc, &c), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, c, r.lo), 0);
        EXPECT_EQ(QX_set_con_upbnd(qc, c, r.up), 0);
        if (r.constant != 0.0) {
            EXPECT_EQ(QX_add_con_constant(qc, c, r.constant), 0);
        }
        if (r.form == Form::kCallback) {
            QX_callback* cb = nullptr;
            EXPECT_EQ(QX_add_eval_callback_one(qc, c, sumCallback, &cb), 0);
            callbacks = true;
            // The terms of a callback row are not loaded: its value comes from sumCallback, which
            // reads x0 and x1, so such a model needs at least two variables.
            continue;
        }
        for (const auto& t : r.terms) EXPECT_EQ(QX_add_con_linear_term(qc, c, t.first, t.second), 0);
        if (r.form == Form::kQuadratic) {
            // The square is x0 * x0 whatever the row's terms are: {{1, 1.0}} becomes x1 + x0^2.
            EXPECT_EQ(QX_add_con_quadratic_term(qc, c, 0, 0, 1.0), 0);
        }
    }
    if (callbacks) {
        // Set once after the loop, since the parameter belongs to the context and not to a row.
        EXPECT_EQ(QX_set_int_param_by_name(qc, "gradopt", 2), 0);
    }
    out.clear();
}

void Model::prepare() {
    quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
    const int rc = QX_solve(qc);
    // The hook is removed before the assertion, which would leave the function on failure; a later
    // QX_solve then runs without it.
    quarix::installTestSeams(qc).standInHook = nullptr;
    ASSERT_EQ(rc, 0) << out;
    qc->solveStatus = 0;
    qc->returnCode = 0;
    int32_t status = 0;
    // Fills prob.jacValues, which the root derivations take as their coefficients.
    ASSERT_EQ(quarix::callbackEvalFCGAatX0(qc, &status, 1), 0) << out;
    out.clear();
}

}  // namespace minlptest
