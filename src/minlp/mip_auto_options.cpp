// Replaces the mixed-integer options left at AUTO by concrete values before
// the method starts. The values are written into the options, so a later
// solve of the same context sees them as set; the user's own values stay in
// the saved block for the nested solver of the active-set method.
#include "context/context.h"
#include "context/reports.h"
#include "minlp/mip_internal.h"
#include "params/option_values.h"
#include "params/params.h"

namespace quarix {

namespace {

// The older branch and bound (beside the values the option enum names).
constexpr int32_t kMipMethodOlderBb = 4;
// The AUTO value of the algorithm-like mixed-integer options.
constexpr int32_t kAlgoAuto = 0;

// Has to list each option the nested solver needs in its unresolved form; a newly added AUTO
// option that is missing here is lost once resolve has overwritten it.
void saveUserValues(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    QxMipSavedOptions& s = ctx->mip.savedOptions;
    s.mip_method = o.mip_method;
    s.mip_branchrule = o.mip_branchrule;
    s.mip_selectrule = o.mip_selectrule;
    s.mip_rounding = o.mip_rounding;
    s.mip_rootalg = o.mip_rootalg;
    s.mip_lpalg = o.mip_lpalg;
    s.mip_nodealg = o.mip_nodealg;
    s.mip_heuristic = o.mip_heuristic;
    s.mip_pseudoinit = o.mip_pseudoinit;
    s.mip_mir = o.mip_mir;
    s.mip_clique = o.mip_clique;
    s.mip_zerohalf = o.mip_zerohalf;
    s.mip_liftproject = o.mip_liftproject;
    s.mip_knapsack = o.mip_knapsack;
    s.mip_heuristic_strategy = o.mip_heuristic_strategy;
    s.mip_heuristic_feaspump = o.mip_heuristic_feaspump;
    s.mip_heuristic_mpec = o.mip_heuristic_mpec;
    s.mip_heuristic_diving = o.mip_heuristic_diving;
    s.mip_heuristic_lns = o.mip_heuristic_lns;
    s.mip_outinterval = o.mip_outinterval;
    s.mip_heuristic_misqp = o.mip_heuristic_misqp;
    s.mip_gomory = o.mip_gomory;
}

void printClass(QX_context* ctx) {
    const QxPresolveFields& pre = ctx->pre;
    // convexModel has three states: 1 for convex, -1 for non-convex, and anything else prints the
    // plain text without a claim about convexity.
    auto byConvexity = [&](const char* convex, const char* nonconvex, const char* plain) {
        logPrintf(ctx, "%s", pre.convexModel == 1 ? convex : (pre.convexModel == -1 ? nonconvex : plain));
    };
    // The flags come from the presolve analysis. A general nonlinear model sets none of them and
    // gets no line.
    if (pre.linearProgram) logPrintf(ctx, "The problem is identified as a MILP.\n");
    if (pre.quadraticProgram)
        byConvexity("The problem is identified as a convex MIQP.\n", "The problem is identified as a non-convex MIQP.\n",
                    "The problem is identified as a MIQP.\n");
    if (pre.qcqp)
        byConvexity("The problem is identified as a convex MIQCQP.\n",
                    "The problem is identified as a non-convex MIQCQP.\n", "The problem is identified as a MIQCQP.\n");
}

// One row of the resolution: an option still at its AUTO value takes the
// chosen one, with the message when the row has one (also for 0).
void resolve(QX_context* ctx, int32_t& option, int32_t autoValue, int32_t chosen, const char* name,
             bool message = true) {
    // A value set by the user differs from autoValue and is left alone, which also makes a second
    // pass over resolved options do nothing.
    if (option != autoValue) return;
    option = chosen;
    if (message) logPrintf(ctx, "Quarix changing %s from AUTO to %d.\n", name, chosen);
}

// The cut families by mip_cut_strategy (AUTO, none, root, tree).
struct CutChoice {
    int32_t strategyAuto, none, root, tree;
    // Maps the overall strategy to the value for one family. For CutChoice{0, 0, 1, 2}, the root
    // strategy gives 1 and the tree strategy 2.
    int32_t pick(int32_t strategy) const {
        switch (strategy) {
        case kMipCutNone: return none;
        case kMipCutRoot: return root;
        case kMipCutTree: return tree;
        // Takes AUTO and also a strategy value that is not one of the three above.
        default: return strategyAuto;
        }
    }
};

void resolveCuts(QX_context* ctx, int linear, int convex) {
    QxOptions& o = ctx->opt;
    const int32_t strategy = o.mip_cut_strategy;
    // Reads the resolved mip_method, so the method must be settled before the cuts. This default
    // counts only while mip_cut_strategy itself is AUTO.
    const int32_t mirAuto = o.mip_method == kMipMethodOlderBb ? 0 : 2;
    resolve(ctx, o.mip_mir, kMipCutAuto, CutChoice{mirAuto, 0, 1, 2}.pick(strategy), "mip_mir");
    resolve(ctx, o.mip_clique, kMipCutAuto, CutChoice{0, 0, 1, 2}.pick(strategy), "mip_clique");
    resolve(ctx, o.mip_zerohalf, kMipCutAuto, CutChoice{0, 0, 1, 2}.pick(strategy), "mip_zerohalf");
    resolve(ctx, o.mip_liftproject, kMipCutAuto, CutChoice{0, 0, 1, 1}.pick(strategy), "mip_liftproject");
    // Knapsack covers are separated at the root only.
    resolve(ctx, o.mip_knapsack, kMipCutAuto, CutChoice{1, 0, 1, 1}.pick(strategy), "mip_knapsack");
    // Gomory cuts of a nonlinear model come from the interior-point KKT
    // system of the root, which the other root algorithms do not have.
    int32_t gomoryAuto = 1;
    // A linear model keeps 1. A nonlinear one gets 1 only if it is convex and the root algorithm
    // is none of the three named; a non-convex model gets 0 in either case.
    if (!linear) {
        const bool otherRoot = o.mip_rootalg == kAlgCg || o.mip_rootalg == kAlgActive || o.mip_rootalg == kAlgSqp;
        gomoryAuto = otherRoot ? 0 : (convex ? 1 : 0);
    }
    // gomoryAuto is just the AUTO column: with the root or tree strategy the option becomes 1 or 2
    // whatever was worked out above.
    resolve(ctx, o.mip_gomory, kMipCutAuto, CutChoice{gomoryAuto, 0, 1, 2}.pick(strategy), "mip_gomory");
}

// The strategy is resolved before it is read into hs, since the single heuristics derive from it.
// If all are AUTO on a nonlinear model, hs is 1, so feaspump and mpec become 1 while diving and
// lns become 0.
void resolveHeuristics(QX_context* ctx) {
    QxOptions& o = ctx->opt;
    resolve(ctx, o.mip_rounding, -1, 3, "mip_rounding");
    resolve(ctx, o.mip_heuristic, -1, 2, "mip_heuristic", false);
    resolve(ctx, o.mip_heuristic_strategy, -1, 1, "mip_heuristic_strategy");
    const int32_t hs = o.mip_heuristic_strategy;
    const bool basicOrMore = hs == 1 || hs == 2 || hs == 3;
    // A linear model gets 0 here at any strategy, for feaspump and mpec alike.
    const int32_t pump = (!ctx->pre.linearProgram && basicOrMore) ? 1 : 0;
    resolve(ctx, o.mip_heuristic_feaspump, -1, pump, "mip_heuristic_feaspump");
    resolve(ctx, o.mip_heuristic_misqp, -1, 0, "mip_heuristic_misqp");
    resolve(ctx, o.mip_heuristic_mpec, -1, pump, "mip_heuristic_mpec");
    // With hs = 2 diving gets 31 and lns 0; with hs = 3 they get 31 and 3. A strategy of 0 leaves
    // both at 0.
    resolve(ctx, o.mip_heuristic_diving, -1, (hs == 2 || hs == 3) ? 31 : 0, "mip_heuristic_diving");
    resolve(ctx, o.mip_heuristic_lns, -1, hs == 3 ? 3 : 0, "mip_heuristic_lns");
}

// The order of the rows matters: the branching rule, the MIR default and the output interval
// depend on mip_method, and the Gomory default depends on mip_rootalg, so those two are resolved
// ahead of them.
void resolveTable(QX_context* ctx, int linear, int convex) {
    QxOptions& o = ctx->opt;
    resolve(ctx, o.mip_method, kMipMethodAuto, o.mip_relaxable != kMipRelaxableNone ? kMipMethodBb : kMipMethodMisqp,
            "mip_method");
    resolve(ctx, o.mip_rootalg, kAlgoAuto, 1, "mip_rootalg");
    resolve(ctx, o.mip_lpalg, kAlgoAuto, 3, "mip_lpalg");
    // On a nonlinear model the node algorithm stays at AUTO after this function, so code that
    // reads it must still accept that value.
    if (linear) resolve(ctx, o.mip_nodealg, kAlgoAuto, 3, "mip_nodealg");
    const bool pseudoCostMethod = o.mip_method == kMipMethodBb || o.mip_method == kMipMethodOlderBb;
    // Both branch and bound methods get pseudo-cost branching; the other methods get
    // most-fractional.
    resolve(ctx, o.mip_branchrule, kBranchAuto, pseudoCostMethod ? kBranchPseudoCost : kBranchMostFractional,
            "mip_branchrule");
    resolve(ctx, o.mip_selectrule, kAlgoAuto, 2, "mip_selectrule");
    resolveCuts(ctx, linear, convex);
    resolveHeuristics(ctx);
    resolve(ctx, o.mip_pseudoinit, kAlgoAuto, 1, "mip_pseudoinit");
    // Any value of 0 or below counts as unset here, and the change is made without a message.
    if (o.mip_outinterval <= 0) o.mip_outinterval = o.mip_method == kMipMethodBb ? 0 : 10;
}

// Runs after the table, so mip_method is concrete and explicit user choices are checked as well.
// The tests are ordered: the first may switch to branch and bound, and the second may then move on
// to MISQP when the integers are not relaxable, printing both warnings.
void checkMethodConsistency(QX_context* ctx, int convex) {
    QxOptions& o = ctx->opt;
    if (ctx->eval.numCompCons > 0 && o.mip_method == kMipMethodHqg) {
        logPrintf(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", o.mip_method);
        logPrintf(ctx, "         complementarity constraints.\n");
        logPrintf(ctx, "         Switching to branch and bound method.\n");
        o.mip_method = kMipMethodBb;
    } else if (!convex && o.mip_method == kMipMethodHqg) {
        // Only a recommendation: the user's method is kept and the solve goes on with it.
        logPrintf(ctx, "WARNING: Option mip_method=%d not intended for nonconvex problem.\n", o.mip_method);
        logPrintf(ctx, "         Recommend switching to branch and bound method.\n");
    }
    if (o.mip_relaxable == kMipRelaxableNone && o.mip_method != kMipMethodMisqp) {
        logPrintf(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", o.mip_method);
        logPrintf(ctx, "         non-relaxable integer variables.\n");
        logPrintf(ctx, "         Switching to mixed-integer SQP (MISQP) method.\n");
        o.mip_method = kMipMethodMisqp;
    }
    // Tested last because a switch to MISQP just above makes newpoint acceptable again.
    if (o.newpoint != 0 && o.mip_method != kMipMethodMisqp) {
        logPrintf(ctx, "WARNING: Option newpoint=%d not valid for MIP problem.\n", o.newpoint);
        logPrintf(ctx, "         Resetting to newpoint=%d.\n", 0);
        o.newpoint = 0;
    }
}

}  // namespace

void MINLPresolveAutoOptions(QX_context* ctx, int linear, int convex) {
    const bool quiet = ctx->suppressReports != 0;
    // Must come before the Gomory check and the table, which may overwrite the options being
    // saved.
    saveUserValues(ctx);
    if (!quiet) {
        printOptionValues(ctx);
        printMipOptionValues(ctx);
    }
    checkMipGomoryOption(ctx, linear);
    if (!quiet) printClass(ctx);
    // A linear model has no second derivatives, so the exact Hessian costs nothing and its nonzero
    // count is 0. Only the in-use copy of hessopt changes; the option itself stays as set.
    if (ctx->pre.linearProgram && ctx->inUse.hessopt != kHessExact) {
        ctx->inUse.hessopt = kHessExact;
        ctx->pre.solverHessNnz = 0;
        if (!quiet) logPrintf(ctx, "Quarix changing hessopt to exact (because the problem is a MILP).\n");
    }
    // The quiet flag does not reach this call: the AUTO messages are logged even when the option
    // listing is suppressed.
    resolveTable(ctx, linear, convex);
    checkMethodConsistency(ctx, convex);
    printProblemCharacteristics(ctx);
    // Only informs; the method still runs on such a model.
    if (ctx->prob.numVars == 0 || !mipAnyIntegerVar(ctx))
        logPrintf(ctx, "WARNING: MINLP solver invoked, but the problem has no integer variables.\n");
    logPrintf(ctx, "\n");
}

}  // namespace quarix
