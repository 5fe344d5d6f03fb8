// The loop over the cone blocks shared by the cone routines. It runs in the
// calling thread, or as an OpenMP team of coneThreads with static
// scheduling when the set-up chose parallel cone loops. The process-wide
// BLAS thread setting is never touched here (other contexts may be running
// on other threads): block work uses the library's own level-1 routines,
// which are reentrant and single-threaded, so a parallel run gives the same
// bits as a serial one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "barrier/barrier_fields.h"
#include "context/context.h"
#include "kernels/qxlBlasOwn.h"

namespace quarix {

template <class Body>
void forEachCone(const QxBarrierFields& b, Body body) {
    const int32_t count = b.cone.coneCount;
    if (b.cone.coneParallel == 1 && count > 1) {
        const int threads = std::max(1, static_cast<int>(b.cone.coneThreads));
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int32_t i = 0; i < count; ++i) body(i, b.cone.coneStart[i], b.cone.coneStart[i + 1] - b.cone.coneStart[i]);
    } else {
        for (int32_t i = 0; i < count; ++i) body(i, b.cone.coneStart[i], b.cone.coneStart[i + 1] - b.cone.coneStart[i]);
    }
}

// Scratch array freed on every exit (a fatal exit unwinds through here).
class ConeScratch {
public:
    ConeScratch(QX_context* ctx, int64_t count) { allocDoubleArray(ctx, &p_, std::max<int64_t>(count, 1)); }
    ~ConeScratch() { freeDoubleArray(&p_); }
    ConeScratch(const ConeScratch&) = delete;
    ConeScratch& operator=(const ConeScratch&) = delete;
    double* get() const { return p_; }

private:
    double* p_ = nullptr;
};

// out = P(a) v for one block: 2(a.v) a - c R v, with c = det(a) given.
inline void coneQuadRep(int32_t n, const double* a, double c, const double* v, double* out) {
    const double av = ownblas::ddot(n, a, 1, v, 1);
    for (int32_t j = 0; j < n; ++j) out[j] = c * v[j] + 2.0 * av * a[j];
    out[0] -= 2.0 * c * v[0];
}

inline double coneBlockDet(int32_t n, const double* x) {
    return x[0] * x[0] - ownblas::ddot(n - 1, x + 1, 1, x + 1, 1);
}

// ||x0 z_tail + z0 x_tail||, the tail of the Jordan product x o z of one
// block pair. It vanishes when the pair is complementary and, for mu > 0,
// on the central path (x o z = mu e).
inline double coneJordanTail(int32_t n, const double* x, const double* z) {
    double tail = 0.0;
    for (int32_t j = 1; j < n; ++j) {
        const double t = x[0] * z[j] + z[0] * x[j];
        tail += t * t;
    }
    return std::sqrt(tail);
}

// Distance of x o z from mu e for one block pair: the larger of |x.z - mu|
// (the head) and the tail. The head alone is the pair's duality gap, which
// falls with the square of the angle between the tails: a pair with a gap
// of 1e-7 can leave the point 1e-4 away along the cone's boundary. The
// tail is linear in that angle.
inline double coneJordanDeviation(int32_t n, const double* x, const double* z, double mu) {
    return std::max(std::fabs(ownblas::ddot(n, x, 1, z, 1) - mu), coneJordanTail(n, x, z));
}

}  // namespace quarix
