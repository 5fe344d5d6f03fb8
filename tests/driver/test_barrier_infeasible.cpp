// Infeasible models reach an infeasibility code quickly from every start:
// the verdict must not hang on the last bits of the start point (or of a
// BLAS kernel), with and without the caller's convexity declaration.
#include <gtest/gtest.h>

#include <string>

#include "barrier_solve_lists.h"
#include "quarix.h"

namespace {

using barrierlists::Solve;

int boxAndStart(QX_context* qc, const double* lo, const double* up, const double* x0) {
    int rc = 0;
    if ((rc = QX_add_vars(qc, 2, nullptr)) != 0) return rc;
    if ((rc = QX_set_var_lobnds_all(qc, lo)) != 0) return rc;
    if ((rc = QX_set_var_upbnds_all(qc, up)) != 0) return rc;
    return QX_set_var_primal_init_values_all(qc, x0);
}

// min x0 s.t. x0 + x1 >= 3, 0 <= x <= 1: a linear program.
int buildLinear(QX_context* qc, const double* x0) {
    const double lo[2] = {0.0, 0.0}, up[2] = {1.0, 1.0};
    int rc = 0;
    if ((rc = boxAndStart(qc, lo, up, x0)) != 0) return rc;
    if ((rc = QX_add_obj_linear_term(qc, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_cons(qc, 1, nullptr)) != 0) return rc;
    if ((rc = QX_add_con_linear_term(qc, 0, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_con_linear_term(qc, 0, 1, 1.0)) != 0) return rc;
    return QX_set_con_lobnd(qc, 0, 3.0);
}

// min (x0 - 1)^2 + x1^2 s.t. x0^2 + x1^2 <= 1, x0 + x1 >= 2 (the disc
// reaches sqrt 2 at most): a convex quadratic model.
int buildDiscAndLine(QX_context* qc, const double* x0) {
    const double lo[2] = {-10.0, -10.0}, up[2] = {10.0, 10.0};
    int rc = 0;
    if ((rc = boxAndStart(qc, lo, up, x0)) != 0) return rc;
    if ((rc = QX_add_obj_quadratic_term(qc, 0, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_obj_quadratic_term(qc, 1, 1, 1.0)) != 0) return rc;
    if ((rc = QX_add_obj_linear_term(qc, 0, -2.0)) != 0) return rc;
    if ((rc = QX_add_cons(qc, 2, nullptr)) != 0) return rc;
    if ((rc = QX_add_con_quadratic_term(qc, 0, 0, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_con_quadratic_term(qc, 0, 1, 1, 1.0)) != 0) return rc;
    if ((rc = QX_set_con_upbnd(qc, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_con_linear_term(qc, 1, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_con_linear_term(qc, 1, 1, 1.0)) != 0) return rc;
    return QX_set_con_lobnd(qc, 1, 2.0);
}

// min x0 s.t. x0^2 + x1^2 = -1 (quadratic equality no point meets).
int buildNegativeSphere(QX_context* qc, const double* x0) {
    const double lo[2] = {-5.0, -5.0}, up[2] = {5.0, 5.0};
    int rc = 0;
    if ((rc = boxAndStart(qc, lo, up, x0)) != 0) return rc;
    if ((rc = QX_add_obj_linear_term(qc, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_cons(qc, 1, nullptr)) != 0) return rc;
    if ((rc = QX_add_con_quadratic_term(qc, 0, 0, 0, 1.0)) != 0) return rc;
    if ((rc = QX_add_con_quadratic_term(qc, 0, 1, 1, 1.0)) != 0) return rc;
    if ((rc = QX_set_con_lobnd(qc, 0, -1.0)) != 0) return rc;
    return QX_set_con_upbnd(qc, 0, -1.0);
}

struct InfeasibleModel {
    const char* name;
    int (*build)(QX_context*, const double*);
    double start[2];
};

// Every start of the grid, every convexity declaration, restarts allowed:
// an infeasibility code (-200..-205) well inside the budget. The ring's
// declared-convex case once ran its full iteration limit from (0.5, 0.3)
// on one CPU's kernels and from (0.5 + 1e-12, 0.3) on the others.
TEST(BarrierInfeasible, EveryStartOfTheGridEndsInfeasibleWithinTheBudget) {
    const InfeasibleModel models[] = {{"ring", barrierlists::buildRing, {0.5, 0.3}},
                                      {"linear", buildLinear, {0.5, 0.5}},
                                      {"disc and line", buildDiscAndLine, {0.2, 0.1}},
                                      {"negative sphere", buildNegativeSphere, {1.0, 2.0}}};
    const double perturbations[] = {0.0, 1e-12, 1e-9, 1e-6, 1e-3};
    constexpr int kBudget = 600;  // three runs of the restart budget
    for (const InfeasibleModel& m : models) {
        for (const double p : perturbations) {
            for (const int convex : {0, 1}) {
                Solve s;
                const double x0[2] = {m.start[0] + p, m.start[1]};
                ASSERT_EQ(m.build(s.qc, x0), 0) << m.name;
                s.set("bar_switchrule", 0);
                s.set("restarts", 2);
                s.set("convex", convex);
                s.set("maxit", 2 * kBudget);
                const int rc = QX_solve(s.qc);
                const std::string what = std::string(m.name) + ", perturbation " + std::to_string(p) +
                                         ", convex " + std::to_string(convex);
                EXPECT_LE(rc, QX_RC_INFEASIBLE) << what;
                EXPECT_GE(rc, QX_RC_INFEAS_VAR_BOUNDS) << what;
                EXPECT_LE(s.iterations(), kBudget) << what;
            }
        }
    }
}

}  // namespace
