// Whether the mixed-integer model is linear and whether it is convex, and
// the warnings that a non-convex model gets before the search starts.
#include "context/context.h"
#include "minlp/mip_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// The curvature marks of the mixed-integer load (0 not known).
enum CurvatureMark : int32_t { kCurvatureUnknown = 0, kCurvatureConvex = 1, kCurvatureConcave = 2 };
// Bound kinds of a constraint (see QxProblemData::conBndType).
enum BoundKind : int32_t { kBoundLowerOnly = 1, kBoundUpperOnly = 2, kBoundBoth = 3, kBoundEquality = 4 };

// Used for objType and cTypes alike, so it relies on both codings sharing the number for linear.
bool linearOrConstant(int32_t type) { return type == QXL_CONTYPE_LINEAR || type == QXL_OBJTYPE_CONSTANT; }

// Concave is also the public property's -1 some callers pass.
bool concave(int32_t mark) { return mark == kCurvatureConcave || mark == -1; }

// Without marks every nonlinear constraint counts as unknown, which makes the model non-convex.
int32_t constraintMark(const QxProblemData& p, int j) { return p.cFnTypes != nullptr ? p.cFnTypes[j] : kCurvatureUnknown; }

// Without bound kinds a constraint counts as bounded on both sides: not an equality, but still not
// convex when nonlinear.
int32_t constraintBoundKind(const QxProblemData& p, int j) { return p.conBndType != nullptr ? p.conBndType[j] : kBoundBoth; }

int countNonlinearEqualities(const QxProblemData& p) {
    int count = 0;
    for (int j = 0; j < p.numCons; ++j)
        if (!linearOrConstant(p.cTypes[j]) && constraintBoundKind(p, j) == kBoundEquality) ++count;
    return count;
}

}  // namespace

// With no type array all variables are continuous.
bool mipIsIntegerVar(const QX_context* ctx, int j) {
    const int32_t* t = ctx->prob.xTypes;
    return t != nullptr && (t[j] == QXL_VARTYPE_INTEGER || t[j] == QXL_VARTYPE_BINARY);
}

bool mipAnyIntegerVar(const QX_context* ctx) {
    for (int j = 0; j < ctx->prob.numVars; ++j)
        if (mipIsIntegerVar(ctx, j)) return true;
    return false;
}

// Starts from linear and convex and clears the flags on the first evidence against them. The
// convex result is provisional: analyse in the solve entry can set it to 1 when presolve finds the
// model convex.
MipModelClass MINLPclassifyModel(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    MipModelClass k{1, 1};
    if (!linearOrConstant(p.objType)) {
        k.linear = 0;
        const bool maximise = p.objGoal == QXL_OBJGOAL_MAXIMIZE;
        // Minimising a convex or maximising a concave objective keeps the flag; unknown curvature
        // clears it.
        if (p.objFnType == kCurvatureUnknown || (p.objFnType == kCurvatureConvex && maximise) ||
            (concave(p.objFnType) && !maximise))
            k.convex = 0;
    }
    for (int j = 0; j < p.numCons; ++j) {
        if (linearOrConstant(p.cTypes[j])) continue;
        k.linear = 0;
        const int32_t mark = constraintMark(p, j);
        const int32_t kind = constraintBoundKind(p, j);
        // A convex function bounded above, or a concave one bounded below, describes a convex set.
        // With x*x <= 4 the flag stays, with x*x >= 4 it is cleared, and a nonlinear equality or
        // range clears it whatever its mark.
        if (mark == kCurvatureUnknown || kind == kBoundEquality || kind == kBoundBoth ||
            (mark == kCurvatureConvex && kind == kBoundLowerOnly) || (concave(mark) && kind == kBoundUpperOnly))
            k.convex = 0;
    }
    // Complementarity conditions are neither linear nor convex, even if all functions of the model
    // are linear.
    if (ctx->eval.numCompCons > 0) {
        k.linear = 0;
        k.convex = 0;
    } else if (k.linear) {
        k.convex = 1;
    }
    return k;
}

// Reads convexModel, so it has to follow the presolve analysis. Several reasons can be printed in
// one call. A general nonlinear model of unknown curvature gets no warning by itself.
void MINLPwarnNonconvex(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    const QxPresolveFields& pre = ctx->pre;
    bool warned = false;
    if (o.convex == kConvexNo) {
        logPrintf(ctx, "WARNING: Problem marked as non-convex by user.\n");
        warned = true;
    }
    if (o.convex == kConvexAuto && (pre.quadraticProgram || pre.qcqp) && pre.convexModel == -1) {
        logPrintf(ctx, "WARNING: Quarix convexity checker identified that the \n");
        // The sentence is put together from three calls; the quadratic-program flag picks the
        // wording.
        logPrintf(ctx, "%s", pre.quadraticProgram ? "QP " : "QCQP ");
        logPrintf(ctx, "appears to be non-convex.\n");
        warned = true;
    }
    if (countNonlinearEqualities(ctx->prob) > 0) {
        logPrintf(ctx, "WARNING: Problem appears to have nonlinear equalities and be non-convex.\n");
        warned = true;
    }
    if (ctx->eval.numCompCons > 0) {
        logPrintf(ctx, "WARNING: Problem has complementarity constraints and is non-convex.\n");
        warned = true;
    }
    // The closing advice is printed once, however many reasons came before it.
    if (!warned) return;
    logPrintf(ctx, "         The Quarix mixed integer solver is designed for convex problems.\n");
    logPrintf(ctx, "         For non-convex problems it is only a heuristic, and the reported\n");
    logPrintf(ctx, "         bounds and optimality claims cannot be verified.\n\n");
}

}  // namespace quarix
