// The Hessian of the barrier Lagrangian: its problem block against central
// differences of the Lagrangian gradient (phi's gradient minus J' lambda
// over the problem variables) on structured, callback and least-squares
// models, its products, the slack diagonal, undefined entries and the
// Hessian options that the barrier step does not serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"
#include "context/test_seams.h"
#include "eval/eval_test_util.h"
#include "support/test_models.h"

using bartest::kInf;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Multipliers of every row, different and away from 0.
void plantMultipliers(QX_context* qc) {
    QxBarrierFields& b = qc->bar;
    for (int32_t r = 0; r < b.form.nRows; ++r) b.it.lambda[r] = 0.3 + 0.17 * r;
}

// Gradient of the barrier Lagrangian over the problem variables at x.
std::vector<double> lagrangianGradient(QX_context* qc, const std::vector<double>& x) {
    const QxBarrierFields& b = qc->bar;
    const int32_t n = qc->pre.numVarsSolver;
    std::vector<double> g(b.form.nPrimal), jac(std::max<int64_t>(b.form.nnzJac, 1));
    // Values first: a least-squares gradient J'r reads the residuals.
    std::vector<double> c(std::max(b.form.nRows, 1));
    double phi = 0.0, gMax = 0.0;
    EXPECT_EQ(quarix::formfc(qc, x.data(), &phi, c.data()), 0);
    EXPECT_EQ(quarix::formga(qc, x.data(), g.data(), &gMax, jac.data(), nullptr), 0);
    for (int64_t e = 0; e < b.form.nnzJac; ++e)
        if (b.form.jacCol[e] < n) g[b.form.jacCol[e]] -= jac[e] * b.it.lambda[b.form.jacRow[e]];
    g.resize(n);
    return g;
}

// Evaluates the Hessian at the current point and compares its problem
// block with differences of the Lagrangian gradient; then the product
// with a vector over the whole primal vector.
void expectHessianMatchesDifferences(QX_context* qc, const std::string& name, double tol = 1e-6) {
    QxBarrierFields& b = qc->bar;
    const QxPresolveFields& pre = qc->pre;
    const int32_t n = pre.numVarsSolver;
    std::vector<double> diag(std::max(b.form.nSlacks, 1));
    ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0) << name;
    std::vector<double> H(static_cast<size_t>(n) * n, 0.0);
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t r = pre.solverHessIndex1[k], c = pre.solverHessIndex2[k];
        H[static_cast<size_t>(r) * n + c] += pre.solverHessValues[k];
        if (r != c) H[static_cast<size_t>(c) * n + r] += pre.solverHessValues[k];
    }
    const std::vector<double> hessVal(pre.solverHessValues, pre.solverHessValues + pre.solverHessNnz);
    const std::vector<int32_t> hessRow(pre.solverHessIndex1, pre.solverHessIndex1 + pre.solverHessNnz);
    const std::vector<int32_t> hessCol(pre.solverHessIndex2, pre.solverHessIndex2 + pre.solverHessNnz);

    const std::vector<double> x(b.it.x, b.it.x + b.form.nPrimal);
    const double h = 1e-6;
    for (int32_t j = 0; j < n; ++j) {
        std::vector<double> xp = x, xm = x;
        xp[j] += h;
        xm[j] -= h;
        const std::vector<double> gp = lagrangianGradient(qc, xp), gm = lagrangianGradient(qc, xm);
        for (int32_t i = 0; i < n; ++i) {
            const double fd = (gp[i] - gm[i]) / (2 * h);
            const double an = H[static_cast<size_t>(i) * n + j];
            EXPECT_NEAR(an, fd, tol * (1 + std::fabs(fd))) << name << " entry (" << i << ", " << j << ")";
        }
    }

    // The product: the problem block, nothing for the extra variables, the
    // slack diagonal on the slacks.
    std::vector<double> v(b.form.nPrimal), out(b.form.nPrimal, 7.0);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) v[j] = 1.0 + 0.25 * j;
    // The stored matrix goes through the row-ordered sparse product, which
    // counts itself in the debug timings (debug 1).
    const int32_t debugBefore = qc->opt.debug;
    qc->opt.debug = 1;
    const int32_t productsBefore = qc->ker.numHvProducts;
    ASSERT_EQ(quarix::evalHessVec(qc, n, b.form.nSlacks, static_cast<int64_t>(hessVal.size()), hessVal.data(),
                                  hessRow.data(), pre.solverHessRowStarts, hessCol.data(), diag.data(), b.it.x,
                                  b.it.lambda, v.data(), out.data()),
              0)
        << name;
    qc->opt.debug = debugBefore;
    if (pre.solverHessNnz > 0 && qc->timers != nullptr) {
        EXPECT_EQ(qc->ker.numHvProducts, productsBefore + 1) << name;
    }
    for (int32_t i = 0; i < n; ++i) {
        double want = 0.0;
        for (int32_t j = 0; j < n; ++j) want += H[static_cast<size_t>(i) * n + j] * v[j];
        EXPECT_NEAR(out[i], want, 1e-12 * (1 + std::fabs(want))) << name << " product " << i;
    }
    for (int32_t j = n; j < b.form.nVars; ++j) EXPECT_EQ(out[j], 0.0) << name << " extra variable " << j;
    for (int32_t k = 0; k < b.form.nSlacks; ++k) {
        const int32_t j = k < b.form.nIneq ? b.form.nVars + k : b.form.nVars + b.cone.coneDim + k;
        EXPECT_DOUBLE_EQ(out[j], diag[k] * v[j]) << name << " slack " << k;
    }
}

using bartest::quadraticModel;

TEST(BarrierHessian, QuadraticRowsOfEitherSideMatchDifferences) {
    for (int goal : {QX_OBJGOAL_MINIMIZE, QX_OBJGOAL_MAXIMIZE}) {
        for (int penalise : {0, 2}) {
            bartest::Problem pb(quadraticModel());
            ASSERT_EQ(QX_set_obj_goal(pb.qc(), goal), 0);
            pb.prepare();
            pb.qc()->inUse.bar_penaltycons = penalise;
            ASSERT_EQ(pb.init(), 0) << pb.a.out;
            plantMultipliers(pb.qc());
            expectHessianMatchesDifferences(pb.qc(), "goal " + std::to_string(goal) + " penalise " +
                                                         std::to_string(penalise));
        }
    }
}

// The smooth callback model of the evaluation tests: c0 on one side, c1 an
// equality, bounds on three variables.
struct SmoothProblem {
    evaltest::Context t;
    evaltest::Smooth s;
    explicit SmoothProblem(bool upperSide) {
        QX_context* qc = t.qc;
        EXPECT_EQ(QX_set_int_param_by_name(qc, "presolve", 0), 0);
        evaltest::addSmoothModel(t, &s, 1);
        EXPECT_EQ(QX_set_var_lobnd(qc, 0, -5.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, 0, 5.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, 3, 3.0), 0);
        if (upperSide) EXPECT_EQ(QX_set_con_upbnd(qc, 0, 10.0), 0);
        else EXPECT_EQ(QX_set_con_lobnd(qc, 0, -10.0), 0);
        EXPECT_EQ(QX_set_con_eqbnd(qc, 1, 0.5), 0);
        const double x0[] = {0.3, 0.4, 0.5, 0.6};
        EXPECT_EQ(QX_set_var_primal_init_values_all(qc, x0), 0);
        t.take();
    }
    QX_context* qc() { return t.qc; }
    int prepareAndInit() {
        bartest::prepareSolverSpace(t.qc, &t.out);
        return quarix::barrierInitialize(t.qc);
    }
};

TEST(BarrierHessian, CallbackHessianMatchesDifferences) {
    for (bool upper : {false, true}) {
        SmoothProblem pb(upper);
        ASSERT_EQ(pb.prepareAndInit(), 0) << pb.t.out;
        plantMultipliers(pb.qc());
        expectHessianMatchesDifferences(pb.qc(), upper ? "upper side" : "lower side", 1e-5);
    }
}

// Builds a catalogue model, prepares it and runs the initialisation.
struct CatalogueProblem {
    qxtest::ApiContext a;
    explicit CatalogueProblem(const qxmodels::TestModel& m, const std::vector<double>* start = nullptr) {
        EXPECT_EQ(QX_set_int_param_by_name(a.qc, "presolve", 0), 0);
        EXPECT_EQ(m.build(a.qc), 0);
        if (start != nullptr) {
            EXPECT_EQ(QX_set_var_primal_init_values_all(a.qc, start->data()), 0);
        }
    }
};

TEST(BarrierHessian, Hs071MatchesDifferences) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    ASSERT_NE(m, nullptr);
    CatalogueProblem pb(*m);
    bartest::prepareSolverSpace(pb.a.qc, &pb.a.out);
    ASSERT_EQ(quarix::barrierInitialize(pb.a.qc), 0) << pb.a.out;
    plantMultipliers(pb.a.qc);
    expectHessianMatchesDifferences(pb.a.qc, "hs071", 1e-5);
    // The math kit's product (blasoption 1) gives the same matrix.
    pb.a.qc->opt.blasoption = 1;
    expectHessianMatchesDifferences(pb.a.qc, "hs071 blasoption 1", 1e-5);
}

// At a zero-residual point the Gauss-Newton Hessian J'J is the exact
// Hessian of 1/2 ||r||^2.
TEST(BarrierHessian, GaussNewtonAtZeroResidualMatchesDifferences) {
    const qxmodels::TestModel* m = qxmodels::findModel("expfit");
    ASSERT_NE(m, nullptr);
    CatalogueProblem pb(*m, &m->xStar);
    QX_context* qc = pb.a.qc;
    // The preparation of prepareSolverSpace with the Gauss-Newton set-up
    // before the solver space takes its Hessian pattern.
    quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
    const int rc = QX_solve(qc);
    quarix::installTestSeams(qc).standInHook = nullptr;
    ASSERT_EQ(rc, 0) << pb.a.out;
    qc->solveStatus = 0;
    qc->returnCode = 0;
    qc->inUse.hessopt = 7;
    int32_t byProducts = -1;
    ASSERT_EQ(quarix::setupGaussNewtonHessian(qc, &byProducts), 0);
    ASSERT_EQ(byProducts, 0);
    int32_t status = 0;
    ASSERT_EQ(quarix::callbackEvalFCGAatX0(qc, &status, 1), 0) << pb.a.out;
    ASSERT_EQ(quarix::presolveAnalyze(qc), 1) << pb.a.out;
    for (int request : {1, 2}) {
        qc->solveStatus = request;
        quarix::toSolverSpace(qc, nullptr);
    }
    qc->solveStatus = 0;
    bartest::defaultValuesInUse(qc);
    qc->inUse.hessopt = 7;
    ASSERT_EQ(quarix::barrierInitialize(pb.a.qc), 0) << pb.a.out;
    ASSERT_GT(pb.a.qc->pre.solverHessNnz, 0);
    expectHessianMatchesDifferences(pb.a.qc, "expfit", 1e-5);
}

// The barrier's full Hessian (solver space) after an evaluation at the
// iterate, and the stored user values doubled: a reuse of the stored values
// maps the doubled ones, an evaluation forms the matrix anew.
std::vector<double> evaluatedHessian(QX_context* qc, std::vector<double>& diag) {
    QxBarrierFields& b = qc->bar;
    const QxPresolveFields& pre = qc->pre;
    EXPECT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0);
    return std::vector<double>(pre.solverHessValues, pre.solverHessValues + pre.solverHessNnz);
}

void doubleStoredHessian(QX_context* qc) {
    for (int64_t k = 0; k < qc->prob.hessNnz; ++k) qc->prob.hessValues[k] *= 2.0;
}

// The Gauss-Newton matrix of linear residuals is formed once and then
// reused; with a nonlinear residual it follows the point.
TEST(BarrierHessian, LinearResidualsReuseTheGaussNewtonMatrix) {
    const qxmodels::TestModel* m = qxmodels::findModel("expfit");
    ASSERT_NE(m, nullptr);
    CatalogueProblem pb(*m, &m->xStar);
    QX_context* qc = pb.a.qc;
    quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
    ASSERT_EQ(QX_solve(qc), 0) << pb.a.out;
    quarix::installTestSeams(qc).standInHook = nullptr;
    qc->solveStatus = 0;
    qc->returnCode = 0;
    qc->inUse.hessopt = 7;
    int32_t byProducts = -1;
    ASSERT_EQ(quarix::setupGaussNewtonHessian(qc, &byProducts), 0);
    int32_t status = 0;
    ASSERT_EQ(quarix::callbackEvalFCGAatX0(qc, &status, 1), 0) << pb.a.out;
    ASSERT_EQ(quarix::presolveAnalyze(qc), 1) << pb.a.out;
    for (int request : {1, 2}) {
        qc->solveStatus = request;
        quarix::toSolverSpace(qc, nullptr);
    }
    qc->solveStatus = 0;
    bartest::defaultValuesInUse(qc);
    qc->inUse.hessopt = 7;
    ASSERT_EQ(quarix::barrierInitialize(qc), 0) << pb.a.out;
    ASSERT_EQ(qc->leastSquares, 1);
    ASSERT_NE(qc->api.rsdTypes, nullptr);
    std::vector<double> diag(std::max(qc->bar.form.nSlacks, 1));
    const std::vector<double> h0 = evaluatedHessian(qc, diag);
    std::vector<double> twice(h0);
    for (double& v : twice) v *= 2.0;
    doubleStoredHessian(qc);
    EXPECT_EQ(evaluatedHessian(qc, diag), h0) << "nonlinear residuals: evaluated anew";
    const std::vector<int32_t> types(qc->api.rsdTypes, qc->api.rsdTypes + qc->prob.numRsds);
    for (int32_t i = 0; i < qc->prob.numRsds; ++i) qc->api.rsdTypes[i] = 1;
    doubleStoredHessian(qc);
    EXPECT_EQ(evaluatedHessian(qc, diag), twice) << "linear residuals: the stored matrix is reused";
    qc->isSqpSubproblem = 1;
    EXPECT_EQ(evaluatedHessian(qc, diag), h0) << "the nested QP sub-solve evaluates anew";
    qc->isSqpSubproblem = 0;
    std::copy(types.begin(), types.end(), qc->api.rsdTypes);
}

// A QP given by its quadratic structure alone has the same Hessian at every
// point: after the first evaluation the stored values are mapped again.
// Quadratic rows (weighted by the multipliers) and the nested QP sub-solve
// evaluate anew; a solve that evaluates every time ends at the same bits.
bartest::ModelDef boundedChainQp() {
    bartest::ModelDef d;
    for (int j = 0; j < 6; ++j) d.vars.push_back({-1.0 + 0.1 * j, 2.0, 0.3 * j});
    d.cons = {{1.0, kInf, {{0, 1.0}, {3, 1.0}, {5, 1.0}}, {}}, {0.5, 0.5, {{1, 1.0}, {2, -1.0}}, {}}};
    d.objLin = {{0, -1.0}, {4, 0.5}};
    for (int j = 0; j < 6; ++j) d.objQuad.push_back({j, j, 2.0 + j});
    for (int j = 0; j + 1 < 6; ++j) d.objQuad.push_back({j, j + 1, -1.0});
    return d;
}

TEST(BarrierHessian, StructuredQpReusesItsHessian) {
    const struct {
        const char* name;
        bartest::ModelDef def;
        bool reused;
    } cases[] = {{"structured QP", boundedChainQp(), true}, {"quadratic rows", quadraticModel(), false}};
    for (const auto& c : cases) {
        bartest::Problem pb(c.def);
        pb.prepare();
        ASSERT_EQ(pb.init(), 0) << c.name << pb.a.out;
        QX_context* qc = pb.qc();
        std::vector<double> diag(std::max(qc->bar.form.nSlacks, 1));
        const std::vector<double> h0 = evaluatedHessian(qc, diag);
        std::vector<double> twice(h0);
        for (double& v : twice) v *= 2.0;
        doubleStoredHessian(qc);
        EXPECT_EQ(evaluatedHessian(qc, diag), c.reused ? twice : h0) << c.name;
        qc->isSqpSubproblem = 1;
        EXPECT_EQ(evaluatedHessian(qc, diag), h0) << c.name << ": the nested QP sub-solve evaluates anew";
        qc->isSqpSubproblem = 0;
    }
    // The whole solve, once with the reuse and once evaluating every time.
    struct Result {
        int iters = 0;
        double obj = 0.0;
        std::vector<double> x = std::vector<double>(6), lambda = std::vector<double>(8);
    };
    auto solve = [](bool evaluateEveryTime) {
        bartest::Problem pb(boundedChainQp());
        QX_context* qc = pb.qc();
        auto& hooks = quarix::installTestSeams(qc).mainLoop;
        if (evaluateEveryTime)
            hooks.taskStarted = [](QX_context* ctx, int32_t, void*) { ctx->bar.hess.hessEvaluated = 0; };
        Result r;
        EXPECT_EQ(QX_solve(qc), 0) << pb.a.out;
        hooks.taskStarted = nullptr;
        EXPECT_EQ(QX_get_number_iters(qc, &r.iters), 0);
        EXPECT_EQ(QX_get_obj_value(qc, &r.obj), 0);
        EXPECT_EQ(QX_get_var_primal_values_all(qc, r.x.data()), 0);
        EXPECT_EQ(QX_get_con_dual_values_all(qc, r.lambda.data()), 0);
        EXPECT_EQ(QX_get_var_dual_values_all(qc, r.lambda.data() + 2), 0);
        return r;
    };
    const Result reused = solve(false), evaluated = solve(true);
    EXPECT_GT(reused.iters, 1);
    EXPECT_EQ(reused.iters, evaluated.iters);
    EXPECT_EQ(reused.obj, evaluated.obj);
    EXPECT_EQ(reused.x, evaluated.x);
    EXPECT_EQ(reused.lambda, evaluated.lambda);
}

TEST(BarrierHessian, SlackDiagonalAndZeroMultiplier) {
    bartest::Problem pb(quadraticModel());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    ASSERT_GE(b.form.nSlacks, 3);
    plantMultipliers(qc);
    // First inequality slack: multiplier 0; first bound slack: negative.
    const int32_t ineqRow = b.form.nEq, boundRow = b.form.nRows - b.form.nBounds;
    b.it.lambda[ineqRow] = 0.0;
    b.it.lambda[boundRow] = -2.0;
    std::vector<double> diag(b.form.nSlacks);
    ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0);
    const double eps = std::ldexp(1.0, -52), big = std::ldexp(1.0, 52);
    const double s0 = b.it.x[b.form.nVars], sb = b.it.x[b.form.nVars + b.form.nIneq + b.cone.coneDim];
    EXPECT_EQ(diag[0], eps);
    EXPECT_EQ(b.lsys.slackOverMult[0], s0 * big);
    EXPECT_EQ(diag[b.form.nIneq], eps);
    EXPECT_EQ(b.lsys.slackOverMult[b.form.nIneq], sb * big);
    for (int32_t k = 1; k < b.form.nIneq; ++k) {
        const double lam = b.it.lambda[b.form.nEq + k], s = b.it.x[b.form.nVars + k];
        EXPECT_DOUBLE_EQ(diag[k], lam * s) << k;
        EXPECT_DOUBLE_EQ(b.lsys.slackOverMult[k], s / lam) << k;
    }
    for (int32_t j = 1; j < b.form.nBounds; ++j) {
        const double lam = b.it.lambda[boundRow + j], s = b.it.x[b.form.nVars + b.form.nIneq + b.cone.coneDim + j];
        EXPECT_DOUBLE_EQ(diag[b.form.nIneq + j], lam * s) << j;
    }
}

TEST(BarrierHessian, UndefinedEntryBecomesZeroWithWarning) {
    for (int outlev : {3, 4}) {
        SmoothProblem pb(false);
        ASSERT_EQ(pb.prepareAndInit(), 0) << pb.t.out;
        QX_context* qc = pb.qc();
        plantMultipliers(qc);
        qc->opt.outlev = outlev;
        pb.s.hessError[4] = kNaN;  // entry (1, 3)
        pb.t.out.clear();
        std::vector<double> diag(std::max(qc->bar.form.nSlacks, 1));
        ASSERT_EQ(quarix::evalHessian(qc, EVALH, qc->bar.it.x, qc->bar.it.lambda, diag.data()), 0);
        const QxPresolveFields& pre = qc->pre;
        bool found = false;
        for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
            EXPECT_TRUE(std::isfinite(pre.solverHessValues[k])) << k;
            if (pre.solverHessIndex1[k] == 1 && pre.solverHessIndex2[k] == 3) {
                EXPECT_EQ(pre.solverHessValues[k], 0.0);
                found = true;
            }
        }
        EXPECT_TRUE(found);
        const bool warned = pb.t.out.find("WARNING: Hessian element hess[4] corresponding to") != std::string::npos;
        EXPECT_EQ(warned, outlev >= 4) << pb.t.out;
        if (outlev >= 4) {
            EXPECT_NE(pb.t.out.find("       Row Index           1, Column Index         3,\n"), std::string::npos)
                << pb.t.out;
            EXPECT_NE(pb.t.out.find("       Setting this Hessian component to 0.\n"), std::string::npos);
        }
    }
}

TEST(BarrierHessian, FailingCallbackReturnsOne) {
    SmoothProblem pb(false);
    ASSERT_EQ(pb.prepareAndInit(), 0) << pb.t.out;
    QX_context* qc = pb.qc();
    pb.s.hessRc = QX_RC_EVAL_ERR;
    std::vector<double> diag(std::max(qc->bar.form.nSlacks, 1));
    EXPECT_EQ(quarix::evalHessian(qc, EVALH, qc->bar.it.x, qc->bar.it.lambda, diag.data()), 1);
    EXPECT_EQ(qc->returnCode, QX_RC_EVAL_ERR);
}

// A Hessian option that was never resolved is refused as an internal
// error, never left unformed.
TEST(BarrierHessian, UnresolvedOptionIsRefused) {
    for (int hessopt : {0, 8}) {
        bartest::Problem pb(quadraticModel());
        pb.prepare();
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        QX_context* qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        qc->inUse.hessopt = hessopt;
        std::vector<double> diag(b.form.nSlacks), v(b.form.nPrimal, 1.0), out(b.form.nPrimal);
        qc->returnCode = 0;
        EXPECT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 1) << hessopt;
        EXPECT_EQ(qc->returnCode, QX_RC_INTERNAL_ERROR) << hessopt;
        qc->returnCode = 0;
        EXPECT_EQ(quarix::evalHessVec(qc, qc->pre.numVarsSolver, b.form.nSlacks, 0, nullptr, nullptr, nullptr, nullptr,
                                      diag.data(), b.it.x, b.it.lambda, v.data(), out.data()),
                  1)
            << hessopt;
        EXPECT_EQ(qc->returnCode, QX_RC_INTERNAL_ERROR) << hessopt;
        EXPECT_NE(pb.a.out.find("ERROR: Internal error:"), std::string::npos);
    }
}

// Row counts of the Hessian block of the KKT matrix: one per entry in the
// row of its smaller index, one more for a variable without a diagonal
// entry, one for every primal row from nVars on.
TEST(BarrierHessian, RowCountsOfTheKktBlock) {
    bartest::Problem pb(quadraticModel());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = qc->bar;
    const QxPresolveFields& pre = qc->pre;
    std::vector<int32_t> want(b.form.nPrimal, 0), noDiag(b.form.nVars, 0), count(b.form.nPrimal);
    std::vector<int64_t> start(b.form.nPrimal + 1);
    std::vector<bool> hasDiag(b.form.nVars, false);
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t r = pre.solverHessIndex1[k], c = pre.solverHessIndex2[k];
        ++want[std::min(r, c)];
        if (r == c) hasDiag[r] = true;
    }
    for (int32_t j = 0; j < b.form.nVars; ++j) {
        noDiag[j] = hasDiag[j] ? 0 : 1;
        want[j] += noDiag[j];
    }
    for (int32_t j = b.form.nVars; j < b.form.nPrimal; ++j) want[j] = 1;
    quarix::hessianRowCounts(qc, pre.solverHessIndex1, pre.solverHessIndex2, nullptr, nullptr, nullptr,
                             noDiag.data(), count.data(), start.data());
    EXPECT_EQ(count, want);
    EXPECT_EQ(start[0], 0);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) EXPECT_EQ(start[j + 1], start[j] + want[j]);
}

}  // namespace
