// One back-end solve with the factor of a system, in place. A system whose
// last factorisation failed has no factor to solve with: the solve ends with
// a linear-solver error rather than return whatever the kit holds.
#include <cmath>
#include <vector>

#include "api/api.h"
#include "barrier/bar_linsolver_internal.h"

namespace quarix {

namespace {

struct SystemView {
    QxLinsysBackend* be;
    int32_t dim;
    const double* values;
    int32_t linsysID;
    const char* name;        // for the error message
    const char* ma57Line;    // debug line when MA57's solve reports info(1) != 0
    bool kktSystem;          // PARDISO's error line names the KKT system and iparm(20)
};

void backendSolve(QX_context* ctx, const SystemView& v, double* rhs) {
    QxLinsysBackend& be = *v.be;
    QxLinsysShared& sh = ctx->bar.linsys;
    const int32_t n = v.dim;
    if (n <= 0) return;
    if (!be.factorOk) {
        logPrintf(ctx, "ERROR: No usable factorization of the %s system to solve with.\n", v.name);
        throwFatal(ctx, QX_RC_LINEAR_SOLVER_ERR);
    }
    switch (be.backendCode) {
        case kBackendCallback: {
            const int rc = callLinsolverCallback(ctx, v.linsysID, 3, n, ctx->bar.nVars, be.colIndex, be.rowStart,
                                                 v.values, rhs, nullptr, rhs);
            if (rc < 0) linsysCallbackFatal(ctx, v.linsysID);
            break;
        }
        case kBackendMA27:
            MA27CD(n, be.fact, be.factLen, be.ifact, be.ifactLen, nullptr, be.maxfrt, rhs, be.iwork, be.nsteps,
                   be.icntl, sh.info);
            break;
        case kBackendMA57:
            MA57CD(1, n, be.fact, be.factLen, be.ifact, be.ifactLen, 1, rhs, n, nullptr, 0, be.iwork, be.icntl,
                   sh.info);
            if (sh.info[0] != 0) linsysDebugLine(ctx, v.ma57Line, (long long)sh.info[0]);
            break;
        case kBackendPardiso: {
            const int64_t nn = n;
            std::vector<double> x(static_cast<size_t>(n));
            be.iparm[5] = 1;  // the solution overwrites b
            if (ctx->opt.linsolver_inexact == 1) {
                be.phase = 23;
                be.iparm[7] = 0;
            } else {
                be.phase = 33;
                be.iparm[7] = 2;
            }
            PARDISO_64(be.pt, &sh.maxfct, &sh.mnum, &sh.mtype, &be.phase, &nn, v.values, be.rowStart, be.colIndex64,
                       nullptr, &sh.nrhs, be.iparm, &sh.msglvl, rhs, x.data(), &sh.error);
            if (sh.error != 0) {
                if (v.kktSystem)
                    linsysDebugLog(ctx, "Error detected during PARDISO backsolve (WA): %d (%d)\n",
                                   static_cast<int>(sh.error), static_cast<int>(be.iparm[19]));
                else
                    linsysDebugLog(ctx, "Error detected during PARDISO backsolve: %d\n", static_cast<int>(sh.error));
                checkPardisoError(ctx, static_cast<int>(sh.error));
            }
            break;
        }
        case kBackendMA97:
            ma97_solve_d(0, 1, rhs, n, &be.akeep, &be.fkeep, &be.ma97Control, &be.ma97Info);
            if (be.ma97Info.flag < 0)
                linsysDebugLog(ctx, "Failure during solve with info.flag = %i\n", be.ma97Info.flag);
            break;
        case kBackendMA86:
            ma86_solve_d(0, 1, n, rhs, be.order, &be.ma86Keep, &be.ma86Control, &be.ma86Info, nullptr);
            if (be.ma86Info.flag < 0)
                linsysDebugLog(ctx, "Failure during solve with info.flag = %i\n", be.ma86Info.flag);
            break;
        default: return;
    }
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(rhs[i])) rhs[i] = 0.0;
}

}  // namespace

void augBackendSolve(QX_context* ctx, double* rhs) {
    QxAugSystem& A = ctx->bar.aug;
    backendSolve(ctx, {&A.be, A.augDim, A.augVal, kLinsysAugId, "augmented", "MA57CDb: AUG INFO[0]=%lld\n", false}, rhs);
}

void kktBackendSolve(QX_context* ctx, double* rhs) {
    QxKktSystem& K = ctx->bar.kkt;
    backendSolve(ctx, {&K.be, K.kktDim, K.kktVal, kktLinsysId(ctx), "KKT", "MA57CD: KKT INFO[0]=%lld\n", true}, rhs);
}

}  // namespace quarix
