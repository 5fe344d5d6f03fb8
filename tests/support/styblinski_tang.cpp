// The Styblinski-Tang model through the public interface.
#include "support/styblinski_tang.h"

#include <vector>

namespace qxmodels {

namespace {

// Serves as the value, gradient and Hessian callback alike: each output is filled only if its
// pointer is non-null, so one body answers each kind of request.
int evaluate(QX_context* qc, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    auto* st = static_cast<StyblinskiTang*>(user);
    const double* x = req->x;
    const int n = st->n;
    // The tests run left to right, so valueCalls grows only for value requests on failOn with a
    // nonzero failCode. With failAfter = 3, calls 1 to 3 succeed and the fourth returns failCode
    // before any output is written.
    if (req->type == EVALFC && qc == st->failOn && st->failCode != 0 && ++st->valueCalls > st->failAfter)
        return st->failCode;
    if (res->obj != nullptr) {
        double f = 0.0;
        for (int i = 0; i < n; ++i) f += x[i] * x[i] * x[i] * x[i] - 16.0 * x[i] * x[i] + 5.0 * x[i];
        res->obj[0] = 0.5 * f;
    }
    // Half of 4 x^3 - 32 x + 5, since f carries the factor 1/2.
    if (res->objGrad != nullptr)
        for (int i = 0; i < n; ++i) res->objGrad[i] = 2.0 * x[i] * x[i] * x[i] - 16.0 * x[i] + 2.5;
    const double sigma = req->sigma != nullptr ? *req->sigma : 1.0;
    // No term couples two variables, so the Hessian is diagonal: entry i belongs to (i, i), the
    // pattern registered in buildStyblinskiTang.
    if (res->hess != nullptr)
        for (int i = 0; i < n; ++i) res->hess[i] = sigma * (6.0 * x[i] * x[i] - 16.0);
    if (res->hessVec != nullptr && req->vec != nullptr)
        for (int i = 0; i < n; ++i) res->hessVec[i] = sigma * (6.0 * x[i] * x[i] - 16.0) * req->vec[i];
    return 0;
}

}  // namespace

// The callback reads st->n again at each evaluation, so n must keep the value used here to size
// the variables and patterns.
int buildStyblinskiTang(QX_context* qc, StyblinskiTang* st, double start) {
    const int n = st->n;
    std::vector<int> vars(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) vars[static_cast<size_t>(i)] = i;
    const std::vector<double> lo(static_cast<size_t>(n), -5.0), up(static_cast<size_t>(n), 5.0),
        x0(static_cast<size_t>(n), start);
    int rc = QX_add_vars(qc, n, nullptr);
    if (rc == 0) rc = QX_set_var_lobnds_all(qc, lo.data());
    if (rc == 0) rc = QX_set_var_upbnds_all(qc, up.data());
    if (rc == 0) rc = QX_set_var_primal_init_values_all(qc, x0.data());
    QX_callback* cb = nullptr;
    if (rc == 0) rc = QX_add_eval_callback(qc, 1, 0, nullptr, evaluate, &cb);
    // Hands st to evaluate as its user argument; cb comes from the registration above, which must
    // therefore run first.
    if (rc == 0) rc = QX_set_cb_user_params(qc, cb, st);
    if (rc == 0) rc = QX_set_cb_grad(qc, cb, n, vars.data(), 0, nullptr, nullptr, evaluate);
    if (rc == 0) rc = QX_set_cb_hess(qc, cb, n, vars.data(), vars.data(), evaluate);
    return rc;
}

}  // namespace qxmodels
