// What a node keeps of its solves: the stored relaxation solution with the
// basis statuses of its sub-solve (the warm start of a reused context), a
// saved point and the comparison of integer values with it, and the guide
// value of node selection.
#include <cmath>

#include "context/context.h"
#include "context/problem.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// The types as the mixed-integer code sees them: a relaxation may have set
// the model's own to continuous.
const int32_t* integerTypes(const QX_context* ctx) {
    return ctx->mip.mipVarTypes != nullptr ? ctx->mip.mipVarTypes : ctx->prob.xTypes;
}

}  // namespace

void NODEstoreSolution(const double* point, MINLPnode* node, double obj) {
    node->storedObj = obj;
    node->hasStoredSolution = 1;
    // The parent model's dimensions, recorded at set-up.
    node->storedN = node->nVars;
    node->storedM = node->nCons;
    QX_context* owner = node->subContext != nullptr ? node->subContext : node->context;
    if (node->storedPoint == nullptr) allocDoubleArray(owner, &node->storedPoint, node->storedN);
    if (node->varStatus == nullptr) allocIntArray(owner, &node->varStatus, node->storedN);
    if (node->conStatus == nullptr) allocIntArray(owner, &node->conStatus, node->storedM);
    for (int32_t k = 0; k < node->storedN; ++k) node->storedPoint[k] = point[k];
    // Without a sub-context there is no basis to keep.
    QX_context* sub = node->subContext;
    for (int32_t k = 0; k < node->storedN; ++k) node->varStatus[k] = sub != nullptr ? QXL_getVarStatus(sub, k) : 0;
    for (int32_t k = 0; k < node->storedM; ++k) node->conStatus[k] = sub != nullptr ? QXL_getConStatus(sub, k) : 0;
}

int32_t NODEgetStoredPoint(const MINLPnode* node, double* target) {
    if (!node->hasStoredSolution) return 0;
    for (int32_t k = 0; k < node->storedN; ++k) target[k] = node->storedPoint[k];
    return 1;
}

double NODEgetStoredObj(const MINLPnode* node) { return node->storedObj; }

void NODEsavePoint(const double* point, QX_context* ctx, MINLPnode* node) {
    const int32_t n = ctx->prob.numVars;
    if (node->savedPoint == nullptr) allocDoubleArray(ctx, &node->savedPoint, n);
    for (int32_t k = 0; k < n; ++k) node->savedPoint[k] = point[k];
    node->hasSavedPoint = 1;
}

int32_t NODEsameIntegerPoint(const double* point, const QX_context* ctx, const MINLPnode* node) {
    if (!node->hasSavedPoint) return 0;
    const int32_t* types = integerTypes(ctx);
    if (types == nullptr) return 1;
    for (int32_t k = 0; k < ctx->prob.numVars; ++k) {
        if (types[k] != QXL_VARTYPE_INTEGER && types[k] != QXL_VARTYPE_BINARY) continue;
        // A NaN compares unequal to everything, itself too.
        if (!(point[k] == node->savedPoint[k])) return 0;
    }
    return 1;
}

void NODEsetGuide(MINLPnode* node, double value) { node->guide = value; }
double NODEgetGuide(const MINLPnode* node) { return node->guide; }

}  // namespace quarix
