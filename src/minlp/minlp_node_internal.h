// What the node, tree and pseudo-cost files share among themselves.
#pragma once

#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

// A zero-filled record from the context's allocator (released with
// freeBytes); out of memory takes the allocator's exit.
template <class T>
T* newZeroedRecord(QX_context* ctx) {
    void* raw = nullptr;
    allocBytes(ctx, &raw, int64_t(sizeof(T)));
    return static_cast<T*>(raw);
}

// Releases a node's pool with its record (poolFree takes the arrays, the
// owner the record) and clears the slot; an empty slot is accepted.
void NODEreleasePool(MINLPcutPool** pool);

}  // namespace quarix
