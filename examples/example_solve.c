/* A small program against the public header: build a quadratic model,
 * route the library's messages through an output callback, solve it and read
 * the solution back.
 *
 *   minimise   (x - 1)^2 + (y - 2)^2
 *   subject to x + y <= 2,  0 <= x <= 10,  -1 <= y <= 3
 *
 * The optimum is x = 0.5, y = 1.5 with objective 0.5. */
#include <stdio.h>

#include "quarix.h"

static int printMessage(const char* text, void* user) {
    (void)user;
    fputs(text, stdout);
    return 0;
}

int main(void) {
    QX_context* qc = NULL;
    if (QX_new(&qc) != 0) return 1;
    QX_set_puts_callback(qc, printMessage, NULL);

    const double lo[2] = {0.0, -1.0}, up[2] = {10.0, 3.0};
    const char* names[2] = {"x", "y"};
    int rc = QX_add_vars(qc, 2, NULL);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo);
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up);
    rc = rc ? rc : QX_set_var_names_all(qc, names);
    /* (x - 1)^2 + (y - 2)^2 = x^2 + y^2 - 2x - 4y + 5 */
    rc = rc ? rc : QX_add_obj_quadratic_term(qc, 0, 0, 1.0);
    rc = rc ? rc : QX_add_obj_quadratic_term(qc, 1, 1, 1.0);
    rc = rc ? rc : QX_add_obj_linear_term(qc, 0, -2.0);
    rc = rc ? rc : QX_add_obj_linear_term(qc, 1, -4.0);
    rc = rc ? rc : QX_add_obj_constant(qc, 5.0);
    rc = rc ? rc : QX_add_cons(qc, 1, NULL);
    rc = rc ? rc : QX_add_con_linear_term(qc, 0, 0, 1.0);
    rc = rc ? rc : QX_add_con_linear_term(qc, 0, 1, 1.0);
    rc = rc ? rc : QX_set_con_upbnd(qc, 0, 2.0);
    rc = rc ? rc : QX_set_int_param_by_name(qc, "outlev", 2);
    if (rc != 0) {
        printf("Building the model failed with code %d.\n", rc);
        QX_free(&qc);
        return 1;
    }

    const int solved = QX_solve(qc);
    int status = 0;
    double obj = 0.0, x[2] = {0.0, 0.0}, lambda[3] = {0.0, 0.0, 0.0};
    QX_get_solution(qc, &status, &obj, x, lambda);
    printf("Solve code %d: x = %.6f, y = %.6f, objective %.6f, multiplier of x + y <= 2: %.6f\n", solved, x[0], x[1],
           obj, lambda[0]);

    QX_free(&qc);
    return solved == 0 ? 0 : 1;
}
