// The heuristic's record and HEURsearch, one iteration per call: round,
// check the rounded point, pull the continuous point toward integrality in
// a subproblem (feasibility-pump projection, or the MPEC form of the
// binaries) and solve the fixed-integer problem at the rounded values.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/measures.h"
#include "eval/eval.h"
#include "minlp/minlp_heuristic.h"
#include "minlp/mip_internal.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Runs the heuristic as a step machine whose position is kept in its record, so a call goes on
// where the last one ended. The record's continuous point links the iterations: a subproblem solve
// overwrites it and the next rounding starts from it. The projection or MPEC subproblem and the
// fixed-integer problem use the same node in turn, so one is released before the next is set up. A
// call returns 0 with a point, -1 when this iteration gave none and -2 at the moment the heuristic
// gives up.
constexpr int32_t kNoPoint = -1;
constexpr int32_t kStop = -2;
constexpr int32_t kFound = 0;
// A rounded point within this violation needs no projection; a subproblem
// point within it of integrality goes to the fixed-integer solve.
constexpr double kFeasibleTol = 1e-4;

// Only 0 down to -199 counts as solved: -150 passes, while -200 and a positive code do not.
bool solvedCode(int32_t rc) { return rc <= 0 && rc >= -199; }
// The limit codes that still come with a feasible point.
bool feasibleLimit(int32_t rc) { return rc <= -400 && rc >= -402; }

// How far the subproblem's point is from integrality: the projection
// distance for the pump, the largest distance of a binary from {0, 1} for
// MPEC.
double integralityMeasure(const QX_context* ctx, const double* x, double obj) {
    // The pump wins when both options are on, the same precedence as in the subproblem setup. With
    // neither on the result is 0, but that setup has already stopped the heuristic, so this 0
    // never passes for an integral point.
    const QxOptions& o = ctx->opt;
    if (o.mip_heuristic_feaspump == 1) return std::fabs(obj);
    if (o.mip_heuristic_mpec != 1) return 0.0;
    const int32_t* t = ctx->prob.xTypes;
    // Binaries at 0.3 and 0.9 are 0.3 and 0.1 from their nearer end, which gives 0.3.
    double worst = 0.0;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j)
        if (t != nullptr && t[j] == QX_VARTYPE_BINARY)
            worst = std::max(worst, std::min(std::fabs(x[j]), std::fabs(1.0 - x[j])));
    return worst;
}

// The heuristic ends: every later call finds nothing.
int32_t stop(MINLPheuristic* h) {
    h->step = kHeurFinished;
    return kStop;
}

// The node's subproblem solved into the run's arrays and recorded in the
// statistics; the four errors into e.
int32_t solveNode(MINLPsolver* s, MINLPnode* node, double* x, double* lambda, double* obj, double* c,
                  void* userParams, double* const e[4]) {
    int32_t iterations = 0;
    float seconds = 0.0f;
    const int32_t rc =
        NODEsolveRelaxation(node, x, lambda, obj, c, userParams, &iterations, e[0], e[1], e[2], e[3], &seconds);
    // Closes the statistics entry that MINLPstartSubproblem opened in the setup step; it runs
    // whatever the code, so failed solves are recorded too.
    MINLPendSubproblem(rc, s, node, iterations, *obj, seconds);
    return rc;
}

}  // namespace

MINLPheuristic* HEURcreate(QX_context* ctx, int32_t debug, FILE* debugFile, int32_t outLevel, int32_t objGoal,
                           int32_t outsub, int32_t sharedContext, int32_t linearModel, int32_t numInteger,
                           int32_t numBinary, int32_t cuts) {
    (void)sharedContext;  // the heuristic's node always makes its own sub-context
    const QxProblemData& p = ctx->prob;
    MINLPheuristic* h = nullptr;
    // The iteration count and the slot pointers are not set in this function, yet HEURround
    // increments the one and tests the others against null: the record and the slot table must
    // come zeroed from the allocator.
    allocBytes(ctx, reinterpret_cast<void**>(&h), int64_t(sizeof(MINLPheuristic)));
    h->ctx = ctx;
    h->step = kHeurStart;
    h->numSlots = kHeurSlots;
    // HEURround advances the slot before using it, so -1 makes the first rounding land in slot 0.
    h->currentSlot = -1;
    allocDoubleArray(ctx, &h->continuous, p.numVars);
    allocPtrArray(ctx, reinterpret_cast<void***>(&h->slots), h->numSlots);
    if (p.numCons > 0) allocDoubleArray(ctx, &h->c, p.numCons);
    if (ctx->leastSquares && p.numRsds > 0) allocDoubleArray(ctx, &h->r, p.numRsds);
    h->numInteger = numInteger;
    h->numBinary = numBinary;
    h->outLevel = outLevel;
    h->debug = debug;
    h->debugFile = debugFile;
    h->node = NODEcreate(ctx, -1, debug, debugFile, linearModel);
    NODEsetup(ctx, h->node, nullptr, objGoal, outsub, cuts);
    return h;
}

void HEURfree(MINLPheuristic* h, int32_t cuts) {
    if (h == nullptr) return;
    NODEfree(h->node, 1, cuts);
    freeDoubleArray(&h->continuous);
    // The slots go before the table that holds them; those the ring has not reached are still
    // null.
    if (h->slots != nullptr)
        for (int32_t k = 0; k < h->numSlots; ++k) freeDoubleArray(&h->slots[k]);
    freePtrArray(reinterpret_cast<void***>(&h->slots));
    freeDoubleArray(&h->c);
    freeDoubleArray(&h->r);
    void* raw = h;
    freeBytes(&raw);
}

MINLPnode* HEURgetNode(const MINLPheuristic* h) { return h != nullptr ? h->node : nullptr; }
int32_t HEURgetIterations(const MINLPheuristic* h) { return h != nullptr ? h->iterations : 0; }

// x is read as a starting point on the first call only; later calls start from the record's
// continuous point, so changes a caller makes to x in between have no effect. x, lambda, obj and c
// may hold a subproblem's values when no point was found, so use them as a solution only after a
// return of 0.
int32_t HEURsearch(MINLPheuristic* h, MINLPsolver* s, MINLPnode* node, MINLPlinCons* store, double* x,
                   double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac,
                   double* hess, double* hessVector, void* userParams, double* absFeas, double* relFeas,
                   double* absOpt, double* relOpt) {
    // Evaluations go through the callbacks: the request arguments of the
    // reverse-communication form are not used.
    (void)evalStatus, (void)objGrad, (void)jac, (void)hess, (void)hessVector;
    QX_context* ctx = h->ctx;
    const QxProblemData& p = ctx->prob;
    const QxOptions& o = ctx->opt;
    const int32_t n = p.numVars;
    const double* lo = MINLPgetLowerBoundCopies(s);
    const double* up = MINLPgetUpperBoundCopies(s);
    // A break leaves only the switch, so the loop goes straight on to the step just stored; a
    // return is what ends the call.
    for (;;) {
        switch (h->step) {
            case kHeurStart:
                std::copy(x, x + n, h->continuous);
                logPrintf(ctx, "Quarix searching for integer feasible point using heuristic\n");
                h->step = kHeurRound;
                break;
            case kHeurRound: {
                HEURround(h);
                const double* rounded = h->slots[h->currentSlot];
                // x gets a copy because the solves write into x, while the slot must keep its
                // rounded values as the projection's target and for later cycle tests.
                std::copy(rounded, rounded + n, x);
                h->step = kHeurCheck;
                double* values = ctx->leastSquares ? h->r : h->c;
                // A failed evaluation ends the heuristic for good, not just this iteration.
                if (callbackForFC(ctx, x, &h->obj, values, ctx->creatorUserPtr) < 0) return stop(h);
                break;
            }
            case kHeurCheck: {
                double conViol = 0.0, varViol = 0.0;
                const double g = std::max(maxInfeasibility(ctx, p.numCons, n, h->c, p.cLoBnds, p.cUpBnds, x,
                                                           p.xLoBnds, p.xUpBnds, &conViol, &varViol),
                                          modelPairViolation(ctx, x));
                if (h->debug == 1 && h->debugFile != nullptr)
                    std::fprintf(h->debugFile,
                                 "Rounding heuristic solution computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                                 h->obj, g);
                // The rounded point already satisfies the model, so its integers go directly to
                // the fixed-integer solve. Nothing has been optimised yet, hence the DBL_MAX
                // optimality errors, which that solve replaces.
                if (g <= kFeasibleTol) {
                    *absFeas = g, *relFeas = 0.0, *absOpt = DBL_MAX, *relOpt = DBL_MAX;
                    NODEfreeSubproblem(node);
                    h->step = kHeurFixedSetup;
                } else {
                    h->step = kHeurSubproblemSetup;
                }
                break;
            }
            case kHeurSubproblemSetup: {
                if (MINLPstartSubproblem(s, "Heuristic Subproblem") < 0) return stop(h);
                int32_t rc;
                // Reached only when the rounded point violates the model, so a run with neither
                // option on can still succeed by rounding alone.
                if (o.mip_heuristic_feaspump == 1)
                    rc = NODEinitProjection(ctx, store, lo, up, h->continuous, h->slots[h->currentSlot], node);
                else if (o.mip_heuristic_mpec == 1 && h->numInteger == 0 && h->numBinary > 0)
                    rc = NODEinitMPEC(ctx, store, lo, up, node);
                else
                    rc = kStop;  // MPEC needs binaries and no general integer
                if (rc < 0) return stop(h);
                h->step = kHeurSubproblemSolve;
                break;
            }
            case kHeurSubproblemSolve: {
                // These errors belong to the projection or MPEC problem, not to the model, so they
                // stay local and the caller's four values are left alone.
                double e[4];
                double* const errors[4] = {&e[0], &e[1], &e[2], &e[3]};
                const int32_t rc = solveNode(s, node, x, lambda, obj, c, userParams, errors);
                // Copied before the code is looked at: even after a failed solve the next rounding
                // starts from the point this one left.
                std::copy(x, x + n, h->continuous);
                h->integerInfeasible = MINLPcountIntInfeasible(ctx, x);
                const double measure = integralityMeasure(ctx, x, *obj);
                if (!solvedCode(rc)) {
                    if (h->outLevel > 0)
                        logPrintf(ctx, "   iter = %6d: Iinf = %6d, Infeasible\n", h->iterations,
                                  h->integerInfeasible);
                    NODEfreeSubproblem(node);
                    h->step = kHeurRound;
                    return kNoPoint;
                }
                // Solved but still fractional, for instance a measure of 0.02 against 1e-4: the
                // next call rounds the new continuous point.
                if (measure > kFeasibleTol) {
                    if (h->outLevel > 0)
                        logPrintf(ctx, "   iter = %6d: Iinf = %6d, FeasError = %11.3e\n", h->iterations,
                                  h->integerInfeasible, std::max(e[0], measure));
                    NODEfreeSubproblem(node);
                    h->step = kHeurRound;
                    return kNoPoint;
                }
                // Removes what the tolerance let through, so a binary at 0.99995 becomes 1 before
                // its value is fixed.
                HEURroundIntegers(ctx, x);
                NODEstoreSolution(x, node, *obj);
                NODEfreeSubproblem(node);
                h->step = kHeurFixedSetup;
                break;
            }
            case kHeurFixedSetup: {
                if (MINLPstartSubproblem(s, "Heuristic Fixed Int") < 0) return stop(h);
                // x is either the feasible rounded point or the rounded subproblem point; both
                // paths arrive with integral values to fix.
                std::vector<int32_t> values(static_cast<size_t>(n));
                MINLPintegerValues(ctx, x, values.data());
                NODEsetContextGiven(node, 0);
                if (NODEinitAppFixedInt(ctx, store, lo, up, values.data(), node) < 0) return stop(h);
                h->step = kHeurFixedSolve;
                break;
            }
            case kHeurFixedSolve: {
                // This solve is on the model itself, so its errors go to the caller.
                double* const errors[4] = {absFeas, relFeas, absOpt, relOpt};
                const int32_t rc = solveNode(s, node, x, lambda, obj, c, userParams, errors);
                // Released before the code is examined, so that each exit below leaves the node
                // free for the next iteration's subproblem.
                NODEfreeSubproblem(node);
                // Codes from -500 down end the heuristic, others from -200 down only this
                // iteration, except -400 to -402, which keep their feasible point: -300 rounds
                // again, -401 is accepted.
                if (rc <= -500) return stop(h);
                if (rc <= -200 && !feasibleLimit(rc)) {
                    h->step = kHeurRound;
                    return kNoPoint;
                }
                if (h->outLevel > 0)
                    logPrintf(ctx, "*  iter = %6d: Iinf = %6d, FeasError = %11.3e, Obj = %11.3e\n", h->iterations,
                              h->integerInfeasible, *absFeas, *obj);
                if (o.mip_heuristic_terminate == 1) {
                    if (h->iterations == 1)
                        logPrintf(ctx, "Quarix found integer feasible point in 1 heuristic iteration\n");
                    else
                        logPrintf(ctx, "Quarix found integer feasible point in %d heuristic iterations\n",
                                  h->iterations);
                    h->step = kHeurFinished;
                } else {
                    // The search goes on for another point. If no projection ran, the continuous
                    // point is unchanged and rounds to the same integers, which the cycle test in
                    // HEURround then perturbs.
                    h->step = kHeurRound;
                }
                return kFound;
            }
            // A finished heuristic lands here. The stop code and a terminating success are each
            // returned once; calls after that get -1.
            default:
                return kNoPoint;
        }
    }
}

}  // namespace quarix
