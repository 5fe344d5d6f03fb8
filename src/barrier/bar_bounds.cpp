// Index maps and bounds of the barrier form: which row each constraint
// gets, the row bounds, the fixed-variable rows and the bound items in their
// fixed order; and the starting values of the elastic and relaxation
// variables.
#include <cfloat>

#include "barrier/bar_form.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kEqualBoundTol = 4.440892098500626e-16;  // 2^-51

}  // namespace

void setupBarrierBounds(QX_context* ctx, const double* xLo, const double* xUp, const double* cLo, const double* cUp,
                        int32_t* fixedVarIdx, double* fixedVal, int32_t* boundVarIdx, double* boundVal,
                        int32_t* boundSign, int32_t* rowUpperOnly, int32_t* conToRow, const int32_t* conBndType,
                        double* rowLo, double* rowUp, double* barXLo, double* barXUp) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    const double big = ctx->opt.bndrange;
    const bool scaled = ctx->opt.scale != kScaleNo && pre.scaleFactors != nullptr;

    // 1 and 4 for the problem's variables in one pass: the barrier bounds
    // of each, then its fixed-variable row or its bound items (the extra
    // variables, all after them, take theirs below in the same order).
    int32_t nf = 0, nb = 0;
    // The counts were fixed by the classification; a point where the two
    // disagree would write past the arrays.
    auto item = [&](int32_t var, int32_t sign, double value) {
        if (nb >= b.form.nBounds) throwFatal(ctx, QX_RC_INTERNAL_ERROR);
        boundVarIdx[nb] = var;
        boundSign[nb] = sign;
        boundVal[nb] = value;
        ++nb;
    };
    const int32_t* varBndType = b.form.varBndType;
    const double relax = b.modes.varBndRelax;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t t = varBndType[j];
        const double lo = (t == 1 || t == 3) ? xLo[j] - relax : xLo[j];
        const double up = (t == 2 || t == 3) ? xUp[j] + relax : xUp[j];
        barXLo[j] = lo;
        barXUp[j] = up;
        const bool hasLo = lo > -big, hasUp = up < big;
        if (!hasLo && !hasUp) continue;
        if (hasLo && hasUp && relCloseCount(lo, up, kEqualBoundTol) != 0) {
            if (nf >= b.form.nFixed) throwFatal(ctx, QX_RC_INTERNAL_ERROR);
            fixedVarIdx[nf] = j;
            fixedVal[nf] = xUp[j];
            ++nf;
            continue;
        }
        if (hasLo) item(j, 1, lo);
        if (hasUp) item(j, 0, up);
    }
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) {
        barXLo[j] = 0.0;
        barXUp[j] = DBL_MAX;
    }
    for (int32_t j = b.form.firstRelaxVar; j < b.form.firstRelaxVar + b.form.nRelaxEq; ++j) {
        barXLo[j] = -b.modes.relaxEqAmt;
        barXUp[j] = b.modes.relaxEqAmt;
    }
    for (int32_t j = b.form.nVars - b.cone.nNormAux; j < b.form.nVars; ++j) {
        barXLo[j] = -DBL_MAX;
        barXUp[j] = DBL_MAX;
    }
    // The head variable of each rewritten norm is bounded below by 0.
    for (int32_t k = 0; k < b.cone.nNormQuad; ++k) barXLo[b.form.nVars - b.cone.nNormAux + b.cone.normStart[k]] = 0.0;

    // 2-3. Rows: equalities first, then the other constraints, cone rows
    // after the inequality rows; and their bounds, inequality sides widened
    // by the relaxation amount in the row's own scale. Each constraint's row
    // and its bounds in one pass, after the rows' defaults.
    for (int32_t r = 0; r < b.form.nRows; ++r) b.form.rowToCon[r] = -1;
    for (int32_t r = 0; r < b.form.nCons; ++r) {
        rowLo[r] = -DBL_MAX;
        rowUp[r] = DBL_MAX;
    }
    int32_t eq = 0, other = 0, cone = 0;
    for (int32_t i = 0; i < m; ++i) {
        int32_t r;
        if (conBndType[i] == 4) r = eq++;
        else if (conBndType[i] == 5) r = b.form.nEq + b.form.nIneq + cone++;
        else r = b.form.nEq + other++;
        conToRow[i] = r;
        b.form.rowToCon[r] = i;
        const double s = scaled ? pre.scaleFactors[i] : 1.0;
        const double widen = b.modes.relaxIneqAmt * s;
        switch (conBndType[i]) {
            case 1: rowLo[r] = cLo[i] - widen; rowUp[r] = cUp[i]; break;
            case 2: rowLo[r] = cLo[i]; rowUp[r] = cUp[i] + widen; break;
            case 3: rowLo[r] = cLo[i] - widen; rowUp[r] = cUp[i] + widen; break;
            case 5: rowUp[r] = 0.0; break;  // cone constants come with the cone set-up
            case 6: rowUp[r] = 0.0; break;  // |y_tail|^2 - y0^2 <= 0 of a rewritten norm
            default: rowLo[r] = cLo[i]; rowUp[r] = cUp[i]; break;
        }
    }

    // 4. The extra variables' bound items, after the problem's in their
    // fixed order.
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) item(j, 1, 0.0);
    for (int32_t k = 0; k < b.form.nRelaxEq; ++k) {
        const int32_t j = b.form.firstRelaxVar + k;
        item(j, 1, barXLo[j]);
        item(j, 0, barXUp[j]);
    }
    for (int32_t k = 0; k < b.cone.nNormQuad; ++k) item(b.form.nVars - b.cone.nNormAux + b.cone.normStart[k], 1, 0.0);
    // The arrays come without a zero fill: entries past the items found
    // read as zero, as in a fresh array.
    for (int32_t k = nf; k < b.form.nFixed; ++k) {
        fixedVarIdx[k] = 0;
        fixedVal[k] = 0.0;
    }
    for (int32_t k = nb; k < b.form.nBounds; ++k) {
        boundVarIdx[k] = boundSign[k] = 0;
        boundVal[k] = 0.0;
    }

    // 5. Rows whose slack measures the distance to an upper bound, each row
    // written once: the inequality and bound rows from their sides, 0 for
    // the others.
    const int32_t ineqEnd = b.form.nEq + b.form.nIneq;
    const int32_t firstBoundRow = b.form.nCons + b.form.nFixed;
    for (int32_t r = 0; r < b.form.nEq; ++r) rowUpperOnly[r] = 0;
    for (int32_t r = b.form.nEq; r < ineqEnd; ++r) rowUpperOnly[r] = !(rowLo[r] > -big) && rowUp[r] < big ? 1 : 0;
    for (int32_t r = ineqEnd; r < firstBoundRow; ++r) rowUpperOnly[r] = 0;
    for (int32_t k = 0; k < nb; ++k) rowUpperOnly[firstBoundRow + k] = boundSign[k] == 0 ? 1 : 0;
    for (int32_t r = firstBoundRow + nb; r < b.form.nRows; ++r) rowUpperOnly[r] = 0;
}

void zeroRelaxationVars(QX_context* ctx, double* x) {
    const QxBarrierFields& b = ctx->bar;
    for (int32_t j = b.form.firstRelaxVar; j < b.form.nVars - b.cone.nNormAux; ++j) x[j] = 0.0;
}

void initElasticVars(QX_context* ctx, double* x) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) x[j] = 0.1;
}

}  // namespace quarix
