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
