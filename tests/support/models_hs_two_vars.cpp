// Hock-Schittkowski problems in two variables: 6, 7, 10, 13 and 21.
#include <cmath>

#include "support/model_frame.h"
#include "support/models.h"

namespace qxmodels {

using frame::Eval;
using frame::kInf;
using frame::Record;
using frame::Steps;

// ---- hs006: min (1 - x1)^2  s.t.  10 (x2 - x1^2) = 0 ----------------------
namespace {
void hs006Eval(const Eval& e) {
    const double* x = e.x;
    if (e.obj) e.obj[0] = (1.0 - x[0]) * (1.0 - x[0]);
    if (e.c) e.c[0] = 10.0 * (x[1] - x[0] * x[0]);
    if (e.grad) e.grad[0] = -2.0 * (1.0 - x[0]);
    if (e.jac) {
        e.jac[0] = -20.0 * x[0];
        e.jac[1] = 10.0;
    }
    if (e.hess) e.hess[0] = e.sigma * 2.0 - e.lambda[0] * 20.0;
}
}  // namespace

int buildHs006(QX_context* qc) {
    static const Record rec{true,     false,   /*rows*/ {0},
                            /*grad*/ {0},
                            /*jac*/ {0, 0}, {0, 1},
                            /*hess*/ {0}, {0},
                            hs006Eval};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {-1.2, 1.0}) << frame::addCons(qc, {0.0}, {0.0}) << frame::addRecord(qc, rec);
    return s.rc();
}

// ---- hs007: min ln(1 + x1^2) - x2  s.t.  (1 + x1^2)^2 + x2^2 = 4 ---------
namespace {
void hs007Eval(const Eval& e) {
    const double* x = e.x;
    const double a = 1.0 + x[0] * x[0];
    if (e.obj) e.obj[0] = std::log(a) - x[1];
    if (e.c) e.c[0] = a * a + x[1] * x[1] - 4.0;
    if (e.grad) {
        e.grad[0] = 2.0 * x[0] / a;
        e.grad[1] = -1.0;
    }
    if (e.jac) {
        e.jac[0] = 4.0 * x[0] * a;
        e.jac[1] = 2.0 * x[1];
    }
    if (e.hess) {
        e.hess[0] = e.sigma * 2.0 * (1.0 - x[0] * x[0]) / (a * a) + e.lambda[0] * (4.0 + 12.0 * x[0] * x[0]);
        e.hess[1] = e.lambda[0] * 2.0;
    }
}
}  // namespace

int buildHs007(QX_context* qc) {
    static const Record rec{true,     false,   /*rows*/ {0},
                            /*grad*/ {0, 1},
                            /*jac*/ {0, 0}, {0, 1},
                            /*hess*/ {0, 1}, {0, 1},
                            hs007Eval};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {2.0, 2.0}) << frame::addCons(qc, {0.0}, {0.0}) << frame::addRecord(qc, rec);
    return s.rc();
}

// ---- hs010: min x1 - x2  s.t.  -3 x1^2 + 2 x1 x2 - x2^2 + 1 >= 0 ---------
// Structure only: linear objective, quadratic constraint with a constant.
int buildHs010(QX_context* qc) {
    const int vars[] = {0, 1};
    const double objCoefs[] = {1.0, -1.0};
    const int q1[] = {0, 0, 1};
    const int q2[] = {0, 1, 1};
    const double qc0[] = {-3.0, 2.0, -1.0};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {-10.0, 10.0}) << frame::addCons(qc, {0.0}, {kInf})
      << QX_add_obj_linear_struct(qc, 2, vars, objCoefs) << QX_add_con_quadratic_struct_one(qc, 3, 0, q1, q2, qc0)
      << QX_add_con_constant(qc, 0, 1.0);
    return s.rc();
}

// ---- hs013: min (x1 - 2)^2 + x2^2  s.t.  (1 - x1)^3 - x2 >= 0, x >= 0 ----
// At x* = (1, 0) the active constraint and the bound x2 >= 0 have opposite
// gradients: no constraint qualification holds and no multipliers exist.
namespace {
void hs013Eval(const Eval& e) {
    const double* x = e.x;
    const double t = 1.0 - x[0];
    if (e.obj) e.obj[0] = (x[0] - 2.0) * (x[0] - 2.0) + x[1] * x[1];
    if (e.c) e.c[0] = t * t * t - x[1];
    if (e.grad) {
        e.grad[0] = 2.0 * (x[0] - 2.0);
        e.grad[1] = 2.0 * x[1];
    }
    if (e.jac) {
        e.jac[0] = -3.0 * t * t;
        e.jac[1] = -1.0;
    }
    if (e.hess) {
        e.hess[0] = e.sigma * 2.0 + e.lambda[0] * 6.0 * t;
        e.hess[1] = e.sigma * 2.0;
    }
}
}  // namespace

int buildHs013(QX_context* qc) {
    static const Record rec{true,     false,   /*rows*/ {0},
                            /*grad*/ {0, 1},
                            /*jac*/ {0, 0}, {0, 1},
                            /*hess*/ {0, 1}, {0, 1},
                            hs013Eval};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {-2.0, -2.0}, {0.0, 0.0}) << frame::addCons(qc, {0.0}, {kInf})
      << frame::addRecord(qc, rec);
    return s.rc();
}

// ---- hs021: min 0.01 x1^2 + x2^2 - 100  s.t.  10 x1 - x2 >= 10 -----------
// 2 <= x1 <= 50, -50 <= x2 <= 50. Structure only, with an objective constant.
int buildHs021(QX_context* qc) {
    const int vars[] = {0, 1};
    const double conCoefs[] = {10.0, -1.0};
    const double objQuad[] = {0.01, 1.0};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {-1.0, -1.0}, {2.0, -50.0}, {50.0, 50.0}) << frame::addCons(qc, {10.0}, {kInf})
      << QX_add_obj_quadratic_struct(qc, 2, vars, vars, objQuad) << QX_add_obj_constant(qc, -100.0)
      << QX_add_con_linear_struct_one(qc, 2, 0, vars, conCoefs);
    return s.rc();
}

}  // namespace qxmodels
