// Headers, start rows and iteration rows of the active-set debug files: the
// summary, step, LP subproblem, EQP subproblem and active-set files (the
// profile is written elsewhere).
#include <cstdio>

#include "context/context.h"
#include "context/reports.h"

namespace quarix {

namespace {

// The enumerators are slots: the same number picks the open file in rec->files, the caption in
// kCaptions, the header case and the row case. Their order has to match the first five names of
// kActiveSetFileNames, which decides what file is opened in which slot. kRowFiles is both the
// array size and the loop bound, so a new row file goes in before it and needs a caption, a header
// case and a row case.
enum ActiveSetFile { kSummary = 0, kStep = 1, kLp = 2, kEqp = 3, kActiveSet = 4, kRowFiles = 5 };

// The step file has no caption of its own.
const char* const kCaptions[kRowFiles] = {"Summary information\n\n", "", "LP subproblem information\n\n",
                                          "EQP subproblem information\n\n", "Active Set information\n\n"};

// Writes a title line and a line of dashes. Each is built from several fputs calls and only the
// last one ends the line. The dash groups mark the widths used by the matching row writer, so a
// changed format there needs the same change here.
void writeColumnHeader(FILE* f, int file, bool slqp) {
    switch (file) {
        case kSummary:
            std::fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp     CGits ", f);
            std::fputs("     ared       pred     ||d||   ||lmbda||     nu\n", f);
            std::fputs("--------  --- ------------- --------- --------- --------- --------", f);
            std::fputs(" ---------- ---------- --------- --------- ---------\n", f);
            break;
        case kStep:
            // The step file has two layouts, 16 columns or 9. writeStepRow picks its format from
            // the same slqpVariant flag; if the two choices differed, the numbers would stand
            // under the wrong titles.
            if (slqp) {
                std::fputs("  Iter    Res    Objective   PrimFeas", f);
                std::fputs("   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||", f);
                std::fputs("    Delta     ||d||   ||dSOC||   tauPLP  type\n", f);
                std::fputs("--------  --- ------------- ---------", f);
                std::fputs(" --------- --------- --------- --------- --------- --------- ---------", f);
                std::fputs(" --------- --------- --------- --------- -----\n", f);
            } else {
                std::fputs("  Iter    Res    Objective   PrimFeas", f);
                std::fputs("   DeltaC    DeltaI    ||d||     ||dI||   ||dSOC||\n", f);
                std::fputs("--------  --- ------------- ---------", f);
                std::fputs(" --------- --------- --------- --------- ---------\n", f);
            }
            break;
        case kLp:
            std::fputs("  Iter    Res    LPobj    LPinfeas   DeltaLP  ||dLP||  #LP #QP LPits status\n", f);
            std::fputs("--------  --- ---------- --------- --------- --------- --- --- ----- ------\n", f);
            break;
        case kEqp:
            std::fputs("  Iter    Res    EQPobj   DeltaEQP  ||dEQP||     tol  ", f);
            std::fputs(" #EQP CGits relCG status   tauEQP  type newViol  maxViol   distViol  alphaEQP\n", f);
            std::fputs("--------  --- ---------- --------- --------- ---------", f);
            std::fputs(" ---- ----- ----- ------ --------- ---- ------- --------- --------- ---------\n", f);
            break;
        case kActiveSet:
            std::fputs("  Iter     #work    #eq    #ineq   #bnds    #TR ", f);
            std::fputs(" #ch(wk) #ch(TR)    #deg   #degEq  #degIn  #degBd  bnd=TR\n", f);
            std::fputs("--------  ------  ------  ------  ------  ------", f);
            std::fputs(" ------- ------- | ------  ------  ------  ------  ------\n", f);
            break;
        default:
            break;
    }
}

// Step type, five characters; the direct and CG variants have their own names.
const char* stepTypeTag(int type, bool cgVariant) {
    // Both sets share the codes 1 to 4 but not 5 and 6: type 5 gives DIQP as a direct step and UNK
    // as a CG step. Short tags are padded with blanks to keep the width.
    if (cgVariant) {
        switch (type) {
            case 1: return "CGNWT";
            case 2: return "CGCHY";
            case 3: return "CGSOC";
            case 4: return "CGLS ";
            default: return "UNK  ";
        }
    }
    switch (type) {
        case 1: return "DNWT ";
        case 2: return "DCHY ";
        case 3: return "DSOC ";
        // Types 4 and 6 share one tag, so the file does not tell them apart.
        case 4:
        case 6: return "DLS  ";
        case 5: return "DIQP ";
        default: return "UNK  ";
    }
}

// Same codes and tags as cgExitTag in the barrier reports, held in a separate copy. Code 7 has no
// tag and comes out as UNKN, like any unlisted value.
const char* eqpExitTag(int code) {
    switch (code) {
        case 1: return "ZERO";
        case 2: return "EXCT";
        case 3: return "NCRV";
        case 4: return "TRGN";
        case 5: return "MXIT";
        case 6: return "ILCD";
        case 8: return "MXTM";
        default: return "UNKN";
    }
}

// Continues a line on which the caller has already put the ten-character iteration column. ared
// and pred get width 10 where the others have 9: a negative value such as -1.25e-03 fills nine
// characters and still leaves a blank before it. The last digit, summaryFlag, has no title.
void writeSummaryRow(const QX_context* ctx, FILE* f, const char* res, const QxActiveSetDebugState& s) {
    std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %8d %10.2e %10.2e %9.2e %9.2e %9.2e %1d\n", res,
                 shownObjective(ctx, s.objective), s.primFeas, s.dualFeas, s.comp, s.cgIters, s.ared, s.pred,
                 s.dNorm, s.lambdaNorm, s.nu, s.summaryFlag);
}

void writeStepRow(const QX_context* ctx, FILE* f, const char* res, const QxActiveSetDebugState& s) {
    const double obj = shownObjective(ctx, s.objective);
    if (s.slqpVariant) {
        std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %5s",
                     res, obj, s.primFeas, s.deltaLP, s.alphaLP, s.dLPNorm, s.dNNorm, s.deltaEQP, s.alphaEQP,
                     s.dEQPNorm, s.delta, s.dNorm, s.dSOCNorm, s.tauPLP, stepTypeTag(s.stepType, s.cgVariant != 0));
        // The line is ended separately so that the F mark can still follow the step type.
        if (s.feasibleFlag) std::fputs(" F", f);
        std::fputs("\n", f);
    } else {
        std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e\n", res, obj, s.primFeas, s.deltaC, s.deltaI,
                     s.dNorm, s.dINorm, s.dSOCNorm);
    }
    // The notes stand on lines of their own below the row, in both layouts, and one iteration can
    // bring several. The leading star tells them from rows when the file is read by a script.
    if (s.relaxMiqpRound) std::fputs("*Relax MIQP and Round\n", f);
    if (s.rescaleHessian) std::fputs("*Rescale Hessian\n", f);
    if (s.restartBetterX) std::fputs("*Restart from better X\n", f);
}

// The LP objective is printed as stored, without the shownObjective call that the summary and step
// rows make.
void writeLpRow(FILE* f, const char* res, const QxActiveSetDebugState& s) {
    std::fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %3d %3d %5d    %3d\n", res, s.lpObj, s.lpInfeas, s.deltaLP,
                 s.dLPNorm, s.numLP, s.numQP, s.lpIters, s.lpStatus);
}

// Like the LP row, this prints its subproblem objective as stored. The exit code goes out as a
// tag, while eqpStatus stays a number.
void writeEqpRow(FILE* f, const char* res, const QxActiveSetDebugState& s) {
    std::fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %4d %5d %5.2f     %2d %9.2e %4s %7d %9.2e %9.2e %9.2e\n", res,
                 s.eqpObj, s.deltaEQP, s.dEQPNorm, s.eqpTol, s.numEQP, s.eqpCGIters, s.relCG, s.eqpStatus, s.tauEQP,
                 eqpExitTag(s.eqpExitCode), s.newViol, s.maxViol, s.distViol, s.alphaEQP);
}

// This row has no Acc/Rej column, so a rejected step shows only by its blank iteration column. The
// bar repeats the one in the dashes of the header.
void writeActiveSetRow(FILE* f, const QxActiveSetDebugState& s) {
    std::fprintf(f, "%6d  %6d  %6d  %6d  %6d  %6d  %6d | %6d  %6d  %6d  %6d  %6d\n", s.numWork, s.numEq, s.numIneq,
                 s.numBnds, s.numTR, s.numChangedWork, s.numChangedTR, s.numDeg, s.numDegEq, s.numDegIn, s.numDegBd,
                 s.numBndTR);
}

}  // namespace

// Expects the set to have been opened by openActiveSetDebugLogs; without a record it does nothing.
// It writes release line, caption, column header and, for two of the files, a start row.
void printActiveSetSummaryHeader(QX_context* ctx, const QxActiveSetDebugState* state, int startIteration,
                                 double startObjective, const QxActiveSetStartValues& start) {
    QxActiveSetDebugLogs* rec = ctx->as.activeSetDebugLogs;
    if (rec == nullptr) return;
    // The state may be null here, and the step file then gets the 9-column layout.
    const bool slqp = state != nullptr && state->slqpVariant != 0;
    char release[kReleaseTextLength + 1];
    releaseText(release);
    const double obj = shownObjective(ctx, startObjective);
    for (int i = 0; i < kRowFiles; ++i) {
        FILE* f = rec->files[i];
        // The record is zeroed when allocated and opening stops at the first failure, so later
        // slots can be null.
        if (f == nullptr) continue;
        std::fprintf(f, "%s (Active-Set Algorithm)\n", release);
        std::fputs(kCaptions[i], f);
        writeColumnHeader(f, i, slqp);
        // Only the summary and step files get a start row. The tabs jump over the columns that
        // have no value yet, to put the starting nu under its title.
        if (i == kSummary)
            std::fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t     %9.2e\n", startIteration, obj,
                         start.feasError, start.nu);
        else if (i == kStep)
            std::fprintf(f, "%8d  --- %13.5e %9.2e\n", startIteration, obj, start.feasError);
        // Flushing hands the text to the system at once, so it is not lost in the buffer if the
        // process dies during the solve.
        std::fflush(f);
    }
}

void printActiveSetIterDebug(QX_context* ctx, const QxActiveSetDebugState* state) {
    QxActiveSetDebugLogs* rec = ctx->as.activeSetDebugLogs;
    if (rec == nullptr || state == nullptr) return;
    const QxActiveSetDebugState& s = *state;
    const bool accepted = s.stepAccepted != 0;
    const char* res = accepted ? "Acc" : "Rej";
    const int counter = ctx->numMinorIters;
    // With outlev 3 the header returns at minor counts 20, 40 and so on. Zero is excluded because
    // 0 % 20 is also 0, which would repeat the header just written at the start.
    const bool repeatHeader = ctx->opt.outlev > 2 && counter > 0 && counter % 20 == 0;
    for (int i = 0; i < kRowFiles; ++i) {
        FILE* f = rec->files[i];
        if (f == nullptr) continue;
        if (repeatHeader) writeColumnHeader(f, i, s.slqpVariant != 0);
        // The ten blanks equal the width of "%8d" plus two spaces, so rejected rows stay aligned.
        // The number printed is numIters, whereas the header repeat goes by numMinorIters.
        if (accepted)
            std::fprintf(f, "%8d  ", ctx->numIters);
        else
            std::fputs("          ", f);
        switch (i) {
            case kSummary: writeSummaryRow(ctx, f, res, s); break;
            case kStep: writeStepRow(ctx, f, res, s); break;
            case kLp: writeLpRow(f, res, s); break;
            case kEqp: writeEqpRow(f, res, s); break;
            case kActiveSet: writeActiveSetRow(f, s); break;
            default: break;
        }
        std::fflush(f);
    }
}

}  // namespace quarix
