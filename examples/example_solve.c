/* A small program against the public header: build a model's variables and
 * constraints, route the library's messages through an output callback, read
 * the model back and release the context. (Solving comes with the solvers.) */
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
    QXL_set_puts_callback(qc, printMessage);

    const double lo[2] = {0.0, -1.0}, up[2] = {10.0, 1.0};
    const char* names[2] = {"x", "y"};
    int rc = QX_add_vars(qc, 2, NULL);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo);
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up);
    rc = rc ? rc : QX_set_var_names_all(qc, names);
    rc = rc ? rc : QX_add_cons(qc, 1, NULL);
    rc = rc ? rc : QX_set_obj_goal(qc, QX_OBJGOAL_MAXIMIZE);
    /* A refused option value: the library explains why through the callback. */
    QX_set_int_param(qc, 1015 /* outlev */, 2);
    QX_set_int_param(qc, 9999, 1);

    int n = 0, m = 0;
    char name[16];
    QX_get_number_vars(qc, &n);
    QX_get_number_cons(qc, &m);
    QX_get_var_name(qc, 1, sizeof name, name);
    printf("Model: %d variables (second one named %s), %d constraint; build code %d.\n", n, name, m, rc);

    int freed = QX_free(&qc);
    printf("Released the context: code %d, handle %s.\n", freed, qc == NULL ? "cleared" : "kept");
    return (rc == 0 && freed == 0) ? 0 : 1;
}
