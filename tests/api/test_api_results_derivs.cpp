// Derivative queries on the merged patterns a solve leaves: objective
// gradient, Jacobian (whole and by constraint), residual Jacobian and
// Hessian. The patterns are filled directly, as the solve's builders leave
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

// Declared without a body: the three specializations below cover int32_t, int64_t and double, and
// a call with another element type fails when the test program is linked.
template <class T>
void fill(QX_context* qc, T** slot, const std::vector<T>& values);

// The specializations share one order of steps: the array is allocated at the list's own size, and
// then the list is copied in. The copy writes through *slot, so it has to come second.
template <>
void fill(QX_context* qc, int32_t** slot, const std::vector<int32_t>& v) {
    quarix::allocIntArray(qc, slot, static_cast<int64_t>(v.size()));
    std::copy(v.begin(), v.end(), *slot);
}
template <>
void fill(QX_context* qc, int64_t** slot, const std::vector<int64_t>& v) {
    quarix::allocInt64Array(qc, slot, static_cast<int64_t>(v.size()));
    std::copy(v.begin(), v.end(), *slot);
}
template <>
void fill(QX_context* qc, double** slot, const std::vector<double>& v) {
    quarix::allocDoubleArray(qc, slot, static_cast<int64_t>(v.size()));
    std::copy(v.begin(), v.end(), *slot);
}

// 3 variables, 3 constraints; constraint 1 has no nonzero.
class DerivModel : public ApiContext {
public:
    // Builds by hand what the derivative queries read, without running a solve. The variables and
    // constraints have to be added before the fields are filled, because the patterns below index
    // 3 of each.
    DerivModel() {
        EXPECT_EQ(QX_add_vars(qc, 3, nullptr), 0);
        EXPECT_EQ(QX_add_cons(qc, 3, nullptr), 0);
        QxProblemData& p = qc->prob;
        // The count must equal the length of the three triplet arrays that follow. Read together
        // they give (0,0)=1, (0,2)=2, (2,1)=3 and (2,2)=4, sorted by constraint.
        p.jacNnz = 4;
        fill<int32_t>(qc, &p.jacIndexCons, {0, 0, 2, 2});
        fill<int32_t>(qc, &p.jacIndexVars, {0, 2, 1, 2});
        fill<double>(qc, &p.jacValues, {1.0, 2.0, 3.0, 4.0});
        // Row i begins at jacRowStarts[i] and has jacRowCounts[i] entries. There is one start more
        // than there are rows. Row 1 starts and ends at 2 and so is empty; row 2 takes positions 2
        // and 3, the values 3.0 and 4.0.
        fill<int64_t>(qc, &qc->api.jacRowStarts, {0, 2, 2, 4});
        fill<int32_t>(qc, &qc->api.jacRowCounts, {2, 0, 2});
        // Two entries, (0,0)=5 and (1,2)=6. Both the count and the first value differ from the
        // solver-space triangle below (3 entries, first 7.0), so a test can tell which one a query
        // has read.
        p.hessNnz = 2;
        fill<int32_t>(qc, &p.hessIndex1, {0, 1});
        fill<int32_t>(qc, &p.hessIndex2, {0, 2});
        fill<double>(qc, &p.hessValues, {5.0, 6.0});
        // The quasi-Newton triangle of a solver space of 2 variables.
        QxPresolveFields& s = qc->pre;
        s.solverHessNnz = 3;
        fill<int32_t>(qc, &s.solverHessIndex1, {0, 0, 1});
        fill<int32_t>(qc, &s.solverHessIndex2, {0, 1, 1});
        fill<double>(qc, &s.solverHessValues, {7.0, 8.0, 9.0});
        // The marks and the values are indexed by variable, not packed: variables 0 and 2 are
        // marked and hold 0.5 and -1.5. The count has to equal the number of marks set.
        qc->model->objGradNnz = 2;
        fill<int32_t>(qc, &qc->model->objGradVarMarks, {1, 0, 1});
        std::vector<double> g{0.5, 0.0, -1.5};
        // Copied without an allocation, unlike the other arrays, so objGradValues must already
        // have room for 3 entries at this point.
        std::copy(g.begin(), g.end(), p.objGradValues);
        qc->inUse.hessopt = 1;
        // Drops whatever the setup printed, so that the first take() of a test returns just the
        // messages of its own queries.
        out.clear();
    }
};

// Compares the two forms of the gradient query. The packed form gives the pairs (0, 0.5) and (2,
// -1.5), while the _all form stores by variable, so -1.5 lands at position 1 in one and at
// position 2 in the other.
TEST(ApiResultDerivs, ObjectiveGradientPackedOverItsPattern) {
    DerivModel t;
    int nnz = 0;
    EXPECT_EQ(QX_get_objgrad_nnz(t.qc, &nnz), 0);
    EXPECT_EQ(nnz, 2);
    // No variable has index -1, so an entry that still holds it was not written.
    int idx[3] = {-1, -1, -1};
    double g[3] = {0, 0, 0};
    EXPECT_EQ(QX_get_objgrad_values(t.qc, idx, g), 0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(idx[2], -1) << "no more than the pattern's count";
    EXPECT_EQ(g[1], -1.5);
    double all[3];
    EXPECT_EQ(QX_get_objgrad_values_all(t.qc, all), 0);
    EXPECT_EQ(all[2], -1.5);
    EXPECT_EQ(QX_get_objgrad_values(t.qc, idx, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter objGrad passed to QX_get_objgrad_values() is NULL.\n");
    EXPECT_EQ(QX_get_objgrad_values_all(t.qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter objGrad passed to QX_get_objgrad_values_all() is NULL.\n");

    // Variables added after the solve lie outside the pattern.
    ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
    // The context now has 5 variables but the marks still have 3 entries, and idx and g have room
    // for 3. The query has to go by the pattern's size and not by the current number of variables.
    EXPECT_EQ(QX_get_objgrad_values(t.qc, idx, g), 0);
    EXPECT_EQ(idx[1], 2);

    // A context without a model record (legacy) is refused silently.
    QX_context* legacy = QXL_new();
    EXPECT_EQ(QX_get_objgrad_nnz(legacy, &nnz), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QX_get_objgrad_values(legacy, idx, g), QX_RC_ILLEGAL_CALL);
    // This context is not owned by an ApiContext, so the test has to free it itself.
    QXL_free(&legacy);
}

TEST(ApiResultDerivs, JacobianWholeAndByConstraint) {
    DerivModel t;
    int64_t nnz = 0;
    EXPECT_EQ(QX_get_jacobian_nnz(t.qc, &nnz), 0);
    EXPECT_EQ(nnz, 4);
    // One slot more than the 4 nonzeros, so that a write past the count shows up in the last
    // entry.
    std::vector<int> cons(5, -1), vars(5, -1);
    std::vector<double> jac(5, 0.0);
    EXPECT_EQ(QX_get_jacobian_values(t.qc, cons.data(), vars.data(), jac.data()), 0);
    EXPECT_EQ(cons, (std::vector<int>{0, 0, 2, 2, -1}));
    EXPECT_EQ(vars, (std::vector<int>{0, 2, 1, 2, -1}));
    EXPECT_EQ(jac[3], 4.0);

    int one = -1;
    EXPECT_EQ(QX_get_jacobian_nnz_one(t.qc, 2, &one), 0);
    EXPECT_EQ(one, 2);
    EXPECT_EQ(QX_get_jacobian_nnz_one(t.qc, 1, &one), 0);
    EXPECT_EQ(one, 0);
    // The whole-Jacobian query left 1 in vars[2]. Without this reset the check that constraint 2
    // writes just two entries would fail.
    std::fill(vars.begin(), vars.end(), -1);
    EXPECT_EQ(QX_get_jacobian_values_one(t.qc, 2, vars.data(), jac.data()), 0);
    EXPECT_EQ(vars[0], 1);
    EXPECT_EQ(vars[1], 2);
    EXPECT_EQ(vars[2], -1);
    EXPECT_EQ(jac[0], 3.0);

    // A nonzero start value shows that the count is set to 0 even when the index is refused.
    one = 7;
    EXPECT_EQ(QX_get_jacobian_nnz_one(t.qc, -1, &one), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(t.take(),
              "ERROR: Constraint index -1 outside of range.\n"
              "       The index should be less than 3 and non-negative.\n");
    // The index is tested before the arrays.
    EXPECT_EQ(QX_get_jacobian_values_one(t.qc, 3, nullptr, nullptr), QX_RC_BAD_CON_INDEX);
    t.out.clear();
    EXPECT_EQ(QX_get_jacobian_values_one(t.qc, 0, vars.data(), nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter jac passed to QX_get_jacobian_values_one() is NULL.\n");
    EXPECT_EQ(QX_get_jacobian_values(t.qc, cons.data(), nullptr, jac.data()), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter indexVars passed to QX_get_jacobian_values() is NULL.\n");
    // The bad indices and null arrays above are reported without entering the error state, in
    // contrast to the calling-order failure in the next test.
    EXPECT_EQ(t.qc->errorState, 0);

    // Constraints added after the solve have no nonzeros in its pattern.
    ASSERT_EQ(QX_add_cons(t.qc, 2, nullptr), 0);
    // Index 4 is valid for the context's 5 constraints but lies past the 3 entries of
    // jacRowCounts, so the count of 0 has to be given without reading the row arrays there.
    EXPECT_EQ(QX_get_jacobian_nnz_one(t.qc, 4, &one), 0);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(QX_get_jacobian_values_one(t.qc, 4, vars.data(), jac.data()), 0);
    EXPECT_EQ(QX_get_jacobian_nnz_one(t.qc, 2, &one), 0);
    EXPECT_EQ(one, 2);
}

// Asking by constraint when there are none is a calling-order failure, and that enters the error
// state. The whole-Jacobian count, which would otherwise answer 0 here, is then refused too.
TEST(ApiResultDerivs, JacobianByConstraintNeedsConstraints) {
    ApiContext t;
    t.addVars(1);
    int one = 0;
    EXPECT_EQ(QX_get_jacobian_nnz_one(t.qc, 0, &one), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_con*() must be called before QX_get_jacobian_nnz_one().\n");
    EXPECT_EQ(t.qc->errorState, 1);
    int64_t nnz = 0;
    EXPECT_EQ(QX_get_jacobian_nnz(t.qc, &nnz), QX_RC_ILLEGAL_CALL) << "refused in the error state";
}

// The residual pattern is stored as int64_t while the caller's arrays are int, so the indices have
// to be converted on the way out.
TEST(ApiResultDerivs, ResidualJacobianIndicesAsInt) {
    ApiContext t;
    ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(t.qc, 2, nullptr), 0);
    QxProblemData& p = t.qc->prob;
    // Three entries at (residual, variable) = (0,1), (1,0) and (1,1).
    p.rsdJacNnz = 3;
    fill<int64_t>(t.qc, &p.rsdJacRsds, {0, 1, 1});
    fill<int64_t>(t.qc, &p.rsdJacVars, {1, 0, 1});
    fill<double>(t.qc, &p.rsdJacValues, {1.0, 1.0, 1.0});
    int64_t nnz = 0;
    EXPECT_EQ(QX_get_rsd_jacobian_nnz(t.qc, &nnz), 0);
    EXPECT_EQ(nnz, 3);
    int rsds[3], vars[3];
    double vals[3];
    EXPECT_EQ(QX_get_rsd_jacobian_values(t.qc, rsds, vars, vals), 0);
    EXPECT_EQ(rsds[2], 1);
    EXPECT_EQ(vars[0], 1);
    t.out.clear();
    EXPECT_EQ(QX_get_rsd_jacobian_values(t.qc, nullptr, vars, vals), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter indexRsds passed to QX_get_rsd_jacobian_values() is NULL.\n");
    EXPECT_EQ(QX_get_rsd_jacobian_values(t.qc, rsds, vars, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter rsdJac passed to QX_get_rsd_jacobian_values() is NULL.\n");
}

// The values query never writes more entries than the count query reports,
// under every Hessian option.
TEST(ApiResultDerivs, HessianValuesFitTheReportedCount) {
    struct Case {
        int hessopt, presolve, gnByProducts;
        int rc;
        int64_t nnz;
        double first;  // first value written, 0 for none
    };
    // Three outcomes occur: the merged Hessian (2 entries, first 5.0), the solver-space triangle
    // (3 entries, first 7.0), and return code 1 with no value written although the count query
    // still reports 2.
    const Case cases[] = {
        {1, 1, 0, 0, 2, 5.0},  // exact: the merged Hessian
        {7, 1, 0, 0, 2, 5.0},  // Gauss-Newton matrix
        {7, 1, 1, 1, 2, 0.0},  // Gauss-Newton through products
        {2, 0, 0, 0, 3, 7.0},  // BFGS without presolve: the solver-space triangle
        {3, 0, 0, 0, 3, 7.0},
        {2, 1, 0, 1, 2, 0.0},  // BFGS in a presolved space
        {4, 0, 0, 1, 2, 0.0},
        {5, 0, 0, 1, 2, 0.0},
        {6, 0, 0, 1, 2, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hessopt " + std::to_string(c.hessopt) + " presolve " + std::to_string(c.presolve));
        // A new model for each case, so that neither the options nor a return code carries over.
        DerivModel t;
        t.qc->inUse.hessopt = c.hessopt;
        t.qc->opt.presolve = c.presolve;
        t.qc->eval.gnByProducts = c.gnByProducts;
        int64_t nnz = -1;
        ASSERT_EQ(QX_get_hessian_nnz(t.qc, &nnz), 0);
        EXPECT_EQ(nnz, c.nnz);
        // Eight slots are more than the largest pattern's 3 entries, so a query that writes too
        // many is caught by the count below and does not run past the arrays.
        std::vector<int> i1(8, -1), i2(8, -1);
        std::vector<double> h(8, 0.0);
        EXPECT_EQ(QX_get_hessian_values(t.qc, i1.data(), i2.data(), h.data()), c.rc);
        EXPECT_EQ(h[0], c.first);
        const int64_t written = std::count_if(i1.begin(), i1.end(), [](int v) { return v != -1; });
        EXPECT_LE(written, nnz);
        // Equality is required just on success. With return code 1 the reported count is an upper
        // limit.
        if (c.rc == 0) EXPECT_EQ(written, nnz);
    }

    DerivModel t;
    int a[2], b[2];
    double h[2];
    EXPECT_EQ(QX_get_hessian_values(t.qc, a, nullptr, h), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter indexVars2 passed to QX_get_hessian_values() is NULL.\n");
    EXPECT_EQ(QX_get_hessian_values(t.qc, a, b, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter hess passed to QX_get_hessian_values() is NULL.\n");
    // Both arguments are null and the code is the one for the handle, so the handle is tested
    // before the output pointer.
    EXPECT_EQ(QX_get_hessian_nnz(nullptr, nullptr), QX_RC_BAD_QXPTR);
}

}  // namespace
