// Per-item result queries: values and multipliers of variables, constraints
// and residuals, and the violation reports, with their frame (counts,
// arrays, indices, the calling-order guard, the error state).
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

// A model of 3 variables and 2 constraints as a solve leaves it: the point,
// the multipliers (constraints first) and the constraint values.
class SolvedModel : public ApiContext {
public:
    // lambda holds the 2 constraint multipliers first and the 3 bound multipliers after them, so
    // variable j is at lambda[2 + j]. The variables and constraints are added first because the
    // copies below write into arrays that must already have these sizes.
    SolvedModel() {
        EXPECT_EQ(QX_add_vars(qc, 3, nullptr), 0);
        EXPECT_EQ(QX_add_cons(qc, 2, nullptr), 0);
        const double x[] = {1.5, -2.0, 4.0};
        const double lambda[] = {10.0, 20.0, 0.1, 0.2, 0.3};
        const double c[] = {7.0, 8.0};
        std::copy(x, x + 3, qc->prob.x);
        std::copy(lambda, lambda + 5, qc->prob.lambda);
        std::copy(c, c + 2, qc->prob.c);
        // Leaves no setup output behind, since the tests compare take() with exact texts.
        out.clear();
    }
};

TEST(ApiResultValues, ListAllAndSingularFormsReadTheSolveFields) {
    SolvedModel t;
    double v[3] = {0, 0, 0};
    const int idx[] = {2, 0};
    // The list form stores in the order of the list, not of the variables: indices {2, 0} give v =
    // {4.0, 1.5}.
    EXPECT_EQ(QX_get_var_primal_values(t.qc, 2, idx, v), 0);
    EXPECT_EQ(v[0], 4.0);
    EXPECT_EQ(v[1], 1.5);
    EXPECT_EQ(QX_get_var_primal_values_all(t.qc, v), 0);
    EXPECT_EQ(v[1], -2.0);
    double one = 0.0;
    // Variable 1 is read from lambda[2 + 1], which is 0.2. Without the offset for the constraints
    // the result would be 20.0.
    EXPECT_EQ(QX_get_var_dual_value(t.qc, 1, &one), 0);
    EXPECT_EQ(one, 0.2) << "bound multipliers follow the constraint ones";
    EXPECT_EQ(QX_get_var_dual_values_all(t.qc, v), 0);
    EXPECT_EQ(v[2], 0.3);
    EXPECT_EQ(QX_get_con_dual_values_all(t.qc, v), 0);
    EXPECT_EQ(v[0], 10.0);
    EXPECT_EQ(v[1], 20.0);
    EXPECT_EQ(QX_get_con_value(t.qc, 1, &one), 0);
    EXPECT_EQ(one, 8.0);
    EXPECT_EQ(QX_get_con_values_all(t.qc, v), 0);
    EXPECT_EQ(v[0], 7.0);
    EXPECT_EQ(t.take(), "");

    // The residual values are read from prob.r, in a context of their own that has residuals and
    // no constraints.
    ApiContext r;
    ASSERT_EQ(QX_add_vars(r.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(r.qc, 2, nullptr), 0);
    r.qc->prob.r[1] = -3.5;
    EXPECT_EQ(QX_get_rsd_value(r.qc, 1, &one), 0);
    EXPECT_EQ(one, -3.5);
}

TEST(ApiResultValues, CountZeroNeedsNoArraysAndBadArgumentsAreReported) {
    SolvedModel t;
    // With a count of 0 the null arrays are accepted. The same null arrays are refused in the
    // table below as soon as the count is 1.
    EXPECT_EQ(QX_get_var_primal_values(t.qc, 0, nullptr, nullptr), 0);
    double v[4];
    // Four entries, so that the case with count 4 passes an array that is really that long. It is
    // refused because the count exceeds the model's 3 variables.
    const int idx[] = {0, 1, 2, 0};

    // One refused call: the function, its count, which of the two arrays is null, and the code and
    // exact message expected.
    struct Case {
        int (*call)(QX_context*, int, const int*, double*);
        const char* name;
        int count;
        bool nullIndex;
        bool nullOut;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {QX_get_var_primal_values, "QX_get_var_primal_values", -1, false, false, QX_RC_BAD_SIZE,
         "ERROR: The number of variables passed to QX_get_var_primal_values() must be non-negative.\n"},
        {QX_get_var_dual_values, "QX_get_var_dual_values", 4, false, false, QX_RC_BAD_SIZE,
         "ERROR: The number of variables passed to QX_get_var_dual_values() must not exceed 3.\n"},
        {QX_get_con_dual_values, "QX_get_con_dual_values", 3, false, false, QX_RC_BAD_SIZE,
         "ERROR: The number of constraints passed to QX_get_con_dual_values() must not exceed 2.\n"},
        {QX_get_var_primal_values, "QX_get_var_primal_values", 1, true, false, QX_RC_NULL_POINTER,
         "ERROR: Parameter indexVars passed to QX_get_var_primal_values() is NULL.\n"},
        {QX_get_con_values, "QX_get_con_values", 1, true, false, QX_RC_NULL_POINTER,
         "ERROR: Parameter indexCons passed to QX_get_con_values() is NULL.\n"},
        {QX_get_var_dual_values, "QX_get_var_dual_values", 1, false, true, QX_RC_NULL_POINTER,
         "ERROR: Parameter values passed to QX_get_var_dual_values() is NULL.\n"},
        {QX_get_con_values, "QX_get_con_values", 1, false, true, QX_RC_NULL_POINTER,
         "ERROR: Parameter c passed to QX_get_con_values() is NULL.\n"},
    };
    // The cases share one model. That works because a failed query leaves errorState at 0; in the
    // error state the later cases would be refused with another code and without their messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.call(t.qc, c.count, c.nullIndex ? nullptr : idx, c.nullOut ? nullptr : v), c.code);
        EXPECT_EQ(t.take(), c.message);
        EXPECT_EQ(t.qc->returnCode, c.code);
        EXPECT_EQ(t.qc->errorState, 0) << "queries do not enter the error state";
    }
    int status = 0;
    double obj = 0.0;
    // The last case of the table passes a null output, so its code is the one still held in
    // returnCode.
    EXPECT_EQ(QX_get_solution(t.qc, &status, &obj, nullptr, nullptr), 0);
    EXPECT_EQ(status, QX_RC_NULL_POINTER) << "the failed query's code is the status";

    ApiContext r;
    ASSERT_EQ(QX_add_vars(r.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(r.qc, 1, nullptr), 0);
    r.out.clear();
    EXPECT_EQ(QX_get_rsd_values(r.qc, 1, idx, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(r.take(), "ERROR: Parameter r passed to QX_get_rsd_values() is NULL.\n");
}

// The indices are checked one by one during the copy, not in advance. For {1, 3, 0}, variable 1 is
// stored, index 3 stops the call, and the entry for variable 0 keeps its -1. A caller can
// therefore be left with a partly filled array.
TEST(ApiResultValues, AnIndexOutOfRangeStopsTheCopyAfterTheEarlierValues) {
    SolvedModel t;
    double v[3] = {-1, -1, -1};
    const int vars[] = {1, 3, 0};
    EXPECT_EQ(QX_get_var_primal_values(t.qc, 3, vars, v), QX_RC_BAD_VAR_INDEX);
    EXPECT_EQ(v[0], -2.0);
    EXPECT_EQ(v[2], -1.0);
    EXPECT_EQ(t.take(),
              "ERROR: Variable index 3 outside of range.\n"
              "       The index should be less than 3 and non-negative.\n");
    const int cons[] = {-1};
    EXPECT_EQ(QX_get_con_dual_values(t.qc, 1, cons, v), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(t.take(),
              "ERROR: Constraint index -1 outside of range.\n"
              "       The index should be less than 2 and non-negative.\n");

    ApiContext r;
    ASSERT_EQ(QX_add_vars(r.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(r.qc, 2, nullptr), 0);
    r.out.clear();
    // With 2 residuals, index 2 is the first one past the end, which checks the upper limit
    // exactly.
    const int rsds[] = {2};
    EXPECT_EQ(QX_get_rsd_values(r.qc, 1, rsds, v), QX_RC_BAD_RSD_INDEX);
    EXPECT_EQ(r.take(),
              "ERROR: Residual index 2 outside of range.\n"
              "       The index should be less than 2 and non-negative.\n");
    EXPECT_EQ(r.qc->errorState, 0);
}

// Two kinds of refusal are set against each other: a bad count, which leaves the context usable,
// and a calling-order failure, which puts it in the error state and blocks the value queries after
// it.
TEST(ApiResultValues, ConstraintValuesBeforeAnyConstraintAndTheGuards) {
    ApiContext t;
    t.addVars(2);
    double v[2];
    const int idx[] = {0};
    // The list form runs no guard: the count is simply too large.
    EXPECT_EQ(QX_get_con_values(t.qc, 1, idx, v), QX_RC_BAD_SIZE);
    // The limit in the message is the current number of constraints, here 0.
    EXPECT_EQ(t.take(), "ERROR: The number of constraints passed to QX_get_con_values() must not exceed 0.\n");
    EXPECT_EQ(t.qc->errorState, 0);
    // The _all form is refused by the guard, which enters the error state.
    EXPECT_EQ(QX_get_con_values_all(t.qc, v), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_con*() must be called before QX_get_con_values_all().\n");
    EXPECT_EQ(t.qc->errorState, 1);
    // From then on every value query refuses silently.
    EXPECT_EQ(QX_get_var_primal_values_all(t.qc, v), QX_RC_ILLEGAL_CALL);
    // The singular form is refused in the error state just like the _all form, although index 0 is
    // valid here.
    EXPECT_EQ(QX_get_var_primal_value(t.qc, 0, v), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "");

    // A new context is needed, because t is in the error state and would refuse without a message.
    ApiContext u;
    // The list form for variables does run the calling-order guard, unlike the one for constraints
    // above: without variables the result is QX_RC_ILLEGAL_CALL and not a size error.
    EXPECT_EQ(QX_get_var_dual_values(u.qc, 1, idx, v), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(u.take(), "ERROR: QX_add_var*() must be called before QX_get_var_dual_values().\n");
    EXPECT_EQ(QX_get_var_primal_values(nullptr, 1, idx, v), QX_RC_BAD_QXPTR);

    // An _all form over no items returns 0.
    ApiContext w;
    // Adding 0 variables is enough to satisfy the guard. With no items there is nothing to store,
    // so the null output is accepted.
    ASSERT_EQ(QX_add_vars(w.qc, 0, nullptr), 0);
    EXPECT_EQ(QX_get_var_primal_values_all(w.qc, nullptr), 0);
}

// ---- Violations -----------------------------------------------------------------

// One variable in [0, 1] at value 1.5 under feastol 1e-6, feasScale 1 and
// feastolabs 1e-3.
class ViolationModel : public ApiContext {
public:
    // Just variable 0 gets bounds and a value here, whatever n is; a test that asks for more
    // variables sets up the others itself. With these settings the tolerance is min(1e-6 * 1,
    // 1e-3) = 1e-6.
    explicit ViolationModel(int n = 1) {
        EXPECT_EQ(QX_add_vars(qc, n, nullptr), 0);
        EXPECT_EQ(QX_add_cons(qc, 1, nullptr), 0);
        EXPECT_EQ(QX_set_var_lobnd(qc, 0, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, 0, 1.0), 0);
        EXPECT_EQ(QX_set_double_param_by_name(qc, "feastol", 1e-6), 0);
        EXPECT_EQ(QX_set_double_param_by_name(qc, "feastolabs", 1e-3), 0);
        // Set by hand because no solve runs. The scale is 0 before a solve, which would make the
        // scaled tolerance 0 as well.
        qc->feasScale = 1.0;
        qc->prob.x[0] = 1.5;
        out.clear();
    }
};

// The bound flag is 1 above the upper bound, -1 below the lower one and 0 within the tolerance.
// The integrality flag is 1 when the ceiling is nearer or equally near, -1 when the floor is
// nearer and 0 for an integral value.
TEST(ApiResultViolations, BoundAndIntegralityOfAVariable) {
    ViolationModel t;
    int bnd = 9, integ = 9;
    double viol = -1.0;
    // 1.5 exceeds the upper bound 1 by 0.5, far more than the tolerance of 1e-6.
    EXPECT_EQ(QX_get_var_viol(t.qc, 0, &bnd, &integ, &viol), 0);
    EXPECT_EQ(bnd, 1);
    EXPECT_EQ(integ, 0) << "a continuous variable has no integrality violation";
    EXPECT_DOUBLE_EQ(viol, 0.5);

    // The same point is now tested for integrality too. 1.5 is 0.5 away from both 1 and 2, and the
    // tie is reported as the ceiling.
    ASSERT_EQ(QX_set_var_type(t.qc, 0, QX_VARTYPE_INTEGER), 0);
    ASSERT_EQ(QX_set_double_param_by_name(t.qc, "mip_integer_tol", 1e-5), 0);
    EXPECT_EQ(QX_get_var_viol(t.qc, 0, &bnd, &integ, &viol), 0);
    EXPECT_EQ(integ, 1) << "distances 0.5 and 0.5";
    EXPECT_DOUBLE_EQ(viol, 0.5);

    // The value given to the variable, then the two flags and the amount expected. For -0.25 the
    // lower bound is missed by 0.25, and the ceiling 0, at 0.25, is nearer than the floor -1, at
    // 0.75, so the flags are -1 and 1 and the amount is 0.25.
    struct Case {
        double x;
        int bnd, integ;
        double viol;
    };
    // Inside the bounds the integrality distance is the violation.
    const Case cases[] = {
        {0.2, 0, -1, 0.2},    // nearer its floor
        {0.7, 0, 1, 0.3},     // nearer its ceiling
        {1.0, 0, 0, 0.0},
        {1.0 + 5e-7, 0, 0, 5e-7},  // within both tolerances
        {-0.25, -1, 1, 0.25},
        {0.5 + 1e-6, 0, 1, 0.5 - 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        t.qc->prob.x[0] = c.x;
        // The model has one variable, so the _all form writes one entry to each output and plain
        // variables are enough to receive them.
        EXPECT_EQ(QX_get_var_viols_all(t.qc, &bnd, &integ, &viol), 0);
        EXPECT_EQ(bnd, c.bnd);
        EXPECT_EQ(integ, c.integ);
        // Differences such as 1 - 0.7 are not exact in double, so the amounts are compared with a
        // margin.
        EXPECT_NEAR(viol, c.viol, 1e-12);
    }
}

// Takes one point just above the upper bound through three tolerances in turn. The steps build on
// each other: the point, feasScale and the variable's own tolerance stay as the step before left
// them.
TEST(ApiResultViolations, ToleranceBndrangeAndNullOutputs) {
    ViolationModel t(2);
    int bnd = 9, integ = 9;
    double viol = -1.0;
    // Within the tolerance min(feastol * feasScale, feastolabs) the bound is
    // not reported, the amount is.
    t.qc->prob.x[0] = 1.0 + 5e-7;
    // An output that is not wanted may be null, here the integrality flag and further down the
    // amount as well.
    EXPECT_EQ(QX_get_var_viol(t.qc, 0, &bnd, nullptr, &viol), 0);
    EXPECT_EQ(bnd, 0);
    EXPECT_NEAR(viol, 5e-7, 1e-15);
    t.qc->prob.x[0] = 1.0 + 5e-4;
    EXPECT_EQ(QX_get_var_viol(t.qc, 0, &bnd, nullptr, nullptr), 0);
    // The excess of 5e-4 is above the tolerance of 1e-6, so the bound is reported.
    EXPECT_EQ(bnd, 1);
    t.qc->feasScale = 1e6;  // feastolabs is now the tighter one
    // The scaled tolerance is now 1e-6 * 1e6 = 1, so the minimum is feastolabs = 1e-3, and the
    // excess of 5e-4 no longer counts.
    EXPECT_EQ(QX_get_var_viol(t.qc, 0, &bnd, nullptr, nullptr), 0);
    EXPECT_EQ(bnd, 0);
    // A per-variable tolerance replaces the common one.
    ASSERT_EQ(QX_set_var_feastol(t.qc, 0, 1e-4), 0);
    // The excess of 5e-4 is within the common tolerance of 1e-3 but above the variable's own 1e-4,
    // so it is reported again.
    EXPECT_EQ(QX_get_var_viol(t.qc, 0, &bnd, nullptr, nullptr), 0);
    EXPECT_EQ(bnd, 1);

    // A bound at or beyond bndrange never counts as violated.
    ASSERT_EQ(QX_set_var_lobnd(t.qc, 1, -1e20), 0);
    ASSERT_EQ(QX_set_var_upbnd(t.qc, 1, 1e21), 0);
    for (double x : {-1e25, 1e25}) {
        t.qc->prob.x[1] = x;
        // The points lie far outside the bounds -1e20 and 1e21, yet the amount is 0 as well as the
        // flag. This differs from an excess within the tolerance, whose amount is still reported.
        EXPECT_EQ(QX_get_var_viol(t.qc, 1, &bnd, &integ, &viol), 0);
        EXPECT_EQ(bnd, 0);
        EXPECT_EQ(viol, 0.0);
    }

    // All outputs null: 0 before any index is looked at.
    const int bad[] = {7};
    EXPECT_EQ(QX_get_var_viols(t.qc, 1, bad, nullptr, nullptr, nullptr), 0);
    // The same call with one output given does reach the index check and fails.
    EXPECT_EQ(QX_get_var_viols(t.qc, 1, bad, &bnd, nullptr, nullptr), QX_RC_BAD_VAR_INDEX);
    EXPECT_EQ(t.take(),
              "ERROR: Variable index 7 outside of range.\n"
              "       The index should be less than 2 and non-negative.\n");
    EXPECT_EQ(QX_get_var_viols(t.qc, 2, nullptr, &bnd, nullptr, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter indexVars passed to QX_get_var_viols() is NULL.\n");
}

// Constraints have a bound flag and an amount but no integrality output. The constraint value is
// written straight into prob.c, with bounds of -1 and 2.
TEST(ApiResultViolations, ConstraintBounds) {
    ViolationModel t;
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, -1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 2.0), 0);
    int bnd = 9;
    double viol = -1.0;
    struct Case {
        double c;
        int bnd;
        double viol;
    };
    // -1.5 is 0.5 below the lower bound and 2.25 is 0.25 above the upper one. The last value
    // exceeds 2 by 5e-7, within the tolerance of 1e-6, so the flag is 0 and the amount is still
    // given.
    const Case cases[] = {{0.0, 0, 0.0}, {-1.5, -1, 0.5}, {2.25, 1, 0.25}, {2.0 + 5e-7, 0, 5e-7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        t.qc->prob.c[0] = c.c;
        EXPECT_EQ(QX_get_con_viols_all(t.qc, &bnd, &viol), 0);
        EXPECT_EQ(bnd, c.bnd);
        EXPECT_NEAR(viol, c.viol, 1e-15);
    }
    // The per-constraint tolerance applies once any tolerance was given.
    ASSERT_EQ(QX_set_con_feastol(t.qc, 0, 1e-8), 0);
    // Relies on the last case of the table: prob.c[0] still holds 2 + 5e-7, which is above the
    // constraint's own tolerance of 1e-8 and is now reported.
    EXPECT_EQ(QX_get_con_viol(t.qc, 0, &bnd, nullptr), 0);
    EXPECT_EQ(bnd, 1);
    const int bad[] = {1};
    // As for variables, a call with both outputs null returns 0 without checking the index. With
    // one output given, index 1 is refused, since the model has one constraint.
    EXPECT_EQ(QX_get_con_viols(t.qc, 1, bad, nullptr, nullptr), 0);
    EXPECT_EQ(QX_get_con_viols(t.qc, 1, bad, &bnd, nullptr), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(t.qc->errorState, 0);
}

}  // namespace
