// Inherited cuts and the pool rows of a node subproblem, shared by the
// subproblem builders (and, for the duplicate test, the root-cut load).
#pragma once

#include <cstdint>

#include "minlp/minlp.h"

namespace quarix {

// The added rows of a subproblem under construction: rows first .. next-1
// (context numbering) with their bounds and linear marks at next - first,
// and their nonzeros from nextNz on.
struct NodeRowArrays {
    int32_t first;
    int32_t next;
    int64_t nextNz;
    int32_t* linearMarks;
    double* lo;
    double* up;
    int32_t* rowIdx;
    int32_t* colIdx;
};

// The duplicate test of one candidate row against a pool. The caller sets
// *add 1, *tighter 0 and *index -1; at the first equal stored cut *index is
// set, and *add drops to 0 unless the candidate's upper bound is lower, in
// which case *tighter is 1.
void NODEfindPoolDuplicate(MINLPcutPool* pool, int32_t variables, int32_t* add, int32_t* tighter, int32_t* index,
                           int32_t candLength, double candLower, double candUpper, double infinity,
                           const int32_t* candColumns, const double* candCoefs, uint64_t candKey);
// Copies the local-scope cuts of one ancestor pool into local, skipping
// duplicates; nothing once *err is non-zero.
void NODEloadPoolCuts(QX_context* ctx, const MINLPcutPool* ancestor, MINLPcutPool* local, int32_t* err);
// The root's and then every ancestor's local-scope cuts; sorted by activity
// at x when x is given.
void NODEloadAncestorCuts(QX_context* ctx, MINLPcutPool* local, const MINLPnode* node, const double* x);
// Cuts of the scope that would become rows (more than one nonzero), at most
// limit; their nonzeros are added to *nonzeros.
int32_t NODEcountPoolRows(const MINLPcutPool* pool, int32_t scope, int32_t limit, int64_t* nonzeros);
// Appends those rows; single-nonzero cuts tighten the variable bounds
// instead. Returns the rows added.
int32_t NODEaddPoolRows(QX_context* ctx, const MINLPcutPool* pool, int32_t scope, int32_t limit, NodeRowArrays* rows,
                        double* varLo, double* varUp);
// Their coefficients in the same order, from position on; the next position.
int64_t NODEaddPoolCoefs(const MINLPcutPool* pool, int32_t scope, int32_t limit, int64_t position, double* values);

}  // namespace quarix
