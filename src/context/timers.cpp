// CPU and wall-clock timers by slot.
//
// The kernels and the evaluations of one context may start and stop the same
// slot from several threads of a parallel region. Every field is therefore
// read and written atomically and the totals are added with a
// compare-and-swap loop: concurrent use can blur what a slot measures, but it
// never tears a value or loses an addition. The totals only feed reports and
// time limits.
#include <sys/resource.h>
#include <sys/time.h>

#include "context/timers.h"

namespace quarix {

namespace {

void storeTime(QxTimeVal* slot, QxTimeVal v) {
    __atomic_store_n(&slot->sec, v.sec, __ATOMIC_RELAXED);
    __atomic_store_n(&slot->usec, v.usec, __ATOMIC_RELAXED);
}

QxTimeVal loadTime(const QxTimeVal* slot) {
    QxTimeVal v;
    v.sec = __atomic_load_n(&slot->sec, __ATOMIC_RELAXED);
    v.usec = __atomic_load_n(&slot->usec, __ATOMIC_RELAXED);
    return v;
}

}  // namespace

QxTimeVal combineCpuTimes(QxTimeVal user, QxTimeVal sys) {
    QxTimeVal t{user.sec + sys.sec, user.usec + sys.usec};
    if (t.usec > 1000000) {
        t.sec += 1;
        t.usec -= 1000000;
    }
    return t;
}

QxTimeVal cpuTimeNow() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return combineCpuTimes(QxTimeVal{ru.ru_utime.tv_sec, ru.ru_utime.tv_usec},
                           QxTimeVal{ru.ru_stime.tv_sec, ru.ru_stime.tv_usec});
}

QxTimeVal wallTimeNow() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return QxTimeVal{tv.tv_sec, tv.tv_usec};
}

float elapsedSeconds(QxTimeVal start, QxTimeVal now) {
    int64_t ds = now.sec - start.sec;
    int64_t du = now.usec - start.usec;
    if (now.usec < start.usec) {
        ds -= 1;
        du += 1000000;
    }
    const float fs = static_cast<float>(ds);
    const float fu = static_cast<float>(du);
    return static_cast<float>(static_cast<double>(fs) + static_cast<double>(fu) * 1e-6);
}

float accumulateElapsed(float* total, QxTimeVal start, QxTimeVal now) {
    const float add = elapsedSeconds(start, now);
    float expected;
    __atomic_load(total, &expected, __ATOMIC_RELAXED);
    float desired;
    do {
        desired = expected + add;  // single-precision sum
    } while (!__atomic_compare_exchange(total, &expected, &desired, false, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
    return desired;
}

void cpuTimerStart(QXL_timers* t, int slot) { storeTime(&t->cpuStart[slot], cpuTimeNow()); }

float cpuTimerStopAccumulate(QXL_timers* t, int slot) {
    return accumulateElapsed(&t->cpuTotal[slot], loadTime(&t->cpuStart[slot]), cpuTimeNow());
}

float timerElapsedCpu(QXL_timers* t, int slot) {
    return elapsedSeconds(loadTime(&t->cpuStart[slot]), cpuTimeNow());
}

void timerStart(QXL_timers* t, int slot) { storeTime(&t->wallStart[slot], wallTimeNow()); }

float timerStopAccumulate(QXL_timers* t, int slot) {
    return accumulateElapsed(&t->wallTotal[slot], loadTime(&t->wallStart[slot]), wallTimeNow());
}

float timerElapsedWall(QXL_timers* t, int slot) {
    return elapsedSeconds(loadTime(&t->wallStart[slot]), wallTimeNow());
}

}  // namespace quarix
