// LPs with free variables (given, made by the presolve, or a pair of
// opposite columns that only their difference matters in) and degenerate
// LPs through QX_solve, with and without the presolve: the interior-point
// method ends optimal at the known optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "quarix.h"

using barrierlists::Solve;

namespace {

constexpr double kInf = 1e30;

struct LpCase {
    const char* name;
    std::vector<double> c, xLo, xUp, cLo, cUp;
    std::vector<int> rows, vars;
    std::vector<double> a;
    double fStar;
};

const std::vector<LpCase>& lpCases() {
    static const std::vector<LpCase> cases = {
        // x0 free: x0 + x1 = 3, x0 - x1 >= -1; at x = (1, 2).
        {"free in an equality", {2, 1}, {-kInf, 0}, {kInf, kInf}, {3, -1}, {3, kInf},
         {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, -1}, 4.0},
        // Two free variables, bounded only through the rows:
        // min x0 + x1 s.t. x0 - x1 >= -2, x0 + 2 x1 >= 1, -x0 + x1 <= 2,
        // 2 x0 + x1 >= -1: at x = (-1, 1).
        {"free only through rows", {1, 1}, {-kInf, -kInf}, {kInf, kInf}, {-2, 1, -kInf, -1}, {kInf, kInf, 2, kInf},
         {0, 0, 1, 1, 2, 2, 3, 3}, {0, 1, 0, 1, 0, 1, 0, 1}, {1, -1, 1, 2, -1, 1, 2, 1}, 0.0},
        // Import xi and export xe at opposite prices: only y = xi - xe
        // matters. min 3 y + x2 s.t. y + x2 >= 2, y - x2 <= 1, x2 <= 4: the
        // optimum y = -2, x2 = 4 exports.
        {"opposite columns", {3, -3, 1}, {0, 0, 0}, {kInf, kInf, 4}, {2, -kInf}, {kInf, 1},
         {0, 0, 0, 1, 1, 1}, {0, 1, 2, 0, 1, 2}, {1, -1, 1, 1, -1, -1}, -2.0},
        // Free column singletons of equality rows (the presolve takes them
        // out with their rows): min x0 + 3 x1 + x2 + x3 s.t.
        // x0 + x1 + x2 = 4, x3 - x0 + x1 = 1, x0 + x1 >= 1, x0 - x1 <= 2 is
        // 5 + x0 + x1, optimal on the segment x0 + x1 = 1.
        {"free column singletons", {1, 3, 1, 1}, {0, 0, -kInf, -kInf}, {kInf, kInf, kInf, kInf},
         {4, 1, 1, -kInf}, {4, 1, kInf, 2},
         {0, 0, 0, 1, 1, 1, 2, 2, 3, 3}, {0, 1, 2, 3, 0, 1, 0, 1, 0, 1}, {1, 1, 1, 1, -1, 1, 1, 1, 1, -1}, 6.0},
        // A degenerate vertex: five rows active at x = (1, 1).
        {"degenerate vertex", {-1, -1}, {0, 0}, {kInf, kInf}, {-kInf, -kInf, -kInf, -kInf, -kInf}, {2, 1, 1, 3, 3},
         {0, 0, 1, 2, 3, 3, 4, 4}, {0, 1, 0, 1, 0, 1, 0, 1}, {1, 1, 1, 1, 1, 2, 2, 1}, -2.0},
        // A face of optima: every point of x0 + x1 = 1, x >= 0.
        {"face of optima", {1, 1}, {0, 0}, {kInf, kInf}, {1}, {kInf}, {0, 0}, {0, 1}, {1, 1}, 1.0},
        // No interior: x0 + x1 <= 0 with x >= 0 forces both to 0, then
        // x2 <= 1 + x0 + x1 and x2 <= 5: x2 = 1.
        {"empty interior", {0, 0, -1}, {0, 0, 0}, {kInf, kInf, 5}, {-kInf, -kInf}, {0, 1},
         {0, 0, 1, 1, 1}, {0, 1, 2, 0, 1}, {1, 1, 1, -1, -1}, -1.0},
        // The same equality twice (once doubled): x0 + x1 = 1, at x = (1, 0).
        {"dependent equalities", {1, 2}, {0, 0}, {kInf, kInf}, {1, 2}, {1, 2},
         {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 2, 2}, 1.0},
    };
    return cases;
}

// At the default tolerances the stop allows a complementarity of 1e-6
// times the largest gradient entry per bound, a few 1e-6 in the objective;
// with opttol and feastol 1e-9 the objective is within 1e-8.
TEST(BarrierLpFreeVars, TableOfFreeAndDegenerateLpsEndsAtTheOptimum) {
    for (const LpCase& k : lpCases()) {
        for (const int run : {0, 1, 2, 3}) {
            const int presolve = run % 2;
            const bool tight = run >= 2;
            Solve s;
            s.set("presolve", presolve);
            if (tight) {
                s.set("opttol", 1e-9);
                s.set("feastol", 1e-9);
            }
            const int n = static_cast<int>(k.c.size()), m = static_cast<int>(k.cLo.size());
            ASSERT_EQ(QX_load_lp(s.qc, n, k.c.data(), k.xLo.data(), k.xUp.data(), m, k.cLo.data(), k.cUp.data(),
                                 static_cast<int64_t>(k.a.size()), k.rows.data(), k.vars.data(), k.a.data()),
                      0)
                << k.name;
            EXPECT_EQ(QX_solve(s.qc), 0) << k.name << " run " << run << "\n" << s.out;
            EXPECT_NEAR(s.objective(), k.fStar, (tight ? 1e-8 : 2e-5) * std::max(1.0, std::fabs(k.fStar)))
                << k.name << " run " << run;
            std::vector<double> x(static_cast<size_t>(n));
            ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x.data()), 0);
            for (int j = 0; j < n; ++j) {
                EXPECT_GE(x[j], k.xLo[j] - 1e-6) << k.name << " x" << j;
                EXPECT_LE(x[j], k.xUp[j] + 1e-6) << k.name << " x" << j;
            }
        }
    }
}

// finnis has six import/export pairs of opposite columns and, presolved,
// seventeen free variables besides. At the default options it ends optimal
// with and without the presolve. The largest complementarity product falls
// below its tolerance (opttol times the largest gradient entry, about 1e-4)
// while the products' sum is still some 2e-6 of the objective; the stop
// waits for the sum too, and the result lies within 1e-6 of the file's
// optimum (which is 6e-7 below the value the barrier and the simplex reach).
TEST(BarrierLpFreeVars, FinnisSolvesWithAndWithoutPresolve) {
    const std::string path = barrierlists::testDataPath("netlib/finnis.mps");
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    for (const int run : {0, 1, 2, 3}) {
        const int presolve = run % 2;
        const bool tight = run >= 2;
        Solve s;
        s.set("presolve", presolve);
        if (tight) s.set("opttol", 1e-7);
        ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0);
        EXPECT_EQ(QX_solve(s.qc), 0) << "run " << run;
        EXPECT_LE(barrierlists::relativeError(s.objective(), 1.7279096547E+05), 1e-6)
            << "run " << run << " f = " << s.objective();
        EXPECT_LE(s.iterations(), 40) << "run " << run;
    }
}

}  // namespace
