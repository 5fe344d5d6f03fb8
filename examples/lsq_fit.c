/* A least-squares fit: the line y = a + b t through the points (0, 1),
 * (1, 2), (2, 2), (3, 4). Each residual r_k = a + b t_k - y_k is linear
 * structure (coefficients 1 and t_k, constant -y_k); the library minimises
 * 1/2 sum r_k^2.
 *
 * The normal equations [4 6; 6 14] (a, b) = (9, 18) give a = b = 0.9,
 * residuals (-0.1, -0.2, 0.7, -0.4) and the objective 1/2 * 0.7 = 0.35. The
 * program exits with 0 when the solve reaches them. */
#include <math.h>
#include <stdio.h>

#include "quarix.h"

static int printMessage(const char* text, void* user) {
    (void)user;
    fputs(text, stdout);
    return 0;
}

int main(void) {
    const double t[4] = {0.0, 1.0, 2.0, 3.0}, y[4] = {1.0, 2.0, 2.0, 4.0};
    QX_context* qc = NULL;
    if (QX_new(&qc) != 0) return 1;
    int rc = QX_set_puts_callback(qc, printMessage, NULL);
    rc = rc ? rc : QX_add_vars(qc, 2, NULL); /* a, b: free */
    rc = rc ? rc : QX_add_rsds(qc, 4, NULL);
    for (int k = 0; k < 4 && rc == 0; ++k) {
        rc = QX_add_rsd_linear_term(qc, k, 0, 1.0);
        rc = rc ? rc : QX_add_rsd_linear_term(qc, k, 1, t[k]);
        rc = rc ? rc : QX_add_rsd_constant(qc, k, -y[k]);
    }
    rc = rc ? rc : QX_set_int_param_by_name(qc, "outlev", 1);
    if (rc != 0) {
        printf("Building the model failed with code %d.\n", rc);
        QX_free(&qc);
        return 1;
    }

    const int solved = QX_solve(qc);
    int status = 0;
    double obj = 0.0, x[2] = {0.0, 0.0}, r[4] = {0.0, 0.0, 0.0, 0.0};
    QX_get_solution(qc, &status, &obj, x, NULL);
    QX_get_rsd_values_all(qc, r);
    printf("Solve code %d: a = %.6f, b = %.6f, residuals %.4f %.4f %.4f %.4f, objective %.6f\n", solved, x[0], x[1],
           r[0], r[1], r[2], r[3], obj);

    QX_free(&qc);
    const int ok = solved == 0 && fabs(x[0] - 0.9) <= 1e-6 && fabs(x[1] - 0.9) <= 1e-6 && fabs(obj - 0.35) <= 1e-7;
    return ok ? 0 : 1;
}
