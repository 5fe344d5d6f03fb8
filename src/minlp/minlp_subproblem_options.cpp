// The options of a node's sub-context: the parent's, with the overrides of
// the subproblem's kind, its output and the time the mixed-integer solve has
// left. Values are written straight into the option fields; the child's own
// option check runs when it solves.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/timers.h"
#include "minlp/minlp.h"
#include "minlp/minlp_subproblem_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// A root subproblem this small gets a few crossover iterations.
constexpr int32_t kSmallRootSize = 3000;
constexpr int32_t kMinCrossoverIters = 5;
constexpr int32_t kStrongLinearMaxit = 10;
constexpr int32_t kMpecMaxit = 1000;
enum MipOutsub : int32_t { kOutsubNone = 0, kOutsubKeep = 2 };

// min(own limit, the mixed-integer limit minus the time spent), never below
// zero: a negative limit would read as "no limit" to the child's check,
// while zero stops it at its first time test.
double remaining(double ownLimit, double mipLimit, float spent) {
    const double rest = mipLimit - double(spent);
    double v = ownLimit;
    if (std::isnan(ownLimit) || std::isnan(rest) || ownLimit == rest) v = rest;
    else v = std::min(ownLimit, rest);
    return std::isnan(v) ? v : std::max(0.0, v);
}

void setOutput(const QX_context* parent, QX_context* sc, int32_t isRoot) {
    const int32_t s = parent->opt.mip_outsub, level = parent->opt.mip_outlevel;
    const bool rootLog = isRoot == 1 && level >= kMipOutlevelRootLog;
    QxOptions& o = sc->opt;
    if (s == kOutsubNone) {
        o.debug = kDebugNone;
        if (rootLog) {
            sc->mip.quietSubsolve = 0;
        } else {
            o.outlev = 0;
            sc->mip.quietSubsolve = 1;
        }
    } else if (s == kOutsubKeep) {
        sc->mip.quietSubsolve = 0;
    } else {
        sc->mip.quietSubsolve = rootLog ? 0 : 1;
    }
}

}  // namespace

void NODEapplySubOptions(QX_context* parent, QX_context* sc, const MINLPnode* node, const NodeSubCounts& counts,
                         int32_t isRoot) {
    const QxOptions& p = parent->opt;
    QxOptions& o = sc->opt;
    const bool noParent = node->parent == nullptr;
    const bool linear = node->linearModel != 0;
    // a
    o.convex = parent->pre.convexModel == 1 ? kOptionOn : kOptionOff;
    // b
    if (node->fixedInt && !node->isFeasibility) o.strat_warm_start = kOptionOn;
    // c
    const bool plainRootNlp =
        noParent && node->isNLP != 0 && !node->fixedInt && !node->projection && !node->isFeasibility;
    o.restarts = plainRootNlp ? p.restarts : 0;
    o.act_lpdumpmps = plainRootNlp ? p.act_lpdumpmps : 0;
    // d
    if (linear || (noParent && int64_t(counts.nSub) + counts.mSub < kSmallRootSize))
        o.bar_maxcrossit = std::max(p.bar_maxcrossit, kMinCrossoverIters);
    if (linear && noParent) sc->mip.linearRoot = 1;
    // e
    if (node->mpec) {
        o.convex = kOptionOff;
        o.bar_penaltycons = 0;
        o.ms_enable = kOptionOn;
        o.ms_maxsolves = 1;
        o.ms_terminate = kMsTerminateFeasible;
        o.maxit = kMpecMaxit;
        sc->mip.linearRoot = 0;
    }
    // f
    const int32_t strongIters = std::max(p.mip_strong_maxit, 1);
    if (node->strongBranch && linear) {
        o.simplex_maxit = strongIters;
        o.maxit = kStrongLinearMaxit;
    } else if (node->strongBranch) {
        o.simplex_maxit = 0;
        o.maxit = strongIters;
    } else {
        o.simplex_maxit = 0;
    }
    // g
    o.bar_refinement = kOptionOn;
    o.datacheck = kOptionOff;
    o.derivcheck = 0;
    o.out_csvinfo = kOptionOff;
    // h
    if (!linear || node->projection) {
        o.presolve = p.presolve;
        sc->mip.linearRoot = 0;
    } else {
        o.presolve = node->contextGiven ? 0 : p.presolve;
    }
    // i
    if (noParent && node->isNLP == 1) o.algorithm = p.mip_rootalg;
    else if (node->isNLP == 0) o.algorithm = p.mip_lpalg;
    else o.algorithm = p.mip_nodealg;
    // j
    setOutput(parent, sc, isRoot);
    // k
    const float cpuSpent = parent->timers != nullptr ? timerElapsedCpu(parent->timers, QX_CPU_MIP) : 0.0f;
    const float wallSpent = parent->timers != nullptr ? timerElapsedWall(parent->timers, QX_WALL_MIP) : 0.0f;
    o.maxtimecpu = remaining(p.maxtimecpu, p.mip_maxtimecpu, cpuSpent);
    o.ms_maxtime_cpu = remaining(p.ms_maxtime_cpu, p.mip_maxtimecpu, cpuSpent);
    o.maxtime_real = remaining(p.maxtime_real, p.mip_maxtimereal, wallSpent);
    o.ms_maxtime_real = remaining(p.ms_maxtime_real, p.mip_maxtimereal, wallSpent);
    // l
    sc->drv.rootSubproblem = noParent ? 1 : 0;
    // m
    if (node->projection) {
        o.honorbnds = kOptionOn;
        o.presolve = kOptionOn;
    }
}

}  // namespace quarix
