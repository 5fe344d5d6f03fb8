// Closing reports of the debug-file sets: processor information, the timing
// summary by timer slot, the algorithm's operation counts, and the close of
// every file of the set.
#include <cstdio>

#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Rule under the section titles, as wide as the dotted labels of the timing lines.
const char kDashes39[] = "---------------------------------------\n";

// The same condition as debugFilesWanted, which decides about the opening of the sets.
bool closingWanted(const QX_context* ctx) { return ctx->opt.debug == kDebugProblem && ctx->opt.outlev >= 1; }

// Without timers every slot reads as 0, so the reports can print their full layout and need no
// test of their own.
float accumulated(const QXL_timers* t, int slot) { return t ? t->wallTotal[slot] : 0.0f; }

// Time of a slot with its operation count.
void timeCountLine(FILE* f, const char* format, const QXL_timers* t, int slot, int count) {
    // The format arrives as an argument, so it must take exactly one floating-point value and then
    // one int, in this order; the compiler cannot check this here.
    std::fprintf(f, format, static_cast<double>(accumulated(t, slot)), count);
}

// Each string holds exactly one %d, which lets printCpuInfo pass the code whatever string comes
// back. Code 10 prints "branch: AVX2 (10)", an unlisted 99 just "branch: 99".
const char* branchFormat(int branch) {
    switch (branch) {
        case 1: return "branch: off (%d)\n";
        case 2: return "branch: auto (%d)\n";
        case 3: return "branch: compatible (%d)\n";
        case 4: return "branch: SSE2 (%d)\n";
        case 5: return "branch: SSE3 (%d)\n";
        case 6: return "branch: SSSE3 (%d)\n";
        case 7: return "branch: SSE41 (%d)\n";
        case 8: return "branch: SSE42 (%d)\n";
        case 9: return "branch: AVX (%d)\n";
        case 10: return "branch: AVX2 (%d)\n";
        case 11: return "branch: AVX512_MIC (%d)\n";
        case 12: return "branch: AVX512 (%d)\n";
        case 13: return "branch: AVX512_MIC_E1 (%d)\n";
        case 14: return "branch: AVX512_E1 (%d)\n";
        default: return "branch: %d\n";
    }
}

// Continues the table begun by printTimingSummary, so it has to run after printClosingHead on the
// same file. The times come from the timer slots, the counts from counters kept in the kernel and
// barrier fields; each line must name the slot and the counter of the same operation.
void printBarrierOperations(QX_context* ctx, FILE* f) {
    const QXL_timers* t = ctx->timers;
    const QxBarrierFields& b = ctx->bar;
    const QxKernelFields& k = ctx->ker;
    std::fprintf(f, "Time solving Normal subproblem ........ %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_NORMAL_STEP)));
    std::fprintf(f, "Time solving Tangential subproblem .... %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_TANGENTIAL_STEP)));
    std::fprintf(f, "Time computing LS multipliers ......... %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_LSQ_MULTIPLIERS)));
    timeCountLine(f, "Av Product time/count ................. %12.5f / %6d\n", t, QX_WALL_AV_PRODUCT, k.numAvProducts);
    timeCountLine(f, "ATv Product time/count ................ %12.5f / %6d\n", t, QX_WALL_ATV_PRODUCT,
                  k.numATvProducts);
    timeCountLine(f, "ATA Product time/count ................ %12.5f / %6d\n", t, QX_WALL_ATA_PRODUCT,
                  k.numATAProducts);
    timeCountLine(f, "Hv Product time/count ................. %12.5f / %6d\n", t, QX_WALL_HV_PRODUCT, k.numHvProducts);
    timeCountLine(f, "AUG Form time/count ................... %12.5f / %6d\n", t, QX_WALL_AUG_FORM, b.dbg.numAugForm);
    timeCountLine(f, "AUG Analyze time/count ................ %12.5f / %6d\n", t, QX_WALL_AUG_ANALYSE, b.dbg.numAugAnalyze);
    timeCountLine(f, "AUG Factorization time/count .......... %12.5f / %6d\n", t, QX_WALL_AUG_FACTOR, b.dbg.numAugFactor);
    timeCountLine(f, "AUG Backsolve time/count .............. %12.5f / %6d\n", t, QX_WALL_AUG_BACKSOLVE,
                  b.dbg.numAugBacksolve);
    timeCountLine(f, "KKT Form time/count ................... %12.5f / %6d\n", t, QX_WALL_KKT_FORM, b.dbg.numKktForm);
    timeCountLine(f, "KKT Analyze time/count ................ %12.5f / %6d\n", t, QX_WALL_KKT_ANALYSE, b.dbg.numKktAnalyze);
    timeCountLine(f, "KKT Factorization time/count .......... %12.5f / %6d\n", t, QX_WALL_KKT_FACTOR, b.dbg.numKktFactor);
    timeCountLine(f, "KKT Backsolve time/count .............. %12.5f / %6d\n", t, QX_WALL_KKT_BACKSOLVE,
                  b.dbg.numKktBacksolve);

    // The ratios are plain quotients (not percentages); without major
    // iterations they are what the division by zero gives.
    const double major = ctx->numIters;
    // Both totals are held as double so that the quotients below keep their fraction: 3 fixed
    // iterations out of 12 print 0.25, where integer division would give 0.
    const double minor = ctx->numMinorIters;
    std::fputs("\nCounters\n", f);
    std::fputs(kDashes39, f);
    std::fprintf(f, "# Major Iterations (barrier) ...........%10d\n", ctx->numIters);
    std::fprintf(f, "# Minor Iterations (barrier) ...........%10d\n", ctx->numMinorIters);
    // Fixed iterations: those made while the stall test held the barrier
    // parameter. No barrier step counts restoration iterations; their
    // lines keep the file's layout with zero counts.
    const int fixedMajor = b.loop.stallAcceptedIters, fixedMinor = b.loop.stallAllIters, restorationIters = 0;
    std::fprintf(f, "# Major Fixed Iterations (barrier) .....%10d\n", fixedMajor);
    std::fprintf(f, "# Minor Fixed Iterations (barrier) .....%10d\n", fixedMinor);
    // In the format %% prints a single percent sign, and the value after the label is the bare
    // quotient.
    std::fprintf(f, "%% Major Fixed Iterations (barrier) .....%6.2f\n", fixedMajor / major);
    std::fprintf(f, "%% Minor Fixed Iterations (barrier) .....%6.2f\n", fixedMinor / minor);
    std::fprintf(f, "# Restoration Iterations (barrier) .....%10d\n", restorationIters);
    std::fprintf(f, "%% Restoration Iterations (barrier) .....%6.2f\n", restorationIters / major);
    // Every perturbed refactorisation of the direct step perturbs the Hessian.
    std::fprintf(f, "# Hessian Perturbations (barrier) ......%10d\n", b.direct.extraFactorizations);
    std::fputs(kDashes39, f);
}

// A part of 1.5 in a total of 6 gives 25.0. With a total of 0 the floating-point division yields
// nan or inf, which is printed in that form.
double percentOf(double part, double total) { return 100.0 * part / total; }

// The active-set counterpart of printBarrierOperations, also written below the timing summary. The
// LP, EQP and IQP lines carry a share of the total solve time; the others show the time alone or
// with a count.
void printActiveSetOperations(QX_context* ctx, FILE* f) {
    const QXL_timers* t = ctx->timers;
    const QxActiveSetFields& a = ctx->as;
    // The solve time is read again here, after printTimingSummary read it for its own lines. If
    // the solve timer is still running, the two totals differ slightly.
    const double total = t ? timerElapsedWall(ctx->timers, QX_WALL_SOLVE) : 0.0;
    const double lp = accumulated(t, QX_WALL_LP_SOLVE);
    const double eqp = accumulated(t, QX_WALL_EQP_SOLVE);
    const double iqp = accumulated(t, QX_WALL_IQP_SOLVE);
    std::fprintf(f, "LP solve time/count ................... %12.5f / %6d  (%4.1f%% )\n", lp, a.numLPSolves,
                 percentOf(lp, total));
    std::fprintf(f, "EQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n", eqp, a.numEQPSolves,
                 percentOf(eqp, total));
    std::fprintf(f, "IQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n", iqp, a.numIQPSolves,
                 percentOf(iqp, total));
    // These lines read the same timer slots as the AUG Analyze and AUG Factorization lines of the
    // barrier report, but take their counts from the active-set fields.
    timeCountLine(f, "Analyze time/count (MA27AD) ........... %12.5f / %6d\n", t, QX_WALL_AUG_ANALYSE, a.numAnalyze);
    timeCountLine(f, "Factorization time/count (MA27BD) ..... %12.5f / %6d\n", t, QX_WALL_AUG_FACTOR, a.numFactor);
    std::fprintf(f, "Time computing LS multipliers ......... %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_LSQ_MULTIPLIERS)));
    std::fprintf(f, "Line search time ...................... %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_LINESEARCH)));
    std::fputs(kDashes39, f);
}

// Goes to the end of the LP subproblem file and not to the profile, as totals below the rows of
// the single iterations.
void printLpTotals(QX_context* ctx, FILE* f) {
    const QxActiveSetFields& a = ctx->as;
    const double lpIters = a.numLPIters;
    // The test avoids 0/0 when no LP iteration was made and prints 0.00 instead. Otherwise the
    // value is a quotient: 30 extra iterations out of 120 give 0.25.
    const double penaltyShare = a.numLPIters > 0 ? a.numExtraLPItersPenalty / lpIters : 0.0;
    const double cauchyShare = a.numLPIters > 0 ? a.numExtraLPItersCauchy / lpIters : 0.0;
    std::fputs("\n-----------------------------------------------------\n", f);
    std::fprintf(f, "Total IQP subproblems               %8d\n", a.numIQPSolves);
    std::fprintf(f, "Total IQP iterations                %8d\n", a.numIQPIters);
    std::fprintf(f, "Total LP subproblems                %8d\n", a.numLPSolves);
    std::fprintf(f, "Total LP iterations                 %8d\n", a.numLPIters);
    std::fprintf(f, "Extra LP solves (penalty)           %8d\n", a.numExtraLPPenalty);
    std::fprintf(f, "Extra LP iters  (penalty) / percent %8d / %6.2f\n", a.numExtraLPItersPenalty, penaltyShare);
    std::fprintf(f, "Extra LP solves (cauchy)            %8d\n", a.numExtraLPCauchy);
    std::fprintf(f, "Extra LP iters  (cauchy)  / percent %8d / %6.2f\n", a.numExtraLPItersCauchy, cauchyShare);
    std::fputs("-----------------------------------------------------\n", f);
}

// Writes the part common to both algorithms: release line, processor information and timing
// summary. The barrier flag changes only the title. No closing rule is written, because the caller
// adds its operation lines directly below.
void printClosingHead(QX_context* ctx, FILE* f, bool barrier) {
    char release[kReleaseTextLength + 1];
    releaseText(release);
    if (barrier)
        std::fprintf(f, "%s (Barrier Algorithm)\n\n", release);
    else
        std::fprintf(f, "%s (Active-Set Algorithm)\n\n", release);
    printCpuInfo(&ctx->cpuInfo, f);
    std::fputs("Timing information\n", f);
    std::fputs(kDashes39, f);
    printTimingSummary(ctx, f);
}

}  // namespace

// Prints the stored processor data without detecting anything itself, so ctx->cpuInfo must have
// been filled before. vendor and brand are printed with %s and have to be terminated strings.
void printCpuInfo(const CpuInfo* cpu, FILE* f) {
    std::fputs("CPU information\n", f);
    std::fputs(kDashes39, f);
    std::fprintf(f, "vendor: %s\n", cpu->vendor);
    std::fprintf(f, "model:  %s\n", cpu->brand);
    // Each vendor line appears only if its flag is set; for a processor with neither flag, both
    // are missing.
    if (cpu->isIntel) std::fprintf(f, "isIntel: %d\n", cpu->isIntel);
    if (cpu->isAmd) std::fprintf(f, "isAMD:   %d\n", cpu->isAmd);
    std::fprintf(f, "Number of processors = %d\n", cpu->numProcs);
    std::fprintf(f, "Hyper threaded: %d\n", cpu->hyperThreading);
    std::fprintf(f, "SSE:    %d\n", cpu->hasSse);
    std::fprintf(f, "SSE2:   %d\n", cpu->hasSse2);
    std::fprintf(f, "SSE3:   %d\n", cpu->hasSse3);
    std::fprintf(f, "SSE41:  %d\n", cpu->hasSse41);
    std::fprintf(f, "SSE42:  %d\n", cpu->hasSse42);
    std::fprintf(f, "AVX:    %d\n", cpu->hasAvx);
    std::fprintf(f, "AVX2:   %d\n", cpu->hasAvx2);
    // The string returned serves as the format itself, and the code is passed again as its one
    // argument.
    std::fprintf(f, branchFormat(cpu->cbwrBranch), cpu->cbwrBranch);
    std::fputs("\n", f);
}

// Writes the times and counts that do not depend on the algorithm. Without timers the times are 0
// while the counts, which are kept in the context, are still shown.
void printTimingSummary(QX_context* ctx, FILE* f) {
    QXL_timers* t = ctx->timers;
    // Percentages are of the whole solve so far.
    const double total = t ? timerElapsedWall(t, QX_WALL_SOLVE) : 0.0;
    // CPU time is shown only beside the real time; the percentages below all use the real time.
    const double cpu = t ? timerElapsedCpu(t, QX_CPU_SOLVE) : 0.0;
    // The evaluation total has a slot of its own and is not added up from the lines printed under
    // it.
    const double eval = accumulated(t, QX_WALL_EVAL_TOTAL);
    const double fc = accumulated(t, QX_WALL_EVAL_FC);
    const double ga = accumulated(t, QX_WALL_EVAL_GA);
    // One slot times both the Hessian and the Hessian-vector evaluations;
    // each line shows it only when its own count is positive.
    const double h = ctx->numHevals >= 1 ? accumulated(t, QX_WALL_EVAL_H) : 0.0;
    // If both counts are positive, the same time appears on both lines: with 0.8 seconds in the
    // slot, 2 Hessians and 5 products, each line shows 0.8. The indented lines can thus add up to
    // more than their slots hold.
    const double hv = ctx->numHVevals >= 1 ? accumulated(t, QX_WALL_EVAL_H) : 0.0;
    const double blas = accumulated(t, QX_WALL_BLAS);
    const double linpack = accumulated(t, QX_WALL_LINPACK);
    const double presolve = accumulated(t, QX_WALL_PRESOLVE);
    std::fprintf(f, "Total solution time (real) ............ %12.5f  (CPU time = %8.3f)\n", total, cpu);
    std::fprintf(f, "Total evaluation time ................. %12.5f           (%4.1f%% real time)\n", eval,
                 percentOf(eval, total));
    std::fprintf(f, "  Function/constraint eval time/count . %12.5f /%7d  (%4.1f%% )\n", fc, ctx->numFCevals,
                 percentOf(fc, total));
    std::fprintf(f, "  Gradient/Jacobian eval time/count ... %12.5f / %6d  (%4.1f%% )\n", ga, ctx->numGAevals,
                 percentOf(ga, total));
    std::fprintf(f, "  Hessian evaluation time/count ....... %12.5f / %6d  (%4.1f%% )\n", h, ctx->numHevals,
                 percentOf(h, total));
    std::fprintf(f, "  Hessian-vector eval time/count ...... %12.5f / %6d  (%4.1f%% )\n", hv, ctx->numHVevals,
                 percentOf(hv, total));
    std::fprintf(f, "Internal evaluation time .............. %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_INTERNAL_EVAL)));
    // The cast makes the counter match %d whatever integer type the field has; the LINPACK line
    // does the same.
    std::fprintf(f, "Total BLAS calls time/count ........... %12.5f /%d  (%4.1f%% )\n", blas,
                 static_cast<int>(ctx->blasCallCount), percentOf(blas, total));
    std::fprintf(f, "Total LINPACK calls time/count ........ %12.5f /%7d  (%4.1f%% )\n", linpack,
                 static_cast<int>(ctx->linpackCallCount), percentOf(linpack, total));
    // Nothing is counted for presolve, so the place after the slash stays blank.
    std::fprintf(f, "Presolve time ......................... %12.5f /         (%4.1f%% )\n", presolve,
                 percentOf(presolve, total));
    std::fprintf(f, "Load time ............................. %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_LOAD)));
    std::fprintf(f, "Setup time ............................ %12.5f\n",
                 static_cast<double>(accumulated(t, QX_WALL_SETUP)));
    std::fflush(f);
}

// Closing step of the barrier debug files: the report goes to the profile file, then the whole set
// is flushed and closed. Rows can no longer be written afterwards, so it belongs after the last
// printBarrierIterDebug call.
void printBarrierTimings(QX_context* ctx) {
    QxBarrierDebugLogs* rec = ctx->bar.dbg.barrierDebugLogs;
    // If either test fails nothing is printed or closed here; a set that is still open is then
    // left to closeDebugFiles or to the next opening that gets as far as closing the old set.
    if (!closingWanted(ctx) || rec == nullptr) return;
    FILE* f = rec->files[kBarrierProfileFile];
    // The profile is opened last, so its slot is null if an earlier file could not be opened. The
    // other files are still flushed and closed below.
    if (f != nullptr) {
        printClosingHead(ctx, f, true);
        printBarrierOperations(ctx, f);
    }
    // Runs over the whole array, including the direct-step slot, which is null unless the direct
    // method opened it.
    for (FILE* file : rec->files)
        if (file != nullptr) std::fflush(file);
    // This frees the record, so rec must not be used after it. It also clears the pointer in the
    // context, and a second call returns at the test above.
    closeBarrierDebugSet(ctx);
}

// Same order as printBarrierTimings: print, flush, close.
void printActiveSetTimings(QX_context* ctx) {
    QxActiveSetDebugLogs* rec = ctx->as.activeSetDebugLogs;
    if (!closingWanted(ctx) || rec == nullptr) return;
    FILE* f = rec->files[kActiveSetProfileFile];
    if (f != nullptr) {
        printClosingHead(ctx, f, false);
        printActiveSetOperations(ctx, f);
    }
    // The LP totals depend only on the LP file being open, not on the profile. They have to be
    // written before the set is closed.
    if (rec->files[kDebugLpFile] != nullptr) printLpTotals(ctx, rec->files[kDebugLpFile]);
    for (FILE* file : rec->files)
        if (file != nullptr) std::fflush(file);
    // Frees the record behind rec and sets the pointer in the context to null, so later row calls
    // find no record and return.
    closeActiveSetDebugSet(ctx);
}

}  // namespace quarix
