// User Hessian-vector products (hessopt 5) through the public interface:
// HS071 with its Hessian callback declared with an empty pattern or a full
// one, with and without quadratic structure, under each algorithm choice
// (the direct one moves to CG). The solve asks for products alone and
// reaches the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier_solve_lists.h"
#include "quarix.h"

namespace {

using barrierlists::Solve;

// Hock-Schittkowski 71, every term in one callback record:
// min x0 x3 (x0 + x1 + x2) + x2 s.t. x0 x1 x2 x3 >= 25, sum x^2 = 40,
// 1 <= x <= 5; optimum 17.0140173.
constexpr double kHs071Star = 17.0140173;

struct Requests {
    int hessians = 0;   // full Hessians asked for (EVALH, EVALH_NO_F)
    int products = 0;   // products asked for (EVALHV, EVALHV_NO_F)
    bool sumOfSquares = true;  // the record covers c1 (else c1 is structure)
};

int hs071Values(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const double* x = req->x;
    *res->obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    res->c[0] = x[0] * x[1] * x[2] * x[3];
    if (static_cast<Requests*>(user)->sumOfSquares)
        res->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return 0;
}

int hs071Gradients(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const double* x = req->x;
    const double sum = x[0] + x[1] + x[2];
    res->objGrad[0] = x[3] * (sum + x[0]);
    res->objGrad[1] = x[0] * x[3];
    res->objGrad[2] = x[0] * x[3] + 1.0;
    res->objGrad[3] = x[0] * sum;
    res->jac[0] = x[1] * x[2] * x[3];
    res->jac[1] = x[0] * x[2] * x[3];
    res->jac[2] = x[0] * x[1] * x[3];
    res->jac[3] = x[0] * x[1] * x[2];
    if (static_cast<Requests*>(user)->sumOfSquares)
        for (int j = 0; j < 4; ++j) res->jac[4 + j] = 2.0 * x[j];
    return 0;
}

// H = sigma grad^2 f + lambda0 grad^2 c0 + lambda1 grad^2 c1: its upper
// triangle for a matrix request, H v for a product; each request is counted.
int hs071Products(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    Requests& seen = *static_cast<Requests*>(user);
    const bool product = req->type == EVALHV || req->type == EVALHV_NO_F;
    ++(product ? seen.products : seen.hessians);
    const double* x = req->x;
    const double s = *req->sigma;
    const double l0 = req->lambda[0], l1 = seen.sumOfSquares ? req->lambda[1] : 0.0;
    double h[4][4] = {};
    h[0][0] = s * 2.0 * x[3];
    h[0][1] = s * x[3] + l0 * x[2] * x[3];
    h[0][2] = s * x[3] + l0 * x[1] * x[3];
    h[0][3] = s * (2.0 * x[0] + x[1] + x[2]) + l0 * x[1] * x[2];
    h[1][2] = l0 * x[0] * x[3];
    h[1][3] = s * x[0] + l0 * x[0] * x[2];
    h[2][3] = s * x[0] + l0 * x[0] * x[1];
    for (int i = 0; i < 4; ++i) {
        h[i][i] += 2.0 * l1;
        for (int j = 0; j < i; ++j) h[i][j] = h[j][i];
    }
    if (!product) {
        // The upper triangle row by row, as the pattern lists it.
        int k = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i; j < 4; ++j) res->hess[k++] = h[i][j];
        return 0;
    }
    const double* v = req->vec;
    for (int i = 0; i < 4; ++i) {
        res->hessVec[i] = 0.0;
        for (int j = 0; j < 4; ++j) res->hessVec[i] += h[i][j] * v[j];
    }
    return 0;
}

void buildHs071WithProducts(Solve& s, Requests* seen, bool withPattern) {
    ASSERT_EQ(QX_add_vars(s.qc, 4, nullptr), 0);
    const double lo[4] = {1.0, 1.0, 1.0, 1.0}, up[4] = {5.0, 5.0, 5.0, 5.0}, x0[4] = {1.0, 5.0, 5.0, 1.0};
    ASSERT_EQ(QX_set_var_lobnds_all(s.qc, lo), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(s.qc, up), 0);
    ASSERT_EQ(QX_set_var_primal_init_values_all(s.qc, x0), 0);
    ASSERT_EQ(QX_add_cons(s.qc, 2, nullptr), 0);
    const int cons[2] = {0, 1};
    const double clo[2] = {25.0, 40.0}, sumUp = 40.0;
    ASSERT_EQ(QX_set_con_lobnds(s.qc, 2, cons, clo), 0);
    ASSERT_EQ(QX_set_con_upbnds(s.qc, 1, cons + 1, &sumUp), 0);
    QX_callback* cb = nullptr;
    const int nC = seen->sumOfSquares ? 2 : 1;
    ASSERT_EQ(QX_add_eval_callback(s.qc, 1, nC, cons, hs071Values, &cb), 0);
    const int vars[4] = {0, 1, 2, 3};
    const int jacCons[8] = {0, 0, 0, 0, 1, 1, 1, 1}, jacVars[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    ASSERT_EQ(QX_set_cb_grad(s.qc, cb, 4, vars, 4 * nC, jacCons, jacVars, hs071Gradients), 0);
    if (!seen->sumOfSquares) {
        const double ones[4] = {1.0, 1.0, 1.0, 1.0};
        ASSERT_EQ(QX_add_con_quadratic_struct_one(s.qc, 4, 1, vars, vars, ones), 0);
    }
    if (withPattern) {
        int first[10], second[10], k = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i; j < 4; ++j, ++k) {
                first[k] = i;
                second[k] = j;
            }
        ASSERT_EQ(QX_set_cb_hess(s.qc, cb, 10, first, second, hs071Products), 0);
    } else {
        ASSERT_EQ(QX_set_cb_hess(s.qc, cb, 0, nullptr, nullptr, hs071Products), 0);
    }
    ASSERT_EQ(QX_set_cb_user_params(s.qc, cb, seen), 0);
}

TEST(BarrierSolveUserProducts, Hs071AsksForProductsOnlyAndReachesItsOptimum) {
    for (const int algorithm : {0, 1, 2}) {
        for (const bool withPattern : {false, true}) {
            for (const bool sumOfSquares : {true, false}) {
                const std::string name = "algorithm " + std::to_string(algorithm) + (withPattern ? " pattern" : "") +
                                         (sumOfSquares ? "" : " structure");
                Requests seen;
                seen.sumOfSquares = sumOfSquares;
                Solve s(algorithm);
                buildHs071WithProducts(s, &seen, withPattern);
                if (HasFatalFailure()) return;
                s.set("hessopt", 5);
                s.set("outlev", 1);
                EXPECT_EQ(QX_solve(s.qc), 0) << name << s.out;
                EXPECT_NEAR(s.objective(), kHs071Star, 1e-6 * kHs071Star) << name;
                EXPECT_EQ(seen.hessians, 0) << name;
                EXPECT_GT(seen.products, 0) << name;
            }
        }
    }
}

}  // namespace
