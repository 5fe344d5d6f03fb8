// The mixed-integer SQP method: the whole mixed-integer model goes to the
// continuous solve of the same context with the SQP algorithm, whose
// mixed-integer mode keeps the integer variables integral. The user's
// algorithm, check and presolve options are put back afterwards; the time
// limits stay at the mixed-integer ones.
#include "context/context.h"
#include "context/solve_status.h"
#include "minlp/minlp_run.h"
#include "params/option_values.h"
#include "quarix.h"

struct MINLPmisqp {
    QX_context* ctx;
    int32_t debug;
    FILE* debugFile;
    MINLPsolver* solver;
    const double* loBndCopies;  // owned by the solver record
    const double* upBndCopies;
    int32_t reserved;           // -1, not read
};

namespace quarix {

namespace {

constexpr int32_t kAlgorithmSqp = 4;

// The options the driver changes for the continuous solve and gives back.
struct KeptOptions {
    int32_t algorithm;
    int32_t datacheck;
    int32_t derivcheck;
    int32_t presolve;
};

}  // namespace

MINLPmisqp* MISQPcreate(QX_context* ctx, int32_t debug, FILE* debugFile, MINLPsolver* s, const double* lo,
                        const double* up) {
    void* block = nullptr;
    allocBytes(ctx, &block, sizeof(MINLPmisqp));
    auto* r = static_cast<MINLPmisqp*>(block);
    r->ctx = ctx;
    r->debug = debug;
    r->debugFile = debugFile;
    r->solver = s;
    r->loBndCopies = lo;
    r->upBndCopies = up;
    r->reserved = -1;
    return r;
}

void MISQPfree(MINLPmisqp* record) {
    if (record == nullptr) return;
    void* block = record;
    freeBytes(&block);
}

int MISQPrun(MINLPmisqp* record, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams) {
    (void)evalStatus, (void)objGrad, (void)jac, (void)hess, (void)hessVector;
    QX_context* ctx = record->ctx;
    QxOptions& o = ctx->opt;
    const KeptOptions kept{o.algorithm, o.datacheck, o.derivcheck, o.presolve};
    o.algorithm = kAlgorithmSqp;
    o.datacheck = 0;
    o.derivcheck = kDerivcheckNone;
    o.maxtimecpu = o.mip_maxtimecpu;
    o.maxtime_real = o.mip_maxtimereal;
    // The continuous solve passes its entry checks and prints no
    // problem-class messages.
    ctx->solving = 0;
    ctx->solveStatus = kSolveReady;
    ctx->suppressReports = 1;
    ctx->solveProgress1 = 0;
    // The mixed-integer entry holds the lock; the continuous solve takes it
    // itself.
    pthread_mutex_unlock(&ctx->contextMutex);
    ctx->as.misqpMark = 1;
    const int rc = QXL_solve(ctx, x, lambda, 0, obj, nullptr, nullptr, nullptr, nullptr, nullptr, userParams);
    ctx->as.misqpMark = 0;
    pthread_mutex_lock(&ctx->contextMutex);
    o.algorithm = kept.algorithm;
    o.datacheck = kept.datacheck;
    o.derivcheck = kept.derivcheck;
    o.presolve = kept.presolve;
    // A least-squares model hands its residual array here, which has no
    // room for the constraint values.
    const bool residuals = ctx->leastSquares && ctx->prob.numRsds > 0;
    if (c != nullptr && !residuals) QXL_get_constraint_values(ctx, c);
    return rc;
}

}  // namespace quarix
