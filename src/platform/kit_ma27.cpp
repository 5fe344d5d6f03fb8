// HSL MA27 facade: analysis, factorisation with self-growing workspace, and
// solve, over the symmetric engine.
#include <algorithm>

#include "context/context.h"
#include "platform/kit_hsl.h"

namespace quarix {

namespace {

constexpr double kMa27DefaultU = 0.1;

// The solve refines up to kMa27RefineSteps times from the values the
// factorisation left in front of fact. A refined solution still off by a
// backward error above kMa27Inaccurate means the pivots grew: the later
// factorisations of the pattern then pivot with a threshold of at least
// kMa27RaisedU (and a hundred times more at each new miss). The barrier
// refines the other kits' solves itself but not this kit's; at its
// threshold of 1e-8 the unrefined solves tripled the iterations on the
// boundary-control family (10^4 variables: 21 against 7), while a fixed
// higher threshold slowed the chains, whose factors need no pivoting.
constexpr int32_t kMa27RefineSteps = 2;
constexpr double kMa27Inaccurate = 1e-9;
constexpr double kMa27RaisedU = 1e-4;

SymEngineControls ma27Controls(const double cntl[]) {
    SymEngineControls c;
    c.ordering = symOrderAmd;  // the kit's minimum-degree ordering
    c.pivotTol = cntl[0];
    c.zeroPivotAbs = std::max(cntl[2], 0.0);
    c.zeroPivotRel = kHslZeroPivotRel;
    return c;
}

template <class I>
void ma27Analyse(int64_t n, int64_t nz, const I* irn, const I* icn, int64_t* ifact, int64_t lifact,
                 int64_t* keep, int64_t* nsteps, const double cntl[], int64_t info[]) {
    clearKitInfo(info);
    if (nsteps != nullptr) *nsteps = 0;
    if (n < 0) { info[0] = kKitErrOrder; return; }
    if (nz < 0 || (nz > 0 && (irn == nullptr || icn == nullptr))) { info[0] = kKitErrCount; return; }
    const int64_t need = 5 + n;
    if (ifact == nullptr || lifact < need) {
        info[0] = -3;
        info[1] = need;
        return;
    }
    if (n == 0) return;  // nothing to analyse; factor and solve are empty too
    if (keep == nullptr) { info[0] = kKitErrKeep; return; }
    SymEngine* e = loadEngineRef(keep);
    if (e == nullptr) {
        e = symEngineCreate();
        if (e == nullptr) { info[0] = kKitErrMemory; return; }
        storeEngineRef(keep, e);
    }
    storeEngineRef(ifact, e);
    const SymStatus s = symEngineAnalyseCoord(e, n, nz, irn, icn, 1, ma27Controls(cntl), nullptr);
    if (s != SymStatus::ok) {
        info[0] = (s == SymStatus::badInput) ? kKitErrCount : kitCodeFor(s);
        return;
    }
    const SymEngineInfo& inf = symEngineInfo(e);
    info[4] = kitRealNeed(inf, nz);
    info[5] = kitIntegerNeed(inf, n);
    if (nsteps != nullptr) *nsteps = inf.treeNodes;
    if (inf.outOfRange > 0) {
        info[0] = 1;
        info[1] = inf.outOfRange;
    }
}

// Grows one workspace of the caller to need + need/4 through the context's
// allocator (contents kept), or reports the shortage when there is no context.
template <class T>
bool ensureLength(QX_context* ctx, T** arr, int64_t* len, int64_t need,
                  void (*grow)(QX_context*, T**, int64_t)) {
    if (*arr != nullptr && *len >= need) return true;
    if (ctx == nullptr) return false;
    const int64_t grown = need + need / 4;
    grow(ctx, arr, grown);
    *len = grown;
    return true;
}

void ma27Factor(QX_context* ctx, int64_t n, int64_t nz, double** fact, int64_t* lfact,
                int64_t** ifact, int64_t* lifact, int64_t* keep, int64_t* maxfrt,
                const double cntl[], int64_t info[]) {
    clearKitInfo(info);
    if (maxfrt != nullptr) *maxfrt = 0;
    if (n < 0) { info[0] = kKitErrOrder; return; }
    if (nz < 0 || fact == nullptr || lfact == nullptr || ifact == nullptr || lifact == nullptr) {
        info[0] = kKitErrCount;
        return;
    }
    if (n == 0) return;
    SymEngine* e = loadEngineRef(keep);
    if (e == nullptr || !symEngineAnalysed(e)) { info[0] = kKitErrSequence; return; }
    const SymEngineInfo& inf = symEngineInfo(e);
    if (inf.n != n || inf.nnzGiven != nz) { info[0] = kKitErrCount; return; }
    const int64_t needReal = kitRealNeed(inf, nz);
    const int64_t needInt = kitIntegerNeed(inf, n);
    if (!ensureLength(ctx, fact, lfact, needReal, allocDoubleArray)) {
        info[0] = -4;
        info[1] = needReal;
        return;
    }
    if (!ensureLength(ctx, ifact, lifact, needInt, allocInt64Array)) {
        info[0] = -3;
        info[1] = needInt;
        return;
    }
    storeEngineRef(*ifact, e);
    const SymEngineControls c = ma27Controls(cntl);
    const SymStatus s = symEngineFactor(e, *fact, c, nullptr);
    if (s != SymStatus::ok) {
        info[0] = kitCodeFor(s);
        return;
    }
    info[8] = inf.realFactor;
    info[9] = inf.intFactor;
    info[12] = inf.numDelayed;
    info[13] = inf.numNull;
    info[14] = inf.numNeg;
    if (maxfrt != nullptr) *maxfrt = inf.maxFront;
    if (inf.numNull > 0) {
        // Without pivoting a zero pivot is pivot trouble; with it, rank deficiency.
        info[0] = (c.pivotTol <= 0.0) ? -5 : 3;
        info[1] = inf.rank;
        if (info[0] < 0) symEngineDiscardFactor(e);
    } else if (inf.outOfRange > 0) {
        info[0] = 1;
        info[1] = inf.outOfRange;
    }
}

}  // namespace

void MA27ID(int64_t icntl[], double cntl[]) {
    std::fill(icntl, icntl + kKitIcntlLen, 0);
    std::fill(cntl, cntl + kKitCntlLen, 0.0);
    icntl[0] = 6;  // message streams of the kit (never written)
    icntl[1] = 6;
    cntl[0] = kMa27DefaultU;
}

void MA27AD(int64_t n, int64_t nz, const int32_t* irn, const int32_t* icn, int64_t* ifact,
            int64_t lifact, int64_t* keep, int64_t* iwork, int64_t* nsteps, const int64_t icntl[],
            const double cntl[], int64_t info[]) {
    ma27Analyse(n, nz, irn, icn, ifact, lifact, keep, nsteps, cntl, info);
}

void MA27AD(int64_t n, int64_t nz, const int64_t* irn, const int64_t* icn, int64_t* ifact,
            int64_t lifact, int64_t* keep, int64_t* iwork, int64_t* nsteps, const int64_t icntl[],
            const double cntl[], int64_t info[]) {
    ma27Analyse(n, nz, irn, icn, ifact, lifact, keep, nsteps, cntl, info);
}

void MA27BD(QX_context* ctx, int64_t n, int64_t nz, const int32_t* irn, const int32_t* icn,
            double** fact, int64_t* lfact, int64_t** ifact, int64_t* lifact, int64_t* keep,
            int64_t* iwork, int64_t nsteps, int64_t* maxfrt, const int64_t icntl[],
            const double cntl[], int64_t info[]) {
    ma27Factor(ctx, n, nz, fact, lfact, ifact, lifact, keep, maxfrt, cntl, info);
}

void MA27BD(QX_context* ctx, int64_t n, int64_t nz, const int64_t* irn, const int64_t* icn,
            double** fact, int64_t* lfact, int64_t** ifact, int64_t* lifact, int64_t* keep,
            int64_t* iwork, int64_t nsteps, int64_t* maxfrt, const int64_t icntl[],
            const double cntl[], int64_t info[]) {
    ma27Factor(ctx, n, nz, fact, lfact, ifact, lifact, keep, maxfrt, cntl, info);
}

void MA27CD(int64_t n, const double* fact, int64_t lfact, const int64_t* ifact, int64_t lifact,
            double* w, int64_t maxfrt, double* rhs, int64_t* iwork, int64_t nsteps,
            const int64_t icntl[], int64_t info[]) {
    info[0] = 0;
    if (n < 0) { info[0] = kKitErrOrder; return; }
    if (n == 0) return;
    SymEngine* e = (lifact >= kKitHandleWords) ? loadEngineRef(ifact) : nullptr;
    if (e == nullptr || !symEngineFactored(e) || symEngineInfo(e).n != n) {
        info[0] = kKitErrSequence;
        return;
    }
    if (rhs == nullptr) { info[0] = kKitErrJob; return; }
    // The values stay in front of fact from the factorisation to the solve
    // (the caller keeps fact as the factor); a shorter fact has none.
    const SymEngineInfo& inf = symEngineInfo(e);
    const bool values = fact != nullptr && lfact >= inf.nnzGiven;
    info[0] = kitCodeFor(symEngineSolve(e, rhs, 1, n, values ? kMa27RefineSteps : 0, values ? fact : nullptr));
    if (info[0] == 0 && inf.numNull == 0 && inf.backwardError > kMa27Inaccurate)
        symEngineRaisePivotFloor(e, kMa27RaisedU);
}

const SymEngine* ma27Engine(const int64_t* keep) { return loadEngineRef(keep); }

void ma27Release(int64_t* keep, int64_t* ifact, int64_t lifact) {
    SymEngine* e = loadEngineRef(keep);
    if (ifact != nullptr && lifact >= kKitHandleWords && loadEngineRef(ifact) == e && e != nullptr)
        clearEngineRef(ifact);
    if (e != nullptr) {
        clearEngineRef(keep);
        symEngineDestroy(e);
    }
}

}  // namespace quarix
