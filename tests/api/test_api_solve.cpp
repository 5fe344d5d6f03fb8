// QX_solve: its refusals with their codes and messages, the Hessian and
// gradient options it resolves, the pending changes it applies exactly once
// (also when a solve is refused and retried), the hand-over to the
// continuous or the mixed-integer solve, and what it records afterwards.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "api/api_internal.h"
#include "context/context_internal.h"
#include "context/test_seams.h"
#include "test_api_solve_util.h"

using qxtest::ApiContext;
using qxtest::expectConsistentPatterns;
using qxtest::ModelContext;
using qxtest::valueCallback;

namespace {

int setOption(QX_context* qc, const char* name, int value) { return QX_set_int_param_by_name(qc, name, value); }

// What the stand-in solve entries saw when they ran.
struct SolveSight {
    // The starting values differ from what a real hand-over reports, such as 0 for mip and
    // solveStatus, so a hook that never ran cannot satisfy the checks.
    int calls = 0;
    int mip = -1;
    int solving = 0;
    int solveStatus = -1;
    int presolveCompleted = -1;
    bool jsonEmptyObject = false;
    std::vector<double> boundMultipliers;
    double setBoundMultiplier = 0.0;  // written into lambda[m ..] when not 0
};
// Shared by all tests that use SolveContext. Its constructor resets it, so the findings belong to
// the context built last.
SolveSight sight;

// Runs where the actual solve would, while QX_solve is still in progress. It copies what is gone
// or changed once QX_solve returns, such as the solving flag and the JSON object.
void recordSolve(QX_context* qc, int mip) {
    ++sight.calls;
    sight.mip = mip;
    sight.solving = qc->solving;
    sight.solveStatus = qc->solveStatus;
    sight.presolveCompleted = qc->presolveCompleted;
    const cJSON* root = qc->api.jsonRoot;
    // Tests for null before the type, then for a missing first child, which is how cJSON
    // represents an empty object.
    sight.jsonEmptyObject = root != nullptr && cJSON_IsObject(root) && root->child == nullptr;
    const QxProblemData& p = qc->prob;
    // lambda holds the numCons constraint multipliers first and the numVars bound multipliers
    // after them. With one constraint and two variables this copies lambda[1] and lambda[2].
    sight.boundMultipliers.assign(p.lambda + p.numCons, p.lambda + p.numCons + p.numVars);
    // Done after the copy above, so `sight` keeps the incoming values while QX_solve gets the new
    // ones back. Zero means that lambda is left alone.
    if (sight.setBoundMultiplier != 0.0)
        for (int j = 0; j < p.numVars; ++j) p.lambda[p.numCons + j] = sight.setBoundMultiplier;
}

// A context whose solve entries report to `sight`.
class SolveContext : public ModelContext {
public:
    // The reset wipes setBoundMultiplier too, so a test must set it after building its context.
    SolveContext(int n, int m, int r = -1) : ModelContext(n, m, r) {
        sight = SolveSight{};
        quarix::installTestSeams(qc).standInHook = recordSolve;
    }
};

// One refused model: `build` adds the defect to a fresh context, and the code and the full message
// are what QX_solve must then give.
struct Refusal {
    const char* name;
    std::function<void(ModelContext&)> build;
    int code;
    std::string message;
};

}  // namespace

// Refusals of the validation: code, message, error state; every later call
// that tests the error state returns -515 silently.
TEST(SolveEntry, ValidationRefusalsAreFinal) {
    // The rows start from a context with no variables and one constraint, so each adds the
    // variables it needs. The first adds none, which is its defect.
    const std::vector<Refusal> cases = {
        {"no variable", [](ModelContext&) {}, QX_RC_ILLEGAL_CALL,
         "ERROR: Specify at least 1 variable before calling QX_solve.\n"},
        {"L2 norm on a quadratic constraint",
         [](ModelContext& t) {
             ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
             const int ic[] = {0}, iv[] = {1};
             const double k[] = {1.0};
             // The finite upper bound without a lower one meets the rule for L2 norm constraints,
             // so only the quadratic term is left to cause the refusal.
             ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 5.0), 0);
             ASSERT_EQ(QX_add_con_L2norm(t.qc, 0, 1, 1, ic, iv, k, nullptr), 0);
             ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 0, 0, 0, 1.0), 0);
         },
         QX_RC_BAD_CONSTRAINT,
         "ERROR: Constraint c[0] has L2 norm structure, but also has\n"
         "       quadratic structure or is involved in a callback. Only additional\n"
         "       linear structure is allowed in constraints with L2 norm structure.\n"},
        {"L2 norm in a callback, named",
         [](ModelContext& t) {
             ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
             const int ic[] = {0}, iv[] = {1};
             const double k[] = {1.0};
             ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 5.0), 0);
             // With a name set, the message must show it in place of the default c[0].
             ASSERT_EQ(QX_set_con_name(t.qc, 0, "cone"), 0);
             ASSERT_EQ(QX_add_con_L2norm(t.qc, 0, 1, 1, ic, iv, k, nullptr), 0);
             t.record(false, {0});
         },
         QX_RC_BAD_CONSTRAINT,
         "ERROR: Constraint cone has L2 norm structure, but also has\n"
         "       quadratic structure or is involved in a callback. Only additional\n"
         "       linear structure is allowed in constraints with L2 norm structure.\n"},
        {"L2 norm with a finite lower bound",
         [](ModelContext& t) {
             ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
             const int ic[] = {0}, iv[] = {1};
             const double k[] = {1.0};
             // The lower bound makes the constraint two-sided. That alone is refused, although the
             // upper bound is finite.
             ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, 0.0), 0);
             ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 5.0), 0);
             ASSERT_EQ(QX_add_con_L2norm(t.qc, 0, 1, 1, ic, iv, k, nullptr), 0);
         },
         QX_RC_BAD_CONSTRAINT,
         "ERROR: Currently L2 norm structure may only be added to one-sided\n"
         "       inequality constraints with a finite upper bound.\n"},
        {"residuals and constraints",
         [](ModelContext& t) {
             ASSERT_EQ(QX_add_vars(t.qc, 1, nullptr), 0);
             // The constraint that clashes with this residual comes from the context the loop
             // below creates.
             ASSERT_EQ(QX_add_rsds(t.qc, 1, nullptr), 0);
         },
         QX_RC_BAD_CONSTRAINT,
         "ERROR: Both residuals and constraints have been added to the model.\n"
         "       The current version of Quarix does not support this.\n"},
        {"gradopt 1 without a gradient callback",
         [](ModelContext& t) {
             ASSERT_EQ(QX_add_vars(t.qc, 1, nullptr), 0);
             QX_callback* cb = t.record(true, {0});
             // The record itself asks for user gradients but has no gradient callback, and
             // eval_fcga, which could stand in for it, is not set.
             ASSERT_EQ(QX_set_cb_gradopt(t.qc, cb, 1), 0);
         },
         QX_RC_BAD_PARAMINPUT,
         "ERROR: A callback was added with gradopt=1, but user routine gradCallback is undefined.\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ModelContext t(0, 1);
        c.build(t);
        // A failing ASSERT inside `build` returns from the lambda only. Without this test the loop
        // would go on with a half-built model.
        if (::testing::Test::HasFatalFailure()) return;
        // Drops whatever building the model printed, so the comparison below sees the output of
        // QX_solve alone.
        t.out.clear();
        EXPECT_EQ(QX_solve(t.qc), c.code);
        EXPECT_EQ(t.take(), c.message);
        EXPECT_EQ(t.qc->errorState, 1);
        EXPECT_EQ(t.qc->returnCode, c.code);
        // The error state left by the first call is enough for a refusal, and the empty output
        // shows that the validation message is not printed again.
        EXPECT_EQ(QX_solve(t.qc), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(t.take(), "");
        // Neither call got as far as the continuous solve.
        EXPECT_EQ(t.qc->drv.standInSolves, 0);
    }
}

TEST(SolveEntry, CallingOrderAndHandleAreChecked) {
    EXPECT_EQ(QX_solve(nullptr), QX_RC_BAD_QXPTR);
    // No function that adds variables was called here. That gives a different message from the
    // model above whose variable count is zero.
    ApiContext t;
    EXPECT_EQ(QX_solve(t.qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_var*() must be called before QX_solve().\n");
    EXPECT_EQ(t.qc->errorState, 1);
}

TEST(SolveEntry, LeastSquaresModelsTakeNoObjective) {
    // Two variables, no constraint and one residual, so the objective term is the only thing that
    // does not fit.
    ModelContext t(2, 0, 1);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 0, 1.0), 0);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_BAD_OBJECTIVE);
    EXPECT_EQ(t.take(),
              "ERROR: Both residuals and an objective function have been added to the model.\n"
              "       The current version of Quarix does not support this.\n");
    EXPECT_EQ(t.qc->errorState, 1);

    // The residual-Jacobian callback is the derivative routine of a
    // least-squares record.
    ModelContext u(2, 0, 1);
    QX_callback* cb = u.lsqRecord({0});
    // The missing routine is looked up by the kind of record: the message must name rsdJacCallback
    // and not gradCallback. It also shows that gradopt 4, like gradopt 1, needs a callback.
    ASSERT_EQ(QX_set_cb_gradopt(u.qc, cb, 4), 0);
    EXPECT_EQ(QX_solve(u.qc), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(u.take(), "ERROR: A callback was added with gradopt=4, but user routine rsdJacCallback is undefined.\n");
}

TEST(SolveEntry, OneSidedL2NormConstraintWithLinearTermsPasses) {
    SolveContext t(2, 1);
    const int ic[] = {0}, iv[] = {1};
    const double k[] = {1.0};
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 5.0), 0);
    ASSERT_EQ(QX_add_con_L2norm(t.qc, 0, 1, 1, ic, iv, k, nullptr), 0);
    // Linear terms are the one kind of extra structure allowed beside an L2 norm. This is the
    // accepted counterpart of the refusals above.
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 1.0), 0);
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(sight.calls, 1);
}

// A record with user gradients but only a value callback passes when the
// value callback also returns the gradients (eval_fcga).
TEST(SolveEntry, EvalFcgaSuppliesTheGradients) {
    SolveContext t(2, 1);
    QX_callback* cb = t.record(true, {0});
    // The same setting that ValidationRefusalsAreFinal expects to be refused; only eval_fcga in
    // the next line makes the difference.
    ASSERT_EQ(QX_set_cb_gradopt(t.qc, cb, 1), 0);
    ASSERT_EQ(setOption(t.qc, "eval_fcga", 1), 0);
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(cb->gradopt, 1);
    EXPECT_EQ(t.qc->model->userGradients, 1);
    // The gradients delivered with the values need room of their own, one array for the objective
    // and one for the Jacobian.
    EXPECT_NE(t.qc->api.evalFcgaObjGrad, nullptr);
    EXPECT_NE(t.qc->api.evalFcgaJac, nullptr);
}

// gradopt 0 of a record is resolved from the option and the callbacks the
// record has.
TEST(SolveEntry, GradientOptionOfEveryRecordIsResolved) {
    struct Case {
        int option;
        bool gradCallback;
        int recordGradopt;
        int fdKinds;
        int userGradients;
    };
    // Option 1 stays 1 with a gradient callback but falls back to 2, finite differences, without
    // one. Option 3 is kept even though a callback exists, and option 5 becomes 1 when there is
    // one. userGradients is 1 only where no finite differences remain, that is where fdKinds is 0.
    const Case cases[] = {{1, true, 1, 0, 1}, {1, false, 2, 1, 0}, {3, true, 3, 2, 0}, {5, true, 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.option << " " << c.gradCallback);
        SolveContext t(2, 1);
        QX_callback* cb = t.record(true, {0});
        // The pattern is given in all rows, and only the function pointer may be null, so the
        // cases differ in the callback and not in the structure.
        ASSERT_EQ(QX_set_cb_grad(t.qc, cb, QX_PATTERN_ALL, nullptr, QX_PATTERN_DENSE_ROWS, nullptr, nullptr,
                                 c.gradCallback ? valueCallback : nullptr),
                  0);
        ASSERT_EQ(setOption(t.qc, "gradopt", c.option), 0);
        ASSERT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(cb->gradopt, c.recordGradopt);
        EXPECT_EQ(t.qc->model->fdKinds, c.fdKinds);
        EXPECT_EQ(t.qc->model->userGradients, c.userGradients);
    }
    // Without any record the gradients are the structure's own.
    SolveContext t(1, 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->model->userGradients, 1);
}

// A constraint without structure is its constant: accepted inside its
// bounds (within min(feastol, feastolabs)), refused with -204 outside them;
// the refusal is not final.
TEST(SolveEntry, ConstantConstraints) {
    {
        SolveContext t(1, 2);
        // Both constraints have the value 0. The first lies inside [-1, 1]; the second misses its
        // lower bound by 1e-7 and passes only because of the tolerance.
        const double lo[] = {-1.0, 1e-7}, up[] = {1.0, 2.0};
        ASSERT_EQ(QX_set_con_lobnds_all(t.qc, lo), 0);
        ASSERT_EQ(QX_set_con_upbnds_all(t.qc, up), 0);
        EXPECT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(t.take(), "WARNING: 2 constraints are constant or undefined and will be ignored.\n");
        EXPECT_EQ(t.qc->prob.cTypes[0], 1);
    }
    {
        SolveContext t(1, 1);
        // Without terms and without a constant the value is 0, which is below the lower bound of 1
        // by far more than the tolerance.
        ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, 1.0), 0);
        ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 2.0), 0);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_INFEAS_CON_BOUNDS);
        EXPECT_EQ(t.take(),
                  "ERROR: Constraint c[0] is constant and\n"
                  "       violates the constraint lower bound =     1.00000000000000e+00\n");
        // Unlike the validation refusals, this one leaves the error state clear, so the model can
        // be corrected and solved again.
        EXPECT_EQ(t.qc->errorState, 0);
        EXPECT_EQ(t.qc->solveStatus, 5);
        EXPECT_EQ(sight.calls, 0);
        // Moves the value from 0 to 1.5, inside [1, 2], so the retry gets through and is the first
        // to reach the hook.
        ASSERT_EQ(QX_add_con_constant(t.qc, 0, 1.5), 0);
        EXPECT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(t.take(), "WARNING: 1 constraint is constant or undefined and will be ignored.\n");
        EXPECT_EQ(sight.calls, 1);
    }
    {
        SolveContext t(1, 1);
        ASSERT_EQ(QX_set_con_name(t.qc, 0, "row"), 0);
        // The other side: the value 0 lies above an upper bound of -1, and the message uses the
        // name of the constraint.
        ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, -1.0), 0);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_INFEAS_CON_BOUNDS);
        EXPECT_EQ(t.take(),
                  "ERROR: Constraint row is constant and\n"
                  "       violates the constraint upper bound =    -1.00000000000000e+00\n");
    }
}

// The issue of a refused re-solve: the pending constants and deletions are
// applied once, and the counts of the refused preparation hold for the
// retry.
TEST(SolveEntry, RefusedReSolveAppliesPendingChangesOnce) {
    SolveContext t(2, 2);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 1, 1.0), 0);
    // Harmless for the first solve, because constraint 1 still has a linear term and is not
    // treated as a constant.
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 0, 1.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);

    ASSERT_EQ(QX_add_obj_constant(t.qc, 2.0), 0);
    ASSERT_EQ(QX_add_con_constant(t.qc, 0, 3.0), 0);
    // Takes the only term from constraint 1. Its value becomes the constant 0, which violates the
    // lower bound of 1, so the next solve is refused after the pending changes have gone in.
    ASSERT_EQ(QX_del_con_linear_term(t.qc, 1, 1), 0);
    ASSERT_EQ(QX_del_obj_linear_term(t.qc, 0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 1, 4.0), 0);
    t.out.clear();
    EXPECT_EQ(QX_solve(t.qc), QX_RC_INFEAS_CON_BOUNDS) << "constraint 1 lost its only term";
    EXPECT_EQ(t.qc->errorState, 0);
    const QX_model* m = t.qc->model;
    EXPECT_EQ(*m->objConstant, 2.0);
    EXPECT_EQ(t.qc->api.cConstants[0], 3.0);
    // Two constraint terms less the deleted one leave 1. The objective had one term, lost it and
    // gained another, which gives 1 again.
    EXPECT_EQ(m->linStruct->conNnz, 1);
    EXPECT_EQ(m->linStruct->objNnz, 1);

    // Now the constant 0 is within the bounds. Nothing else changes, so any difference after the
    // retry would come from applying the pending changes again: an objective constant of 4 or a
    // constraint constant of 6.
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 1, -1.0), 0);
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(*m->objConstant, 2.0) << "not applied twice";
    EXPECT_EQ(t.qc->api.cConstants[0], 3.0);
    EXPECT_EQ(m->linStruct->conNnz, 1);
    EXPECT_EQ(m->linStruct->objNnz, 1);
    EXPECT_EQ(t.qc->prob.objGradValues[1], 4.0);
    // Variable 0 lost its objective term, so its gradient value must be 0 and not the old 1.0.
    EXPECT_EQ(t.qc->prob.objGradValues[0], 0.0);
    EXPECT_EQ(t.qc->prob.jacNnz, 1);
    EXPECT_EQ(m->jacEntryCountAtSolve, m->jacEntryCount);
    expectConsistentPatterns(t.qc);
}

// A first solve refused after its patterns were built: the retry refreshes
// them instead of building on the reordered lists, and structure that only
// a first solve takes in is refused from then on.
TEST(SolveEntry, RefusedFirstSolveBuildsThePatternsOnce) {
    SolveContext t(3, 2);
    // Constraint 0 gets its Jacobian entries from three sources. The product of variables 0 and 1
    // gives two, the linear term on variable 1 falls on one of these, and the callback adds
    // variable 2. Hence quadJacCount is 2 and the merged jacNnz is 3.
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 0, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 2.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 2, 2, 1.0), 0);
    QX_callback* cb = t.record(false, {0});
    const int jc[] = {0};
    const int jv[] = {2};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 0, nullptr, 1, jc, jv, valueCallback), 0);
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 1, 1.0), 0);  // constant 0: refused
    ASSERT_EQ(QX_solve(t.qc), QX_RC_INFEAS_CON_BOUNDS);
    const int64_t quadJac = t.qc->model->quadStruct->quadJacCount;
    const int64_t jacNnz = t.qc->prob.jacNnz;
    const int64_t terms = t.qc->model->quadStruct->termCount;
    EXPECT_EQ(quadJac, 2);
    EXPECT_EQ(jacNnz, 3);
    // The solve was refused, yet the patterns exist by now, so new quadratic structure is turned
    // away just as after a completed solve.
    EXPECT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 0, 1.0), QX_RC_ILLEGAL_CALL);
    t.qc->errorState = 0;  // the refusal above is not what this test is about

    ASSERT_EQ(QX_set_con_lobnd(t.qc, 1, -1.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    // The three counts must equal those taken after the refusal; building a second time could add
    // entries or merge terms again.
    EXPECT_EQ(t.qc->model->quadStruct->quadJacCount, quadJac);
    EXPECT_EQ(t.qc->model->quadStruct->termCount, terms);
    EXPECT_EQ(t.qc->prob.jacNnz, jacNnz);
    expectConsistentPatterns(t.qc);
    // Compares values as well as counts, at a point for the three variables and with multipliers
    // for the two constraints. Entries mapped to the wrong place would show up here.
    qxtest::expectMergedMatchesDense(t.qc, {1.0, -2.0, 0.5}, {1.0, 1.0});
}

TEST(SolveEntry, CrossedBoundsAreNotFinal) {
    SolveContext t(2, 0);
    // The lower bound of 3 exceeds the upper bound of 2. Raising the upper bound to 4 later gives
    // a valid range, and the error state must not stand in the way.
    ASSERT_EQ(QX_set_var_lobnd(t.qc, 1, 3.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(t.qc, 1, 2.0), 0);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_INFEAS_VAR_BOUNDS);
    EXPECT_EQ(t.take(),
              "ERROR: Infeasible variable bound specified.\n"
              "       Variable: x[1]\n"
              "       upper bound =     2.00000000000000e+00 is less than\n"
              "       lower bound =     3.00000000000000e+00\n");
    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(t.qc->returnCode, QX_RC_INFEAS_VAR_BOUNDS);
    ASSERT_EQ(QX_set_var_upbnd(t.qc, 1, 4.0), 0);
    EXPECT_EQ(QX_solve(t.qc), 0);
    // Only the corrected model reached the solve.
    EXPECT_EQ(sight.calls, 1);
}

// The Hessian option of a solve: range, Gauss-Newton for least squares,
// quasi-Newton when a record has no Hessian callback, exact otherwise.
TEST(SolveEntry, HessianOptionIsResolvedForTheModel) {
    const std::string illegal7 =
        "WARNING:  Detected an illegal value for a user option.\n"
        "          Changing 'hessopt' from 7 to auto.\n";
    // An rsds of -1 stands for a model without residuals. Such a row gets one constraint instead,
    // since the two cannot be mixed.
    struct Case {
        const char* name;
        int n, rsds, hessopt;
        bool record;
        int inUse;
        std::string message;
    };
    const std::string toExact = "WARNING: Hessian option is hessopt=QX_HESSOPT_EXACT, but not all Hessian\n";
    // The pairs with 1000 and 1001 variables mark the limit: up to 1000 the fallback is BFGS,
    // above it L-BFGS. A model with residuals turns auto and exact into Gauss-Newton without a
    // message, but keeps an explicit BFGS.
    const std::vector<Case> cases = {
        {"Gauss-Newton without residuals", 2, -1, 7, false, QX_HESSOPT_EXACT, illegal7},
        {"auto with residuals", 2, 1, 0, false, QX_HESSOPT_GAUSS_NEWTON, ""},
        {"exact with residuals", 2, 1, 1, false, QX_HESSOPT_GAUSS_NEWTON, ""},
        {"BFGS with residuals", 2, 1, 2, false, QX_HESSOPT_BFGS, ""},
        {"auto without Hessian callback", 1000, -1, 0, true, QX_HESSOPT_BFGS, ""},
        {"auto, large, without Hessian callback", 1001, -1, 0, true, QX_HESSOPT_LBFGS, ""},
        {"exact without Hessian callback", 1000, -1, 1, true, QX_HESSOPT_BFGS,
         toExact + "         callbacks have been set.  Switching to hessopt=QX_HESSOPT_BFGS.\n"},
        {"exact, large, without Hessian callback", 1001, -1, 1, true, QX_HESSOPT_LBFGS,
         toExact + "         callbacks have been set.  Switching to hessopt=QX_HESSOPT_LBFGS.\n"},
        {"SR1 stays", 2, -1, 3, true, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolveContext t(c.n, c.rsds >= 0 ? 0 : 1, c.rsds);
        if (c.record) t.record(true, {});
        ASSERT_EQ(setOption(t.qc, "hessopt", c.hessopt), 0);
        t.out.clear();
        EXPECT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(t.qc->inUse.hessopt, c.inUse);
        // Other warnings (a constant constraint) may follow.
        EXPECT_EQ(t.take().substr(0, c.message.size()), c.message);
    }
    SolveContext t(2, 0);
    // Written straight into the field, because only this way can an out-of-range value reach the
    // check inside QX_solve. It is changed to auto, which becomes exact for a model with neither
    // residuals nor callbacks.
    t.qc->opt.hessopt = 9;  // what the setters would refuse
    EXPECT_EQ(QX_solve(t.qc), 0);
    const std::string illegal9 =
        "WARNING:  Detected an illegal value for a user option.\n"
        "          Changing 'hessopt' from 9 to auto.\n";
    EXPECT_EQ(t.take().substr(0, illegal9.size()), illegal9);
    EXPECT_EQ(t.qc->inUse.hessopt, QX_HESSOPT_EXACT);
}

TEST(SolveEntry, LeastSquaresRecordGetsADenseResidualJacobian) {
    SolveContext t(3, 0, 2);
    // The record lists the residuals in reverse, so its own order differs from that of the model.
    QX_callback* cb = t.lsqRecord({1, 0});
    ASSERT_EQ(QX_solve(t.qc), 0);
    // Dense means every listed residual with every variable: 2 times 3 gives 6 entries.
    EXPECT_EQ(cb->nnzRsdJ, 6);
    EXPECT_EQ(t.qc->prob.rsdJacNnz, 6);
    // The record's first entry is residual 1 with variable 0. In the row-wise Jacobian of the
    // model, with 3 entries per residual, that is position 1 * 3 + 0 = 3.
    EXPECT_EQ(cb->rsdJacPos[0], 3) << "residual 1, variable 0";
    EXPECT_EQ(cb->gradopt, 2) << "no residual-Jacobian callback: finite differences";
    EXPECT_NE(t.qc->prob.fdRsdValues, nullptr);
}

// Finite bounds of bndrange magnitude or more count as infinite.
TEST(SolveEntry, WarnsAboutBoundsTakenAsInfinite) {
    SolveContext t(2, 2);
    ASSERT_EQ(QX_set_var_upbnd(t.qc, 0, 1e20), 0);
    // The linear terms keep both constraints from counting as constant, which would add a further
    // warning to the expected text.
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 1, 1.0), 0);
    // One large lower and one large upper bound, so the count of 2 covers both sides. The single
    // variable bound exercises the singular wording.
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, -1e21), 0);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 1, 1e20), 0);
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.take(),
              "WARNING: 1 finite variable bound is >= bndrange in magnitude.\n"
              "         This bound will be treated as infinite in Quarix.\n"
              "         To impose as a finite bound, increase bndrange user option.\n"
              "WARNING: 2 finite constraint bounds are >= bndrange in magnitude.\n"
              "         These bounds will be treated as infinite in Quarix.\n"
              "         To impose as finite bounds, increase bndrange user option.\n");
    EXPECT_EQ(t.qc->prob.varBndType[0], 0) << "the bounds stay, their class says infinite";
    EXPECT_EQ(t.qc->prob.xUpBnds[0], 1e20);
}

// The hand-over: the solve's code is QX_solve's; the per-solve words are
// reset before it; the bound multipliers go in and come back out.
TEST(SolveEntry, HandsTheContextToTheContinuousSolve) {
    SolveContext t(2, 1);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 4.0), 0);
    const double duals[] = {0.25, -0.5};
    ASSERT_EQ(QX_set_var_dual_init_values_all(t.qc, duals), 0);
    // Leftovers planted by hand, here and in the timer below. The hook must find presolveCompleted
    // at 0, and the timer must read 0 after the call.
    t.qc->presolveCompleted = 1;
    t.qc->timers->wallTotal[quarix::QX_WALL_EVAL_FC] = 3.0f;
    // A code other than 0, so that passing it on unchanged can be told apart from a plain success.
    t.qc->drv.standInResult = QX_RC_TIME_LIMIT_FEAS;
    // The hook writes 9.0 into the bound part of lambda, and the check on varDualInitVals below
    // shows that QX_solve copies it back.
    sight.setBoundMultiplier = 9.0;
    ASSERT_EQ(setOption(t.qc, "out_jsoninfo", 1), 0);

    EXPECT_EQ(QX_solve(t.qc), QX_RC_TIME_LIMIT_FEAS);
    EXPECT_EQ(sight.calls, 1);
    EXPECT_EQ(sight.mip, 0);
    EXPECT_EQ(sight.solving, 1);
    EXPECT_EQ(sight.solveStatus, 0);
    EXPECT_EQ(sight.presolveCompleted, 0);
    EXPECT_TRUE(sight.jsonEmptyObject);
    EXPECT_EQ(sight.boundMultipliers, (std::vector<double>{0.25, -0.5}));
    EXPECT_EQ(t.qc->api.jsonRoot, nullptr) << "the object does not outlive the call";
    EXPECT_EQ(t.qc->timers->wallTotal[quarix::QX_WALL_EVAL_FC], 0.0f);
    EXPECT_EQ(t.qc->api.varDualInitVals[0], 9.0);
    // The model counts as solved from now on. The sizes recorded next to it describe this solve:
    // two variables, one constraint and one Jacobian entry.
    EXPECT_EQ(t.qc->api.modelState, -1);
    EXPECT_EQ(t.qc->api.numVarsLastSolve, 2);
    EXPECT_EQ(t.qc->api.numConsLastSolve, 1);
    EXPECT_EQ(t.qc->api.nnzJLastSolve, 1);
    EXPECT_EQ(t.qc->restartMode, 1);
    EXPECT_EQ(t.qc->prob.conBndType[0], 2);
    EXPECT_EQ(t.qc->prob.numLinearCons, 1);
    EXPECT_NE(t.qc->prob.varStatusFlags, nullptr);
    // Variable 1 was never given an upper bound, so the saved original bound is the infinite
    // default.
    EXPECT_EQ(t.qc->prob.origXUpBnds[1], DBL_MAX);

    // A second solve of an unchanged model keeps the multipliers it left.
    sight.setBoundMultiplier = 0.0;
    EXPECT_EQ(QX_solve(t.qc), QX_RC_TIME_LIMIT_FEAS);
    EXPECT_EQ(sight.boundMultipliers, (std::vector<double>{9.0, 9.0}));
}

// An integer or binary variable makes the solve mixed-integer, except in a
// relaxation context.
TEST(SolveEntry, IntegerVariablesSelectTheMixedIntegerSolve) {
    {
        SolveContext t(3, 0);
        ASSERT_EQ(QX_set_var_type(t.qc, 1, QX_VARTYPE_BINARY), 0);
        ASSERT_EQ(QX_set_var_lobnd(t.qc, 1, 0.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(t.qc, 1, 1.0), 0);
        // mip_multistart is left alone here, so the check of ms_enable at the end of this block
        // shows the effect of the method by itself.
        ASSERT_EQ(setOption(t.qc, "mip_method", 3), 0);
        t.qc->drv.standInResult = QX_RC_MIP_EXH_FEAS;
        EXPECT_EQ(QX_solve(t.qc), QX_RC_MIP_EXH_FEAS);
        EXPECT_EQ(t.qc->drv.standInMipSolves, 1);
        EXPECT_EQ(t.qc->drv.standInSolves, 0);
        EXPECT_EQ(sight.mip, 1);
        EXPECT_EQ(t.qc->api.isMipModel, 1);
        EXPECT_EQ(t.qc->isMip, 1);
        EXPECT_EQ(t.qc->mip.mipAbsGap, DBL_MAX);
        EXPECT_EQ(t.qc->mip.mipRelGap, DBL_MAX);
        EXPECT_NE(t.qc->mip.mipIncumbentX, nullptr);
        EXPECT_EQ(t.qc->opt.ms_enable, 0) << "mip_method 3 alone asks for no multistart";
    }
    {
        // mip_multistart 1 becomes ms_enable for the methods that run
        // through the continuous solve only.
        struct Case {
            int method;
            int relaxable;
            int multistart;
            int msEnable;
        };
        // ms_enable follows mip_multistart for method 3 in the rows with mip_relaxable 1, and for
        // method 0 with mip_relaxable 0. Method 0 with relaxable 1, and methods 1 and 2, keep it
        // at 0 even when multistart is requested.
        const Case cases[] = {{3, 1, 1, 1}, {3, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 1, 1, 0}, {1, 1, 1, 0},
                              {2, 1, 1, 0}};
        for (const Case& c : cases) {
            // Packs the three settings into one number for the failure output: method 3, relaxable
            // 1, multistart 0 reads 310.
            SCOPED_TRACE(c.method * 100 + c.relaxable * 10 + c.multistart);
            SolveContext t(3, 0);
            ASSERT_EQ(QX_set_var_type(t.qc, 1, QX_VARTYPE_BINARY), 0);
            ASSERT_EQ(setOption(t.qc, "mip_method", c.method), 0);
            ASSERT_EQ(setOption(t.qc, "mip_relaxable", c.relaxable), 0);
            ASSERT_EQ(setOption(t.qc, "mip_multistart", c.multistart), 0);
            t.qc->drv.standInResult = QX_RC_MIP_EXH_FEAS;
            EXPECT_EQ(QX_solve(t.qc), QX_RC_MIP_EXH_FEAS);
            EXPECT_EQ(t.qc->opt.ms_enable, c.msEnable);
        }
    }
    {
        SolveContext t(3, 0);
        ASSERT_EQ(QX_set_var_type(t.qc, 0, QX_VARTYPE_INTEGER), 0);
        ASSERT_EQ(QX_set_var_lobnd(t.qc, 0, 0.5), 0);
        // Makes this a relaxation context. The integer type is then ignored: the continuous entry
        // is used and the bound of 0.5 stays as it is.
        t.qc->restartMode = 2;
        EXPECT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(t.qc->drv.standInSolves, 1);
        EXPECT_EQ(t.qc->drv.standInMipSolves, 0);
        EXPECT_EQ(t.qc->api.isMipModel, 0);
        EXPECT_EQ(t.qc->prob.xLoBnds[0], 0.5) << "integer bounds are rounded for mixed-integer solves only";
    }
    {
        SolveContext t(1, 0);
        ASSERT_EQ(QX_set_var_type(t.qc, 0, QX_VARTYPE_INTEGER), 0);
        // The same bound in an ordinary context. No integer lies between 0.5 and 1, so the lower
        // bound can move up to 1.0 without losing a solution.
        ASSERT_EQ(QX_set_var_lobnd(t.qc, 0, 0.5), 0);
        EXPECT_EQ(QX_solve(t.qc), 0);
        const std::string tightened =
            "WARNING: Variable x[0] lower bound is not an integer.\n"
            "         Tightening from   5.0000000000000000e-01 to   1.0000000000000000e+00\n";
        EXPECT_EQ(t.take().substr(0, tightened.size()), tightened) << "the mixed-integer entry's report follows";
        EXPECT_EQ(t.qc->prob.xLoBnds[0], 1.0);
    }
}

// The sub-solves of the drivers were prepared by their parent.
TEST(SolveEntry, DriverChildrenSkipThePreparation) {
    SolveContext t(2, 1);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 1.0), 0);
    // Marks the context as a driver's child. The linear term added above would give one Jacobian
    // entry if the preparation ran, so the count of 0 shows that it was skipped.
    t.qc->creatorKind = 2;
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.jacNnz, 0) << "no pattern of its own";
    EXPECT_EQ(sight.calls, 1);
    // Skipping the preparation does not skip the records: the context still counts as solved.
    EXPECT_EQ(t.qc->api.modelState, -1);
}

// Out of memory anywhere in the preparation ends the call with -503 and
// never leaves a state that a later call could trip over.
TEST(SolveEntry, OutOfMemoryInThePreparation) {
    bool solved = false;
    // Fails a later allocation in each round until a solve gets through untouched. The limit of
    // 400 only keeps the loop finite, and the check after it demands that a success was reached.
    for (long fail = 1; fail < 400 && !solved; ++fail) {
        SCOPED_TRACE(fail);
        ModelContext t(3, 2);
        // Linear, quadratic and callback structure, the last with a Hessian pattern, so that the
        // preparation has several kinds of lists to build and allocate.
        ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 2.0), 0);
        ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 1, 0, 2, 1.0), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 1, 1, 1.0), 0);
        QX_callback* cb = t.record(true, {0, 1});
        const int h1[] = {0}, h2[] = {2};
        ASSERT_EQ(QX_set_cb_hess(t.qc, cb, 1, h1, h2, valueCallback), 0);
        // Armed only after the model is complete, and disarmed right after the solve, so the
        // failures fall inside QX_solve and not in the setup or the retry.
        quarix::setAllocFailureCountdown(fail);
        const int rc = QX_solve(t.qc);
        quarix::setAllocFailureCountdown(0);
        if (rc == 0) {
            solved = true;
            expectConsistentPatterns(t.qc);
            continue;
        }
        ASSERT_EQ(rc, QX_RC_OUT_OF_MEMORY);
        EXPECT_EQ(t.qc->returnCode, QX_RC_OUT_OF_MEMORY);
        // A second solve either refuses a half-built model or completes.
        const int again = QX_solve(t.qc);
        EXPECT_TRUE(again == 0 || again == QX_RC_ILLEGAL_CALL) << again;
        // If the retry completes, its patterns must be as consistent as those of a solve that
        // never ran out of memory.
        if (again == 0) expectConsistentPatterns(t.qc);
    }
    EXPECT_TRUE(solved);
}
