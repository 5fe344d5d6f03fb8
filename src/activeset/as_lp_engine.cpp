// The LP engines' life in a context: creating the handles of act_lpsolver,
// handing each LP to its engine, copying the Clp handle into a sub-solve's
// child and releasing everything again.
#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>

#include "activeset/activeset.h"
#include "activeset/as_lp_engine.h"
#include "activeset/as_lp_libs.h"
#include "context/context.h"
#include "context/fatal.h"
#include "context/solve_status.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// text: the message for standard error, or null when already printed.
int openFailed(QX_context* ctx, const char* text) {
    // Only the message depends on outlev; the return code and the ended status are set even in
    // silent runs.
    if (text != nullptr && ctx->opt.outlev > 0) std::fputs(text, stderr);
    ctx->returnCode = -501;
    ctx->solveStatus = kSolveEnded;
    return -501;
}

// Creates two separate environments, each with one problem. Loading leaves through the fatal exit
// on failure, so the table can be used without a check afterwards.
int openCplex(QX_context* ctx) {
    lpLoadCplex(ctx);
    QxActiveSetLp& s = ctx->as.lp;
    const QxCplexApiTable& f = s.cplex->fn;
    const char* envText[2] = {"\nCould not open CPLEX environment.\n", "\nCould not open CPLEX environment2.\n"};
    const char* probText[2] = {"Failed to create CPLEX model.\n", "Failed to create CPLEX model2.\n"};
    const char* probName[2] = {"cplexlp", "cplexlp2"};
    void** env[2] = {&s.cplexEnv, &s.cplexEnv2};
    void** prob[2] = {&s.cplexLp, &s.cplexLp2};
    // Each handle goes straight into the context. If the second pair fails, the first is still
    // recorded there and lpEngineRelease can free it.
    for (int k = 0; k < 2; ++k) {
        int status = 0;
        *env[k] = f.openCPLEX(&status);
        if (*env[k] == nullptr) {
            char buffer[1024] = "";
            // No environment exists at this point, so the error text is requested with a null one
            // and the status from the failed open.
            f.geterrorstring(nullptr, status, buffer);
            if (ctx->opt.outlev > 0) std::fprintf(stderr, "%s%s", envText[k], buffer);
            // Null, because the message has just been printed together with the CPLEX text.
            return openFailed(ctx, nullptr);
        }
        *prob[k] = f.createprob(*env[k], &status, probName[k]);
        if (*prob[k] == nullptr) return openFailed(ctx, probText[k]);
    }
    return 0;
}

int openXpress(QX_context* ctx) {
    lpLoadXpress(ctx);
    QxActiveSetLp& s = ctx->as.lp;
    const QxXpressApiTable& f = s.xpress->fn;
    // The library must be started before any problem can be created.
    const int rc = f.init(nullptr);
    if (rc != 0) {
        if (ctx->opt.outlev > 0) std::fprintf(stderr, "ERROR: Could not start the XPRESS library (error %d).\n", rc);
        return openFailed(ctx, nullptr);
    }
    if (f.createprob(&s.xprsProb) != 0 || s.xprsProb == nullptr)
        return openFailed(ctx, "Failed to create XPRESS model.\n");
    if (f.createprob(&s.xprsProb2) != 0 || s.xprsProb2 == nullptr)
        return openFailed(ctx, "Failed to create XPRESS model2.\n");
    return 0;
}

// Must run after the engine handles are closed: the closing functions live in the libraries
// unloaded here and are reached through the tables freed here.
void releaseTables(QX_context* ctx) {
    QxActiveSetLp& s = ctx->as.lp;
    if (s.cplex != nullptr) {
        // The library handle is stored inside the table, so it has to be closed before the table's
        // memory goes.
        dlclose(s.cplex->library);
        void* p = s.cplex;
        freeBytes(&p);
        s.cplex = nullptr;
    }
    if (s.xpress != nullptr) {
        dlclose(s.xpress->library);
        void* p = s.xpress;
        freeBytes(&p);
        s.xpress = nullptr;
    }
    freeIntArray(&s.cplexIndex);
    freeCharArray(&s.cplexSense);
    freeCharArray(&s.cplexBoundType);
    // Zero capacities match the released arrays, so a later prepareScratch allocates afresh.
    s.cplexIndexSize = s.cplexScratchRows = s.cplexScratchCols = 0;
}

}  // namespace

int lpEngineOpen(QX_context* ctx) {
    switch (ctx->opt.act_lpsolver) {
        case kLpsolverCplex: return openCplex(ctx);
        case kLpsolverXpress: return openXpress(ctx);
        default:
            for (Clp_Simplex** slot : {&ctx->as.lp.clpLp, &ctx->as.lp.clpLp2}) {
                // A slot that already holds a model, such as a copy from a parent, is kept.
                if (*slot == nullptr) *slot = Clp_newModel();
                if (*slot == nullptr) reportOutOfMemory(ctx);
            }
            // New models are empty, so the flag asks for a full load before partial updates are
            // used.
            ctx->as.lp.needsReload = 1;
            return 0;
    }
}

// Any value other than CPLEX or Xpress goes to Clp, the same fallback that lpEngineOpen uses.
void slqpSolveLp(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp) {
    switch (ctx->opt.act_lpsolver) {
        case kLpsolverCplex: slqpSolveLpCplex(ctx, env, buildMode, lp); break;
        case kLpsolverXpress: slqpSolveLpXpress(ctx, env, buildMode, lp); break;
        default: slqpSolveLpClp(ctx, env, buildMode, lp); break;
    }
}

// The current act_lpsolver decides which outside handles are closed, so it must still have the
// value it had when they were opened. Null checks let this run after a partly failed open.
void lpEngineRelease(QX_context* ctx) {
    QxActiveSetLp& s = ctx->as.lp;
    switch (ctx->opt.act_lpsolver) {
        case kLpsolverCplex:
            if (s.cplex != nullptr) {
                const QxCplexApiTable& f = s.cplex->fn;
                // A problem belongs to its environment and is therefore freed before that
                // environment is closed.
                if (s.cplexLp != nullptr) f.freeprob(s.cplexEnv, &s.cplexLp);
                if (s.cplexEnv != nullptr) f.closeCPLEX(&s.cplexEnv);
                if (s.cplexLp2 != nullptr) f.freeprob(s.cplexEnv2, &s.cplexLp2);
                if (s.cplexEnv2 != nullptr) f.closeCPLEX(&s.cplexEnv2);
            }
            s.cplexLp = s.cplexEnv = s.cplexLp2 = s.cplexEnv2 = nullptr;
            break;
        case kLpsolverXpress:
            if (s.xpress != nullptr) {
                const QxXpressApiTable& f = s.xpress->fn;
                if (s.xprsProb2 != nullptr) f.destroyprob(s.xprsProb2);
                if (s.xprsProb != nullptr) {
                    f.destroyprob(s.xprsProb);
                    // Ends the use of the library, so it follows the destruction of both problems.
                    f.free();
                }
            }
            s.xprsProb = s.xprsProb2 = nullptr;
            break;
        default:
            break;
    }
    // Clp handles may also come from a parent's copy, whatever the engine.
    Clp_deleteModel(s.clpLp);
    Clp_deleteModel(s.clpLp2);
    s.clpLp = s.clpLp2 = nullptr;
    releaseTables(ctx);
}

namespace {

// The child starts from the parent's Xpress problem and controls.
void copyXpressToChild(QX_context* parent, QX_context* child) {
    // The child binds its own table instead of borrowing the parent's, since each context unloads
    // and frees its table in releaseTables.
    lpLoadXpress(child);
    const QxXpressApiTable& f = child->as.lp.xpress->fn;
    if (f.init(nullptr) != 0 || f.createprob(&child->as.lp.xprsProb) != 0 || child->as.lp.xprsProb == nullptr)
        return;
    f.copyprob(child->as.lp.xprsProb, parent->as.lp.xprsProb, "lp");
    f.copycontrols(child->as.lp.xprsProb, parent->as.lp.xprsProb);
    // Reached only after the copy calls; if start-up or creation fails, the child's flag keeps its
    // former value.
    child->as.lp.needsReload = parent->as.lp.needsReload;
}

}  // namespace

// The Xpress and Clp copies are independent: the first needs both contexts set to Xpress and no
// problem in the child yet, the second happens whenever the parent has a Clp model. Only the first
// handle of each engine is copied.
void lpEngineCopyToChild(QX_context* parent, QX_context* child) {
    if (parent->opt.act_lpsolver == kLpsolverXpress && parent->as.lp.xprsProb != nullptr &&
        child->opt.act_lpsolver == kLpsolverXpress && child->as.lp.xprsProb == nullptr)
        copyXpressToChild(parent, child);
    if (parent->as.lp.clpLp == nullptr) return;
    Clp_Simplex* copy = Clp_duplicateModel(parent->as.lp.clpLp);
    if (copy == nullptr) reportOutOfMemory(parent);
    // The duplicate is made before the child's old model is deleted, and the child then owns the
    // new one.
    Clp_deleteModel(child->as.lp.clpLp);
    child->as.lp.clpLp = copy;
    // The copy matches the parent's model, so the child needs a full load exactly when the parent
    // did.
    child->as.lp.needsReload = parent->as.lp.needsReload;
}

}  // namespace quarix
