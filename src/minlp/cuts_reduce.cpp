// Reduction of the row set to its integer part, and the test whether a row
// is fit for a node separator at the point.
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

// Fixed integer variables move into the row bounds at their value; every
// continuous variable is bounded out: for a > 0, a x_j >= a l_j loosens the
// upper bound to u - a l_j and a x_j <= a u_j the lower bound to l - a u_j
// (the roles of l_j and u_j swap for a < 0). The entry keeps its slot with
// coefficient 0.
void CUTSreduceRows(QX_context* ctx, QX_context* node, MINLPcutRows* rows, const double* x) {
    const double range = ctx->opt.bndrange;
    const double* nodeLo = node->prob.xLoBnds;
    const double* nodeUp = node->prob.xUpBnds;
    const double* lo = ctx->prob.xLoBnds;
    const double* up = ctx->prob.xUpBnds;
    for (int32_t r = 0; r < rows->count; ++r) {
        double& rowLo = rows->loBnds[r];
        double& rowUp = rows->upBnds[r];
        if (rows->length[r] == 0 || (!(rowUp < range) && !(rowLo > -range))) continue;
        for (int32_t k = 0; k < rows->length[r]; ++k) {
            // A bound that an unbounded variable made infinite stays so.
            const bool finiteUp = rowUp < range, finiteLo = rowLo > -range;
            double& a = rows->coefs[r][k];
            const int32_t j = rows->columns[r][k];
            if (a == 0.0) continue;
            const int32_t t = cutsVarType(ctx, j);
            if (t == QXL_VARTYPE_INTEGER || t == QXL_VARTYPE_BINARY) {
                if (relCloseCount(nodeLo[j], nodeUp[j], kCutsEps) == 0 ||
                    relCloseCount(x[j], nodeUp[j], kCutsEps) == 0)
                    continue;
                if (finiteUp) rowUp -= a * x[j];
                if (finiteLo) rowLo -= a * x[j];
                a = 0.0;
                continue;
            }
            const bool hasLo = lo[j] > -range, hasUp = up[j] < range;
            const bool upUsesLo = a > 0.0;  // the bound of x_j that bounds a x_j below
            if (finiteUp) {
                const bool has = upUsesLo ? hasLo : hasUp;
                rowUp = has ? rowUp - a * (upUsesLo ? lo[j] : up[j]) : range;
            }
            if (finiteLo) {
                const bool has = upUsesLo ? hasUp : hasLo;
                rowLo = has ? rowLo - a * (upUsesLo ? up[j] : lo[j]) : -range;
            }
            a = 0.0;
        }
    }
}

int32_t CUTSrowUsable(QX_context* ctx, const MINLPcutRows* rows, const double* x, int32_t row) {
    const int32_t len = rows->length[row];
    const int32_t* cols = rows->columns[row];
    const double* a = rows->coefs[row];
    bool nonzero = false;
    double ax = 0.0;
    for (int32_t k = 0; k < len; ++k) {
        nonzero = nonzero || std::fabs(a[k]) > kCutsEps;
        ax += a[k] * x[cols[k]];
    }
    if (!nonzero) return 0;
    if (ax < rows->loBnds[row] - kCutsEps || ax > rows->upBnds[row] + kCutsEps) return 0;
    const int32_t j = cols[0];
    if (a[0] >= 0.0 && a[0] <= kCutsEps && ctx->prob.xLoBnds[j] >= 0.0 && ctx->prob.xUpBnds[j] <= kCutsEps &&
        rows->upBnds[row] >= -kCutsEps)
        return 0;
    return 1;
}

}  // namespace quarix
