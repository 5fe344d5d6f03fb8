// Small models with an L2-norm constraint or a cone-shaped quadratic row,
// shared by the cone solve tests and the repeated-solve tests.
#pragma once

#include <gtest/gtest.h>

#include "quarix.h"

namespace normmodels {

// min c'x s.t. |x| <= 2 with c = (1, -2, 2): optimum -2 |c| = -6.
inline void buildBall(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 2.0), 0);
    const int rows[] = {0, 1, 2}, vars[] = {0, 1, 2};
    const double coefs[] = {1.0, 1.0, 1.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 3, 3, rows, vars, coefs, nullptr), 0);
    const double c[] = {1.0, -2.0, 2.0};
    for (int j = 0; j < 3; ++j) ASSERT_EQ(QX_add_obj_linear_term(qc, j, c[j]), 0);
}

// min 2 t1 + t2  s.t.  x^2 + y^2 <= 2 t1 t2, x + y >= 2, t1, t2 >= 0:
// x = y = 1 makes x^2 + y^2 = 2 least, so t1 t2 >= 1 and 2 t1 + 1/t1 is
// least at t1 = 1/sqrt(2): the optimum is 2 sqrt(2) with t2 = sqrt(2).
inline void buildRotated(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 4, nullptr), 0);  // x, y, t1, t2
    ASSERT_EQ(QX_set_var_lobnd(qc, 2, 0.0), 0);
    ASSERT_EQ(QX_set_var_lobnd(qc, 3, 0.0), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 0.0), 0);
    const int v1[] = {0, 1, 2}, v2[] = {0, 1, 3};
    const double q[] = {1.0, 1.0, -2.0};
    ASSERT_EQ(QX_add_con_quadratic_struct_one(qc, 3, 0, v1, v2, q), 0);
    ASSERT_EQ(QX_set_con_lobnd(qc, 1, 2.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 2, 2.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 3, 1.0), 0);
}

}  // namespace normmodels
