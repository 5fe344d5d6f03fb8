// Finite differences: the step rule, the accuracy of forward and central
// differences against analytic derivatives, independence of the thread
// count, unit steps of integer variables, the fallbacks after evaluation
// errors, the error-estimate recording and the incumbent test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eval/eval_internal.h"
#include "eval_test_util.h"

using evaltest::Context;
using evaltest::Smooth;
using quarix::computeFinDiffGACallback;
using quarix::fdStepSize;

namespace {

// The last component is the only one with magnitude above 1, so its default step is twice that of
// the others. ForwardStepIsHalvedAndRecorded relies on this when it expects 2h for variable 3 and
// h for variable 1.
const double kX[evaltest::kN] = {0.5, -1.0, 0.25, 2.0};
// Machine epsilon of a double. Its square root is the forward step 2^-26, about 1.49e-8, and its
// cube root the central step, about 6.06e-6. Tests that place an error threshold between the two
// depend on this gap.
const double kEps = std::ldexp(1.0, -52);
// Expected accuracy of the differences on the smooth model (derivatives of
// order 1 to 10): forward O(h) with h = 2^-26, central O(h^2) with
// h = eps^(1/3).
constexpr double kForwardTol = 1e-6;
// The square of the central step is about 3.7e-11, and so is the rounding error eps / h, so this
// bound leaves room for larger derivatives yet is too tight for a forward difference to meet
// reliably.
constexpr double kCentralTol = 1e-9;

// Results of one difference run: grad has one entry per variable, jac one per nonzero of the
// context's merged Jacobian, in that order, so it can be compared position by position with
// evaltest::mergedJacobian.
struct Derivs {
    std::vector<double> grad;
    std::vector<double> jac;
};

// The differences of the smooth model's record into zeroed outputs.
Derivs difference(Context& t, QX_callback* cb, const double* x = kX) {
    Derivs d{std::vector<double>(evaltest::kN, 0.0), std::vector<double>(static_cast<size_t>(t.qc->prob.jacNnz), 0.0)};
    // A non-fatal check, because the ASSERT macros can only be used in functions returning void.
    // After a failure the caller still gets d, holding whatever was written, and the message shows
    // the text logged by the context.
    EXPECT_EQ(computeFinDiffGACallback(t.qc, cb, x, d.grad.data(), d.jac.data(), nullptr, nullptr), 1) << t.out;
    return d;
}

void expectAnalytic(const QX_context* qc, const Derivs& d, double tol, const double* x = kX) {
    double g[4];
    evaltest::gradient(x, g);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(d.grad[static_cast<size_t>(j)], g[j], tol) << "gradient " << j;
    const std::vector<double> jac = evaltest::mergedJacobian(qc, x);
    for (size_t k = 0; k < jac.size(); ++k) EXPECT_NEAR(d.jac[k], jac[k], tol) << "Jacobian " << k;
}

// ---- Step rule ------------------------------------------------------------------

class StepRule : public ::testing::Test {
protected:
    void SetUp() override {
        QX_context* qc = t.qc;
        ASSERT_EQ(QX_add_vars(qc, 6, nullptr), 0);
        // 0 free; 1 in [0, 10]; 2 upper bound 1 only; 3 lower bound 0 only;
        // 4 fixed at 3; 5 in [0, 1e-9].
        ASSERT_EQ(QX_set_var_lobnd(qc, 1, 0.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, 1, 10.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, 2, 1.0), 0);
        ASSERT_EQ(QX_set_var_lobnd(qc, 3, 0.0), 0);
        ASSERT_EQ(QX_set_var_fxbnd(qc, 4, 3.0), 0);
        ASSERT_EQ(QX_set_var_lobnd(qc, 5, 0.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, 5, 1e-9), 0);
        // Bounds restrict forward steps just for variables with this flag, so it is set for all
        // six. ForwardStepsHonourTheBounds later clears it for variable 1 to see the unrestricted
        // step.
        for (int j = 0; j < 6; ++j) ASSERT_EQ(QX_set_var_honorbnd(qc, j, 1), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 1.0), 0);
        t.prepare();
    }
    // Only component j gets the value under test; the others stay at 0.5 even where that breaks
    // their own bounds. In the expectations direction 2 gives the negated step of a central pair,
    // while forward steps use direction 1.
    double step(int j, double xj, int forward, int direction = 1, const QX_callback* cb = nullptr) {
        std::vector<double> x(6, 0.5);
        x[static_cast<size_t>(j)] = xj;
        return fdStepSize(t.qc, cb, j, x.data(), direction, forward);
    }
    Context t;
};

TEST_F(StepRule, DefaultsScaleWithTheVariable) {
    const double forward = std::ldexp(1.0, -26);
    // The exponent is the literal 0.333333 and not 1.0 / 3.0. The two results differ by a relative
    // 1.2e-5, so the exact comparisons below would fail with the other one.
    const double central = std::pow(kEps, 0.333333);
    EXPECT_EQ(step(0, 0.5, 1), forward);
    // The scale is max(1, |x|): 0.5 counts as 1 and -4 as 4. The sign of x does not turn the step,
    // so the result here is positive, and the negative value two lines down comes from direction
    // 2.
    EXPECT_EQ(step(0, -4.0, 1), 4.0 * forward);
    EXPECT_EQ(step(0, 0.5, 0, 1), central);
    EXPECT_EQ(step(0, -4.0, 0, 2), -4.0 * central);
    // The noise estimate's error bound and curvature factor.
    t.qc->eval.objRelErrBound = 1e-10;
    t.qc->eval.curvatureFactor = 4.0;
    // The forward step is the square root of error bound over curvature factor: 1e-10 / 4 =
    // 2.5e-11, giving 5e-6. The central step below takes the cube root of the bound alone, about
    // 4.6e-4, and ignores the factor.
    EXPECT_DOUBLE_EQ(step(0, 0.5, 1), std::sqrt(2.5e-11));
    EXPECT_DOUBLE_EQ(step(0, 0.5, 0), std::pow(1e-10, 0.333333));
}

TEST_F(StepRule, OptionAndRecordSteps) {
    t.qc->opt.findiff_relstepsize = 1e-3;
    EXPECT_EQ(step(0, 0.5, 1), 1e-3);
    EXPECT_EQ(step(0, 0.5, 0, 2), -1e-3);
    QX_callback rec{};
    std::vector<double> rel = {0.0, 1e-4, 0, 0, 0, 0};
    // The record only borrows the array, so rel has to outlive the calls that use rec. It needs an
    // entry for each variable, with 0 meaning that no step is given.
    rec.xRelStepSizes = rel.data();
    EXPECT_EQ(step(0, 0.5, 1, 1, &rec), 1e-3) << "0 falls back to the option";
    EXPECT_DOUBLE_EQ(step(1, 5.0, 1, 1, &rec), 5e-4) << "the record's value wins, scaled by |x|";
}

// Forward steps of variables that honour their bounds.
TEST_F(StepRule, ForwardStepsHonourTheBounds) {
    QX_context* qc = t.qc;
    qc->opt.findiff_relstepsize = 1e-8;
    // The scaled step is about 1e-7 but only 1e-12 is left below the bound 10, so the sign flips
    // and the length stays.
    EXPECT_EQ(step(1, 10.0 - 1e-12, 1), -1e-8 * (10.0 - 1e-12)) << "turned away from the upper bound";
    EXPECT_DOUBLE_EQ(step(1, 5.0, 1), 5e-8) << "inside: unchanged";
    EXPECT_EQ(step(2, 1.0, 1), -1e-8) << "upper bound only: turned";
    EXPECT_DOUBLE_EQ(step(4, 3.0, 1), 3e-8) << "a fixed variable keeps its step";
    // The unrestricted step of 1e-8 would leave [0, 1e-9] on either side, so turning it does not
    // help. From the midpoint there is 5e-10 of room each way, and the expected step uses exactly
    // that.
    EXPECT_EQ(step(5, 0.5e-9, 1), 5e-10) << "both bounds close: halved until it fits";
    EXPECT_DOUBLE_EQ(step(1, 10.0, 0, 1), 1e-7) << "central steps cross bounds freely";
    // A negative option makes forward steps go down, which is the way to reach the lower-bound
    // case: from 1e-12 a step of -1e-8 would pass 0, so it is turned upwards.
    qc->opt.findiff_relstepsize = -1e-8;
    EXPECT_EQ(step(3, 1e-12, 1), 1e-8) << "lower bound only: turned";
    // Without honorbnds the step stays as it is.
    qc->opt.findiff_relstepsize = 1e-8;
    // Written straight into the prepared problem data, since the model was already set up by
    // prepare(). The step from 10 then leaves the bound by 1e-7.
    qc->prob.honorBnds[1] = 0;
    EXPECT_DOUBLE_EQ(step(1, 10.0, 1), 1e-7);
}

TEST(StepFromNorm, PerturbedPoint) {
    Context t;
    const double x[2] = {3.0, 4.0};
    const double v[2] = {1.0, -2.0};
    double out[2];
    double h = 0.0;
    // The Euclidean norm of x is 5 and the expected h equals 1e-7 * (1 + 5). The point is x + h v,
    // so the second component moves by 6e-7 * -2 = -1.2e-6.
    quarix::fdStepFromNorm(t.qc, 2, x, v, out, &h);
    EXPECT_DOUBLE_EQ(h, 6e-7);
    EXPECT_DOUBLE_EQ(out[0], 3.0 + 6e-7);
    EXPECT_DOUBLE_EQ(out[1], 4.0 - 1.2e-6);
}

// ---- Accuracy and threads --------------------------------------------------------

class Differences : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // The parameter is the gradient option: 2 selects forward and 3 central differences. The
        // model has to be complete before prepare() is called.
        cb = evaltest::addSmoothModel(t, &s, GetParam());
        t.prepare();
    }
    Context t;
    // The model is given this object's address, and its counters and rules are used during
    // evaluations, so it must stay alive for as long as the callback can run.
    Smooth s;
    QX_callback* cb = nullptr;
};

TEST_P(Differences, MatchTheAnalyticDerivatives) {
    const Derivs d = difference(t, cb);
    expectAnalytic(t.qc, d, GetParam() == 2 ? kForwardTol : kCentralTol);
    // One evaluation at x, then one per variable forward or two central.
    EXPECT_EQ(s.valueCalls, 1 + (GetParam() == 2 ? 4 : 8));
    EXPECT_EQ(t.take(), "Quarix performing finite-difference gradient computation with 1 thread.\n");
}

TEST_P(Differences, ThroughTheGradientEvaluation) {
    QX_context* qc = t.qc;
    // Filled with 5.0 instead of 0: an entry that evalGradients neither clears nor overwrites
    // would be wrong by about 5 and miss the tolerance.
    std::vector<double> g(4, 5.0), jac(static_cast<size_t>(qc->prob.jacNnz), 5.0), c(2);
    double obj = 0.0;
    ASSERT_EQ(quarix::callbackForFC(qc, kX, &obj, c.data(), nullptr), 0);
    ASSERT_EQ(quarix::evalGradients(qc, kX, &obj, c.data(), g.data(), jac.data(), nullptr, nullptr), 0);
    expectAnalytic(qc, Derivs{g, jac}, GetParam() == 2 ? kForwardTol : kCentralTol);
}

// The same derivatives bit for bit with one thread and with several; the
// thread-count line once per context.
TEST_P(Differences, IndependentOfTheThreadCount) {
    QX_context* qc = t.qc;
    qc->opt.findiff_numthreads = 1;
    const Derivs one = difference(t, cb);
    // Three threads do not divide the four variables evenly, so this also covers unequal shares.
    // The comparison is exact, so a column may not depend on which thread computed it or on what
    // that thread did before.
    for (int threads : {2, 3, 4}) {
        qc->opt.findiff_numthreads = threads;
        const Derivs many = difference(t, cb);
        EXPECT_EQ(many.grad, one.grad) << threads;
        EXPECT_EQ(many.jac, one.jac) << threads;
    }
    EXPECT_EQ(t.take(), "Quarix performing finite-difference gradient computation with 1 thread.\n");
}

INSTANTIATE_TEST_SUITE_P(ForwardAndCentral, Differences, ::testing::Values(2, 3));

// findiff_numthreads 3 on a context set up for 8 threads runs 3 threads;
// 0 takes the context's count.
TEST(DifferenceThreads, OptionOrContextCount) {
    for (int option : {3, 0}) {
        // A new context for each option, because the thread-count line appears once per context
        // and the second pass would otherwise find no text to check.
        Context t;
        Smooth s;
        QX_callback* cb = evaltest::addSmoothModel(t, &s, 3);
        t.prepare();
        t.qc->numThreadsInUse = option == 0 ? 2 : 8;
        t.qc->opt.findiff_numthreads = option;
        const Derivs d = difference(t, cb);
        expectAnalytic(t.qc, d, kCentralTol);
        const int expected = option == 0 ? 2 : 3;
        EXPECT_EQ(t.take(), "Quarix performing finite-difference gradient computation in parallel with " +
                                std::to_string(expected) + " threads.\n");
    }
}

// ---- What is perturbed --------------------------------------------------------------

// A record over c1 = x1 x3 + x3^3 alone: x0 and x2 are in none of its
// patterns and are never perturbed.
TEST(DifferencePattern, OnlyTheRecordsVariables) {
    Context t;
    Smooth s;
    s.recordPoints = true;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 4, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(
                  qc, 1,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
                      Smooth& sm = *static_cast<Smooth*>(user);
                      // The differences may call this from several threads, and growing the shared
                      // vector concurrently would be a data race.
                      std::lock_guard<std::mutex> lock(sm.pointsMutex);
                      sm.points.emplace_back(req->x, req->x + 4);
                      // Results are indexed by position within the record, not by constraint
                      // number: constraint 1 is the record's only one, so its value goes to c[0].
                      res->c[0] = req->x[1] * req->x[3] + std::pow(req->x[3], 3);
                      return 0;
                  },
                  &cb),
              0);
    ASSERT_EQ(QX_set_cb_user_params(qc, cb, &s), 0);
    // A repeated pattern entry: its quotient must still enter once.
    const int cons[] = {1, 1, 1};
    const int vars[] = {1, 3, 3};
    ASSERT_EQ(QX_set_cb_grad(qc, cb, 0, nullptr, 3, cons, vars, nullptr), 0);
    ASSERT_EQ(QX_set_cb_gradopt(qc, cb, 3), 0);
    t.prepare();
    std::vector<double> g(4, 0.0), jac(static_cast<size_t>(qc->prob.jacNnz), 0.0);
    ASSERT_EQ(computeFinDiffGACallback(qc, cb, kX, g.data(), jac.data(), nullptr, nullptr), 1);
    // Variables 1 and 3 give 1 + 2 * 2 = 5 points. The repeated entry for variable 3 must not add
    // another pair, which would make 7.
    ASSERT_EQ(s.points.size(), 5u) << "the point and two per variable of the pattern";
    for (const auto& p : s.points) {
        EXPECT_EQ(p[0], kX[0]);
        EXPECT_EQ(p[2], kX[2]);
    }
    EXPECT_NEAR(jac[static_cast<size_t>(evaltest::jacPos(qc, 1, 1))], kX[3], kCentralTol);
    // The exact value is -1 + 3 * 4 = 11. If the repeated pattern entry were added twice, the
    // result would be 22.
    EXPECT_NEAR(jac[static_cast<size_t>(evaltest::jacPos(qc, 1, 3))], kX[1] + 3.0 * kX[3] * kX[3], kCentralTol);
    EXPECT_EQ(g, std::vector<double>(4, 0.0));
}

// ---- Integer variables with mip_relaxable 0 --------------------------------------------

struct UnitCase {
    double x;
    double lo, up;
    // Order matters, since the whole sequence is compared: for a pair the upper neighbour comes
    // first.
    std::vector<double> evaluatedAt;  // besides the point itself
    double derivative;                // of x^2
};

class UnitSteps : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitSteps, WholeUnitsWithinTheBounds) {
    const UnitCase& k = GetParam();
    Context t;
    QX_context* qc = t.qc;
    // Static so that the captureless lambda, which is converted to a plain function pointer, can
    // reach it. It therefore survives from one parameter to the next and has to be cleared at the
    // start.
    static std::vector<double> seen;
    seen.clear();
    ASSERT_EQ(QX_add_vars(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_var_type(qc, 0, QX_VARTYPE_INTEGER), 0);
    ASSERT_EQ(QX_set_var_lobnd(qc, 0, k.lo), 0);
    ASSERT_EQ(QX_set_var_upbnd(qc, 0, k.up), 0);
    ASSERT_EQ(QX_set_int_param_by_name(qc, "mip_relaxable", 0), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(
                  qc, -1,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                      seen.push_back(req->x[0]);
                      res->obj[0] = req->x[0] * req->x[0];
                      return 0;
                  },
                  &cb),
              0);
    // Option 2 asks for forward differences, yet an integer variable with room on both sides is
    // still differenced by the pair x + 1, x - 1, as the first table row shows. A one-sided unit
    // step is used just where a bound blocks the other neighbour.
    ASSERT_EQ(QX_set_cb_gradopt(qc, cb, 2), 0);
    t.prepare();
    seen.clear();  // the solve's own evaluation at its start point
    const double x[1] = {k.x};
    double g[1] = {0.0};
    ASSERT_EQ(computeFinDiffGACallback(qc, cb, x, g, nullptr, nullptr, nullptr), 1);
    ASSERT_GE(seen.size(), 1u);
    // The first point seen is x itself and is skipped; the size check above keeps begin() + 1
    // valid. Exact comparison is fine here and below because the values are small integers, which
    // doubles hold exactly.
    EXPECT_EQ(std::vector<double>(seen.begin() + 1, seen.end()), k.evaluatedAt);
    EXPECT_EQ(g[0], k.derivative);
}

// Both cases without movement expect derivative 0. In the last one the bounds differ, but the
// neighbours 4 and 6 both lie outside [4.5, 5.5], so a test for lo == up alone would not catch it.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitSteps,
    ::testing::Values(UnitCase{3.0, 0.0, 10.0, {4.0, 2.0}, 6.0},  // central: (4 - 16) / -2
                      UnitCase{10.0, 0.0, 10.0, {9.0}, 19.0},     // at the upper bound: step -1
                      UnitCase{0.0, 0.0, 10.0, {1.0}, 1.0},       // at the lower bound: step +1
                      // An integer that cannot move: no evaluation and no
                      // division by a zero step.
                      UnitCase{5.0, 5.0, 5.0, {}, 0.0}, UnitCase{5.0, 4.5, 5.5, {}, 0.0}));

// ---- Evaluation errors --------------------------------------------------------------------

// A central pair whose first evaluation fails gives that variable's column
// by forward differences; the other variables stay central.
TEST(DifferenceErrors, CentralPairFallsBackToForward) {
    Context t;
    Smooth s;
    QX_callback* cb = evaltest::addSmoothModel(t, &s, 3);
    t.prepare();
    // The threshold 1e-6 lies between the two step sizes: the central step of about 6.06e-6 meets
    // the error, the forward step of about 1.49e-8 does not. The rule is installed after prepare()
    // so that it affects just the differences.
    s.valueRule = [](const double* x) { return x[1] - kX[1] > 1e-6 ? -502 : 0; };
    s.recordPoints = true;
    const Derivs d = difference(t, cb);
    double g[4];
    evaltest::gradient(kX, g);
    EXPECT_NEAR(d.grad[1], g[1], kForwardTol);
    const double forwardPoint = kX[1] + std::ldexp(1.0, -26);
    EXPECT_EQ(std::count_if(s.points.begin(), s.points.end(), [&](const std::vector<double>& p) { return p[1] == forwardPoint; }), 1)
        << "variable 1 came from a forward difference";
    // Nine in total. The downward point of the failed pair is not evaluated, or there would be
    // ten.
    EXPECT_EQ(s.points.size(), 1u + 2 + 2 + 2 + 2) << "three central pairs, a failed point and a forward one";
    EXPECT_NEAR(d.grad[0], g[0], kCentralTol);
    EXPECT_NEAR(d.grad[3], g[3], kCentralTol);
    // An error that a fallback cures must leave no trace in the solve status, otherwise the solve
    // would end although all derivatives were obtained.
    EXPECT_EQ(t.qc->solveStatus, 0);
}

// A forward step that meets an evaluation error is halved; the recording of
// the error estimates keeps the step that worked and the Lagrangian values.
TEST(DifferenceErrors, ForwardStepIsHalvedAndRecorded) {
    Context t;
    Smooth s;
    QX_callback* cb = evaltest::addSmoothModel(t, &s, 2);
    t.prepare();
    QX_context* qc = t.qc;
    // The full step 2^-26, about 1.49e-8, exceeds the limit of 1e-8 and fails; half of it, about
    // 7.45e-9, passes. One halving is thus enough, and h / 2 is the step expected in the record.
    s.valueRule = [](const double* x) { return x[0] - kX[0] > 1e-8 ? -502 : 0; };
    qc->eval.fdErrEnabled = 1;
    // One Lagrangian value per variable, taken at its perturbed point, and an extra last one at
    // index kN for the unperturbed point. The steps need no such extra entry.
    quarix::allocDoubleArray(qc, &qc->endSolve.fdLagValues, evaltest::kN + 1);
    quarix::allocDoubleArray(qc, &qc->endSolve.fdStepValues, evaltest::kN);
    qc->prob.lambda[0] = 0.5;
    qc->prob.lambda[1] = -1.0;
    const Derivs d = difference(t, cb);
    expectAnalytic(qc, d, kForwardTol);
    const double h = std::ldexp(1.0, -26);
    EXPECT_EQ(qc->endSolve.fdStepValues[0], h / 2);
    EXPECT_EQ(qc->endSolve.fdStepValues[1], h);
    EXPECT_EQ(qc->endSolve.fdStepValues[3], 2.0 * h);
    double c[2];
    evaltest::constraints(kX, c);
    // The multipliers 0.5 and -1 set above give objective + 0.5 c0 - c1. Different weights with
    // different signs would reveal swapped constraints or a wrong sign.
    EXPECT_DOUBLE_EQ(qc->endSolve.fdLagValues[evaltest::kN], evaltest::objective(kX) + 0.5 * c[0] - c[1]);
    double xp[4] = {kX[0], kX[1], kX[2] + h, kX[3]};
    evaltest::constraints(xp, c);
    EXPECT_DOUBLE_EQ(qc->endSolve.fdLagValues[2], evaltest::objective(xp) + 0.5 * c[0] - c[1]);
    qc->eval.fdErrEnabled = 0;
}

TEST(DifferenceErrors, FailuresEndTheCall) {
    struct Case {
        const char* what;
        std::function<int(const double*)> rule;
        int returnCode;
    };
    // A callback result of -502 is an evaluation error and is passed on as the return code,
    // whereas another nonzero result such as -3 becomes -500. The last two rules accept the point
    // itself and reject any change of x2, however small.
    const Case cases[] = {
        {"error at the point", [](const double*) { return -502; }, -502},
        {"failure at the point", [](const double*) { return -3; }, -500},
        {"failure at a perturbed point", [](const double* x) { return x[2] != kX[2] ? -3 : 0; }, -500},
        {"error that no halving cures", [](const double* x) { return x[2] != kX[2] ? -502 : 0; }, -502},
    };
    for (const Case& k : cases) {
        // With three threads the failure can arise in a worker, and it must reach the context and
        // the return value just as in the serial run.
        for (int threads : {1, 3}) {
            Context t;
            Smooth s;
            QX_callback* cb = evaltest::addSmoothModel(t, &s, 2);
            t.prepare();
            t.qc->opt.findiff_numthreads = threads;
            s.valueRule = k.rule;
            std::vector<double> g(4), jac(static_cast<size_t>(t.qc->prob.jacNnz));
            EXPECT_EQ(computeFinDiffGACallback(t.qc, cb, kX, g.data(), jac.data(), nullptr, nullptr), 0) << k.what;
            EXPECT_EQ(t.qc->returnCode, k.returnCode) << k.what;
            EXPECT_EQ(t.qc->solveStatus, 5) << k.what;
        }
    }
}

// A unit-step integer variable has no smaller step to try.
TEST(DifferenceErrors, UnitStepErrorFailsAtOnce) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_var_type(qc, 0, QX_VARTYPE_INTEGER), 0);
    ASSERT_EQ(QX_set_var_upbnd(qc, 0, 10.0), 0);
    ASSERT_EQ(QX_set_var_lobnd(qc, 0, 0.0), 0);
    ASSERT_EQ(QX_set_int_param_by_name(qc, "mip_relaxable", 0), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(
                  qc, -1,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                      res->obj[0] = req->x[0];
                      // Every point but 3 gives an error, so the unit step to a neighbour fails.
                      // Halving it would evaluate a fractional value of an integer variable, hence
                      // the call has to fail and leave g at 0.
                      return req->x[0] == 3.0 ? 0 : -502;
                  },
                  &cb),
              0);
    t.prepare();
    const double x[1] = {3.0};
    double g[1] = {0.0};
    EXPECT_EQ(computeFinDiffGACallback(qc, cb, x, g, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(qc->returnCode, -502);
    EXPECT_EQ(g[0], 0.0);
}

// ---- Least squares ---------------------------------------------------------------------------

TEST(DifferenceLeastSquares, OnlyTheResidualJacobian) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(qc, 2, nullptr), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_lsq_eval_callback_all(
                  qc,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                      res->rsd[0] = req->x[0] - 1.0;
                      res->rsd[1] = 10.0 * (req->x[1] - req->x[0] * req->x[0]);
                      return 0;
                  },
                  &cb),
              0);
    ASSERT_EQ(QX_set_cb_gradopt(qc, cb, 3), 0);
    t.prepare();
    const double x[2] = {2.0, 3.0};
    // Marker values: the routine is handed a gradient array but must not write to it for a
    // least-squares record.
    std::vector<double> g = {7.0, 7.0};
    std::vector<double> rj(static_cast<size_t>(qc->prob.rsdJacNnz), 0.0);
    ASSERT_EQ(rj.size(), 4u);
    // For such a record the Jacobian argument receives the residual Jacobian, so rj is sized by
    // rsdJacNnz and not by jacNnz.
    ASSERT_EQ(computeFinDiffGACallback(qc, cb, x, g.data(), rj.data(), nullptr, nullptr), 1);
    EXPECT_EQ(g, (std::vector<double>{7.0, 7.0})) << "the objective gradient is not touched";
    // The second residual is 10 (x1 - x0^2), so at x0 = 2 its derivatives are -20 * 2 = -40 and
    // 10. Central differences of a quadratic have no truncation error, which leaves rounding
    // alone.
    const double expected[4] = {1.0, 0.0, -40.0, 10.0};  // by residual, then variable
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(rj[k], expected[k], 1e-8) << k;
}

// ---- Incumbent test ------------------------------------------------------------------------

// (x - 6.2)^2 over an integer x in [0, 10], differenced at 5 by the pair 6,
// 4: the point and the first point of the pair are the candidates.
TEST(DifferenceIncumbent, BestIntegerPointIsKept) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_var_type(qc, 0, QX_VARTYPE_INTEGER), 0);
    ASSERT_EQ(QX_set_var_lobnd(qc, 0, 0.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(qc, 0, 10.0), 0);
    ASSERT_EQ(QX_add_obj_constant(qc, 1.0), 0);
    ASSERT_EQ(QX_set_int_param_by_name(qc, "mip_relaxable", 0), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(
                  qc, -1,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                      res->obj[0] = (req->x[0] - 6.2) * (req->x[0] - 6.2);
                      return 0;
                  },
                  &cb),
              0);
    t.prepare();
    ASSERT_EQ(qc->isMip, 1);
    const double x[1] = {5.0};
    double g[1] = {0.0};
    double bestX[1] = {-1.0};
    double bestObj = 1e20;
    // Holds pointers to the best point and objective, so both are updated in place, and resetting
    // bestObj further down takes effect without building a new object.
    const quarix::FdIncumbent inc{bestX, &bestObj, nullptr};
    ASSERT_EQ(computeFinDiffGACallback(qc, cb, x, g, nullptr, &inc, nullptr), 1);
    // With the constant 1 the objective is 2.44 at 5 and 1.04 at 6, so 6 replaces the point
    // itself.
    EXPECT_EQ(bestX[0], 6.0);
    EXPECT_DOUBLE_EQ(bestObj, 1.0 + 0.2 * 0.2) << "with the objective constant";
    EXPECT_DOUBLE_EQ(g[0], ((2.2 * 2.2) - (0.2 * 0.2)) / -2.0);

    // Maximising: the point itself stays the best.
    qc->prob.objGoal = 1;
    // When maximising, the starting value must be lower than any candidate. Point 4 would give
    // 5.84 and beat the 2.44 at 5, but the second point of a pair is not a candidate, so 5 is
    // kept.
    bestObj = -1e20;
    g[0] = 0.0;
    ASSERT_EQ(computeFinDiffGACallback(qc, cb, x, g, nullptr, &inc, nullptr), 1);
    EXPECT_EQ(bestX[0], 5.0);
    EXPECT_DOUBLE_EQ(bestObj, 1.0 + 1.2 * 1.2);
}

}  // namespace

namespace {

// With concurrent_evals 0 and a root running several threads the user's
// callbacks run one at a time, also from the threads of the differences.
TEST(DifferenceThreads, SerialisedCallbacks) {
    for (int concurrent : {0, 1}) {
        Context t;
        QX_context* qc = t.qc;
        ASSERT_EQ(QX_add_vars(qc, 16, nullptr), 0);
        static std::atomic<int> inside{0};
        static std::atomic<int> most{0};
        // The counters are static so that the captureless callback can use them, and they keep
        // their values between passes; without the reset the peak of one pass would carry over
        // into the next.
        inside = 0;
        most = 0;
        QX_callback* cb = nullptr;
        ASSERT_EQ(QX_add_eval_callback_one(
                      qc, -1,
                      [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                          const int now = ++inside;
                          int seen = most.load();
                          // Raises the recorded peak to now without a lock. A failed exchange
                          // reloads seen, so the loop ends once this thread has stored its count
                          // or another one has stored at least as much.
                          while (now > seen && !most.compare_exchange_weak(seen, now)) {
                          }
                          double s = 0.0;
                          for (int j = 0; j < 16; ++j) s += std::sin(req->x[j]) * (j + 1);
                          res->obj[0] = s;
                          --inside;
                          return 0;
                      },
                      &cb),
                  0);
        ASSERT_EQ(QX_set_cb_gradopt(qc, cb, 3), 0);
        t.prepare();
        qc->opt.concurrent_evals = concurrent;
        qc->numThreadsInUse = 4;
        std::vector<double> x(16, 0.3), g(16, 0.0);
        ASSERT_EQ(computeFinDiffGACallback(qc, cb, x.data(), g.data(), nullptr, nullptr, nullptr), 1);
        // The derivative for variable j is (j + 1) cos(0.3), so errors grow with the weight, and
        // the tolerance is scaled by the largest one, 16.
        for (int j = 0; j < 16; ++j) EXPECT_NEAR(g[static_cast<size_t>(j)], std::cos(0.3) * (j + 1), kCentralTol * 16);
        // Only the serialised setting has a fixed peak. With concurrent callbacks allowed, whether
        // two overlap depends on scheduling, so nothing is asserted about it.
        if (concurrent == 0) {
            EXPECT_EQ(most.load(), 1);
        }
        // One evaluation at the point and two for each of the 16 variables. The total must be
        // exact in both settings, so no count may be lost between threads.
        EXPECT_EQ(qc->numFCevals, 1 + 32);
    }
}

// Several threads testing candidates of a mixed-integer solve: the best one
// wins whichever thread found it.
TEST(DifferenceIncumbent, ParallelCandidates) {
    Context t;
    QX_context* qc = t.qc;
    // The callback below cannot capture n and repeats the literal 12, so the two have to be
    // changed together.
    const int n = 12;
    ASSERT_EQ(QX_add_vars(qc, n, nullptr), 0);
    for (int j = 0; j < n; ++j) {
        ASSERT_EQ(QX_set_var_type(qc, j, QX_VARTYPE_INTEGER), 0);
        ASSERT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, j, 10.0), 0);
    }
    ASSERT_EQ(QX_set_int_param_by_name(qc, "mip_relaxable", 0), 0);
    QX_callback* cb = nullptr;
    // sum_j (x_j - t_j)^2 with t_j = 5.4 except t_7 = 6.9: moving x_7 up
    // from 5 improves most.
    ASSERT_EQ(QX_add_eval_callback_one(
                  qc, -1,
                  [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
                      double s = 0.0;
                      for (int j = 0; j < 12; ++j) {
                          const double d = req->x[j] - (j == 7 ? 6.9 : 5.4);
                          s += d * d;
                      }
                      res->obj[0] = s;
                      return 0;
                  },
                  &cb),
              0);
    t.prepare();
    qc->opt.findiff_numthreads = 4;
    std::vector<double> x(n, 5.0), g(n, 0.0), bestX(n, -1.0);
    double bestObj = 1e20;
    const quarix::FdIncumbent inc{bestX.data(), &bestObj, nullptr};
    ASSERT_EQ(computeFinDiffGACallback(qc, cb, x.data(), g.data(), nullptr, &inc, nullptr), 1);
    std::vector<double> expected(n, 5.0);
    expected[7] = 6.0;
    // At the start the sum is 11 * 0.16 + 3.61 = 5.37. Raising x_7 lowers it to 2.57, while
    // raising another variable turns its 0.16 into 0.36 and makes it worse. The winner is
    // therefore unique, and the whole vector must come from that one candidate, not a mix of
    // several threads' points.
    EXPECT_EQ(bestX, expected);
    EXPECT_NEAR(bestObj, 11 * 0.16 + 0.81, 1e-12);
}

}  // namespace
