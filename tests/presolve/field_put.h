// Filling the context's problem arrays straight from vectors, for tests that
// set up a problem field by field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "context/context.h"

namespace qxtest {

inline void put(QX_context* qc, double** slot, const std::vector<double>& v) {
    quarix::allocDoubleArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}
inline void put(QX_context* qc, int32_t** slot, const std::vector<int32_t>& v) {
    quarix::allocIntArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}
inline void put(QX_context* qc, int64_t** slot, const std::vector<int64_t>& v) {
    quarix::allocInt64Array(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}

}  // namespace qxtest
