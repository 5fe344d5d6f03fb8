// Headers, start rows and iteration rows of the barrier debug files: the
// summary, step, barrier subproblem, normal subproblem and tangential
// subproblem files (the direct-step file and the profile are written
// elsewhere).
#include <cstdio>

#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// As in the active-set reports, the number links file slot, caption, header case and row case, and
// the order has to follow kBarrierFileNames. The direct-step and profile names come after these
// five, so the loops up to kRowFiles never reach them.
enum BarrierFile { kSummary = 0, kStep = 1, kBarrierSub = 2, kNormal = 3, kTangential = 4, kRowFiles = 5 };

// Indexed by BarrierFile; the order of the strings must follow the enumerators.
const char* const kCaptions[kRowFiles] = {
    "Summary information\n\n", "Step information\n\n", "Barrier subproblem information\n\n",
    "Normal subproblem information\n\n", "Tangential subproblem information\n\n"};

// Limited-memory BFGS adds the theta column to the summary file.
bool showsTheta(const QX_context* ctx) { return ctx->inUse.hessopt == kHessLbfgs; }

// Writes the titles and the dashes below them, at the start and again at each repeat. The context
// is needed only for the optional theta column.
void writeColumnHeader(const QX_context* ctx, FILE* f, int file) {
    switch (file) {
        case kSummary:
            std::fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp     minComp   maxComp   aveComp", f);
            std::fputs("  maxLmbda  minLmb_g  minSlack/ maxSlack   CGits      mu    Memory", f);
            // The title, the dashes and the value in writeSummaryRow all ask showsTheta, so the
            // column is present in all three or in none.
            if (showsTheta(ctx)) std::fputs("    theta", f);
            std::fputs("\n", f);
            std::fputs("--------  --- ------------- --------- --------- --------- --------- --------- ---------", f);
            std::fputs(" --------- --------- ---------/--------- -------- --------- ------", f);
            if (showsTheta(ctx)) std::fputs("  --------", f);
            std::fputs("\n", f);
            break;
        case kStep:
            std::fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp  ", f);
            std::fputs("    Delta   ||step||    ||v||    ||Zu||    ||SOC||   alphaS    alphaLS #bk #cr   pertH   "
                       "regKKT  regAUG\n",
                       f);
            std::fputs("--------  --- ------------- --------- --------- ---------", f);
            std::fputs(" --------- --------- --------- --------- --------- --------- --------- --- ---  ------- "
                       "------- -------\n",
                       f);
            break;
        case kBarrierSub:
            // This header has three lines: the first one puts the word Barrier above the titles,
            // because these values belong to the barrier subproblem and not to the original
            // problem as in the summary file.
            std::fputs("                 Barrier      Barrier   Barrier   Barrier\n", f);
            std::fputs("  Iter    Res   Objective    PrimFeas  DualFeas     Comp ", f);
            std::fputs("   pi_obj    pi_con    nu_low      nu       a_red     a_cred      p_red     p_cred       mu      "
                       "penErr\n",
                       f);
            std::fputs("--------  --- ------------- --------- --------- ---------", f);
            std::fputs(" --------- --------- --------- --------- ---------- ---------- ---------- ---------- --------- "
                       "---------\n",
                       f);
            break;
        case kNormal:
            std::fputs("  Iter    Res    ||v||    ||vC||    ||vI||    ||vN||     cred     ||c||  ||c+Av|| type\n", f);
            std::fputs("--------  --- --------- --------- --------- --------- --------- -------- -------- ----\n", f);
            break;
        case kTangential:
            std::fputs("                 Barrier      Barrier\n", f);
            std::fputs("  Iter    Res   Objective    PrimFeas    CGits type\n", f);
            std::fputs("--------  --- ------------- --------- -------- ----\n", f);
            break;
        default:
            break;
    }
}

// Tags of the normal-step type and of the CG exit, four characters each.
const char* normalStepTag(int type) {
    // Types count from 1 and the array from 0, so type 4 reads kTags[3] and gives Ccut. The range
    // test keeps other values from indexing outside the ten entries; a new tag needs the upper
    // bound raised with it.
    static const char* const kTags[] = {"ZERO", "Z-  ", "C   ", "Ccut", "C-  ",
                                        "I   ", "Icut", "N   ", "Ncut", "Ntr "};
    return (type >= 1 && type <= 10) ? kTags[type - 1] : "UNKN";
}

// Code 7 has no tag and gives UNKN, as in eqpExitTag of the active-set reports.
const char* cgExitTag(int code) {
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

// The row is written in pieces because theta is optional; only the last fputs ends the line.
void writeSummaryRow(const QX_context* ctx, FILE* f, const char* res, const QxBarrierDebugState& s) {
    std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e/%9.2e %8d %9.2e ", res,
                 shownObjective(ctx, s.objective), s.primFeas, s.dualFeas, s.comp, s.minComp, s.maxComp, s.aveComp,
                 s.maxLambda, s.minLambdaG, s.minSlack, s.maxSlack, s.cgIters, s.mu);
    // The memory figure is taken at the moment of writing and does not come from the state. The
    // cast makes the argument match %zu.
    std::fprintf(f, "%6zu ", static_cast<size_t>(residentMemoryMB()));
    if (showsTheta(ctx)) std::fprintf(f, "%9.2e", s.theta);
    // Three marks without titles. An unset mark prints a blank, so each keeps its place: with only
    // flagF set the five characters are two blanks, F and two blanks.
    std::fprintf(f, "%1s %1s %1s", s.flagStar ? "*" : " ", s.flagF ? "F" : " ", s.flagW ? "W" : " ");
    std::fputs("\n", f);
}

void writeStepRow(const QX_context* ctx, FILE* f, const char* res, const QxBarrierDebugState& s, bool hasParts) {
    std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e", res, shownObjective(ctx, s.objective), s.primFeas,
                 s.dualFeas, s.comp, s.delta, s.stepNorm);
    // The dashes take 20 characters, the same as two values of " %9.2e", so the columns to the
    // right do not move when the step has no separate parts.
    if (hasParts)
        std::fprintf(f, " %9.2e %9.2e", s.vNorm, s.zuNorm);
    else
        std::fputs("  --------  --------", f);
    // Without a second-order correction, ten characters of dashes replace the ||SOC|| value. The
    // rest of the two formats is the same and has to be changed in both.
    if (s.socComputed)
        std::fprintf(f, " %9.2e %9.2e %9.2e %3d %3d  %7.1e %7.1e %7.1e\n", s.socNorm, s.alphaS, s.alphaLS,
                     s.numBacktracks, s.numCorrections, s.pertH, s.regKKT, s.regAUG);
    else
        std::fprintf(f, "  -------- %9.2e %9.2e %3d %3d  %7.1e %7.1e %7.1e\n", s.alphaS, s.alphaLS,
                     s.numBacktracks, s.numCorrections, s.pertH, s.regKKT, s.regAUG);
}

// The objective is barObjective as stored; shownObjective is not applied. The reductions have
// width 10 to leave room for a minus sign, and the W mark is the one also shown in the summary
// row.
void writeBarrierSubRow(FILE* f, const char* res, const QxBarrierDebugState& s) {
    std::fprintf(f,
                 "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %10.2e %10.2e %10.2e %10.2e %9.2e %9.2e "
                 "%1s\n",
                 res, s.barObjective, s.barPrimFeas, s.barDualFeas, s.barComp, s.piObj, s.piCon, s.nuLow, s.nu,
                 s.aRed, s.acRed, s.pRed, s.pcRed, s.mu, s.penErr, s.flagW ? "W" : " ");
}

// Without normal and tangential parts the step has nothing to show here.
void writeNormalRow(FILE* f, const char* res, const QxBarrierDebugState& s, bool hasParts) {
    // The row is written even without parts, so the file keeps one row per call like the others.
    // The zeros are then placeholders and not measured norms; UNKN in the type column goes with
    // them, though an unlisted step type prints it too.
    if (hasParts)
        std::fprintf(f, "%3s %9.2e %9.2e %9.2e %9.2e %9.2e %8.2e %8.2e %4s\n", res, s.vNorm, s.vCNorm, s.vINorm,
                     s.vNNorm, s.cred, s.cNorm, s.cAvNorm, normalStepTag(s.normalStepType));
    else
        std::fprintf(f, "%3s %9.2e %9.2e %9.2e %9.2e %9.2e %8.2e %8.2e %4s\n", res, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                     0.0, "UNKN");
}

// Follows the same placeholder rule as writeNormalRow. With parts, cgIters is the count that the
// summary row shows as well.
void writeTangentialRow(FILE* f, const char* res, const QxBarrierDebugState& s, bool hasParts) {
    if (hasParts)
        std::fprintf(f, "%3s %13.5e %9.2e %8d %4s\n", res, s.barObjective, s.barPrimFeas, s.cgIters,
                     cgExitTag(s.cgExitCode));
    else
        std::fprintf(f, "%3s %13.5e %9.2e %8d %4s\n", res, 0.0, 0.0, 0, "UNKN");
}

}  // namespace

// The state is not used: whether theta is shown comes from the Hessian option in use, which must
// therefore be settled before this call. Every open file gets release line, caption, column header
// and a start row.
void printBarrierSummaryHeader(QX_context* ctx, const QxBarrierDebugState* /*state*/, int startIteration,
                               double startObjective, const QxBarrierStartValues& start) {
    QxBarrierDebugLogs* rec = ctx->bar.dbg.barrierDebugLogs;
    if (rec == nullptr) return;
    char release[kReleaseTextLength + 1];
    releaseText(release);
    const double obj = shownObjective(ctx, startObjective);
    for (int i = 0; i < kRowFiles; ++i) {
        FILE* f = rec->files[i];
        // A slot is null if opening stopped at an earlier file.
        if (f == nullptr) continue;
        std::fprintf(f, "%s (Barrier Algorithm)\n", release);
        std::fputs(kCaptions[i], f);
        writeColumnHeader(ctx, f, i);
        switch (i) {
            // The start rows fill only what is known before the first iteration; tabs and blanks
            // skip the remaining columns up to mu, Delta or the penalty values.
            case kSummary:
                std::fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t\t\t\t         %9.2e ", startIteration, obj,
                             start.feasError, start.mu);
                std::fprintf(f, "%6zu\n", static_cast<size_t>(residentMemoryMB()));
                break;
            case kStep:
                std::fprintf(f, "%8d  --- %13.5e %9.2e                     %9.2e\n", startIteration, obj,
                             start.feasError, start.delta);
                break;
            case kBarrierSub:
                // This row and the tangential one take the barrier objective and its feasibility
                // error, whereas the summary and step rows take the problem's own objective.
                std::fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t        %9.2e \t\t\t\t              %9.2e %9.2e\n",
                             startIteration, start.barObjective, start.barFeasError, start.maxLambda, start.mu,
                             start.penalty);
                break;
            case kNormal:
                std::fprintf(f, "%8d  ---\n", startIteration);
                break;
            case kTangential:
                std::fprintf(f, "%8d  --- %13.5e %9.2e\n", startIteration, start.barObjective, start.barFeasError);
                break;
            default:
                break;
        }
        std::fflush(f);
    }
}

// Writes one row to each open file from a single state, so the rows of one iteration can be
// matched across files. It does nothing without a record or a state.
void printBarrierIterDebug(QX_context* ctx, const QxBarrierDebugState* state) {
    QxBarrierDebugLogs* rec = ctx->bar.dbg.barrierDebugLogs;
    if (rec == nullptr || state == nullptr) return;
    const QxBarrierDebugState& s = *state;
    // Status 1 and 4 both count as accepted, 2 is a rejection, and any other value, 0 and 3
    // included, is shown as Err.
    const bool accepted = s.stepStatus == 1 || s.stepStatus == 4;
    const char* res = accepted ? "Acc" : (s.stepStatus == 2 ? "Rej" : "Err");
    // Modes 1 and 3 have normal and tangential parts. The three writers that get this flag print
    // dashes or zeros for the other modes instead of the fields in the state.
    const bool hasParts = s.stepMode == 1 || s.stepMode == 3;
    // The headers come back every 20 iterations when every iteration is shown.
    const int counter = ctx->numMinorIters;
    // At outlev 3, minor count 40 repeats the header and 41 does not. A count of 0 is left out
    // since the start header has just been written.
    const bool repeatHeader = ctx->opt.outlev > 2 && counter > 0 && counter % 20 == 0;
    for (int i = 0; i < kRowFiles; ++i) {
        FILE* f = rec->files[i];
        if (f == nullptr) continue;
        if (repeatHeader) writeColumnHeader(ctx, f, i);
        // Rej and Err rows both get ten blanks in place of the iteration number, the width of
        // "%8d" and two spaces.
        if (accepted)
            std::fprintf(f, "%8d  ", ctx->numIters);
        else
            std::fputs("          ", f);
        switch (i) {
            case kSummary: writeSummaryRow(ctx, f, res, s); break;
            case kStep: writeStepRow(ctx, f, res, s, hasParts); break;
            case kBarrierSub: writeBarrierSubRow(f, res, s); break;
            case kNormal: writeNormalRow(f, res, s, hasParts); break;
            case kTangential: writeTangentialRow(f, res, s, hasParts); break;
            default: break;
        }
        // Flushed after each row so that the file is up to date even if the solve does not end
        // normally.
        std::fflush(f);
    }
}

}  // namespace quarix
