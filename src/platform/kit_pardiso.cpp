// PARDISO facade (64-bit integer interface, real symmetric indefinite): the
// phases of analysis, factorisation, solve and release over the symmetric
// engine. The kit's perturbation, 10^-iparm[9] times the largest entry, is
// the engine's static pivoting: a pivot the engine would otherwise delay for
// want of a better one is replaced by that size, with its sign, and counted
// in iparm[13]; the solves solve the perturbed matrix and refine on the true
// one. Small pivots the engine accepts stay as they are. Only rows that
// vanish to the engine's own null-pivot floor are set aside: they count in
// iparm[29] and, perturbed to nothing, in iparm[13]. Setting every pivot
// below the perturbation aside, as an earlier version did, zeroed their
// solution components: with the barrier's large perturbations of the first
// iterations the boundary-control family of 10^3 variables took 5481
// iterations without converging; setting aside those below 10^-14 still cost
// CVXQP of 10^4 variables an iteration.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/sparse_kits.h"
#include "platform/sym_engine.h"

namespace quarix {

namespace {

constexpr uint64_t kPtGuard = 0x5041524449534F31ull;
constexpr int64_t kMtypeSymIndef = -2;
constexpr int64_t kDefaultPerturbExp = 8;  // the kit's default for symmetric indefinite matrices

SymEngine* engineOf(void* pt[]) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(pt[0]);
    if (p == 0 || (reinterpret_cast<uintptr_t>(pt[1]) ^ p) != kPtGuard) return nullptr;
    SymEngine* e = reinterpret_cast<SymEngine*>(p);
    return symEngineIsLive(e) ? e : nullptr;
}

void attachEngine(void* pt[], SymEngine* e) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(e);
    pt[0] = reinterpret_cast<void*>(p);
    pt[1] = reinterpret_cast<void*>(p ^ kPtGuard);
}

void detachEngine(void* pt[]) {
    pt[0] = nullptr;
    pt[1] = nullptr;
}

void fillDefaults(int64_t iparm[]) {
    std::memset(iparm, 0, sizeof(int64_t) * kPardisoIparmLen);
    iparm[0] = 1;
    iparm[1] = 2;
    iparm[9] = kDefaultPerturbExp;
    iparm[20] = 1;
}

SymEngineControls pardisoControls(const int64_t iparm[]) {
    SymEngineControls c;
    c.ordering = iparm[1] == 0 ? symOrderAmd : (iparm[1] == 2 || iparm[1] == 3) ? symOrderMetis
                                                                                  : symOrderAuto;
    const int64_t ex = (iparm[9] >= 1 && iparm[9] <= 30) ? iparm[9] : kDefaultPerturbExp;
    c.staticPivotRel = std::pow(10.0, -static_cast<double>(ex));
    c.scaling = iparm[10] == 1 ? 1 : 0;
    return c;
}

int64_t analysisError(SymStatus s) {
    switch (s) {
        case SymStatus::ok: return kPardisoOk;
        case SymStatus::outOfMemory: return kPardisoErrMemory;
        case SymStatus::orderingFailed: return kPardisoErrOrdering;
        case SymStatus::engineFailure: return kPardisoErrInternal;
        default: return kPardisoErrInput;
    }
}

int64_t factorError(SymStatus s) {
    switch (s) {
        case SymStatus::ok: return kPardisoOk;
        case SymStatus::outOfMemory: return kPardisoErrMemory;
        case SymStatus::zeroPivot:
        case SymStatus::engineFailure: return kPardisoErrZeroPivot;
        default: return kPardisoErrInput;
    }
}

int64_t analyse(void* pt[], int64_t n, const int64_t* ia, const int64_t* ja, int64_t iparm[]) {
    if (n > 0 && (ia == nullptr || ja == nullptr)) return kPardisoErrInput;
    SymEngine* e = engineOf(pt);
    if (e == nullptr) {
        e = symEngineCreate();
        if (e == nullptr) return kPardisoErrMemory;
        attachEngine(pt, e);
    }
    const int base = iparm[34] != 0 ? 0 : 1;
    const SymStatus s = symEngineAnalyseCompressed(e, n, ia, ja, base, pardisoControls(iparm), nullptr);
    if (s != SymStatus::ok) return analysisError(s);
    const SymEngineInfo& inf = symEngineInfo(e);
    if (inf.outOfRange > 0) return kPardisoErrInput;  // the kit takes no stray indices
    iparm[17] = inf.estRealFactor;
    iparm[14] = (inf.estRealFactor * 8 + inf.estIntFactor * 4) / 1024;
    iparm[15] = iparm[14];
    iparm[16] = 0;
    return kPardisoOk;
}

int64_t factor(SymEngine* e, int64_t n, const double* a, int64_t iparm[]) {
    if (e == nullptr || !symEngineAnalysed(e) || symEngineInfo(e).n != n) return kPardisoErrInput;
    const SymStatus s = symEngineFactor(e, a, pardisoControls(iparm), nullptr);
    if (s != SymStatus::ok) return factorError(s);
    const SymEngineInfo& inf = symEngineInfo(e);
    iparm[13] = inf.numPerturbed + inf.numNull;  // a null pivot is perturbed to nothing
    iparm[29] = inf.numNull;
    iparm[21] = n - inf.numNeg;
    iparm[22] = inf.numNeg;
    iparm[17] = inf.realFactor;
    return kPardisoOk;
}

int64_t solve(SymEngine* e, int64_t n, int64_t nrhs, const double* a, double* b, double* x,
              int64_t iparm[]) {
    if (e == nullptr || !symEngineFactored(e) || symEngineInfo(e).n != n) return kPardisoErrInput;
    if (nrhs < 1 || (n > 0 && b == nullptr)) return kPardisoErrInput;
    double* target = b;
    if (iparm[5] != 1) {
        if (n > 0 && x == nullptr) return kPardisoErrInput;
        if (n > 0) std::memcpy(x, b, sizeof(double) * n * nrhs);
        target = x;
    }
    const int32_t refine = iparm[7] > 0 ? static_cast<int32_t>(iparm[7]) : 0;
    const SymStatus s = symEngineSolve(e, target, nrhs, n, refine, a);
    iparm[6] = symEngineInfo(e).refineDone;
    iparm[19] = 0;
    if (s == SymStatus::ok) return kPardisoOk;
    return s == SymStatus::outOfMemory ? kPardisoErrMemory : kPardisoErrInternal;
}

}  // namespace

const SymEngine* pardisoEngine(void* pt[]) { return engineOf(pt); }

void PARDISO_64(void* pt[], const int64_t* maxfct, const int64_t* mnum, const int64_t* mtype,
                const int64_t* phase, const int64_t* n, const double* a, const int64_t* ia,
                const int64_t* ja, int64_t* perm, const int64_t* nrhs, int64_t iparm[],
                const int64_t* msglvl, double* b, double* x, int64_t* error) {
    if (error == nullptr) return;
    *error = kPardisoOk;
    if (pt == nullptr || phase == nullptr) { *error = kPardisoErrInput; return; }
    if (*phase == -1) {
        // Release of everything the handle holds; a zeroed handle holds nothing.
        if (SymEngine* e = engineOf(pt)) symEngineDestroy(e);
        detachEngine(pt);
        return;
    }
    if (*phase == 0) return;  // the factor stays with the analysis until phase -1
    if (maxfct == nullptr || mnum == nullptr || mtype == nullptr || n == nullptr || iparm == nullptr ||
        *maxfct < 1 || *mnum != 1 || *mtype != kMtypeSymIndef || *n < 0) {
        *error = kPardisoErrInput;
        return;
    }
    if (iparm[0] == 0) fillDefaults(iparm);
    const int64_t ph = *phase;
    const bool doAnalyse = ph == 11 || ph == 12 || ph == 13;
    const bool doFactor = ph == 12 || ph == 13 || ph == 22 || ph == 23;
    const bool doSolve = ph == 13 || ph == 23 || ph == 33;
    if (!doAnalyse && !doFactor && !doSolve) { *error = kPardisoErrInput; return; }
    if (doSolve && (nrhs == nullptr || *nrhs < 1)) { *error = kPardisoErrInput; return; }
    if (doAnalyse) {
        *error = analyse(pt, *n, ia, ja, iparm);
        if (*error != kPardisoOk) return;
    }
    SymEngine* e = engineOf(pt);
    if (doFactor) {
        if (*n > 0 && a == nullptr) { *error = kPardisoErrInput; return; }
        *error = factor(e, *n, a, iparm);
        if (*error != kPardisoOk) return;
    }
    if (doSolve) *error = solve(e, *n, *nrhs, a, b, x, iparm);
}

}  // namespace quarix
