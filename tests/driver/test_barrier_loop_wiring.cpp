// Bookkeeping of the barrier's main loop that only a real solve reaches,
// through the public interface: the iterations of the stall phase in the
// debug profile, the set-up timer, the complementarity value of the iterate
// after a rejected trial, the repaired multiplier estimate of the
// optimality test and the requests of the projected conjugate gradients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "barrier_solve_lists.h"
#include "context/context.h"
#include "context/context_test_util.h"
#include "context/test_seams.h"
#include "eval/eval.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::Solve;

constexpr double kTol = 1e-5;  // objective tolerance at the default opttol/feastol

// The integer after the dots of a profile line that starts with label.
int profileCount(const std::string& profile, const std::string& label) {
    const size_t at = profile.find(label);
    if (at == std::string::npos) return -1;
    const size_t digits = profile.find_first_of("0123456789", at + label.size());
    return std::atoi(profile.c_str() + digits);
}

// min (x0 - 1)^2 + x1^2 s.t. x0^2 + x1^2 <= 1, x0 + x1 >= 2: infeasible
// (the disc reaches sqrt 2 at most). The direct algorithm's run stalls
// before it gives up.
void buildDiscAndLine(QX_context* qc) {
    const double lo[2] = {-10.0, -10.0}, up[2] = {10.0, 10.0}, x0[2] = {0.5, 0.3};
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_set_var_lobnds_all(qc, lo), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(qc, up), 0);
    ASSERT_EQ(QX_set_var_primal_init_values_all(qc, x0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 0, -2.0), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(qc, 0, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(qc, 0, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_set_con_lobnd(qc, 1, 2.0), 0);
}

// The profile's fixed iterations are the iterations made while the stall
// test held the barrier parameter; the set-up timer runs up to the first
// iteration.
TEST(BarrierLoopWiring, ProfileCountsTheStallPhaseAndTheSetUp) {
    qxtest::TempDir dir;
    Solve s(1);
    buildDiscAndLine(s.qc);
    ASSERT_EQ(QX_set_char_param_by_name(s.qc, "outdir", (dir.path + "/").c_str()), 0);
    s.set("outlev", 1);
    s.set("debug", 1);
    const int rc = QX_solve(s.qc);
    EXPECT_LE(rc, -200) << s.out;
    EXPECT_GE(rc, -205) << s.out;
    const std::string profile = qxtest::readFile(dir.file("qdbg_profileIP.log"));
    const int major = profileCount(profile, "# Major Iterations (barrier)");
    const int minor = profileCount(profile, "# Minor Iterations (barrier)");
    const int fixedMajor = profileCount(profile, "# Major Fixed Iterations (barrier)");
    const int fixedMinor = profileCount(profile, "# Minor Fixed Iterations (barrier)");
    EXPECT_EQ(fixedMajor, s.qc->bar.loop.stallAcceptedIters) << profile;
    EXPECT_EQ(fixedMinor, s.qc->bar.loop.stallAllIters) << profile;
    EXPECT_GT(fixedMajor, 0) << profile;
    EXPECT_GT(fixedMinor, 0) << profile;
    EXPECT_LE(fixedMajor, major);
    EXPECT_LE(fixedMinor, minor);

    const QXL_timers* t = s.qc->timers;
    ASSERT_NE(t, nullptr);
    EXPECT_GT(t->wallTotal[quarix::QX_WALL_SETUP], 0.0f);
    EXPECT_LE(t->wallTotal[quarix::QX_WALL_SETUP], t->wallTotal[quarix::QX_WALL_SOLVE]);
}

// n pairs x_i perp y_i, x, y >= 0: min sum (x_i - a_i)^2 + (y_i - b_i)^2
// s.t. sum (x_i + y_i) >= n / 2, with a_i = 1 + 0.1 i, b_i = 1.5 - 0.05 i.
// Each pair keeps its cheaper member: f* = 1 + 1.21 + 1.44 + 1.69 for n = 4.
void buildPairs(QX_context* qc, int n) {
    ASSERT_EQ(QX_add_vars(qc, 2 * n, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    std::vector<int> types, first, second;
    double constant = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = 1.0 + 0.1 * i, b = 1.5 - 0.05 * i;
        for (int j : {2 * i, 2 * i + 1}) {
            ASSERT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            ASSERT_EQ(QX_set_var_primal_init_value(qc, j, 1.0), 0);
            ASSERT_EQ(QX_add_obj_quadratic_term(qc, j, j, 1.0), 0);
            ASSERT_EQ(QX_add_con_linear_term(qc, 0, j, 1.0), 0);
        }
        ASSERT_EQ(QX_add_obj_linear_term(qc, 2 * i, -2.0 * a), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, 2 * i + 1, -2.0 * b), 0);
        constant += a * a + b * b;
        types.push_back(QX_CCTYPE_VAR);
        first.push_back(2 * i);
        second.push_back(2 * i + 1);
    }
    ASSERT_EQ(QX_add_obj_constant(qc, constant), 0);
    ASSERT_EQ(QX_set_con_lobnd(qc, 0, n / 2.0), 0);
    ASSERT_EQ(QX_set_compcons(qc, n, types.data(), first.data(), second.data()), 0);
}

struct RejectedTrial {
    int searches = 0;
    int rejectAt = 3;        // the search whose trials are thrown away
    int searchesAfter = 0;   // searches started after it
    int stale = 0;           // searches whose iterate carried another point's value
};

// Each search starts from the iterate: its complementarity value must be
// the iterate's. One search has its trials evaluated and then rejected.
int32_t searchWithOneRejection(QX_context* ctx, void* data) {
    auto* r = static_cast<RejectedTrial*>(data);
    QxBarrierFields& b = ctx->bar;
    const double atX = quarix::complementarityResidual(ctx, b.it.x);
    if (std::fabs(b.comp.complRaw - atX) > 1e-12 * (1.0 + std::fabs(atX))) ++r->stale;
    if (r->searches > r->rejectAt) ++r->searchesAfter;
    const int32_t rc = quarix::barrierLineSearch(ctx);
    if (++r->searches == r->rejectAt && rc >= 0) {
        b.loop.iterOutcome = quarix::kOutcomeRejected;
        b.loop.barrierTask = quarix::kTaskLineSearch;
    }
    return rc;
}

TEST(BarrierLoopWiring, RejectedTrialLeavesTheIteratesComplementarity) {
    for (int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        Solve s(algorithm);
        buildPairs(s.qc, 4);
        // Switching on: the normal step carries the complementarity row,
        // which reads the iterate's value.
        s.set("bar_switchrule", 2);
        RejectedTrial r;
        auto& h = quarix::installTestSeams(s.qc).mainLoop;
        h.data = &r;
        h.lineSearch = searchWithOneRejection;
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), 5.34, kTol);
        EXPECT_GT(r.searchesAfter, 0);
        EXPECT_EQ(r.stale, 0);
    }
}

struct EstimateWatch {
    int taken = 0;      // termination tests that took the fresh estimate
    int atZero = 0;     // ... with a pair multiplier repaired to 0
    int negative = 0;   // ... with a negative pair multiplier
};

// The fresh estimate of the optimality test is the test's fourth work
// vector (see the termination test).
int32_t watchEstimate(QX_context* ctx, void* data) {
    auto* w = static_cast<EstimateWatch*>(data);
    const int32_t rc = quarix::terminationTest(ctx);
    const QxBarrierFields& b = ctx->bar;
    if (b.meas.multChoice != 0 || b.form.nSlacks == 0) return rc;
    ++w->taken;
    double smallest = 1e300;
    for (int32_t k = 0; k < b.form.nSlacks; ++k) smallest = std::min(smallest, b.it.rowWork[3][quarix::slackRowIndex(b, k)]);
    if (smallest < 0.0) ++w->negative;
    else if (smallest < 1e-12) ++w->atZero;
    return rc;
}

// The CG algorithm's optimality test estimates the multipliers for a
// vanishing barrier parameter; pair multipliers that the estimate makes
// negative are repaired to 0 (or the estimate is moved just as far), never
// to mu/s.
TEST(BarrierLoopWiring, OptimalityEstimateIsRepairedToZero) {
    struct Case {
        const char* model;
        double fStar;
    };
    for (const Case& c : {Case{"hs035", 1.0 / 9.0}, Case{"hs071", 17.0140173}}) {
        SCOPED_TRACE(c.model);
        Solve s(2);
        ASSERT_EQ(qxmodels::findModel(c.model)->build(s.qc), 0);
        EstimateWatch w;
        auto& h = quarix::installTestSeams(s.qc).mainLoop;
        h.data = &w;
        h.terminationTest = watchEstimate;
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), c.fStar, kTol * std::max(1.0, c.fStar));
        EXPECT_GT(w.taken, 0);
        EXPECT_GT(w.atZero, 0);
        EXPECT_EQ(w.negative, 0);
    }
}

struct SpoiledProjection {
    bool active = false;  // the current task's solves are spoiled
    int spoiled = 0;      // tangential steps spoiled
    int limit = 1;
};

// The first tangential step after the first iterations has its solves
// spoiled (all of them: the projection's refinement would repair one).
void trackTangentialTask(QX_context* ctx, int32_t task, void* data) {
    auto* s = static_cast<SpoiledProjection*>(data);
    s->active = task == quarix::kTaskTrustTangential && ctx->numIters >= 2 && s->spoiled < s->limit;
    if (s->active) ++s->spoiled;
}

// Projections with the wrong sign: the conjugate gradients see r'z < 0.
void spoilProjection(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows,
                     double* full, double* work1, double* work2, double* work3, int32_t maxRefine) {
    quarix::solveAugDirect(ctx, xOut, lamOut, rhsPrimal, rhsRows, full, work1, work2, work3, maxRefine);
    if (!static_cast<SpoiledProjection*>(ctx->testSeams->mainLoop.data)->active) return;
    for (int32_t j = 0; j < ctx->bar.form.nPrimal; ++j) xOut[j] = -xOut[j];
}

// A projection that the conjugate gradients find unusable makes the
// augmented system be analysed and factored afresh with a pivot tolerance
// ten times larger; the solve goes on to the optimum.
TEST(BarrierLoopWiring, UnusableProjectionRefactorsWithARaisedPivot) {
    int analysesClean = 0;
    for (int limit : {0, 1}) {
        SCOPED_TRACE(limit);
        Solve s(2);
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        s.set("debug", 1);  // counts the analyses
        qxtest::TempDir dir;
        ASSERT_EQ(QX_set_char_param_by_name(s.qc, "outdir", (dir.path + "/").c_str()), 0);
        s.set("outlev", 1);
        SpoiledProjection sp;
        sp.limit = limit;
        QxTestSeams& seams = quarix::installTestSeams(s.qc);
        seams.mainLoop.data = &sp;
        seams.mainLoop.taskStarted = trackTangentialTask;
        seams.barServices.solveAug = spoilProjection;
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), 17.0140173, kTol * 17.0140173);
        EXPECT_EQ(sp.spoiled, limit);
        const double pivot = s.qc->bar.lsys.aug.be.cntl[0];
        const int analyses = s.qc->bar.dbg.numAugAnalyze;
        if (limit == 0) {
            EXPECT_DOUBLE_EQ(pivot, 1e-8);
            analysesClean = analyses;
        } else {
            EXPECT_NEAR(pivot, 1e-7, 1e-20);
            EXPECT_GT(analyses, analysesClean);
        }
    }
}

// The augmented solves as given: the estimates' zero rows come in a vector.
void solveAugAsGiven(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows,
                     double* full, double* work1, double* work2, double* work3, int32_t maxRefine) {
    quarix::solveAugDirect(ctx, xOut, lamOut, rhsPrimal, rhsRows, full, work1, work2, work3, maxRefine);
}

// The multiplier estimates' solves take their zero rows without a vector
// of zeros; a solve that reads the zero-filled rows gives every iterate the
// same bits, in each form, in the KKT storage and with the CG correction.
TEST(BarrierLoopWiring, EstimatesZeroRowsMatchTheRowsAsGiven) {
    struct Case {
        int algorithm, form, storage;
    };
    for (const Case c : {Case{1, 1, 0}, Case{1, 2, 0}, Case{1, 3, 0}, Case{1, 1, 1}, Case{2, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " form " << c.form << " storage " << c.storage);
        std::vector<double> x[2], lambda[2];
        int iterations[2] = {0, 0};
        for (int given : {0, 1}) {
            Solve s(c.algorithm);
            ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
            s.set("bar_linsys", c.form);
            s.set("bar_linsys_storage", c.storage);
            if (given) quarix::installTestSeams(s.qc).barServices.solveAug = solveAugAsGiven;
            ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
            x[given].resize(4);
            lambda[given].resize(6);
            ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x[given].data()), 0);
            ASSERT_EQ(QX_get_solution(s.qc, nullptr, nullptr, nullptr, lambda[given].data()), 0);
            iterations[given] = s.iterations();
        }
        EXPECT_EQ(iterations[0], iterations[1]);
        EXPECT_EQ(x[0], x[1]);
        EXPECT_EQ(lambda[0], lambda[1]);
    }
}

}  // namespace
