// The mixed-integer solve entry: its exits in order with their codes and
// texts, the state each leaves (solving flag, mutex, status), the fatal
// exit at every allocation, the start point, and what it hands the method.
#include <cfloat>
#include <functional>

#include "context/context_internal.h"
#include "context/test_seams.h"
#include "mip_test_util.h"

using mip_test::IntegerModel;
using mip_test::LegacyContext;
using mip_test::mipSolve;
using mip_test::mutexFree;

namespace {

// AUTO chooses the tree search, whose root task is still missing.
const char* kNoSearch = "ERROR: The root task of the tree search is not available in this build of Quarix.\n";

// What the method's stand-in saw when it ran.
struct MethodSight {
    int calls = 0;
    int solving = -1;
    int gomory = -1;
    int liftProject = -1;
    int locked = -1;
};
MethodSight sight;

void recordMethod(QX_context* qc, int mip) {
    EXPECT_EQ(mip, 1);
    ++sight.calls;
    sight.solving = qc->solving;
    sight.gomory = qc->mip.gomoryFlag;
    sight.liftProject = qc->mip.liftProjectFlag;
    sight.locked = mutexFree(qc) ? 0 : 1;
}

void expectEnded(QX_context* qc, int code) {
    EXPECT_EQ(qc->returnCode, code);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(qc->solving, 0);
    EXPECT_TRUE(mutexFree(qc));
}

TEST(MipEntryChecks, RefusalsBeforeTheLock) {
    EXPECT_EQ(QXL_mip_solve(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              QX_RC_BAD_QXPTR);
    {
        LegacyContext t;
        EXPECT_EQ(mipSolve(t.qc), QX_RC_ILLEGAL_CALL) << "no problem loaded";
        EXPECT_EQ(t.take(), "");
    }
    LegacyContext t;
    const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS};
    ASSERT_EQ(t.load(types), 0);
    t.qc->errorState = 1;
    EXPECT_EQ(mipSolve(t.qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "") << "the error state refuses silently";
    t.qc->errorState = 0;
    t.qc->solveStatus = 3;
    EXPECT_EQ(mipSolve(t.qc), QX_RC_ILLEGAL_CALL);
    t.qc->solveStatus = 0;
    t.qc->isMip = 0;
    EXPECT_EQ(mipSolve(t.qc), QX_RC_ILLEGAL_CALL) << "integers without a mixed-integer load";
}

// A finished solve answers 5 to another legacy call and changes nothing.
TEST(MipEntryChecks, RepeatCallAtStatusFive) {
    LegacyContext t;
    const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS};
    ASSERT_EQ(t.load(types), 0);
    // A run that ends with an error: the mixed-integer SQP method needs the
    // SQP algorithm, which this build refuses.
    ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_method", 3), 0);
    const int code = mipSolve(t.qc);
    EXPECT_LT(code, 0) << t.out;
    t.take();
    expectEnded(t.qc, code);
    const double x0 = t.qc->prob.x[0];
    EXPECT_EQ(mipSolve(t.qc), 5);
    EXPECT_EQ(t.take(), "");
    EXPECT_EQ(t.qc->returnCode, code);
    EXPECT_EQ(t.qc->prob.x[0], x0);
    ASSERT_EQ(QXL_restart(t.qc, nullptr, nullptr), 0);
    EXPECT_EQ(mipSolve(t.qc), code) << "a restart makes it solvable again";
}

struct ExitCase {
    const char* name;
    std::function<void(IntegerModel&)> set;
    int code;
    const char* text;
};

// The exits of the entry in their order: each comes before the next
// would, and none reaches the method.
TEST(MipEntryExits, EachExitWithItsCodeAndText) {
    const ExitCase cases[] = {
        {"derivative check failed",
         [](IntegerModel& t) {
             t.behaviour.wrongGradient = true;
             t.set("derivcheck", 1);
             t.set("mip_method", 3);
         },
         QX_RC_DERIV_CHECK_FAILED, "EXIT: Derivative check failed.\n"},
        {"derivative check finished",
         [](IntegerModel& t) {
             t.set("derivcheck", 1);
             t.set("derivcheck_terminate", 2);
         },
         QX_RC_DERIV_CHECK_TERMINATE, "EXIT: Derivative check finished.\n"},
        {"tuner",
         [](IntegerModel& t) { t.set("tuner", 1); },
         QX_RC_INTERNAL_ERROR, "ERROR: The tuner is not available in this build of Quarix (option tuner).\n"},
        {"the method", [](IntegerModel&) {}, 0, "EXIT: Optimal solution found"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        IntegerModel t;
        c.set(t);
        t.out.clear();
        EXPECT_EQ(QX_solve(t.qc), c.code) << t.out;
        if (c.text != nullptr) {
            EXPECT_TRUE(t.saw(c.text)) << t.out;
        }
        if (c.code != QX_RC_INTERNAL_ERROR) {
            EXPECT_FALSE(t.saw(kNoSearch));
        }
        expectEnded(t.qc, c.code);
        EXPECT_EQ(t.qc->errorState, 0);
    }
}

// Another evaluation failure at the start point only turns the presolve
// off; the solve goes on to the method.
TEST(MipEntryExits, EvaluationErrorSwitchesThePresolveOff) {
    IntegerModel t;
    t.set("mip_method", 3);
    t.behaviour.failValues = 1;
    EXPECT_EQ(QX_solve(t.qc), QX_RC_INTERNAL_ERROR);
    EXPECT_TRUE(t.saw("WARNING: Evaluation error in Quarix presolver.\n"
                      "         No presolve will be applied.\n"))
        << t.out;
    EXPECT_TRUE(t.saw("Quarix using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n")) << t.out;
    EXPECT_EQ(t.qc->opt.presolve, 0);
    expectEnded(t.qc, QX_RC_INTERNAL_ERROR);
}

// The presolve analysis ends the solve with its own result.
TEST(MipEntryExits, PresolveResultEndsTheSolve) {
    IntegerModel t;
    ASSERT_EQ(QX_add_cons(t.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, 20.0), 0);  // beyond the variable's bounds
    t.set("mip_method", 3);
    t.out.clear();
    const int rc = QX_solve(t.qc);
    EXPECT_LT(rc, 0);
    EXPECT_NE(rc, QX_RC_INTERNAL_ERROR) << t.out;
    EXPECT_FALSE(t.saw(kNoSearch));
    expectEnded(t.qc, rc);
}

// Out of memory at any allocation of the solve: the code comes back, the
// solving flag is clear and the mutex free.
TEST(MipEntryExits, FatalExitAtEachAllocation) {
    int failures = 0;
    for (long k = 1; k < 400; ++k) {
        LegacyContext t;
        const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS};
        ASSERT_EQ(t.load(types), 0);
        quarix::setAllocFailureCountdown(k);
        const int rc = mipSolve(t.qc);
        quarix::setAllocFailureCountdown(0);
        EXPECT_EQ(t.qc->solving, 0) << k;
        EXPECT_TRUE(mutexFree(t.qc)) << k;
        EXPECT_EQ(t.qc->returnCode, rc) << k;
        if (rc == QX_RC_INTERNAL_ERROR) break;  // no allocation left to fail
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY) << k;
        EXPECT_EQ(t.qc->solveStatus, 5) << k;
        ++failures;
    }
    EXPECT_GT(failures, 0);
}

// The method's codes -503 and -505 leave the context in its error state.
TEST(MipEntryExits, MethodCodesThatEndTheContext) {
    for (const int code : {QX_RC_OUT_OF_MEMORY, QX_RC_OPEN_FILE_ERR, QX_RC_MIP_NODE_LIMIT_FEAS}) {
        SCOPED_TRACE(code);
        IntegerModel t;
        quarix::installTestSeams(t.qc).standInHook = recordMethod;
        t.qc->drv.standInResult = code;
        EXPECT_EQ(QX_solve(t.qc), code);
        expectEnded(t.qc, code);
        const bool ends = code != QX_RC_MIP_NODE_LIMIT_FEAS;
        EXPECT_EQ(t.qc->errorState, ends ? 1 : 0);
        if (ends) {
            EXPECT_EQ(QX_solve(t.qc), QX_RC_ILLEGAL_CALL);
        }
    }
}

// What the method is handed: the lock held, the solving flag set, the two
// cut flags; the result maps for the mixed-integer SQP method.
TEST(MipEntryMethod, FlagsAndResultMapping) {
    struct Case {
        const char* name;
        int method, gomory, liftProject, result;
        int wantGomory, wantLift, wantCode;
    };
    const Case cases[] = {
        {"cuts at the root", 1, 1, 1, QX_RC_MIP_EXH_FEAS, 1, 1, QX_RC_MIP_EXH_FEAS},
        {"tree Gomory cuts", 1, 2, 0, 0, 1, 0, 0},
        {"no cuts", 1, 0, 0, QX_RC_MIP_EXH_INFEAS, 0, 0, QX_RC_MIP_EXH_INFEAS},
        {"MISQP optimal without incumbent", 3, 0, 0, 0, 0, 0, QX_RC_MIP_EXH_INFEAS},
        {"MISQP near optimal without incumbent", 3, 0, 0, QX_RC_NEAR_OPT, 0, 0, QX_RC_MIP_EXH_INFEAS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntegerModel t;
        t.set("mip_method", c.method);
        t.set("mip_gomory", c.gomory);
        t.set("mip_liftproject", c.liftProject);
        quarix::installTestSeams(t.qc).standInHook = recordMethod;
        t.qc->drv.standInResult = c.result;
        sight = MethodSight{};
        EXPECT_EQ(QX_solve(t.qc), c.wantCode) << t.out;
        EXPECT_EQ(sight.calls, 1);
        EXPECT_EQ(sight.solving, 1);
        EXPECT_EQ(sight.locked, 1);
        EXPECT_EQ(sight.gomory, c.wantGomory);
        EXPECT_EQ(sight.liftProject, c.wantLift);
        expectEnded(t.qc, c.wantCode);
        EXPECT_EQ(t.qc->mip.mipAbsGap, DBL_MAX);
        EXPECT_EQ(t.qc->mip.mipIncumbentObj, DBL_MAX);
        EXPECT_EQ(t.qc->mip.gapTolAbs, t.qc->opt.opttolabs);
        EXPECT_EQ(t.qc->mip.solver, nullptr) << "the record lives only inside the call";
    }
}

// ---- Start point ---------------------------------------------------------------

TEST(MipEntryStartPoint, ComputedWhenNoneIsGiven) {
    LegacyContext t;
    const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS};
    ASSERT_EQ(t.load(types), 0);
    EXPECT_EQ(t.qc->noInitialPoint, 1);
    EXPECT_EQ(mipSolve(t.qc), QX_RC_INTERNAL_ERROR);
    EXPECT_NE(t.take().find("No start point provided -- Quarix computing one.\n\n"), std::string::npos);
    for (int j = 0; j < 2; ++j) {
        EXPECT_GE(t.qc->prob.x[j], 0.0);
        EXPECT_LE(t.qc->prob.x[j], 4.0);
    }
}

TEST(MipEntryStartPoint, ShiftedIntoTheBounds) {
    struct Case {
        const char* name;
        int relaxable, honorbnds;
        double start[2];
        const char* message;
        double want[2];
    };
    const Case cases[] = {
        {"branch and bound", 1, 1, {5.5, -1.0}, "MINLP solver shifted start point to satisfy bounds (2 variables).\n",
         {4.0, 0.0}},
        {"mixed-integer SQP snaps the integer", 0, 0, {2.5, 4.5},
         "MISQP solver shifted start point to satisfy bounds (1 variable).\n", {2.0, 4.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyContext t;
        const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS};
        ASSERT_EQ(t.load(types, c.start), 0);
        ASSERT_EQ(QXL_set_int_param_by_name(t.qc, "mip_relaxable", c.relaxable), 0);
        ASSERT_EQ(QXL_set_int_param_by_name(t.qc, "honorbnds", c.honorbnds), 0);
        mipSolve(t.qc);
        EXPECT_NE(t.out.find(c.message), std::string::npos) << t.out;
        EXPECT_EQ(t.qc->prob.x[0], c.want[0]);
        EXPECT_EQ(t.qc->prob.x[1], c.want[1]);
    }
}

// A strategy set through the legacy call sends the solve to the modified
// model without taking the lock or setting the solving flag: the relaxed
// integer leaves a continuous model, solved to its optimum x = (1, 2).
TEST(MipEntryStrategies, LegacyStrategyRelaxesTheInteger) {
    IntegerModel t;
    ASSERT_EQ(QXL_mip_set_intvar_strategy(t.qc, 0, 1), 0);
    t.out.clear();
    EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
    EXPECT_TRUE(t.saw("Relaxing 1 integer variable.\n")) << t.out;
    EXPECT_FALSE(t.saw("Option 'mip_intvar_strategy'")) << t.out;
    EXPECT_NEAR(t.qc->prob.x[0], 1.0, 1e-6);
    EXPECT_NEAR(t.qc->prob.x[1], 2.0, 1e-6);
    EXPECT_EQ(t.qc->solving, 0);
    EXPECT_TRUE(mutexFree(t.qc));
    EXPECT_EQ(t.qc->mip.modifiedModel, nullptr);
}

}  // namespace

namespace {

// A least-squares model keeps its integers: the complementarity strategy is
// switched off with a warning and the model is solved as a plain
// mixed-integer one, also when per-variable strategies were set.
TEST(MipEntryStrategies, LeastSquaresIgnoresTheComplementarityStrategy) {
    qxtest::ApiContext t;
    t.addVars(2);
    ASSERT_EQ(QX_add_rsds(t.qc, 2, nullptr), 0);
    const int rsds[] = {0, 1}, vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0}, constants[] = {-1.5, -2.0};
    ASSERT_EQ(QX_add_rsd_linear_struct(t.qc, 2, rsds, vars, coefs), 0);
    ASSERT_EQ(QX_add_rsd_constants_all(t.qc, constants), 0);
    ASSERT_EQ(QX_set_var_type(t.qc, 0, QX_VARTYPE_INTEGER), 0);
    ASSERT_EQ(QX_set_var_lobnd(t.qc, 0, 0.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(t.qc, 0, 3.0), 0);
    ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_intvar_strategy", 2), 0);
    t.qc->mip.numRelaxStrategies = 1;  // as a per-variable setting leaves it
    t.out.clear();
    EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
    const std::string out = t.take();
    EXPECT_NE(out.find("WARNING: Option mip_intvar_strategy=2 is not valid when solving a least-squares model.\n"
                       "         This option setting will be ignored.\n"),
              std::string::npos)
        << out;
    // Solved as a plain mixed-integer model: x0 at 1 or 2, 1/2 (0.25 + 0).
    double f = 0.0;
    EXPECT_EQ(QX_get_mip_incumbent_obj(t.qc, &f), 0);
    EXPECT_NEAR(f, 0.125, 1e-6) << out;
    EXPECT_EQ(t.qc->opt.mip_intvar_strategy, 0);
}

}  // namespace
