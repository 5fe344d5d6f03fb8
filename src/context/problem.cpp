// Release of the problem data that the legacy loads and setters allocate.
#include <initializer_list>

#include "context/context.h"
#include "context/problem.h"

namespace quarix {

// Does nothing on a null table, so a second call is harmless. Otherwise count must not exceed the
// number of slots, since each one is read; with count 0 only the slot array is released.
void freeNameTable(char*** table, int32_t count) {
    if (*table == nullptr) return;
    // The texts go first, because their addresses are stored in the slot array released below.
    for (int32_t i = 0; i < count; ++i) freeCharArray(&(*table)[i]);
    // slots is a local copy of the pointer, so whatever freePtrArray does to it cannot reach the
    // caller's *table, which is therefore cleared separately.
    void** slots = reinterpret_cast<void**>(*table);
    freePtrArray(&slots);
    *table = nullptr;
}

void freeOptionalProblemData(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    freeDoubleArray(&p.cFeasTols);
    freeDoubleArray(&p.xFeasTols);
    freeDoubleArray(&p.xScaleFactors);
    freeDoubleArray(&p.xScaleCenters);
    freeDoubleArray(&p.cScaleFactors);
    freeCharArray(&p.objName);
    // The name tables carry no length of their own: numVars and numCons must still be the counts
    // they were built with when this runs, so set new dimensions only afterwards.
    freeNameTable(&p.xNames, p.numVars);
    freeNameTable(&p.cNames, p.numCons);
    freeIntArray(&p.varProperties);
    freeIntArray(&p.honorBnds);
    p.xFeasTolsGiven = 0;
    p.xScalingsGiven = 0;
    p.cScalingsGiven = 0;
    p.objScalingGiven = 0;
    p.namesGiven = 0;
    p.varPropertiesGiven = 0;
    p.honorBndsGiven = 0;
}

// The counts in p, such as numVars, keep their old values here.
void freeProblemData(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    freeOptionalProblemData(ctx);

    freeDoubleArray(&p.x);
    freeIntArray(&p.xInitGiven);
    freeIntArray(&p.xUnitFlags);
    freeIntArray(&p.xTypes);
    freeDoubleArray(&p.xLoBnds);
    freeDoubleArray(&p.xUpBnds);
    freeDoubleArray(&p.origXLoBnds);
    freeDoubleArray(&p.origXUpBnds);
    freeDoubleArray(&p.objGradValues);
    freeDoubleArray(&p.xWork);
    freeIntArray(&p.varBndType);
    freeIntArray(&p.varStatusFlags);
    freeIntArray(&p.linearVars);

    freeDoubleArray(&p.lambda);

    freeDoubleArray(&p.c);
    freeDoubleArray(&p.cWork);
    freeIntArray(&p.cTypes);
    freeIntArray(&p.cFnTypes);
    freeDoubleArray(&p.cLoBnds);
    freeDoubleArray(&p.cUpBnds);
    freeIntArray(&p.conBndType);
    freeIntArray(&p.conStatusFlags);

    freeIntArray(&p.jacIndexVars);
    freeIntArray(&p.jacIndexCons);
    freeDoubleArray(&p.jacValues);

    freeIntArray(&p.hessIndex1);
    freeIntArray(&p.hessIndex2);
    freeDoubleArray(&p.hessValues);

    freeDoubleArray(&p.fdConValues);
    freeIntArray(&p.fdConMarks);
    freeDoubleArray(&p.fdRsdValues);
    freeIntArray(&p.fdRsdMarks);

    freeDoubleArray(&p.r);
    freeDoubleArray(&p.rsdJacValues);
    freeInt64Array(&p.rsdJacRsds);
    freeInt64Array(&p.rsdJacVars);


    freeDoubleArray(&ctx->mip.mipIncumbentX);
    freeIntArray(&ctx->mip.branchPriorities);
    freeIntArray(&ctx->mip.intvarStrategy);
    freeIntArray(&ctx->mip.mipVarTypes);
    // The list holds addresses so that the reset reaches the stores in ctx; it must follow the
    // frees, as it overwrites the array pointers along with the other fields.
    for (QxContinuousCutStore* s : {&ctx->mip.gomoryStore, &ctx->mip.liftProjectStore}) {
        freeDoubleArray(&s->rhs);
        freeDoubleArray(&s->coefs);
        *s = QxContinuousCutStore{};
    }
}

}  // namespace quarix
