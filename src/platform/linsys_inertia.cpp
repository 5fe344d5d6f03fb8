// The inertia of one symmetric matrix through a back end: a record of its
// own, analysed, factored and released in one call.
#include <vector>

#include "context/context.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {

// Releases the record on every exit; the fatal exit already unwinds, so a
// failing release there is not reported again.
struct InertiaRecord {
    QX_context* ctx;
    QxLinsysBackend be{};
    QxLinsysShared sh{};
    bool released = false;
    explicit InertiaRecord(QX_context* c) : ctx(c) {}
    void release() {
        released = true;
        freeLinsysBackendArrays(ctx, &be, &sh);
    }
    ~InertiaRecord() {
        if (released) return;
        try {
            freeLinsysBackendArrays(ctx, &be, &sh);
        } catch (...) {
        }
    }
    InertiaRecord(const InertiaRecord&) = delete;
    InertiaRecord& operator=(const InertiaRecord&) = delete;
};

}  // namespace

LinsysInertia linsysInertia(QX_context* ctx, int32_t code, int32_t dim, int64_t nnz, const int32_t* rows,
                            const int32_t* cols, const double* values, int64_t negPivotLimit) {
    InertiaRecord rec(ctx);
    rec.be.backendCode = code;
    allocLinsysBackendArrays(ctx, &rec.be, dim, nnz);
    loadLinsysPattern(ctx, &rec.be, dim, nnz, rows, cols, nullptr, 0);
    // The values in storage order (rows in the order given), then the back
    // end's own order.
    std::vector<double> stored(static_cast<size_t>(nnz));
    std::vector<int64_t> fill(static_cast<size_t>(dim), 0);
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = rows[k] - 1;
        stored[static_cast<size_t>(rec.be.rowStart[r] - 1 + fill[static_cast<size_t>(r)]++)] = values[k];
    }
    finishLinsysValues(ctx, &rec.be, dim, stored.data());

    LinsysCall c{};
    c.ctx = ctx;
    c.be = &rec.be;
    c.sh = &rec.sh;
    c.dim = dim;
    c.nnz = nnz;
    c.values = stored.data();
    c.role = LinsysRole::kInertia;
    linsysSetControls(c);
    const LinsysOps& ops = linsysOpsOf(rec.be);
    LinsysInertia out{};
    const int64_t analysed = ops.analyse != nullptr ? ops.analyse(c) : 0;
    if (analysed >= 0) {
        const int64_t s = ops.factor != nullptr ? ops.factor(c, negPivotLimit) : 0;
        out.ok = ops.providesInertia && (ops.factorUsable == nullptr || ops.factorUsable(c, s));
        if (out.ok) out.negatives = ops.negativeEigenvalues(c);
    }
    rec.release();
    return out;
}

}  // namespace quarix
