// Reference points of a context: full points in the variable space that a
// nested tree search steers its branching by (the diving searches store the
// point they dive from). The context owns every point; each has one value
// per variable and grows with the variables.
#include <algorithm>

#include "api/api.h"
#include "api/api_internal.h"
#include "api/qxGrow.h"

namespace quarix {

namespace {

// A fresh list of count slots holding the first `kept` points of the old one;
// built beside the old list so that running out of memory loses no point.
void growPointList(QX_context* ctx, QxApiFields& a, int64_t kept, int64_t count) {
    double** fresh = nullptr;
    allocPtrArray(ctx, reinterpret_cast<void***>(&fresh), count);
    std::fill(fresh, fresh + count, nullptr);
    if (kept > 0) std::copy(a.refPoints, a.refPoints + kept, fresh);
    freePtrArray(reinterpret_cast<void***>(&a.refPoints));
    a.refPoints = fresh;
}

}  // namespace

void addReferencePoint(QX_context* ctx, const double* x) {
    QxApiFields& a = ctx->api;
    const int64_t n = ctx->prob.numVars;
    double* point = nullptr;
    growArray(ctx, &point, 0, std::max<int64_t>(n, 1), 0.0);
    if (x != nullptr && n > 0) std::copy(x, x + n, point);
    try {
        growPointList(ctx, a, a.numRefPoints, int64_t{a.numRefPoints} + 1);
    } catch (...) {
        freeDoubleArray(&point);
        throw;
    }
    a.refPoints[a.numRefPoints++] = point;
}

void growReferencePoints(QX_context* ctx, int64_t oldN, int64_t newN) {
    QxApiFields& a = ctx->api;
    for (int32_t k = 0; k < a.numRefPoints; ++k) growArray(ctx, &a.refPoints[k], oldN, newN, 0.0);
}

void freeReferencePoints(QX_context* ctx) {
    QxApiFields& a = ctx->api;
    for (int32_t k = 0; k < a.numRefPoints; ++k) freeDoubleArray(&a.refPoints[k]);
    freePtrArray(reinterpret_cast<void***>(&a.refPoints));
    a.numRefPoints = 0;
}

void copyReferencePoints(QX_context* parent, QX_context* child) {
    const QxApiFields& s = parent->api;
    QxApiFields& d = child->api;
    freeReferencePoints(child);  // a child copied into again keeps no old point
    if (s.numRefPoints <= 0 || s.refPoints == nullptr) return;
    const int64_t n = parent->prob.numVars;
    // Allocated through the parent, as every array of the child's copy.
    growPointList(parent, d, 0, s.numRefPoints);
    for (int32_t k = 0; k < s.numRefPoints; ++k) {
        double* point = nullptr;
        growArray(parent, &point, 0, std::max<int64_t>(n, 1), 0.0);
        if (n > 0) std::copy(s.refPoints[k], s.refPoints[k] + n, point);
        d.refPoints[k] = point;
        d.numRefPoints = k + 1;
    }
}

}  // namespace quarix
