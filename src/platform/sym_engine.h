// The one sparse symmetric indefinite engine behind every solver kit facade
// (MA27, MA57, MA86 with MC68, MA97, PARDISO): sequential MUMPS in its
// symmetric indefinite mode, wrapped so that the facades only translate
// arguments, controls and status codes. Patterns with small fronts are
// first factored column by column in MUMPS's order (sym_ldl.h), whose
// solves cost a fraction of the multifrontal ones; a factor that would need
// pivoting goes to MUMPS. Larger patterns with thin fronts are factored by
// supernodes of our own (sym_supernodal.h) on the same terms. Values with no
// nonzero off the diagonal are their own factor.
//
// An engine keeps its own copy of the pattern given at analysis (so the
// factorisations need only the values, in the same entry order) and its
// factors. Entries out of range are dropped at analysis and counted; the
// values of the kept entries are gathered by the factorisation. Null pivots
// (rows whose remaining part is below the null-pivot threshold) are counted
// apart: they are not negative, the rank is the order less their number, and
// the solves set the matching solution components to 0.
#pragma once

#include <cstdint>

namespace quarix {

struct SymEngine;

// Outcome of an engine operation; the facades map it to their kit's codes.
enum class SymStatus {
    ok = 0,
    badInput,        // order, counts, pointers or indices unusable
    badOrder,        // user ordering is not a permutation
    notAnalysed,     // factorisation without a successful analysis
    notFactored,     // solve without a successful factorisation
    outOfMemory,
    orderingFailed,  // the engine's ordering or symbolic phase failed
    zeroPivot,       // a zero pivot met while numerical pivoting was off
    engineFailure,   // any other failure of the engine
};

// Ordering codes of the engine (its own numbering). The engine build has
// no METIS of its own: symOrderNested is SCOTCH's nested dissection, and
// symOrderMetis is METIS's, computed here and handed to the engine as a
// given order.
enum SymOrdering : int32_t {
    symOrderAmd = 0,
    symOrderUser = 1,
    symOrderAmf = 2,
    symOrderNested = 3,
    symOrderPord = 4,
    symOrderMetis = 5,
    symOrderQamd = 6,
    symOrderAuto = 7,
    // AMD, or METIS where AMD's forecast is large and METIS's not much
    // larger; the pattern's shape decides without the AMD analysis where it
    // is plain (sym_engine.cpp tells the measurements behind the rule).
    symOrderByOperations = 8,
};

// Defaults and the settings the barrier's back ends choose, measured on the
// interior point's KKT matrices (torsion, boundary control, control chain
// and CVXQP families at 10^4 and 10^5 variables, and the test-data QPs; one
// thread, CPU time, best of 3):
// - ordering: the MA57 and MA97 kits default to symOrderByOperations (the
//   rule in sym_engine.cpp); MA27 keeps its minimum-degree order.
// - pivotTol: the kits' own defaults (0.01 here); the barrier passes its
//   option linsolver_pivottol (1e-8) and switches pivoting off for LPs and
//   QPs. At 0.01 the boundary-control system of 10^5 variables (200960
//   rows) delays 116269 pivots and factors 40.9M entries in 3.2 s; at 1e-8
//   19594 pivots, 19.9M entries, 0.7 s.
// - scaling: off. At the barrier's thresholds the engine's scaling changes
//   neither the delayed pivots (19594 against 19595 above) nor the factor
//   size, and its factor and solve times stay within the machine's noise.
// - working room: 30 % above the analysis forecast (doubled at each
//   shortage); at the barrier's thresholds no family needs a second try, at
//   10 % the 10^4 systems with delayed pivots do.
struct SymEngineControls {
    int32_t ordering = symOrderAuto;
    // Threshold u of partial pivoting (a pivot must be at least u times the
    // largest entry of its column); 0 switches numerical pivoting off.
    double pivotTol = 0.01;
    // Null-pivot threshold on the remaining row of a pivot:
    // max(zeroPivotAbs, zeroPivotRel * max|a_ij|, 1e-5 * eps * max|a_ij|).
    double zeroPivotAbs = 0.0;
    double zeroPivotRel = 0.0;
    // Static pivoting: a pivot the engine would delay for want of a better
    // one and whose magnitude is below staticPivotRel * max|a_ij| is replaced
    // by that value, with its sign, and counted (numPerturbed); 0: off. The
    // solves then solve the perturbed matrix (refinement on the true values
    // recovers the rest). The column-by-column road, which delays nothing,
    // perturbs nothing either.
    double staticPivotRel = 0.0;
    int32_t scaling = 0;       // 0 none, 1 the engine's automatic scaling
    int32_t refineSteps = 0;   // iterative refinement steps of a solve
    // 1: a pattern with small fronts is factored column by column first,
    // a larger one with thin fronts by supernodes (either kept when no pivot
    // needs an interchange), and values without off-diagonal nonzeros are
    // their own factor; 0: always the multifrontal engine. Read at analysis.
    int32_t simplicial = 1;
    // 1: tree nodes of fewer than a dozen pivots are merged into their
    // parents (fewer, larger fronts: see sym_engine.cpp); 0: the engine's own
    // merging. Read at analysis.
    int32_t amalgamate = 1;
};

// Figures of the last analysis and factorisation.
struct SymEngineInfo {
    int32_t engineCode = 0;       // the engine's own status of the last call
    int64_t n = 0;
    int64_t nnzGiven = 0;         // entries passed at analysis
    int64_t nnzKept = 0;          // entries in range
    int64_t outOfRange = 0;
    int64_t estRealFactor = 0;    // forecast of the analysis
    int64_t estIntFactor = 0;
    int64_t estWorkspace = 0;     // real workspace a factorisation needs (factors and
                                  // working room), forecast of the analysis
    int64_t realFactor = 0;       // actual, after the factorisation
    int64_t intFactor = 0;
    int64_t maxFront = 0;
    int64_t treeNodes = 0;
    int32_t ordering = symOrderAuto;  // the ordering the analysis used (SymOrdering)
    int32_t engineAnalyses = 0;       // the engine's own analyses run by the last analysis
    int64_t numNeg = 0;
    int64_t numNull = 0;
    int64_t numPerturbed = 0;     // pivots replaced by static pivoting
    int64_t rank = 0;
    int64_t numDelayed = 0;
    int64_t refineDone = 0;
    // Normwise backward error |b - A x| / (|A| |x| + |b|) (infinity norms) of
    // the last solve that refined; 0 when it did not.
    double backwardError = 0.0;
    bool simplicialFactor = false;  // the last factorisation took the column-by-column road
                                    // (or was a diagonal matrix's own)
    bool supernodalFactor = false;  // the last factorisation took the supernodal road
    double flopsAnalysis = 0.0;
    double flopsFactor = 0.0;
    // Counters over the engine's life (used to show that refactorisations on
    // one pattern reuse the analysis).
    int64_t analyses = 0;
    int64_t factorisations = 0;
    int64_t solves = 0;
};

// nullptr when the engine cannot be created (out of memory).
SymEngine* symEngineCreate();
void symEngineDestroy(SymEngine* e);

// Recognises a live engine pointer (guards handles kept in caller arrays).
bool symEngineIsLive(const SymEngine* e);

// Analysis of a symmetric pattern given by coordinates (either triangle or
// both; entries of one position are summed) with 1-based or 0-based indices.
// userOrder (base 1 or 0 as `base`), read when ordering is symOrderUser,
// holds the pivot position of each variable.
SymStatus symEngineAnalyseCoord(SymEngine* e, int64_t n, int64_t nnz, const int32_t* irn,
                                const int32_t* jcn, int base, const SymEngineControls& c,
                                const int32_t* userOrder);
SymStatus symEngineAnalyseCoord(SymEngine* e, int64_t n, int64_t nnz, const int64_t* irn,
                                const int64_t* jcn, int base, const SymEngineControls& c,
                                const int32_t* userOrder);
// Analysis of a compressed pattern: start[0..n] and index[] (rows of a
// column-compressed triangle, or columns of a row-compressed one: the same
// thing for a symmetric matrix), both of base `base`.
SymStatus symEngineAnalyseCompressed(SymEngine* e, int64_t n, const int32_t* start,
                                     const int32_t* index, int base, const SymEngineControls& c,
                                     const int32_t* userOrder);
SymStatus symEngineAnalyseCompressed(SymEngine* e, int64_t n, const int64_t* start,
                                     const int64_t* index, int base, const SymEngineControls& c,
                                     const int32_t* userOrder);

// While one is in scope, an analysis on this thread of the pattern that
// `from` holds, under the controls it was analysed with, takes over what
// `from`'s analysis found: the owner of two systems of one pattern (the
// barrier's augmented and KKT systems of a model whose Hessian is
// diagonal) pays for one search of the order. Where that analysis leaves
// the factors to the column-by-column road it is taken over whole, and the
// engine's own analysis runs only if a factorisation comes to need it;
// otherwise the engine's analyses run again with the order found (the
// pattern's shape and METIS are spared). Factors, solves and figures are
// the same either way, but for engineAnalyses, which counts what ran.
class SymEngineAnalysisOffer {
public:
    explicit SymEngineAnalysisOffer(const SymEngine* from);
    ~SymEngineAnalysisOffer();
    SymEngineAnalysisOffer(const SymEngineAnalysisOffer&) = delete;
    SymEngineAnalysisOffer& operator=(const SymEngineAnalysisOffer&) = delete;

private:
    const SymEngine* previous_;
};

// Numerical factorisation with the values of the analysed entries, in the
// order given at analysis. scale (optional, length n) scales the matrix
// symmetrically as diag(scale) A diag(scale); the solves undo it.
// workspace (optional, workspaceLen reals) is caller-owned room for the
// factors and the working storage of the factorisation, used instead of
// room of the engine's own (estWorkspace is what it needs). The factors then
// live in it: the caller keeps its contents (it may move them to another
// array) and passes it to every solve. When pivoting needs more room than
// it has, the engine factors in room of its own instead.
SymStatus symEngineFactor(SymEngine* e, const double* values, const SymEngineControls& c,
                          const double* scale, double* workspace = nullptr,
                          int64_t workspaceLen = 0);

// Solves A X = B in place for nrhs columns of leading dimension ldx >= n.
// With refineSteps > 0 the matrix values (same order as for the
// factorisation) must be given for the residuals. When the factors live in
// the caller's workspace, workspace holds them (at least
// symEngineFactorWorkspace reals; its free part serves as working room);
// otherwise it is not read.
SymStatus symEngineSolve(SymEngine* e, double* x, int64_t nrhs, int64_t ldx, int32_t refineSteps,
                         const double* values, double* workspace = nullptr,
                         int64_t workspaceLen = 0);

// Length of the caller's workspace that holds the factors of the last
// factorisation; 0 when the engine holds them itself.
int64_t symEngineFactorWorkspace(const SymEngine* e);

// Whether later factorisations may take the column-by-column or the
// supernodal road (on by default; off keeps every factor in the
// multifrontal engine).
void symEngineAllowSimplicial(SymEngine* e, bool allow);

// Raises the smallest pivot threshold of the later factorisations that
// pivot (those of pivotTol > 0), up to the next analysis: to `first` at the
// first call, a hundred times higher at each later one, at most 0.5. Once
// per factorisation: the calls after the first until the next one are
// ignored.
void symEngineRaisePivotFloor(SymEngine* e, double first);

// Marks the factor unusable (a facade reported its factorisation failed).
void symEngineDiscardFactor(SymEngine* e);

const SymEngineInfo& symEngineInfo(const SymEngine* e);
// Wall time spent in the analyses, factorisations and solves of every
// engine of the process since it started, summed over threads (a measure
// for benchmarks: the time outside it is the callers' own).
double symEngineSecondsTotal();
bool symEngineAnalysed(const SymEngine* e);
bool symEngineFactored(const SymEngine* e);
// Pivot position (1-based) of each variable, after an analysis; nullptr
// before one.
const int32_t* symEnginePivotPosition(const SymEngine* e);
// 1-based indices of the null pivots of the last factorisation.
const int32_t* symEngineNullPivots(const SymEngine* e, int64_t* count);

}  // namespace quarix
