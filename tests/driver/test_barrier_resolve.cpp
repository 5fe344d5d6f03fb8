// Repeated solves on one context: what one solve leaves behind must not
// change the next, so each solve of an unchanged model reaches the same
// optimum, and a solve after a change of an option or a bound reaches the
// optimum of the changed model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "barrier_solve_lists.h"
#include "norm_models.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::relativeError;
using barrierlists::Solve;

// min x + y  s.t.  x^2 + y^2 <= 2: optimum -2 at (-1, -1).
void buildDiscQcqp(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 2.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(qc, 0, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(qc, 0, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 1, 1.0), 0);
}

using normmodels::buildBall;

void buildHs071(QX_context* qc) { ASSERT_EQ(qxmodels::findModel("hs071")->build(qc), 0); }

bool loadFile(QX_context* qc, const char* rel) {
    const std::string path = barrierlists::testDataPath(rel);
    return barrierlists::fileThere(path) && QX_load_mps_file(qc, path.c_str()) == 0;
}

struct ResolveCase {
    const char* name;
    void (*build)(QX_context*);
    const char* file;  // below the test-data directory, instead of build
    int conic;         // bar_conic_enable, -1: the default
    double fStar;
};

const ResolveCase kCases[] = {
    {"DiscQcqp", buildDiscQcqp, nullptr, -1, -2.0},
    {"DiscQcqpConesOff", buildDiscQcqp, nullptr, 0, -2.0},
    {"Ball", buildBall, nullptr, -1, -6.0},
    {"BallConesOff", buildBall, nullptr, 0, -6.0},
    {"Hs071", buildHs071, nullptr, -1, 17.0140171},
    {"Afiro", nullptr, "netlib/afiro.mps", -1, -4.6475314286E+02},
    {"Hs21Qp", nullptr, "qp/HS21.QPS", -1, -9.9960000e+01},
};

class ResolveSolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveSolve, EverySolveReachesTheKnownOptimum) {
    const ResolveCase& tc = GetParam();
    Solve s;
    if (tc.file != nullptr) {
        if (!loadFile(s.qc, tc.file)) GTEST_SKIP() << tc.file << " is not there";
    } else {
        tc.build(s.qc);
    }
    if (tc.conic >= 0) s.set("bar_conic_enable", tc.conic);
    double first = 0.0;
    for (int k = 0; k < 3; ++k) {
        s.out.clear();
        ASSERT_EQ(QX_solve(s.qc), 0) << "solve " << k + 1 << s.out;
        const double f = s.objective();
        EXPECT_LE(relativeError(f, tc.fStar), 1e-6) << "solve " << k + 1 << ": f = " << f << s.out;
        if (k == 0) first = f;
        EXPECT_LE(relativeError(f, first), 1e-6) << "solve " << k + 1;
        // A later solve may stop at once at its start point (the last
        // solution), but only where that point is feasible.
        double feasError = 1.0;
        ASSERT_EQ(QX_get_abs_feas_error(s.qc, &feasError), 0);
        EXPECT_LE(feasError, 1e-6) << "solve " << k + 1 << s.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ResolveSolve, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResolveCase>& i) { return std::string(i.param.name); });

// A solve, a tighter bound, another solve: min x + y on x^2 + y^2 <= 2 with
// x >= 0 has its optimum at (0, -sqrt 2); freeing x again gives -2 back.
TEST(ResolveSolve, ABoundChangedBetweenSolvesIsHonoured) {
    Solve s;
    buildDiscQcqp(s.qc);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), -2.0, 1e-6);
    ASSERT_EQ(QX_set_var_lobnd(s.qc, 0, 0.0), 0);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), -std::sqrt(2.0), 1e-6) << s.out;
    ASSERT_EQ(QX_set_var_lobnd(s.qc, 0, -1e20), 0);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), -2.0, 1e-6) << s.out;
}

// The same through the legacy entries: bounds changed by QXL_chgvarbnds (or
// a start point by QXL_restart) after a solve reach the next QXL_solve,
// which builds its solver space again. Each algorithm.
TEST(ResolveSolve, LegacyRestartsSeeTheChangedBounds) {
    for (const int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        Solve s(algorithm);
        buildDiscQcqp(s.qc);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), -2.0, 1e-6);
        auto legacySolve = [&] {
            double x[2] = {0.0, 0.0}, lambda[3] = {0.0, 0.0, 0.0}, f = 0.0;
            const int rc = QXL_solve(s.qc, x, lambda, 0, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_NEAR(f, s.objective(), 1e-12) << "the reported objective is this solve's";
            return rc;
        };
        const double lo[] = {0.0, -1e20}, up[] = {1e20, 1e20};
        ASSERT_EQ(QXL_chgvarbnds(s.qc, lo, up), 0);
        ASSERT_EQ(legacySolve(), 0) << s.out;
        EXPECT_NEAR(s.objective(), -std::sqrt(2.0), 1e-6) << s.out;
        const double free[] = {-1e20, -1e20};
        ASSERT_EQ(QXL_chgvarbnds(s.qc, free, up), 0);
        ASSERT_EQ(legacySolve(), 0) << s.out;
        EXPECT_NEAR(s.objective(), -2.0, 1e-6) << s.out;
        const double start[] = {0.5, 0.5};
        ASSERT_EQ(QXL_restart(s.qc, start, nullptr), 0);
        ASSERT_EQ(legacySolve(), 0) << s.out;
        EXPECT_NEAR(s.objective(), -2.0, 1e-6) << s.out;
    }
}

// A solve, a change of an option (the algorithm, the cone treatment), and
// another solve of the same model.
TEST(ResolveSolve, AnOptionChangedBetweenSolvesKeepsTheOptimum) {
    Solve s;
    buildBall(s.qc);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), -6.0, 1e-6);
    s.set("bar_conic_enable", 0);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), -6.0, 1e-6) << s.out;
    s.set("algorithm", 2);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), -6.0), 1e-6) << s.out;
    s.set("algorithm", 1);
    s.set("bar_conic_enable", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), -6.0, 1e-6) << s.out;
}

// An option left at AUTO stays AUTO for the caller: the cone treatment that
// the direct algorithm resolves on is neither refused by name for the
// conjugate-gradient algorithm next nor lost for the direct one after it.
TEST(ResolveSolve, AnAutoOptionIsResolvedAgainByEachSolve) {
    Solve s;
    buildBall(s.qc);
    for (int algorithm : {1, 2, 1}) {
        s.set("algorithm", algorithm);
        s.out.clear();
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_LE(relativeError(s.objective(), -6.0), 1e-6) << "algorithm " << algorithm;
        EXPECT_FALSE(s.saw("bar_conic_enable=1 not valid")) << s.out;
        int conic = 0;
        ASSERT_EQ(QX_get_int_param_by_name(s.qc, "bar_conic_enable", &conic), 0);
        EXPECT_EQ(conic, -1) << "algorithm " << algorithm;
    }
}

}  // namespace
