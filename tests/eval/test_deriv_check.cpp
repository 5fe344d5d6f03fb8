// The derivative checker at the start of a solve: correct derivatives pass,
// planted errors are reported with their messages and codes, the sparsity
// pattern is tested, the Hessian and its products are compared, and the
// check point is generated inside the bounds when none is given.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/deriv_check.h"
#include "eval/eval_internal.h"
#include "eval_test_util.h"

using evaltest::Context;
using evaltest::contains;
using evaltest::Smooth;
using quarix::derivativeCheck;

namespace {

// One check point shared by the fixture tests. Its entries are all nonzero and differ from one
// another, and the failure test compares x[2] with kX[2] exactly to tell the base point from a
// perturbed one.
const double kX[evaltest::kN] = {0.5, -1.0, 0.25, 2.0};
// The constraint multipliers come first (0.7 and -1.3 for c0 and c1), then one zero for each
// variable. Both constraints carry a nonzero weight, so their second derivatives count in the
// Hessian of the Lagrangian.
const double kLambda[evaltest::kM + evaltest::kN] = {0.7, -1.3, 0, 0, 0, 0};
const char kDashes[] = "-------------------------------------------------------------------------\n";

// Each test gets a fresh smooth model with correct derivatives and plants its errors through s,
// which the model's callbacks read when they run. Errors can therefore be set, changed or cleared
// between two checks without building the model again.
class DerivCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument is the gradient option: 1 means the user's own gradients, which is
        // what the checker compares. With 2 the record is differenced and the check skips it, as
        // DifferencedRecordsAreNotChecked shows.
        cb = evaltest::addSmoothModel(t, &s, 1);
        t.prepare();
        // Marks the multipliers as supplied, so the check uses kLambda and reports the
        // user-supplied initial 'lambda'.
        t.qc->noInitialMultipliers = 0;
    }
    // derivcheck selects what is compared: 1 the first derivatives, 2 the Hessian, 3 both. type
    // selects forward (1) or central (2) differences. The result is 0 on a pass, and otherwise a
    // sum of 1 for a first-derivative error and 2 for a second-derivative error, not a count of
    // bad elements. A negative result is an evaluation error code.
    int check(int derivcheck, int type) {
        t.qc->opt.derivcheck = derivcheck;
        return derivativeCheck(t.qc, kX, kLambda, type, nullptr, 1e-6, 1e-6);
    }
    Context t;
    Smooth s;
    QX_callback* cb = nullptr;
};

TEST_F(DerivCheck, CorrectFirstDerivativesPass) {
    EXPECT_EQ(check(1, 1), 0);
    const std::string out = t.take();
    // rfind with start position 0 can match only at the very beginning, so this pins the whole
    // header and its order. The text stops before the maximum itself, whose digits depend on
    // rounding in the differences.
    EXPECT_EQ(out.rfind(std::string(kDashes) +
                            "Quarix Derivative Check Information\n\n"
                            "Checking 1st derivatives with forward finite differences.\n"
                            "Derivative check performed at user-supplied initial 'x' point.\n"
                            "Using default finite-difference stepsize.\n"
                            "Printing relative differences >   1.0000e-06.\n"
                            "\nMaximum relative difference in the objective gradient = ",
                        0),
              0u)
        << out;
    EXPECT_TRUE(contains(out, "Maximum relative difference in the Jacobian           = ")) << out;
    EXPECT_TRUE(contains(out, "Derivative check passed.\n" + std::string(kDashes) + "\n")) << out;
    EXPECT_FALSE(contains(out, "WARNING"));
    EXPECT_EQ(t.qc->returnCode, 0);
    EXPECT_EQ(t.qc->eval.checkValues, nullptr) << "the work arrays are released";
}

TEST_F(DerivCheck, CorrectDerivativesPassInEveryMode) {
    for (int type : {1, 2}) {
        for (int which : {1, 2, 3}) {
            EXPECT_EQ(check(which, type), 0) << which << " " << type;
            // take also empties the captured output, so each pass of the loop judges only its own
            // report.
            const std::string out = t.take();
            EXPECT_TRUE(contains(out, "Derivative check passed.")) << out;
            EXPECT_FALSE(contains(out, "WARNING")) << out;
        }
    }
    // Option 5 supplies Hessian-vector products instead of a Hessian matrix. The report's heading
    // still says Hessian; only the line with the maximum changes to name the product.
    t.qc->inUse.hessopt = 5;
    EXPECT_EQ(check(2, 2), 0);
    const std::string out = t.take();
    EXPECT_TRUE(contains(out, "Checking 2nd derivatives (Hessian) with central finite differences.\n")) << out;
    EXPECT_TRUE(contains(out, "Derivative check performed at user-supplied initial 'lambda'.\n")) << out;
    EXPECT_TRUE(contains(out, "\n\nMaximum relative difference in the Hessian product    = ")) << out;
}

TEST_F(DerivCheck, PlantedGradientAndJacobianErrors) {
    s.gradError[1] = 1e-3;
    s.jacError[4] = 0.5;  // (c1, x3)
    // Two elements are wrong, yet the result is 1, because both are first derivatives. The solve's
    // own code for a failed check, -523, goes into returnCode and is not what the function
    // returns.
    EXPECT_EQ(check(1, 2), 1);
    EXPECT_EQ(t.qc->returnCode, -523);
    const std::string out = t.take();
    EXPECT_TRUE(contains(out,
                         "\nWARNING: The discrepancy for the objective gradient element\n"
                         "     corresponding to variable x[1],\n"
                         "     exceeds the derivative check relative tolerance of 1.000000e-06.\n"
                         "     analytic (user-supplied) value = "))
        << out;
    EXPECT_TRUE(contains(out,
                         "\nWARNING: The discrepancy for the Jacobian element corresponding to:\n"
                         "     Constraint c[1], Variable x[3],\n"
                         "     exceeds the derivative check relative tolerance of 1.000000e-06.\n"))
        << out;
    EXPECT_TRUE(contains(out, "Derivative check failed.\n")) << out;
    EXPECT_FALSE(contains(out, "x[0],")) << "only the planted elements fail";
}

TEST_F(DerivCheck, NamesInTheMessages) {
    // The names are set after prepare and still reach the messages. They take the place of x[1],
    // c[1] and x[3], the forms that the same two planted errors give in the test before.
    ASSERT_EQ(QX_set_var_name(t.qc, 1, "speed"), 0);
    ASSERT_EQ(QX_set_con_name(t.qc, 1, "balance"), 0);
    ASSERT_EQ(QX_set_var_name(t.qc, 3, "load"), 0);
    s.gradError[1] = 1e-3;
    s.jacError[4] = 0.5;
    EXPECT_EQ(check(1, 1), 1);
    const std::string out = t.take();
    EXPECT_TRUE(contains(out, "     corresponding to variable speed,\n")) << out;
    EXPECT_TRUE(contains(out, "     Constraint balance, Variable load,\n")) << out;
}

TEST_F(DerivCheck, PlantedHessianErrors) {
    // Only the second derivatives are wrong here, so the result is 2. The message prints each
    // index right-aligned in eight columns, hence the seven blanks before a single digit.
    s.hessError[6] = 0.1;  // (2, 3)
    EXPECT_EQ(check(2, 1), 2);
    std::string out = t.take();
    EXPECT_TRUE(contains(out,
                         "\nWARNING: The discrepancy for the Hessian element\n"
                         "     corresponding to\n"
                         "     Var1 Index    " + std::string(7, ' ') + "2, Var2 Index  " + std::string(7, ' ') + "3,\n"
                         "     exceeds the derivative check relative tolerance of 1.000000e-06.\n"))
        << out;
    EXPECT_TRUE(contains(out, "\n\nMaximum relative difference in the Hessian            = ")) << out;
    // The Hessian error stays planted beside the new gradient error, so checking everything gives
    // 1 + 2 = 3.
    s.gradError[0] = 1e-3;
    EXPECT_EQ(check(3, 2), 3);
    out = t.take();
    EXPECT_TRUE(contains(out, "Checking all derivatives with central finite differences.\n")) << out;

    // Leaves the Hessian entry as the only planted error before the product form is checked.
    s.gradError[0] = 0.0;
    t.qc->inUse.hessopt = 5;
    EXPECT_EQ(check(2, 2), 2);
    out = t.take();
    // A product has one index per element, not a pair. By symmetry, an error in entry (2, 3) can
    // show in element 2 or element 3 of the product, so the expected text ends before the index.
    EXPECT_TRUE(contains(out,
                         "\nWARNING: The discrepancy for the Hessian-vector product element\n"
                         "     corresponding to\n"
                         " Variable Index  " + std::string(7, ' ')))
        << out;
}

// A Hessian entry missing from the pattern and a Jacobian entry missing
// from the pattern: the pattern tests find both.
TEST(DerivCheckPattern, MissingEntries) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    QX_callback* cb = nullptr;
    const int cons[] = {0};
    // f = x0^2 x1, c0 = x0 + x1^2; the Jacobian pattern lacks (0, 1) and the
    // Hessian pattern lacks (1, 1) of the constraint and (0, 1) of f.
    ASSERT_EQ(QX_add_eval_callback(
                  qc, 1, 1, cons,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                      const double* x = req->x;
                      res->obj[0] = x[0] * x[0] * x[1];
                      res->c[0] = x[0] + x[1] * x[1];
                      return 0;
                  },
                  &cb),
              0);
    const int vars[] = {0, 1};
    const int jc[] = {0};
    const int jv[] = {0};
    ASSERT_EQ(QX_set_cb_grad(qc, cb, 2, vars, 1, jc, jv,
                             [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                                 // Every value the callbacks supply is correct for f and c0. Any
                                 // failure the check reports thus comes from the missing pattern
                                 // entries, not from a wrong number.
                                 res->objGrad[0] = 2.0 * req->x[0] * req->x[1];
                                 res->objGrad[1] = req->x[0] * req->x[0];
                                 res->jac[0] = 1.0;
                                 return 0;
                             }),
              0);
    const int h1[] = {0};
    const int h2[] = {0};
    ASSERT_EQ(QX_set_cb_hess(qc, cb, 1, h1, h2,
                             [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                                 // sigma weighs the objective's part of the Lagrangian. No
                                 // multiplier appears because c0 has no second derivative at (0,
                                 // 0).
                                 res->hess[0] = *req->sigma * 2.0 * req->x[1];
                                 return 0;
                             }),
              0);
    ASSERT_EQ(QX_set_cb_gradopt(qc, cb, 1), 0);
    t.prepare();
    qc->opt.derivcheck = 3;
    const double x[2] = {1.5, 2.0};
    // One constraint multiplier, then two for the variables. The 1.0 matters: c0 has second
    // derivative 2 at (1, 1), so the absence of Hess[1,1] from the output cannot be put down to a
    // zero multiplier.
    const double lambda[3] = {1.0, 0.0, 0.0};
    qc->noInitialMultipliers = 0;
    // Both pattern tests count as failures, giving 1 + 2 = 3. At x = (1.5, 2) the missing Jacobian
    // entry is 2 * x1 = 4 and the missing Hessian entry of f is 2 * x0 = 3, the values the
    // warnings print.
    EXPECT_EQ(derivativeCheck(qc, x, lambda, 2, nullptr, 1e-6, 1e-6), 3);
    const std::string out = t.take();
    EXPECT_TRUE(contains(out,
                         "WARNING: Nonzero constraint derivative found with no Jacobian element.\n"
                         "         Sparsity pattern of Jacobian may be wrong.\n"
                         "         @c[0]/@x[1] =   4.0000000e+00\n"))
        << out;
    EXPECT_TRUE(contains(out,
                         "WARNING: Nonzero second derivative found with no Hessian element.\n"
                         "         Sparsity pattern of Hessian may be wrong.\n"
                         "         Hess[0,1] =   3.0000000e+00\n"))
        << out;
    // gL takes the constraint's derivatives from the Jacobian pattern, which
    // lacks (0, 1): no second derivative of c0 shows in gL.
    EXPECT_FALSE(contains(out, "Hess[1,1]")) << out;
}

TEST_F(DerivCheck, HessianCheckNeedsUserHessians) {
    // Option 2 is a quasi-Newton choice that never calls the user's Hessian, so there is nothing
    // to compare. The skip gives a warning but counts as a pass, with result 0.
    t.qc->inUse.hessopt = 2;
    EXPECT_EQ(check(2, 1), 0);
    const std::string out = t.take();
    EXPECT_TRUE(contains(out,
                         "\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n"
                         "         Skipping the Hessian derivative check.\n"))
        << out;
    EXPECT_FALSE(contains(out, "Maximum relative difference"));
    EXPECT_EQ(s.hessCalls, 0);
}

TEST(DerivCheckSkip, DifferencedRecordsAreNotChecked) {
    Context t;
    Smooth s;
    evaltest::addSmoothModel(t, &s, 2);
    t.prepare();
    t.qc->opt.derivcheck = 1;
    // Comparing differences with differences would prove nothing, so the check returns 0 before it
    // evaluates or prints anything. Null multipliers are accepted here, as in the generated-point
    // test, where only first derivatives are asked for.
    EXPECT_EQ(derivativeCheck(t.qc, kX, nullptr, 1, nullptr, 1e-6, 1e-6), 0);
    EXPECT_EQ(t.take(), "");
    EXPECT_EQ(s.valueCalls, 0);
}

// Without a point the check generates one, the same on every run, inside
// finite bounds; a fixed variable takes its bound.
TEST(DerivCheckPoint, GeneratedInsideTheBounds) {
    std::vector<double> first;
    for (int run = 0; run < 2; ++run) {
        // Model and context are built anew in each run, so equal points cannot come from state
        // kept in the context.
        Context t;
        Smooth s;
        s.recordPoints = true;
        evaltest::addSmoothModel(t, &s, 1);
        QX_context* qc = t.qc;
        // The four variables cover the four cases: x0 has both bounds, x1 only a lower one, x2
        // only an upper one, and x3 is fixed.
        ASSERT_EQ(QX_set_var_lobnd(qc, 0, 1.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, 0, 3.0), 0);
        ASSERT_EQ(QX_set_var_lobnd(qc, 1, 5.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, 2, -2.0), 0);
        ASSERT_EQ(QX_set_var_fxbnd(qc, 3, 0.75), 0);
        t.prepare();
        qc->opt.derivcheck = 1;
        EXPECT_EQ(derivativeCheck(qc, nullptr, nullptr, 1, nullptr, 1e-6, 1e-6), 0) << t.out;
        EXPECT_TRUE(contains(t.take(), "Derivative check performed at randomly generated 'x' point.\n"));
        ASSERT_FALSE(s.points.empty());
        // The first recorded evaluation is taken as the generated point itself, as later ones
        // include perturbed points. The reference is into s, which ends with this pass of the
        // loop, so the first run's point is kept as a copy.
        const std::vector<double>& p = s.points.front();
        EXPECT_GT(p[0], 1.0);
        EXPECT_LT(p[0], 3.0);
        EXPECT_GT(p[1], 5.0);
        EXPECT_LT(p[1], 6.0) << "a lower bound only: 5 + r";
        EXPECT_LT(p[2], -2.0) << "an upper bound only: below it";
        EXPECT_EQ(p[3], 0.75);
        if (run == 0)
            first = p;
        else
            EXPECT_EQ(p, first) << "the same point on every run";
    }
}

// An element of 1000 against 1000.5 fails the relative test; 0.5 against
// 0.5000005 passes it but fails an absolute threshold of 1e-7.
TEST(CompareFirstDerivs, RelativeAndAbsoluteTests) {
    Context t;
    ASSERT_EQ(QX_add_vars(t.qc, 1, nullptr), 0);
    t.prepare();
    quarix::dcheck::Columns jac;
    // With one variable and no constraints the Jacobian columns are empty, so each call below
    // compares the objective gradient alone.
    quarix::dcheck::jacobianColumns(t.qc, false, &jac);
    quarix::dcheck::FirstMaxima maxima;
    const double grad1000[1] = {1000.0};
    EXPECT_EQ(quarix::dcheck::compareFirstDerivs(t.qc, jac, nullptr, 0, 0, grad1000, nullptr, nullptr, 1e-6, 1e-6,
                                                 1.0, 0.0, 1000.5, nullptr, &maxima),
              1);
    // The recorded maximum is the gap over the element supplied, 0.5 / 1000 = 5e-4, not over
    // 1000.5. It is far above the relative tolerance of 1e-6.
    EXPECT_DOUBLE_EQ(maxima.grad, 0.5 / 1000.0);
    t.take();
    const double gradHalf[1] = {0.5};
    EXPECT_EQ(quarix::dcheck::compareFirstDerivs(t.qc, jac, nullptr, 0, 0, gradHalf, nullptr, nullptr, 1e-7, 1e-6,
                                                 1.0, 0.0, 0.5000005, nullptr, &maxima),
              0);
    // Differs from the call before only in the fifth argument, which turns on the absolute test.
    // The gap of 5e-7 is above the absolute tolerance of 1e-7, so the same element now fails.
    EXPECT_EQ(quarix::dcheck::compareFirstDerivs(t.qc, jac, nullptr, 0, 1, gradHalf, nullptr, nullptr, 1e-7, 1e-6,
                                                 1.0, 0.0, 0.5000005, nullptr, &maxima),
              1);
    EXPECT_TRUE(contains(t.take(), "     exceeds the derivative check absolute tolerance of 1.000000e-07.\n"));
    // A gap of 0.5 breaks both tests at once, and one message covers both. The call passes the
    // absolute tolerance before the relative one, while the message prints the relative one first.
    EXPECT_EQ(quarix::dcheck::compareFirstDerivs(t.qc, jac, nullptr, 0, 1, grad1000, nullptr, nullptr, 1e-7, 1e-6,
                                                 1.0, 0.0, 1000.5, nullptr, &maxima),
              1);
    EXPECT_TRUE(contains(t.take(),
                         "     exceeds the derivative check relative and absolute tolerances of 1.000000e-06 / "
                         "1.000000e-07.\n"));
}

TEST_F(DerivCheck, EvaluationFailuresEndTheCheck) {
    // Evaluation succeeds at the check point and fails as soon as x[2] is perturbed, so the error
    // strikes in the middle of the differencing. The code -502 is returned unchanged, and no
    // maxima are printed.
    s.valueRule = [](const double* x) { return x[2] != kX[2] ? -502 : 0; };
    EXPECT_EQ(check(1, 1), -502);
    std::string out = t.take();
    EXPECT_TRUE(contains(out,
                         "WARNING: Evaluation error in derivative check.\n"
                         "         Terminating derivative check.\n"))
        << out;
    EXPECT_FALSE(contains(out, "Maximum relative difference")) << out;
    s.valueRule = nullptr;
    // Now the values succeed and the gradient callback fails with -3. That code is not passed on
    // as it stands: the check returns the general callback error -500 and prints a different
    // warning from the one for a failed value.
    s.gradRc = -3;
    t.qc->solveStatus = 0;
    EXPECT_EQ(check(1, 1), -500);
    out = t.take();
    EXPECT_TRUE(contains(out, "WARNING: Error in derivative check.\n")) << out;
}

// The solve entries' use of the check.
TEST_F(DerivCheck, AtTheStartOfASolve) {
    QX_context* qc = t.qc;
    qc->opt.derivcheck = 1;
    qc->noInitialPoint = 0;
    EXPECT_EQ(quarix::derivativeCheckAtSolveStart(qc, kX, kLambda, nullptr), 0);
    // With this setting even a check that passes ends the solve, with -524. Before it was set, the
    // passing check returned 0 and the solve could go on.
    qc->opt.derivcheck_terminate = 2;
    EXPECT_EQ(quarix::derivativeCheckAtSolveStart(qc, kX, kLambda, nullptr), -524);
    EXPECT_TRUE(contains(t.take(), "EXIT: Derivative check finished.\n"));
    EXPECT_EQ(qc->returnCode, -524);
    s.gradError[0] = 1.0;
    // The terminate option is still 2, but a failed check takes precedence over a finished one:
    // the result is -523, and the EXIT line says failed.
    EXPECT_EQ(quarix::derivativeCheckAtSolveStart(qc, kX, kLambda, nullptr), -523);
    EXPECT_TRUE(contains(t.take(), "Derivative check failed.\n" + std::string(kDashes) + "\nEXIT: Derivative check failed.\n"));
    EXPECT_EQ(qc->returnCode, -523);
}

}  // namespace
