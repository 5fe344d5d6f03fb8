// The continuous-solve cut store: dense rows over the user variables that
// grow with the context allocator and live until the next generator run of
// the same family or the release of the context.
#include <algorithm>

#include "context/context.h"
#include "minlp/cuts_continuous.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// Keeps one growable table of dense cuts per family in the context, each row read as coefs.x <=
// rhs. A generator run calls cutsStoreBegin, adds cuts through cutsStoreAddDense and records its
// outcome with cutsStoreSetResult; readers then walk the rows up to the count. The null that
// storeOf gives for other families is what turns their calls into no-ops.
QxContinuousCutStore* storeOf(QX_context* ctx, int32_t family) {
    if (family == kMinlpCutGomory) return &ctx->mip.gomoryStore;
    if (family == kMinlpCutLiftProject) return &ctx->mip.liftProjectStore;
    return nullptr;
}

const QxContinuousCutStore* storeOf(const QX_context* ctx, int32_t family) {
    return storeOf(const_cast<QX_context*>(ctx), family);
}

void reserve(QX_context* ctx, QxContinuousCutStore* s, int32_t rows) {
    if (rows <= s->room) return;
    const int64_t n = ctx->prob.numVars;
    allocDoubleArray(ctx, &s->rhs, rows);
    // Computed in 64 bits, since 50000 rows of 50000 columns already exceed int32_t; the minimum
    // of 1 covers a problem without variables.
    allocDoubleArray(ctx, &s->coefs, std::max<int64_t>(1, static_cast<int64_t>(rows) * n));
    s->room = rows;
}

void append(QX_context* ctx, QxContinuousCutStore* s, const double* coefs, double sign, double rhs) {
    // Room at least doubles, for example 1, 4, 8, 16, so repeated appends seldom reallocate.
    if (s->count == s->room) reserve(ctx, s, std::max(4, 2 * s->room));
    const int32_t n = ctx->prob.numVars;
    double* row = s->coefs + static_cast<int64_t>(s->count) * n;
    for (int32_t j = 0; j < n; ++j) row[j] = sign * coefs[j];
    // The sign must reach both sides: 3x >= 2 is stored as -3x <= -2.
    s->rhs[s->count] = sign * rhs;
    ++s->count;
}

}  // namespace

void cutsStoreBegin(QX_context* ctx, int32_t family, int32_t expected) {
    QxContinuousCutStore* s = storeOf(ctx, family);
    if (s == nullptr) return;
    // Only the count is reset; the room stays, so new cuts overwrite the old rows.
    s->count = 0;
    reserve(ctx, s, std::max(1, expected));
}

int32_t cutsStoreAddDense(QX_context* ctx, int32_t family, const double* coefs, double lower, double upper) {
    QxContinuousCutStore* s = storeOf(ctx, family);
    if (s == nullptr || coefs == nullptr) return 0;
    const double infinity = ctx->opt.bndrange;
    int32_t stored = 0;
    // A ranged cut 1 <= x <= 3 yields two rows, x <= 3 and -x <= -1, and returns 2.
    if (upper < infinity) {
        append(ctx, s, coefs, 1.0, upper);
        ++stored;
    }
    if (lower > -infinity) {
        append(ctx, s, coefs, -1.0, lower);
        ++stored;
    }
    return stored;
}

void cutsStoreSetResult(QX_context* ctx, int32_t family, int32_t result) {
    QxContinuousCutStore* s = storeOf(ctx, family);
    if (s != nullptr) s->handover = result;
}

int32_t cutsStoreResult(const QX_context* ctx, int32_t family) {
    const QxContinuousCutStore* s = storeOf(ctx, family);
    return s == nullptr ? 0 : s->handover;
}

int32_t cutsStoreCount(const QX_context* ctx, int32_t family) {
    const QxContinuousCutStore* s = storeOf(ctx, family);
    return s == nullptr ? 0 : s->count;
}

const double* cutsStoreRow(const QX_context* ctx, int32_t family, int32_t i, double* rhs) {
    const QxContinuousCutStore* s = storeOf(ctx, family);
    // An index out of range gives null and leaves *rhs untouched.
    if (s == nullptr || i < 0 || i >= s->count) return nullptr;
    if (rhs != nullptr) *rhs = s->rhs[i];
    // Points into the store itself, so a later append or run may invalidate or overwrite it.
    return s->coefs + static_cast<int64_t>(i) * ctx->prob.numVars;
}

}  // namespace quarix
