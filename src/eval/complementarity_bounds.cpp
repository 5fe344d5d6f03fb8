// The check of the complementarity pairs against the variable bounds at the
// start of a solve: both variables of a pair are non-negative, and at least
// one of them can be 0.
#include <initializer_list>

#include "context/context.h"
#include "eval/eval.h"

namespace quarix {

namespace {

// Prints the four lines of a pair whose two variables must be strictly
// positive; names are used when both variables have one.
void reportPositivePair(QX_context* ctx, int a, int b) {
    const char* const* names = ctx->prob.xNames;
    logPrintf(ctx, "ERROR: Infeasible problem specification.\n");
    if (names != nullptr && names[a] != nullptr && names[b] != nullptr)
        logPrintf(ctx, "       Variables %s and %s are complementary but\n", names[a], names[b]);
    else
        logPrintf(ctx, "       Variables x[%d] and x[%d] are complementary but\n", a, b);
    logPrintf(ctx, "       constrained to be strictly positive.  At least one\n");
    logPrintf(ctx, "       of these variables must be 0 at the solution.\n");
}

}  // namespace

int checkComplementarityBounds(QX_context* ctx, double* xLoBnds) {
    const QxEvalFields& e = ctx->eval;
    bool raised = false;
    for (int32_t i = 0; i < e.numCompCons; ++i) {
        const int a = e.indexComps1[i];
        const int b = e.indexComps2[i];
        for (int j : {a, b}) {
            if (xLoBnds[j] < 0.0) {
                xLoBnds[j] = 0.0;
                raised = true;
            }
        }
        if (xLoBnds[a] > 0.0 && xLoBnds[b] > 0.0) {
            reportPositivePair(ctx, a, b);
            return 0;
        }
    }
    if (raised) logPrintf(ctx, "Quarix modified bounds for complementarity constraints.\n");
    return 1;
}

}  // namespace quarix
