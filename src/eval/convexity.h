// Within the evaluation layer: the pieces of the convexity test that its
// tests reach directly.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// The arrays of one MA57 factorisation. They come from the context's
// allocators and are released, with the kit's engine, when the record goes
// out of scope, so every exit (the fatal one too) frees them.
struct Ma57Space {
    explicit Ma57Space(QX_context* c) : ctx(c) {}
    ~Ma57Space();
    Ma57Space(const Ma57Space&) = delete;
    Ma57Space& operator=(const Ma57Space&) = delete;

    QX_context* ctx;
    int64_t n = 0;
    int64_t nnz = 0;
    int64_t lkeep = 0;
    int64_t lfact = 0;
    int64_t lifact = 0;
    int64_t* keep = nullptr;
    int64_t* iwork = nullptr;
    double* fact = nullptr;
    int64_t* ifact = nullptr;
    double* values = nullptr;
    int64_t* rows = nullptr;   // 1-based
    int64_t* cols = nullptr;
    int64_t icntl[30] = {};
    double cntl[5] = {};
    int64_t info[40] = {};
    double rinfo[20] = {};
};

// One factorisation attempt on the space: writes info (the tests replace the
// kit's routine by one that never fits).
using Ma57FactorStep = void (*)(Ma57Space& s, int64_t negPivotLimit);

// The kit's factorisation with the context's negative-pivot limit.
void ma57FactorStep(Ma57Space& s, int64_t negPivotLimit);

// Factorises, growing fact or ifact by a quarter whenever the kit asks for
// more space, at most kMa57GrowthRounds times; a factor that still does not
// fit ends through the out-of-memory exit (-503). Returns info(1).
constexpr int kMa57GrowthRounds = 60;
int64_t ma57FactorWithGrowth(Ma57Space& s, Ma57FactorStep step);

}  // namespace quarix
