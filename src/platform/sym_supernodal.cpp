// Relaxed supernodes of a postordered elimination tree, factored front by
// front: each front gathers its columns' entries and its children's update
// matrices, eliminates its own columns in blocks (the block's columns by
// vector updates, the rest of the front by one matrix product per block),
// and leaves its update matrix on a stack for its parent.
#include "platform/sym_supernodal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cblas.h>

namespace quarix {

namespace {

// Relaxed amalgamation: a supernode joins its parent (the next one in the
// postorder) when the joint one has at most kRelax[i] columns and a share of
// explicit zeros below kZeroShare[i], whichever i; below kAlways columns
// always. Larger supernodes make fewer, larger dense products.
constexpr int64_t kAlways = 4;
constexpr int64_t kRelax[2] = {16, 48};
constexpr double kZeroShare[3] = {0.8, 0.1, 0.05};
// Fronts beyond this many rows do not take the road: the front's square is
// the road's working room (72 MB at this size), and such fronts are not
// thin.
constexpr int64_t kMaxFront = 3000;
// Columns eliminated per block; the rest of the front is updated by one
// product per block, by strips of kStrip columns that keep to its lower part.
// Below kOwnProductMax rows times columns a product runs in loops of our own,
// cheaper there than the BLAS call's set-up. Measured on the torsion KKT
// matrix of 10^5 variables (one thread, best of 3, interleaved): blocks of
// 16, 32 and 64 with 768, 1536 and 4096 gave 0.079-0.157 s per
// factorisation, 32 and 1536 the best, the multifrontal engine 0.15-0.24 s.
constexpr int32_t kBlock = 32;
constexpr int32_t kStrip = 256;
constexpr int64_t kOwnProductMax = 48 * 32;

}  // namespace

bool SupernodalLdl::analyse(int64_t n, const std::vector<int>& irn, const std::vector<int>& jcn,
                            const int32_t* pivotPos) {
    if (n <= 0) return false;  // nothing to factor: the engine's trivial case
    n_ = n;
    const size_t nn = static_cast<size_t>(n);
    const size_t ne = irn.size();
    // Upper triangle of P A P' by columns (off-diagonal positions only).
    std::vector<int32_t> pos(nn);
    for (size_t v = 0; v < nn; ++v) pos[v] = pivotPos[v] - 1;
    std::vector<int64_t> count;
    std::vector<int32_t> parent;
    {
        std::vector<int64_t> up(nn + 1, 0);
        for (size_t k = 0; k < ne; ++k) {
            const int32_t a = pos[static_cast<size_t>(irn[k] - 1)], b = pos[static_cast<size_t>(jcn[k] - 1)];
            if (a != b) ++up[static_cast<size_t>(std::max(a, b)) + 1];
        }
        for (size_t j = 0; j < nn; ++j) up[j + 1] += up[j];
        std::vector<int32_t> ui(static_cast<size_t>(up[nn]));
        std::vector<int64_t> next(up.begin(), up.end() - 1);
        for (size_t k = 0; k < ne; ++k) {
            const int32_t a = pos[static_cast<size_t>(irn[k] - 1)], b = pos[static_cast<size_t>(jcn[k] - 1)];
            if (a != b) ui[static_cast<size_t>(next[static_cast<size_t>(std::max(a, b))]++)] = std::min(a, b);
        }
        eliminationTreeAndCounts(n, up.data(), ui.data(), parent, count);
    }

    // The postorder of the tree (children in increasing order): the same
    // fill, with every subtree's columns contiguous. Parents and column
    // counts (diagonal included) move with their columns.
    std::vector<int32_t> head(nn, -1), sibling(nn, -1);
    for (size_t j = nn; j-- > 0;) {
        const int32_t p = parent[j];
        if (p < 0) continue;
        sibling[j] = head[static_cast<size_t>(p)];
        head[static_cast<size_t>(p)] = static_cast<int32_t>(j);
    }
    std::vector<int32_t> newPos(nn), stack;
    int32_t next = 0;
    for (size_t r = 0; r < nn; ++r) {
        if (parent[r] >= 0) continue;
        stack.push_back(static_cast<int32_t>(r));
        while (!stack.empty()) {
            const int32_t j = stack.back();
            const int32_t c = head[static_cast<size_t>(j)];
            if (c >= 0) {
                head[static_cast<size_t>(j)] = sibling[static_cast<size_t>(c)];
                stack.push_back(c);
            } else {
                stack.pop_back();
                newPos[static_cast<size_t>(j)] = next++;
            }
        }
    }
    {
        std::vector<int32_t> relabelled(nn, -1);
        std::vector<int64_t> counted(nn);
        for (size_t j = 0; j < nn; ++j) {
            const size_t to = static_cast<size_t>(newPos[j]);
            relabelled[to] = parent[j] < 0 ? -1 : newPos[static_cast<size_t>(parent[j])];
            counted[to] = count[j] + 1;
        }
        parent.swap(relabelled);
        count.swap(counted);
    }
    for (size_t v = 0; v < nn; ++v) pos[v] = newPos[static_cast<size_t>(pos[v])];
    perm_.assign(nn, 0);
    for (size_t v = 0; v < nn; ++v) perm_[static_cast<size_t>(pos[v])] = static_cast<int32_t>(v);
    std::vector<int32_t> children(nn, 0);
    for (size_t j = 0; j < nn; ++j)
        if (parent[j] >= 0) ++children[static_cast<size_t>(parent[j])];

    // Fundamental supernodes: a column joins the one before when it is its
    // only child and has the same structure below.
    std::vector<int32_t> fFirst;
    for (size_t j = 0; j < nn; ++j)
        if (j == 0 || !(parent[j - 1] == static_cast<int32_t>(j) && count[j - 1] == count[j] + 1 && children[j] == 1))
            fFirst.push_back(static_cast<int32_t>(j));
    const size_t nf = fFirst.size();
    fFirst.push_back(static_cast<int32_t>(nn));
    std::vector<int32_t> fOf(nn);
    for (size_t s = 0; s < nf; ++s)
        for (int32_t j = fFirst[s]; j < fFirst[s + 1]; ++j) fOf[static_cast<size_t>(j)] = static_cast<int32_t>(s);
    // Relaxed amalgamation, from the last supernode back: s joins s+1 when
    // s+1 is its parent.
    std::vector<int64_t> cols(nf), rowsOf(nf), zeros(nf, 0);
    std::vector<char> absorbed(nf, 0);
    for (size_t s = 0; s < nf; ++s) {
        cols[s] = fFirst[s + 1] - fFirst[s];
        rowsOf[s] = count[static_cast<size_t>(fFirst[s])];
    }
    for (size_t s = nf - 1; s-- > 0;) {
        const int32_t last = fFirst[s + 1] - 1;
        const int32_t pc = parent[static_cast<size_t>(last)];
        if (pc < 0 || fOf[static_cast<size_t>(pc)] != static_cast<int32_t>(s + 1)) continue;
        const size_t p = s + 1;
        const int64_t ns = cols[s] + cols[p];
        const int64_t m = cols[s] + rowsOf[p];
        const int64_t added = cols[s] * (m - rowsOf[s]);
        const int64_t total = ns * m - ns * (ns - 1) / 2;
        const double z = static_cast<double>(zeros[s] + zeros[p] + added) / static_cast<double>(total);
        const bool join = added == 0 || ns <= kAlways || (ns <= kRelax[0] && z < kZeroShare[0]) ||
                          (ns <= kRelax[1] && z < kZeroShare[1]) || z < kZeroShare[2];
        if (!join) continue;
        zeros[s] += zeros[p] + added;
        cols[s] = ns;
        rowsOf[s] = m;
        absorbed[p] = 1;
    }
    first_.clear();
    for (size_t s = 0; s < nf; ++s)
        if (!absorbed[s]) first_.push_back(fFirst[s]);
    const size_t ns = first_.size();
    first_.push_back(static_cast<int32_t>(nn));
    std::vector<int32_t> snOf(nn);
    for (size_t s = 0; s < ns; ++s)
        for (int32_t j = first_[s]; j < first_[s + 1]; ++j) snOf[static_cast<size_t>(j)] = static_cast<int32_t>(s);
    std::vector<int32_t> snParent(ns, -1);
    for (size_t s = 0; s < ns; ++s) {
        const int32_t pc = parent[static_cast<size_t>(first_[s + 1] - 1)];
        snParent[s] = pc < 0 ? -1 : snOf[static_cast<size_t>(pc)];
    }
    std::vector<int32_t> snHead(ns, -1), snNext(ns, -1);
    for (size_t s = ns; s-- > 0;) {
        if (snParent[s] < 0) continue;
        snNext[s] = snHead[static_cast<size_t>(snParent[s])];
        snHead[static_cast<size_t>(snParent[s])] = static_cast<int32_t>(s);
    }

    // Rows of every supernode: its columns, then the union of its entries'
    // rows and its children's rows below its last column, ascending.
    // Entries grouped by supernode (of their column) on the way.
    std::vector<int64_t> entryCount(ns + 1, 0);
    std::vector<int32_t> entryCol(ne), entryRow(ne);
    for (size_t k = 0; k < ne; ++k) {
        const int32_t a = pos[static_cast<size_t>(irn[k] - 1)], b = pos[static_cast<size_t>(jcn[k] - 1)];
        entryCol[k] = std::min(a, b);
        entryRow[k] = std::max(a, b);
        ++entryCount[static_cast<size_t>(snOf[static_cast<size_t>(entryCol[k])]) + 1];
    }
    entryStart_.assign(ns + 1, 0);
    for (size_t s = 0; s < ns; ++s) entryStart_[s + 1] = entryStart_[s] + entryCount[s + 1];
    entryOrder_.resize(ne);
    {
        std::vector<int64_t> fill(entryStart_.begin(), entryStart_.end() - 1);
        for (size_t k = 0; k < ne; ++k)
            entryOrder_[static_cast<size_t>(fill[static_cast<size_t>(snOf[static_cast<size_t>(entryCol[k])])]++)] =
                static_cast<int64_t>(k);
    }
    rowStart_.assign(ns + 1, 0);
    rows_.clear();
    std::vector<int32_t> mark(nn, -1);
    for (size_t s = 0; s < ns; ++s) {
        const int32_t f = first_[s], l = first_[s + 1] - 1;
        for (int32_t j = f; j <= l; ++j) rows_.push_back(j);
        const size_t below = rows_.size();
        auto add = [&](int32_t i) {
            if (i > l && mark[static_cast<size_t>(i)] != static_cast<int32_t>(s)) {
                mark[static_cast<size_t>(i)] = static_cast<int32_t>(s);
                rows_.push_back(i);
            }
        };
        for (int64_t q = entryStart_[s]; q < entryStart_[s + 1]; ++q) add(entryRow[static_cast<size_t>(entryOrder_[static_cast<size_t>(q)])]);
        for (int32_t c = snHead[s]; c >= 0; c = snNext[static_cast<size_t>(c)]) {
            const int64_t cb = rowStart_[static_cast<size_t>(c)] + (first_[static_cast<size_t>(c) + 1] - first_[static_cast<size_t>(c)]);
            for (int64_t q = cb; q < rowStart_[static_cast<size_t>(c) + 1]; ++q) add(rows_[static_cast<size_t>(q)]);
        }
        std::sort(rows_.begin() + static_cast<std::ptrdiff_t>(below), rows_.end());
        rowStart_[s + 1] = static_cast<int64_t>(rows_.size());
        if (rowStart_[s + 1] - rowStart_[s] > kMaxFront) return false;
    }

    // Sizes, and the places of entries and of children's rows in the fronts.
    lxStart_.assign(ns + 1, 0);
    entryPlace_.resize(ne);
    rel_.clear();
    factorEntries_ = 0;
    maxFront_ = 0;
    flops_ = 0.0;
    std::vector<int32_t> local(nn, -1);
    for (size_t s = 0; s < ns; ++s) {
        const int64_t m = rowStart_[s + 1] - rowStart_[s], k = first_[s + 1] - first_[s];
        lxStart_[s + 1] = lxStart_[s] + m * k;
        maxFront_ = std::max(maxFront_, m);
        for (int64_t t = 0; t < k; ++t) {
            const double below = static_cast<double>(m - t - 1);
            factorEntries_ += m - t;
            flops_ += below * (below + 3.0);
        }
        for (int64_t q = rowStart_[s]; q < rowStart_[s + 1]; ++q)
            local[static_cast<size_t>(rows_[static_cast<size_t>(q)])] = static_cast<int32_t>(q - rowStart_[s]);
        for (int64_t q = entryStart_[s]; q < entryStart_[s + 1]; ++q) {
            const size_t e = static_cast<size_t>(entryOrder_[static_cast<size_t>(q)]);
            entryPlace_[static_cast<size_t>(q)] =
                local[static_cast<size_t>(entryRow[e])] + static_cast<int64_t>(local[static_cast<size_t>(entryCol[e])]) * m;
        }
    }
    // rel_ of supernode c: the places of its rows below in its parent's front.
    std::vector<int64_t> relFrom(ns + 1, 0);
    for (size_t s = 0; s < ns; ++s) {
        const int64_t b = rowStart_[s + 1] - rowStart_[s] - (first_[s + 1] - first_[s]);
        relFrom[s + 1] = relFrom[s] + b;
    }
    rel_.resize(static_cast<size_t>(relFrom[ns]));
    for (size_t p = 0; p < ns; ++p) {
        if (snHead[p] < 0) continue;
        for (int64_t q = rowStart_[p]; q < rowStart_[p + 1]; ++q)
            local[static_cast<size_t>(rows_[static_cast<size_t>(q)])] = static_cast<int32_t>(q - rowStart_[p]);
        for (int32_t c = snHead[p]; c >= 0; c = snNext[static_cast<size_t>(c)]) {
            const size_t cc = static_cast<size_t>(c);
            const int64_t cb = rowStart_[cc] + (first_[cc + 1] - first_[cc]);
            for (int64_t q = cb; q < rowStart_[cc + 1]; ++q)
                rel_[static_cast<size_t>(relFrom[cc] + (q - cb))] = local[static_cast<size_t>(rows_[static_cast<size_t>(q)])];
        }
    }
    // The deepest the update stack gets in the postorder.
    int64_t depth = 0;
    maxUpdate_ = 0;
    for (size_t s = 0; s < ns; ++s) {
        for (int32_t c = snHead[s]; c >= 0; c = snNext[static_cast<size_t>(c)]) {
            const int64_t b = relFrom[static_cast<size_t>(c) + 1] - relFrom[static_cast<size_t>(c)];
            depth -= b * b;
        }
        const int64_t b = relFrom[s + 1] - relFrom[s];
        depth += b * b;
        maxUpdate_ = std::max(maxUpdate_, depth);
    }
    relStart_.swap(relFrom);
    children_.swap(snHead);
    childNext_.swap(snNext);
    d_.resize(nn);
    y_.resize(nn);
    return true;
}

void SupernodalLdl::partialFactor(double* f, int32_t m, int32_t k, int32_t col0, double nullThreshold,
                                  double growthBound, LdlOutcome* outcome) {
    double* d = d_.data() + col0;
    for (int32_t j0 = 0; j0 < k; j0 += kBlock) {
        const int32_t j1 = std::min(k, j0 + kBlock);
        for (int32_t j = j0; j < j1; ++j) {
            double* cj = f + static_cast<int64_t>(j) * m;
            // Four columns at a time: a quarter of the loads and stores of
            // column j.
            int32_t t = j0;
            for (; t + 4 <= j; t += 4) {
                const double* c0 = f + static_cast<int64_t>(t) * m;
                const double* c1 = c0 + m;
                const double* c2 = c1 + m;
                const double* c3 = c2 + m;
                const double w0 = c0[j] * d[t], w1 = c1[j] * d[t + 1], w2 = c2[j] * d[t + 2], w3 = c3[j] * d[t + 3];
#pragma omp simd
                for (int32_t i = j; i < m; ++i) cj[i] -= c0[i] * w0 + c1[i] * w1 + c2[i] * w2 + c3[i] * w3;
            }
            for (; t < j; ++t) {
                const double* ct = f + static_cast<int64_t>(t) * m;
                const double w = ct[j] * d[t];
#pragma omp simd
                for (int32_t i = j; i < m; ++i) cj[i] -= ct[i] * w;
            }
            const double dj = cj[j];
            if (!(std::fabs(dj) > nullThreshold)) {
                *outcome = LdlOutcome::smallPivot;
                return;
            }
            const double inv = 1.0 / dj;
            int grows = 0;
#pragma omp simd reduction(| : grows)
            for (int32_t i = j + 1; i < m; ++i) {
                cj[i] *= inv;
                grows |= !(std::fabs(cj[i]) <= growthBound);
            }
            if (growthBound > 0.0 && grows != 0) {
                *outcome = LdlOutcome::growth;
                return;
            }
            d[j] = dj;
            if (dj < 0.0) ++numNeg_;
        }
        if (j1 >= m) continue;
        // The rest of the front less L(j1:m, blk) D L(j1:m, blk)'.
        const int32_t rest = m - j1, width = j1 - j0;
        double* w = panel_.data();
        for (int32_t t = 0; t < width; ++t) {
            const double* ct = f + static_cast<int64_t>(j0 + t) * m + j1;
            double* wt = w + static_cast<int64_t>(t) * rest;
            const double dt = d[j0 + t];
#pragma omp simd
            for (int32_t i = 0; i < rest; ++i) wt[i] = ct[i] * dt;
        }
        if (static_cast<int64_t>(rest) * width <= kOwnProductMax) {
            for (int32_t c = 0; c < rest; ++c) {
                double* fc = f + static_cast<int64_t>(j1 + c) * m + j1;
                for (int32_t t = 0; t < width; ++t) {
                    const double lct = f[static_cast<int64_t>(j0 + t) * m + j1 + c];
                    if (lct == 0.0) continue;
                    const double* wt = w + static_cast<int64_t>(t) * rest;
#pragma omp simd
                    for (int32_t i = c; i < rest; ++i) fc[i] -= wt[i] * lct;
                }
            }
            continue;
        }
        for (int32_t c0 = 0; c0 < rest; c0 += kStrip) {
            const int32_t rows = rest - c0, strip = std::min(kStrip, rest - c0);
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, rows, strip, width, -1.0, w + c0, rest,
                        f + static_cast<int64_t>(j0) * m + j1 + c0, m, 1.0,
                        f + static_cast<int64_t>(j1 + c0) * m + j1 + c0, m);
        }
    }
}

LdlOutcome SupernodalLdl::factor(const double* values, double nullThreshold, double pivotTol) {
    const size_t ns = first_.size() - 1;
    lx_.reserve(lxStart_[ns]);
    front_.reserve(maxFront_ * maxFront_);
    stack_.reserve(maxUpdate_);
    panel_.reserve(maxFront_ * kBlock);
    const double growthBound = pivotTol > 0.0 ? 1.0 / pivotTol : 0.0;
    numNeg_ = 0;
    int64_t top = 0;
    double* f = front_.data();
    double* stack = stack_.data();
    for (size_t s = 0; s < ns; ++s) {
        const int32_t k = first_[s + 1] - first_[s];
        const int32_t m = static_cast<int32_t>(rowStart_[s + 1] - rowStart_[s]);
        std::fill(f, f + static_cast<int64_t>(m) * m, 0.0);
        for (int64_t q = entryStart_[s]; q < entryStart_[s + 1]; ++q)
            f[entryPlace_[static_cast<size_t>(q)]] += values[entryOrder_[static_cast<size_t>(q)]];
        // The children's update matrices lie on top of the stack in the
        // order of the list (the postorder's).
        for (int32_t c = children_[s]; c >= 0; c = childNext_[static_cast<size_t>(c)]) {
            const int64_t b = relStart_[static_cast<size_t>(c) + 1] - relStart_[static_cast<size_t>(c)];
            top -= b * b;
        }
        for (int64_t at = top, c = children_[s]; c >= 0; c = childNext_[static_cast<size_t>(c)]) {
            const size_t cc = static_cast<size_t>(c);
            const int32_t b = static_cast<int32_t>(relStart_[cc + 1] - relStart_[cc]);
            const int32_t* rel = rel_.data() + relStart_[cc];
            const double* u = stack + at;
            at += static_cast<int64_t>(b) * b;
            for (int32_t jj = 0; jj < b; ++jj) {
                double* col = f + static_cast<int64_t>(rel[jj]) * m;
                const double* uj = u + static_cast<int64_t>(jj) * b;
                for (int32_t ii = jj; ii < b; ++ii) col[rel[ii]] += uj[ii];
            }
        }
        LdlOutcome outcome = LdlOutcome::ok;
        partialFactor(f, m, k, first_[s], nullThreshold, growthBound, &outcome);
        if (outcome != LdlOutcome::ok) return outcome;
        std::memcpy(lx_.data() + lxStart_[s], f, sizeof(double) * static_cast<size_t>(m) * static_cast<size_t>(k));
        const int32_t b = m - k;
        double* u = stack + top;
        for (int32_t jj = 0; jj < b; ++jj) {
            const double* src = f + static_cast<int64_t>(k + jj) * m + k;
            std::copy(src + jj, src + b, u + static_cast<int64_t>(jj) * b + jj);
        }
        top += static_cast<int64_t>(b) * b;
    }
    return LdlOutcome::ok;
}

void SupernodalLdl::solve(double* x) const {
    const size_t nn = static_cast<size_t>(n_);
    const size_t ns = first_.size() - 1;
    double* y = y_.data();
    for (size_t j = 0; j < nn; ++j) y[j] = x[static_cast<size_t>(perm_[j])];
    t_.resize(static_cast<size_t>(maxFront_));
    double* t = t_.data();
    for (size_t s = 0; s < ns; ++s) {
        const int32_t f0 = first_[s], k = first_[s + 1] - f0;
        const int32_t m = static_cast<int32_t>(rowStart_[s + 1] - rowStart_[s]), b = m - k;
        const double* l = lx_.data() + lxStart_[s];
        const int32_t* below = rows_.data() + rowStart_[s] + k;
        double* ys = y + f0;
        std::fill(t, t + b, 0.0);
        for (int32_t j = 0; j < k; ++j) {
            const double yj = ys[j];
            if (yj == 0.0) continue;
            const double* lj = l + static_cast<int64_t>(j) * m;
#pragma omp simd
            for (int32_t i = j + 1; i < k; ++i) ys[i] -= lj[i] * yj;
            const double* lb = lj + k;
#pragma omp simd
            for (int32_t i = 0; i < b; ++i) t[i] += lb[i] * yj;
        }
        for (int32_t i = 0; i < b; ++i) y[below[i]] -= t[i];
    }
    for (size_t j = 0; j < nn; ++j) y[j] /= d_[j];
    for (size_t s = ns; s-- > 0;) {
        const int32_t f0 = first_[s], k = first_[s + 1] - f0;
        const int32_t m = static_cast<int32_t>(rowStart_[s + 1] - rowStart_[s]), b = m - k;
        const double* l = lx_.data() + lxStart_[s];
        const int32_t* below = rows_.data() + rowStart_[s] + k;
        double* ys = y + f0;
        for (int32_t i = 0; i < b; ++i) t[i] = y[below[i]];
        for (int32_t j = k; j-- > 0;) {
            const double* lj = l + static_cast<int64_t>(j) * m;
            const double* lb = lj + k;
            double fromBelow = 0.0, within = 0.0;
#pragma omp simd reduction(+ : fromBelow)
            for (int32_t i = 0; i < b; ++i) fromBelow += lb[i] * t[i];
#pragma omp simd reduction(+ : within)
            for (int32_t r = j + 1; r < k; ++r) within += lj[r] * ys[r];
            ys[j] -= fromBelow + within;
        }
    }
    for (size_t j = 0; j < nn; ++j) x[static_cast<size_t>(perm_[j])] = y[j];
}

}  // namespace quarix
