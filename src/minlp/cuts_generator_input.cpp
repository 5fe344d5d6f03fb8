// The rows, bounds, types and point that the clique and MIR generators take,
// and the adoption of the cuts they return.
#include <cmath>

#include "context/context.h"
#include "lpcuts/lpcuts.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

// Prepares gathered rows for the clique and MIR generators and takes over what these return.
// cutsSelectRows picks row indices, cutsListFromRows packs those rows into a compressed list with
// the variable bounds, and cutsRunGenerator passes that list on with the point and column types
// held in the settings. Variable types come from the saved mipVarTypes when present, else from the
// problem, and count as continuous if neither exists.
int32_t cutsVarType(const QX_context* ctx, int32_t j) {
    const int32_t* saved = ctx->mip.mipVarTypes;
    if (saved != nullptr) return saved[j];
    return ctx->prob.xTypes != nullptr ? ctx->prob.xTypes[j] : QXL_VARTYPE_CONTINUOUS;
}

// An integer column whose bounds lie within 0 and 1 is treated as binary, whatever its declared
// type; one with bounds 0 and 2 falls through to t - 1.
int32_t cutsCliqueColumnType(const QX_context* ctx, int32_t j) {
    const int32_t t = cutsVarType(ctx, j);
    if (t == QXL_VARTYPE_BINARY) return 1;
    if (t == QXL_VARTYPE_INTEGER && ctx->prob.xLoBnds[j] >= 0.0 && ctx->prob.xUpBnds[j] <= 1.0) return 1;
    return t - 1;
}

int32_t cutsSelectRows(QX_context* ctx, const MINLPcutRows* rows, const double* x, int32_t cliqueRule,
                       int32_t* selected) {
    const double range = ctx->opt.bndrange;
    // Only the newest kCutsMaxPoolRows pool cuts take part.
    const int32_t firstPoolRow = rows->count - rows->poolRows;
    // Pool rows stand at the end of the set, oldest first. With 50 rows, 20 of them from the pool,
    // and a limit of 15, skipped is 5 and rows 30 to 34 are passed over.
    const int32_t skipped = rows->poolRows > kCutsMaxPoolRows ? rows->poolRows - kCutsMaxPoolRows : 0;
    int32_t count = 0;
    for (int32_t r = 0; r < rows->count; ++r) {
        // Without a finite upper bound, a x <= u says nothing. The negated comparison also turns
        // away a NaN bound.
        if (!(rows->upBnds[r] < range)) continue;
        if (r >= firstPoolRow && r < firstPoolRow + skipped) continue;
        if (CUTSrowUsable(ctx, rows, x, r) == 0) continue;
        if (cliqueRule != 0) {
            int32_t entries = 0;
            for (int32_t k = 0; k < rows->length[r]; ++k) entries += std::fabs(rows->coefs[r][k]) > kCutsEps;
            // The clique rule keeps rows such as x + y <= 1, and drops x + y <= 2 as well as rows
            // with fewer than two entries above kCutsEps.
            if (entries < 2 || std::fabs(rows->upBnds[r]) > 1.0) continue;
        }
        selected[count++] = r;
    }
    return count;
}

void cutsListFromRows(QX_context* ctx, QX_context* node, const MINLPcutRows* rows, const int32_t* selected,
                      int32_t count, MINLPcutList* list) {
    // This count sizes the list, so it must use the same kCutsEps test as the filling loop below;
    // a looser test there would write past the arrays.
    int32_t nz = 0;
    for (int32_t s = 0; s < count; ++s) {
        const int32_t r = selected[s];
        for (int32_t k = 0; k < rows->length[r]; ++k) nz += std::fabs(rows->coefs[r][k]) > kCutsEps;
    }
    const int32_t n = ctx->prob.numVars;
    CUTSallocCutList(node, list, count, nz, n);
    int32_t pos = 0;
    for (int32_t s = 0; s < count; ++s) {
        const int32_t r = selected[s];
        list->start[s] = pos;
        for (int32_t k = 0; k < rows->length[r]; ++k) {
            if (!(std::fabs(rows->coefs[r][k]) > kCutsEps)) continue;
            list->colIndex[pos] = rows->columns[r][k];
            list->coef[pos] = rows->coefs[r][k];
            ++pos;
        }
        list->length[s] = pos - list->start[s];
        // Only the upper bound goes into the list, as a "less or equal" row. A ranged model row
        // loses nothing, since CUTSgatherRows also enters its negation.
        list->rhs[s] = rows->upBnds[r];
        list->sense[s] = 'L';
    }
    for (int32_t j = 0; j < n; ++j) {
        // The bounds are those of ctx, while node serves only for the allocation. Cuts built on a
        // node's tighter bounds would hold in its subtree alone.
        list->varLoBnds[j] = ctx->prob.xLoBnds[j];
        list->varUpBnds[j] = ctx->prob.xUpBnds[j];
    }
}

int32_t cutsRunGenerator(QX_context* ctx, const MINLPcutList* in, const CutsGenSettings& g, MINLPcutList* cuts) {
    CUTSinitCutList(cuts);
    const int32_t n = ctx->prob.numVars;
    int32_t count = 0, nz = 0;
    int32_t *starts = nullptr, *lengths = nullptr, *cols = nullptr;
    double *coefs = nullptr, *rhs = nullptr;
    char* sense = nullptr;
    int rc;
    if (g.generator == kGenClique)
        rc = Cgl_generateCliqueCuts(in->count, n, in->nonzeros, in->start, in->length, in->colIndex, g.fracTolerance,
                                    g.infinity, g.cliqueTolerance, in->coef, in->varLoBnds, in->varUpBnds, in->rhs,
                                    in->sense, g.point, g.colType, 0, &count, &nz, &starts, &lengths, &cols, &coefs,
                                    &rhs, &sense);
    else
        rc = Cgl_generateMirCuts(in->count, n, in->nonzeros, in->start, in->length, in->colIndex, g.infinity,
                                 in->coef, in->varLoBnds, in->varUpBnds, in->rhs, in->sense, g.point, g.colType, 0,
                                 &count, &nz, &starts, &lengths, &cols, &coefs, &rhs, &sense);
    // Success is 1 here, not the 0 used by CUTSgatherRows. On other codes the list stays as
    // CUTSinitCutList left it, and the caller gets the code.
    if (rc != 1) return rc;
    // The generator's arrays come from calloc, as the allocator's do.
    cuts->count = count;
    cuts->nonzeros = nz;
    // Only pointers are handed over, without copying, so the list owns the arrays from here on.
    cuts->start = starts;
    cuts->length = lengths;
    cuts->colIndex = cols;
    cuts->coef = coefs;
    cuts->rhs = rhs;
    cuts->sense = sense;
    return rc;
}

}  // namespace quarix
