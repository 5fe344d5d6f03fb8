// The core of the exact 0-1 knapsack: dynamic programming over
// (profit, weight) states around the break item, with a core that expands
// one item at a time to either side. Items left of the break item start in
// the solution and are removed, items right of it start out and are added.
// Only the items near the break item are ordered by efficiency; the rest
// wait in unsorted intervals on a stack and are sorted when the core reaches
// them, after dropping those that cannot beat the incumbent. A state keeps
// the changes of the last 64 items brought in (one bit per item); changes of
// earlier items are found again by a core solve over the inner items.
//
// Profits and weights are doubles: sums are compared with a relative
// tolerance, the efficiency tests are signs of cross products.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/context.h"
#include "context/fatal.h"
#include "minlp/cuts_steps.h"

namespace quarix {

namespace {

constexpr double kRelTol = 1e-10;   // relative tolerance of sums
constexpr double kImprove = 1e-10;  // an improvement must exceed z by more
constexpr int32_t kVectorItems = 64;
constexpr int32_t kStackEntries = 200;
constexpr int64_t kHeuristicStates = 10000;
constexpr int64_t kDivisibilityStates = 1000;

bool exceeds(double a, double b) { return a - b > kRelTol * std::max(std::fabs(a), std::fabs(b)); }
bool agree(double a, double b) { return !exceeds(a, b) && !exceeds(b, a); }

// Positive when (p1, w1) is more efficient than (p2, w2).
double cross(double p1, double w1, double p2, double w2) { return p1 * w2 - w1 * p2; }

[[noreturn]] void internalError(QX_context* ctx, const char* what) {
    (void)what;  // the text names the fault for a debugger; it is not shown
    throwFatal(ctx, -600);
}

enum class Side { kLeft, kRight };

struct Interval {
    int32_t f, l;  // item positions, inclusive; empty when f > l
};

class Core {
public:
    Core(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t n, double c)
        : ctx_(ctx), table_(table), it_(items), n_(n), c_(c), states_(table->states), cap_(table->capacity) {}

    double solve(int32_t define, double lb, double ub);

private:
    void push(Side side, int32_t f, int32_t l);
    void partialSort();
    void findBreak();
    void findCore();
    void takeLeft(int32_t k);
    void takeRight(int32_t k);
    int32_t bestRight(double maxWeight) const;
    int32_t bestLeft(double minWeight) const;
    void multiply(int32_t pos, Side side);
    bool hasChance(int32_t pos, Side side) const;
    int64_t heaviestFitting(double cap) const;
    void improve(int64_t v);
    bool popLeft();
    bool popRight();
    void reduce();
    void heuristic();
    void divisibility();
    void defineSolution();
    void sortByEfficiency(int32_t f, int32_t l);

    QX_context* ctx_;
    KnapTable* table_;
    KNAPitem* it_;
    int32_t n_;
    double c_;

    Interval stack_[kStackEntries];
    int32_t lo_ = 0;              // left intervals [0, lo_), the newest last
    int32_t hi_ = kStackEntries;  // right intervals [hi_, end), the newest first

    int32_t fpart_ = 0, lpart_ = 0;  // the sorted piece holding the break item
    double wfpart_ = 0.0;            // weight of the items before it
    int32_t b_ = 0;
    double psumb_ = 0.0, wsumb_ = 0.0, pb_ = 0.0, wb_ = 0.0;
    // The core is the positions strictly between s_ and t_; [fsort_, s_] and
    // [t_, lsort_] are sorted items next to it, not yet taken in.
    int32_t s_ = 0, t_ = 0, fsort_ = 0, lsort_ = 0;

    // The state list: [first_, first_ + size_) of the table, by increasing
    // weight and increasing profit.
    KnapState* states_;
    int64_t cap_;
    int64_t first_ = 0, size_ = 0;

    // Items of the vector bits, filled in rotation.
    int32_t vno_ = -1;
    int32_t vitem_[kVectorItems] = {};
    int64_t taken_ = 0;  // items brought into the core so far

    // The incumbent.
    double z_ = 0.0, zw_ = 0.0;
    int32_t zs_ = 0, zt_ = 0;
    uint64_t zvect_ = 0;
    int32_t zitem_[kVectorItems] = {};
    int64_t ztaken_ = 0;
};

void Core::push(Side side, int32_t f, int32_t l) {
    if (side == Side::kLeft)
        stack_[lo_++] = Interval{f, l};
    else
        stack_[--hi_] = Interval{f, l};
    if (lo_ >= hi_) internalError(ctx_, "interval stack full");
}

// Partitions around the median of three until the piece that holds the
// break item has at most three items (sorted); the other pieces go on the
// stack, each side's nearest last.
void Core::partialSort() {
    int32_t f = 0, l = n_ - 1;
    double ws = 0.0;
    for (;;) {
        const int32_t d = l - f + 1;
        const int32_t m = f + d / 2;
        if (d > 1) {
            if (cross(it_[f].profit, it_[f].weight, it_[m].profit, it_[m].weight) < 0.0) std::swap(it_[f], it_[m]);
            if (d > 2 && cross(it_[m].profit, it_[m].weight, it_[l].profit, it_[l].weight) < 0.0) {
                std::swap(it_[m], it_[l]);
                if (cross(it_[f].profit, it_[f].weight, it_[m].profit, it_[m].weight) < 0.0)
                    std::swap(it_[f], it_[m]);
            }
        }
        if (d <= 3) break;
        const double mp = it_[m].profit, mw = it_[m].weight;
        // it_[f] and it_[l] bound both scans (at least, at most as efficient
        // as the median).
        int32_t i = f, j = l;
        double wi = ws;
        for (;;) {
            do {
                wi += it_[i].weight;
                ++i;
            } while (i < l && cross(it_[i].profit, it_[i].weight, mp, mw) > 0.0);
            do {
                --j;
            } while (j > f && cross(it_[j].profit, it_[j].weight, mp, mw) < 0.0);
            if (i > j) break;
            std::swap(it_[i], it_[j]);
        }
        if (!exceeds(wi, c_)) {
            push(Side::kLeft, f, i - 1);
            f = i;
            ws = wi;
        } else {
            push(Side::kRight, i, l);
            l = i - 1;
        }
    }
    fpart_ = f;
    lpart_ = l;
    wfpart_ = ws;
}

void Core::findBreak() {
    double w = wfpart_;
    int32_t i = fpart_;
    while (i < lpart_ && !exceeds(w + it_[i].weight, c_)) w += it_[i++].weight;
    // Rounding may let the whole piece fit; its last item still separates
    // the more efficient items from the less efficient ones.
    b_ = i;
    psumb_ = wsumb_ = 0.0;
    for (int32_t k = 0; k < b_; ++k) {
        psumb_ += it_[k].profit;
        wsumb_ += it_[k].weight;
    }
    pb_ = it_[b_].profit;
    wb_ = it_[b_].weight;
}

// Moves item k of a left interval next to the left end of the core; the
// items in between shift by one and the intervals with them.
void Core::takeLeft(int32_t k) {
    std::rotate(it_ + k, it_ + k + 1, it_ + fsort_);
    for (int32_t q = 0; q < lo_; ++q) {
        Interval& iv = stack_[q];
        if (iv.f > k) {
            --iv.f;
            --iv.l;
        } else if (iv.l >= k) {
            --iv.l;
        }
    }
    --fsort_;
}

void Core::takeRight(int32_t k) {
    std::rotate(it_ + lsort_ + 1, it_ + k, it_ + k + 1);
    for (int32_t q = hi_; q < kStackEntries; ++q) {
        Interval& iv = stack_[q];
        if (iv.l < k) {
            ++iv.f;
            ++iv.l;
        } else if (iv.f <= k) {
            ++iv.f;
        }
    }
    ++lsort_;
}

// The right item of largest profit with weight at most maxWeight, -1 if none.
int32_t Core::bestRight(double maxWeight) const {
    int32_t best = -1;
    for (int32_t k = lsort_ + 1; k < n_; ++k)
        if (!exceeds(it_[k].weight, maxWeight) && (best < 0 || exceeds(it_[k].profit, it_[best].profit))) best = k;
    return best;
}

// The left item of smallest profit with weight at least minWeight, -1 if none.
int32_t Core::bestLeft(double minWeight) const {
    int32_t best = -1;
    for (int32_t k = 0; k < fsort_; ++k)
        if (!exceeds(minWeight, it_[k].weight) && (best < 0 || exceeds(it_[best].profit, it_[k].profit))) best = k;
    return best;
}

// The first core: the break item's neighbours, the items that best fill or
// free the residual capacity, and the two ends of the list, taken in
// alternately from the right and the left.
void Core::findCore() {
    if (fpart_ < b_) push(Side::kLeft, fpart_, b_ - 1);
    if (b_ < lpart_) push(Side::kRight, b_ + 1, lpart_);
    s_ = b_ - 1;
    t_ = b_;
    fsort_ = lsort_ = b_;
    const double r = c_ - wsumb_;
    const bool hasLeft = b_ > 0, hasRight = b_ + 1 < n_;
    if (hasLeft) takeLeft(b_ - 1);
    if (hasRight) takeRight(b_ + 1);
    int32_t k;
    if (hasLeft && (k = bestRight(it_[b_ - 1].weight + r)) >= 0) takeRight(k);
    if ((k = bestRight(r)) >= 0) takeRight(k);
    if ((k = bestLeft(wb_ - r)) >= 0) takeLeft(k);
    if (hasRight && (k = bestLeft(wb_ + it_[b_ + 1].weight - r)) >= 0) takeLeft(k);
    if (fsort_ > 0) takeLeft(0);
    if (lsort_ < n_ - 1) takeRight(n_ - 1);

    states_[cap_ - 1] = KnapState{psumb_, wsumb_, 0};
    first_ = cap_ - 1;
    size_ = 1;
    while (t_ <= lsort_ || s_ >= fsort_) {
        if (t_ <= lsort_) multiply(t_++, Side::kRight);
        if (s_ >= fsort_) multiply(s_--, Side::kLeft);
    }
}

// Merges the state list with its copy shifted by the item (added on the
// right, removed on the left) into the bottom of the table, dropping
// dominated states.
void Core::multiply(int32_t pos, Side side) {
    vno_ = (vno_ + 1) % kVectorItems;
    vitem_[vno_] = pos;
    ++taken_;
    if (size_ == 0) return;
    const uint64_t bit = uint64_t{1} << vno_;
    const double p = side == Side::kRight ? it_[pos].profit : -it_[pos].profit;
    const double w = side == Side::kRight ? it_[pos].weight : -it_[pos].weight;
    if (first_ + size_ != cap_) {
        std::memmove(states_ + cap_ - size_, states_ + first_, static_cast<size_t>(size_) * sizeof(KnapState));
        first_ = cap_ - size_;
    }
    KnapState* s = states_;
    int64_t ia = first_, ib = first_, out = 0;
    while (ia < cap_ || ib < cap_) {
        KnapState next;
        if (ib == cap_ || (ia < cap_ && s[ia].w <= s[ib].w + w)) {
            next = KnapState{s[ia].p, s[ia].w, s[ia].v & ~bit};
            ++ia;
        } else {
            next = KnapState{s[ib].p + p, s[ib].w + w, s[ib].v | bit};
            ++ib;
        }
        if (out > 0) {
            KnapState& last = s[out - 1];
            if (!exceeds(next.p, last.p)) continue;  // a lighter state does as well
            if (!exceeds(next.w, last.w)) {          // as heavy, and better
                last = next;
                continue;
            }
        }
        // The unread states of the old list lie at min(ia, ib) and above.
        if (out >= std::min(ia, ib)) internalError(ctx_, "multiply, no space");
        s[out++] = next;
    }
    first_ = 0;
    size_ = out;
}

// Whether some state with the item changed can still beat z, bounded with
// the break item's efficiency.
bool Core::hasChance(int32_t pos, Side side) const {
    const double p = side == Side::kRight ? it_[pos].profit : -it_[pos].profit;
    const double w = side == Side::kRight ? it_[pos].weight : -it_[pos].weight;
    const double z = z_ + kImprove;
    for (int64_t i = first_; i < first_ + size_; ++i)
        if (cross(states_[i].p + p - z, states_[i].w + w - c_, pb_, wb_) > 0.0) return true;
    return false;
}

// The heaviest state within cap (the most profitable one there), or
// first_ - 1 when none fits.
int64_t Core::heaviestFitting(double cap) const {
    int64_t lo = first_, hi = first_ + size_;  // answer in [lo - 1, hi)
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (exceeds(states_[mid].w, cap))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo - 1;
}

void Core::improve(int64_t v) {
    const KnapState& st = states_[v];
    if (exceeds(st.w, c_)) internalError(ctx_, "wrong improvesol");
    if (!(st.p > z_)) internalError(ctx_, "not improved solution");
    z_ = st.p;
    zw_ = st.w;
    zvect_ = st.v;
    zs_ = s_;
    zt_ = t_;
    std::memcpy(zitem_, vitem_, sizeof zitem_);
    ztaken_ = taken_;
}

// Descending efficiency; the ratio gives a strict weak order where rounded
// cross products may not.
void Core::sortByEfficiency(int32_t f, int32_t l) {
    std::sort(it_ + f, it_ + l + 1,
              [](const KNAPitem& a, const KNAPitem& b) { return a.profit / a.weight > b.profit / b.weight; });
}

// The next left interval: its items whose removal from the break solution
// cannot beat z are left out (at its far end, kept in the solution); the
// rest is sorted next to the core. false when no left item remains.
bool Core::popLeft() {
    const double z = z_ + kImprove - psumb_, r = c_ - wsumb_;
    while (lo_ > 0) {
        const Interval iv = stack_[--lo_];
        int32_t k = iv.l;
        for (int32_t i = iv.l; i >= iv.f; --i)
            if (!exceeds((-it_[i].weight - r) * pb_, (-it_[i].profit - z) * wb_)) std::swap(it_[i], it_[k--]);
        if (k == iv.l) continue;
        sortByEfficiency(k + 1, iv.l);
        fsort_ = k + 1;
        s_ = iv.l;
        return true;
    }
    return false;
}

bool Core::popRight() {
    const double z = z_ + kImprove - psumb_, r = c_ - wsumb_;
    while (hi_ < kStackEntries) {
        const Interval iv = stack_[hi_++];
        int32_t k = iv.f;
        for (int32_t i = iv.f; i <= iv.l; ++i)
            if (!exceeds((it_[i].weight - r) * pb_, (it_[i].profit - z) * wb_)) std::swap(it_[i], it_[k++]);
        if (k == iv.f) continue;
        sortByEfficiency(iv.f, k - 1);
        t_ = iv.f;
        lsort_ = k - 1;
        return true;
    }
    return false;
}

// Takes the best fitting state as the incumbent when it improves, brings the
// next interval in where the core reached the sorted end, and drops every
// state whose bound cannot beat z: states over the capacity with the next
// item on the left, the others with the next item on the right.
void Core::reduce() {
    if (size_ == 0) return;
    const int64_t v = heaviestFitting(c_);
    if (v >= first_ && states_[v].p > z_ + kImprove) improve(v);
    const bool atStart = s_ < fsort_ && !popLeft();
    const bool atEnd = t_ > lsort_ && !popRight();
    const double ps = atStart ? 0.0 : it_[s_].profit, ws = atStart ? 0.0 : it_[s_].weight;
    const double pt = atEnd ? 0.0 : it_[t_].profit, wt = atEnd ? 0.0 : it_[t_].weight;
    const double z = z_ + kImprove;
    int64_t k = cap_;
    for (int64_t i = first_ + size_ - 1; i >= first_; --i) {
        const KnapState& st = states_[i];
        const bool keep =
            i > v ? cross(st.p - z, st.w - c_, ps, ws) > 0.0 : cross(st.p - z, st.w - c_, pt, wt) > 0.0;
        if (keep) states_[--k] = st;
    }
    first_ = k;
    size_ = cap_ - k;
}

// Once the state list grows large: the best single item of the next
// interval on either side with the state that fits it; an improvement brings
// that item into the core at once.
void Core::heuristic() {
    double best = z_ + kImprove;
    int32_t pick = -1;
    Side side = Side::kRight;
    if (hi_ < kStackEntries) {
        const Interval iv = stack_[hi_];
        for (int32_t i = iv.f; i <= iv.l; ++i) {
            const int64_t v = heaviestFitting(c_ - it_[i].weight);
            if (v >= first_ && states_[v].p + it_[i].profit > best) {
                best = states_[v].p + it_[i].profit;
                pick = i;
            }
        }
    }
    if (lo_ > 0) {
        const Interval iv = stack_[lo_ - 1];
        for (int32_t i = iv.f; i <= iv.l; ++i) {
            const int64_t v = heaviestFitting(c_ + it_[i].weight);
            if (v >= first_ && states_[v].p - it_[i].profit > best) {
                best = states_[v].p - it_[i].profit;
                pick = i;
                side = Side::kLeft;
            }
        }
    }
    if (pick < 0) return;
    if (side == Side::kRight) {
        // To the front of its interval, then past the sorted items and the
        // left-out ones to the core's end.
        Interval& iv = stack_[hi_];
        std::swap(it_[pick], it_[iv.f]);
        std::rotate(it_ + t_, it_ + iv.f, it_ + iv.f + 1);
        ++iv.f;
        ++lsort_;
        multiply(t_++, Side::kRight);
    } else {
        Interval& iv = stack_[lo_ - 1];
        std::swap(it_[pick], it_[iv.l]);
        std::rotate(it_ + iv.l, it_ + iv.l + 1, it_ + s_ + 1);
        --iv.l;
        --fsort_;
        multiply(s_--, Side::kLeft);
    }
}

// Greatest common divisor of two positive doubles; a remainder below 1e-10
// of the larger counts as zero.
double gcdOf(double a, double b) {
    if (a < b) std::swap(a, b);
    const double tol = kRelTol * a;
    while (b > tol) {
        const double r = std::fmod(a, b);
        a = b;
        b = r;
    }
    return a;
}

// Every solution the search can still reach weighs K (the items that stay
// in for sure) plus a multiple of the divisor g of the other weights, so the
// capacity shrinks to the largest such weight below it. The items the bound
// cannot fix are found with the largest state term of the break-item bound.
// On doubles g is checked against every weight it should divide, and the
// new capacity keeps a margin for the sums' rounding.
void Core::divisibility() {
    if (size_ == 0) return;
    double best = -HUGE_VAL;
    for (int64_t i = first_; i < first_ + size_; ++i)
        best = std::max(best, states_[i].p * wb_ - states_[i].w * pb_);
    const double base = best + c_ * pb_ - (z_ + kImprove) * wb_;
    const auto fixed = [&](int32_t i) {
        if (i > s_ && i < t_) return false;  // in the core
        const double term = it_[i].profit * wb_ - it_[i].weight * pb_;
        return base + (i < b_ ? -term : term) <= 0.0;
    };
    double g = 0.0, fixedIn = 0.0;
    for (int32_t i = 0; i < n_; ++i) {
        if (fixed(i)) {
            if (i < b_) fixedIn += it_[i].weight;  // stays in
            continue;
        }
        g = g == 0.0 ? it_[i].weight : gcdOf(g, it_[i].weight);
        // A divisor of 1 or one lost in rounding brings nothing.
        if (g == 1.0 || g <= 1e-9 * c_) return;
    }
    if (g == 0.0 || !(c_ - fixedIn > 0.0)) return;
    double dev = 0.0;
    for (int32_t i = 0; i < n_; ++i)
        if (!fixed(i)) {
            const double w = it_[i].weight;
            dev = std::max(dev, std::fabs(w - g * std::nearbyint(w / g)) / w);
        }
    if (dev > 1e-9) return;
    // The floor, with a quotient short of a whole number by rounding only
    // taken as that number.
    const double whole = std::floor((c_ - fixedIn) / g * (1.0 + 4.0 * dev) + 1e-9);
    const double reduced = fixedIn + g * whole + (4.0 * dev + 1e-12) * c_;
    if (reduced < c_) c_ = reduced;
}

// The solution of the incumbent: the break solution with the recorded
// changes; changes older than the record are found by a core solve over the
// inner items between the innermost recorded ones.
void Core::defineSolution() {
    for (int32_t k = 0; k < n_; ++k) it_[k].chosen = k < b_ ? 1 : 0;
    double p = psumb_, w = wsumb_;
    int32_t fl = zs_, fr = zt_;
    const int32_t recorded = static_cast<int32_t>(std::min<int64_t>(ztaken_, kVectorItems));
    for (int32_t slot = 0; slot < recorded; ++slot) {
        const int32_t q = zitem_[slot];
        const bool changed = (zvect_ >> slot) & 1u;
        if (q < b_) {
            fl = std::max(fl, q);
            if (changed) {
                it_[q].chosen = 0;
                p -= it_[q].profit;
                w -= it_[q].weight;
            }
        } else {
            fr = std::min(fr, q);
            if (changed) {
                it_[q].chosen = 1;
                p += it_[q].profit;
                w += it_[q].weight;
            }
        }
    }
    if (ztaken_ <= kVectorItems) return;  // every change is on record
    const double dp = z_ - p, dw = zw_ - w;
    if (dp == 0.0 && dw == 0.0) return;
    if (fr - fl - 1 <= 0) {
        // Sums gathered in another order may differ in the last bits.
        if (agree(p, z_) && agree(w, zw_)) return;
        internalError(ctx_, "wrong backtrack");
    }
    double pr = dp, wr = dw;
    for (int32_t k = fl + 1; k < b_ && k < fr; ++k) {
        pr += it_[k].profit;
        wr += it_[k].weight;
    }
    // Any packing of the inner items worth pr within wr completes the
    // incumbent; the lower bound stays clear of pr however large it is.
    const double lb = std::min(pr - 1.0, pr - 1e-9 * std::fabs(pr));
    Core inner(ctx_, table_, it_ + fl + 1, fr - fl - 1, wr);
    inner.solve(1, lb, pr);
}

double Core::solve(int32_t define, double lb, double ub) {
    if (ub != 0.0 && agree(lb, ub)) return lb;
    if (n_ <= 0) return lb;
    double total = 0.0, all = 0.0;
    for (int32_t k = 0; k < n_; ++k) {
        total += it_[k].weight;
        all += it_[k].profit;
    }
    if (!exceeds(total, c_)) {
        // Everything fits (a small inner solve may find so).
        if (!(all > lb + kImprove)) return lb;
        if (define != 0)
            for (int32_t k = 0; k < n_; ++k) it_[k].chosen = 1;
        return all;
    }
    partialSort();
    findBreak();
    const double upper = ub == 0.0 ? psumb_ + (c_ - wsumb_) * pb_ / wb_ : ub;
    z_ = lb;
    findCore();
    reduce();
    bool heuristicDone = false, divisibilityDone = false;
    while (size_ > 0 && exceeds(upper, z_)) {
        if (t_ <= lsort_) {
            if (hasChance(t_, Side::kRight)) multiply(t_, Side::kRight);
            ++t_;
        }
        reduce();
        if (s_ >= fsort_) {
            if (hasChance(s_, Side::kLeft)) multiply(s_, Side::kLeft);
            --s_;
        }
        reduce();
        if (!heuristicDone && size_ > kHeuristicStates) {
            heuristicDone = true;
            heuristic();
            reduce();
        }
        if (!divisibilityDone && size_ > kDivisibilityStates) {
            divisibilityDone = true;
            divisibility();
            reduce();
        }
    }
    if (define != 0 && z_ > lb) defineSolution();
    return z_;
}

}  // namespace

double KNAPsolveCore(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t m, int32_t define,
                     int32_t relaxed, double c, double lb, double ub) {
    (void)relaxed;  // every caller's problem is relaxed already: no surrogate step
    Core core(ctx, table, items, m, c);
    return core.solve(define, lb, ub);
}

}  // namespace quarix
