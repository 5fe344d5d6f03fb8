// The legacy result queries and the per-item status flags.
#include "test_legacy_support.h"

using namespace quarix;
using namespace legacy_test;

namespace {

// Ties a query to the context member it reads, so one loop can write the member and compare the
// result. name is the text expected in the message for a null context.
struct Counter {
    const char* name;
    int (*query)(QX_context*);
    int32_t QX_context::*field;
};

// QXL_get_number_iters and QXL_get_number_major_iters share numIters; the other rows have a member
// each.
const Counter kCounters[] = {
    {"QXL_get_number_FC_evals", QXL_get_number_FC_evals, &QX_context::numFCevals},
    {"QXL_get_number_GA_evals", QXL_get_number_GA_evals, &QX_context::numGAevals},
    {"QXL_get_number_H_evals", QXL_get_number_H_evals, &QX_context::numHevals},
    {"QXL_get_number_HV_evals", QXL_get_number_HV_evals, &QX_context::numHVevals},
    {"QXL_get_number_iters", QXL_get_number_iters, &QX_context::numIters},
    {"QXL_get_number_major_iters", QXL_get_number_major_iters, &QX_context::numIters},
    {"QXL_get_number_minor_iters", QXL_get_number_minor_iters, &QX_context::numMinorIters},
    {"QXL_get_number_cg_iters", QXL_get_number_cg_iters, &QX_context::numCGiters},
};

TEST_F(LegacyTest, CountersReadTheLastSolve) {
    int value = 11;
    // numIters is written twice, first 15 and then 16. The results are therefore compared with the
    // member after all the writes, not with the value given to each row.
    for (const Counter& c : kCounters) qc->*c.field = value++;
    for (const Counter& c : kCounters) {
        EXPECT_EQ(c.query(qc), qc->*c.field) << c.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.query(nullptr), QX_RC_BAD_QXPTR) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  fmt("Fatal: %s() passed NULL for quarix context pointer.\n", c.name));
    }
    EXPECT_EQ(QXL_get_number_major_iters(qc), QXL_get_number_iters(qc));
}

TEST_F(LegacyTest, ErrorMeasuresAndTheirScales) {
    // A relative error is the absolute one divided by its scale: 3.0 / 4.0 = 0.75 and 1.5 / 0.5 =
    // 3.0.
    qc->absFeasError = 3.0;
    qc->feasScale = 4.0;
    qc->absOptError = 1.5;
    qc->optimalityScale = 0.5;
    EXPECT_EQ(QXL_get_abs_feas_error(qc), 3.0);
    EXPECT_EQ(QXL_get_rel_feas_error(qc), 0.75);
    EXPECT_EQ(QXL_get_abs_opt_error(qc), 1.5);
    EXPECT_EQ(QXL_get_rel_opt_error(qc), 3.0);
    testing::internal::CaptureStderr();
    // These queries return a double and have no separate status, so the error code comes back in
    // place of the measure and a caller has to test for it.
    EXPECT_EQ(QXL_get_abs_feas_error(nullptr), -516.0);
    EXPECT_EQ(QXL_get_rel_feas_error(nullptr), -516.0);
    EXPECT_EQ(QXL_get_abs_opt_error(nullptr), -516.0);
    EXPECT_EQ(QXL_get_rel_opt_error(nullptr), -516.0);
    testing::internal::GetCapturedStderr();
}

TEST_F(LegacyTest, SolutionCopiesWhatExists) {
    LegacyProblem p;
    ASSERT_EQ(p.load(qc), 0);
    // Results are written by hand because no solve is run. The negative code must come out in
    // status, while the query itself still returns 0.
    qc->returnCode = -400;
    qc->prob.objValue = 2.5;
    int status = 0;
    double obj = 0.0;
    double x[3] = {};
    double lambda[5] = {};
    EXPECT_EQ(QXL_get_solution(qc, &status, &obj, x, lambda), 0);
    EXPECT_EQ(status, -400);
    EXPECT_EQ(obj, 2.5);
    EXPECT_EQ(std::vector<double>(x, x + 3), p.x0);
    EXPECT_EQ(std::vector<double>(lambda, lambda + 5), p.lambda0);

    qc->returnCode = 0;
    // A null array is skipped, not refused, unlike in the value queries below.
    EXPECT_EQ(QXL_get_solution(qc, &status, &obj, nullptr, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(obj, 2.5);
}

TEST_F(LegacyTest, SolutionBeforeALoadTouchesNoArray) {
    int status = 1;
    double obj = 1.0;
    // Nothing is loaded, so there is no length to copy. The same one-item array serves for both x
    // and lambda, and 7.0 shows that neither was written.
    double x[1] = {7.0};
    EXPECT_EQ(QXL_get_solution(qc, &status, &obj, x, x), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(x[0], 7.0);
}

TEST_F(LegacyTest, ValueQueriesRefuseNullArrays) {
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    QxProblemData& d = qc->prob;
    // Each array gets its mark at a different index, so a query that copied the wrong array would
    // be noticed.
    d.c[1] = 4.0;
    d.objGradValues[2] = -1.0;
    d.jacValues[3] = 9.0;
    EXPECT_EQ(QXL_get_constraint_values(qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QXL_get_objgrad_values(qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QXL_get_jacobian_values(qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QXL_lsq_get_jacobian_values(qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QXL_get_hessian_values(qc, nullptr), QX_RC_NULL_POINTER);
    // Four items hold the longest copy made here, the Jacobian entries; the gradient needs three
    // and the constraints two.
    double buf[4] = {};
    EXPECT_EQ(QXL_get_constraint_values(qc, buf), 0);
    EXPECT_EQ(buf[1], 4.0);
    EXPECT_EQ(QXL_get_objgrad_values(qc, buf), 0);
    EXPECT_EQ(buf[2], -1.0);
    EXPECT_EQ(QXL_get_jacobian_values(qc, buf), 0);
    EXPECT_EQ(buf[3], 9.0);
    buf[0] = 5.0;
    EXPECT_EQ(QXL_lsq_get_jacobian_values(qc, buf), 0);  // no residuals: nothing copied
    EXPECT_EQ(buf[0], 5.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_get_constraint_values(nullptr, buf), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_hessian_values(nullptr, buf), QX_RC_BAD_QXPTR);
    testing::internal::GetCapturedStderr();
}

TEST_F(LegacyTest, LeastSquaresJacobianValues) {
    const int vars[2] = {0, 1};
    const int rsds[2] = {0, 0};
    ASSERT_EQ(QXL_lsq_init_problem(qc, 2, nullptr, nullptr, 1, nullptr, 2, vars, rsds, nullptr,
                                   nullptr),
              0);
    double buf[2] = {};
    EXPECT_EQ(QXL_lsq_get_jacobian_values(qc, buf), 0);
    // The load filled the values with 1.0, and the query returns them before any evaluation has
    // taken place.
    EXPECT_EQ(buf[0], 1.0);
    EXPECT_EQ(buf[1], 1.0);
}

// A result of 0 means the query went through, 1 that no Hessian can be given for this setting.
// first tells the source: 8.0 is the loaded Hessian, 6.0 the solver's, and -1.0 an array left
// untouched.
struct HessianQuery {
    int inUse;
    int presolve;
    int handles;
    int result;
    double first;  // first value in the caller's array afterwards
};

void PrintTo(const HessianQuery& h, std::ostream* os) {
    *os << "in use " << h.inUse << ", presolve " << h.presolve << ", handles " << h.handles;
}

class HessianValues : public LegacyTest, public testing::WithParamInterface<HessianQuery> {};

TEST_P(HessianValues, ResultAndCopyByHessianOption) {
    const HessianQuery& h = GetParam();
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    qc->prob.hessValues[0] = 8.0;  // the loaded (user-space) Hessian
    // The solver's Hessian is lent from this stack frame, with six values for the full upper
    // triangle of three variables.
    double solverHess[6] = {6.0, 0, 0, 0, 0, 0};
    qc->pre.solverHessValues = solverHess;
    qc->pre.solverHessNnz = 6;
    // Overwritten after the load, which ran with the default option, so each row meets the same
    // stored arrays.
    qc->inUse.hessopt = h.inUse;
    qc->opt.presolve = h.presolve;
    qc->pre.rsdJacHandlesMade = h.handles;
    double buf[6] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    EXPECT_EQ(QXL_get_hessian_values(qc, buf), h.result);
    EXPECT_EQ(buf[0], h.first);
    // The array ends with this function, so the context must not keep a pointer to it when it is
    // freed later.
    qc->pre.solverHessValues = nullptr;
}

// Option 1 gives the loaded values even with presolve on. Options 4, 5 and 6 give none, and 7
// gives none once the handles are made. Options 2 and 3 read the solver's Hessian, and the row
// with presolve on is turned down.
INSTANTIATE_TEST_SUITE_P(Table, HessianValues,
                         testing::Values(HessianQuery{1, 1, 0, 0, 8.0}, HessianQuery{4, 0, 0, 1, -1.0},
                                         HessianQuery{5, 0, 0, 1, -1.0}, HessianQuery{6, 0, 0, 1, -1.0},
                                         HessianQuery{7, 0, 1, 1, -1.0}, HessianQuery{7, 0, 0, 0, 8.0},
                                         HessianQuery{2, 1, 0, 1, -1.0}, HessianQuery{3, 0, 0, 0, 6.0}),
                         [](const testing::TestParamInfo<HessianQuery>& i) {
                             // The three fields together make each name unique, as in
                             // InUse7Presolve0Handles1.
                             return "InUse" + std::to_string(i.param.inUse) + "Presolve" +
                                    std::to_string(i.param.presolve) + "Handles" +
                                    std::to_string(i.param.handles);
                         });

TEST_F(LegacyTest, HessianQueryWithoutValuesCopiesNothing) {
    qc->opt.hessopt = 6;
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    double buf[1] = {-2.0};
    EXPECT_EQ(QXL_get_hessian_values(qc, buf), 1);
    EXPECT_EQ(buf[0], -2.0);
    // The option now claims an exact Hessian, but the load under hessopt 6 left the array null.
    // The query returns 0 and copies nothing, so 0 alone does not prove that the buffer was
    // filled.
    qc->inUse.hessopt = 1;  // no value array was ever made
    EXPECT_EQ(QXL_get_hessian_values(qc, buf), 0);
    EXPECT_EQ(buf[0], -2.0);
}

TEST_F(LegacyTest, StatusFlagsRoundTripWithinRange) {
    // With no problem loaded both counts are 0, so even index 0 is out of range.
    EXPECT_EQ(QXL_getConStatus(qc, 0), QX_RC_BAD_CON_INDEX);  // nothing loaded
    EXPECT_EQ(QXL_setVarStatus(qc, 0, 1), QX_RC_BAD_VAR_INDEX);
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    EXPECT_EQ(QXL_setConStatus(qc, 1, 3), 0);
    // A status may be negative, and the getter returns it through the same int as its error codes.
    EXPECT_EQ(QXL_setVarStatus(qc, 2, -1), 0);
    EXPECT_EQ(QXL_getConStatus(qc, 1), 3);
    EXPECT_EQ(QXL_getConStatus(qc, 0), 0);
    EXPECT_EQ(QXL_getVarStatus(qc, 2), -1);
    // Valid indices run from 0 to the count less one: 2 is refused for two constraints, and 3 for
    // three variables.
    EXPECT_EQ(QXL_getConStatus(qc, 2), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(QXL_getVarStatus(qc, -1), QX_RC_BAD_VAR_INDEX);
    EXPECT_EQ(QXL_setConStatus(qc, -1, 1), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(QXL_setVarStatus(qc, 3, 1), QX_RC_BAD_VAR_INDEX);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_getVarStatus(nullptr, 0), QX_RC_BAD_QXPTR);
    testing::internal::GetCapturedStderr();
}

}  // namespace
