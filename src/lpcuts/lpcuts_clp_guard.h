// The exception guards of the flat Clp interface (internal to its files).
#pragma once

#include <new>

#include "lpcuts/lpcuts_clp_flat.h"

namespace quarix {

// Runs op() and maps an escaping exception to -99 (std::bad_alloc) or -100
// (anything else, CoinError included).
template <class F>
int clpGuarded(F&& op) {
    try {
        return op();
    } catch (const std::bad_alloc&) {
        return kClpOutOfMemory;
    } catch (...) {
        return kClpException;
    }
}

// For entries without a result: a failure is kept in the handle for the
// next solve to report; the first one kept wins.
template <class F>
void clpGuardedKeep(Clp_Simplex* h, F&& op) {
    const int rc = clpGuarded([&] { op(); return 0; });
    if (rc != 0 && h->pendingError == 0) h->pendingError = rc;
}

}  // namespace quarix
