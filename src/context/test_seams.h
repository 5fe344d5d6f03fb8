// Test seams: the places where a test replaces a routine of the solver with
// one of its own, all in one record that the context reaches through
// ctx->testSeams. The pointer is null in production: every seam then falls
// back on the solver's own routine. A test installs the record with
// installTestSeams and fills the entries it needs; the context owns the
// record and releases it with itself. Each entry's data is the test's.
#pragma once

#include <cstdint>

#include "context/context.h"

// The barrier operations that the kernels call (solveAug, barrierKKTsolve,
// evalHessVec, denseQRsolve): the kernels' tests install small dense ones.
// denseQRsolve returns the status of the solve (negative on failure).
struct QxBarrierServiceHooks {
    void* data;
    void (*solveAug)(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal,
                     const double* rhsRows, double* full, double* work1, double* work2, double* work3,
                     int32_t maxRefine);
    void (*kktSolve)(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* work1,
                     double* work2, double* work3, int32_t maxRefine, int32_t skipCompact);
    int32_t (*hessVec)(QX_context* ctx, int32_t n, int32_t nSlacks, int64_t nnzH, const double* hessVal,
                       const int32_t* hessRow, const int64_t* hessRowPtr, const int32_t* hessCol,
                       const double* slackDiag, const double* x, const double* lambda, const double* v,
                       double* out);
    int32_t (*denseQRsolve)(QX_context* ctx, double* r);
};

// Layout and value assembly of the barrier's two linear systems, which the
// factorisations and the index builder call; a test replaces them with
// hand-made systems.
struct QxLinsysLayoutHooks {
    void* data;
    // Size the system for its form (dimension, entry count, values) and
    // allocate its back-end arrays with allocLinsysBackendArrays.
    void (*allocAugStructure)(QX_context* ctx);
    void (*allocKKTStructure)(QX_context* ctx);
    // Write the 1-based (row, column) of every entry in the order in which
    // the value assembly visits them.
    void (*augPattern)(QX_context* ctx, int32_t* rows, int32_t* cols);
    void (*kktPattern)(QX_context* ctx, int32_t* rows, int32_t* cols);
    // Write every value (reading each system's regularize and the
    // counters); recomputeReg 0 reuses the last regularisation.
    void (*updateAugMatrix)(QX_context* ctx);
    void (*updateKKTmatrix)(QX_context* ctx, int32_t recomputeReg);
    // Factor the compact limited-memory representation (hessopt lbfgs).
    void (*factorLbfgsCompact)(QX_context* ctx);
};


// Routines of the barrier's main loop: each non-null entry replaces the
// routine of that name (taskStarted only observes).
struct QxMainLoopHooks {
    void* data;
    void (*taskStarted)(QX_context* ctx, int32_t task, void* data);
    void (*directStep)(QX_context* ctx, int32_t retry, void* data);
    int32_t (*lineSearch)(QX_context* ctx, void* data);
    int32_t (*terminationTest)(QX_context* ctx, void* data);
    int32_t (*restartTest)(QX_context* ctx, void* data);
    int32_t (*multipliers)(QX_context* ctx, void* data);
};

struct QxTestSeams {
    // ---- Barrier and kernels --------------------------------------------------
    QxBarrierServiceHooks barServices;
    QxLinsysLayoutHooks linsysLayout;
    QxMa57FactorFn ma57Factor;
    QxMainLoopHooks mainLoop;
    // ---- Solve driver -------------------------------------------------------------
    // Called in place of the solve (with the context mutex held) by
    // QXL_mip_solve and by QXL_solve, which then returns drv.standInResult
    // without preparing or solving: the tests of the public interface see
    // what the solve would see.
    void (*standInHook)(QX_context* ctx, int mip);
    // Called by the barrier's entry in place of the method; returns the
    // return code and may set the driver's restart, barrierIneqRows and
    // barrierStep fields and the point.
    int32_t (*algorithmHook)(QX_context* ctx, void* data);
    void* algorithmHookData;
    // ---- Evaluation -------------------------------------------------------------
    // Called with the auxiliary context of the start-point strategy just
    // before it is solved (tests inspect it and stand in for its solve).
    void (*startPointChildHook)(QX_context* child, void* data);
    void* startPointHookData;
    // ---- Mixed-integer search ------------------------------------------------
    // Called with a child context of the older branch and bound just before
    // it is solved (QxMipChild says which); tests stand in for that solve
    // through the child's own seams.
    void (*mipChildHook)(QX_context* child, int32_t kind, void* data);
    void* mipChildHookData;
    // Called by the tree search with the data of its last stamp (a
    // MachineGlobalData::TimeStampData) once its tasks have ended.
    void (*treeSearchEndHook)(const void* stampData, void* data);
    void* treeSearchEndHookData;
};

// The children that mipChildHook sees.
enum QxMipChild : int32_t {
    kMipChildNode = 0,  // a node's relaxation, fixed-integer or trial problem
    kMipChildDive = 1   // the nested mixed-integer solve of a dive
};

namespace quarix {

// The seams in force: the installed record, or an empty one (production).
inline const QxTestSeams& seamsOf(const QX_context* ctx) {
    static constexpr QxTestSeams kNone{};
    return ctx->testSeams != nullptr ? *ctx->testSeams : kNone;
}

// The context's seam record, created zero-filled on first use (a test's
// call only: production never installs one).
QxTestSeams& installTestSeams(QX_context* ctx);
// Releases the record (null-safe); freeing the context calls it.
void releaseTestSeams(QX_context* ctx);

}  // namespace quarix
