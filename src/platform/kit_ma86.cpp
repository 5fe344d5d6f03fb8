// HSL MA86 facade (C interface) over the symmetric engine: analysis with the
// pivot order of MC68, factorisation, solve and finalise.
#include <cstdint>
#include <cstring>

#include "platform/kit_hsl.h"
#include "platform/sparse_kits.h"
#include "platform/sym_engine.h"

namespace quarix {

namespace {

// Serves the MA86 calls from one SymEngine kept behind the caller's keep pointer. Analysis creates
// the engine on first use; factorisation and solve fetch the same engine and refuse with the
// sequence flag when the phase before them is not done. Finalise destroys it and clears the
// pointer. The lookup gives null for an absent, empty or no longer live handle, so callers test
// one result.
SymEngine* engineOf(void* const* keep) {
    if (keep == nullptr || *keep == nullptr) return nullptr;
    SymEngine* e = static_cast<SymEngine*>(*keep);
    return symEngineIsLive(e) ? e : nullptr;
}

// A zero pivot has no case of its own here and falls to the engine error, unlike in the MA97
// facade.
int32_t flagFor(SymStatus s) {
    switch (s) {
        case SymStatus::ok: return 0;
        case SymStatus::badInput: return kMa86ErrPtr;
        case SymStatus::badOrder: return kMa86ErrUserOrder;
        case SymStatus::notAnalysed:
        case SymStatus::notFactored: return kMa86ErrSequence;
        case SymStatus::outOfMemory: return kMa86ErrMemory;
        default: return kMa86ErrEngine;
    }
}

}  // namespace

void ma86_default_control_d(ma86_control_d* control) {
    if (control == nullptr) return;
    // Fields not set below stay zero, f_arrays among them, so index arrays are 0-based by default.
    std::memset(control, 0, sizeof *control);
    control->action = 1;
    control->small = 1e-20;
    control->u = 0.01;
}

void ma86_analyse_d(int n, const int ptr[], const int row[], int order[], void** keep,
                    const ma86_control_d* control, ma86_info_d* info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    if (keep == nullptr || control == nullptr) { info->flag = kMa86ErrSequence; return; }
    if (n < 0) { info->flag = kMa86ErrOrder; return; }
    if (order == nullptr) { info->flag = kMa86ErrUserOrder; return; }
    SymEngine* e = engineOf(keep);
    if (e == nullptr) {
        e = symEngineCreate();
        // The engine goes into keep before the analysis runs, so a failed analysis still leaves
        // the caller something to finalise.
        if (e == nullptr) { info->flag = kMa86ErrMemory; return; }
        *keep = e;
    }
    SymEngineControls c;
    c.ordering = symOrderUser;
    const int base = control->f_arrays ? 1 : 0;
    const SymStatus s = symEngineAnalyseCompressed(e, n, ptr, row, base, c, order);
    if (s != SymStatus::ok) { info->flag = flagFor(s); return; }
    const SymEngineInfo& inf = symEngineInfo(e);
    info->maxfront = clamp32(inf.maxFront);
    info->num_factor = inf.estRealFactor;
    info->num_flops = static_cast<int64_t>(inf.flopsAnalysis);
    if (inf.outOfRange > 0) info->flag = 1;
}

void ma86_factor_d(int n, const int ptr[], const int row[], const double val[], const int order[],
                   void** keep, const ma86_control_d* control, ma86_info_d* info,
                   const double scale[]) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    if (control == nullptr) { info->flag = kMa86ErrSequence; return; }
    SymEngine* e = engineOf(keep);
    if (e == nullptr || !symEngineAnalysed(e)) { info->flag = kMa86ErrSequence; return; }
    const SymEngineInfo& inf = symEngineInfo(e);
    // ptr, row and order are not read in this call: the pattern is the one given to the analysis,
    // and a changed pattern needs a new analysis.
    if (inf.n != n) { info->flag = kMa86ErrOrder; return; }
    if (inf.nnzGiven > 0 && val == nullptr) { info->flag = kMa86ErrValues; return; }
    SymEngineControls c;
    c.pivotTol = control->u;
    c.zeroPivotAbs = control->small > 0.0 ? control->small : 0.0;
    const SymStatus s = symEngineFactor(e, val, c, scale);
    if (s != SymStatus::ok) {
        // The index arrays were dealt with at analysis, so bad input at this point is put down to
        // the values.
        info->flag = (s == SymStatus::badInput) ? kMa86ErrValues : flagFor(s);
        return;
    }
    // inf was bound before the factorisation; these reads count on it referring to the engine's
    // own record, now updated.
    info->matrix_rank = clamp32(inf.rank);
    info->maxfront = clamp32(inf.maxFront);
    info->num_delay = clamp32(inf.numDelayed);
    info->num_neg = clamp32(inf.numNeg);
    info->num_zero = clamp32(inf.numNull);
    info->num_factor = inf.realFactor;
    info->num_flops = static_cast<int64_t>(inf.flopsFactor);
    // Null pivots take precedence over stray indices: with both present and action set the flag is
    // 2, not 1.
    if (inf.numNull > 0)
        info->flag = control->action ? 2 : kMa86ErrSingular;
    else if (inf.outOfRange > 0)
        info->flag = 1;
    if (info->flag < 0) symEngineDiscardFactor(e);
}

// The factorisation's scaling (if any) is undone by the engine; scale here
// is not read.
void ma86_solve_d(int job, int nrhs, int ldx, double x[], const int order[], void** keep,
                  const ma86_control_d* control, ma86_info_d* info, const double scale[]) {
    if (info == nullptr) return;
    // Only the flag is reset, so the statistics left by the factorisation stay readable.
    info->flag = 0;
    SymEngine* e = engineOf(keep);
    if (e == nullptr || !symEngineFactored(e)) { info->flag = kMa86ErrSequence; return; }
    // Only the full solve, job 0, is served. With ldx below n the columns of x would overlap.
    if (job != 0 || nrhs < 1 || ldx < symEngineInfo(e).n || x == nullptr) {
        info->flag = kMa86ErrJob;
        return;
    }
    info->flag = flagFor(symEngineSolve(e, x, nrhs, ldx, 0, nullptr));
}

const SymEngine* ma86Engine(void* const* keep) { return engineOf(keep); }

void ma86_finalise_d(void** keep, const ma86_control_d* control) {
    symEngineDestroy(engineOf(keep));
    if (keep != nullptr) *keep = nullptr;
}

}  // namespace quarix
