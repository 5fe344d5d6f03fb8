// Zero-half cuts at a node: the all-integer rows of the row set become the
// separator's system, its cuts go to the node pool.
#include <cmath>
#include <limits>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "minlp/cuts_steps.h"
#include "minlp/cuts_zerohalf.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// Picks the rows of a node's row set that can be copied into 32-bit integer arrays, runs the
// zero-half separator on them and passes its cuts to the pool as 'L' rows. A row goes through
// integerRow and then separableRow; zhInputFromRows copies the survivors and adds rounded column
// bounds, and view lends the arrays to ZHseparate. CUTSaddZeroHalf drives these steps, and the
// outcome of the round decides the interval it sets. Bounds are read from ctx, while node serves
// as the separator's work context.
constexpr double kHuge = 1e9;
constexpr int32_t kBoundCap = 1000000000;
constexpr double kIntegerTol = 1e-15;

// First filter: an equality row with an integral right-hand side or a
// one-sided row, over integer variables with integer coefficients that
// fit the separator's 32-bit arithmetic.
bool integerRow(QX_context* ctx, const MINLPcutRows* rows, int32_t k) {
    const double lo = rows->loBnds[k], up = rows->upBnds[k];
    if (up >= kHuge && lo <= -kHuge) return false;
    // Equal when both sides are the same integer: lo = up = 3 passes, lo = up = 2.5 compares 3
    // with 2, and a range from 1 to 4 compares 4 with 1.
    if (up < kHuge && lo > -kHuge && static_cast<int64_t>(std::ceil(up)) != static_cast<int64_t>(std::floor(lo)))
        return false;
    if (rows->length[k] == 0) return false;
    for (int32_t e = 0; e < rows->length[k]; ++e) {
        const double a = rows->coefs[k][e];
        int32_t rounded = 0;
        // Written as a negation so that a NaN coefficient fails too, and tested before the value
        // is rounded into an int32_t.
        if (!(std::fabs(a) < static_cast<double>(std::numeric_limits<int32_t>::max()))) return false;
        if (nearestIntegerWithin(&rounded, kIntegerTol, a) == 0) return false;
        const int32_t t = cutsVarType(ctx, rows->columns[k][e]);
        if (t != QXL_VARTYPE_INTEGER && t != QXL_VARTYPE_BINARY) return false;
    }
    return true;
}

// Second filter: the rows the separator may look at, usable at x, over
// variables with a bound within reach and with the rounded-down activity
// inside the row's bounds.
bool separableRow(QX_context* ctx, const MINLPcutRows* rows, const double* x, int32_t k) {
    const int32_t m = ctx->prob.numCons;
    // In a long row set the first m rows and the last kCutsMaxPoolRows are considered and those
    // between are skipped. With m = 10 and 5 rows too many, positions 10 to 14 drop out.
    if (rows->count > m + kCutsMaxPoolRows && k >= m && k < rows->count - kCutsMaxPoolRows) return false;
    if (CUTSrowUsable(ctx, rows, x, k) == 0) return false;
    double activity = 0.0;
    for (int32_t e = 0; e < rows->length[k]; ++e) {
        const int32_t j = rows->columns[k][e];
        if (std::fabs(ctx->prob.xLoBnds[j]) > kHuge && std::fabs(ctx->prob.xUpBnds[j]) > kHuge) return false;
        activity += std::floor(rows->coefs[k][e]) * x[j];
    }
    // A row clearly violated at x would make ZHbuildParitySystem return -1 and cost the whole
    // system, so it is left out here.
    return activity >= rows->loBnds[k] - kCutsEps && activity <= rows->upBnds[k] + kCutsEps;
}

// Owns what a round allocates. The destructor also runs on the early returns, before out or list
// is filled, so both start value-initialized.
struct Work {
    ZHinputArrays arrays;
    ZHoutput out{};
    MINLPcutList list{};
    ~Work() {
        zhFreeOutput(&out);
        CUTSfreeCutList(&list);
    }
};

}  // namespace

// The pointers are borrowed: the arrays must outlive the view and must not grow while it is in
// use.
ZHinput ZHinputArrays::view(int32_t columns, const double* point) const {
    ZHinput in;
    in.rows = static_cast<int32_t>(length.size());
    in.columns = columns;
    in.nonzeros = static_cast<int32_t>(colIndex.size());
    in.rowStart = start.data();
    in.rowLength = length.data();
    in.colIndex = colIndex.data();
    in.coef = coef.data();
    in.lb = lb.data();
    in.ub = ub.data();
    in.rhs = rhs.data();
    in.sense = sense.data();
    in.point = point;
    return in;
}

int32_t zhInputFromRows(QX_context* ctx, const MINLPcutRows* rows, const double* x, ZHinputArrays* w) {
    *w = ZHinputArrays{};
    for (int32_t k = 0; k < rows->count; ++k) {
        if (!integerRow(ctx, rows, k) || !separableRow(ctx, rows, x, k)) continue;
        const double lo = rows->loBnds[k], up = rows->upBnds[k];
        w->sourceRow.push_back(k);
        w->start.push_back(static_cast<int32_t>(w->colIndex.size()));
        w->length.push_back(rows->length[k]);
        if (up < kHuge && lo <= -kHuge) {
            w->sense.push_back('L');
            // Sides are rounded outward, so the integer row follows from the original: up = 2.5
            // becomes 3 here and lo = 2.5 becomes 2 for 'G'. For 'E' integerRow has already made
            // sure that both sides are one integer.
            w->rhs.push_back(static_cast<int32_t>(std::ceil(up)));
        } else if (lo > -kHuge && up >= kHuge) {
            w->sense.push_back('G');
            w->rhs.push_back(static_cast<int32_t>(std::floor(lo)));
        } else {
            w->sense.push_back('E');
            w->rhs.push_back(static_cast<int32_t>(std::ceil(up)));
        }
        for (int32_t e = 0; e < rows->length[k]; ++e) {
            w->colIndex.push_back(rows->columns[k][e]);
            w->coef.push_back(static_cast<int32_t>(std::floor(rows->coefs[k][e])));
        }
    }
    if (w->length.empty()) return 0;
    const int32_t n = ctx->prob.numVars;
    w->lb.resize(n);
    w->ub.resize(n);
    for (int32_t j = 0; j < n; ++j) {
        const double lo = ctx->prob.xLoBnds[j], up = ctx->prob.xUpBnds[j];
        // Bounds round outward as well, 0.5 down to 0 and 2.3 up to 3. The cap fits an int32_t
        // and, unless x lies within 1 of it, is too far away for weakenColumn to use.
        w->lb[j] = std::fabs(lo) > kHuge ? -kBoundCap : static_cast<int32_t>(std::floor(lo));
        w->ub[j] = std::fabs(up) > kHuge ? kBoundCap : static_cast<int32_t>(std::ceil(up));
    }
    return static_cast<int32_t>(w->length.size());
}

// Returns 0 on every path; cuts reach the caller through the pool.
int32_t CUTSaddZeroHalf(QX_context* ctx, QX_context* node, const double* x, MINLPcutPool* pool,
                        const MINLPcutRows* rows, int32_t force) {
    MINLPcutStats* record = CUTSstatsOf(ctx, kMinlpCutZeroHalf);
    if (cutsBeginNodeSeparation(ctx, record, rows, force) == 0) return 0;
    Work w;
    if (zhInputFromRows(ctx, rows, x, &w.arrays) == 0) {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
        return 0;
    }
    const ZHinput in = w.arrays.view(ctx->prob.numVars, x);
    // No cuts and a parity system that cannot be built end the round alike, with the longest
    // interval.
    if (ZHseparate(node, in, &w.out) != 1 || w.out.count == 0) {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
        return 0;
    }
    CUTSallocCutList(node, &w.list, w.out.count, w.out.nonzeros, 0);
    for (int32_t i = 0; i < w.out.count; ++i) {
        // A cut that is not 'L' is negated into one. Start positions are copied unchanged, so the
        // list keeps the separator's layout.
        const double sign = w.out.sense[i] == 'L' ? 1.0 : -1.0;
        w.list.start[i] = w.out.start[i];
        w.list.length[i] = w.out.length[i];
        w.list.sense[i] = 'L';
        w.list.rhs[i] = sign * w.out.rhs[i];
        for (int32_t k = w.out.start[i]; k < w.out.start[i] + w.out.length[i]; ++k) {
            w.list.colIndex[k] = w.out.colIndex[k];
            w.list.coef[k] = sign * w.out.coef[k];
        }
    }
    CUTSaddListToPool(ctx, node, pool, kMinlpCutZeroHalf, &w.list, x);
    // Comes after the cuts were handed to the pool, since CUTSroundLimit is given that pool.
    cutsSetAutoInterval(ctx, record, CUTSroundLimit(ctx, pool, x));
    return 0;
}

}  // namespace quarix
