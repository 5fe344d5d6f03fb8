// The merged derivative patterns that QX_solve builds from the entry lists:
// order, merging of equal pairs from different sources, the positions that
// lead every source into the merged arrays, the order of the quadratic
// terms, and the refresh of a re-solve.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "test_api_solve_util.h"

using qxtest::expectConsistentPatterns;
using qxtest::expectMergedMatchesDense;
using qxtest::hessianPairs;
using qxtest::jacobianPairs;
using qxtest::ModelContext;
using qxtest::Pairs;
using qxtest::residualPairs;
using qxtest::valueCallback;
using qxtest::Writes;

namespace {

int setOption(QX_context* qc, const char* name, int value) { return QX_set_int_param_by_name(qc, name, value); }

std::vector<int64_t> jacPositions(const QX_callback* cb) { return {cb->jacPos, cb->jacPos + cb->nnzJ}; }
std::vector<int64_t> hessPositions(const QX_callback* cb) { return {cb->hessPos, cb->hessPos + cb->nnzH}; }

}  // namespace

// Two linear terms on one pair and a callback entry on it give one nonzero;
// its value is the sum of both coefficients and the callback's value.
TEST(MergedPatterns, EqualPairsOfAllSourcesShareOneNonzero) {
    ModelContext t(3, 2);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 2.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 3.0), 0);
    QX_callback* cb = t.record(false, {0});
    Writes w{10.0};
    ASSERT_EQ(QX_set_cb_user_params(t.qc, cb, &w), 0);
    const int jc[] = {0, 0};
    const int jv[] = {2, 1};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 0, nullptr, 2, jc, jv, valueCallback), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);

    EXPECT_EQ(jacobianPairs(t.qc), (Pairs{{0, 1}, {0, 2}, {1, 0}}));
    EXPECT_EQ(jacPositions(cb), (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(std::vector<int64_t>(t.qc->api.jacRowStarts, t.qc->api.jacRowStarts + 3), (std::vector<int64_t>{0, 2, 3}));
    expectConsistentPatterns(t.qc);

    std::vector<double> x(3, 1.0), jac(t.qc->prob.jacNnz, 0.0);
    quarix::evalLinStructGrads(t.qc->model->linStruct, x.data(), nullptr, jac.data());
    ASSERT_EQ(quarix::callGradCallbacks(t.qc, t.qc->model, x.data(), nullptr, jac.data()), 0);
    EXPECT_EQ(jac, (std::vector<double>{2.0 + 3.0 + 11.0, 10.0, 1.0}));
}

TEST(MergedPatterns, ModelWithoutConstraintsHasAnEmptyJacobian) {
    ModelContext t(2, 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 1, 4.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.jacNnz, 0);
    EXPECT_EQ(t.qc->api.jacRowStarts, nullptr) << "no row arrays without constraints";
    EXPECT_EQ(t.qc->prob.objGradValues[1], 4.0);
}

// A record without a gradient pattern gets the dense one over its
// constraints, row by row in the order of its list.
TEST(MergedPatterns, DenseDefaultPatternCoversEveryConstraintAndVariable) {
    ModelContext t(3, 2);
    QX_callback* cb = t.record(true, {1, 0});
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.jacNnz, 6);
    EXPECT_EQ(jacPositions(cb), (std::vector<int64_t>{3, 4, 5, 0, 1, 2}));
    EXPECT_EQ(cb->nV, 3) << "the objective gradient over all variables";
    EXPECT_EQ(t.qc->model->objGradNnz, 3);
    expectConsistentPatterns(t.qc);
}

// Quasi-Newton Hessians keep no pattern, but the quadratic terms are still
// ordered: objective first, then constraint by constraint, (i, j) inside.
TEST(MergedPatterns, QuadraticTermsAreOrderedByOwnerWithoutAHessianPattern) {
    ModelContext t(3, 2);
    ASSERT_EQ(setOption(t.qc, "hessopt", QX_HESSOPT_BFGS), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 1, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 2, 2, 1.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 0, 2, 0, 3.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 1, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);

    const QX_quadStruct* q = t.qc->model->quadStruct;
    EXPECT_EQ(t.qc->prob.hessNnz, 0);
    ASSERT_EQ(q->termCount, 4);
    EXPECT_EQ(std::vector<int>(q->indexCons, q->indexCons + 4), (std::vector<int>{-1, 0, 1, 1}));
    EXPECT_EQ(std::vector<int>(q->indexVars1, q->indexVars1 + 4), (std::vector<int>{2, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(q->indexVars2, q->indexVars2 + 4), (std::vector<int>{2, 2, 0, 1}));
    EXPECT_EQ(std::vector<double>(q->coefs, q->coefs + 4), (std::vector<double>{2.0, 3.0, 2.0, 1.0}));
    EXPECT_EQ(q->objRange[0], 0);
    EXPECT_EQ(q->objRange[1], 1);
    EXPECT_EQ(std::vector<int64_t>(q->conStarts, q->conStarts + 3), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(t.qc->model->hessEntryCount, 4) << "the list holds only the quadratic terms";
    // The Jacobian entries of the quadratic terms, one per distinct variable.
    EXPECT_EQ(q->quadJacCount, 4);
    EXPECT_EQ(std::vector<int32_t>(q->quadJacCounts, q->quadJacCounts + 2), (std::vector<int32_t>{2, 2}));
    expectConsistentPatterns(t.qc);
    expectMergedMatchesDense(t.qc, {0.5, -1.0, 2.0}, {1.0, -2.0});
}

// (1, 2, 1.0) and (2, 1, 3.0) are one term of coefficient 4 under the exact
// Hessian and two terms under a quasi-Newton one; the value is 4 x1 x2 in
// both cases.
TEST(MergedPatterns, EqualQuadraticTermsMergeUnderTheExactHessianOnly) {
    for (const int hessopt : {QX_HESSOPT_EXACT, QX_HESSOPT_LBFGS}) {
        SCOPED_TRACE(hessopt);
        ModelContext t(3, 0);
        ASSERT_EQ(setOption(t.qc, "hessopt", hessopt), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 1, 2, 1.0), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 2, 1, 3.0), 0);
        ASSERT_EQ(QX_solve(t.qc), 0);
        const QX_quadStruct* q = t.qc->model->quadStruct;
        if (hessopt == QX_HESSOPT_EXACT) {
            ASSERT_EQ(q->termCount, 1);
            EXPECT_EQ(q->coefs[0], 4.0);
            EXPECT_EQ(hessianPairs(t.qc), (Pairs{{1, 2}}));
        } else {
            ASSERT_EQ(q->termCount, 2);
            EXPECT_EQ(q->coefs[0] + q->coefs[1], 4.0);
            EXPECT_EQ(t.qc->prob.hessNnz, 0);
        }
        EXPECT_EQ(q->objNnz, q->termCount);
        const std::vector<double> x = {0.0, 2.0, 5.0};
        double obj = 0.0;
        quarix::evalQuadStructValues(q, x.data(), &obj, nullptr);
        EXPECT_EQ(obj, 40.0);
    }
}

// Quadratic terms and callback Hessian entries on one pair share a nonzero
// whose value is the sum of both.
TEST(MergedPatterns, HessianJoinsQuadraticTermsAndCallbackEntries) {
    ModelContext t(3, 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 0, 1.0), 0);
    QX_callback* cb = t.record(true, {});
    Writes w{10.0};
    ASSERT_EQ(QX_set_cb_user_params(t.qc, cb, &w), 0);
    const int h1[] = {1, 0, 2};
    const int h2[] = {0, 0, 2};
    ASSERT_EQ(QX_set_cb_hess(t.qc, cb, 3, h1, h2, valueCallback), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->inUse.hessopt, QX_HESSOPT_EXACT);
    EXPECT_EQ(hessianPairs(t.qc), (Pairs{{0, 0}, {0, 1}, {2, 2}}));
    EXPECT_EQ(hessPositions(cb), (std::vector<int64_t>{1, 0, 2}));
    EXPECT_EQ(t.qc->model->quadStruct->termHessPos[0], 0);
    expectConsistentPatterns(t.qc);

    const std::vector<double> x(3, 1.0);
    const double sigma = 1.0;
    std::vector<double> hess(t.qc->prob.hessNnz, 0.0);
    quarix::evalQuadStructHess(t.qc->model->quadStruct, EVALH, x.data(), nullptr, nullptr, nullptr, hess.data(),
                               nullptr);
    ASSERT_EQ(quarix::callHessCallbacks(t.qc, t.qc->model, EVALH, x.data(), nullptr, &sigma, nullptr, hess.data(),
                                        nullptr),
              0);
    EXPECT_EQ(hess, (std::vector<double>{2.0 + 11.0, 10.0, 12.0}));
}

// Linear, quadratic and callback entries of one model, evaluated at the
// merged positions, give what the entry lists give directly.
TEST(MergedPatterns, MergedValuesMatchTheEntryLists) {
    ModelContext t(4, 3);
    const int lc[] = {0, 0, 2, 1, 0};
    const int lv[] = {3, 1, 2, 0, 3};
    const double lk[] = {1.5, -2.0, 4.0, 0.5, 2.5};
    ASSERT_EQ(QX_add_con_linear_struct(t.qc, 5, lc, lv, lk), 0);
    const int qc_[] = {0, 2, 2, 1};
    const int q1[] = {1, 0, 3, 2};
    const int q2[] = {3, 0, 1, 2};
    const double qk[] = {2.0, -1.0, 0.5, 3.0};
    ASSERT_EQ(QX_add_con_quadratic_struct(t.qc, 4, qc_, q1, q2, qk), 0);
    const int o1[] = {0, 3, 1};
    const int o2[] = {0, 1, 3};
    const double ok[] = {1.0, 2.0, 0.25};
    ASSERT_EQ(QX_add_obj_quadratic_struct(t.qc, 3, o1, o2, ok), 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 2, 7.0), 0);
    QX_callback* cb = t.record(false, {2, 1});
    const int jc[] = {1, 2, 2};
    const int jv[] = {2, 1, 0};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 0, nullptr, 3, jc, jv, valueCallback), 0);
    const int h1[] = {3, 1};
    const int h2[] = {1, 1};
    ASSERT_EQ(QX_set_cb_hess(t.qc, cb, 2, h1, h2, valueCallback), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    ASSERT_GT(t.qc->prob.hessNnz, 0);
    expectConsistentPatterns(t.qc);
    expectMergedMatchesDense(t.qc, {0.3, -1.2, 2.0, 0.7}, {1.0, -0.5, 2.0});
    // The callback's own pairs, whatever else shares them.
    const Pairs jac = jacobianPairs(t.qc);
    EXPECT_EQ(jac[cb->jacPos[0]], std::make_pair(1, 2));
    EXPECT_EQ(jac[cb->jacPos[1]], std::make_pair(2, 1));
    EXPECT_EQ(jac[cb->jacPos[2]], std::make_pair(2, 0));
    const Pairs hess = hessianPairs(t.qc);
    EXPECT_EQ(hess[cb->hessPos[0]], std::make_pair(1, 3));
    EXPECT_EQ(hess[cb->hessPos[1]], std::make_pair(1, 1));
}

// A re-solve of a changed model refreshes the Jacobian: deletions of terms
// of the last solve, terms added since, callback entries kept in place.
TEST(MergedPatterns, ReSolveRefreshesTheJacobian) {
    ModelContext t(3, 2);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 2, 2.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 1, 1, 1, 1.0), 0);
    QX_callback* cb = t.record(false, {0});
    const int jc[] = {0, 0};
    const int jv[] = {2, 0};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 0, nullptr, 2, jc, jv, valueCallback), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(jacobianPairs(t.qc), (Pairs{{0, 0}, {0, 2}, {1, 1}, {1, 2}}));

    // Unchanged: nothing is rebuilt.
    const int32_t* before = t.qc->prob.jacIndexCons;
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.jacIndexCons, before);
    EXPECT_EQ(t.qc->prob.jacNnz, 4);

    ASSERT_EQ(QX_del_con_linear_term(t.qc, 1, 2), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 0, 5.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 2, 3.0), 0);
    EXPECT_EQ(t.qc->api.modelState, 1);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(jacobianPairs(t.qc), (Pairs{{0, 0}, {0, 2}, {1, 0}, {1, 1}}));
    const Pairs jac = jacobianPairs(t.qc);
    EXPECT_EQ(jac[cb->jacPos[0]], std::make_pair(0, 2));
    EXPECT_EQ(jac[cb->jacPos[1]], std::make_pair(0, 0));
    EXPECT_EQ(t.qc->model->linStruct->conNnz, 3);
    expectConsistentPatterns(t.qc);
    expectMergedMatchesDense(t.qc, {1.0, 2.0, -1.0}, {1.0, 1.0});

    // Deleting the last linear term of a constraint with a quadratic term
    // keeps the nonzero of the quadratic term only.
    ASSERT_EQ(QX_del_con_linear_term(t.qc, 1, 0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(jacobianPairs(t.qc), (Pairs{{0, 0}, {0, 2}, {1, 1}}));
    expectConsistentPatterns(t.qc);
}

// New variables and constraints after a solve: the next solve sizes every
// per-variable and per-constraint array of the patterns anew.
TEST(MergedPatterns, VariablesAndConstraintsAddedAfterASolveEnterTheNextOne) {
    ModelContext t(2, 1);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 0, 1.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    ASSERT_EQ(t.qc->api.modelState, -1);
    ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
    EXPECT_EQ(t.qc->api.modelState, 1) << "a new variable changes the model";
    ASSERT_EQ(QX_solve(t.qc), 0);
    ASSERT_EQ(QX_add_cons(t.qc, 2, nullptr), 0);
    EXPECT_EQ(t.qc->api.modelState, 1) << "so does a new constraint";
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 2, 3, 2.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 3, 1.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(jacobianPairs(t.qc), (Pairs{{0, 1}, {2, 3}}));
    EXPECT_EQ(t.qc->api.jacRowStarts[3], 2);
    EXPECT_EQ(t.qc->api.jacRowCounts[1], 0);
    EXPECT_EQ(t.qc->model->objGradVarMarks[3], 1);
    EXPECT_EQ(t.qc->model->objGradNnz, 2);
    EXPECT_EQ(t.qc->api.numVarsLastSolve, 4);
    EXPECT_EQ(t.qc->api.numConsLastSolve, 3);
    expectConsistentPatterns(t.qc);
}

// The exact pattern is kept for a later solve that uses the exact Hessian,
// and hessNnz always tells how many values the pattern has.
TEST(MergedPatterns, HessianPatternFollowsTheHessianOptionOfEachSolve) {
    ModelContext t(2, 1);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 0, 1, 1, 2.0), 0);
    ASSERT_EQ(setOption(t.qc, "hessopt", QX_HESSOPT_BFGS), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.hessNnz, 0);

    ASSERT_EQ(setOption(t.qc, "hessopt", QX_HESSOPT_EXACT), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(hessianPairs(t.qc), (Pairs{{0, 1}, {1, 1}}));
    ASSERT_NE(t.qc->prob.hessValues, nullptr);
    expectConsistentPatterns(t.qc);
    expectMergedMatchesDense(t.qc, {1.0, 3.0}, {0.5});

    ASSERT_EQ(setOption(t.qc, "hessopt", QX_HESSOPT_LBFGS), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.hessNnz, 0);
}

// Least squares: linear residual terms and callback entries merge into the
// residual Jacobian, whose values start at 1.
TEST(MergedPatterns, ResidualJacobianJoinsLinearTermsAndCallbackEntries) {
    ModelContext t(3, 0, 2);
    ASSERT_EQ(QX_add_rsd_linear_term(t.qc, 1, 2, 2.0), 0);
    ASSERT_EQ(QX_add_rsd_linear_term(t.qc, 0, 1, 1.0), 0);
    QX_callback* cb = t.lsqRecord({1});
    const int jr[] = {1, 1};
    const int jv[] = {2, 0};
    ASSERT_EQ(QX_set_cb_rsd_jac(t.qc, cb, 2, jr, jv, valueCallback), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->leastSquares, 1);
    EXPECT_EQ(t.qc->inUse.hessopt, QX_HESSOPT_GAUSS_NEWTON);
    EXPECT_EQ(residualPairs(t.qc), (Pairs{{0, 1}, {1, 0}, {1, 2}}));
    EXPECT_EQ(std::vector<int64_t>(cb->rsdJacPos, cb->rsdJacPos + 2), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(std::vector<double>(t.qc->prob.rsdJacValues, t.qc->prob.rsdJacValues + 3),
              (std::vector<double>(3, 1.0)));
    expectConsistentPatterns(t.qc);
    std::vector<double> x(3, 1.0), rsdJac(3, 0.0);
    quarix::evalLinStructRsdJac(t.qc->model->linStruct, x.data(), rsdJac.data());
    EXPECT_EQ(rsdJac, (std::vector<double>{1.0, 0.0, 2.0}));
}

TEST(MergedPatterns, ResidualsWithoutStructureHaveAnEmptyResidualJacobian) {
    ModelContext t(2, 0, 3);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.rsdJacNnz, 0);
    EXPECT_EQ(t.qc->prob.objType, 0) << "the objective is the sum of squared residuals";
    EXPECT_EQ(t.qc->api.numRsdCols, 2);
    ASSERT_EQ(QX_solve(t.qc), 0) << "a least-squares model solves again";
}

// The objective gradient pattern: every variable of a linear, quadratic or
// callback objective part; the summed linear coefficients as values.
TEST(MergedPatterns, ObjectiveGradientMarksEveryObjectiveVariable) {
    ModelContext t(6, 0);
    const int v[] = {0, 3, 0};
    const double k[] = {1.0, 0.0, 2.0};
    ASSERT_EQ(QX_add_obj_linear_struct(t.qc, 3, v, k), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 2, 1, 1.0), 0);
    QX_callback* cb = t.record(true, {});
    const int g[] = {4};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 1, g, 0, nullptr, nullptr, valueCallback), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    const QX_model* m = t.qc->model;
    EXPECT_EQ(std::vector<int>(m->objGradVarMarks, m->objGradVarMarks + 6), (std::vector<int>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(m->objGradNnz, 5);
    EXPECT_EQ(t.qc->prob.objGradValues[0], 3.0);
    EXPECT_EQ(*m->linStruct->objLinearFlag, 1);
}

TEST(MergedPatterns, DeletingEveryLinearObjectiveTermLeavesNoObjective) {
    ModelContext t(2, 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 1, 2.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->prob.objType, 1);
    ASSERT_EQ(QX_del_obj_linear_term(t.qc, 0), 0);
    ASSERT_EQ(QX_chg_obj_linear_term(t.qc, 1, 5.0), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->model->linStruct->objNnz, 1) << "the old term of x1 went, the new one stays";
    EXPECT_EQ(t.qc->prob.objGradValues[1], 5.0);
    EXPECT_EQ(t.qc->prob.objType, 1);
    ASSERT_EQ(QX_del_obj_linear_term(t.qc, 1), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->model->linStruct->objNnz, 0);
    EXPECT_EQ(t.qc->prob.objType, -1);
    EXPECT_EQ(t.qc->model->objGradNnz, 0);
}

// Finite-difference records perturb only the variables of their merged
// first-derivative entries.
TEST(MergedPatterns, FiniteDifferenceMarksFollowTheMergedPattern) {
    ModelContext t(4, 2);
    QX_callback* cb = t.record(true, {1});
    const int g[] = {0};
    const int jc[] = {1};
    const int jv[] = {2};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 1, g, 1, jc, jv, nullptr), 0);
    ASSERT_EQ(setOption(t.qc, "gradopt", 3), 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(cb->gradopt, 3);
    EXPECT_EQ(t.qc->model->fdKinds, 2);
    ASSERT_NE(cb->fdVarMarks, nullptr);
    EXPECT_EQ(std::vector<int>(cb->fdVarMarks, cb->fdVarMarks + 4), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_NE(t.qc->prob.fdConValues, nullptr);
}
