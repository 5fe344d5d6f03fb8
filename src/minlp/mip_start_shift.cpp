// Moves the start point of a mixed-integer solve into the variable bounds;
// the mixed-integer SQP method also wants its integer variables integral.
#include <cmath>

#include "context/context.h"
#include "minlp/mip_internal.h"

namespace quarix {

namespace {

// Moves each value into its finite bounds; returns the number moved.
int moveIntoBounds(QX_context* ctx, double* x) {
    const QxProblemData& p = ctx->prob;
    const double range = ctx->opt.bndrange;
    int moved = 0;
    for (int j = 0; j < p.numVars; ++j) {
        bool changed = false;
        if (p.xUpBnds[j] < range && x[j] > p.xUpBnds[j]) {
            x[j] = p.xUpBnds[j];
            changed = true;
        }
        if (p.xLoBnds[j] > -range && x[j] < p.xLoBnds[j]) {
            x[j] = p.xLoBnds[j];
            changed = true;
        }
        if (changed) ++moved;
    }
    return moved;
}

void reportMoves(QX_context* ctx, const char* solver, int moved) {
    if (moved == 0) return;
    logPrintf(ctx, "%s solver shifted start point to satisfy bounds (%d %s).\n", solver, moved,
              moved == 1 ? "variable" : "variables");
}

// The nearer integer; a tie goes down. The other one is taken when the
// nearer one leaves the bounds.
double snapToInteger(double value, double lo, double up) {
    const double f = std::floor(value);
    const double c = std::ceil(value);
    if (c - value < value - f) return c <= up ? c : f;
    return f >= lo ? f : c;
}

}  // namespace

void MINLPshiftStartPoint(QX_context* ctx, double* x) { reportMoves(ctx, "MINLP", moveIntoBounds(ctx, x)); }

void MISQPshiftStartPoint(QX_context* ctx, double* x) {
    const int moved = moveIntoBounds(ctx, x);
    const QxProblemData& p = ctx->prob;
    for (int j = 0; j < p.numVars; ++j)
        if (mipIsIntegerVar(ctx, j)) x[j] = snapToInteger(x[j], p.xLoBnds[j], p.xUpBnds[j]);
    reportMoves(ctx, "MISQP", moved);
}

}  // namespace quarix
