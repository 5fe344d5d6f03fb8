/* A linear program read from an MPS file (free layout) and solved.
 *
 *   lp_mps [file.mps [optimal objective]]
 *
 * Without arguments it reads the afiro model of the test data when the build
 * found it (QX_EXAMPLE_DEFAULT_MPS), whose optimum is -464.753142857. With a
 * known optimum, the program exits with 0 only when the solve reaches it
 * (relative 1e-6); without one, when the solve ends optimal. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "quarix.h"

static int printMessage(const char* text, void* user) {
    (void)user;
    fputs(text, stdout);
    return 0;
}

int main(int argc, char** argv) {
#ifdef QX_EXAMPLE_DEFAULT_MPS
    const char* path = argc > 1 ? argv[1] : QX_EXAMPLE_DEFAULT_MPS;
#else
    if (argc < 2) {
        fprintf(stderr, "usage: %s file.mps [optimal objective]\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
#endif
    const int haveOptimum = argc != 2;
    const double optimum = argc > 2 ? atof(argv[2]) : -464.753142857;

    QX_context* qc = NULL;
    if (QX_new(&qc) != 0) return 1;
    QX_set_puts_callback(qc, printMessage, NULL);
    /* 0 read; 8 context not empty; 16 a model call failed; 32 bad file. */
    const int read = QX_load_mps_file(qc, path);
    if (read != 0) {
        printf("Reading %s failed with code %d.\n", path, read);
        QX_free(&qc);
        return 1;
    }
    int n = 0, m = 0;
    QX_get_number_vars(qc, &n);
    QX_get_number_cons(qc, &m);
    QX_set_int_param_by_name(qc, "outlev", 1);

    const int solved = QX_solve(qc);
    int status = 0;
    double obj = 0.0;
    QX_get_solution(qc, &status, &obj, NULL, NULL);
    printf("%s: %d variables, %d constraints; solve code %d, objective %.9g\n", path, n, m, solved, obj);

    QX_free(&qc);
    if (solved != 0) return 1;
    if (haveOptimum && fabs(obj - optimum) > 1e-6 * fmax(1.0, fabs(optimum))) return 1;
    return 0;
}
