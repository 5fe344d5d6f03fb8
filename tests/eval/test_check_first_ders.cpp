// QXL_check_first_ders by reverse communication (the caller evaluates what
// each result asks for) and with legacy callbacks registered, its refusals,
// and QXL_set_findiff_relstepsizes.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <vector>

#include "eval_test_util.h"

using evaltest::Context;
using evaltest::contains;
using evaltest::Smooth;

namespace {

// The start point has to come back bit for bit: tests compare x with kX using exact equality after
// a check ends, so the check must put the saved value back rather than subtract the step again,
// which could leave a rounding difference.
const double kX[evaltest::kN] = {0.5, -1.0, 0.25, 2.0};

// The caller's side of the reverse communication: evaluates the smooth
// model at x as the last result asked, with optional planted errors, and
// checks after every call that the context mutex is free again.
struct Caller {
    // Both tolerances can be changed between construction and run(), and gradError holds one
    // additive error per variable. With its default of zeros the caller answers with exact
    // derivatives, so a test plants an error by setting a single entry.
    Caller(QX_context* context, int how) : qc(context), method(how) {}
    QX_context* qc;
    int method;
    double absTol = 1e-6;
    double relTol = 1e-6;
    std::vector<double> gradError = std::vector<double>(evaltest::kN, 0.0);
    std::vector<int> results;

    // Drives one check to its end and returns the final code. Result 1 asks for the objective and
    // constraint values at the current x, 2 asks for the gradient and Jacobian, and any other code
    // ends the loop. The library moves x between calls, so each answer has to be computed from x
    // as it stands at that moment.
    int run(double* x) {
        // The opening call carries no evaluation results, so the four array arguments are null and
        // the objective is a dummy 0.0. The sixth argument is the status of the caller's
        // evaluation, where 0 means success.
        int rc = QXL_check_first_ders(qc, x, method, absTol, relTol, 0, 0.0, nullptr, nullptr, nullptr, nullptr);
        results.push_back(rc);
        while (rc == 1 || rc == 2) {
            // trylock returns 0 only when it has taken the lock, so it must be paired with the
            // unlock below; otherwise the next library call would meet a mutex that this test
            // still holds.
            EXPECT_EQ(pthread_mutex_trylock(&qc->contextMutex), 0) << "the mutex is released before every return";
            pthread_mutex_unlock(&qc->contextMutex);
            double obj = 0.0;
            double c[2] = {0.0, 0.0};
            double g[4] = {0.0, 0.0, 0.0, 0.0};
            // The answer buffers are rebuilt for every request and start at zero. All of them are
            // passed back whatever was asked, so a derivative array sent along with requested
            // values holds only zeros and must not be taken for an answer.
            std::vector<double> jac(static_cast<size_t>(qc->prob.jacNnz), 0.0);
            if (rc == 1) {
                obj = evaltest::objective(x);
                evaltest::constraints(x, c);
            } else {
                evaltest::gradient(x, g);
                // The error goes into the reported gradient only. The objective values stay
                // correct, so the finite difference disagrees with the gradient by about the
                // planted amount.
                for (int j = 0; j < 4; ++j) g[j] += gradError[static_cast<size_t>(j)];
                jac = evaltest::mergedJacobian(qc, x);
            }
            rc = QXL_check_first_ders(qc, x, method, absTol, relTol, 0, obj, c, g, jac.data(), nullptr);
            results.push_back(rc);
        }
        EXPECT_EQ(pthread_mutex_trylock(&qc->contextMutex), 0);
        pthread_mutex_unlock(&qc->contextMutex);
        return rc;
    }
};

class ReverseCheck : public ::testing::Test {
protected:
    // The model must be added before prepare() runs. Each test gets a fresh context and a fresh
    // model, so call counts and planted errors do not carry over from one test to the next.
    void SetUp() override {
        evaltest::addSmoothModel(t, &s, 1);
        t.prepare();
    }
    Context t;
    Smooth s;
};

TEST_F(ReverseCheck, ForwardAsksForValuesThenDerivativesThenOnePointPerVariable) {
    Caller caller{t.qc, 1};
    std::vector<double> x(kX, kX + 4);
    EXPECT_EQ(caller.run(x.data()), 0);
    // The first 1 fetches the values at the unperturbed point, which every forward difference
    // shares. The 2 fetches the derivatives, the next four 1s are one shifted point for each of
    // the 4 variables, and 0 ends the check.
    EXPECT_EQ(caller.results, (std::vector<int>{1, 2, 1, 1, 1, 1, 0}));
    EXPECT_EQ(x, std::vector<double>(kX, kX + 4)) << "every entry restored";
    const std::string out = t.take();
    EXPECT_EQ(out,
              "\n-----------------------------------------------------\n"
              "                 Quarix 13.2.0\n"
              "Check 1st Derivatives with Forward Finite Differences\n"
              "    Print absolute differences >   1.0000e-06\n"
              "      and relative differences >   1.0000e-06\n"
              "-----------------------------------------------------\n\n");
    EXPECT_EQ(s.valueCalls, 0) << "the caller evaluates, not the library";
    // A finished check leaves no state and no saved values behind. The next call therefore starts
    // a new check instead of being read as an answer to the old one.
    EXPECT_EQ(t.qc->eval.checkState, 0);
    EXPECT_EQ(t.qc->eval.checkValues, nullptr);
}

TEST_F(ReverseCheck, CentralAsksForDerivativesThenTwoPointsPerVariable) {
    Caller caller{t.qc, 2};
    std::vector<double> x(kX, kX + 4);
    EXPECT_EQ(caller.run(x.data()), 0);
    // A central difference uses one point on each side and no base value, so the sequence opens
    // with 2 rather than 1. Then come 2 * 4 = 8 value requests and the closing 0.
    EXPECT_EQ(caller.results, (std::vector<int>{2, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(x, std::vector<double>(kX, kX + 4));
    const std::string out = t.take();
    EXPECT_TRUE(contains(out, "Check 1st Derivatives with Central Finite Differences\n"));
    EXPECT_FALSE(contains(out, "WARNING")) << out;
}

// Discrepancies are printed with both thresholds; the check still ends
// with 0.
TEST_F(ReverseCheck, PlantedErrorIsReported) {
    for (int method : {1, 2}) {
        Caller caller{t.qc, method};
        // The error of 5e-6 is five times absTol (1e-6) but half of relTol (1e-5), so the expected
        // message names the absolute tolerance alone.
        caller.gradError[2] = 5e-6;  // above the absolute threshold, below the relative one
        caller.relTol = 1e-5;
        std::vector<double> x(kX, kX + 4);
        EXPECT_EQ(caller.run(x.data()), 0);
        const std::string out = t.take();
        EXPECT_TRUE(contains(out,
                             "\nWARNING: The discrepancy for the objective gradient element\n"
                             "     corresponding to variable x[2],\n"
                             "     exceeds the derivative check absolute tolerance of 1.000000e-06.\n"))
            << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '@'), 0) << out;
    }
}

// Steps through the protocol by hand instead of using Caller, because it has to corrupt one
// Jacobian entry and then break off in the middle of the check.
TEST_F(ReverseCheck, AbsoluteJacobianMessage) {
    QX_context* qc = t.qc;
    std::vector<double> x(kX, kX + 4);
    double obj = 0.0;
    double c[2];
    double g[4];
    ASSERT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    obj = evaltest::objective(x.data());
    evaltest::constraints(x.data(), c);
    ASSERT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, obj, c, nullptr, nullptr, nullptr), 2);
    evaltest::gradient(x.data(), g);
    std::vector<double> jac = evaltest::mergedJacobian(qc, x.data());
    // jacPos gives the place of row 0, variable 1 in the merged Jacobian. An error of 1.0 is far
    // above both tolerances of 1e-6, so the message has to name both of them.
    jac[static_cast<size_t>(evaltest::jacPos(qc, 0, 1))] += 1.0;
    ASSERT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, obj, c, g, jac.data(), nullptr), 1);
    // Drops the banner printed so far, so that the later take() sees only what the comparisons
    // print.
    t.take();
    // Variable 0 first; then variable 1 carries the planted error.
    for (int j = 0; j < 2; ++j) {
        obj = evaltest::objective(x.data());
        evaltest::constraints(x.data(), c);
        ASSERT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, obj, c, nullptr, nullptr, nullptr), 1);
    }
    EXPECT_TRUE(contains(t.take(),
                         "\nWARNING: The discrepancy for the Jacobian element corresponding to:\n"
                         "     Constraint        0,  Variable          1,\n"
                         "     exceeds the derivative check relative and absolute tolerances of 1.000000e-06 / "
                         "1.000000e-06.\n"));
    // A failed evaluation ends the check with the point restored.
    ASSERT_NE(x[2], kX[2]);
    // The caller reports its own failure through the status argument. The check returns that same
    // code, puts x[2] back and resets its state, so a failed evaluation does not leave the caller
    // with a shifted point.
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, -502, 0, c, nullptr, nullptr, nullptr), -502);
    EXPECT_EQ(x, std::vector<double>(kX, kX + 4));
    EXPECT_EQ(qc->eval.checkState, 0);
}

TEST_F(ReverseCheck, RefusalsAndMissingArrays) {
    QX_context* qc = t.qc;
    std::vector<double> x(kX, kX + 4);
    EXPECT_EQ(QXL_check_first_ders(nullptr, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -516);
    // With no check running, a null x is a refused call: -515 and a message. The same null x in
    // the middle of a check gives -517 further down, because there it breaks a sequence already
    // under way.
    EXPECT_EQ(QXL_check_first_ders(qc, nullptr, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
    EXPECT_EQ(t.take(), "ERROR: QXL_check_first_ders given a NULL pointer for x.\n");
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 3, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
    EXPECT_EQ(t.take(), "ERROR: Bad value 3 for 'finiteDiffMethod' in QXL_check_first_ders.\n");
    qc->solving = 1;
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
    EXPECT_EQ(t.take(), "WARNING: Cannot call QXL_check_first_ders while solving.\n");
    qc->solving = 0;

    // A request for values answered without the constraint values.
    ASSERT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // The model has constraints, so an objective value alone does not answer request 1. The check
    // is abandoned with -517, its state returns to 0 and the mutex is free, so the context can
    // start another check at once.
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, 1.0, nullptr, nullptr, nullptr, nullptr), -517);
    EXPECT_EQ(qc->eval.checkState, 0);
    EXPECT_EQ(pthread_mutex_trylock(&qc->contextMutex), 0);
    pthread_mutex_unlock(&qc->contextMutex);

    // A running check whose caller loses the point.
    ASSERT_EQ(QXL_check_first_ders(qc, x.data(), 2, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(QXL_check_first_ders(qc, nullptr, 2, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -517);
    EXPECT_EQ(qc->eval.checkState, 0);

    // The error state, and a legacy context without a problem.
    QX_context* legacy = QXL_new();
    ASSERT_NE(legacy, nullptr);
    // A context from QXL_new has no problem loaded yet, so the check is refused with -515 even
    // though x and the method are valid.
    EXPECT_EQ(QXL_check_first_ders(legacy, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
    QXL_free(&legacy);
}

// With legacy callbacks registered the check runs in one call through the
// model's records; an incomplete pair is refused.
TEST_F(ReverseCheck, LegacyCallbacks) {
    QX_context* qc = t.qc;
    std::vector<double> x(kX, kX + 4);
    // The unary plus turns the captureless lambda into a plain function pointer, which can then be
    // cast. The test needs registered, non-null callbacks; the evaluations themselves are counted
    // in s.
    auto dummy = reinterpret_cast<QXL_callback_fn*>(+[] {});
    ASSERT_EQ(QXL_set_func_callback(qc, dummy), 0);
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -500);
    EXPECT_TRUE(contains(t.take(),
                         "ERROR: QXL_check_first_ders cannot run with partial callbacks.\n"
                         "       Must set both func_callback and grad_callback, or neither.\n"));
    ASSERT_EQ(QXL_set_grad_callback(qc, dummy), 0);
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 2, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    // Two points for each of 4 variables make 8 shifted points, and the model's value record has
    // to be called more often than that. In the reverse communication tests this counter stays at
    // 0.
    EXPECT_GT(s.valueCalls, 8);
    EXPECT_EQ(x, std::vector<double>(kX, kX + 4));
    EXPECT_FALSE(contains(t.take(), "WARNING"));
    // The error is now planted in the model's own gradient, since no caller supplies derivatives
    // in this mode. At 1e-3 it is far above the tolerance of 1e-6.
    s.gradError[0] = 1e-3;
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 0)
        << "discrepancies are only reported";
    EXPECT_TRUE(contains(t.take(), "corresponding to variable x[0],"));
    // When the model's value evaluation fails, its code becomes the return value of the whole
    // check. The mutex must be released on this path too.
    s.valueRc = -502;
    EXPECT_EQ(QXL_check_first_ders(qc, x.data(), 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -502);
    EXPECT_EQ(pthread_mutex_trylock(&qc->contextMutex), 0);
    pthread_mutex_unlock(&qc->contextMutex);
}

// Follows the stored step sizes through setting, clearing with a null pointer and setting again,
// then covers the refusals. A refusal while solving comes with a message, while a null context
// returns -516.
TEST(FindiffRelStepSizes, StoredAndCleared) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    const double steps[3] = {1e-4, 0.0, 2e-5};
    EXPECT_EQ(QXL_set_findiff_relstepsizes(qc, steps), 0);
    ASSERT_NE(qc->eval.findiffRelStepSizes, nullptr);
    // Reading the last of the three entries shows that the array is stored over its full length,
    // one step per variable, including the 0.0 in the middle that must not end it early.
    EXPECT_EQ(qc->eval.findiffRelStepSizes[2], 2e-5);
    EXPECT_EQ(QXL_set_findiff_relstepsizes(qc, nullptr), 0);
    EXPECT_EQ(qc->eval.findiffRelStepSizes, nullptr);
    EXPECT_EQ(QXL_set_findiff_relstepsizes(qc, steps), 0);  // released with the context
    qc->solving = 1;
    EXPECT_EQ(QXL_set_findiff_relstepsizes(qc, steps), -515);
    EXPECT_EQ(t.take(), "ERROR: Cannot call QXL_set_findiff_relstepsizes while solving.\n");
    qc->solving = 0;
    EXPECT_EQ(QXL_set_findiff_relstepsizes(nullptr, steps), -516);

    QX_context* legacy = QXL_new();
    ASSERT_NE(legacy, nullptr);
    std::string out;
    QXL_set_puts_callback(legacy, evaltest::collect);
    // The callback needs a destination before the refused call, or its message could not be
    // compared. out is declared ahead of the callback and outlives the context, which is freed at
    // the end of the test.
    legacy->putsUserPtr = &out;
    EXPECT_EQ(QXL_set_findiff_relstepsizes(legacy, steps), -515);
    EXPECT_EQ(out, "ERROR: Cannot call QXL_set_findiff_relstepsizes before QXL_init_problem/QXL_mip_init_problem.\n");
    QXL_free(&legacy);
}

}  // namespace
