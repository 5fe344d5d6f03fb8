// Feasibility and optimality measures on hand-computed cases, and the
// iterate store.
#include <cmath>
#include <vector>

#include "context_test_util.h"
#include "context/measures.h"

using namespace quarix;
using qxtest::Ctx;

namespace {

constexpr double kTol = 1e-14;  // hand-computed values, rounding only

struct Bounds {
    std::vector<double> v, lo, up;
};

TEST(MaxInfeasibility, CountsOnlyBoundsInsideBndrange) {
    Ctx qc;
    struct Case {
        const char* what;
        double x, lo, up;
        double expected;
    } cases[] = {
        {"upper at bndrange does not count", 1e25, -1e20, 1e20, 0.0},
        {"upper below bndrange counts", 1e25, -1e20, 1e19, 1e25 - 1e19},
        {"lower at -bndrange does not count", -1e25, -1e20, 1e20, 0.0},
        {"lower violated", -2.0, 1.0, 5.0, 3.0},
        {"upper violated", 7.5, 1.0, 5.0, 2.5},
        {"feasible is zero, never negative", 3.0, 1.0, 5.0, 0.0},
    };
    for (const Case& c : cases) {
        double conViol = -1, varViol = -1;
        const double r = maxInfeasibility(qc, 0, 1, nullptr, nullptr, nullptr, &c.x, &c.lo, &c.up, &conViol, &varViol);
        EXPECT_EQ(varViol, c.expected) << c.what;
        EXPECT_EQ(conViol, 0.0) << c.what;
        EXPECT_EQ(r, c.expected) << c.what;
    }
}

TEST(MaxInfeasibility, ConstraintsAndVariablesSeparately) {
    Ctx qc;
    const double c[] = {4.0, -1.0, 0.5};
    const double cLo[] = {0.0, 0.0, -1e30};
    const double cUp[] = {3.0, 1e30, 1.0};
    const double x[] = {0.0, 2.0};
    const double xLo[] = {0.5, -1e20};
    const double xUp[] = {1.0, 1.5};
    double conViol, varViol;
    EXPECT_EQ(maxInfeasibility(qc, 3, 2, c, cLo, cUp, x, xLo, xUp, &conViol, &varViol), 1.0);
    EXPECT_EQ(conViol, 1.0);   // 4 - 3 and 0 - (-1)
    EXPECT_EQ(varViol, 0.5);   // 0.5 - 0 and 2 - 1.5
    double conSum, varSum;
    EXPECT_EQ(boundViolationL1(qc, 3, 2, c, cLo, cUp, x, xLo, xUp, &conSum, &varSum), 3.0);
    EXPECT_EQ(conSum, 2.0);
    EXPECT_EQ(varSum, 1.0);
    // A smaller bndrange stops counting the bounds of 3 and 1.5 as well.
    qc->opt.bndrange = 1.0;
    EXPECT_EQ(maxInfeasibility(qc, 3, 2, c, cLo, cUp, x, xLo, xUp, &conViol, &varViol), 1.0);
    EXPECT_EQ(conViol, 1.0);
    EXPECT_EQ(varViol, 0.5);
    qc->opt.bndrange = 0.9;
    EXPECT_EQ(maxInfeasibility(qc, 3, 2, c, cLo, cUp, x, xLo, xUp, &conViol, &varViol), 1.0);
    EXPECT_EQ(conViol, 1.0);  // 0 - (-1): the lower bound 0 still counts
    EXPECT_EQ(varViol, 0.5);  // 0.5 - 0: the lower bound 0.5 still counts
}

TEST(IsPointFeasible, CommonToleranceWithoutItemTolerances) {
    Ctx qc;
    const double x[] = {100.0}, lo[] = {0.0}, up[] = {1.0};
    // Only the given violation decides.
    EXPECT_EQ(isPointFeasible(qc, 0, 1, nullptr, nullptr, nullptr, 1e-7, 1e-6, x, lo, up), 1);
    EXPECT_EQ(isPointFeasible(qc, 0, 1, nullptr, nullptr, nullptr, 1e-6, 1e-6, x, lo, up), 1);
    EXPECT_EQ(isPointFeasible(qc, 0, 1, nullptr, nullptr, nullptr, 2e-6, 1e-6, x, lo, up), 0);
}

// Per-item tolerances: variables, constraints and complementarity pairs of
// the loaded problem.
class ItemTolerances : public ::testing::Test {
protected:
    Ctx qc;
    std::vector<double> xTol{0.0, 0.5, 0.0}, cTol{-1.0, 0.25}, ccTol{0.0};
    std::vector<int32_t> i1{0}, i2{2};
    void SetUp() override {
        QxProblemData& p = qc->prob;
        p.numVars = 3;
        p.numCons = 2;
        p.xFeasTolsGiven = 1;
        p.xFeasTols = xTol.data();
        p.cFeasTols = cTol.data();
        QxEvalFields& e = qc->eval;
        e.numCompCons = 1;
        e.ccFeasTols = ccTol.data();
        e.indexComps1 = i1.data();
        e.indexComps2 = i2.data();
    }
    void TearDown() override {
        // The arrays belong to the test.
        QxProblemData& p = qc->prob;
        p.xFeasTols = p.cFeasTols = nullptr;
        QxEvalFields& e = qc->eval;
        e.ccFeasTols = nullptr;
        e.indexComps1 = e.indexComps2 = nullptr;
    }
    int feasible(std::vector<double> x, std::vector<double> c, double tol = 0.1) {
        const double xLo[] = {0.0, 0.0, 0.0}, xUp[] = {1.0, 1.0, 1e20};
        const double cLo[] = {0.0, -1e20}, cUp[] = {1.0, 2.0};
        // The violation argument is not used on this path.
        return isPointFeasible(qc, 2, 3, c.data(), cLo, cUp, 1e30, tol, x.data(), xLo, xUp);
    }
};

TEST_F(ItemTolerances, EachItemAgainstItsOwnOrTheCommonTolerance) {
    EXPECT_EQ(feasible({0.0, 0.5, 0.0}, {0.5, 1.0}), 1);
    // Variable 0 has tolerance 0: the common 0.1 applies.
    EXPECT_EQ(feasible({1.09, 0.5, 0.0}, {0.5, 1.0}), 1);
    EXPECT_EQ(feasible({1.11, 0.5, 0.0}, {0.5, 1.0}), 0);
    EXPECT_EQ(feasible({-0.11, 0.5, 0.0}, {0.5, 1.0}), 0);
    // Variable 1 has its own 0.5.
    EXPECT_EQ(feasible({0.0, 1.4, 0.0}, {0.5, 1.0}), 1);
    EXPECT_EQ(feasible({0.0, 1.6, 0.0}, {0.5, 1.0}), 0);
    // Constraint 0: negative entry, common tolerance; constraint 1: 0.25.
    EXPECT_EQ(feasible({0.0, 0.5, 0.0}, {-0.11, 1.0}), 0);
    EXPECT_EQ(feasible({0.0, 0.5, 0.0}, {0.5, 2.2}), 1);
    EXPECT_EQ(feasible({0.0, 0.5, 0.0}, {0.5, 2.3}), 0);
    // The pair (0, 2) fails when both members exceed the tolerance.
    EXPECT_EQ(feasible({0.05, 0.5, 7.0}, {0.5, 1.0}), 1);
    EXPECT_EQ(feasible({0.2, 0.5, 7.0}, {0.5, 1.0}), 0);
    ccTol[0] = 0.3;
    EXPECT_EQ(feasible({0.2, 0.5, 7.0}, {0.5, 1.0}), 1);
}

TEST_F(ItemTolerances, ItemsBeyondTheLoadedProblemTakeTheCommonTolerance) {
    // A solver-space point may have more rows than the loaded problem (split
    // ranged rows): the extra row is tested against the common tolerance.
    const double x[] = {0.0, 0.5, 0.0}, xLo[] = {0.0, 0.0, 0.0}, xUp[] = {1.0, 1.0, 1.0};
    const double c[] = {0.5, 1.0, 3.05}, cLo[] = {0.0, -1e20, -1e20}, cUp[] = {1.0, 2.0, 3.0};
    EXPECT_EQ(isPointFeasible(qc, 3, 3, c, cLo, cUp, 0.0, 0.1, x, xLo, xUp), 1);
    EXPECT_EQ(isPointFeasible(qc, 3, 3, c, cLo, cUp, 0.0, 0.01, x, xLo, xUp), 0);
}

TEST(ProjectMultiplierSigns, ByBoundType) {
    Ctx qc;
    // Constraints: types 0..4 with multiplier -2 or +2.
    const int32_t cTypes[] = {0, 1, 1, 2, 2, 3, 3, 3, 4};
    const double cLo[] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double cUp[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Type 3: value nearer the lower bound, at the middle (counts as lower), nearer the upper.
    const double c[] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.2, 0.5, 0.8, 0.5};
    double lam[] = {-2, -2, 2, -2, 2, 2, 2, -2, -2, /* variable */ 3};
    const int32_t vTypes[] = {0};
    const double x[] = {0}, xLo[] = {0}, xUp[] = {1};
    projectMultiplierSigns(qc, 9, cTypes, cLo, cUp, c, 1, vTypes, xLo, xUp, x, lam);
    const double expected[] = {0, -2, 0, 0, 2, 0, 0, 0, -2, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lam[i], expected[i]) << i;
}

TEST(LagrangianGradient, BaseJacobianAndBoundTerms) {
    Ctx qc;
    // n = 14 > 12: the base is block-copied.
    const int n = 14, m = 2;
    std::vector<double> base(n), out(n, 99.0), mult(m + n, 0.0);
    for (int i = 0; i < n; ++i) base[i] = i;
    mult[0] = 2.0;
    mult[1] = -1.0;
    mult[m + 3] = 0.5;
    mult[m + 13] = -20.0;
    const int32_t con[] = {0, 1, 0};
    const int32_t var[] = {3, 3, 5};
    const double val[] = {1.5, 4.0, -1.0};
    const double r = lagrangianGradient(qc, n, m, 3, con, var, val, base.data(), mult.data(), nullptr, out.data());
    // out[3] = 3 + 1.5*2 + 4*(-1) + 0.5; out[5] = 5 - 2; out[13] = 13 - 20
    for (int i = 0; i < n; ++i) {
        double e = i;
        if (i == 3) e = 2.5;
        if (i == 5) e = 3.0;
        if (i == 13) e = -7.0;
        EXPECT_DOUBLE_EQ(out[i], e) << i;
    }
    EXPECT_DOUBLE_EQ(r, 12.0);
    // In place on the base vector gives the same.
    const double r2 = lagrangianGradient(qc, n, m, 3, con, var, val, base.data(), mult.data(), nullptr, base.data());
    EXPECT_EQ(base, out);
    EXPECT_EQ(r2, r);
}

TEST(BoundComplementarity, HandComputedItems) {
    Ctx qc;
    struct Case {
        const char* what;
        int type;
        double v, lo, up, mu, expected;
    } cases[] = {
        {"at its bound the measure is 0", 1, 2.0, 2.0, 1e20, 50.0, 0.0},
        {"min(|mu| delta, delta, |mu|) = |mu| delta", 1, 2.5, 2.0, 1e20, -0.1, 0.05},
        {"= delta", 2, 0.8, -1e20, 1.0, 7.0, 0.2},
        {"= |mu|", 2, -3.0, -1e20, 1.0, 0.5, 0.5},
        {"both bounds count: the nearer one", 3, 0.9, 0.0, 1.0, 0.5, 0.05},
        {"no counting bound", 0, 5.0, -1e20, 1e20, 9.0, 0.0},
        {"bound beyond bndrange", 1, 5.0, -1e21, 1e20, 9.0, 0.0},
        {"type 4 is left out", 4, 5.0, 0.0, 0.0, 9.0, 0.0},
    };
    for (const Case& c : cases) {
        // The same item once as a constraint and once as a variable.
        const double mc[] = {c.mu, 0.0};
        const double mv[] = {0.0, c.mu};
        const int32_t t[] = {c.type}, t0[] = {0};
        const double v[] = {c.v}, lo[] = {c.lo}, up[] = {c.up}, zero[] = {0.0}, inf[] = {1e20}, ninf[] = {-1e20};
        EXPECT_NEAR(boundComplementarityError(qc, 0, 1, 1, mc, t, lo, up, t0, ninf, inf, zero, v), c.expected, kTol)
            << c.what;
        EXPECT_NEAR(boundComplementarityError(qc, 0, 1, 1, mv, t0, ninf, inf, t, lo, up, v, zero), c.expected, kTol)
            << c.what;
    }
}

// The sum adds |multiplier| x distance over rows and variables: large
// products count in full, type 4 and items without a counting bound not.
TEST(BoundComplementarity, SumOverRowsAndVariables) {
    Ctx qc;
    // Rows: lower bound at distance 0.5 with -4 (2), type 4 (left out),
    // both bounds with the upper one nearer at 0.1 and 3 (0.3).
    const int32_t ct[] = {1, 4, 3};
    const double clo[] = {1.0, 0.0, 0.0}, cup[] = {1e20, 0.0, 1.0}, c[] = {1.5, 7.0, 0.9};
    const double mult[] = {-4.0, 9.0, 3.0, /* variables */ 0.25, 6.0, -2.0};
    // Variables: upper bound at distance 8 with 0.25 (2), free, bound
    // beyond bndrange.
    const int32_t vt[] = {2, 0, 1};
    const double xlo[] = {-1e20, -1e20, -1e21}, xup[] = {2.0, 1e20, 1e20}, x[] = {-6.0, 3.0, 4.0};
    EXPECT_NEAR(boundComplementaritySum(qc, 3, 3, mult, ct, clo, cup, vt, xlo, xup, x, c), 4.3, kTol);
    EXPECT_NEAR(boundComplementarityError(qc, 0, 3, 3, mult, ct, clo, cup, vt, xlo, xup, x, c), 0.5, kTol)
        << "the largest measure caps each product by the distance and by the multiplier";
}

// One variable, no constraints: the corrected bound multiplier and g = z + h.
struct OptCase {
    const char* what;
    int type, sign;
    double x, lo, up, h, z, expectZ;
};

TEST(OptimalityError, BoundMultiplierCorrection) {
    Ctx qc;
    const OptCase cases[] = {
        {"|z| > |h|: z = -h", 1, 1, 0.0, 0.0, 1e20, -3.0, 5.0, 3.0},
        {"|z| < delta: z stays", 1, 1, 2.0, 0.0, 1e20, -3.0, 1.0, 1.0},
        {"|z| delta >= delta: z = -h", 1, 1, 0.5, 0.0, 1e20, -3.0, 2.0, 3.0},
        {"|z + h| > |z| delta: z = -h / (delta + 1)", 1, 1, 0.5, 0.0, 1e20, -3.0, 0.6, 2.0},
        {"sigma h > 0, sigma z > 0: z = 0", 1, 1, 1.0, 0.0, 1e20, 2.0, 4.0, 0.0},
        {"sigma h > 0, sigma z <= 0: z stays", 1, 1, 1.0, 0.0, 1e20, 2.0, -4.0, -4.0},
        {"upper bound uses -sigma", 2, 1, 1.0, -1e20, 1.0, 3.0, -5.0, -3.0},
        {"sign flag clear flips the treatment", 1, 0, 0.0, 0.0, 1e20, 3.0, -5.0, -3.0},
        {"type 3 nearer the lower bound with z <= 0", 3, 1, 0.1, 0.0, 1.0, -3.0, -5.0, 3.0},
        {"type 3 nearer the upper bound with z >= 0", 3, 1, 0.9, 0.0, 1.0, 3.0, 5.0, -3.0},
        {"type 3 nearer the lower bound with z > 0 stays", 3, 1, 0.1, 0.0, 1.0, -3.0, 5.0, 5.0},
        {"free variable keeps z", 0, 1, 0.0, -1e20, 1e20, -3.0, 5.0, 5.0},
    };
    for (const OptCase& c : cases) {
        double lam[] = {c.z};
        const double grad[] = {c.h}, x[] = {c.x}, lo[] = {c.lo}, up[] = {c.up};
        const int32_t vt[] = {c.type};
        double g[1], stat = -1, comp = -1;
        const double r = optimalityError(qc, c.sign, 1, 0, 0, lam, nullptr, nullptr, nullptr, grad, nullptr, nullptr,
                                         nullptr, vt, lo, up, x, nullptr, g, &stat, &comp);
        EXPECT_NEAR(lam[0], c.expectZ, kTol) << c.what;
        EXPECT_NEAR(g[0], c.expectZ + c.h, kTol) << c.what;
        EXPECT_NEAR(stat, std::fabs(c.expectZ + c.h), kTol) << c.what;
        EXPECT_EQ(r, std::max(stat, comp)) << c.what;
    }
}

// A measure that keeps the gradient and a second correction from it leave
// what two measures of the same vector leave: the same errors first, the
// same twice-corrected multipliers (the correction is not idempotent: the
// -h / (delta + 1) case moves on to -h).
TEST(OptimalityError, KeptGradientCorrectsAsASecondMeasure) {
    Ctx qc;
    // Two variables, one row with entries 2 and -1 and multiplier 1.5; the
    // cases' gradient entry h is that of the Lagrangian, objective gradient
    // h - J' y.
    const OptCase cases[] = {
        {"-h / (delta + 1), then -h", 1, 1, 0.5, 0.0, 1e20, -3.0, 0.6, 3.0},
        {"z = -h, then kept", 1, 1, 0.0, 0.0, 1e20, -3.0, 5.0, 3.0},
        {"upper bound, sign flag clear", 2, 0, 1.0, -1e20, 1.0, 3.0, -5.0, 0.0},
        {"type 3 nearer the upper bound", 3, 1, 0.9, 0.0, 1.0, 3.0, 5.0, -3.0},
        {"free variable", 0, 1, 0.0, -1e20, 1e20, -3.0, 5.0, 5.0},
        {"type 4 left out of the complementarity", 4, 1, 0.5, 0.0, 1.0, -3.0, 5.0, 5.0},
    };
    // The row's lower bound at distance 0.25 counts in the complementarity.
    const double jac[] = {2.0, -1.0};
    const int32_t jv[] = {0, 1}, jc[] = {0, 0}, ct[] = {1};
    const double cLo[] = {-1.0}, cUp[] = {1e20}, c[] = {-0.75};
    for (const OptCase& k : cases) {
        const double y = 1.5;
        const double grad[] = {k.h - 2.0 * y, k.h + y};
        const int32_t vt[] = {k.type, k.type};
        const double x[] = {k.x, k.x}, lo[] = {k.lo, k.lo}, up[] = {k.up, k.up};
        double twice[] = {y, k.z, -k.z}, kept[] = {y, k.z, -k.z};
        double g[2], h[2], s1, c1, s2, c2;
        bool settled = false;
        const double e1 = optimalityError(qc, k.sign, 2, 1, 2, twice, jac, jv, jc, grad, ct, cLo, cUp, vt, lo, up, x,
                                          c, g, &s1, &c1);
        const double e2 = optimalityErrorKeepGradient(qc, k.sign, 2, 1, 2, kept, jac, jv, jc, grad, ct, cLo, cUp, vt,
                                                      lo, up, x, c, h, &s2, &c2, &settled);
        EXPECT_EQ(e1, e2) << k.what;
        EXPECT_EQ(s1, s2) << k.what;
        EXPECT_EQ(c1, c2) << k.what;
        EXPECT_EQ(h[0], k.h) << k.what;
        EXPECT_EQ(std::vector<double>(twice, twice + 3), std::vector<double>(kept, kept + 3)) << k.what;
        const std::vector<double> once(kept, kept + 3);
        optimalityError(qc, k.sign, 2, 1, 2, twice, jac, jv, jc, grad, ct, cLo, cUp, vt, lo, up, x, c, g, &s1, &c1);
        correctBoundMultipliersAgain(k.sign, 2, 1, kept, vt, lo, up, x, h);
        EXPECT_EQ(std::vector<double>(twice, twice + 3), std::vector<double>(kept, kept + 3)) << k.what;
        // Settled multipliers are their own second correction; the step to
        // -h / (delta + 1) is not settled.
        if (settled) {
            EXPECT_EQ(once, std::vector<double>(kept, kept + 3)) << k.what;
        }
        if (&k == &cases[0]) {
            EXPECT_FALSE(settled) << k.what;
        }
    }
}

// The measure of two vectors at once leaves what two measures of each
// leave, bit for bit: corrected multipliers, kept gradients and errors. One
// variable per case kind, so that every branch of the correction and the
// complementarity meets the other vector's in the same pass.
TEST(OptimalityError, PairMeasuresAsTwoSingleMeasures) {
    Ctx qc;
    const OptCase cases[] = {
        {"-h / (delta + 1)", 1, 1, 0.5, 0.0, 1e20, -3.0, 0.6, 3.0},
        {"z = -h", 1, 1, 0.0, 0.0, 1e20, -3.0, 5.0, 3.0},
        {"upper bound", 2, 1, 1.0, -1e20, 1.0, 3.0, -5.0, 0.0},
        {"type 3 nearer the upper bound", 3, 1, 0.9, 0.0, 1.0, 3.0, 5.0, -3.0},
        {"type 3 nearer the lower bound", 3, 1, 0.1, 0.0, 1.0, -3.0, 5.0, 5.0},
        {"free variable", 0, 1, 0.0, -1e20, 1e20, -3.0, 5.0, 5.0},
        {"type 4 left out of the complementarity", 4, 1, 0.5, 0.0, 1.0, -3.0, 5.0, 5.0},
    };
    constexpr int n = 7, m = 2;
    std::vector<double> grad, x, lo, up, jac;
    std::vector<int32_t> vt, jv, jc;
    std::vector<double> first = {1.5, -0.5}, second = {-2.0, 0.25};
    for (int j = 0; j < n; ++j) {
        const OptCase& k = cases[j];
        grad.push_back(k.h);
        x.push_back(k.x), lo.push_back(k.lo), up.push_back(k.up);
        vt.push_back(k.type);
        first.push_back(k.z);
        second.push_back(j % 2 == 0 ? -k.z : 0.5 * k.z);
        jac.push_back(1.0 + j), jv.push_back(j), jc.push_back(j % m);
    }
    const int32_t ct[] = {1, 3};
    const double cLo[] = {-1.0, -2.0}, cUp[] = {1e20, 2.0}, c[] = {-0.75, 1.5};
    for (const int sign : {0, 1}) {
        std::vector<double> single[2] = {first, second}, pair[2] = {first, second};
        std::vector<double> hs[2] = {std::vector<double>(n), std::vector<double>(n)};
        std::vector<double> hp[2] = {std::vector<double>(n), std::vector<double>(n)};
        double ss[2], cs[2];
        bool settledSingle[2] = {true, true};
        for (int q = 0; q < 2; ++q)
            optimalityErrorKeepGradient(qc, sign, n, m, n, single[q].data(), jac.data(), jv.data(), jc.data(),
                                        grad.data(), ct, cLo, cUp, vt.data(), lo.data(), up.data(), x.data(), c,
                                        hs[q].data(), &ss[q], &cs[q], &settledSingle[q]);
        double* const mult[2] = {pair[0].data(), pair[1].data()};
        double* const h[2] = {hp[0].data(), hp[1].data()};
        double sp[2], cp[2];
        bool settledPair[2] = {true, true};
        optimalityErrorKeepGradientPair(qc, sign, n, m, n, mult, jac.data(), jv.data(), jc.data(), grad.data(), ct,
                                        cLo, cUp, vt.data(), lo.data(), up.data(), x.data(), c, h, sp, cp,
                                        settledPair);
        for (int q = 0; q < 2; ++q) {
            EXPECT_EQ(single[q], pair[q]) << "sign " << sign << " vector " << q;
            EXPECT_EQ(hs[q], hp[q]) << "sign " << sign << " vector " << q;
            EXPECT_EQ(ss[q], sp[q]) << "sign " << sign << " vector " << q;
            EXPECT_EQ(cs[q], cp[q]) << "sign " << sign << " vector " << q;
            EXPECT_EQ(settledSingle[q], settledPair[q]) << "sign " << sign << " vector " << q;
        }
    }
}

TEST(OptimalityError, JacobianTermsSkipConeRowsAndAddConeLists) {
    Ctx qc;
    // Two variables, two rows: row 0 general, row 1 a cone row (type 5);
    // one cone multiplier after the n + m multipliers.
    const int n = 2, m = 2;
    double lam[] = {2.0, 100.0, 0.0, 0.0, 4.0};
    const double jac[] = {1.0, 3.0, 5.0};
    const int32_t jv[] = {0, 1, 1};
    const int32_t jc[] = {0, 0, 1};
    const double grad[] = {1.0, 1.0};
    const int32_t ct[] = {0, 5}, vt[] = {0, 0};
    const double cLo[] = {-1e20, -1e20}, cUp[] = {1e20, 1e20}, c[] = {0.0, 0.0};
    const double xLo[] = {-1e20, -1e20}, xUp[] = {1e20, 1e20}, x[] = {0.0, 0.0};
    int32_t var[] = {1}, off[] = {0};
    double coef[] = {0.5};
    qc->bar.cone.coneLists[0] = QxConeTermList{var, off, coef, 1, 1};
    double g[2], stat, comp;
    qc->inUse.algorithm = 1;
    optimalityError(qc, 1, n, m, 3, lam, jac, jv, jc, grad, ct, cLo, cUp, vt, xLo, xUp, x, c, g, &stat, &comp);
    EXPECT_DOUBLE_EQ(g[0], 3.0);            // 1 + 2*1
    EXPECT_DOUBLE_EQ(g[1], 1.0 + 6.0 - 2.0); // 1 + 2*3 - 0.5*4; the cone row's entry is left out
    EXPECT_DOUBLE_EQ(stat, 5.0);
    EXPECT_EQ(comp, 0.0);
    // The first list serves the direct algorithm only.
    qc->inUse.algorithm = 2;
    optimalityError(qc, 1, n, m, 3, lam, jac, jv, jc, grad, ct, cLo, cUp, vt, xLo, xUp, x, c, g, &stat, &comp);
    EXPECT_DOUBLE_EQ(g[1], 7.0);
    // The second list serves both, and only for variables below n.
    int32_t var2[] = {1, 2};
    int32_t off2[] = {0, 0};
    double coef2[] = {1.0, 1.0};
    qc->bar.cone.coneLists[1] = QxConeTermList{var2, off2, coef2, 2, 2};
    optimalityError(qc, 1, n, m, 3, lam, jac, jv, jc, grad, ct, cLo, cUp, vt, xLo, xUp, x, c, g, &stat, &comp);
    EXPECT_DOUBLE_EQ(g[1], 3.0);
    qc->bar.cone.coneLists[0] = QxConeTermList{};
    qc->bar.cone.coneLists[1] = QxConeTermList{};
}

TEST(IterateStore, SavedAndRestored) {
    Ctx qc;
    allocIterateStore(qc, 2, 1, 3);
    const double x[] = {1, 2}, lam[] = {3, 4, 5}, c[] = {6}, g[] = {7, 8}, jac[] = {9, 10, 11};
    saveIterate(qc, x, lam, c, g, jac, 0.25, 0.5, -42.0);
    // A second save without arrays changes only the scalars.
    saveIterate(qc, nullptr, nullptr, nullptr, nullptr, nullptr, 1.25, 1.5, -43.0);

    double rx[2] = {}, rl[3] = {}, rc[1] = {}, rg[2] = {}, rj[3] = {};
    double s1 = 0, s2 = 0, s3 = 0;
    restoreIterate(qc, &s1, &s2, &s3, rx, rl, rc, rg, rj);
    EXPECT_EQ(s1, 1.25);
    EXPECT_EQ(s2, 1.5);
    EXPECT_EQ(s3, -43.0);
    EXPECT_EQ(std::vector<double>(rx, rx + 2), std::vector<double>(x, x + 2));
    EXPECT_EQ(std::vector<double>(rl, rl + 3), std::vector<double>(lam, lam + 3));
    EXPECT_EQ(rc[0], 6.0);
    EXPECT_EQ(std::vector<double>(rg, rg + 2), std::vector<double>(g, g + 2));
    EXPECT_EQ(std::vector<double>(rj, rj + 3), std::vector<double>(jac, jac + 3));
    // Restoring into missing arrays skips them.
    double only[2] = {};
    restoreIterate(qc, &s1, &s2, &s3, only, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(only[1], 2.0);
}

TEST(IterateStore, WithoutBuffersNothingIsCopied) {
    Ctx qc;
    const double x[] = {1, 2};
    saveIterate(qc, x, nullptr, nullptr, nullptr, nullptr, 1, 2, 3);
    double rx[2] = {-1, -1}, s1, s2, s3;
    restoreIterate(qc, &s1, &s2, &s3, rx, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rx[0], -1.0);
    EXPECT_EQ(s3, 3.0);
}

}  // namespace
