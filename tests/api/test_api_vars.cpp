// Variables: adding them, their defaults, every setter and getter with its
// value checks, warnings and messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

// Runs the variable part of the C API and compares three things after each step: the return code,
// the message text and the fields of the context behind the call. Each test starts from a fresh
// ApiContext, adds variables before setting or reading them, and uses take() to fetch the messages
// written since the previous take(). A setter that fails puts the context in the error state,
// while a getter that fails records its return code only, so several tests check errorState next
// to returnCode. The one exception is a getter called before any variables were added.
const double kNaN = std::nan("");

// The first three variables get scale factors and names before two more are added. The second add
// must therefore keep the stored data at indices 0 to 2 and fill defaults at 3 and 4.
TEST(ApiVariables, AddReturnsConsecutiveIndicesAndDefaults) {
    ApiContext t;
    int idx[3] = {-1, -1, -1};
    ASSERT_EQ(QX_add_vars(t.qc, 3, idx), 0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[2], 2);
    const double f[] = {2.0, 3.0, 4.0};
    ASSERT_EQ(QX_set_var_scalings_all(t.qc, f, nullptr), 0);
    const char* names[] = {"a", "b", "c"};
    ASSERT_EQ(QX_set_var_names_all(t.qc, names), 0);
    int idx2[2] = {-1, -1};
    ASSERT_EQ(QX_add_vars(t.qc, 2, idx2), 0);
    EXPECT_EQ(idx2[0], 3);
    EXPECT_EQ(idx2[1], 4);
    int n = 0;
    EXPECT_EQ(QX_get_number_vars(t.qc, &n), 0);
    EXPECT_EQ(n, 5);

    double lo[5], up[5];
    int types[5];
    ASSERT_EQ(QX_get_var_lobnds_all(t.qc, lo), 0);
    ASSERT_EQ(QX_get_var_upbnds_all(t.qc, up), 0);
    ASSERT_EQ(QX_get_var_types_all(t.qc, types), 0);
    for (int j = 0; j < 5; ++j) {
        // An unset bound reads as the largest finite double, not as infinity. The bound setters
        // refuse infinity, as the table of bad values below shows.
        EXPECT_EQ(lo[j], -DBL_MAX);
        EXPECT_EQ(up[j], DBL_MAX);
        EXPECT_EQ(types[j], QX_VARTYPE_CONTINUOUS);
    }
    EXPECT_EQ(t.qc->prob.xScaleFactors[2], 4.0);
    EXPECT_EQ(t.qc->prob.xScaleFactors[3], 1.0);
    EXPECT_EQ(t.qc->prob.xScaleFactors[4], 1.0);
    EXPECT_STREQ(t.qc->prob.xNames[2], "c");
    // The names array exists by now, but a variable added later has a null entry in it until it is
    // named.
    EXPECT_EQ(t.qc->prob.xNames[3], nullptr);
    EXPECT_EQ(t.qc->prob.xScaleCenters, nullptr) << "not created before first use";
    // Variable multipliers follow the constraint multipliers, at numCons + j. There are no
    // constraints here, so index 4 belongs to variable 4.
    EXPECT_EQ(t.qc->prob.lambda[4], 0.0);
    EXPECT_EQ(t.qc->prob.x[4], 0.0);
}

TEST(ApiVariables, AddCountZeroAndBadCounts) {
    ApiContext t;
    int idx[1] = {42};
    EXPECT_EQ(QX_add_vars(t.qc, 0, idx), 0);
    EXPECT_EQ(idx[0], 42) << "no index written";
    // Adding zero variables counts as an add call, so the next setter is accepted. With a count of
    // 0 its null index and value arrays are accepted too.
    EXPECT_EQ(QX_set_var_lobnds(t.qc, 0, nullptr, nullptr), 0) << "setters usable";

    EXPECT_EQ(QX_add_vars(t.qc, -1, nullptr), QX_RC_BAD_SIZE);
    EXPECT_EQ(t.take(), "ERROR: QX_add_vars given a bad problem size.\n");
    EXPECT_EQ(t.qc->errorState, 1);

    // A total that would overflow the variable count is a bad size too.
    ApiContext u;
    // Context t is in the error state by now, so u and w are fresh ones and their results don't
    // depend on it.
    u.addVars(5);
    // The total would be 5 + (INT32_MAX - 2) = INT32_MAX + 3, which a 32-bit count cannot hold.
    // The failed add must leave the count at 5.
    EXPECT_EQ(QX_add_vars(u.qc, INT32_MAX - 2, nullptr), QX_RC_BAD_SIZE);
    int n = 0;
    QX_get_number_vars(u.qc, &n);
    EXPECT_EQ(n, 5);

    ApiContext w;
    int one = -1;
    EXPECT_EQ(QX_add_var(w.qc, &one), 0);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(QX_get_number_vars(w.qc, nullptr), QX_RC_NULL_POINTER);
}

// Covers index lists, single-element setters and the link between type and bounds on one model.
// Variable 0 gets both bounds, 1 is binary, 2 is integer and 3 is fixed.
TEST(ApiVariables, BoundsAndTypes) {
    ApiContext t;
    t.addVars(4);
    const int idx[] = {0, 2};
    const double lo[] = {-1.5, 1e30};  // beyond bndrange is still finite
    EXPECT_EQ(QX_set_var_lobnds(t.qc, 2, idx, lo), 0);
    EXPECT_EQ(QX_set_var_upbnd(t.qc, 0, 4.0), 0);
    // A fixed bound writes the lower and the upper bound together, which is why the upper bound of
    // variable 3 reads 2.5 below without having been set itself.
    EXPECT_EQ(QX_set_var_fxbnd(t.qc, 3, 2.5), 0);
    double got[2];
    EXPECT_EQ(QX_get_var_lobnds(t.qc, 2, idx, got), 0);
    EXPECT_EQ(got[0], -1.5);
    EXPECT_EQ(got[1], 1e30);
    double fx = 0, up3 = 0;
    EXPECT_EQ(QX_get_var_fxbnd(t.qc, 3, &fx), 0);
    EXPECT_EQ(QX_get_var_upbnd(t.qc, 3, &up3), 0);
    EXPECT_EQ(fx, 2.5);
    EXPECT_EQ(up3, 2.5);

    // Binary sets the bounds to 0 and 1 at once; a later bound may change them.
    EXPECT_EQ(QX_set_var_type(t.qc, 1, QX_VARTYPE_BINARY), 0);
    double b[2];
    QX_get_var_lobnd(t.qc, 1, &b[0]);
    QX_get_var_upbnd(t.qc, 1, &b[1]);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[1], 1.0);
    EXPECT_EQ(QX_set_var_lobnd(t.qc, 1, -3.0), 0);
    QX_get_var_lobnd(t.qc, 1, &b[0]);
    EXPECT_EQ(b[0], -3.0);
    EXPECT_EQ(QX_set_var_type(t.qc, 2, QX_VARTYPE_INTEGER), 0);
    int ty[4];
    EXPECT_EQ(QX_get_var_types_all(t.qc, ty), 0);
    // The type stays binary although the lower bound was moved to -3 after the type was set.
    EXPECT_EQ(ty[1], QX_VARTYPE_BINARY);
    EXPECT_EQ(ty[2], QX_VARTYPE_INTEGER);
    EXPECT_EQ(t.take(), "");
}

// Bad values: one row per setter, each on a fresh model.
TEST(ApiVariables, BadValuesFailWithTheirCodes) {
    // The call is a plain function pointer, so only lambdas without captures fit. Each row has to
    // build its bad argument inside its own lambda.
    struct Row {
        const char* what;
        int rc;
        const char* message;
        int (*call)(QX_context*);
    };
    // The single-element and _all entry points report under the name of the array setter:
    // QX_set_var_names_all, for example, produces a message about QX_set_var_names(). The index
    // limit of 2 in the messages comes from the two variables the loop below adds.
    const Row rows[] = {
        {"infinite lower bound", QX_RC_BAD_VAR_BOUNDS,
         "ERROR: The lower bound specified for variable index 1 is undefined.\n",
         [](QX_context* q) { return QX_set_var_lobnd(q, 1, -INFINITY); }},
        {"NaN upper bound", QX_RC_BAD_VAR_BOUNDS,
         "ERROR: The upper bound specified for variable index 0 is undefined.\n",
         [](QX_context* q) { return QX_set_var_upbnd(q, 0, std::nan("")); }},
        {"infinite fixed bound", QX_RC_BAD_VAR_BOUNDS,
         "ERROR: The fixed bound specified for variable index 1 is undefined.\n",
         [](QX_context* q) { return QX_set_var_fxbnd(q, 1, INFINITY); }},
        {"type 3", QX_RC_BAD_VARIABLE, "ERROR: Bad value 3 for variable type (x[1]).\n",
         [](QX_context* q) { return QX_set_var_type(q, 1, 3); }},
        {"type -1", QX_RC_BAD_VARIABLE, "ERROR: Bad value -1 for variable type (x[0]).\n",
         [](QX_context* q) { return QX_set_var_type(q, 0, -1); }},
        {"negative index", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index -1 outside of range.\n       The index should be less than 2 and non-negative.\n",
         [](QX_context* q) { return QX_set_var_feastol(q, -1, 1.0); }},
        {"null types", QX_RC_NULL_POINTER, "ERROR: Parameter xTypes passed to QX_set_var_types() is NULL.\n",
         [](QX_context* q) { return QX_set_var_types_all(q, nullptr); }},
        {"null fixed bounds", QX_RC_NULL_POINTER, "ERROR: Parameter xFxBnds passed to QX_set_var_fxbnds() is NULL.\n",
         [](QX_context* q) { return QX_set_var_fxbnds_all(q, nullptr); }},
        {"null properties", QX_RC_NULL_POINTER,
         "ERROR: Parameter varProperties passed to QX_set_var_properties() is NULL.\n",
         [](QX_context* q) { return QX_set_var_properties_all(q, nullptr); }},
        {"null initial values", QX_RC_NULL_POINTER,
         "ERROR: Parameter xInitVals passed to QX_set_var_primal_init_values() is NULL.\n",
         [](QX_context* q) { return QX_set_var_primal_init_values_all(q, nullptr); }},
        {"null dual values", QX_RC_NULL_POINTER,
         "ERROR: Parameter lambdaInitVals passed to QX_set_var_dual_init_values() is NULL.\n",
         [](QX_context* q) { return QX_set_var_dual_init_values_all(q, nullptr); }},
        {"null feastols", QX_RC_NULL_POINTER, "ERROR: Parameter xFeasTols passed to QX_set_var_feastols() is NULL.\n",
         [](QX_context* q) { return QX_set_var_feastols_all(q, nullptr); }},
        {"null honorbnds", QX_RC_NULL_POINTER,
         "ERROR: Parameter honorBnds passed to QX_set_var_honorbnds() is NULL.\n",
         [](QX_context* q) { return QX_set_var_honorbnds_all(q, nullptr); }},
        {"null scalings", QX_RC_NULL_POINTER,
         "ERROR: Both parameters xScaleFactors and xScaleCenters passed to QX_set_var_scalings() are NULL.\n",
         [](QX_context* q) { return QX_set_var_scalings_all(q, nullptr, nullptr); }},
        {"null names", QX_RC_NULL_POINTER, "ERROR: Parameter xNames passed to QX_set_var_names() is NULL.\n",
         [](QX_context* q) { return QX_set_var_names_all(q, nullptr); }},
        {"null name entry", QX_RC_NULL_POINTER,
         "ERROR: Parameter xNames[1] passed to QX_set_var_names() is NULL.\n",
         [](QX_context* q) {
             // The first name is valid, so the message must point at element 1 and not at the
             // array as a whole.
             const char* names[] = {"a", nullptr};
             return QX_set_var_names_all(q, names);
         }},
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of variables passed to QX_set_var_names() must be non-negative.\n",
         [](QX_context* q) { return QX_set_var_names(q, -3, nullptr, nullptr); }},
    };
    for (const Row& r : rows) {
        // A new context for each row keeps the error state and return code of one failure from
        // satisfying the checks of the next.
        ApiContext t;
        t.addVars(2);
        EXPECT_EQ(r.call(t.qc), r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
        EXPECT_EQ(t.qc->returnCode, r.rc) << r.what;
    }
}

// The properties array is null until the first property is set; that call creates it with 0 for
// the variables not named.
TEST(ApiVariables, PropertiesWarnAndAreRefusedAfterSolve) {
    ApiContext t;
    t.addVars(3);
    EXPECT_EQ(t.qc->prob.varProperties, nullptr);
    EXPECT_EQ(QX_set_var_property(t.qc, 1, QX_VAR_LINEAR), 0);
    EXPECT_EQ(t.qc->prob.varPropertiesGiven, 1);
    EXPECT_EQ(t.qc->prob.varProperties[0], 0);
    EXPECT_EQ(t.qc->prob.varProperties[1], 1);
    // An unknown value is not a failure. The call returns 0, the property set before falls back
    // from 1 to 0, and the error state stays clear even though the message starts with ERROR.
    EXPECT_EQ(QX_set_var_property(t.qc, 1, 5), 0);
    EXPECT_EQ(t.take(),
              "ERROR: A bad varProperties value was specified for variable 1.\n"
              "       This variable will use default properties.\n");
    EXPECT_EQ(t.qc->prob.varProperties[1], 0);
    EXPECT_EQ(t.qc->errorState, 0);

    t.qc->api.modelState = -1;  // as after a solve
    // Index and value are both valid here, so only the model state can cause the refusal.
    EXPECT_EQ(QX_set_var_property(t.qc, 0, 1), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(),
              "ERROR: QX_set_var_properties() cannot be called to modify the existing problem\n"
              "       after a solve.\n");
}

// An undefined start value is skipped with a warning, not treated as an error. The call still
// returns 0, and the flags tell whether a usable value has been stored.
TEST(ApiVariables, InitialValuesSkipUndefinedOnes) {
    ApiContext t;
    t.addVars(3);
    EXPECT_EQ(QX_set_var_primal_init_value(t.qc, 1, kNaN), 0);
    EXPECT_EQ(t.take(),
              "WARNING: Initial primal value x[1] is undefined.\n"
              "         Skip initializing this variable.\n");
    // The only value offered was NaN, so there is still no initial point and variable 1 is not
    // marked as given.
    EXPECT_EQ(t.qc->noInitialPoint, 1);
    EXPECT_EQ(t.qc->prob.xInitGiven[1], 0);

    const double x0[] = {1.0, INFINITY, 3.0};
    // One bad element doesn't stop the rest: 1.0 and 3.0 are stored, x[1] keeps its 0.0, and the
    // two good values are enough to clear noInitialPoint.
    EXPECT_EQ(QX_set_var_primal_init_values_all(t.qc, x0), 0);
    EXPECT_EQ(t.take(),
              "WARNING: Initial primal value x[1] is undefined.\n"
              "         Skip initializing this variable.\n");
    EXPECT_EQ(t.qc->noInitialPoint, 0);
    EXPECT_EQ(t.qc->prob.x[0], 1.0);
    EXPECT_EQ(t.qc->prob.x[1], 0.0);
    EXPECT_EQ(t.qc->prob.x[2], 3.0);
    EXPECT_EQ(t.qc->prob.xInitGiven[0], 1);
    EXPECT_EQ(t.qc->prob.xInitGiven[1], 0);

    EXPECT_EQ(QX_set_var_dual_init_value(t.qc, 0, kNaN), 0);
    EXPECT_EQ(t.take(),
              "WARNING: Initial dual value corresponding to variable x[0] is undefined.\n"
              "         Skip initializing this dual variable.\n");
    EXPECT_EQ(t.qc->noInitialMultipliers, 1);
    EXPECT_EQ(QX_set_var_dual_init_value(t.qc, 2, -0.5), 0);
    EXPECT_EQ(t.qc->noInitialMultipliers, 0);
    // The value is kept twice: in lambda behind the constraint multipliers, here at 0 + 2, and in
    // varDualInitVals by variable index alone.
    EXPECT_EQ(t.qc->prob.lambda[t.qc->prob.numCons + 2], -0.5);
    EXPECT_EQ(t.qc->api.varDualInitVals[2], -0.5);
}

TEST(ApiVariables, FeasTolsAndHonorBounds) {
    ApiContext t;
    t.addVars(3);
    EXPECT_EQ(QX_set_var_feastol(t.qc, 2, -1.0), 0) << "stored unchecked";
    EXPECT_EQ(t.qc->prob.xFeasTolsGiven, 1);
    EXPECT_EQ(t.qc->prob.xFeasTols[2], -1.0);
    // The first tolerance creates the whole array, and the variables that were not named hold 0.0.
    EXPECT_EQ(t.qc->prob.xFeasTols[0], 0.0);

    // The indices run backwards so that the position in the argument and the variable number
    // differ. The message must name honorBnds[1] for the bad value and variable 0 as its owner.
    const int idx[] = {2, 0};
    const int hb[] = {QX_HONORBNDS_INITPT, 3};
    EXPECT_EQ(QX_set_var_honorbnds(t.qc, 2, idx, hb), 0);
    EXPECT_EQ(t.take(),
              "ERROR: A bad honorbnds value was specified for honorBnds[1] corresponding to variable 0.\n"
              "       This variable will be marked as QX_HONORBNDS_NO.\n");
    EXPECT_EQ(t.qc->prob.honorBndsGiven, 1);
    EXPECT_EQ(t.qc->prob.honorBnds[2], QX_HONORBNDS_INITPT);
    // The bad value 3 is replaced by QX_HONORBNDS_NO, the good one beside it is kept, and the call
    // as a whole succeeds.
    EXPECT_EQ(t.qc->prob.honorBnds[0], QX_HONORBNDS_NO);
    EXPECT_EQ(t.qc->errorState, 0);
}

TEST(ApiVariables, Scalings) {
    ApiContext t;
    t.addVars(3);
    const int idx[] = {0, 2};
    // The factor -2.0 is replaced by the default 1.0 with a warning, while 5.0 in the same call is
    // stored. Variable 1 is not named and gets 1.0 when the array is created.
    const double f[] = {-2.0, 5.0};
    EXPECT_EQ(QX_set_var_scalings(t.qc, 2, idx, f, nullptr), 0);
    EXPECT_EQ(t.take(),
              "WARNING: xScaleFactors[0] corresponding to variable 0\n"
              "         is non-positive.  The default scaling will be used.\n");
    EXPECT_EQ(t.qc->prob.xScalingsGiven, 1);
    EXPECT_EQ(t.qc->prob.xScaleFactors[0], 1.0);
    EXPECT_EQ(t.qc->prob.xScaleFactors[1], 1.0);
    EXPECT_EQ(t.qc->prob.xScaleFactors[2], 5.0);
    EXPECT_EQ(t.qc->prob.xScaleCenters, nullptr);

    // A NaN factor cannot scale either.
    EXPECT_EQ(QX_set_var_scaling(t.qc, 1, kNaN, 4.0), 0);
    // NaN compares false with everything, so a plain test for factor <= 0 would let it through.
    // The check has to accept only what is greater than zero.
    EXPECT_NE(t.take().find("is non-positive."), std::string::npos);
    EXPECT_EQ(t.qc->prob.xScaleFactors[1], 1.0);
    // Factor and center are judged separately: the center 4.0 is stored although the factor beside
    // it was refused. This first center also creates the array, with 0.0 for the others.
    EXPECT_EQ(t.qc->prob.xScaleCenters[1], 4.0);
    EXPECT_EQ(t.qc->prob.xScaleCenters[0], 0.0);

    const double c[] = {7.0, 8.0, 9.0};
    // A null factor array means leave the factors alone, so the 5.0 set earlier must survive.
    EXPECT_EQ(QX_set_var_scalings_all(t.qc, nullptr, c), 0);
    EXPECT_EQ(t.qc->prob.xScaleCenters[2], 9.0);
    EXPECT_EQ(t.qc->prob.xScaleFactors[2], 5.0);
}

TEST(ApiVariables, NamesRoundTripWithBufferLimits) {
    ApiContext t;
    t.addVars(3);
    char b0[8] = "keep", b1[8] = "keep";
    char* bufs[] = {b0, b1};
    const int idx[] = {2, 0};
    // As long as the model has no names at all, the getter succeeds without touching the buffers.
    // Once one name exists, an unnamed variable yields an empty string instead, as checked further
    // down.
    EXPECT_EQ(QX_get_var_names(t.qc, 2, idx, 8, bufs), 0) << "no names given yet";
    EXPECT_STREQ(b0, "keep");

    const int sidx[] = {0, 2};
    const char* names[] = {"x", "abc"};
    EXPECT_EQ(QX_set_var_names(t.qc, 2, sidx, names), 0);
    EXPECT_EQ(t.qc->prob.namesGiven, 1);
    // Size 4 is the smallest buffer that holds abc and its terminating zero. The names were set in
    // the order 0, 2 and are read in the order 2, 0, so b0 receives the name of variable 2.
    EXPECT_EQ(QX_get_var_names(t.qc, 2, idx, 4, bufs), 0);
    EXPECT_STREQ(b0, "abc");
    EXPECT_STREQ(b1, "x");

    // Length equal to the buffer size: no room for the terminating zero.
    char small[3] = "zz";
    EXPECT_EQ(QX_get_var_name(t.qc, 2, 3, small), QX_RC_BAD_SIZE);
    EXPECT_EQ(t.take(), "ERROR: Length of variable name abc is greater than buffer size 3\n");
    EXPECT_EQ(t.qc->errorState, 0) << "a getter failure is no model error";
    EXPECT_EQ(t.qc->returnCode, QX_RC_BAD_SIZE);

    // A variable without a stored name reads as an empty text.
    char b2[4] = "zzz";
    EXPECT_EQ(QX_get_var_name(t.qc, 1, 4, b2), 0);
    EXPECT_STREQ(b2, "");

    char n0[8], n1[8], n2[8];
    char* all[] = {n0, n1, n2};
    EXPECT_EQ(QX_set_var_name(t.qc, 1, "mid"), 0);
    EXPECT_EQ(QX_get_var_names_all(t.qc, 8, all), 0);
    EXPECT_STREQ(n1, "mid");
    // The index array has only two elements, so a count of 4 must be refused before any index is
    // read.
    EXPECT_EQ(QX_get_var_names(t.qc, 4, idx, 8, all), QX_RC_BAD_SIZE);
    EXPECT_EQ(t.take(), "ERROR: The number of variables passed to QX_get_var_names() must not exceed 3.\n");
    char* withNull[] = {n0, nullptr};
    EXPECT_EQ(QX_get_var_names(t.qc, 2, idx, 8, withNull), QX_RC_NULL_POINTER);
    EXPECT_EQ(QX_get_var_names(t.qc, 2, idx, 8, nullptr), QX_RC_NULL_POINTER);
    // Both failing calls wrote their message before this take(), so the text holds the two lines
    // in call order.
    EXPECT_EQ(t.take(),
              "ERROR: Parameter xNames[1] passed to QX_get_var_names() is NULL.\n"
              "ERROR: Parameter xNames passed to QX_get_var_names() is NULL.\n");
}

// Getters that fail must leave errorState and solveStatus at 0, so that a wrong query doesn't
// spoil the model. Only returnCode changes, and it holds the code of the latest failure.
TEST(ApiVariables, GetterFailuresRecordCodeOnly) {
    ApiContext t;
    t.addVars(2);
    QX_set_var_lobnd(t.qc, 0, -4.0);
    const int idx[] = {0, 1, 0};
    int types[3];
    EXPECT_EQ(QX_get_var_types(t.qc, 3, idx, types), QX_RC_BAD_SIZE);
    EXPECT_EQ(t.take(), "ERROR: The number of variables passed to QX_get_var_types() must not exceed 2.\n");
    double lo[3];
    // The same count of 3 on two variables was refused for types but is accepted for bounds. The
    // repeated index 0 simply reads variable 0 again into lo[2].
    EXPECT_EQ(QX_get_var_lobnds(t.qc, 3, idx, lo), 0) << "bound getters take any count";
    EXPECT_EQ(lo[2], -4.0);

    const int bad[] = {1, 9};
    double out[2] = {0, 0};
    // Indices are checked while copying. Index 1 is copied first and gives the default upper
    // bound, then index 9 stops the call.
    EXPECT_EQ(QX_get_var_upbnds(t.qc, 2, bad, out), QX_RC_BAD_VAR_INDEX);
    EXPECT_EQ(out[0], DBL_MAX) << "values before the failing element are copied";
    EXPECT_EQ(t.take(),
              "ERROR: Variable index 9 outside of range.\n"
              "       The index should be less than 2 and non-negative.\n");
    EXPECT_EQ(QX_get_var_lobnds(t.qc, -1, idx, out), QX_RC_BAD_SIZE);
    EXPECT_EQ(QX_get_var_fxbnds(t.qc, 1, idx, nullptr), QX_RC_NULL_POINTER);
    // The bound getters share one routine, so their messages name getVariablesBounds() and not the
    // function that was called.
    EXPECT_EQ(t.take(),
              "ERROR: The number of variables passed to getVariablesBounds() must be non-negative.\n"
              "ERROR: Parameter bounds passed to getVariablesBounds() is NULL.\n");
    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(t.qc->solveStatus, 0);
    EXPECT_EQ(t.qc->returnCode, QX_RC_NULL_POINTER);
    EXPECT_EQ(QX_set_var_upbnd(t.qc, 1, 2.0), 0) << "the model stays usable";
}

TEST(ApiVariables, GettersRefuseBeforeAddVars) {
    ApiContext t;
    double d;
    // Index 0 would be out of range as well, but the guard for the missing add call answers first,
    // with its own code and message.
    EXPECT_EQ(QX_get_var_lobnd(t.qc, 0, &d), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_var*() must be called before getVariablesBounds().\n");
    EXPECT_EQ(t.qc->errorState, 1) << "the guard enters the error state in a query too";
}

}  // namespace
