// MIR cuts at LP-relaxation optima: violated there, valid for every integer
// point, and the same as the package's own generator finds on data with
// moderate bounds.
#include <gtest/gtest.h>

#include <coin/CglMixedIntegerRounding.hpp>
#include <coin/OsiClpSolverInterface.hpp>
#include <coin/OsiCuts.hpp>

#include <random>

#include "lpcuts_test_lp.h"

namespace {

using lpctest::Cut;
using lpctest::CutResult;
using lpctest::Lp;

constexpr double kValidTol = 1e-9;  // cut row - rhs over integer points
constexpr double kViolation = 1e-4;  // least normalised violation of a MIR cut

// Small MIPs with every row in <= form, as the separators pass them.
Lp binaryWithVariableBound() {
    Lp lp;
    const int32_t z = lp.addCol(0, 1, 1, -1), y = lp.addCol(0, 4, 0, -3), y2 = lp.addCol(0, 2, 0, -3);
    const int32_t x = lp.addCol(0, 10, -1, 1);
    lp.addRow({{z, -2}, {y, -1}, {x, 3}}, 9);
    lp.addRow({{z, 3}, {y, 1}, {y2, 4}, {x, -2}}, 7);
    lp.addRow({{x, 1}, {z, -6}}, 0);  // x <= 6 z
    return lp;
}

Lp fixedCharge() {
    Lp lp;
    const int32_t z1 = lp.addCol(0, 1, 1, 10), z2 = lp.addCol(0, 1, 1, 8);
    const int32_t x1 = lp.addCol(0, 10, -1, 1), x2 = lp.addCol(0, 10, -1, 2);
    lp.addRow({{x1, 1}, {z1, -5}}, 0);  // x1 <= 5 z1
    lp.addRow({{x2, 1}, {z2, -5}}, 0);  // x2 <= 5 z2
    lp.addRow({{x1, -1}, {x2, -1}}, -7);
    return lp;
}

Lp generalIntegers() {
    Lp lp;
    const int32_t y1 = lp.addCol(0, 2, 0, -4), y2 = lp.addCol(0, 4, 0, -5);
    const int32_t x1 = lp.addCol(0, 10, -1, 0), x2 = lp.addCol(0, 10, -1, 3);
    lp.addRow({{y1, 4}, {y2, -2}, {x1, -2}, {x2, 1}}, 5);
    lp.addRow({{y1, -2}, {y2, 4}, {x1, -2}, {x2, 2}}, -1.5);
    lp.addRow({{y1, 3}, {y2, 4}, {x1, 2}, {x2, -4}}, 3.5);
    return lp;
}

class MirValidity : public ::testing::TestWithParam<Lp (*)()> {};

TEST_P(MirValidity, CutsAreViolatedAtTheLpOptimumAndValid) {
    const Lp lp = GetParam()();
    const std::vector<double> x = lpctest::solveRelaxation(lp);
    ASSERT_FALSE(x.empty());
    const CutResult r = lpctest::runMir(lp, x);
    ASSERT_EQ(r.result, 1);
    ASSERT_GT(r.numCuts, 0);
    for (const Cut& c : r.cuts) {
        EXPECT_EQ(c.sense, 'L');
        EXPECT_GT((c.at(x) - c.rhs) / c.norm(), kViolation);
        EXPECT_LE(lpctest::largestExcess(lp, c), kValidTol);
    }
}

INSTANTIATE_TEST_SUITE_P(HandMade, MirValidity, ::testing::Values(&binaryWithVariableBound, &fixedCharge, &generalIntegers));

// Random small MIPs: a few integer columns with integral bounds, continuous
// columns (in mode 2 also free ones and negative lower bounds), rows of every
// sense with coefficients up to 5 (in mode 8 up to 20), and in mode 4
// variable-bound rows.
Lp randomLp(std::mt19937& rng, int mode) {
    Lp lp;
    const int range = (mode & 8) ? 20 : 5;
    std::uniform_int_distribution<int> nint(2, 5), ncont(1, 4), coef(-range, range), rhsd(-3, 12), ub(1, 4);
    const int ni = nint(rng), nc = ncont(rng);
    for (int j = 0; j < ni; ++j) {
        const int u = ub(rng);
        lp.addCol(0, u, u == 1 ? 1 : 0, -static_cast<double>(1 + rng() % 5));
    }
    for (int j = 0; j < nc; ++j) {
        double lo = 0, up = 5 + rng() % 6;
        if ((mode & 2) && rng() % 3 == 0) {
            lo = -DBL_MAX;
            up = DBL_MAX;
        }
        if ((mode & 2) && rng() % 4 == 0) lo = -3;
        lp.addCol(lo, up, -1, static_cast<double>(static_cast<int>(rng() % 5) - 1));
    }
    const int nr = 2 + rng() % 4;
    for (int i = 0; i < nr; ++i) {
        std::vector<std::pair<int32_t, double>> e;
        for (int j = 0; j < ni + nc; ++j) {
            const int a = coef(rng);
            if (a != 0 && rng() % 3 != 0) e.push_back({j, static_cast<double>(a)});
        }
        if (e.empty()) e.push_back({0, 1.0});
        lp.addRow(e, rhsd(rng), "LLLGE"[rng() % 5]);
    }
    if (mode & 4) {
        for (int k = 0; k < nc; ++k) {
            if (rng() % 2) continue;
            const int j = rng() % ni;
            const double f = 1 + rng() % 6;
            switch (rng() % 3) {
                case 0: lp.addRow({{ni + k, 1.0}, {j, -f}}, 0.0, 'L'); break;
                case 1: lp.addRow({{ni + k, -1.0}, {j, f * 0.3}}, 0.0, 'L'); break;
                default: lp.addRow({{ni + k, 1.0}, {j, -f}}, 0.0, 'G'); break;
            }
        }
    }
    return lp;
}

bool sameCut(const Cut& a, const Cut& b) {
    if (a.cols != b.cols || std::fabs(a.rhs - b.rhs) > kValidTol) return false;
    for (size_t k = 0; k < a.vals.size(); ++k)
        if (std::fabs(a.vals[k] - b.vals[k]) > kValidTol) return false;
    return true;
}

// The package's generator (one row per aggregation, negated rows, closest
// bound) on the same LP through its solver interface, at the solver's point.
// It keeps a cut found twice once; ours appends it again, so our repeats are
// left out of the comparison.
class MirMatchesPackage : public ::testing::TestWithParam<int> {};

TEST_P(MirMatchesPackage, SameCutsOnRandomMips) {
    const int mode = GetParam();
    int compared = 0, cutsSeen = 0;
    for (int seed = 0; seed < 250; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        const Lp lp = randomLp(rng, mode);
        ClpSimplex model;
        lpctest::loadClp(lp, model);
        OsiClpSolverInterface si;
        si.loadProblem(*model.matrix(), lp.lo.data(), lp.up.data(), lp.obj.data(), model.rowLower(),
                       model.rowUpper());
        for (int32_t j = 0; j < lp.numCols(); ++j)
            if (lp.type[j] >= 0) si.setInteger(j);
        si.messageHandler()->setLogLevel(0);
        si.setHintParam(OsiDoPresolveInInitial, false, OsiHintDo);  // the presolve leaks a little
        si.initialSolve();
        if (!si.isProvenOptimal()) continue;
        const std::vector<double> x(si.getColSolution(), si.getColSolution() + lp.numCols());
        ::CglMixedIntegerRounding package(1, true, 1, -1);
        OsiCuts theirs;
        package.generateCuts(si, theirs);

        const CutResult r = lpctest::runMir(lp, x);
        std::vector<Cut> ours;
        for (const Cut& c : r.cuts) {
            bool repeat = false;
            for (const Cut& o : ours) repeat = repeat || sameCut(o, c);
            if (!repeat) ours.push_back(c);
        }
        ASSERT_EQ(static_cast<int>(ours.size()), theirs.sizeRowCuts()) << "seed " << seed;
        for (size_t k = 0; k < ours.size(); ++k) {
            OsiRowCut rc = theirs.rowCut(static_cast<int>(k));
            rc.sortIncrIndex();
            const CoinPackedVector& row = rc.row();
            const Cut t{std::vector<int32_t>(row.getIndices(), row.getIndices() + row.getNumElements()),
                        std::vector<double>(row.getElements(), row.getElements() + row.getNumElements()), rc.ub(),
                        'L'};
            EXPECT_TRUE(sameCut(ours[k], t)) << "seed " << seed << " cut " << k;
        }
        ++compared;
        cutsSeen += static_cast<int>(ours.size());
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(cutsSeen, 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, MirMatchesPackage, ::testing::Values(0, 2, 4, 6, 8, 14));

// The random MIPs once more: every cut of ours is valid, also with free
// columns and variable bounds.
TEST(MirValidityRandom, EveryCutKeepsEveryIntegerPoint) {
    int cuts = 0;
    for (const int mode : {0, 6}) {
        for (int seed = 0; seed < 120; ++seed) {
            std::mt19937 rng(static_cast<unsigned>(seed) + 1000u);
            const Lp lp = randomLp(rng, mode);
            const std::vector<double> x = lpctest::solveRelaxation(lp);
            if (x.empty()) continue;
            for (const Cut& c : lpctest::runMir(lp, x).cuts) {
                EXPECT_LE(lpctest::largestExcess(lp, c), kValidTol) << "mode " << mode << " seed " << seed;
                ++cuts;
            }
        }
    }
    EXPECT_GT(cuts, 10);
}

}  // namespace
