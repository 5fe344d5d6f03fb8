// What the barrier decides for its quasi-Newton update: the objective's
// weight in the Lagrangian gradients and the restart after a switch into
// mode 2 or 3.
#include <gtest/gtest.h>

#include "barrier/bar_hessian_products.h"
#include "context/context.h"
#include "kernels/iterative.h"

namespace {

struct QnContext {
    QX_context* ctx = QXL_new();
    ~QnContext() { QXL_free(&ctx); }
};

TEST(BarrierQuasiNewtonInput, ObjectiveWeight) {
    struct Case {
        int active, off;
        double weight, sigma;
    } cases[] = {
        {0, 0, 5.0, 1.0},  // the weight counts only with elastic variables
        {1, 0, 2.0, 2.0},
        {1, 1, 2.0, 0.0},  // the objective is switched off
    };
    for (const Case& c : cases) {
        QnContext q;
        QxBarrierFields& b = q.ctx->bar;
        b.modes.hasElastic = c.active;
        b.modes.objSwitchedOff = c.off;
        b.modes.elasticObjWeight = c.weight;
        EXPECT_EQ(quarix::quasiNewtonInput(q.ctx).sigma, c.sigma) << c.active << " " << c.off;
    }
}

TEST(BarrierQuasiNewtonInput, RestartRightAfterASwitchIntoMode2Or3) {
    struct Case {
        int algorithm, mode, mode2Iters, mode3Iters, restart;
    } cases[] = {
        {1, 3, 4, 0, 1}, {2, 2, 0, 4, 1}, {1, 3, 4, 1, 0}, {2, 2, 1, 0, 0},
        {1, 1, 0, 0, 0},  // mode 1 never restarts
        {3, 3, 0, 0, 0},  // nor does another algorithm
    };
    for (const Case& c : cases) {
        QnContext q;
        q.ctx->inUse.algorithm = c.algorithm;
        QxBarrierFields& b = q.ctx->bar;
        b.modes.barrierMode = c.mode;
        b.modes.mode2IterCount = c.mode2Iters;
        b.modes.mode3IterCount = c.mode3Iters;
        EXPECT_EQ(quarix::quasiNewtonInput(q.ctx).restart, c.restart)
            << c.algorithm << " " << c.mode << " " << c.mode2Iters << " " << c.mode3Iters;
    }
}

}  // namespace
