// Robustness features of the interior-point method through the public
// interface: the feasible mode, bounds honoured at every evaluation, second-
// order corrections, the watchdog and penalised constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "barrier_solve_lists.h"
#include "norm_models.h"
#include "context/context.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::Solve;

// ---- Feasible mode ---------------------------------------------------------------

// Smallest slack of the inequalities (bounds included) of a model at x;
// negative when x violates one.
double slackHs076(const double* x) {
    double s = std::min({5.0 - (x[0] + 2 * x[1] + x[2] + x[3]), 4.0 - (3 * x[0] + x[1] + 2 * x[2] - x[3]),
                         x[1] + 4 * x[2] - 1.5});
    for (int j = 0; j < 4; ++j) s = std::min(s, x[j]);
    return s;
}
// HS071: x0 x1 x2 x3 >= 25 with 1 <= x <= 5 (the equality is not kept).
double slackHs071(const double* x) {
    double s = x[0] * x[1] * x[2] * x[3] - 25.0;
    for (int j = 0; j < 4; ++j) s = std::min({s, x[j] - 1.0, 5.0 - x[j]});
    return s;
}
// The disc model of the penalty tests below with its half-plane inactive.
int buildDisc(QX_context* qc, double lo1);
int buildOpenDisc(QX_context* qc) { return buildDisc(qc, -10.0); }
double slackDisc(const double* x) { return 1.0 - x[0] * x[0] - x[1] * x[1]; }

// The norm ball |x| <= 2, which the CG algorithm rewrites over auxiliary
// variables: feasible mode must keep the norm itself.
int buildBallModel(QX_context* qc) {
    normmodels::buildBall(qc);
    return ::testing::Test::HasFatalFailure() ? 1 : 0;
}
double slackBall(const double* x) { return 2.0 - std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]); }

struct FeasibleTrack {
    double (*slack)(const double*) = nullptr;
    int calls = 0;
    int firstFeasible = -1;  // call of the first feasible iterate
    double worstAfter = 0.0;  // least slack after it
};

int trackFeasible(QX_context*, const double* x, const double*, void* user) {
    auto* t = static_cast<FeasibleTrack*>(user);
    const double s = t->slack(x);
    if (t->firstFeasible >= 0) t->worstAfter = std::min(t->worstAfter, s);
    else if (s >= -1e-8) t->firstFeasible = t->calls;
    ++t->calls;
    return 0;
}

struct FeasibleCase {
    const char* name;
    int (*build)(QX_context*);
    double fStar;
    double (*slack)(const double*);
    int barFeasible = 1;  // stay, or get_stay (3)
    int restarts = 0;     // restarts after 3 iterations each
    int algorithm = 1;
};

class FeasibleMode : public ::testing::TestWithParam<FeasibleCase> {};

TEST_P(FeasibleMode, KeepsEveryIterateAfterTheFirstFeasibleOneFeasible) {
    Solve s(GetParam().algorithm);
    ASSERT_EQ(GetParam().build(s.qc), 0);
    s.set("bar_feasible", GetParam().barFeasible);
    s.set("outlev", 2);
    if (GetParam().restarts > 0) {
        s.set("restarts", GetParam().restarts);
        s.set("restarts_maxit", 3);
    }
    FeasibleTrack t;
    t.slack = GetParam().slack;
    ASSERT_EQ(QX_set_newpt_callback(s.qc, trackFeasible, &t), 0);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), GetParam().fStar, 1e-6 * std::max(1.0, std::fabs(GetParam().fStar)));
    ASSERT_GE(t.firstFeasible, 0);
    EXPECT_GE(t.worstAfter, -1e-8);
    EXPECT_EQ(s.count("Starting feasible mode..."), 1) << s.out;  // once per solve, also over restarts
    EXPECT_EQ(s.qc->bar.modes.restartCount, GetParam().restarts);
}

INSTANTIATE_TEST_SUITE_P(LinearAndNonlinearInequalities, FeasibleMode,
                         ::testing::Values(FeasibleCase{"hs076", qxmodels::findModel("hs076")->build, -4.681818181818, slackHs076},
                                           FeasibleCase{"hs071", qxmodels::findModel("hs071")->build, 17.0140173, slackHs071},
                                           FeasibleCase{"hs071_get_stay", qxmodels::findModel("hs071")->build, 17.0140173, slackHs071, 3},
                                           FeasibleCase{"hs071_restarted", qxmodels::findModel("hs071")->build, 17.0140173, slackHs071, 1, 2},
                                           FeasibleCase{"disc", buildOpenDisc, -2.2360679774998, slackDisc},
                                           FeasibleCase{"ball_cg", buildBallModel, -6.0, slackBall, 1, 0, 2},
                                           FeasibleCase{"ball_cg_get_stay", buildBallModel, -6.0, slackBall, 3, 0, 2}),
                         [](const ::testing::TestParamInfo<FeasibleCase>& i) { return std::string(i.param.name); });

// bar_feasible get: the objective is set aside until a feasible point is
// found, then it comes back, so the solve ends at the optimum (HS071 starts
// infeasible, the ball at a feasible point).
TEST(FeasibleModeGet, ObjectiveComesBackOnceFeasible) {
    struct Case {
        const char* name;
        int (*build)(QX_context*);
        double fStar;
    };
    const Case cases[] = {{"hs071", qxmodels::findModel("hs071")->build, 17.0140173},
                          {"ball", buildBallModel, -6.0}};
    for (const Case& c : cases)
        for (const int algorithm : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " algorithm " + std::to_string(algorithm));
            Solve s(algorithm);
            ASSERT_EQ(c.build(s.qc), 0);
            s.set("bar_feasible", 2);
            ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
            EXPECT_NEAR(s.objective(), c.fStar, 1e-6 * std::max(1.0, std::fabs(c.fStar)));
        }
}

// ---- Bounds honoured at every evaluation -------------------------------------------

// min (x0 - 2)^2 + (x1 - 2)^2 with 0 <= x <= 1: the unconstrained minimiser
// lies outside the box, x* = (1, 1), f* = 2. The callback fails outside the
// box, as a function undefined there would.
struct BoxEval {
    int outside = 0;
    int evaluations = 0;
};

bool insideBox(const double* x) { return x[0] >= 0.0 && x[0] <= 1.0 && x[1] >= 0.0 && x[1] <= 1.0; }

int boxCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    auto* b = static_cast<BoxEval*>(user);
    const double* x = req->x;
    ++b->evaluations;
    if (!insideBox(x)) {
        ++b->outside;
        return QX_RC_EVAL_ERR;
    }
    if (req->type == EVALFC) res->obj[0] = (x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2);
    if (req->type == EVALGA) {
        res->objGrad[0] = 2 * (x[0] - 2);
        res->objGrad[1] = 2 * (x[1] - 2);
    }
    if (req->type == EVALH) {
        res->hess[0] = 2 * *req->sigma;
        res->hess[1] = 2 * *req->sigma;
    }
    return 0;
}

TEST(BarrierRobust, HonourBoundsAlwaysNeverEvaluatesOutsideTheBounds) {
    Solve s;
    BoxEval box;
    const double lo[2] = {0.0, 0.0}, up[2] = {1.0, 1.0}, x0[2] = {0.2, 0.9};
    const int hv[2] = {0, 1};
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_set_var_lobnds_all(s.qc, lo), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(s.qc, up), 0);
    ASSERT_EQ(QX_set_var_primal_init_values_all(s.qc, x0), 0);
    ASSERT_EQ(QX_add_eval_callback(s.qc, 1, 0, nullptr, boxCallback, &cb), 0);
    ASSERT_EQ(QX_set_cb_grad(s.qc, cb, QX_PATTERN_ALL, nullptr, 0, nullptr, nullptr, boxCallback), 0);
    ASSERT_EQ(QX_set_cb_hess(s.qc, cb, 2, hv, hv, boxCallback), 0);
    ASSERT_EQ(QX_set_cb_user_params(s.qc, cb, &box), 0);
    s.set("honorbnds", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_GT(box.evaluations, 0);
    EXPECT_EQ(box.outside, 0);
    EXPECT_NEAR(s.objective(), 2.0, 1e-6);
}

// ---- Penalised constraints -----------------------------------------------------------

// min x0 + 2 x1 s.t. c0 = x0^2 + x1^2 <= 1 and c1 = x0 + x1 >= lo1. With
// lo1 = 3 the disc and the half-plane do not meet (x0 + x1 <= sqrt 2 on the
// disc); with lo1 = -10 the second is inactive and the minimum of the linear
// objective on the disc is -sqrt 5 at -(1, 2)/sqrt 5.
int discCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    if (req->type == EVALFC) {
        res->obj[0] = x[0] + 2 * x[1];
        res->c[0] = x[0] * x[0] + x[1] * x[1];
    }
    if (req->type == EVALGA) {
        res->objGrad[0] = 1.0;
        res->objGrad[1] = 2.0;
        res->jac[0] = 2 * x[0];
        res->jac[1] = 2 * x[1];
    }
    if (req->type == EVALH) {
        res->hess[0] = 2 * req->lambda[0];
        res->hess[1] = 2 * req->lambda[0];
    }
    return 0;
}

int buildDisc(QX_context* qc, double lo1) {
    const double x0[2] = {0.5, 0.5}, cLo[2] = {-1e20, lo1}, cUp[2] = {1.0, 1e20};
    const int c0[1] = {0}, hv[2] = {0, 1}, jc[2] = {0, 0}, jv[2] = {0, 1};
    const int lc[2] = {1, 1}, lv[2] = {0, 1};
    const double lcoef[2] = {1.0, 1.0};
    QX_callback* cb = nullptr;
    int rc = 0;
    if ((rc = QX_add_vars(qc, 2, nullptr)) != 0) return rc;
    if ((rc = QX_set_var_primal_init_values_all(qc, x0)) != 0) return rc;
    if ((rc = QX_add_cons(qc, 2, nullptr)) != 0) return rc;
    if ((rc = QX_set_con_lobnds_all(qc, cLo)) != 0) return rc;
    if ((rc = QX_set_con_upbnds_all(qc, cUp)) != 0) return rc;
    if ((rc = QX_add_con_linear_struct(qc, 2, lc, lv, lcoef)) != 0) return rc;
    if ((rc = QX_add_eval_callback(qc, 1, 1, c0, discCallback, &cb)) != 0) return rc;
    if ((rc = QX_set_cb_grad(qc, cb, QX_PATTERN_ALL, nullptr, 2, jc, jv, discCallback)) != 0) return rc;
    return QX_set_cb_hess(qc, cb, 2, hv, hv, discCallback);
}

TEST(BarrierRobust, PenalisedConstraintsEndInfeasibleOrAtTheOptimum) {
    {
        Solve s;
        ASSERT_EQ(buildDisc(s.qc, 3.0), 0);
        s.set("bar_penaltycons", 2);
        const int rc = QX_solve(s.qc);
        EXPECT_LE(rc, QX_RC_INFEASIBLE) << s.out;
        EXPECT_GT(rc, -300) << s.out;
    }
    {
        Solve s;
        ASSERT_EQ(buildDisc(s.qc, -10.0), 0);
        s.set("bar_penaltycons", 2);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), -std::sqrt(5.0), 1e-6);
    }
}

// ---- Second-order correction ---------------------------------------------------------

// min w (x0^2 + x1^2 - 1) - x0 s.t. x0^2 + x1^2 = 1 from a point on the
// circle (f* = -1 at (1, 0)). The full step leaves the circle along its
// tangent and raises the violation by sin^2 of the start angle; with w = 2
// it also raises the objective (the Maratos effect: merit tests reject the
// step unless corrected), with w = 0 it lowers it.
int circleCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const double w = *static_cast<const double*>(user);
    const double* x = req->x;
    if (req->type == EVALFC) {
        res->obj[0] = w * (x[0] * x[0] + x[1] * x[1] - 1) - x[0];
        res->c[0] = x[0] * x[0] + x[1] * x[1];
    }
    if (req->type == EVALGA) {
        res->objGrad[0] = 2 * w * x[0] - 1;
        res->objGrad[1] = 2 * w * x[1];
        res->jac[0] = 2 * x[0];
        res->jac[1] = 2 * x[1];
    }
    if (req->type == EVALH) {
        res->hess[0] = 2 * w * *req->sigma + 2 * req->lambda[0];
        res->hess[1] = 2 * w * *req->sigma + 2 * req->lambda[0];
    }
    return 0;
}

// Trial points the method rejected: minor iterations beyond the major ones
// plus the extra evaluations of the line searches.
struct CircleRun {
    int rc = 0;
    double f = 0.0;
    int rejected = 0;
    int watchdogSaves = 0;
};

CircleRun solveCircle(double weight, int soc, int watchdog = 0) {
    Solve s;
    const double x0[2] = {std::cos(0.5), std::sin(0.5)}, one[1] = {1.0};
    const int c0[1] = {0}, hv[2] = {0, 1}, jc[2] = {0, 0}, jv[2] = {0, 1};
    QX_callback* cb = nullptr;
    EXPECT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
    EXPECT_EQ(QX_set_var_primal_init_values_all(s.qc, x0), 0);
    EXPECT_EQ(QX_add_cons(s.qc, 1, nullptr), 0);
    EXPECT_EQ(QX_set_con_eqbnds_all(s.qc, one), 0);
    EXPECT_EQ(QX_add_eval_callback(s.qc, 1, 1, c0, circleCallback, &cb), 0);
    EXPECT_EQ(QX_set_cb_grad(s.qc, cb, QX_PATTERN_ALL, nullptr, 2, jc, jv, circleCallback), 0);
    EXPECT_EQ(QX_set_cb_hess(s.qc, cb, 2, hv, hv, circleCallback), 0);
    EXPECT_EQ(QX_set_cb_user_params(s.qc, cb, &weight), 0);
    s.set("soc", soc);
    s.set("bar_watchdog", watchdog);
    CircleRun r;
    r.rc = QX_solve(s.qc);
    r.f = s.objective();
    r.watchdogSaves = s.qc->bar.wd.watchdogCount;
    int iters = 0, fc = 0;
    EXPECT_EQ(QX_get_number_iters(s.qc, &iters), 0);
    EXPECT_EQ(QX_get_number_FC_evals(s.qc, &fc), 0);
    r.rejected = (QXL_get_number_minor_iters(s.qc) - iters) + (fc - iters);
    return r;
}

// Corrections always tried cut the rejections of the Maratos model. Under
// "maybe" a direct step is corrected only when its barrier function did not
// rise, so that the loss comes from the violation alone: the Maratos step
// raises the objective and is left as without corrections, the step of the
// linear objective lowers it and is corrected.
TEST(BarrierRobust, SecondOrderCorrectionsCutTheRejectionsOfCurvedConstraints) {
    constexpr int kNo = 0, kMaybe = 1, kYes = 2;
    struct Case {
        const char* name;
        double weight;
        int soc;
        bool fewer;  // fewer rejections than without corrections
    };
    const Case cases[] = {{"Maratos, yes", 2.0, kYes, true},
                          {"Maratos, maybe", 2.0, kMaybe, false},
                          {"linear objective, maybe", 0.0, kMaybe, true}};
    for (const Case& k : cases) {
        const CircleRun without = solveCircle(k.weight, kNo), with = solveCircle(k.weight, k.soc);
        ASSERT_EQ(without.rc, 0) << k.name;
        ASSERT_EQ(with.rc, 0) << k.name;
        EXPECT_NEAR(without.f, -1.0, 1e-6) << k.name;
        EXPECT_NEAR(with.f, -1.0, 1e-6) << k.name;
        if (k.fewer) EXPECT_LT(with.rejected, without.rejected) << k.name;
        else EXPECT_EQ(with.rejected, without.rejected) << k.name;
    }
}

// ---- Watchdog ------------------------------------------------------------------------

// Without corrections the steps on the circle with the linear objective are
// cut back iteration after iteration: the watchdog then takes one step that
// raises the merit from a saved point (five iterations after the last save,
// ten saves at most in a solve) and the solve still reaches the optimum.
TEST(BarrierRobust, WatchdogStepsFromASavedPointAndStillReachTheOptimum) {
    const CircleRun without = solveCircle(0.0, 0, 0), with = solveCircle(0.0, 0, 1);
    ASSERT_EQ(without.rc, 0);
    ASSERT_EQ(with.rc, 0);
    EXPECT_NEAR(without.f, -1.0, 1e-6);
    EXPECT_NEAR(with.f, -1.0, 1e-6);
    EXPECT_EQ(without.watchdogSaves, 0);
    EXPECT_GE(with.watchdogSaves, 1);
    EXPECT_LE(with.watchdogSaves, 10);
}

}  // namespace
