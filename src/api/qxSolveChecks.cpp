// Checks of the model as a whole that single model calls cannot make: bounds
// that count as infinite, the form of L2-norm constraints, least-squares
// models without constraints and objective, and constraints that have no
// structure at all.
#include <algorithm>
#include <cfloat>

#include "api/api_internal.h"
#include "api/qxSolveFrame.h"
#include "context/solve_status.h"

namespace quarix {

namespace {

// Finite bounds (not +-DBL_MAX) whose magnitude reaches the range.
int32_t countHugeBounds(int32_t count, const double* lo, const double* up, double range) {
    int32_t huge = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (lo[k] > -DBL_MAX && lo[k] <= -range) ++huge;
        if (up[k] < DBL_MAX && up[k] >= range) ++huge;
    }
    return huge;
}

void warnHugeBounds(QX_context* ctx, int32_t huge, const char* what) {
    if (huge == 0) return;
    if (huge == 1) {
        logPrintf(ctx, "WARNING: %d finite %s bound is >= bndrange in magnitude.\n", huge, what);
        logPrintf(ctx, "         This bound will be treated as infinite in Quarix.\n");
        logPrintf(ctx, "         To impose as a finite bound, increase bndrange user option.\n");
    } else {
        logPrintf(ctx, "WARNING: %d finite %s bounds are >= bndrange in magnitude.\n", huge, what);
        logPrintf(ctx, "         These bounds will be treated as infinite in Quarix.\n");
        logPrintf(ctx, "         To impose as finite bounds, increase bndrange user option.\n");
    }
}

// The name of constraint c when the caller gave one.
const char* constraintName(const QX_context* ctx, int32_t c) {
    const char* const* names = ctx->prob.cNames;
    return names != nullptr ? names[c] : nullptr;
}

// "ERROR: Constraint <name> <rest>" or "ERROR: Constraint c[<index>] <rest>".
void printConstraintError(QX_context* ctx, int32_t c, const char* rest) {
    const char* name = constraintName(ctx, c);
    if (name != nullptr)
        logPrintf(ctx, "ERROR: Constraint %s %s\n", name, rest);
    else
        logPrintf(ctx, "ERROR: Constraint c[%d] %s\n", c, rest);
}

}  // namespace

namespace solve {

void warnAboutInfiniteBounds(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const double range = ctx->opt.bndrange;
    warnHugeBounds(ctx, countHugeBounds(p.numVars, p.xLoBnds, p.xUpBnds, range), "variable");
    if (p.numCons > 0) warnHugeBounds(ctx, countHugeBounds(p.numCons, p.cLoBnds, p.cUpBnds, range), "constraint");
}

int checkL2normConstraints(QX_context* ctx) {
    const QX_model* m = ctx->model;
    const QxProblemData& p = ctx->prob;
    const double range = ctx->opt.bndrange;
    const int32_t* hasQuad = m->quadStruct->conHasQuad;
    for (int32_t r = 0; r < m->numL2norms; ++r) {
        const int32_t c = m->l2norms[r]->constraint;
        if (c < 0) continue;  // its adding call failed: no term
        if (p.cTypes[c] == 0 || (hasQuad != nullptr && hasQuad[c] == 1)) {
            printConstraintError(ctx, c, "has L2 norm structure, but also has");
            logPrintf(ctx, "       quadratic structure or is involved in a callback. Only additional\n");
            logPrintf(ctx, "       linear structure is allowed in constraints with L2 norm structure.\n");
            return enterErrorState(ctx, QX_RC_BAD_CONSTRAINT);
        }
        if (p.cLoBnds[c] > -range || p.cUpBnds[c] >= range) {
            logPrintf(ctx, "ERROR: Currently L2 norm structure may only be added to one-sided\n");
            logPrintf(ctx, "       inequality constraints with a finite upper bound.\n");
            return enterErrorState(ctx, QX_RC_BAD_CONSTRAINT);
        }
    }
    return kGoOn;
}

int checkResidualModel(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    if (p.numRsds == 0) {
        ctx->leastSquares = 0;
        return kGoOn;
    }
    // The objective type 0 that an earlier preparation of this least-squares
    // model gave it is not an objective of the caller's; linear objective
    // terms added since the solve are.
    const bool ownObjective = ctx->leastSquares != 0 && p.objType == 0 && ctx->model->linStruct->objNnz == 0;
    ctx->leastSquares = 1;
    if (p.numCons > 0) {
        logPrintf(ctx, "ERROR: Both residuals and constraints have been added to the model.\n");
        logPrintf(ctx, "       The current version of Quarix does not support this.\n");
        return enterErrorState(ctx, QX_RC_BAD_CONSTRAINT);
    }
    if (p.objType != -1 && !ownObjective && !isCopiedModelChild(ctx)) {
        logPrintf(ctx, "ERROR: Both residuals and an objective function have been added to the model.\n");
        logPrintf(ctx, "       The current version of Quarix does not support this.\n");
        return enterErrorState(ctx, QX_RC_BAD_OBJECTIVE);
    }
    p.objType = 0;
    ctx->api.numRsdCols = p.numVars;
    return kGoOn;
}

}  // namespace solve

int checkConstantConstraints(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    const double tol = std::min(ctx->opt.feastol, ctx->opt.feastolabs);
    int32_t constant = 0;
    for (int32_t c = 0; c < p.numCons; ++c) {
        if (p.cTypes[c] != -1) continue;
        const double k = ctx->api.cConstants != nullptr ? ctx->api.cConstants[c] : 0.0;
        const double lo = p.cLoBnds[c];
        const double up = p.cUpBnds[c];
        const bool belowLower = lo > -DBL_MAX && lo - tol > k;
        const bool aboveUpper = up < DBL_MAX && k > up + tol;
        if (belowLower || aboveUpper) {
            printConstraintError(ctx, c, "is constant and");
            if (belowLower)
                logPrintf(ctx, "       violates the constraint lower bound = %24.14e\n", lo);
            else
                logPrintf(ctx, "       violates the constraint upper bound = %24.14e\n", up);
            ctx->returnCode = QX_RC_INFEAS_CON_BOUNDS;
            ctx->solveStatus = kSolveEnded;
            return QX_RC_INFEAS_CON_BOUNDS;
        }
        // Its value is its constant: a linear constraint without terms.
        p.cTypes[c] = 1;
        ++constant;
    }
    if (constant == 1)
        logPrintf(ctx, "WARNING: %d constraint is constant or undefined and will be ignored.\n", constant);
    else if (constant > 1)
        logPrintf(ctx, "WARNING: %d constraints are constant or undefined and will be ignored.\n", constant);
    return 0;
}

}  // namespace quarix
