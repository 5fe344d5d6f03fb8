// Straight insertion sort of ints into increasing order (short columns of
// the incomplete Cholesky factor).
#include "kernels/sparse.h"

namespace quarix {

int insort(int* pn, int* keys) {
    const int n = *pn;
    for (int i = 1; i < n; ++i) {
        const int key = keys[i];
        int j = i - 1;
        while (j >= 0 && keys[j] > key) {
            keys[j + 1] = keys[j];
            --j;
        }
        keys[j + 1] = key;
    }
    return 0;
}

}  // namespace quarix
