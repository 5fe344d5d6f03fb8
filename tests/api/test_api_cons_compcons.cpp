// Complementarity pairs through the public interface: QX_set_compcons with
// its own checks, and the per-pair tolerances, scalings and names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_internal.h"
#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

// Declares the pairs (0, 1) and (2, 3) on a model of 6 variables.
void declareTwoPairs(ApiContext& t) {
    // Variables 4 and 5 stay unpaired, so later tests can use them for a further pair.
    t.addVars(6);
    const int types[] = {QX_CCTYPE_VAR, QX_CCTYPE_VAR};
    const int first[] = {0, 2};
    const int second[] = {1, 3};
    ASSERT_EQ(QX_set_compcons(t.qc, 2, types, first, second), 0);
    // Only the output of the calls under test should be left for take().
    t.out.clear();
}

// Checks the pairs from three sides: the public count, the internal pair list and the partner of
// each variable.
TEST(ApiCompcons, DeclareOnceAndCount) {
    ApiContext t;
    declareTwoPairs(t);
    int n = 0;
    EXPECT_EQ(QX_get_number_compcons(t.qc, &n), 0);
    EXPECT_EQ(n, 2);
    quarix::ComplementarityPairs p = quarix::complementarityPairs(t.qc);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.first[1], 2);
    EXPECT_EQ(p.second[1], 3);
    // The partner entry works from the second variable of a pair as well: variable 3 finds 2. A
    // variable in no pair has -1.
    EXPECT_EQ(t.qc->eval.compPartner[3], 2);
    EXPECT_EQ(t.qc->eval.compPartner[4], -1);

    // A second declaration is refused, even with disjoint pairs, and the
    // context stays usable.
    const int types[] = {0};
    const int a[] = {4};
    const int b[] = {5};
    // The pair (4, 5) would be valid by itself, so the refusal can only come from the earlier
    // declaration. The first two pairs remain.
    EXPECT_EQ(QX_set_compcons(t.qc, 1, types, a, b), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: Can only call QX_set_compcons once to set all complementarities.\n");
    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(QX_get_number_compcons(t.qc, &n), 0);
    EXPECT_EQ(n, 2);
    // A setter would be refused in the error state, so its success shows that the context is still
    // usable.
    EXPECT_EQ(QX_set_var_lobnd(t.qc, 4, 0.0), 0);
}

// Refusals of the pair checks: no error state, nothing recorded.
TEST(ApiCompcons, BadPairsAreRefusedWithoutTheErrorState) {
    // The lists are vectors so that each row can have its own number of pairs, which the loop
    // takes from the size of types.
    struct Row {
        const char* what;
        std::vector<int> types, first, second;
        int rc;
        const char* message;
    };
    // The order of the checks shows in the row with the negative second index: the first index 9
    // in the same pair is out of range too, but the negative one is reported. The last two rows
    // show that a variable counts as repeated within one pair, as in (3, 3), and across pairs and
    // sides, as 1 in (1, 2) and (3, 1).
    const Row rows[] = {
        {"pair type 1", {0, 1}, {0, 2}, {1, 3}, QX_RC_ILLEGAL_CALL,
         "ERROR: The current version of Quarix only supports complementarity constraints\n"
         "       of type QX_CCTYPE_VAR (two non-negative variables). ccTypes[1] is\n"
         "       marked as an invalid type.\n"},
        {"negative first", {0}, {-1}, {1}, QX_RC_BAD_CON_INDEX,
         "ERROR: A negative variable index was passed to QX_set_compcons().\n"
         "       indexComps1[0]=-1.\n"},
        {"negative second", {0, 0}, {0, 9}, {1, -4}, QX_RC_BAD_CON_INDEX,
         "ERROR: A negative variable index was passed to QX_set_compcons().\n"
         "       indexComps2[1]=-4.\n"},
        {"first out of range", {0}, {6}, {1}, QX_RC_BAD_CON_INDEX,
         "ERROR: Variable index passed to QX_set_compcons() is out of bounds.\n"
         "       indexComps1[0]=6 (must be less than 6).\n"},
        {"second out of range", {0}, {0}, {7}, QX_RC_BAD_CON_INDEX,
         "ERROR: Variable index passed to QX_set_compcons() is out of bounds.\n"
         "       indexComps2[0]=7 (must be less than 6).\n"},
        {"self pair", {0}, {3}, {3}, QX_RC_BAD_CON_INDEX,
         "ERROR: Quarix only allows a variable to appear once in a complementarity constraint.\n"
         "Variable 3 appears more than once.  Please reformulate.\n"},
        {"variable in two pairs", {0, 0}, {1, 3}, {2, 1}, QX_RC_BAD_CON_INDEX,
         "ERROR: Quarix only allows a variable to appear once in a complementarity constraint.\n"
         "Variable 1 appears more than once.  Please reformulate.\n"},
    };
    for (const Row& r : rows) {
        ApiContext t;
        t.addVars(6);
        const int n = static_cast<int>(r.types.size());
        EXPECT_EQ(QX_set_compcons(t.qc, n, r.types.data(), r.first.data(), r.second.data()), r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 0) << r.what;
        // A valid pair ahead of the bad one is not kept either: a refused list adds no pairs at
        // all.
        EXPECT_EQ(t.qc->eval.numCompCons, 0) << r.what;
        // Nothing of the refused call is left: the same variables pair up now.
        const int types[] = {0, 0};
        // Pairs (1, 2) and (3, 0). These variables also appear in the refused lists, and a
        // leftover partner or a used-up declaration would make this call fail.
        const int first[] = {1, 3};
        const int second[] = {2, 0};
        EXPECT_EQ(QX_set_compcons(t.qc, 2, types, first, second), 0) << r.what;
        EXPECT_EQ(t.qc->eval.compPartner[0], 3) << r.what;
    }
}

// Malformed arguments, meaning a negative count or a null array, do enter the error state. This
// differs from the checks on the pairs themselves, which only return a code.
TEST(ApiCompcons, ArgumentErrorsEnterTheErrorState) {
    struct Row {
        const char* what;
        int rc;
        const char* message;
        int (*call)(QX_context*);
    };
    // Static arrays can be used inside lambdas that capture nothing, which the function pointers
    // in the table require.
    static const int zero[] = {0};
    static const int one[] = {1};
    // With all three arrays null the types are reported, so they are checked first; the next rows
    // pass valid arrays up to the one that is missing.
    const Row rows[] = {
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of complementarity constraints passed to QX_set_compcons() must be non-negative.\n",
         [](QX_context* q) { return QX_set_compcons(q, -1, zero, zero, one); }},
        {"null types", QX_RC_NULL_POINTER, "ERROR: Parameter ccTypes passed to QX_set_compcons() is NULL.\n",
         [](QX_context* q) { return QX_set_compcons(q, 1, nullptr, nullptr, nullptr); }},
        {"null first", QX_RC_NULL_POINTER, "ERROR: Parameter indexComps1 passed to QX_set_compcons() is NULL.\n",
         [](QX_context* q) { return QX_set_compcons(q, 1, zero, nullptr, one); }},
        {"null second", QX_RC_NULL_POINTER, "ERROR: Parameter indexComps2 passed to QX_set_compcons() is NULL.\n",
         [](QX_context* q) { return QX_set_compcons(q, 1, zero, zero, nullptr); }},
    };
    for (const Row& r : rows) {
        ApiContext t;
        // Two variables make the pair (0, 1) valid, so the argument error is the only thing wrong.
        t.addVars(2);
        EXPECT_EQ(r.call(t.qc), r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
    }

    ApiContext before;
    // The required call order comes first: even zero pairs are refused before variables were
    // added.
    EXPECT_EQ(QX_set_compcons(before.qc, 0, nullptr, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(before.take(), "ERROR: QX_add_var*() must be called before QX_set_compcons().\n");

    ApiContext solved;
    solved.addVars(2);
    // Set by hand to put the context in the state after a solve without running one.
    solved.qc->api.modelState = -1;
    EXPECT_EQ(QX_set_compcons(solved.qc, 1, zero, zero, one), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(solved.take(),
              "ERROR: QX_set_compcons() cannot be called to modify the existing problem\n"
              "       after a solve.\n");

    ApiContext none;
    none.addVars(2);
    // With variables present, zero pairs are accepted and the null arrays are not an error,
    // because there is nothing to read from them.
    EXPECT_EQ(QX_set_compcons(none.qc, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(none.qc->eval.numCompCons, 0);
}

// The per-pair setters are refused while no pairs exist.
TEST(ApiCompcons, SettersNeedDeclaredPairs) {
    ApiContext t;
    t.addVars(2);
    // The index 0 is not what fails here: with no pairs at all, the setter answers with a bad
    // size. The message names the list form of the setter.
    EXPECT_EQ(QX_set_compcon_feastol(t.qc, 0, 1e-6), QX_RC_BAD_SIZE);
    EXPECT_EQ(t.take(),
              "ERROR: There are currently no complementarity constraints in the model.\n"
              "       First call QX_set_compcons() before calling QX_set_compcon_feastols().\n");
    EXPECT_EQ(t.qc->errorState, 1);
    // The refusal comes before the tolerance array would be created.
    EXPECT_EQ(t.qc->eval.ccFeasTols, nullptr);

    // No variables are needed for the call order, only pairs.
    ApiContext u;
    // This context has no variables either, and the message still asks for the pairs rather than
    // for variables.
    EXPECT_EQ(QX_set_compcon_scaling(u.qc, 0, 2.0), QX_RC_BAD_SIZE);
    EXPECT_NE(u.take().find("before calling QX_set_compcon_scalings()."), std::string::npos);
}

TEST(ApiCompcons, SetterArgumentChecks) {
    struct Row {
        const char* what;
        int rc;
        const char* message;
        int (*call)(QX_context*);
    };
    // Each row breaks one argument of a setter on a model with two pairs. Unlike the pair checks
    // of QX_set_compcons, an index out of range enters the error state here.
    const Row rows[] = {
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of complementarity constraints passed to QX_set_compcon_names() must be non-negative.\n",
         [](QX_context* q) { return QX_set_compcon_names(q, -1, nullptr, nullptr); }},
        {"null index", QX_RC_NULL_POINTER,
         "ERROR: Parameter indexCompCons passed to QX_set_compcon_feastols() is NULL.\n",
         [](QX_context* q) {
             // A valid value, so the null index array is what gets reported.
             const double v[] = {1.0};
             return QX_set_compcon_feastols(q, 1, nullptr, v);
         }},
        {"null tolerances", QX_RC_NULL_POINTER,
         "ERROR: Parameter ccFeasTols passed to QX_set_compcon_feastols() is NULL.\n",
         [](QX_context* q) { return QX_set_compcon_feastols_all(q, nullptr); }},
        {"null scalings", QX_RC_NULL_POINTER,
         "ERROR: Parameter ccScaleFactors passed to QX_set_compcon_scalings() is NULL.\n",
         [](QX_context* q) { return QX_set_compcon_scalings_all(q, nullptr); }},
        {"null names", QX_RC_NULL_POINTER, "ERROR: Parameter ccNames passed to QX_set_compcon_names() is NULL.\n",
         [](QX_context* q) { return QX_set_compcon_names_all(q, nullptr); }},
        {"more than the pairs", QX_RC_BAD_SIZE,
         "ERROR: The number of complementarity constraints passed to QX_set_compcon_scalings()\n"
         "       exceeds the number of complementarity constraints in the model.\n",
         [](QX_context* q) {
             // All three indices are in range; the call fails because its count is above the two
             // declared pairs, even though one pair is listed twice.
             const int idx[] = {0, 1, 0};
             const double v[] = {1.0, 1.0, 1.0};
             return QX_set_compcon_scalings(q, 3, idx, v);
         }},
        {"pair index out of range", QX_RC_BAD_CON_INDEX,
         "ERROR: Complementarity constraint index 2 outside of range.\n"
         "       The index should be less than 2 and non-negative.\n",
         [](QX_context* q) { return QX_set_compcon_name(q, 2, "p"); }},
    };
    for (const Row& r : rows) {
        ApiContext t;
        // Declared again for each row, because a failed row leaves its context in the error state.
        declareTwoPairs(t);
        EXPECT_EQ(r.call(t.qc), r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
    }
}

TEST(ApiCompcons, TolerancesScalingsAndNames) {
    ApiContext t;
    declareTwoPairs(t);
    EXPECT_EQ(QX_set_compcon_feastol(t.qc, 1, 1e-5), 0);
    // Pair tolerances raise the same flag as constraint tolerances, so the flag alone does not
    // tell which kind was given.
    EXPECT_EQ(t.qc->prob.xFeasTolsGiven, 1);
    EXPECT_EQ(t.qc->eval.ccFeasTols[0], 0.0);
    EXPECT_EQ(t.qc->eval.ccFeasTols[1], 1e-5);
    // The lookup hands out the context's own array rather than a copy.
    EXPECT_EQ(quarix::itemFeasTols(t.qc).pairs, t.qc->eval.ccFeasTols);

    // The negative factor is skipped with a warning and its pair keeps 1.0, while the next factor
    // in the same call is still stored.
    const double f[] = {-1.0, 3.0};
    EXPECT_EQ(QX_set_compcon_scalings_all(t.qc, f), 0);
    EXPECT_EQ(t.take(),
              "WARNING: ccScaleFactors[0] corresponding to complementarity constraint 0\n"
              "         is non-positive.  The default scaling will be used.\n");
    // Constraint scalings and pair scalings share this flag.
    EXPECT_EQ(t.qc->prob.cScalingsGiven, 1);
    EXPECT_EQ(t.qc->eval.ccScaleFactors[0], 1.0);
    EXPECT_EQ(t.qc->eval.ccScaleFactors[1], 3.0);

    const char* names[] = {"p0", "pair1"};
    EXPECT_EQ(QX_set_compcon_names_all(t.qc, names), 0);
    // The new name is longer than the one it replaces, so the old slot would be too short; the
    // name of the other pair must stay as it was.
    EXPECT_EQ(QX_set_compcon_name(t.qc, 0, "first pair"), 0) << "a slot holding a name is resized";
    EXPECT_EQ(t.qc->prob.namesGiven, 1);
    EXPECT_STREQ(t.qc->eval.ccNames[0], "first pair");
    EXPECT_STREQ(t.qc->eval.ccNames[1], "pair1");
    EXPECT_EQ(t.take(), "");
}

// Pairs added to a context whose per-pair data exists get its defaults.
TEST(ApiCompcons, PerPairDataGrowsWithLaterPairs) {
    ApiContext t;
    declareTwoPairs(t);
    // Tolerances, scalings and names are all created before the new pair arrives, so each of the
    // three arrays has to grow.
    ASSERT_EQ(QX_set_compcon_feastols_all(t.qc, std::vector<double>{1e-4, 1e-4}.data()), 0);
    ASSERT_EQ(QX_set_compcon_scaling(t.qc, 1, 2.0), 0);
    ASSERT_EQ(QX_set_compcon_name(t.qc, 0, "p"), 0);
    const int a[] = {4};
    const int b[] = {5};
    // Adds the pair (4, 5) as number 2 by a different call, since QX_set_compcons accepts only one
    // declaration.
    ASSERT_EQ(QXL_addcompcons(t.qc, 1, a, b), 0);
    // The new entry gets the default, not the 1e-4 that was set for the two earlier pairs.
    EXPECT_EQ(t.qc->eval.ccFeasTols[2], 0.0);
    EXPECT_EQ(t.qc->eval.ccScaleFactors[2], 1.0);
    EXPECT_EQ(t.qc->eval.ccNames[2], nullptr);
    // Index 2 passes the range check only if the setters see three pairs, and storing to it needs
    // the grown arrays.
    EXPECT_EQ(QX_set_compcon_feastol(t.qc, 2, 1e-3), 0);
    EXPECT_EQ(QX_set_compcon_name(t.qc, 2, "third"), 0);
    EXPECT_EQ(t.qc->eval.ccFeasTols[2], 1e-3);
    EXPECT_STREQ(t.qc->eval.ccNames[2], "third");
}

}  // namespace
