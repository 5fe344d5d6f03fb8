// Named values of the integer options that the subsystems branch on. Each
// enum carries the option's own numbering (the public constants where the
// interface has them), so the values compare and assign directly with the
// option fields.
#pragma once

#include <cstdint>

#include "quarix.h"

namespace quarix {

// Values of algorithm.
enum AlgorithmValue : int32_t {
    kAlgAuto = 0,
    kAlgDirect = 1,   // interior point, direct steps
    kAlgCg = 2,       // interior point, conjugate-gradient steps
    kAlgActive = 3,   // active set
    kAlgSqp = 4,      // sequential quadratic programming
    kAlgMulti = 5     // several algorithms, best result kept
};

// Values of hessopt.
enum HessoptValue : int32_t {
    kHessAuto = QX_HESSOPT_AUTO,
    kHessExact = QX_HESSOPT_EXACT,
    kHessBfgs = QX_HESSOPT_BFGS,
    kHessSr1 = QX_HESSOPT_SR1,
    kHessProductFindiff = QX_HESSOPT_PRODUCT_FINDIFF,
    kHessProduct = QX_HESSOPT_PRODUCT,
    kHessLbfgs = QX_HESSOPT_LBFGS,
    kHessGaussNewton = QX_HESSOPT_GAUSS_NEWTON
};

// Values of linsolver (the solver codes double as back-end codes).
enum LinsolverValue : int32_t {
    kLinsolverAuto = 0,
    kLinsolverInternal = 1,
    kLinsolverHybrid = 2,
    kLinsolverQr = 3,
    kLinsolverMa27 = 4,
    kLinsolverMa57 = 5,
    kLinsolverPardiso = 6,
    kLinsolverMa97 = 7,
    kLinsolverMa86 = 8,
    kLinsolverApple = 9   // a name the parser knows; no back end here
};

// Values of the options that are simply off or on (no/yes, off/on, 0/1):
// ms_enable, presolve, tuner, datacheck, eval_fcga, concurrent_evals,
// strat_warm_start, bar_watchdog, bar_refinement, bar_mpec_heuristic,
// outappend, out_csvinfo, out_jsoninfo, out_hints, mip_multistart,
// linsolver_inexact.
enum SwitchValue : int32_t { kOptionOff = 0, kOptionOn = 1 };

// Values of newpoint.
enum NewpointValue : int32_t { kNewpointNone = 0, kNewpointSaveOne = 1, kNewpointSaveAll = 2, kNewpointUser = 3 };

// Values of honorbnds (also the per-variable choices of the model).
enum HonorbndsValue : int32_t {
    kHonorbndsAuto = -1,
    kHonorbndsNo = QX_HONORBNDS_NO,
    kHonorbndsAlways = QX_HONORBNDS_ALWAYS,
    kHonorbndsInitpt = QX_HONORBNDS_INITPT   // only the start point need satisfy them
};

// Values of gradopt (also the per-record choice, where 0 means not chosen).
enum GradoptValue : int32_t {
    kGradoptUnset = 0,
    kGradoptExact = 1,
    kGradoptForward = 2,       // forward finite differences
    kGradoptCentral = 3,       // central finite differences
    kGradoptUserForward = 4,   // forward differences for what the user does not supply
    kGradoptUserCentral = 5    // central differences for what the user does not supply
};

// Values of bar_murule.
enum BarMuruleValue : int32_t {
    kMuruleAuto = 0,
    kMuruleMonotone = 1,
    kMuruleAdaptive = 2,
    kMuruleProbing = 3,
    kMuruleDampMpc = 4,
    kMuruleFullMpc = 5,
    kMuruleQuality = 6
};

// Values of bar_feasible.
enum BarFeasibleValue : int32_t {
    kFeasibleNo = 0,
    kFeasibleStay = 1,
    kFeasibleGet = 2,
    kFeasibleGetStay = 3,
    kFeasibleKeep = 4   // no option value: keeps feasibility as stay does
};

// Values of bar_initpt.
enum BarInitptValue : int32_t { kInitptAuto = 0, kInitptConvex = 1, kInitptNearBound = 2, kInitptCentral = 3 };

// Values of bar_penaltyrule.
enum BarPenaltyruleValue : int32_t { kPenaltyruleAuto = 0, kPenaltyruleSingle = 1, kPenaltyruleFlex = 2 };

// Values of bar_penaltycons (1 is a second name of none).
enum BarPenaltyconsValue : int32_t {
    kPenaltyconsAuto = -1,
    kPenaltyconsNone = 0,
    kPenaltyconsAll = 2,
    kPenaltyconsEqualities = 3,
    kPenaltyconsViolatedAtStart = 4   // internal automatic choice: the constraints violated at the start
};

// Values of bar_switchrule (1 is a second name of never).
enum BarSwitchruleValue : int32_t {
    kSwitchruleAuto = -1,
    kSwitchruleNever = 0,
    kSwitchruleModerate = 2,
    kSwitchruleAggressive = 3
};

// Values of bar_switchobj.
enum BarSwitchobjValue : int32_t { kSwitchobjNone = 0, kSwitchobjScalarProx = 1, kSwitchobjDiagProx = 2 };

// Values of bar_conic_enable.
enum BarConicEnableValue : int32_t { kConicAuto = -1, kConicNone = 0, kConicSoc = 1 };

// Values of bar_linsys.
enum BarLinsysValue : int32_t {
    kBarLinsysAuto = -1,
    kBarLinsysFull = 0,
    kBarLinsysSlacks = 1,
    kBarLinsysBounds = 2,
    kBarLinsysIneqs = 3
};

// Values of linesearch.
enum LinesearchValue : int32_t {
    kLinesearchAuto = 0,
    kLinesearchBacktrack = 1,
    kLinesearchInterpolate = 2,
    kLinesearchWeakWolfe = 3
};

// Values of soc (second-order corrections).
enum SocValue : int32_t { kSocNo = 0, kSocMaybe = 1, kSocYes = 2 };

// Values of act_lpsolver.
enum ActLpsolverValue : int32_t { kLpsolverInternal = 1, kLpsolverCplex = 2, kLpsolverXpress = 3 };

// Values of cg_precond.
enum CgPrecondValue : int32_t { kPrecondNone = 0, kPrecondChol = 1 };

// Values of scale.
enum ScaleValue : int32_t { kScaleNo = 0, kScaleUserInternal = 1, kScaleUserNone = 2, kScaleInternal = 3 };

// Values of debug.
enum DebugValue : int32_t { kDebugNone = 0, kDebugProblem = 1, kDebugExecution = 2 };

// Values of outmode.
enum OutmodeValue : int32_t { kOutmodeScreen = 0, kOutmodeFile = 1, kOutmodeBoth = 2 };

// Values of blasoption (4 and 9 are names the parser knows; no library here).
enum BlasoptionValue : int32_t {
    kBlasQuarix = 0,
    kBlasIntel = 1,
    kBlasDynamic = 2,
    kBlasBlis = 3,
    kBlasApple = 4,
    kBlasCuda = 9
};

// Values of hessian_no_f.
enum HessianNoFValue : int32_t { kHessianNoFForbid = 0, kHessianNoFAllow = 1 };

// Values of linsolver_ooc.
enum LinsolverOocValue : int32_t { kOocNo = 0, kOocMaybe = 1, kOocYes = 2 };

// Values of derivcheck.
enum DerivcheckValue : int32_t { kDerivcheckNone = 0, kDerivcheckFirst = 1, kDerivcheckSecond = 2, kDerivcheckAll = 3 };

// Values of derivcheck_terminate.
enum DerivcheckTerminateValue : int32_t { kDerivcheckStopOnError = 1, kDerivcheckStopAlways = 2 };

// Values of findiff_terminate.
enum FindiffTerminateValue : int32_t { kFindiffTerminateNone = 0, kFindiffTerminateErrest = 1 };

// Values of findiff_estnoise.
enum FindiffEstnoiseValue : int32_t { kEstnoiseNo = 0, kEstnoiseYes = 1, kEstnoiseWithCurv = 2 };

// Values of convex.
enum ConvexValue : int32_t { kConvexAuto = -1, kConvexNo = 0, kConvexYes = 1 };

// Values of ncvx_qcqp_init.
enum NcvxQcqpInitValue : int32_t {
    kNcvxInitAuto = -1,
    kNcvxInitNone = 0,
    kNcvxInitLinear = 1,
    kNcvxInitHybrid = 2,
    kNcvxInitPenalty = 3,
    kNcvxInitCvxQuad = 4
};

// Values of presolve_level.
enum PresolveLevelValue : int32_t {
    kPresolveLevelAuto = -1,
    kPresolveLevelOff = 0,   // no reductions: the level in use while presolve is off
    kPresolveLevel1 = 1,
    kPresolveLevel2 = 2
};

// Values of presolveop_tighten.
enum PresolveopTightenValue : int32_t {
    kTightenAuto = -1,
    kTightenNone = 0,
    kTightenVarbnd = 1,
    kTightenCoef = 2,
    kTightenAll = 3
};

// Values of presolve_initpt.
enum PresolveInitptValue : int32_t {
    kPresolveInitptAuto = -1,
    kPresolveInitptNoShift = 0,
    kPresolveInitptLinShift = 1,
    kPresolveInitptAnyShift = 2
};

// Values of presolveop_redundant.
enum PresolveopRedundantValue : int32_t { kRedundantNone = 0, kRedundantDupCon = 1, kRedundantDepCon = 2 };

// Values of mip_method.
enum MipMethodValue : int32_t { kMipMethodAuto = 0, kMipMethodBb = 1, kMipMethodHqg = 2, kMipMethodMisqp = 3 };

// Values of mip_relaxable.
enum MipRelaxableValue : int32_t { kMipRelaxableNone = 0, kMipRelaxableAll = 1 };

// Values of the cut options mip_gomory, mip_knapsack, mip_zerohalf,
// mip_mir, mip_clique, mip_cut_strategy and mip_liftproject (root only).
enum MipCutValue : int32_t { kMipCutAuto = -1, kMipCutNone = 0, kMipCutRoot = 1, kMipCutTree = 2 };

// Values of mip_branchrule. 4 to 8 are the rules of the diving searches,
// which set them by id.
enum MipBranchruleValue : int32_t {
    kBranchAuto = 0,
    kBranchMostFractional = 1,
    kBranchPseudoCost = 2,           // reliability branching
    kBranchStrong = 3,
    kBranchGuidedByNode = 4,         // guided by the node's own point
    kBranchVectorLength = 5,
    kBranchCoefficient = 6,
    kBranchGuidedByReference = 7,    // guided by the context's reference point
    kBranchLineSearch = 8            // along the line from the reference point
};

// Values of ms_terminate, ma_terminate and tuner_terminate: when a run of
// sub-solves stops before its last one.
enum MsTerminateValue : int32_t {
    kMsTerminateNone = 0,      // run every sub-solve
    kMsTerminateOptimal = 1,   // at the first result with return code 0
    kMsTerminateFeasible = 2,  // at the first feasible result
    kMsTerminateAny = 3        // after the first completed sub-solve
};

// The Hessian options that keep quasi-Newton pairs (dense or limited memory).
inline bool hessoptQuasiNewton(int32_t h) { return h == kHessBfgs || h == kHessSr1 || h == kHessLbfgs; }
// The dense quasi-Newton options.
inline bool hessoptDenseQuasiNewton(int32_t h) { return h == kHessBfgs || h == kHessSr1; }
// The Hessian options that give a matrix of second derivatives.
inline bool hessoptMatrix(int32_t h) { return h == kHessExact || h == kHessGaussNewton; }
// The interior-point algorithms.
inline bool algorithmBarrier(int32_t a) { return a == kAlgDirect || a == kAlgCg; }
// The active-set algorithms.
inline bool algorithmActiveSet(int32_t a) { return a == kAlgActive || a == kAlgSqp; }

}  // namespace quarix
