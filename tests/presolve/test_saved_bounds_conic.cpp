// The bounds the presolve saves before its rules, on a model with an L2-norm
// row: the row's single linear term narrows them by its sign, in a real solve.
#include <gtest/gtest.h>

#include <string>

#include "context/context.h"
#include "quarix.h"

namespace {

int collect(const char* text, void* user) {
    static_cast<std::string*>(user)->append(text);
    return 0;
}

// min t s.t. ||(x0 - 1, x1 - 2)|| - t <= 0 with t free: optimum 0 at
// x = (1, 2). The norm bounds t from below, so the saved lower bound of t
// is 0; the variables of the norm keep theirs.
TEST(SavedBoundsConic, TheHeadOfAConicRowGetsItsSign) {
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    std::string out;
    ASSERT_EQ(QX_set_puts_callback(qc, collect, &out), 0);
    ASSERT_EQ(QX_set_int_param_by_name(qc, "outlev", 0), 0);
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);  // x0, x1, t
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 0.0), 0);
    const int coords[] = {0, 1}, vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0}, constants[] = {-1.0, -2.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 2, 2, coords, vars, coefs, constants), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 2, -1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 2, 1.0), 0);
    EXPECT_EQ(QX_solve(qc), 0) << out;
    double f = 1.0;
    EXPECT_EQ(QX_get_obj_value(qc, &f), 0);
    EXPECT_NEAR(f, 0.0, 1e-6);
    ASSERT_NE(qc->pre.tightXLoBnds, nullptr);
    EXPECT_EQ(qc->pre.tightXLoBnds[2], 0.0);
    EXPECT_LE(qc->pre.tightXLoBnds[0], -1e19);
    EXPECT_GE(qc->pre.tightXUpBnds[1], 1e19);
    QX_free(&qc);
}

}  // namespace
