// Pieces shared by the MA27 and MA57 facades.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/kit_handle.h"
#include "platform/sparse_kits.h"
#include "platform/sym_engine.h"

namespace quarix {

// Engine failures in the kits' info(1) numbering (the zero pivot of an
// unpivoted factorisation is the caller's -5).
inline int64_t kitCodeFor(SymStatus s) {
    switch (s) {
        case SymStatus::ok: return 0;
        case SymStatus::badInput: return kKitErrValues;
        case SymStatus::badOrder: return kKitErrUserOrder;
        case SymStatus::notAnalysed:
        case SymStatus::notFactored: return kKitErrSequence;
        case SymStatus::outOfMemory: return kKitErrMemory;
        case SymStatus::zeroPivot: return -5;
        case SymStatus::orderingFailed:
        case SymStatus::engineFailure: return kKitErrEngine;
    }
    return kKitErrEngine;
}

inline void clearKitInfo(int64_t info[]) { std::memset(info, 0, sizeof(int64_t) * kKitInfoLen); }

// Default relative floor of the null-pivot test of the HSL facades: the
// engine's own (1e-5 eps), so only the kits' absolute thresholds decide.
constexpr double kHslZeroPivotRel = 0.0;

// A 64-bit count in an int info field of the C-style kits, held at INT32_MAX.
inline int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace quarix
