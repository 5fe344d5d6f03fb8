/* HS071 through evaluation callbacks with an exact Hessian.
 *
 *   minimise   x1 x4 (x1 + x2 + x3) + x3
 *   subject to x1 x2 x3 x4 >= 25
 *              x1^2 + x2^2 + x3^2 + x4^2 = 40
 *              1 <= x1, x2, x3, x4 <= 5,   start (1, 5, 5, 1)
 *
 * The optimum is f = 17.0140173 at about (1, 4.743, 3.821, 1.379). The
 * program exits with 0 when the solve reaches it. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "quarix.h"

static int printMessage(const char* text, void* user) {
    (void)user;
    fputs(text, stdout);
    return 0;
}

/* Values: objective and both constraints. */
static int evalFC(QX_context* qc, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const double* x = req->x;
    (void)qc, (void)cb, (void)user;
    res->obj[0] = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    res->c[0] = x[0] * x[1] * x[2] * x[3];
    res->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return 0;
}

/* Objective gradient (all four variables) and the Jacobian, in the order of
 * the pattern given to QX_set_cb_grad: constraint 0, then constraint 1. */
static int evalGA(QX_context* qc, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const double* x = req->x;
    const double sum = x[0] + x[1] + x[2];
    (void)qc, (void)cb, (void)user;
    res->objGrad[0] = x[3] * (sum + x[0]);
    res->objGrad[1] = x[0] * x[3];
    res->objGrad[2] = x[0] * x[3] + 1.0;
    res->objGrad[3] = x[0] * sum;
    res->jac[0] = x[1] * x[2] * x[3];
    res->jac[1] = x[0] * x[2] * x[3];
    res->jac[2] = x[0] * x[1] * x[3];
    res->jac[3] = x[0] * x[1] * x[2];
    for (int j = 0; j < 4; ++j) res->jac[4 + j] = 2.0 * x[j];
    return 0;
}

/* Hessian of the Lagrangian sigma * f + lambda[0] c0 + lambda[1] c1: its
 * upper triangle in the order of the pattern given to QX_set_cb_hess for a
 * matrix request (EVALH, EVALH_NO_F), its product with req->vec for a
 * product request (EVALHV, EVALHV_NO_F: hessopt 5). */
static const int hessRows[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
static const int hessCols[10] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};

static int evalH(QX_context* qc, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const double* x = req->x;
    const double s = *req->sigma, l0 = req->lambda[0], l1 = req->lambda[1];
    double h[10];
    (void)qc, (void)cb, (void)user;
    h[0] = s * 2.0 * x[3] + 2.0 * l1;                            /* (0,0) */
    h[1] = s * x[3] + l0 * x[2] * x[3];                          /* (0,1) */
    h[2] = s * x[3] + l0 * x[1] * x[3];                          /* (0,2) */
    h[3] = s * (2.0 * x[0] + x[1] + x[2]) + l0 * x[1] * x[2];    /* (0,3) */
    h[4] = 2.0 * l1;                                             /* (1,1) */
    h[5] = l0 * x[0] * x[3];                                     /* (1,2) */
    h[6] = s * x[0] + l0 * x[0] * x[2];                          /* (1,3) */
    h[7] = 2.0 * l1;                                             /* (2,2) */
    h[8] = s * x[0] + l0 * x[0] * x[1];                          /* (2,3) */
    h[9] = 2.0 * l1;                                             /* (3,3) */
    if (req->type == EVALHV || req->type == EVALHV_NO_F) {
        const double* v = req->vec;
        for (int i = 0; i < 4; ++i) res->hessVec[i] = 0.0;
        for (int k = 0; k < 10; ++k) {
            const int i = hessRows[k], j = hessCols[k];
            res->hessVec[i] += h[k] * v[j];
            if (i != j) res->hessVec[j] += h[k] * v[i];
        }
    } else {
        for (int k = 0; k < 10; ++k) res->hess[k] = h[k];
    }
    return 0;
}

/* Optional argument: the hessopt value (1 exact Hessian, the default; 5
 * Hessian-vector products). */
int main(int argc, char** argv) {
    static const int allVars[4] = {0, 1, 2, 3};
    static const int jacCons[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    static const int jacVars[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    const double lo[4] = {1.0, 1.0, 1.0, 1.0}, up[4] = {5.0, 5.0, 5.0, 5.0};
    const double x0[4] = {1.0, 5.0, 5.0, 1.0};

    QX_context* qc = NULL;
    if (QX_new(&qc) != 0) return 1;
    QX_callback* cb = NULL;
    int rc = QX_set_puts_callback(qc, printMessage, NULL);
    rc = rc ? rc : QX_add_vars(qc, 4, NULL);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo);
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up);
    rc = rc ? rc : QX_set_var_primal_init_values_all(qc, x0);
    rc = rc ? rc : QX_add_cons(qc, 2, NULL);
    rc = rc ? rc : QX_set_con_lobnd(qc, 0, 25.0);
    rc = rc ? rc : QX_set_con_eqbnd(qc, 1, 40.0);
    /* One record for the objective and both constraints. */
    rc = rc ? rc : QX_add_eval_callback_all(qc, evalFC, &cb);
    rc = rc ? rc : QX_set_cb_grad(qc, cb, 4, allVars, 8, jacCons, jacVars, evalGA);
    rc = rc ? rc : QX_set_cb_hess(qc, cb, 10, hessRows, hessCols, evalH);
    rc = rc ? rc : QX_set_int_param_by_name(qc, "outlev", 1);
    if (argc > 1) rc = rc ? rc : QX_set_int_param_by_name(qc, "hessopt", atoi(argv[1]));
    if (rc != 0) {
        printf("Building the model failed with code %d.\n", rc);
        QX_free(&qc);
        return 1;
    }

    const int solved = QX_solve(qc);
    int status = 0;
    double obj = 0.0, x[4] = {0.0, 0.0, 0.0, 0.0}, lambda[6];
    QX_get_solution(qc, &status, &obj, x, lambda);
    printf("Solve code %d, objective %.7f at x = (%.6f, %.6f, %.6f, %.6f)\n", solved, obj, x[0], x[1], x[2], x[3]);
    /* Multipliers: grad f + sum lambda_i grad c_i + lambda_x = 0. */
    printf("Constraint multipliers %.6f, %.6f; bound multipliers %.6f %.6f %.6f %.6f\n", lambda[0], lambda[1],
           lambda[2], lambda[3], lambda[4], lambda[5]);

    QX_free(&qc);
    return solved == 0 && fabs(obj - 17.0140173) <= 1e-5 ? 0 : 1;
}
