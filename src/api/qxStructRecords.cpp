// The linear and quadratic structure records of the model: creation,
// release and growth for new constraints.
#include <cstdlib>

#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"

namespace quarix {

// Returns null on either failed allocation, but a record whose flag could not be allocated stays
// attached to the model. The caller must therefore not treat null as proof that model->linStruct
// is null. Arrays not allocated here start as null pointers through calloc.
QX_linStruct* newLinStruct(QX_context* ctx, QX_model* model) {
    QX_linStruct* rec = static_cast<QX_linStruct*>(std::calloc(1, sizeof(QX_linStruct)));
    model->linStruct = rec;
    if (rec == nullptr) return nullptr;
    rec->context = ctx;
    rec->model = model;
    rec->objLinearFlag = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
    if (rec->objLinearFlag == nullptr) return nullptr;
    return rec;
}

void freeLinStruct(QX_linStruct* rec) {
    if (rec == nullptr) return;
    // conCoefs, conIndexCons, ... and the rsd* arrays are views into the
    // model's entry lists, released with the model.
    freeDoubleArray(&rec->objCoefs);
    freeIntArray(&rec->objIndexVars);
    freeIntArray(&rec->objLinearFlag);
    freeIntArray(&rec->objDelIndexVars);
    freeIntArray(&rec->conHasLinear);
    freeIntArray(&rec->conDelIndexCons);
    freeIntArray(&rec->conDelIndexVars);
    std::free(rec);
}

// Must run before prob.numCons is raised, because that count is read as the old length. With 3
// constraints and numNew 2, entries 3 and 4 are added as 0.
void growLinStructCons(QX_linStruct* rec, int32_t numNew) {
    const int64_t oldN = rec->context->prob.numCons;
    growArray(rec->context, &rec->conHasLinear, oldN, oldN + numNew, int32_t{0});
}

QX_quadStruct* newQuadStruct(QX_context* ctx, QX_model* model) {
    QX_quadStruct* rec = static_cast<QX_quadStruct*>(std::calloc(1, sizeof(QX_quadStruct)));
    model->quadStruct = rec;
    if (rec == nullptr) return nullptr;
    rec->context = ctx;
    rec->model = model;
    rec->objRange = static_cast<int64_t*>(std::calloc(2, sizeof(int64_t)));
    rec->objQuadFlag = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
    // One entry is the right length for zero constraints: conStarts holds one more entry than
    // there are constraints, and growQuadStructCons reads the entry at the old count.
    rec->conStarts = static_cast<int64_t*>(std::calloc(1, sizeof(int64_t)));
    if (rec->objRange == nullptr || rec->objQuadFlag == nullptr || rec->conStarts == nullptr) return nullptr;
    return rec;
}

// The pointer is passed by value, so model->quadStruct still holds the old address afterwards and
// must not be followed.
void freeQuadStruct(QX_quadStruct* rec) {
    if (rec == nullptr) return;
    freeInt64Array(&rec->objRange);
    freeInt64Array(&rec->conStarts);
    freeInt64Array(&rec->quadJacStarts);
    freeIntArray(&rec->quadJacCounts);
    freeIntArray(&rec->objQuadFlag);
    freeIntArray(&rec->conHasQuad);
    freeDoubleArray(&rec->termWeights);
    std::free(rec);
}

// Like the linear form, this needs prob.numCons to be still the old count. With conStarts {0, 3,
// 5} and numNew 2, the result is {0, 3, 5, 5, 5} and conCount 4.
void growQuadStructCons(QX_quadStruct* rec, int32_t numNew) {
    if (numNew <= 0) return;
    QX_context* ctx = rec->context;
    const int64_t oldN = ctx->prob.numCons;
    growArray(ctx, &rec->conHasQuad, oldN, oldN + numNew, int32_t{0});
    if (oldN == 0 && rec->conStarts != nullptr) rec->conStarts[0] = 0;
    // The new constraints have no terms: each starts where the last one ends.
    const int64_t end = (rec->conStarts != nullptr) ? rec->conStarts[oldN] : 0;
    growArray(ctx, &rec->conStarts, oldN + 1, oldN + numNew + 1, end);
    rec->conCount = static_cast<int32_t>(oldN + numNew);
}

}  // namespace quarix
