// Allocation and release of the iterate arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void allocIterateArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxBarIterate& it = b.it;
    const int64_t np = b.form.nPrimal, nr = b.form.nRows;
    // gradPhi: every assembly of the derivatives and every evaluation of the
    // barrier values write all its entries, and the start's derivatives come
    // before any reader (an undefined derivative there ends the run). No zero
    // fill.
    barDoublesUnfilled(ctx, &it.gradPhi, np);
    // Written before they are read: x by the start point (the problem's
    // variables copied, the others set by the start's slacks and extra
    // variables), xTrial by every trial point, d and dLambda by each step's
    // solve, dSaved and dLambdaSaved by the correction's solve or the
    // watchdog's save, lambdaTrial by every trial, cNoSlack by each
    // evaluation of the barrier values, w1 in the entries each of its users
    // reads. No zero fill.
    for (double** v : {&it.x, &it.xTrial, &it.d, &it.dSaved, &it.w1}) barDoublesUnfilled(ctx, v, np);
    // Scratch that every user writes in full before reading it (w2 the
    // least-squares estimate's right-hand side, w5 the optimality test's
    // right-hand side, w6 its solve's primal part, w7 the J'c of the
    // termination test, rowWork[1] the shifted multipliers of the convex
    // start, rowWork[2] the optimality test's working multipliers,
    // rowWork[3] its fresh estimate, read only after the estimate's solve
    // wrote it): no zero fill.
    for (double** v : {&it.w2, &it.w5, &it.w6, &it.w7}) barDoublesUnfilled(ctx, v, np);
    // c and cTrial keep their fill: without a cone map an evaluation leaves
    // the cone rows alone. lambda keeps it: rows that the start leaves are
    // read as zeros.
    for (double** v : {&it.c, &it.cTrial, &it.lambda}) barDoubles(ctx, v, nr);
    for (double** v : {&it.cNoSlack, &it.lambdaTrial, &it.dLambda, &it.dLambdaSaved}) barDoublesUnfilled(ctx, v, nr);
    for (int k : {1, 2, 3}) barDoublesUnfilled(ctx, &it.rowWork[k], nr);
    // The squared row norms: the start point's derivatives write them all
    // (a failure there ends the run), and a later assembly either writes
    // them all again or leaves them.
    barDoublesUnfilled(ctx, &it.jacRowNormSq, nr);
    // The augmented solves' right-hand side and work vectors: each solve
    // writes the entries it reads first (the optimality test passes the
    // last one unused).
    for (double*& v : it.kktWork) barDoublesUnfilled(ctx, &v, np + nr);
    // The Jacobian's values: every assembly writes all nnzJac entries (the
    // problem entries into the two blocks their counts sized, the form's walk
    // the rest), the start's assembly before any reader. No zero fill.
    barDoublesUnfilled(ctx, &it.jacVal, b.form.nnzJac);
}

void releaseIterateArrays(QX_context* ctx) {
    QxBarIterate& it = ctx->bar.it;
    for (double** v : {&it.x, &it.xTrial, &it.gradPhi, &it.d, &it.dSaved, &it.w1, &it.w2, &it.w5, &it.w6, &it.w7,
                       &it.c, &it.cTrial, &it.cNoSlack, &it.lambda, &it.lambdaTrial, &it.dLambda, &it.dLambdaSaved,
                       &it.jacVal, &it.jacRowNormSq})
        freeDoubleArray(v);
    for (double*& v : it.rowWork) freeDoubleArray(&v);
    for (double*& v : it.kktWork) freeDoubleArray(&v);
}

void initIterateState(QX_context* ctx) {
    QxBarIterate& it = ctx->bar.it;
    it.slackFloor = 5e-16;
    it.alpha = 1.0;
}

}  // namespace quarix
