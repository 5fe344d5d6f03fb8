// The legacy problem-data setters: their entry checks in order and what each
// stores.
#include <functional>

#include "context/context_internal.h"
#include "test_legacy_support.h"

using namespace quarix;
using namespace legacy_test;

namespace {

// Three entries match the three variables of LegacyProblem. The constraint arguments reuse kTols
// although the problem has two constraints, so the third entry is spare there.
const double kTols[3] = {1e-5, 1e-6, 1e-7};
const int kFlags[3] = {1, 0, 1};

// The name serves twice: it is the function name expected inside the error texts and the suffix of
// the generated test name. It must therefore match the spelling in the messages and hold only
// letters, digits and underscores.
struct Setter {
    const char* name;
    std::function<int(QX_context*)> call;
    // Tells the memory test which result to expect: true means the call must fail under an
    // injected allocation failure, false means it must still return 0.
    bool allocates;
};

// A setter added here runs through both SetterEntry tests. Its arguments must be valid for
// LegacyProblem, because the same call has to return 0 without output once the problem is loaded.
const Setter kSetters[] = {
    {"QXL_set_feastols", [](QX_context* q) { return QXL_set_feastols(q, kTols, kTols, nullptr); }, true},
    {"QXL_set_var_scalings", [](QX_context* q) { return QXL_set_var_scalings(q, kTols, kTols); }, true},
    {"QXL_set_con_scalings", [](QX_context* q) { return QXL_set_con_scalings(q, kTols, nullptr); }, true},
    {"QXL_set_obj_scaling", [](QX_context* q) { return QXL_set_obj_scaling(q, 2.0); }, false},
    {"QXL_set_names", [](QX_context* q) { return QXL_set_names(q, "f", nullptr, nullptr); }, true},
    {"QXL_set_linearvars", [](QX_context* q) { return QXL_set_linearvars(q, kFlags); }, true},
    {"QXL_set_honorbnds", [](QX_context* q) { return QXL_set_honorbnds(q, kFlags); }, true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Setter. Without it a failing case would print the struct as raw bytes.
void PrintTo(const Setter& s, std::ostream* os) { *os << s.name; }

class SetterEntry : public LegacyTest, public testing::WithParamInterface<Setter> {};

TEST_P(SetterEntry, ChecksRunInOrder) {
    const Setter& s = GetParam();
    // With no context there is no puts callback to reach the string out, so this one message is
    // looked for on stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.call(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              fmt("Fatal: %s() passed NULL for quarix context pointer.\n", s.name));

    EXPECT_EQ(s.call(qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, fmt("ERROR: Cannot call %s before QXL_init_problem/QXL_mip_init_problem.\n",
                       s.name));

    ASSERT_EQ(LegacyProblem().load(qc), 0);
    // The collector appends, so the message of the previous refusal has to go before the next
    // exact comparison.
    out.clear();
    // Sets the flag by hand instead of running a solve. It is cleared again below, as the
    // successful call would otherwise be refused too.
    qc->solving = 1;
    EXPECT_EQ(s.call(qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, fmt("ERROR: Cannot call %s while solving.\n", s.name));
    qc->solving = 0;

    out.clear();
    EXPECT_EQ(s.call(qc), 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(mutexFree());

    // The error state is tested first of all, silently.
    qc->errorState = 1;
    // Both refusals return the same code, so only the output can show the order: had the solving
    // check come first, its message would be in out.
    qc->solving = 1;
    EXPECT_EQ(s.call(qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "");
}

TEST_P(SetterEntry, RunningOutOfMemoryEndsTheCall) {
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    // Armed only after the load, so that the failure hits the setter and not the allocations of
    // the problem itself.
    setAllocFailureCountdown(1);
    const int rc = GetParam().call(qc);
    // Disarmed before the checks, while rc already holds the result of the call.
    setAllocFailureCountdown(0);
    EXPECT_TRUE(mutexFree());
    if (!GetParam().allocates) {
        EXPECT_EQ(rc, 0);
        return;
    }
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(qc->returnCode, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(qc->solveStatus, 5);
}

INSTANTIATE_TEST_SUITE_P(All, SetterEntry, testing::ValuesIn(kSetters),
                         [](const testing::TestParamInfo<Setter>& i) { return i.param.name; });

class Setters : public LegacyTest {
protected:
    void SetUp() override {
        // The base SetUp creates the context and connects out, so it has to run before the load.
        LegacyTest::SetUp();
        ASSERT_EQ(LegacyProblem().load(qc), 0);
    }
};

TEST_F(Setters, FeastolsCopyAndNullEmptiesASlot) {
    const double c[2] = {1e-4, 2e-4};
    const double x[3] = {1e-3, 2e-3, 3e-3};
    ASSERT_EQ(QXL_set_feastols(qc, c, x, x), 0);
    // A reference into the context, so the checks after the second call read the new state without
    // fetching it again.
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(d.xFeasTolsGiven, 1);
    EXPECT_EQ(std::vector<double>(d.cFeasTols, d.cFeasTols + 2), (std::vector<double>{1e-4, 2e-4}));
    EXPECT_EQ(d.xFeasTols[2], 3e-3);
    EXPECT_EQ(qc->eval.ccFeasTols, nullptr);  // no complementarity pairs
    // Each call sets all slots: the constraint tolerances from the first call are dropped because
    // null is passed now, not kept.
    ASSERT_EQ(QXL_set_feastols(qc, nullptr, x, nullptr), 0);
    EXPECT_EQ(d.cFeasTols, nullptr);
    EXPECT_NE(d.xFeasTols, nullptr);
}

TEST_F(Setters, NonPositiveScaleFactorsBecomeOne) {
    const double f[3] = {2.0, 0.0, -3.0};
    const double centers[3] = {1.0, -1.0, 0.5};
    ASSERT_EQ(QXL_set_var_scalings(qc, f, centers), 0);
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(d.xScalingsGiven, 1);
    EXPECT_EQ(std::vector<double>(d.xScaleFactors, d.xScaleFactors + 3),
              (std::vector<double>{2.0, 1.0, 1.0}));
    EXPECT_EQ(std::vector<double>(d.xScaleCenters, d.xScaleCenters + 3),
              (std::vector<double>{1.0, -1.0, 0.5}));

    // Hessian-vector products (hessopt 5) keep the variables unscaled.
    qc->inUse.hessopt = 5;
    // The factors passed here are valid input, yet both arrays end up null while the given flag
    // stays 1.
    ASSERT_EQ(QXL_set_var_scalings(qc, f, nullptr), 0);
    EXPECT_EQ(d.xScaleFactors, nullptr);
    EXPECT_EQ(d.xScaleCenters, nullptr);
    EXPECT_EQ(d.xScalingsGiven, 1);
}

TEST_F(Setters, ConstraintAndObjectiveScalings) {
    const double f[2] = {-1.0, 4.0};
    ASSERT_EQ(QXL_set_con_scalings(qc, f, f), 0);
    EXPECT_EQ(qc->prob.cScalingsGiven, 1);
    // Unlike variable factors, where -3.0 turns into 1.0, a negative constraint factor is kept.
    EXPECT_EQ(qc->prob.cScaleFactors[0], -1.0);  // stored unchanged
    EXPECT_EQ(qc->eval.ccScaleFactors, nullptr);
    ASSERT_EQ(QXL_set_obj_scaling(qc, 0.25), 0);
    EXPECT_EQ(qc->prob.objScalingGiven, 1);
    EXPECT_EQ(qc->prob.objScaleFactor, 0.25);
}

TEST_F(Setters, NamesShareTheLongestBufferLength) {
    const char* vars[3] = {"a", "bcd", "ef"};
    const char* cons[2] = {"row0", "r1"};
    ASSERT_EQ(QXL_set_names(qc, "cost", vars, cons), 0);
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(d.namesGiven, 1);
    EXPECT_STREQ(d.objName, "cost");
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(d.xNames[i], vars[i]);
        // Every buffer holds 4 characters (3 + 1); the tail is zero.
        EXPECT_EQ(d.xNames[i][3], '\0');
    }
    EXPECT_STREQ(d.cNames[1], "r1");
    // Constraint names have their own length: "row0" needs 4 + 1 characters, so index 4 is the
    // last one in the buffer of "r1".
    EXPECT_EQ(d.cNames[1][4], '\0');

    // A second call replaces the names; null arrays leave no table.
    ASSERT_EQ(QXL_set_names(qc, nullptr, vars, nullptr), 0);
    EXPECT_EQ(d.objName, nullptr);
    EXPECT_EQ(d.cNames, nullptr);
    EXPECT_STREQ(d.xNames[1], "bcd");
}

TEST_F(Setters, NullNameEntriesAreRefused) {
    const char* vars[3] = {"a", "b", "c"};
    ASSERT_EQ(QXL_set_names(qc, "f", vars, nullptr), 0);
    const char* holed[3] = {"x", nullptr, "z"};
    EXPECT_EQ(QXL_set_names(qc, "g", holed, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(out, "ERROR: QXL_set_names given a NULL name for variable 1.\n");
    const char* cons[2] = {"c0", nullptr};
    out.clear();
    // The variable names are complete this time, so the call gets as far as the constraint names.
    EXPECT_EQ(QXL_set_names(qc, "g", vars, cons), QX_RC_NULL_POINTER);
    EXPECT_EQ(out, "ERROR: QXL_set_names given a NULL name for constraint 1.\n");
    // Nothing was replaced.
    EXPECT_STREQ(qc->prob.objName, "f");
    EXPECT_STREQ(qc->prob.xNames[1], "b");
    // A refused name leaves the context usable; with the error state set, the second refusal above
    // would have been silent.
    EXPECT_EQ(qc->errorState, 0);
}

TEST_F(Setters, LinearvarsCorrectsBadValues) {
    const int flags[3] = {1, 0, 7};
    // A bad value is reported but does not fail the call: 7 is stored as 0 and the result is still
    // 0.
    ASSERT_EQ(QXL_set_linearvars(qc, flags), 0);
    EXPECT_EQ(out,
              "ERROR: A bad variable type value was specified for variable 2.\n"
              "       This variable will be marked as QXL_LINEARVAR_NO.\n");
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(d.varPropertiesGiven, 1);
    EXPECT_EQ(std::vector<int>(d.varProperties, d.varProperties + 3), (std::vector<int>{1, 0, 0}));
    ASSERT_EQ(QXL_set_linearvars(qc, nullptr), 0);
    EXPECT_EQ(d.varProperties, nullptr);
    EXPECT_EQ(d.varPropertiesGiven, 1);
}

// Built on LegacyTest because the Setters fixture would already have loaded a general problem.
// Flags of 1, kept in the test above, are stored as 0 here.
TEST_F(LegacyTest, LinearvarsOnLeastSquaresStoresZero) {
    ASSERT_EQ(QXL_lsq_init_problem(qc, 2, nullptr, nullptr, 1, nullptr, 0, nullptr, nullptr,
                                   nullptr, nullptr),
              0);
    const int flags[2] = {1, 1};
    ASSERT_EQ(QXL_set_linearvars(qc, flags), 0);
    EXPECT_EQ(qc->prob.varProperties[0], 0);
    EXPECT_EQ(qc->prob.varProperties[1], 0);
}

TEST_F(LegacyTest, HonorbndsCorrectsBadValues) {
    LegacyProblem p;
    // Five variables make room for the values -1 to 3 in one call; only the last, 3, is out of
    // range and becomes 0.
    p.n = 5;
    p.xLo = {0, 0, 0, 0, 0};
    p.xUp = {1, 1, 1, 1, 1};
    // The starting points are sized for three variables (lambda0 has m + n = 5 entries). Once
    // emptied, ptr() passes them as null.
    p.x0.clear();
    p.lambda0.clear();
    p.jVar = {0, 1, 1, 4};
    ASSERT_EQ(p.load(qc), 0);
    const int values[5] = {-1, 0, 1, 2, 3};
    ASSERT_EQ(QXL_set_honorbnds(qc, values), 0);
    EXPECT_EQ(out,
              "ERROR: A bad honorbnds value was specified for variable 4.\n"
              "       This variable will be marked as QXL_HONORBNDS_NO.\n");
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(std::vector<int>(d.honorBnds, d.honorBnds + 5), (std::vector<int>{-1, 0, 1, 2, 0}));
    ASSERT_EQ(QXL_set_honorbnds(qc, nullptr), 0);
    EXPECT_EQ(d.honorBnds, nullptr);
    EXPECT_EQ(d.honorBndsGiven, 1);
}

}  // namespace
