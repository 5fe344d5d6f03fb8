// Timing record of a context, the process's memory use and the slot numbers
// that every subsystem times its steps under.
#pragma once

#include <cstdint>

#define QXL_NUM_CPU_TIMERS 6
#define QXL_NUM_WALL_TIMERS 50

// Seconds and microseconds, laid out as the system's time-of-day value.
struct QxTimeVal {
    int64_t sec;
    int64_t usec;
};

// CPU and wall-clock slots with single-precision totals. The solve entry
// zeroes the totals before each public solve.
struct QXL_timers {
    QxTimeVal cpuStart[QXL_NUM_CPU_TIMERS];
    QxTimeVal wallStart[QXL_NUM_WALL_TIMERS];
    float cpuTotal[QXL_NUM_CPU_TIMERS];
    float wallTotal[QXL_NUM_WALL_TIMERS];
};
static_assert(sizeof(QXL_timers) == 1120, "the timing record has a fixed layout");

namespace quarix {

// CPU slots.
enum QxCpuSlot {
    QX_CPU_SOLVE = 0,
    QX_CPU_MULTISTART = 1,
    QX_CPU_MIP = 2,
    QX_CPU_MULTIALG = 3,
    QX_CPU_TUNER = 4,
    QX_CPU_SPARE = 5
};

// Wall-clock slots; the reports read the same numbers.
enum QxWallSlot {
    QX_WALL_SOLVE = 0,            // started by QX_solve, stopped by QXL_solve
    QX_WALL_MULTISTART = 1,
    QX_WALL_EVAL_FC = 2,          // function and constraint evaluations
    QX_WALL_EVAL_GA = 3,          // gradient and Jacobian evaluations
    QX_WALL_EVAL_H = 4,           // Hessian and Hessian-vector evaluations
    QX_WALL_EVAL_TOTAL = 5,
    QX_WALL_MULTISTART_PASS = 6,
    QX_WALL_BLAS = 8,             // BLAS-style kernels, with blasCallCount
    QX_WALL_LINPACK = 9,
    QX_WALL_SETUP = 10,
    QX_WALL_NORMAL_STEP = 11,
    QX_WALL_TANGENTIAL_STEP = 12,
    QX_WALL_LSQ_MULTIPLIERS = 13,
    QX_WALL_AUG_ANALYSE = 14,
    QX_WALL_AUG_FACTOR = 15,
    QX_WALL_AUG_BACKSOLVE = 16,
    QX_WALL_KKT_ANALYSE = 17,
    QX_WALL_KKT_FACTOR = 18,
    QX_WALL_KKT_BACKSOLVE = 19,
    QX_WALL_LP_SOLVE = 20,
    QX_WALL_EQP_SOLVE = 21,
    QX_WALL_LINESEARCH = 22,
    QX_WALL_MIP = 23,
    QX_WALL_MIP_PHASE_FIRST = 24, // 24 to 32: phases of the mixed-integer methods
    QX_WALL_MIP_SUBPROBLEMS = 24, // all node subproblems (and the tree search's sub-solves)
    QX_WALL_MIP_PHASE_LAST = 32,
    QX_WALL_MULTIALG = 33,
    QX_WALL_AV_PRODUCT = 34,
    QX_WALL_ATV_PRODUCT = 35,
    QX_WALL_HV_PRODUCT = 36,
    QX_WALL_TUNER = 37,
    QX_WALL_IQP_SOLVE = 38,
    QX_WALL_PRESOLVE = 39,
    QX_WALL_ATA_PRODUCT = 40,
    QX_WALL_AAT_PRODUCT = 41,
    QX_WALL_CG_PRECOND_1 = 42,    // 42 to 44: projection preconditioner of the CG method
    QX_WALL_CG_PRECOND_2 = 43,
    QX_WALL_CG_PRECOND_3 = 44,
    QX_WALL_LOAD = 45,
    QX_WALL_INTERNAL_EVAL = 46,
    QX_WALL_CONVEXITY_CHECK = 47,
    QX_WALL_AUG_FORM = 48,
    QX_WALL_KKT_FORM = 49
};

// None of the timer operations checks the slot number: callers pass the
// constants above (0..5 for CPU slots, 0..49 for wall slots).
void cpuTimerStart(QXL_timers* t, int slot);
float cpuTimerStopAccumulate(QXL_timers* t, int slot);
float timerElapsedCpu(QXL_timers* t, int slot);
void timerStart(QXL_timers* t, int slot);
float timerStopAccumulate(QXL_timers* t, int slot);
float timerElapsedWall(QXL_timers* t, int slot);

// Resident memory of the process in units of 10^6 bytes; 0 when it cannot
// be read.
uint64_t residentMemoryMB();

// ---- Pieces of the above, exposed for tests ------------------------------
// User plus system time with the microsecond carry.
QxTimeVal combineCpuTimes(QxTimeVal user, QxTimeVal sys);
QxTimeVal cpuTimeNow();
QxTimeVal wallTimeNow();
// Seconds from start to now, in single precision.
float elapsedSeconds(QxTimeVal start, QxTimeVal now);
// Adds the seconds from start to now to *total (single precision) and
// returns the new total. Safe against concurrent adds to the same total.
float accumulateElapsed(float* total, QxTimeVal start, QxTimeVal now);
// residentMemoryMB reading another statm-format file.
uint64_t residentMemoryMBFrom(const char* statmPath);

}  // namespace quarix
