// HSL MA57 facade: analysis, factorisation in the caller's real array within
// its space budget (pause-and-enlarge or failure codes), the negative-pivot
// limit, solve and the enlarge operation, over the symmetric engine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kit_hsl.h"

namespace quarix {

namespace {

constexpr double kMa57DefaultU = 0.01;
constexpr double kMa57DefaultZeroPivot = 1e-20;
constexpr int64_t kIfactBlocks = 2;  // 0-based position of ifact(3), the block count

// The engine reference sits in the last two words of keep, so that keep(1..N)
// stays free for a pivot sequence given by the caller.
inline int64_t* keepRef(int64_t* keep, int64_t lkeep) { return keep + (lkeep - kKitHandleWords); }

int32_t ma57Ordering(int64_t code) {
    switch (code) {
        case 0:
        case 2: return symOrderAmd;
        case 1: return symOrderUser;
        case 3: return symOrderAmf;
        case 4: return symOrderMetis;
        default: return symOrderByOperations;
    }
}

// fact is the engine's workspace: the factors and the factorisation's
// working room live in it, as they do in the kit's own real array.
int64_t ma57RealNeed(const SymEngineInfo& inf) {
    return std::max(kitRealNeed(inf, 1), inf.estWorkspace);
}

// Given and finite (the engine checks them again as it loads them; this is
// only for a factorisation that stops short of the engine).
bool valuesUsable(const double* a, int64_t ne) {
    if (ne > 0 && a == nullptr) return false;
    for (int64_t k = 0; k < ne; ++k)
        if (!std::isfinite(a[k])) return false;
    return true;
}

bool pivotingOff(const int64_t icntl[]) { return icntl[6] >= 2 && icntl[6] <= 4; }

SymEngineControls ma57Controls(const int64_t icntl[], const double cntl[]) {
    SymEngineControls c;
    c.ordering = ma57Ordering(icntl[5]);
    if (cntl != nullptr) {
        c.pivotTol = cntl[0];
        c.zeroPivotAbs = std::max(cntl[1], 0.0);
    }
    // Known at analysis too, where the automatic order weighs it.
    if (pivotingOff(icntl)) c.pivotTol = 0.0;
    c.zeroPivotRel = kHslZeroPivotRel;
    c.scaling = icntl[14] == 1 ? 1 : 0;
    return c;
}

template <class I>
void ma57Analyse(int64_t n, int64_t ne, const I* irn, const I* jcn, int64_t lkeep, int64_t* keep,
                 const int64_t icntl[], int64_t info[], double rinfo[]) {
    clearKitInfo(info);
    std::fill(rinfo, rinfo + kKitRinfoLen, 0.0);
    if (n < 0) { info[0] = kKitErrOrder; return; }
    if (ne < 0 || (ne > 0 && (irn == nullptr || jcn == nullptr))) { info[0] = kKitErrCount; return; }
    const bool userOrder = ma57Ordering(icntl[5]) == symOrderUser;
    const int64_t keepNeed = kKitHandleWords + (userOrder ? n : 0);
    if (keep == nullptr || lkeep < keepNeed) {
        info[0] = kKitErrKeep;
        info[1] = keepNeed;
        return;
    }
    SymEngine* e = loadEngineRef(keepRef(keep, lkeep));
    if (e == nullptr) {
        e = symEngineCreate();
        if (e == nullptr) { info[0] = kKitErrMemory; return; }
        storeEngineRef(keepRef(keep, lkeep), e);
    }
    // keep(1..N) is a pivot sequence (keep(k) is the k-th pivot); the engine
    // wants the position of each variable.
    std::vector<int32_t> position;
    if (userOrder) {
        try {
            position.assign(static_cast<size_t>(n), 0);
        } catch (...) {
            info[0] = kKitErrMemory;
            return;
        }
        for (int64_t k = 0; k < n; ++k) {
            const int64_t v = keep[k];
            if (v < 1 || v > n || position[v - 1] != 0) { info[0] = kKitErrUserOrder; return; }
            position[v - 1] = static_cast<int32_t>(k + 1);
        }
    }
    const SymStatus s = symEngineAnalyseCoord(e, n, ne, irn, jcn, 1, ma57Controls(icntl, nullptr),
                                              userOrder ? position.data() : nullptr);
    if (s != SymStatus::ok) {
        info[0] = (s == SymStatus::badInput) ? kKitErrCount : kitCodeFor(s);
        return;
    }
    const SymEngineInfo& inf = symEngineInfo(e);
    info[2] = inf.outOfRange;
    info[4] = inf.estRealFactor;
    info[5] = inf.estIntFactor;
    info[8] = ma57RealNeed(inf);
    info[9] = kitIntegerNeed(inf, n);
    info[20] = inf.maxFront;
    rinfo[0] = inf.flopsAnalysis;
    if (inf.outOfRange > 0) info[0] = 1;
}

// ifact(3) = number of pivot blocks; from ifact(4): one block of N columns
// and N pivots, the variables in pivot order with the null pivots last.
void writePivotSequence(SymEngine* e, int64_t n, int64_t* ifact) {
    ifact[kIfactBlocks] = n > 0 ? 1 : 0;
    if (n == 0) return;
    ifact[3] = n;
    ifact[4] = n;
    int64_t* seq = ifact + 5;
    const int32_t* pos = symEnginePivotPosition(e);
    for (int64_t i = 0; i < n; ++i) seq[pos[i] - 1] = i + 1;
    int64_t nNull = 0;
    const int32_t* nulls = symEngineNullPivots(e, &nNull);
    if (nNull == 0) return;
    std::vector<char> isNull(static_cast<size_t>(n), 0);
    for (int64_t k = 0; k < nNull; ++k) isNull[nulls[k] - 1] = 1;
    std::stable_partition(seq, seq + n, [&](int64_t v) { return !isNull[v - 1]; });
}

}  // namespace

void MA57ID(int64_t icntl[], double cntl[]) {
    std::fill(icntl, icntl + kKitIcntlLen, 0);
    std::fill(cntl, cntl + kKitCntlLen, 0.0);
    icntl[0] = 6;   // message streams and level of the kit (never written)
    icntl[1] = 6;
    icntl[2] = 6;
    icntl[3] = -1;
    icntl[4] = 2;
    icntl[5] = 5;   // automatic ordering
    icntl[6] = 1;   // threshold pivoting
    icntl[7] = 0;   // no restart on a space shortage
    icntl[8] = 10;
    icntl[14] = 1;  // scaling
    cntl[0] = kMa57DefaultU;
    cntl[1] = kMa57DefaultZeroPivot;
}

void MA57AD(int64_t n, int64_t ne, const int32_t* irn, const int32_t* jcn, int64_t lkeep,
            int64_t* keep, int64_t* iwork, const int64_t icntl[], int64_t info[], double rinfo[]) {
    ma57Analyse(n, ne, irn, jcn, lkeep, keep, icntl, info, rinfo);
}

void MA57AD(int64_t n, int64_t ne, const int64_t* irn, const int64_t* jcn, int64_t lkeep,
            int64_t* keep, int64_t* iwork, const int64_t icntl[], int64_t info[], double rinfo[]) {
    ma57Analyse(n, ne, irn, jcn, lkeep, keep, icntl, info, rinfo);
}

namespace {

// The factorisation of MA57BD; the pivot sequence is written into ifact
// only when asked for (ifact(3) says 0 blocks otherwise).
void ma57Factor(int64_t n, int64_t ne, const double* a, double* fact, int64_t lfact, int64_t* ifact,
                int64_t lifact, int64_t lkeep, int64_t* keep, const int64_t icntl[], const double cntl[],
                int64_t info[], double rinfo[], int64_t negPivotLimit, bool withSequence) {
    clearKitInfo(info);
    std::fill(rinfo, rinfo + kKitRinfoLen, 0.0);
    if (n < 0) { info[0] = kKitErrOrder; return; }
    if (ne < 0) { info[0] = kKitErrCount; return; }
    SymEngine* e = (keep != nullptr && lkeep >= kKitHandleWords) ? loadEngineRef(keepRef(keep, lkeep))
                                                                 : nullptr;
    if (e == nullptr || !symEngineAnalysed(e)) { info[0] = kKitErrSequence; return; }
    const SymEngineInfo& inf = symEngineInfo(e);
    if (inf.n != n || inf.nnzGiven != ne) { info[0] = kKitErrCount; return; }
    // The caller's arrays are the space budget of the factors: a shortage
    // pauses (restart mode, icntl(8) = 1) or fails, with the lengths needed.
    // Values that cannot be factored fail first: no space would help them.
    const bool restartMode = icntl[7] == 1;
    const int64_t needReal = ma57RealNeed(inf);
    const int64_t needInt = kitIntegerNeed(inf, n);
    info[16] = needReal;
    info[17] = needInt;
    const bool realShort = fact == nullptr || lfact < needReal;
    const bool intShort = ifact == nullptr || lifact < needInt;
    if ((realShort || intShort) && !valuesUsable(a, ne)) {
        info[0] = kKitErrValues;
        return;
    }
    if (realShort) {
        info[0] = restartMode ? 10 : -3;
        return;
    }
    if (intShort) {
        info[0] = restartMode ? 11 : -4;
        return;
    }
    storeEngineRef(ifact, e);
    ifact[kIfactBlocks] = 0;
    if (ne > 0 && a == nullptr) { info[0] = kKitErrValues; return; }
    const SymEngineControls c = ma57Controls(icntl, cntl);
    const SymStatus s = symEngineFactor(e, a, c, nullptr, fact, lfact);
    if (s != SymStatus::ok) {
        info[0] = kitCodeFor(s);
        return;
    }
    if (withSequence) writePivotSequence(e, n, ifact);
    info[2] = inf.outOfRange;
    info[12] = inf.numDelayed;
    info[13] = inf.realFactor;
    info[14] = inf.realFactor;
    info[15] = inf.intFactor;
    info[20] = inf.maxFront;
    info[22] = inf.numNull;
    // Past the limit the factorisation counts as stopped at the (K+1)-th
    // negative pivot.
    info[23] = (negPivotLimit >= 0 && inf.numNeg > negPivotLimit) ? negPivotLimit + 1 : inf.numNeg;
    info[24] = inf.rank;
    info[25] = 0;
    rinfo[0] = inf.flopsAnalysis;
    rinfo[3] = inf.flopsFactor;
    if (c.pivotTol <= 0.0 && inf.numNull > 0) {
        info[0] = -5;  // a zero pivot without pivoting: threshold pivoting cures it
    } else if (icntl[6] == 2 && inf.numNeg > 0) {
        info[0] = -6;  // a definite matrix was expected
    } else if (inf.numNull > 0) {
        info[0] = 4;
        info[1] = inf.rank;
    } else if (inf.outOfRange > 0) {
        info[0] = 1;
    }
    if (info[0] < 0) symEngineDiscardFactor(e);
}

}  // namespace

void MA57BD(int64_t n, int64_t ne, const double* a, double* fact, int64_t lfact, int64_t* ifact,
            int64_t lifact, int64_t lkeep, int64_t* keep, int64_t* iwork, const int64_t icntl[],
            const double cntl[], int64_t info[], double rinfo[], int64_t negPivotLimit) {
    ma57Factor(n, ne, a, fact, lfact, ifact, lifact, lkeep, keep, icntl, cntl, info, rinfo, negPivotLimit, true);
}

void ma57FactorWithoutSequence(int64_t n, int64_t ne, const double* a, double* fact, int64_t lfact,
                               int64_t* ifact, int64_t lifact, int64_t lkeep, int64_t* keep, int64_t* iwork,
                               const int64_t icntl[], const double cntl[], int64_t info[], double rinfo[],
                               int64_t negPivotLimit) {
    ma57Factor(n, ne, a, fact, lfact, ifact, lifact, lkeep, keep, icntl, cntl, info, rinfo, negPivotLimit, false);
}

void MA57CD(int64_t job, int64_t n, double* fact, int64_t lfact, const int64_t* ifact,
            int64_t lifact, int64_t nrhs, double* rhs, int64_t lrhs, double* work, int64_t lwork,
            int64_t* iwork, const int64_t icntl[], int64_t info[]) {
    info[0] = 0;
    if (n < 0) { info[0] = kKitErrOrder; return; }
    if (job != 1 || nrhs < 1 || lrhs < n || (n > 0 && rhs == nullptr)) {
        info[0] = kKitErrJob;
        return;
    }
    if (n == 0) return;
    SymEngine* e = (lifact >= kKitHandleWords) ? loadEngineRef(ifact) : nullptr;
    if (e == nullptr || !symEngineFactored(e) || symEngineInfo(e).n != n) {
        info[0] = kKitErrSequence;
        return;
    }
    info[0] = kitCodeFor(symEngineSolve(e, rhs, nrhs, lrhs, 0, nullptr, fact, lfact));
}

void MA57ED(int64_t n, int64_t ic, int64_t* keep, const double* fact, int64_t lfact,
            double* newfac, int64_t lnew, const int64_t* ifact, int64_t lifact, int64_t* newifc,
            int64_t linew, int64_t info[]) {
    info[0] = 0;
    if (ic == 0) {
        if (newfac == nullptr || lnew < lfact || (lfact > 0 && fact == nullptr)) {
            info[0] = kKitErrSelector;
            return;
        }
        if (newfac != fact && lfact > 0) std::memmove(newfac, fact, sizeof(double) * lfact);
    } else if (ic == 1) {
        if (newifc == nullptr || linew < lifact || (lifact > 0 && ifact == nullptr)) {
            info[0] = kKitErrSelector;
            return;
        }
        if (newifc != ifact && lifact > 0) std::memmove(newifc, ifact, sizeof(int64_t) * lifact);
    } else {
        info[0] = kKitErrSelector;
    }
}

const SymEngine* ma57Engine(int64_t* keep, int64_t lkeep) {
    return (keep != nullptr && lkeep >= kKitHandleWords) ? loadEngineRef(keepRef(keep, lkeep)) : nullptr;
}

void ma57Release(int64_t* keep, int64_t lkeep, int64_t* ifact, int64_t lifact) {
    if (keep == nullptr || lkeep < kKitHandleWords) return;
    int64_t* ref = keepRef(keep, lkeep);
    SymEngine* e = loadEngineRef(ref);
    if (e == nullptr) return;
    if (ifact != nullptr && lifact >= kKitHandleWords && loadEngineRef(ifact) == e) clearEngineRef(ifact);
    clearEngineRef(ref);
    symEngineDestroy(e);
}

}  // namespace quarix
