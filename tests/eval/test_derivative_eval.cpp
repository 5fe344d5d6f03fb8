// First and second derivatives through the evaluation layer, and the
// new-point callback: values against the analytic derivatives of the smooth
// model, the counters, and what every failure means to the solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/model.h"
#include "eval/eval_internal.h"
#include "eval_test_util.h"
#include "minlp/minlp.h"

using evaltest::Context;
using evaltest::contains;
using evaltest::Smooth;
using quarix::callbackForGA;
using quarix::callbackForH;
using quarix::callNewpointCallback;
using quarix::evalGradients;

namespace {

const double kX[evaltest::kN] = {0.5, -1.0, 0.25, 2.0};

class Derivatives : public ::testing::Test {
protected:
    void SetUp() override {
        cb = evaltest::addSmoothModel(t, &s, 1);
        // A linear and a quadratic objective term and a linear constraint
        // term on top of the callbacks.
        ASSERT_EQ(QX_add_obj_linear_term(t.qc, 2, 3.0), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 3, 3, 0.5), 0);
        ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 0, -2.0), 0);
        t.prepare();
    }

    Context t;
    Smooth s;
    QX_callback* cb = nullptr;
};

TEST_F(Derivatives, GradientsAddTheStructure) {
    QX_context* qc = t.qc;
    ASSERT_EQ(qc->inUse.hessopt, 1);
    std::vector<double> g(4, 7.0), jac(static_cast<size_t>(qc->prob.jacNnz), 7.0);
    EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 1);
    double ref[4];
    evaltest::gradient(kX, ref);
    ref[2] += 3.0;
    ref[3] += 0.5 * 2.0 * kX[3];
    for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(g[static_cast<size_t>(j)], ref[j]) << j;
    std::vector<double> expected = evaltest::mergedJacobian(qc, kX);
    expected[static_cast<size_t>(evaltest::jacPos(qc, 1, 0))] += -2.0;
    EXPECT_EQ(jac, expected);
    EXPECT_EQ(qc->numGAevals, 1);
    EXPECT_EQ(qc->numFCevals, 0);
}

TEST_F(Derivatives, GradientCountsFollowTheGradientOption) {
    QX_context* qc = t.qc;
    std::vector<double> g(4), jac(static_cast<size_t>(qc->prob.jacNnz));
    qc->opt.gradopt = 4;
    EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 1);
    EXPECT_EQ(qc->numFCevals, 4);
    qc->opt.gradopt = 5;
    EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 1);
    EXPECT_EQ(qc->numFCevals, 12);
    qc->opt.gradopt = 2;
    EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 1);
    EXPECT_EQ(qc->numFCevals, 12);
    EXPECT_EQ(qc->numGAevals, 0);
}

// Every derivative failure ends the solve; a stop becomes a callback error.
TEST_F(Derivatives, GradientFailuresEndTheSolve) {
    const struct {
        int rc;
        int returnCode;
    } cases[] = {{-502, -502}, {-504, -500}, {-1, -500}};
    for (const auto& k : cases) {
        QX_context* qc = t.qc;
        qc->returnCode = 0;
        qc->solveStatus = 0;
        s.gradRc = k.rc;
        std::vector<double> g(4), jac(static_cast<size_t>(qc->prob.jacNnz));
        EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 0);
        EXPECT_EQ(qc->returnCode, k.returnCode);
        EXPECT_EQ(qc->solveStatus, 5);
        const int reported = k.rc == -1 ? -500 : k.rc;
        EXPECT_EQ(t.take(), "ERROR: User routine for grad_callback returned " + std::to_string(reported) +
                                ".\n       Could not evaluate first derivatives at the current point.\n");
        EXPECT_EQ(evalGradients(qc, kX, nullptr, nullptr, g.data(), jac.data(), nullptr, nullptr), -1);
        t.take();
    }
}

// A linear term on a position of its own (every position then holds one
// entry, and each part stores its values) or on one the record also reaches
// (the Jacobian is cleared and added to): the same values, none left from
// before, and after a failed record call the record's values with zeros at
// the linear term's position in both.
TEST(DerivativeJacobianParts, OwnOrSharedPositionsGiveTheSameValues) {
    const struct {
        int con, var;
        int64_t jacNnz;
    } cases[] = {{1, 0, 6}, {1, 1, 5}};
    for (const auto& k : cases) {
        Context t;
        Smooth s;
        evaltest::addSmoothModel(t, &s, 1);
        ASSERT_EQ(QX_add_con_linear_term(t.qc, k.con, k.var, -2.0), 0);
        ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 3, 0.75), 0);
        t.prepare();
        QX_context* qc = t.qc;
        ASSERT_EQ(qc->prob.jacNnz, k.jacNnz + 1);
        std::vector<double> expected = evaltest::mergedJacobian(qc, kX);
        const size_t shared = static_cast<size_t>(evaltest::jacPos(qc, k.con, k.var));
        const size_t own = static_cast<size_t>(evaltest::jacPos(qc, 0, 3));
        const double recordValue = expected[shared];
        expected[shared] += -2.0;
        expected[own] += 0.75;
        std::vector<double> g(4), jac(static_cast<size_t>(qc->prob.jacNnz), NAN);
        EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 1);
        EXPECT_EQ(jac, expected) << k.var;
        s.gradRc = -502;
        std::fill(jac.begin(), jac.end(), NAN);
        EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 0);
        expected[shared] = recordValue;
        expected[own] = 0.0;
        EXPECT_EQ(jac, expected) << k.var;
    }
}

// An objective of quadratic terms alone (its product is copied into the
// gradient) or with a linear term (the gradient is cleared and added to):
// every entry formed, none left from before.
TEST(DerivativeObjectiveParts, QuadraticProductAloneOrAfterLinearTerms) {
    const double x[3] = {0.5, -1.0, 0.25};
    for (const double linear : {0.0, 1.0}) {
        Context t;
        ASSERT_EQ(QX_add_vars(t.qc, 3, nullptr), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 0, 1.5), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 1, -1.0), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 2, 2, 2.0), 0);
        if (linear != 0.0) {
            ASSERT_EQ(QX_add_obj_linear_term(t.qc, 2, linear), 0);
        }
        t.prepare();
        std::vector<double> g(3, NAN);
        EXPECT_EQ(callbackForGA(t.qc, x, g.data(), nullptr, nullptr), 1);
        EXPECT_EQ(g, (std::vector<double>{2.5, -0.5, 1.0 + linear})) << linear;
    }
}

// Diagonal terms on every variable are formed entry by entry, the same
// terms with a variable left out by the general product: either way each
// entry is its term added to +0 (a term -0 gives +0), alone or added to the
// linear term.
TEST(DerivativeObjectiveParts, DiagonalOnEveryVariableOrNot) {
    const double x[4] = {0.5, -0.0, 0.25, 3.0};
    const double c[3] = {1.5, 2.0, -4.0};
    for (const int vars : {3, 4})
        for (const double linear : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << vars << " " << linear);
            Context t;
            ASSERT_EQ(QX_add_vars(t.qc, vars, nullptr), 0);
            for (int j = 0; j < 3; ++j) {
                ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, j, j, c[j]), 0);
            }
            if (linear != 0.0) {
                ASSERT_EQ(QX_add_obj_linear_term(t.qc, 0, linear), 0);
            }
            t.prepare();
            EXPECT_EQ(t.qc->model->quadStruct->objDiagonal, vars == 3 ? 1 : 0);
            std::vector<double> g(static_cast<size_t>(vars), NAN);
            EXPECT_EQ(callbackForGA(t.qc, x, g.data(), nullptr, nullptr), 1);
            for (int j = 0; j < vars; ++j) {
                const double term = j < 3 ? 0.0 + 2.0 * c[j] * x[j] : 0.0;
                const double expected = j == 0 && linear != 0.0 ? (0.0 + linear) + term : term;
                EXPECT_EQ(g[static_cast<size_t>(j)], expected) << j;
                if (expected == 0.0) {
                    EXPECT_FALSE(std::signbit(g[static_cast<size_t>(j)])) << j;
                }
            }
        }
}

// Under eval_fcga the value callbacks deliver the derivatives: the gradient
// evaluation makes no callback, counts nothing and adds the structure to
// what the last value evaluation left.
TEST_F(Derivatives, EvalFcgaUsesTheValueCallbacksBuffers) {
    QX_context* qc = t.qc;
    qc->opt.eval_fcga = 1;
    quarix::allocDoubleArray(qc, &qc->api.evalFcgaObjGrad, 4);
    quarix::allocDoubleArray(qc, &qc->api.evalFcgaJac, qc->prob.jacNnz);
    double obj = 0.0;
    double c[2];
    ASSERT_EQ(quarix::callbackForFC(qc, kX, &obj, c, nullptr), 0);
    EXPECT_EQ(qc->numGAevals, 1) << "the value evaluation delivered the gradients";
    std::vector<double> g(4), jac(static_cast<size_t>(qc->prob.jacNnz));
    EXPECT_EQ(callbackForGA(qc, kX, g.data(), jac.data(), nullptr), 1);
    EXPECT_EQ(s.gradCalls, 0);
    EXPECT_EQ(qc->numGAevals, 1);
    double ref[4];
    evaltest::gradient(kX, ref);
    EXPECT_DOUBLE_EQ(g[2], ref[2] + 3.0);
    EXPECT_DOUBLE_EQ(g[0], ref[0]);
    EXPECT_DOUBLE_EQ(jac[static_cast<size_t>(evaltest::jacPos(qc, 1, 0))], -2.0);
}

// Values and derivatives in one call, with the user's gradients or finite
// differences (forward, central); a failure of either evaluation gives 0.
TEST(DerivativeValuesAndGradients, UserGradientsOrDifferences) {
    double ref[4];
    evaltest::gradient(kX, ref);
    ref[2] += 3.0;
    const struct {
        int gradopt, valueRc, gradRc, result;
        double tol;
    } cases[] = {{1, 0, 0, 1, 1e-12}, {2, 0, 0, 1, 1e-5}, {3, 0, 0, 1, 1e-7}, {1, -502, 0, 0, 0.0}, {1, 0, -502, 0, 0.0}};
    for (const auto& k : cases) {
        Context t;
        Smooth s;
        QX_callback* cb = evaltest::addSmoothModel(t, &s, 1);
        ASSERT_EQ(QX_set_cb_gradopt(t.qc, cb, k.gradopt), 0);
        ASSERT_EQ(QX_add_obj_linear_term(t.qc, 2, 3.0), 0);
        t.prepare();
        QX_context* qc = t.qc;
        s.valueRc = k.valueRc;
        s.gradRc = k.gradRc;
        double obj = 0.0, c[2] = {0.0, 0.0};
        std::vector<double> g(4), jac(static_cast<size_t>(qc->prob.jacNnz));
        EXPECT_EQ(quarix::evalGradOrFD(qc, kX, &obj, c, g.data(), jac.data()), k.result) << k.gradopt;
        if (k.result == 0) continue;
        EXPECT_EQ(s.gradCalls, k.gradopt == 1 ? 1 : 0);
        double objRef = 0.0, cRef[2];
        ASSERT_EQ(quarix::callbackForFC(qc, kX, &objRef, cRef, nullptr), 0);
        EXPECT_DOUBLE_EQ(obj, objRef);
        EXPECT_DOUBLE_EQ(c[1], cRef[1]);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(g[static_cast<size_t>(j)], ref[j], k.tol * 10.0) << j;
        const std::vector<double> expected = evaltest::mergedJacobian(qc, kX);
        for (size_t e = 0; e < jac.size(); ++e) EXPECT_NEAR(jac[e], expected[e], k.tol * 10.0) << e;
    }
}

// hessopt 1: the Hessian of the Lagrangian, callbacks plus quadratic terms,
// with and without the objective.
TEST_F(Derivatives, ExactHessian) {
    QX_context* qc = t.qc;
    std::vector<double> lambda = {0.5, -2.0, 0, 0, 0, 0};
    const size_t nnzH = static_cast<size_t>(qc->prob.hessNnz);
    for (int type : {EVALH, EVALH_NO_F}) {
        std::vector<double> hess(nnzH, 9.0);
        EXPECT_EQ(callbackForH(qc, type, kX, lambda.data(), hess.data(), nullptr, nullptr), 1);
        const double sigma = type == EVALH ? 1.0 : 0.0;
        double h[8];
        evaltest::hessian(kX, sigma, lambda.data(), h);
        for (int k = 0; k < 8; ++k) {
            double expected = h[k];
            if (evaltest::kHess1[k] == 3 && evaltest::kHess2[k] == 3) expected += sigma * 1.0;
            EXPECT_DOUBLE_EQ(hess[static_cast<size_t>(evaltest::hessPos(qc, evaltest::kHess1[k], evaltest::kHess2[k]))],
                             expected)
                << type << " " << k;
        }
    }
    EXPECT_EQ(qc->numHevals, 2);
}

// hessopt 5: hessVector holds v on entry and H v on return; the callbacks
// read v from a copy.
TEST_F(Derivatives, HessianVectorProduct) {
    QX_context* qc = t.qc;
    qc->inUse.hessopt = 5;
    std::vector<double> lambda = {0.5, -2.0, 0, 0, 0, 0};
    const std::vector<double> v = {1.0, -1.0, 2.0, 0.5};
    std::vector<double> hv = v;
    EXPECT_EQ(callbackForH(qc, EVALHV, kX, lambda.data(), nullptr, hv.data(), nullptr), 1);
    double h[8];
    evaltest::hessian(kX, 1.0, lambda.data(), h);
    std::vector<double> expected(4, 0.0);
    for (int k = 0; k < 8; ++k) {
        const int i = evaltest::kHess1[k];
        const int j = evaltest::kHess2[k];
        expected[static_cast<size_t>(i)] += h[k] * v[static_cast<size_t>(j)];
        if (i != j) expected[static_cast<size_t>(j)] += h[k] * v[static_cast<size_t>(i)];
    }
    expected[3] += 1.0 * v[3];  // the quadratic objective term 0.5 x3^2
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(hv[i], expected[i], 1e-14) << i;
    EXPECT_EQ(qc->numHVevals, 1);
}

TEST_F(Derivatives, QuasiNewtonOptionsKeepNothing) {
    QX_context* qc = t.qc;
    std::vector<double> lambda(6, 1.0);
    for (int hessopt : {2, 3, 4, 6}) {
        qc->inUse.hessopt = hessopt;
        double hess[8] = {4, 4, 4, 4, 4, 4, 4, 4};
        double hv[4] = {3, 3, 3, 3};
        EXPECT_EQ(callbackForH(qc, EVALH, kX, lambda.data(), hess, hv, nullptr), 1);
        EXPECT_EQ(hess[0], 4.0);
        EXPECT_EQ(hv[0], 3.0);
    }
    EXPECT_EQ(s.hessCalls, 0);
}

TEST_F(Derivatives, HessianFailuresEndTheSolve) {
    QX_context* qc = t.qc;
    std::vector<double> lambda(6, 1.0);
    std::vector<double> hess(static_cast<size_t>(qc->prob.hessNnz));
    for (int rc : {-502, -504}) {
        s.hessRc = rc;
        qc->solveStatus = 0;
        EXPECT_EQ(callbackForH(qc, EVALH, kX, lambda.data(), hess.data(), nullptr, nullptr), 0);
        EXPECT_EQ(qc->returnCode, rc == -502 ? -502 : -500);
        EXPECT_EQ(qc->solveStatus, 5);
        EXPECT_EQ(t.take(), "ERROR: User routine for hess_callback returned " + std::to_string(rc) +
                                ".\n       Could not evaluate second derivatives at the current point.\n"
                                "       No further progress can be made.\n");
    }
}

// Two records with forward differences over 10 variables: the value count
// grows by the per-record increase divided by 2.
TEST(DerivativeCounts, DifferencedRecordsCountWholeModelEvaluations) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 10, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    auto sumOfSquares = [](QX_context*, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void*) {
        double s = 0.0;
        for (int j = 0; j < 10; ++j) s += req->x[j] * req->x[j];
        res->c[0] = s * (cb->cbIndex + 1);
        return 0;
    };
    for (int con = 0; con < 2; ++con) {
        QX_callback* cb = nullptr;
        ASSERT_EQ(QX_add_eval_callback_one(qc, con, sumOfSquares, &cb), 0);
        ASSERT_EQ(QX_set_cb_gradopt(qc, cb, 2), 0);
    }
    t.prepare();
    std::vector<double> x(10, 1.0), c(2), g(10), jac(static_cast<size_t>(qc->prob.jacNnz));
    double obj = 0.0;
    ASSERT_EQ(quarix::callbackForFC(qc, x.data(), &obj, c.data(), nullptr), 0);
    EXPECT_EQ(qc->numFCevals, 1);
    EXPECT_EQ(evalGradients(qc, x.data(), &obj, c.data(), g.data(), jac.data(), nullptr, nullptr), 0);
    // Each record: one base evaluation and ten perturbed ones.
    EXPECT_EQ(qc->numFCevals, 1 + 22 / 2);
    for (int j = 0; j < 10; ++j) {
        EXPECT_NEAR(jac[static_cast<size_t>(evaltest::jacPos(qc, 0, j))], 2.0, 1e-6);
        EXPECT_NEAR(jac[static_cast<size_t>(evaltest::jacPos(qc, 1, j))], 4.0, 1e-6);
    }
}

// A least-squares model: the residual Jacobian from the callbacks and the
// linear terms, and objGrad = J' r.
TEST(DerivativeLeastSquares, ObjectiveGradientIsJTransposeR) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(qc, 2, nullptr), 0);
    // r0 = x0 - 1 (linear), r1 = 10 (x1 - x0^2) (callback).
    ASSERT_EQ(QX_add_rsd_linear_term(qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_rsd_constant(qc, 0, -1.0), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_lsq_eval_callback_one(
                  qc, 1,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                      res->rsd[0] = 10.0 * (req->x[1] - req->x[0] * req->x[0]);
                      return 0;
                  },
                  &cb),
              0);
    const int rsds[] = {1, 1};
    const int vars[] = {0, 1};
    ASSERT_EQ(QX_set_cb_rsd_jac(qc, cb, 2, rsds, vars,
                                [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                                    res->rsdJac[0] = -20.0 * req->x[0];
                                    res->rsdJac[1] = 10.0;
                                    return 0;
                                }),
              0);
    t.prepare();
    ASSERT_EQ(qc->leastSquares, 1);
    const double x[2] = {2.0, 3.0};
    double obj = 0.0;
    double r[2];
    ASSERT_EQ(quarix::callbackForFC(qc, x, &obj, r, nullptr), 0);
    EXPECT_DOUBLE_EQ(r[0], 1.0);
    EXPECT_DOUBLE_EQ(r[1], -10.0);
    EXPECT_DOUBLE_EQ(obj, 0.5 * (1.0 + 100.0));
    std::vector<double> g(2), rj(static_cast<size_t>(qc->prob.rsdJacNnz));
    EXPECT_EQ(evalGradients(qc, x, &obj, r, g.data(), rj.data(), nullptr, nullptr), 0);
    // J = [[1, 0], [-40, 10]]; J' r = (1 + 400, -100).
    EXPECT_DOUBLE_EQ(g[0], 401.0);
    EXPECT_DOUBLE_EQ(g[1], -100.0);
}

// The feasibility pump's gradient and Hessian: an original model with only
// linear constraints gives a zero Hessian, and the multipliers come back as
// they were.
TEST(DerivativePump, GradientAndHessian) {
    Context orig;
    ASSERT_EQ(QX_add_vars(orig.qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(orig.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_con_linear_term(orig.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(orig.qc, 0, 0, 1.0), 0);
    orig.prepare();

    Context t;
    Smooth s;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 2, 2, 1.0), 0);
    t.prepare();
    int32_t types[3] = {2, 0, 0};
    double rounded[2] = {1.0, 0.0};
    MINLPsubproblem sub{};
    sub.slackObjFlag = 0;
    sub.distanceFlag = 1;
    sub.nOrig = 2;
    sub.nTot = 3;
    sub.roundedX = rounded;
    sub.origContext = orig.qc;
    qc->creatorKind = 9;
    qc->mip.mipVarTypes = types;

    const double x[3] = {0.3, 0.4, 0.5};
    std::vector<double> g(3), jac(static_cast<size_t>(qc->prob.jacNnz));
    EXPECT_EQ(callbackForGA(qc, x, g.data(), jac.data(), &sub), 1);
    EXPECT_EQ(g, (std::vector<double>{-1.0, 0.0, 1.0}));

    std::vector<double> lambda = {2.5, 0, 0, 0};
    std::vector<double> hess(static_cast<size_t>(qc->prob.hessNnz), 5.0);
    ASSERT_GT(hess.size(), 0u);
    EXPECT_EQ(callbackForH(qc, EVALH, x, lambda.data(), hess.data(), nullptr, &sub), 1);
    ASSERT_EQ(hess.size(), 2u);
    EXPECT_EQ(hess[0], 0.0) << "the original model's part";
    EXPECT_EQ(hess[1], 2.0) << "entries beyond the original model's Hessian are the pump's own";
    EXPECT_EQ(lambda[0], 2.5);
    qc->mip.mipVarTypes = nullptr;
}

// The new-point callback: none registered, a positive result, a stop and a
// failure.
TEST(Newpoint, ResultsMapToTheSolve) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 1, nullptr), 0);
    const double x[1] = {1.0};
    const double lambda[1] = {0.0};
    EXPECT_EQ(callNewpointCallback(qc, x, lambda), 1);

    static int result = 0;
    ASSERT_EQ(QX_set_newpt_callback(
                  qc, [](QX_context*, const double*, const double*, void* user) { return *static_cast<int*>(user); },
                  &result),
              0);
    result = 7;
    EXPECT_EQ(callNewpointCallback(qc, x, lambda), 1);
    EXPECT_EQ(qc->solveStatus, 0);

    result = -504;
    qc->opt.debug = 1;
    EXPECT_EQ(callNewpointCallback(qc, x, lambda), 0);
    EXPECT_EQ(qc->returnCode, -504);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(t.take(), "\nEXIT: User routine for newptCallback returned -504.\n");

    qc->opt.debug = 0;
    qc->solveStatus = 0;
    result = -3;
    EXPECT_EQ(callNewpointCallback(qc, x, lambda), 0);
    EXPECT_EQ(qc->returnCode, -500);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(t.take(),
              "ERROR: User routine for newptCallback returned -3.\n"
              "       User's newpoint operation failed.\n");
}

}  // namespace
