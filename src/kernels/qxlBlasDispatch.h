// Shared machinery of the BLAS wrappers: back-end choice, translation of the
// wrappers' codes to CBLAS values, the routine types of a user library, and
// the debug-1 call statistics.
#pragma once

#include <chrono>
#include <cstdint>

#include "context/context.h"
#include "kernels/kernels_internal.h"
#include "params/option_values.h"

namespace quarix {
namespace blasdispatch {

enum class Backend { Own, MathKit, Library };

// Where one call goes: the library's own routine until the loader has run
// for the context and for blasoption 0 (and 3, which never gets a table);
// the math kit for 1 and 4; otherwise the table's routine when it has one.
inline Backend pick(const QX_context* ctx, BlasRoutineSlot slot) {
    const int option = ctx->opt.blasoption;
    if (option == kBlasQuarix || !ctx->blasLoaded) return Backend::Own;
    if (option == kBlasIntel || option == kBlasApple) return Backend::MathKit;
    if (ctx->blasTable != nullptr && ctx->blasTable->routine[slot] != nullptr) return Backend::Library;
    return Backend::Own;
}

template <class Fn>
inline Fn routine(const QX_context* ctx, BlasRoutineSlot slot) {
    return reinterpret_cast<Fn>(ctx->blasTable->routine[slot]);
}

// CBLAS values. Codes outside the wrappers' range become values that no
// CBLAS routine accepts, so the back end reports them itself.
constexpr int kColMajor = 102;
constexpr int kRowMajor = 101;
inline int cblasTrans(int code) { return code == 1 ? 111 : (code == 2 || code == 3) ? 112 : 0; }
inline int cblasUplo(int code) { return code == 1 ? 121 : code == 2 ? 122 : 0; }
inline int cblasDiag(int code) { return code == 1 ? 132 : code == 2 ? 131 : 0; }
inline int cblasSide(int code) { return code == 1 ? 141 : code == 2 ? 142 : 0; }

// Argument lists of the QX_d* routines of a user library: the CBLAS lists
// with 32-bit integers and the enumerations as ints.
using DasumFn = double (*)(int, const double*, int);
using DaxpyFn = void (*)(int, double, const double*, int, double*, int);
using DcopyFn = void (*)(int, const double*, int, double*, int);
using DdotFn = double (*)(int, const double*, int, const double*, int);
using Dnrm2Fn = double (*)(int, const double*, int);
using DscalFn = void (*)(int, double, double*, int);
using DswapFn = void (*)(int, double*, int, double*, int);
using DgemvFn = void (*)(int, int, int, int, double, const double*, int, const double*, int, double,
                         double*, int);
using DtpsvFn = void (*)(int, int, int, int, int, const double*, double*, int);
using DtrmvFn = void (*)(int, int, int, int, int, const double*, int, double*, int);
using DgerFn = void (*)(int, int, int, double, const double*, int, const double*, int, double*, int);
using DspmvFn = void (*)(int, int, int, double, const double*, const double*, int, double, double*, int);
using DsbmvFn = void (*)(int, int, int, int, double, const double*, int, const double*, int, double,
                         double*, int);
using DgemmFn = void (*)(int, int, int, int, int, int, double, const double*, int, const double*, int,
                         double, double*, int);
using DtrxmFn = void (*)(int, int, int, int, int, int, int, double, const double*, int, double*, int);
using DsyrkFn = void (*)(int, int, int, int, int, double, const double*, int, double, double*, int);

// Counts one wrapper call and times it into the BLAS slot, at debug 1 only.
// Constructed after the quick return; the destructor stops the clock on every
// exit, including a bad-parameter return.
class CallStats {
public:
    explicit CallStats(QX_context* ctx) : ctx_(ctx->opt.debug == kDebugProblem ? ctx : nullptr) {
        if (ctx_ == nullptr) return;
        __atomic_fetch_add(&ctx_->blasCallCount, 1, __ATOMIC_RELAXED);
        start_ = std::chrono::steady_clock::now();
    }
    ~CallStats() {
        if (ctx_ == nullptr) return;
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
        kernelTimerAdd(ctx_, kTimerSlotBlas, d.count());
    }
    CallStats(const CallStats&) = delete;
    CallStats& operator=(const CallStats&) = delete;

private:
    QX_context* ctx_;
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace blasdispatch
}  // namespace quarix
