/* A second-order cone: the distance from the point p = (1, 2, 3) to the plane
 * x1 + x2 + x3 = 1.
 *
 *   minimise   t
 *   subject to ||x - p|| - t <= 0     (an L2-norm term on a linear row)
 *              x1 + x2 + x3 = 1
 *
 * The optimum is t = (1 + 2 + 3 - 1) / sqrt(3) = 5 / sqrt(3) at
 * x = p - 5/3 (1, 1, 1). The program exits with 0 when the solve reaches it. */
#include <math.h>
#include <stdio.h>

#include "quarix.h"

static int printMessage(const char* text, void* user) {
    (void)user;
    fputs(text, stdout);
    return 0;
}

int main(void) {
    /* ||A x + b|| with A the identity on x1..x3 and b = -p. */
    const int coords[3] = {0, 1, 2}, vars[3] = {0, 1, 2};
    const double ones[3] = {1.0, 1.0, 1.0}, minusP[3] = {-1.0, -2.0, -3.0};
    QX_context* qc = NULL;
    if (QX_new(&qc) != 0) return 1;
    int rc = QX_set_puts_callback(qc, printMessage, NULL);
    rc = rc ? rc : QX_add_vars(qc, 4, NULL); /* x1, x2, x3, t: free */
    rc = rc ? rc : QX_add_cons(qc, 2, NULL);
    /* The cone row: one-sided with a finite upper bound, linear terms only. */
    rc = rc ? rc : QX_set_con_upbnd(qc, 0, 0.0);
    rc = rc ? rc : QX_add_con_linear_term(qc, 0, 3, -1.0);
    rc = rc ? rc : QX_add_con_L2norm(qc, 0, 3, 3, coords, vars, ones, minusP);
    rc = rc ? rc : QX_set_con_eqbnd(qc, 1, 1.0);
    rc = rc ? rc : QX_add_con_linear_struct_one(qc, 3, 1, vars, ones);
    rc = rc ? rc : QX_add_obj_linear_term(qc, 3, 1.0);
    rc = rc ? rc : QX_set_int_param_by_name(qc, "outlev", 1);
    if (rc != 0) {
        printf("Building the model failed with code %d.\n", rc);
        QX_free(&qc);
        return 1;
    }

    const int solved = QX_solve(qc);
    int status = 0;
    double obj = 0.0, x[4] = {0.0, 0.0, 0.0, 0.0};
    QX_get_solution(qc, &status, &obj, x, NULL);
    printf("Solve code %d: x = (%.6f, %.6f, %.6f), distance %.8f\n", solved, x[0], x[1], x[2], obj);

    QX_free(&qc);
    const double best = 5.0 / sqrt(3.0);
    return solved == 0 && fabs(obj - best) <= 1e-6 * best ? 0 : 1;
}
