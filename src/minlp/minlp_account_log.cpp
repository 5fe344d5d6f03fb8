// The node log of the C methods of the mixed-integer solve and its copy in
// the MIP debug file. Each log line shows the node count, an always-zero
// "Left" column, the integer infeasibilities, the objective and the bound
// columns; the negative-gap warning compares the signed gap with
// -mip_opt_gap_abs.
#include <cfloat>
#include <cstdio>

#include "context/context.h"
#include "context/timers.h"
#include "minlp/minlp_run.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr int32_t kGoalMaximise = 1;
// Between the objective and the bound columns.
constexpr const char* kTwoBlanks = "  ";
constexpr const char* kRule = "----------------------------------------------------------------------------\n";

// Repeats the column header around every text, so each entry in the debug file can be read alone.
// The text must end with a newline, or the closing rule would run on in the same line. The flush
// keeps the file current if the run dies.
void debugFrame(const MINLPsolver* s, const char* text) {
    FILE* f = s->debugFile;
    if (s->debug <= 0 || f == nullptr) return;
    std::fputs(kRule, f);
    std::fputs("   Node    Left    Iinf     Objective         Best relaxatn  Best incumbent\n", f);
    std::fputs("  ------  ------  ------  --------------     --------------  --------------\n", f);
    std::fputs(text, f);
    std::fputs(kRule, f);
    std::fputs("\n", f);
    std::fflush(f);
}

// Without a root node this returns the weakest possible bound: DBL_MAX when maximising, -DBL_MAX
// when minimising. Such a bound cannot set off the negative-gap warning.
double rootBound(const MINLPsolver* s) {
    const MINLPnode* root = s->tree != nullptr ? TREEgetRoot(s->tree) : nullptr;
    return root != nullptr ? NODEgetBound(root) : (s->ctx->prob.objGoal == kGoalMaximise ? DBL_MAX : -DBL_MAX);
}

// incumbent - bound (reversed when maximising): below -mip_opt_gap_abs the
// bound has crossed the incumbent by more than the tolerance.
bool gapNegative(const MINLPsolver* s, double bound) {
    if (!s->incumbentFound) return false;
    // Minimising with an incumbent of 10, a bound of 10.5 and a tolerance of 0.1 gives -0.5, which
    // is below -0.1 and so warns. Maximising with a bound of 9.5 gives 0.5, and the sign change
    // below turns it into the same -0.5.
    double gap = s->incumbentObj - bound;
    if (s->ctx->prob.objGoal == kGoalMaximise) gap = -gap;
    return gap < -s->ctx->opt.mip_opt_gap_abs;
}

// Builds the line once and sends the same text to the log and the debug file, so the two cannot
// differ. Level 0 silences both. Level 1 prints wide columns without a time; any other level
// prints narrower ones and adds the elapsed seconds.
void printLine(MINLPsolver* s, int32_t outLevel, char mark, int32_t numFractional, double obj) {
    QX_context* ctx = s->ctx;
    if (outLevel == 0) return;
    const double bound = rootBound(s);
    char counts[32];
    std::snprintf(counts, sizeof counts, "%6d  %6d", s->nodeCount, 0);
    char bounds[64];
    char line[256];
    if (outLevel == 1) {
        // The blanks in the other branch are as wide as the missing incumbent column: two
        // separators plus 14 characters.
        if (s->incumbentFound)
            std::snprintf(bounds, sizeof bounds, "%14.6e  %14.6e", bound, s->incumbentObj);
        else
            std::snprintf(bounds, sizeof bounds, "%14.6e                ", bound);
        std::snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", mark, counts, numFractional, obj, kTwoBlanks, bounds);
    } else {
        // Here the padding matters for alignment, because the time column follows. Its 13 blanks
        // replace two separators, ten digits' width and the trailing blank.
        if (s->incumbentFound)
            std::snprintf(bounds, sizeof bounds, "%10.2e  %10.2e ", bound, s->incumbentObj);
        else
            std::snprintf(bounds, sizeof bounds, "%10.2e             ", bound);
        // Without timers the column shows 0.000 instead of being left out.
        const double seconds = ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_MIP) : 0.0;
        std::snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %10.3f\n", mark, counts, numFractional, obj,
                      kTwoBlanks, bounds, seconds);
    }
    // The finished text is passed as an argument, not as the format, so a percent sign in it would
    // be printed as it stands.
    logPrintf(ctx, "%s", line);
    debugFrame(s, line);
    // Tested after the line is out, so the warning stands directly below the numbers it refers to.
    // It uses the same bound that was printed.
    if (gapNegative(s, bound)) {
        const char* warning = "  WARNING -- optimality gap is negative\n";
        logPrintf(ctx, "%s", warning);
        debugFrame(s, warning);
    }
}

}  // namespace

// The column widths must match the formats in printLine, so change both together. The time column
// appears from level 3 for kMipMethodMisqp, but from level 2 for the other methods.
void MINLPprintLogHeader(QX_context* ctx, int32_t outLevel) {
    if (outLevel == 0) return;
    logPrintf(ctx, "\n");
    if (ctx->opt.mip_method == kMipMethodMisqp) {
        if (outLevel <= 2) {
            logPrintf(ctx, "                                              Best\n");
            logPrintf(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n");
            logPrintf(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------\n");
        } else {
            logPrintf(ctx, "                                              Best                          Cumulative\n");
            logPrintf(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||   Real Time\n");
            logPrintf(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------  ----------\n");
        }
        return;
    }
    if (outLevel == 1) {
        logPrintf(ctx, "   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n");
        logPrintf(ctx, "  ------  ------  ------  --------------     --------------  --------------\n");
    } else {
        logPrintf(ctx, "                                            Best        Best     Cumulative\n");
        logPrintf(ctx, "   Node    Left    Iinf    Objective     Relaxation   Incumbent   Real Time\n");
        logPrintf(ctx, "  ------  ------  ------  ----------     ----------  ----------  ----------\n");
    }
}

// The star marks a point without integer infeasibilities.
void MINLPprintLogLine(MINLPsolver* s, int32_t outLevel, int32_t numFractional, double obj) {
    printLine(s, outLevel, numFractional == 0 ? '*' : ' ', numFractional, obj);
}

// Always prints the star and an infeasibility count of 0; the caller must know that the root point
// is integral.
void MINLPprintRootLogLine(MINLPsolver* s, int32_t outLevel, double obj) { printLine(s, outLevel, '*', 0, obj); }

// Takes no output level, so the caller decides whether the text is wanted.
void MINLPprintLogText(MINLPsolver* s, const char* text) {
    logPrintf(s->ctx, "%s", text);
    debugFrame(s, text);
}

}  // namespace quarix
