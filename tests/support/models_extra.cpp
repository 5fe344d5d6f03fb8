// Models beyond the collection: a bounded Rosenbrock function and an
// exponential least-squares fit of noise-free data.
#include <cmath>

#include "support/model_frame.h"
#include "support/models.h"

namespace qxmodels {

using frame::Eval;
using frame::kInf;
using frame::Record;
using frame::Steps;

// ---- Rosenbrock's function with an active bound ------------------------------
// min 100 (x2 - x1^2)^2 + (1 - x1)^2, -1.5 <= x1 <= 0.5, -1.5 <= x2 <= 2.
// The bound x1 <= 0.5 cuts off the minimiser (1, 1): for fixed x1 the best
// x2 is x1^2, leaving (1 - x1)^2, least at x1 = 0.5. So x* = (0.5, 0.25),
// f* = 0.25, with multiplier 1 on the bound.
namespace {
void rosenbrockEval(const Eval& e) {
    const double* x = e.x;
    const double a = x[1] - x[0] * x[0];
    if (e.obj) e.obj[0] = 100.0 * a * a + (1.0 - x[0]) * (1.0 - x[0]);
    if (e.grad) {
        e.grad[0] = -400.0 * x[0] * a - 2.0 * (1.0 - x[0]);
        e.grad[1] = 200.0 * a;
    }
    if (e.hess) {
        e.hess[0] = e.sigma * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0);  // (0,0)
        e.hess[1] = e.sigma * -400.0 * x[0];                                 // (0,1)
        e.hess[2] = e.sigma * 200.0;                                         // (1,1)
    }
}
}  // namespace

int buildRosenbrockBounded(QX_context* qc) {
    static const Record rec{true,     false,   /*rows*/ {},
                            /*grad*/ {0, 1},
                            /*jac*/ {}, {},
                            /*hess*/ {0, 0, 1}, {0, 1, 1},
                            rosenbrockEval};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {-1.2, 1.0}, {-1.5, -1.5}, {0.5, 2.0}) << frame::addRecord(qc, rec);
    return s.rc();
}

// ---- Exponential fit -------------------------------------------------------------
// Residuals r_i = a exp(-b t_i) + c - y_i of the data y_i = 2 exp(-t_i / 2) + 1:
// the callback gives a exp(-b t_i), the linear residual structure c and the
// residual constants -y_i. x = (a, b, c), x* = (2, 0.5, 1), f* = 0.
double expFitTime(int i) { return 0.5 * i; }
double expFitValue(int i) { return 2.0 * std::exp(-0.5 * expFitTime(i)) + 1.0; }

namespace {
void expFitEval(const Eval& e) {
    const double* x = e.x;
    for (int i = 0; i < kExpFitPoints; ++i) {
        const double t = expFitTime(i);
        const double g = std::exp(-x[1] * t);
        if (e.rsd) e.rsd[i] = x[0] * g;
        if (e.rsdJac) {
            e.rsdJac[2 * i] = g;
            e.rsdJac[2 * i + 1] = -x[0] * t * g;
        }
    }
}

Record expFitRecord() {
    Record r{false, true, {}, {}, {}, {}, {}, {}, expFitEval};
    for (int i = 0; i < kExpFitPoints; ++i) {
        r.rows.push_back(i);
        r.jacRows.insert(r.jacRows.end(), {i, i});
        r.jacVars.insert(r.jacVars.end(), {0, 1});
    }
    return r;
}
}  // namespace

int buildExpFit(QX_context* qc) {
    static const Record rec = expFitRecord();
    int rsds[kExpFitPoints];
    int cVar[kExpFitPoints];
    double ones[kExpFitPoints];
    double constants[kExpFitPoints];
    for (int i = 0; i < kExpFitPoints; ++i) {
        rsds[i] = i;
        cVar[i] = 2;
        ones[i] = 1.0;
        constants[i] = -expFitValue(i);
    }
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {1.0, 1.0, 0.0}) << QX_add_rsds(qc, kExpFitPoints, nullptr)
      << frame::addRecord(qc, rec) << QX_add_rsd_linear_struct(qc, kExpFitPoints, rsds, cVar, ones)
      << QX_add_rsd_constants_all(qc, constants);
    return s.rc();
}

// Line fit y = x0 + x1 t through (0,1), (1,2), (2,2), (3,4), structure only:
// the normal equations [4 6; 6 14] x = [9; 18] give x = (0.9, 0.9),
// residuals (-0.1, -0.2, 0.7, -0.4) and f = 0.35.
int buildLineFit(QX_context* qc) {
    const int rows[] = {0, 1, 1, 2, 2, 3, 3};
    const int cols[] = {0, 0, 1, 0, 1, 0, 1};
    const double coefs[] = {1.0, 1.0, 1.0, 1.0, 2.0, 1.0, 3.0};
    const double constants[] = {-1.0, -2.0, -2.0, -4.0};
    Steps s;
    s << frame::requireFresh(qc);
    if (s.rc() != 0) return s.rc();
    s << frame::addVars(qc, {0.0, 0.0}) << QX_add_rsds(qc, 4, nullptr) << QX_add_rsd_linear_struct(qc, 7, rows, cols, coefs)
      << QX_add_rsd_constants_all(qc, constants);
    return s.rc();
}

}  // namespace qxmodels
