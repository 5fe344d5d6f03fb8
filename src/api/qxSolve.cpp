// QX_solve: the one call that turns the model built through the public
// interface into a solve. It validates the model as a whole, resolves the
// options that depend on it, prepares the merged derivative patterns and the
// arrays of a solve, hands the context to the continuous or the
// mixed-integer solve, and afterwards records what the next solve compares
// against.
#include <algorithm>

#include <cjson/cJSON.h>

#include "api/qxSolveFrame.h"
#include "api/qxStructFrame.h"
#include "context/problem.h"
#include "context/solve_status.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Copies the numVars bound multipliers between lambda[numCons ..] and
// the initial dual values.
void boundMultipliersToLambda(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const double* from = ctx->api.varDualInitVals;
    if (from == nullptr || p.lambda == nullptr) return;
    std::copy(from, from + p.numVars, p.lambda + p.numCons);
}

void boundMultipliersFromLambda(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    double* to = ctx->api.varDualInitVals;
    if (to == nullptr || p.lambda == nullptr) return;
    std::copy(p.lambda + p.numCons, p.lambda + p.numCons + p.numVars, to);
}

// Validation and preparation of the model, with the context mutex held
// except around the default patterns (their setters lock by themselves).
int prepareModel(QX_context* ctx, RelockableContextLock& lock) {
    QxApiFields& a = ctx->api;
    if (a.modelState == 0 || a.modelState == 1) boundMultipliersToLambda(ctx);
    solve::warnAboutInfiniteBounds(ctx);
    int rc = solve::checkL2normConstraints(ctx);
    if (rc != kGoOn) return rc;
    if ((rc = solve::checkResidualModel(ctx)) != kGoOn) return rc;
    solve::fallBackWithoutHessianCallbacks(ctx);

    lock.unlock();
    rc = solve::setDefaultPatterns(ctx);
    lock.lock();
    if (rc != kGoOn) return rc;

    solve::buildModelPatterns(ctx);
    if ((rc = checkConstantConstraints(ctx)) != 0) return rc;
    if ((rc = solve::resolveGradientOptions(ctx)) != kGoOn) return rc;
    solve::prepareEvaluationBuffers(ctx);
    if ((rc = checkIntegerBounds(ctx, a.isMipModel)) != 0) {
        ctx->returnCode = rc;
        ctx->solveStatus = kSolveEnded;
        if (rc <= QX_RC_CALLBACK_ERR) ctx->errorState = 1;
        return rc;
    }
    solve::classifyModelBounds(ctx);
    solve::prepareFiniteDifferences(ctx);
    solve::prepareResultFields(ctx);
    return kGoOn;
}

// Everything before the solve itself, under the context mutex and the
// unwind point. kGoOn, or the refusal.
int prepareSolve(QX_context* ctx) {
    RelockableContextLock lock(ctx);
    UnwindPoint unwind(ctx);
    QxApiFields& a = ctx->api;
    const QxProblemData& p = ctx->prob;

    // The per-solve words of the solve driver.
    ctx->solving = 0;
    ctx->suppressReports = 0;
    ctx->solveProgress1 = 0;
    ctx->solveProgress2 = 0;
    ctx->presolveCompleted = 0;
    ctx->solveStatus = kSolveReady;
    // The solver space of the last solve carries its bounds, reductions and
    // rewrite marks: a new solve builds it again from the model as it is now
    // (a relaxation refreshes its own separately; a driver's child is
    // prepared by its parent). A sub-solve's context counts too: one solved
    // again after its bounds changed solved the old bounds.
    if (ctx->creatorKind == kCreatorUser || (ctx->restartMode != solve::kRelaxation && !solve::isDriverChild(ctx)))
        ctx->pre.presolveDone = 0;

    solve::resolveMixedInteger(ctx);
    solve::startSolveTimers(ctx);
    solve::resolveHessianOption(ctx);

    // Patterns and arrays sized for the variables and constraints of the
    // last solve cannot serve a model that has more of them.
    if (a.modelState == -1 && a.numVarsLastSolve > 0 &&
        (p.numVars != a.numVarsLastSolve || p.numCons != a.numConsLastSolve))
        a.modelState = 1;

    // Driver children were prepared by their parent; a relaxation is
    // prepared again only when its model changed.
    const bool prepared =
        solve::isDriverChild(ctx) || (ctx->restartMode == solve::kRelaxation && a.modelState != 1);
    if (!prepared) {
        const int rc = prepareModel(ctx, lock);
        if (rc != kGoOn) return rc;
    }
    a.seedUsed = std::max(ctx->opt.ms_seed, 0);
    // Every solve draws its random numbers afresh from ms_seed.
    ctx->randState = a.seedUsed;
    clearPendingChanges(ctx->model);
    return kGoOn;
}

// The solve itself (the entries take the context mutex themselves).
int runSolve(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    if (!ctx->api.isMipModel)
        return QXL_solve(ctx, p.x, p.lambda, 0, &p.objValue, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The mixed-integer driver evaluates with the user data it is given: the
    // creation user data, which leads a driver's child back to its creator.
    const int rc = QXL_mip_solve(ctx, p.x, p.lambda, 0, &p.objValue, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 ctx->creatorUserPtr);
    if (ctx->timers != nullptr) {
        timerStopAccumulate(ctx->timers, QX_WALL_MIP);
        cpuTimerStopAccumulate(ctx->timers, QX_CPU_MIP);
    }
    return rc;
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_solve(QX_context* qc) {
    const char* name = "QX_solve";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(qc, kNeedVars, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (qc->prob.numVars == 0) {
        logPrintf(qc, "ERROR: Specify at least 1 variable before calling QX_solve.\n");
        return enterErrorState(qc, QX_RC_ILLEGAL_CALL);
    }
    return qxGuard(qc, [&] {
        const int prepared = prepareSolve(qc);
        if (prepared != kGoOn) return prepared;
        QxApiFields& a = qc->api;
        if (qc->opt.out_jsoninfo == kOptionOn) {
            if (a.jsonRoot != nullptr) cJSON_Delete(a.jsonRoot);
            a.jsonRoot = cJSON_CreateObject();
        }

        const int rc = runSolve(qc);

        const QxProblemData& p = qc->prob;
        a.numVarsLastSolve = p.numVars;
        a.modelState = -1;
        a.numConsLastSolve = p.numCons;
        a.nnzJLastSolve = p.jacNnz;
        boundMultipliersFromLambda(qc);
        if (a.jsonRoot != nullptr) {
            if (qc->opt.out_jsoninfo == kOptionOn) writeSolveSummaryJson(qc);
            // Nothing of the object outlives the call.
            if (a.jsonRoot != nullptr) cJSON_Delete(a.jsonRoot);
            a.jsonRoot = nullptr;
        }
        return rc;
    });
}
