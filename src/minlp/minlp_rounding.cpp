// Rounding heuristic at a fractional node: round each fractional integer
// variable in the direction that moves the nearly active constraints away
// from their bounds, measure the rounded point's violation and, by
// mip_rounding, accept it as it is or re-optimise the continuous variables
// with the integers fixed.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "context/measures.h"
#include "context/timers.h"
#include "eval/eval.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_node_internal.h"
#include "minlp/minlp_run.h"

namespace quarix {

namespace {

// A constraint counts as nearly active within this share of max(1, |bound|).
constexpr double kNearlyActive = 0.01;
// A value this close to an integer is rounded to the nearer one, whatever
// the direction says.
constexpr double kNearInteger = 0.01;
// Violations: a rounded point this feasible needs no re-optimisation...
constexpr double kFeasibleTol = 1e-8;
// ... and one this close is still worth a fixed-integer solve (rule 3).
constexpr double kRepairTol = 1e-4;

// Rules 1 and 3 have no name but are told apart by the comparisons in ROUNDrun. Rule 1
// re-optimises any point with violation up to 1e-4, even a feasible one; 2 accepts feasible points
// and repairs nothing; 3 accepts feasible points and repairs up to 1e-4; 4 accepts feasible points
// and tries to repair all others.
enum RoundingRule : int32_t { kRoundOff = 0, kRoundAcceptFeasible = 2, kRoundAlwaysRepair = 4 };

bool isIntegerType(int32_t t) { return t == QXL_VARTYPE_INTEGER || t == QXL_VARTYPE_BINARY; }

// The nearer of floor and ceiling, floor on a tie.
double nearer(double v, double f, double e) { return v - f <= e - v ? f : e; }

}  // namespace

// The record owns its four arrays, to be released with ROUNDfree; the context and the debug file
// are only referenced.
MINLProunding* ROUNDcreate(QX_context* ctx, int32_t debug, FILE* debugFile) {
    MINLProunding* r = newZeroedRecord<MINLProunding>(ctx);
    r->context = ctx;
    r->debug = debug;
    r->debugFile = debugFile;
    const int32_t n = ctx->prob.numVars, m = ctx->prob.numCons;
    allocDoubleArray(ctx, &r->savedPoint, n);
    allocIntArray(ctx, &r->intValues, n);
    allocDoubleArray(ctx, &r->direction, n);
    // Without constraints rowNorm stays null from the zeroed record, and the loops over rows do
    // not run.
    if (m > 0) allocDoubleArray(ctx, &r->rowNorm, m);
    return r;
}

void ROUNDfree(MINLProunding* r) {
    if (r == nullptr) return;
    freeDoubleArray(&r->savedPoint);
    freeIntArray(&r->intValues);
    freeDoubleArray(&r->direction);
    freeDoubleArray(&r->rowNorm);
    // freeBytes takes the address of a void pointer, hence the local copy; the caller's own
    // pointer is not cleared.
    void* raw = r;
    freeBytes(&raw);
}

// Must come before each ROUNDrun: it stores the point to round and rewinds the state. A run that
// has reached kRoundDone answers -1 until this is called again.
void ROUNDsavePoint(const double* x, MINLProunding* r) {
    const int32_t n = r->context->prob.numVars;
    for (int32_t j = 0; j < n; ++j) r->savedPoint[j] = x[j];
    r->fractional = MINLPcountIntInfeasible(r->context, x);
    r->state = kRoundEvalValues;
}

// ROUNDrun writes the rounded point into x; the saved copy is left alone by the run, so the node's
// point can be put back afterwards.
void ROUNDrestorePoint(const MINLProunding* r, double* x) {
    const int32_t n = r->context->prob.numVars;
    for (int32_t j = 0; j < n; ++j) x[j] = r->savedPoint[j];
}

// Rounds savedPoint into x. The constraint values and the Jacobian must belong to the saved point,
// since they decide which rows are nearly active and which way they move.
void ROUNDcomputePoint(MINLProunding* r, const double* c, const double* jacValues, double* x) {
    QX_context* ctx = r->context;
    const QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars, m = p.numCons;
    // Entries that come back as kNotIntegral mark the variables that still have to be rounded.
    MINLPintegerValues(ctx, r->savedPoint, r->intValues);
    for (int32_t i = 0; i < m; ++i) r->rowNorm[i] = 0.0;
    for (int64_t k = 0; k < p.jacNnz; ++k) r->rowNorm[p.jacIndexCons[k]] += jacValues[k] * jacValues[k];
    // Euclidean norm of each row: entries 3 and 4 give 5 and later count as 0.6 and 0.8, so a
    // row's scaling does not decide the vote.
    for (int32_t i = 0; i < m; ++i) r->rowNorm[i] = std::sqrt(r->rowNorm[i]);
    // direction_j > 0: raising x_j moves the nearly active rows away from
    // their bounds (each row's gradient normalised).
    for (int32_t j = 0; j < n; ++j) r->direction[j] = 0.0;
    const double range = ctx->opt.bndrange;
    for (int64_t k = 0; k < p.jacNnz; ++k) {
        const int32_t i = p.jacIndexCons[k], j = p.jacIndexVars[k];
        // A row with norm 0 is not divided, which avoids 0/0.
        const double a = r->rowNorm[i] > 0.0 ? jacValues[k] / r->rowNorm[i] : jacValues[k];
        const double lo = p.cLoBnds[i], up = p.cUpBnds[i];
        // Bounds at or beyond bndrange count as infinite. For lo = 200 the window is 2, so values
        // up to 202 count; for lo = 0 it is 0.01. A violated row has a negative distance and
        // counts too.
        if (lo > -range && c[i] - lo <= kNearlyActive * std::fmax(1.0, std::fabs(lo))) r->direction[j] += a;
        // A row near both bounds, such as a satisfied equality, adds and subtracts the same amount
        // and so has practically no say.
        if (up < range && up - c[i] <= kNearlyActive * std::fmax(1.0, std::fabs(up))) r->direction[j] -= a;
    }
    const int32_t* types = p.xTypes;
    // The types held for the mixed-integer solve take precedence over the problem's own.
    const int32_t* mipTypes = ctx->mip.mipVarTypes != nullptr ? ctx->mip.mipVarTypes : types;
    for (int32_t j = 0; j < n; ++j) {
        const double s = r->savedPoint[j];
        x[j] = s;
        if (!isIntegerType(mipTypes[j])) continue;
        if (r->intValues[j] != kNotIntegral) {
            x[j] = r->intValues[j];
        } else {
            // With s = 2.3, a positive direction gives 3 and a negative or zero one gives 2. With
            // s = 2.995 the result is 3 even against the direction, as the ceiling is only 0.005
            // away.
            const double f = std::floor(s), e = std::ceil(s);
            if (s - f <= kNearInteger || e - s <= kNearInteger || r->direction[j] == 0.0) x[j] = nearer(s, f, e);
            else x[j] = r->direction[j] > 0.0 ? e : f;
        }
        // The problem's bounds, not the node's.
        x[j] = std::fmin(std::fmax(x[j], p.xLoBnds[j]), p.xUpBnds[j]);
    }
}

// Returns 0 when x holds a point worth offering and -1 when there is none. On entry x must equal
// the saved point, because the first two states evaluate at x while the rounding starts from
// savedPoint. One call walks through all states.
int32_t ROUNDrun(MINLProunding* r, MINLPsolver* s, MINLPnode* node, MINLPlinCons* store, double* x,
                 double* lambda, int, double* obj, double* c, double* objGrad, double* jac, double*, double*,
                 void* userParams, double* absFeas, double* relFeas, double* absOpt, double* relOpt) {
    QX_context* ctx = r->context;
    const int32_t rule = ctx->opt.mip_rounding;
    if (rule == kRoundOff) return -1;
    const QxProblemData& p = ctx->prob;
    for (;;) {
        switch (r->state) {
            case kRoundEvalValues:
                if (callbackForFC(ctx, x, obj, c, ctx->creatorUserPtr) < 0) return -1;
                r->state = kRoundEvalGradients;
                break;
            case kRoundEvalGradients:
                if (evalGradients(ctx, x, obj, c, objGrad, jac, nullptr, ctx->creatorUserPtr) != 0) return -1;
                r->state = kRoundCompute;
                break;
            case kRoundCompute:
                ROUNDcomputePoint(r, c, jac, x);
                // The values in obj and c still belong to the saved point; the decision needs them
                // at the rounded one.
                if (callbackForFC(ctx, x, obj, c, ctx->creatorUserPtr) < 0) return -1;
                r->state = kRoundDecide;
                break;
            case kRoundDecide: {
                double conViol = 0.0, varViol = 0.0;
                const double g = std::max(maxInfeasibility(ctx, p.numCons, p.numVars, c, p.cLoBnds, p.cUpBnds, x,
                                                           p.xLoBnds, p.xUpBnds, &conViol, &varViol),
                                          modelPairViolation(ctx, x));
                if (r->debug == 1 && r->debugFile != nullptr)
                    std::fprintf(r->debugFile, "Rounding heuristic computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                                 *obj, g);
                bool solve = false;
                if (g <= kFeasibleTol) {
                    if (rule >= kRoundAcceptFeasible) {
                        *absFeas = g, *relFeas = 0.0, *absOpt = DBL_MAX, *relOpt = DBL_MAX;
                        r->state = kRoundDone;
                        return 0;
                    }
                    solve = true;
                } else if (rule == kRoundAlwaysRepair) {
                    solve = true;
                } else if (rule != kRoundAcceptFeasible) {
                    solve = g <= kRepairTol;
                }
                // Set before the set-up calls, so that a failure in one of them also leaves the
                // run finished.
                r->state = kRoundDone;
                if (!solve) return -1;
                if (MINLPstartSubproblem(s, "BB rounding MINLP(y_k)") < 0) return -1;
                // Overwrites the values taken from the saved point: the subproblem fixes the
                // integers at the rounded x.
                MINLPintegerValues(ctx, x, r->intValues);
                if (NODEinitAppFixedInt(ctx, store, MINLPgetLowerBoundCopies(s), MINLPgetUpperBoundCopies(s),
                                        r->intValues, node) < 0)
                    return -1;
                r->state = kRoundSolve;
                break;
            }
            case kRoundSolve: {
                int32_t iterations = 0;
                float seconds = 0.0f;
                const int32_t code = NODEsolveRelaxation(node, x, lambda, obj, c, userParams, &iterations, absFeas,
                                                         relFeas, absOpt, relOpt, &seconds);
                // Closes the subproblem opened in kRunDecide's counterpart here, kRoundDecide,
                // whatever the code. Afterwards codes from 0 down to -199 count as a point, so
                // -101 yields 0 and -200 yields -1.
                MINLPendSubproblem(code, s, node, iterations, *obj, seconds);
                r->state = kRoundDone;
                // A positive code would be an evaluation request, which the
                // node solves never make: no point either.
                return code <= -200 || code > 0 ? -1 : 0;
            }
            // kRoundDone ends here.
            default:
                return -1;
        }
    }
}

// Logs the point with the mark "r" if it improves on the incumbent, then hands it on. The errors
// array must hold four values.
void ROUNDofferPoint(MINLPsolver* s, const MINLPtree* tree, const double* x, const double* lambda, const double* c,
                     double obj, const double* errors) {
    QX_context* ctx = s->ctx;
    // Asked before the update below, so the comparison is with the incumbent held until now.
    if (MINLPimprovesIncumbent(s, obj)) {
        const int32_t level = ctx->opt.mip_outlevel;
        const int32_t processed = MINLPgetNumNodes(s), open = TREEnumActive(tree);
        if (level == 1)
            logPrintf(ctx, "* %6d  %6d  %6s  %14s  r  %14s  %14.6e\n", processed, open, "", "", "", obj);
        else if (level >= 2)
            logPrintf(ctx, "* %6d  %6d  %6s  %10s  r  %10s  %10.2e  %10.3f\n", processed, open, "", "", "", obj,
                      double(ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_MIP) : 0.0f));
    }
    // Called whether or not the line was logged; the log level has no influence on the incumbent.
    MINLPupdateIncumbent(s, x, lambda, c, obj, errors[0], errors[1], errors[2], errors[3]);
}

}  // namespace quarix
