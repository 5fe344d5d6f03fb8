// Cuts a node inherits from its ancestors: the subtree-only cuts of every
// ancestor's generated pool gathered once into the node's local pool, and
// the pool cuts that become rows of the node's subproblem. Globally valid
// cuts are never copied; they are read in place from the root's pool.
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_inherit_cuts.h"

namespace quarix {

namespace {

// Moves cuts from ancestor pools into a node's local pool and from pools into the arrays of its
// subproblem. NODEloadAncestorCuts gathers and sorts; NODEcountPoolRows, NODEaddPoolRows and
// NODEaddPoolCoefs then walk a pool in its order array. These three must be called with the same
// scope and limit and an unchanged order, or sizes, rows and coefficients no longer match. Cuts
// with one nonzero do not become rows but tighten variable bounds.
int32_t cutLength(const MINLPcutPool* pool, int32_t index) {
    return pool->rowStart[index + 1] - pool->rowStart[index];
}

// A single-nonzero cut lo_c <= a x_j <= up_c as bounds on x_j. A bound that
// crosses the opposite one by at most tol is snapped onto it; one that
// crosses it by more is kept (the subproblem is then infeasible).
void applyBoundCut(double a, double loC, double upC, double tol, double* loJ, double* upJ) {
    // A negative coefficient swaps the sides: -2 x in [-6, 4] gives x <= -6 / -2 = 3 and x >= 4 /
    // -2 = -2. The coefficient must not be zero.
    const double u = std::fmin(*upJ, a > 0.0 ? upC / a : loC / a);
    const double l = std::fmax(*loJ, a > 0.0 ? loC / a : upC / a);
    // With lower bound 1 and tol 1e-6, an upper bound of 0.9999999 becomes 1, while 0.9 is stored
    // as it is.
    if (u >= *loJ || u < *loJ - tol) *upJ = u;
    else *upJ = *loJ;
    // Compares with the upper bound just stored, so the order of the two updates matters.
    if (l <= *upJ || l > *upJ + tol) *loJ = l;
    else *loJ = *upJ;
}

}  // namespace

// The outputs are written only on a match, so the caller sets them beforehand. The hash key
// narrows the search, and poolIsSameCut decides, as different cuts can share a key.
void NODEfindPoolDuplicate(MINLPcutPool* pool, int32_t variables, int32_t* add, int32_t* tighter, int32_t* index,
                           int32_t candLength, double candLower, double candUpper, double infinity,
                           const int32_t* candColumns, const double* candCoefs, uint64_t candKey) {
    if (pool == nullptr || !poolHashSlotUsed(pool, candKey)) return;
    int32_t count = 0;
    int32_t* same = poolCutsWithKey(pool, candKey, &count);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t e = same[k];
        const int32_t begin = pool->rowStart[e];
        if (!poolIsSameCut(pool, pool->context, variables, candLength, cutLength(pool, e), candColumns, candUpper,
                           pool->upBnd[e], candLower, pool->loBnd[e], infinity, pool->colIndex + begin, candCoefs,
                           pool->coef + begin))
            continue;
        // With a stored upper bound of 5, a candidate with 7 adds nothing and add becomes 0. One
        // with 3 sets tighter and leaves add as it was.
        if (candUpper >= pool->upBnd[e]) *add = 0;
        else *tighter = 1;
        *index = e;
        break;
    }
    // The list of matching cuts belongs to this function and is freed whether or not a match was
    // found.
    freeIntArray(&same);
}

void NODEloadPoolCuts(QX_context* ctx, const MINLPcutPool* ancestor, MINLPcutPool* local, int32_t* err) {
    if (*err != 0 || ancestor == nullptr || local == nullptr) return;
    const int32_t n = ctx->prob.numVars;
    for (int32_t p = 0; p < ancestor->count; ++p) {
        const int32_t c = ancestor->order[p];
        // Copying a global cut would give the subproblem the same row twice, once from the root's
        // pool and once from here.
        if (ancestor->scope[c] == kPoolScopeGlobal) continue;
        const int32_t length = cutLength(ancestor, c), begin = ancestor->rowStart[c];
        const int32_t* cols = ancestor->colIndex + begin;
        const double* coefs = ancestor->coef + begin;
        const double lo = ancestor->loBnd[c], up = ancestor->upBnd[c];
        const uint64_t key = ancestor->hashKey[c];
        int32_t add = 1, tighter = 0, equal = -1;
        NODEfindPoolDuplicate(local, n, &add, &tighter, &equal, length, lo, up, ctx->opt.bndrange, cols, coefs, key);
        if (!add) continue;
        int32_t index = -1;
        poolNewHashedCut(local, &index, key);
        poolSetScope(local, index, ancestor->scope[c]);
        poolAddRow(local, length, index, cols, coefs, lo, up);
        if (tighter) poolSetUpBnd(local, equal, up);
    }
}

// The root's pool is loaded first, then those from the parent upwards. The loop stops short of the
// root so that its cuts are not loaded twice; a child of the root skips the loop, and the root
// itself just has its pool sorted.
void NODEloadAncestorCuts(QX_context* ctx, MINLPcutPool* local, const MINLPnode* node, const double* x) {
    if (node->parent != nullptr) {
        int32_t err = 0;
        const MINLPnode* root = node;
        while (root->parent != nullptr) root = root->parent;
        NODEloadPoolCuts(ctx, root->genCuts, local, &err);
        for (const MINLPnode* a = node->parent; a != nullptr && a != root; a = a->parent)
            NODEloadPoolCuts(ctx, a->genCuts, local, &err);
    }
    // The order decides which cuts become rows when a limit cuts the walk short.
    if (x != nullptr && local != nullptr) poolSortCutsByActivity(local, ctx->prob.numVars, x, ctx->opt.bndrange);
}

// Adds to *nonzeros without resetting it, so several pools can be summed. Cuts with one nonzero
// are left out, as they take no row.
int32_t NODEcountPoolRows(const MINLPcutPool* pool, int32_t scope, int32_t limit, int64_t* nonzeros) {
    int32_t counted = 0;
    if (pool == nullptr) return 0;
    for (int32_t p = 0; p < pool->count && counted < limit; ++p) {
        const int32_t c = pool->order[p];
        if (pool->scope[c] != scope || cutLength(pool, c) <= 1) continue;
        ++counted;
        *nonzeros += cutLength(pool, c);
    }
    return counted;
}

int32_t NODEaddPoolRows(QX_context* ctx, const MINLPcutPool* pool, int32_t scope, int32_t limit, NodeRowArrays* rows,
                        double* varLo, double* varUp) {
    if (pool == nullptr) return 0;
    // With feastol 1e-6 and feastolabs 1e-3, a scale of 100 gives 1e-4, a scale of 1e5 is capped
    // at 1e-3, and a scale below 1 counts as 1.
    const double tol = std::fmin(std::fmax(ctx->feasScale, 1.0) * ctx->opt.feastol, ctx->opt.feastolabs);
    int32_t added = 0;
    // The loop does not end at the limit, because cuts with one nonzero further on must still
    // tighten the bounds.
    for (int32_t p = 0; p < pool->count; ++p) {
        const int32_t c = pool->order[p];
        if (pool->scope[c] != scope) continue;
        const int32_t length = cutLength(pool, c);
        if (length > 1 && added < limit) {
            // Row number relative to the first row of this block, while rows->next is the absolute
            // position.
            const int32_t r = rows->next - rows->first;
            poolCopyRow(pool, c, rows->next, r, rows->nextNz, rows->linearMarks, rows->lo, rows->up, rows->rowIdx,
                        rows->colIdx);
            ++rows->next;
            rows->nextNz += length;
            ++added;
        } else if (length == 1) {
            const int32_t k = pool->rowStart[c];
            const double a = pool->coef[k];
            // A coefficient this small would blow up the division in applyBoundCut, so the cut is
            // passed over.
            if (std::fabs(a) <= DBL_EPSILON) continue;
            const int32_t j = pool->colIndex[k];
            applyBoundCut(a, pool->loBnd[c], pool->upBnd[c], tol, &varLo[j], &varUp[j]);
        }
    }
    return added;
}

// Writes just the values, in the sequence in which NODEaddPoolRows laid out the entries. The
// returned position is where the next block begins; a null pool leaves it unchanged.
int64_t NODEaddPoolCoefs(const MINLPcutPool* pool, int32_t scope, int32_t limit, int64_t position, double* values) {
    if (pool == nullptr) return position;
    int32_t added = 0;
    for (int32_t p = 0; p < pool->count && added < limit; ++p) {
        const int32_t c = pool->order[p];
        if (pool->scope[c] != scope || cutLength(pool, c) <= 1) continue;
        poolCopyCoefs(pool, c, position, values);
        position += cutLength(pool, c);
        ++added;
    }
    return position;
}

}  // namespace quarix
