// Detection of the GUB rows of a model: linear rows over binary variables
// whose coefficients are all +1 (or all -1) and whose bounds, after the
// constant term is moved into them, ask for a sum of exactly 1 or at most 1.
#include <algorithm>
#include <memory>
#include <utility>

#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

constexpr int32_t kFirstRoom = 10;   // room when the first GUB is found
constexpr int32_t kRoomStep = 50;    // growth when a further GUB finds it full
constexpr int32_t kRejected = 2;     // sign of a constraint that can be no GUB

// Scratch arrays of one detection, released on every exit.
struct IntScratch {
    int32_t* data = nullptr;
    ~IntScratch() { freeIntArray(&data); }
};

struct GubRelease {
    void operator()(MINLPgub* g) const { GUBfree(g); }
};

// The coefficient array and its length: the least-squares form of a model
// with residuals takes the residual Jacobian's values.
const double* coefficients(const QX_context* ctx, int64_t* nnz) {
    const QxProblemData& p = ctx->prob;
    if (ctx->leastSquares && p.numRsds > 0) {
        *nnz = std::min(p.jacNnz, p.rsdJacNnz);
        return p.rsdJacValues;
    }
    *nnz = p.jacNnz;
    return p.jacValues;
}

// Step 3: the sign of every linear row (+1, -1, 0 nothing seen, kRejected)
// and its count of +-1 entries.
void classifyRows(const QX_context* ctx, const double* a, int64_t nnz, int32_t* sign, int32_t* entries) {
    const QxProblemData& p = ctx->prob;
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t i = p.jacIndexCons[k], j = p.jacIndexVars[k];
        if (i < 0 || i >= p.numCons || p.cTypes == nullptr || p.cTypes[i] != QXL_CONTYPE_LINEAR) continue;
        const bool binary = p.xTypes != nullptr && j >= 0 && j < p.numVars && p.xTypes[j] == QXL_VARTYPE_BINARY;
        if (!binary || (a[k] != 1.0 && a[k] != -1.0)) {
            sign[i] = kRejected;  // also a stored zero coefficient
            continue;
        }
        if (sign[i] == kRejected) continue;
        const int32_t s = a[k] > 0.0 ? 1 : -1;
        if (sign[i] == -s) {
            sign[i] = kRejected;
            continue;
        }
        sign[i] = s;
        ++entries[i];
    }
}

// Step 4: the GUB kind of row i, or -1 for no GUB.
int32_t gubKind(const QX_context* ctx, int32_t i, int32_t sign) {
    const QxProblemData& p = ctx->prob;
    const double range = ctx->opt.bndrange;
    const double k = ctx->api.cConstants != nullptr ? ctx->api.cConstants[i] : 0.0;
    double lo = p.cLoBnds[i], up = p.cUpBnds[i];
    if (lo > -range) lo -= k;
    if (up < range) up -= k;
    if (sign == 1) {
        if (up != 1.0) return -1;
        if (lo == 1.0) return kGubEquality;
        if (lo == 0.0 || lo <= -range) return kGubInequality;
        return -1;
    }
    if (sign == -1) {
        if (lo != -1.0) return -1;
        if (up == -1.0) return kGubEquality;
        if (up == 0.0 || up >= range) return kGubInequality;
    }
    return -1;
}

void appendGub(QX_context* ctx, MINLPgub* g, int32_t kind, int32_t con, int32_t length) {
    if (g->count == g->room) {
        const int32_t room = g->room == 0 ? kFirstRoom : g->room + kRoomStep;
        allocIntArray(ctx, &g->kind, room);
        allocIntArray(ctx, &g->constraint, room);
        allocIntArray(ctx, &g->length, room);
        g->room = room;
    }
    g->kind[g->count] = kind;
    g->constraint[g->count] = con;
    g->length[g->count] = length;
    ++g->count;
}

// Step 7: the exchange sort whose tie-break the callers rely on (lengths
// 2, 1, 2, 3 give 3, 2, 0, 1): not stable.
void sortByLength(MINLPgub* g) {
    for (int32_t j = 0; j < g->count; ++j) g->order[j] = j;
    for (int32_t k = 0; k < g->count; ++k)
        for (int32_t l = k + 1; l < g->count; ++l)
            if (g->length[g->order[l]] > g->length[g->order[k]]) std::swap(g->order[k], g->order[l]);
}

}  // namespace

MINLPgub* GUBdetect(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const int32_t m = p.numCons;
    std::unique_ptr<MINLPgub, GubRelease> g;
    {
        void* raw = nullptr;
        allocBytes(ctx, &raw, sizeof(MINLPgub));
        g.reset(static_cast<MINLPgub*>(raw));
    }
    int64_t nnz = 0;
    const double* a = coefficients(ctx, &nnz);
    if (a == nullptr || p.jacIndexCons == nullptr || p.jacIndexVars == nullptr) nnz = 0;

    IntScratch sign, entries, gubOfCon;
    allocIntArray(ctx, &sign.data, m);
    allocIntArray(ctx, &entries.data, m);
    classifyRows(ctx, a, nnz, sign.data, entries.data);

    allocIntArray(ctx, &gubOfCon.data, m);
    for (int32_t i = 0; i < m; ++i) {
        gubOfCon.data[i] = -1;
        const int32_t kind = gubKind(ctx, i, sign.data[i]);
        if (kind < 0 || entries.data[i] < 2) continue;
        gubOfCon.data[i] = g->count;
        appendGub(ctx, g.get(), kind, i, entries.data[i]);
    }

    // Step 5: running sums of the lengths.
    allocIntArray(ctx, &g->start, static_cast<int64_t>(g->count) + 1);
    for (int32_t j = 0; j < g->count; ++j) g->start[j + 1] = g->start[j] + g->length[j];
    if (g->count == 0) return g.release();

    // Step 6: the variables of each GUB in Jacobian storage order (each
    // constraint forms at most one GUB, so an index map stands for the
    // search over the GUBs).
    IntScratch filled;
    allocIntArray(ctx, &g->variables, g->start[g->count]);
    allocIntArray(ctx, &filled.data, g->count);
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t i = p.jacIndexCons[k];
        if (i < 0 || i >= m || gubOfCon.data[i] < 0) continue;
        const int32_t j = gubOfCon.data[i];
        g->variables[g->start[j] + filled.data[j]++] = p.jacIndexVars[k];
    }
    allocIntArray(ctx, &g->order, g->count);
    sortByLength(g.get());
    return g.release();
}

void GUBfree(MINLPgub* gub) {
    if (gub == nullptr) return;
    freeIntArray(&gub->kind);
    freeIntArray(&gub->constraint);
    freeIntArray(&gub->length);
    freeIntArray(&gub->order);
    freeIntArray(&gub->start);
    freeIntArray(&gub->variables);
    void* raw = gub;
    freeBytes(&raw);
}

}  // namespace quarix
