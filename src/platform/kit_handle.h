// Engine references kept in the kits' integer arrays (MA27/MA57 keep and
// ifact) and in PARDISO's handle: the pointer beside a guard word, so that a
// zero-filled or foreign array is never taken for a live engine.
#pragma once

#include <cstdint>

#include "platform/sym_engine.h"

namespace quarix {

constexpr uint64_t kKitHandleGuard = 0x4B49544841444C45ull;

inline void storeEngineRef(int64_t* words, SymEngine* e) {
    const uint64_t p = reinterpret_cast<uintptr_t>(e);
    words[0] = static_cast<int64_t>(p ^ kKitHandleGuard);
    words[1] = static_cast<int64_t>(p);
}

inline SymEngine* loadEngineRef(const int64_t* words) {
    if (words == nullptr) return nullptr;
    const uint64_t p = static_cast<uint64_t>(words[1]);
    if (p == 0 || (static_cast<uint64_t>(words[0]) ^ p) != kKitHandleGuard) return nullptr;
    SymEngine* e = reinterpret_cast<SymEngine*>(static_cast<uintptr_t>(p));
    return symEngineIsLive(e) ? e : nullptr;
}

inline void clearEngineRef(int64_t* words) {
    words[0] = 0;
    words[1] = 0;
}

// Space a factorisation asks of the caller's arrays: the engine's forecast
// of its factor storage, with room in the integer array for the engine
// reference and the pivot sequence (header, one block of N pivots).
inline int64_t kitIntegerNeed(const SymEngineInfo& inf, int64_t n) {
    const int64_t own = 5 + n;
    return inf.estIntFactor > own ? inf.estIntFactor : own;
}
inline int64_t kitRealNeed(const SymEngineInfo& inf, int64_t minimum) {
    const int64_t need = inf.estRealFactor > minimum ? inf.estRealFactor : minimum;
    return need > 1 ? need : 1;
}

}  // namespace quarix
