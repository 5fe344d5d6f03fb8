// Release of the solve-time workspace: a second release frees nothing, and
// only a linear-solver callback that served a barrier system is told to
// release its data (phase 4), for each system it served.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "driver/driver_internal.h"
#include "driver/driver_test_util.h"

using qxtest::QuadraticModel;

namespace {

std::vector<std::pair<int, int>> calls;  // (phase, system)

int recordLinsolver(QX_context*, QX_linsolverRequest* req, QX_linsolverResult*, void*) {
    calls.emplace_back(req->phase, req->linsysID);
    return 0;
}

TEST(SolverWorkspace, SecondReleaseFreesNothing) {
    QuadraticModel t;
    QX_context* qc = t.qc;
    quarix::allocDoubleArray(qc, &qc->bar.hess.prevObjGrad, 4);
    quarix::allocDoubleArray(qc, &qc->bar.hess.prevJacValues, 4);
    quarix::allocDoubleArray(qc, &qc->bar.dbg.checksumWorkArray, 3);
    qc->bar.dbg.checksumWorkLength = 3;
    quarix::freeSolverWorkspace(qc);
    EXPECT_EQ(qc->bar.hess.prevObjGrad, nullptr);
    EXPECT_EQ(qc->bar.hess.prevJacValues, nullptr);
    EXPECT_EQ(qc->bar.dbg.checksumWorkArray, nullptr);
    EXPECT_EQ(qc->bar.dbg.checksumWorkLength, 0);
    quarix::freeSolverWorkspace(qc);
    quarix::freeActiveSetWorkspace(qc);
    quarix::freeActiveSetWorkspace(qc);
    EXPECT_EQ(qc->bar.hess.prevObjGrad, nullptr);
}

TEST(SolverWorkspace, LinsolverCallbackReleasesTheSystemsItServed) {
    struct Case {
        int algorithm;
        int choice0;
        int choice1;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {1, -1, -1, {{4, 0}, {4, 1}}},
        {2, -1, -1, {{4, 0}}},  // the CG method has one system
        {1, 2, -1, {{4, 0}, {4, 1}}},
        {1, 2, 5, {}},          // the internal solvers served both
    };
    for (const Case& c : cases) {
        QuadraticModel t;
        QX_context* qc = t.qc;
        ASSERT_EQ(QX_set_linsolver_callback(qc, recordLinsolver, nullptr), 0);
        qc->inUse.algorithm = c.algorithm;
        qc->bar.lsys.aug.be.backendCode = c.choice0;
        qc->bar.lsys.kkt.be.backendCode = c.choice1;
        calls.clear();
        quarix::freeSolverWorkspace(qc);
        EXPECT_EQ(calls, c.expected) << c.algorithm << " " << c.choice0 << " " << c.choice1;
        // The callback hears of the release again on a second call.
        calls.clear();
        quarix::freeSolverWorkspace(qc);
        EXPECT_EQ(calls, c.expected);
    }
}

}  // namespace
