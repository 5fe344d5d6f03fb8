// Helpers of the barrier tests: small models built through the public
// interface, taken through the preparation of QX_solve, evaluated at their
// start point and mapped into solver space, with the option values in use
// that the solve driver would resolve; then the barrier initialisation.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/api_test_util.h"
#include "barrier/bar_form.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

namespace bartest {

constexpr double kInf = 1e20;

struct VarDef {
    double lo, up, x0;
};
struct ConDef {
    double lo, up;
    std::vector<std::pair<int, double>> lin;
    std::vector<std::tuple<int, int, double>> quad;
};
struct ModelDef {
    std::vector<VarDef> vars;
    std::vector<ConDef> cons;
    std::vector<std::pair<int, double>> objLin;
    std::vector<std::tuple<int, int, double>> objQuad;
};

// The option values in use that the tests start from: the direct
// algorithm with the exact Hessian, nothing penalised or relaxed.
inline void defaultValuesInUse(QX_context* qc) {
    QxValuesInUse& u = qc->inUse;
    u.algorithm = 1;
    u.hessopt = 1;
    u.honorbnds = 0;
    u.maxit = 1000;
    u.bar_murule = 2;
    u.bar_initpt = 2;
    u.bar_feasible = 0;
    u.bar_initmu = 0.1;
    u.bar_penaltyrule = 1;
    u.bar_penaltycons = 0;
    u.linesearch = 1;
    u.bar_linsys = -1;
    u.restarts = 0;
    u.bar_switchrule = 0;
    u.linsolver = 5;
    u.bar_slackboundpush = 0.1;
    u.initpenalty = 10.0;
    qc->opt.bar_relaxcons = 0;
}

// QX_solve's preparation of the model in qc, the evaluation at its start
// point, the solver space with the start values mapped in, and the values
// in use of defaultValuesInUse. Clears the collected output.
inline void prepareSolverSpace(QX_context* qc, std::string* out) {
    // The continuous solve itself is replaced by the driver's test seam.
    quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
    const int rc = QX_solve(qc);
    quarix::installTestSeams(qc).standInHook = nullptr;
    ASSERT_EQ(rc, 0) << *out;
    qc->solveStatus = 0;
    qc->returnCode = 0;
    int32_t status = 0;
    ASSERT_EQ(quarix::callbackEvalFCGAatX0(qc, &status, 1), 0) << *out;
    ASSERT_EQ(quarix::presolveAnalyze(qc), 1) << *out;
    qc->solveStatus = 1;
    quarix::toSolverSpace(qc, nullptr);
    qc->solveStatus = 2;
    quarix::toSolverSpace(qc, nullptr);
    qc->solveStatus = 0;
    defaultValuesInUse(qc);
    out->clear();
}

class Problem {
public:
    // Builds the model and prepares it as QX_solve does.
    explicit Problem(const ModelDef& def) {
        QX_context* qc = a.qc;
        const int n = static_cast<int>(def.vars.size()), m = static_cast<int>(def.cons.size());
        EXPECT_EQ(QX_set_int_param_by_name(qc, "presolve", 0), 0);
        EXPECT_EQ(QX_add_vars(qc, n, nullptr), 0);
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(QX_set_var_lobnd(qc, j, def.vars[j].lo), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, j, def.vars[j].up), 0);
            EXPECT_EQ(QX_set_var_primal_init_value(qc, j, def.vars[j].x0), 0);
        }
        if (m > 0) {
            EXPECT_EQ(QX_add_cons(qc, m, nullptr), 0);
        }
        for (int i = 0; i < m; ++i) {
            const ConDef& c = def.cons[i];
            if (c.lo == c.up) {
                EXPECT_EQ(QX_set_con_eqbnd(qc, i, c.lo), 0);
            } else {
                EXPECT_EQ(QX_set_con_lobnd(qc, i, c.lo), 0);
                EXPECT_EQ(QX_set_con_upbnd(qc, i, c.up), 0);
            }
            for (auto [v, coef] : c.lin) EXPECT_EQ(QX_add_con_linear_term(qc, i, v, coef), 0);
            for (auto [v1, v2, coef] : c.quad) EXPECT_EQ(QX_add_con_quadratic_term(qc, i, v1, v2, coef), 0);
        }
        for (auto [v, coef] : def.objLin) EXPECT_EQ(QX_add_obj_linear_term(qc, v, coef), 0);
        for (auto [v1, v2, coef] : def.objQuad) EXPECT_EQ(QX_add_obj_quadratic_term(qc, v1, v2, coef), 0);
    }

    // QX_solve's preparation, the start-point evaluation, the solver space
    // and the values in use; options may be changed before init().
    void prepare() { prepareSolverSpace(a.qc, &a.out); }

    int init() { return quarix::barrierInitialize(a.qc); }

    QX_context* qc() { return a.qc; }
    const QxBarrierFields& bar() const { return a.qc->bar; }

    qxtest::ApiContext a;
};

// The full Jacobian as a dense matrix, row by row.
inline std::vector<double> denseJacobian(const QxBarrierFields& b) {
    std::vector<double> J(static_cast<size_t>(b.form.nRows) * b.form.nPrimal, 0.0);
    for (int64_t e = 0; e < b.form.nnzJac; ++e) J[static_cast<size_t>(b.form.jacRow[e]) * b.form.nPrimal + b.form.jacCol[e]] += b.it.jacVal[e];
    return J;
}

// Whether primal index j is an inequality or bound slack (moved relatively).
inline bool isSlack(const QxBarrierFields& b, int32_t j) {
    return (j >= b.form.nVars && j < b.form.nVars + b.form.nIneq) || j >= b.form.nPrimal - b.form.nBounds;
}

// Central differences of formfc at the current point: every column of the
// full Jacobian and every gradient entry. Slack columns are differenced in
// the relative variable of the step (s -> s (1 + t)), the others plainly.
inline void expectDerivativesMatchDifferences(QX_context* qc, const std::string& name, double tol = 1e-6) {
    const QxBarrierFields& b = qc->bar;
    const std::vector<double> J = denseJacobian(b);
    const std::vector<double> x(b.it.x, b.it.x + b.form.nPrimal), g(b.it.gradPhi, b.it.gradPhi + b.form.nPrimal);
    const double h = 1e-6;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) {
        std::vector<double> xp = x, xm = x, cp(b.form.nRows + 1), cm(b.form.nRows + 1);
        if (isSlack(b, j)) {
            xp[j] = x[j] * (1 + h);
            xm[j] = x[j] * (1 - h);
        } else {
            xp[j] += h;
            xm[j] -= h;
        }
        double phiP = 0.0, phiM = 0.0;
        ASSERT_EQ(quarix::formfc(qc, xp.data(), &phiP, cp.data()), 0);
        ASSERT_EQ(quarix::formfc(qc, xm.data(), &phiM, cm.data()), 0);
        for (int32_t r = 0; r < b.form.nRows; ++r) {
            const double fd = (cp[r] - cm[r]) / (2 * h);
            const double an = J[static_cast<size_t>(r) * b.form.nPrimal + j];
            EXPECT_NEAR(an, fd, tol * (1 + std::fabs(an))) << name << " row " << r << " column " << j;
        }
        const double fd = (phiP - phiM) / (2 * h);
        EXPECT_NEAR(g[j], fd, tol * (1 + std::fabs(g[j]))) << name << " gradient " << j;
    }
}

// min x0^2 + x1^2  s.t.  x0 + x1 >= 1,  0 <= x0 <= 10 (x0 = 2, x1 = 3): the
// model of the mode and switch tests.
inline ModelDef oneInequality() {
    ModelDef d;
    d.vars = {{0.0, 10.0, 2.0}, {-kInf, kInf, 3.0}};
    d.cons = {{1.0, kInf, {{0, 1.0}, {1, 1.0}}, {}}};
    d.objQuad = {{0, 0, 1.0}, {1, 1, 1.0}};
    return d;
}

// The same with the equality x0 - x1 = 0 behind the inequality.
inline ModelDef inequalityAndEquality() {
    ModelDef d = oneInequality();
    d.cons.push_back({0.0, 0.0, {{0, 1.0}, {1, -1.0}}, {}});
    return d;
}

// A QP-like model whose rows are measured from each side: an upper-only
// quadratic row, a lower-only one, a quadratic equality and bounds.
inline ModelDef quadraticModel() {
    ModelDef d;
    d.vars = {{-2.0, 3.0, 0.5}, {-kInf, kInf, 0.7}, {0.0, kInf, 1.2}};
    d.cons = {{-kInf, 4.0, {{0, 1.0}}, {{0, 0, 1.0}, {1, 1, 2.0}}},
              {-1.0, kInf, {{1, 1.0}}, {{0, 2, 1.5}}},
              {0.5, 0.5, {{2, -1.0}}, {{1, 1, 1.0}, {0, 1, -0.5}}}};
    d.objLin = {{0, 1.0}};
    d.objQuad = {{0, 0, 1.0}, {0, 1, 1.0}, {2, 2, 2.0}};
    return d;
}

}  // namespace bartest
