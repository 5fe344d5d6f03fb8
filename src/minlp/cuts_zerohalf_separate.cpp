// The zero-half separator's entry: parity system, odd-cycle separation,
// the tabu search when that finds nothing, and the cuts copied out.
#include "context/context.h"
#include "minlp/cuts_zerohalf.h"

namespace quarix {

// Runs the zero-half separation for one input and hands the cuts over as flat arrays. ZHseparate
// returns -1 when the parity system cannot be built, 0 when there is no cut and 1 when the output
// is filled. It overwrites the output record without releasing it, so a filled record must go
// through zhFreeOutput before it is used again.
void zhFreeOutput(ZHoutput* out) {
    freeIntArray(&out->start);
    freeIntArray(&out->length);
    freeIntArray(&out->colIndex);
    freeIntArray(&out->coef);
    freeIntArray(&out->rhs);
    freeCharArray(&out->sense);
    *out = ZHoutput{};
}

int32_t ZHseparate(QX_context* work, const ZHinput& in, ZHoutput* out) {
    *out = ZHoutput{};
    ZHcutList list;
    {
        ZHparitySystem ps;
        if (ZHbuildParitySystem(work, in, &ps) != 0) return -1;
        // Without an odd entry neither search is run.
        if (ps.oddEntries == 0) return 0;
        list = ZHbasicSeparation(work, ps, in);
        if (list.cuts.empty()) list = ZHtabuSearch(work, ps, in);
    }
    if (list.cuts.empty()) return 0;
    const int32_t count = static_cast<int32_t>(list.cuts.size());
    int32_t nz = 0;
    for (const ZHcut& c : list.cuts) nz += static_cast<int32_t>(c.columns.size());
    out->count = count;
    out->nonzeros = nz;
    allocIntArray(work, &out->start, count);
    allocIntArray(work, &out->length, count);
    allocIntArray(work, &out->rhs, count);
    allocCharArray(work, &out->sense, count);
    allocIntArray(work, &out->colIndex, nz);
    allocIntArray(work, &out->coef, nz);
    // The cuts lie back to back: cuts with 3 and 2 columns get starts 0 and 3, and at ends at nz.
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ZHcut& c = list.cuts[i];
        out->start[i] = at;
        out->length[i] = static_cast<int32_t>(c.columns.size());
        out->rhs[i] = c.rhs;
        out->sense[i] = c.sense;
        for (size_t k = 0; k < c.columns.size(); ++k, ++at) {
            out->colIndex[at] = c.columns[k];
            out->coef[at] = c.coef[k];
        }
    }
    return 1;
}

}  // namespace quarix
