// Allocation and release of the watchdog arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void allocWatchdogArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (ctx->opt.bar_watchdog != kOptionOn) return;
    for (double*& v : b.wd.watchdogPrimal) barDoubles(ctx, &v, b.form.nPrimal);
    for (double*& v : b.wd.watchdogRows) barDoubles(ctx, &v, b.form.nRows);
}

void releaseWatchdogArrays(QX_context* ctx) {
    QxBarWatchdog& w = ctx->bar.wd;
    for (double*& v : w.watchdogPrimal) freeDoubleArray(&v);
    for (double*& v : w.watchdogRows) freeDoubleArray(&v);
}

// The watchdog's saves are counted over the solve (at most ten), its state
// per run.
void initWatchdogState(QX_context* ctx, bool firstRun) {
    QxBarWatchdog& w = ctx->bar.wd;
    if (firstRun) w.watchdogCount = 0;
    w.sinceWatchdog = w.watchdogState = w.watchdogBacktrack = 0;
}

}  // namespace quarix
