// Runs of the interior-point method that end early and start again through
// the public interface: restarts (the iteration limit per restart, infeasible
// stops) with their messages and budget, and the switch to the feasibility
// problem and back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "context/context.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::Solve;

// The restart messages need debug output; its files go to a directory of
// their own, removed afterwards.
class DebugDir {
public:
    DebugDir() {
        char pattern[] = "/tmp/qx_restartsXXXXXX";
        if (mkdtemp(pattern) != nullptr) dir_ = std::string(pattern) + "/";
    }
    ~DebugDir() {
        if (dir_.empty()) return;
        for (const char* name : {"qdbg_summIP.log", "qdbg_stepIP.log", "qdbg_barrierIP.log", "qdbg_normalIP.log",
                                 "qdbg_tangIP.log", "qdbg_directIP.log", "qdbg_profileIP.log"})
            std::remove((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }
    DebugDir(const DebugDir&) = delete;
    DebugDir& operator=(const DebugDir&) = delete;

    void use(Solve& s) const {
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(QX_set_char_param_by_name(s.qc, "outdir", dir_.c_str()), 0);
        s.set("outlev", 2);
        s.set("debug", 1);
    }

private:
    std::string dir_;
};

// ---- Restarts ---------------------------------------------------------------------

// HS071 with a limit of 3 iterations per restart: every allowed restart is
// made once, announced with its number, and the solve still ends optimal.
TEST(BarrierRestarts, IterationLimitPerRestartSpendsTheBudgetOnce) {
    struct Case {
        int restarts;
        std::vector<std::string> messages;
    };
    const Case cases[] = {{0, {}},
                          {1, {"Performing restart 1 of 1...\n"}},
                          {2, {"Performing restart 1 of 2...\n", "Performing restart 2 of 2...\n"}}};
    for (const Case& k : cases) {
        DebugDir dir;
        Solve s;
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        dir.use(s);
        s.set("restarts", k.restarts);
        s.set("restarts_maxit", 3);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_NEAR(s.objective(), 17.0140173, 1e-6 * 17.0140173) << k.restarts;
        EXPECT_EQ(s.count("Performing restart"), k.restarts) << s.out;
        for (const std::string& m : k.messages) EXPECT_EQ(s.count(m), 1) << m;
        EXPECT_GE(s.iterations(), 3 * k.restarts);
    }
}

// The ring (infeasible, not convex): its infeasible stop restarts as often as
// allowed; a model the caller declares convex is taken as infeasible at once.
TEST(BarrierRestarts, InfeasibleStopsRestartUnlessTheModelIsDeclaredConvex) {
    struct Case {
        const char* name;
        int restarts, convex, made;
    };
    const Case cases[] = {{"nonconvex, two restarts allowed", 2, 0, 2},
                          {"nonconvex, none allowed", 0, 0, 0},
                          {"declared convex", 2, 1, 0}};
    for (const Case& k : cases) {
        DebugDir dir;
        Solve s;
        const double x0[2] = {0.5, 0.3};
        ASSERT_EQ(barrierlists::buildRing(s.qc, x0), 0);
        dir.use(s);
        s.set("bar_switchrule", 0);
        s.set("restarts", k.restarts);
        s.set("convex", k.convex);
        const int rc = QX_solve(s.qc);
        EXPECT_LE(rc, QX_RC_INFEASIBLE) << k.name << s.out;
        EXPECT_GE(rc, QX_RC_INFEAS_NO_IMPROVE) << k.name << s.out;
        EXPECT_EQ(s.count("Performing restart"), k.made) << k.name;
        if (k.made == 2) {
            EXPECT_EQ(s.count("Performing restart 1 of 2...\n"), 1) << k.name;
            EXPECT_EQ(s.count("Performing restart 2 of 2...\n"), 1) << k.name;
        }
    }
}

// min (x0 - 1)^2 + (x1 - 1.1)^2 with x0, x1 >= 0 complementary: the better
// branch is x0 = 0, x1 = 1.1 (f* = 1). The fixing heuristic fixes the
// smaller of the pair at 0 once the iterate is nearly feasible after ten
// iterations and restarts once, without a message; the next run starts
// from the fixed point and keeps it. The start point is far enough away
// for the run to need more than ten iterations.
int buildPair(QX_context* qc) {
    const double a[2] = {1.0, 1.1}, x0[2] = {50.0, 50.0};
    return barrierlists::buildComplementaryPair(qc, a, x0);
}

TEST(BarrierRestarts, ComplementarityFixingRestartsOnceFromTheFixedPoint) {
    for (const int heuristic : {0, 1}) {
        DebugDir dir;
        Solve s;
        ASSERT_EQ(buildPair(s.qc), 0);
        dir.use(s);
        s.set("bar_mpec_heuristic", heuristic);
        QX_solve(s.qc);
        double x[2] = {-1.0, -1.0};
        ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
        EXPECT_EQ(s.qc->bar.modes.restartCount, heuristic) << heuristic;
        EXPECT_EQ(s.count("Performing restart"), 0) << heuristic;
        EXPECT_NEAR(s.objective(), 1.0, 1e-6) << heuristic;
        EXPECT_NEAR(x[0], 0.0, 1e-8) << heuristic;
        EXPECT_NEAR(x[1], 1.1, 1e-6) << heuristic;
        if (heuristic) {
            EXPECT_EQ(x[0], 0.0) << "the fixed variable stays at its bound";
        }
    }
}

// ---- Switch to the feasibility problem and back --------------------------------------

// min x0 s.t. x0^2 - x1 - 0.1 = 0, x0 - x2 - 0.5 = 0, x1, x2 >= 0 from
// (-2, 1, 1): x* = (0.5, 0.15, 0), f* = 0.5. From this start the first
// steps of the optimality phase barely reduce the infeasibility; the
// aggressive rule then switches to the feasibility problem, which finds the
// feasible region, and the solve returns to the objective.
int curveCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    if (req->type == EVALFC) {
        res->obj[0] = x[0];
        res->c[0] = x[0] * x[0] - x[1] - 0.1;
    }
    if (req->type == EVALGA) {
        res->objGrad[0] = 1.0;
        res->objGrad[1] = res->objGrad[2] = 0.0;
        res->jac[0] = 2 * x[0];
        res->jac[1] = -1.0;
    }
    if (req->type == EVALH) res->hess[0] = 2 * req->lambda[0];
    return 0;
}

int buildCurve(QX_context* qc) {
    const double x0[3] = {-2.0, 1.0, 1.0}, lo[3] = {-1e20, 0.0, 0.0}, up[3] = {1e20, 1e20, 1e20};
    const double rhs[2] = {0.0, 0.5}, coef[2] = {1.0, -1.0};
    const int c0[1] = {0}, hv[1] = {0}, jc[2] = {0, 0}, jv[2] = {0, 1}, lc[2] = {1, 1}, lv[2] = {0, 2};
    QX_callback* cb = nullptr;
    int rc = 0;
    if ((rc = QX_add_vars(qc, 3, nullptr)) != 0) return rc;
    if ((rc = QX_set_var_lobnds_all(qc, lo)) != 0) return rc;
    if ((rc = QX_set_var_upbnds_all(qc, up)) != 0) return rc;
    if ((rc = QX_set_var_primal_init_values_all(qc, x0)) != 0) return rc;
    if ((rc = QX_add_cons(qc, 2, nullptr)) != 0) return rc;
    if ((rc = QX_set_con_eqbnds_all(qc, rhs)) != 0) return rc;
    if ((rc = QX_add_con_linear_struct(qc, 2, lc, lv, coef)) != 0) return rc;
    if ((rc = QX_add_eval_callback(qc, 1, 1, c0, curveCallback, &cb)) != 0) return rc;
    if ((rc = QX_set_cb_grad(qc, cb, QX_PATTERN_ALL, nullptr, 2, jc, jv, curveCallback)) != 0) return rc;
    return QX_set_cb_hess(qc, cb, 1, hv, hv, curveCallback);
}

// The barrier mode of every reported iterate.
int recordMode(QX_context* qc, const double*, const double*, void* user) {
    static_cast<std::vector<int>*>(user)->push_back(qc->bar.modes.barrierMode);
    return 0;
}

TEST(BarrierSwitchRuns, StalledInfeasibilitySwitchesToTheFeasibilityProblemAndBack) {
    constexpr int kFeasibilityRun = 3, kOrdinaryRun = 2;
    for (const int rule : {0, 3}) {
        Solve s;
        ASSERT_EQ(buildCurve(s.qc), 0);
        s.set("bar_switchrule", rule);
        std::vector<int> modes;
        ASSERT_EQ(QX_set_newpt_callback(s.qc, recordMode, &modes), 0);
        ASSERT_EQ(QX_solve(s.qc), 0) << rule << s.out;
        EXPECT_NEAR(s.objective(), 0.5, 1e-6) << rule;
        ASSERT_FALSE(modes.empty());
        size_t firstFeasibility = modes.size();
        for (size_t i = 0; i < modes.size() && firstFeasibility == modes.size(); ++i)
            if (modes[i] == kFeasibilityRun) firstFeasibility = i;
        if (rule == 0) {
            EXPECT_EQ(firstFeasibility, modes.size()) << "never switches";
            EXPECT_EQ(s.qc->bar.modes.switchCount, 0);
            continue;
        }
        // Some iterates in the feasibility run, the last ones back in an
        // ordinary run after one switch.
        EXPECT_LT(firstFeasibility, modes.size());
        EXPECT_GT(firstFeasibility, 0u);
        EXPECT_EQ(modes.back(), kOrdinaryRun);
        EXPECT_EQ(s.qc->bar.modes.switchCount, 1);
    }
}

}  // namespace
