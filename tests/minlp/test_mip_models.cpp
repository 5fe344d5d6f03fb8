// The optima of the test models TM1 to TM5, proved by enumerating every
// integer assignment and minimising over the one continuous variable, and
// the library's own evaluation of the built models against the evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "api/api_test_util.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "eval/eval.h"
#include "support/mip_test_models.h"

namespace {

using miptest::Tm;

// The optimum of a model's objective over the feasible values of its one
// continuous variable with the integers fixed; NaN when none is feasible.
// The rows are convex in that variable and the objectives convex (concave
// for the maximised TM4), so the feasible values form an interval and a
// golden-section search finds the optimum.
double bestContinuous(Tm which, std::vector<double> x, int cont, double lo, double up) {
    const miptest::TmShape& s = miptest::tmShape(which);
    const double sign = s.objGoal == QX_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    auto feasible = [&](double v) {
        x[cont] = v;
        return miptest::evaluateTm(which, x).violation <= 1e-12;
    };
    auto value = [&](double v) {
        x[cont] = v;
        return sign * miptest::evaluateTm(which, x).obj;
    };
    // A feasible sample, then the interval's ends by bisection.
    constexpr int kSamples = 4000;
    double inside = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k <= kSamples && std::isnan(inside); ++k) {
        const double v = lo + (up - lo) * k / kSamples;
        if (feasible(v)) inside = v;
    }
    if (std::isnan(inside)) return inside;
    auto edge = [&](double in, double out) {
        if (feasible(out)) return out;
        for (int k = 0; k < 200; ++k) {
            const double mid = 0.5 * (in + out);
            (feasible(mid) ? in : out) = mid;
        }
        return in;
    };
    double a = edge(inside, lo), b = edge(inside, up);
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int k = 0; k < 200; ++k) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        (value(c) < value(d) ? b : a) = (value(c) < value(d) ? d : c);
    }
    return sign * value(0.5 * (a + b));
}

double enumerate(Tm which) {
    const miptest::TmShape& s = miptest::tmShape(which);
    const int n = static_cast<int>(s.types.size());
    int cont = -1;
    for (int j = 0; j < n; ++j)
        if (s.types[j] == QX_VARTYPE_CONTINUOUS) cont = j;
    const bool maximise = s.objGoal == QX_OBJGOAL_MAXIMIZE;
    double best = maximise ? -HUGE_VAL : HUGE_VAL;
    std::vector<double> x(n, 0.0);
    std::function<void(int)> walk = [&](int j) {
        if (j == n) {
            const double f = bestContinuous(which, x, cont, s.lo[cont], s.up[cont]);
            if (!std::isnan(f)) best = maximise ? std::max(best, f) : std::min(best, f);
            return;
        }
        if (j == cont) return walk(j + 1);
        for (double v = s.lo[j]; v <= s.up[j]; v += 1.0) {
            x[j] = v;
            walk(j + 1);
        }
    };
    walk(0);
    return best;
}

TEST(MipTestModels, EachOptimumHoldsByEnumeration) {
    for (const Tm which : miptest::allTms()) {
        const miptest::TmShape& s = miptest::tmShape(which);
        SCOPED_TRACE(s.name);
        EXPECT_NEAR(enumerate(which), s.fStar, 1e-6);
        const miptest::TmValue at = miptest::evaluateTm(which, s.xStar);
        EXPECT_NEAR(at.obj, s.fStar, 1e-6);
        EXPECT_LE(at.violation, 1e-12);
    }
}

// The built model evaluates as the evaluator does at the optimum.
TEST(MipTestModels, BuiltModelsEvaluateAsStated) {
    for (const Tm which : miptest::allTms()) {
        const miptest::TmShape& s = miptest::tmShape(which);
        SCOPED_TRACE(s.name);
        qxtest::ApiContext t;
        ASSERT_EQ(miptest::buildTm(t.qc, which), 0) << t.out;
        quarix::installTestSeams(t.qc).standInHook = [](QX_context*, int) {};
        ASSERT_EQ(QX_solve(t.qc), 0) << t.out;
        quarix::installTestSeams(t.qc).standInHook = nullptr;
        const QxProblemData& p = t.qc->prob;
        std::vector<double> c(static_cast<size_t>(p.numCons) + 1);
        double f = 0.0;
        ASSERT_EQ(quarix::callbackForFC(t.qc, s.xStar.data(), &f, c.data(), t.qc->creatorUserPtr), 0) << t.out;
        EXPECT_NEAR(f, s.fStar, 1e-6);
        for (int i = 0; i < p.numCons; ++i) {
            EXPECT_LE(c[i], p.cUpBnds[i] + 1e-9) << i;
            EXPECT_GE(c[i], p.cLoBnds[i] - 1e-9) << i;
        }
    }
}

}  // namespace
