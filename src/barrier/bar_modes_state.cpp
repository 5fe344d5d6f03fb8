// Allocation and release of the modes arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void allocModeArrays(QX_context* ctx) {
    QxBarModes& md = ctx->bar.modes;
    if (!md.switchOn) return;
    barDoubles(ctx, &md.switchWork, md.nSwitchRows);
    if (ctx->pre.mpec != 0) barDoubles(ctx, &md.switchWorkMpec, md.nSwitchRows);
}

void releaseModeArrays(QX_context* ctx) {
    QxBarModes& md = ctx->bar.modes;
    for (double** v : {&md.switchWork, &md.switchWorkMpec, &md.proxDiff, &md.proxDiag}) freeDoubleArray(v);
    md.switchVectorsReady = 0;
}

}  // namespace quarix
