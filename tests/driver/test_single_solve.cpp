// The single solve: refused output pointers, the evaluation at the start
// point with its perturbed retries, the start point moved into its bounds,
// and the option changes announced before the algorithm runs.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "context/test_seams.h"
#include "driver/driver_internal.h"
#include "driver/driver_test_util.h"

using qxtest::AlgorithmScript;
using qxtest::CallbackModel;
using qxtest::QuadraticModel;
using qxtest::ScriptedRun;

namespace {

// A null x, lambda or obj is refused with -517 and the error state.
TEST(SingleSolve, NullOutputPointersAreRefused) {
    const char* names[] = {"x", "lambda", "obj"};
    for (int which = 0; which < 3; ++which) {
        QuadraticModel t;
        AlgorithmScript s;
        t.script(&s);
        ASSERT_EQ(QX_solve(t.qc), 0);
        ASSERT_EQ(QXL_restart(t.qc, t.qc->prob.x, nullptr), 0);
        t.out.clear();
        std::vector<double> x(2, 0.0), lambda(3, 0.0);
        double obj = 0.0;
        const int rc = QXL_solve(t.qc, which == 0 ? nullptr : x.data(), which == 1 ? nullptr : lambda.data(), 0,
                                 which == 2 ? nullptr : &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, QX_RC_NULL_POINTER) << names[which];
        EXPECT_NE(t.out.find(std::string("ERROR: QXL_solve given a null pointer for '") + names[which] + "'.\n"),
                  std::string::npos)
            << t.out;
        EXPECT_EQ(s.calls, 1) << "no algorithm run";
        EXPECT_EQ(t.qc->errorState, 1);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_ILLEGAL_CALL);
    }
}

// An evaluation error at the start point is retried at perturbed points
// inside the bounds; the warnings come once, and the solve goes on from the
// first point that evaluates.
TEST(SingleSolve, EvaluationErrorIsRetriedAtPerturbedPoints) {
    CallbackModel t;
    AlgorithmScript s;
    std::vector<double> seen;
    s.runs = {ScriptedRun{0, 0, 0, [&](QX_context* qc) { seen.assign(qc->prob.x, qc->prob.x + 2); }}};
    t.script(&s);
    t.set("presolve", 0);
    // The entry's evaluation, the single solve's, then two perturbed points.
    t.behaviour.failValues = 4;
    EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
    const std::string warn = "WARNING: Could not evaluate objective or constraints at the initial point.\n"
                             "         Trying perturbed initial points.\n";
    const size_t first = t.out.find(warn);
    ASSERT_NE(first, std::string::npos) << t.out;
    EXPECT_EQ(t.out.find(warn, first + 1), std::string::npos) << "printed once";
    EXPECT_EQ(t.behaviour.valueCalls, 5);
    ASSERT_EQ(s.calls, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen, (std::vector<double>{3.0, 3.0}));
    for (double v : seen) {
        EXPECT_GT(v, 0.0);
        EXPECT_LT(v, 5.0) << "perturbed points stay strictly inside";
    }
}

// A model that cannot be evaluated anywhere ends with -502 and the report of
// what is undefined; the objective of a minimisation is DBL_MAX.
TEST(SingleSolve, PersistentEvaluationErrorEndsWith502) {
    CallbackModel t;
    AlgorithmScript s;
    t.script(&s);
    t.set("presolve", 0);
    t.behaviour.nanObjective = true;
    EXPECT_EQ(QX_solve(t.qc), QX_RC_EVAL_ERR);
    EXPECT_NE(t.out.find("ERROR: Could not evaluate objective or constraints at the initial point.\n"
                         "       Objective function undefined at the initial point.\n"
                         "       Please try a different initial point.\n"),
              std::string::npos)
        << t.out;
    // The single solve's first evaluation and its ten retries.
    EXPECT_EQ(t.behaviour.valueCalls, 1 + 1 + 10);
    EXPECT_EQ(t.qc->prob.objValue, DBL_MAX);
    EXPECT_EQ(s.calls, 0);
    EXPECT_EQ(t.qc->errorState, 0) << "an evaluation error is no error state";
}

// Push-off rules of the barrier start point (honorbnds 1, bar_initshiftol 0,
// no scaling, no warm start).
TEST(SingleSolve, ShiftIntoBoundsPushOffs) {
    QuadraticModel t;
    t.qc->opt.bar_initshiftol = 0.0;  // has no name of its own
    const int32_t honour[] = {1, 1, 1, 0};
    const double lo[] = {0.0, 0.0, -1e30, 0.0};
    const double up[] = {1.0, 10.0, 4.0, 1.0};
    double x[] = {0.0, 0.0, 4.0, 0.0};
    EXPECT_EQ(quarix::shiftStartPointIntoBounds(t.qc, 4, x, lo, up, honour), 3);
    EXPECT_DOUBLE_EQ(x[0], 0.45);  // midpoint - 0.1 (upper - midpoint)
    EXPECT_DOUBLE_EQ(x[1], 0.99);  // lower + 0.99
    EXPECT_DOUBLE_EQ(x[2], 3.01);  // upper - 0.99
    EXPECT_EQ(x[3], 0.0) << "not eligible";
    // Fixed variables go to their value whatever their flag.
    const double flo[] = {2.0}, fup[] = {2.0};
    const int32_t none[] = {0};
    double fx[] = {1.0};
    EXPECT_EQ(quarix::shiftStartPointIntoBounds(t.qc, 1, fx, flo, fup, none), 1);
    EXPECT_EQ(fx[0], 2.0);
}

// honorbnds AUTO: a feasible start point is left alone (resolved 0); an
// infeasible one is moved (resolved 2), unless the move raises the
// infeasibility, which undoes it.
TEST(SingleSolve, AutoHonourBounds) {
    {
        QuadraticModel t;
        AlgorithmScript s;
        t.script(&s);
        ASSERT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(t.qc->inUse.honorbnds, 0);
        EXPECT_EQ(t.out.find("Quarix shifted"), std::string::npos);
    }
    {
        QuadraticModel t;  // x0 = 7 lies above its bound 5
        AlgorithmScript s;
        std::vector<double> seen;
        s.runs = {ScriptedRun{0, 0, 0, [&](QX_context* qc) { seen.assign(qc->prob.x, qc->prob.x + 2); }}};
        t.script(&s);
        ASSERT_EQ(QX_set_var_primal_init_value(t.qc, 0, 7.0), 0);
        ASSERT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(t.qc->inUse.honorbnds, 2);
        EXPECT_NE(t.out.find("Quarix shifted start point to satisfy presolved bounds (1 variable).\n"),
                  std::string::npos)
            << t.out;
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_DOUBLE_EQ(seen[0], 5.0 - 0.99);
        EXPECT_EQ(seen[1], 3.0);
    }
    {
        QuadraticModel t;  // moving x0 from 5.5 to 4.01 breaks x0 + x1 >= 8.4 by 1.39
        AlgorithmScript s;
        std::vector<double> seen;
        s.runs = {ScriptedRun{0, 0, 0, [&](QX_context* qc) { seen.assign(qc->prob.x, qc->prob.x + 2); }}};
        t.script(&s);
        ASSERT_EQ(QX_set_var_primal_init_value(t.qc, 0, 5.5), 0);
        ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, 8.4), 0);
        ASSERT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(t.out.find("Quarix shifted"), std::string::npos) << t.out;
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], 5.5) << "the move was undone";
    }
}

// Conic structure needs the direct algorithm: with the active-set algorithm
// the option is switched off with a warning and the active-set method runs.
TEST(SingleSolve, ConicOptionWithActiveSetAlgorithm) {
    QuadraticModel t;
    AlgorithmScript s;
    t.script(&s);
    t.set("algorithm", 3);
    t.set("bar_conic_enable", 1);
    QX_solve(t.qc);
    EXPECT_NE(t.out.find("WARNING: Option bar_conic_enable=1 not valid for algorithm=3.\n"
                         "         Switching to bar_conic_enable=0.\n"),
              std::string::npos)
        << t.out;
    EXPECT_EQ(t.qc->opt.bar_conic_enable, 0);
    EXPECT_NE(t.out.find("\nQuarix using the Active-Set Conjugate Gradient algorithm.\n"), std::string::npos);
    EXPECT_EQ(s.calls, 0);
    EXPECT_EQ(t.qc->as.loop.started, 1);
}

}  // namespace

// min x0 + 2 x1 + 4 x2  s.t.  x0 + x1 + x2 = 4,  x1 + 2 x2 >= 2, x0 free,
// x1, x2 in [0, 10], start 0: the presolve eliminates x0 with row 0, and the
// single solve gives it the row's value before the algorithm starts (the
// message names the count).
TEST(SingleSolve, EliminatedVariableIsReinitializedFromItsRow) {
    QX_context* qc = nullptr;
    std::string out;
    ASSERT_EQ(QX_new(&qc), 0);
    qxtest::captureOutput(qc, &out);
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    const double cost[] = {1.0, 2.0, 4.0};
    for (int j = 0; j < 3; ++j) {
        if (j > 0) {
            ASSERT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            ASSERT_EQ(QX_set_var_upbnd(qc, j, 10.0), 0);
        }
        ASSERT_EQ(QX_set_var_primal_init_value(qc, j, 0.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, j, cost[j]), 0);
        ASSERT_EQ(QX_add_con_linear_term(qc, 0, j, 1.0), 0);
    }
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 2, 2.0), 0);
    ASSERT_EQ(QX_set_con_eqbnd(qc, 0, 4.0), 0);
    ASSERT_EQ(QX_set_con_lobnd(qc, 1, 2.0), 0);
    // The algorithm itself is played by a hook that records the start point.
    static double seen[4];
    quarix::installTestSeams(qc).algorithmHook = [](QX_context* c, void*) -> int32_t {
        for (int j = 0; j < 3; ++j) seen[j] = c->prob.x[j];
        seen[3] = c->prob.objValue;
        return 0;
    };
    QX_solve(qc);
    EXPECT_NE(out.find("Quarix reinitializing 1 variable eliminated from the presolve.\n"), std::string::npos) << out;
    // The start point may have been moved into the bounds first; x0 keeps
    // row 0 satisfied and the objective matches the point.
    EXPECT_NEAR(seen[0], 4.0 - seen[1] - seen[2], 1e-12);
    EXPECT_NEAR(seen[3], seen[0] + 2.0 * seen[1] + 4.0 * seen[2], 1e-12);
    QX_free(&qc);
}
