// Value dispatchers: objective and constraint values (EVALFC, or EVALFCGA
// under eval_fcga) and least-squares residuals (EVALR), for one record or for
// every record of the model.
#include "api/qxDispatchFrame.h"
#include "params/option_values.h"

namespace quarix {

namespace {

using dispatch::Buffer;
using dispatch::Outcome;

// One record's value call; adds into obj and c, and with fcga into objGrad
// and jac. The request starts from the dispatch's own copy and the values
// are read from the library's buffers, whatever the callback did to the
// fields of the two records.
void valueCall(QX_context* ctx, QX_callback* cb, const QX_evalRequest& base, QX_evalResult* res, double* objCell,
               bool fcga, double* obj, double* c, double* objGrad, double* jac, Outcome* outcome) {
    QX_evalRequest request = base;
    QX_evalRequest* req = &request;
    Buffer cBuf(ctx, cb->nC);
    Buffer gradBuf(ctx, fcga ? cb->nV : 0);
    Buffer jacBuf(ctx, fcga ? cb->nnzJ : 0);
    req->type = fcga ? EVALFCGA : EVALFC;
    *res = QX_evalResult{};
    res->obj = objCell;
    res->c = cBuf.get();
    res->objGrad = gradBuf.get();
    res->jac = jacBuf.get();
    // The objective cell serves every record of the dispatch; cleared here so
    // that a record cannot add the value another record wrote.
    *objCell = 0.0;
    outcome->note(dispatch::callRecord(ctx, cb->funcCallback, cb, req, res));
    if (cb->evalObj == 1 && obj != nullptr) *obj += *objCell;
    dispatch::addByIndex(c, cb->indexCons, cb->nC, cBuf.get());
    if (fcga) {
        dispatch::addByIndex(objGrad, cb->objGradIndexVars, cb->nV, gradBuf.get());
        dispatch::addByPos(jac, cb->jacPos, cb->nnzJ, jacBuf.get());
    }
    res->c = res->objGrad = res->jac = nullptr;
}

void residualCall(QX_context* ctx, QX_callback* cb, const QX_evalRequest& base, QX_evalResult* res, double* r,
                  Outcome* outcome) {
    QX_evalRequest request = base;
    Buffer rBuf(ctx, cb->nR);
    *res = QX_evalResult{};
    res->rsd = rBuf.get();
    outcome->note(dispatch::callRecord(ctx, cb->rsdCallback, cb, &request, res));
    dispatch::addByIndex(r, cb->indexRsds, cb->nR, rBuf.get());
    res->rsd = nullptr;
}

}  // namespace

int callFuncCallback(QX_context* ctx, QX_callback* cb, const double* x, double* obj, double* c) {
    const QX_evalRequest req = dispatch::makeRequest(EVALFC, x);
    QX_evalResult res{};
    Outcome outcome;
    Buffer objCell(ctx, 1);
    if (cb->funcCallback == nullptr)
        outcome.missing(ctx, "funcCallback");
    else
        valueCall(ctx, cb, req, &res, objCell.get(), false, obj, c, nullptr, nullptr, &outcome);
    return outcome.code();
}

int callFuncCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* obj, double* c,
                      double* objGrad, double* jac) {
    if (model == nullptr || model->numCallbacks < 1) return 0;
    const QX_evalRequest req = dispatch::makeRequest(EVALFC, x);
    QX_evalResult res{};
    Outcome outcome;
    Buffer objCell(ctx, 1);
    const bool fcgaOn = ctx->opt.eval_fcga != kOptionOff;
    for (int32_t i = 0; i < model->numCallbacks; ++i) {
        QX_callback* cb = model->callbacks[i];
        if (cb->funcCallback == nullptr) {
            outcome.missing(ctx, "funcCallback");
            continue;
        }
        const bool fcga = fcgaOn && dispatch::hasUserGradients(cb);
        valueCall(ctx, cb, req, &res, objCell.get(), fcga, obj, c, objGrad, jac, &outcome);
    }
    return outcome.code();
}

int callRsdCallback(QX_context* ctx, QX_callback* cb, const double* x, double* r) {
    const QX_evalRequest req = dispatch::makeRequest(EVALR, x);
    QX_evalResult res{};
    Outcome outcome;
    if (cb->rsdCallback == nullptr)
        outcome.missing(ctx, "rsdCallback");
    else
        residualCall(ctx, cb, req, &res, r, &outcome);
    return outcome.code();
}

int callRsdCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* r) {
    if (model == nullptr || model->numCallbacks < 1) return 0;
    const QX_evalRequest req = dispatch::makeRequest(EVALR, x);
    QX_evalResult res{};
    Outcome outcome;
    for (int32_t i = 0; i < model->numCallbacks; ++i) {
        QX_callback* cb = model->callbacks[i];
        if (cb->rsdCallback == nullptr) {
            outcome.missing(ctx, "rsdCallback");
            continue;
        }
        residualCall(ctx, cb, req, &res, r, &outcome);
    }
    return outcome.code();
}

}  // namespace quarix
