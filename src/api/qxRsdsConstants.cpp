// Residual constants: always added in force, also after a solve; there is no
// delete or change call.
#include <cmath>

#include "api/qxConsFrame.h"

using namespace quarix;

// Hands setItemList a per-entry step that adds to the stored constant instead of replacing it.
// Calls with 1.5 and then 0.5 for a new residual leave 2.0.
extern "C" QX_API int QX_add_rsd_constants(QX_context* qc, int nR, const int* indexRsds, const double* constants) {
    ItemListChecks chk;
    chk.valuesParam = "constants";
    return setItemList(qc, kResiduals, "QX_add_rsd_constants", nR, indexRsds, constants, chk, noItemBegin,
                       [qc](int k, int i, double v) {
                           // Refuses NaN and both infinities before the addition, since a NaN once
                           // added would stay in the sum whatever is added later.
                           if (!std::isfinite(v)) {
                               logPrintf(qc, "ERROR: constants[%d] corresponding to residual %d is undefined.\n", k,
                                         i);
                               return enterErrorState(qc, QX_RC_BAD_RESIDUAL);
                           }
                           qc->api.rsdConstants[i] += v;
                           return 0;
                       });
}

// forAllItems supplies the count and the index list; the entries then take the same path and
// checks as in the indexed call.
extern "C" QX_API int QX_add_rsd_constants_all(QX_context* qc, const double* constants) {
    return forAllItems(qc, kResiduals, "QX_add_rsd_constants_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_add_rsd_constants(qc, n, all, constants); });
}

extern "C" QX_API int QX_add_rsd_constant(QX_context* qc, int indexRsd, double constant) {
    return QX_add_rsd_constants(qc, 1, &indexRsd, &constant);
}
