// The engine's column-by-column road: which matrices it keeps, and that what
// it keeps solves and counts pivots as the dense reference does; the
// multifrontal engine takes over whenever a pivot would need an interchange
// that the road's order repairs do not make.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "kit_fixtures.h"
#include "platform/sym_engine.h"

using namespace kittest;
using namespace quarix;

namespace {

// Tiny diagonals: keeping every pivot in place would let L grow without
// bound. The first nonsingular one from the seed on.
TestMatrix needsPivoting(int n, unsigned seed) {
    for (;; ++seed) {
        TestMatrix m =
            randomSymmetric("needs_pivoting", n, 0.05, seed, [](int i, std::mt19937&) { return i % 2 ? 1e-9 : 0.0; });
        if (denseInertia(m).zero == 0) return m;
    }
}

// The pattern of m with large diagonals of mixed signs: the road keeps
// its factor.
TestMatrix wellConditioned(const TestMatrix& m) {
    TestMatrix easy = m;
    for (size_t k = 0; k < easy.val.size(); ++k)
        if (easy.row[k] == easy.col[k]) easy.val[k] = (easy.row[k] % 4 == 0) ? -20.0 : 20.0;
    return easy;
}

struct RoadCase {
    const char* name;
    TestMatrix (*make)();
    double pivotTol;
    bool simplicial;  // the column-by-column road keeps the factor
};

const RoadCase kRoadCases[] = {
    {"definite", [] { return definiteMatrix(80, 3); }, 0.01, true},
    // Constraint rows without a stored diagonal come before their variables
    // in the minimum-degree order: they are moved behind them.
    {"kkt", [] { return kktMatrix(60, 25, 5); }, 1e-8, true},
    {"needs_pivoting", [] { return needsPivoting(120, 4); }, 0.5, false},
};

class SimplicialRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(SimplicialRoad, SolvesAndCountsLikeTheDenseReference) {
    const TestMatrix m = GetParam().make();
    SymEngineControls c;
    c.ordering = symOrderAmd;
    c.pivotTol = GetParam().pivotTol;
    c.zeroPivotRel = 1e-14;
    EngineRun run;
    ASSERT_EQ(run.analyseAndFactor(m, c), SymStatus::ok);
    const SymEngineInfo& inf = symEngineInfo(run.e);
    EXPECT_EQ(inf.simplicialFactor, GetParam().simplicial);
    const DenseInertia ref = denseInertia(m);
    EXPECT_EQ(inf.numNeg, ref.neg);
    EXPECT_EQ(inf.numNull, ref.zero);
    const std::vector<double> b = rhsFor(m.n, 11);
    EXPECT_LT(relError(run.solve(m, b), denseSolve(m, b)), kSolveTol);

    // The multifrontal engine alone gives the same solution.
    EngineRun multifrontal;
    c.simplicial = 0;
    ASSERT_EQ(multifrontal.analyseAndFactor(m, c), SymStatus::ok);
    EXPECT_FALSE(symEngineInfo(multifrontal.e).simplicialFactor);
    EXPECT_LT(relError(run.solve(m, b), multifrontal.solve(m, b)), kSolveTol);
}

INSTANTIATE_TEST_SUITE_P(Engine, SimplicialRoad, ::testing::ValuesIn(kRoadCases),
                         [](const ::testing::TestParamInfo<RoadCase>& i) { return std::string(i.param.name); });

TEST(SimplicialRoad, ValuesWithoutOffDiagonalsAreTheirOwnFactor) {
    // A KKT pattern whose off-diagonal values are all zero, as the augmented
    // system of a model with bounds only is once they are folded: positive,
    // negative and zero pivots (the constraint rows have no stored diagonal,
    // one variable's is split over two entries). Then the pattern's true
    // values, which take the ordinary roads again.
    const TestMatrix kkt = kktMatrix(60, 25, 5);
    TestMatrix m = kkt;
    for (size_t k = 0; k < m.val.size(); ++k)
        m.val[k] = m.row[k] != m.col[k] ? 0.0 : (m.row[k] % 3 == 0 ? -2.0 : 0.5 * m.row[k]);
    m.row.push_back(7);
    m.col.push_back(7);
    m.val.push_back(1.5);
    std::vector<double> d(m.n, 0.0);
    for (size_t k = 0; k < m.val.size(); ++k)
        if (m.row[k] == m.col[k]) d[m.row[k] - 1] += m.val[k];
    int neg = 0, null = 0;
    for (double v : d) {
        if (v < 0.0) ++neg;
        if (v == 0.0) ++null;
    }
    ASSERT_GT(neg, 0);
    ASSERT_GT(null, 0);
    const std::vector<double> b = rhsFor(m.n, 21);
    std::vector<double> expected(m.n);
    for (int i = 0; i < m.n; ++i) expected[i] = d[i] != 0.0 ? b[i] / d[i] : 0.0;

    for (int simplicial : {1, 0}) {
        SymEngineControls c;
        c.ordering = symOrderAmd;
        c.pivotTol = 0.01;
        c.zeroPivotRel = 1e-14;
        c.simplicial = simplicial;  // 0: the multifrontal engine, for reference
        EngineRun run;
        ASSERT_EQ(run.analyseAndFactor(m, c), SymStatus::ok) << simplicial;
        const SymEngineInfo& inf = symEngineInfo(run.e);
        EXPECT_EQ(inf.simplicialFactor, simplicial == 1);
        EXPECT_EQ(inf.numNeg, neg) << simplicial;
        EXPECT_EQ(inf.numNull, null) << simplicial;
        EXPECT_EQ(inf.rank, m.n - null) << simplicial;
        EXPECT_LT(relError(run.solve(m, b), expected), kSolveTol) << simplicial;
        EXPECT_LT(relError(run.solve(m, b, 2), expected), kSolveTol) << simplicial;

        // Scaled, the same matrix.
        std::vector<double> scale(m.n);
        for (int i = 0; i < m.n; ++i) scale[i] = 1.0 + 0.25 * (i % 5);
        ASSERT_EQ(symEngineFactor(run.e, m.val.data(), c, scale.data()), SymStatus::ok);
        EXPECT_EQ(symEngineInfo(run.e).numNeg, neg);
        EXPECT_LT(relError(run.solve(m, b), expected), kSolveTol) << simplicial;

        // The pattern's true values on the same analysis.
        TestMatrix full = kkt;
        full.row.push_back(7);
        full.col.push_back(7);
        full.val.push_back(0.0);
        ASSERT_EQ(symEngineFactor(run.e, full.val.data(), c, nullptr), SymStatus::ok);
        EXPECT_EQ(symEngineInfo(run.e).numNeg, denseInertia(full).neg);
        EXPECT_LT(relError(run.solve(full, b), denseSolve(full, b)), kSolveTol) << simplicial;
    }
}

TEST(SimplicialRoad, WithoutPivotingAnUnstableOrderIsNotKept) {
    // With pivoting off, the repaired order of this matrix meets pivots
    // that let L grow past any useful bound.
    const TestMatrix m = kktMatrix(40, 30, 9);
    SymEngineControls c;
    c.ordering = symOrderAmd;
    c.pivotTol = 0.0;
    EngineRun run;
    const SymStatus s = run.analyseAndFactor(m, c);
    EXPECT_FALSE(symEngineInfo(run.e).simplicialFactor);
    if (s == SymStatus::ok) {
        const std::vector<double> b = rhsFor(m.n, 16);
        EXPECT_LT(relError(run.solve(m, b), denseSolve(m, b)), kSolveTol);
    } else {
        EXPECT_EQ(s, SymStatus::zeroPivot);  // the engine, unpivoted, meets its zero pivot
    }
}

TEST(SimplicialRoad, RefactorsOnOnePatternAndHandsOverWhenPivotingIsNeeded) {
    // Same pattern: well-conditioned values, values needing interchanges,
    // then well-conditioned twice: the first factorisation after a refusal
    // goes straight to the engine, the next takes the road again.
    const TestMatrix hard = needsPivoting(100, 8);
    const TestMatrix easy = wellConditioned(hard);
    SymEngineControls c;
    c.pivotTol = 0.1;
    SymEngine* e = symEngineCreate();
    ASSERT_EQ(symEngineAnalyseCoord(e, hard.n, hard.nnz(), hard.row.data(), hard.col.data(), 1, c, nullptr),
              SymStatus::ok);
    const TestMatrix* sequence[] = {&easy, &hard, &easy, &easy};
    const bool expected[] = {true, false, false, true};
    for (int k = 0; k < 4; ++k) {
        const TestMatrix& m = *sequence[k];
        ASSERT_EQ(symEngineFactor(e, m.val.data(), c, nullptr), SymStatus::ok);
        EXPECT_EQ(symEngineInfo(e).simplicialFactor, expected[k]) << k;
        EXPECT_EQ(symEngineInfo(e).numNeg, denseInertia(m).neg) << k;
        std::vector<double> x = rhsFor(m.n, 12);
        const std::vector<double> ref = denseSolve(m, x);
        ASSERT_EQ(symEngineSolve(e, x.data(), 1, m.n, 0, nullptr), SymStatus::ok);
        EXPECT_LT(relError(x, ref), kSolveTol) << k;
    }
    symEngineDestroy(e);
}

TEST(SimplicialRoad, ScaledFactorAndRefinedSolve) {
    const TestMatrix m = kktMatrix(50, 20, 13);
    std::vector<double> scale(m.n);
    for (int i = 0; i < m.n; ++i) scale[i] = 1.0 + 0.1 * (i % 7);
    SymEngineControls c;
    c.pivotTol = 1e-8;
    SymEngine* e = symEngineCreate();
    ASSERT_EQ(symEngineAnalyseCoord(e, m.n, m.nnz(), m.row.data(), m.col.data(), 1, c, nullptr), SymStatus::ok);
    ASSERT_EQ(symEngineFactor(e, m.val.data(), c, scale.data()), SymStatus::ok);
    EXPECT_TRUE(symEngineInfo(e).simplicialFactor);
    // Two right-hand sides at once, with refinement.
    std::vector<double> x = rhsFor(m.n, 14);
    const std::vector<double> b2 = rhsFor(m.n, 15);
    x.insert(x.end(), b2.begin(), b2.end());
    const std::vector<double> ref1 = denseSolve(m, std::vector<double>(x.begin(), x.begin() + m.n));
    const std::vector<double> ref2 = denseSolve(m, b2);
    ASSERT_EQ(symEngineSolve(e, x.data(), 2, m.n, 2, m.val.data()), SymStatus::ok);
    EXPECT_LT(relError(std::vector<double>(x.begin(), x.begin() + m.n), ref1), kSolveTol);
    EXPECT_LT(relError(std::vector<double>(x.begin() + m.n, x.end()), ref2), kSolveTol);
    symEngineDestroy(e);
}

}  // namespace

namespace {

// KKT matrix of a control chain over T steps: states (q, p) and control u
// per step with small Hessian diagonals, and the two dynamics rows
// q' - q - h p = 0, p' - p - h (u - q) = 0 per step (none after the last).
// Every factor is small, but at a pivot threshold of 0.5 the road's order
// meets multipliers of about 1/diag and refuses.
TestMatrix controlChainKkt(int steps) {
    const int nv = 3 * steps, m = 2 * (steps - 1);
    const double h = 0.01;
    Builder b(nv + m);
    for (int v = 0; v < nv; ++v) b.add(v, v, 1e-3 * (1 + v % 3));
    for (int t = 0; t + 1 < steps; ++t) {
        const int q = 3 * t, p = q + 1, u = q + 2, next = 3 * (t + 1), r = nv + 2 * t;
        b.add(next, r, 1.0);
        b.add(q, r, -1.0);
        b.add(p, r, -h);
        b.add(next + 1, r + 1, 1.0);
        b.add(p, r + 1, -1.0);
        b.add(u, r + 1, -h);
        b.add(q, r + 1, h);
    }
    return b.finish("control_chain_kkt");
}

}  // namespace

// On a long chain the road's order gives the engine about one tree node per
// pivot: the first refusal re-analyses the pattern in the engine's nested
// dissection with merged fronts (unless merging is off), and the factors
// before and after keep the inertia and solve.
TEST(SimplicialRoad, RefusalOnALongChainReordersTheEngine) {
    const TestMatrix m = controlChainKkt(10001);
    const std::vector<double> b = rhsFor(m.n, 21);
    for (int32_t merge : {1, 0}) {
        SCOPED_TRACE(merge);
        SymEngineControls c;
        c.ordering = symOrderByOperations;
        c.pivotTol = 0.5;
        c.amalgamate = merge;
        EngineRun run;
        ASSERT_EQ(symEngineAnalyseCoord(run.e, m.n, m.nnz(), m.row.data(), m.col.data(), 1, c, nullptr),
                  SymStatus::ok);
        const SymEngineInfo& inf = symEngineInfo(run.e);
        ASSERT_EQ(inf.ordering, symOrderAmd);
        const int64_t nodesBefore = inf.treeNodes;
        EXPECT_GT(4 * nodesBefore, m.n);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(symEngineFactor(run.e, m.val.data(), c, nullptr), SymStatus::ok);
            EXPECT_FALSE(inf.simplicialFactor);
            EXPECT_EQ(inf.numNeg, 2 * (10001 - 1));
            EXPECT_EQ(inf.numNull, 0);
            EXPECT_LT(relResidual(m, run.solve(m, b), b), 1e-9);
        }
        if (merge == 1) {
            EXPECT_EQ(inf.ordering, symOrderNested);
            EXPECT_LT(4 * inf.treeNodes, m.n);
        } else {
            EXPECT_EQ(inf.ordering, symOrderAmd);
            EXPECT_EQ(inf.treeNodes, nodesBefore);
        }
    }
}

// A control chain whose given order eliminates each constraint row right
// after a stiff control: the constraint's pivot is then -1e-9 and its
// multipliers 1e9, past the growth bound. Per step t: control u_t
// (diagonal 1e9), constraint c_t: p_t+1 - p_t - u_t = 0, state p_t
// (diagonal 1). On a large pattern the road moves each such pivot behind
// its state and keeps the factor; on a small one it leaves the factor to
// the engine, whose 2x2 pivots are cheap there. Either way the solve is
// exact and the inertia is the KKT one (a negative pivot per constraint).
TEST(SimplicialRoad, RefusedPivotsOfALargePatternMoveBehindANeighbour) {
    struct Case {
        int steps;
        bool road;
    };
    for (const Case& k : {Case{4000, true}, Case{100, false}}) {
        const int T = k.steps, n = 3 * T + 1;
        auto u = [](int t) { return 3 * t; };
        auto c = [](int t) { return 3 * t + 1; };
        auto p = [](int t) { return 3 * t + 2; };  // p_T is row 3T
        Builder bld(n);
        for (int t = 0; t < T; ++t) {
            bld.add(u(t), u(t), 1e9);
            bld.add(c(t), u(t), -1.0);
            bld.add(c(t), p(t), -1.0);
            bld.add(c(t), t + 1 < T ? p(t + 1) : n - 1, 1.0);
            bld.add(p(t), p(t), 1.0);
        }
        bld.add(n - 1, n - 1, 1.0);
        std::vector<int32_t> order(n);  // the rows' own order: u_t, c_t, p_t, ...
        std::iota(order.begin(), order.end(), 1);
        const TestMatrix m = bld.finish("stiff chain");
        SymEngineControls ctl;
        ctl.ordering = symOrderUser;
        ctl.pivotTol = 1e-8;
        EngineRun run;
        ASSERT_EQ(symEngineAnalyseCoord(run.e, m.n, m.nnz(), m.row.data(), m.col.data(), 1, ctl, order.data()),
                  SymStatus::ok);
        ASSERT_EQ(symEngineFactor(run.e, m.val.data(), ctl, nullptr), SymStatus::ok);
        const SymEngineInfo& inf = symEngineInfo(run.e);
        EXPECT_EQ(inf.simplicialFactor, k.road) << T;
        EXPECT_EQ(inf.numNeg, T) << T;
        EXPECT_EQ(inf.numNull, 0) << T;
        const std::vector<double> b = rhsFor(m.n, 21);
        EXPECT_LT(relResidual(m, run.solve(m, b), b), 1e-10) << T;  // entries span 1 to 1e9
        // The repaired order stays for the next factorisation of the pattern.
        ASSERT_EQ(symEngineFactor(run.e, m.val.data(), ctl, nullptr), SymStatus::ok);
        EXPECT_EQ(inf.simplicialFactor, k.road) << T;
    }
}

namespace {

// A run of factorisations and solves on one engine: per factorisation, the
// road taken, the negative pivots and the solution of one right-hand side.
struct RunTrace {
    std::vector<bool> road;
    std::vector<int64_t> negatives;
    std::vector<std::vector<double>> solutions;
};

RunTrace factorInTurn(SymEngine* e, const std::vector<const TestMatrix*>& values, const SymEngineControls& c) {
    RunTrace t;
    for (const TestMatrix* m : values) {
        EXPECT_EQ(symEngineFactor(e, m->val.data(), c, nullptr), SymStatus::ok);
        t.road.push_back(symEngineInfo(e).simplicialFactor);
        t.negatives.push_back(symEngineInfo(e).numNeg);
        std::vector<double> x = rhsFor(m->n, 31);
        EXPECT_EQ(symEngineSolve(e, x.data(), 1, m->n, 0, nullptr), SymStatus::ok);
        t.solutions.push_back(x);
    }
    return t;
}

}  // namespace

// A second engine given the pattern of an engine on offer takes its
// analysis over without running the engine's own, until a factorisation
// needs the engine: its factors, inertia and solutions are those of an
// engine that analysed the pattern itself, value for value.
TEST(AnalysisOffer, TakenOverAnalysisFactorsAsItsOwn) {
    const TestMatrix hard = needsPivoting(100, 8);
    const TestMatrix easy = wellConditioned(hard);
    SymEngineControls c;
    c.ordering = symOrderByOperations;
    c.pivotTol = 0.1;
    EngineRun offered, fresh, taking;
    ASSERT_EQ(offered.analyse(hard, c), SymStatus::ok);
    // The offered engine's own factorisations (a refusal among them) leave
    // its analysis as it was made.
    factorInTurn(offered.e, {&hard, &easy}, c);
    ASSERT_EQ(fresh.analyse(hard, c), SymStatus::ok);
    {
        const SymEngineAnalysisOffer offer(offered.e);
        ASSERT_EQ(taking.analyse(hard, c), SymStatus::ok);
    }
    const SymEngineInfo& mine = symEngineInfo(taking.e);
    const SymEngineInfo& own = symEngineInfo(fresh.e);
    EXPECT_EQ(mine.engineAnalyses, 0);
    EXPECT_EQ(mine.analyses, 1);
    EXPECT_EQ(mine.estRealFactor, own.estRealFactor);
    EXPECT_EQ(mine.estWorkspace, own.estWorkspace);
    EXPECT_EQ(mine.treeNodes, own.treeNodes);
    EXPECT_EQ(mine.ordering, own.ordering);
    EXPECT_EQ(mine.flopsAnalysis, own.flopsAnalysis);
    EXPECT_TRUE(std::equal(symEnginePivotPosition(taking.e), symEnginePivotPosition(taking.e) + hard.n,
                           symEnginePivotPosition(fresh.e)));

    // Road, engine (its analysis runs now), road again.
    const std::vector<const TestMatrix*> values = {&easy, &hard, &hard, &easy, &easy};
    const RunTrace a = factorInTurn(taking.e, values, c);
    const RunTrace b = factorInTurn(fresh.e, values, c);
    EXPECT_EQ(a.road, b.road);
    EXPECT_TRUE(a.road.front());
    EXPECT_GT(std::count(a.road.begin(), a.road.end(), false), 0);
    EXPECT_EQ(a.negatives, b.negatives);
    EXPECT_EQ(a.solutions, b.solutions);
    EXPECT_EQ(mine.engineAnalyses, own.engineAnalyses);
    EXPECT_EQ(mine.estWorkspace, own.estWorkspace);
}

// The analysis is taken over only for the same pattern under the same
// analysis controls, from an offer in scope whose analysis leaves the
// factors to the column road.
TEST(AnalysisOffer, TakenOverOnlyWhereItServes) {
    const TestMatrix m = kktMatrix(60, 25, 5);
    TestMatrix other = m;
    other.row.pop_back();
    other.col.pop_back();
    other.val.pop_back();
    SymEngineControls c;
    c.ordering = symOrderAmd;
    c.pivotTol = 1e-8;
    SymEngineControls otherOrder = c;
    otherOrder.ordering = symOrderMetis;
    SymEngineControls noRoad = c;
    noRoad.simplicial = 0;
    struct Case {
        const char* name;
        const TestMatrix* offeredPattern;
        SymEngineControls offeredUnder;
        const TestMatrix* pattern;
        SymEngineControls under;
        bool inScope;
        bool takenOver;
    };
    const Case cases[] = {
        {"same", &m, c, &m, c, true, true},
        {"another pattern", &m, c, &other, c, true, false},
        {"another ordering", &m, c, &m, otherOrder, true, false},
        {"offer out of scope", &m, c, &m, c, false, false},
        {"no road on offer", &m, noRoad, &m, noRoad, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EngineRun offered, taking;
        ASSERT_EQ(offered.analyse(*k.offeredPattern, k.offeredUnder), SymStatus::ok);
        if (k.inScope) {
            const SymEngineAnalysisOffer offer(offered.e);
            ASSERT_EQ(taking.analyse(*k.pattern, k.under), SymStatus::ok);
        } else {
            { const SymEngineAnalysisOffer offer(offered.e); }
            ASSERT_EQ(taking.analyse(*k.pattern, k.under), SymStatus::ok);
        }
        EXPECT_EQ(symEngineInfo(taking.e).engineAnalyses == 0, k.takenOver);
        const TestMatrix& p = *k.pattern;
        ASSERT_EQ(symEngineFactor(taking.e, p.val.data(), k.under, nullptr), SymStatus::ok);
        EXPECT_EQ(symEngineInfo(taking.e).numNeg, denseInertia(p).neg);
        const std::vector<double> b = rhsFor(p.n, 5);
        EXPECT_LT(relResidual(p, taking.solve(p, b), b), 1e-9);
    }
}
