// The MA57 back end: index pairs, the analysis with its space forecast, the
// factorisation with workspace growth (and the barrier's escalation of the
// controls), stopped at a negative-pivot limit, the switch to threshold
// pivoting, the solve and the inertia count.
#include <algorithm>

#include "context/context.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {

constexpr double kEps53 = 1.1102230246251565e-16;  // 2^-53
constexpr int64_t kPivotingOn = 1;                 // icntl(7): threshold pivoting

bool isLpOrQp(const QX_context* ctx) {
    return ctx->pre.linearProgram != 0 || ctx->pre.quadraticProgram != 0;
}

void setControls(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    MA57ID(be->icntl, be->cntl);
    be->icntl[0] = -1;  // no kit output
    be->icntl[1] = -1;
    // The kit's automatic choice: AMD, or nested dissection where that
    // forecasts a large factor for AMD and not much more for itself, unless
    // without pivoting AMD's factor is already of a planar graph's order
    // (the measurements are beside the rule, in the engine). AMD alone
    // factored the boundary-control and CVXQP families of the benchmark 2
    // to 4 times slower.
    be->icntl[5] = 5;
    // No numerical pivoting until trouble shows.
    if (c.role != LinsysRole::kInertia && isLpOrQp(c.ctx)) be->icntl[6] = 3;
    be->icntl[7] = 1;   // pause for more space instead of failing
    if (c.role == LinsysRole::kKkt) be->icntl[8] = 3;
    be->icntl[14] = 0;  // no scaling
    be->icntl[15] = 0;
    be->cntl[0] = c.ctx->opt.linsolver_pivottol;  // MA57 takes 0 (no floor)
    be->ma57FailCount = 0;
}

void allocWork(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz) {
    const int64_t n = dim;
    // The engine's reference sits at the end of keep: a keep of another
    // length would lose it, so the engine of the old pattern goes first.
    const int64_t keepLen = 6 * n + 2 * nnz + 42;
    if (be->keep != nullptr && be->keepLen != keepLen) ma57Release(be->keep, be->keepLen, be->ifact, be->ifactLen);
    allocIndexPairWork(ctx, be, dim, nnz, keepLen, 5 * n);
}

int64_t analyse(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    int64_t* info = c.sh->info;
    MA57AD(c.dim, c.nnz, be->rowIndex, be->colIndex, be->keepLen, be->keep, be->iwork, be->icntl, info,
           c.sh->rinfo);
    if (info[0] != 0 && c.texts != nullptr) linsysLine(c, c.texts->ma57Analysis, (long long)info[0]);
    if (info[0] >= 0) growToAnalysisNeed(c.ctx, be, info[8], info[9]);
    return info[0];
}

// A grown length that is never the old one (a kit that keeps asking for
// the length it has would otherwise be answered with the same array).
int64_t grownLength(int64_t current, int64_t proposed) { return std::max(proposed, current + 1); }

// No caller of a linear system reads the pivot sequence, so the kit leaves
// it unwritten (n words scattered at every factorisation).
int64_t factor(const LinsysCall& c, int64_t negPivotLimit) {
    ma57FactorWithGrowth(c, negPivotLimit, c.ma57Factor != nullptr ? c.ma57Factor : ma57FactorWithoutSequence);
    return c.sh->info[0];
}

void solve(const LinsysCall& c, double* rhs) {
    QxLinsysBackend* be = c.be;
    const int64_t n = c.dim;
    MA57CD(1, n, be->fact, be->factLen, be->ifact, be->ifactLen, 1, rhs, n, nullptr, 0, be->iwork, be->icntl,
           c.sh->info);
    if (c.sh->info[0] != 0 && c.texts != nullptr) linsysLine(c, c.texts->ma57Solve, (long long)c.sh->info[0]);
}

int64_t negatives(const LinsysCall& c) { return c.sh->info[23]; }

void singularity(const LinsysCall&, int64_t s, bool* rankDeficient, bool* pivotTrouble) {
    *rankDeficient = s == 4;
    *pivotTrouble = s == -5;
}

double* pivotTolerance(QxLinsysBackend* be) { return &be->cntl[0]; }

// Threshold pivoting on: after a rebuild as such; after a zero or
// wrong-sign pivot of the factorisation without pivoting (-5, -6) with the
// tolerance floored; before a singular matrix is regularised while
// pivoting is off.
bool raiseQuality(const LinsysCall& c, LinsysRaise when, int64_t status, bool* reanalyse) {
    QxLinsysBackend* be = c.be;
    switch (when) {
        case LinsysRaise::kAfterRebuild:
            be->icntl[6] = kPivotingOn;
            return true;
        case LinsysRaise::kBadPivot:
            if (status != -5 && status != -6) return false;
            if (be->icntl[6] != kPivotingOn) {
                be->icntl[6] = kPivotingOn;
                *reanalyse = true;
            }
            be->cntl[0] = std::max(be->cntl[0], kPivotTolFloor);
            if (c.texts != nullptr)
                linsysLine(c, c.texts->pivotingOn, (long long)c.sh->info[25], (long long)c.sh->info[0], be->cntl[0]);
            return true;
        case LinsysRaise::kSingular:
            if (be->icntl[6] <= kPivotingOn) return false;
            if (c.texts != nullptr && c.texts->pivotingOnSingular != nullptr)
                linsysLine(c, "%s", c.texts->pivotingOnSingular);
            be->icntl[6] = kPivotingOn;
            be->cntl[0] = std::max(be->cntl[0], kPivotTolFloor);
            *reanalyse = true;
            return true;
    }
    return false;
}

bool pivotingOff(const QxLinsysBackend* be) { return be->icntl[6] == 2 || be->icntl[6] == 3; }

void setZeroPivot(QxLinsysBackend* be, double tol) { be->cntl[1] = tol; }

void release(QX_context*, QxLinsysBackend* be, QxLinsysShared*) {
    if (be->keep != nullptr) ma57Release(be->keep, be->keepLen, be->ifact, be->ifactLen);
}

// The barrier's escalation of one shortage: the new length to grow to, -1
// to factor again with the new controls only.
int64_t escalate(QxLinsysBackend* be, const int64_t* info, int64_t st) {
    const int32_t count = ++be->ma57FailCount;
    if (count == 2) be->cntl[0] = std::min(be->cntl[0], 1e-10);
    if (count == 5) be->cntl[0] = std::min(be->cntl[0], 1e-12);
    if (st == -3) {
        if (count == 11) {
            be->cntl[3] = kEps53;  // static pivoting
            return -1;
        }
        return std::max(be->factLen, info[16]) + std::max(be->factLen, info[16]) / 4;
    }
    if (count == 10) {
        be->icntl[7] = 0;  // no more pauses
        be->cntl[3] = kEps53;
        return -1;
    }
    return be->factLen + be->factLen / 4;
}

}  // namespace

void ma57FactorWithGrowth(const LinsysCall& c, int64_t negPivotLimit, QxMa57FactorFn factorFn) {
    QX_context* ctx = c.ctx;
    QxLinsysBackend* be = c.be;
    int64_t* info = c.sh->info;
    const int64_t n = c.dim;
    const bool inertia = c.role == LinsysRole::kInertia;
    const int rounds = inertia ? kMa57InertiaRounds + 1 : kMa57MaxWorkspaceRounds;
    for (int round = 0; round < rounds; ++round) {
        factorFn(n, c.nnz, c.values, be->fact, be->factLen, be->ifact, be->ifactLen, be->keepLen, be->keep,
                 be->iwork, be->icntl, be->cntl, info, c.sh->rinfo, negPivotLimit);
        const int64_t st = info[0];
        const bool realShort = st == -3 || st == 10;
        if (!realShort && st != -4 && st != 11) return;
        // The inertia test gives a factor that keeps asking for space up as
        // out of memory rather than grow it for ever.
        if (inertia && round == kMa57InertiaRounds) reportOutOfMemory(ctx);
        int64_t newLen;
        if (!realShort) {
            const int64_t base = st == -4 ? std::max(be->ifactLen, info[17]) : be->ifactLen;
            newLen = base + base / 4;
        } else if (inertia) {
            const int64_t base = st == -3 ? std::max(be->factLen, info[16]) : be->factLen;
            newLen = base + base / 4;
        } else {
            newLen = escalate(be, info, st);
            if (newLen < 0) continue;
        }
        int64_t edInfo[kKitInfoLen] = {};
        if (realShort) {
            const int64_t oldLen = be->factLen;
            newLen = grownLength(oldLen, newLen);
            allocDoubleArray(ctx, &be->fact, newLen);
            be->factLen = newLen;
            MA57ED(n, 0, be->keep, be->fact, oldLen, be->fact, newLen, be->ifact, be->ifactLen, be->ifact,
                   be->ifactLen, edInfo);
        } else {
            const int64_t oldLen = be->ifactLen;
            newLen = grownLength(oldLen, newLen);
            allocInt64Array(ctx, &be->ifact, newLen);
            be->ifactLen = newLen;
            MA57ED(n, 1, be->keep, be->fact, be->factLen, be->fact, be->factLen, be->ifact, oldLen, be->ifact,
                   newLen, edInfo);
        }
    }
    // The kit still asks for space after every round: its last status (a
    // shortage) stands and leaves no factor.
}

extern const LinsysOps kLinsysMa57Ops = [] {
    LinsysOps o = kitOps(kBackendMA57, "MA57", kBackendMA57);
    o.indexPairs = true;
    o.setControls = setControls;
    o.allocWork = allocWork;
    o.analyse = analyse;
    o.factor = factor;
    o.solve = solve;
    o.negativeEigenvalues = negatives;
    o.singularity = singularity;
    o.pivotTolerance = pivotTolerance;
    o.raiseQuality = raiseQuality;
    o.pivotingOff = pivotingOff;
    o.setZeroPivot = setZeroPivot;
    o.release = release;
    return o;
}();

}  // namespace quarix
