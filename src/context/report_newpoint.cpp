// The new-point log file: the current point and multipliers of a solve,
// either the latest one only (newpoint 1) or every one (newpoint 2).
#include <cstdio>

#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"

namespace quarix {

namespace {

const char kNewpointName[] = "quarix_newpoint.log";

}  // namespace

void writeNewpointFile(QX_context* ctx) {
    const bool saveAll = ctx->opt.newpoint == kNewpointSaveAll;
    // saveall appends whatever outappend says; saveone always starts afresh.
    FILE* f = openOutputFile(ctx, kNewpointName, 0, saveAll ? 1 : 0);
    const int iteration = ctx->numIters;
    if (f == nullptr) {
        // Reported once, at the start point; later failures stay silent.
        if (iteration == 0) logPrintf(ctx, "WARNING: Could not open '%s' for writing\n", kNewpointName);
        return;
    }
    const QxProblemData& p = ctx->prob;
    if (saveAll && iteration == 0) {
        char release[kReleaseTextLength + 1];
        releaseText(release);
        std::fprintf(f, "%s, n=%d, m=%d\n", release, p.numVars, p.numCons);
    }
    std::fprintf(f, "Iter=%d, obj=%19.11e\n", iteration, p.objValue);
    if (p.x != nullptr) {
        for (int32_t i = 0; i < p.numVars; ++i) {
            const char* name = (p.xNames != nullptr) ? p.xNames[i] : nullptr;
            if (name != nullptr)
                std::fprintf(f, "%15s=%19.11e\n", name, p.x[i]);
            else
                std::fprintf(f, "X[%d]=%19.11e\n", i, p.x[i]);
        }
    }
    if (p.lambda != nullptr) {
        const int32_t count = p.numCons + p.numVars;
        for (int32_t j = 0; j < count; ++j) std::fprintf(f, "L[%d]=%19.11e\n", j, p.lambda[j]);
    }
    std::fclose(f);
}

}  // namespace quarix
