// Helpers of the evaluation-layer tests: a public-interface context whose
// messages are collected, prepared by QX_solve (the merged patterns and
// positions the evaluation layer writes into), and a smooth test model with
// analytic derivatives whose callbacks can plant errors and fail on demand.
//
// The smooth model (4 variables, 2 constraints):
//   f  = exp(x0/2) + x0 x1^2 + sin(x2) x3
//   c0 = x0^2 x2 + cos(x1)
//   c1 = x1 x3 + x3^3
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/api.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "eval/eval.h"
#include "quarix.h"

namespace evaltest {

inline int collect(const char* text, void* user) {
    std::string* s = static_cast<std::string*>(user);
    s->append(text);
    return 0;
}

// A context made by QX_new with its output in a string.
class Context {
public:
    Context() {
        EXPECT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collect, &out);
    }
    ~Context() {
        if (qc != nullptr) QX_free(&qc);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    std::string take() {
        std::string s;
        s.swap(out);
        return s;
    }
    // Runs the preparation of QX_solve alone (the continuous solve is
    // replaced by the driver's test seam), then clears the counters and
    // messages.
    void prepare() {
        quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
        const int rc = QX_solve(qc);
        quarix::installTestSeams(qc).standInHook = nullptr;
        // A mixed-integer SQP run that keeps no incumbent reports an
        // exhausted search.
        const bool misqpWithoutIncumbent = qc->isMip && qc->opt.mip_method == 3 && rc == QX_RC_MIP_EXH_INFEAS;
        ASSERT_TRUE(rc == 0 || misqpWithoutIncumbent) << rc << "\n" << out;
        qc->numFCevals = qc->numGAevals = qc->numHevals = qc->numHVevals = 0;
        qc->eval.algFCevals = 0;
        qc->eval.numGNHevals = 0;
        qc->returnCode = 0;
        qc->solveStatus = 0;
        out.clear();
    }

    QX_context* qc = nullptr;
    std::string out;
};

// ---- The smooth model ------------------------------------------------------
constexpr int kN = 4;
constexpr int kM = 2;
// Jacobian pattern in the record's order, and the upper-triangle Hessian.
const std::vector<int> kJacCons = {0, 0, 0, 1, 1};
const std::vector<int> kJacVars = {0, 1, 2, 1, 3};
const std::vector<int> kHess1 = {0, 0, 0, 1, 1, 2, 2, 3};
const std::vector<int> kHess2 = {0, 1, 2, 1, 3, 2, 3, 3};

inline double objective(const double* x) { return std::exp(0.5 * x[0]) + x[0] * x[1] * x[1] + std::sin(x[2]) * x[3]; }
inline void constraints(const double* x, double* c) {
    c[0] = x[0] * x[0] * x[2] + std::cos(x[1]);
    c[1] = x[1] * x[3] + x[3] * x[3] * x[3];
}
inline void gradient(const double* x, double* g) {
    g[0] = 0.5 * std::exp(0.5 * x[0]) + x[1] * x[1];
    g[1] = 2.0 * x[0] * x[1];
    g[2] = std::cos(x[2]) * x[3];
    g[3] = std::sin(x[2]);
}
// In the order of kJacCons / kJacVars.
inline void jacobian(const double* x, double* j) {
    j[0] = 2.0 * x[0] * x[2];
    j[1] = -std::sin(x[1]);
    j[2] = x[0] * x[0];
    j[3] = x[3];
    j[4] = x[1] + 3.0 * x[3] * x[3];
}
// sigma * Hessian of f + lambda0 * Hessian of c0 + lambda1 * Hessian of c1,
// in the order of kHess1 / kHess2.
inline void hessian(const double* x, double sigma, const double* lambda, double* h) {
    const double l0 = lambda[0];
    const double l1 = lambda[1];
    h[0] = sigma * 0.25 * std::exp(0.5 * x[0]) + l0 * 2.0 * x[2];  // (0,0)
    h[1] = sigma * 2.0 * x[1];                                     // (0,1)
    h[2] = l0 * 2.0 * x[0];                                        // (0,2)
    h[3] = sigma * 2.0 * x[0] - l0 * std::cos(x[1]);               // (1,1)
    h[4] = l1 * 1.0;                                               // (1,3)
    h[5] = -sigma * std::sin(x[2]) * x[3];                         // (2,2)
    h[6] = sigma * std::cos(x[2]);                                 // (2,3)
    h[7] = l1 * 6.0 * x[3];                                        // (3,3)
}

// What the callbacks of the smooth model do, handed over as user pointer.
struct Smooth {
    std::atomic<int> valueCalls{0};
    std::atomic<int> gradCalls{0};
    std::atomic<int> hessCalls{0};
    int valueRc = 0;
    int gradRc = 0;
    int hessRc = 0;
    // Added to what the callbacks return (planted errors).
    std::vector<double> gradError = std::vector<double>(kN, 0.0);
    std::vector<double> jacError = std::vector<double>(kJacVars.size(), 0.0);
    std::vector<double> hessError = std::vector<double>(kHess1.size(), 0.0);
    // When set, decides the value callback's result from the point.
    std::function<int(const double*)> valueRule;
    // Every point of a value request (under a lock: the finite differences
    // may call from several threads).
    std::mutex pointsMutex;
    std::vector<std::vector<double>> points;
    bool recordPoints = false;
};

inline int smoothValues(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    Smooth& s = *static_cast<Smooth*>(user);
    ++s.valueCalls;
    const double* x = req->x;
    if (s.recordPoints) {
        std::lock_guard<std::mutex> lock(s.pointsMutex);
        s.points.emplace_back(x, x + kN);
    }
    if (res->obj != nullptr) res->obj[0] = objective(x);
    if (res->c != nullptr) constraints(x, res->c);
    if (res->objGrad != nullptr) {
        gradient(x, res->objGrad);
        for (int j = 0; j < kN; ++j) res->objGrad[j] += s.gradError[j];
    }
    if (res->jac != nullptr) {
        jacobian(x, res->jac);
        for (size_t k = 0; k < s.jacError.size(); ++k) res->jac[k] += s.jacError[k];
    }
    return s.valueRule ? s.valueRule(x) : s.valueRc;
}

inline int smoothGrads(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    Smooth& s = *static_cast<Smooth*>(user);
    ++s.gradCalls;
    gradient(req->x, res->objGrad);
    jacobian(req->x, res->jac);
    for (int j = 0; j < kN; ++j) res->objGrad[j] += s.gradError[j];
    for (size_t k = 0; k < s.jacError.size(); ++k) res->jac[k] += s.jacError[k];
    return s.gradRc;
}

inline int smoothHess(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    Smooth& s = *static_cast<Smooth*>(user);
    ++s.hessCalls;
    double h[8];
    hessian(req->x, *req->sigma, req->lambda, h);
    for (size_t k = 0; k < 8; ++k) h[k] += s.hessError[k];
    if (res->hess != nullptr)
        for (int k = 0; k < 8; ++k) res->hess[k] = h[k];
    if (res->hessVec != nullptr) {
        const double* v = req->vec;
        for (int k = 0; k < 8; ++k) {
            const int i = kHess1[k];
            const int j = kHess2[k];
            res->hessVec[i] += h[k] * v[j];
            if (i != j) res->hessVec[j] += h[k] * v[i];
        }
    }
    return s.hessRc;
}

// Adds the smooth model to a context: variables, constraints with free
// bounds, and one record for the objective and both constraints with the
// given gradient option and, when hess is set, its Hessian callback.
inline QX_callback* addSmoothModel(Context& t, Smooth* s, int gradopt, bool hess = true) {
    QX_context* qc = t.qc;
    EXPECT_EQ(QX_add_vars(qc, kN, nullptr), 0);
    EXPECT_EQ(QX_add_cons(qc, kM, nullptr), 0);
    QX_callback* cb = nullptr;
    const int cons[] = {0, 1};
    EXPECT_EQ(QX_add_eval_callback(qc, 1, kM, cons, smoothValues, &cb), 0);
    EXPECT_EQ(QX_set_cb_user_params(qc, cb, s), 0);
    const int vars[] = {0, 1, 2, 3};
    EXPECT_EQ(QX_set_cb_grad(qc, cb, kN, vars, static_cast<int64_t>(kJacVars.size()), kJacCons.data(),
                             kJacVars.data(), gradopt == 1 ? smoothGrads : nullptr),
              0);
    if (hess) {
        EXPECT_EQ(QX_set_cb_hess(qc, cb, static_cast<int64_t>(kHess1.size()), kHess1.data(), kHess2.data(), smoothHess),
                  0);
    }
    EXPECT_EQ(QX_set_cb_gradopt(qc, cb, gradopt), 0);
    t.take();
    return cb;
}

// The merged Jacobian position of (constraint, variable), or -1.
inline int64_t jacPos(const QX_context* qc, int con, int var) {
    for (int64_t k = 0; k < qc->prob.jacNnz; ++k)
        if (qc->prob.jacIndexCons[k] == con && qc->prob.jacIndexVars[k] == var) return k;
    return -1;
}
inline int64_t hessPos(const QX_context* qc, int i, int j) {
    for (int64_t k = 0; k < qc->prob.hessNnz; ++k)
        if (qc->prob.hessIndex1[k] == i && qc->prob.hessIndex2[k] == j) return k;
    return -1;
}

// The analytic Jacobian in merged order.
inline std::vector<double> mergedJacobian(const QX_context* qc, const double* x) {
    double j[5];
    jacobian(x, j);
    std::vector<double> out(static_cast<size_t>(qc->prob.jacNnz), 0.0);
    for (size_t k = 0; k < kJacVars.size(); ++k) out[static_cast<size_t>(jacPos(qc, kJacCons[k], kJacVars[k]))] = j[k];
    return out;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace evaltest
