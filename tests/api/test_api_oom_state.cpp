// Memory that runs out while a model is built, loaded from an MPS file or
// solved: the failing call reports it, the context enters its error state,
// and no later call (a solve least of all) is accepted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "context/context_internal.h"
#include "struct_test_util.h"

using qxtest::ApiContext;
using qxtest::TempFile;

namespace {

// A QP: min x0^2 + x1^2 - x0 - 2 x1 + x2 subject to x0 + x1 + x2 >= 1,
// x0 - x1 <= 2, 0 <= x <= 10, with names.
int buildQp(QX_context* qc, const std::function<bool(int)>& failed) {
    const double up[3] = {10.0, 10.0, 10.0};
    const int rows[5] = {0, 0, 0, 1, 1}, cols[5] = {0, 1, 2, 0, 1};
    const double vals[5] = {1.0, 1.0, 1.0, 1.0, -1.0};
    const int objVars[3] = {0, 1, 2};
    const double objVals[3] = {-1.0, -2.0, 1.0};
    const int q1[2] = {0, 1}, q2[2] = {0, 1};
    const double qv[2] = {1.0, 1.0};
    const double clo[2] = {1.0, -1e30}, cup[2] = {1e30, 2.0};
    const char* names[3] = {"a", "b", "c"};
    const std::function<int()> steps[] = {
        [&] { return QX_add_vars(qc, 3, nullptr); },
        [&] { return QX_set_var_upbnds_all(qc, up); },
        [&] { return QX_set_var_names_all(qc, names); },
        [&] { return QX_add_cons(qc, 2, nullptr); },
        [&] { return QX_set_con_lobnds_all(qc, clo); },
        [&] { return QX_set_con_upbnds_all(qc, cup); },
        [&] { return QX_add_con_linear_struct(qc, 5, rows, cols, vals); },
        [&] { return QX_add_obj_linear_struct(qc, 3, objVars, objVals); },
        [&] { return QX_add_obj_quadratic_struct(qc, 2, q1, q2, qv); },
    };
    for (int k = 0; k < static_cast<int>(sizeof steps / sizeof steps[0]); ++k) {
        const int rc = steps[k]();
        if (rc != 0) return failed(rc) ? rc : 0;
    }
    return 0;
}

const char* const kMps =
    "NAME          TINY\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    "COLUMNS\n"
    "    X1        COST      -1.0         LIM1      1.0\n"
    "    X1        LIM2      1.0\n"
    "    X2        COST      -2.0         LIM1      1.0\n"
    "RHS\n"
    "    RHS       LIM1      4.0          LIM2      1.0\n"
    "QUADOBJ\n"
    "    X1        X1        2.0\n"
    "ENDATA\n";

// After a failure the context refuses what follows: a model call and the
// solve.
void expectRefusing(QX_context* qc, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(qc->errorState, 1);
    EXPECT_EQ(QX_add_vars(qc, 1, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QX_solve(qc), QX_RC_ILLEGAL_CALL);
}

// Runs body with the failure countdown at 1, 2, ... until a run meets no
// failure; returns the number of runs that failed.
int everyFailurePoint(const std::function<bool(long)>& body) {
    int failures = 0;
    for (long at = 1; at < 100000; ++at) {
        if (!body(at)) return failures;
        ++failures;
    }
    ADD_FAILURE() << "the countdown never ran out";
    return failures;
}

TEST(ApiOutOfMemory, ModelBuildingLeavesTheErrorState) {
    const int failures = everyFailurePoint([](long at) {
        ApiContext t;
        t.qc->opt.outlev = 0;
        int failedRc = 0;
        quarix::setAllocFailureCountdown(at);
        const int rc = buildQp(t.qc, [&](int code) {
            failedRc = code;
            return true;
        });
        quarix::setAllocFailureCountdown(0);
        if (rc == 0) return false;
        EXPECT_EQ(failedRc, QX_RC_OUT_OF_MEMORY) << at;
        expectRefusing(t.qc, "model call, allocation " + std::to_string(at));
        return true;
    });
    EXPECT_GT(failures, 5);
}

TEST(ApiOutOfMemory, MpsLoadLeavesTheErrorState) {
    TempFile f("oom.mps", kMps);
    const int failures = everyFailurePoint([&](long at) {
        ApiContext t;
        t.qc->opt.outlev = 0;
        quarix::setAllocFailureCountdown(at);
        const int rc = QX_load_mps_file(t.qc, f.path());
        quarix::setAllocFailureCountdown(0);
        if (rc == 0) return false;
        EXPECT_EQ(rc, 16) << at;
        expectRefusing(t.qc, "MPS load, allocation " + std::to_string(at));
        return true;
    });
    EXPECT_GT(failures, 5);
}

TEST(ApiOutOfMemory, SolveThatRunsOutRefusesTheNextOne) {
    int solved = 0;
    const int failures = everyFailurePoint([&](long at) {
        ApiContext t;
        t.qc->opt.outlev = 0;
        EXPECT_EQ(buildQp(t.qc, [](int) { return true; }), 0);
        quarix::setAllocFailureCountdown(at);
        const int rc = QX_solve(t.qc);
        quarix::setAllocFailureCountdown(0);
        if (rc == 0) {
            ++solved;
            return false;
        }
        // Some allocations of a solve have their own way out; what reaches
        // the caller as out of memory leaves the context refusing.
        if (rc == QX_RC_OUT_OF_MEMORY) expectRefusing(t.qc, "solve, allocation " + std::to_string(at));
        else
            EXPECT_NE(rc, 0);
        return true;
    });
    EXPECT_EQ(solved, 1);
    EXPECT_GT(failures, 5);
}

}  // namespace
