// The time limits of the tuner, the multistart and the multi-algorithm
// driver, polled by the evaluations of their sub-solves on the driver's own
// context. A limit is reached when the time spent is at least the limit; the
// stop flag then tells every other sub-solve to stop as well.
#include "context/context.h"
#include "driver/driver.h"

namespace quarix {

namespace {

int limitReached(QX_context* driver, int feasibleFlag) {
    __atomic_store_n(&driver->creatorStopFlag, 1, __ATOMIC_RELAXED);
    return feasibleFlag != 0 ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
}

int poll(QX_context* driver, int cpuSlot, double cpuLimit, int wallSlot, double wallLimit, int feasibleFlag) {
    QXL_timers* t = driver->timers;
    if (t == nullptr) return 0;
    if (timerElapsedCpu(t, cpuSlot) >= cpuLimit) return limitReached(driver, feasibleFlag);
    if (timerElapsedWall(t, wallSlot) >= wallLimit) return limitReached(driver, feasibleFlag);
    return 0;
}

}  // namespace

int tunerTimeExceeded(QX_context* tuner) {
    const QxOptions& o = tuner->opt;
    return poll(tuner, QX_CPU_TUNER, o.tuner_maxtime_cpu, QX_WALL_TUNER, o.tuner_maxtime_real,
                tuner->drv.tunerFeasible);
}

int msTimeExceeded(QX_context* multistart) {
    const QxOptions& o = multistart->opt;
    return poll(multistart, QX_CPU_MULTISTART, o.ms_maxtime_cpu, QX_WALL_MULTISTART, o.ms_maxtime_real,
                multistart->drv.multistartFeasible);
}

int maTimeExceeded(QX_context* multiAlg) {
    const QxOptions& o = multiAlg->opt;
    return poll(multiAlg, QX_CPU_MULTIALG, o.ma_maxtime_cpu, QX_WALL_MULTIALG, o.ma_maxtime_real,
                multiAlg->drv.multiAlgFeasible);
}

}  // namespace quarix
