// The engine's supernodal road: large factors with thin fronts (a 2-D grid
// here) are factored by supernodes when no pivot needs an interchange, and
// give the inertia and the solutions of the multifrontal engine; values that
// need pivoting go to the engine.
#include <gtest/gtest.h>

#include "kit_fixtures.h"
#include "platform/sym_engine.h"

extern "C" void openblas_set_num_threads(int);

using namespace kittest;
using namespace quarix;

namespace {

// The library gives the BLAS one thread below 10^6 variables; a bare engine
// leaves the process's count, whose idle workers spin through every small
// product of these factorisations.
class OneBlasThread : public ::testing::Environment {
public:
    void SetUp() override { openblas_set_num_threads(1); }
};
const ::testing::Environment* const kOneBlasThread = ::testing::AddGlobalTestEnvironment(new OneBlasThread);

// The 5-point stencil on a g x g grid (upper triangle), diagonal 4 - shift.
// At g = 200 its factor is far beyond the column-by-column road and its
// fronts are thin.
TestMatrix gridMatrix(int g, double shift) {
    TestMatrix m;
    m.name = "grid";
    m.n = g * g;
    auto add = [&](int i, int j, double v) {
        m.row.push_back(i + 1);
        m.col.push_back(j + 1);
        m.val.push_back(v);
    };
    for (int r = 0; r < g; ++r)
        for (int c = 0; c < g; ++c) {
            const int i = r * g + c;
            add(i, i, 4.0 - shift);
            if (c + 1 < g) add(i, i + 1, -1.0);
            if (r + 1 < g) add(i, i + g, -1.0);
        }
    return m;
}

// Row and column i of m set to zero (its entries stay in the pattern).
TestMatrix withNullRow(TestMatrix m, int i) {
    for (size_t k = 0; k < m.val.size(); ++k)
        if (m.row[k] == i + 1 || m.col[k] == i + 1) m.val[k] = 0.0;
    return m;
}

SymEngineControls roadControls() {
    SymEngineControls c;
    c.ordering = symOrderMetis;
    c.pivotTol = 1e-8;
    c.zeroPivotRel = 1e-12;
    return c;
}

// The multifrontal engine's factor and solution of m, for comparison.
struct Reference {
    int64_t neg = 0, null = 0;
    std::vector<double> x;
};
Reference engineReference(const TestMatrix& m, const std::vector<double>& b) {
    SymEngineControls c = roadControls();
    c.simplicial = 0;
    EngineRun run;
    EXPECT_EQ(run.analyseAndFactor(m, c), SymStatus::ok);
    EXPECT_FALSE(symEngineInfo(run.e).supernodalFactor);
    Reference ref;
    ref.neg = symEngineInfo(run.e).numNeg;
    ref.null = symEngineInfo(run.e).numNull;
    ref.x = run.solve(m, b);
    return ref;
}

struct GridCase {
    const char* name;
    double shift;
    int64_t negatives;  // eigenvalues below zero
};

// Shift 8e-4 puts the smallest eigenvalue of the 200 x 200 stencil
// (4 - 4 cos(pi / 201), about 4.9e-4) below zero and the next (1.2e-3)
// above it.
const GridCase kGridCases[] = {
    {"definite", -0.5, 0},
    {"one_negative", 8e-4, 1},
};

class SupernodalRoad : public ::testing::TestWithParam<GridCase> {};

TEST_P(SupernodalRoad, SolvesAndCountsLikeTheEngine) {
    const TestMatrix m = gridMatrix(200, GetParam().shift);
    const std::vector<double> b = rhsFor(m.n, 21);
    const Reference ref = engineReference(m, b);
    EXPECT_EQ(ref.neg, GetParam().negatives);

    EngineRun run;
    ASSERT_EQ(run.analyseAndFactor(m, roadControls()), SymStatus::ok);
    const SymEngineInfo& inf = symEngineInfo(run.e);
    EXPECT_TRUE(inf.supernodalFactor);
    EXPECT_FALSE(inf.simplicialFactor);
    EXPECT_EQ(inf.numNeg, ref.neg);
    EXPECT_EQ(inf.numNull, 0);
    EXPECT_EQ(inf.rank, m.n);
    const std::vector<double> x = run.solve(m, b);
    EXPECT_LT(relError(x, ref.x), 1e-8);
    const double plain = relResidual(m, x, b);
    EXPECT_LT(plain, 1e-10);
    const double refined = relResidual(m, run.solve(m, b, 2), b);
    EXPECT_LT(refined, 1e-11);
    EXPECT_LE(refined, plain);

    // Scaled, two right-hand sides at once.
    std::vector<double> scale(static_cast<size_t>(m.n));
    for (int i = 0; i < m.n; ++i) scale[static_cast<size_t>(i)] = 1.0 + 0.25 * (i % 5);
    ASSERT_EQ(symEngineFactor(run.e, m.val.data(), roadControls(), scale.data()), SymStatus::ok);
    EXPECT_TRUE(inf.supernodalFactor);
    EXPECT_EQ(inf.numNeg, ref.neg);
    std::vector<double> two = b;
    const std::vector<double> b2 = rhsFor(m.n, 22);
    two.insert(two.end(), b2.begin(), b2.end());
    ASSERT_EQ(symEngineSolve(run.e, two.data(), 2, m.n, 0, nullptr), SymStatus::ok);
    EXPECT_LT(relResidual(m, std::vector<double>(two.begin(), two.begin() + m.n), b), 1e-10);
    EXPECT_LT(relResidual(m, std::vector<double>(two.begin() + m.n, two.end()), b2), 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Grids, SupernodalRoad, ::testing::ValuesIn(kGridCases),
                         [](const ::testing::TestParamInfo<GridCase>& i) { return std::string(i.param.name); });

TEST(SupernodalRoad, HandsOverWhenAPivotIsRefused) {
    // Kept, refused (a null pivot), skipped once, kept again.
    const TestMatrix good = gridMatrix(200, -0.5);
    const TestMatrix singular = withNullRow(good, 20100);
    SymEngineControls c = roadControls();
    EngineRun run;
    ASSERT_EQ(symEngineAnalyseCoord(run.e, good.n, good.nnz(), good.row.data(), good.col.data(), 1, c, nullptr),
              SymStatus::ok);
    const TestMatrix* sequence[] = {&good, &singular, &good, &good};
    const bool road[] = {true, false, false, true};
    const std::vector<double> b = rhsFor(good.n, 23);
    for (int k = 0; k < 4; ++k) {
        const TestMatrix& m = *sequence[k];
        ASSERT_EQ(symEngineFactor(run.e, m.val.data(), c, nullptr), SymStatus::ok);
        const SymEngineInfo& inf = symEngineInfo(run.e);
        EXPECT_EQ(inf.supernodalFactor, road[k]) << k;
        EXPECT_EQ(inf.numNull, &m == &singular ? 1 : 0) << k;
        EXPECT_EQ(inf.numNeg, 0) << k;
        if (&m == &good) {
            EXPECT_LT(relResidual(m, run.solve(m, b), b), 1e-10) << k;
        }
    }

    // Refused before any factor was kept: the pattern's later factors all
    // go to the engine.
    EngineRun fresh;
    ASSERT_EQ(symEngineAnalyseCoord(fresh.e, good.n, good.nnz(), good.row.data(), good.col.data(), 1, c, nullptr),
              SymStatus::ok);
    const TestMatrix* later[] = {&singular, &good, &good, &good};
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(symEngineFactor(fresh.e, later[k]->val.data(), c, nullptr), SymStatus::ok);
        EXPECT_FALSE(symEngineInfo(fresh.e).supernodalFactor) << k;
    }
    EXPECT_LT(relResidual(good, fresh.solve(good, b), b), 1e-10);

    // Kept factors only while the owner allows them.
    symEngineAllowSimplicial(run.e, false);
    ASSERT_EQ(symEngineFactor(run.e, good.val.data(), c, nullptr), SymStatus::ok);
    EXPECT_FALSE(symEngineInfo(run.e).supernodalFactor);
}

}  // namespace
