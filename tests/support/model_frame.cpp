// The callback trampoline of the model records and the shared building
// steps.
#include "support/model_frame.h"

#include <cstddef>

namespace qxmodels {
namespace frame {

namespace {

// The comparisons are strict, so a bound of exactly kInf or -kInf counts as absent, and so does a
// NaN.
bool finite(double b) { return b > -kInf && b < kInf; }

// Every callback of a record (values, gradients, Hessian, residuals and
// their Jacobian) is this one function: the record's evaluator fills the
// buffers the library handed over. A Hessian-vector request forms the
// product from the Hessian values of the record's pattern (both triangles).
int recordCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    if (req == nullptr || res == nullptr || user == nullptr || req->x == nullptr) return QX_RC_CALLBACK_ERR;
    const Record& rec = *static_cast<const Record*>(user);
    Eval e{};
    e.x = req->x;
    e.obj = res->obj;
    e.c = res->c;
    e.grad = res->objGrad;
    e.jac = res->jac;
    e.rsd = res->rsd;
    e.rsdJac = res->rsdJac;
    // A request without an objective weight is evaluated with weight 1.
    e.sigma = req->sigma != nullptr ? *req->sigma : 1.0;
    e.lambda = req->lambda;
    e.hess = res->hess;
    // For a product request the evaluator still writes plain Hessian values, but into a zeroed
    // temporary buffer in pattern order; the product is formed from them after the evaluation.
    const bool product = res->hessVec != nullptr;
    std::vector<double> values;
    if (product) {
        if (req->vec == nullptr || rec.hess1.empty()) return QX_RC_CALLBACK_ERR;
        values.assign(rec.hess1.size(), 0.0);
        e.hess = values.data();
    }
    // Multipliers are required only when Hessian values are wanted; value and gradient requests
    // may come without them.
    if (e.hess != nullptr && e.lambda == nullptr) return QX_RC_CALLBACK_ERR;
    rec.eval(e);
    if (product) {
        // The buffer holds the library's numVars entries; every index of
        // the pattern lies below that.
        for (size_t k = 0; k < values.size(); ++k) {
            const int i = rec.hess1[k];
            const int j = rec.hess2[k];
            res->hessVec[i] += values[k] * req->vec[j];
            // An off-diagonal entry stands for both triangles, so the pattern must list each pair
            // once. A value 3 at (0, 1) with vec = (2, 5) adds 15 to hessVec[0] and 6 to
            // hessVec[1].
            if (i != j) res->hessVec[j] += values[k] * req->vec[i];
        }
    }
    return 0;
}

// data() of an empty vector may be null or not; this makes it null in every case.
const int* dataOrNull(const std::vector<int>& v) { return v.empty() ? nullptr : v.data(); }

}  // namespace

// A failed query and a context that already has variables give the same error code. The record
// patterns use fixed variable indices, which fit only when numbering starts at 0.
int requireFresh(QX_context* qc) {
    int n = -1;
    if (QX_get_number_vars(qc, &n) != 0 || n != 0) return QX_RC_ILLEGAL_CALL;
    return 0;
}

int addVars(QX_context* qc, const std::vector<double>& x0, const std::vector<double>& lo,
            const std::vector<double>& up) {
    Steps s;
    const int n = static_cast<int>(x0.size());
    // The size of x0 sets the number of variables, which must exist before their start values and
    // bounds are set.
    s << QX_add_vars(qc, n, nullptr) << QX_set_var_primal_init_values_all(qc, x0.data());
    // lo and up may be shorter than x0 or empty; variables without a finite entry get no call and
    // keep the library's default bound.
    for (int j = 0; j < static_cast<int>(lo.size()); ++j)
        if (finite(lo[static_cast<size_t>(j)])) s << QX_set_var_lobnd(qc, j, lo[static_cast<size_t>(j)]);
    for (int j = 0; j < static_cast<int>(up.size()); ++j)
        if (finite(up[static_cast<size_t>(j)])) s << QX_set_var_upbnd(qc, j, up[static_cast<size_t>(j)]);
    return s.rc();
}

int addCons(QX_context* qc, const std::vector<double>& lo, const std::vector<double>& up) {
    Steps s;
    s << QX_add_cons(qc, static_cast<int>(lo.size()), nullptr);
    for (int i = 0; i < static_cast<int>(lo.size()); ++i) {
        const double l = lo[static_cast<size_t>(i)];
        const double u = up[static_cast<size_t>(i)];
        // Equal bounds become an equality row, so (3, 3) takes one call, while (-kInf, 6) sets
        // only the upper bound. up needs at least as many entries as lo.
        if (l == u) {
            s << QX_set_con_eqbnd(qc, i, l);
            continue;
        }
        if (finite(l)) s << QX_set_con_lobnd(qc, i, l);
        if (finite(u)) s << QX_set_con_upbnd(qc, i, u);
    }
    return s.rc();
}

int addRecord(QX_context* qc, const Record& rec) {
    QX_callback* cb = nullptr;
    const int nRows = static_cast<int>(rec.rows.size());
    const int rc = rec.residuals
                       ? QX_add_lsq_eval_callback(qc, nRows, dataOrNull(rec.rows), recordCallback, &cb)
                       : QX_add_eval_callback(qc, rec.evalObj ? 1 : 0, nRows, dataOrNull(rec.rows), recordCallback, &cb);
    // The later steps need the callback handle, so a failed registration ends here.
    if (rc != 0) return rc;
    Steps s;
    // The library gets the address of the record, not a copy, and recordCallback reads it at each
    // evaluation. The record must therefore outlive the solves and stay at the same address.
    s << QX_set_cb_user_params(qc, cb, const_cast<Record*>(&rec));
    const int64_t nnzJ = static_cast<int64_t>(rec.jacVars.size());
    if (rec.residuals) {
        s << QX_set_cb_rsd_jac(qc, cb, nnzJ, dataOrNull(rec.jacRows), dataOrNull(rec.jacVars), recordCallback);
    } else {
        s << QX_set_cb_grad(qc, cb, static_cast<int>(rec.gradVars.size()), dataOrNull(rec.gradVars), nnzJ,
                            dataOrNull(rec.jacRows), dataOrNull(rec.jacVars), recordCallback);
    }
    // The Hessian is optional; recordCallback refuses product requests for a record whose pattern
    // is empty.
    if (!rec.hess1.empty())
        s << QX_set_cb_hess(qc, cb, static_cast<int64_t>(rec.hess1.size()), rec.hess1.data(), rec.hess2.data(),
                            recordCallback);
    return s.rc();
}

}  // namespace frame
}  // namespace qxmodels
