// The multistart repository: at most `capacity` distinct feasible points,
// each with its objective, error measures, status and solve number. A point
// is stored unless it duplicates a stored one; a full repository gives the
// worst slot to a point that ranks at least as well. The multistart state
// that owns the repository is made and released here too.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "context/context.h"
#include "driver/ms_state.h"

namespace quarix {

namespace {

// Objective comparison of the ranking: -1 when a is better, 1 when worse, 0
// on a tie (always for a feasibility problem).
int compareObjective(int32_t goal, double a, double b) {
    if (goal == kMsMinimise) return a < b ? -1 : (a > b ? 1 : 0);
    if (goal == kMsMaximise) return a > b ? -1 : (a < b ? 1 : 0);
    return 0;
}

int compareSmaller(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// a and b agree: exactly at tolerance 0, else within
// max(t, 2^-52) * max(1, |a|, |b|).
bool agree(double a, double b, double t) {
    if (t <= 0.0) return a == b;
    const double scale = std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= std::max(t, 2.220446049250313e-16) * scale;
}

bool duplicates(const MultiStartRepository* rep, int slot, const double* x, const double* lambda, double obj) {
    const double t = std::max(0.0, rep->saveTol);
    if (!agree(obj, rep->objective[slot], t)) return false;
    for (int32_t j = 0; j < rep->numVars; ++j)
        if (!agree(x[j], rep->points[slot][j], t)) return false;
    for (int32_t j = 0; j < rep->numMultipliers; ++j)
        if (!agree(lambda[j], rep->multipliers[slot][j], t)) return false;
    return true;
}

// Slot i ranks below the worst so far, w.
bool worseThan(const MultiStartRepository* rep, int i, int w) {
    const int byObj = compareObjective(rep->objGoal, rep->objective[i], rep->objective[w]);
    if (byObj != 0) return byObj > 0;
    const int byFeasAbs = compareSmaller(rep->feasAbs[i], rep->feasAbs[w]);
    if (byFeasAbs != 0) return byFeasAbs > 0;
    const int byFeasRel = compareSmaller(rep->feasRel[i], rep->feasRel[w]);
    if (byFeasRel != 0) return byFeasRel > 0;
    return rep->optAbs[i] > rep->optAbs[w] || rep->optRel[i] > rep->optRel[w];
}

int worstSlot(const MultiStartRepository* rep) {
    int w = 0;
    for (int i = 1; i < rep->count; ++i)
        if (worseThan(rep, i, w)) w = i;
    return w;
}

struct Offer {
    double objective, feasAbs, feasRel, optAbs, optRel;
};

// The offered point takes the worst slot w of a full repository. A point
// that ties in every key replaces it.
bool replacesWorst(const MultiStartRepository* rep, const Offer& p, int w) {
    const int byObj = compareObjective(rep->objGoal, p.objective, rep->objective[w]);
    if (byObj != 0) return byObj < 0;
    const int byFeasAbs = compareSmaller(p.feasAbs, rep->feasAbs[w]);
    if (byFeasAbs != 0) return byFeasAbs < 0;
    const int byFeasRel = compareSmaller(p.feasRel, rep->feasRel[w]);
    if (byFeasRel != 0) return byFeasRel < 0;
    if (p.optAbs < rep->optAbs[w]) return true;
    return !(p.optRel > rep->optRel[w]);
}

// The vectors of a new slot, allocated softly: a failure releases what was
// allocated and returns false. Goes through the test hook of the allocators.
bool allocateSlot(MultiStartRepository* rep, int slot) {
    auto* x = allocFailureInjected() ? nullptr
                                     : static_cast<double*>(std::calloc(static_cast<size_t>(rep->numVars), sizeof(double)));
    auto* l = (x == nullptr || allocFailureInjected())
                  ? nullptr
                  : static_cast<double*>(std::calloc(std::max<size_t>(1, static_cast<size_t>(rep->numMultipliers)), sizeof(double)));
    if (l == nullptr) {
        std::free(x);
        return false;
    }
    rep->points[slot] = x;
    rep->multipliers[slot] = l;
    return true;
}

}  // namespace

MsSizes msSizes(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    MsSizes s{};
    s.leastSquares = ctx->leastSquares != 0 && p.numRsds > 0;
    s.numVars = p.numVars;
    s.numValues = s.leastSquares ? p.numRsds : p.numCons;
    s.numMultipliers = s.leastSquares ? p.numVars : p.numVars + p.numCons;
    return s;
}

int32_t msObjectiveGoal(const QX_context* ctx) { return ctx->prob.objGoal == 1 ? kMsMaximise : kMsMinimise; }

MultiStartRepository* repositoryCreate(QX_context* ctx, int32_t capacity, int32_t writeFile, int32_t objGoal,
                                       int32_t n, int32_t m, int32_t numMultipliers, double saveTol) {
    if (capacity < 0 || n < 1 || m < 0 || numMultipliers < 0) return nullptr;
    MultiStartRepository* rep = nullptr;
    allocBytes(ctx, reinterpret_cast<void**>(&rep), sizeof(MultiStartRepository));
    rep->capacity = capacity;
    rep->saveTol = saveTol;
    rep->writeFile = writeFile;
    rep->objGoal = objGoal;
    rep->numVars = n;
    rep->numCons = m;
    rep->numMultipliers = numMultipliers;
    if (capacity == 0) return rep;
    try {
        allocDoubleArray(ctx, &rep->objective, capacity);
        allocDoubleArray(ctx, &rep->feasAbs, capacity);
        allocDoubleArray(ctx, &rep->feasRel, capacity);
        allocDoubleArray(ctx, &rep->optAbs, capacity);
        allocDoubleArray(ctx, &rep->optRel, capacity);
        allocIntArray(ctx, &rep->status, capacity);
        allocIntArray(ctx, &rep->solveNumber, capacity);
        allocIntArray(ctx, &rep->written, capacity);
        allocPtrArray(ctx, reinterpret_cast<void***>(&rep->points), capacity);
        allocPtrArray(ctx, reinterpret_cast<void***>(&rep->multipliers), capacity);
        allocDoubleArray(ctx, &rep->points[0], n);
        allocDoubleArray(ctx, &rep->multipliers[0], std::max(1, numMultipliers));
    } catch (...) {
        // The fatal exit goes on to the solve entry; the half-made record
        // must not stay behind.
        repositoryFree(rep);
        throw;
    }
    rep->count = 0;
    if (writeFile == 1) repositoryWriteFile(rep, ctx);
    return rep;
}

void repositoryAddPoint(MultiStartRepository* rep, QX_context* ctx, const double* x, const double* lambda,
                        int32_t status, int32_t solveNumber, double objective, double feasAbs, double feasRel,
                        double optAbs, double optRel) {
    if (rep == nullptr || rep->capacity == 0) return;
    for (int i = 0; i < rep->count; ++i)
        if (duplicates(rep, i, x, lambda, objective)) return;

    int slot = rep->count;
    if (rep->count > 0 && rep->count < rep->capacity && !allocateSlot(rep, rep->count)) {
        rep->capacity = rep->count;
        logPrintf(ctx, "WARNING: cannot allocate more memory for multi-start repository\n");
    }
    if (rep->count == rep->capacity) {
        const Offer offer{objective, feasAbs, feasRel, optAbs, optRel};
        slot = worstSlot(rep);
        if (!replacesWorst(rep, offer, slot)) return;
    }
    rep->objective[slot] = objective;
    rep->feasAbs[slot] = feasAbs;
    rep->feasRel[slot] = feasRel;
    rep->optAbs[slot] = optAbs;
    rep->optRel[slot] = optRel;
    rep->status[slot] = status;
    rep->solveNumber[slot] = solveNumber;
    std::memcpy(rep->points[slot], x, sizeof(double) * static_cast<size_t>(rep->numVars));
    if (rep->numMultipliers > 0)
        std::memcpy(rep->multipliers[slot], lambda, sizeof(double) * static_cast<size_t>(rep->numMultipliers));
    if (rep->count < rep->capacity) ++rep->count;
    if (rep->writeFile == 1) repositoryWriteFile(rep, ctx);
}

void repositoryFree(MultiStartRepository* rep) {
    if (rep == nullptr) return;
    // Slot vectors exist for slot 0 and for every filled slot; a lowered
    // capacity never leaves one behind, since only filled slots have them.
    if (rep->points != nullptr)
        for (int32_t i = 0; i < std::max(1, rep->count); ++i) freeDoubleArray(&rep->points[i]);
    if (rep->multipliers != nullptr)
        for (int32_t i = 0; i < std::max(1, rep->count); ++i) freeDoubleArray(&rep->multipliers[i]);
    freePtrArray(reinterpret_cast<void***>(&rep->points));
    freePtrArray(reinterpret_cast<void***>(&rep->multipliers));
    freeDoubleArray(&rep->objective);
    freeDoubleArray(&rep->feasAbs);
    freeDoubleArray(&rep->feasRel);
    freeDoubleArray(&rep->optAbs);
    freeDoubleArray(&rep->optRel);
    freeIntArray(&rep->status);
    freeIntArray(&rep->solveNumber);
    freeIntArray(&rep->written);
    void* record = rep;
    freeBytes(&record);
}

void msRepositoryCreate(QX_context* ctx, MultiStartState** handle) {
    const MsSizes s = msSizes(ctx);
    const QxOptions& o = ctx->opt;
    MultiStartState* st = nullptr;
    allocBytes(ctx, reinterpret_cast<void**>(&st), sizeof(MultiStartState));
    *handle = st;
    st->numVars = s.numVars;
    st->numValues = s.numValues;
    st->numMultipliers = s.numMultipliers;
    const int32_t goal = msObjectiveGoal(ctx);
    st->bestObjective = goal == kMsMinimise ? o.objrange : -o.objrange;
    st->bestFeasError = DBL_MAX;
    st->bestFeasScale = 1.0;
    st->bestOptError = DBL_MAX;
    st->bestOptScale = 1.0;
    st->bestStatus = QX_RC_INFEAS_MULTISTART;
    // The automatic ms_maxsolves 0 gives 3.
    st->maxFailures = std::max(3, static_cast<int32_t>(0.2 * o.ms_maxsolves));
    allocDoubleArray(ctx, &st->startPoint, s.numVars);
    if (ctx->prob.x != nullptr) std::copy(ctx->prob.x, ctx->prob.x + s.numVars, st->startPoint);
    allocDoubleArray(ctx, &st->bestPoint, s.numVars);
    allocDoubleArray(ctx, &st->bestMultipliers, std::max(1, s.numMultipliers));
    allocDoubleArray(ctx, &st->bestValues, std::max(1, s.numValues));
    allocDoubleArray(ctx, &st->bestObjGrad, s.numVars);
    st->repository = repositoryCreate(ctx, o.ms_num_to_save, 1, goal, s.numVars, s.numValues, s.numMultipliers,
                                      o.ms_savetol);
}

void msRepositoryFree(QX_context* /*ctx*/, MultiStartState** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    MultiStartState* st = *handle;
    freeDoubleArray(&st->startPoint);
    freeDoubleArray(&st->bestPoint);
    freeDoubleArray(&st->bestMultipliers);
    freeDoubleArray(&st->bestValues);
    freeDoubleArray(&st->bestObjGrad);
    repositoryFree(st->repository);
    void* record = st;
    freeBytes(&record);
    *handle = nullptr;
}

}  // namespace quarix
