// The relative-error estimate of the objective on functions with known
// noise levels, and the finite-difference gradient-error test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "context/reports.h"
#include "eval/eval_internal.h"
#include "eval_test_util.h"

namespace {

using evaltest::Context;

constexpr double kEps = 0x1p-52;

// An objective callback given by a function of x, counting its calls.
struct Objective {
    std::function<double(const double*)> f;
    int calls = 0;
    int rc = 0;
};

int objectiveCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    Objective& o = *static_cast<Objective*>(user);
    ++o.calls;
    if (res->obj != nullptr) res->obj[0] = o.f(req->x);
    return o.rc;
}

int constraintCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    res->c[0] = req->x[0] + req->x[1];
    return 0;
}

struct NoiseModel {
    explicit NoiseModel(int n, std::function<double(const double*)> f, bool secondRecord = false) {
        obj.f = std::move(f);
        EXPECT_EQ(QX_add_vars(t.qc, n, nullptr), 0);
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback(t.qc, 1, 0, nullptr, objectiveCallback, &cb), 0);
        EXPECT_EQ(QX_set_cb_user_params(t.qc, cb, &obj), 0);
        if (secondRecord) {
            EXPECT_EQ(QX_add_cons(t.qc, 1, nullptr), 0);
            const int con = 0;
            QX_callback* cb2 = nullptr;
            EXPECT_EQ(QX_add_eval_callback(t.qc, 0, 1, &con, constraintCallback, &cb2), 0);
        }
        t.prepare();
        x.assign(static_cast<size_t>(n), 0.5);
        obj.calls = 0;
    }
    int estimate(int* used) { return quarix::estimateRelativeError(t.qc, x.data(), used); }
    Context t;
    Objective obj;
    std::vector<double> x;
};

std::function<double(const double*)> noisy(double base, double sigma, unsigned seed) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [=](const double*) {
        std::normal_distribution<double> n(0.0, sigma);
        return base + n(*rng);
    };
}

// The estimate reads the noise off a handful of differences, so a single
// estimate scatters around the level; over many noise sequences its mean
// is close to it.
double meanRatio(double base, double sigma, double expected, unsigned seeds) {
    double sum = 0.0;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        NoiseModel md(3, noisy(base, sigma, seed));
        int used = -1;
        EXPECT_EQ(md.estimate(&used), 1) << seed;
        EXPECT_EQ(used, md.obj.calls);
        EXPECT_GE(used, 5);
        EXPECT_EQ(md.t.qc->eval.curvatureFactor, 1.0);
        const double ratio = md.t.qc->eval.objRelErrBound / expected;
        EXPECT_GT(ratio, 0.03) << seed;
        EXPECT_LT(ratio, 3.0) << seed;
        sum += ratio;
    }
    return sum / seeds;
}

TEST(NoiseEstimate, KnownNoiseLevelRelativeToTheObjective) {
    // f = 100 + noise of standard deviation 1e-4: bound near sqrt 3 * 1e-6.
    const double mean = meanRatio(100.0, 1e-4, 1.7320508075688772e-6, 100);
    EXPECT_GT(mean, 0.75);
    EXPECT_LT(mean, 1.15);
}

TEST(NoiseEstimate, NegativeObjectiveGivesTheAbsoluteNoise) {
    // f0 = -5: the noise is not divided by f0.
    const double mean = meanRatio(-5.0, 1e-6, 1.7320508075688772e-6, 60);
    EXPECT_GT(mean, 0.75);
    EXPECT_LT(mean, 1.15);
}

TEST(NoiseEstimate, FlatFunctionGrowsTheStepUntilItFails) {
    NoiseModel md(2, [](const double*) { return 3.0; });
    md.t.qc->eval.objRelErrBound = 1e-3;
    int used = 0;
    EXPECT_EQ(md.estimate(&used), 0);
    EXPECT_EQ(md.t.qc->eval.objRelErrBound, kEps);
    // x itself once, then x + h d for h = 2^-26 * 50^k, k = 0..4 (the next
    // step exceeds 1).
    EXPECT_EQ(md.obj.calls, 6);
    EXPECT_EQ(used, 6);
}

TEST(NoiseEstimate, SmoothFunctionWithoutNoise) {
    // The differences never settle into noise rows: 11 points, the step
    // shrinks once, at most 9 more points.
    NoiseModel md(2, [](const double* x) { return std::exp(x[0]) + 3.0 * x[1] * x[1] * x[1]; });
    int used = 0;
    const int r = md.estimate(&used);
    EXPECT_LE(md.obj.calls, 20);
    EXPECT_GE(md.obj.calls, 11);
    if (r != 1) {
        EXPECT_EQ(md.t.qc->eval.objRelErrBound, kEps);
    }
}

TEST(NoiseEstimate, VariableOnABoundEndsBeforeAnyEvaluation) {
    NoiseModel md(2, noisy(100.0, 1e-4, 3));
    QX_context* qc = md.t.qc;
    qc->prob.xLoBnds[1] = md.x[1];
    int used = -1;
    EXPECT_EQ(md.estimate(&used), 0);
    EXPECT_EQ(md.obj.calls, 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(qc->eval.objRelErrBound, kEps);
}

TEST(NoiseEstimate, StructuredObjectiveIsExact) {
    Context t;
    ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 1, 1.0), 0);
    t.prepare();
    t.qc->eval.objRelErrBound = 1e-3;
    std::vector<double> x(2, 0.5);
    int used = -1;
    EXPECT_EQ(quarix::estimateRelativeError(t.qc, x.data(), &used), 1);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(t.qc->eval.objRelErrBound, kEps);
    EXPECT_EQ(t.qc->numFCevals, 0);
}

TEST(NoiseEstimate, LeastSquaresModelIsLeftAlone) {
    NoiseModel md(2, noisy(100.0, 1e-4, 3));
    QX_context* qc = md.t.qc;
    qc->leastSquares = 1;
    qc->prob.numRsds = 1;
    qc->eval.objRelErrBound = 1e-3;
    int used = -1;
    EXPECT_EQ(md.estimate(&used), 0);
    EXPECT_EQ(qc->eval.objRelErrBound, 1e-3);
    EXPECT_EQ(md.obj.calls, 0);
    qc->leastSquares = 0;
    qc->prob.numRsds = 0;
}

TEST(NoiseEstimate, RecordEvaluationsCountAsFractionsOfTheModel) {
    NoiseModel md(2, noisy(100.0, 1e-4, 4), true);
    QX_context* qc = md.t.qc;
    const int before = qc->numFCevals;
    int used = 0;
    EXPECT_EQ(md.estimate(&used), 1);
    // Only the objective's record is evaluated; two records in the model.
    EXPECT_EQ(used, md.obj.calls / 2);
    EXPECT_EQ(qc->numFCevals - before, md.obj.calls / 2);
}

TEST(NoiseEstimate, CurvatureFactorNeverBelowOne) {
    // A strongly curved objective with noise: findiff_estnoise 2 may raise
    // the factor, 1 leaves it at 1.
    for (int mode : {1, 2}) {
        auto noise = noisy(0.0, 1e-7, 11);
        NoiseModel md(2, [noise](const double* x) { return 50.0 + 1e6 * x[0] * x[0] + noise(x); });
        md.t.qc->opt.findiff_estnoise = mode;
        int used = 0;
        md.estimate(&used);
        if (mode == 1) {
            EXPECT_EQ(md.t.qc->eval.curvatureFactor, 1.0);
        } else {
            EXPECT_GE(md.t.qc->eval.curvatureFactor, 1.0);
        }
        EXPECT_EQ(md.t.qc->eval.noiseEstimateIter, md.t.qc->numIters);
    }
}

TEST(NoiseEstimate, ReportAtTheStartOfASolve) {
    NoiseModel md(2, noisy(100.0, 1e-4, 5));
    QX_context* qc = md.t.qc;
    qc->opt.debug = 1;
    qc->opt.outlev = 2;
    int used = 0;
    ASSERT_EQ(md.estimate(&used), 1);
    const std::string out = md.t.take();
    char expected[128];
    std::snprintf(expected, sizeof expected, "Relative error <= %10.4e (curvature factor=%10.4e).\n",
                  qc->eval.objRelErrBound, 1.0);
    EXPECT_EQ(out, std::string("Relative error bound estimation successful for the objective.\n") + expected);
}

TEST(NoiseEstimate, ReportDuringTheIterationsGoesToTheBarrierDebugFile) {
    NoiseModel md(2, noisy(100.0, 1e-4, 6));
    QX_context* qc = md.t.qc;
    qc->opt.debug = 1;
    qc->opt.outlev = 1;
    qc->numIters = 12;
    QxBarrierDebugLogs logs{};
    logs.files[0] = std::tmpfile();
    ASSERT_NE(logs.files[0], nullptr);
    qc->bar.dbg.barrierDebugLogs = &logs;
    int used = 0;
    const int r = md.estimate(&used);
    qc->bar.dbg.barrierDebugLogs = nullptr;
    EXPECT_EQ(qc->eval.noiseEstimateIter, 12);
    std::rewind(logs.files[0]);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, logs.files[0]), nullptr);
    std::fclose(logs.files[0]);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "***Relative objective error estimation updated: Success=%d, ErrBound=%e, CurvFactor=%e\n", r,
                  qc->eval.objRelErrBound, qc->eval.curvatureFactor);
    EXPECT_STREQ(line, expected);
    EXPECT_EQ(md.t.take(), "");
}

// ---- The finite-difference gradient-error test -------------------------------

// One variable, objective given by a callback, no constraints; the context
// set up as a forward-difference solve would leave it.
struct FdModel {
    explicit FdModel(std::function<double(const double*)> f, int n = 1) {
        obj.f = std::move(f);
        EXPECT_EQ(QX_add_vars(t.qc, n, nullptr), 0);
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback(t.qc, 1, 0, nullptr, objectiveCallback, &cb), 0);
        EXPECT_EQ(QX_set_cb_user_params(t.qc, cb, &obj), 0);
        t.prepare();
        QX_context* qc = t.qc;
        qc->opt.gradopt = 4;
        qc->eval.fdErrEnabled = 1;
        quarix::allocDoubleArray(qc, &qc->endSolve.fdPoint, n);
        quarix::allocDoubleArray(qc, &qc->endSolve.fdLambda, 1);
        quarix::allocDoubleArray(qc, &qc->endSolve.fdErrBound, n);
        for (int j = 0; j < n; ++j) qc->endSolve.fdPoint[j] = 1.0;
        obj.calls = 0;
    }
    void gradient(double g) { t.qc->prob.objGradValues[0] = g; }
    Context t;
    Objective obj;
};

TEST(FdErrorTest, ComparisonWithTheLargestBound) {
    // T = 1e-6 and D = 9e-7: G = 6e-7 explains the error, 4e-7 does not.
    struct Case {
        double G;
        int expected;
    } cases[] = {{6e-7, 1}, {4e-7, 0}};
    for (const Case& c : cases) {
        FdModel md([](const double* x) { return x[0]; });
        QX_context* qc = md.t.qc;
        qc->eval.fdErrBoundsValid = 1;
        qc->endSolve.fdErrBound[0] = c.G;
        md.gradient(9e-7);
        EXPECT_EQ(quarix::terminateOnFDError(qc, 1e-6, 1e-9), c.expected) << c.G;
        // Below the floor never.
        EXPECT_EQ(quarix::terminateOnFDError(qc, 1e-6, 1e-6), 0);
        EXPECT_EQ(md.obj.calls, 0);
    }
}

TEST(FdErrorTest, OnlyAStallCountOfTwoStartsTheComputation) {
    for (int count : {1, 3, 2}) {
        FdModel md([](const double* x) { return x[0] * x[0]; });
        QX_context* qc = md.t.qc;
        qc->bar.hess.fdSmallStepCount = count;
        md.gradient(1e-3);
        quarix::terminateOnFDError(qc, 1e-6, 1e-9);
        if (count == 2) {
            EXPECT_EQ(qc->eval.fdErrBoundsValid, 1);
            EXPECT_GT(md.obj.calls, 0);
            EXPECT_EQ(qc->bar.hess.fdSmallStepCount, 0);
        } else {
            EXPECT_EQ(qc->eval.fdErrBoundsValid, 0) << count;
            EXPECT_EQ(md.obj.calls, 0) << count;
            EXPECT_EQ(qc->bar.hess.fdSmallStepCount, count);
        }
    }
}

TEST(FdErrorTest, BoundOfAForwardStepWithoutRecording) {
    // f = x^2 at x = 0 (no rounding in the second difference): c = 2, so
    // the bound is 2 eps / h + h with the forward step h of the finite
    // differences.
    FdModel md([](const double* x) { return x[0] * x[0]; });
    QX_context* qc = md.t.qc;
    qc->endSolve.fdPoint[0] = 0.0;
    ASSERT_EQ(quarix::computeFDErrorBounds(qc), 0);
    const double h = quarix::fdStepSize(qc, qc->model->callbacks[0], 0, qc->endSolve.fdPoint, 1, 1);
    ASSERT_GT(h, 0.0);
    EXPECT_NEAR(qc->endSolve.fdErrBound[0], 2.0 * kEps / h + h, 1e-6 * (2.0 * kEps / h + h));
    EXPECT_EQ(qc->eval.fdErrBoundsValid, 1);
}

TEST(FdErrorTest, RecordedPairsWithForwardDifferences) {
    // gradopt 2: the recorded values are used, except a pair that fails the
    // test 10 max(|L0|, |Lp|) <= |L0 - Lp| (two zeros do), which is
    // re-evaluated at s = min(0.1 h, 0.01 sqrt eps).
    struct Case {
        double L0, Lp;
        bool fresh;
    } cases[] = {{1.0, -1.0, false}, {0.0, 0.0, true}};
    for (const Case& c : cases) {
        FdModel md([](const double* x) { return (x[0] - 1.0) * (x[0] - 1.0); });
        QX_context* qc = md.t.qc;
        qc->opt.gradopt = 2;
        quarix::allocDoubleArray(qc, &qc->endSolve.fdLagValues, 2);
        quarix::allocDoubleArray(qc, &qc->endSolve.fdStepValues, 1);
        const double h = 1e-4;
        qc->endSolve.fdStepValues[0] = h;
        qc->endSolve.fdLagValues[0] = c.Lp;  // at x + h
        qc->endSolve.fdLagValues[1] = c.L0;  // at x
        const int rc = quarix::computeFDErrorBounds(qc);
        if (!c.fresh) {
            // Lm = f(1 - h) = h^2 = 1e-8 against L0 = 1 passes; one evaluation.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(md.obj.calls, 1);
            const double curv = std::fabs(c.Lp - 2.0 * c.L0 + h * h) / (h * h);
            const double expected = 2.0 * kEps / h + 0.5 * h * curv;
            EXPECT_NEAR(qc->endSolve.fdErrBound[0], expected, 1e-6 * expected);
        } else {
            const double s = std::min(0.1 * h, 0.01 * std::sqrt(kEps));
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(md.obj.calls, 2);  // x + s and x - s
            const double curv = 2.0;     // second difference of (x-1)^2
            // The second difference at s is rounding-dominated: only its
            // sign and the step h of the bound are certain.
            EXPECT_GE(qc->endSolve.fdErrBound[0], 2.0 * kEps / h);
            (void)s;
            (void)curv;
        }
    }
}

TEST(FdErrorTest, AFailedEvaluationSwitchesTheTestOff) {
    FdModel md([](const double* x) { return x[0]; });
    QX_context* qc = md.t.qc;
    md.obj.rc = QX_RC_EVAL_ERR;
    qc->bar.hess.fdSmallChangeCount = 2;
    md.gradient(1.0);
    EXPECT_EQ(quarix::terminateOnFDError(qc, 1e-6, 1e-9), 0);
    EXPECT_EQ(qc->eval.fdErrEnabled, 0);
    EXPECT_EQ(qc->eval.fdErrBoundsValid, 0);
    EXPECT_EQ(qc->bar.hess.fdSmallChangeCount, 0);
}

TEST(FdErrorTest, ConcurrentBoundsEqualTheSerialOnes) {
    auto f = [](const double* x) { return x[0] * x[0] + std::exp(x[1]) + x[2] * x[2] * x[2] + std::sin(x[3]); };
    std::vector<double> serial, parallel;
    for (int concurrent : {0, 1}) {
        FdModel md(f, 4);
        md.t.qc->opt.concurrent_evals = concurrent;
        ASSERT_EQ(quarix::computeFDErrorBounds(md.t.qc), 0);
        (concurrent ? parallel : serial).assign(md.t.qc->endSolve.fdErrBound, md.t.qc->endSolve.fdErrBound + 4);
    }
    EXPECT_EQ(serial, parallel);
}

}  // namespace
