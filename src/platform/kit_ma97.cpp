// HSL MA97 facade (C interface): analyse, factor, solve and finalise over
// the symmetric engine. akeep and fkeep both refer to the one engine.
#include <cstdint>
#include <cstring>

#include "platform/kit_hsl.h"
#include "platform/sparse_kits.h"
#include "platform/sym_engine.h"

namespace quarix {

namespace {

// Runs the MA97 phases on one symmetric engine that both handles point to. Analysis stores it in
// akeep and factorisation copies the same pointer to fkeep; solve looks in fkeep first and then in
// akeep, and finalise has to destroy the shared engine just once. The matrix type arrives only at
// factorisation, where it sets the pivot tolerance and decides whether negative pivots are an
// error.
constexpr int kMatrixPosDef = 3;
constexpr int kMatrixIndefinite = 4;

// fkeep is a plain copy of the pointer in akeep, so destroying the engine through one handle
// leaves the other stale; the liveness test turns such a handle into null.
SymEngine* engineOf(void* const* keep) {
    if (keep == nullptr || *keep == nullptr) return nullptr;
    SymEngine* e = static_cast<SymEngine*>(*keep);
    return symEngineIsLive(e) ? e : nullptr;
}

// Codes outside 0 to 3 choose the order by operation count, including the 5 set by
// ma97_default_control_d.
int32_t ma97Ordering(int32_t code) {
    switch (code) {
        case 0: return symOrderUser;
        case 1: return symOrderAmd;
        case 2: return symOrderAmf;
        case 3: return symOrderMetis;
        default: return symOrderByOperations;
    }
}

int32_t flagFor(SymStatus s) {
    switch (s) {
        case SymStatus::ok: return 0;
        case SymStatus::badInput: return kMa97ErrPtr;
        case SymStatus::badOrder: return kMa97ErrUserOrder;
        case SymStatus::notAnalysed:
        case SymStatus::notFactored: return kMa97ErrSequence;
        case SymStatus::outOfMemory: return kMa97ErrMemory;
        case SymStatus::zeroPivot: return kMa97ErrNotDefinite;
        default: return kMa97ErrEngine;
    }
}

}  // namespace

void ma97_default_control_d(ma97_control_d* control) {
    if (control == nullptr) return;
    std::memset(control, 0, sizeof *control);
    control->action = 1;
    control->ordering = 5;
    control->small = 1e-20;
    control->u = 0.01;
}

void ma97_analyse_d(int check, int n, const int ptr[], const int row[], const double val[],
                    void** akeep, const ma97_control_d* control, ma97_info_d* info, int order[]) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    if (akeep == nullptr || control == nullptr) { info->flag = kMa97ErrSequence; return; }
    if (n < 0) { info->flag = kMa97ErrOrder; return; }
    const int base = control->f_arrays ? 1 : 0;
    SymEngineControls c;
    c.ordering = ma97Ordering(control->ordering);
    // order is an input only for the user ordering; otherwise it is an optional output and may be
    // null.
    if (c.ordering == symOrderUser && order == nullptr) { info->flag = kMa97ErrUserOrder; return; }
    SymEngine* e = engineOf(akeep);
    if (e == nullptr) {
        e = symEngineCreate();
        if (e == nullptr) { info->flag = kMa97ErrMemory; return; }
        *akeep = e;
    }
    const SymStatus s = symEngineAnalyseCompressed(e, n, ptr, row, base, c,
                                                   c.ordering == symOrderUser ? order : nullptr);
    if (s != SymStatus::ok) { info->flag = flagFor(s); return; }
    const SymEngineInfo& inf = symEngineInfo(e);
    info->matrix_outrange = clamp32(inf.outOfRange);
    info->maxfront = clamp32(inf.maxFront);
    info->num_factor = inf.estRealFactor;
    info->num_flops = static_cast<int64_t>(inf.flopsAnalysis);
    // The engine's positions count from 1. A position of 3 is returned as 2 with base 0 and as 3
    // with base 1. A user order is left as the caller gave it.
    if (c.ordering != symOrderUser && order != nullptr) {
        const int32_t* pos = symEnginePivotPosition(e);
        for (int i = 0; i < n; ++i) order[i] = pos[i] - 1 + base;
    }
    if (inf.outOfRange > 0) info->flag = 1;
}

void ma97_factor_d(int matrix_type, const int ptr[], const int row[], const double val[],
                   void** akeep, void** fkeep, const ma97_control_d* control, ma97_info_d* info,
                   const double scale[]) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    if (control == nullptr) { info->flag = kMa97ErrSequence; return; }
    SymEngine* e = engineOf(akeep);
    // There is no n argument to compare, so the dimension is the one from the analysis; ptr and
    // row are not read.
    if (e == nullptr || !symEngineAnalysed(e)) { info->flag = kMa97ErrSequence; return; }
    if (matrix_type != kMatrixPosDef && matrix_type != kMatrixIndefinite) {
        info->flag = kMa97ErrMatrixType;
        return;
    }
    const SymEngineInfo& inf = symEngineInfo(e);
    if (inf.nnzGiven > 0 && val == nullptr) { info->flag = kMa97ErrValues; return; }
    SymEngineControls c;
    // The caller's u applies to indefinite matrices only.
    c.pivotTol = matrix_type == kMatrixPosDef ? 0.0 : control->u;
    c.zeroPivotAbs = control->small > 0.0 ? control->small : 0.0;
    // Scaling factors passed by the caller win over control->scaling; the engine is asked to scale
    // only when none are given.
    c.scaling = (control->scaling != 0 && scale == nullptr) ? 1 : 0;
    const SymStatus s = symEngineFactor(e, val, c, scale);
    // fkeep is set even when the factorisation failed; ma97_solve_d still tests symEngineFactored
    // before using it.
    if (fkeep != nullptr) *fkeep = e;
    if (s != SymStatus::ok) {
        info->flag = (s == SymStatus::badInput) ? kMa97ErrValues : flagFor(s);
        return;
    }
    info->matrix_outrange = clamp32(inf.outOfRange);
    info->matrix_rank = clamp32(inf.rank);
    info->maxfront = clamp32(inf.maxFront);
    info->num_delay = clamp32(inf.numDelayed);
    info->num_neg = clamp32(inf.numNeg);
    info->num_zero = clamp32(inf.numNull);
    info->num_factor = inf.realFactor;
    info->num_flops = static_cast<int64_t>(inf.flopsFactor);
    // For a positive definite matrix one negative or null pivot is an error whatever action says.
    // For an indefinite one negative pivots are normal, and null pivots give 6 or, with action
    // zero, the singular error. The counts above are already filled in either way.
    if (matrix_type == kMatrixPosDef && (inf.numNeg > 0 || inf.numNull > 0)) {
        info->flag = kMa97ErrNotDefinite;
    } else if (inf.numNull > 0) {
        info->flag = control->action ? 6 : kMa97ErrSingular;
    } else if (inf.outOfRange > 0) {
        info->flag = 1;
    }
    // A factor reported with an error flag is dropped, so it does not stay behind for a later
    // solve.
    if (info->flag < 0) symEngineDiscardFactor(e);
}

void ma97_solve_d(int job, int nrhs, double x[], int ldx, void** akeep, void** fkeep,
                  const ma97_control_d* control, ma97_info_d* info) {
    if (info == nullptr) return;
    info->flag = 0;
    SymEngine* e = engineOf(fkeep);
    // This serves callers who passed no fkeep to the factorisation.
    if (e == nullptr) e = engineOf(akeep);
    if (e == nullptr || !symEngineFactored(e)) { info->flag = kMa97ErrSequence; return; }
    if (job != 0 || nrhs < 1 || ldx < symEngineInfo(e).n || x == nullptr) { info->flag = kMa97ErrJob; return; }
    info->flag = flagFor(symEngineSolve(e, x, nrhs, ldx, 0, nullptr));
}

const SymEngine* ma97Engine(void* const* akeep) { return engineOf(akeep); }

void ma97_finalise_d(void** akeep, void** fkeep) {
    // Both handles are resolved before anything is destroyed, so the comparison below sees two
    // equal pointers and the shared engine is destroyed once.
    SymEngine* ea = engineOf(akeep);
    SymEngine* ef = engineOf(fkeep);
    symEngineDestroy(ea);
    if (ef != ea) symEngineDestroy(ef);
    if (akeep != nullptr) *akeep = nullptr;
    if (fkeep != nullptr) *fkeep = nullptr;
}

}  // namespace quarix
