// Small helpers of the branch and bound.
#include "treesearch/ts_utils.h"

#include <cstdio>

#include "context/context.h"

namespace quarix {

// Formats numbers for error texts, reads tightened bounds only when both arrays exist, and decides
// which branching candidate wins.
std::string fixedText(double value) {
    // The largest double has 309 digits before the point; with sign, point, six decimals and
    // terminator that is 318 characters, so nothing is cut off.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
}

bool isIntegerType(int32_t type) { return type == QX_VARTYPE_INTEGER || type == QX_VARTYPE_BINARY; }

const double* tightLowerBounds(const QX_context* ctx) {
    return ctx->pre.tightXUpBnds != nullptr ? ctx->pre.tightXLoBnds : nullptr;
}

const double* tightUpperBounds(const QX_context* ctx) {
    return ctx->pre.tightXLoBnds != nullptr ? ctx->pre.tightXUpBnds : nullptr;
}

bool hasPriorities(const QX_context* ctx) { return ctx->api.numPriorities > 0 && ctx->api.xPriorities != nullptr; }

bool displacesBest(const QX_context* ctx, int64_t best, int64_t j, bool better) {
    if (best < 0) return true;
    const int32_t tb = ctx->prob.xTypes[best], t = ctx->prob.xTypes[j];
    const bool usePriorities = hasPriorities(ctx);
    const int32_t* prio = ctx->api.xPriorities;
    const bool priorityAllows = !usePriorities || prio[best] <= prio[j];
    const bool typeAllows = !(tb == QX_VARTYPE_BINARY && t == QX_VARTYPE_INTEGER);
    // Both vetoes apply even to a preferred candidate: a binary of priority 1 and an integer of
    // priority 5 never displace each other, so whichever came first stays.
    const bool preferred =
        (usePriorities && prio[best] < prio[j]) || (tb == QX_VARTYPE_INTEGER && t == QX_VARTYPE_BINARY) || better;
    return priorityAllows && typeAllows && preferred;
}

}  // namespace quarix
