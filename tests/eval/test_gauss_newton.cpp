// The Gauss-Newton Hessian J'J of least-squares models: its pattern (the
// upper triangle, which becomes the context's Hessian pattern), its values
// at every Hessian request against a dense J'J, and the set-up's cases.
#include <gtest/gtest.h>

#include <vector>

#include "eval/eval_internal.h"
#include "eval_test_util.h"

using evaltest::Context;
using quarix::callbackForH;
using quarix::freeGaussNewtonHessian;
using quarix::setupGaussNewtonHessian;

namespace {

// A least-squares model whose residual Jacobian has the given (residual,
// variable) entries, prepared by QX_solve.
void leastSquaresModel(Context& t, int n, int m, const std::vector<std::pair<int, int>>& entries) {
    QX_context* qc = t.qc;
    ASSERT_EQ(QX_add_vars(qc, n, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(qc, m, nullptr), 0);
    for (const auto& e : entries) ASSERT_EQ(QX_add_rsd_linear_term(qc, e.first, e.second, 1.0), 0);
    t.prepare();
    ASSERT_EQ(qc->inUse.hessopt, 7) << "least squares resolve to Gauss-Newton";
}

// Dense J'J from the merged residual-Jacobian values.
std::vector<std::vector<double>> denseJtJ(const QX_context* qc) {
    const QxProblemData& p = qc->prob;
    std::vector<std::vector<double>> j(static_cast<size_t>(p.numRsds), std::vector<double>(p.numVars, 0.0));
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) j[static_cast<size_t>(p.rsdJacRsds[k])][p.rsdJacVars[k]] += p.rsdJacValues[k];
    std::vector<std::vector<double>> h(p.numVars, std::vector<double>(p.numVars, 0.0));
    for (int a = 0; a < p.numVars; ++a)
        for (int b = 0; b < p.numVars; ++b)
            for (int r = 0; r < p.numRsds; ++r) h[a][b] += j[r][a] * j[r][b];
    return h;
}

TEST(GaussNewton, PatternAndValuesOfJtJ) {
    Context t;
    // r0: x0, x1; r1: x1, x2; r2: x0 -- J'J couples 0-1 and 1-2, not 0-2.
    leastSquaresModel(t, 3, 3, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 0}});
    QX_context* qc = t.qc;
    int32_t flag = -1;
    ASSERT_EQ(setupGaussNewtonHessian(qc, &flag), 0);
    EXPECT_EQ(flag, 0);
    const QxProblemData& p = qc->prob;
    std::vector<std::pair<int, int>> pattern;
    for (int64_t k = 0; k < p.hessNnz; ++k) {
        EXPECT_LE(p.hessIndex1[k], p.hessIndex2[k]) << "upper triangle";
        pattern.emplace_back(p.hessIndex1[k], p.hessIndex2[k]);
    }
    std::sort(pattern.begin(), pattern.end());
    EXPECT_EQ(pattern, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}));
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) EXPECT_EQ(p.rsdJacValues[k], 1.0) << "the symbolic product's values";

    // Values at two points; at the second the (0, 1) entry cancels to 0 but
    // keeps its place in the pattern.
    const std::vector<std::vector<double>> valueSets = {{2.0, -1.0, 3.0, 0.5, 4.0}, {1.0, 2.0, 2.0, 1.0, -0.5}};
    for (const auto& values : valueSets) {
        std::copy(values.begin(), values.end(), p.rsdJacValues);
        std::vector<double> hess(static_cast<size_t>(p.hessNnz), -7.0);
        double lambda[3] = {0, 0, 0};
        ASSERT_EQ(callbackForH(qc, EVALH, nullptr, lambda, hess.data(), nullptr, nullptr), 1);
        const auto dense = denseJtJ(qc);
        for (int64_t k = 0; k < p.hessNnz; ++k)
            EXPECT_DOUBLE_EQ(hess[static_cast<size_t>(k)], dense[p.hessIndex1[k]][p.hessIndex2[k]])
                << p.hessIndex1[k] << "," << p.hessIndex2[k];
    }
    EXPECT_EQ(qc->eval.numGNHevals, 2);

    // A second solve frees and rebuilds everything.
    ASSERT_EQ(setupGaussNewtonHessian(qc, &flag), 0);
    EXPECT_EQ(p.hessNnz, 5);
    EXPECT_NE(qc->eval.gnPerm, nullptr);
    freeGaussNewtonHessian(qc);
    EXPECT_EQ(qc->eval.gnPerm, nullptr);
    EXPECT_EQ(qc->eval.gnRowStart, nullptr);
    EXPECT_EQ(qc->eval.gnValues, nullptr);
}

TEST(GaussNewton, OneColumnGivesOneEntry) {
    Context t;
    leastSquaresModel(t, 3, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    int32_t flag = -1;
    ASSERT_EQ(setupGaussNewtonHessian(t.qc, &flag), 0);
    ASSERT_EQ(t.qc->prob.hessNnz, 1);
    EXPECT_EQ(t.qc->prob.hessIndex1[0], 0);
    EXPECT_EQ(t.qc->prob.hessIndex2[0], 0);
}

// Algorithms that work with products get no matrix, and every Hessian
// request returns at once.
TEST(GaussNewton, ProductAlgorithmsBuildNothing) {
    for (int algorithm : {2, 3}) {
        Context t;
        leastSquaresModel(t, 2, 2, {{0, 0}, {1, 1}});
        QX_context* qc = t.qc;
        qc->opt.algorithm = algorithm;
        int32_t flag = 0;
        ASSERT_EQ(setupGaussNewtonHessian(qc, &flag), 0);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(qc->eval.gnPerm, nullptr);
        qc->eval.gnByProducts = flag;
        double hess[2] = {5.0, 5.0};
        double lambda[2] = {0, 0};
        EXPECT_EQ(callbackForH(qc, EVALH, nullptr, lambda, hess, nullptr, nullptr), 1);
        EXPECT_EQ(hess[0], 5.0);
        EXPECT_EQ(qc->eval.numGNHevals, 0);
    }
}

TEST(GaussNewton, OtherHessianOptionsOnlyReleaseEarlierArrays) {
    Context t;
    leastSquaresModel(t, 2, 2, {{0, 0}, {1, 1}});
    QX_context* qc = t.qc;
    int32_t flag = -1;
    ASSERT_EQ(setupGaussNewtonHessian(qc, &flag), 0);
    ASSERT_NE(qc->eval.gnPerm, nullptr);
    const int64_t nnzH = qc->prob.hessNnz;
    qc->inUse.hessopt = 2;
    ASSERT_EQ(setupGaussNewtonHessian(qc, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(qc->eval.gnPerm, nullptr);
    EXPECT_EQ(qc->prob.hessNnz, nnzH) << "no other array changes";
}

// A Hessian request under hessopt 7 without the set-up's arrays cannot
// form J'J: it ends the solve rather than read arrays that do not exist.
TEST(GaussNewton, MissingSetUpIsAnEvaluationFailure) {
    Context t;
    leastSquaresModel(t, 2, 2, {{0, 0}, {1, 1}});
    QX_context* qc = t.qc;
    double hess[2];
    double lambda[2] = {0, 0};
    EXPECT_EQ(callbackForH(qc, EVALH, nullptr, lambda, hess, nullptr, nullptr), 0);
    EXPECT_EQ(qc->returnCode, -502);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(t.take(),
              "ERROR: Could not evaluate Gauss-Newton Hessian at the current point.\n"
              "       No further progress can be made.\n");
}

}  // namespace
