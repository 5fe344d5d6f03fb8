// The multi-algorithm driver: one sub-solve with each of the algorithms 1
// to 4 in child contexts, serially or on a team, the best result kept and
// copied into the calling context.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "driver/subsolve_team.h"

namespace quarix {

constexpr int kMaSubsolves = 4;

struct MultiAlgState : DriverRunRecord {};

struct MultiAlgRun {
    QX_context* ctx = nullptr;
    MultiAlgState st;
    MsSizes sizes{};
    std::atomic<int> done{0};
    std::mutex statsLock;   // the record's sums
    std::mutex outputLock;  // one table row
    std::mutex resultLock;  // judgement, best result, stop rule
};

// The whole run of a continuous solve with algorithm 5; returns the final
// return code, also left in the context, and leaves the solve status at 5.
// startObjective is the objective at the caller's start point.
int multiAlgSolve(QX_context* ctx, double startObjective);

// One sub-solve with algorithm i + 1 on the thread's child (ma_pass.cpp).
void multiAlgOnePass(MultiAlgRun& run, SubsolveThread& th, int i);

// Ends the run: done flag, the context's stop flag and solve status 5; the
// return code is left to maCheckTermination.
void maStopRun(MultiAlgRun& run);

// Judges the thread's finished result (its objective, point, multipliers
// and values, and res) and keeps it when it is the best. The caller holds
// the result lock.
void maBestUpdate(MultiAlgRun& run, SubsolveThread& th, const SubsolveResult& res);

// The first stop rule that holds now.
DriverStopRule maStopRule(QX_context* ctx, const MultiAlgState& st);

// 1 after copying the best result into the context when the run is over,
// else 0 with nothing changed.
int maCheckTermination(QX_context* ctx, MultiAlgState* st);

// Output callback of the children.
int maSubsolvePuts(const char* text, void* logRecord);

}  // namespace quarix
