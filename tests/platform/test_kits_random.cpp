// Every kit on the same random sparse symmetric matrices: solutions against
// a dense LAPACK solve, inertia against the signs of LAPACK dsyev's
// eigenvalues, singularity, empty rows, refactorisation on one analysis, and
// many cycles with every handle released.
#include <gtest/gtest.h>

#include "kit_fixtures.h"

using namespace kittest;

namespace {

struct Case {
    const char* kind;
    int n;
    unsigned seed;
};

TestMatrix makeCase(const Case& c) {
    const std::string k = c.kind;
    if (k == "definite") return definiteMatrix(c.n, c.seed);
    if (k == "indefinite") return indefiniteMatrix(c.n, c.seed);
    if (k == "kkt") return kktMatrix(c.n * 2 / 3, c.n - c.n * 2 / 3, c.seed);
    if (k == "singular") return singularMatrix(c.n, c.seed);
    return emptyRowsMatrix(c.n, c.seed);
}

const Case kCases[] = {
    {"definite", 40, 11},   {"definite", 120, 12},  {"indefinite", 50, 21},
    {"indefinite", 150, 22}, {"kkt", 60, 31},        {"kkt", 180, 32},
    {"singular", 45, 41},   {"singular", 130, 42},  {"empty_rows", 50, 51},
    {"empty_rows", 140, 52},
};

const char* kKits[] = {"MA27", "MA57", "PARDISO", "MA97", "MA86"};

class KitOnMatrix : public ::testing::TestWithParam<std::tuple<const char*, Case>> {};

TEST_P(KitOnMatrix, SolutionInertiaAndSingularityMatchLapack) {
    const std::string kit = std::get<0>(GetParam());
    const Case c = std::get<1>(GetParam());
    const TestMatrix m = makeCase(c);
    const DenseInertia ref = denseInertia(m);
    auto d = makeDriver(kit);
    ASSERT_TRUE(d->analyse(m)) << kit << " " << m.name;
    ASSERT_TRUE(d->factor(m.val)) << kit << " " << m.name;
    const std::string kind = c.kind;
    if (kit == "PARDISO" && kind == "singular") {
        // PARDISO perturbs small pivots instead of setting them aside: a
        // rank lost only to rounding is factored as it comes, each near-zero
        // eigenvalue counted with the sign of its perturbed pivot.
        EXPECT_GE(d->numNeg(), ref.neg) << m.name;
        EXPECT_LE(d->numNeg(), ref.neg + ref.zero) << m.name;
        return;
    }
    EXPECT_EQ(d->numNeg(), ref.neg) << kit << " " << m.name;
    EXPECT_EQ(d->rank(), m.n - ref.zero) << kit << " " << m.name;
    EXPECT_EQ(d->singularReported(), ref.zero > 0) << kit << " " << m.name;

    if (kind == "singular") return;  // no unique solution to compare
    const std::vector<int> dropped = kind == "empty_rows" ? emptyRowsOf(m.n) : std::vector<int>{};
    std::vector<double> b = rhsFor(m.n, c.seed + 7), x = b;
    ASSERT_TRUE(d->solve(x));
    // Empty rows: the other rows are solved, the empty ones left at zero.
    EXPECT_LT(relError(x, denseSolve(m, b, dropped)), kSolveTol) << kit << " " << m.name;
}

INSTANTIATE_TEST_SUITE_P(AllKits, KitOnMatrix,
                         ::testing::Combine(::testing::ValuesIn(kKits), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             const Case& c = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + "_" + c.kind + "_" +
                                    std::to_string(c.n);
                         });

class KitCycles : public ::testing::TestWithParam<const char*> {};

// New values on the same pattern: one analysis serves every factorisation,
// each factor serves repeated solves, and the solutions follow the values.
TEST_P(KitCycles, RefactorisationReusesTheAnalysis) {
    const std::string kit = GetParam();
    TestMatrix m = kktMatrix(60, 25, 77);
    auto d = makeDriver(kit);
    ASSERT_TRUE(d->analyse(m));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    for (int round = 0; round < 6; ++round) {
        for (size_t k = 0; k < m.val.size(); ++k)
            if (m.row[k] == m.col[k] && m.val[k] != 0.0) m.val[k] *= scale(rng);
        ASSERT_TRUE(d->factor(m.val));
        EXPECT_EQ(d->numNeg(), denseInertia(m).neg);
        for (int s = 0; s < 3; ++s) {
            std::vector<double> b = rhsFor(m.n, 100 * round + s), x = b;
            ASSERT_TRUE(d->solve(x));
            EXPECT_LT(relError(x, denseSolve(m, b)), kSolveTol);
        }
    }
    const quarix::SymEngineInfo& inf = quarix::symEngineInfo(d->engine());
    EXPECT_EQ(inf.analyses, 1);
    EXPECT_EQ(inf.factorisations, 6);
    EXPECT_EQ(inf.solves, 18);
}

// Many full life cycles; the sanitizer build reports any engine not released.
TEST_P(KitCycles, ManyCyclesReleaseEveryHandle) {
    const std::string kit = GetParam();
    for (int cycle = 0; cycle < 40; ++cycle) {
        const TestMatrix m = (cycle % 2) ? indefiniteMatrix(30 + cycle, cycle) : kktMatrix(20, 8, cycle);
        auto d = makeDriver(kit);
        ASSERT_TRUE(d->analyse(m));
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(d->factor(m.val));
            std::vector<double> x = rhsFor(m.n, f);
            ASSERT_TRUE(d->solve(x));
        }
        d->release();
        EXPECT_EQ(d->engine(), nullptr);
        d->release();  // a second release is harmless
    }
}

INSTANTIATE_TEST_SUITE_P(AllKits, KitCycles, ::testing::ValuesIn(kKits));

}  // namespace
