// Start-point generation and perturbation, and the honorbnds resolution.
// Expected values come from the rules for each bound class, with the
// uniform numbers of the generator state := (state*31415821 + 1) mod 10^8.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/problem.h"

using namespace quarix;

namespace {

// The generator's numbers are multiples of 1e-8, so this tolerance absorbs rounding yet still
// tells neighbouring states apart.
const double kTol = 1e-12;

// The uniform numbers the generator yields from a seed.
std::vector<double> uniforms(int64_t seed, int count) {
    std::vector<double> u;
    int64_t s = seed;
    for (int k = 0; k < count; ++k) {
        // The product can reach about 3.1e15, so it needs 64 bits although every state fits in 32.
        // From seed 0 the states run 1, 31415822, 40519863.
        s = (s * 31415821 + 1) % 100000000;
        u.push_back(s / 1e8);
    }
    return u;
}

// Each test gets its own context, so a changed algorithm or bndrange does not carry over to the
// next one.
class Perturb : public testing::Test {
protected:
    void SetUp() override {
        qc = QXL_new();
        qc->opt.outlev = 0;
    }
    void TearDown() override { QXL_free(&qc); }

    // Runs the perturbation on one variable per bound pair, from seed.
    std::vector<double> run(const std::vector<double>& lo, const std::vector<double>& up, int generate,
                            int retry, int mode, int32_t seed, std::vector<double> x = {}) {
        // Set directly, with no problem loaded; the bounds reach the perturbation as arguments.
        qc->prob.numVars = static_cast<int32_t>(lo.size());
        if (x.empty()) x.assign(lo.size(), 0.0);
        // A local copy, so repeated runs with the same seed draw the same numbers.
        int32_t state = seed;
        perturbInitialPoint(qc, &state, generate, retry, mode, lo.data(), up.data(), x.data());
        return x;
    }

    QX_context* qc = nullptr;
};

const double kInf = 1e30;

TEST_F(Perturb, FreeVariablesTakeTheUniformNumbers) {
    const std::vector<double> x = run({-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, 1, 0, 1, 0);
    // The first numbers from seed 0.
    EXPECT_NEAR(x[0], 0.00000001, kTol);
    EXPECT_NEAR(x[1], 0.31415822, kTol);
    EXPECT_NEAR(x[2], 0.40519863, kTol);
}

TEST_F(Perturb, ModeTwoStartsFreeVariablesNearZero) {
    const std::vector<double> x = run({-kInf, -kInf}, {kInf, kInf}, 1, 0, 2, 12345);
    // Limits the size only; the numbers drawn are not compared here.
    for (double v : x) EXPECT_LE(std::fabs(v), 1e-6);
}

TEST_F(Perturb, NarrowBoxesStayNearTheirCentre) {
    // The largest possible state, which makes the product in the generator as big as it gets. The
    // next state is 68584180, so u[0] is 0.6858418 and x[0] becomes 2 + 2 * 0.1858418 = 2.3716836.
    const int32_t seed = 99999999;
    const std::vector<double> u = uniforms(seed, 2);
    const std::vector<double> x = run({0.0, 0.0}, {4.0, 1.0}, 1, 0, 1, seed);
    EXPECT_NEAR(x[0], 2.0 + 2.0 * (u[0] - 0.5), kTol);
    EXPECT_GE(x[0], 1.0);
    EXPECT_LE(x[0], 3.0);
    // The width 1 box spreads over three quarters of its width, 0.125 to 0.875, while the width 4
    // box above uses half of its own, 1 to 3.
    EXPECT_NEAR(x[1], 0.5 + 0.75 * (u[1] - 0.5), kTol);
}

TEST_F(Perturb, OneSidedBoundsInModeTwo) {
    const int32_t seed = 4711;
    const std::vector<double> u = uniforms(seed, 6);
    const std::vector<double> lo = {-kInf, -kInf, -kInf, 3.0, -3.0, 0.5};
    const std::vector<double> up = {5.0, -3.0, 0.5, kInf, kInf, kInf};
    const std::vector<double> x = run(lo, up, 1, 0, 2, seed);
    // The start lies 2 inside the bound and moves by u, with a limit at a tenth of the bound's
    // size: 5 - 0.5 = 4.5. As u is below 1, 3 + u stays under 4 and the limit does not take effect
    // for this bound.
    EXPECT_NEAR(x[0], std::min(4.5, 3.0 + u[0]), kTol);
    EXPECT_NEAR(x[1], std::min(-3.3, -5.0 + u[1]), kTol);
    EXPECT_NEAR(x[2], -1.5 + u[2], kTol);
    // The mirror image for lower bounds: 2 above the bound, minus u, and not below 3 + 0.3.
    EXPECT_NEAR(x[3], std::max(3.3, 5.0 - u[3]), kTol);
    EXPECT_NEAR(x[4], std::max(-2.7, -1.0 - u[4]), kTol);
    EXPECT_NEAR(x[5], 2.5 - u[5], kTol);
}

TEST_F(Perturb, OneSidedBoundsInModeOneKeepAMargin) {
    const int32_t seed = 5;
    const std::vector<double> u = uniforms(seed, 2);
    const std::vector<double> x = run({-kInf, 10.0}, {-10.0, kInf}, 1, 0, 1, seed);
    // The result lies between -12 and -11, so it stays at least 1 away from the bound.
    EXPECT_NEAR(x[0], -12.0 + u[0], kTol);
    EXPECT_NEAR(x[1], 12.0 - u[1], kTol);
}

TEST_F(Perturb, FixedVariablesStayFixedInEveryMode) {
    // Algorithm 3 brings in the active-set rules, algorithm 0 does not; neither may move a fixed
    // variable, and the comparison is exact.
    for (int alg : {0, 3}) {
        qc->inUse.algorithm = alg;
        for (int mode = 1; mode <= 3; ++mode) {
            const std::vector<double> x = run({3.0}, {3.0}, 1, 0, mode, 17);
            EXPECT_EQ(x[0], 3.0) << "mode " << mode << " algorithm " << alg;
        }
    }
}

TEST_F(Perturb, WideBoxesClipAndMayMoveToTheCentre) {
    const int32_t seed = 31;
    const std::vector<double> u = uniforms(seed, 2);
    // The centre 50000 + u is far out of scale with the clipped 2 - u.
    std::vector<double> x = run({0.0, -5000.0}, {100000.0, 5020.0}, 1, 0, 3, seed);
    // Clipping puts the point 2 above the near bound 0, less u. In the second box both bounds are
    // thousands away, so there the clipped value is just u.
    EXPECT_NEAR(x[0], 2.0 - u[0], kTol);
    EXPECT_NEAR(x[1], 10.0 + u[1], kTol);  // centre 10, within scale
    // Mode 1 keeps the clipped value.
    x = run({0.0, -5000.0}, {100000.0, 5020.0}, 1, 0, 1, seed);
    EXPECT_NEAR(x[1], u[1], kTol);
}

TEST_F(Perturb, BoundsBeyondBndrangeCountAsAbsent) {
    // Both -200 and 150 exceed 100 in size, so the variable is treated as free and takes u
    // unchanged.
    qc->opt.bndrange = 100.0;
    const std::vector<double> u = uniforms(8, 1);
    const std::vector<double> x = run({-200.0}, {150.0}, 1, 0, 1, 8);
    EXPECT_NEAR(x[0], u[0], kTol);
}

TEST_F(Perturb, ActiveSetRulesStartOnTheBounds) {
    const int32_t seed = 77;
    const std::vector<double> u = uniforms(seed, 3);
    for (int alg : {3, 4}) {
        qc->inUse.algorithm = alg;
        std::vector<double> x = run({-kInf, 0.5, 0.2}, {0.5, kInf, 0.4}, 1, 0, 2, seed);
        // Compared exactly, since the variable is placed on its single finite bound. The third
        // variable still uses u[2], so a number is drawn even for variables whose start does not
        // depend on it.
        EXPECT_EQ(x[0], 0.5);
        EXPECT_EQ(x[1], 0.5);
        // The scaled number lies within 1e-6 of zero, below the box, so clipping lifts it to 0.2.
        EXPECT_NEAR(x[2], std::min(std::max((u[2] - 0.5) * 2e-6, 0.2), 0.4), kTol);
        x = run({-kInf, 0.5, 0.2}, {0.5, kInf, 0.4}, 1, 0, 1, seed);
        EXPECT_NEAR(x[0], std::min(u[0], 0.5), kTol);
        EXPECT_NEAR(x[1], std::max(u[1], 0.5), kTol);
        EXPECT_NEAR(x[2], std::min(std::max(u[2], 0.2), 0.4), kTol);
    }
}

TEST_F(Perturb, RetryPerturbsTheCurrentPointWithoutActiveSetRules) {
    qc->inUse.algorithm = 3;
    const int32_t seed = 2024;
    const std::vector<double> u = uniforms(seed, 2);
    const std::vector<double> x = run({-kInf, -kInf}, {kInf, kInf}, 0, 1, 3, seed, {1.0, -4.0});
    EXPECT_NEAR(x[0], 1.0 + u[0], kTol);
    EXPECT_NEAR(x[1], -4.0 + u[1], kTol);
    // An upper bound of 0 with the retry uses the margin rule, not min(v, U).
    const std::vector<double> y = run({-kInf}, {0.0}, 0, 1, 3, seed, {5.0});
    EXPECT_NEAR(y[0], -2.0 + u[0], kTol);
}

TEST_F(Perturb, StateAdvancesOncePerVariable) {
    // Set up by hand because run() keeps its state to itself and this test needs the final one.
    qc->prob.numVars = 4;
    const std::vector<double> lo(4, -kInf), up(4, kInf);
    std::vector<double> x(4);
    int32_t state = 0;
    perturbInitialPoint(qc, &state, 1, 0, 1, lo.data(), up.data(), x.data());
    EXPECT_NEAR(state / 1e8, uniforms(0, 4)[3], kTol);
}

// ---- honorbnds resolution ---------------------------------------------------

struct HonorCase {
    int option;
    bool given;
    std::vector<int> values;  // empty with given: the setter got a null array
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HonorCase.
void PrintTo(const HonorCase& h, std::ostream* os) {
    *os << "option " << h.option << (h.given ? ", values given" : ", no values");
}

class HonorBnds : public testing::TestWithParam<HonorCase> {};

TEST_P(HonorBnds, ResolvesTheValueInUse) {
    const HonorCase& h = GetParam();
    QX_context* qc = QXL_new();
    qc->opt.outlev = 0;
    // Cases without values still get three variables, so the loop over prob.honorBnds has entries
    // to check.
    const int n = h.values.empty() ? 3 : static_cast<int>(h.values.size());
    ASSERT_EQ(QXL_init_problem(qc, n, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                               nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    if (h.given) {
        ASSERT_EQ(QXL_set_honorbnds(qc, h.values.empty() ? nullptr : h.values.data()), 0);
    }
    // Written straight into the options so that a value such as 5 reaches the resolution. The
    // result goes to inUse.
    qc->opt.honorbnds = h.option;
    checkHonorBndsOption(qc);
    EXPECT_EQ(qc->inUse.honorbnds, h.expected);
    ASSERT_NE(qc->prob.honorBnds, nullptr);
    if (h.values.empty()) {
        // Without per-variable values every variable takes the value in use.
        for (int i = 0; i < n; ++i) EXPECT_EQ(qc->prob.honorBnds[i], h.expected);
    } else {
        for (int i = 0; i < n; ++i) EXPECT_EQ(qc->prob.honorBnds[i], h.values[i]);  // unchanged
    }
    QXL_free(&qc);
}

// In this table a 1 in the option or the values wins, then a 2, then 0, and -1 remains only if
// nothing else is given. For example option 2 with {0, 1} gives 1, and option 5 counts as 0, so
// {2, 0} raises it to 2.
INSTANTIATE_TEST_SUITE_P(Table, HonorBnds,
                         testing::Values(HonorCase{-1, false, {}, -1}, HonorCase{2, false, {}, 2},
                                         HonorCase{5, false, {}, 0}, HonorCase{1, true, {}, 1},
                                         HonorCase{-1, true, {0, 2, 0, 1}, 1},
                                         HonorCase{-1, true, {-1, -1}, -1},
                                         HonorCase{-1, true, {0, 0}, 0},
                                         HonorCase{0, true, {0, 2, 0}, 2},
                                         HonorCase{2, true, {0, 0}, 2}, HonorCase{2, true, {0, 1}, 1},
                                         HonorCase{1, true, {0, 2}, 1},
                                         HonorCase{5, true, {2, 0}, 2}));

}  // namespace
