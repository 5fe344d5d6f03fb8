// Redundant linear equality rows: rows that are multiples of another row, and
// rows that are linear combinations of others (from the rank of a symmetric
// indefinite factorisation of [0 M'; M 0] with M = [A b]). The right-hand
// side of a row is its bound less its constant, so that two rows with equal
// coefficients but different constants are not taken for one another; two
// multiples whose right-hand sides contradict each other make the problem
// infeasible.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "context/context.h"
#include "params/option_values.h"
#include "platform/sparse_kits.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"

namespace quarix {

namespace {

// The equality rows of the two tests with compact row and column numbers.
struct EqualityRows {
    std::vector<int32_t> rows;      // compact row -> user row
    std::vector<int32_t> colOf;     // user variable -> compact column, -1 none
    std::vector<int32_t> vars;      // compact column -> user variable
    std::vector<int32_t> firstCol;  // compact row -> its least compact column, -1 without kept entries
    std::vector<int32_t> lastCol;   // compact row -> its greatest compact column
    RowIndex index;
    EqualityRows(QX_context* ctx) : colOf(static_cast<size_t>(ctx->prob.numVars), -1), index(ctx) {
        const QxProblemData& p = ctx->prob;
        const QxPresolveFields& pre = ctx->pre;
        for (int32_t i = 0; i < p.numCons; ++i) {
            if (p.cTypes == nullptr || p.cTypes[i] != 1 || pre.conRemoved[i]) continue;
            const int32_t cls =
                p.conBndType != nullptr ? p.conBndType[i] : rowBoundClass(ctx, p.cLoBnds[i], p.cUpBnds[i]);
            if (cls != 4) continue;
            rows.push_back(i);
            int32_t first = -1, last = -1;
            for (int64_t q = index.starts[i]; q < index.starts[i + 1]; ++q) {
                const int32_t v = p.jacIndexVars[index.pos[q]];
                if (pre.varRemoved[v]) continue;
                if (colOf[v] < 0) {
                    colOf[v] = static_cast<int32_t>(vars.size());
                    vars.push_back(v);
                }
                if (first < 0 || colOf[v] < first) first = colOf[v];
                last = std::max(last, colOf[v]);
            }
            firstCol.push_back(first);
            lastCol.push_back(last);
        }
    }
};

// Whether two rows with kept entries may end in one group: true when two
// share both their least and their greatest column (or when a least column
// starts more rows than are worth comparing). The label refinement below
// keeps two rows under one label only while every column it has passed
// holds both or neither, so a group's rows have the same columns.
bool anyColumnSpanShared(const EqualityRows& set) {
    constexpr int kCompared = 8;
    std::vector<int32_t> latest(set.vars.size(), -1);  // per least column, its latest row
    std::vector<int32_t> earlier(set.firstCol.size(), -1);  // per row, the row before it there
    for (int32_t k = 0; k < static_cast<int32_t>(set.firstCol.size()); ++k) {
        const int32_t c = set.firstCol[static_cast<size_t>(k)];
        if (c < 0) continue;
        int compared = 0;
        for (int32_t r = latest[static_cast<size_t>(c)]; r >= 0; r = earlier[static_cast<size_t>(r)]) {
            if (set.lastCol[static_cast<size_t>(r)] == set.lastCol[static_cast<size_t>(k)] || ++compared == kCompared)
                return true;
        }
        earlier[static_cast<size_t>(k)] = latest[static_cast<size_t>(c)];
        latest[static_cast<size_t>(c)] = k;
    }
    return false;
}

}  // namespace

int removeDuplicateRows(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const EqualityRows set(ctx);
    const int32_t R = static_cast<int32_t>(set.rows.size()), n = static_cast<int32_t>(set.vars.size());
    if (R < 2 || !anyColumnSpanShared(set)) return 0;
    // Column-wise copy: for each compact column its (compact row, coefficient)
    // in compact row order.
    std::vector<int64_t> colStart(static_cast<size_t>(n) + 1, 0);
    for (int32_t k = 0; k < R; ++k) {
        const int32_t i = set.rows[k];
        for (int64_t q = set.index.starts[i]; q < set.index.starts[i + 1]; ++q) {
            const int32_t c = set.colOf[p.jacIndexVars[set.index.pos[q]]];
            if (c >= 0 && !pre.varRemoved[p.jacIndexVars[set.index.pos[q]]]) ++colStart[c + 1];
        }
    }
    for (int32_t c = 0; c < n; ++c) colStart[c + 1] += colStart[c];
    std::vector<int32_t> entRow(static_cast<size_t>(colStart[n]));
    std::vector<double> entVal(static_cast<size_t>(colStart[n]));
    std::vector<int64_t> fill(colStart.begin(), colStart.end() - 1);
    for (int32_t k = 0; k < R; ++k) {
        const int32_t i = set.rows[k];
        for (int64_t q = set.index.starts[i]; q < set.index.starts[i + 1]; ++q) {
            const int64_t e = set.index.pos[q];
            const int32_t v = p.jacIndexVars[e];
            if (pre.varRemoved[v]) continue;
            const int32_t c = set.colOf[v];
            entRow[fill[c]] = k;
            entVal[fill[c]++] = p.jacValues[e];
        }
    }

    // Successive refinement of row labels by the coefficient ratios only; the
    // right-hand sides are compared within each group afterwards.
    std::vector<int64_t> label(static_cast<size_t>(R), 0);
    std::vector<double> h(static_cast<size_t>(R), 0.0);
    int64_t m = 1;
    for (int32_t c = 0; c < n; ++c) {
        int64_t E = m + 1;
        for (int64_t q = colStart[c]; q < colStart[c + 1]; ++q) {
            const int32_t r = entRow[q];
            const double g = entVal[q];
            const int64_t l = label[r];
            if (l == 0) {
                label[r] = m;
                h[r] = g;
                continue;
            }
            if (l < 0 || l >= m) continue;
            if (q == colStart[c + 1] - 1) {
                label[r] = -1;
                continue;
            }
            bool matched = false;
            for (int64_t t = q + 1; t < colStart[c + 1]; ++t) {
                const int32_t s = entRow[t];
                const double gs = entVal[t];
                if (label[s] != l) continue;
                if (std::fabs(h[s]) > 1e-6 && std::fabs(h[r]) > 1e-6 && std::fabs(gs) > 1e-6 && std::fabs(g) > 1e-6 &&
                    std::fabs(gs / h[s] - g / h[r]) < 1e-10) {
                    label[s] = E;
                    matched = true;
                }
            }
            if (matched) label[r] = E++;
            else label[r] = -1;
        }
        m = E;
    }

    // Groups: the last row of each stays; every other member is removed when
    // its scaled right-hand side equals the kept row's, and makes the
    // problem infeasible when it differs beyond the presolve tolerance.
    std::vector<int32_t> keeper(static_cast<size_t>(m) + 1, -1), size(static_cast<size_t>(m) + 1, 0);
    for (int32_t k = 0; k < R; ++k)
        if (label[k] >= 1) {
            keeper[label[k]] = k;
            ++size[label[k]];
        }
    auto scaledRhs = [&](int32_t k) {
        const int32_t i = set.rows[k];
        return (p.cUpBnds[i] - rowConstant(ctx, i)) / h[k];
    };
    const double tol = ctx->opt.presolve_tol;
    int removed = 0;
    for (int32_t k = 0; k < R; ++k) {
        const int64_t l = label[k];
        if (l < 1 || keeper[l] == k || size[l] < 2) continue;
        const int32_t i = set.rows[k];
        const double mine = scaledRhs(k), theirs = scaledRhs(keeper[l]);
        const double diff = std::fabs(mine - theirs);
        if (diff < 1e-10) {
            pre.conRemoved[i] = 1;
            --size[l];
            ++removed;
        } else if (diff > tol * std::max(1.0, std::fabs(theirs))) {
            // The kept multiple fixes this row's value at h_k times its own
            // scaled right-hand side.
            QxPresolveRecord* rec = pre.record;
            const double value = theirs * h[k] + rowConstant(ctx, i);
            if (rec == nullptr) return -204;
            return reportInfeasibleRow(ctx, rec, i, value, p.cLoBnds[i], p.cUpBnds[i], 0.0);
        }
    }
    return removed;
}

int removeDependentRows(QX_context* ctx, int32_t* flags, int32_t /*unused*/) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (ctx->inUse.linsolver > kLinsolverMa57) return 0;
    const EqualityRows set(ctx);
    const int64_t R = static_cast<int64_t>(set.rows.size()), n = static_cast<int64_t>(set.vars.size());
    if (R == 0) return 0;
    const int64_t N = n + 1 + R;
    std::vector<int64_t> irn, jcn;
    std::vector<double> a;
    for (int64_t k = 0; k < R; ++k) {
        const int32_t i = set.rows[k];
        for (int64_t q = set.index.starts[i]; q < set.index.starts[i + 1]; ++q) {
            const int64_t e = set.index.pos[q];
            const int32_t v = p.jacIndexVars[e];
            if (pre.varRemoved[v]) continue;
            irn.push_back(n + 2 + k);
            jcn.push_back(set.colOf[v] + 1);
            a.push_back(p.jacValues[e]);
        }
        const double rhs = p.cLoBnds[i] - rowConstant(ctx, i);
        if (rhs != 0.0) {
            irn.push_back(n + 2 + k);
            jcn.push_back(n + 1);
            a.push_back(rhs);
        }
    }
    int64_t icntl[kKitIcntlLen], info[kKitInfoLen];
    double cntl[kKitCntlLen], rinfo[kKitRinfoLen];
    MA57ID(icntl, cntl);
    icntl[0] = icntl[1] = -1;
    icntl[5] = 2;
    icntl[7] = 1;
    icntl[14] = 0;
    icntl[15] = 0;
    cntl[0] = ctx->opt.linsolver_pivottol;
    const int64_t ne = static_cast<int64_t>(a.size()), c3 = 3 * N + 2 * ne + 1;
    std::vector<int64_t> keep(static_cast<size_t>(6 * N + 2 * ne + 42), 0), iwork(static_cast<size_t>(5 * N), 0);
    std::vector<int64_t> ifact(static_cast<size_t>(std::max<int64_t>(100000, c3 + c3 / 2)), 0);
    std::vector<double> fact(static_cast<size_t>(std::max<int64_t>(100000, c3)), 0.0);
    MA57AD(N, ne, irn.data(), jcn.data(), static_cast<int64_t>(keep.size()), keep.data(), iwork.data(), icntl, info,
           rinfo);
    int removed = 0;
    if (info[0] >= 0) {
        if (info[9] > static_cast<int64_t>(ifact.size())) ifact.resize(static_cast<size_t>(info[9] + info[9] / 4), 0);
        if (info[8] > static_cast<int64_t>(fact.size())) fact.resize(static_cast<size_t>(info[8] + info[8] / 4), 0.0);
        for (int attempt = 0; attempt < 11; ++attempt) {
            MA57BD(N, ne, a.data(), fact.data(), static_cast<int64_t>(fact.size()), ifact.data(),
                   static_cast<int64_t>(ifact.size()), static_cast<int64_t>(keep.size()), keep.data(), iwork.data(),
                   icntl, cntl, info, rinfo, -1);
            const int64_t s = info[0];
            int64_t einfo[kKitInfoLen];
            if (s == -3 || s == 10) {
                const int64_t old = static_cast<int64_t>(fact.size());
                const int64_t len = s == -3 ? std::max(old, info[16]) : old;
                fact.resize(static_cast<size_t>(len + len / 4), 0.0);
                MA57ED(N, 0, keep.data(), fact.data(), old, fact.data(), static_cast<int64_t>(fact.size()), nullptr,
                       0, nullptr, 0, einfo);
            } else if (s == -4 || s == 11) {
                const int64_t old = static_cast<int64_t>(ifact.size());
                const int64_t len = s == -4 ? std::max(old, info[17]) : old;
                ifact.resize(static_cast<size_t>(len + len / 4), 0);
                MA57ED(N, 1, keep.data(), nullptr, 0, nullptr, 0, ifact.data(), old, ifact.data(),
                       static_cast<int64_t>(ifact.size()), einfo);
            } else {
                break;
            }
        }
        if (info[0] == 4) {
            if (flags != nullptr) std::fill(flags, flags + p.numCons, 0);
            const int64_t rank = info[24];
            int64_t pos = 0, q = 3;  // ifact(4): the first block
            for (int64_t blk = 0; blk < ifact[2]; ++blk) {
                const int64_t ncols = ifact[q], npiv = ifact[q + 1];
                for (int64_t k = 0; k < npiv; ++k, ++pos) {
                    const int64_t idx = std::llabs(ifact[q + 2 + k]) - 1;
                    if (pos < rank || idx <= n) continue;
                    const int32_t i = set.rows[idx - n - 1];
                    pre.conRemoved[i] = 1;
                    if (flags != nullptr) flags[i] = 1;
                    ++removed;
                }
                q += 2 + ncols;
            }
        }
    }
    ma57Release(keep.data(), static_cast<int64_t>(keep.size()), ifact.data(), static_cast<int64_t>(ifact.size()));
    return removed;
}

}  // namespace quarix
