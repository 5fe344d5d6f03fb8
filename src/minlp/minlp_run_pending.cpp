// Methods, heuristics and node builders that the mixed-integer run calls
// and that are built in their own files by other work. Until a file of its
// own replaces an entry here (delete the entry with it), each ends with an
// error and a message, never with success, so no caller takes an unsolved
// model for a solved one.
#include <vector>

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

// ---- Hybrid Quesada-Grossman method ----
MINLPhqg* HQGcreate(QX_context*, int32_t, FILE*, MINLPsolver*, MINLPtree*, MINLPpseudoCost*, MINLPlinCons*,
                    const double*, const double*) {
    return nullptr;
}
int HQGrun(MINLPhqg*, double*, double*, int, double*, double*, double*, double*, double*, double*, void*) {
    return QX_RC_INTERNAL_ERROR;
}
void HQGfree(MINLPhqg*) {}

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

// ---- Node builders ----
// Until the fixed-integer builder has its own file: the node's relaxation
// with every integer and binary variable fixed at its value, which is the
// fixed-integer NLP (the integral start point and root need it). A value
// that is not integral cannot be fixed.
int32_t NODEinitAppFixedInt(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                            const int32_t* intValues, MINLPnode* node) {
    const int32_t n = parent->prob.numVars;
    std::vector<double> fixedLo(lo, lo + n), fixedUp(up, up + n);
    for (int32_t j = 0; j < n; ++j) {
        if (!mipIsIntegerVar(parent, j)) continue;
        if (intValues[j] == kNotIntegral) return QX_RC_INTERNAL_ERROR;
        fixedLo[j] = fixedUp[j] = intValues[j];
    }
    const int32_t rc = NODEinitAppRelaxation(parent, store, fixedLo.data(), fixedUp.data(), node, 0);
    if (rc == 1) node->fixedInt = 1;
    return rc;
}
// 0: no point found; the solve goes on without the dive.
int32_t NODEdive(QX_context* parent, MINLPnode*, double*, double*, double*, double*, double*, double*, double*,
                 double*, float*) {
    logPrintf(parent, "WARNING: The diving heuristic is not available in this build of Quarix; no dive was made.\n");
    return 0;
}

}  // namespace quarix
