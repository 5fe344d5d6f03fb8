// The final report of a continuous solve: the CSV record, the multistart
// result line, the EXIT message of the return code, the hints, the "Final
// Statistics" block and, at high output levels, the solution and the
// multipliers.
#include <cmath>

#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Turns the outcome of a solve into the closing text, with printFinalSummary as the main entry. It
// derives the relative errors, hands the CSV record to the context that owns the stream, and then
// prints in a fixed order: multistart line, exit message, hints, statistics and vectors. The exit
// message is found in two steps, first a variant from the options and presolve results, then a
// table lookup by code and variant. Mixed-integer solves leave before the exit message, and their
// hints come through printTerminationHints instead. The functions share no state beyond the
// context passed to them.
bool knownConvex(const QX_context* ctx) { return ctx->pre.convexModel == 1; }

// Which message of the table the return code gets in this solve.
int exitVariant(const QX_context* ctx, int code) {
    const QxOptions& o = ctx->opt;
    switch (code) {
        case 0:
            // Tested before fstopvalReached, so a multistart run with fstopval inside objrange
            // gets the general wording even if the objective limit was hit. With objrange 1e20 and
            // fstopval -5, 1e20 > 5 holds and this variant is chosen.
            if (o.ms_enable == kOptionOn && o.objrange > std::fabs(o.fstopval)) return kExitMultistartOptimal;
            // The goal decides the direction of the printed bound: ">=" when objGoal is 1, "<="
            // otherwise.
            if (ctx->bar.meas.fstopvalReached) return ctx->prob.objGoal == 1 ? kExitFstopMaximise : kExitFstopMinimise;
            return knownConvex(ctx) ? kExitConvexOptimal : kExitLocallyOptimal;
        case -101:
        case -201:
            // Any value other than 1 selects the text that prints the iteration count.
            return o.xtol_iters == 1 ? kExitXtolOnce : kExitXtolConsecutive;
        case -200:
            // Checked before convexity, so without a completed presolve the message makes no
            // distinction between convex and local infeasibility.
            if (!ctx->presolveCompleted) return kExitInfeasNoPresolve;
            return knownConvex(ctx) ? kExitInfeasConvex : kExitInfeasLocal;
        case -202:
            return knownConvex(ctx) ? kExitInfeasConvex : kExitInfeasLocal;
        case -300: {
            const int alg = ctx->inUse.algorithm;
            // The short unbounded text needs both a linear program and one of these two
            // algorithms; a linear program solved by another algorithm gets the objrange text.
            return (ctx->pre.linearProgram && (alg == kAlgActive || alg == kAlgSqp)) ? kExitUnboundedLp : kExitUnboundedObjrange;
        }
        default:
            // Codes whose rows use only kExitPlain end here, as do unknown codes. A code given
            // several rows in the table needs a case above to choose between them.
            return kExitPlain;
    }
}

// The argument a line of the message takes for this code.
void printExitLine(QX_context* ctx, const ExitLine& line, int code) {
    const QxOptions& o = ctx->opt;
    switch (line.args) {
        case kExitArgNone:
            // Passing the text through "%s" prints it literally, so a percent sign in a message
            // without arguments is not read as a conversion.
            logPrintf(ctx, "%s", line.format);
            break;
        case kExitArgInt: {
            // xtol_iters for the xtol messages, else the code itself.
            const int value = (code == -101 || code == -201) ? o.xtol_iters : code;
            logPrintf(ctx, line.format, value);
            break;
        }
        case kExitArgDouble:
            // The limit is shown as the option holds it, with no scaling or change of sign.
            logPrintf(ctx, line.format, o.fstopval);
            break;
        case kExitArgDoubleInt:
            // The order must follow the format, which has %e for ftol first and %d for ftol_iters
            // second.
            logPrintf(ctx, line.format, o.ftol, o.ftol_iters);
            break;
    }
}

void printExitMessage(QX_context* ctx, int code) {
    const ExitMessageRow& row = findExitMessage(code, exitVariant(ctx, code));
    for (const ExitLine& line : row.lines) {
        // A null format ends the message, which lets rows with one, two or three lines share one
        // type.
        if (line.format == nullptr) break;
        printExitLine(ctx, line, code);
    }
}

// The blocks are independent, so one solve can print several hints. The out_hints option is not
// consulted here; printFinalSummary tests it before calling.
void printHints(QX_context* ctx, int code) {
    const QxOptions& o = ctx->opt;
    const QxPresolveFields& s = ctx->pre;
    const bool convex = knownConvex(ctx);
    if (ctx->bar.meas.fdTerminated) {
        logPrintf(ctx, "\nHINT: Stopped because error in finite-difference gradient approximation exceeds\n");
        logPrintf(ctx, "      optimality tolerance.  Use findiff_terminate option to control\n");
        logPrintf(ctx, "      termination when using finite-differencing.\n");
    }
    if (ctx->bar.cone.numConesIdentified > 0 && o.bar_conic_enable == kConicNone) {
        logPrintf(ctx, "\nHINT: Cone constraints were identified, but option bar_conic_enable=0.\n");
        logPrintf(ctx, "      Setting bar_conic_enable=1 may improve performance.\n");
    }
    // All conditions use the solver's counts after presolve fields are filled: a constant
    // objective, at least one equality, no inequalities, no complementarity and no cones.
    if (s.objTypeSolver == -1 && s.numIneqConsSolver == 0 && s.numEqConsSolver > 0 && !s.mpec &&
        ctx->bar.cone.numConesIdentified == 0) {
        logPrintf(ctx, "\nHINT: The problem seems to be a least-squares model (i.e. the objective\n");
        logPrintf(ctx, "      function is constant and there are no general inequality constraints).\n");
        logPrintf(ctx, "      Using the Quarix least-squares interface may improve performance.\n");
    }
    if (s.quadraticProgram || s.qcqp) {
        if (o.convex == kConvexAuto && ctx->timers != nullptr) {
            // Share of the solution time spent in the convexity check.
            const float t = ctx->timers->wallTotal[QX_WALL_CONVEXITY_CHECK];
            const float total = timerElapsedWall(ctx->timers, QX_WALL_SOLVE);
            const float p = 100.0f * t / total;
            // The hint appears from one percent upwards. A check of 0.2 s in a 10 s solve gives
            // 2.0 and prints, while 0.05 s gives 0.5 and stays silent. If both times are zero the
            // quotient is NaN, the comparison is false and nothing is printed.
            if (p >= 1.0f) {
                logPrintf(ctx, "\nHINT: Quarix spent %5.1f%% of solution time (%f secs) checking model\n",
                          static_cast<double>(p), static_cast<double>(t));
                logPrintf(ctx, "      convexity. To skip the automatic convexity checker for QPs and QCQPs,\n");
                logPrintf(ctx, "      explicity set the user option convex=0 or convex=1.\n");
            }
        }
        // A return code of 0 suppresses this advice, as does any initialization strategy already
        // in use.
        if (!convex && ctx->inUse.ncvx_qcqp_init == kNcvxInitNone && code != 0) {
            logPrintf(ctx, "\nHINT: The problem appears to be a non-convex QP or QCQP.  It is advised to\n");
            logPrintf(ctx, "      experiment with different initialization strategies via the user option\n");
            logPrintf(ctx, "      ncvx_qcqp_init to try to improve performance or the solution quality.\n");
        }
    }
    // This hint and the next require isMip, and printFinalSummary returns before the hints for
    // such solves, so they are reached only through printTerminationHints.
    if (o.mip_method == kMipMethodBb && o.mip_multistart <= kOptionOff && !convex && ctx->isMip) {
        logPrintf(ctx, "\nHINT: The problem may be a non-convex mixed-integer problem.  Set\n");
        logPrintf(ctx, "      mip_multistart=1 to enable a mixed-integer multistart heuristic,\n");
        logPrintf(ctx, "      which may improve the chances of finding the global solution.\n");
    }
    if (o.mip_method == kMipMethodMisqp && o.mip_multistart <= kOptionOff && o.ms_enable <= kOptionOff && ctx->isMip) {
        logPrintf(ctx, "\nHINT: The MISQP algorithm is just a heuristic for mixed-integer problems.\n");
        logPrintf(ctx, "      Use mip_multistart=1 to enable a mixed-integer multistart heuristic,\n");
        logPrintf(ctx, "      which may improve the chances of finding the global solution.\n");
    }
}

// The multiplier array holds the m constraint entries first and the n variable entries after them.
// With m = 2 and n = 3, variable 0 uses mult[2] and variable 2 uses mult[4].
void printVectors(QX_context* ctx, int n, int m, const double* x, const double* c, const double* mult) {
    const QxProblemData& p = ctx->prob;
    // Either the whole name array or a single entry may be null; both cases fall back to the index
    // form.
    auto varName = [&](int i) -> const char* { return p.xNames != nullptr ? p.xNames[i] : nullptr; };
    auto conName = [&](int i) -> const char* { return p.cNames != nullptr ? p.cNames[i] : nullptr; };
    const int outlev = ctx->opt.outlev;
    // Exactly level 5, because higher levels print the solution again below together with its
    // multipliers.
    if (outlev == 5 && x != nullptr) {
        logPrintf(ctx, "\n");
        logPrintf(ctx, "Solution Vector\n");
        logPrintf(ctx, "---------------\n");
        for (int i = 0; i < n; ++i) {
            if (varName(i) != nullptr)
                logPrintf(ctx, "%15s = %19.11e\n", varName(i), x[i]);
            else
                logPrintf(ctx, "x[%8d] = %19.11e\n", i, x[i]);
        }
    }
    if (outlev < 6) return;
    if (m > 0 && c != nullptr && mult != nullptr) {
        logPrintf(ctx, "\n");
        logPrintf(ctx, "Constraint Vector \t\t     Lagrange Multipliers\n");
        logPrintf(ctx, "----------------- \t\t     ---------------------\n");
        for (int i = 0; i < m; ++i) {
            if (conName(i) != nullptr)
                logPrintf(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", conName(i), c[i], i, mult[i]);
            else
                logPrintf(ctx, "c[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", i, c[i], i, mult[i]);
        }
    }
    // Each line below reads both arrays, so a null in either ends the output here.
    if (x == nullptr || mult == nullptr) return;
    logPrintf(ctx, "\n");
    logPrintf(ctx, "Solution Vector\n");
    logPrintf(ctx, "---------------\n");
    for (int i = 0; i < n; ++i) {
        if (varName(i) != nullptr)
            logPrintf(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", varName(i), x[i], m + i, mult[m + i]);
        else
            logPrintf(ctx, "x[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", i, x[i], m + i, mult[m + i]);
    }
}

void printFinalStatistics(QX_context* ctx, double objective, double absFeas, double relFeas, double absOpt,
                          double relOpt) {
    logPrintf(ctx, "\n");
    logPrintf(ctx, "Final Statistics\n");
    logPrintf(ctx, "----------------\n");
    logPrintf(ctx, "Final objective value               = %22.14e\n", objective);
    logPrintf(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", absFeas, relFeas);
    logPrintf(ctx, "Final optimality error  (abs / rel) =   %8.2e / %8.2e\n", absOpt, relOpt);
    logPrintf(ctx, "# of iterations                     = %10d \n", ctx->numIters);
    logPrintf(ctx, "# of CG iterations                  = %10d \n", ctx->numCGiters);
    // The same two counters are printed in both branches; only the labels change for a
    // least-squares model.
    if (ctx->leastSquares) {
        logPrintf(ctx, "# of residual evaluations           = %10d\n", ctx->numFCevals);
        logPrintf(ctx, "# of Jacobian evaluations           = %10d\n", ctx->numGAevals);
    } else {
        logPrintf(ctx, "# of function evaluations           = %10d\n", ctx->numFCevals);
        logPrintf(ctx, "# of gradient evaluations           = %10d\n", ctx->numGAevals);
    }
    if (ctx->inUse.hessopt == kHessExact)
        logPrintf(ctx, "# of Hessian evaluations            = %10d\n", ctx->numHevals);
    else if (ctx->inUse.hessopt == kHessProduct)
        logPrintf(ctx, "# of Hessian-vector product evals   = %10d\n", ctx->numHVevals);

    QXL_timers* t = ctx->timers;
    // Without timers the block ends after the counters, and the time lines are left out.
    if (t == nullptr) return;
    // The driver's own slots measure a multistart or multi-algorithm run.
    int wallSlot = QX_WALL_SOLVE, cpuSlot = QX_CPU_SOLVE;
    // Multistart takes precedence when the algorithm in use is also kAlgMulti.
    if (ctx->opt.ms_enable == kOptionOn) {
        wallSlot = QX_WALL_MULTISTART;
        cpuSlot = QX_CPU_MULTISTART;
    } else if (ctx->inUse.algorithm == kAlgMulti) {
        wallSlot = QX_WALL_MULTIALG;
        cpuSlot = QX_CPU_MULTIALG;
    }
    logPrintf(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n",
              static_cast<double>(timerElapsedWall(t, wallSlot)), static_cast<double>(timerElapsedCpu(t, cpuSlot)));
    // Evaluation time is printed only beside the plain solve time, not beside a driver's total.
    if (wallSlot == QX_WALL_SOLVE)
        logPrintf(ctx, "Time spent in evaluations (secs)    =  %12.5f\n",
                  static_cast<double>(t->wallTotal[QX_WALL_EVAL_TOTAL]));
}

// The owner of the CSV stream: a child of the tuner, multi-algorithm or
// multistart driver writes to its creator's file.
QX_context* csvOwner(QX_context* ctx) {
    const int kind = ctx->creatorKind;
    // The untyped pointer is cast only when the kind says a driver created this context, and the
    // magic number is compared before the creator is used. Only one level is climbed; otherwise
    // the context owns its own stream.
    if (creatorIsDriver(kind)) {
        QX_context* creator = static_cast<QX_context*>(ctx->creatorUserPtr);
        if (creator != nullptr && creator->magic == QX_CONTEXT_MAGIC) return creator;
    }
    return ctx;
}

}  // namespace

// Uses the code stored in the context, unlike printFinalSummary, which works with the code passed
// to it.
void printTerminationHints(QX_context* ctx) { printHints(ctx, ctx->returnCode); }

void printFinalSummary(QX_context* ctx, int writeCsv, int returnCode, int n, int m, const double* x,
                       double objective, double absFeasError, double feasReference, double absOptError,
                       double optReference, const double* c, const double* multipliers, int printStatistics) {
    // The references are divisors, so callers must pass nonzero values. An absolute error of 1e-6
    // with a reference of 100 gives 1e-8.
    const double relFeasError = absFeasError / feasReference;
    const double relOptError = absOptError / optReference;
    if (writeCsv) {
        QX_context* owner = csvOwner(ctx);
        // The owner's option decides, not the child's, since the record goes to the owner's file.
        if (owner->opt.out_csvinfo != kOptionOff) {
            // Parallel sub-solves of one creator share its stream.
#pragma omp critical(qx_final_print)
            writeCsvRecord(owner, ctx, returnCode, objective, absFeasError, relFeasError, absOptError,
                           relOptError);
        }
    }
    // Placed after the CSV step, so a silent solve still leaves its record.
    if (ctx->opt.outlev == 0) return;
    logPrintf(ctx, "\n");
    const QxOptions& o = ctx->opt;
    if (o.ms_enable == kOptionOn) {
        if (returnCode == 0) {
            // The same comparison as in exitVariant, which keeps this line and the exit message in
            // agreement on "satisfactory".
            if (o.objrange > std::fabs(o.fstopval))
                logPrintf(ctx, "MULTISTART: Best optimal or satisfactory solution is returned.\n");
            else
                logPrintf(ctx, "MULTISTART: Best locally optimal solution is returned.\n");
        } else if (ctx->drv.multistartFeasible) {
            logPrintf(ctx, "MULTISTART: Best feasible solution estimate is returned.\n");
        } else {
            logPrintf(ctx, "MULTISTART: Least infeasible point is returned.\n");
        }
    }
    // The mixed-integer reports print their own blocks.
    if (ctx->isMip) return;
    printExitMessage(ctx, returnCode);
    if (o.out_hints == kOptionOn) printHints(ctx, returnCode);
    // Guards the vectors as well as the statistics, so at any outlev neither appears without this
    // flag.
    if (printStatistics) {
        printFinalStatistics(ctx, objective, absFeasError, relFeasError, absOptError, relOptError);
        printVectors(ctx, n, m, x, c, multipliers);
    }
    logPrintf(ctx, "\n");
    logPrintf(ctx, "===============================================================================\n");
    logPrintf(ctx, "\n");
}

}  // namespace quarix
