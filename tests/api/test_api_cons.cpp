// Constraints: adding them, their defaults, the setters and getters with
// their value checks, warnings and messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_internal.h"
#include "api_test_util.h"
#include "context/context_internal.h"

using qxtest::ApiContext;

namespace {

const double kNaN = std::nan("");

// A context with n variables and m constraints, output cleared.
void addModel(ApiContext& t, int n, int m) {
    t.addVars(n);
    ASSERT_EQ(QX_add_cons(t.qc, m, nullptr), 0);
    // Setup output is dropped so that a test's first take() returns only what its own calls print.
    t.out.clear();
}

// Adds constraints in two batches. Scalings and names are created between them, so the second
// batch has to grow arrays that exist, while the tolerances, which nobody set, must still be
// absent afterwards.
TEST(ApiConstraints, AddReturnsConsecutiveIndicesAndDefaults) {
    ApiContext t;
    int first[2] = {-1, -1};
    ASSERT_EQ(QX_add_cons(t.qc, 2, first), 0);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 1);
    const double f[] = {2.0, 3.0};
    ASSERT_EQ(QX_set_con_scalings_all(t.qc, f), 0);
    const char* names[] = {"c0", "c1"};
    ASSERT_EQ(QX_set_con_names_all(t.qc, names), 0);

    // The second batch continues the numbering: with two constraints present, the three new ones
    // get 2, 3 and 4.
    int idx[3] = {-1, -1, -1};
    ASSERT_EQ(QX_add_cons(t.qc, 3, idx), 0);
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(idx[1], 3);
    EXPECT_EQ(idx[2], 4);
    int m = 0;
    EXPECT_EQ(QX_get_number_cons(t.qc, &m), 0);
    EXPECT_EQ(m, 5);
    EXPECT_EQ(t.qc->model->numCons, 5);

    int types[3];
    double lo[3], up[3];
    ASSERT_EQ(QX_get_con_types(t.qc, 3, idx, types), 0);
    ASSERT_EQ(QX_get_con_lobnds(t.qc, 3, idx, lo), 0);
    ASSERT_EQ(QX_get_con_upbnds(t.qc, 3, idx, up), 0);
    // A new constraint is free on both sides: its bounds are the largest finite doubles rather
    // than infinities, and its type reads as -1.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(types[k], -1);
        EXPECT_EQ(lo[k], -1.7976931348623157e308);
        EXPECT_EQ(up[k], 1.7976931348623157e308);
    }
    const QxApiFields& a = t.qc->api;
    EXPECT_EQ(t.qc->prob.cScaleFactors[1], 3.0);
    EXPECT_EQ(t.qc->prob.cScaleFactors[4], 1.0) << "new entries of an existing array";
    EXPECT_STREQ(t.qc->prob.cNames[1], "c1");
    EXPECT_EQ(t.qc->prob.cNames[2], nullptr);
    EXPECT_EQ(t.qc->prob.cFeasTols, nullptr) << "not created before first use";
    EXPECT_EQ(a.cConstants[4], 0.0);
    EXPECT_EQ(a.cConvexity[4], 0);
    EXPECT_EQ(t.qc->api.modelState, 0) << "adding constraints leaves the model state";
    EXPECT_EQ(t.take(), "");
}

// The multipliers keep their layout: constraints first, then one per variable.
TEST(ApiConstraints, MultipliersKeepTheVariablePart) {
    ApiContext t;
    addModel(t, 2, 1);
    // With one constraint, variable 1 has its multiplier at lambda[1 + 1]. Adding two constraints
    // makes the array 3 + 2 long and moves that value to lambda[3 + 1]. The new constraint entries
    // at 1 and 2 must be zero, not leftovers of the variable part.
    ASSERT_EQ(QX_set_con_dual_init_value(t.qc, 0, 0.5), 0);
    ASSERT_EQ(QX_set_var_dual_init_value(t.qc, 1, -2.0), 0);
    ASSERT_EQ(QX_add_cons(t.qc, 2, nullptr), 0);
    const double* lambda = t.qc->prob.lambda;
    EXPECT_EQ(lambda[0], 0.5);
    EXPECT_EQ(lambda[1], 0.0);
    EXPECT_EQ(lambda[2], 0.0);
    EXPECT_EQ(lambda[3], 0.0);
    EXPECT_EQ(lambda[4], -2.0) << "variable 1 stays at numCons + 1";
    EXPECT_EQ(t.qc->noInitialMultipliers, 0);
}

// The setters ask whether an add call was made, not whether constraints exist. Adding zero
// constraints is therefore enough to enable them, while a count of zero in the setter itself does
// not get past the guard.
TEST(ApiConstraints, AddCountZeroEnablesSettersAndBadCounts) {
    ApiContext t;
    EXPECT_EQ(QX_set_con_lobnds(t.qc, 0, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_con*() must be called before QX_set_con_lobnds().\n");
    EXPECT_EQ(t.qc->errorState, 1);

    // Each part uses its own context, because the refused call before it has left the earlier one
    // in the error state.
    ApiContext u;
    int idx[1] = {42};
    EXPECT_EQ(QX_add_cons(u.qc, 0, idx), 0);
    EXPECT_EQ(idx[0], 42) << "no index written";
    EXPECT_EQ(QX_set_con_lobnds(u.qc, 0, nullptr, nullptr), 0);
    EXPECT_EQ(QX_set_con_upbnds_all(u.qc, nullptr), 0) << "an _all call over no constraints";
    // A negative count is refused even though an add call with zero succeeded before, and it
    // enters the error state.
    EXPECT_EQ(QX_add_cons(u.qc, -1, nullptr), QX_RC_BAD_SIZE);
    EXPECT_EQ(u.take(), "ERROR: QX_add_cons given a bad problem size.\n");
    EXPECT_EQ(u.qc->errorState, 1);

    // A total that would overflow the multiplier count is a bad size too.
    ApiContext w;
    // The check has to include the variables. One constraint plus INT32_MAX - 5 gives INT32_MAX -
    // 4, which still fits in 32 bits, but the 10 variable multipliers bring the total to INT32_MAX
    // + 6. The refused call leaves the count at 1.
    addModel(w, 10, 1);
    EXPECT_EQ(QX_add_cons(w.qc, INT32_MAX - 5, nullptr), QX_RC_BAD_SIZE);
    int m = 0;
    QX_get_number_cons(w.qc, &m);
    EXPECT_EQ(m, 1);

    ApiContext v;
    int one = -1;
    EXPECT_EQ(QX_add_con(v.qc, &one), 0);
    EXPECT_EQ(one, 0);
    // A null result pointer and a null context are told apart by their return codes.
    EXPECT_EQ(QX_get_number_cons(v.qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QX_get_number_cons(nullptr, &m), QX_RC_BAD_QXPTR);
}

// Covers the list, single and _all forms on the same three constraints, so a value stored by one
// form is read back through another.
TEST(ApiConstraints, BoundsRoundTrip) {
    ApiContext t;
    addModel(t, 1, 3);
    // The list need not be sorted. Values follow the list position, so lo[0] goes to constraint 2
    // and lo[1] to constraint 0.
    const int idx[] = {2, 0};
    const double lo[] = {-1.0, 1e30};  // beyond bndrange is still finite
    EXPECT_EQ(QX_set_con_lobnds(t.qc, 2, idx, lo), 0);
    EXPECT_EQ(QX_set_con_upbnd(t.qc, 2, 4.0), 0);
    // Setting the equality bound writes both sides: constraint 1 then reads 2.5 as its lower and
    // as its upper bound.
    EXPECT_EQ(QX_set_con_eqbnd(t.qc, 1, 2.5), 0);
    double l[3], u[3], e[3];
    ASSERT_EQ(QX_get_con_lobnds_all(t.qc, l), 0);
    ASSERT_EQ(QX_get_con_upbnds_all(t.qc, u), 0);
    ASSERT_EQ(QX_get_con_eqbnds_all(t.qc, e), 0);
    EXPECT_EQ(l[0], 1e30);
    EXPECT_EQ(l[1], 2.5);
    EXPECT_EQ(u[1], 2.5);
    EXPECT_EQ(l[2], -1.0);
    EXPECT_EQ(u[2], 4.0);
    EXPECT_EQ(e[2], -1.0) << "the equality bound reads as the lower bound";
    double one = 0;
    EXPECT_EQ(QX_get_con_eqbnd(t.qc, 1, &one), 0);
    EXPECT_EQ(one, 2.5);
    EXPECT_EQ(t.take(), "");
}

// Bad values and arguments of the setters: one row per case, each on a
// fresh model of 2 variables and 2 constraints.
TEST(ApiConstraints, SetterFailuresEnterTheErrorState) {
    // The calls are lambdas without captures, so they convert to plain function pointers and each
    // row can hold its own.
    struct Row {
        const char* what;
        int rc;
        const char* message;
        int (*call)(QX_context*);
    };
    // Infinities are refused like NaN. A side without a bound is expressed by the largest finite
    // double, which is what a new constraint holds. The single setters report under the name of
    // their list form, with the list position 0 where a position is printed.
    const Row rows[] = {
        {"infinite lower bound", QX_RC_BAD_CON_BOUNDS,
         "ERROR: The lower bound specified for constraint index 1 is undefined.\n",
         [](QX_context* q) { return QX_set_con_lobnd(q, 1, -INFINITY); }},
        {"NaN upper bound", QX_RC_BAD_CON_BOUNDS,
         "ERROR: The upper bound specified for constraint index 0 is undefined.\n",
         [](QX_context* q) { return QX_set_con_upbnd(q, 0, std::nan("")); }},
        {"infinite equality bound", QX_RC_BAD_CON_BOUNDS,
         "ERROR: The equality bound specified for constraint index 1 is undefined.\n",
         [](QX_context* q) { return QX_set_con_eqbnd(q, 1, INFINITY); }},
        {"property 128", QX_RC_BAD_CONSTRAINT,
         "ERROR: Bad value for parameter cProperties passed to QX_set_con_properties().\n"
         "       The value of cProperties[0] should be less than 127 and non-negative.\n",
         [](QX_context* q) { return QX_set_con_property(q, 1, 128); }},
        {"property -1 in a list", QX_RC_BAD_CONSTRAINT,
         "ERROR: Bad value for parameter cProperties passed to QX_set_con_properties().\n"
         "       The value of cProperties[1] should be less than 127 and non-negative.\n",
         [](QX_context* q) {
             // The first entry is valid, so the message must name position 1 of the list.
             const int idx[] = {0, 1};
             const int p[] = {1, -1};
             return QX_set_con_properties(q, 2, idx, p);
         }},
        {"undefined constant", QX_RC_BAD_CONSTRAINT,
         "ERROR: constants[1] corresponding to constraint 0 is undefined.\n",
         [](QX_context* q) {
             // Position and constraint differ on purpose: the undefined value is at position 1 of
             // the list but belongs to constraint 0, and the message has to give both.
             const int idx[] = {1, 0};
             const double c[] = {1.0, std::nan("")};
             return QX_add_con_constants(q, 2, idx, c);
         }},
        {"index equal to the count", QX_RC_BAD_CON_INDEX,
         "ERROR: Constraint index 2 outside of range.\n"
         "       The index should be less than 2 and non-negative.\n",
         [](QX_context* q) { return QX_set_con_feastol(q, 2, 1.0); }},
        {"negative index", QX_RC_BAD_CON_INDEX,
         "ERROR: Constraint index -1 outside of range.\n"
         "       The index should be less than 2 and non-negative.\n",
         [](QX_context* q) { return QX_set_con_name(q, -1, "x"); }},
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of constraints passed to QX_set_con_scalings() must be non-negative.\n",
         [](QX_context* q) { return QX_set_con_scalings(q, -2, nullptr, nullptr); }},
        {"null index array", QX_RC_NULL_POINTER, "ERROR: Parameter indexCons passed to QX_set_con_lobnds() is NULL.\n",
         [](QX_context* q) {
             // The values are valid, so the index array is the only null argument and must be the
             // one named.
             const double v[] = {0.0};
             return QX_set_con_lobnds(q, 1, nullptr, v);
         }},
        {"null lower bounds", QX_RC_NULL_POINTER, "ERROR: Parameter cLoBnds passed to QX_set_con_lobnds() is NULL.\n",
         [](QX_context* q) { return QX_set_con_lobnds_all(q, nullptr); }},
        {"null upper bounds", QX_RC_NULL_POINTER, "ERROR: Parameter cUpBnds passed to QX_set_con_upbnds() is NULL.\n",
         [](QX_context* q) { return QX_set_con_upbnds_all(q, nullptr); }},
        {"null equality bounds", QX_RC_NULL_POINTER,
         "ERROR: Parameter cEqBnds passed to QX_set_con_eqbnds() is NULL.\n",
         [](QX_context* q) { return QX_set_con_eqbnds_all(q, nullptr); }},
        {"null properties", QX_RC_NULL_POINTER,
         "ERROR: Parameter cProperties passed to QX_set_con_properties() is NULL.\n",
         [](QX_context* q) { return QX_set_con_properties_all(q, nullptr); }},
        {"null dual values", QX_RC_NULL_POINTER,
         "ERROR: Parameter lambdaInitVals passed to QX_set_con_dual_init_values() is NULL.\n",
         [](QX_context* q) { return QX_set_con_dual_init_values_all(q, nullptr); }},
        {"null constants", QX_RC_NULL_POINTER,
         "ERROR: Parameter constants passed to QX_add_con_constants() is NULL.\n",
         [](QX_context* q) { return QX_add_con_constants_all(q, nullptr); }},
        {"null feastols", QX_RC_NULL_POINTER,
         "ERROR: Parameter cFeasTols passed to QX_set_con_feastols() is NULL.\n",
         [](QX_context* q) { return QX_set_con_feastols_all(q, nullptr); }},
        {"null scalings", QX_RC_NULL_POINTER,
         "ERROR: Parameter cScaleFactors passed to QX_set_con_scalings() is NULL.\n",
         [](QX_context* q) { return QX_set_con_scalings_all(q, nullptr); }},
        {"null names", QX_RC_NULL_POINTER, "ERROR: Parameter cNames passed to QX_set_con_names() is NULL.\n",
         [](QX_context* q) { return QX_set_con_names_all(q, nullptr); }},
        {"null name entry", QX_RC_NULL_POINTER, "ERROR: Parameter cNames[1] passed to QX_set_con_names() is NULL.\n",
         [](QX_context* q) {
             // The array itself is not null; the second entry is, and the message names that
             // entry.
             const char* names[] = {"a", nullptr};
             return QX_set_con_names_all(q, names);
         }},
    };
    for (const Row& r : rows) {
        // The context must be fresh for each row, since after one failure the next row's call
        // would be refused with QX_RC_ILLEGAL_CALL instead of its own code.
        ApiContext t;
        addModel(t, 2, 2);
        EXPECT_EQ(r.call(t.qc), r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
        // A setter failure is stored in three places: the error state, the solve status 5 and the
        // return code of the call.
        EXPECT_EQ(t.qc->solveStatus, 5) << r.what;
        EXPECT_EQ(t.qc->returnCode, r.rc) << r.what;
        EXPECT_EQ(pthread_mutex_trylock(&t.qc->contextMutex), 0) << r.what << ": lock released";
        // Gives back the lock taken by the probe above before the next call into the interface.
        pthread_mutex_unlock(&t.qc->contextMutex);
        // This call is valid in itself, so its refusal comes from the error state alone.
        EXPECT_EQ(QX_set_con_lobnd(t.qc, 0, 1.0), QX_RC_ILLEGAL_CALL) << r.what << ": later calls refused";
        EXPECT_EQ(t.take(), "") << r.what << ": silently";
    }
}

// A list setter checks and stores element by element and does not roll back. Index 7 is out of
// range for three constraints, so the call fails at its third element with the first two already
// written, and constraint 2 keeps its default.
TEST(ApiConstraints, ElementsBeforeAFailingIndexStayStored) {
    ApiContext t;
    addModel(t, 1, 3);
    const int idx[] = {0, 1, 7};
    const double v[] = {-1.0, -2.0, -3.0};
    EXPECT_EQ(QX_set_con_lobnds(t.qc, 3, idx, v), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(t.qc->prob.cLoBnds[0], -1.0);
    EXPECT_EQ(t.qc->prob.cLoBnds[1], -2.0);
    EXPECT_EQ(t.qc->prob.cLoBnds[2], -DBL_MAX);
}

// The two lowest bits of the property decide the convexity: value 1 gives 1, value 2 gives -1, and
// with both set, as in 3 or 127, the result is 1. The other bits have no effect on it.
TEST(ApiConstraints, PropertiesSetConvexityBeforeTheFirstSolveOnly) {
    ApiContext t;
    addModel(t, 1, 3);
    EXPECT_EQ(QX_set_con_property(t.qc, 0, 127), 0);
    EXPECT_EQ(t.qc->api.cConvexity[0], 1);
    EXPECT_EQ(QX_set_con_property(t.qc, 1, 2), 0);
    EXPECT_EQ(t.qc->api.cConvexity[1], -1);
    EXPECT_EQ(QX_set_con_property(t.qc, 1, 3), 0) << "bit 1 wins";
    EXPECT_EQ(t.qc->api.cConvexity[1], 1);
    // The value 4 has neither of the two bits, so constraint 1 keeps the 1 that the property 3
    // gave it.
    EXPECT_EQ(QX_set_con_property(t.qc, 1, 4), 0) << "other bits change nothing";
    EXPECT_EQ(t.qc->api.cConvexity[1], 1);
    // Constraint 2 has had no property yet, so this shows that 0 is accepted and leaves the
    // default convexity.
    EXPECT_EQ(QX_set_con_property(t.qc, 2, 0), 0);
    EXPECT_EQ(t.qc->api.cConvexity[2], 0);
    EXPECT_EQ(t.take(), "");

    t.qc->api.modelState = -1;  // as after a solve
    // The temporary vector lives until the end of the whole statement, so its data stays valid
    // during the call.
    EXPECT_EQ(QX_set_con_properties_all(t.qc, std::vector<int>(3, 1).data()), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(),
              "ERROR: QX_set_con_properties_all() cannot be called to modify the existing problem\n"
              "       after a solve.\n");
}

// An undefined dual value is only a warning: the call returns 0, the error state stays clear and
// the entry is skipped.
TEST(ApiConstraints, DualValuesWarnAndSkipUndefinedOnes) {
    ApiContext t;
    addModel(t, 1, 2);
    EXPECT_EQ(QX_set_con_dual_init_value(t.qc, 1, kNaN), 0);
    EXPECT_EQ(t.take(),
              "WARNING: Initial dual value corresponding to constraint c[1] is undefined.\n"
              "         Skip initializing this dual variable.\n");
    // No value was stored, so the context still counts as having no initial multipliers.
    EXPECT_EQ(t.qc->noInitialMultipliers, 1);
    EXPECT_EQ(t.qc->errorState, 0);
    // One usable value in the list is enough to clear noInitialMultipliers. The infinite one is
    // skipped, and its entry stays 0.
    const double v[] = {3.0, INFINITY};
    EXPECT_EQ(QX_set_con_dual_init_values_all(t.qc, v), 0);
    EXPECT_EQ(t.qc->noInitialMultipliers, 0);
    EXPECT_EQ(t.qc->prob.lambda[0], 3.0);
    EXPECT_EQ(t.qc->prob.lambda[1], 0.0);
}

TEST(ApiConstraints, FeasTolsAndScalings) {
    ApiContext t;
    addModel(t, 1, 3);
    EXPECT_EQ(QX_set_con_feastol(t.qc, 2, -1.0), 0) << "stored unchecked";
    // Although only a constraint tolerance was given, this is the flag that gets set; a tolerance
    // for a complementarity pair sets the same one.
    EXPECT_EQ(t.qc->prob.xFeasTolsGiven, 1);
    EXPECT_EQ(t.qc->prob.cFeasTols[2], -1.0);
    EXPECT_EQ(t.qc->prob.cFeasTols[0], 0.0);
    quarix::ItemFeasTols tols = quarix::itemFeasTols(t.qc);
    EXPECT_EQ(tols.given, 1);
    // The result points at the context's own array, not at a copy. Kinds for which no tolerance
    // was set have a null pointer.
    EXPECT_EQ(tols.cons, t.qc->prob.cFeasTols);
    EXPECT_EQ(tols.vars, nullptr);
    EXPECT_EQ(tols.pairs, nullptr);

    EXPECT_EQ(QX_set_con_scaling(t.qc, 1, 0.0), 0);
    EXPECT_EQ(t.take(),
              "WARNING: cScaleFactors[0] corresponding to constraint 1\n"
              "         is non-positive.  The default scaling will be used.\n");
    // The flag is set although the only factor passed was skipped; the entry then holds the
    // default 1.0.
    EXPECT_EQ(t.qc->prob.cScalingsGiven, 1);
    EXPECT_EQ(t.qc->prob.cScaleFactors[1], 1.0);
    const int idx[] = {0, 1, 2};
    // NaN is treated like a non-positive factor. It is skipped with a warning, and the entries on
    // either side of it are still stored.
    const double f[] = {4.0, kNaN, 5.0};
    EXPECT_EQ(QX_set_con_scalings(t.qc, 3, idx, f), 0);
    EXPECT_NE(t.take().find("cScaleFactors[1] corresponding to constraint 1"), std::string::npos);
    EXPECT_EQ(t.qc->prob.cScaleFactors[0], 4.0);
    EXPECT_EQ(t.qc->prob.cScaleFactors[1], 1.0);
    EXPECT_EQ(t.qc->prob.cScaleFactors[2], 5.0);
    // A skipped factor leaves an earlier one in place.
    EXPECT_EQ(QX_set_con_scaling(t.qc, 0, -3.0), 0);
    EXPECT_EQ(t.qc->prob.cScaleFactors[0], 4.0);
    EXPECT_EQ(t.qc->errorState, 0);
}

TEST(ApiConstraints, NamesTakeTheLongestLengthAndRoundTrip) {
    ApiContext t;
    addModel(t, 1, 3);
    // The known content shows whether the getter writes. While no names exist it returns 0 and
    // leaves the buffer alone.
    char b0[8] = "keep";
    char* bufs[] = {b0};
    const int zero[] = {0};
    EXPECT_EQ(QX_get_con_names(t.qc, 1, zero, 8, bufs), 0) << "no names given yet";
    EXPECT_STREQ(b0, "keep");

    // Only constraints 0 and 2 get names, so that constraint 1 can later show how a missing name
    // reads.
    const int idx[] = {0, 2};
    const char* names[] = {"a", "long"};
    EXPECT_EQ(QX_set_con_names(t.qc, 2, idx, names), 0);
    EXPECT_EQ(t.qc->prob.namesGiven, 1);
    EXPECT_STREQ(t.qc->prob.cNames[0], "a");
    // Both slots have room for the longest name of the call (the sanitizer
    // build catches a shorter slot).
    std::memcpy(t.qc->prob.cNames[0], "abcd", 5);
    EXPECT_STREQ(t.qc->prob.cNames[0], "abcd");
    // Puts the short name back; the two bytes are the letter and its terminator.
    std::memcpy(t.qc->prob.cNames[0], "a", 2);
    EXPECT_STREQ(t.qc->prob.cNames[2], "long");

    // A buffer of exactly the name's length has no room for the terminator.
    char small[4];
    EXPECT_EQ(QX_get_con_name(t.qc, 2, 4, small), QX_RC_BAD_SIZE);
    EXPECT_EQ(t.take(), "ERROR: Length of constraint name long is greater than buffer size 4\n");
    EXPECT_EQ(t.qc->errorState, 0) << "a getter failure is no model error";
    // Four letters and the terminator: five bytes is the smallest buffer that takes this name.
    char fits[5];
    EXPECT_EQ(QX_get_con_name(t.qc, 2, 5, fits), 0);
    EXPECT_STREQ(fits, "long");

    // A constraint without a name reads as an empty text; a renamed one is resized.
    EXPECT_EQ(QX_set_con_name(t.qc, 0, "renamed"), 0);
    // The first name has seven letters and so just fills a buffer of 8. The second buffer starts
    // with text, so an empty result proves that the getter wrote to it.
    char n0[8], n1[8] = "zz", n2[8];
    char* all[] = {n0, n1, n2};
    EXPECT_EQ(QX_get_con_names_all(t.qc, 8, all), 0);
    EXPECT_STREQ(n0, "renamed");
    EXPECT_STREQ(n1, "");
    EXPECT_STREQ(n2, "long");
    EXPECT_EQ(t.take(), "");
}

// A getter that fails prints its message and returns its code, but unlike a failing setter it does
// not enter the error state. That is why one context can serve for the whole series of failures
// here.
TEST(ApiConstraints, GetterFailuresRecordTheCodeOnly) {
    ApiContext t;
    addModel(t, 1, 2);
    // Index 0 is valid and 5 is not, so the first value is replaced by the default lower bound
    // before the call fails.
    const int bad[] = {0, 5};
    double out[2] = {7.0, 7.0};
    EXPECT_EQ(QX_get_con_lobnds(t.qc, 2, bad, out), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(out[0], -DBL_MAX) << "values before the failing element are copied";
    EXPECT_EQ(t.take(),
              "ERROR: Constraint index 5 outside of range.\n"
              "       The index should be less than 2 and non-negative.\n");
    // Three entries for two constraints, with constraint 0 listed twice. The bound getters accept
    // this, whereas the type and name getters below refuse a count above 2.
    const int idx[] = {0, 1, 0};
    double out3[3];
    EXPECT_EQ(QX_get_con_upbnds(t.qc, 3, idx, out3), 0) << "bound getters take any count";
    EXPECT_EQ(QX_get_con_upbnds(t.qc, -1, idx, out), QX_RC_BAD_SIZE);
    EXPECT_EQ(QX_get_con_eqbnds(t.qc, 1, idx, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QX_get_con_upbnds(t.qc, 1, nullptr, out), QX_RC_NULL_POINTER);
    // The output of the three failed calls arrives in call order. They share one name in the
    // messages, and the equality getter reports cLoBnds because it reads the lower bounds.
    EXPECT_EQ(t.take(),
              "ERROR: The number of constraints passed to getConstraintBounds() must be non-negative.\n"
              "ERROR: Parameter cLoBnds passed to getConstraintBounds() is NULL.\n"
              "ERROR: Parameter indexCons passed to getConstraintBounds() is NULL.\n");

    int types[3];
    // The count is checked against the model before the indices matter: all three indices are in
    // range, but three exceeds the two constraints.
    EXPECT_EQ(QX_get_con_types(t.qc, 3, idx, types), QX_RC_BAD_SIZE);
    EXPECT_EQ(QX_get_con_types(t.qc, -1, idx, types), QX_RC_BAD_SIZE);
    EXPECT_EQ(QX_get_con_types(t.qc, 1, idx, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(),
              "ERROR: The number of constraints passed to QX_get_con_types() must not exceed 2.\n"
              "ERROR: The number of constraints passed to QX_get_con_types() must be non-negative.\n"
              "ERROR: Parameter cTypes passed to QX_get_con_types() is NULL.\n");

    char b[4];
    char* bufs[] = {b, b, b};
    EXPECT_EQ(QX_get_con_names(t.qc, -1, idx, 4, bufs), QX_RC_BAD_SIZE);
    EXPECT_EQ(QX_get_con_names(t.qc, 3, idx, 4, bufs), QX_RC_BAD_SIZE);
    EXPECT_EQ(QX_get_con_names(t.qc, 1, idx, 4, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(),
              "ERROR: The number of contraints passed to QX_get_con_names() must be non-negative.\n"
              "ERROR: The number of constraints passed to QX_get_con_names() must not exceed 2.\n"
              "ERROR: Parameter cNames passed to QX_get_con_names() is NULL.\n");

    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(t.qc->solveStatus, 0);
    // A setter is the real test of the error state, since it would be refused there.
    EXPECT_EQ(QX_set_con_upbnd(t.qc, 1, 2.0), 0) << "the model stays usable";
}

// The type getter works even after a failed setter, while the bound getters are refused. The
// refused NaN bound has also not changed the type, which still reads as -1 for both constraints.
TEST(ApiConstraints, TypeGetterAnswersInTheErrorState) {
    ApiContext t;
    addModel(t, 1, 2);
    EXPECT_EQ(QX_set_con_lobnd(t.qc, 0, kNaN), QX_RC_BAD_CON_BOUNDS);
    // Starts with a value that is not a default, so the -1 must come from the getter.
    int ty[2] = {9, 9};
    EXPECT_EQ(QX_get_con_types_all(t.qc, ty), 0);
    EXPECT_EQ(ty[0], -1);
    EXPECT_EQ(ty[1], -1);
    double lo;
    EXPECT_EQ(QX_get_con_lobnd(t.qc, 0, &lo), QX_RC_ILLEGAL_CALL) << "the bound getters do not";
}

TEST(ApiConstraints, GettersRefuseBeforeAddCons) {
    ApiContext t;
    // A variable exists, so the missing call to add constraints is the only reason for the
    // refusal.
    t.addVars(1);
    double d;
    EXPECT_EQ(QX_get_con_upbnd(t.qc, 0, &d), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_con*() must be called before getConstraintBounds().\n");
    EXPECT_EQ(t.qc->errorState, 1) << "the guard enters the error state in a query too";
}

// Out of memory inside QX_add_cons: -503, the lock released, no error state,
// blasoption restored and the model as it was before the call.
TEST(ApiConstraints, OutOfMemoryLeavesModelConsistent) {
    int failedCalls = 0;
    // Each round makes a later allocation fail, on a new context. The range must go beyond the
    // number of allocations in QX_add_cons, so that the last rounds succeed and show that none was
    // left out. If that number changes, the expected count after the loop changes with it.
    for (long failAt = 1; failAt <= 20; ++failAt) {
        ApiContext t;
        t.qc->opt.outlev = 0;
        addModel(t, 2, 2);
        // Names, tolerances and a multiplier are set first so that their arrays exist; otherwise
        // the add call would have no reason to grow them, and those allocations would not be
        // tested.
        const char* names[] = {"a", "b"};
        ASSERT_EQ(QX_set_con_names_all(t.qc, names), 0);
        ASSERT_EQ(QX_set_con_feastols_all(t.qc, std::vector<double>{1e-3, 1e-4}.data()), 0);
        ASSERT_EQ(QX_set_con_upbnd(t.qc, 1, 5.0), 0);
        ASSERT_EQ(QX_set_var_dual_init_value(t.qc, 1, 7.0), 0);
        // Armed only around the call under test. It is switched off directly afterwards, because
        // the checks that follow use the interface again and must not run out of memory
        // themselves.
        quarix::setAllocFailureCountdown(failAt);
        const int rc = QX_add_cons(t.qc, 3, nullptr);
        quarix::setAllocFailureCountdown(0);
        // Memory that ran out leaves the context in its error state (no solve
        // runs on a half-built model); cleared here to show what was kept.
        const int32_t errorState = t.qc->errorState;
        t.qc->errorState = 0;
        int m = 0;
        QX_get_number_cons(t.qc, &m);
        // The call needed fewer allocations than the countdown, so it went through with 2 + 3
        // constraints and there is no failure to examine.
        if (rc == 0) {
            EXPECT_EQ(m, 5) << failAt;
            continue;
        }
        ++failedCalls;
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY) << failAt;
        EXPECT_EQ(t.qc->returnCode, QX_RC_OUT_OF_MEMORY);
        EXPECT_EQ(errorState, 1);
        EXPECT_EQ(t.qc->opt.blasoption, 1) << "blasoption restored";
        // The probe must find the lock free after the failed call, and releases it again before
        // the getters below run.
        ASSERT_EQ(pthread_mutex_trylock(&t.qc->contextMutex), 0);
        pthread_mutex_unlock(&t.qc->contextMutex);
        EXPECT_EQ(m, 2) << failAt;
        EXPECT_EQ(t.qc->model->numCons, 2) << failAt;
        double up = 0;
        EXPECT_EQ(QX_get_con_upbnd(t.qc, 1, &up), 0);
        EXPECT_EQ(up, 5.0);
        // Still at numCons + 1 with the old count of 2. Had the layout been changed for the new
        // count before the failure, the value would no longer be found here.
        EXPECT_EQ(t.qc->prob.lambda[2 + 1], 7.0) << failAt;
        char buf[4];
        EXPECT_EQ(QX_get_con_name(t.qc, 1, 4, buf), 0);
        EXPECT_STREQ(buf, "b");
        // The model stays usable.
        t.qc->solveStatus = 0;
        // Repeating the same call now succeeds, so the failed attempt left nothing that blocks the
        // growth. The tolerance of a new constraint is the default 0.0, and the multiplier of
        // variable 1 moves to 5 + 1.
        EXPECT_EQ(QX_add_cons(t.qc, 3, nullptr), 0);
        EXPECT_EQ(QX_set_con_lobnd(t.qc, 4, 1.0), 0);
        EXPECT_EQ(t.qc->prob.cFeasTols[4], 0.0);
        EXPECT_EQ(t.qc->prob.lambda[5 + 1], 7.0);
        int ty = 0;
        EXPECT_EQ(QX_get_con_type(t.qc, 4, &ty), 0);
        EXPECT_EQ(ty, -1);
    }
    // Every allocation of the call failed once: three of the structure
    // records, six per-constraint arrays, tolerances, names, multipliers.
    EXPECT_EQ(failedCalls, 12);
}

}  // namespace
