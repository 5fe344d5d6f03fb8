// Within the linear-system seam: the pieces that several back ends share and
// those of single back ends that their tests reach directly.
#pragma once

#include <cstdint>

#include "platform/linsys_ops.h"

namespace quarix {

// The kits' convention: a factor is usable when the status is not negative.
bool linsysStatusUsable(const LinsysCall& c, int64_t status);
// The row of a kit back end before its own operations: index arrays by
// rows, the inertia counted, the kit's status codes tested and shown,
// refinement to linsolver_maxitref, every form served.
LinsysOps kitOps(int32_t code, const char* name, int32_t inertiaBackend);

// MA27 and MA57: the index pairs and the work arrays at their initial
// lengths (keep and iwork as the kit asks).
void allocIndexPairWork(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz, int64_t keepLen,
                        int64_t iworkLen);
// After a successful analysis: ifact and fact grown to the stated need
// plus a quarter.
void growToAnalysisNeed(QX_context* ctx, QxLinsysBackend* be, int64_t needReal, int64_t needInt);

// MA57 factorisation that grows fact/ifact while the kit reports a space
// shortage (-3, -4) or a pause (10, 11). The barrier's systems escalate the
// controls too and give up after kMa57MaxWorkspaceRounds factorisations,
// leaving the kit's last status in sh->info[0]; the inertia test grows the
// arrays only and ends through the out-of-memory exit after
// kMa57InertiaRounds growths.
constexpr int kMa57MaxWorkspaceRounds = 40;
constexpr int kMa57InertiaRounds = 60;
void ma57FactorWithGrowth(const LinsysCall& c, int64_t negPivotLimit, QxMa57FactorFn factor);

// MA97 -16 and MA86 -1 are the out-of-memory exit; other negative flags
// are logged.
void reportHslFactorFlag(QX_context* ctx, int32_t code, int32_t flag);
// MA97 and MA86: rank deficiency, or the pivot warnings (two flags) of a
// full-rank factor.
void hslSingularity(int32_t rank, int32_t dim, int64_t status, int64_t warnA, int64_t warnB, bool* rankDeficient,
                    bool* pivotTrouble);

// PARDISO's pivot perturbation exponent ceil(-log10(minDiag)); the default 8
// when minDiag is not a positive finite number.
constexpr int64_t kPardisoDefaultPerturbExp = 8;
int64_t pardisoPerturbExponent(double minDiag);
// iparm[3] of the inexact factor-and-solve for linsolver_inexacttol.
int64_t pardisoInexactIparm3(double tol);

}  // namespace quarix
