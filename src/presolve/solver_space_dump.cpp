// Debug print of the problem the presolve starts from (presolve_dbg 2):
// objective, variables and constraints with their finite bounds, the
// derivative counts and the complementarity pairs.
#include <cstdio>

#include "context/context.h"
#include "presolve/presolve_internal.h"

namespace quarix {

namespace {

// Codes other than 1 and 2 all come out as 'G', including the 0 that the constraint loop passes
// when there is no type array.
char typeLetter(int32_t type) { return type == 1 ? 'L' : (type == 2 ? 'Q' : 'G'); }

// Both comparisons are strict, so a bound equal to bndrange in magnitude counts as infinite: with
// a range of 1e20, an upper bound of 1e20 is absent and 9e19 is present. A NaN fails both tests
// and is treated as absent too.
bool finite(const QX_context* ctx, double b) { return b > -ctx->opt.bndrange && b < ctx->opt.bndrange; }

// The result is null when the array is missing or when the entry itself is null, so callers test
// it before printing.
const char* nameOf(char** names, int32_t i) { return names != nullptr ? names[i] : nullptr; }

// One item between its bounds: prefix, then the form for the finite sides;
// free items print only their name.
void boundLine(QX_context* ctx, const char* prefix, const char* pad, double lo, double up, const char* name,
               char kind, int32_t index) {
    // The width in "%15s" is a minimum, so a longer name is kept but cut to 63 characters by the
    // buffer size.
    char label[64];
    if (name != nullptr) std::snprintf(label, sizeof label, "%15s", name);
    else std::snprintf(label, sizeof label, "%c[%8d]", kind, index);
    const bool hasLo = finite(ctx, lo), hasUp = finite(ctx, up);
    if (hasLo && hasUp) logPrintf(ctx, "%s%19.11e <= %s <= %19.11e\n", prefix, lo, label, up);
    else if (hasLo) logPrintf(ctx, "%s%19.11e <= %s\n", prefix, lo, label);
    else if (hasUp) logPrintf(ctx, "%s%s%s <= %19.11e\n", prefix, pad, label, up);
    else logPrintf(ctx, "%s%s%s\n", prefix, pad, label);
}

}  // namespace

// Reads the application's own arrays, so indices are in its numbering. Name and type arrays may be
// null, but the bound arrays are read unchecked and must exist when their count is above zero.
void dumpProblemDefinition(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const QxEvalFields& e = ctx->eval;
    logPrintf(ctx, "--- -- Application problem definition --\n");
    logPrintf(ctx, "--- ------------------------------------\n");
    const char* goal = p.objGoal == 1 ? "Maximize" : "Minimize";
    if (p.objName != nullptr) logPrintf(ctx, "--- %s, objName=%s, objType=%c\n", goal, p.objName, typeLetter(p.objType));
    else logPrintf(ctx, "--- %s, objType=%c\n", goal, typeLetter(p.objType));

    // Each variable lands in exactly one counter, so the four add up to numVars. The test matches
    // the one in boundLine, which keeps the totals in step with the lines printed below.
    int32_t freeVars = 0, loOnly = 0, upOnly = 0, both = 0;
    for (int32_t j = 0; j < p.numVars; ++j) {
        const bool hasLo = finite(ctx, p.xLoBnds[j]), hasUp = finite(ctx, p.xUpBnds[j]);
        if (hasLo && hasUp) ++both;
        else if (hasLo) ++loOnly;
        else if (hasUp) ++upOnly;
        else ++freeVars;
    }
    logPrintf(ctx, "--- %d vars:  %d free, %d lo bnd, %d up bnd, %d both bnds\n", p.numVars, freeVars, loOnly, upOnly,
              both);
    const char* varPad = "                       ";  // the width of "%19.11e <= "
    for (int32_t j = 0; j < p.numVars; ++j)
        boundLine(ctx, "---   ", varPad, p.xLoBnds[j], p.xUpBnds[j], nameOf(p.xNames, j), 'x', j);

    logPrintf(ctx, "--- %d constraints\n", p.numCons);
    const char* conPad = "                       ";  // " %19.11e <= " after the type mark
    for (int32_t k = 0; k < p.numCons; ++k) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "---   (%c) ", typeLetter(p.cTypes != nullptr ? p.cTypes[k] : 0));
        double lo = p.cLoBnds[k], up = p.cUpBnds[k];
        // A row without a finite bound prints in the upper-only form.
        if (!finite(ctx, lo) && !finite(ctx, up)) {
            // Handled here because boundLine would print only the name. The upper value is shown
            // as stored, for example 1.00000000000e+20.
            logPrintf(ctx, "%s%s", prefix, conPad);
            if (nameOf(p.cNames, k) != nullptr) logPrintf(ctx, "%15s <= %19.11e\n", p.cNames[k], up);
            else logPrintf(ctx, "c[%8d] <= %19.11e\n", k, up);
            continue;
        }
        boundLine(ctx, prefix, conPad, lo, up, nameOf(p.cNames, k), 'c', k);
    }
    logPrintf(ctx, "--- %lld Jacobian nonzeroes\n", static_cast<long long>(p.jacNnz));
    logPrintf(ctx, "--- %lld Hessian nonzeroes (hessopt=%d)\n", static_cast<long long>(p.hessNnz), ctx->inUse.hessopt);
    logPrintf(ctx, "--- %d complementarity constraints\n", e.numCompCons);
    for (int32_t q = 0; q < e.numCompCons; ++q) {
        // Both entries are variable indices. Unless both have names, the pair is printed by index.
        const int32_t a = e.indexComps1[q], b = e.indexComps2[q];
        if (nameOf(p.xNames, a) != nullptr && nameOf(p.xNames, b) != nullptr) logPrintf(ctx, "---   0 <= %15s comp %15s >= 0\n", p.xNames[a], p.xNames[b]);
        else logPrintf(ctx, "---   0 <= x[%8d] comp x[%8d] >= 0\n", a, b);
    }
    logPrintf(ctx, "--- \n");
}

}  // namespace quarix
