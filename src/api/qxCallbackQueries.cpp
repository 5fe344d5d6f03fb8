// Size queries on a record. They read the record without the lock and fail
// without touching the context's codes or its error state: the context is
// only used to print the message, and a bad handle prints nothing.
#include "api/api.h"
#include "context/context.h"

namespace quarix {

namespace {

bool printable(const QX_context* ctx) { return ctx != nullptr && ctx->magic == QX_CONTEXT_MAGIC; }

template <class T, class Field>
int querySize(QX_context* ctx, const char* name, const QX_callback* cb, const char* outParam, T* out, Field field) {
    if (cb == nullptr) {
        if (printable(ctx)) logPrintf(ctx, "ERROR: Callback structure cb passed to %s() is NULL.\n", name);
        return QX_RC_NULL_POINTER;
    }
    if (out == nullptr) {
        if (printable(ctx)) logPrintf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", outParam, name);
        return QX_RC_NULL_POINTER;
    }
    *out = static_cast<T>(field(cb));
    return 0;
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_get_cb_number_cons(QX_context* qc, const QX_callback* cb, int* numCons) {
    return querySize(qc, "QX_get_cb_number_cons", cb, "numCons", numCons, [](const QX_callback* r) { return r->nC; });
}

extern "C" QX_API int QX_get_cb_number_rsds(QX_context* qc, const QX_callback* cb, int* numRsds) {
    return querySize(qc, "QX_get_cb_number_rsds", cb, "numRsds", numRsds, [](const QX_callback* r) { return r->nR; });
}

extern "C" QX_API int QX_get_cb_objgrad_nnz(QX_context* qc, const QX_callback* cb, int* nnz) {
    // The count never exceeds the number of variables, an int.
    return querySize(qc, "QX_get_cb_objgrad_nnz", cb, "nnz", nnz, [](const QX_callback* r) { return r->nV; });
}

extern "C" QX_API int QX_get_cb_jacobian_nnz(QX_context* qc, const QX_callback* cb, int64_t* nnz) {
    return querySize(qc, "QX_get_cb_jacobian_nnz", cb, "nnz", nnz, [](const QX_callback* r) { return r->nnzJ; });
}

extern "C" QX_API int QX_get_cb_rsd_jacobian_nnz(QX_context* qc, const QX_callback* cb, int64_t* nnz) {
    return querySize(qc, "QX_get_cb_rsd_jacobian_nnz", cb, "nnz", nnz,
                     [](const QX_callback* r) { return r->nnzRsdJ; });
}

extern "C" QX_API int QX_get_cb_hessian_nnz(QX_context* qc, const QX_callback* cb, int64_t* nnz) {
    return querySize(qc, "QX_get_cb_hessian_nnz", cb, "nnz", nnz, [](const QX_callback* r) { return r->nnzH; });
}
