// The watchdog: the line search may accept a step that does not reduce the
// merit function; the point before it is saved here, and the main loop
// returns to it when the following iteration does not make up for it.
#include <algorithm>

#include "barrier/bar_linesearch.h"
#include "barrier/bar_loop_calls.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr int32_t kWatchdogGap = 5;     // iterations between two saves
constexpr int32_t kWatchdogLimit = 10;  // saves per run

bool saveAreaPresent(const QxBarrierFields& b) {
    return b.wd.watchdogPrimal[0] != nullptr && b.wd.watchdogPrimal[1] != nullptr && b.wd.watchdogPrimal[2] != nullptr &&
           b.wd.watchdogRows[0] != nullptr && b.wd.watchdogRows[1] != nullptr && b.it.dSaved != nullptr &&
           b.it.dLambdaSaved != nullptr;
}

void copyIfBoth(const double* from, double* to, int32_t len) {
    if (from != nullptr && to != nullptr) std::copy(from, from + len, to);
}

}  // namespace

int32_t watchdogSave(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.form.allConsLinear || !b.loop.stepAccepted || b.wd.sinceWatchdog < kWatchdogGap || b.wd.watchdogCount >= kWatchdogLimit ||
        ctx->numIters < 1 || !saveAreaPresent(b))
        return 0;
    ++b.wd.watchdogCount;
    b.wd.sinceWatchdog = 0;
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    copyIfBoth(b.it.x, b.wd.watchdogPrimal[0], np);
    copyIfBoth(b.it.gradPhi, b.wd.watchdogPrimal[1], np);
    if (b.hess.hessD != nullptr) std::copy(b.hess.hessD, b.hess.hessD + np, b.wd.watchdogPrimal[2]);
    else std::fill(b.wd.watchdogPrimal[2], b.wd.watchdogPrimal[2] + np, 0.0);
    copyIfBoth(b.it.lambda, b.wd.watchdogRows[0], nr);
    copyIfBoth(b.it.c, b.wd.watchdogRows[1], nr);
    copyIfBoth(b.it.d, b.it.dSaved, np);
    copyIfBoth(b.it.dLambda, b.it.dLambdaSaved, nr);
    b.wd.watchdogPhi = b.it.phi;
    b.wd.watchdogNormC = b.it.normC;
    b.wd.watchdogDirDeriv = b.ls.meritSlope0;
    b.wd.watchdogMerit = b.ls.meritCur;
    b.wd.watchdogTrustRadius = b.tr.trustRadius;
    b.wd.watchdogNormD = b.it.normD;
    b.wd.watchdogPertH = b.lsys.kkt.pertH;
    b.wd.watchdogComplRaw = b.comp.complRaw;
    b.wd.watchdogStepType = b.loop.stepType;
    return 1;
}

void watchdogRestore(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // Nothing was saved without the save area; the point stays as it is.
    if (!saveAreaPresent(b)) return;
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    copyIfBoth(b.wd.watchdogPrimal[0], b.it.x, np);
    copyIfBoth(b.wd.watchdogPrimal[1], b.it.gradPhi, np);
    copyIfBoth(b.wd.watchdogPrimal[2], b.hess.hessD, np);
    copyIfBoth(b.wd.watchdogRows[0], b.it.lambda, nr);
    copyIfBoth(b.wd.watchdogRows[1], b.it.c, nr);
    copyIfBoth(b.it.dSaved, b.it.d, np);
    copyIfBoth(b.it.dLambdaSaved, b.it.dLambda, nr);
    b.it.phi = b.wd.watchdogPhi;
    b.it.normC = b.wd.watchdogNormC;
    b.ls.meritSlope0 = b.wd.watchdogDirDeriv;
    b.ls.meritCur = b.wd.watchdogMerit;
    b.tr.trustRadius = b.wd.watchdogTrustRadius;
    b.it.normD = b.wd.watchdogNormD;
    b.lsys.kkt.pertH = b.wd.watchdogPertH;
    b.comp.complRaw = b.wd.watchdogComplRaw;
    b.loop.stepType = b.wd.watchdogStepType;
    b.loop.stepAccepted = 1;
    b.it.alpha = 1.0;
}

}  // namespace quarix
