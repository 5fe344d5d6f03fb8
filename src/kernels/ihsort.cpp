// Heap sort of ints into increasing order (long columns of the incomplete
// Cholesky factor).
#include <utility>

#include "kernels/sparse.h"

namespace quarix {

namespace {

// Restores the max-heap below position root of keys[0..size).
void siftDown(int* keys, int root, int size) {
    const int value = keys[root];
    int parent = root;
    for (int child = 2 * parent + 1; child < size; child = 2 * parent + 1) {
        if (child + 1 < size && keys[child + 1] > keys[child]) ++child;
        if (keys[child] <= value) break;
        keys[parent] = keys[child];
        parent = child;
    }
    keys[parent] = value;
}

}  // namespace

int ihsort(int* pn, int* keys) {
    const int n = *pn;
    if (n <= 1) return 0;
    for (int root = n / 2 - 1; root >= 0; --root) siftDown(keys, root, n);
    for (int end = n - 1; end > 0; --end) {
        std::swap(keys[0], keys[end]);
        siftDown(keys, 0, end);
    }
    return 0;
}

}  // namespace quarix
