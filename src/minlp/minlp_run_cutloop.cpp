// The root cutting-plane loop: separate at the root relaxation's point, add
// the cuts, solve the relaxation again, while new cuts appear, the bound
// still gains, the relaxation solves and at most 21 rounds ran after the
// first separation.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "minlp/minlp_run_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr int32_t kGoalMaximise = 1;
constexpr int32_t kMaxRounds = 21;
// Relative bound gain below which another round does not pay.
constexpr double kMinBoundGain = 1e-4;

// Every cut made so far, root rows and pooled cuts of all families.
int32_t totalCuts(const QX_context* ctx) {
    int32_t total = 0;
    for (const MINLPcutStats& r : ctx->mip.cutStats) total += r.rootCuts + r.nodeCuts;
    return total;
}

int32_t familyCuts(const QX_context* ctx, int32_t slot) {
    const MINLPcutStats& r = ctx->mip.cutStats[slot];
    return r.rootCuts + r.nodeCuts;
}

// Writes running totals, not what one round added. The file handle is used untested, so callers
// must check first that a debug file is open.
void debugFamilies(const MINLPsolver* s) {
    const QX_context* ctx = s->ctx;
    FILE* f = s->debugFile;
    std::fprintf(f, "\t# of knapsack cuts                = %8d\n", familyCuts(ctx, kStatsKnapsack));
    std::fprintf(f, "\t# of zerohalf cuts                = %8d\n", familyCuts(ctx, kStatsZeroHalf));
    std::fprintf(f, "\t# of clique cuts                  = %8d\n", familyCuts(ctx, kStatsClique));
    std::fprintf(f, "\t# of mixed integer rounding cuts  = %8d\n", familyCuts(ctx, kStatsMir));
    std::fprintf(f, "\t# of lift and project cuts        = %8d\n", familyCuts(ctx, kStatsLiftProject));
}


// Separates at the run's own x and lambda, so these must still hold the last relaxation's point
// when it is called.
void separateAtRoot(MINLPsolver* s, const RunArgs& a) {
    MINLPnode* root = TREEgetRoot(s->tree);
    CUTSseparate(s->ctx, root->subContext, NODEisRoot(root), NODEgetGenCuts(root), a.x, a.lambda, nullptr, 0);
}

}  // namespace

// The old bound's size is floored at 1e-8 so that a zero bound does not divide by zero. Going from
// 200 to 201 gives 0.005 when minimising; the same step when maximising gives -0.005, which ends
// the loop.
double rootCutBoundGain(int32_t objGoal, double previous, double current) {
    double gain = (current - previous) / std::max(std::fabs(previous), 1e-8);
    if (objGoal == kGoalMaximise) gain = -gain;
    return gain;
}

// The caller raises the counter before asking, so after the 21st round it is 22 and the loop ends.
// A NaN gain fails the comparison and ends it too, as does a positive request code in rc.
bool rootCutLoopGoesOn(int32_t counter, int32_t newTotal, int32_t oldTotal, double gain, int rc) {
    return newTotal > oldTotal && gain >= kMinBoundGain && rc == 0 && counter <= kMaxRounds;
}

// Copies counts out of the root's pool, so it must run after the separation that fills it, and
// again after each later one.
void setRootPoolRequests(MINLPnode* root) {
    const MINLPcutPool* pool = NODEgetGenCuts(root);
    NODEsetChildLocalPoolExtra(root, poolGetNumGlobalCuts(pool));
    NODEsetChildLocalPoolSize(root, poolGetNumCuts(pool));
    NODEsetChildGenPoolSize(root, poolGetNumLocalCuts(pool));
}

int runRootCutLoop(MINLPsolver* s, const RunArgs& a, int rc, double* evalSeconds, int32_t* iterations) {
    QX_context* ctx = s->ctx;
    MINLPnode* root = TREEgetRoot(s->tree);
    const bool debug = s->debug == 1 && s->debugFile != nullptr;
    FILE* f = s->debugFile;
    // Set before it is known whether there are cuts, so runMethodSetup skips its own root
    // separation even when no round follows.
    s->rootCutLoopRan = 1;
    logPrintf(ctx, "Quarix performing root node cutting plane algorithm\n");
    int32_t round = 1;
    separateAtRoot(s, a);
    int32_t total = totalCuts(ctx);
    if (debug) {
        const MINLPcutPool* pool = NODEgetGenCuts(root);
        std::fprintf(f, "Launching root cutting plane. obj = %e\n", *a.obj);
        std::fprintf(f, "\tInitial # global cuts = %i.\n", poolGetNumGlobalCuts(pool));
        std::fprintf(f, "\tInitial # gen cuts = %i.\n", poolGetNumCuts(pool));
        std::fprintf(f, "\tInitial # local cuts = %i.\n", poolGetNumLocalCuts(pool));
        debugFamilies(s);
    }
    if (total <= 0 || rc != 0) {
        if (debug)
            std::fprintf(f,
                         "Root cutting plane has not been launched. %i cuts deduced from root node relaxation "
                         "(return code=%i)\n",
                         total, rc);
    } else {
        for (;;) {
            // The solve below overwrites the objective, so the old bound has to be kept first.
            const double previous = *a.obj;
            separateAtRoot(s, a);
            setRootPoolRequests(root);
            ctx->mip.gomoryFlag = ctx->mip.liftProjectFlag = 0;
            // A failed rebuild shows in the solve that follows.
            NODEinitAppRelaxation(ctx, s->store, s->loBndCopies, s->upBndCopies, root, s->cutsWanted);
            rc = solveRootRelaxation(s, a, evalSeconds, iterations);
            const double gain = rootCutBoundGain(ctx->prob.objGoal, previous, *a.obj);
            if (debug) {
                std::fprintf(f, "Iteration %i obj = %e, improvement = %e, \n", round, *a.obj, gain);
                std::fprintf(f, "\t# cuts = %i.\n", poolGetNumCuts(NODEgetGenCuts(root)));
                debugFamilies(s);
            }
            const int32_t newTotal = totalCuts(ctx);
            ++round;
            const bool goesOn = rootCutLoopGoesOn(round, newTotal, total, gain, rc);
            // The same test with counter 0, which takes the round cap out. If it holds while
            // goesOn is false, only the cap ended the loop, and the debug line below is skipped.
            const bool capped = rootCutLoopGoesOn(0, newTotal, total, gain, rc);
            // Taken over before the break so that the closing message includes the last round's
            // cuts.
            total = newTotal;
            if (!goesOn && !capped && debug)
                std::fprintf(f, "Root cutting plane stopped at iteration %i from non-zero return code from relaxation (%i)\n",
                             round, rc);
            if (!goesOn) break;
        }
    }
    // The counter starts at 1 and rises once a round: three rounds leave 4 and print 3, and no
    // round prints 0.
    logPrintf(ctx, "Root node cutting plane deduced %i cuts in %i iterations\n", total, round - 1);
    return rc;
}

}  // namespace quarix
