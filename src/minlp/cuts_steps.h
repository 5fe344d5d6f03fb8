// What the files of the cut separation driver call of each other: row
// gathering and reduction, the skip protocol, the generator input and the
// clique and mixed-integer-rounding separators.
#pragma once

#include <cstdint>
#include <cstdio>

#include "minlp/minlp.h"

struct QX_context;
struct MINLPcutStats;

namespace quarix {

// Gathering modes of CUTSgatherRows.
enum CutsGatherMode : int32_t { kGatherModelRows = 1, kGatherPoolCuts = 2, kGatherBoth = 3 };

// Machine epsilon as the separators use it.
constexpr double kCutsEps = 2.220446049250313e-16;
// A cut enters a pool only when violated by more than this.
constexpr double kCutsMinViolation = 0.001;
// Skip interval after a separation without cuts, and the cap of the
// adaptive one.
constexpr int32_t kCutsMaxSkip = 32;
// Pool cuts a node separator looks at (the newest ones).
constexpr int32_t kCutsMaxPoolRows = 2000;

// ---- Rows (cuts_gather.cpp, cuts_reduce.cpp) ----
// 1 when CPU slot 2 or wall slot 23 of ctx has reached its limit.
int32_t cutsTimeLimitReached(QX_context* ctx);
int32_t CUTSgatherRows(QX_context* ctx, QX_context* node, MINLPcutRows* rows, const MINLPcutPool* pool,
                       const double* x, int32_t mode);
void CUTSreduceRows(QX_context* ctx, QX_context* node, MINLPcutRows* rows, const double* x);
int32_t CUTSrowUsable(QX_context* ctx, const MINLPcutRows* rows, const double* x, int32_t row);

// ---- Skip protocol (cuts_statistics.cpp) ----
// With force 0 and the counter below the interval: counts the skipped node
// and returns 0. Otherwise resets the counter and returns 1.
int32_t cutsSeparateNow(MINLPcutStats* record, int32_t force);
void cutsCountSeparation(MINLPcutStats* record);
// The start of a node separator: the skip test, then with an empty row set
// the automatic interval 32; 1 (and the call counted) when it separates.
int32_t cutsBeginNodeSeparation(QX_context* ctx, MINLPcutStats* record, const MINLPcutRows* rows, int32_t force);
// Sets the interval when mip_skipfactor is automatic (-1).
void cutsSetAutoInterval(QX_context* ctx, MINLPcutStats* record, int32_t interval);
void cutsSetRootCuts(MINLPcutStats* record, int32_t count);
MINLPcutStats cutsStatsSnapshot(const MINLPcutStats* record);

// ---- Generator input (cuts_generator_input.cpp) ----
// The model's type of variable j (0 continuous, 1 integer, 2 binary), from
// the saved mixed-integer types when a relaxation replaced them.
int32_t cutsVarType(const QX_context* ctx, int32_t j);
// The selected rows in a list: zero coefficients dropped, rhs the row's
// upper bound, sense 'L', and the model's variable bounds.
void cutsListFromRows(QX_context* ctx, QX_context* node, const MINLPcutRows* rows, const int32_t* selected,
                      int32_t count, MINLPcutList* list);
// Hands the list to a generator and adopts its cuts (count 0 when it gave
// none); the return value is the generator's.
enum CutsGenerator : int32_t { kGenClique = 0, kGenMir = 1 };
struct CutsGenSettings {
    int32_t generator;      // CutsGenerator
    double fracTolerance;   // clique only
    double cliqueTolerance; // clique only
    double infinity;
    const double* point;    // n values
    const int32_t* colType; // n values: -1 continuous, 0 integer, 1 binary
};
int32_t cutsRunGenerator(QX_context* ctx, const MINLPcutList* input, const CutsGenSettings& settings,
                         MINLPcutList* cuts);
// Selection of rows with a finite upper bound, of the newest pool cuts
// only and of usable rows at x (the MIR rule); the clique rule adds at
// least 2 nonzero entries and |upper bound| <= 1. Returns the count.
int32_t cutsSelectRows(QX_context* ctx, const MINLPcutRows* rows, const double* x, int32_t cliqueRule,
                       int32_t* selected);

// 1 for a binary or a 0-1 integer, else the type minus 1 (-1 continuous,
// 0 integer): the column types of the clique generator.
int32_t cutsCliqueColumnType(const QX_context* ctx, int32_t j);

// ---- Node separation through a generator (cuts_node_separator.cpp) ----
// The skip protocol, the row selection, the generator call at x, the
// hand-over to the pool and the automatic skip interval, for the clique or
// MIR generator (CutsGenerator).
int32_t cutsSeparateWithGenerator(QX_context* ctx, QX_context* node, const double* x, MINLPcutPool* pool,
                                  const MINLPcutRows* rows, int32_t force, int32_t generator);

// ---- Separators (cuts_clique.cpp, cuts_mir.cpp) ----
int32_t CUTSaddCliqueRoot(QX_context* ctx, const double* jacValues, int32_t debugLevel, FILE* debugFile,
                          MINLPlinCons* store, int32_t* examined, int32_t* derived);
int32_t CUTSaddClique(QX_context* ctx, QX_context* node, const double* x, const double* lambda, void* extra,
                      MINLPcutPool* pool, const MINLPcutRows* rows, int32_t force);
// The first (at most) 10 of the generator's clique cuts to the pool.
void cutsOfferCliqueCuts(QX_context* ctx, QX_context* node, MINLPcutPool* pool, MINLPcutList* cuts,
                         const double* x);
int32_t CUTSaddMir(QX_context* ctx, QX_context* node, const double* x, const double* lambda, void* extra,
                   MINLPcutPool* pool, const MINLPcutRows* rows, int32_t force);

// ---- Zero-half cuts (cuts_zerohalf_root.cpp, cuts_zerohalf_node.cpp) ----
// Greatest common divisors on doubles; values below machine epsilon count
// as absent.
double CUTSgcdPair(double a, double b);
double CUTSgcdOfValues(const double* v, int32_t k);
// Single-row cuts of the all-integer linear constraints into the store
// (family 3); at most 10000 constraints examined.
void CUTSderiveZeroHalf(QX_context* ctx, const double* jacValues, MINLPlinCons* store, int32_t* examined,
                        int32_t* derived);
// The node separation from the row set into the pool; returns 0.
int32_t CUTSaddZeroHalf(QX_context* ctx, QX_context* node, const double* x, MINLPcutPool* pool,
                        const MINLPcutRows* rows, int32_t force);

// ---- Knapsack covers (cuts_knapsack_*.cpp) ----
// One item of an exact 0-1 knapsack; the solver permutes the caller's array.
struct KNAPitem {
    double profit;   // at least 0
    double weight;   // at least 0
    int32_t chosen;  // the caller sets -1; 1 chosen, 0 not, -1 not defined
    int32_t tag;     // the caller's identifier, carried along
};
// A dynamic-programming state: profit and weight sums and, one bit per
// item, which of the last 64 items brought into the core it changed.
struct KnapState {
    double p;
    double w;
    uint64_t v;
};
constexpr int64_t kKnapStates = 1500000;
// The state table of the exact solver; one table serves many solves.
struct KnapTable {
    KnapState* states;
    int64_t capacity;
};
void knapAllocTable(QX_context* ctx, KnapTable* table);
void knapFreeTable(KnapTable* table);
// The optimal profit truncated toward zero, -1 on bad input or a chosen set
// over the capacity. define 1 sets the chosen flags; relaxed is accepted for
// the callers' form (the core has no surrogate step). Internal faults end the
// running solve with -600 through the fatal exit.
int64_t KNAPsolve(QX_context* ctx, KNAPitem* items, int32_t n, int32_t define, int32_t relaxed, double c,
                  double lb, double ub);
// The same on a given table (null: one made for the call; an empty one is
// made on first use and kept by the caller); *exact, when not
// null, receives the untruncated optimum after a core solve.
int64_t knapSolveWith(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t n, int32_t define,
                      int32_t relaxed, double c, double lb, double ub, double* exact);
// The optimum of items [0, m), or lb when nothing beats lb
// (cuts_knapsack_core.cpp).
double KNAPsolveCore(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t m, int32_t define,
                     int32_t relaxed, double c, double lb, double ub);
// A linear row read as a 0-1 knapsack: sum of weight times item at most the
// capacity, item j being x (complemented 0) or 1 - x (complemented 1), by
// ascending weight. Arrays belong to the caller.
struct KnapRow {
    double capacity;  // -1 when the row cannot be satisfied
    int32_t count;
    int32_t* vars;
    double* weights;  // strictly positive
    int32_t* complemented;
};
// 0 when the row is no knapsack row, else 1 and the row filled. Variable
// types are ctx's; the three work arrays hold length entries.
int32_t KNAPformRow(QX_context* ctx, int32_t length, const int32_t* vars, const double* coefs, const double* xLo,
                    double lower, double upper, const double* xUp, KnapRow* row, int32_t* workIdx,
                    double* workCoef, int32_t* workUsed);
// The extended and the sliding dependent-set covers of one knapsack row into
// the store; cols and coefs hold row.count entries.
void KNAPaddDependentCovers(QX_context* ctx, const KnapRow& row, int32_t debugLevel, FILE* debugFile,
                            int32_t* cols, double* coefs, MINLPlinCons* store);
// The root derivation over the model's linear rows.
void CUTSaddKnapsack(QX_context* ctx, const double* jacValues, int32_t debugLevel, FILE* debugFile,
                     MINLPlinCons* store, int32_t* examined, int32_t* derived);
// Lifted cover cuts at a node into its pool; returns 0.
int32_t CUTSaddLiftedKnapsack(QX_context* ctx, QX_context* node, const double* x, const double* lambda,
                              void* extra, MINLPcutPool* pool, int32_t force);
// ---- end of knapsack covers ----

// ---- Root counts (cuts_driver.cpp) ----
// "Quarix derived %d <what>[s] after examining %d constraint[s]".
void cutsPrintDerived(QX_context* ctx, const char* what, int32_t derived, int32_t examined);

}  // namespace quarix
