// The node log of the hybrid method: one line per interesting node (every
// mip_outinterval-th one, every integer point, the gap stop), with a marker
// of what became of the node: pruned, fathomed, back to the tree with a
// grown master ("re"), or an infeasible fixed-integer NLP ("ri").
#include <cstdio>

#include "context/context.h"
#include "context/timers.h"
#include "minlp/minlp_hqg.h"

namespace quarix {

namespace {

// Turns the state of one node into a fixed-width text line and hands it to MINLPprintLogText.
// HQGlogNode first decides whether the node is due a line, then formats the counts, the elapsed
// time and the bounds into small buffers, and lastly picks one of several layouts from the count a
// and the return code b. The root's bound and the incumbent are read afresh on each call, so a
// caller that wants a new bound shown must propagate it first. Nothing is kept between calls.
constexpr int32_t kGoalMaximise = 1;

const char* marker(int32_t type) {
    switch (type) {
        case kHqgLogPlain:
        case kHqgLogFinal:
            return "  ";
        case kHqgLogPruned:
            return "pr";
        case kHqgLogFathomed:
            return " f";
        case kHqgLogResolve:
            return "re";
        case kHqgLogInfeasibleNlp:
            return "ri";
        default:
            return "??";
    }
}

// Codes whose objective value is worth printing: 0 and -199 to -100. So -150 prints a value, while
// -250 and 7 go to the text layouts.
bool solvedCode(int32_t b) { return b == 0 || (b >= -199 && b <= -100); }

// incumbent - bound, reversed when maximising: negative once the bound
// crossed the incumbent.
double signedGap(const MINLPsolver* s, double rootBound) {
    // With incumbent 10 and bound 12 a minimisation gives -2. With incumbent 10 and bound 8 a
    // maximisation has 2, reversed to -2: crossed in both cases.
    const double gap = MINLPgetIncumbentObj(s) - rootBound;
    return s->ctx->prob.objGoal == kGoalMaximise ? -gap : gap;
}

}  // namespace

void HQGlogNode(MINLPhqg* r, int32_t a, int32_t b, int32_t type, double value) {
    QX_context* ctx = r->context;
    MINLPsolver* s = r->solver;
    const int32_t level = ctx->opt.mip_outlevel;
    if (level == 0) return;
    const int32_t processed = MINLPgetNumNodes(s);
    const int32_t interval = ctx->opt.mip_outinterval;
    // The test for interval <= 0 must come first: it makes every node due and keeps the modulo
    // from dividing by zero.
    const bool onInterval = interval <= 0 || processed % interval == 0;
    // Off the interval a line still appears for a == 0 and for the final type. With interval 10,
    // node 13 is skipped when a is 3 and printed when a is 0.
    if (!onInterval && a != 0 && type != kHqgLogFinal) return;
    const bool brief = level == 1;
    char counts[48];
    std::snprintf(counts, sizeof counts, "%6d  %6d", processed, TREEnumActive(r->tree));
    const char* pad = brief ? "         " : "     ";
    char time[32] = "";
    if (!brief)
        std::snprintf(time, sizeof time, "%10.3f",
                      double(ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_MIP) : 0.0f));
    const double rootBound = NODEgetBound(TREEgetRoot(r->tree));
    const bool incumbent = MINLPhasIncumbent(s) != 0;
    char bounds[64];
    // Without an incumbent its column is filled with blanks of the same width, so the columns
    // after it stay aligned.
    if (incumbent) {
        if (brief) std::snprintf(bounds, sizeof bounds, "%14.6e  %14.6e", rootBound, MINLPgetIncumbentObj(s));
        else std::snprintf(bounds, sizeof bounds, "%10.2e  %10.2e ", rootBound, MINLPgetIncumbentObj(s));
    } else {
        if (brief) std::snprintf(bounds, sizeof bounds, "%14.6e                ", rootBound);
        else std::snprintf(bounds, sizeof bounds, "%10.2e             ", rootBound);
    }
    const char lead = a == 0 ? '*' : ' ';
    const char* mk = marker(type);
    char line[320];
    // Before the first node is counted the value is printed whatever a and b are.
    if (processed == 0) {
        if (brief) std::snprintf(line, sizeof line, "  %s        %14.6e %s  %s\n", counts, value, mk, bounds);
        else std::snprintf(line, sizeof line, "  %s        %14.6e %s  %s %s\n", counts, value, mk, bounds, time);
    } else if (!solvedCode(b)) {
        // The infeasible range and -300 get a word; every other unsolved code is printed as a
        // number after FAILED.
        const bool infeasible = b >= -299 && b <= -200, unbounded = b == -300;
        if (a <= 0) {
            if (infeasible)
                std::snprintf(line, sizeof line, "  %s %s   INFEASIBLE  %s  %s %s\n", counts, pad, mk, bounds, time);
            else if (unbounded)
                std::snprintf(line, sizeof line, "  %s %s    UNBOUNDED  %s  %s %s\n", counts, pad, mk, bounds, time);
            else
                std::snprintf(line, sizeof line, "  %s %s   FAILED %3d %s  %s %s\n", counts, pad, b, mk, bounds, time);
        } else {
            if (infeasible)
                std::snprintf(line, sizeof line, "  %s  %6d     INFEASIBLE  %s  %s %s\n", counts, a, mk, bounds, time);
            else if (unbounded)
                std::snprintf(line, sizeof line, "  %s  %6d      UNBOUNDED  %s  %s %s\n", counts, a, mk, bounds, time);
            else
                std::snprintf(line, sizeof line, "  %s  %6d      FAILED %3d %s  %s %s\n", counts, a, b, mk, bounds,
                              time);
        }
    } else if (a == -1) {
        // Here a is -1, the value the search loop passes while it has no count of fractional
        // variables, so that column is left out.
        if (brief) std::snprintf(line, sizeof line, "  %s          %14.6e %s  %s\n", counts, value, mk, bounds);
        else std::snprintf(line, sizeof line, "  %s          %10.2e %s  %s %s\n", counts, value, mk, bounds, time);
    } else if (a <= 0) {
        if (brief) std::snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", lead, counts, a, value, mk, bounds);
        else
            std::snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %s\n", lead, counts, a, value, mk, bounds,
                          time);
    } else {
        // With a above zero the count takes the place of the objective: value is not printed in
        // this layout.
        if (brief) std::snprintf(line, sizeof line, "%c %s  %6d                 %s  %s\n", lead, counts, a, mk, bounds);
        else std::snprintf(line, sizeof line, "%c %s  %6d             %s  %s %s\n", lead, counts, a, mk, bounds, time);
    }
    MINLPprintLogText(s, line);
    // The absolute gap tolerance is allowed for: with 0.01 a signed gap of -0.005 passes and -0.02
    // brings the warning.
    if (incumbent && signedGap(s, rootBound) < -ctx->opt.mip_opt_gap_abs)
        MINLPprintLogText(s, "  WARNING -- optimality gap is negative\n");
}

}  // namespace quarix
