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
    return b.watchdogPrimal[0] != nullptr && b.watchdogPrimal[1] != nullptr && b.watchdogPrimal[2] != nullptr &&
           b.watchdogRows[0] != nullptr && b.watchdogRows[1] != nullptr && b.dSaved != nullptr &&
           b.dLambdaSaved != nullptr;
}

void copyIfBoth(const double* from, double* to, int32_t len) {
    if (from != nullptr && to != nullptr) std::copy(from, from + len, to);
}

}  // namespace

int32_t watchdogSave(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.allConsLinear || !b.stepAccepted || b.sinceWatchdog < kWatchdogGap || b.watchdogCount >= kWatchdogLimit ||
        ctx->numIters < 1 || !saveAreaPresent(b))
        return 0;
    ++b.watchdogCount;
    b.sinceWatchdog = 0;
    const int32_t np = b.nPrimal, nr = b.nRows;
    copyIfBoth(b.x, b.watchdogPrimal[0], np);
    copyIfBoth(b.gradPhi, b.watchdogPrimal[1], np);
    if (b.hessD != nullptr) std::copy(b.hessD, b.hessD + np, b.watchdogPrimal[2]);
    else std::fill(b.watchdogPrimal[2], b.watchdogPrimal[2] + np, 0.0);
    copyIfBoth(b.lambda, b.watchdogRows[0], nr);
    copyIfBoth(b.c, b.watchdogRows[1], nr);
    copyIfBoth(b.d, b.dSaved, np);
    copyIfBoth(b.dLambda, b.dLambdaSaved, nr);
    b.watchdogPhi = b.phi;
    b.watchdogNormC = b.normC;
    b.watchdogDirDeriv = b.meritSlope0;
    b.watchdogMerit = b.meritCur;
    b.watchdogTrustRadius = b.trustRadius;
    b.watchdogNormD = b.normD;
    b.watchdogPertH = b.kkt.pertH;
    b.watchdogStepType = b.stepType;
    return 1;
}

void watchdogRestore(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // Nothing was saved without the save area; the point stays as it is.
    if (!saveAreaPresent(b)) return;
    const int32_t np = b.nPrimal, nr = b.nRows;
    copyIfBoth(b.watchdogPrimal[0], b.x, np);
    copyIfBoth(b.watchdogPrimal[1], b.gradPhi, np);
    copyIfBoth(b.watchdogPrimal[2], b.hessD, np);
    copyIfBoth(b.watchdogRows[0], b.lambda, nr);
    copyIfBoth(b.watchdogRows[1], b.c, nr);
    copyIfBoth(b.dSaved, b.d, np);
    copyIfBoth(b.dLambdaSaved, b.dLambda, nr);
    b.phi = b.watchdogPhi;
    b.normC = b.watchdogNormC;
    b.meritSlope0 = b.watchdogDirDeriv;
    b.meritCur = b.watchdogMerit;
    b.trustRadius = b.watchdogTrustRadius;
    b.normD = b.watchdogNormD;
    b.kkt.pertH = b.watchdogPertH;
    b.stepType = b.watchdogStepType;
    b.stepAccepted = 1;
    b.alpha = 1.0;
}

}  // namespace quarix
