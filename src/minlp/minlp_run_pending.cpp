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

// ---- Hybrid Quesada-Grossman method ----
MINLPhqg* HQGcreate(QX_context*, int32_t, FILE*, MINLPsolver*, MINLPtree*, MINLPpseudoCost*, MINLPlinCons*,
                    const double*, const double*) {
    return nullptr;
}
int HQGrun(MINLPhqg*, double*, double*, int, double*, double*, double*, double*, double*, double*, void*) {
    return QX_RC_INTERNAL_ERROR;
}
void HQGfree(MINLPhqg*) {}

}  // namespace quarix
