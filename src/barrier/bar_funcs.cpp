// Function values of the barrier form at a primal point: the residuals c of
// the full row system (row value minus slack or bound), the values before
// the slack is subtracted, and the barrier function phi = fExt - mu * sum
// log s. Either from values the driver already has (the start point) or
// after an evaluation of the model at a trial point.
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"
#include "barrier/bar_form.h"
#include "barrier/bar_log_sum.h"
#include "barrier/bar_pairs.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

bool hasPairs(const QX_context* ctx) { return ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0; }

// The proximal objective of the feasibility run.
double proximalTerm(QX_context* ctx, const double* x) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t kind = ctx->opt.bar_switchobj;
    if (kind == kSwitchobjNone || b.modes.proxCenter == nullptr || b.modes.proxDiff == nullptr) return 0.0;
    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double w = x[j] - b.modes.proxCenter[j];
        b.modes.proxDiff[j] = w;
        sum += kind == kSwitchobjDiagProx && b.modes.proxDiag != nullptr ? w * b.modes.proxDiag[j] * w : w * w;
    }
    if (kind == kSwitchobjDiagProx) return 0.5 * b.modes.proxWeight * sum;
    return 0.5 * b.modes.proxWeight * b.modes.proxScale * b.modes.proxScale * sum;
}

// Out of line, so that barrierTerm, called once per slack, is inlined and
// the running product stays in a register.
[[gnu::noinline]] void nonPositiveSlack(QX_context* ctx, int32_t position, double s) {
    if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "ERROR: non-positive slack: %d, %g <formfc>\n", position, s);
}

inline void barrierTerm(QX_context* ctx, int32_t position, double s, LogSum* logs) {
    // A slack inside the product's window is positive: one test for both.
    if (LogSum::inRange(s)) {
        logs->add(s);
        return;
    }
    if (s <= 0.0) {
        nonPositiveSlack(ctx, position, s);
        return;
    }
    logs->add(s);
}

// Rows [0, n) whose slacks join logs: row(t) forms row t and returns its
// slack, which the sum's common step takes; a slack it declines (the sum
// rescales, or the slack lies outside the window) takes barrierTerm at its
// primal position first + t. The rows are formed four a step (no row reads
// another's values or the sum), and their slacks then join the sum in row
// order; from a declined slack on, the rest of the four take the full step
// each, and the rows resume after them. The common path has no call, so the
// loop's values stay in registers; each row and every step of the sum as in
// one loop over the rows.
template <class Row>
inline void rowsIntoLogs(QX_context* ctx, int32_t n, int32_t first, const double* x, LogSum& logs, Row row) {
    const auto addSlack = [&](int32_t t, double s) {
        if (!logs.addWithinWindow(s)) barrierTerm(ctx, first + t, x[first + t], &logs);
    };
    int32_t t = 0;
    while (t + 4 <= n) {
        double s[4];
        int32_t declined = 4;
        for (; t + 4 <= n; t += 4) {
            s[0] = row(t);
            s[1] = row(t + 1);
            s[2] = row(t + 2);
            s[3] = row(t + 3);
            if (!logs.addWithinWindow(s[0])) declined = 0;
            else if (!logs.addWithinWindow(s[1])) declined = 1;
            else if (!logs.addWithinWindow(s[2])) declined = 2;
            else if (!logs.addWithinWindow(s[3])) declined = 3;
            if (declined < 4) break;
        }
        if (declined == 4) break;
        for (int32_t i = declined; i < 4; ++i) addSlack(t + i, s[i]);
        t += 4;
    }
    for (; t < n; ++t) addSlack(t, row(t));
}

// The assembly shared by both operations.
void assemble(QX_context* ctx, const double* x, const double* values, double f, double mu, double* fExtOut,
              double* phiOut, double* c, double* cNoSlack, int32_t* nNotInteriorOut) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver, m = ctx->pre.numConsSolver;
    const double big = ctx->opt.bndrange;

    // 1. Constraint values into their rows, as blocks when the rows keep
    // the constraints' order. Only norm rows, elastic variables and relaxed
    // equalities change a row between this step and the one that takes the
    // equality rows' bounds off (steps 2 to 8): without them the equality
    // rows of such a map take the difference of step 8 here, by its one
    // subtraction, and step 8 has nothing left to do.
    const bool inOrder = identityMap(b.form.conToRow, m);
    const bool eqRowsHere = inOrder && b.form.nEq <= m && b.cone.nNormQuad == 0 && b.form.nPenalised == 0 &&
                            !b.modes.relaxEqOn;
    if (inOrder) {
        int32_t from = 0;
        if (eqRowsHere) {
            const double* rowLo = b.form.rowLo;
            formEntries(c, b.form.nEq, [values, rowLo](int64_t i) { return values[i] - rowLo[i]; });
            from = b.form.nEq;
        }
        copyEntries(values + from, c + from, m - from);
    } else {
        for (int32_t i = 0; i < m; ++i) c[b.form.conToRow[i]] = values[i];
    }

    // 2. A rewritten norm's row is |y_tail|^2 - y0^2 over its auxiliary
    // variables.
    const double* y = x + (b.form.nVars - b.cone.nNormAux);
    for (int32_t k = 0; k < b.cone.nNormQuad; ++k) {
        const int32_t first = b.cone.normStart[k], last = b.cone.normStart[k + 1];
        double v = -y[first] * y[first];
        for (int32_t q = first + 1; q < last; ++q) v += y[q] * y[q];
        c[b.form.conToRow[b.cone.normCon[k]]] = v;
    }

    // 3-5. The extended objective.
    double fExt = f;
    if (b.modes.hasElastic) {
        if (!b.modes.objSwitchedOff) fExt = f * b.modes.elasticObjWeight;
        else fExt = b.modes.barrierMode == 3 ? proximalTerm(ctx, x) : 0.0;
    }
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) fExt += b.modes.elasticPenalty * x[j];
    if (hasPairs(ctx)) {
        // The iterate's value changes only when the point is accepted.
        b.comp.complRawTrial = complementarityResidual(ctx, x);
        b.comp.complTerm = b.modes.objSwitchedOff ? b.comp.complRawTrial : b.comp.complRawTrial * b.comp.complPenalty;
        fExt += b.comp.complTerm;
    }
    *fExtOut = fExt;
    double phi = fExt;

    // 6. Elastic variables of the penalised constraints.
    int32_t e = n;
    for (int32_t k = 0; k < b.form.nPenalised; ++k) {
        const int32_t i = b.form.penalisedList[k];
        const int32_t r = b.form.conToRow[i];
        switch (b.form.conBndType[i]) {
            case 1:
            case 3: c[r] += x[e++]; break;
            case 2:
            case 6: c[r] -= x[e++]; break;
            case 4:
                c[r] += -x[e] + x[e + 1];
                e += 2;
                break;
            default: break;
        }
    }

    // 7-8. Relaxed equalities and the equality rows.
    if (b.modes.relaxEqOn)
        for (int32_t i = 0; i < b.form.nEq; ++i) c[i] -= x[b.form.firstRelaxVar + i];
    if (!eqRowsHere)
        for (int32_t i = 0; i < b.form.nEq; ++i) c[i] -= b.form.rowLo[i];

    // 9. Inequality rows, measured from the lower bound when it is finite.
    int32_t notInterior = 0;
    LogSum slackLogs;
    const int32_t firstIneqSlack = b.form.nVars;
    rowsIntoLogs(ctx, b.form.nIneq, firstIneqSlack, x, slackLogs, [&](int32_t t) {
        const int32_t r = b.form.nEq + t;
        const double s = x[firstIneqSlack + t], v = c[r];
        if (b.form.rowLo[r] > -big) {
            if (b.form.rowLo[r] >= v) ++notInterior;
            cNoSlack[r] = v - b.form.rowLo[r];
            c[r] = (v - b.form.rowLo[r]) - s;
        } else if (b.form.rowUp[r] < big) {
            if (v >= b.form.rowUp[r]) ++notInterior;
            cNoSlack[r] = v - b.form.rowUp[r];
            c[r] = -(v - b.form.rowUp[r]) - s;
        }
        return s;
    });

    // 10. Cone rows: the cone map plus its constants against the cone
    // entries. The cone step lengths keep the entries inside their cones,
    // so the determinants are positive here.
    if (b.cone.coneCount > 0 && b.cone.coneMatCol != nullptr && b.cone.coneConst != nullptr) {
        const int32_t r0 = coneRowStart(b), p0 = conePrimalStart(b);
        coneConstraintValues(ctx, x, cNoSlack + r0);
        for (int32_t j = 0; j < b.cone.coneDim; ++j) {
            cNoSlack[r0 + j] += b.cone.coneConst[j];
            c[r0 + j] = cNoSlack[r0 + j] - x[p0 + j];
        }
        ConeScratch det(ctx, b.cone.coneCount);
        SOConeDet(ctx, x + p0, det.get());
        for (int32_t k = 0; k < b.cone.coneCount; ++k) phi -= 0.5 * mu * std::log(det.get()[k]);
    }

    // 11. Auxiliary rows y = M x + b of the rewritten norms.
    const int32_t auxRow0 = b.form.nCons - b.cone.nNormAux;
    for (int32_t t = 0; t < b.cone.nNormAux; ++t) cNoSlack[auxRow0 + t] = b.cone.normConst[t];
    for (int64_t k = 0; k < b.cone.normMapNnz; ++k)
        cNoSlack[auxRow0 + b.cone.normMapRow[k]] += b.cone.normMapVal[k] * x[b.cone.normMapCol[k]];
    for (int32_t t = 0; t < b.cone.nNormAux; ++t) c[auxRow0 + t] = cNoSlack[auxRow0 + t] - y[t];

    // 12. Fixed-variable rows.
    for (int32_t j = 0; j < b.form.nFixed; ++j) c[b.form.nCons + j] = x[b.form.fixedVarIdx[j]] - b.form.fixedVal[j];

    // 13. Bound rows, by their own index with the arrays in locals.
    const int32_t firstBoundRow = b.form.nCons + b.form.nFixed;
    const int32_t firstBoundSlack = b.form.nVars + b.form.nIneq + b.cone.coneDim;
    const int32_t* const boundVarIdx = b.form.boundVarIdx;
    const int32_t* const boundSign = b.form.boundSign;
    const double* const boundVal = b.form.boundVal;
    const double* const boundSlacks = x + firstBoundSlack;
    double* const boundC = c + firstBoundRow;
    double* const boundCNoSlack = cNoSlack + firstBoundRow;
    rowsIntoLogs(ctx, b.form.nBounds, firstBoundSlack, x, slackLogs, [&](int32_t j) {
        const double xk = x[boundVarIdx[j]], bound = boundVal[j], s = boundSlacks[j];
        const double dist = xk - bound;
        boundCNoSlack[j] = dist;
        if (boundSign[j] == 1) {
            if (xk <= bound) ++notInterior;
            boundC[j] = dist - s;
        } else {
            if (xk >= bound) ++notInterior;
            boundC[j] = -dist - s;
        }
        return s;
    });
    *nNotInteriorOut = notInterior;
    *phiOut = phi - mu * slackLogs.value();
}

}  // namespace

void formfcFromValues(QX_context* ctx, const double* x, const double* cSolver, double* fExtOut, double* phiOut,
                      double* cOut, double mu, double f, double* cNoSlackOut, int32_t* nNotInteriorOut) {
    assemble(ctx, x, cSolver, f, mu, fExtOut, phiOut, cOut, cNoSlackOut, nNotInteriorOut);
}

int32_t formfc(QX_context* ctx, const double* xTrial, double* phiOut, double* cOut) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver;

    // 1-2. Evaluate in the user's space.
    ctx->eval.evalOk = 1;
    ctx->solveStatus = kSolveEvalValues;
    copyEntries(xTrial, pre.xSolver, n);
    fromSolverSpace(ctx, pre.record);
    double* values = ctx->leastSquares ? p.r : p.c;
    const int rc = callbackForFC(ctx, p.x, &p.objValue, values, ctx->creatorUserPtr);
    toSolverSpaceAfterEvaluation(ctx, pre.record);

    // 3. Codes that stop the solve.
    if (rc != 0 && rc != QX_RC_EVAL_ERR && rc != QX_RC_FEVAL_LIMIT_FEAS && rc != QX_RC_FEVAL_LIMIT_INFEAS) return 1;

    // 4. After an evaluation error the variables that sit well inside their
    // bounds are kept there from now on.
    if (ctx->eval.evalOk == 0 && b.form.nVarBnds > 0) {
        for (int32_t j = 0; j < n; ++j) {
            if (b.form.varBndType[j] == 4) continue;
            if (b.form.barXUp[j] - b.it.x[j] > 1e-4 && b.it.x[j] - b.form.barXLo[j] > 1e-4) {
                b.form.varHonorBnds[j] = 1;
                ctx->inUse.honorbnds = kHonorbndsAlways;
            }
        }
    }

    // 6. The assembly at the trial point.
    assemble(ctx, xTrial, pre.solverC, pre.solverObj, b.muRule.mu, &b.it.fExtTrial, phiOut, cOut, b.it.cNoSlack, &b.it.nNotInterior);
    return 0;
}

}  // namespace quarix
