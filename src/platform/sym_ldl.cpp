// Up-looking simplicial LDL': row k of L comes from a sparse triangular
// solve whose pattern is the reach of row k's entries in the elimination
// tree, so the work is proportional to the factor's operations.
#include "platform/sym_ldl.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarix {

void eliminationTreeAndCounts(int64_t n, const int64_t* colStart, const int32_t* rowIndex,
                              std::vector<int32_t>& parent, std::vector<int64_t>& below) {
    const size_t nn = static_cast<size_t>(n);
    parent.assign(nn, -1);
    below.assign(nn, 0);
    std::vector<int32_t> flag(nn, -1);
    for (int32_t k = 0; k < static_cast<int32_t>(n); ++k) {
        flag[static_cast<size_t>(k)] = k;
        for (int64_t p = colStart[k]; p < colStart[k + 1]; ++p)
            for (int32_t i = rowIndex[p]; flag[static_cast<size_t>(i)] != k; i = parent[static_cast<size_t>(i)]) {
                if (parent[static_cast<size_t>(i)] == -1) parent[static_cast<size_t>(i)] = k;
                ++below[static_cast<size_t>(i)];
                flag[static_cast<size_t>(i)] = k;
            }
    }
}

void SparseLdl::analyse(int64_t n, const std::vector<int>& irn, const std::vector<int>& jcn,
                        const int32_t* pivotPos) {
    n_ = n;
    const size_t nn = static_cast<size_t>(n);
    const size_t ne = irn.size();
    std::vector<int32_t>& pinv = pinv_;
    pinv.assign(nn, 0);
    perm_.assign(nn, 0);
    for (size_t v = 0; v < nn; ++v) {
        pinv[v] = pivotPos[v] - 1;
        perm_[static_cast<size_t>(pinv[v])] = static_cast<int32_t>(v);
    }
    // Upper triangle of P A P' by columns; every pattern entry keeps its own
    // slot (repeated positions are summed by the factorisation's scatter).
    entryRow_.resize(ne);
    entryCol_.resize(ne);
    ap_.assign(nn + 1, 0);
    for (size_t k = 0; k < ne; ++k) {
        entryRow_[k] = irn[k] - 1;
        entryCol_[k] = jcn[k] - 1;
        const int32_t a = pinv[static_cast<size_t>(entryRow_[k])], b = pinv[static_cast<size_t>(entryCol_[k])];
        ++ap_[static_cast<size_t>(std::max(a, b)) + 1];
    }
    for (size_t j = 0; j < nn; ++j) ap_[j + 1] += ap_[j];
    ai_.resize(ne);
    slot_.resize(ne);
    std::vector<int64_t> next(ap_.begin(), ap_.end() - 1);
    for (size_t k = 0; k < ne; ++k) {
        const int32_t a = pinv[static_cast<size_t>(entryRow_[k])], b = pinv[static_cast<size_t>(entryCol_[k])];
        const int64_t p = next[static_cast<size_t>(std::max(a, b))]++;
        ai_[static_cast<size_t>(p)] = std::min(a, b);
        slot_[k] = p;
    }

    eliminationTreeAndCounts(n, ap_.data(), ai_.data(), parent_, fill_);
    flag_.assign(nn, -1);
    lp_.assign(nn + 1, 0);
    maxColumn_ = 0;
    flops_ = 0.0;
    for (size_t j = 0; j < nn; ++j) {
        lp_[j + 1] = lp_[j] + fill_[j];
        maxColumn_ = std::max(maxColumn_, fill_[j] + 1);
        flops_ += static_cast<double>(fill_[j]) * static_cast<double>(fill_[j] + 3);
    }
    d_.resize(nn);
    y_.resize(nn);
    pattern_.resize(nn);
    ax_.resize(ne);
}

LdlOutcome SparseLdl::factor(const double* values, double nullThreshold, double pivotTol) {
    const size_t nn = static_cast<size_t>(n_);
    const size_t ne = slot_.size();
    li_.resize(static_cast<size_t>(lp_[nn]));  // allocated at the first factorisation
    lx_.resize(static_cast<size_t>(lp_[nn]));
    for (size_t k = 0; k < ne; ++k) ax_[static_cast<size_t>(slot_[k])] = values[k];
    const double growthBound = pivotTol > 0.0 ? 1.0 / pivotTol : 0.0;
    std::fill(y_.begin(), y_.end(), 0.0);
    std::fill(flag_.begin(), flag_.end(), -1);
    std::fill(fill_.begin(), fill_.end(), 0);
    refused_.clear();
    LdlOutcome outcome = LdlOutcome::ok;
    // A refused pivot does not end the pass: an infinite pivot sets its
    // column aside (its multipliers are zero from then on), so one pass
    // finds the pivots an order repair should move without the refused
    // values spreading into the others.
    const double setAside = std::numeric_limits<double>::infinity();
    numNeg_ = 0;
    for (int32_t k = 0; k < static_cast<int32_t>(n_); ++k) {
        const size_t kk = static_cast<size_t>(k);
        // Scatter column k of the upper triangle and find row k's pattern.
        size_t top = nn;
        flag_[kk] = k;
        for (int64_t p = ap_[kk]; p < ap_[kk + 1]; ++p) {
            int32_t i = ai_[static_cast<size_t>(p)];
            y_[static_cast<size_t>(i)] += ax_[static_cast<size_t>(p)];
            size_t len = 0;
            for (; flag_[static_cast<size_t>(i)] != k; i = parent_[static_cast<size_t>(i)]) {
                pattern_[len++] = i;
                flag_[static_cast<size_t>(i)] = k;
            }
            while (len > 0) pattern_[--top] = pattern_[--len];
        }
        double dk = y_[kk];
        y_[kk] = 0.0;
        bool tainted = false;  // a column set aside reaches this row
        for (; top < nn; ++top) {
            const size_t i = static_cast<size_t>(pattern_[top]);
            const double yi = y_[i];
            y_[i] = 0.0;
            const int64_t end = lp_[i] + fill_[i];
            for (int64_t p = lp_[i]; p < end; ++p)
                y_[static_cast<size_t>(li_[static_cast<size_t>(p)])] -= lx_[static_cast<size_t>(p)] * yi;
            if (d_[i] == setAside) tainted = true;
            double lki = yi / d_[i];
            if (growthBound > 0.0 && !(std::fabs(lki) <= growthBound)) {
                if (outcome == LdlOutcome::ok) outcome = LdlOutcome::growth;
                refused_.push_back(static_cast<int32_t>(i));
                d_[i] = setAside;
                lki = 0.0;
            }
            dk -= lki * yi;
            li_[static_cast<size_t>(end)] = k;
            lx_[static_cast<size_t>(end)] = lki;
            ++fill_[i];
        }
        if (!(std::fabs(dk) > nullThreshold)) {
            bool leaf = true;
            for (int64_t p = ap_[kk]; p < ap_[kk + 1] && leaf; ++p) leaf = ai_[static_cast<size_t>(p)] == k;
            if (leaf)
                outcome = LdlOutcome::leafPivot;
            else if (outcome != LdlOutcome::leafPivot)
                outcome = LdlOutcome::smallPivot;
            // A pivot that lost the terms of a column set aside may be small
            // only for that: the next pass judges it.
            if (leaf || !tainted) refused_.push_back(k);
            dk = setAside;
        }
        d_[kk] = dk;
        if (dk < 0.0) ++numNeg_;
    }
    return outcome;
}

bool SparseLdl::deferOrder(const double* values, double nullThreshold, bool refusedToo,
                           std::vector<int32_t>& pivotPos) const {
    const size_t nn = static_cast<size_t>(n_);
    // Per position: its diagonal and whether it has an earlier neighbour.
    std::vector<double> diag(nn, 0.0);
    std::vector<char> hasEarlier(nn, 0);
    for (size_t k = 0; k < entryRow_.size(); ++k) {
        const int32_t a = pinv_[static_cast<size_t>(entryRow_[k])], b = pinv_[static_cast<size_t>(entryCol_[k])];
        if (a == b)
            diag[static_cast<size_t>(a)] += values[k];
        else
            hasEarlier[static_cast<size_t>(std::max(a, b))] = 1;
    }
    // A small diagonal without an earlier neighbour (and with refusedToo
    // every pivot the last factorisation refused) follows the later
    // neighbour that gives it the largest pivot alone, a^2 / |d| (the first
    // such neighbour when its entries are all zero).
    std::vector<char> candidate(nn, 0);
    for (size_t k = 0; k < nn; ++k) candidate[k] = !hasEarlier[k] && std::fabs(diag[k]) <= nullThreshold;
    if (refusedToo)
        for (int32_t k : refused_) candidate[static_cast<size_t>(k)] = 1;
    std::vector<int32_t> target(nn, -1);
    std::vector<double> gain(nn, -1.0);
    for (size_t k = 0; k < entryRow_.size(); ++k) {
        const int32_t a = pinv_[static_cast<size_t>(entryRow_[k])], b = pinv_[static_cast<size_t>(entryCol_[k])];
        if (a == b) continue;
        const size_t lo = static_cast<size_t>(std::min(a, b));
        const int32_t hi = std::max(a, b);
        if (!candidate[lo]) continue;
        const double g = values[k] * values[k] / std::max(std::fabs(diag[static_cast<size_t>(hi)]), 1e-300);
        if (g > gain[lo] || (g == gain[lo] && hi < target[lo])) {
            gain[lo] = g;
            target[lo] = hi;
        }
    }
    // Deferred positions, listed in order behind the neighbour they follow.
    // A target lies later than its follower, so following targets ends at a
    // position that stays.
    std::vector<int32_t> head(nn, -1), link(nn, -1);
    bool moved = false;
    for (size_t k = nn; k-- > 0;) {
        if (target[k] < 0) continue;
        const size_t t = static_cast<size_t>(target[k]);
        link[k] = head[t];
        head[t] = static_cast<int32_t>(k);
        moved = true;
    }
    if (!moved) return false;
    pivotPos.assign(nn, 0);
    int32_t next = 1;
    std::vector<int32_t> stack;
    for (size_t k = 0; k < nn; ++k) {
        if (target[k] >= 0) continue;
        stack.push_back(static_cast<int32_t>(k));
        while (!stack.empty()) {
            const size_t v = static_cast<size_t>(stack.back());
            stack.pop_back();
            pivotPos[static_cast<size_t>(perm_[v])] = next++;
            // Its followers next, each with its own followers, in order.
            const size_t mark = stack.size();
            for (int32_t w = head[v]; w >= 0; w = link[static_cast<size_t>(w)]) stack.push_back(w);
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        }
    }
    return true;
}

void SparseLdl::solve(double* x) const {
    const size_t nn = static_cast<size_t>(n_);
    double* y = y_.data();
    for (size_t j = 0; j < nn; ++j) y[j] = x[static_cast<size_t>(perm_[j])];
    for (size_t j = 0; j < nn; ++j) {
        const double yj = y[j];
        if (yj != 0.0)
            for (int64_t p = lp_[j]; p < lp_[j + 1]; ++p)
                y[static_cast<size_t>(li_[static_cast<size_t>(p)])] -= lx_[static_cast<size_t>(p)] * yj;
    }
    for (size_t j = 0; j < nn; ++j) y[j] /= d_[j];
    for (size_t j = nn; j-- > 0;) {
        double s = y[j];
        for (int64_t p = lp_[j]; p < lp_[j + 1]; ++p)
            s -= lx_[static_cast<size_t>(p)] * y[static_cast<size_t>(li_[static_cast<size_t>(p)])];
        y[j] = s;
    }
    for (size_t j = 0; j < nn; ++j) x[static_cast<size_t>(perm_[j])] = y[j];
}

}  // namespace quarix
