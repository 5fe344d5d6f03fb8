// Hash keys of derived rows and cuts.
#include "minlp/minlp_row_key.h"

#include <algorithm>

#include "context/cut_hash.h"

namespace quarix {

uint64_t minlpRowKey(int32_t length, const int32_t* columns, const double* coefficients) {
    if (length > 0 && *std::max_element(coefficients, coefficients + length) == 0.0) return ~static_cast<uint64_t>(0);
    return cutHashKey(length, columns, coefficients);
}

}  // namespace quarix
