// Within the evaluation layer: work arrays of the analyses that prepare a
// solve (convexity, start point, noise estimate). Each comes from the
// context's allocators and is released when it goes out of scope, so an
// early return or the out-of-memory exit never leaks it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "context/context.h"

namespace quarix {

template <class T>
void allocTyped(QX_context* ctx, T** slot, int64_t count);
template <>
inline void allocTyped<double>(QX_context* ctx, double** slot, int64_t count) { allocDoubleArray(ctx, slot, count); }
template <>
inline void allocTyped<int32_t>(QX_context* ctx, int32_t** slot, int64_t count) { allocIntArray(ctx, slot, count); }
template <>
inline void allocTyped<int64_t>(QX_context* ctx, int64_t** slot, int64_t count) { allocInt64Array(ctx, slot, count); }

inline void freeTyped(double** slot) { freeDoubleArray(slot); }
inline void freeTyped(int32_t** slot) { freeIntArray(slot); }
inline void freeTyped(int64_t** slot) { freeInt64Array(slot); }

// A zero-filled array of count entries (at least one is allocated, so that
// an empty array is still a valid pointer).
template <class T>
class WorkArray {
public:
    WorkArray(QX_context* ctx, int64_t count) : size_(count) {
        allocTyped<T>(ctx, &p_, std::max<int64_t>(count, 1));
        std::fill(p_, p_ + std::max<int64_t>(count, 1), T(0));
    }
    ~WorkArray() { freeTyped(&p_); }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    T* get() const { return p_; }
    T& operator[](int64_t i) const { return p_[i]; }
    int64_t size() const { return size_; }

private:
    T* p_ = nullptr;
    int64_t size_;
};

}  // namespace quarix
