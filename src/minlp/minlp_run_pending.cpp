// Methods, heuristics and node builders that the mixed-integer run calls
// and that are built in their own files by other work. Until a file of its
// own replaces an entry here (delete the entry with it), each ends with an
// error and a message, never with success, so no caller takes an unsolved
// model for a solved one.
#include "context/context.h"
#include "minlp/mip_internal.h"
#include "minlp/minlp_run.h"
#include "quarix.h"

namespace quarix {

namespace {

int notBuilt(QX_context* ctx, const char* what) {
    logPrintf(ctx, "ERROR: The %s is not available in this build of Quarix.\n", what);
    return QX_RC_INTERNAL_ERROR;
}

}  // namespace

// ---- Root heuristic search ----
MINLPheuristic* HEURcreate(QX_context*, int32_t, FILE*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t) {
    return nullptr;
}
void HEURfree(MINLPheuristic*, int32_t) {}
MINLPnode* HEURgetNode(const MINLPheuristic*) { return nullptr; }
int32_t HEURgetIterations(const MINLPheuristic*) { return 0; }
// -2: the heuristic stops at once.
int32_t HEURsearch(MINLPheuristic*, MINLPsolver* s, MINLPnode*, MINLPlinCons*, double*, double*, int, double*,
                   double*, double*, double*, double*, double*, void*, double*, double*, double*, double*) {
    notBuilt(s->ctx, "root heuristic search");
    return -2;
}

}  // namespace quarix
