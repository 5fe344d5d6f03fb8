// Quicksorts with a carried array, stable counting sorts and the triplet
// sort into row-major order.
#include <algorithm>
#include <utility>

#include "context/context.h"
#include "context/sort.h"

namespace quarix {

namespace {

// Hoare partition of [lo, hi] around keys[lo]; returns p with lo <= p < hi
// such that [lo, p] holds no key above the pivot and [p+1, hi] none below.
// Keys that compare false both ways (NaN) stop both scans, like equal keys.
template <class Key>
int64_t hoarePartition(Key* keys, int32_t* carried, int64_t lo, int64_t hi) {
    const Key pivot = keys[lo];
    int64_t i = lo - 1;
    int64_t j = hi + 1;
    for (;;) {
        do {
            --j;
        } while (keys[j] > pivot);
        do {
            ++i;
        } while (keys[i] < pivot);
        if (i >= j) return j;
        std::swap(keys[i], keys[j]);
        if (carried != nullptr) std::swap(carried[i], carried[j]);
    }
}

// Recurses into the smaller part and loops on the larger, so the depth
// stays below log2(n) even where the pivot choice degrades (sorted or
// reverse-sorted input takes quadratic time but no deep stack). The parts
// are disjoint, so the order of equal keys is that of the partitions alone.
template <class Key>
void quickSortRange(Key* keys, int32_t* carried, int64_t lo, int64_t hi) {
    while (lo < hi) {
        const int64_t p = hoarePartition(keys, carried, lo, hi);
        if (p - lo < hi - p) {
            quickSortRange(keys, carried, lo, p);
            lo = p + 1;
        } else {
            quickSortRange(keys, carried, p + 1, hi);
            hi = p;
        }
    }
}

// Counting sort core: keys in base..base+K-1, counts of K entries.
template <class Key, class Count, class Perm>
void countingSort(const Key* keys, Key* sorted, Perm* perm, Count* counts, int32_t K, int64_t n, Key base) {
    for (int32_t k = 0; k < K; ++k) counts[k] = 0;
    for (int64_t i = 0; i < n; ++i) counts[keys[i] - base] += 1;
    for (int32_t k = 1; k < K; ++k) counts[k] += counts[k - 1];
    // Backward pass: equal keys keep their original order.
    for (int64_t i = n - 1; i >= 0; --i) {
        const Count p = --counts[keys[i] - base];
        sorted[p] = keys[i];
        if (perm != nullptr) perm[p] = static_cast<Perm>(i);
    }
}

// Work arrays of the triplet sort, released on every exit.
struct TripletWork {
    int32_t* tmp = nullptr;
    int64_t* order = nullptr;
    int64_t* counts = nullptr;
    double* valCopy = nullptr;
    ~TripletWork() {
        freeIntArray(&tmp);
        freeInt64Array(&order);
        freeInt64Array(&counts);
        freeDoubleArray(&valCopy);
    }
};

// True when (a, b) never decreases: the stable sort would move nothing.
bool tripletsSorted(const int32_t* a, const int32_t* b, int64_t n) {
    for (int64_t k = 1; k < n; ++k)
        if (a[k] < a[k - 1] || (a[k] == a[k - 1] && b[k] < b[k - 1])) return false;
    return true;
}

// Rows of at most this many entries are ordered by insertion, longer ones
// by a merge sort, whose cost does not grow with the square of the row.
constexpr int64_t kShortRow = 16;

// The triplet order by rows: the entries are placed by a in index order,
// and each row's run is then ordered by b with equal b kept in that order
// (insertion moves an entry only past larger b; the merge sort is stable),
// as the two counting passes by b and then a leave them. counts (nA
// entries) is scratch.
void orderByRows(int32_t nA, int64_t n, const int32_t* a, const int32_t* b, int64_t* counts, int64_t* order) {
    for (int32_t k = 0; k < nA; ++k) counts[k] = 0;
    for (int64_t k = 0; k < n; ++k) counts[a[k]] += 1;
    int64_t start = 0;
    for (int32_t k = 0; k < nA; ++k) {
        const int64_t c = counts[k];
        counts[k] = start;
        start += c;
    }
    // counts[r] ends as the end of row r.
    for (int64_t k = 0; k < n; ++k) order[counts[a[k]]++] = k;
    int64_t begin = 0;
    for (int32_t r = 0; r < nA; ++r) {
        const int64_t end = counts[r];
        if (end - begin > kShortRow) {
            std::stable_sort(order + begin, order + end, [b](int64_t x, int64_t y) { return b[x] < b[y]; });
            begin = end;
            continue;
        }
        for (int64_t s = begin + 1; s < end; ++s) {
            const int64_t k = order[s];
            const int32_t key = b[k];
            int64_t t = s;
            for (; t > begin && b[order[t - 1]] > key; --t) order[t] = order[t - 1];
            order[t] = k;
        }
        begin = end;
    }
}

}  // namespace

void quickSortDoubleIdx(double* keys, int32_t* carried, int32_t lo, int32_t hi) {
    quickSortRange(keys, carried, lo, hi);
}

void quickSortIntIdx(int32_t* keys, int32_t* carried, int32_t lo, int32_t hi) {
    quickSortRange(keys, carried, lo, hi);
}

void countingSortByKey(QX_context* /*ctx*/, const int64_t* keys, int64_t* sorted, int64_t* perm, int64_t* counts,
                       int32_t K, int64_t n) {
    countingSort<int64_t, int64_t, int64_t>(keys, sorted, perm, counts, K, n, 1);
}

void countingSortInt(const int32_t* keys, int32_t* sorted, int32_t* perm, int32_t* counts, int32_t K, int32_t n) {
    countingSort<int32_t, int32_t, int32_t>(keys, sorted, perm, counts, K, n, 0);
}

void countingSortByKey32(const int32_t* keys, int32_t* sorted, int64_t* perm, int64_t* counts, int32_t K,
                         int64_t n) {
    countingSort<int32_t, int64_t, int64_t>(keys, sorted, perm, counts, K, n, 0);
}

bool sortedTripletOrder(QX_context* ctx, int32_t nA, int32_t /*nB*/, int64_t n, const int32_t* a, const int32_t* b,
                        int64_t* order) {
    if (n < 2 || tripletsSorted(a, b, n)) {
        for (int64_t q = 0; q < n; ++q) order[q] = q;
        return false;
    }
    TripletWork w;
    // Every entry of the work array is written before it is read.
    allocInt64ArrayUnzeroed(ctx, &w.counts, nA);
    orderByRows(nA, n, a, b, w.counts, order);
    return true;
}

bool sortTripletsCsr(QX_context* ctx, int merge, int32_t nA, int32_t nB, int64_t* nnz, int32_t* a, int32_t* b,
                     double* values, int64_t* position) {
    const int64_t n = *nnz;
    if (n < 2) return false;
    // order[q]: the triplet that goes to position q; each array is gathered
    // once along it.
    TripletWork w;
    allocInt64ArrayUnzeroed(ctx, &w.order, n);
    const bool moved = sortedTripletOrder(ctx, nA, nB, n, a, b, w.order);
    for (int64_t q = 0; q < n; ++q) position[w.order[q]] = q;
    if (moved) {
        allocIntArrayUnzeroed(ctx, &w.tmp, n);
        std::copy(a, a + n, w.tmp);
        for (int64_t q = 0; q < n; ++q) a[q] = w.tmp[w.order[q]];
        std::copy(b, b + n, w.tmp);
        for (int64_t q = 0; q < n; ++q) b[q] = w.tmp[w.order[q]];
        if (values != nullptr) {
            allocDoubleArrayUnzeroed(ctx, &w.valCopy, n);
            std::copy(values, values + n, w.valCopy);
            for (int64_t q = 0; q < n; ++q) values[q] = w.valCopy[w.order[q]];
        }
    }

    if (merge) {
        // Without values only the pattern is merged.
        int64_t kept = 1;
        for (int64_t q = 1; q < n; ++q) {
            if (a[q] == a[kept - 1] && b[q] == b[kept - 1]) {
                if (values != nullptr) values[kept - 1] += values[q];
            } else {
                a[kept] = a[q];
                b[kept] = b[q];
                if (values != nullptr) values[kept] = values[q];
                ++kept;
            }
        }
        *nnz = kept;
    }
    return moved;
}

}  // namespace quarix
