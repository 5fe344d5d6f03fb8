// The node log of the older branch and bound: one line per interesting node
// (every mip_outinterval-th node, every node that found an integer point,
// the final line), under the header that the solver record prints.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "context/context.h"
#include "context/timers.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"

namespace quarix {

namespace {

// Both ends belong to the range, so -200 and -299 print as INFEASIBLE while -199 prints as a
// solved line and -300 as UNBOUNDED.
constexpr int32_t kCodePruneInfeasibleLo = -299;
constexpr int32_t kCodePruneInfeasibleHi = -200;
constexpr int32_t kCodeUnbounded = -300;
// The select step logs this code for a node that is branched in dive mode without solving a
// relaxation.
constexpr int32_t kCodeNoRelaxation = -999;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off by vsnprintf. The result is copied into a string, so the
// local buffer may go out of scope.
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

const char* marker(int32_t type) {
    switch (type) {
        case kBbLogPlain:
        case kBbLogFinal:
            return "  ";
        case kBbLogPruned:
            return "pr";
        case kBbLogFeasible:
            return " f";
        default:
            return "??";
    }
}

}  // namespace

// mip_outinterval 0 logs every node.
bool BBonLogInterval(const QX_context* ctx, int32_t processed) {
    const int32_t interval = ctx->opt.mip_outinterval;
    // With an interval of 10, node 20 is logged and node 25 is not. The first test also keeps a
    // zero interval out of the modulo.
    return interval <= 0 || processed % interval == 0;
}

void BBlogNode(MINLPbb* b, int32_t a, int32_t code, int32_t type, double value) {
    QX_context* ctx = b->context;
    MINLPsolver* s = b->solver;
    const int32_t level = ctx->opt.mip_outlevel;
    if (level == 0) return;
    const int32_t processed = MINLPgetNumNodes(s);
    // Off the interval, a line survives only for an integer point (a is 0) or as the final line.
    // Pruned nodes pass -1 and are dropped there.
    if (!BBonLogInterval(ctx, processed) && a != 0 && type != kBbLogFinal) return;
    const bool brief = level == 1;
    const std::string counts = format("%6d  %6d", processed, TREEnumActive(b->tree));
    const char* pad = brief ? "         " : "     ";
    const float wall = ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_MIP) : 0.0f;
    const std::string time = brief ? std::string() : format("%10.3f", double(wall));
    const double rootBound = NODEgetBound(TREEgetRoot(b->tree));
    std::string bounds;
    // Without an incumbent, blanks fill its column, so both forms have the same width: 30
    // characters in the brief layout and 23 in the wide one.
    if (MINLPhasIncumbent(s))
        bounds = brief ? format("%14.6e  %14.6e", rootBound, MINLPgetIncumbentObj(s))
                       : format("%10.2e  %10.2e ", rootBound, MINLPgetIncumbentObj(s));
    else
        bounds = brief ? format("%14.6e                ", rootBound) : format("%10.2e             ", rootBound);
    const char lead = a == 0 ? '*' : ' ';
    const char* mk = marker(type);
    std::string line;
    // Only this branch prints value; the others show a word instead, which is why prune can pass
    // 0.0 with an infeasible code. A negative a leaves the count column blank, ten characters as
    // in "  %6d  ".
    if (code == 0 || (code >= -199 && code <= -100)) {
        if (a >= 0)
            line = brief ? format("%c %s  %6d  %14.6e %s  %s\n", lead, counts.c_str(), a, value, mk, bounds.c_str())
                         : format("%c %s  %6d  %10.2e %s  %s %s\n", lead, counts.c_str(), a, value, mk,
                                  bounds.c_str(), time.c_str());
        else
            line = brief ? format("%c %s          %14.6e %s  %s\n", lead, counts.c_str(), value, mk, bounds.c_str())
                         : format("%c %s          %10.2e %s  %s %s\n", lead, counts.c_str(), value, mk,
                                  bounds.c_str(), time.c_str());
    } else if (code >= kCodePruneInfeasibleLo && code <= kCodePruneInfeasibleHi) {
        line = format("  %s %s   INFEASIBLE  %s  %s %s\n", counts.c_str(), pad, mk, bounds.c_str(), time.c_str());
    } else if (code == kCodeUnbounded) {
        line = format("  %s %s    UNBOUNDED  %s  %s %s\n", counts.c_str(), pad, mk, bounds.c_str(), time.c_str());
    } else if (code == kCodeNoRelaxation) {
        line = format("  %s %s  NORELAX %3d %s  %s %s\n", counts.c_str(), pad, code, mk, bounds.c_str(),
                      time.c_str());
    } else {
        // Codes outside the ranges above end here, with the number shown so that the cause can be
        // looked up.
        line = format("  %s %s   FAILED %3d %s  %s %s\n", counts.c_str(), pad, code, mk, bounds.c_str(),
                      time.c_str());
    }
    MINLPprintLogText(s, line.c_str());
}

}  // namespace quarix
