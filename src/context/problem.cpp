// Release of the problem data that the legacy loads allocate.
#include "context/context.h"
#include "context/problem.h"

namespace quarix {

void freeProblemData(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    freeDoubleArray(&p.x);
    freeDoubleArray(&p.lambda);
    freeDoubleArray(&p.xLoBnds);
    freeDoubleArray(&p.xUpBnds);
    freeDoubleArray(&p.cLoBnds);
    freeDoubleArray(&p.cUpBnds);
    freeDoubleArray(&p.c);
    freeIntArray(&p.varTypes);
    freeIntArray(&p.conTypes);
    freeIntArray(&p.conFnTypes);
    freeIntArray(&p.varBndKinds);
    freeIntArray(&p.conBndKinds);
    freeIntArray(&p.varStatusFlags);
    freeIntArray(&p.conStatusFlags);
}

}  // namespace quarix
