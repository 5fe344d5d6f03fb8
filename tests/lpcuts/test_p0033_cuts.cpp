// Rounds of MIR and clique cuts on the LP relaxation of p0033 (published
// integer optimum 3089): the bound rises and stays at or below the optimum.
#include <gtest/gtest.h>

#include <fstream>

#include "lpcuts_test_lp.h"

namespace {

constexpr double kIntegerOptimum = 3089.0;   // MIPLIB's published optimum
constexpr double kLpOptimum = 2520.57;       // and its LP bound, rounded
constexpr double kObjTol = 1e-6;             // relative

// The rows in <= form as the separators pass them (>= rows negated, equality
// rows twice); colType 1 for 0/1 integer columns.
bool loadP0033(lpctest::Lp& lp) {
    const std::string path = lpctest::testDataPath("miplib/p0033.mps");
    if (!std::ifstream(path).good()) return false;
    ClpSimplex m;
    m.setLogLevel(0);
    if (m.readMps(path.c_str(), true, false) != 0) return false;
    for (int j = 0; j < m.numberColumns(); ++j) {
        const double lo = m.columnLower()[j], up = m.columnUpper()[j];
        lp.addCol(lo, up, m.isInteger(j) ? (lo >= 0 && up <= 1 ? 1 : 0) : -1, m.objective()[j]);
    }
    CoinPackedMatrix byRow;
    byRow.reverseOrderedCopyOf(*m.matrix());
    for (int i = 0; i < m.numberRows(); ++i) {
        std::vector<std::pair<int32_t, double>> e;
        for (CoinBigIndex k = byRow.getVectorStarts()[i];
             k < byRow.getVectorStarts()[i] + byRow.getVectorLengths()[i]; ++k)
            e.push_back({byRow.getIndices()[k], byRow.getElements()[k]});
        if (m.rowUpper()[i] < 1e30) lp.addRow(e, m.rowUpper()[i]);
        if (m.rowLower()[i] > -1e30) {
            for (auto& p : e) p.second = -p.second;
            lp.addRow(e, -m.rowLower()[i]);
        }
    }
    return true;
}

void addCuts(lpctest::Lp& lp, const lpctest::CutResult& r) {
    for (const lpctest::Cut& c : r.cuts) {
        std::vector<std::pair<int32_t, double>> e;
        for (size_t k = 0; k < c.cols.size(); ++k) e.push_back({c.cols[k], c.vals[k]});
        lp.addRow(e, c.rhs);
    }
}

TEST(P0033Cuts, BoundRisesAndStaysBelowTheIntegerOptimum) {
    lpctest::Lp lp;
    if (!loadP0033(lp)) GTEST_SKIP() << "p0033.mps not found";
    double obj = 0.0;
    std::vector<double> x = lpctest::solveRelaxation(lp, &obj);
    ASSERT_FALSE(x.empty());
    EXPECT_NEAR(obj, kLpOptimum, 0.01);
    int mirCuts = 0;
    for (int round = 0; round < 3; ++round) {
        const lpctest::CutResult mir = lpctest::runMir(lp, x);
        const lpctest::CutResult clique = lpctest::runClique(lp, x);
        mirCuts += mir.numCuts > 0 ? mir.numCuts : 0;
        for (const lpctest::CutResult* r : {&mir, &clique})
            for (const lpctest::Cut& c : r->cuts) EXPECT_GT(c.at(x) - c.rhs, 0.0);
        addCuts(lp, mir);
        addCuts(lp, clique);
        x = lpctest::solveRelaxation(lp, &obj);
        ASSERT_FALSE(x.empty()) << "round " << round;
        EXPECT_LE(obj, kIntegerOptimum * (1 + kObjTol)) << "round " << round;
    }
    EXPECT_GT(mirCuts, 0);
    EXPECT_GT(obj, kLpOptimum + 100.0);  // the cuts do raise the bound
}

}  // namespace
