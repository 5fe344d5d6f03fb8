// Multifrontal MA57 factors live in the caller's real array: they survive a
// move with MA57ED, a solve needs the array, and a factorisation whose
// delayed pivots outgrow the array still succeeds (the engine takes room of
// its own). The column-by-column road keeps its factors itself, so these
// tests switch it off.
#include <gtest/gtest.h>

#include <limits>

#include "kit_fixtures.h"

using namespace kittest;
using namespace quarix;

namespace {

int64_t solveStatus(Ma57Driver& d, int n, double* fact, int64_t lfact, std::vector<double>& x) {
    std::vector<double> w(n);
    int64_t info[kKitInfoLen], iw[1];
    MA57CD(1, n, fact, lfact, d.ifact.data(), d.ifact.size(), 1, x.data(), n, w.data(), n, iw,
           d.icntl, info);
    return info[0];
}

TEST(Ma57Workspace, FactorsMovedWithMa57edSolveFromTheNewArray) {
    const TestMatrix m = kktMatrix(60, 20, 21);
    Ma57Driver d;
    ASSERT_TRUE(d.analyse(m));
    symEngineAllowSimplicial(d.engine(), false);
    ASSERT_TRUE(d.factor(m.val));
    ASSERT_EQ(d.info[0], 0);
    const int64_t held = symEngineFactorWorkspace(d.engine());
    ASSERT_GT(held, 0);
    ASSERT_LE(held, static_cast<int64_t>(d.fact.size()));

    std::vector<double> grown(d.fact.size() * 2, 0.0);
    int64_t einfo[kKitInfoLen];
    MA57ED(m.n, 0, d.keep.data(), d.fact.data(), d.fact.size(), grown.data(), grown.size(), nullptr,
           0, nullptr, 0, einfo);
    ASSERT_EQ(einfo[0], 0);
    std::fill(d.fact.begin(), d.fact.end(), std::numeric_limits<double>::quiet_NaN());

    const std::vector<double> b = rhsFor(m.n, 22);
    std::vector<double> x = b;
    ASSERT_EQ(solveStatus(d, m.n, grown.data(), grown.size(), x), 0);
    EXPECT_LT(relError(x, denseSolve(m, b)), kSolveTol);

    // Without the array holding the factors there is nothing to solve with.
    x = b;
    EXPECT_EQ(solveStatus(d, m.n, nullptr, 0, x), kKitErrSequence);
    EXPECT_EQ(solveStatus(d, m.n, grown.data(), held - 1, x), kKitErrSequence);
}

TEST(Ma57Workspace, DelayedPivotsBeyondTheArrayAndBackOnOnePattern) {
    // Tiny or zero diagonal with u = 0.5: many delayed pivots, more room than
    // the forecast; then well-conditioned values on the same pattern.
    const TestMatrix hard = randomSymmetric("delays", 150, 0.05, 3, [](int i, std::mt19937&) {
        return i % 2 ? 1e-9 : 0.0;
    });
    TestMatrix easy = hard;
    for (size_t k = 0; k < easy.val.size(); ++k)
        if (easy.row[k] == easy.col[k]) easy.val[k] = 20.0;
    Ma57Driver d;
    d.cntl[0] = 0.5;
    ASSERT_TRUE(d.analyse(hard));
    symEngineAllowSimplicial(d.engine(), false);
    d.fact.assign(d.info[8], 0.0);  // exactly the stated minimum
    const TestMatrix* sequence[] = {&hard, &easy, &hard};
    for (const TestMatrix* m : sequence) {
        ASSERT_TRUE(d.factor(m->val)) << m->name;
        ASSERT_EQ(d.info[0], 0);
        if (m == &hard) EXPECT_EQ(symEngineFactorWorkspace(d.engine()), 0);
        else EXPECT_GT(symEngineFactorWorkspace(d.engine()), 0);
        const std::vector<double> b = rhsFor(m->n, 23);
        std::vector<double> x = b;
        ASSERT_TRUE(d.solve(x));
        EXPECT_LT(relError(x, denseSolve(*m, b)), kSolveTol);
    }
}

}  // namespace
