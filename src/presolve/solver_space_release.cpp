// Release of the solver-space problem.
#include "context/context.h"
#include "presolve/presolve.h"

namespace quarix {

void freeSolverSpaceData(QX_context* ctx) {
    freeDoubleArray(&ctx->pre.xSolver);
    ctx->pre.numVarsSolver = 0;
    freeDoubleArray(&ctx->pre.xLoBndsSolver);
    freeDoubleArray(&ctx->pre.xUpBndsSolver);
    freeDoubleArray(&ctx->pre.cLoBndsSolver);
    freeDoubleArray(&ctx->pre.cUpBndsSolver);
    freeIntArray(&ctx->pre.cTypesSolver);
    freeIntArray(&ctx->pre.varRemoved);
    freeDoubleArray(&ctx->pre.scaleFactors);
    freeDoubleArray(&ctx->pre.solverObjGrad);
    freeDoubleArray(&ctx->pre.solverJac);
    freeIntArray(&ctx->pre.solverJacVars);
    freeIntArray(&ctx->pre.solverJacCons);
    freeDoubleArray(&ctx->pre.solverLambda);
    freeDoubleArray(&ctx->pre.solverHessValues);
    freeIntArray(&ctx->pre.solverHessIndex1);
    freeIntArray(&ctx->pre.solverHessIndex2);
    ctx->pre.solverHessNnz = 0;
    ctx->pre.solverJacNnz = 0;
    ctx->pre.numConsSolver = 0;
}

}  // namespace quarix
