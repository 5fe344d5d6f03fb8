// Within the barrier: what cone identification and the rewrite of L2-norm
// constraints as quadratics share. The public entry points are in
// bar_cone.h (identifySOCones, freeConeTemp) and barrier.h
// (freeConeReformulation).
#pragma once

#include <cstdint>
#include <vector>

#include "barrier/bar_cone.h"
#include "context/context.h"

namespace quarix {

// The model's variables and constraints in solver-space numbering (-1 for
// the ones the presolve removed), and per solver constraint the number of
// its linear-structure terms with a nonzero coefficient on a kept variable.
struct ConeIndexMaps {
    std::vector<int32_t> var;       // model variables
    std::vector<int32_t> con;       // model constraints
    std::vector<int32_t> linCount;  // solver constraints
};
void buildConeIndexMaps(QX_context* ctx, ConeIndexMaps& maps);

// A solver-space variable's coefficient and the constant it leaves, for a
// term coef * x_user of model variable j: with variable scaling x_user =
// d x + centre; a removed variable leaves coef times its fixed value.
struct SolverTerm {
    int32_t col;  // solver variable, -1 when removed
    double coef;
    double constant;
};
SolverTerm solverTerm(const QX_context* ctx, const ConeIndexMaps& maps, int32_t j, double coef);

// The constraint's upper bound in the user's scale (the solver-space bound
// divided by the row's scale factor when scaling is on) minus its constant.
double normHeadConstant(const QX_context* ctx, int32_t userCon, int32_t solverCon);
// The row scale factor of solver constraint i (1 without scaling).
double rowScale(const QX_context* ctx, int32_t solverCon);

// The checks both routines make for the norm records: every record's
// constraint carries one record and no finite lower bound (-507), and one
// without linear terms has a non-negative induced upper bound (-204, with
// its messages). On failure the return code, status 5 and the error state
// are set. 0 on success.
int32_t checkNormRecords(QX_context* ctx, const ConeIndexMaps& maps);

// 1 when the quadratic part of model constraint userCon is a cone
// (candidate filled, its arrays allocated), else 0 (nothing allocated).
int32_t recogniseQuadraticCone(QX_context* ctx, int32_t userCon, QxConeCandidate* out, const int32_t* varMap,
                               const int32_t* conMap);

// Rewrites every L2-norm record as y0^2 - |y_tail|^2 >= 0 over auxiliary
// variables y = M x + b: 0, -507 or -204.
int32_t reformulateConesAsQuadratics(QX_context* ctx);

// Starting values of the auxiliary variables in x: random 0 gives 0.1 (M x
// + b) at x, random 1 heads 2 - u and tails (u - 0.5) 2e-6 (u uniform).
void coneVarMaps(QX_context* ctx, int32_t random);

}  // namespace quarix
