// Start point for a model whose quadratic parts are not convex: an easier
// auxiliary model replaces products and squares of variables by new
// variables tied to the originals by linear envelopes (McCormick rows),
// penalty rows or, under cvxquad, cone rows for the concave directions. It
// is solved on a child context; its values of the original variables become
// the start point.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "api/api.h"
#include "api/model.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "eval/analysis_work.h"
#include "eval/eval_internal.h"
#include "eval/nonconvex_start.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// The auxiliary model is built and solved silently.
struct SilentOutput {
    int unused;
};
int dropOutput(const char*, void*) { return 0; }

// Frees the child on every exit.
struct ChildHolder {
    QX_context* child = nullptr;
    ~ChildHolder() {
        if (child != nullptr) QX_free(&child);
    }
};

// First index of the owner's terms, with termLast one past the last; owner -1 is the objective.
// Without the structure or its range array both return 0, an empty range, so the loops over terms
// need no null test.
int64_t termFirst(const QX_quadStruct* q, int owner) {
    if (q == nullptr) return 0;
    if (owner < 0) return q->objRange != nullptr ? q->objRange[0] : 0;
    return q->conStarts != nullptr ? q->conStarts[owner] : 0;
}
int64_t termLast(const QX_quadStruct* q, int owner) {
    if (q == nullptr) return 0;
    if (owner < 0) return q->objRange != nullptr ? q->objRange[1] : 0;
    return q->conStarts != nullptr ? q->conStarts[owner + 1] : 0;
}

// Type 4 marks an equality where conBndType exists. Otherwise the lower bound has to be finite and
// the upper one equal to it up to a relative 2^-51.
bool isEquality(const QX_context* ctx, int32_t k) {
    if (ctx->prob.conBndType != nullptr) return ctx->prob.conBndType[k] == 4;
    const double lo = ctx->prob.cLoBnds[k], up = ctx->prob.cUpBnds[k];
    return std::fabs(lo) < ctx->opt.bndrange && relCloseCount(lo, up, 0x1p-51) != 0;
}

struct McCormickRow {
    double bi;     // the bound of x_i the row uses
    double bj;     // the bound of x_j
    bool lower;    // a >= row (else <=)
};

}  // namespace

// Returns 1 with the n start values in xOut, or 0 with xOut untouched when no strategy is set or
// the child cannot be created, solved or read. The order matters: convexity decides which owners
// keep their terms, the cone relaxation takes some of the rest, and what remains is marked and
// counted before its variables and rows are added.
int computeBilinearStartPoint(QX_context* ctx, double* xOut) {
    QX_model* model = ctx->model;
    const int h = ctx->inUse.ncvx_qcqp_init;
    if (model == nullptr || h == kNcvxInitNone) return 0;
    const bool hybrid = h == kNcvxInitAuto || h == kNcvxInitHybrid;
    const bool penalty = h == kNcvxInitPenalty;
    const bool cvxquad = h == kNcvxInitCvxQuad;
    const bool keepSquares = h != kNcvxInitLinear;
    const bool useDetect = h != kNcvxInitLinear && ctx->opt.convex != kConvexNo;

    AuxModelBuild b{};
    b.ctx = ctx;
    b.quad = model->quadStruct;
    b.n = ctx->prob.numVars;
    b.m = ctx->prob.numCons;
    b.maximise = ctx->prob.objGoal == 1 ? 1 : 0;
    b.bndrange = ctx->opt.bndrange;
    const int32_t n = b.n, m = b.m;
    const QX_quadStruct* q = b.quad;
    const QX_linStruct* lin = model->linStruct;
    const double* xLo = ctx->prob.xLoBnds;
    const double* xUp = ctx->prob.xUpBnds;
    const double* cLo = ctx->prob.cLoBnds;
    const double* cUp = ctx->prob.cUpBnds;

    SilentOutput record{};
    ChildHolder holder;
    holder.child = newSubContext(ctx, dropOutput, nullptr, &record, kCreatorStartPoint);
    if (holder.child == nullptr) return 0;
    QX_context* child = holder.child;
    b.child = child;
    // Original variables and constraints keep their indices in the child, so terms are copied
    // without a mapping; new ones start at n and m.
    QX_add_vars(child, n, nullptr);
    QX_add_cons(child, m, nullptr);
    for (int j = 0; j < n; ++j) {
        QX_set_var_lobnd(child, j, xLo[j]);
        QX_set_var_upbnd(child, j, xUp[j]);
    }
    for (int k = 0; k < m; ++k) {
        QX_set_con_lobnd(child, k, cLo[k]);
        QX_set_con_upbnd(child, k, cUp[k]);
    }
    child->opt.opttol = 100.0 * ctx->opt.opttol;
    child->opt.feastol = 100.0 * ctx->opt.feastol;
    b.nextVar = n;
    b.nextCon = m;

    const int64_t o0 = termFirst(q, -1), o1 = termLast(q, -1);
    const int64_t numTerms = q != nullptr ? q->termCount : 0;
    // maxAbs over the objective's quadratic (as stored) and linear terms.
    bool anyObjTerm = false;
    double maxAbs = 0.0;
    for (int64_t t = o0; t < o1; ++t) {
        maxAbs = std::max(maxAbs, std::fabs(q->coefs[t]));
        anyObjTerm = true;
    }
    const int64_t linObjNnz = lin != nullptr ? lin->objNnz : 0;
    for (int64_t t = 0; t < linObjNnz; ++t) {
        maxAbs = std::max(maxAbs, std::fabs(lin->objCoefs[t]));
        anyObjTerm = true;
    }
    // maxAbs is the weight of the penalty terms; with no objective terms it is 1, since 0 would
    // switch them off.
    b.maxAbs = anyObjTerm ? maxAbs : 1.0;

    // Convexity of the objective and of the constraints.
    int objConvex = 0;
    WorkArray<int32_t> localConvex(ctx, m);
    int32_t* conConvex = localConvex.get();
    if (useDetect) {
        WorkArray<int32_t> usedMarks(ctx, n);
        WorkArray<int32_t> absentBefore(ctx, n);
        const int cached = ctx->eval.objConvexity;
        if (cached != -1) {
            objConvex = cached;
        } else if (ctx->prob.objType == 2 && o1 > o0) {
            objConvex = detectConvexity(ctx, b.maximise, n, o1 - o0, q->coefs + o0, nullptr, q->indexVars1 + o0,
                                        q->indexVars2 + o0, usedMarks.get(), absentBefore.get());
        }
        if (ctx->pre.qcqp) {
            if (ctx->eval.conConvexity != nullptr) {
                conConvex = ctx->eval.conConvexity;
            } else {
                std::fill(conConvex, conConvex + m, -1);
            }
            for (int32_t k = 0; k < m; ++k) {
                if (conConvex[k] != -1) continue;
                const int64_t f = termFirst(q, k), l = termLast(q, k);
                conConvex[k] = 0;
                if (ctx->prob.cTypes[k] != 2 || isEquality(ctx, k) || l <= f) continue;
                const bool lowFinite = b.finite(cLo[k]);
                // Bounded on both sides: the constraint is not convex.
                if (lowFinite && b.finite(cUp[k])) continue;
                conConvex[k] = detectConvexity(ctx, lowFinite ? 1 : 0, n, l - f, q->coefs + f, nullptr,
                                               q->indexVars1 + f, q->indexVars2 + f, usedMarks.get(),
                                               absentBefore.get());
            }
        }
    }
    auto convexCon = [&](int32_t k) { return conConvex[k] == 1; };

    // radius2 bounds every cone variable.
    bool allBounded = true;
    double radius2 = 0.0;
    for (int j = 0; j < n && allBounded; ++j) {
        if (!b.finite(xLo[j]) || !b.finite(xUp[j])) {
            allBounded = false;
            break;
        }
        // The larger end of each interval counts: bounds [-3, 2] and [0, 4] give 9 + 16 = 25.
        const double r = std::max(std::fabs(xLo[j]), std::fabs(xUp[j]));
        radius2 += r * r;
    }
    // A single infinite bound makes the radius bndrange, which cvxquadRelax reads as not finite; a
    // sum that grows past bndrange is read the same way.
    b.radius2 = allBounded ? radius2 : b.bndrange;

    // Cone relaxation.
    bool objHandled = false;
    WorkArray<int32_t> conHandled(ctx, m);
    // Under any other blasoption nothing is handled here and the cvxquad terms go through the
    // McCormick steps below.
    if (cvxquad && ctx->opt.blasoption == kBlasIntel) {
        const int64_t nObjTerms = o1 - o0;
        // The relaxation builds a dense e by e matrix, and 5000 terms can involve up to 10000
        // variables; larger forms are left to the rows below.
        if (!objConvex && ctx->prob.objType == 2 && nObjTerms >= 1 && nObjTerms <= kCvxquadTermLimit)
            objHandled = cvxquadRelax(b, -1, b.maximise ? -1 : 1, o0, o1) == 1;
        if (ctx->pre.qcqp) {
            for (int32_t k = 0; k < m; ++k) {
                const int64_t f = termFirst(q, k), l = termLast(q, k);
                if (convexCon(k) || ctx->prob.cTypes[k] != 2 || isEquality(ctx, k)) continue;
                if (l - f < 1 || l - f > kCvxquadTermLimit) continue;
                conHandled[k] = cvxquadRelax(b, k, b.finite(cLo[k]) ? -1 : 1, f, l) == 1;
            }
        }
    }
    const bool objReplaced = !objConvex && !objHandled;
    auto conReplaced = [&](int32_t k) { return !convexCon(k) && !conHandled[k]; };

    // Per term: owner (-1 objective), mark, kept square, unboundable.
    WorkArray<int32_t> owner(ctx, numTerms);
    // 0 leaves a term out of the replacement, 1 gives it a new variable with McCormick rows, 2
    // gives it one with a penalty row.
    WorkArray<int32_t> mark(ctx, numTerms);
    WorkArray<int32_t> kept(ctx, numTerms);
    WorkArray<int32_t> unboundable(ctx, numTerms);
    for (int64_t t = 0; t < numTerms; ++t) owner[t] = -2;
    for (int64_t t = o0; t < o1; ++t) owner[t] = -1;
    for (int32_t k = 0; k < m; ++k)
        for (int64_t t = termFirst(q, k); t < termLast(q, k); ++t) owner[t] = k;
    auto valid = [&](int64_t t) {
        const int i = q->indexVars1[t], j = q->indexVars2[t];
        return i >= 0 && i < n && j >= 0 && j < n;
    };

    if (objReplaced) {
        for (int64_t t = o0; t < o1; ++t) {
            if (!valid(t)) continue;
            const double c = q->coefs[t];
            if (c == 0.0) continue;
            const int i = q->indexVars1[t], j = q->indexVars2[t];
            // The objective pulls w down here, so a lower row is needed, and that takes two lower
            // or two upper bounds. In the other case w is pulled up and a mixed pair is needed.
            // With only x_i >= 0 and x_j >= 0, a minimised x_i x_j is held by w >= 0, but a
            // minimised -x_i x_j has no row to stop it.
            const bool underestimate = (!b.maximise && c > 0.0) || (b.maximise && c < 0.0);
            const bool ok = underestimate
                                ? ((b.finite(xLo[i]) && b.finite(xLo[j])) || (b.finite(xUp[i]) && b.finite(xUp[j])))
                                : ((b.finite(xLo[i]) && b.finite(xUp[j])) || (b.finite(xUp[i]) && b.finite(xLo[j])));
            if (!ok) unboundable[t] = 1;
        }
    }
    if (keepSquares) {
        for (int64_t t = 0; t < numTerms; ++t) {
            if (q->indexVars1[t] != q->indexVars2[t] || !valid(t)) continue;
            const double c = q->coefs[t];
            const int k = owner[t];
            if (k == -1) {
                // Squares that curve the right way stay: a positive one when minimising or under
                // an upper bound, a negative one when maximising or over a lower bound.
                if (objReplaced && ((!b.maximise && c > 0.0) || (b.maximise && c < 0.0))) kept[t] = 1;
            } else if (k >= 0 && conReplaced(k)) {
                if ((b.finite(cUp[k]) && c > 0.0) || (b.finite(cLo[k]) && c < 0.0)) kept[t] = 1;
            }
        }
    }
    // In the modes without penalty rows an objective term that no row can hold is dropped, since
    // its w would make the auxiliary objective unbounded. Hybrid needs no such rule: missing
    // bounds turn the term into a penalty term.
    const bool honourUnboundable = !hybrid && !penalty;
    int64_t nObj = 0, nCon = 0;
    for (int64_t t = 0; t < numTerms; ++t) {
        const int k = owner[t];
        if (!valid(t) || kept[t]) continue;
        if (k == -1) {
            if (!objReplaced || (honourUnboundable && unboundable[t])) continue;
            mark[t] = 1;
            ++nObj;
        } else if (k >= 0 && conReplaced(k)) {
            mark[t] = 1;
            ++nCon;
        }
    }

    // Mark conversion and the row counts.
    int64_t nPen = 0, nMc = 0;
    auto rowsOf = [&](int64_t t, McCormickRow rows[4]) {
        const int i = q->indexVars1[t], j = q->indexVars2[t];
        // Same-side bounds give (x_i - bi)(x_j - bj) >= 0, mixed ones <= 0; multiplied out with w
        // for x_i x_j, this is one linear row. For x_i in [1, 3] and x_j in [2, 5] the first is w
        // >= 2 x_i + x_j - 2, which is tight at (1, 2): 2 + 2 - 2 = 2.
        rows[0] = {xLo[i], xLo[j], true};
        rows[1] = {xUp[i], xUp[j], true};
        rows[2] = {xLo[i], xUp[j], false};
        rows[3] = {xUp[i], xLo[j], false};
    };
    for (int64_t t = 0; t < numTerms; ++t) {
        if (mark[t] != 1) continue;
        const int i = q->indexVars1[t], j = q->indexVars2[t];
        if (penalty) {
            mark[t] = 2;
        } else if (hybrid && (!b.finite(xLo[i]) || !b.finite(xUp[i]) || !b.finite(xLo[j]) || !b.finite(xUp[j]))) {
            mark[t] = 2;
        }
        if (mark[t] == 2) {
            ++nPen;
        } else if (i != j) {
            McCormickRow rows[4];
            rowsOf(t, rows);
            // These tests must match those in the replacement loop, which takes row numbers from
            // nextCon one by one: the rows are added to the child beforehand from this count.
            for (const McCormickRow& r : rows)
                if (b.finite(r.bi) && b.finite(r.bj) && !(r.bi == 0.0 && r.bj == 0.0)) ++nMc;
        }
    }

    // New variables and rows; the linear terms.
    const int32_t firstW = b.nextVar;
    QX_add_vars(child, static_cast<int>(nObj + nCon), nullptr);
    QX_add_cons(child, static_cast<int>(nPen + nMc), nullptr);
    b.nextVar += static_cast<int32_t>(nObj + nCon);
    for (int64_t t = 0; t < linObjNnz; ++t) {
        const int j = lin->objIndexVars[t];
        const double c = lin->objCoefs[t];
        // A linear term is left out when its variable can run to infinity in the improving
        // direction: minimising 2 x with no finite lower bound on x could leave the auxiliary
        // model unbounded.
        const bool bounded = !b.maximise ? ((c > 0.0 && b.finite(xLo[j])) || (c < 0.0 && b.finite(xUp[j])))
                                         : ((c > 0.0 && b.finite(xUp[j])) || (c < 0.0 && b.finite(xLo[j])));
        if (bounded) QX_add_obj_linear_term(child, j, c);
    }
    const int64_t linConNnz = lin != nullptr ? lin->conNnz : 0;
    for (int64_t t = 0; t < linConNnz; ++t) {
        if (model->jacEntryKinds != nullptr && model->jacEntryKinds[t] != 1) continue;
        QX_add_con_linear_term(child, lin->conIndexCons[t], lin->conIndexVars[t], lin->conCoefs[t]);
    }

    // Replacement terms: objective first, then constraint by constraint
    // (the owner order of the structure).
    const double scale = b.maximise ? -b.maxAbs : b.maxAbs;
    int32_t w = firstW;
    for (int64_t t = 0; t < numTerms; ++t) {
        if (mark[t] == 0) continue;
        const int k = owner[t];
        const int i = q->indexVars1[t], j = q->indexVars2[t];
        const double c = q->coefs[t];
        const double userCoef = (i == j) ? 0.5 * c : c;
        if (k == -1)
            QX_add_obj_linear_term(child, w, userCoef);
        else
            QX_add_con_linear_term(child, k, w, userCoef);
        double wLo = -DBL_MAX, wUp = DBL_MAX;
        if (i == j) {
            const double L = xLo[j], U = xUp[j];
            // Range of a square: [2, 5] gives 4 to 25, [-3, 2] gives 0 to 9. With either bound
            // infinite wUp stays open.
            wLo = (b.finite(L) && L > 0.0) ? L * L : 0.0;
            if (b.finite(L) && b.finite(U)) wUp = (U < 0.0 || std::fabs(L) > std::fabs(U)) ? L * L : U * U;
        }
        // A square marked 1 gets no row; the range above is all that ties w to x_j.
        if (mark[t] == 1 && i != j) {
            McCormickRow rows[4];
            rowsOf(t, rows);
            for (const McCormickRow& r : rows) {
                if (!b.finite(r.bi) || !b.finite(r.bj)) continue;
                // Both coefficients vanish and the row would read w >= 0 or w <= 0, so it becomes
                // a bound of w. It was not counted as a row either.
                if (r.bi == 0.0 && r.bj == 0.0) {
                    if (r.lower)
                        wLo = std::max(wLo, 0.0);
                    else
                        wUp = std::min(wUp, 0.0);
                    continue;
                }
                // w - bj x_i - bi x_j >= (or <=) -bi bj.
                const int row = b.nextCon++;
                QX_add_con_linear_term(child, row, w, 1.0);
                QX_add_con_linear_term(child, row, i, -r.bj);
                QX_add_con_linear_term(child, row, j, -r.bi);
                if (r.lower)
                    QX_set_con_lobnd(child, row, -r.bi * r.bj);
                else
                    QX_set_con_upbnd(child, row, -r.bi * r.bj);
            }
        } else if (mark[t] == 2) {
            // The row demands s (x_i x_j - w) >= 0 and the objective charges maxAbs times that
            // gap. s is chosen so that w lies on the side to which it is pulled. Minimising 2 w
            // with a product of 6 and w = 4 costs 2 maxAbs; as maxAbs is at least 2 there, the
            // charge outweighs or balances the gain from lowering w.
            double s = 1.0;
            if (k == -1) {
                if ((!b.maximise && c < 0.0) || (b.maximise && c > 0.0)) s = -1.0;
            } else if ((b.finite(cUp[k]) && c < 0.0) || (b.finite(cLo[k]) && c > 0.0)) {
                s = -1.0;
            }
            const int row = b.nextCon++;
            QX_add_con_quadratic_term(child, row, i, j, s);
            QX_add_con_linear_term(child, row, w, -s);
            QX_set_con_lobnd(child, row, 0.0);
            QX_add_obj_quadratic_term(child, i, j, s * scale);
            QX_add_obj_linear_term(child, w, -s * scale);
        }
        if (wLo > -DBL_MAX) QX_set_var_lobnd(child, w, wLo);
        if (wUp < DBL_MAX) QX_set_var_upbnd(child, w, wUp);
        ++w;
    }

    // Quadratic terms that stay: kept squares, convex constraints, and a
    // convex objective.
    for (int64_t t = 0; t < numTerms; ++t) {
        const int k = owner[t];
        // Owners handled by cvxquadRelax match neither test: their terms are already in the child
        // as the positive part and cone variables, and adding them again would count them twice.
        const bool whole = (k == -1 && objConvex) || (k >= 0 && convexCon(k));
        if (!kept[t] && !whole) continue;
        const int i = q->indexVars1[t], j = q->indexVars2[t];
        const double userCoef = (i == j) ? 0.5 * q->coefs[t] : q->coefs[t];
        if (k == -1)
            QX_add_obj_quadratic_term(child, i, j, userCoef);
        else if (k >= 0)
            QX_add_con_quadratic_term(child, k, i, j, userCoef);
    }

    QX_set_obj_goal(child, ctx->prob.objGoal);
    child->opt.maxtime_real = ctx->opt.maxtime_real;
    child->opt.maxit = 1000;
    const QxTestSeams& seams = seamsOf(ctx);
    if (seams.startPointChildHook != nullptr) seams.startPointChildHook(child, seams.startPointHookData);
    if (QX_solve(child) != 0) return 0;
    // The read fills all child variables, so the array has room for the new ones too; the first n
    // are the originals.
    WorkArray<double> values(ctx, child->prob.numVars);
    if (QX_get_var_primal_values_all(child, values.get()) != 0) return 0;
    std::copy(values.get(), values.get() + n, xOut);
    return 1;
}

}  // namespace quarix
