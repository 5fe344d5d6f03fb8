// The problem part of a child context's copy: sizes, per-item arrays, the
// merged derivative patterns, the callbacks that the child keeps and the
// mixed-integer data. Every array is a fresh copy allocated through the
// parent, so that running out of memory ends the creator's solve; the work
// arrays that a solve fills are allocated at the parent's sizes, not copied.
// Names are not copied.
#include <algorithm>
#include <cfloat>

#include "activeset/activeset.h"
#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Copies count entries of an array the parent has into a new array of the
// child; nothing when the parent has none.
template <class T>
void copyArray(QX_context* parent, T** target, const T* source, int64_t count) {
    if (source == nullptr || count <= 0) return;
    growArray(parent, target, 0, count, T{});
    std::copy(source, source + count, *target);
}

// A work array of count zeros (the child's solve fills it).
template <class T>
void zeroArray(QX_context* parent, T** target, int64_t count) {
    if (count > 0) growArray(parent, target, 0, count, T{});
}

void copyVariables(QX_context* parent, QX_context* child, bool keepTypes) {
    const QxProblemData& s = parent->prob;
    QxProblemData& d = child->prob;
    const int64_t n = s.numVars;
    const int64_t m = s.numCons;
    copyArray(parent, &d.x, s.x, n);
    copyArray(parent, &d.xLoBnds, s.xLoBnds, n);
    copyArray(parent, &d.xUpBnds, s.xUpBnds, n);
    // The caller's finite-difference step sizes hold for the sub-solve too.
    copyArray(parent, &child->eval.findiffRelStepSizes, parent->eval.findiffRelStepSizes, n);
    copyArray(parent, &d.xInitGiven, s.xInitGiven, n);
    copyArray(parent, &d.lambda, s.lambda, m + n);
    copyArray(parent, &child->api.varDualInitVals, parent->api.varDualInitVals, n);
    child->noInitialPoint = parent->noInitialPoint;
    child->noInitialMultipliers = parent->noInitialMultipliers;
    // Without the integer data every variable of the child is continuous.
    if (keepTypes)
        copyArray(parent, &d.xTypes, s.xTypes, n);
    else
        zeroArray(parent, &d.xTypes, n);

    d.varPropertiesGiven = s.varPropertiesGiven;
    copyArray(parent, &d.varProperties, s.varProperties, n);
    d.honorBndsGiven = s.honorBndsGiven;
    copyArray(parent, &d.honorBnds, s.honorBnds, n);
    d.xFeasTolsGiven = s.xFeasTolsGiven;
    copyArray(parent, &d.xFeasTols, s.xFeasTols, n);
    d.xScalingsGiven = s.xScalingsGiven;
    copyArray(parent, &d.xScaleFactors, s.xScaleFactors, n);
    copyArray(parent, &d.xScaleCenters, s.xScaleCenters, n);
    copyArray(parent, &d.linearVars, s.linearVars, n);
    copyArray(parent, &d.origXLoBnds, s.origXLoBnds, n);
    copyArray(parent, &d.origXUpBnds, s.origXUpBnds, n);

    const QxApiFields& sa = parent->api;
    QxApiFields& da = child->api;
    copyArray(parent, &da.mipXInitVals, sa.mipXInitVals, n);
    copyArray(parent, &da.xPriorities, sa.xPriorities, n);
    copyArray(parent, &da.xStrategies, sa.xStrategies, n);
    da.numPriorities = sa.numPriorities;
    da.numRelaxStrategies = sa.numRelaxStrategies;
    da.numMpecStrategies = sa.numMpecStrategies;
    copyReferencePoints(parent, child);

    zeroArray(parent, &d.objGradValues, n);
    zeroArray(parent, &da.hessVecWork, n);
}

void copyConstraints(QX_context* parent, QX_context* child) {
    const QxProblemData& s = parent->prob;
    QxProblemData& d = child->prob;
    const QxApiFields& sa = parent->api;
    QxApiFields& da = child->api;
    const int64_t m = s.numCons;
    copyArray(parent, &d.cLoBnds, s.cLoBnds, m);
    copyArray(parent, &d.cUpBnds, s.cUpBnds, m);
    copyArray(parent, &d.cTypes, s.cTypes, m);
    copyArray(parent, &da.cConvexity, sa.cConvexity, m);
    copyArray(parent, &da.cConstants, sa.cConstants, m);
    copyArray(parent, &d.cFeasTols, s.cFeasTols, m);
    d.cScalingsGiven = s.cScalingsGiven;
    copyArray(parent, &d.cScaleFactors, s.cScaleFactors, m);
    zeroArray(parent, &d.c, m);

    // Complementarity pairs with their per-pair data.
    const QxEvalFields& se = parent->eval;
    QxEvalFields& de = child->eval;
    if (se.numCompCons > 0) {
        const int64_t pairs = se.numCompCons;
        copyArray(parent, &de.indexComps1, se.indexComps1, pairs);
        copyArray(parent, &de.indexComps2, se.indexComps2, pairs);
        copyArray(parent, &de.compPartner, se.compPartner, s.numVars);
        copyArray(parent, &de.ccFeasTols, se.ccFeasTols, pairs);
        copyArray(parent, &de.ccScaleFactors, se.ccScaleFactors, pairs);
        de.numCompCons = se.numCompCons;
    }
}

// The merged patterns the parent's solve built; their value arrays are
// allocated, not copied.
void copyPatterns(QX_context* parent, QX_context* child) {
    const QxProblemData& s = parent->prob;
    QxProblemData& d = child->prob;
    d.jacNnz = s.jacNnz;
    copyArray(parent, &d.jacIndexCons, s.jacIndexCons, s.jacNnz);
    copyArray(parent, &d.jacIndexVars, s.jacIndexVars, s.jacNnz);
    zeroArray(parent, &d.jacValues, s.jacNnz);
    copyArray(parent, &child->api.jacRowStarts, parent->api.jacRowStarts, int64_t{s.numCons} + 1);
    copyArray(parent, &child->api.jacRowCounts, parent->api.jacRowCounts, s.numCons);
    // The exact Hessian pattern is kept whole even while another Hessian
    // option shows fewer entries; the child keeps it too.
    const int64_t hessKept = std::max<int64_t>(s.hessNnz, parent->api.hessPatternNnz);
    d.hessNnz = s.hessNnz;
    copyArray(parent, &d.hessIndex1, s.hessIndex1, hessKept);
    copyArray(parent, &d.hessIndex2, s.hessIndex2, hessKept);
    zeroArray(parent, &d.hessValues, hessKept);
    child->api.hessPatternBuilt = parent->api.hessPatternBuilt;
    child->api.hessPatternNnz = parent->api.hessPatternNnz;
    d.numLinearCons = s.numLinearCons;
    d.numRangedCons = s.numRangedCons;
    d.numRangedJacEntries = s.numRangedJacEntries;
}

void copyResiduals(QX_context* parent, QX_context* child) {
    const QxProblemData& s = parent->prob;
    QxProblemData& d = child->prob;
    child->leastSquares = parent->leastSquares;
    if (s.numRsds <= 0) return;
    const int64_t r = s.numRsds;
    d.numRsds = s.numRsds;
    copyArray(parent, &child->api.rsdTypes, parent->api.rsdTypes, r);
    copyArray(parent, &child->api.rsdConstants, parent->api.rsdConstants, r);
    zeroArray(parent, &d.r, r);
    d.rsdJacNnz = s.rsdJacNnz;
    copyArray(parent, &d.rsdJacRsds, s.rsdJacRsds, s.rsdJacNnz);
    copyArray(parent, &d.rsdJacVars, s.rsdJacVars, s.rsdJacNnz);
    zeroArray(parent, &d.rsdJacValues, s.rsdJacNnz);
}

void copyIntegerData(QX_context* parent, QX_context* child, bool keep) {
    const QxMinlpFields& s = parent->mip;
    QxMinlpFields& d = child->mip;
    if (keep) {
        child->isMip = parent->isMip;
        child->api.isMipModel = parent->api.isMipModel;
        d.mipAbsGap = s.mipAbsGap;
        d.mipRelGap = s.mipRelGap;
        d.mipIncumbentFound = s.mipIncumbentFound;
        copyArray(parent, &d.mipIncumbentX, s.mipIncumbentX, parent->prob.numVars);
    } else {
        child->isMip = 0;
        child->api.isMipModel = 0;
        d.mipAbsGap = DBL_MAX;
        d.mipRelGap = DBL_MAX;
        d.mipIncumbentFound = 0;
        freeDoubleArray(&d.mipIncumbentX);
    }
    // Under the tree search the node marker travels with the copy; a child
    // keeps the marker its own creator kind gave it.
    if (parent->opt.mip_method == kMipMethodBb && parent->isMipSubproblem) child->isMipSubproblem = 1;
}

// The presolved, scaled problem of the parent's solver space, each array
// when the parent has it.
void copySolverSpace(QX_context* parent, QX_context* child) {
    const QxPresolveFields& s = parent->pre;
    QxPresolveFields& d = child->pre;
    const int64_t ns = s.numVarsSolver;
    const int64_t ms = s.numConsSolver;
    d.linearProgram = s.linearProgram;
    d.unconstrained = s.unconstrained;
    d.mpec = s.mpec;
    d.convexModel = s.convexModel;
    d.quadraticProgram = s.quadraticProgram;
    d.qcqp = s.qcqp;
    d.numVarsSolver = s.numVarsSolver;
    d.numConsSolver = s.numConsSolver;
    d.solverJacNnz = s.solverJacNnz;
    d.numRsdsSolver = s.numRsdsSolver;
    d.solverRsdJacNnz = s.solverRsdJacNnz;
    d.numCompConsSolver = s.numCompConsSolver;
    d.objTypeSolver = s.objTypeSolver;
    d.numEqConsSolver = s.numEqConsSolver;
    d.numIneqConsSolver = s.numIneqConsSolver;
    copyArray(parent, &d.xSolver, s.xSolver, ns);
    copyArray(parent, &d.xLoBndsSolver, s.xLoBndsSolver, ns);
    copyArray(parent, &d.xUpBndsSolver, s.xUpBndsSolver, ns);
    copyArray(parent, &d.cLoBndsSolver, s.cLoBndsSolver, ms);
    copyArray(parent, &d.cUpBndsSolver, s.cUpBndsSolver, ms);
    copyArray(parent, &d.cTypesSolver, s.cTypesSolver, ms);
    copyArray(parent, &d.varRemoved, s.varRemoved, parent->prob.numVars);
    copyArray(parent, &d.scaleFactors, s.scaleFactors, ms + 1);
    copyArray(parent, &d.solverObjGrad, s.solverObjGrad, ns);
    copyArray(parent, &d.solverJac, s.solverJac, s.solverJacNnz);
    copyArray(parent, &d.solverJacVars, s.solverJacVars, s.solverJacNnz);
    copyArray(parent, &d.solverJacCons, s.solverJacCons, s.solverJacNnz);
    copyArray(parent, &d.solverLambda, s.solverLambda, ms + ns);

    // The rest of the solver space: values, maps and split rows, the
    // Hessian pattern, complementarity pairs (implied ones included),
    // per-variable data, row classes, scalings and the least-squares rows.
    const int64_t n = parent->prob.numVars, m = parent->prob.numCons;
    d.solverObj = s.solverObj;
    d.presolvedObjType = s.presolvedObjType;
    d.numContinuousKept = s.numContinuousKept;
    d.numIntegerKept = s.numIntegerKept;
    d.numBinaryKept = s.numBinaryKept;
    d.solverJacNnzUnsplit = s.solverJacNnzUnsplit;
    d.solverHessNnz = s.solverHessNnz;
    d.splitRowStart = s.splitRowStart;
    d.numFixedKept = s.numFixedKept;
    d.numBoundsKept = s.numBoundsKept;
    d.numFreeKept = s.numFreeKept;
    d.qpLinCons = s.qpLinCons;
    d.rsdJacSparse = s.rsdJacSparse;
    d.numLinEqConsSolver = s.numLinEqConsSolver;
    d.numNonlinEqConsSolver = s.numNonlinEqConsSolver;
    d.numLinIneqConsSolver = s.numLinIneqConsSolver;
    d.numNonlinIneqConsSolver = s.numNonlinIneqConsSolver;
    d.numRangedConsSolver = s.numRangedConsSolver;
    d.numEqJacEntriesSolver = s.numEqJacEntriesSolver;
    d.numIneqJacEntriesSolver = s.numIneqJacEntriesSolver;
    d.boundConstrained = s.boundConstrained;
    d.overdetermined = s.overdetermined;
    d.linearLsq = s.linearLsq;
    d.convexProven = s.convexProven;
    copyArray(parent, &d.solverVarTypes, s.solverVarTypes, ns);
    copyArray(parent, &d.solverC, s.solverC, ms);
    copyArray(parent, &d.solverHessRowStarts, s.solverHessRowStarts, ns + 1);
    copyArray(parent, &d.solverHessIndex1, s.solverHessIndex1, s.solverHessNnz);
    copyArray(parent, &d.solverHessIndex2, s.solverHessIndex2, s.solverHessNnz);
    copyArray(parent, &d.solverHessCols64, s.solverHessCols64, s.solverHessNnz);
    copyArray(parent, &d.solverHessValues, s.solverHessValues, s.solverHessNnz);
    copyArray(parent, &d.solverHessVector, s.solverHessVector, ns);
    copyArray(parent, &d.splitRow, s.splitRow, m);
    copyArray(parent, &d.splitPartner, s.splitPartner, ms);
    copyArray(parent, &d.varMap, s.varMap, n);
    copyArray(parent, &d.conMap, s.conMap, m);
    copyArray(parent, &d.jacMap, s.jacMap, parent->prob.jacNnz);
    copyArray(parent, &d.hessMap, s.hessMap, parent->prob.hessNnz);
    d.hessMapInOrder = s.hessMapInOrder;
    copyArray(parent, &d.varShift, s.varShift, n);
    copyArray(parent, &d.conShift, s.conShift, m);
    copyArray(parent, &d.conRemoved, s.conRemoved, m);
    copyArray(parent, &d.varStatus, s.varStatus, n);
    d.numParallelMerged = s.numParallelMerged;
    copyArray(parent, &d.parallelHead, s.parallelHead, s.parallelHead != nullptr ? n : 0);
    copyArray(parent, &d.parallelRatio, s.parallelRatio, s.parallelRatio != nullptr ? n : 0);
    copyArray(parent, &d.conStatus, s.conStatus, m);
    copyArray(parent, &d.presolveXLoBnds, s.presolveXLoBnds, n);
    copyArray(parent, &d.presolveXUpBnds, s.presolveXUpBnds, n);
    copyArray(parent, &d.presolveCLoBnds, s.presolveCLoBnds, m);
    copyArray(parent, &d.presolveCUpBnds, s.presolveCUpBnds, m);
    copyArray(parent, &d.solverXScaleFactors, s.solverXScaleFactors, ns);
    copyArray(parent, &d.solverXScaleCenters, s.solverXScaleCenters, ns);
    copyArray(parent, &d.solverCScaleFactors, s.solverCScaleFactors, ms);
    copyArray(parent, &d.solverCCScaleFactors, s.solverCCScaleFactors, s.numCompConsSolver);
    copyArray(parent, &d.solverVarBndType, s.solverVarBndType, ns);
    copyArray(parent, &d.solverConBndType, s.solverConBndType, ms);
    copyArray(parent, &d.solverIndexComps1, s.solverIndexComps1, s.numCompConsSolver);
    copyArray(parent, &d.solverIndexComps2, s.solverIndexComps2, s.numCompConsSolver);
    copyArray(parent, &d.solverCompPartner, s.solverCompPartner, ns);
    copyArray(parent, &d.compRemoved, s.compRemoved, parent->eval.numCompCons);
    copyArray(parent, &d.solverHonorBnds, s.solverHonorBnds, ns);
    copyArray(parent, &d.solverVarProperties, s.solverVarProperties, ns);
    copyArray(parent, &d.varLinear, s.varLinear, n);
    copyArray(parent, &d.varConClass, s.varConClass, n);
    copyArray(parent, &d.tightXLoBnds, s.tightXLoBnds, n);
    copyArray(parent, &d.tightXUpBnds, s.tightXUpBnds, n);
    if (s.solverRsdJac != nullptr && s.solverRsdJacRowStarts != nullptr) {
        copyArray(parent, &d.solverRsdJac, s.solverRsdJac, s.solverRsdJacNnz);
        copyArray(parent, &d.solverRsdJacRowStarts, s.solverRsdJacRowStarts, static_cast<int64_t>(parent->prob.numRsds) + 1);
        copyArray(parent, &d.solverRsdJacCols, s.solverRsdJacCols, s.solverRsdJacNnz);
    }
}

}  // namespace

int copyProblemToSubContext(QX_context* parent, QX_context* child, int keepIntegerData, int copySolverState) {
    const QxProblemData& s = parent->prob;
    QxProblemData& d = child->prob;
    d.objGoal = s.objGoal;
    d.objType = s.objType;
    d.objScalingGiven = s.objScalingGiven;
    d.objScaleFactor = s.objScaleFactor;
    child->api.objProperty = parent->api.objProperty;
    child->randState = parent->randState;
    d.numVars = s.numVars;
    d.numCons = s.numCons;

    copyVariables(parent, child, keepIntegerData != 0);
    copyConstraints(parent, child);
    copyPatterns(parent, child);
    copyResiduals(parent, child);

    // The child's evaluations call the user's new-point and linear-solver
    // callbacks; it has its own output callback and none of the others.
    child->newptCallback = parent->newptCallback;
    child->newptUserPtr = parent->newptUserPtr;
    child->linsolverCallback = parent->linsolverCallback;
    child->linsolverUserPtr = parent->linsolverUserPtr;
    // The thread set-up of the parent holds for the child as well.
    child->threadsReady = parent->threadsReady;
    child->numThreadsInUse = parent->numThreadsInUse;
    child->cpuInfo = parent->cpuInfo;

    copyIntegerData(parent, child, keepIntegerData != 0);

    if (copySolverState != 0) {
        // Solved and unchanged: the calls reserved for a solved model work on
        // the child and the structure changes that must precede a solve are
        // refused. The child owns a copy of the parent's LP model.
        child->api.modelState = -1;
        copySolverSpace(parent, child);
        lpEngineCopyToChild(parent, child);
    }
    return 0;
}

}  // namespace quarix
