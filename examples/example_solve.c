/* A small program against the public header: create a context, route its
 * messages through an output callback and release it again. */
#include <stdio.h>

#include "quarix.h"

static int printLine(const char* text, void* user) {
    (void)user;
    fputs(text, stdout);
    return 0;
}

int main(void) {
    QX_context* qc = QXL_new();
    if (qc == NULL) return 1;
    QXL_set_puts_callback(qc, printLine);
    if (QXL_reset_params_to_defaults(qc) != 0) return 1;
    printf("Created a Quarix context.\n");
    int rc = QXL_free(&qc);
    printf("Released it: return code %d, handle %s.\n", rc, qc == NULL ? "cleared" : "kept");
    return rc == 0 ? 0 : 1;
}
