// The cuts made inside a continuous solve: the context's store of Gomory and
// lift-and-project cuts, the generators that fill it and the hand-over of
// its cuts to a node's pool. Every stored cut reads a.x <= rhs, dense over
// the context's user variables.
#pragma once

#include <cstdint>

struct QX_context;
struct MINLPcutPool;

// Cut families of the pools and the store.
enum MinlpCutFamily : int32_t {
    kMinlpCutKnapsack = 2,
    kMinlpCutZeroHalf = 3,
    kMinlpCutGomory = 4,
    kMinlpCutClique = 5,
    kMinlpCutMir = 6,
    kMinlpCutLiftProject = 7
};

namespace quarix {

// ---- Store (cuts_continuous_store.cpp) ----
// The family is kMinlpCutGomory or kMinlpCutLiftProject; any other family has
// no store and is ignored (counts and states read 0).
//
// Starts a generator run: count 0, room for at least `expected` cuts. The
// hand-over state is left alone; the caller sets it from the run's result.
void cutsStoreBegin(QX_context* ctx, int32_t family, int32_t expected);
// Appends one cut lower <= coefs.x <= upper (coefs: the context's numVars
// user-space coefficients) as one row per finite side, a lower side negated
// into -coefs.x <= -lower; a side at or beyond bndrange in magnitude is
// absent. Grows the store as needed; returns the number of rows stored.
int32_t cutsStoreAddDense(QX_context* ctx, int32_t family, const double* coefs, double lower, double upper);
// The generator's result: 0 makes the stored cuts ready for the hand-over.
void cutsStoreSetResult(QX_context* ctx, int32_t family, int32_t result);
int32_t cutsStoreResult(const QX_context* ctx, int32_t family);
int32_t cutsStoreCount(const QX_context* ctx, int32_t family);
// Row i (0 <= i < count): its numVars coefficients, and its rhs in *rhs.
const double* cutsStoreRow(const QX_context* ctx, int32_t family, int32_t i, double* rhs);

// ---- Gomory cuts from the interior-point KKT system (cuts_gomory_kkt.cpp) ----
// Run on a node context after its direct interior-point solve ended
// optimal: fills the Gomory half of the store. Result -2 not applicable,
// -1 no candidate, else the status of the run (0 cuts ready).
int32_t CUTSaddGomoryNLP(QX_context* ctx);

// ---- Gomory cuts from the active-set LP (cuts_gomory_lp.cpp) ----
// Run by the active-set method's Clp solve of a node context's LP after an
// optimal solve that kept the factorisation: fills the Gomory half of the
// store from the simplex tableau. Result 2 not applicable (not an LP,
// another LP engine, no optimal basis), -1 no candidate (or user variable
// scalings), 0 done.
int32_t CUTSaddGomoryLP(QX_context* ctx);

// ---- Lift-and-project cuts (cuts_liftproject.cpp) ----
// Run on a node context after its direct interior-point solve ended
// optimal: fills the lift-and-project half of the store and leaves the
// context's point, values, derivatives and objective as they were. Result
// -3 not applicable (a structure of the KKT system, or a presolve removal,
// that the relaxation cannot stand for), -1 no candidate (or user variable
// scalings), 1 no usable row or an LP failure before any cut, 0 cuts ready.
int32_t CUTSaddLiftProject(QX_context* ctx);

// ---- Hand-over to a node pool (cuts_handover.cpp) ----
// Adds the node context's stored cuts to the pool once (every Gomory cut;
// the lift-and-project cuts that pass the acceptance test) and counts them
// in the families' statistics of ctx.
void CUTSpoolGomoryCuts(QX_context* ctx, QX_context* node, MINLPcutPool* pool);
void CUTSpoolLiftProjectCuts(QX_context* ctx, QX_context* node, MINLPcutPool* pool);

}  // namespace quarix
