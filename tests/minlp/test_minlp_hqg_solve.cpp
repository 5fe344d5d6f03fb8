// The hybrid outer-approximation method (mip_method 2) end to end through
// QX_solve: the test models TM1 to TM5 with their known optima and
// assignments, a linear model (no root linearisation), the limits and the
// gap stop, and the node paths that a model alone rarely takes (a failed
// master, an infeasible fixed-integer NLP, a repeated assignment), made by
// standing in for one kind of the search's child solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bb_model_util.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "minlp/minlp.h"
#include "support/mip_test_models.h"
#include "quarix.h"

namespace {

constexpr double kRelTol = 1e-6;

using minlptest::BbModel;
using minlptest::DebugFile;
using minlptest::MipFile;
using minlptest::loadMipFile;
using minlptest::mipFileTestName;
using quarix::installTestSeams;

void hybrid(BbModel& m) {
    m.set("mip_method", 2);
    m.set("mip_outlevel", 0);
}

void expectOptimum(BbModel& m, int rc, miptest::Tm which) {
    const miptest::TmShape& shape = miptest::tmShape(which);
    EXPECT_TRUE(rc == 0 || rc == -403) << rc << "\n" << m.out;
    EXPECT_NEAR(m.incumbentObj(), shape.fStar, kRelTol * std::fmax(1.0, std::fabs(shape.fStar))) << m.out;
    const std::vector<double> x = m.incumbentX(int(shape.xStar.size()));
    for (size_t j = 0; j < x.size(); ++j) {
        const double tol = shape.types[j] == QX_VARTYPE_CONTINUOUS ? 1e-5 : 1e-6;
        EXPECT_NEAR(x[j], shape.xStar[j], tol) << j;
    }
}

class HqgTestModels : public ::testing::TestWithParam<miptest::Tm> {};

TEST_P(HqgTestModels, ReachTheOptimumAndItsAssignment) {
    BbModel m;
    ASSERT_EQ(miptest::buildTm(m.qc, GetParam()), 0) << m.out;
    hybrid(m);
    const int rc = m.solve();
    // TM3's root relaxation is integral: its solve ends at the root.
    expectOptimum(m, rc, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tm, HqgTestModels, ::testing::ValuesIn(miptest::allTms()),
                         [](const ::testing::TestParamInfo<miptest::Tm>& i) {
                             return std::string(miptest::tmShape(i.param).name);
                         });

// max 8 x0 + 11 x1 + 6 x2 + 4 x3 s.t. 5 x0 + 7 x1 + 4 x2 + 3 x3 <= 14 over
// binaries: 21 at (0, 1, 1, 1), a fractional relaxation.
void knapsack(BbModel& m) {
    m.addVars(4);
    const double p[] = {8, 11, 6, 4}, w[] = {5, 7, 4, 3};
    int c = -1;
    EXPECT_EQ(QX_add_con(m.qc, &c), 0);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(QX_set_var_type(m.qc, j, QX_VARTYPE_BINARY), 0);
        EXPECT_EQ(QX_set_var_lobnd(m.qc, j, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(m.qc, j, 1.0), 0);
        EXPECT_EQ(QX_add_obj_linear_term(m.qc, j, p[j]), 0);
        EXPECT_EQ(QX_add_con_linear_term(m.qc, c, j, w[j]), 0);
    }
    EXPECT_EQ(QX_set_con_upbnd(m.qc, c, 14.0), 0);
    EXPECT_EQ(QX_set_obj_goal(m.qc, QX_OBJGOAL_MAXIMIZE), 0);
}

TEST(HqgSolve, LinearModelSkipsTheRootLinearisation) {
    BbModel m;
    knapsack(m);
    hybrid(m);
    m.set("mip_rounding", 0);
    DebugFile debug(m);
    const int rc = m.solve();
    EXPECT_TRUE(rc == 0 || rc == -403) << rc << "\n" << m.out;
    EXPECT_NEAR(m.incumbentObj(), 21.0, kRelTol * 21.0);
    const std::vector<double> x = m.incumbentX(4);
    const double want[] = {0, 1, 1, 1};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[size_t(j)], want[j], 1e-6) << j;
    const std::string text = debug.text();
    // The initial master: the objective row (eta <= f + g.(x - xbar) when
    // maximising) and the knapsack row; no linearisation at the root.
    EXPECT_NE(text.find("TBD here is the initial HQG master LP"), std::string::npos);
    EXPECT_EQ(text.find("TBD updated HQG master with MINLP-R 0"), std::string::npos);
    EXPECT_NE(text.find("HQG Master-R"), std::string::npos);
    EXPECT_NE(text.find("HQG MINLP(y_k)"), std::string::npos);
}

TEST(HqgSolve, LimitsEndWithTheirCodes) {
    struct Case {
        const char* what;
        const char* option;
        int value;
        int withIncumbent, without;
    } cases[] = {
        {"node limit", "mip_maxnodes", 3, -406, -416},
        {"first integer point", "mip_terminate", 1, -404, -404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BbModel m;
        ASSERT_EQ(miptest::buildTm(m.qc, miptest::Tm::k1), 0);
        hybrid(m);
        m.set("mip_heuristic_feaspump", 0);
        m.set("mip_heuristic_mpec", 0);
        m.set("mip_rounding", 0);
        m.set(c.option, c.value);
        const int rc = m.solve();
        double f = 0.0;
        const bool incumbent = QX_get_mip_incumbent_obj(m.qc, &f) == 0;
        EXPECT_EQ(rc, incumbent ? c.withIncumbent : c.without) << m.out;
        if (c.withIncumbent == -404) {
            EXPECT_TRUE(incumbent);
            const miptest::TmValue v = miptest::evaluateTm(miptest::Tm::k1, m.incumbentX(5));
            EXPECT_NEAR(v.obj, f, 1e-6);
            EXPECT_LE(v.violation, 1e-6);
        }
    }
}

TEST(HqgSolve, TimeLimitCodeTellsWhetherAnIncumbentExists) {
    BbModel m;
    knapsack(m);
    hybrid(m);
    EXPECT_EQ(QX_set_double_param_by_name(m.qc, "mip_maxtime_real", 1e-9), 0);
    const int rc = m.solve();
    double f = 0.0;
    const bool incumbent = QX_get_mip_incumbent_obj(m.qc, &f) == 0;
    EXPECT_EQ(rc, incumbent ? -401 : -411) << m.out;
}

TEST(HqgSolve, SmallEnoughGapStopsWithItsLine) {
    BbModel m;
    ASSERT_EQ(miptest::buildTm(m.qc, miptest::Tm::k1), 0);
    hybrid(m);
    m.set("mip_outlevel", 1);
    m.set("mip_outinterval", 1000);
    EXPECT_EQ(QX_set_double_param_by_name(m.qc, "mip_opt_gap_rel", 0.9), 0);
    DebugFile debug(m);
    const int rc = m.solve();
    EXPECT_EQ(rc, 0) << m.out;
    EXPECT_NE(debug.text().find("Stopping because optimality gap is small enough.\n"), std::string::npos);
    // The start point's incumbent (y = 0, n = 0) is close enough before the
    // first node: the gap-stop line follows the root's line at once, off
    // the interval, with no count (none taken), the value and a blank marker.
    const size_t header = m.out.find("Quarix using Hybrid QG method.");
    ASSERT_NE(header, std::string::npos);
    const std::string log = m.out.substr(header, m.out.find("\nEXIT:") - header);
    const std::string e = "[0-9]\\.[0-9]{6}e[-+][0-9]{2}";  // one %14.6e value
    const std::regex number(e);
    const std::regex stopLine("       1       1 {12}" + e + " {7}" + e + " {4}" + e);
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, number)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << log;
    EXPECT_TRUE(std::regex_match(lines[1], stopLine)) << log;
}

// ---- Stood-in child solves -------------------------------------------------
// TM5 (z1, z2 integer, x continuous): with z fixed the NLP's answer is
// x = z1 at (z1 - 1.3)^2 + (z2 + 0.6)^2.

struct StandIn {
    int masterCode = 0;       // the first master solve's code; 0: none stood in
    int fixedCode = 0;        // the first fixed-integer NLP's code; 0: none
    double fixedShift = 0.0;  // every fixed-integer NLP's objective reported this much worse
    int masters = 0;          // master solves of the search
    int fixed = 0;            // fixed-integer NLPs of the search
    const std::string* out = nullptr;  // the parent's output: tells the search from the root's solves
};

constexpr const char* kSearchStarts = "Quarix using Hybrid QG method.";

StandIn* gStandIn = nullptr;  // read by the stand-in solves, which have no data pointer

const MINLPnode* nodeOf(QX_context* child) { return static_cast<const MINLPnode*>(child->mip.nodeBackLink); }

void masterAnswer(QX_context* sub, int) {
    std::fill(sub->prob.x, sub->prob.x + sub->prob.numVars, 0.0);
    sub->prob.objValue = 0.0;
}

void fixedAnswer(QX_context* sub, int) {
    double lo[3], up[3];
    QX_get_var_lobnds_all(sub, lo);
    QX_get_var_upbnds_all(sub, up);
    const std::vector<double> x = {lo[0], lo[1], lo[0]};
    std::copy(x.begin(), x.end(), sub->prob.x);
    std::fill(sub->prob.lambda, sub->prob.lambda + sub->prob.numVars + sub->prob.numCons, 0.0);
    sub->prob.objValue = miptest::evaluateTm(miptest::Tm::k5, x).obj + gStandIn->fixedShift;
    EXPECT_EQ(lo[0], up[0]);
    EXPECT_EQ(lo[1], up[1]);
}

void standInChildren(QX_context* child, int32_t kind, void*) {
    StandIn* d = gStandIn;
    const MINLPnode* node = nodeOf(child);
    if (kind != kMipChildNode || node == nullptr || d->out->find(kSearchStarts) == std::string::npos) return;
    int n = 0;
    QX_get_number_vars(child, &n);
    if (n == 4 && d->masterCode != 0 && d->masters++ == 0) {
        installTestSeams(child).standInHook = masterAnswer;
        child->drv.standInResult = d->masterCode;
    } else if (node->fixedInt == 1 && node->isFeasibility == 0 && n == 3) {
        const bool first = d->fixed++ == 0;
        if (d->fixedShift != 0.0 || (first && d->fixedCode != 0)) {
            installTestSeams(child).standInHook = fixedAnswer;
            child->drv.standInResult = first ? d->fixedCode : 0;
        }
    }
}

class StoodIn {
public:
    explicit StoodIn(BbModel& m, StandIn* d) : m_(m) {
        gStandIn = d;
        d->out = &m.out;
        installTestSeams(m.qc).mipChildHook = standInChildren;
    }
    ~StoodIn() {
        installTestSeams(m_.qc).mipChildHook = nullptr;
        gStandIn = nullptr;
    }
    StoodIn(const StoodIn&) = delete;
    StoodIn& operator=(const StoodIn&) = delete;

private:
    BbModel& m_;
};

void tm5(BbModel& m) {
    ASSERT_EQ(miptest::buildTm(m.qc, miptest::Tm::k5), 0);
    hybrid(m);
    m.set("mip_outlevel", 1);
    m.set("mip_outinterval", 1);
    m.set("mip_rounding", 0);
    m.set("mip_heuristic_feaspump", 0);
    m.set("mip_heuristic_mpec", 0);
}

TEST(HqgSolve, FailedRootMasterIsPrunedOrBranched) {
    struct Case {
        int code;
        const char* line;   // in the node log
        bool optimum;       // the search goes on below the root
    } cases[] = {
        {-250, "   INFEASIBLE  pr", false},
        {-300, "    UNBOUNDED    ", true},
        {-450, "   FAILED -450   ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        BbModel m;
        tm5(m);
        StandIn d;
        d.masterCode = c.code;
        StoodIn seam(m, &d);
        const int rc = m.solve();
        // Stood in once; the search goes on with solved masters below the root.
        if (c.optimum) {
            EXPECT_GE(d.masters, 2);
        } else {
            EXPECT_EQ(d.masters, 1);
        }
        EXPECT_NE(m.out.find(c.line), std::string::npos) << m.out;
        if (c.optimum) {
            expectOptimum(m, rc, miptest::Tm::k5);
        } else {
            // The root holds the whole tree: only the start point (z = 0,
            // an integer point) is left as incumbent.
            EXPECT_EQ(rc, -403) << m.out;
            EXPECT_NEAR(m.incumbentObj(), 1.69 + 0.36, 1e-6);
        }
    }
}

TEST(HqgSolve, InfeasibleFixedIntegerNlpTakesTheFeasibilityProblem) {
    BbModel m;
    tm5(m);
    StandIn d;
    d.fixedCode = -210;
    StoodIn seam(m, &d);
    DebugFile debug(m);
    const int rc = m.solve();
    expectOptimum(m, rc, miptest::Tm::k5);
    EXPECT_NE(m.out.find("     INFEASIBLE  ri"), std::string::npos) << m.out;
    EXPECT_NE(debug.text().find("HQG MINLP-F(y_k)"), std::string::npos);
    EXPECT_NE(debug.text().find("TBD updated HQG master with MINLP-FR"), std::string::npos);
}

TEST(HqgSolve, RepeatedAssignmentThatCannotImproveFathomsTheNode) {
    // Each fixed-integer NLP reports its objective 1 worse than it is, and
    // the linearisation (at the true values) lets the master propose the
    // same assignment again: the second time it cannot improve.
    BbModel m;
    tm5(m);
    StandIn d;
    d.fixedShift = 1.0;
    StoodIn seam(m, &d);
    DebugFile debug(m);
    const int rc = m.solve();
    EXPECT_TRUE(rc == 0 || rc == -403) << rc;
    EXPECT_NE(debug.text().find("Integers fixed does not beat incumbent, fathoming the node.\n"), std::string::npos);
    // "* " ... a = 0 ... " f": an integer point fathomed as INTEGER FEASIBLE.
    bool fathomed = false;
    for (size_t at = m.out.find("\n* "); at != std::string::npos && !fathomed; at = m.out.find("\n* ", at + 1)) {
        const std::string line = m.out.substr(at + 1, m.out.find('\n', at + 1) - at - 1);
        fathomed = line.find("       0 ") != std::string::npos && line.find(" f  ") != std::string::npos;
    }
    EXPECT_TRUE(fathomed) << m.out;
    // The reported values are 1 worse: the best is f* + 1 at the optimum.
    EXPECT_NEAR(m.incumbentObj(), miptest::tmShape(miptest::Tm::k5).fStar + 1.0, 1e-6);
}

}  // namespace

namespace {

TEST(HqgSolve, NonConvexModelKeepsTheMethodWithTheRecommendation) {
    // TM1's linear rows are fine, but its exp row is only marked, not
    // proven, convex: the model counts as non-convex.
    BbModel m;
    ASSERT_EQ(miptest::buildTm(m.qc, miptest::Tm::k1), 0);
    hybrid(m);
    const int rc = m.solve();
    EXPECT_NE(m.out.find("WARNING: Option mip_method=2 not intended for nonconvex problem.\n"
                         "         Recommend switching to branch and bound method.\n"),
              std::string::npos)
        << m.out;
    EXPECT_NE(m.out.find("Quarix using Hybrid QG method.\n"), std::string::npos);
    expectOptimum(m, rc, miptest::Tm::k1);
}

TEST(HqgSolve, ComplementarityPairsSwitchToTheTreeSearch) {
    // min (x0 - 1.4)^2 + (x1 - 1)^2 + (x2 - 1)^2, x0 integer, x1 x2 = 0.
    BbModel m;
    m.addVars(3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(QX_set_var_lobnd(m.qc, j, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(m.qc, j, 3.0), 0);
        EXPECT_EQ(QX_add_obj_quadratic_term(m.qc, j, j, 1.0), 0);
    }
    EXPECT_EQ(QX_set_var_type(m.qc, 0, QX_VARTYPE_INTEGER), 0);
    EXPECT_EQ(QX_add_obj_linear_term(m.qc, 0, -2.8), 0);
    EXPECT_EQ(QX_add_obj_linear_term(m.qc, 1, -2.0), 0);
    EXPECT_EQ(QX_add_obj_linear_term(m.qc, 2, -2.0), 0);
    EXPECT_EQ(QX_add_obj_constant(m.qc, 1.96 + 2.0), 0);
    const int type[] = {QX_CCTYPE_VAR}, first[] = {1}, second[] = {2};
    EXPECT_EQ(QX_set_compcons(m.qc, 1, type, first, second), 0);
    hybrid(m);
    const int rc = m.solve();
    // The pair holds at the result: (1, 1, 0) or (1, 0, 1), f = 1.16. The
    // computed start point, rounded, is about (1, 1.13, 1.31) with f = 0.27:
    // it breaks the pair and is no incumbent.
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(m.incumbentObj(), 1.16, 1e-6);
    const std::vector<double> x = m.incumbentX(3);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_LE(std::min(x[1], x[2]), 1e-6);
    EXPECT_NE(m.out.find("WARNING: Option mip_method=2 not valid for problems with\n"
                         "         complementarity constraints.\n"
                         "         Switching to branch and bound method.\n"),
              std::string::npos)
        << m.out;
    EXPECT_EQ(m.out.find("Quarix using Hybrid QG method."), std::string::npos);
    EXPECT_EQ(m.qc->opt.mip_method, 1);
}

class HqgMipFiles : public ::testing::TestWithParam<MipFile> {};

TEST_P(HqgMipFiles, ReachTheirPublishedOptima) {
    const MipFile f = GetParam();
    BbModel m;
    if (!loadMipFile(m, f)) GTEST_SKIP() << f.name << " is absent";
    hybrid(m);
    const int rc = m.solve();
    EXPECT_TRUE(rc == 0 || rc == -403) << rc;
    EXPECT_NEAR(m.incumbentObj(), f.fStar, kRelTol * std::fabs(f.fStar));
}

INSTANTIATE_TEST_SUITE_P(Quick, HqgMipFiles,
                         ::testing::Values(MipFile{"p0033.mps", 3089.0}),
                         mipFileTestName);

}  // namespace
