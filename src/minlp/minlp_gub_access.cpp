// Readers and cursor walks of the GUB record. The record never changes after
// detection, and every walk keeps its position in the caller's variable, so
// any number of walks may run at once on any threads.
#include "minlp/minlp.h"

namespace quarix {

int32_t GUBgetNumGubs(const MINLPgub* gub) { return gub->count; }

int32_t GUBisEquality(const MINLPgub* gub, int32_t g) { return gub->kind[g] == kGubEquality ? 1 : 0; }

int32_t GUBgetConIndex(const MINLPgub* gub, int32_t g) { return gub->constraint[g]; }

int32_t GUBnextGub(const MINLPgub* gub, int32_t* pos) {
    ++*pos;
    return *pos < gub->count ? gub->order[*pos] : -1;
}

int32_t GUBnextGubWithVar(const MINLPgub* gub, int32_t variable, int32_t* pos) {
    for (int32_t p = *pos + 1; p < gub->count; ++p) {
        const int32_t g = gub->order[p];
        for (int32_t k = gub->start[g]; k < gub->start[g + 1]; ++k) {
            if (gub->variables[k] != variable) continue;
            *pos = p;
            return g;
        }
    }
    *pos = gub->count;
    return -1;
}

int32_t GUBnextVar(const MINLPgub* gub, int32_t g, int32_t* pos) {
    *pos = *pos == -1 ? gub->start[g] : *pos + 1;
    return *pos < gub->start[g + 1] ? gub->variables[*pos] : -1;
}

}  // namespace quarix
