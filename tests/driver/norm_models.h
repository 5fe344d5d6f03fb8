// Small models with an L2-norm constraint, shared by the cone solve tests
// and the repeated-solve tests.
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

}  // namespace normmodels
