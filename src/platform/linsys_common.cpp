// What the back ends share: the debug lines of a call, the controls of a
// record's back end, and the status helpers of MA97 and MA86.
#include <cstdarg>
#include <cstdio>

#include "context/context.h"
#include "platform/linsys_backends.h"

namespace quarix {

// Holds the behaviour that back ends share around their LinsysOps tables. kitOps fills in the
// common entries of a kit's table, and the helpers for controls, pivot tolerance and failure
// status look up the record's table and cope with a null entry. Debug text goes either to the
// call's own sink or, under one debug setting, to the log.
void linsysLine(const LinsysCall& c, const char* fmt, ...) {
    if (c.debugLine == nullptr || fmt == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    c.debugLine(c.ctx, fmt, ap);
    va_end(ap);
}

void linsysDebugLog(QX_context* ctx, const char* fmt, ...) {
    if (ctx->opt.debug != kDebugProblem || fmt == nullptr) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Text beyond 1023 characters is cut. The finished line is passed as an argument, so a percent
    // sign in it is not read as a format.
    logPrintf(ctx, "%s", buf);
}

void linsysSetControls(const LinsysCall& c) {
    const LinsysOps& ops = linsysOpsOf(*c.be);
    if (ops.setControls != nullptr) ops.setControls(c);
    // The mark is cleared even when the back end has no setControls entry.
    c.be->factorOk = 0;
}

double linsysFloorPivotTolerance(QxLinsysBackend* be) {
    const LinsysOps& ops = linsysOpsOf(*be);
    if (ops.pivotTolerance == nullptr) return 0.0;
    double* u = ops.pivotTolerance(be);
    // The floor is written back through the pointer, so the stored tolerance changes too.
    if (*u <= 0.0) *u = kPivotTolFloor;
    return *u;
}

int32_t linsysFailureStatus(const QxLinsysBackend& be, int64_t status) {
    const LinsysOps& ops = linsysOpsOf(be);
    const int32_t own = ops.failureCode != nullptr ? ops.failureCode(&be) : 0;
    if (own != 0) return own;
    // The result is never 0: a status of -7 stays -7, while 3 becomes -1.
    return status < 0 ? static_cast<int32_t>(status) : -1;
}

bool linsysStatusUsable(const LinsysCall&, int64_t status) { return status >= 0; }

LinsysOps kitOps(int32_t code, const char* name, int32_t inertiaBackend) {
    LinsysOps o{};
    o.code = code;
    o.name = name;
    o.index = LinsysIndex::kRows32;
    o.providesInertia = true;
    o.checksFactor = true;
    o.statusCodes = true;
    o.takesMaxitref = true;
    o.takesIneqsForm = true;
    o.inertiaBackend = inertiaBackend;
    o.factorUsable = linsysStatusUsable;
    return o;
}

void reportHslFactorFlag(QX_context* ctx, int32_t code, int32_t flag) {
    if (flag >= 0) return;
    linsysDebugLog(ctx, "Failure during factor with info.flag = %i\n", flag);
    // The kits number this failure differently, so the flag is matched together with the back end
    // code.
    if ((code == kBackendMA97 && flag == kMa97ErrMemory) || (code == kBackendMA86 && flag == kMa86ErrMemory))
        reportOutOfMemory(ctx);
}

// Rank deficiency hides the pivot warnings: rank 9 of 10 sets only rankDeficient, even when status
// equals warnA.
void hslSingularity(int32_t rank, int32_t dim, int64_t status, int64_t warnA, int64_t warnB, bool* rankDeficient,
                    bool* pivotTrouble) {
    *rankDeficient = rank < dim;
    *pivotTrouble = !*rankDeficient && (status == warnA || status == warnB);
}

}  // namespace quarix
