// Small helpers of the branch and bound.
#include "treesearch/ts_utils.h"

#include <cstdio>

#include "context/context.h"

namespace quarix {

std::string fixedText(double value) {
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

}  // namespace quarix
