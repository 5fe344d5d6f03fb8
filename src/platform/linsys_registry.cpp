// The registry of the linear-system back ends: one row per back end, found
// by its code (the linsolver value that names it, -1 for the callback).
#include "context/context.h"
#include "platform/linsys_backends.h"

namespace quarix {

extern const LinsysOps kLinsysCallbackOps;
extern const LinsysOps kLinsysDenseQrOps;
extern const LinsysOps kLinsysMa27Ops;
extern const LinsysOps kLinsysMa57Ops;
extern const LinsysOps kLinsysPardisoOps;
extern const LinsysOps kLinsysMa97Ops;
extern const LinsysOps kLinsysMa86Ops;

namespace {

// In the order in which a record's engines are released.
const LinsysOps* const kRows[] = {
    &kLinsysCallbackOps, &kLinsysDenseQrOps, &kLinsysMa27Ops, &kLinsysMa57Ops,
    &kLinsysPardisoOps,  &kLinsysMa97Ops,    &kLinsysMa86Ops,
};

// A record whose back end is not chosen yet (code 0): index arrays by rows
// and no kit behind them.
const LinsysOps kUnchosen = [] {
    LinsysOps o{};
    o.name = "none";
    o.index = LinsysIndex::kRows32;
    o.checksFactor = true;
    o.takesMaxitref = true;
    o.takesIneqsForm = true;
    o.inertiaBackend = kBackendMA57;
    return o;
}();

}  // namespace

const LinsysOps* linsysOps(int32_t code) {
    for (const LinsysOps* row : kRows)
        if (row->code == code) return row;
    return nullptr;
}

const LinsysOps& linsysOpsOf(const QxLinsysBackend& be) {
    const LinsysOps* row = linsysOps(be.backendCode);
    return row != nullptr ? *row : kUnchosen;
}

int32_t linsolverBackend(int32_t linsolver) {
    // The callback has no linsolver value.
    const LinsysOps* row = linsolver >= kLinsolverAuto ? linsysOps(linsolver) : nullptr;
    return row != nullptr ? row->code : 0;
}

int32_t linsolverInertiaBackend(int32_t linsolver) {
    const LinsysOps* row = linsolver >= kLinsolverAuto ? linsysOps(linsolver) : nullptr;
    return row != nullptr ? row->inertiaBackend : kBackendMA57;
}

namespace {

const SymEngine* engineOf(const QxLinsysBackend& be) {
    switch (be.backendCode) {
        case kBackendMA27: return ma27Engine(be.keep);
        case kBackendMA57: return ma57Engine(be.keep, be.keepLen);
        case kBackendPardiso: return pardisoEngine(const_cast<void**>(be.pt));
        case kBackendMA97: return ma97Engine(&be.akeep);
        case kBackendMA86: return ma86Engine(&be.ma86Keep);
        default: return nullptr;
    }
}

}  // namespace

const SymEngineInfo* linsysEngineInfo(QxLinsysBackend& be) {
    const SymEngine* e = engineOf(be);
    return e != nullptr ? &symEngineInfo(e) : nullptr;
}

int64_t linsysAnalyseBeside(const LinsysCall& c, const QxLinsysBackend& beside) {
    const LinsysOps& ops = linsysOpsOf(*c.be);
    if (ops.analyse == nullptr) return 0;
    const SymEngineAnalysisOffer offer(engineOf(beside));
    return ops.analyse(c);
}

void freeLinsysBackendArrays(QX_context* ctx, QxLinsysBackend* be, QxLinsysShared* sh) {
    // Every engine is released whatever the code names now: the code may
    // have changed (a callback that declined) since the arrays were made.
    for (const LinsysOps* row : kRows)
        if (row->release != nullptr) row->release(ctx, be, sh);
    freeIntArray(&be->rowCount);
    freeInt64Array(&be->rowStart);
    freeIntArray(&be->colIndex);
    freeInt64Array(&be->colIndex64);
    freeIntArray(&be->rowIndex);
    freeInt64Array(&be->pardisoPerm);
    freeInt64Array(&be->keep);
    freeInt64Array(&be->iwork);
    freeInt64Array(&be->ifact);
    freeDoubleArray(&be->fact);
    freeIntArray(&be->ptr);
    freeIntArray(&be->order);
    be->keepLen = be->iworkLen = be->ifactLen = be->factLen = 0;
    be->hslAnalysed = 0;
    be->factorOk = 0;
}

}  // namespace quarix
