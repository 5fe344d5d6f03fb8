// Array slots of the barrier work state: every slot gets at least one entry,
// so that an empty part of the form still has an array.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

inline int64_t barSlotSize(int64_t n) { return n > 0 ? n : 1; }
void barDoubles(QX_context* ctx, double** slot, int64_t n);
void barInts(QX_context* ctx, int32_t** slot, int64_t n);
// As barDoubles and barInts (and allocInt64Array for int64 slots of n
// entries), for an array that its set-up writes in full before anything
// reads it: a new slot of n > 0 entries skips the zero fill.
void barDoublesUnfilled(QX_context* ctx, double** slot, int64_t n);
void barIntsUnfilled(QX_context* ctx, int32_t** slot, int64_t n);
void barInt64sUnfilled(QX_context* ctx, int64_t** slot, int64_t n);
// A slot of *length entries grown to at least n (contents not kept) when
// shorter; returns it. For scratch kept between calls whose size a change
// of the system's form may raise within a run.
double* barGrowDoubles(QX_context* ctx, double** slot, int64_t* length, int64_t n);

}  // namespace quarix
