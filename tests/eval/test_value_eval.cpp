// The value evaluation layer: what each callback outcome means to the
// solve, the counters, the evaluation limit, the structured parts, the
// least-squares objective, the creator poll of driver sub-solves and the
// feasibility pump's objective.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "eval/eval_internal.h"
#include "eval_test_util.h"
#include "minlp/minlp.h"

using evaltest::Context;
using evaltest::contains;
using evaltest::Smooth;
using quarix::callbackEvalFCGAatX0;
using quarix::callbackForFC;
using quarix::callbackForFinDiffFC;

namespace {

// All tests on the smooth model evaluate at this one point, so their reference values come from
// the same helper functions.
const double kX[evaltest::kN] = {0.5, -1.0, 0.25, 2.0};

class ValueEval : public ::testing::Test {
protected:
    // The model must be registered before prepare() runs, and prepare() before any evaluation. The
    // record is kept in cb so that tests can swap its function or evaluate it alone.
    void SetUp() override {
        cb = evaltest::addSmoothModel(t, &s, 1);
        t.prepare();
    }
    // The last argument is the creator record, which is needed just for sub-solves of a driver, so
    // a plain solve passes null.
    int eval(double* obj, double* c) { return callbackForFC(t.qc, kX, obj, c, nullptr); }

    Context t;
    Smooth s;
    QX_callback* cb = nullptr;
};

TEST_F(ValueEval, SuccessCountsAndLeavesTheSolveAlone) {
    // The start values 99 and 7 are deliberately wrong. They would remain in the sums if the
    // outputs were not cleared first.
    double obj = 99.0;
    double c[2] = {7.0, 7.0};
    EXPECT_EQ(eval(&obj, c), 0);
    double ref[2];
    evaltest::constraints(kX, ref);
    EXPECT_DOUBLE_EQ(obj, evaltest::objective(kX));
    EXPECT_DOUBLE_EQ(c[0], ref[0]) << "outputs start at 0: the callbacks only add";
    EXPECT_DOUBLE_EQ(c[1], ref[1]);
    EXPECT_EQ(t.qc->numFCevals, 1);
    EXPECT_EQ(t.qc->eval.algFCevals, 1);
    EXPECT_EQ(t.qc->numGAevals, 0);
    EXPECT_EQ(t.qc->eval.evalOk, 1);
    EXPECT_EQ(t.qc->returnCode, 0);
    EXPECT_EQ(t.qc->solveStatus, 0);
    EXPECT_EQ(t.take(), "");
}

// Each callback outcome against the returned value, the solve's state and
// the messages.
struct Outcome {
    const char* what;
    // What the user's callback returns; returned below is what the evaluation layer makes of it.
    int callbackRc;
    bool nanValue;
    int returned;
    // An evaluation error is returned to the caller but leaves this at 0, so the solver can try
    // another point. A stop or a failure is recorded here and ends the solve.
    int returnCode;
    int solveStatus;
    // 0 marks a point whose values can't be used. A stop or another failure leaves it at 1,
    // because those are reported through returnCode and solveStatus instead.
    int evalOk;
    const char* message;
};

class ValueOutcomes : public ValueEval, public ::testing::WithParamInterface<Outcome> {};

TEST_P(ValueOutcomes, MapToTheSolve) {
    const Outcome& o = GetParam();
    s.valueRc = o.callbackRc;
    double obj = 0.0;
    double c[2] = {0.0, 0.0};
    if (o.nanValue) {
        // A value callback that writes NaN into one constraint value.
        cb->funcCallback = [](QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
            res->obj[0] = evaltest::objective(req->x);
            res->c[0] = 1.0;
            // The callback still returns 0, so the -502 expected for this case comes from the test
            // of the values for finiteness and not from the callback's own result.
            res->c[1] = std::numeric_limits<double>::quiet_NaN();
            return 0;
        };
    }
    EXPECT_EQ(eval(&obj, c), o.returned) << o.what;
    EXPECT_EQ(t.qc->returnCode, o.returnCode) << o.what;
    EXPECT_EQ(t.qc->solveStatus, o.solveStatus) << o.what;
    EXPECT_EQ(t.qc->eval.evalOk, o.evalOk) << o.what;
    EXPECT_EQ(t.take(), o.message) << o.what;
    EXPECT_EQ(t.qc->numFCevals, 1) << "every callback evaluation counts";
}

// Just -502 and -504 keep their meaning. Another negative result such as -3 is folded into -500,
// which is also the number the message prints, and a positive one such as 7 counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueOutcomes,
    ::testing::Values(
        Outcome{"evaluation error", -502, false, -502, 0, 0, 0, ""},
        Outcome{"NaN value", 0, true, -502, 0, 0, 0, ""},
        Outcome{"stop", -504, false, -504, -504, 5, 1, ""},
        Outcome{"other failure", -3, false, -500, -500, 5, 1,
                "ERROR: User routine for func_callback returned -500.\n"
                "       Could not evaluate objective or constraints at the current point.\n"},
        Outcome{"positive result is success", 7, false, 0, 0, 0, 1, ""}));

TEST_F(ValueEval, EvaluationErrorWarnsAtDebugOne) {
    // The same error prints nothing at the default level, as the first row of the table above
    // shows.
    t.qc->opt.debug = 1;
    s.valueRc = -502;
    double obj = 0.0;
    double c[2];
    EXPECT_EQ(eval(&obj, c), -502);
    EXPECT_TRUE(contains(t.take(), "WARNING: Evaluation error occurred in user routine for func_callback.\n"));
}

TEST_F(ValueEval, DebugTwoAnnouncesTheRequest) {
    t.qc->opt.debug = 2;
    double obj = 0.0;
    double c[2];
    EXPECT_EQ(eval(&obj, c), 0);
    EXPECT_TRUE(contains(t.take(), "--- Debug: calling back, requesting EVALFC\n"));
}

// maxfevals 3 on a plain continuous solve: the third evaluation hits the
// limit; its values lack the structured parts.
TEST(ValueLimit, ThirdEvaluationHitsTheLimit) {
    for (int feasible = 0; feasible < 2; ++feasible) {
        Context t;
        Smooth s;
        evaltest::addSmoothModel(t, &s, 1);
        // The constant 100 is a structured part, added after the callbacks have run. Its presence
        // or absence in obj tells whether an evaluation got that far.
        ASSERT_EQ(QX_add_obj_constant(t.qc, 100.0), 0);
        t.prepare();
        t.qc->opt.maxfevals = 3;
        // The limit has two codes: -402 when a feasible point has been found, and -412 when none
        // has.
        t.qc->drv.feasibleFound = feasible;
        double obj = 0.0;
        double c[2];
        EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, nullptr), 0);
        EXPECT_DOUBLE_EQ(obj, evaltest::objective(kX) + 100.0);
        EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, nullptr), 0);
        const int expected = feasible ? -402 : -412;
        // The callback does run this third time and its value reaches obj. The limit is tested
        // after it and before the constant is added, which gives objective(kX) without the 100.
        EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, nullptr), expected);
        EXPECT_EQ(t.qc->returnCode, expected);
        // Unlike a stop from the callback, which sets 5, reaching the limit leaves the solve
        // status at 0.
        EXPECT_EQ(t.qc->solveStatus, 0);
        EXPECT_DOUBLE_EQ(obj, evaltest::objective(kX)) << "the structured parts are not added";
    }
}

TEST(ValueLimit, DriversAndMixedIntegerMethodsCountTheirOwn) {
    struct Case {
        const char* what;
        std::function<void(QX_context*)> set;
        // True where maxfevals has to end the evaluation with an error; false where this layer
        // must ignore it.
        bool applies;
    };
    const Case cases[] = {
        {"multistart", [](QX_context* qc) { qc->opt.ms_enable = 1; }, false},
        {"tuner", [](QX_context* qc) { qc->opt.tuner = 1; }, false},
        {"multi-algorithm", [](QX_context* qc) { qc->opt.algorithm = 5; }, false},
        {"mixed-integer method 1",
         [](QX_context* qc) {
             qc->isMip = 1;
             qc->opt.mip_method = 1;
         },
         false},
        {"mixed-integer SQP",
         [](QX_context* qc) {
             qc->isMip = 1;
             qc->opt.mip_method = 3;
         },
         true},
        {"plain", [](QX_context*) {}, true},
    };
    for (const Case& k : cases) {
        Context t;
        Smooth s;
        evaltest::addSmoothModel(t, &s, 1);
        t.prepare();
        // The options are changed after prepare(), so they act on the evaluation alone and the
        // model setup is the same in each case.
        k.set(t.qc);
        // With a limit of 1 the very first evaluation reaches it, so one call per case is enough.
        t.qc->opt.maxfevals = 1;
        double obj = 0.0;
        double c[2];
        EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, nullptr), k.applies ? -412 : 0) << k.what;
    }
}

// A model without callback records evaluates its structure only and touches
// no counter, no limit and no finiteness test.
TEST(ValueStructure, StructuredPartsAlone) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_obj_constant(qc, 1.5), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 2.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 1, 1, 3.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 2, -1.0), 0);
    ASSERT_EQ(QX_add_con_constant(qc, 0, 4.0), 0);
    // The norm has two coordinates, the first taking x0 and the second x1, each with coefficient
    // 1. At (3, 4) it is sqrt(9 + 16) = 5.
    const int coords[] = {0, 1};
    const int vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 1, 2, 2, coords, vars, coefs, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 1, 10.0), 0);
    t.prepare();
    // A limit of 1 would end the first call if structured evaluations were counted, yet both calls
    // below must return 0.
    qc->opt.maxfevals = 1;
    const double x[3] = {3.0, 4.0, 0.5};
    double obj = 0.0;
    double c[2] = {0.0, 0.0};
    EXPECT_EQ(callbackForFC(qc, x, &obj, c, nullptr), 0);
    EXPECT_EQ(callbackForFC(qc, x, &obj, c, nullptr), 0) << "no limit without callbacks";
    // The quadratic coefficient is used as given, without a factor 1/2: 1.5 + 2 * 3 + 3 * 16 =
    // 55.5. The second call gives the same, so the outputs are reset and not accumulated.
    EXPECT_DOUBLE_EQ(obj, 1.5 + 6.0 + 3.0 * 16.0);
    EXPECT_DOUBLE_EQ(c[0], 4.0 - 0.5);
    EXPECT_DOUBLE_EQ(c[1], 5.0);
    EXPECT_EQ(qc->numFCevals, 0);
    EXPECT_EQ(t.take(), "");
}

// Residuals r = (3, 4): the objective is 1/2 (9 + 16).
TEST(ValueLeastSquares, ObjectiveIsHalfTheSumOfSquares) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(qc, 2, nullptr), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_lsq_eval_callback_all(
                  qc,
                  [](QX_context*, QX_callback*, QX_evalRequest*, QX_evalResult* res, void*) {
                      res->rsd[0] = 3.0;
                      res->rsd[1] = 4.0;
                      return 0;
                  },
                  &cb),
              0);
    ASSERT_EQ(QX_set_cb_gradopt(qc, cb, 2), 0);
    t.prepare();
    const double x[1] = {0.0};
    double obj = 0.0;
    double r[2] = {0.0, 0.0};
    // For a least-squares model the constraint output holds the residuals, and the objective is
    // formed from them after the callback.
    EXPECT_EQ(callbackForFC(qc, x, &obj, r, nullptr), 0);
    EXPECT_DOUBLE_EQ(obj, 12.5);
    EXPECT_DOUBLE_EQ(r[1], 4.0);
}

// A tuner sub-solve whose creator has stopped returns -504 before any
// callback runs and leaves the outputs as they were; a missing creator is a
// callback failure; a running creator lets the evaluation go on.
TEST_F(ValueEval, DriverSubSolvesPollTheirCreator) {
    Context creator;
    // The evaluation reaches the creator's context through the record passed as its last argument.
    // This one holds nothing but that pointer.
    struct CreatorRecord {
        QX_context* creator;
    } record{creator.qc};
    t.qc->creatorKind = 4;
    double obj = 5.0;
    double c[2] = {6.0, 6.0};
    creator.qc->creatorStopFlag = 1;
    EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, &record), -504);
    // The poll comes before the callback, so the user's function is not called, and before the
    // outputs are cleared, so 5 and 6 survive.
    EXPECT_EQ(s.valueCalls, 0);
    EXPECT_EQ(obj, 5.0);
    EXPECT_EQ(c[1], 6.0);
    EXPECT_EQ(t.qc->returnCode, -504);
    EXPECT_EQ(t.qc->solveStatus, 5);

    // The stop above left the status at 5, so it is cleared to let the next call start from a
    // running solve.
    t.qc->solveStatus = 0;
    EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, nullptr), -500);
    EXPECT_EQ(t.qc->returnCode, -500);
    EXPECT_EQ(t.take(), "") << "nothing is printed";

    // The tuner's clocks run from the start of its solve.
    quarix::cpuTimerStart(creator.qc->timers, quarix::QX_CPU_TUNER);
    quarix::timerStart(creator.qc->timers, quarix::QX_WALL_TUNER);
    creator.qc->creatorStopFlag = 0;
    t.qc->solveStatus = 0;
    EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, &record), 0);
    EXPECT_EQ(s.valueCalls, 1);

    // The tuner's time limit stops the creator and every later evaluation.
    creator.qc->opt.tuner_maxtime_real = 0.0;
    creator.qc->drv.tunerFeasible = 1;
    EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, &record), -401);
    EXPECT_EQ(creator.qc->creatorStopFlag, 1);
    // The previous call returned the time limit's own code and set the creator's stop flag. From
    // now on the poll finds that flag first and reports an ordinary stop.
    EXPECT_EQ(callbackForFC(t.qc, kX, &obj, c, &record), -504);
}

// Distance objective of a feasibility pump: both variables binary, rounded
// point (0, 1), x = (0.25, 0.5): 0.25 + (1 - 0.5).
TEST(ValuePump, DistanceObjective) {
    Context t;
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    // This term gives 10 * 0.25 = 2.5 and serves as a marker: it must be missing while either pump
    // flag is set and return when both are off.
    ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 10.0), 0);
    t.prepare();
    int32_t types[2] = {2, 2};
    double rounded[2] = {0.0, 1.0};
    MINLPsubproblem sub{};
    sub.slackObjFlag = 0;
    sub.distanceFlag = 1;
    // nTot equals nOrig, so the subproblem has no slack variables and the slack objective is an
    // empty sum.
    sub.nOrig = 2;
    sub.nTot = 2;
    sub.roundedX = rounded;
    sub.origContext = nullptr;
    qc->creatorKind = 8;
    qc->mip.mipVarTypes = types;
    const double x[2] = {0.25, 0.5};
    double obj = 0.0;
    EXPECT_EQ(callbackForFC(qc, x, &obj, nullptr, &sub), 0);
    // A binary rounded to 0 adds x and one rounded to 1 adds 1 - x, so the sum is 0.25 + 0.5. The
    // model's own 2.5 is replaced, not added to.
    EXPECT_DOUBLE_EQ(obj, 0.75);
    // The slack objective alone: no slack variables, so 0.
    sub.distanceFlag = 0;
    sub.slackObjFlag = 1;
    EXPECT_EQ(callbackForFC(qc, x, &obj, nullptr, &sub), 0);
    EXPECT_DOUBLE_EQ(obj, 0.0);
    // Neither flag: the model's objective.
    sub.slackObjFlag = 0;
    EXPECT_EQ(callbackForFC(qc, x, &obj, nullptr, &sub), 0);
    EXPECT_DOUBLE_EQ(obj, 2.5);
    // types is a local array that the context does not own, so the pointer is cleared before the
    // context goes away.
    qc->mip.mipVarTypes = nullptr;
}

TEST_F(ValueEval, StartPointEvaluation) {
    QX_context* qc = t.qc;
    // This evaluation takes its point from the context's own x and leaves values and derivatives
    // in the context's arrays, so the start point has to be copied in first.
    std::copy(kX, kX + evaltest::kN, qc->prob.x);
    int32_t status = 0;
    EXPECT_EQ(callbackEvalFCGAatX0(qc, &status, 1), 0);
    // Status 2 is set once both values and derivatives have succeeded; the failing call at the end
    // leaves it at 0.
    EXPECT_EQ(status, 2);
    EXPECT_DOUBLE_EQ(qc->prob.objValue, evaltest::objective(kX));
    double g[4];
    evaltest::gradient(kX, g);
    for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(qc->prob.objGradValues[j], g[j]);
    // Entries that several sources add to the same Jacobian position must be merged, which leaves
    // five values in the context's array.
    EXPECT_EQ(evaltest::mergedJacobian(qc, kX), std::vector<double>(qc->prob.jacValues, qc->prob.jacValues + 5));

    status = 0;
    s.valueRc = -502;
    EXPECT_EQ(callbackEvalFCGAatX0(qc, &status, 1), -2) << "an evaluation error asks for another start point";
    // The single call counted here is from the successful evaluation above.
    EXPECT_EQ(s.gradCalls, 1) << "no derivatives after failed values";
    s.valueRc = -504;
    // A stop gives -1, which ends the start phase, whereas -2 would have the caller try another
    // start point.
    EXPECT_EQ(callbackEvalFCGAatX0(qc, &status, 1), -1);
    s.valueRc = 0;
    // The stop left the status at 5. It is cleared so that the next result comes from the gradient
    // callback alone.
    qc->solveStatus = 0;
    s.gradRc = -502;
    // Here the values succeed and the derivatives fail. With 0 as the last argument the evaluation
    // error gives -1, and the status shows that the start point was not accepted.
    EXPECT_EQ(callbackEvalFCGAatX0(qc, &status, 0), -1);
    EXPECT_EQ(status, 0);
}

// One record alone: its values only, counted as value evaluations, never
// as gradient evaluations even under eval_fcga.
TEST_F(ValueEval, OneRecord) {
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_obj_constant(qc, 0.0), 0);
    qc->opt.eval_fcga = 1;
    double obj = 0.0;
    double c[2];
    // This entry takes the record itself and no creator record, so it evaluates one callback
    // without polling a driver.
    EXPECT_EQ(callbackForFinDiffFC(qc, cb, kX, &obj, c), 0);
    EXPECT_DOUBLE_EQ(obj, evaltest::objective(kX));
    EXPECT_EQ(qc->numFCevals, 1);
    EXPECT_EQ(qc->numGAevals, 0);

    s.valueRc = -3;
    // The mapping to -500 is the same as for the full evaluation, but the message names the
    // routine funcCallback instead of func_callback.
    EXPECT_EQ(callbackForFinDiffFC(qc, cb, kX, &obj, c), -500);
    EXPECT_EQ(t.take(),
              "ERROR: User routine for funcCallback returned -500.\n"
              "       Could not evaluate objective or constraints at the current point.\n");

    // Clearing the status shows that the 5 expected below is set by the missing record and is not
    // left over from the failure before.
    qc->solveStatus = 0;
    EXPECT_EQ(callbackForFinDiffFC(qc, nullptr, kX, &obj, c), -500);
    EXPECT_EQ(t.take(), "ERROR: Callback structure undefined.\n");
    EXPECT_EQ(qc->solveStatus, 5);

    // A record can exist without a value function. This is a separate case from the missing record
    // above and has its own message, so the pointer is removed for one call and then put back.
    QX_eval_callback* saved = cb->funcCallback;
    cb->funcCallback = nullptr;
    EXPECT_EQ(callbackForFinDiffFC(qc, cb, kX, &obj, c), -500);
    EXPECT_EQ(t.take(), "ERROR: User routine for funcCallback undefined.\n");
    cb->funcCallback = saved;
}

}  // namespace
