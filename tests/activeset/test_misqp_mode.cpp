// The mixed-integer SQP mode of the SQP algorithm: its decisions on a bare
// context (log line, quasi-Newton rescale, integer step norm, the limits of
// its restarts, rescales and radius resets, the final codes), and its loop
// on a small model whose nested mixed-integer QP a test double solves by
// enumerating the integer steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "activeset/as_misqp.h"
#include "api/api_test_util.h"
#include "context/context.h"
#include "params/option_values.h"
#include "quarix.h"

namespace {

// A context in the mode with the fields the decisions read.
struct Mode : qxtest::ApiContext {
    Mode() {
        QxAsWorkState& w = qc->as.work;
        w.misqp = 1;
        w.n = 2;
        w.stepAccepted = 1;
        qc->opt.mip_outlevel = 1;
        qc->opt.mip_outinterval = 1;
        qc->inUse.hessopt = quarix::kHessExact;
        qc->as.misqp.bestObjective = 1.7976931348623157e308;  // no incumbent yet
    }
    ~Mode() { qc->pre.solverHessValues = nullptr; }  // a test array, not the context's
};

TEST(MisqpMode, LogLineFollowsItsFormatAndItsRules) {
    const std::string noIncumbent(12, ' ');
    const struct {
        int iters, evals, outlevel, interval, accepted, feasible;
        double best;  // DBL_MAX: no incumbent
        const char* line;
    } cases[] = {
        {3, 7, 1, 1, 1, 1, 1.25, "       3         7    1.50e+00   2.00e-03    1.25e+00   5.0e-01   1.0e+00\n"},
        {0, 1, 1, 1, 1, 0, 1.7976931348623157e308, nullptr},  // iteration 0 without incumbent
        {3, 7, 0, 1, 1, 1, 1.25, ""},                        // mip_outlevel 0
        {3, 7, 1, 1, 0, 1, 1.25, ""},                        // no step accepted
        {3, 7, 1, 2, 1, 0, 1.25, ""},                        // off the interval and infeasible
        {4, 7, 1, 2, 1, 0, 1.25, "       4         7    1.50e+00   2.00e-03    1.25e+00   5.0e-01   1.0e+00\n"},
        {3, 7, 1, 0, 1, 0, 1.25, "       3         7    1.50e+00   2.00e-03    1.25e+00   5.0e-01   1.0e+00\n"},
    };
    for (const auto& c : cases) {
        Mode m;
        QX_context* ctx = m.qc;
        ctx->numIters = c.iters;
        ctx->numFCevals = c.evals;
        ctx->opt.mip_outlevel = c.outlevel;
        ctx->opt.mip_outinterval = c.interval;
        ctx->as.work.stepAccepted = c.accepted;
        ctx->as.work.feasible = c.feasible;
        ctx->as.work.dNorm2 = 0.5;
        ctx->as.work.dIntNormInf = 1.0;
        ctx->as.loop.objUser = 1.5;
        ctx->as.loop.feasError = 2e-3;
        ctx->as.misqp.bestObjective = c.best;
        m.out.clear();
        quarix::misqpPrintIterLine(ctx);
        const std::string want =
            c.line != nullptr ? c.line : "       0         1    1.50e+00   2.00e-03" + noIncumbent + "\n";
        EXPECT_EQ(m.out, want) << c.iters << " " << c.interval;
    }
}

TEST(MisqpMode, QuasiNewtonRescaleAndIntegerStepNorm) {
    const struct {
        int hessopt;
        double target;
        int result;
        double first;  // the first entry afterwards
    } cases[] = {
        {quarix::kHessBfgs, 2.0, 1, 1.0},     // 4 -> target / n = 1
        {quarix::kHessSr1, 2.0, 1, 1.0},
        {quarix::kHessBfgs, 10.0, 0, 4.0},    // already below target / n
        {quarix::kHessBfgs, 1e-9, 0, 4.0},    // target / n too small
        {quarix::kHessLbfgs, 2.0, 0, 4.0},    // no dense matrix
        {quarix::kHessExact, 2.0, 0, 4.0},
    };
    for (const auto& c : cases) {
        Mode m;
        m.qc->inUse.hessopt = c.hessopt;
        double h[3] = {4.0, -2.0, 1.0};
        EXPECT_EQ(quarix::slqpScaleQuasiNewton(m.qc, 2, h, c.target), c.result) << c.hessopt << " " << c.target;
        EXPECT_DOUBLE_EQ(h[0], c.first);
        EXPECT_DOUBLE_EQ(h[1], -c.first / 2.0);
    }
    Mode m;
    m.qc->as.work.n = 3;
    int32_t types[3] = {QX_VARTYPE_CONTINUOUS, QX_VARTYPE_INTEGER, QX_VARTYPE_BINARY};
    const double v[3] = {-9.0, -2.0, 1.0};
    EXPECT_EQ(quarix::misqpIntegerStepNorm(m.qc, v), 0.0);  // no types: nothing integral
    m.qc->pre.solverVarTypes = types;
    EXPECT_EQ(quarix::misqpIntegerStepNorm(m.qc, v), 2.0);
    m.qc->pre.solverVarTypes = nullptr;
}

// A stop that the incumbent beats is postponed by at most 5 restarts, then
// one quasi-Newton rescale, then at most 5 radius resets; then it stands.
TEST(MisqpMode, RestartsRescalesAndResetsAreLimited) {
    Mode m;
    QX_context* ctx = m.qc;
    QxAsWorkState& w = ctx->as.work;
    QxAsMisqpState& s = ctx->as.misqp;
    double h[3] = {100.0, 0.0, 100.0};
    ctx->inUse.hessopt = quarix::kHessBfgs;
    ctx->pre.solverHessValues = h;
    ctx->as.loop.gradMaxRef = 2.0;
    ctx->opt.delta = 10.0;
    s.bestObjective = -10.0;
    int restarts = 0, rescales = 0, resets = 0, stands = 0;
    for (int k = 0; k < 20; ++k) {
        ctx->returnCode = QX_RC_FEAS_XTOL;
        w.terminate = 1;
        w.restartFlag = 0;
        s.worse = 1;
        s.rescaled = 0;
        s.radiusReset = 0;
        w.delta = 0.01;
        // Each reset after the first needs a clear gain on the last one.
        const double fu = -10.0 - 10.0 * k;
        quarix::misqpAfterTests(ctx, fu, true);
        if (w.restartFlag) ++restarts;
        if (s.rescaled) ++rescales;
        if (s.radiusReset) {
            ++resets;
            EXPECT_DOUBLE_EQ(w.delta, std::sqrt(2.0) * 10.0);
            EXPECT_DOUBLE_EQ(w.deltaI, std::floor(std::sqrt(2.0) * 10.0));
        }
        if (ctx->returnCode == QX_RC_FEAS_XTOL && w.terminate) ++stands;
        else EXPECT_EQ(ctx->returnCode, 0);
    }
    EXPECT_EQ(restarts, 5);
    EXPECT_EQ(rescales, 1);
    EXPECT_EQ(resets, 5);
    EXPECT_EQ(stands, 9);
    EXPECT_DOUBLE_EQ(h[0], 1.0);  // rescaled once to target / n (the resets rescale again: no change)
}

TEST(MisqpMode, ResetAfterTheFirstNeedsAFeasibleClearGain) {
    const struct {
        double fu;
        bool feasible;
        bool reset;
    } cases[] = {
        {-10.1, true, false},   // gain 0.1 <= 0.01 (|fu| + 1)
        {-10.2, true, true},
        {-30.0, false, false},  // infeasible
    };
    for (const auto& c : cases) {
        Mode m;
        QxAsMisqpState& s = m.qc->as.misqp;
        s.bestObjective = -10.0;
        s.resetCount = 1;
        s.resetReference = -10.0;
        m.qc->returnCode = QX_RC_FEAS_NO_IMPROVE;
        m.qc->as.work.terminate = 1;
        quarix::misqpAfterTests(m.qc, c.fu, c.feasible);
        EXPECT_EQ(s.radiusReset == 1, c.reset) << c.fu;
        EXPECT_EQ(s.resetCount, c.reset ? 2 : 1);
    }
}

TEST(MisqpMode, IncumbentComparisonAndFinalCodes) {
    const struct {
        int goal;
        double best, fu;
        bool feasible, worse;
    } cmp[] = {
        {QX_OBJGOAL_MINIMIZE, -10.0, -9.5, true, true},
        {QX_OBJGOAL_MINIMIZE, -10.0, -9.9995, true, false},  // within 1e-4 (|f| + 1)
        {QX_OBJGOAL_MINIMIZE, -10.0, -12.0, false, true},   // infeasible
        {QX_OBJGOAL_MAXIMIZE, 10.0, 9.5, true, true},
        {QX_OBJGOAL_MAXIMIZE, 10.0, 10.5, true, false},
    };
    for (const auto& c : cmp) {
        Mode m;
        m.qc->prob.objGoal = c.goal;
        m.qc->as.misqp.bestObjective = c.best;
        EXPECT_EQ(quarix::misqpClearlyWorse(m.qc, c.fu, c.feasible), c.worse) << c.best << " " << c.fu;
    }
    const struct {
        int32_t in, out;
    } codes[] = {{-410, -400}, {-411, -401}, {-412, -402}, {-201, -101}, {-202, -102}, {-200, -403}, {-250, -403},
                 {-299, -403}, {-413, -403}, {-415, -403}, {-416, -403}, {0, 0},       {-101, -101}, {-400, -400},
                 {-404, -404}, {-300, -300}, {-500, -500}};
    for (const auto& c : codes) EXPECT_EQ(quarix::misqpFinalCode(c.in), c.out) << c.in;
}

// ---- The loop on a small model --------------------------------------------------
// min (x - 2.6)^2 + (y - 1.3)^2, x + y <= 3.5, x in [0, 5], y integer in
// [0, 5]: (2.5, 1) with f = 0.1 (by enumeration below).

struct Recorder {
    std::vector<std::vector<double>> points;
};

int smallObjective(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    static_cast<Recorder*>(user)->points.push_back({req->x[0], req->x[1]});
    *res->obj = std::pow(req->x[0] - 2.6, 2) + std::pow(req->x[1] - 1.3, 2);
    return 0;
}
int smallGradient(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    res->objGrad[0] = 2.0 * (req->x[0] - 2.6);
    res->objGrad[1] = 2.0 * (req->x[1] - 1.3);
    return 0;
}
int smallHessian(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    res->hess[0] = 2.0 * req->sigma[0];
    res->hess[1] = 2.0 * req->sigma[0];
    return 0;
}

struct SmallModel : qxtest::ApiContext {
    Recorder rec;
    explicit SmallModel(double x0, double y0) {
        EXPECT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        EXPECT_EQ(QX_set_var_lobnd(qc, 0, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, 0, 5.0), 0);
        EXPECT_EQ(QX_set_var_lobnd(qc, 1, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, 1, 5.0), 0);
        EXPECT_EQ(QX_set_var_type(qc, 1, QX_VARTYPE_INTEGER), 0);
        EXPECT_EQ(QX_set_var_primal_init_value(qc, 0, x0), 0);
        EXPECT_EQ(QX_set_var_primal_init_value(qc, 1, y0), 0);
        EXPECT_EQ(QX_add_cons(qc, 1, nullptr), 0);
        EXPECT_EQ(QX_set_con_upbnd(qc, 0, 3.5), 0);
        EXPECT_EQ(QX_add_con_linear_term(qc, 0, 0, 1.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(qc, 0, 1, 1.0), 0);
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback_one(qc, -1, smallObjective, &cb), 0);
        EXPECT_EQ(QX_set_cb_user_params(qc, cb, &rec), 0);
        const int vars[2] = {0, 1};
        EXPECT_EQ(QX_set_cb_grad(qc, cb, 2, vars, 0, nullptr, nullptr, smallGradient), 0);
        EXPECT_EQ(QX_set_cb_hess(qc, cb, 2, vars, vars, smallHessian), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, "mip_method", 3), 0);
        qc->as.qpChildSolve = &enumerateIntegers;
    }
    std::vector<double> solution() {
        std::vector<double> x(2), lambda(3);
        int status = 0;
        double obj = 0.0;
        QX_get_solution(qc, &status, &obj, x.data(), lambda.data());
        return x;
    }

    // The test double of the child's mixed-integer solve: every integral
    // value of the integer steps within the child's bounds is tried with the
    // continuous QP, and the best one is solved last.
    static int childSolves;
    static int childIntegers;
    static int enumerateIntegers(QX_context* child) {
        ++childSolves;
        const int n = child->prob.numVars, m = child->prob.numCons;
        std::vector<int> ints;
        for (int j = 0; j < n; ++j)
            if (child->prob.xTypes != nullptr && child->prob.xTypes[j] != QX_VARTYPE_CONTINUOUS) ints.push_back(j);
        childIntegers = static_cast<int>(ints.size());
        std::vector<int> continuous(static_cast<size_t>(n), QX_VARTYPE_CONTINUOUS);
        QX_set_var_types_all(child, continuous.data());
        if (ints.size() != 1) return QX_solve(child);
        const int j = ints[0];
        const double lo = std::ceil(child->prob.xLoBnds[j]), up = std::floor(child->prob.xUpBnds[j]);
        std::vector<double> x(static_cast<size_t>(n)), lambda(static_cast<size_t>(n + m));
        double best = HUGE_VAL, bestValue = lo;
        for (double v = lo; v <= up; v += 1.0) {
            QX_set_var_lobnd(child, j, v);
            QX_set_var_upbnd(child, j, v);
            // A nested child keeps its solver space between solves; with new
            // bounds it must build it again.
            child->pre.presolveDone = 0;
            const int rc = QX_solve(child);
            int status = 0;
            double f = 0.0;
            QX_get_solution(child, &status, &f, x.data(), lambda.data());
            if ((rc == 0 || (rc <= -100 && rc > -200)) && f < best) {
                best = f;
                bestValue = v;
            }
        }
        QX_set_var_lobnd(child, j, bestValue);
        QX_set_var_upbnd(child, j, bestValue);
        child->pre.presolveDone = 0;
        return QX_solve(child);
    }
};
int SmallModel::childSolves = 0;
int SmallModel::childIntegers = 0;

TEST(MisqpMode, LoopKeepsTheIntegerIntegralAndReachesTheOptimum) {
    // The optimum by enumeration of y: x = min(2.6, 3.5 - y).
    double fBest = HUGE_VAL;
    for (int y = 0; y <= 5; ++y) {
        const double x = std::max(0.0, std::min(2.6, 3.5 - y));
        fBest = std::min(fBest, std::pow(x - 2.6, 2) + std::pow(y - 1.3, 2));
    }
    ASSERT_NEAR(fBest, 0.1, 1e-12);
    SmallModel t(0.0, 0.0);
    SmallModel::childSolves = SmallModel::childIntegers = 0;
    const int rc = QX_solve(t.qc);
    EXPECT_TRUE(rc == 0 || (rc <= -101 && rc >= -103) || rc == -403) << rc << t.out;
    const std::vector<double> x = t.solution();
    EXPECT_NEAR(x[0], 2.5, 1e-6);
    EXPECT_NEAR(x[1], 1.0, 1e-12);
    EXPECT_GT(SmallModel::childSolves, 0);
    EXPECT_EQ(SmallModel::childIntegers, 1) << "the child sees the integer step";
    ASSERT_FALSE(t.rec.points.empty());
    for (const auto& p : t.rec.points) EXPECT_EQ(p[1], std::round(p[1])) << "trial y " << p[1];
    EXPECT_EQ(t.qc->mip.mipIncumbentFound, 1);
    EXPECT_NEAR(t.qc->mip.mipIncumbentObj, 0.1, 1e-7);
}

TEST(MisqpMode, TerminateAtTheFirstIntegerFeasiblePoint) {
    // (5, 5) violates the row: the first feasible point accepted ends the run.
    SmallModel t(5.0, 5.0);
    EXPECT_EQ(QX_set_int_param_by_name(t.qc, "mip_terminate", 1), 0);
    const int rc = QX_solve(t.qc);
    EXPECT_EQ(rc, QX_RC_MIP_TERM_FEAS) << t.out;
    const std::vector<double> x = t.solution();
    EXPECT_LE(x[0] + x[1], 3.5 + 1e-6);
    EXPECT_EQ(x[1], std::round(x[1]));
    EXPECT_GE(t.qc->numIters, 1);
    EXPECT_EQ(t.qc->mip.mipIncumbentFound, 1);
}

}  // namespace
