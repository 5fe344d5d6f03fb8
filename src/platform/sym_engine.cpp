// Sequential MUMPS as the sparse symmetric indefinite engine of the kits.
#include "platform/sym_engine.h"

#include "platform/sym_ldl.h"
#include "platform/sym_shape.h"
#include "platform/sym_supernodal.h"

#include <dlfcn.h>
#include <dmumps_c.h>
#include <metis.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace quarix {

namespace {

constexpr uint64_t kLiveTag = 0x51584D554D505331ull;  // marks a live engine
constexpr int kMumpsFortranComm = -987654;           // the sequential stub's communicator
constexpr int kWorkspaceRetries = 4;                 // factorisation retries with more room
// The column-by-column road: patterns whose factor costs at most this many
// operations (above it the multifrontal engine's dense kernels win). After
// k refusals in a row the next 2^(k-1) factorisations, at most 64, go
// straight to the engine: values that need pivoting tend to come in runs.
constexpr double kSimplicialMaxFlops = 5e7;
// Beyond this forecast of the engine's analysis the road's own symbolic
// pass is not even tried.
constexpr double kSimplicialForecastMax = 4.0 * kSimplicialMaxFlops;
constexpr int kSimplicialMaxSkip = 64;
constexpr int kSimplicialOrderRepairs = 3;
// From this order on, the repairs also move pivots refused for their size
// or growth, not only zero diagonals met first. That is where the engine's
// fallback costs much: on the control chain of 10^5 variables a
// factorisation by the road takes 8 ms and a solve 3 ms, against 0.1 s and
// 0.04 s by the engine in its nested dissection (and 0.3 s for that
// analysis). On smaller patterns the engine is cheap, and its 2x2 pivots
// serve ill-conditioned systems better: on the LPs of the test data, whose
// barrier diagonals span twenty orders of magnitude, repaired orders meet
// the growth bound but change the conjugate-gradient steps' course.
constexpr int64_t kRepairRefusedMinRows = 10000;
constexpr double kSimplicialMinPivotTol = 1e-8;  // order repairs within one factorisation

// Tree amalgamation: a front of fewer pivots than kMergePivots is merged
// into its parent at analysis (KEEP(1) of the engine, whose own value is 5).
// With the engine's value a nested-dissection or AMD order of a 2-D grid
// gives about one tree node per 1.7 rows, and a solve then costs 2 to 4
// times as much per factor entry as with the fronts of the engine's SCOTCH
// road. Merging takes a second analysis, run only for factors beyond the
// column-by-column road (whose order must stay the unmerged one: merged
// fronts may put a zero diagonal before its neighbours) and whose fronts
// are thin (at most kMergeMaxOpsPerEntry forecast operations per factor
// entry; on thick ones merging adds operations and saves little). Measured
// by CPU time on the barrier's KKT matrices (METIS, one thread, best of 3),
// merging 5 -> 12:
//   torsion 10^5 (99856 rows, 131 ops/entry)  nodes 58839 -> 12626, entries
//                     3.09M -> 4.69M, factor 0.23 -> 0.19 s, solve 67 -> 37 ms
//   bndctl 10^4 (20384 rows, 103)   factor 0.055 -> 0.034 s, solve 13 -> 4.5 ms
//   bndctl 10^5 (200960 rows, 300)  factor 0.71 -> 0.68 s, solve 128 -> 75 ms
//   cvxqp 10^4 (15000 rows, 510)    factor 0.13 -> 0.18 s, solve 12.5 -> 8.9 ms
//   cvxqp 10^5 (150000 rows, 2200)  factor 4.95 -> 5.36 s, solve 172 -> 198 ms
//                                   (one run)
// (16 merges more for about the same; 8 gains little). In the barrier at
// 10^5 variables (one thread, before -> after): torsion 137 -> 93 ms per
// factorisation and 40 -> 26 ms per solve call (a plain factorisation by
// the engine at its own settings, SCOTCH: 93 ms, one solve 22 ms); boundary
// control 469 -> 430 ms per factorisation, 33 solve calls of 129 ms -> 24
// of 101 ms, 9 iterations either way.
// Where the ordering rule goes to METIS first on a pattern of at least
// kMergeFirstMinRows rows, the merged analysis is run first and kept when
// it passes the rule and the merge test itself (merging only adds
// operations, so the unmerged one would pass the rule too) and lies far
// beyond the column road (whose test then never runs): that spares the
// unmerged analysis, 0.1 s on torsion 10^5 and 0.3 s on each of the two
// systems of bndctl 10^5. Smaller patterns often fall near the road (bndctl
// 10^4: 1.5e8 merged operations), where the try would cost a third analysis.
constexpr int64_t kMergeFirstMinRows = 50000;
constexpr int kMergePivots = 12;
constexpr double kMergeMaxOpsPerEntry = 400.0;

// Whether an analysis of a pattern beyond the column road has thin enough
// fronts to merge (the figures of the analysis in force).
bool thinFronts(const SymEngineInfo& inf) {
    return inf.flopsAnalysis > kSimplicialMaxFlops &&
           inf.flopsAnalysis <= kMergeMaxOpsPerEntry * static_cast<double>(inf.estRealFactor);
}

// MUMPS control and information arrays are 1-based in its documentation.
inline int& icntl(DMUMPS_STRUC_C& id, int k) { return id.icntl[k - 1]; }
inline double& cntl(DMUMPS_STRUC_C& id, int k) { return id.cntl[k - 1]; }
inline int infog(const DMUMPS_STRUC_C& id, int k) { return id.infog[k - 1]; }

// Sizes above 2^31 are given in millions, negated.
inline int64_t mumpsSize(int v) { return v >= 0 ? v : -static_cast<int64_t>(v) * 1000000; }

// A workspace length in the same encoding, rounded down to what the encoding
// can say; 0 when nothing usable remains.
inline int mumpsLength(int64_t len) {
    if (len <= 0) return 0;
    if (len <= INT_MAX) return static_cast<int>(len);
    return -static_cast<int>(std::min<int64_t>(len / 1000000, INT_MAX));
}

bool isAllocationFailure(int code) { return code == -5 || code == -7 || code == -13 || code == -19; }
bool isWorkspaceShortage(int code) {
    return code == -8 || code == -9 || code == -14 || code == -15 || code == -17 || code == -20;
}

// Sequential MUMPS keeps state in module variables shared by all its
// instances, so no two calls may run at once in the process: every call,
// from the start of an instance to its release, takes this lock. The
// column-by-column road never enters MUMPS and runs without it.
std::mutex& mumpsLock() {
    static std::mutex m;
    return m;
}

// The engine's nested dissection (SCOTCH, called by the engine) draws on a
// random generator of its own, one per process, whose state every ordering
// advances: the second analysis of a pattern in a process would order it
// otherwise than the first. Started afresh before each analysis that may use
// it, a single-threaded SCOTCH orders a pattern the same way every time. By
// default it runs as many threads as the machine has cores, and their
// interplay may still change an order from run to run (SCOTCH_PTHREAD_NUMBER
// = 1 in the environment makes it single-threaded: on the control chain of
// 10^5 variables its analysis then takes 0.47 s against 0.33 s). Looked up at
// run time: the engine links SCOTCH, the library does not.
void resetNestedDissectionRandom() {
    using ResetFn = void (*)();
    static const ResetFn reset = reinterpret_cast<ResetFn>(dlsym(RTLD_DEFAULT, "SCOTCH_randomReset"));
    if (reset != nullptr) reset();
}

void callMumps(DMUMPS_STRUC_C& id, bool freshOrderingRandom = false) {
    std::lock_guard<std::mutex> hold(mumpsLock());
    if (freshOrderingRandom) resetNestedDissectionRandom();
    dmumps_c(&id);
}

// Nanoseconds of wall time in the engine's public calls, over the process.
std::atomic<int64_t> gEngineNanoseconds{0};

// Adds the wall time of one public call to the process's count.
class CallClock {
public:
    CallClock() : start_(std::chrono::steady_clock::now()) {}
    ~CallClock() {
        gEngineNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - start_)
                                  .count();
    }
    CallClock(const CallClock&) = delete;
    CallClock& operator=(const CallClock&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

struct SymEngine {
    uint64_t tag = kLiveTag;
    DMUMPS_STRUC_C id;
    bool mumpsUp = false;
    bool analysed = false;
    bool factored = false;
    bool trivial = false;            // order 0 or no entry in range: no engine call
    int mergePivots = 0;             // smallest front kept apart at analysis (0: the engine's own)
    int ordering = symOrderAuto;     // the ordering of the engine's analysis in force
    bool reorderOnRefusal = false;   // a refusal of the column road re-analyses first
    int engineMergePivots = 0;       // the engine's own value, read as it starts
    int relaxPercent = 30;           // working-room margin, raised when the engine asks
    double pivotFloor = 0.0;         // smallest threshold of pivoting factorisations
    bool floorRaised = false;        // raised since the last factorisation
    int userSpace = 0;               // caller's workspace holding the factors (engine
                                     // encoding); 0: the engine's own room holds them
    int64_t n = 0;
    std::vector<int> irn, jcn;       // kept entries, 1-based
    std::vector<int64_t> keptFrom;   // caller's entry of each kept one; empty when all kept
    std::vector<double> work;        // gathered or scaled values
    std::vector<double> scale;       // symmetric scaling in force; empty for none
    std::vector<int> permIn;
    std::vector<int32_t> pivotPos;
    std::vector<int32_t> nullList;
    SymEngineInfo info;
    SparseLdl ldl;
    bool ldlReady = false;     // the pattern may take the column-by-column road
    bool ldlFactored = false;  // the factor in force is the column-by-column one
    int ldlRefusals = 0;       // refusals in a row on this pattern
    int ldlSkip = 0;           // factorisations left before the road is tried again
    bool ldlAllowed = true;    // the owner's say (symEngineAllowSimplicial)
    bool roadsWanted = false;  // the analysis's controls let factors bypass the engine
    bool diagFactored = false; // the factor in force is the diagonal (diag)
    SupernodalLdl sn;
    bool snReady = false;      // the pattern may take the supernodal road
    bool snFactored = false;   // the factor in force is the supernodal one
    int snRefusals = 0;        // refusals in a row on this pattern
    int snSkip = 0;            // factorisations left before the road is tried again
    bool snKept = false;       // a supernodal factor was kept since the analysis
    std::vector<double> diag;  // pivots of a diagonal factor, 0 for null ones
    // The analysis as it was made, for an engine given the same pattern
    // under the same controls (SymEngineAnalysisOffer): the engine's
    // analyses it ran, in order (ordering, merging), its figures, and
    // whether it still stands (a re-analysis in the engine's own order ends
    // that).
    std::vector<std::pair<int, int>> engineSteps;
    size_t orderingSteps = 0;    // of them, those that chose the order
    SymEngineInfo analysedInfo;
    SymEngineControls analysedUnder;
    bool analysisOffered = false;
    bool analysedForRoad = false;  // it left the factors to the column road
    bool enginePending = false;    // taken over: the engine's analysis is still to run

    SymEngine() { std::memset(&id, 0, sizeof id); }
};

namespace {

bool startMumps(SymEngine* e) {
    if (e->mumpsUp) return true;
    DMUMPS_STRUC_C& id = e->id;
    std::memset(&id, 0, sizeof id);
    id.sym = 2;  // general symmetric (indefinite)
    id.par = 1;
    id.comm_fortran = kMumpsFortranComm;
    id.job = -1;
    callMumps(id);
    if (infog(id, 1) < 0) return false;
    e->engineMergePivots = id.keep[0];
    e->mumpsUp = true;
    return true;
}

void silence(DMUMPS_STRUC_C& id) {
    icntl(id, 1) = -1;
    icntl(id, 2) = -1;
    icntl(id, 3) = -1;
    icntl(id, 4) = 0;
}

// Fixed settings: centralised assembled input, no value-based preprocessing
// at analysis (the kits analyse without values), plain symmetric ordering,
// null-pivot detection (keeps the negative-pivot count right on singular
// matrices), in-core, sequential analysis, no low-rank compression.
void fixedSettings(DMUMPS_STRUC_C& id) {
    silence(id);
    icntl(id, 5) = 0;
    icntl(id, 6) = 0;
    icntl(id, 12) = 1;
    icntl(id, 14) = 30;
    icntl(id, 18) = 0;
    icntl(id, 20) = 0;
    icntl(id, 21) = 0;
    icntl(id, 22) = 0;
    icntl(id, 24) = 1;
    icntl(id, 28) = 1;
    icntl(id, 35) = 0;
    icntl(id, 10) = 0;
    icntl(id, 11) = 0;
}

SymStatus mapAnalysisFailure(int code) {
    if (isAllocationFailure(code)) return SymStatus::outOfMemory;
    if (code == -16 || code == -2 || code == -3) return SymStatus::badInput;
    return SymStatus::orderingFailed;
}

// Copies the pivot positions, or the identity for a trivial matrix.
void recordPivotPositions(SymEngine* e) {
    e->pivotPos.resize(e->n);
    if (e->trivial || e->id.sym_perm == nullptr) {
        for (int64_t i = 0; i < e->n; ++i) e->pivotPos[i] = static_cast<int32_t>(i + 1);
    } else {
        for (int64_t i = 0; i < e->n; ++i) e->pivotPos[i] = e->id.sym_perm[i];
    }
}

SymStatus setUserOrder(SymEngine* e, const int32_t* userOrder, int base) {
    if (userOrder == nullptr) return SymStatus::badOrder;
    e->permIn.assign(e->n, 0);
    std::vector<char> seen(e->n, 0);
    for (int64_t i = 0; i < e->n; ++i) {
        const int64_t p = static_cast<int64_t>(userOrder[i]) - base + 1;
        if (p < 1 || p > e->n || seen[p - 1]) return SymStatus::badOrder;
        seen[p - 1] = 1;
        e->permIn[i] = static_cast<int>(p);
    }
    return SymStatus::ok;
}

// METIS's nested dissection of the held pattern's graph as the engine's
// given order: permIn(i) is the pivot position of variable i. False when
// METIS fails.
bool setMetisOrder(SymEngine* e, SymGraph& g) {
    static_assert(sizeof(idx_t) == sizeof(int32_t), "the graph is handed to METIS as it is");
    const int64_t n = e->n;
    idx_t nv = static_cast<idx_t>(n);
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    std::vector<idx_t> perm(static_cast<size_t>(n)), iperm(static_cast<size_t>(n));
    if (METIS_NodeND(&nv, g.start.data(), g.adj.data(), nullptr, options, perm.data(), iperm.data()) != METIS_OK)
        return false;
    e->permIn.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) e->permIn[i] = static_cast<int>(iperm[i]) + 1;
    return true;
}

bool setMetisOrder(SymEngine* e) {
    SymGraph g = symGraphOf(e->n, e->irn, e->jcn);
    return setMetisOrder(e, g);
}

// One analysis of the held pattern by the engine with the ordering given
// (symOrderMetis: the order in e->permIn); fills the forecasts of info.
SymStatus runAnalysis(SymEngine* e, int ordering) {
    SymEngineInfo& inf = e->info;
    DMUMPS_STRUC_C& id = e->id;
    fixedSettings(id);
    const bool given = ordering == symOrderUser || ordering == symOrderMetis;
    icntl(id, 7) = given ? symOrderUser : ordering;
    id.keep[0] = e->mergePivots > 0 ? e->mergePivots : e->engineMergePivots;
    id.perm_in = given ? e->permIn.data() : nullptr;
    id.n = static_cast<int>(e->n);
    id.nnz = inf.nnzKept;
    id.nz = 0;
    id.irn = e->irn.data();
    id.jcn = e->jcn.data();
    id.a = nullptr;
    id.wk_user = nullptr;
    id.lwk_user = 0;
    id.job = 1;
    callMumps(id, ordering == symOrderNested || ordering == symOrderAuto);
    inf.engineAnalyses++;
    e->engineSteps.emplace_back(ordering, e->mergePivots);
    inf.engineCode = infog(id, 1);
    if (inf.engineCode < 0) return mapAnalysisFailure(inf.engineCode);
    inf.estRealFactor = mumpsSize(infog(id, 3));
    inf.estIntFactor = mumpsSize(infog(id, 4));
    inf.estWorkspace = mumpsSize(id.info[7]);  // INFO(8): in-core room, margin included
    inf.maxFront = infog(id, 5);
    inf.treeNodes = std::max(1, id.keep[27]);
    inf.ordering = ordering == symOrderMetis ? symOrderMetis : infog(id, 7);
    inf.flopsAnalysis = id.rinfog[0];
    return SymStatus::ok;
}

// The ordering by operations: AMD, and METIS's nested dissection in its
// place when AMD's forecast puts the factor on the multifrontal road (more
// operations than the column-by-column road takes) and METIS's forecast is
// at most a quarter above it. Measured on the barrier's KKT matrices at
// 10^4 rows (one thread): on 2-D grids and the CVXQP family METIS
// factors 2 to 4 times faster (CVXQP: 1.2e9 against 6.3e9 forecast
// operations; boundary control: a tie in the forecast, but a quarter fewer
// factor entries and a quarter of the time once the pivots are delayed),
// while on chains (control problems) AMD is near the best and every factor
// is cheap: there a second analysis would cost more than it saves.
constexpr double kMetisOpsMargin = 1.25;
// The shape of the pattern decides without the AMD analysis where it can:
// no dense row and a band forecast above kMetisFirstBandOps (2-D grids from
// about 10^5 nodes, graphs of short diameter such as the CVXQP family's)
// go to METIS first, and METIS is kept when its forecast is at most
// kMetisBandShare of the band one (nested dissection then finds the small
// separators of such shapes); otherwise AMD is analysed too and the rule
// above compares the two.
constexpr double kMetisFirstBandOps = 1e9;
constexpr double kMetisBandShare = 0.125;

// amdOps: AMD's forecast where its analysis ran already (negative otherwise),
// which a comparison then takes without running it again.
SymStatus analyseMetisFirst(SymEngine* e, SymGraph& g, double bandOps, bool mergeFirst, double amdOps,
                            int* chosen, bool* decided) {
    *decided = false;
    if (!setMetisOrder(e, g)) return SymStatus::ok;
    if (mergeFirst) {
        // Kept only far beyond the column road, whose test then never runs.
        e->mergePivots = kMergePivots;
        SymStatus s = runAnalysis(e, symOrderMetis);
        if (s != SymStatus::ok) return s;
        const SymEngineInfo& inf = e->info;
        if (inf.flopsAnalysis <= kMetisBandShare * bandOps && thinFronts(inf) &&
            inf.flopsAnalysis > kSimplicialForecastMax) {
            *chosen = symOrderMetis;
            *decided = true;
            return s;
        }
        e->mergePivots = 0;
    }
    SymStatus s = runAnalysis(e, symOrderMetis);
    if (s != SymStatus::ok) return s;
    const double metisOps = e->info.flopsAnalysis;
    *decided = true;
    if (metisOps <= kMetisBandShare * bandOps || (amdOps >= 0.0 && metisOps <= kMetisOpsMargin * amdOps)) {
        *chosen = symOrderMetis;
        return s;
    }
    s = runAnalysis(e, symOrderAmd);
    if (s != SymStatus::ok || metisOps > kMetisOpsMargin * e->info.flopsAnalysis) return s;
    *chosen = symOrderMetis;
    return runAnalysis(e, symOrderMetis);
}

// Without numerical pivoting the forecast is what the factorisations cost,
// and an AMD order whose forecast is of the order a planar graph's nested
// dissection reaches (at most kNearPlanarOps n^(3/2) operations) leaves
// METIS too little to gain for its own cost: on the torsion model of 10^5
// variables (a 2-D grid; one thread) METIS forecasts 6.3e8 operations
// against AMD's 7.8e8, but the barrier's factors come out alike (3.97M and
// 3.69M entries, 10 factorisations in 0.56-0.69 s against 0.56-0.59 s) and
// METIS costs 0.3-0.4 s more of analysis (a fifth of the solve). The 3-D
// grid of 46^3 nodes (AMD 1.1e11, 3500 n^(3/2); METIS 4.2e10) and the
// CVXQP family (about 3400 n^(3/2)) stay with METIS, as do systems that
// pivot: there AMD's order, even at a tie in the forecast, delays pivots
// (a 2-D saddle point system of 10^5 rows: 1.2 s per factorisation against
// METIS's 0.21 s). AMD is tried first only on shapes whose band forecast
// grows as a 2-D grid's (2 n^2 on a square one, at most 4 n^2 on oblong
// ones; 3-D grids give 30-60 n^2, graphs of short diameter thousands):
// elsewhere its analysis would be spent for nothing (1 % of the CVXQP
// solve at 10^4).
constexpr double kNearPlanarOps = 100.0;
constexpr double kPlanarBandGrowth = 8.0;

bool nearPlanar(const SymEngine* e) {
    const double n = static_cast<double>(e->n);
    return e->info.flopsAnalysis <= kNearPlanarOps * n * std::sqrt(n);
}

SymStatus analyseByOperations(SymEngine* e, bool mergeFirst, bool unpivoted, int* chosen) {
    *chosen = symOrderAmd;
    SymGraph g = symGraphOf(e->n, e->irn, e->jcn);
    const SymShape shape = symShapeOf(g);
    const bool metisFirst = shape.denseRows == 0 && shape.bandOps > kMetisFirstBandOps;
    const double n = static_cast<double>(e->n);
    double triedAmdOps = -1.0;
    if (metisFirst && unpivoted && shape.bandOps <= kPlanarBandGrowth * n * n) {
        SymStatus s = runAnalysis(e, symOrderAmd);
        if (s != SymStatus::ok || nearPlanar(e)) return s;
        triedAmdOps = e->info.flopsAnalysis;
    }
    if (metisFirst) {
        bool decided = false;
        SymStatus s = analyseMetisFirst(e, g, shape.bandOps, mergeFirst && e->n >= kMergeFirstMinRows,
                                        triedAmdOps, chosen, &decided);
        // Undecided, METIS's order failed before any analysis: the AMD
        // analysis tried is still the one in force.
        if (s != SymStatus::ok || decided || triedAmdOps >= 0.0) return s;
    }
    // Here METIS has not run yet, or it failed (and would again).
    SymStatus s = runAnalysis(e, symOrderAmd);
    const double amdOps = e->info.flopsAnalysis;
    if (s != SymStatus::ok || amdOps <= kSimplicialMaxFlops || metisFirst || (unpivoted && nearPlanar(e)) ||
        !setMetisOrder(e, g))
        return s;
    s = runAnalysis(e, symOrderMetis);
    if (s != SymStatus::ok) return s;
    if (e->info.flopsAnalysis <= kMetisOpsMargin * amdOps) {
        *chosen = symOrderMetis;
        return s;
    }
    return runAnalysis(e, symOrderAmd);
}

// Chains (control problems) take the column-by-column road, and when their
// values need pivoting beyond the road's order repairs the engine factors
// them in the road's order: AMD's, whose tree has about one node per pivot,
// and the engine's merging (KEEP(1) 12) leaves that tree as it is. The
// engine's per-node cost then dominates. So the first refusal on a pattern of at least kReorderMinRows
// rows whose tree has more than one node per kReorderNodeShare rows
// re-analyses it once in the engine's own nested dissection (SCOTCH, a
// tenth of the nodes) with the merging of kMergePivots; the column road
// keeps its own order. Time measured inside the engine, control chain of
// 10^5 variables (166663 rows), one thread, per factorisation / solve:
//   AMD        133331 nodes, 0.53M entries, 0.28 s / 0.15 s
//   SCOTCH     12957 nodes, 3.19M entries, 0.055 s / 0.036 s
//   (the engine at its own defaults: 13094 nodes, 0.059 s / 0.021-0.030 s)
// METIS's order does not serve here (126737 nodes, 0.27 s per
// factorisation). The analysis costs 0.25-0.4 s at 10^5 rows, about what
// the first factorisation and its solves in the new tree save, so even a
// refusal at the last iteration costs little; at 10^4 variables (23329
// rows) it costs 0.1 s against 0.012 s per factorisation, more than a
// solve's iterations save. Barrier on that chain, one thread, 6 iterations:
// 7 factorisations 2.18 -> 1.12-1.45 s, 16 solves 2.23 -> 0.57-0.63 s.
constexpr int64_t kReorderMinRows = 50000;
constexpr int64_t kReorderNodeShare = 4;

// The column road refused the values: the engine's analysis is redone in
// its nested dissection with merged fronts. A failure of that analysis
// restores the one before.
SymStatus reorderForEngine(SymEngine* e) {
    e->reorderOnRefusal = false;
    e->analysisOffered = false;
    // An analysis taken over has no engine analysis yet: this one takes its
    // place.
    if (e->enginePending) {
        if (!startMumps(e)) return SymStatus::outOfMemory;
        e->enginePending = false;
    }
    e->mergePivots = kMergePivots;
    SymStatus s = runAnalysis(e, symOrderNested);
    if (s == SymStatus::ok) {
        e->ordering = symOrderNested;
    } else {
        e->mergePivots = 0;
        s = runAnalysis(e, e->ordering);
        if (s != SymStatus::ok) return s;
    }
    recordPivotPositions(e);
    return SymStatus::ok;
}

// Readies the column-by-column road when the pattern's factor is small enough.
void prepareSimplicial(SymEngine* e, const SymEngineControls& c) {
    e->roadsWanted = c.simplicial != 0;
    // The engine's own forecast spares the symbolic pass on patterns far
    // too large for the road.
    if (c.simplicial != 0 && e->info.flopsAnalysis <= kSimplicialForecastMax) {
        try {
            e->ldl.analyse(e->n, e->irn, e->jcn, e->pivotPos.data());
            e->ldlReady = e->ldl.flops() <= kSimplicialMaxFlops;
        } catch (const std::bad_alloc&) {
            e->ldlReady = false;  // the engine alone still serves the pattern
        }
        e->ldlRefusals = 0;
        e->ldlSkip = 0;
    }
    // Beyond the column road, thin fronts take the supernodal one.
    e->snReady = false;
    if (c.simplicial != 0 && !e->ldlReady && thinFronts(e->info)) {
        try {
            e->snReady = e->sn.analyse(e->n, e->irn, e->jcn, e->pivotPos.data());
        } catch (const std::bad_alloc&) {
            e->snReady = false;
        }
        e->snRefusals = 0;
        e->snSkip = 0;
        e->snKept = false;
    }
}

// The analysis of the engine on offer on this thread (SymEngineAnalysisOffer).
thread_local const SymEngine* tOfferedAnalysis = nullptr;

// The engine on offer when its analysis serves e, which holds the pattern to
// be analysed under c: the same pattern (entries kept in the same order)
// under the same analysis controls, an order of the analysis's own choice,
// and that analysis still in force as it was made. Null otherwise.
const SymEngine* offeredAnalysis(const SymEngine* e, const SymEngineControls& c) {
    const SymEngine* t = tOfferedAnalysis;
    if (t == nullptr || t == e || !symEngineIsLive(t) || !t->analysed || !t->analysisOffered) return nullptr;
    const SymEngineInfo& was = t->analysedInfo;
    const SymEngineControls& u = t->analysedUnder;
    if (c.ordering == symOrderUser || c.ordering != u.ordering || c.simplicial != u.simplicial ||
        c.amalgamate != u.amalgamate || (c.pivotTol == 0.0) != (u.pivotTol == 0.0))
        return nullptr;
    if (t->n != e->n || was.nnzGiven != e->info.nnzGiven || was.outOfRange != e->info.outOfRange ||
        t->irn != e->irn || t->jcn != e->jcn || t->keptFrom != e->keptFrom)
        return nullptr;
    return t;
}

// The first `count` of the engine's analyses `steps` (another engine's, or
// a copy: each analysis run appends to e's own), each with its merging; e's
// merging is left at the last one's.
SymStatus runEngineSteps(SymEngine* e, const std::vector<std::pair<int, int>>& steps, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        e->mergePivots = steps[k].second;
        SymStatus s = runAnalysis(e, steps[k].first);
        if (s != SymStatus::ok) return s;
    }
    return SymStatus::ok;
}

// The engine's analyses that chose the order of the analysis on offer, run
// again with the order it chose (METIS's among them, given): the pattern's
// shape and METIS are spared, and the engine ends as that analysis left it.
SymStatus replayOrdering(SymEngine* e, const SymEngine* t, int* ordering) {
    e->permIn = t->permIn;
    *ordering = t->ordering;
    return runEngineSteps(e, t->engineSteps, t->orderingSteps);
}

// Marks the analysis just made as one to offer (offeredAnalysis).
void keepAnalysisOnOffer(SymEngine* e, const SymEngineControls& c, bool forRoad) {
    e->analysisOffered = c.ordering != symOrderUser;
    e->analysedForRoad = forRoad;
    e->analysedInfo = e->info;
    e->analysedUnder = c;
}

// Runs the analysis on the pattern now held in e->irn / e->jcn; the order is
// that of `offered` when given (offeredAnalysis).
SymStatus analyseHeldPattern(SymEngine* e, const SymEngineControls& c, const int32_t* userOrder, int base,
                             const SymEngine* offered) {
    SymEngineInfo& inf = e->info;
    inf.nnzKept = static_cast<int64_t>(e->irn.size());
    if (c.ordering == symOrderUser) {
        SymStatus s = setUserOrder(e, userOrder, base);
        if (s != SymStatus::ok) return s;
    }
    e->trivial = (e->n == 0 || inf.nnzKept == 0);
    e->mergePivots = 0;
    inf.ordering = c.ordering;
    if (e->trivial) {
        recordPivotPositions(e);
        if (c.ordering == symOrderUser)
            for (int64_t i = 0; i < e->n; ++i) e->pivotPos[i] = e->permIn[i];
        e->analysed = true;
        inf.analyses++;
        return SymStatus::ok;
    }
    if (!startMumps(e)) return SymStatus::outOfMemory;
    int ordering = c.ordering;
    if (offered != nullptr) {
        SymStatus s = replayOrdering(e, offered, &ordering);
        if (s != SymStatus::ok) return s;
    } else if (ordering == symOrderByOperations) {
        SymStatus s = analyseByOperations(e, c.amalgamate != 0, c.pivotTol == 0.0, &ordering);
        if (s != SymStatus::ok) return s;
    } else {
        // METIS's order goes in as a given one; a failure of METIS leaves
        // the choice to the engine.
        if (ordering == symOrderMetis && !setMetisOrder(e)) ordering = symOrderAuto;
        SymStatus s = runAnalysis(e, ordering);
        if (s != SymStatus::ok) return s;
    }
    e->orderingSteps = e->engineSteps.size();
    e->ordering = ordering;
    recordPivotPositions(e);
    prepareSimplicial(e, c);
    e->reorderOnRefusal = c.amalgamate != 0 && e->ldlReady && e->n >= kReorderMinRows &&
                          inf.treeNodes * kReorderNodeShare > e->n;
    if (c.amalgamate != 0 && e->mergePivots == 0 && !e->ldlReady && thinFronts(inf)) {
        e->mergePivots = kMergePivots;
        SymStatus s = runAnalysis(e, ordering);
        if (s != SymStatus::ok) return s;
        recordPivotPositions(e);
    }
    e->analysed = true;
    inf.analyses++;
    keepAnalysisOnOffer(e, c, e->ldlReady && e->mergePivots == 0);
    return SymStatus::ok;
}

// The analysis on offer, one that leaves the factors to the column road,
// taken over by e: the engine's figures, order and pivot positions are that
// analysis's, the road's analysis is redone from them (as the analysis
// does), and the engine's own waits for a factorisation that needs it
// (runPendingAnalysis). False when the road's analysis fails for want of
// memory (the analysis then runs as usual).
bool takeOverAnalysis(SymEngine* e, const SymEngine* t, const SymEngineControls& c) {
    SymEngineInfo& inf = e->info;
    const SymEngineInfo before = inf;
    inf = t->analysedInfo;
    inf.analyses = before.analyses;
    inf.factorisations = before.factorisations;
    inf.solves = before.solves;
    inf.engineAnalyses = 0;
    e->trivial = false;
    e->mergePivots = 0;
    e->ordering = t->ordering;
    e->permIn = t->permIn;
    e->pivotPos = t->pivotPos;
    e->engineSteps = t->engineSteps;
    e->orderingSteps = t->orderingSteps;
    prepareSimplicial(e, c);
    if (!e->ldlReady) {
        inf = before;
        e->engineSteps.clear();
        return false;
    }
    e->reorderOnRefusal =
        c.amalgamate != 0 && e->n >= kReorderMinRows && inf.treeNodes * kReorderNodeShare > e->n;
    e->enginePending = true;
    e->analysed = true;
    inf.analyses++;
    keepAnalysisOnOffer(e, c, true);
    return true;
}

// The analysis of the pattern held, from the analysis on offer where it
// serves.
SymStatus analyseHeld(SymEngine* e, const SymEngineControls& c, const int32_t* userOrder, int base) {
    const SymEngine* offered = offeredAnalysis(e, c);
    if (offered != nullptr && offered->analysedForRoad && takeOverAnalysis(e, offered, c)) return SymStatus::ok;
    return analyseHeldPattern(e, c, userOrder, base, offered);
}

// The engine's analysis of an analysis taken over, run as the analysis that
// made it ran it, before the engine factors.
SymStatus runPendingAnalysis(SymEngine* e) {
    if (!e->enginePending) return SymStatus::ok;
    e->enginePending = false;
    if (!startMumps(e)) return SymStatus::outOfMemory;
    const std::vector<std::pair<int, int>> steps = std::move(e->engineSteps);
    e->engineSteps.clear();
    const int merge = e->mergePivots;
    const SymStatus s = runEngineSteps(e, steps, steps.size());
    e->mergePivots = merge;
    return s;
}

SymStatus beginAnalysis(SymEngine* e, int64_t n, int64_t nnz) {
    if (e == nullptr) return SymStatus::badInput;
    e->analysed = false;
    e->factored = false;
    e->ldlReady = false;
    e->ldlFactored = false;
    e->diagFactored = false;
    e->snReady = false;
    e->snFactored = false;
    e->reorderOnRefusal = false;
    e->analysisOffered = false;
    e->enginePending = false;
    e->engineSteps.clear();
    e->userSpace = 0;
    e->pivotFloor = 0.0;
    if (n < 0 || n >= INT_MAX || nnz < 0) return SymStatus::badInput;
    e->n = n;
    e->irn.clear();
    e->jcn.clear();
    e->keptFrom.clear();
    e->scale.clear();
    e->nullList.clear();
    const int64_t a = e->info.analyses, f = e->info.factorisations, s = e->info.solves;
    e->info = SymEngineInfo{};
    e->info.analyses = a;
    e->info.factorisations = f;
    e->info.solves = s;
    e->info.n = n;
    e->info.nnzGiven = nnz;
    e->irn.reserve(static_cast<size_t>(nnz));
    e->jcn.reserve(static_cast<size_t>(nnz));
    return SymStatus::ok;
}

// Appends one entry of the caller's pattern, dropping those out of range.
// keptFrom is started at the first drop (all entries before it were kept in
// order), so a clean pattern costs no map.
inline void addEntry(SymEngine* e, int64_t k, int64_t row, int64_t col, int base) {
    const int64_t r = row - base + 1;
    const int64_t c = col - base + 1;
    if (r < 1 || r > e->n || c < 1 || c > e->n) {
        if (e->info.outOfRange == 0) {
            e->keptFrom.resize(e->irn.size());
            for (size_t j = 0; j < e->keptFrom.size(); ++j) e->keptFrom[j] = static_cast<int64_t>(j);
        }
        e->info.outOfRange++;
        return;
    }
    e->irn.push_back(static_cast<int>(r));
    e->jcn.push_back(static_cast<int>(c));
    if (e->info.outOfRange > 0) e->keptFrom.push_back(k);
}

template <class I>
SymStatus analyseCoord(SymEngine* e, int64_t n, int64_t nnz, const I* irn, const I* jcn, int base,
                       const SymEngineControls& c, const int32_t* userOrder) {
    CallClock clock;
    try {
        SymStatus s = beginAnalysis(e, n, nnz);
        if (s != SymStatus::ok) return s;
        if (nnz > 0 && (irn == nullptr || jcn == nullptr)) return SymStatus::badInput;
        for (int64_t k = 0; k < nnz; ++k) addEntry(e, k, irn[k], jcn[k], base);
        return analyseHeld(e, c, userOrder, base);
    } catch (const std::bad_alloc&) {
        return SymStatus::outOfMemory;
    }
}

template <class I>
SymStatus analyseCompressed(SymEngine* e, int64_t n, const I* start, const I* index, int base,
                            const SymEngineControls& c, const int32_t* userOrder) {
    CallClock clock;
    try {
        if (e == nullptr || n < 0 || (n > 0 && start == nullptr)) return SymStatus::badInput;
        const int64_t nnz = (n > 0) ? static_cast<int64_t>(start[n]) - static_cast<int64_t>(start[0]) : 0;
        if (n > 0 && static_cast<int64_t>(start[0]) != base) return SymStatus::badInput;
        for (int64_t j = 0; j < n; ++j)
            if (start[j + 1] < start[j]) return SymStatus::badInput;
        SymStatus s = beginAnalysis(e, n, nnz);
        if (s != SymStatus::ok) return s;
        if (nnz > 0 && index == nullptr) return SymStatus::badInput;
        for (int64_t j = 0; j < n; ++j) {
            const int64_t lo = static_cast<int64_t>(start[j]) - base;
            const int64_t hi = static_cast<int64_t>(start[j + 1]) - base;
            for (int64_t k = lo; k < hi; ++k) addEntry(e, k, index[k], j + base, base);
        }
        return analyseHeld(e, c, userOrder, base);
    } catch (const std::bad_alloc&) {
        return SymStatus::outOfMemory;
    }
}

// Points the engine at the values of the kept entries (gathered and scaled
// when needed); returns false on a non-finite value. *maxAbs gets max |a_ij|.
bool loadValues(SymEngine* e, const double* values, double* maxAbs) {
    const int64_t nk = e->info.nnzKept;
    const bool gather = !e->keptFrom.empty();
    const bool scaled = !e->scale.empty();
    double m = 0.0;
    bool finite = true;
    if (!gather && !scaled) {
        for (int64_t k = 0; k < nk; ++k) {
            const double v = std::fabs(values[k]);
            finite &= std::isfinite(v);
            m = std::max(m, v);
        }
        e->id.a = const_cast<double*>(values);
    } else {
        e->work.resize(static_cast<size_t>(nk));
        for (int64_t k = 0; k < nk; ++k) {
            double v = values[gather ? e->keptFrom[k] : k];
            if (scaled) v *= e->scale[e->irn[k] - 1] * e->scale[e->jcn[k] - 1];
            e->work[k] = v;
            finite &= std::isfinite(v);
            m = std::max(m, std::fabs(v));
        }
        e->id.a = e->work.data();
    }
    *maxAbs = m;
    return finite;
}

// The figures of a factor that bypassed the engine, whose null pivots are
// those of e->nullList (none on the roads, which refuse them).
void recordRoadFactor(SymEngine* e, int64_t negatives, int64_t realFactor, int64_t intFactor, int64_t maxFront,
                      double flops) {
    SymEngineInfo& inf = e->info;
    inf.engineCode = 0;
    inf.numNeg = negatives;
    inf.numNull = static_cast<int64_t>(e->nullList.size());
    inf.rank = e->n - inf.numNull;
    inf.realFactor = realFactor;
    inf.intFactor = intFactor;
    inf.maxFront = maxFront;
    inf.numDelayed = 0;
    inf.flopsFactor = flops;
    e->factored = true;
    inf.factorisations++;
}

// The column-by-column factor of the loaded values; false when it needs
// pivoting (the engine factors instead).
bool factorSimplicial(SymEngine* e, double nullThreshold, double pivotTol) {
    // Without pivoting the engine keeps whatever pivot its order meets; this
    // road keeps only factors whose growth stays within the smallest
    // threshold the solvers ask for.
    const double u = std::min(std::max(pivotTol, kSimplicialMinPivotTol), 0.5);
    LdlOutcome o = e->ldl.factor(e->id.a, nullThreshold, u);
    // Zero diagonals met before their neighbours (on large patterns every
    // refused pivot) move behind a later neighbour; the order stays so for
    // the later factorisations of the pattern.
    const bool refusedToo = e->n >= kRepairRefusedMinRows;
    std::vector<int32_t> order;
    for (int repair = 0; repair < kSimplicialOrderRepairs &&
                         (o == LdlOutcome::leafPivot || (refusedToo && o != LdlOutcome::ok));
         ++repair) {
        if (!e->ldl.deferOrder(e->id.a, nullThreshold, refusedToo, order)) break;
        e->ldl.analyse(e->n, e->irn, e->jcn, order.data());
        if (e->ldl.flops() > kSimplicialMaxFlops) {
            e->ldlReady = false;
            return false;
        }
        o = e->ldl.factor(e->id.a, nullThreshold, u);
    }
    if (o != LdlOutcome::ok) {
        e->ldlSkip = std::min(1 << std::min(e->ldlRefusals, 6), kSimplicialMaxSkip);
        ++e->ldlRefusals;
        return false;
    }
    e->ldlRefusals = 0;
    e->nullList.clear();
    recordRoadFactor(e, e->ldl.negativePivots(), e->ldl.factorEntries() + e->n, e->ldl.factorEntries() + 3 * e->n,
                     e->ldl.largestColumn(), e->ldl.flops());
    e->info.simplicialFactor = true;
    e->ldlFactored = true;
    return true;
}

// Values with no nonzero off the diagonal (the augmented system of a model
// whose only rows are bounds, once they are folded into their variables) are
// their own factor. The engine would spend on them what the pattern's fill
// costs: 0.1-0.2 s on the torsion model of 10^5 variables, as much as a
// factorisation of its KKT matrix. A matrix with an off-diagonal value ends
// the scan at that entry, mostly among the first few.
bool offDiagonalZero(const SymEngine* e) {
    const double* a = e->id.a;
    for (int64_t k = 0; k < e->info.nnzKept; ++k)
        if (a[k] != 0.0 && e->irn[k] != e->jcn[k]) return false;
    return true;
}

// The factor of such values: the pivots are the diagonal (repeated entries
// summed), those not above the null threshold null, as the engine counts
// them.
void factorDiagonal(SymEngine* e, double nullThreshold) {
    const double* a = e->id.a;
    e->diag.assign(static_cast<size_t>(e->n), 0.0);
    for (int64_t k = 0; k < e->info.nnzKept; ++k)
        if (e->irn[k] == e->jcn[k]) e->diag[static_cast<size_t>(e->irn[k] - 1)] += a[k];
    e->nullList.clear();
    int64_t negatives = 0;
    for (int64_t i = 0; i < e->n; ++i) {
        double& d = e->diag[static_cast<size_t>(i)];
        if (!(std::fabs(d) > nullThreshold)) {
            d = 0.0;
            e->nullList.push_back(static_cast<int32_t>(i + 1));
        } else if (d < 0.0) {
            ++negatives;
        }
    }
    recordRoadFactor(e, negatives, e->n, e->n, 1, static_cast<double>(e->n));
    e->info.simplicialFactor = true;
    e->diagFactored = true;
}

// A road without its memory failures: they leave the factor, and the
// pattern's later ones, to the engine.
template <class Factor>
bool factorOnRoad(bool* ready, Factor factor) {
    try {
        return factor();
    } catch (const std::bad_alloc&) {
        *ready = false;
        return false;
    }
}

// The supernodal factor of the loaded values; false when it needs pivoting
// and the engine factors instead. Values refused before any factor was kept
// end the road for the pattern: saddle-point systems, whose zero diagonals
// need a neighbour eliminated first. Those refusals come in the first fronts
// (the boundary-control KKT system of 10^5 variables: at the 10th of 24423)
// and cost nothing, but one in the last fronts would cost a factorisation at
// every try. After a factor kept, a refusal skips the road as on the column
// road (after k refusals in a row, the next 2^(k-1) factorisations).
bool factorSupernodal(SymEngine* e, double nullThreshold, double pivotTol) {
    const double u = std::min(std::max(pivotTol, kSimplicialMinPivotTol), 0.5);
    if (e->sn.factor(e->id.a, nullThreshold, u) != LdlOutcome::ok) {
        if (!e->snKept) e->snReady = false;
        e->snSkip = std::min(1 << std::min(e->snRefusals, 6), kSimplicialMaxSkip);
        ++e->snRefusals;
        return false;
    }
    e->snKept = true;
    e->snRefusals = 0;
    e->nullList.clear();
    recordRoadFactor(e, e->sn.negativePivots(), e->sn.factorEntries(), e->sn.indexEntries() + 3 * e->n,
                     e->sn.largestFront(), e->sn.flops());
    e->info.supernodalFactor = true;
    e->snFactored = true;
    return true;
}

// r := b - A x and the componentwise backward error
// max_i |r_i| / (|A| |x| + |b|)_i, A the kept entries with the loaded values
// (b may alias r).
double refinementResidual(const SymEngine* e, const double* x, const double* b, double* r,
                          std::vector<double>& ax, std::vector<double>& absAx) {
    const size_t n = static_cast<size_t>(e->n);
    const double* a = e->id.a;
    ax.assign(n, 0.0);
    absAx.assign(n, 0.0);
    for (size_t k = 0; k < e->irn.size(); ++k) {
        const size_t i = static_cast<size_t>(e->irn[k] - 1), j = static_cast<size_t>(e->jcn[k] - 1);
        ax[i] += a[k] * x[j];
        absAx[i] += std::fabs(a[k] * x[j]);
        if (i != j) {
            ax[j] += a[k] * x[i];
            absAx[j] += std::fabs(a[k] * x[i]);
        }
    }
    double omega = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double denom = absAx[i] + std::fabs(b[i]);
        r[i] = b[i] - ax[i];
        if (denom > 0.0) omega = std::max(omega, std::fabs(r[i]) / denom);
        else if (r[i] != 0.0) omega = std::max(omega, 1.0);
    }
    return omega;
}

// Normwise backward error of x as a solution of A x = b, A the kept entries
// with the loaded values (both triangles stored once).
double backwardError(const SymEngine* e, const double* b, const double* x) {
    const size_t n = static_cast<size_t>(e->n);
    std::vector<double> ax(n, 0.0), rowAbs(n, 0.0);
    const double* a = e->id.a;
    for (size_t k = 0; k < e->irn.size(); ++k) {
        const size_t i = static_cast<size_t>(e->irn[k] - 1), j = static_cast<size_t>(e->jcn[k] - 1);
        ax[i] += a[k] * x[j];
        rowAbs[i] += std::fabs(a[k]);
        if (i != j) {
            ax[j] += a[k] * x[i];
            rowAbs[j] += std::fabs(a[k]);
        }
    }
    double r = 0.0, normA = 0.0, normX = 0.0, normB = 0.0;
    for (size_t i = 0; i < n; ++i) {
        r = std::max(r, std::fabs(b[i] - ax[i]));
        normA = std::max(normA, rowAbs[i]);
        normX = std::max(normX, std::fabs(x[i]));
        normB = std::max(normB, std::fabs(b[i]));
    }
    const double denom = normA * normX + normB;
    return denom > 0.0 ? r / denom : (r > 0.0 ? 1.0 : 0.0);
}

// Solves with a factor of the column or the supernodal road, refining up to
// refineSteps times while the backward error is above the square root of
// the precision and still falls.
template <class Road>
void solveByRoad(SymEngine* e, const Road& road, double* x, int64_t nrhs, int64_t ldx, int32_t refineSteps) {
    SymEngineInfo& inf = e->info;
    inf.refineDone = 0;
    const bool refine = refineSteps > 0;
    std::vector<double> b, r, ax, absAx;
    if (refine) {
        b.resize(static_cast<size_t>(e->n));
        r.resize(static_cast<size_t>(e->n));
    }
    const double enough = std::sqrt(std::numeric_limits<double>::epsilon());
    for (int64_t j = 0; j < nrhs; ++j) {
        double* xj = x + j * ldx;
        if (refine) std::copy(xj, xj + e->n, b.begin());
        road.solve(xj);
        if (!refine) continue;
        double omega = refinementResidual(e, xj, b.data(), r.data(), ax, absAx);
        for (int32_t s = 0; s < refineSteps && omega > enough; ++s) {
            road.solve(r.data());
            for (int64_t i = 0; i < e->n; ++i) xj[i] += r[static_cast<size_t>(i)];
            inf.refineDone = std::max<int64_t>(inf.refineDone, s + 1);
            const double next = refinementResidual(e, xj, b.data(), r.data(), ax, absAx);
            if (!(next < 0.5 * omega)) break;
            omega = next;
        }
    }
}

}  // namespace

SymEngineAnalysisOffer::SymEngineAnalysisOffer(const SymEngine* from) : previous_(tOfferedAnalysis) {
    tOfferedAnalysis = from;
}
SymEngineAnalysisOffer::~SymEngineAnalysisOffer() { tOfferedAnalysis = previous_; }

SymEngine* symEngineCreate() { return new (std::nothrow) SymEngine(); }

void symEngineDestroy(SymEngine* e) {
    if (e == nullptr) return;
    if (e->mumpsUp) {
        // The caller's workspace may be gone by now: the engine must not see it.
        e->id.wk_user = nullptr;
        e->id.lwk_user = 0;
        e->id.job = -2;
        silence(e->id);
        callMumps(e->id);
    }
    e->tag = 0;
    delete e;
}

bool symEngineIsLive(const SymEngine* e) { return e != nullptr && e->tag == kLiveTag; }

SymStatus symEngineAnalyseCoord(SymEngine* e, int64_t n, int64_t nnz, const int32_t* irn,
                                const int32_t* jcn, int base, const SymEngineControls& c,
                                const int32_t* userOrder) {
    return analyseCoord(e, n, nnz, irn, jcn, base, c, userOrder);
}
SymStatus symEngineAnalyseCoord(SymEngine* e, int64_t n, int64_t nnz, const int64_t* irn,
                                const int64_t* jcn, int base, const SymEngineControls& c,
                                const int32_t* userOrder) {
    return analyseCoord(e, n, nnz, irn, jcn, base, c, userOrder);
}
SymStatus symEngineAnalyseCompressed(SymEngine* e, int64_t n, const int32_t* start,
                                     const int32_t* index, int base, const SymEngineControls& c,
                                     const int32_t* userOrder) {
    return analyseCompressed(e, n, start, index, base, c, userOrder);
}
SymStatus symEngineAnalyseCompressed(SymEngine* e, int64_t n, const int64_t* start,
                                     const int64_t* index, int base, const SymEngineControls& c,
                                     const int32_t* userOrder) {
    return analyseCompressed(e, n, start, index, base, c, userOrder);
}

SymStatus symEngineFactor(SymEngine* e, const double* values, const SymEngineControls& c,
                          const double* scale, double* workspace, int64_t workspaceLen) {
    if (e == nullptr) return SymStatus::badInput;
    CallClock clock;
    e->factored = false;
    e->userSpace = 0;
    if (!e->analysed) return SymStatus::notAnalysed;
    SymEngineInfo& inf = e->info;
    try {
        if (scale != nullptr) {
            e->scale.assign(scale, scale + e->n);
            for (double s : e->scale)
                if (!std::isfinite(s) || s == 0.0) return SymStatus::badInput;
        } else {
            e->scale.clear();
        }
        if (e->trivial) {
            // Nothing in range: every pivot is null.
            inf.numNeg = 0;
            inf.numNull = e->n;
            inf.rank = 0;
            e->nullList.resize(e->n);
            for (int64_t i = 0; i < e->n; ++i) e->nullList[i] = static_cast<int32_t>(i + 1);
            e->factored = true;
            inf.factorisations++;
            return SymStatus::ok;
        }
        if (values == nullptr) return SymStatus::badInput;
        double maxAbs = 0.0;
        if (!loadValues(e, values, &maxAbs)) return SymStatus::badInput;
        DMUMPS_STRUC_C& id = e->id;
        fixedSettings(id);
        const double floorRel = 1e-5 * std::numeric_limits<double>::epsilon();
        const double thres =
            std::max({c.zeroPivotAbs, c.zeroPivotRel * maxAbs, floorRel * maxAbs});
        e->ldlFactored = false;
        e->diagFactored = false;
        e->snFactored = false;
        inf.simplicialFactor = false;
        inf.supernodalFactor = false;
        const double pivotTol = c.pivotTol > 0.0 ? std::max(c.pivotTol, e->pivotFloor) : c.pivotTol;
        e->floorRaised = false;
        const double staticPivot = c.staticPivotRel > 0.0 ? c.staticPivotRel * maxAbs : 0.0;
        inf.numPerturbed = 0;
        if (e->roadsWanted && e->ldlAllowed && offDiagonalZero(e)) {
            factorDiagonal(e, thres);
            return SymStatus::ok;
        }
        if (e->ldlReady && e->ldlAllowed) {
            if (e->ldlSkip > 0)
                --e->ldlSkip;
            else if (factorOnRoad(&e->ldlReady, [&] { return factorSimplicial(e, thres, pivotTol); }))
                return SymStatus::ok;
            if (e->reorderOnRefusal) {
                SymStatus s = reorderForEngine(e);
                if (s != SymStatus::ok) return s;
                fixedSettings(id);
                loadValues(e, values, &maxAbs);  // the analysis let go of the values
            }
        }
        if (e->snReady && e->ldlAllowed) {
            if (e->snSkip > 0)
                --e->snSkip;
            else if (factorOnRoad(&e->snReady, [&] { return factorSupernodal(e, thres, pivotTol); }))
                return SymStatus::ok;
        }
        if (e->enginePending) {
            SymStatus s = runPendingAnalysis(e);
            if (s != SymStatus::ok) return s;
            fixedSettings(id);
            loadValues(e, values, &maxAbs);  // the engine's start let go of the values
        }
        cntl(id, 1) = std::min(std::max(pivotTol, 0.0), 0.5);
        cntl(id, 3) = thres > 0.0 ? -thres : 0.0;  // negative: an absolute threshold
        cntl(id, 4) = staticPivot > 0.0 ? staticPivot : -1.0;  // negative: no static pivoting
        cntl(id, 5) = 0.0;  // null pivot rows are set aside, not perturbed
        icntl(id, 8) = c.scaling ? 77 : 0;
        // The caller's room, when given, spares the engine allocating (and the
        // system zeroing) its own at every factorisation. Room short of the
        // forecast of the analysis in force (sized for the one before a
        // re-analysis in the engine's own order) would only make a first
        // attempt fail part way.
        int userSpace =
            workspace != nullptr && workspaceLen >= inf.estWorkspace ? mumpsLength(workspaceLen) : 0;
        for (int attempt = 0;; ++attempt) {
            icntl(id, 14) = e->relaxPercent;
            id.wk_user = userSpace != 0 ? workspace : nullptr;
            id.lwk_user = userSpace;
            id.job = 2;
            callMumps(id);
            inf.engineCode = infog(id, 1);
            if (!isWorkspaceShortage(inf.engineCode)) break;
            if (userSpace != 0) {
                userSpace = 0;  // more delayed pivots than the caller's room holds
                continue;
            }
            if (attempt >= kWorkspaceRetries) break;
            e->relaxPercent *= 2;  // more working room, then factor again
        }
        id.wk_user = nullptr;
        id.lwk_user = 0;
        if (inf.engineCode < 0) {
            if (isAllocationFailure(inf.engineCode) || isWorkspaceShortage(inf.engineCode))
                return SymStatus::outOfMemory;
            if (inf.engineCode == -10) return SymStatus::zeroPivot;
            return SymStatus::engineFailure;
        }
        inf.numNeg = infog(id, 12);
        inf.numNull = infog(id, 28);
        inf.rank = e->n - inf.numNull;
        inf.realFactor = mumpsSize(infog(id, 9));
        inf.intFactor = mumpsSize(infog(id, 10));
        inf.maxFront = infog(id, 11);
        inf.numDelayed = infog(id, 13);
        inf.numPerturbed = staticPivot > 0.0 ? infog(id, 25) : 0;
        inf.flopsFactor = id.rinfog[2];
        e->nullList.assign(id.pivnul_list, id.pivnul_list + (inf.numNull > 0 ? inf.numNull : 0));
        e->userSpace = userSpace;
        e->factored = true;
        inf.factorisations++;
        return SymStatus::ok;
    } catch (const std::bad_alloc&) {
        return SymStatus::outOfMemory;
    }
}

SymStatus symEngineSolve(SymEngine* e, double* x, int64_t nrhs, int64_t ldx, int32_t refineSteps,
                         const double* values, double* workspace, int64_t workspaceLen) {
    if (e == nullptr) return SymStatus::badInput;
    CallClock clock;
    if (!e->factored) return SymStatus::notFactored;
    if (nrhs < 0 || ldx < e->n || (nrhs > 0 && e->n > 0 && x == nullptr) || nrhs >= INT_MAX ||
        ldx >= INT_MAX)
        return SymStatus::badInput;
    if (e->userSpace != 0 && (workspace == nullptr || workspaceLen < mumpsSize(e->userSpace)))
        return SymStatus::notFactored;  // the room holding the factors is not given
    if (nrhs == 0 || e->n == 0) return SymStatus::ok;
    SymEngineInfo& inf = e->info;
    const bool scaled = !e->scale.empty();
    if (scaled)
        for (int64_t j = 0; j < nrhs; ++j)
            for (int64_t i = 0; i < e->n; ++i) x[i + j * ldx] *= e->scale[i];
    // A refined solve: its right-hand sides, for the backward error, and the
    // values of its residuals.
    const bool refine = refineSteps > 0 && values != nullptr && !e->trivial;
    std::vector<double> given;
    inf.backwardError = 0.0;
    try {
        if (refine) {
            for (int64_t j = 0; j < nrhs; ++j) given.insert(given.end(), x + j * ldx, x + j * ldx + e->n);
            double maxAbs;
            if (!loadValues(e, values, &maxAbs)) return SymStatus::badInput;
        }
    } catch (const std::bad_alloc&) {
        return SymStatus::outOfMemory;
    }
    if (!e->trivial && e->diagFactored) {
        for (int64_t j = 0; j < nrhs; ++j)
            for (int64_t i = 0; i < e->n; ++i) {
                const double d = e->diag[static_cast<size_t>(i)];
                x[i + j * ldx] = d != 0.0 ? x[i + j * ldx] / d : 0.0;
            }
        inf.refineDone = 0;  // exact up to rounding: nothing to refine
    } else if (!e->trivial && (e->ldlFactored || e->snFactored)) {
        try {
            if (e->ldlFactored)
                solveByRoad(e, e->ldl, x, nrhs, ldx, refine ? refineSteps : 0);
            else
                solveByRoad(e, e->sn, x, nrhs, ldx, refine ? refineSteps : 0);
        } catch (const std::bad_alloc&) {
            return SymStatus::outOfMemory;
        }
    } else if (!e->trivial) {
        DMUMPS_STRUC_C& id = e->id;
        try {
            fixedSettings(id);
            icntl(id, 10) = refine ? refineSteps : 0;
            id.rhs = x;
            id.nrhs = static_cast<int>(nrhs);
            id.lrhs = static_cast<int>(ldx);
            id.wk_user = e->userSpace != 0 ? workspace : nullptr;
            id.lwk_user = e->userSpace;
            id.job = 3;
            callMumps(id);
            id.wk_user = nullptr;
            id.lwk_user = 0;
            icntl(id, 10) = 0;
            inf.engineCode = infog(id, 1);
            inf.refineDone = refine ? infog(id, 15) : 0;
            if (inf.engineCode < 0)
                return isAllocationFailure(inf.engineCode) ? SymStatus::outOfMemory
                                                           : SymStatus::engineFailure;
        } catch (const std::bad_alloc&) {
            return SymStatus::outOfMemory;
        }
    }
    // The components of null pivots are left at zero (the null rows were set
    // aside by the factorisation).
    for (int32_t p : e->nullList)
        for (int64_t j = 0; j < nrhs; ++j) x[(p - 1) + j * ldx] = 0.0;
    try {
        if (refine)
            for (int64_t j = 0; j < nrhs; ++j)
                inf.backwardError =
                    std::max(inf.backwardError, backwardError(e, given.data() + j * e->n, x + j * ldx));
    } catch (const std::bad_alloc&) {
        return SymStatus::outOfMemory;
    }
    if (scaled)
        for (int64_t j = 0; j < nrhs; ++j)
            for (int64_t i = 0; i < e->n; ++i) x[i + j * ldx] *= e->scale[i];
    inf.solves++;
    return SymStatus::ok;
}

void symEngineRaisePivotFloor(SymEngine* e, double first) {
    if (e == nullptr || e->floorRaised) return;  // once per factor: its solves all miss alike
    e->pivotFloor = std::min(std::max(first, 100.0 * e->pivotFloor), 0.5);
    e->floorRaised = true;
}

void symEngineAllowSimplicial(SymEngine* e, bool allow) {
    if (e != nullptr) e->ldlAllowed = allow;
}

void symEngineDiscardFactor(SymEngine* e) {
    if (e != nullptr) e->factored = false;
}

int64_t symEngineFactorWorkspace(const SymEngine* e) {
    return (e != nullptr && e->factored) ? mumpsSize(e->userSpace) : 0;
}

double symEngineSecondsTotal() { return 1e-9 * static_cast<double>(gEngineNanoseconds.load()); }

const SymEngineInfo& symEngineInfo(const SymEngine* e) { return e->info; }
bool symEngineAnalysed(const SymEngine* e) { return e != nullptr && e->analysed; }
bool symEngineFactored(const SymEngine* e) { return e != nullptr && e->factored; }

const int32_t* symEnginePivotPosition(const SymEngine* e) {
    return (e != nullptr && e->analysed) ? e->pivotPos.data() : nullptr;
}

const int32_t* symEngineNullPivots(const SymEngine* e, int64_t* count) {
    if (e == nullptr || !e->factored) {
        *count = 0;
        return nullptr;
    }
    *count = static_cast<int64_t>(e->nullList.size());
    return e->nullList.data();
}

}  // namespace quarix
