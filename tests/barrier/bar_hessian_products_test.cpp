// Hessian-vector products of the options without a stored exact matrix:
// finite differences and user products against the exact product at the
// same point, and the quasi-Newton approximations against the secant
// condition B s = y after one update.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"
#include "context/test_seams.h"
#include "eval/eval_test_util.h"
#include "support/models.h"
#include "support/test_models.h"

using bartest::kInf;

namespace {

void plantMultipliers(QX_context* qc) {
    QxBarrierFields& b = qc->bar;
    for (int32_t r = 0; r < b.form.nRows; ++r) b.it.lambda[r] = 0.3 + 0.17 * r;
}

// W v over the whole primal vector with the Hessian option in use.
std::vector<double> product(QX_context* qc, const std::vector<double>& diag, const std::vector<double>& v,
                            int32_t* rc = nullptr) {
    QxBarrierFields& b = qc->bar;
    const QxPresolveFields& pre = qc->pre;
    std::vector<double> out(b.form.nPrimal, 7.0);
    const int32_t r = quarix::evalHessVec(qc, pre.numVarsSolver, b.form.nSlacks, pre.solverHessNnz, pre.solverHessValues,
                                          pre.solverHessIndex1, pre.solverHessRowStarts, pre.solverHessIndex2,
                                          diag.data(), b.it.x, b.it.lambda, v.data(), out.data());
    if (rc != nullptr) *rc = r;
    else EXPECT_EQ(r, 0);
    return out;
}

std::vector<double> testVector(const QxBarrierFields& b, double scale = 1.0) {
    std::vector<double> v(b.form.nPrimal);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) v[j] = scale * (1.0 - 0.35 * j);
    return v;
}

// The exact product at the current point, then the same product with the
// given option; the problem block within tol, the rest exactly.
void expectMatchesExact(QX_context* qc, int hessopt, double tol, const std::string& name, double scale = 1.0,
                        int32_t request = EVALH) {
    QxBarrierFields& b = qc->bar;
    std::vector<double> diag(std::max(b.form.nSlacks, 1));
    qc->inUse.hessopt = 1;
    ASSERT_EQ(quarix::evalHessian(qc, request, b.it.x, b.it.lambda, diag.data()), 0) << name;
    const std::vector<double> v = testVector(b, scale);
    const std::vector<double> exact = product(qc, diag, v);
    const std::vector<double> grad(b.it.gradPhi, b.it.gradPhi + b.form.nPrimal);
    const std::vector<double> solverGrad(qc->pre.solverObjGrad, qc->pre.solverObjGrad + qc->pre.numVarsSolver);
    qc->inUse.hessopt = hessopt;
    const std::vector<double> got = product(qc, diag, v);
    const int32_t n = qc->pre.numVarsSolver;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) {
        if (j < n) EXPECT_NEAR(got[j], exact[j], tol * (scale + std::fabs(exact[j]))) << name << " entry " << j;
        else EXPECT_DOUBLE_EQ(got[j], exact[j]) << name << " entry " << j;
    }
    // The base point's first-order data are intact.
    for (int32_t j = 0; j < b.form.nPrimal; ++j) EXPECT_EQ(b.it.gradPhi[j], grad[j]) << name;
    for (int32_t j = 0; j < n; ++j) EXPECT_EQ(qc->pre.solverObjGrad[j], solverGrad[j]) << name;
}

using bartest::quadraticModel;

TEST(BarrierHessianProducts, FiniteDifferencesAndUserProductsMatchTheExactProduct) {
    for (int hessopt : {4, 5}) {
        for (int penalise : {0, 2}) {
            bartest::Problem pb(quadraticModel());
            pb.prepare();
            pb.qc()->inUse.bar_penaltycons = penalise;
            ASSERT_EQ(pb.init(), 0) << pb.a.out;
            plantMultipliers(pb.qc());
            // Quadratic rows: the forward difference is exact up to rounding.
            expectMatchesExact(pb.qc(), hessopt, hessopt == 4 ? 1e-6 : 1e-12,
                               "hessopt " + std::to_string(hessopt) + " penalise " + std::to_string(penalise));
        }
    }
}

// With the objective switched off and hessian_no_f allow, user products
// are requested without the objective: the constraint curvature alone.
TEST(BarrierHessianProducts, UserProductsWithoutTheObjective) {
    bartest::Problem pb(quadraticModel());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    plantMultipliers(qc);
    qc->opt.hessian_no_f = 1;
    qc->bar.modes.objSwitchedOff = 1;
    expectMatchesExact(qc, 5, 1e-12, "no objective", 1.0, EVALH_NO_F);
    EXPECT_EQ(qc->solveStatus, EVALHV_NO_F);
}

// An LP has no curvature: the finite-difference product's problem block is
// 0 without an evaluation, the slack block is still formed.
TEST(BarrierHessianProducts, FiniteDifferencesOnAnLpOnlyFormTheSlackBlock) {
    bartest::ModelDef d;
    d.vars = {{0.0, 4.0, 1.0}, {0.0, kInf, 1.0}};
    d.cons = {{-kInf, 3.0, {{0, 1.0}, {1, 1.0}}, {}}, {1.0, kInf, {{0, 1.0}, {1, -2.0}}, {}}};
    d.objLin = {{0, -1.0}, {1, 2.0}};
    bartest::Problem pb(d);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    ASSERT_NE(qc->pre.linearProgram, 0);
    QxBarrierFields& b = qc->bar;
    ASSERT_GT(b.form.nSlacks, 0);
    plantMultipliers(qc);
    std::vector<double> diag(b.form.nSlacks);
    for (int32_t i = 0; i < b.form.nSlacks; ++i) diag[i] = 0.5 + i;
    qc->inUse.hessopt = 4;
    const int32_t evaluations = qc->numGAevals;
    const std::vector<double> v = testVector(b);
    const std::vector<double> out = product(qc, diag, v);
    for (int32_t j = 0; j < qc->pre.numVarsSolver; ++j) EXPECT_EQ(out[j], 0.0) << j;
    for (int32_t i = 0; i < b.form.nSlacks; ++i) EXPECT_DOUBLE_EQ(out[b.form.nVars + i], diag[i] * v[b.form.nVars + i]) << i;
    EXPECT_EQ(qc->numGAevals, evaluations);
}

TEST(BarrierHessianProducts, FiniteDifferencesOnHs071WithinTheirError) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    ASSERT_NE(m, nullptr);
    qxtest::ApiContext a;
    ASSERT_EQ(QX_set_int_param_by_name(a.qc, "presolve", 0), 0);
    ASSERT_EQ(m->build(a.qc), 0);
    bartest::prepareSolverSpace(a.qc, &a.out);
    ASSERT_EQ(quarix::barrierInitialize(a.qc), 0) << a.out;
    plantMultipliers(a.qc);
    // h = 1e-7 (1 + |x|) with third derivatives of order 10: error ~1e-5.
    expectMatchesExact(a.qc, 4, 1e-4, "hs071");
    // The CG vectors have any length: the difference is taken along the
    // direction of v, not a million times as far.
    expectMatchesExact(a.qc, 4, 1e-4, "hs071, long vector", 1e6);
}

// A user product that is not finite: -502, status 5, the messages, and a
// complete product otherwise.
TEST(BarrierHessianProducts, UndefinedUserProductFails) {
    evaltest::Context t;
    evaltest::Smooth s;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_set_int_param_by_name(qc, "presolve", 0), 0);
    evaltest::addSmoothModel(t, &s, 1);
    ASSERT_EQ(QX_set_con_eqbnd(qc, 1, 0.5), 0);
    ASSERT_EQ(QX_set_var_upbnd(qc, 3, 3.0), 0);
    const double x0[] = {0.3, 0.4, 0.5, 0.6};
    ASSERT_EQ(QX_set_var_primal_init_values_all(qc, x0), 0);
    t.take();
    bartest::prepareSolverSpace(qc, &t.out);
    ASSERT_EQ(quarix::barrierInitialize(qc), 0) << t.out;
    plantMultipliers(qc);
    // First a defined product equals the exact one.
    expectMatchesExact(qc, 5, 1e-12, "smooth");
    s.hessError[2] = std::numeric_limits<double>::quiet_NaN();
    QxBarrierFields& b = qc->bar;
    std::vector<double> diag(std::max(b.form.nSlacks, 1), 1.0);
    qc->inUse.hessopt = 5;
    qc->opt.outlev = 1;
    t.out.clear();
    int32_t rc = 0;
    const std::vector<double> v = testVector(b);
    const std::vector<double> out = product(qc, diag, v, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(qc->returnCode, QX_RC_EVAL_ERR);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_NE(t.out.find("undefined at current point."), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("No further progress can be made."), std::string::npos);
    EXPECT_DOUBLE_EQ(out[b.form.nVars], diag[0] * v[b.form.nVars]);
}

// An objective 1/2 s'Qs with bounds only: the Lagrangian gradient changes
// by Q s along a step s, whatever the multipliers of the bounds.
bartest::ModelDef boundedQuadratic() {
    bartest::ModelDef d;
    d.vars = {{-5.0, 5.0, 0.5}, {-kInf, kInf, -0.4}, {-1.0, kInf, 0.3}};
    d.objLin = {{1, 0.5}};
    d.objQuad = {{0, 0, 1.5}, {0, 1, 0.5}, {1, 1, 1.0}, {1, 2, -0.3}, {2, 2, 2.0}};
    return d;
}

// Q of boundedQuadratic, by rows.
const double kQ[3][3] = {{3.0, 0.5, 0.0}, {0.5, 2.0, -0.3}, {0.0, -0.3, 4.0}};

// Also after a barrier restart, which releases the previous-point arrays
// with the solve workspace in the middle of a run: the approximation starts
// again from the identity. The update is made although the main loop's
// iteration count restarted with a new barrier parameter: only the run's
// first iteration starts afresh.
TEST(BarrierHessianProducts, QuasiNewtonSatisfiesTheSecantCondition) {
    const int kOptions[] = {2, 3, 6};
    for (int c = 0; c < 6; ++c) {
        const bool released = c >= 3;
        const int hessopt = kOptions[c % 3];
        const std::string name = "hessopt " + std::to_string(hessopt) + (released ? " after a restart" : "");
        bartest::Problem pb(boundedQuadratic());
        ASSERT_EQ(QX_set_int_param_by_name(pb.qc(), "hessopt", hessopt), 0);
        ASSERT_EQ(QX_set_int_param_by_name(pb.qc(), "algorithm", 2), 0);
        pb.prepare();
        QX_context* qc = pb.qc();
        qc->inUse.hessopt = hessopt;
        qc->inUse.algorithm = 2;
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        QxBarrierFields& b = qc->bar;
        const int32_t n = qc->pre.numVarsSolver;
        ASSERT_EQ(n, 3);
        if (hessopt != 6) {
            ASSERT_EQ(qc->pre.solverHessNnz, 6) << name << ": the dense triangle";
        }
        // The solve driver's quasi-Newton storage (released after the
        // preparation of QX_solve).
        const int lm = qc->opt.lmsize;
        if (!released) {
            quarix::allocDoubleArray(qc, &b.hess.prevObjGrad, n);
            quarix::allocDoubleArray(qc, &b.hess.prevJacValues, std::max<int64_t>(qc->pre.solverJacNnz, 1));
            std::copy(qc->pre.solverObjGrad, qc->pre.solverObjGrad + n, b.hess.prevObjGrad);
        }
        quarix::allocDoubleArray(qc, &qc->endSolve.lbfgsS, static_cast<int64_t>(lm) * n);
        quarix::allocDoubleArray(qc, &qc->endSolve.lbfgsY, static_cast<int64_t>(lm) * n);
        quarix::allocDoubleArray(qc, &qc->endSolve.lbfgsU, 4LL * lm * lm);
        std::vector<double> diag(std::max(b.form.nSlacks, 1));
        // The first evaluation starts the approximation.
        qc->numMinorIters = released ? 3 : 0;
        b.loop.iterCount = 0;
        ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0) << name;
        const std::vector<double> u = testVector(b);
        const std::vector<double> start = product(qc, diag, u);
        for (int j = 0; j < n; ++j) EXPECT_DOUBLE_EQ(start[j], u[j]) << name << " entry " << j;
        // A step and the gradient at its end.
        const double s[3] = {0.2, -0.1, 0.15};
        std::vector<double> x1(b.it.x, b.it.x + b.form.nPrimal);
        for (int j = 0; j < n; ++j) {
            x1[j] += s[j];
            b.hess.savedStep[j] = s[j];
        }
        std::vector<double> g(b.form.nPrimal), jac(std::max<int64_t>(b.form.nnzJac, 1));
        double gMax = 0.0;
        ASSERT_EQ(quarix::formga(qc, x1.data(), g.data(), &gMax, jac.data(), nullptr), 0) << name;
        std::copy(x1.begin(), x1.end(), b.it.x);
        qc->numMinorIters = released ? 4 : 1;
        b.loop.iterCount = 0;
        ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0) << name;
        std::vector<double> v(b.form.nPrimal, 0.0);
        for (int j = 0; j < n; ++j) v[j] = s[j];
        const std::vector<double> bs = product(qc, diag, v);
        for (int i = 0; i < n; ++i) {
            double y = 0.0;
            for (int j = 0; j < n; ++j) y += kQ[i][j] * s[j];
            EXPECT_NEAR(bs[i], y, 1e-10) << name << " entry " << i;
        }
    }
}

}  // namespace

namespace {

// The exponential fit prepared up to the barrier's first point, with the
// Gauss-Newton set-up of the CG steps in place.
void prepareExpFit(qxtest::ApiContext& a, int32_t* byProducts) {
    const qxmodels::TestModel* m = qxmodels::findModel("expfit");
    ASSERT_NE(m, nullptr);
    QX_context* qc = a.qc;
    ASSERT_EQ(QX_set_int_param_by_name(qc, "presolve", 0), 0);
    ASSERT_EQ(m->build(qc), 0);
    quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
    ASSERT_EQ(QX_solve(qc), 0) << a.out;
    quarix::installTestSeams(qc).standInHook = nullptr;
    qc->solveStatus = 0;
    qc->returnCode = 0;
    qc->inUse.hessopt = 7;
    ASSERT_EQ(quarix::setupGaussNewtonHessian(qc, byProducts), 0);
    int32_t status = 0;
    ASSERT_EQ(quarix::callbackEvalFCGAatX0(qc, &status, 1), 0) << a.out;
    ASSERT_EQ(quarix::presolveAnalyze(qc), 1) << a.out;
    for (int request : {1, 2}) {
        qc->solveStatus = request;
        quarix::toSolverSpace(qc, nullptr);
    }
    qc->solveStatus = 0;
    bartest::defaultValuesInUse(qc);
    qc->inUse.hessopt = 7;
    qc->inUse.algorithm = 2;
    ASSERT_EQ(quarix::barrierInitialize(qc), 0) << a.out;
}

// The matrix-free Gauss-Newton product J'(J v) of the exponential fit: the
// same as the formed J'J times v, and as J'J v from the residual Jacobian.
TEST(BarrierHessianProducts, GaussNewtonProductWithoutTheMatrix) {
    qxtest::ApiContext a;
    QX_context* qc = a.qc;
    int32_t byProducts = -1;
    prepareExpFit(a, &byProducts);
    if (HasFatalFailure()) return;
    QxBarrierFields& b = qc->bar;
    std::vector<double> diag(std::max(b.form.nSlacks, 1));
    ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0) << a.out;
    const std::vector<double> v = testVector(b);
    qc->eval.gnByProducts = 0;
    const std::vector<double> formed = product(qc, diag, v);
    qc->eval.gnByProducts = 1;
    const std::vector<double> free = product(qc, diag, v);
    qc->eval.gnByProducts = byProducts;
    const QxProblemData& p = qc->prob;
    std::vector<double> t(p.numRsds, 0.0), want(p.numVars, 0.0);
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) t[p.rsdJacRsds[k]] += p.rsdJacValues[k] * v[p.rsdJacVars[k]];
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) want[p.rsdJacVars[k]] += p.rsdJacValues[k] * t[p.rsdJacRsds[k]];
    for (int32_t j = 0; j < b.form.nPrimal; ++j) EXPECT_NEAR(free[j], formed[j], 1e-10 * (1 + std::fabs(formed[j]))) << j;
    for (int32_t j = 0; j < p.numVars; ++j) EXPECT_NEAR(free[j], want[j], 1e-10 * (1 + std::fabs(want[j]))) << j;
}

// Finite differences of the gradient J'r of a least-squares model at a
// point with residuals: the full Hessian J'J + sum r_i grad^2 r_i, with
// r_i = a g_i + c - y_i, g_i = exp(-b t_i) (the residuals must be taken at
// the perturbed point too, or the J'J part is lost). The base point's
// residuals and Jacobian stay.
TEST(BarrierHessianProducts, FiniteDifferencesOfALeastSquaresGradient) {
    qxtest::ApiContext a;
    QX_context* qc = a.qc;
    int32_t byProducts = -1;
    prepareExpFit(a, &byProducts);
    if (HasFatalFailure()) return;
    QxBarrierFields& b = qc->bar;
    const QxProblemData& p = qc->prob;
    ASSERT_EQ(qc->pre.numVarsSolver, 3);
    const double xa = b.it.x[0], xb = b.it.x[1], xc = b.it.x[2];
    double H[3][3] = {};
    for (int i = 0; i < qxmodels::kExpFitPoints; ++i) {
        const double t = qxmodels::expFitTime(i), g = std::exp(-xb * t);
        const double r = xa * g + xc - qxmodels::expFitValue(i);
        const double J[3] = {g, -xa * t * g, 1.0};
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) H[j][k] += J[j] * J[k];
        H[0][1] += r * (-t * g);
        H[1][0] += r * (-t * g);
        H[1][1] += r * (xa * t * t * g);
    }
    const std::vector<double> rsd(p.r, p.r + p.numRsds), rsdJac(p.rsdJacValues, p.rsdJacValues + p.rsdJacNnz);
    std::vector<double> diag(std::max(b.form.nSlacks, 1));
    qc->inUse.hessopt = 4;
    ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0) << a.out;
    const std::vector<double> v = testVector(b);
    const std::vector<double> got = product(qc, diag, v);
    for (int j = 0; j < 3; ++j) {
        const double want = H[j][0] * v[0] + H[j][1] * v[1] + H[j][2] * v[2];
        EXPECT_NEAR(got[j], want, 1e-5 * (1 + std::fabs(want))) << j;
    }
    for (int32_t i = 0; i < p.numRsds; ++i) EXPECT_EQ(p.r[i], rsd[i]) << i;
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) EXPECT_EQ(p.rsdJacValues[k], rsdJac[k]) << k;
}

}  // namespace
