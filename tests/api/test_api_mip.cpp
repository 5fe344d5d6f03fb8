// Mixed-integer variable settings: initial point, branching priorities and
// strategies of integer and binary variables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

// Variables 0 continuous, 1 integer, 2 binary, 3..5 integer.
void addMixedVars(ApiContext& t) {
    // The tests rely on six variables, so that index 6 is the first one out of range.
    t.addVars(6);
    const int types[] = {0, 1, 2, 1, 1, 1};
    ASSERT_EQ(QX_set_var_types_all(t.qc, types), 0);
    // Dropped so that the tests can compare the output of their own calls exactly.
    t.out.clear();
}

TEST(ApiMipSettings, InitialPoint) {
    ApiContext t;
    addMixedVars(t);
    // The array does not exist until the first setter call; a null pointer means that no start
    // value was ever given.
    EXPECT_EQ(t.qc->api.mipXInitVals, nullptr);
    // An infinite value is skipped with a warning and the call still returns 0, so one unusable
    // entry does not stop the building of a model.
    EXPECT_EQ(QX_set_mip_var_primal_init_value(t.qc, 2, INFINITY), 0);
    EXPECT_EQ(t.take(),
              "WARNING: Initial primal value x[2] is undefined.\n"
              "         Skip initializing this variable.\n");
    ASSERT_NE(t.qc->api.mipXInitVals, nullptr) << "created by the first call all the same";
    for (int j = 0; j < 6; ++j) EXPECT_EQ(t.qc->api.mipXInitVals[j], 0.0);
    // The NaN is skipped on its own: the other entries are stored and variable 5 keeps the 0 it
    // got when the array was created.
    const double x[] = {0.5, 1.0, 1.0, 2.0, 3.0, std::nan("")};
    EXPECT_EQ(QX_set_mip_var_primal_init_values_all(t.qc, x), 0);
    EXPECT_EQ(t.qc->api.mipXInitVals[0], 0.5);
    EXPECT_EQ(t.qc->api.mipXInitVals[4], 3.0);
    EXPECT_EQ(t.qc->api.mipXInitVals[5], 0.0);
    EXPECT_NE(t.take().find("x[5] is undefined."), std::string::npos);
    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(t.qc->noInitialPoint, 1) << "the continuous start point is another matter";
}

// Follows xPriorities together with numPriorities, which counts the stores of a positive priority
// and is not lowered when one is cleared. The four counted are 4 on variable 1, 3 on variable 5,
// and 1 and then 2 on variable 2. It is therefore no count of the variables that have a priority.
TEST(ApiMipSettings, Priorities) {
    ApiContext t;
    addMixedVars(t);
    EXPECT_EQ(QX_set_mip_branching_priority(t.qc, 1, 4), 0);
    EXPECT_EQ(t.qc->api.xPriorities[1], 4);
    EXPECT_EQ(t.qc->api.numPriorities, 1);
    EXPECT_EQ(QX_set_mip_branching_priority(t.qc, 0, 9), 0) << "continuous: stores 0";
    EXPECT_EQ(t.qc->api.xPriorities[0], 0);
    EXPECT_EQ(QX_set_mip_branching_priority(t.qc, 1, 0), 0) << "0 clears";
    EXPECT_EQ(t.qc->api.xPriorities[1], 0);
    // The count stays at 1: neither the store to the continuous variable nor the clearing changed
    // it.
    EXPECT_EQ(t.qc->api.numPriorities, 1);
    const int idx[] = {5};
    const int pr[] = {3};
    EXPECT_EQ(QX_set_mip_branching_priorities(t.qc, 1, idx, pr), 0);
    EXPECT_EQ(t.qc->api.xPriorities[5], 3);
    EXPECT_EQ(QX_set_mip_branching_priority(t.qc, 2, 1), 0) << "binary";
    EXPECT_EQ(QX_set_mip_branching_priority(t.qc, 2, 2), 0) << "stores are counted, not variables";
    EXPECT_EQ(t.qc->api.xPriorities[2], 2);
    EXPECT_EQ(t.qc->api.numPriorities, 4);
    // A negative priority is not an error; it is stored as 0, and nothing is printed.
    EXPECT_EQ(QX_set_mip_branching_priority(t.qc, 3, -2), 0);
    EXPECT_EQ(t.qc->api.xPriorities[3], 0);
    EXPECT_EQ(t.take(), "");
}

TEST(ApiMipSettings, Strategies) {
    ApiContext t;
    addMixedVars(t);
    EXPECT_EQ(QX_set_mip_intvar_strategy(t.qc, 3, 7), 0);
    ASSERT_NE(t.qc->api.xStrategies, nullptr);
    // The first call creates the whole array filled with -1, the value of a variable with no
    // strategy. Zero could not serve for that, since it is passed as a strategy below.
    for (int j : {0, 1, 2, 4, 5}) EXPECT_EQ(t.qc->api.xStrategies[j], -1) << j;
    EXPECT_EQ(t.qc->api.xStrategies[3], 7);
    // Strategy 7 is stored as given but raises neither of the two counters.
    EXPECT_EQ(t.qc->api.numRelaxStrategies, 0);
    EXPECT_EQ(t.qc->api.numMpecStrategies, 0);

    // A continuous variable is passed over with a warning, while a priority for one is silently
    // stored as 0. The warning carries the name of the list form, which the single form goes
    // through.
    EXPECT_EQ(QX_set_mip_intvar_strategy(t.qc, 0, 1), 0);
    EXPECT_EQ(t.take(),
              "WARNING: Variable index 0 passed to QX_set_mip_intvar_strategies() does not\n"
              "         correspond to an integer variable, ignoring.\n");
    EXPECT_EQ(t.qc->api.xStrategies[0], -1);
    EXPECT_EQ(t.qc->errorState, 0);

    // Strategies 1 and 2 occur twice each, on variables 1 and 4 and on variables 2 and 3, which
    // gives the two counts of 2 below.
    const int s[] = {0, 1, 2, 2, 1, 0};
    EXPECT_EQ(QX_set_mip_intvar_strategies_all(t.qc, s), 0);
    EXPECT_EQ(t.qc->api.xStrategies[2], 2);
    EXPECT_EQ(t.qc->api.numRelaxStrategies, 2);
    EXPECT_EQ(t.qc->api.numMpecStrategies, 2);
}

// A type change after a setting does not revise it; new variables get the
// defaults of each existing array.
TEST(ApiMipSettings, ArraysGrowWithNewVariables) {
    ApiContext t;
    addMixedVars(t);
    // These three calls create the three arrays before the model grows, since growth can only be
    // seen in arrays that exist.
    ASSERT_EQ(QX_set_mip_branching_priority(t.qc, 1, 5), 0);
    ASSERT_EQ(QX_set_mip_intvar_strategy(t.qc, 1, 1), 0);
    ASSERT_EQ(QX_set_mip_var_primal_init_value(t.qc, 1, 2.0), 0);
    ASSERT_EQ(QX_set_var_type(t.qc, 1, QX_VARTYPE_CONTINUOUS), 0);
    // The priority survives although variable 1 is now continuous: the type is looked at when a
    // priority is set, not afterwards.
    EXPECT_EQ(t.qc->api.xPriorities[1], 5);
    int idx[2];
    ASSERT_EQ(QX_add_vars(t.qc, 2, idx), 0);
    // Each array extends with its own default: 0 for start values and priorities, -1 for
    // strategies.
    EXPECT_EQ(t.qc->api.mipXInitVals[idx[1]], 0.0);
    EXPECT_EQ(t.qc->api.xPriorities[idx[1]], 0);
    EXPECT_EQ(t.qc->api.xStrategies[idx[0]], -1);
    EXPECT_EQ(t.qc->api.xStrategies[1], 1);
    // The type has to be set first, because a priority given to a continuous variable would be
    // stored as 0.
    ASSERT_EQ(QX_set_var_type(t.qc, idx[1], QX_VARTYPE_INTEGER), 0);
    EXPECT_EQ(QX_set_mip_branching_priority(t.qc, idx[1], 2), 0);
    EXPECT_EQ(t.qc->api.xPriorities[idx[1]], 2);
}

// Checks that a faulty argument is an error here, unlike an undefined value or a variable of the
// wrong type, which are merely skipped. Each row runs on a new context because the refusal sets
// the error state.
TEST(ApiMipSettings, Failures) {
    struct Row {
        const char* what;
        int rc;
        const char* message;
        // A plain function pointer is enough since the lambdas capture nothing; a row that needs
        // data has to define it inside its lambda.
        int (*call)(QX_context*);
    };
    const Row rows[] = {
        {"index out of range", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 6 outside of range.\n"
         "       The index should be less than 6 and non-negative.\n",
         [](QX_context* q) { return QX_set_mip_branching_priority(q, 6, 1); }},
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of variables passed to QX_set_mip_intvar_strategies() must be non-negative.\n",
         [](QX_context* q) { return QX_set_mip_intvar_strategies(q, -1, nullptr, nullptr); }},
        {"null index", QX_RC_NULL_POINTER,
         "ERROR: Parameter indexVars passed to QX_set_mip_var_primal_init_values() is NULL.\n",
         [](QX_context* q) {
             // A valid value array leaves the null index list as the only fault.
             const double v[] = {1.0};
             return QX_set_mip_var_primal_init_values(q, 1, nullptr, v);
         }},
        {"null start values", QX_RC_NULL_POINTER,
         "ERROR: Parameter xInitVals passed to QX_set_mip_var_primal_init_values() is NULL.\n",
         [](QX_context* q) { return QX_set_mip_var_primal_init_values_all(q, nullptr); }},
        {"null priorities", QX_RC_NULL_POINTER,
         "ERROR: Parameter xPriorities passed to QX_set_mip_branching_priorities() is NULL.\n",
         [](QX_context* q) { return QX_set_mip_branching_priorities_all(q, nullptr); }},
        {"null strategies", QX_RC_NULL_POINTER,
         "ERROR: Parameter xStrategies passed to QX_set_mip_intvar_strategies() is NULL.\n",
         [](QX_context* q) { return QX_set_mip_intvar_strategies_all(q, nullptr); }},
    };
    for (const Row& r : rows) {
        ApiContext t;
        addMixedVars(t);
        EXPECT_EQ(r.call(t.qc), r.rc) << r.what;
        // The whole output is compared, so an additional message would fail the row as well.
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
    }
    ApiContext before;
    // Without variables the call is out of order, and this is reported ahead of the index 0 that
    // does not exist.
    EXPECT_EQ(QX_set_mip_intvar_strategy(before.qc, 0, 1), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(before.take(), "ERROR: QX_add_var*() must be called before QX_set_mip_intvar_strategies().\n");

    // Allowed after a solve as well.
    ApiContext solved;
    addMixedVars(solved);
    // Puts the context in the after-solve state by hand. Priorities do not alter the structure of
    // the model, and the setter accepts them there.
    solved.qc->api.modelState = -1;
    EXPECT_EQ(QX_set_mip_branching_priority(solved.qc, 1, 2), 0);
}

}  // namespace

namespace {

// Until the mixed-integer search exists, a model with integer variables is
// refused with an error, never reported as solved; its continuous relaxation
// still solves.
TEST(ApiMipSolve, IntegerModelsAreRefusedUntilTheSearchExists) {
    for (const int type : {QX_VARTYPE_INTEGER, QX_VARTYPE_BINARY}) {
        SCOPED_TRACE(type);
        ApiContext t;
        t.addVars(2);
        // With objective -x0 - x1 both variables go to their upper bounds, 1 and 3, so the minimum
        // is -4. Those values are integral, so the refusal is not due to a model without an
        // integer solution.
        const double lo[] = {0.0, 0.0}, up[] = {1.0, 3.0};
        ASSERT_EQ(QX_set_var_lobnds_all(t.qc, lo), 0);
        ASSERT_EQ(QX_set_var_upbnds_all(t.qc, up), 0);
        ASSERT_EQ(QX_add_obj_linear_term(t.qc, 0, -1.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(t.qc, 1, -1.0), 0);
        // One integer or binary variable among the two is enough for the solve to be refused.
        ASSERT_EQ(QX_set_var_type(t.qc, 0, type), 0);
        t.out.clear();
        EXPECT_EQ(QX_solve(t.qc), QX_RC_INTERNAL_ERROR);
        EXPECT_NE(t.take().find("ERROR: The root task of the tree search is not available in this build of Quarix.\n"),
                  std::string::npos);

        // The same bounds and objective with both variables left continuous: the type set above is
        // the only difference between the refused and the solved model.
        ApiContext r;
        r.addVars(2);
        ASSERT_EQ(QX_set_var_lobnds_all(r.qc, lo), 0);
        ASSERT_EQ(QX_set_var_upbnds_all(r.qc, up), 0);
        ASSERT_EQ(QX_add_obj_linear_term(r.qc, 0, -1.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(r.qc, 1, -1.0), 0);
        ASSERT_EQ(QX_set_int_param_by_name(r.qc, "outlev", 0), 0);
        EXPECT_EQ(QX_solve(r.qc), 0);
        double f = 0.0;
        ASSERT_EQ(QX_get_obj_value(r.qc, &f), 0);
        // The solver reaches the optimum only approximately, so the value is compared within a
        // tolerance.
        EXPECT_NEAR(f, -4.0, 1e-6);
    }
}

}  // namespace
