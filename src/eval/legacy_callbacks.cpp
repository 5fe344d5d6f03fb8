// The legacy callback setters and the presence tests that read what they
// recorded. The setters only store a function pointer: the library never
// calls one, so registering a legacy new-point, multistart or MIP-node
// function changes no solve.
#include "api/model.h"
#include "context/context.h"
#include "eval/eval_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

using Field = QXL_callback_fn* QxLegacyCallbacks::*;

// Validates the handle and stores the pointer. The setters take no lock and
// test neither the error state nor a running solve: a plain store.
// keepOnNull: a null pointer leaves the field unchanged.
int storeLegacy(QX_context* ctx, const char* name, Field field, QXL_callback_fn* fn, bool keepOnNull) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (fn == nullptr && keepOnNull) return 0;
    ctx->legacyCb.*field = fn;
    return 0;
}

struct Pair {
    Field value;
    Field derivative;
};

// The func/grad pairs come first: the narrower readers test only those.
constexpr Pair kPairs[] = {
    {&QxLegacyCallbacks::legacyFuncCallback, &QxLegacyCallbacks::legacyGradCallback},
    {&QxLegacyCallbacks::legacyFuncCallback64, &QxLegacyCallbacks::legacyGradCallback64},
    {&QxLegacyCallbacks::legacyResCallbackNvec, &QxLegacyCallbacks::legacyJacCallbackNvec},
    {&QxLegacyCallbacks::legacyResCallback, &QxLegacyCallbacks::legacyJacCallback},
    {&QxLegacyCallbacks::legacyResCallback64, &QxLegacyCallbacks::legacyJacCallback64},
};

int pairsTested(LegacyPairs which) { return which == LegacyPairs::kAllFive ? 5 : 2; }

}  // namespace

bool legacyDerivPairComplete(const QX_context* ctx, LegacyPairs which) {
    const QxLegacyCallbacks& cb = ctx->legacyCb;
    for (int k = 0; k < pairsTested(which); ++k)
        if (cb.*kPairs[k].value != nullptr && cb.*kPairs[k].derivative != nullptr) return true;
    return false;
}

bool legacyValueCallbackSet(const QX_context* ctx, LegacyPairs which) {
    for (int k = 0; k < pairsTested(which); ++k)
        if (ctx->legacyCb.*kPairs[k].value != nullptr) return true;
    return false;
}

bool legacyFuncGradAnySet(const QX_context* ctx) {
    const QxLegacyCallbacks& cb = ctx->legacyCb;
    for (int k = 0; k < 2; ++k)
        if (cb.*kPairs[k].value != nullptr || cb.*kPairs[k].derivative != nullptr) return true;
    return false;
}

int legacyDerivCheckWanted(QX_context* ctx, LegacyPairs which) {
    if (ctx->opt.derivcheck == kDerivcheckNone) return 0;
    if (legacyDerivPairComplete(ctx, which)) return 1;
    const QX_model* model = ctx->model;
    const bool records = model != nullptr && model->numCallbacks > 0;
    if (records && model->fdKinds == 0) return 1;
    if (records) {
        logPrintf(ctx, "WARNING: Quarix derivative checker currently only works when ALL derivatives\n");
        logPrintf(ctx, "         are user provided. Some derivatives are not user provided.\n");
        logPrintf(ctx, "         Skipping the derivative check.\n");
        return 0;
    }
    logPrintf(ctx, "WARNING: Quarix derivative checker enabled, but no callback routine\n");
    if (legacyValueCallbackSet(ctx, which))
        logPrintf(ctx, "         was provided for gradient (first derivative) evaluations.\n");
    else
        logPrintf(ctx, "         was provided for function evaluations.\n");
    logPrintf(ctx, "         Skipping the derivative check.\n");
    return 0;
}

}  // namespace quarix

using namespace quarix;

#define QX_LEGACY_SETTER(setter, field, keepOnNull)                                  \
    extern "C" QX_API int setter(QX_context* qc, QXL_callback_fn* fnPtr) {           \
        return storeLegacy(qc, #setter, &QxLegacyCallbacks::field, fnPtr, keepOnNull); \
    }

// Value, derivative, Hessian and least-squares registrations can be withdrawn
// with a null pointer; new-point, multistart and MIP-node ones cannot.
QX_LEGACY_SETTER(QXL_set_func_callback, legacyFuncCallback, false)
QX_LEGACY_SETTER(QXL_set_func_callback64, legacyFuncCallback64, false)
QX_LEGACY_SETTER(QXL_set_grad_callback, legacyGradCallback, false)
QX_LEGACY_SETTER(QXL_set_grad_callback64, legacyGradCallback64, false)
QX_LEGACY_SETTER(QXL_set_hess_callback, legacyHessCallback, false)
QX_LEGACY_SETTER(QXL_set_hess_callback64, legacyHessCallback64, false)
QX_LEGACY_SETTER(QXL_set_newpt_callback, legacyNewptCallback, true)
QX_LEGACY_SETTER(QXL_set_newpt_callback64, legacyNewptCallback64, true)
QX_LEGACY_SETTER(QXL_set_newpoint_callback, legacyNewpointCallback, true)
QX_LEGACY_SETTER(QXL_set_ms_process_callback, legacyMsProcessCallback, true)
QX_LEGACY_SETTER(QXL_set_ms_process_callback64, legacyMsProcessCallback64, true)
QX_LEGACY_SETTER(QXL_set_mip_node_callback, legacyMipNodeCallback, true)
QX_LEGACY_SETTER(QXL_set_mip_node_callback64, legacyMipNodeCallback64, true)
QX_LEGACY_SETTER(QXL_set_ms_initpt_callback, legacyMsInitptCallback, true)
QX_LEGACY_SETTER(QXL_lsq_set_res_callback_nvec, legacyResCallbackNvec, false)
QX_LEGACY_SETTER(QXL_lsq_set_jac_callback_nvec, legacyJacCallbackNvec, false)
QX_LEGACY_SETTER(QXL_lsq_set_res_callback, legacyResCallback, false)
QX_LEGACY_SETTER(QXL_lsq_set_res_callback64, legacyResCallback64, false)
QX_LEGACY_SETTER(QXL_lsq_set_jac_callback, legacyJacCallback, false)
QX_LEGACY_SETTER(QXL_lsq_set_jac_callback64, legacyJacCallback64, false)
