// Statistics and outcome queries: counts, times, the solution, the
// objective, the final errors, the release text, the presolve's error report
// and the mixed-integer statistics, before and after a solve and in the
// error state.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "api_test_util.h"
#include "presolve/presolve.h"

using qxtest::ApiContext;

namespace {

// Output variables start at values such as -1 or 9, so that a query which returns 0 without
// storing its result is caught.
TEST(ApiResultStats, BeforeAnySolveEverythingIsZeroAndTheStartPoint) {
    ApiContext t;
    t.addVars(2);
    ASSERT_EQ(QX_set_var_primal_init_value(t.qc, 1, 3.0), 0);
    int count = -1;
    EXPECT_EQ(QX_get_number_FC_evals(t.qc, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(QX_get_number_iters(t.qc, &count), 0);
    EXPECT_EQ(count, 0);
    double d = -1.0;
    EXPECT_EQ(QX_get_solve_time_real(t.qc, &d), 0);
    EXPECT_EQ(d, 0.0);
    // Both scales are 0 before a solve: the relative errors read 0, not 0/0.
    EXPECT_EQ(QX_get_rel_feas_error(t.qc, &d), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(QX_get_rel_opt_error(t.qc, &d), 0);
    EXPECT_EQ(d, 0.0);
    int status = -1;
    double obj = -1.0, x[2] = {-1, -1}, lambda[2] = {-1, -1};
    // Before a solve the point returned is the start point, here 3.0 for variable 1, with status
    // 0, objective 0 and zero multipliers.
    EXPECT_EQ(QX_get_solution(t.qc, &status, &obj, x, lambda), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(obj, 0.0);
    EXPECT_EQ(x[1], 3.0);
    EXPECT_EQ(lambda[0], 0.0);
    int type = 5;
    EXPECT_EQ(QX_get_obj_type(t.qc, &type), 0);
    EXPECT_EQ(type, -1);
    int64_t nnz = -1;
    EXPECT_EQ(QX_get_jacobian_nnz(t.qc, &nnz), 0);
    EXPECT_EQ(nnz, 0);
    EXPECT_EQ(QX_get_hessian_nnz(t.qc, &nnz), 0);
    EXPECT_EQ(nnz, 0);

    int comp = 9, index = 9, code = 9;
    double viol = 9.0;
    // A return of 0 means there is no error to report. The outputs are written all the same, with
    // index -1 because 0 would be a valid index.
    EXPECT_EQ(QX_get_presolve_error(t.qc, &comp, &index, &code, &viol), 0);
    EXPECT_EQ(comp, 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(viol, 0.0);

    EXPECT_EQ(QX_get_mip_incumbent_obj(t.qc, &d), 1) << "no incumbent before a mixed-integer solve";
    EXPECT_EQ(d, 0.0);
    // A return of 1 says that there is no incumbent. It is not an error: the take() below finds no
    // message.
    EXPECT_EQ(QX_get_mip_incumbent_x(t.qc, x), 1);
    EXPECT_EQ(t.take(), "");
}

// Sets the context's fields directly in place of a solve. The counters have different values, 11
// to 16, so a query that reads a neighbouring counter fails.
TEST(ApiResultStats, AfterASolveTheCountersErrorsAndTimesOfTheContext) {
    ApiContext t;
    t.addVars(1);
    QX_context* qc = t.qc;
    qc->numFCevals = 11;
    qc->numGAevals = 12;
    qc->numHevals = 13;
    qc->numHVevals = 14;
    qc->numIters = 15;
    qc->numCGiters = 16;
    // The relative errors are the absolute ones divided by their scales: 1e-3 / 4 = 2.5e-4 and
    // 2e-2 / 8 = 2.5e-3.
    qc->absFeasError = 1e-3;
    qc->feasScale = 4.0;
    qc->absOptError = 2e-2;
    qc->optimalityScale = 8.0;
    // Slot 0 holds the totals of a continuous solve. With isMip set, the same queries read
    // cpuTotal[2] and wallTotal[23]. The values are exact in float, so the comparison as double
    // has no rounding.
    qc->timers->cpuTotal[0] = 1.5f;
    qc->timers->cpuTotal[2] = 2.5f;
    qc->timers->wallTotal[0] = 3.5f;
    qc->timers->wallTotal[23] = 4.5f;
    qc->prob.objValue = -7.25;
    qc->returnCode = -401;

    // The queries share one signature, so a table of function pointers can run the same value and
    // null-handle checks on each.
    struct IntCase {
        int (*call)(QX_context*, int*);
        int expected;
    };
    const IntCase ints[] = {{QX_get_number_FC_evals, 11}, {QX_get_number_GA_evals, 12},
                            {QX_get_number_H_evals, 13},  {QX_get_number_HV_evals, 14},
                            {QX_get_number_iters, 15},    {QX_get_number_cg_iters, 16}};
    for (const IntCase& c : ints) {
        int v = -1;
        EXPECT_EQ(c.call(qc, &v), 0);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(c.call(nullptr, &v), QX_RC_BAD_QXPTR);
    }
    struct DoubleCase {
        int (*call)(QX_context*, double*);
        double expected;
    };
    const DoubleCase doubles[] = {{QX_get_abs_feas_error, 1e-3},      {QX_get_rel_feas_error, 2.5e-4},
                                  {QX_get_abs_opt_error, 2e-2},       {QX_get_rel_opt_error, 2.5e-3},
                                  {QX_get_solve_time_cpu, 1.5},       {QX_get_solve_time_real, 3.5},
                                  {QX_get_obj_value, -7.25}};
    for (const DoubleCase& c : doubles) {
        double v = -1.0;
        EXPECT_EQ(c.call(qc, &v), 0);
        EXPECT_DOUBLE_EQ(v, c.expected);
        // Reset after the successful call, whose result would otherwise hide whether the
        // null-handle call stored something.
        v = -1.0;
        EXPECT_EQ(c.call(nullptr, &v), QX_RC_BAD_QXPTR);
        EXPECT_EQ(v, -1.0) << "nothing stored for a bad handle";
    }
    // A mixed-integer solve is timed in its own slots.
    qc->isMip = 1;
    double v = 0.0;
    EXPECT_EQ(QX_get_solve_time_cpu(qc, &v), 0);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(QX_get_solve_time_real(qc, &v), 0);
    EXPECT_EQ(v, 4.5);

    int status = 0;
    double obj = 0.0;
    // The point and the multipliers may be left out by passing null. This call has to come before
    // the failing query below, because a failed query puts its own code in the place of the -401.
    EXPECT_EQ(QX_get_solution(qc, &status, &obj, nullptr, nullptr), 0);
    EXPECT_EQ(status, -401);
    EXPECT_EQ(obj, -7.25);
    int n = 0;
    EXPECT_EQ(QX_get_number_iters(qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter numIters passed to QX_get_number_iters() is NULL.\n");
    EXPECT_EQ(QX_get_number_vars(qc, &n), 0);
}

// Shows which queries still answer once a setter has failed. The objective value is refused with
// QX_RC_ILLEGAL_CALL, while the counts, errors and the solution are still delivered.
TEST(ApiResultStats, TheErrorStateBlocksOnlyTheObjectiveValueAmongThem) {
    ApiContext t;
    t.addVars(1);
    t.qc->numIters = 3;
    t.qc->prob.objValue = 2.0;
    // Index 5 is out of range with one variable. Unlike a failed query, a failed setter enters the
    // error state.
    EXPECT_EQ(QX_set_var_lobnd(t.qc, 5, 0.0), QX_RC_BAD_VAR_INDEX);
    ASSERT_EQ(t.qc->errorState, 1);
    // Removes the setter's message, so that the empty take() at the end shows the refusal of
    // QX_get_obj_value to be silent.
    t.out.clear();
    double d = 0.0;
    int i = 0;
    EXPECT_EQ(QX_get_obj_value(t.qc, &d), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QX_get_number_iters(t.qc, &i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(QX_get_obj_type(t.qc, &i), 0);
    EXPECT_EQ(QX_get_abs_feas_error(t.qc, &d), 0);
    EXPECT_EQ(QX_get_mip_number_nodes(t.qc, &i), 0);
    int status = 0;
    EXPECT_EQ(QX_get_solution(t.qc, &status, &d, nullptr, nullptr), 0);
    EXPECT_EQ(status, QX_RC_BAD_VAR_INDEX) << "the status of the failed setter";
    EXPECT_EQ(t.take(), "");
}

TEST(ApiResultStats, ReleaseTextStaysInsideTheBuffer) {
    char buf[32];
    // Filling the buffer with 'x' makes each byte the call leaves alone recognizable.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(QX_get_release(static_cast<int>(sizeof buf), buf), 0);
    EXPECT_STREQ(buf, "Quarix 13.2.0");
    std::memset(buf, 'x', sizeof buf);
    // Length 7 leaves room for the six characters of "Quarix" and the terminator in buf[6], so
    // buf[7] must still be 'x'.
    EXPECT_EQ(QX_get_release(7, buf), 0);
    EXPECT_STREQ(buf, "Quarix") << "cut to length - 1 and terminated";
    EXPECT_EQ(buf[7], 'x') << "nothing written past the buffer";
    // Length 1 has room for the terminator alone, which gives an empty string. It is the smallest
    // length accepted: 0 and negative lengths are refused below.
    EXPECT_EQ(QX_get_release(1, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(QX_get_release(0, buf), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(QX_get_release(-3, buf), QX_RC_BAD_PARAMINPUT);
}

// The return value itself tells whether presolve recorded an error: 1 with the four fields copied
// out, 0 for a record without one.
TEST(ApiResultStats, PresolveErrorReport) {
    ApiContext t;
    t.addVars(1);
    QxPresolveRecord rec{};
    rec.errorComponent = 3;
    rec.errorIndex = 4;
    rec.errorCode = QX_RC_INFEAS_CON_BOUNDS;
    rec.errorViolation = 1.25;
    t.qc->pre.record = &rec;
    int comp = 0, index = 0, code = 0;
    double viol = 0.0;
    EXPECT_EQ(QX_get_presolve_error(t.qc, &comp, &index, &code, &viol), 1);
    EXPECT_EQ(comp, 3);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(code, QX_RC_INFEAS_CON_BOUNDS);
    EXPECT_EQ(viol, 1.25);
    rec = QxPresolveRecord{};
    rec.errorIndex = -1;
    EXPECT_EQ(QX_get_presolve_error(t.qc, &comp, &index, &code, &viol), 0);
    EXPECT_EQ(QX_get_presolve_error(t.qc, &comp, nullptr, &code, &viol), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter index passed to QX_get_presolve_error() is NULL.\n");
    // rec is a local declared after t and is destroyed before it, so the pointer is cleared to
    // keep the context from holding a dangling one when it is released.
    t.qc->pre.record = nullptr;
    EXPECT_EQ(QX_get_presolve_error(nullptr, &comp, &index, &code, &viol), QX_RC_BAD_QXPTR);
}

// The statistics are plain fields of the context, set here directly. The incumbent queries also
// depend on mipIncumbentFound, which stays 0 for the first half of the test.
TEST(ApiResultStats, MixedIntegerStatistics) {
    ApiContext t;
    t.addVars(2);
    QxMinlpFields& m = t.qc->mip;
    m.mipNumNodes = 42;
    m.mipNumSolves = 57;
    m.mipAbsGap = 0.5;
    m.mipRelGap = 1e-3;
    // An extreme value, to check that the bound is handed out unchanged.
    m.mipRelaxBound = -DBL_MAX;
    m.mipLastNodeObj = 6.5;
    m.mipIncumbentObj = 3.0;
    int i = 0;
    double d = 0.0;
    EXPECT_EQ(QX_get_mip_number_nodes(t.qc, &i), 0);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(QX_get_mip_number_solves(t.qc, &i), 0);
    EXPECT_EQ(i, 57);
    EXPECT_EQ(QX_get_mip_abs_gap(t.qc, &d), 0);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(QX_get_mip_rel_gap(t.qc, &d), 0);
    EXPECT_EQ(d, 1e-3);
    EXPECT_EQ(QX_get_mip_relaxation_bnd(t.qc, &d), 0);
    EXPECT_EQ(d, -DBL_MAX);
    EXPECT_EQ(QX_get_mip_lastnode_obj(t.qc, &d), 0);
    EXPECT_EQ(d, 6.5);
    EXPECT_EQ(QX_get_mip_incumbent_obj(t.qc, &d), 1);
    EXPECT_EQ(d, 3.0) << "written also without an incumbent";

    // One entry for each of the 2 variables. The flag set below turns the return value of the
    // incumbent queries from 1 to 0.
    quarix::allocDoubleArray(t.qc, &m.mipIncumbentX, 2);
    m.mipIncumbentX[0] = 1.0;
    m.mipIncumbentX[1] = 2.0;
    m.mipIncumbentFound = 1;
    // The third entry is for the variable added later. Starting from -9, the 0.0 expected there
    // can come just from a write by the query.
    double x[3] = {0, 0, -9};
    EXPECT_EQ(QX_get_mip_incumbent_obj(t.qc, &d), 0);
    EXPECT_EQ(QX_get_mip_incumbent_x(t.qc, x), 0);
    EXPECT_EQ(x[1], 2.0);
    EXPECT_EQ(QX_get_mip_incumbent_x(t.qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QX_get_mip_incumbent_x(nullptr, x), QX_RC_BAD_QXPTR);
    EXPECT_EQ(t.take(), "") << "the null output is refused without a message";

    // Variables added after the solve: the incumbent covers them too.
    ASSERT_EQ(QX_add_vars(t.qc, 1, nullptr), 0);
    EXPECT_EQ(QX_get_mip_incumbent_x(t.qc, x), 0);
    EXPECT_EQ(x[2], 0.0);

    // These two forms return the value itself, so for a null handle the error code takes its
    // place, as the double -516.0 for the gap.
    EXPECT_EQ(QXL_get_mip_num_nodes(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_mip_abs_gap(nullptr), -516.0);
    EXPECT_EQ(QX_get_mip_rel_gap(nullptr, &d), QX_RC_BAD_QXPTR);
}

}  // namespace
