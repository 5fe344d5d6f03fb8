// The test models TM1 to TM5 (see mip_test_models.h).
#include "support/mip_test_models.h"

#include <algorithm>
#include <cmath>

namespace miptest {

namespace {

constexpr int kB = QX_VARTYPE_BINARY;
constexpr int kI = QX_VARTYPE_INTEGER;
constexpr int kC = QX_VARTYPE_CONTINUOUS;

// ---- TM1: x 0, y 1..3, n 4 ----
int tm1ExpRow(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    // This returns only the nonlinear part of row 0; its linear terms -4 y1 - 6 y2 - 1.5 n come
    // from upRow in buildTm, so the two must not repeat each other.
    res->c[0] = std::exp(0.5 * req->x[0]);
    return 0;
}
int tm1ExpGrad(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    // The slot follows the one-entry Jacobian pattern (row 0, variable 0) given to QX_set_cb_grad.
    // A second entry in that pattern would need a value in jac[1] here.
    res->jac[0] = 0.5 * std::exp(0.5 * req->x[0]);
    return 0;
}
int tm1ExpHess(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    // Second derivative 0.5 * 0.5 * exp(0.5 x), weighted by the multiplier of row 0. The objective
    // of TM1 is built from linear and quadratic terms, so sigma plays no part here.
    res->hess[0] = req->lambda[0] * 0.25 * std::exp(0.5 * req->x[0]);
    return 0;
}

// ---- TM3: y 0..4, b 5..8, x 9 ----
int tm3Exp(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    *res->obj = 20.0 * std::exp(-0.25 * req->x[9]);
    return 0;
}
int tm3ExpGrad(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    // The point is indexed by model variable (x is 9), but the output by position in the
    // registered pattern, hence slot 0. The factor is 20 * -0.25 = -5.
    res->objGrad[0] = -5.0 * std::exp(-0.25 * req->x[9]);
    return 0;
}
int tm3ExpHess(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    // The factor is 20 * 0.25^2 = 1.25, scaled by the objective weight sigma because this callback
    // belongs to the objective and not to a row.
    res->hess[0] = req->sigma[0] * 1.25 * std::exp(-0.25 * req->x[9]);
    return 0;
}

// These tables feed both buildTm and evaluateTm, so a changed number reaches both at once. The
// optimum of TM3 in tmShape is stored separately and has to be worked out again after such a
// change.
const double kTm3YCost[5] = {1, 2, 3.5, 5, 7};
const double kTm3BCost[4] = {1.4, 0.9, 0.7, 0.5};
const double kTm3BWeight[4] = {3, 5, 4, 6};
const double kTm3YCap[5] = {2, 4, 6, 8, 10};
const double kTm3BCap[4] = {1.5, 1.9, 1.8, 2.7};

// Collects the return codes of a whole model build. A failing call does not stop the calls after
// it, but rc keeps the first nonzero code, which buildTm returns.
struct Builder {
    QX_context* qc;
    int rc = 0;
    void check(int r) {
        if (rc == 0 && r != 0) rc = r;
    }
    // Has to run before any row or objective term is added, since those refer to variables and
    // rows by index and both are created here. The start value 0 lies within the bounds of every
    // model in tmShape.
    void vars(const TmShape& s) {
        const int n = static_cast<int>(s.types.size());
        check(QX_add_vars(qc, n, nullptr));
        for (int j = 0; j < n; ++j) {
            check(QX_set_var_type(qc, j, s.types[j]));
            check(QX_set_var_lobnd(qc, j, s.lo[j]));
            check(QX_set_var_upbnd(qc, j, s.up[j]));
            check(QX_set_var_primal_init_value(qc, j, 0.0));
        }
        check(QX_add_cons(qc, s.numCons, nullptr));
        check(QX_set_obj_goal(qc, s.objGoal));
    }
    // Adds a row of the form sum of terms <= up. No lower bound is set, so a caller that wants an
    // equality sets that one itself, as TM3 does for its row 0.
    void upRow(int c, double up, const std::vector<std::pair<int, double>>& terms) {
        check(QX_set_con_upbnd(qc, c, up));
        for (const auto& t : terms) check(QX_add_con_linear_term(qc, c, t.first, t.second));
    }
    // The coefficient multiplies the plain product of the two variables, without a factor of one
    // half: quad(0, 0, 1.0) contributes x0^2.
    void quad(int i, int j, double coef) { check(QX_add_obj_quadratic_term(qc, i, j, coef)); }
    void lin(int j, double coef) { check(QX_add_obj_linear_term(qc, j, coef)); }
};

// TM2 (sign 1) and TM4 (sign -1): z 0..2, w 3.
void buildTm24(Builder& b, double sign) {
    // The rows are the same for both signs; only the objective is negated. The goal, minimise or
    // maximise, comes from the shape and was already set by vars.
    b.upRow(0, 4.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    b.upRow(1, 5.0, {{0, 2.0}, {1, 2.0}});
    // (z1-1.6)^2 + (z2-2.7)^2 + 2(z3-0.4)^2 + (w-z1-z2)^2 + 0.5w
    b.quad(0, 0, sign * 2.0);
    // The coefficient 2 of z1^2 and z2^2 is 1 from their own square plus 1 from (w - z1 - z2)^2,
    // which also gives the cross terms 2 z1 z2, -2 z1 w and -2 z2 w.
    b.quad(1, 1, sign * 2.0);
    b.quad(2, 2, sign * 2.0);
    b.quad(3, 3, sign * 1.0);
    b.quad(0, 1, sign * 2.0);
    b.quad(0, 3, sign * -2.0);
    b.quad(1, 3, sign * -2.0);
    b.lin(0, sign * -3.2);
    b.lin(1, sign * -5.4);
    b.lin(2, sign * -1.6);
    b.lin(3, sign * 0.5);
    // Constants of the expanded squares: 1.6^2 = 2.56, 2.7^2 = 7.29 and 2 * 0.4^2 = 0.32. Without
    // them the optimum would be off from fStar by 10.17.
    b.check(QX_add_obj_constant(b.qc, sign * (2.56 + 7.29 + 0.32)));
}

double sq(double v) { return v * v; }

}  // namespace

const TmShape& tmShape(Tm which) {
    // The entries must stand in the order of the enum Tm, whose value is the index. As a
    // function-local static the table lives until the program ends, so the returned reference
    // stays valid.
    static const TmShape shapes[] = {
        {"TM1", 2.0710824, {2.0 * std::log(7.5), 1, 0, 1, 1}, {kC, kB, kB, kB, kI}, {0, 0, 0, 0, 0}, {10, 1, 1, 1, 4},
         3, QX_OBJGOAL_MINIMIZE},
        {"TM2", 4.3075, {0, 2, 0, 1.75}, {kI, kI, kI, kC}, {0, 0, 0, -10}, {4, 4, 4, 10}, 2, QX_OBJGOAL_MINIMIZE},
        {"TM3", 5.5886594, {0, 1, 0, 0, 0, 0, 0, 1, 1, 8.5}, {kB, kB, kB, kB, kB, kB, kB, kB, kB, kC},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 20}, 3, QX_OBJGOAL_MINIMIZE},
        {"TM4", -4.3075, {0, 2, 0, 1.75}, {kI, kI, kI, kC}, {0, 0, 0, -10}, {4, 4, 4, 10}, 2, QX_OBJGOAL_MAXIMIZE},
        {"TM5", 0.25, {1, -1, 1}, {kI, kI, kC}, {-3, -3, -5}, {3, 3, 5}, 0, QX_OBJGOAL_MINIMIZE},
    };
    return shapes[static_cast<int>(which)];
}

const std::vector<Tm>& allTms() {
    static const std::vector<Tm> all = {Tm::k1, Tm::k2, Tm::k3, Tm::k4, Tm::k5};
    return all;
}

int buildTm(QX_context* qc, Tm which) {
    Builder b{qc};
    b.vars(tmShape(which));
    switch (which) {
        case Tm::k1: {
            // At the optimum this row is active: exp(0.5 x) = 7.5 at x = 2 ln 7.5, and 7.5 - 4 -
            // 1.5 = 2.
            b.upRow(0, 2.0, {{1, -4.0}, {2, -6.0}, {4, -1.5}});
            b.upRow(1, 3.0, {{0, 1.0}, {3, -2.5}});
            b.upRow(2, 2.0, {{1, 1.0}, {2, 1.0}, {3, 1.0}});
            QX_callback* cb = nullptr;
            b.check(QX_add_eval_callback_one(qc, 0, tm1ExpRow, &cb));
            const int con = 0, var = 0;
            b.check(QX_set_cb_grad(qc, cb, 0, nullptr, 1, &con, &var, tm1ExpGrad));
            b.check(QX_set_cb_hess(qc, cb, 1, &var, &var, tm1ExpHess));
            // With the linear term -9 x and the constant 20.25 this is (x - 4.5)^2 multiplied out.
            b.quad(0, 0, 1.0);
            b.lin(0, -9.0);
            b.check(QX_add_obj_constant(qc, 20.25));
            b.lin(1, 0.8);
            b.lin(2, 1.6);
            b.lin(3, 0.7);
            b.lin(4, 0.35);
            b.check(QX_set_obj_property(qc, 1));
            b.check(QX_set_con_property(qc, 0, 1));
            break;
        }
        case Tm::k2: buildTm24(b, 1.0); break;
        case Tm::k4: buildTm24(b, -1.0); break;
        case Tm::k3: {
            std::vector<std::pair<int, double>> gub, knap, cap;
            for (int j = 0; j < 5; ++j) {
                gub.push_back({j, 1.0});
                // The capacities enter with a minus sign because the row is written as x -
                // capacity <= 0. At the optimum y2, b3 and b4 give 4 + 1.8 + 2.7 = 8.5, exactly x.
                cap.push_back({j, -kTm3YCap[j]});
                b.lin(j, kTm3YCost[j]);
            }
            for (int k = 0; k < 4; ++k) {
                knap.push_back({5 + k, kTm3BWeight[k]});
                cap.push_back({5 + k, -kTm3BCap[k]});
                b.lin(5 + k, kTm3BCost[k]);
            }
            cap.push_back({9, 1.0});
            // Together with the upper bound 1 from upRow this makes the row an equality: exactly
            // one of the five y is 1.
            b.check(QX_set_con_lobnd(qc, 0, 1.0));
            b.upRow(0, 1.0, gub);
            b.upRow(1, 10.0, knap);
            b.upRow(2, 0.0, cap);
            QX_callback* cb = nullptr;
            // Index -1 attaches the callback to the objective, where its value joins the linear
            // costs added above; TM1 passes the row index 0 instead.
            b.check(QX_add_eval_callback_one(qc, -1, tm3Exp, &cb));
            const int var = 9;
            b.check(QX_set_cb_grad(qc, cb, 1, &var, 0, nullptr, nullptr, tm3ExpGrad));
            b.check(QX_set_cb_hess(qc, cb, 1, &var, &var, tm3ExpHess));
            b.check(QX_set_obj_property(qc, 1));
            break;
        }
        case Tm::k5:
            // (z1-1.3)^2 + (z2+0.6)^2 + (x-z1)^2
            b.quad(0, 0, 2.0);
            b.quad(1, 1, 1.0);
            b.quad(2, 2, 1.0);
            b.quad(0, 2, -2.0);
            b.lin(0, -2.6);
            b.lin(1, 1.2);
            b.check(QX_add_obj_constant(qc, 1.69 + 0.36));
            break;
    }
    return b.rc;
}

TmValue evaluateTm(Tm which, const std::vector<double>& v) {
    double viol = 0.0;
    // Starting from 0, viol keeps the largest excess, and a row with slack never makes it
    // negative. For TM2 at z = (3, 2, 0) the rows exceed their bounds by 5 - 4 = 1 and 10 - 5 = 5,
    // so the result is 5.
    auto up = [&viol](double activity, double bound) { viol = std::max(viol, activity - bound); };
    switch (which) {
        case Tm::k1: {
            const double x = v[0], y1 = v[1], y2 = v[2], y3 = v[3], n = v[4];
            up(std::exp(0.5 * x) - 4 * y1 - 6 * y2 - 1.5 * n, 2.0);
            up(x - 2.5 * y3, 3.0);
            up(y1 + y2 + y3, 2.0);
            return {sq(x - 4.5) + 0.8 * y1 + 1.6 * y2 + 0.7 * y3 + 0.35 * n, viol};
        }
        case Tm::k2:
        case Tm::k4: {
            const double z1 = v[0], z2 = v[1], z3 = v[2], w = v[3];
            up(z1 + z2 + z3, 4.0);
            up(2 * z1 + 2 * z2, 5.0);
            const double f = sq(z1 - 1.6) + sq(z2 - 2.7) + 2 * sq(z3 - 0.4) + sq(w - z1 - z2) + 0.5 * w;
            // TM4 reports the negated value because it maximises -f, which matches its fStar of
            // -4.3075.
            return {which == Tm::k2 ? f : -f, viol};
        }
        case Tm::k3: {
            double f = 20.0 * std::exp(-0.25 * v[9]), ySum = 0.0, weight = 0.0, cap = 0.0;
            for (int j = 0; j < 5; ++j) {
                f += kTm3YCost[j] * v[j];
                ySum += v[j];
                cap += kTm3YCap[j] * v[j];
            }
            for (int k = 0; k < 4; ++k) {
                f += kTm3BCost[k] * v[5 + k];
                weight += kTm3BWeight[k] * v[5 + k];
                cap += kTm3BCap[k] * v[5 + k];
            }
            // The equality row is violated in both directions, so the absolute difference counts,
            // unlike the one-sided rows that go through up.
            viol = std::max(viol, std::fabs(ySum - 1.0));
            up(weight, 10.0);
            up(v[9] - cap, 0.0);
            return {f, viol};
        }
        case Tm::k5:
            return {sq(v[0] - 1.3) + sq(v[1] + 0.6) + sq(v[2] - v[0]), 0.0};
    }
    return {0.0, 0.0};
}

}  // namespace miptest
