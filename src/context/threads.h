// Thread set-up of a solve and the processor record.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Fills ctx->cpuInfo if it is still empty; then, unless *setUpFlag is 1, sets
// it to 1 and fixes the OpenMP team size, the BLAS thread count and the
// context's thread count (numThreadsInUse) from the thread options. OpenMP
// nesting and the BLAS thread count are process-wide: they are set only
// while no other context (the sub-solves' included) is alive.
void initThreading(QX_context* ctx, int32_t* setUpFlag);

// The count of live contexts behind that rule (made, and released by QXL_free).
void noteContextMade();
void noteContextReleased();

// Stops the threaded BLAS library's idle worker pool, setting its count to
// one, when the process has no thread but the caller and that pool; the
// first context made calls it. Returns whether the pool was stopped.
bool stopIdleBlasPool();

// Size of a team opened with the run time's current default, at least 1.
int getNumThreads();

// Executes the processor-identification instruction for a leaf and sub-leaf
// (all registers 0 where the instruction does not exist). Returns 0.
int cpuIdentify(QX_context* ctx, uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx,
                uint32_t* ecx, uint32_t* edx);

}  // namespace quarix
