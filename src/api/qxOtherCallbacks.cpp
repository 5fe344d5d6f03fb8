// The callbacks of the context itself, each with a user pointer: output
// text, new point, MIP node, multistart process, multistart initial point
// and linear solver. A null callback removes the one set before.
#include "api/api.h"
#include "context/context.h"

namespace quarix {

namespace {

// Handle (-516), error state (-515), then both stores under the lock. No
// calling-order guard: the callbacks may change at any time between solves.
template <class Store>
int storeContextCallback(QX_context* ctx, const char* name, Store store) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    ContextLock lock(&ctx->contextMutex);
    store();
    return 0;
}

// The context keeps the callbacks other than the output one untyped; the
// readers convert them back to their own type.
template <class Fn>
void* untyped(Fn* fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_set_puts_callback(QX_context* qc, QX_puts* fnPtr, void* userParams) {
    return storeContextCallback(qc, "QX_set_puts_callback", [&] {
        qc->putsCallback = fnPtr;
        qc->putsUserPtr = userParams;
    });
}

extern "C" QX_API int QX_set_newpt_callback(QX_context* qc, QX_newpt_callback* fnPtr, void* userParams) {
    return storeContextCallback(qc, "QX_set_newpt_callback", [&] {
        qc->newptCallback = untyped(fnPtr);
        qc->newptUserPtr = userParams;
    });
}

extern "C" QX_API int QX_set_mip_node_callback(QX_context* qc, QX_mip_node_callback* fnPtr, void* userParams) {
    return storeContextCallback(qc, "QX_set_mip_node_callback", [&] {
        qc->mipNodeCallback = untyped(fnPtr);
        qc->mipNodeUserPtr = userParams;
    });
}

extern "C" QX_API int QX_set_ms_process_callback(QX_context* qc, QX_ms_process_callback* fnPtr, void* userParams) {
    return storeContextCallback(qc, "QX_set_ms_process_callback", [&] {
        qc->msProcessCallback = untyped(fnPtr);
        qc->msProcessUserPtr = userParams;
    });
}

extern "C" QX_API int QX_set_ms_initpt_callback(QX_context* qc, QX_ms_initpt_callback* fnPtr, void* userParams) {
    return storeContextCallback(qc, "QX_set_ms_initpt_callback", [&] {
        qc->msInitptCallback = untyped(fnPtr);
        qc->msInitptUserPtr = userParams;
    });
}

extern "C" QX_API int QX_set_linsolver_callback(QX_context* qc, QX_linsolver_callback* fnPtr, void* userParams) {
    return storeContextCallback(qc, "QX_set_linsolver_callback", [&] {
        qc->linsolverCallback = untyped(fnPtr);
        qc->linsolverUserPtr = userParams;
    });
}
