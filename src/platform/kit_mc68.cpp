// HSL MC68 facade: a fill-reducing pivot order of a symmetric pattern,
// computed by the symmetric engine's analysis and handed back as positions.
#include <cstdint>
#include <cstring>

#include "platform/sparse_kits.h"
#include "platform/sym_engine.h"

namespace quarix {

namespace {

// MC68's ordering codes in the engine's numbering; -1 for none.
int32_t mc68Ordering(int ord) {
    switch (ord) {
        case 1: return symOrderAmd;
        case 2: return symOrderAmf;
        case 3: return symOrderMetis;
        case 4: return symOrderQamd;
        default: return -1;
    }
}

}  // namespace

void mc68_default_control_i(mc68_control* control) {
    if (control == nullptr) return;
    std::memset(control, 0, sizeof *control);
}

// Each call uses an engine of its own, runs only the analysis on it, copies the positions out and
// destroys it, so nothing carries over between calls.
void mc68_order_i(int ord, int n, const int ptr[], const int row[], int perm[],
                  const mc68_control* control, mc68_info* info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    SymEngineControls c;
    c.ordering = mc68Ordering(ord);
    if (c.ordering < 0 || control == nullptr) { info->flag = kMc68ErrOrdering; return; }
    if (n < 0) { info->flag = kMc68ErrOrder; return; }
    // An empty matrix needs no output array, so a null perm is accepted for n of 0.
    if (perm == nullptr && n > 0) { info->flag = kMc68ErrPtr; return; }
    SymEngine* e = symEngineCreate();
    if (e == nullptr) { info->flag = kMc68ErrMemory; return; }
    // Input and output bases are independent: 1-based index arrays can yield 0-based positions.
    const int baseIn = control->f_array_in ? 1 : 0;
    const int baseOut = control->f_array_out ? 1 : 0;
    const SymStatus s = symEngineAnalyseCompressed(e, n, ptr, row, baseIn, c, nullptr);
    if (s == SymStatus::ok) {
        const int32_t* pos = symEnginePivotPosition(e);
        // Engine positions start at 1, so a first pivot becomes 0, or 1 when f_array_out is set.
        for (int i = 0; i < n; ++i) perm[i] = pos[i] - 1 + baseOut;
        const int64_t out = symEngineInfo(e).outOfRange;
        // The 64-bit count is capped at INT32_MAX instead of wrapping; the warning below tests the
        // uncapped value.
        info->n_out_range = out > INT32_MAX ? INT32_MAX : static_cast<int32_t>(out);
        if (out > 0) info->flag = 1;
    } else {
        info->flag = s == SymStatus::outOfMemory ? kMc68ErrMemory
                     : s == SymStatus::badInput  ? kMc68ErrPtr
                                                 : kMc68ErrEngine;
    }
    // Both outcomes reach this line, and the earlier returns happen before an engine exists. pos
    // must not be used after it.
    symEngineDestroy(e);
}

}  // namespace quarix
