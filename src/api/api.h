// Internal interface of the public API and model store: what other
// subsystems may call.
#pragma once

#include <cstdint>

#include "api/model.h"
#include "quarix.h"

struct QX_context;

namespace quarix {

// ---- Context set-up and release -------------------------------------------
// The model and freeApiData: the interface's part of the release of the
// solver state (context/state_release.h).
void releaseApiState(QX_context* ctx);

// ---- Linear, quadratic and L2-norm structure -------------------------------
// Evaluators of the structured parts at x in the caller's space, run by the
// evaluation layer after the callbacks: every result is added (+=) to what
// the arrays hold, at the merged positions the pattern builders assigned.
// Null output arrays are skipped. They only read the records and may run in
// several threads at once. With storeJac the Jacobian values are stored as
// 0 + v instead (what an add into a cleared array leaves), for a caller that
// has not cleared the array and knows no other entry reaches those positions.
void evalLinStructValues(const QX_linStruct* rec, const double* x, double* obj, double* c);
void evalLinStructGrads(const QX_linStruct* rec, const double* x, double* objGrad, double* jacValues,
                        bool storeJac = false);
void evalLinStructRsds(const QX_linStruct* rec, const double* x, double* r);
void evalLinStructRsdJac(const QX_linStruct* rec, const double* x, double* rsdJacValues);
void evalQuadStructValues(const QX_quadStruct* rec, const double* x, double* obj, double* c);
// With storeObj the objective's product is copied into a gradient that no
// part has written yet (what adding it to zeros leaves) instead of added.
void evalQuadStructGrads(const QX_quadStruct* rec, const double* x, double* objGrad, double* jacValues,
                         bool storeJac = false, bool storeObj = false);
// requestType EVALH (3), EVALHV (7), EVALH_NO_F (8) or EVALHV_NO_F (9); the
// objective terms enter for the first two only (objFactor is not read).
// lambda: the constraint multipliers first. v: the vector of the products.
void evalQuadStructHess(const QX_quadStruct* rec, int requestType, const double* x, const double* lambda,
                        const double* objFactor, const double* v, double* hessValues, double* product);
// Adds the norm of every L2-norm record at x to its constraint's value.
void evalL2normCons(QX_context* ctx, const double* x, double* c);

// ---- Failure exits ----------------------------------------------------------
// Failure of a model-building call: records code as the return code, sets the
// solve status to 5 and the permanent error state; returns code. The caller
// prints the message first.
int enterErrorState(QX_context* ctx, int code);

// Marks the span of a call in which the allocators may take the fatal exit;
// the exported function's qxGuard is the catch point.
class UnwindPoint {
public:
    explicit UnwindPoint(QX_context* ctx);
    ~UnwindPoint();
    UnwindPoint(const UnwindPoint&) = delete;
    UnwindPoint& operator=(const UnwindPoint&) = delete;
private:
    QX_context* ctx_;
};

// ---- Callback dispatchers --------------------------------------------------
// The only callers of the user's evaluation callbacks. Each builds one
// request and one result record, calls the callback of the one record or of
// every record of the model in order, and adds what it returns into the
// output arrays through the record's index and position lists (outputs must
// be zeroed, or hold what is to be added to, beforehand). Every record is
// called whatever the others returned; the result is -504 when a callback
// asked to stop, else -500 when one failed or a routine is missing, else -502
// when one reported an evaluation error, else 0.
int callFuncCallback(QX_context* ctx, QX_callback* cb, const double* x, double* obj, double* c);
// Under eval_fcga, records with user gradients (gradopt 1, 4, 5) are asked
// for EVALFCGA and their gradient and Jacobian values go to objGrad and jac.
int callFuncCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* obj, double* c,
                      double* objGrad, double* jac);
// Records without user gradients are skipped. storeJac as for the
// structured parts above.
int callGradCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* objGrad, double* jac,
                      bool storeJac = false);
// type EVALH, EVALH_NO_F (into hess) or EVALHV, EVALHV_NO_F (into hessVec);
// any other type is -500 without a call.
int callHessCallbacks(QX_context* ctx, const QX_model* model, int type, const double* x, const double* lambda,
                      const double* sigma, const double* vec, double* hess, double* hessVec);
int callRsdCallback(QX_context* ctx, QX_callback* cb, const double* x, double* r);
int callRsdCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* r);
// Records without user gradients are skipped.
int callRsdJacCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* rsdJac);

// ---- Child contexts of sub-solves ---------------------------------------------
// A new context of the creator kind (1 tree search and branch-and-bound nodes,
// 2 multistart, 3 multi-algorithm, 4 tuner, 5 nested QP, 6 modified model,
// 7 start point, 8 and 9 feasibility pumps) with default options, the
// parent's root, an empty model and, when given, the output callback with its
// user pointer; creationUserPtr is handed to the evaluation layer. Null when
// it cannot be made (nothing is leaked).
QX_context* newSubContext(QX_context* parent, QX_puts* puts, void* putsUserPtr, void* creationUserPtr,
                          int creatorKind);

// ---- Reference points of a nested tree search ------------------------------
// Appends a copy of x (numVars values; null gives zeros) to the context's
// list of reference points (ctx->api.refPoints), which the context owns, grows
// with its variables and hands on to its child contexts. Takes the fatal exit
// when memory runs out.
void addReferencePoint(QX_context* ctx, const double* x);

}  // namespace quarix
