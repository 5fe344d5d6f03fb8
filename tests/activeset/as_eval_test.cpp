// Evaluations in active-set rows on catalogue models: the row layout and
// residuals (a range gives two rows with opposite Jacobian signs), the
// Jacobian rows, Hessian-vector products by every Hessian option, and the
// handling of undefined gradients, Jacobians and Hessian entries.
#include <atomic>
#include <cmath>
#include <limits>

#include "activeset/as_test_util.h"
#include "kernels/iterative.h"
#include "barrier/bar_test_util.h"
#include "support/model_frame.h"
#include "support/test_models.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFdTol = 1e-5;  // central differences with step 1e-6

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A catalogue model in solver space (no presolve, no scaling), its rows set
// up for the active-set method.
struct Prepared {
    qxtest::ApiContext api;
    QX_context* ctx() { return api.qc; }
    explicit Prepared(int (*build)(QX_context*), double rangeUp = 0.0, int hessopt = 1) {
        EXPECT_EQ(QX_set_int_param_by_name(api.qc, "presolve", 0), 0);
        EXPECT_EQ(QX_set_int_param_by_name(api.qc, "hessopt", hessopt), 0);
        EXPECT_EQ(QX_set_int_param_by_name(api.qc, "scale", 0), 0);
        EXPECT_EQ(build(api.qc), 0);
        if (rangeUp != 0.0) {
            EXPECT_EQ(QX_set_con_upbnd(api.qc, 0, rangeUp), 0);
        }
        bartest::prepareSolverSpace(api.qc, &api.out);
        ctx()->inUse.algorithm = quarix::kAlgActive;
        ctx()->inUse.hessopt = hessopt;
        quarix::asSetupRows(ctx());
        // As after a penalty LP with one active row: the Hessian is wanted.
        ctx()->as.work.workingSetSize = 1;
    }
    int n() { return ctx()->pre.numVarsSolver; }
    int rows() { return ctx()->as.work.nRows; }
    std::vector<double> x0() { return std::vector<double>(ctx()->pre.xSolver, ctx()->pre.xSolver + n()); }
    // The Lagrangian gradient g - sum_r mu_r grad r_r at x.
    std::vector<double> lagrangianGradient(const std::vector<double>& x, const std::vector<double>& mu) {
        std::vector<double> g(static_cast<size_t>(n()));
        EXPECT_EQ(quarix::slqpEvalGA(ctx(), x.data(), g.data()), 0) << api.out;
        const QxAsWorkState& w = ctx()->as.work;
        for (int64_t e = 0; e < w.nnzJ; ++e) g[w.jVars[e] - 1] -= w.jValues[e] * mu[w.jRows[e] - 1];
        return g;
    }
    // Central differences of the Lagrangian gradient along v.
    std::vector<double> differenced(const std::vector<double>& x, const std::vector<double>& mu,
                                    const std::vector<double>& v) {
        const double h = 1e-6;
        std::vector<double> xp = x, xm = x;
        for (int j = 0; j < n(); ++j) {
            xp[j] += h * v[j];
            xm[j] -= h * v[j];
        }
        const std::vector<double> gp = lagrangianGradient(xp, mu), gm = lagrangianGradient(xm, mu);
        std::vector<double> out(static_cast<size_t>(n()));
        for (int j = 0; j < n(); ++j) out[j] = (gp[j] - gm[j]) / (2.0 * h);
        return out;
    }
};

// The solver space splits a ranged constraint into its lower side and an
// upper-side partner row: two active-set rows with opposite Jacobian signs.
TEST(AsEval, RangeGivesTwoRowsWithOppositeSigns) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    ASSERT_NE(m, nullptr);
    Prepared pb(m->build, 1000.0);  // 25 <= x1 x2 x3 x4 <= 1000, sum x^2 = 40
    QX_context* ctx = pb.ctx();
    const QxAsWorkState& w = ctx->as.work;
    ASSERT_EQ(w.m, 3);
    EXPECT_EQ(w.conType[0], kAsConLower);
    EXPECT_EQ(w.conType[1], kAsConEquality);
    EXPECT_EQ(w.conType[2], kAsConUpper);
    EXPECT_EQ(w.nEq, 1);
    EXPECT_EQ(w.nIneq, 2);
    // The equality row first, then the lower and the upper side.
    EXPECT_EQ(w.firstRow[1], 1);
    EXPECT_EQ(w.firstRow[0], 2);
    EXPECT_EQ(w.firstRow[2], 3);
    const std::vector<double> x = pb.x0();  // (1, 5, 5, 1)
    double f = 0.0;
    std::vector<double> r(3);
    ASSERT_EQ(quarix::slqpEvalFC(ctx, x.data(), &f, r.data()), 0) << pb.api.out;
    // x1 x4 (x1 + x2 + x3) + x3 = 16.
    EXPECT_NEAR(f, 16.0, 1e-12);
    EXPECT_NEAR(r[0], 52.0 - 40.0, 1e-12);
    EXPECT_NEAR(r[1], 25.0 - 25.0, 1e-12);
    EXPECT_NEAR(r[2], 1000.0 - 25.0, 1e-12);
    EXPECT_EQ(w.pointDefined, 1);
    // Jacobian rows: grad(x1 x2 x3 x4) = (25, 5, 5, 25) in row 2 and negated
    // in row 3; 2x in row 1.
    std::vector<double> g(4);
    ASSERT_EQ(quarix::slqpEvalGA(ctx, x.data(), g.data()), 0) << pb.api.out;
    const double prodGrad[] = {25.0, 5.0, 5.0, 25.0};
    std::vector<double> dense(3 * 4, 0.0);
    for (int64_t e = 0; e < w.nnzJ; ++e) dense[(w.jRows[e] - 1) * 4 + w.jVars[e] - 1] += w.jValues[e];
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(dense[0 * 4 + j], 2.0 * x[j], 1e-12) << j;
        EXPECT_NEAR(dense[1 * 4 + j], prodGrad[j], 1e-12) << j;
        EXPECT_NEAR(dense[2 * 4 + j], -prodGrad[j], 1e-12) << j;
    }
    EXPECT_NEAR(g[0], 1.0 * (1.0 + 5.0 + 5.0) + 1.0 * 1.0, 1e-12);
    EXPECT_NEAR(g[2], 1.0 + 1.0, 1e-12);
}

// A range kept as one constraint (type 3): rows c - cl and cu - c, +J and
// -J; a model without constraints has no rows.
TEST(AsEval, RangeTypeRowsAndResiduals) {
    astest::Fixture f;
    const int32_t conType[] = {kAsConUpper, kAsConRange, kAsConEquality};
    int32_t firstRow[3], rowCon[4];
    quarix::slqpConRowMap(f.ctx(), 3, conType, firstRow, rowCon);
    EXPECT_EQ(firstRow[2], 1);
    EXPECT_EQ(firstRow[0], 2);
    EXPECT_EQ(firstRow[1], 3);
    const int32_t expectCon[] = {2, 0, 1, 1};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rowCon[r], expectCon[r]) << r;
    const double c[] = {1.0, 2.0, 3.0}, cl[] = {0.0, -1.0, 3.5}, cu[] = {4.0, 5.0, 3.5};
    double r[4];
    EXPECT_EQ(quarix::slqpConResiduals(f.ctx(), 3, 1, c, cl, cu, conType, r, nullptr), -1);
    const double expectR[] = {3.0 - 3.5, 4.0 - 1.0, 2.0 + 1.0, 5.0 - 2.0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], expectR[k]) << k;
    const double cBad[] = {1.0, std::numeric_limits<double>::infinity(), 3.0};
    EXPECT_EQ(quarix::slqpConResiduals(f.ctx(), 3, 1, cBad, cl, cu, conType, r, nullptr), 1);
    const int32_t cons[] = {1, 0, 2}, vars[] = {0, 1, 1};
    const double jac[] = {2.0, 3.0, 4.0}, g[] = {1.0, 2.0};
    const quarix::AsJacobianIn in{2, 3, cons, vars, jac, conType, firstRow, 1, 0, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(quarix::slqpJacobianRowCount(in), 4);
    double gOut[2], jv[4];
    int32_t jr[4], jc[4];
    int64_t nnz = 0;
    ASSERT_EQ(quarix::slqpJacobianRows(f.ctx(), in, g, gOut, jv, jr, jc, &nnz, 1), 0);
    ASSERT_EQ(nnz, 4);
    const double ev[] = {2.0, -2.0, -3.0, 4.0};
    const int32_t er[] = {3, 4, 2, 1}, ec[] = {1, 1, 2, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(jv[k], ev[k]) << k;
        EXPECT_EQ(jr[k], er[k]) << k;
        EXPECT_EQ(jc[k], ec[k]) << k;
    }
    const quarix::AsJacobianIn none{2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(quarix::slqpJacobianRows(f.ctx(), none, g, gOut, jv, jr, jc, &nnz, 1), 0);
    EXPECT_EQ(nnz, 0);
}

// Products of the exact Hessian, the finite-difference product and the
// user's product against central differences of the Lagrangian gradient.
TEST(AsEval, HessianProductsMatchDifferences) {
    for (const char* name : {"hs071", "hs040"}) {
        for (int h : {quarix::kHessExact, quarix::kHessProductFindiff, quarix::kHessProduct}) {
            SCOPED_TRACE(std::string(name) + " hessopt " + std::to_string(h));
            const qxmodels::TestModel* m = qxmodels::findModel(name);
            ASSERT_NE(m, nullptr);
            Prepared pb(m->build, std::string(name) == "hs071" ? 1000.0 : 0.0);
            QX_context* ctx = pb.ctx();
            ctx->inUse.hessopt = h;
            const int n = pb.n(), rows = pb.rows();
            std::vector<double> x = pb.x0(), mu(static_cast<size_t>(rows + n), 0.0), v(static_cast<size_t>(n));
            for (int r = 0; r < rows; ++r) mu[r] = 0.3 - 0.7 * r;
            for (int j = 0; j < n; ++j) {
                x[j] += 0.1 * j;
                v[j] = 1.0 - 0.4 * j;
            }
            const std::vector<double> ref = pb.differenced(x, mu, v);
            std::vector<double> g(static_cast<size_t>(n)), hv(static_cast<size_t>(n), 9.0);
            ASSERT_EQ(quarix::slqpEvalGA(ctx, x.data(), g.data()), 0);
            if (h == quarix::kHessExact) {
                ASSERT_EQ(quarix::slqpEvalHessian(ctx, 0, EVALH, x.data(), mu.data()), 0);
            }
            ASSERT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, n, mu.data(), v.data(), x.data(), hv.data()), 0)
                << pb.api.out;
            double scale = 1.0;
            for (double e : ref) scale = std::max(scale, std::fabs(e));
            EXPECT_LT(astest::maxDiff(ref, hv.data()), kFdTol * scale);
            if (h == quarix::kHessProductFindiff) {
                EXPECT_GT(ctx->as.work.fdStep, 0.0);
            }
        }
    }
}

// Gauss-Newton: J'(J v) with the residual Jacobian of the point, no
// Hessian matrix needed.
TEST(AsEval, GaussNewtonProductIsJtJv) {
    const qxmodels::TestModel* m = qxmodels::findModel("expfit");
    ASSERT_NE(m, nullptr);
    Prepared pb(m->build, 0.0, quarix::kHessGaussNewton);
    QX_context* ctx = pb.ctx();
    const int n = pb.n();
    std::vector<double> x = pb.x0(), v(static_cast<size_t>(n)), g(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) v[j] = 0.5 + j;
    ASSERT_EQ(quarix::slqpEvalGA(ctx, x.data(), g.data()), 0);
    // The reference from the user's residual Jacobian (no presolve, no
    // scaling: the spaces agree).
    const QxProblemData& p = ctx->prob;
    std::vector<double> t(static_cast<size_t>(p.numRsds), 0.0), ref(static_cast<size_t>(n), 0.0);
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) t[p.rsdJacRsds[k]] += p.rsdJacValues[k] * v[p.rsdJacVars[k]];
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) ref[p.rsdJacVars[k]] += p.rsdJacValues[k] * t[p.rsdJacRsds[k]];
    std::vector<double> hv(static_cast<size_t>(n));
    ASSERT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, n, nullptr, v.data(), x.data(), hv.data()), 0) << pb.api.out;
    double scale = 1.0;
    for (double e : ref) scale = std::max(scale, std::fabs(e));
    EXPECT_LT(astest::maxDiff(ref, hv.data()), 1e-10 * scale);
}

// The quasi-Newton options multiply by their stored approximation: the
// dense BFGS and SR1 matrices as solver-space entries, the limited-memory
// matrix gamma I while it holds no pairs.
TEST(AsEval, QuasiNewtonProductsUseTheStoredApproximation) {
    astest::Fixture f;
    QX_context* ctx = f.ctx();
    ctx->pre.numVarsSolver = 3;
    f.setHessian({0, 0, 1, 2}, {0, 2, 1, 2}, {2.0, -1.0, 3.0, 4.0});
    const double v[] = {1.0, 2.0, 3.0};
    for (int h : {quarix::kHessBfgs, quarix::kHessSr1}) {
        ctx->inUse.hessopt = h;
        double hv[3] = {};
        ASSERT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, 3, nullptr, v, nullptr, hv), 0);
        EXPECT_EQ(hv[0], 2.0 * 1.0 - 1.0 * 3.0);
        EXPECT_EQ(hv[1], 6.0);
        EXPECT_EQ(hv[2], -1.0 + 12.0);
    }
    ctx->inUse.hessopt = quarix::kHessLbfgs;
    ctx->ker.lbfgs.gamma = 0.5;
    double hv[3] = {};
    ASSERT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, 3, nullptr, v, nullptr, hv), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(hv[j], 0.5 * v[j]);
    ctx->pre.numVarsSolver = 0;
}

// The limited-memory matrix with one pair (s, y): gamma I - gamma ss'/s's +
// yy'/y's, with the gamma the update chose.
TEST(AsEval, LimitedMemoryProductWithOnePair) {
    astest::Fixture f;
    QX_context* ctx = f.ctx();
    const int n = 4, lm = 3;
    ctx->opt.lmsize = lm;
    ctx->inUse.hessopt = quarix::kHessLbfgs;
    QxEndOfSolveArrays& e = ctx->endSolve;
    quarix::allocDoubleArray(ctx, &e.lbfgsS, static_cast<int64_t>(lm) * n);
    quarix::allocDoubleArray(ctx, &e.lbfgsY, static_cast<int64_t>(lm) * n);
    quarix::allocDoubleArray(ctx, &e.lbfgsU, 4LL * lm * lm);
    quarix::allocLbfgsState(ctx);
    QxLbfgsState& st = ctx->ker.lbfgs;
    st.gamma = 1.0;
    const std::vector<double> s = {1.0, -0.5, 0.25, 2.0}, y = {3.0, -1.0, 1.0, 5.0};
    double sy = 0, yy = 0, ss = 0;
    for (int i = 0; i < n; ++i) {
        sy += s[i] * y[i];
        yy += y[i] * y[i];
        ss += s[i] * s[i];
    }
    ASSERT_EQ(quarix::qnLbfgsUpdate(ctx, n, lm, 2 * lm, s.data(), sy, yy, ss, y.data(), e.lbfgsS, e.lbfgsY, e.lbfgsU,
                                    &st.gamma, &st.counters, st.D, st.SS, st.L, 1),
              0);
    const double v[] = {1.0, 2.0, -1.0, 0.5};
    double sv = 0, yv = 0;
    for (int i = 0; i < n; ++i) {
        sv += s[i] * v[i];
        yv += y[i] * v[i];
    }
    double hv[4];
    ASSERT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, n, nullptr, v, nullptr, hv), 0);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(hv[i], st.gamma * v[i] - st.gamma * s[i] * sv / ss + y[i] * yv / sy, 1e-12) << i;
}

TEST(AsEval, FiniteDifferenceProductOfAnLpIsZeroWithoutEvaluations) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    Prepared pb(m->build);
    QX_context* ctx = pb.ctx();
    ctx->inUse.hessopt = quarix::kHessProductFindiff;
    ctx->pre.linearProgram = 1;
    const int32_t evals = ctx->numGAevals;
    std::vector<double> x = pb.x0(), v(4, 1.0), hv(4, 9.0), mu(pb.rows() + 4, 1.0);
    EXPECT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, 4, mu.data(), v.data(), x.data(), hv.data()), 0);
    for (double e : hv) EXPECT_EQ(e, 0.0);
    EXPECT_EQ(ctx->numGAevals, evals);
    ctx->pre.linearProgram = 0;
}

// ---- Undefined values ----------------------------------------------------------
// x0^2 + x0 x1 subject to 1 <= x0 + x1^2 <= 4; the flags put NaN into one
// gradient, Jacobian or Hessian entry.
struct Poison {
    std::atomic<int> gradient{0}, jacobian{0}, hessian{0}, perturbed{0};
};
Poison gPoison;

void poisonEval(const qxmodels::frame::Eval& e) {
    const double* x = e.x;
    if (e.obj != nullptr) *e.obj = x[0] * x[0] + x[0] * x[1];
    if (e.c != nullptr) e.c[0] = x[0] + x[1] * x[1];
    const bool away = std::fabs(x[0] - 0.5) > 1e-12;  // a perturbed point
    if (e.grad != nullptr) {
        e.grad[0] = 2.0 * x[0] + x[1];
        e.grad[1] = gPoison.gradient || (gPoison.perturbed && away) ? kNaN : x[0];
    }
    if (e.jac != nullptr) {
        e.jac[0] = 1.0;
        e.jac[1] = gPoison.jacobian ? kNaN : 2.0 * x[1];
    }
    if (e.hess != nullptr) {
        e.hess[0] = gPoison.hessian ? kNaN : 2.0 * e.sigma;  // (0, 0)
        e.hess[1] = e.sigma;                                 // (0, 1)
        e.hess[2] = 2.0 * e.lambda[0];                       // (1, 1)
    }
}

int buildPoison(QX_context* qc) {
    static const qxmodels::frame::Record rec{true, false, {0}, {0, 1}, {0, 0}, {0, 1}, {0, 0, 1}, {0, 1, 1},
                                             poisonEval};
    qxmodels::frame::Steps s;
    s << qxmodels::frame::addVars(qc, {0.5, 1.0}) << qxmodels::frame::addCons(qc, {1.0}, {4.0})
      << qxmodels::frame::addRecord(qc, rec);
    return s.rc();
}

struct PoisonReset {
    ~PoisonReset() { gPoison.gradient = gPoison.jacobian = gPoison.hessian = gPoison.perturbed = 0; }
};

TEST(AsEval, UndefinedGradientAndJacobianEndWith502) {
    PoisonReset reset;
    {
        Prepared pb(buildPoison);
        const std::vector<double> x = pb.x0();
        std::vector<double> g(2);
        pb.ctx()->opt.outlev = 1;
        gPoison.gradient = 1;
        EXPECT_EQ(quarix::slqpEvalGA(pb.ctx(), x.data(), g.data()), 1);
        EXPECT_EQ(pb.ctx()->returnCode, QX_RC_EVAL_ERR);
        EXPECT_TRUE(has(pb.api.out, "\nERROR: Objective gradient element objGrad[1]\n")) << pb.api.out;
        EXPECT_TRUE(has(pb.api.out, "       is undefined at the current point.\n       No further progress can be made.\n"));
        gPoison.gradient = 0;
        gPoison.jacobian = 1;
        pb.api.out.clear();
        pb.ctx()->returnCode = 0;
        EXPECT_EQ(quarix::slqpEvalGA(pb.ctx(), x.data(), g.data()), 1);
        EXPECT_EQ(pb.ctx()->returnCode, QX_RC_EVAL_ERR);
        EXPECT_TRUE(has(pb.api.out, "\nERROR: Jacobian element jac[1] corresponding to\n")) << pb.api.out;
        EXPECT_TRUE(has(pb.api.out, "       Row Index           0, Column Index         1,\n")) << pb.api.out;
    }
    // The row code on the rows alone, with and without the messages.
    astest::Fixture f;
    const int32_t conType[] = {kAsConLower}, firstRow[] = {1}, cons[] = {0}, vars[] = {0};
    const double jac[] = {kNaN}, g[] = {1.0};
    const quarix::AsJacobianIn in{1, 1, cons, vars, jac, conType, firstRow, 0, 0, nullptr, nullptr, nullptr, 0};
    double gOut[1], jv[1];
    int32_t jr[1], jc[1];
    int64_t nnz = 0;
    EXPECT_EQ(quarix::slqpJacobianRows(f.ctx(), in, g, gOut, jv, jr, jc, &nnz, 0), QX_RC_EVAL_ERR);
    EXPECT_EQ(f.api.out, "");
    EXPECT_EQ(quarix::slqpJacobianRows(f.ctx(), in, g, gOut, jv, jr, jc, &nnz, 1), QX_RC_EVAL_ERR);
    EXPECT_EQ(f.api.out, "\nERROR: Jacobian undefined at current point.\n       No further progress can be made.\n");
}

// A non-finite gradient at the perturbed point of the finite-difference
// product ends the solve: -502, the fatal status, and the product is not
// reported as formed.
TEST(AsEval, UndefinedPerturbedGradientStopsTheProduct) {
    PoisonReset reset;
    Prepared pb(buildPoison);
    QX_context* ctx = pb.ctx();
    ctx->opt.outlev = 1;
    ctx->inUse.hessopt = quarix::kHessProductFindiff;
    const std::vector<double> x = pb.x0();
    std::vector<double> g(2), v = {1.0, 0.0}, hv(2), mu(pb.rows() + 2, 0.0);
    ASSERT_EQ(quarix::slqpEvalGA(ctx, x.data(), g.data()), 0);
    gPoison.perturbed = 1;
    EXPECT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, 2, mu.data(), v.data(), x.data(), hv.data()), 1);
    EXPECT_EQ(ctx->returnCode, QX_RC_EVAL_ERR);
    EXPECT_EQ(ctx->solveStatus, 5);
    EXPECT_TRUE(has(pb.api.out, "ERROR: Objective gradient element objGrad[1] undefined at perturbed point.\n"))
        << pb.api.out;
}

TEST(AsEval, UndefinedHessianEntryBecomesZeroWarnedFromOutlevFour) {
    PoisonReset reset;
    for (int outlev : {3, 4}) {
        Prepared pb(buildPoison);
        QX_context* ctx = pb.ctx();
        ctx->opt.outlev = outlev;
        ctx->inUse.hessopt = quarix::kHessExact;
        gPoison.hessian = 1;
        const std::vector<double> x = pb.x0();
        std::vector<double> mu(pb.rows() + 2, 0.0);
        ASSERT_EQ(quarix::slqpEvalHessian(ctx, 0, EVALH, x.data(), mu.data()), 0) << pb.api.out;
        const QxPresolveFields& pre = ctx->pre;
        bool sawZeroDiagonal = false;
        for (int64_t e = 0; e < pre.solverHessNnz; ++e) {
            EXPECT_TRUE(std::isfinite(pre.solverHessValues[e]));
            if (pre.solverHessIndex1[e] == 0 && pre.solverHessIndex2[e] == 0)
                sawZeroDiagonal = pre.solverHessValues[e] == 0.0;
        }
        EXPECT_TRUE(sawZeroDiagonal);
        EXPECT_EQ(has(pb.api.out, "\nWARNING: Hessian element hess[0] corresponding to\n"), outlev >= 4) << pb.api.out;
        EXPECT_EQ(has(pb.api.out, "       Setting this Hessian component to 0.\n"), outlev >= 4);
        gPoison.hessian = 0;
    }
}

// The exact Hessian is left alone (result 0, no evaluation) when the step
// needs none of it: an LP solved twice in the iteration, the LP-repeat
// flag; the EQP wants it also without a working set.
TEST(AsEval, HessianSkippedWhenTheStepNeedsNone) {
    struct Case {
        int32_t workingSet, directEqp, lpSolves, lpRepeat;
        bool evaluated;
    };
    const Case cases[] = {{1, 0, 1, 0, true}, {0, 0, 1, 0, true}, {0, 1, 1, 0, true},
                          {1, 0, 2, 0, false}, {1, 0, 1, 1, false}};
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    ASSERT_NE(m, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.workingSet << c.directEqp << c.lpSolves << c.lpRepeat);
        Prepared pb(m->build);
        QX_context* ctx = pb.ctx();
        QxAsWorkState& w = ctx->as.work;
        w.workingSetSize = c.workingSet;
        w.lineSearch = c.directEqp;
        w.lpSolvesThisIter = c.lpSolves;
        w.lpRepeat = c.lpRepeat;
        const std::vector<double> x = pb.x0();
        std::vector<double> mu(static_cast<size_t>(pb.rows() + pb.n()), 0.5);
        const int32_t before = ctx->numHevals;
        ASSERT_EQ(quarix::slqpEvalHessian(ctx, 0, EVALH, x.data(), mu.data()), 0) << pb.api.out;
        EXPECT_EQ(ctx->numHevals > before, c.evaluated);
        // The multipliers reach the solver space either way.
        EXPECT_EQ(ctx->pre.solverLambda[0], -0.5);
    }
}

// The quasi-Newton options update their approximation at each new point:
// after two points of a convex QP the product along the step is the change
// of the Lagrangian gradient (the secant condition of BFGS, SR1 and the
// limited-memory matrix); the first point only starts the approximation.
TEST(AsEval, QuasiNewtonUpdateMeetsTheSecantCondition) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs076");
    ASSERT_NE(m, nullptr);
    for (int h : {quarix::kHessBfgs, quarix::kHessSr1, quarix::kHessLbfgs}) {
        SCOPED_TRACE(h);
        Prepared pb(m->build, 0.0, h);
        QX_context* ctx = pb.ctx();
        const int n = pb.n();
        if (h == quarix::kHessLbfgs) {
            // The pairs of the solve set-up.
            const int lm = ctx->opt.lmsize;
            QxEndOfSolveArrays& e = ctx->endSolve;
            quarix::allocDoubleArray(ctx, &e.lbfgsS, static_cast<int64_t>(lm) * n);
            quarix::allocDoubleArray(ctx, &e.lbfgsY, static_cast<int64_t>(lm) * n);
            quarix::allocDoubleArray(ctx, &e.lbfgsU, 4LL * lm * lm);
        }
        std::vector<double> x0 = pb.x0(), x1 = x0, mu(static_cast<size_t>(pb.rows() + n), 0.0);
        const double step[] = {0.3, -0.2, 0.5, 0.1};
        for (int j = 0; j < n; ++j) x1[j] += step[j % 4];
        for (int r = 0; r < pb.rows(); ++r) mu[r] = 0.2 + 0.1 * r;
        const std::vector<double> l0 = pb.lagrangianGradient(x0, mu), l1 = pb.lagrangianGradient(x1, mu);
        std::vector<double> g(static_cast<size_t>(n)), s(static_cast<size_t>(n)), hs(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) s[j] = x1[j] - x0[j];
        ASSERT_EQ(quarix::slqpEvalGA(ctx, x0.data(), g.data()), 0);
        ASSERT_EQ(quarix::slqpEvalHessian(ctx, 0, EVALH, x0.data(), mu.data()), 0) << pb.api.out;
        // Started afresh: the identity (gamma 1 for the limited memory).
        ASSERT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, n, mu.data(), s.data(), x0.data(), hs.data()), 0);
        EXPECT_LT(astest::maxDiff(s, hs.data()), 1e-12);
        ASSERT_EQ(quarix::slqpEvalGA(ctx, x1.data(), g.data()), 0);
        ASSERT_EQ(quarix::slqpEvalHessian(ctx, 0, EVALH_NO_F, x1.data(), mu.data()), 0) << pb.api.out;
        ASSERT_EQ(quarix::slqpHessVecProduct(ctx, EVALHV, n, mu.data(), s.data(), x1.data(), hs.data()), 0);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(hs[j], l1[j] - l0[j], 1e-9) << j;
        EXPECT_EQ(ctx->returnCode, 0);
    }
}

// A complementarity pair (a, b) adds the row -x_a x_b after the constraint
// rows: -x_b in column a and -x_a in column b; the counts include it and
// mark its row with 2.
TEST(AsEval, ComplementarityRowsInTheJacobian) {
    astest::Fixture f;
    const int32_t conType[] = {kAsConRange, kAsConEquality};
    const int32_t firstRow[] = {2, 1};
    const int32_t cons[] = {0, 0, 1}, vars[] = {0, 2, 1};
    const double jac[] = {1.5, -2.0, 4.0}, g[] = {1.0, 2.0, 3.0}, x[] = {2.0, 3.0, 5.0};
    const int32_t compA[] = {0}, compB[] = {2};
    const quarix::AsJacobianIn in{3, 3, cons, vars, jac, conType, firstRow, 1, 1, compA, compB, x, 4};
    EXPECT_EQ(quarix::slqpJacobianRowCount(in), 7);
    double gOut[3], jv[7];
    int32_t jr[7], jc[7];
    int64_t nnz = 0;
    ASSERT_EQ(quarix::slqpJacobianRows(f.ctx(), in, g, gOut, jv, jr, jc, &nnz, 1), 0);
    ASSERT_EQ(nnz, 7);
    std::vector<double> dense(4 * 3, 0.0);
    for (int64_t e = 0; e < nnz; ++e) dense[(jr[e] - 1) * 3 + jc[e] - 1] += jv[e];
    const std::vector<double> expect = {0.0, 4.0, 0.0,  1.5, 0.0, -2.0, -1.5, 0.0, 2.0, -5.0, 0.0, -2.0};
    EXPECT_EQ(dense, expect);
    int32_t perVar[3], perRow[4], mark[4];
    quarix::slqpJacobianRowCounts(f.ctx(), in, 4, perVar, perRow, mark);
    const std::vector<int32_t> varCounts(perVar, perVar + 3), rowCounts(perRow, perRow + 4), marks(mark, mark + 4);
    EXPECT_EQ(varCounts, (std::vector<int32_t>{3, 1, 3}));
    EXPECT_EQ(rowCounts, (std::vector<int32_t>{1, 2, 2, 2}));
    EXPECT_EQ(marks, (std::vector<int32_t>{0, 0, 0, 2}));
}

}  // namespace
