// The L2-norm parts of the constraint values: c[constraint] += ||A x + b||
// for every record in list order. No derivatives are formed from the
// records here; the barrier methods read them to build their cone blocks.
#include <algorithm>
#include <cmath>

#include "api/api.h"
#include "context/context.h"
#include "kernels/kernels.h"

namespace quarix {

void evalL2normCons(QX_context* ctx, const double* x, double* c) {
    const QX_model* m = ctx->model;
    if (m == nullptr || m->numL2norms == 0) return;
    int32_t longest = 0;
    for (int32_t r = 0; r < m->numL2norms; ++r) longest = std::max(longest, m->l2norms[r]->nCoords);
    double* work = nullptr;
    struct Release {
        double** p;
        ~Release() { freeDoubleArray(p); }
    } release{&work};
    allocDoubleArray(ctx, &work, std::max<int32_t>(longest, 1));
    for (int32_t r = 0; r < m->numL2norms; ++r) {
        const QX_l2normStruct* rec = m->l2norms[r];
        // A record whose adding call failed holds no term.
        if (rec->constraint < 0) continue;
        const int32_t nc = rec->nCoords;
        if (rec->constants != nullptr)
            blasDcopy(ctx, nc, rec->constants, 1, work, 1);
        else
            dsetValue(ctx, nc, work, 1, 0.0);
        for (int64_t k = 0; k < rec->nnz; ++k) work[rec->indexCoords[k]] += rec->coefs[k] * x[rec->indexVars[k]];
        double norm = std::sqrt(blasDdot(ctx, nc, work, 1, work, 1));
        if (std::isinf(norm)) {
            // The squares overflowed: the scaled form of the same norm.
            double scale = 0.0;
            for (int32_t j = 0; j < nc; ++j) scale = std::max(scale, std::fabs(work[j]));
            if (std::isfinite(scale)) {
                double sum = 0.0;
                for (int32_t j = 0; j < nc; ++j) sum += (work[j] / scale) * (work[j] / scale);
                norm = scale * std::sqrt(sum);
            }
        }
        c[rec->constraint] += norm;
    }
}

}  // namespace quarix
