// Release of the solver-space problem and of the reduction record.
#include "context/context.h"
#include "context/state_release.h"
#include "presolve/presolve_internal.h"

namespace quarix {

// Tears down the solver-space problem array by array, then, through releasePresolveState, the
// rules of the reduction record. Counts are plain fields that freeing an array does not change, so
// several are zeroed by hand alongside. The maps, statuses and bounds released here are what
// carries a solver point back to the user's variables, so any mapping back has to come before the
// release.
void freeSolverSpaceData(QX_context* ctx) {
    // The handles refer to the residual-Jacobian arrays: they go first.
    freeResidualJacobianHandles(ctx);
    freeDoubleArray(&ctx->pre.solverRsdJac);
    freeInt64Array(&ctx->pre.solverRsdJacRowStarts);
    freeInt64Array(&ctx->pre.solverRsdJacCols);
    freeInt64Array(&ctx->pre.rowEntryStarts);
    freeInt64Array(&ctx->pre.rowEntryPos);
    freeIntArray(&ctx->pre.loBndNeeded);
    freeIntArray(&ctx->pre.upBndNeeded);
    freeIntArray(&ctx->pre.compRemoved);
    freeIntArray(&ctx->pre.solverIndexComps1);
    freeIntArray(&ctx->pre.solverIndexComps2);
    freeIntArray(&ctx->pre.solverCompPartner);
    freeDoubleArray(&ctx->pre.solverCCScaleFactors);
    freeIntArray(&ctx->pre.solverHonorBnds);
    freeIntArray(&ctx->pre.solverVarProperties);
    freeIntArray(&ctx->pre.solverConBndType);
    ctx->pre.numCompConsSolver = 0;
    freeDoubleArray(&ctx->pre.xSolver);
    ctx->pre.numVarsSolver = 0;
    freeDoubleArray(&ctx->pre.xLoBndsSolver);
    freeDoubleArray(&ctx->pre.xUpBndsSolver);
    freeDoubleArray(&ctx->pre.cLoBndsSolver);
    freeDoubleArray(&ctx->pre.cUpBndsSolver);
    freeIntArray(&ctx->pre.cTypesSolver);
    freeIntArray(&ctx->pre.varRemoved);
    // Holds one factor per solver row and the objective's factor last, at index numConsSolver;
    // scalingDone, cleared at the end, tells whether the factors were set.
    freeDoubleArray(&ctx->pre.scaleFactors);
    freeDoubleArray(&ctx->pre.solverObjGrad);
    freeDoubleArray(&ctx->pre.solverJac);
    freeIntArray(&ctx->pre.solverJacVars);
    freeIntArray(&ctx->pre.solverJacCons);
    // One array for both kinds of multipliers: the rows' first, the variable bounds' from index
    // numConsSolver on.
    freeDoubleArray(&ctx->pre.solverLambda);
    freeDoubleArray(&ctx->pre.solverHessValues);
    freeIntArray(&ctx->pre.solverHessIndex1);
    freeIntArray(&ctx->pre.solverHessIndex2);
    ctx->pre.solverHessNnz = 0;
    ctx->pre.solverJacNnz = 0;
    ctx->pre.numConsSolver = 0;
    freeIntArray(&ctx->pre.solverVarTypes);
    freeDoubleArray(&ctx->pre.solverC);
    freeInt64Array(&ctx->pre.solverHessRowStarts);
    freeInt64Array(&ctx->pre.solverHessCols64);
    freeDoubleArray(&ctx->pre.solverHessVector);
    freeIntArray(&ctx->pre.splitRow);
    freeIntArray(&ctx->pre.splitPartner);
    freeIntArray(&ctx->pre.varMap);
    freeIntArray(&ctx->pre.conMap);
    freeInt64Array(&ctx->pre.jacMap);
    freeInt64Array(&ctx->pre.hessMap);
    freeIntArray(&ctx->pre.varShift);
    freeIntArray(&ctx->pre.conShift);
    freeIntArray(&ctx->pre.conRemoved);
    freeIntArray(&ctx->pre.varStatus);
    // A null parallelHead is how the maps recognise that no parallel columns were merged.
    freeIntArray(&ctx->pre.parallelHead);
    freeDoubleArray(&ctx->pre.parallelRatio);
    ctx->pre.numParallelMerged = 0;
    freeIntArray(&ctx->pre.conStatus);
    // The way out reads the values of variables removed as fixed from these lower bounds.
    freeDoubleArray(&ctx->pre.presolveXLoBnds);
    freeDoubleArray(&ctx->pre.presolveXUpBnds);
    freeDoubleArray(&ctx->pre.presolveCLoBnds);
    freeDoubleArray(&ctx->pre.presolveCUpBnds);
    freeDoubleArray(&ctx->pre.solverXScaleFactors);
    freeDoubleArray(&ctx->pre.solverXScaleCenters);
    freeDoubleArray(&ctx->pre.solverCScaleFactors);
    freeIntArray(&ctx->pre.solverVarBndType);
    freeIntArray(&ctx->pre.varLinear);
    freeIntArray(&ctx->pre.varConClass);
    // Zeroed like solverJacNnz above: the maps take a difference between the two as a sign of
    // entries appended for split rows.
    ctx->pre.solverJacNnzUnsplit = 0;
    freeDoubleArray(&ctx->pre.tightXLoBnds);
    freeDoubleArray(&ctx->pre.tightXUpBnds);
    // Goes with the release of scaleFactors: a flag left set would vouch for factors that no
    // longer exist.
    ctx->pre.scalingDone = 0;
}

void releasePresolveState(QX_context* ctx) {
    freeSolverSpaceData(ctx);
    // The record is optional, so its rules are released only when there is one.
    if (ctx->pre.record != nullptr) freePresolveRules(ctx, ctx->pre.record);
}

}  // namespace quarix
