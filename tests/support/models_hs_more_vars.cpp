// Hock-Schittkowski problems in three and four variables: 35, 38, 39, 40,
// 71 and 76.
#include <cmath>

#include "support/model_frame.h"
#include "support/models.h"

namespace qxmodels {

using frame::Eval;
using frame::kInf;
using frame::Record;
using frame::Steps;

// ---- hs035: a convex QP ------------------------------------------------------
// min 9 - 8 x1 - 6 x2 - 4 x3 + 2 x1^2 + 2 x2^2 + x3^2 + 2 x1 x2 + 2 x1 x3
// s.t. x1 + x2 + 2 x3 <= 3, x >= 0. Structure only.
int buildHs035(QX_context* qc) {
    const int vars[] = {0, 1, 2};
    const double lin[] = {-8.0, -6.0, -4.0};
    const double conCoefs[] = {1.0, 1.0, 2.0};
    const int q1[] = {0, 1, 2, 0, 0};
    const int q2[] = {0, 1, 2, 1, 2};
    const double q[] = {2.0, 2.0, 1.0, 2.0, 2.0};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}) << frame::addCons(qc, {-kInf}, {3.0})
      << QX_add_obj_constant(qc, 9.0) << QX_add_obj_linear_struct(qc, 3, vars, lin)
      << QX_add_obj_quadratic_struct(qc, 5, q1, q2, q) << QX_add_con_linear_struct_one(qc, 3, 0, vars, conCoefs);
    return s.rc();
}

// ---- hs038: Wood's function, -10 <= x <= 10 ----------------------------------
// 100 (x2 - x1^2)^2 + (1 - x1)^2 + 90 (x4 - x3^2)^2 + (1 - x3)^2
//   + 10.1 ((x2 - 1)^2 + (x4 - 1)^2) + 19.8 (x2 - 1)(x4 - 1)
namespace {
void hs038Eval(const Eval& e) {
    const double* x = e.x;
    const double a = x[1] - x[0] * x[0];
    const double b = x[3] - x[2] * x[2];
    if (e.obj)
        e.obj[0] = 100.0 * a * a + (1.0 - x[0]) * (1.0 - x[0]) + 90.0 * b * b + (1.0 - x[2]) * (1.0 - x[2]) +
                   10.1 * ((x[1] - 1.0) * (x[1] - 1.0) + (x[3] - 1.0) * (x[3] - 1.0)) +
                   19.8 * (x[1] - 1.0) * (x[3] - 1.0);
    if (e.grad) {
        e.grad[0] = -400.0 * x[0] * a - 2.0 * (1.0 - x[0]);
        e.grad[1] = 200.0 * a + 20.2 * (x[1] - 1.0) + 19.8 * (x[3] - 1.0);
        e.grad[2] = -360.0 * x[2] * b - 2.0 * (1.0 - x[2]);
        e.grad[3] = 180.0 * b + 20.2 * (x[3] - 1.0) + 19.8 * (x[1] - 1.0);
    }
    if (e.hess) {
        const double s = e.sigma;
        e.hess[0] = s * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0);  // (0,0)
        e.hess[1] = s * -400.0 * x[0];                                 // (0,1)
        e.hess[2] = s * 220.2;                                         // (1,1)
        e.hess[3] = s * 19.8;                                          // (1,3)
        e.hess[4] = s * (1080.0 * x[2] * x[2] - 360.0 * x[3] + 2.0);  // (2,2)
        e.hess[5] = s * -360.0 * x[2];                                 // (2,3)
        e.hess[6] = s * 200.2;                                         // (3,3)
    }
}
}  // namespace

int buildHs038(QX_context* qc) {
    static const Record rec{true,     false,   /*rows*/ {},
                            /*grad*/ {0, 1, 2, 3},
                            /*jac*/ {}, {},
                            /*hess*/ {0, 0, 1, 1, 2, 2, 3}, {0, 1, 1, 3, 2, 3, 3},
                            hs038Eval};
    const std::vector<double> lo(4, -10.0), up(4, 10.0);
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {-3.0, -1.0, -3.0, -1.0}, lo, up) << frame::addRecord(qc, rec);
    return s.rc();
}

// ---- hs039: min -x1  s.t.  x2 - x1^3 - x3^2 = 0, x1^2 - x2 - x4^2 = 0 -----
// Linear objective in the structure; a constraints-only record.
namespace {
void hs039Eval(const Eval& e) {
    const double* x = e.x;
    if (e.c) {
        e.c[0] = x[1] - x[0] * x[0] * x[0] - x[2] * x[2];
        e.c[1] = x[0] * x[0] - x[1] - x[3] * x[3];
    }
    if (e.jac) {
        e.jac[0] = -3.0 * x[0] * x[0];  // (0,0)
        e.jac[1] = 1.0;                 // (0,1)
        e.jac[2] = -2.0 * x[2];         // (0,2)
        e.jac[3] = 2.0 * x[0];          // (1,0)
        e.jac[4] = -1.0;                // (1,1)
        e.jac[5] = -2.0 * x[3];         // (1,3)
    }
    if (e.hess) {
        const double* l = e.lambda;
        e.hess[0] = -6.0 * x[0] * l[0] + 2.0 * l[1];  // (0,0)
        e.hess[1] = -2.0 * l[0];                      // (2,2)
        e.hess[2] = -2.0 * l[1];                      // (3,3)
    }
}
}  // namespace

int buildHs039(QX_context* qc) {
    static const Record rec{false,    false,   /*rows*/ {0, 1},
                            /*grad*/ {},
                            /*jac*/ {0, 0, 0, 1, 1, 1}, {0, 1, 2, 0, 1, 3},
                            /*hess*/ {0, 2, 3}, {0, 2, 3},
                            hs039Eval};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {2.0, 2.0, 2.0, 2.0}) << frame::addCons(qc, {0.0, 0.0}, {0.0, 0.0})
      << QX_add_obj_linear_term(qc, 0, -1.0) << frame::addRecord(qc, rec);
    return s.rc();
}

// ---- hs040: min -x1 x2 x3 x4 -------------------------------------------------
// s.t. x1^3 + x2^2 = 1, x1^2 x4 - x3 = 0, x4^2 - x2 = 0. Two records: the
// objective alone and the three constraints.
namespace {
void hs040ObjEval(const Eval& e) {
    const double* x = e.x;
    if (e.obj) e.obj[0] = -x[0] * x[1] * x[2] * x[3];
    if (e.grad) {
        e.grad[0] = -x[1] * x[2] * x[3];
        e.grad[1] = -x[0] * x[2] * x[3];
        e.grad[2] = -x[0] * x[1] * x[3];
        e.grad[3] = -x[0] * x[1] * x[2];
    }
    if (e.hess) {
        const double s = -e.sigma;
        e.hess[0] = s * x[2] * x[3];  // (0,1)
        e.hess[1] = s * x[1] * x[3];  // (0,2)
        e.hess[2] = s * x[1] * x[2];  // (0,3)
        e.hess[3] = s * x[0] * x[3];  // (1,2)
        e.hess[4] = s * x[0] * x[2];  // (1,3)
        e.hess[5] = s * x[0] * x[1];  // (2,3)
    }
}

void hs040ConEval(const Eval& e) {
    const double* x = e.x;
    if (e.c) {
        e.c[0] = x[0] * x[0] * x[0] + x[1] * x[1];
        e.c[1] = x[0] * x[0] * x[3] - x[2];
        e.c[2] = x[3] * x[3] - x[1];
    }
    if (e.jac) {
        e.jac[0] = 3.0 * x[0] * x[0];  // (0,0)
        e.jac[1] = 2.0 * x[1];         // (0,1)
        e.jac[2] = 2.0 * x[0] * x[3];  // (1,0)
        e.jac[3] = -1.0;               // (1,2)
        e.jac[4] = x[0] * x[0];        // (1,3)
        e.jac[5] = -1.0;               // (2,1)
        e.jac[6] = 2.0 * x[3];         // (2,3)
    }
    if (e.hess) {
        const double* l = e.lambda;
        e.hess[0] = 6.0 * x[0] * l[0] + 2.0 * x[3] * l[1];  // (0,0)
        e.hess[1] = 2.0 * x[0] * l[1];                      // (0,3)
        e.hess[2] = 2.0 * l[0];                             // (1,1)
        e.hess[3] = 2.0 * l[2];                             // (3,3)
    }
}
}  // namespace

int buildHs040(QX_context* qc) {
    static const Record obj{true,     false,   /*rows*/ {},
                            /*grad*/ {0, 1, 2, 3},
                            /*jac*/ {}, {},
                            /*hess*/ {0, 0, 0, 1, 1, 2}, {1, 2, 3, 2, 3, 3},
                            hs040ObjEval};
    static const Record cons{false,    false,   /*rows*/ {0, 1, 2},
                             /*grad*/ {},
                             /*jac*/ {0, 0, 1, 1, 1, 2, 2}, {0, 1, 0, 2, 3, 1, 3},
                             /*hess*/ {0, 0, 1, 3}, {0, 3, 1, 3},
                             hs040ConEval};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {0.8, 0.8, 0.8, 0.8}) << frame::addCons(qc, {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0})
      << frame::addRecord(qc, obj) << frame::addRecord(qc, cons);
    return s.rc();
}

// ---- hs071: min x1 x4 (x1 + x2 + x3) + x3 ------------------------------------
// s.t. x1 x2 x3 x4 >= 25, x1^2 + x2^2 + x3^2 + x4^2 = 40, 1 <= x <= 5.
// The record gives x1 x4 (x1 + x2 + x3) and the product constraint; the
// linear term x3 and the sum of squares are structure. Its Hessian pattern
// names some entries by their lower-triangle partner, as callers may.
namespace {
void hs071Eval(const Eval& e) {
    const double* x = e.x;
    const double sum = x[0] + x[1] + x[2];
    if (e.obj) e.obj[0] = x[0] * x[3] * sum;
    if (e.c) e.c[0] = x[0] * x[1] * x[2] * x[3];
    if (e.grad) {
        e.grad[0] = x[3] * (sum + x[0]);
        e.grad[1] = x[0] * x[3];
        e.grad[2] = x[0] * x[3];
        e.grad[3] = x[0] * sum;
    }
    if (e.jac) {
        e.jac[0] = x[1] * x[2] * x[3];
        e.jac[1] = x[0] * x[2] * x[3];
        e.jac[2] = x[0] * x[1] * x[3];
        e.jac[3] = x[0] * x[1] * x[2];
    }
    if (e.hess) {
        const double s = e.sigma;
        const double l = e.lambda[0];
        e.hess[0] = s * 2.0 * x[3];                               // (0,0)
        e.hess[1] = s * x[3] + l * x[2] * x[3];                   // (1,0)
        e.hess[2] = s * x[3] + l * x[1] * x[3];                   // (0,2)
        e.hess[3] = s * (2.0 * x[0] + x[1] + x[2]) + l * x[1] * x[2];  // (3,0)
        e.hess[4] = l * x[0] * x[3];                              // (1,2)
        e.hess[5] = s * x[0] + l * x[0] * x[2];                   // (1,3)
        e.hess[6] = s * x[0] + l * x[0] * x[1];                   // (3,2)
    }
}
}  // namespace

int buildHs071(QX_context* qc) {
    static const Record rec{true,     false,   /*rows*/ {0},
                            /*grad*/ {0, 1, 2, 3},
                            /*jac*/ {0, 0, 0, 0}, {0, 1, 2, 3},
                            /*hess*/ {0, 1, 0, 3, 1, 1, 3}, {0, 0, 2, 0, 2, 3, 2},
                            hs071Eval};
    const int vars[] = {0, 1, 2, 3};
    const double ones[] = {1.0, 1.0, 1.0, 1.0};
    const std::vector<double> lo(4, 1.0), up(4, 5.0);
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {1.0, 5.0, 5.0, 1.0}, lo, up) << frame::addCons(qc, {25.0, 40.0}, {kInf, 40.0})
      << frame::addRecord(qc, rec) << QX_add_obj_linear_term(qc, 2, 1.0)
      << QX_add_con_quadratic_struct_one(qc, 4, 1, vars, vars, ones);
    return s.rc();
}

// ---- hs076: a convex QP with three linear inequalities -------------------------
// min x1^2 + x2^2 / 2 + x3^2 + x4^2 / 2 - x1 x3 + x3 x4 - x1 - 3 x2 + x3 - x4
// s.t. x1 + 2 x2 + x3 + x4 <= 5, 3 x1 + x2 + 2 x3 - x4 <= 4, x2 + 4 x3 >= 1.5,
// x >= 0. Structure only.
int buildHs076(QX_context* qc) {
    const int vars[] = {0, 1, 2, 3};
    const double lin[] = {-1.0, -3.0, 1.0, -1.0};
    const int q1[] = {0, 1, 2, 3, 0, 2};
    const int q2[] = {0, 1, 2, 3, 2, 3};
    const double q[] = {1.0, 0.5, 1.0, 0.5, -1.0, 1.0};
    const int jc[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2};
    const int jv[] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2};
    const double ja[] = {1.0, 2.0, 1.0, 1.0, 3.0, 1.0, 2.0, -1.0, 1.0, 4.0};
    const std::vector<double> zero(4, 0.0);
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {0.5, 0.5, 0.5, 0.5}, zero) << frame::addCons(qc, {-kInf, -kInf, 1.5}, {5.0, 4.0, kInf})
      << QX_add_obj_linear_struct(qc, 4, vars, lin) << QX_add_obj_quadratic_struct(qc, 6, q1, q2, q)
      << QX_add_con_linear_struct(qc, 10, jc, jv, ja);
    return s.rc();
}

}  // namespace qxmodels
