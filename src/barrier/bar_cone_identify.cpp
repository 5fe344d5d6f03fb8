// Identification of second-order cones: L2-norm records and quadratic rows
// of cone shape become cone candidates. With cones enabled the candidates
// go to the cone layout; otherwise the norm records are rewritten as
// quadratics and cone-shaped quadratic rows stay ordinary quadratic rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/api.h"
#include "api/model.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_cone_reform.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

constexpr double kUnitTol = 4.440892098500626e-16;  // 2^-51

bool nearOne(double v) { return std::fabs(v - 1.0) <= kUnitTol; }

// Resets counts only. Arrays held by candidates or by the layout are released elsewhere.
void clearConeCounts(QxBarrierFields& b) {
    b.cone.coneCount = b.cone.coneDim = 0;
    b.cone.coneNnz = 0;
}

// The error exit of both routines: code, status 5, the error state.
int32_t normError(QX_context* ctx, int32_t code) {
    // Clearing the counts first leaves no cone blocks for later loops over coneCount to visit.
    clearConeCounts(ctx->bar);
    return enterErrorState(ctx, code);
}

// Linear-structure terms of model constraint c that change its value: a
// nonzero coefficient on a kept variable, or on a removed one fixed away
// from 0.
std::vector<int32_t> effectiveLinearTerms(const QX_context* ctx, const ConeIndexMaps& maps) {
    // Indexed by model constraint, unlike maps.linCount, which is indexed by solver constraint.
    std::vector<int32_t> count(maps.con.size() + 1, 0);
    const QX_linStruct* lin = ctx->model != nullptr ? ctx->model->linStruct : nullptr;
    if (lin == nullptr) return count;
    for (int64_t k = 0; k < lin->conNnz; ++k) {
        const int32_t c = lin->conIndexCons[k];
        if (c < 0 || c >= static_cast<int32_t>(maps.con.size()) || lin->conCoefs[k] == 0.0) continue;
        const SolverTerm t = solverTerm(ctx, maps, lin->conIndexVars[k], lin->conCoefs[k]);
        // A removed variable fixed at 2 with coefficient 3 adds the constant 6 and counts; fixed
        // at 0 it adds nothing and is ignored.
        if (t.col >= 0 || t.constant != 0.0) ++count[c];
    }
    return count;
}

double userConstant(const QX_context* ctx, int32_t userCon) {
    return ctx->api.cConstants != nullptr ? ctx->api.cConstants[userCon] : 0.0;
}

// The candidate of one L2-norm record (type 3).
void normCandidate(QX_context* ctx, const ConeIndexMaps& maps, const QX_l2normStruct* rec, int32_t solverCon,
                   QxConeCandidate& out) {
    // A row "linear + norm + constant <= u" is read as norm <= u - constant - linear: the right
    // side becomes the cone head, the coordinates of the norm the tail. Tail rows count from 0
    // here, and storeSOCones moves them behind the head. The values are in unscaled row units,
    // because storeSOCones applies the row factor.
    out = QxConeCandidate{};
    out.type = 3;
    out.con = solverCon;
    out.size = rec->nCoords + 1;
    const int32_t tail = rec->nCoords;
    // Sized for every entry of the record; tailNnz counts those really used, as entries of removed
    // variables are dropped. The minimum length of 1 covers an empty record.
    allocIntArray(ctx, &out.tailCols, std::max<int64_t>(rec->nnz, 1));
    allocIntArray(ctx, &out.tailRows, std::max<int64_t>(rec->nnz, 1));
    allocDoubleArray(ctx, &out.tailVals, std::max<int64_t>(rec->nnz, 1));
    std::vector<double> constants(static_cast<size_t>(tail), 0.0);
    bool anyConstant = false;
    for (int32_t r = 0; r < tail; ++r) {
        constants[r] = rec->constants != nullptr ? rec->constants[r] : 0.0;
        anyConstant = anyConstant || constants[r] != 0.0;
    }
    for (int64_t k = 0; k < rec->nnz; ++k) {
        const SolverTerm t = solverTerm(ctx, maps, rec->indexVars[k], rec->coefs[k]);
        // The constant is added before removed variables are skipped, since for them it is the
        // whole contribution. A coordinate 2x + 1 with x removed at 3 ends up as the constant 7.
        constants[rec->indexCoords[k]] += t.constant;
        anyConstant = anyConstant || t.constant != 0.0;
        if (t.col < 0) continue;
        out.tailCols[out.tailNnz] = t.col;
        out.tailRows[out.tailNnz] = rec->indexCoords[k];
        out.tailVals[out.tailNnz] = t.coef;
        ++out.tailNnz;
    }
    // tailConst stays null when no constant occurs, which storeSOCones reads as zeros.
    if (anyConstant) {
        allocDoubleArray(ctx, &out.tailConst, tail);
        std::copy(constants.begin(), constants.end(), out.tailConst);
    }

    out.headConst = normHeadConstant(ctx, rec->constraint, solverCon);
    // linCount applies the same filter as the loop below (nonzero coefficient, kept variable), so
    // it is the room the head entries need.
    const int32_t heads = maps.linCount[solverCon];
    allocIntArray(ctx, &out.headCols, std::max(heads, 1));
    allocDoubleArray(ctx, &out.headVals, std::max(heads, 1));
    const QX_linStruct* lin = ctx->model->linStruct;
    for (int64_t k = 0; lin != nullptr && k < lin->conNnz; ++k) {
        if (lin->conIndexCons[k] != rec->constraint || lin->conCoefs[k] == 0.0) continue;
        const SolverTerm t = solverTerm(ctx, maps, lin->conIndexVars[k], lin->conCoefs[k]);
        // Linear terms change sign on their way to the head. In x + norm <= 5 a kept, unscaled x
        // gives the head 5 - x; if x was removed at 2, the head is the constant 3.
        out.headConst -= t.constant;
        if (t.col < 0 || out.headNnz >= heads) continue;
        out.headCols[out.headNnz] = t.col;
        out.headVals[out.headNnz] = -t.coef;
        ++out.headNnz;
    }
}

// The model constraint behind each solver constraint (-1 none).
std::vector<int32_t> userOfSolverCon(const QX_context* ctx, const ConeIndexMaps& maps) {
    // Inverts maps.con. Solver rows without a model constraint keep -1 and are passed over by the
    // caller.
    std::vector<int32_t> user(static_cast<size_t>(std::max(ctx->pre.numConsSolver, 1)), -1);
    for (size_t k = 0; k < maps.con.size(); ++k)
        if (maps.con[k] >= 0 && maps.con[k] < ctx->pre.numConsSolver) user[maps.con[k]] = static_cast<int32_t>(k);
    return user;
}

}  // namespace

// A null presolve map means that nothing was renumbered, so the identity is used. linCount needs
// both maps finished, as it counts only terms whose row and variable are kept.
void buildConeIndexMaps(QX_context* ctx, ConeIndexMaps& maps) {
    const QxPresolveFields& pre = ctx->pre;
    const QxProblemData& p = ctx->prob;
    maps.var.assign(static_cast<size_t>(p.numVars), -1);
    maps.con.assign(static_cast<size_t>(p.numCons), -1);
    for (int32_t j = 0; j < p.numVars; ++j) maps.var[j] = pre.varMap != nullptr ? pre.varMap[j] : j;
    for (int32_t k = 0; k < p.numCons; ++k) maps.con[k] = pre.conMap != nullptr ? pre.conMap[k] : k;
    maps.linCount.assign(static_cast<size_t>(std::max(pre.numConsSolver, 1)), 0);
    const QX_linStruct* lin = ctx->model != nullptr ? ctx->model->linStruct : nullptr;
    for (int64_t k = 0; lin != nullptr && k < lin->conNnz; ++k) {
        const int32_t c = lin->conIndexCons[k], v = lin->conIndexVars[k];
        if (c < 0 || c >= p.numCons || v < 0 || v >= p.numVars || lin->conCoefs[k] == 0.0) continue;
        if (maps.con[c] >= 0 && maps.var[v] >= 0) ++maps.linCount[maps.con[c]];
    }
}

// Rewrites coef * x_j in solver variables. A kept variable is x_j = d * xs + centre, so coef 3, d
// = 2 and centre 5 give the coefficient 6 and the constant 15. A removed variable returns col -1
// and only a constant: coef 3 at the fixed value 4 gives 12.
SolverTerm solverTerm(const QX_context* ctx, const ConeIndexMaps& maps, int32_t j, double coef) {
    const QxPresolveFields& pre = ctx->pre;
    const int32_t col = j >= 0 && j < static_cast<int32_t>(maps.var.size()) ? maps.var[j] : -1;
    if (col < 0) {
        const double fixed = pre.presolveXLoBnds != nullptr ? pre.presolveXLoBnds[j] : ctx->prob.x[j];
        return {-1, 0.0, coef * fixed};
    }
    const bool scaled = ctx->opt.scale != kScaleNo && pre.scaleFactors != nullptr;
    const double d = scaled && pre.solverXScaleFactors != nullptr ? pre.solverXScaleFactors[col] : 1.0;
    const double centre = scaled && pre.solverXScaleCenters != nullptr ? pre.solverXScaleCenters[col] : 0.0;
    return {col, coef * d, coef * centre};
}

double rowScale(const QX_context* ctx, int32_t solverCon) {
    const QxPresolveFields& pre = ctx->pre;
    return ctx->opt.scale != kScaleNo && pre.scaleFactors != nullptr ? pre.scaleFactors[solverCon] : 1.0;
}

// Dividing by the row factor brings the solver bound back to model units before the model constant
// is taken off: bound 10, factor 2 and constant 1 give 4.
double normHeadConstant(const QX_context* ctx, int32_t userCon, int32_t solverCon) {
    return ctx->pre.cUpBndsSolver[solverCon] / rowScale(ctx, solverCon) - userConstant(ctx, userCon);
}

// Returns 0 when every remaining norm row can become a cone, otherwise the error code. It runs
// before any candidate is built, so a failure has no arrays to release.
int32_t checkNormRecords(QX_context* ctx, const ConeIndexMaps& maps) {
    const QX_model* model = ctx->model;
    const QxProblemData& p = ctx->prob;
    const double big = ctx->opt.bndrange;
    // The records are counted in a pass of their own, because a second norm on the same constraint
    // may come later in the list.
    std::vector<int32_t> records(static_cast<size_t>(std::max(p.numCons, 1)), 0);
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const int32_t c = model->l2norms[r]->constraint;
        if (c >= 0 && c < p.numCons) ++records[c];
    }
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const int32_t c = model->l2norms[r]->constraint;
        if (c < 0 || c >= p.numCons || maps.con[c] < 0) continue;  // no term, or no row left
        const int32_t i = maps.con[c];
        // A cone row may hold one norm and no lower bound; bounds beyond bndrange count as
        // infinite.
        if (records[c] != 1 || ctx->pre.cLoBndsSolver[i] > -big) return normError(ctx, QX_RC_BAD_CONSTRAINT);
        // Without linear terms on kept variables the head cannot vary, and a norm can never be
        // below a negative number. A head constant of 0 is accepted.
        if (maps.linCount[i] == 0 && normHeadConstant(ctx, c, i) < 0.0) {
            const char* name = p.cNames != nullptr ? p.cNames[c] : nullptr;
            if (name != nullptr) logPrintf(ctx, "\nERROR: Constraint %s contains an L2 norm term with\n", name);
            else logPrintf(ctx, "\nERROR: Constraint c[%d] contains an L2 norm term with\n", c);
            logPrintf(ctx, "       a negative induced upper bound.\n");
            return normError(ctx, QX_RC_INFEAS_CON_BOUNDS);
        }
    }
    return 0;
}

// Returns 1 with *out filled, or 0 with *out untouched. Accepted are rows with positive squares
// and exactly one negative term: a square of a non-negative variable, or a product of two
// different non-negative variables (the rotated form). On success the caller owns the arrays in
// *out.
int32_t recogniseQuadraticCone(QX_context* ctx, int32_t userCon, QxConeCandidate* out, const int32_t* varMap,
                               const int32_t* conMap) {
    const QX_quadStruct* q = ctx->model != nullptr ? ctx->model->quadStruct : nullptr;
    const QxPresolveFields& pre = ctx->pre;
    if (q == nullptr || q->conStarts == nullptr || userCon < 0 || userCon >= ctx->prob.numCons) return 0;
    if (conMap != nullptr && conMap[userCon] < 0) return 0;
    // A scaled variable carries a centre and a factor into the quadratic
    // form; such rows stay ordinary quadratic rows.
    if (ctx->opt.scale != kScaleNo && pre.scaleFactors != nullptr && pre.solverXScaleFactors != nullptr) return 0;
    struct Square {
        int32_t col;
        double q;
    };
    std::vector<Square> positive;
    // t1, t2 and negQ describe the latest negative term only. They are meaningful because the row
    // is rejected unless negatives ends at exactly 1.
    int32_t negatives = 0, t1 = -1, t2 = -1;
    double negQ = 0.0;
    const auto kept = [&](int32_t j) { return varMap != nullptr ? varMap[j] : j; };
    // The head must not go negative, or the row would also describe the mirrored cone. This reads
    // the lower bounds that storeSOCones later removes from head variables, so recognition has to
    // be finished before storing begins.
    const auto nonNegative = [&](int32_t col) { return pre.xLoBndsSolver[col] >= 0.0; };
    for (int64_t t = q->conStarts[userCon]; t < q->conStarts[userCon + 1]; ++t) {
        const int32_t a = q->indexVars1[t], bvar = q->indexVars2[t];
        const double h = q->coefs[t];
        const int32_t ca = kept(a), cb = kept(bvar);
        if (ca < 0 || cb < 0) {
            // A removed variable is allowed only at the value 0.
            const auto fixedValue = [&](int32_t j) {
                return pre.presolveXLoBnds != nullptr ? pre.presolveXLoBnds[j] : ctx->prob.x[j];
            };
            // At 0 the whole product vanishes. Any other fixed value would leave a linear or
            // constant term, which does not fit a cone with its apex at 0.
            if ((ca < 0 && fixedValue(a) != 0.0) || (cb < 0 && fixedValue(bvar) != 0.0)) return 0;
            continue;
        }
        if (h == 0.0) continue;
        if (ca != cb) {
            // A positive product has no cone form here, and with a negative one both factors must
            // be non-negative so that their sum can act as the head.
            if (h > 0.0 || !nonNegative(ca) || !nonNegative(cb)) return 0;
            ++negatives;
            t1 = std::min(ca, cb);
            t2 = std::max(ca, cb);
            negQ = h;
        } else if (h > 0.0) {
            positive.push_back({ca, h});
        } else {
            if (!nonNegative(ca)) return 0;
            ++negatives;
            t1 = ca;
            t2 = -1;
            negQ = h;
        }
    }
    // Without a negative term the row has no head.
    if (negatives != 1 || positive.empty()) return 0;

    QxConeCandidate& c = *out;
    c = QxConeCandidate{};
    c.con = conMap != nullptr ? conMap[userCon] : userCon;
    const bool rotated = t2 >= 0;
    const int32_t squares = static_cast<int32_t>(positive.size());
    // The rotated form needs one more tail row, for the difference of the two head variables, and
    // that row has two entries. Three squares give size 5 with 5 tail entries when rotated, size 4
    // with 3 otherwise.
    c.size = squares + (rotated ? 2 : 1);
    c.headNnz = rotated ? 2 : 1;
    c.tailNnz = squares + (rotated ? 2 : 0);
    allocIntArray(ctx, &c.headCols, c.headNnz);
    allocDoubleArray(ctx, &c.headVals, c.headNnz);
    allocIntArray(ctx, &c.tailCols, c.tailNnz);
    allocIntArray(ctx, &c.tailRows, c.tailNnz);
    allocDoubleArray(ctx, &c.tailVals, c.tailNnz);
    int32_t e = 0, row = 0;
    if (rotated) {
        // Uses w^2 ((t1 + t2)^2 - (t1 - t2)^2) = -negQ * t1 * t2. With negQ = -4, w is 1: the head
        // is t1 + t2 and the first tail entry t1 - t2, whose squares differ by 4 * t1 * t2.
        const double w = 0.5 * std::sqrt(-negQ);
        c.headCols[0] = t1, c.headVals[0] = w;
        c.headCols[1] = t2, c.headVals[1] = w;
        c.tailCols[0] = t1, c.tailRows[0] = 0, c.tailVals[0] = w;
        c.tailCols[1] = t2, c.tailRows[1] = 0, c.tailVals[1] = -w;
        e = 2;
        row = 1;
    } else {
        c.headCols[0] = t1;
        // Squares enter with half their coefficient, in the head as in the tail. Coefficients 2
        // and 8 against -2 give tail factors 1 and 2 and the head factor 1.
        c.headVals[0] = std::sqrt(-negQ / 2.0);
    }
    for (const Square& s : positive) {
        c.tailCols[e] = s.col;
        // e counts entries and row counts tail rows. They differ in the rotated form, where the
        // difference row has already used two entries but only one row.
        c.tailRows[e] = row++;
        c.tailVals[e] = std::sqrt(s.q / 2.0);
        ++e;
    }
    c.headConst = 0.0;
    if (rotated) {
        c.type = 2;
    } else {
        // Type 0 means that all factors are 1 up to rounding, that is squares with coefficients 2
        // and -2; other unrotated cones are type 1. Both scale by the square root of the row
        // factor in storeSOCones, since their entries are roots of the row's coefficients.
        bool unit = nearOne(c.headVals[0]);
        for (int32_t k = 0; k < c.tailNnz; ++k) unit = unit && nearOne(c.tailVals[k]);
        c.type = unit ? 0 : 1;
    }
    return 1;
}

// Also clears the cone counts, so it must not run once storeSOCones has built the layout. Zeroing
// the entry counts keeps a released candidate from being read as filled.
void freeConeTemp(QX_context* ctx, QxConeCandidate* candidates, int32_t count) {
    clearConeCounts(ctx->bar);
    for (int32_t k = 0; candidates != nullptr && k < count; ++k) {
        releaseConeCandidate(candidates[k]);
        candidates[k].headNnz = candidates[k].tailNnz = 0;
    }
}

// Returns 0 on success, also when there are no cones, -1 without a model, and otherwise the code
// of a failed check or of the rewrite. Presolve data must be final, since candidates are expressed
// in solver rows and columns.
int32_t identifySOCones(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    b.cone.numConesIdentified = 0;
    clearConeCounts(b);
    b.cone.nNormQuad = b.cone.nNormAux = 0;
    b.cone.normMapNnz = 0;
    const QX_model* model = ctx->model;
    if (model == nullptr) return -1;
    // Candidates come from the norm records and the quadratic rows only;
    // without either there is nothing to check, report or rewrite.
    if (model->numL2norms <= 0) {
        const int32_t* const fnType = b.form.conFnType;
        bool quadRow = false;
        for (int32_t i = 0; i < pre.numConsSolver && !quadRow; ++i) quadRow = fnType[i] == 2;
        if (!quadRow) return 0;
    }

    ConeIndexMaps maps;
    buildConeIndexMaps(ctx, maps);
    const int32_t rc = checkNormRecords(ctx, maps);
    if (rc != 0) return rc;

    std::vector<QxConeCandidate> candidates;
    // Releases the arrays of candidates still in the list if the routine is left early, for
    // example by an exception from a vector allocation.
    struct Release {
        QX_context* ctx;
        std::vector<QxConeCandidate>* list;
        // Stored candidates are gone from the list; their layout stays.
        ~Release() {
            if (!list->empty()) freeConeTemp(ctx, list->data(), static_cast<int32_t>(list->size()));
        }
    } release{ctx, &candidates};
    candidates.reserve(static_cast<size_t>(model->numL2norms) + 1);

    // 2. The norm records, in model order.
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const QX_l2normStruct* rec = model->l2norms[r];
        if (rec->constraint < 0 || maps.con[rec->constraint] < 0) continue;
        // The candidate joins the list before it is filled, so its arrays are already covered by
        // the release guard.
        candidates.emplace_back();
        normCandidate(ctx, maps, rec, maps.con[rec->constraint], candidates.back());
    }

    // 3. Quadratic rows of cone shape: bounded above by exactly 0, no lower
    // bound, no constant and no linear terms.
    const std::vector<int32_t> user = userOfSolverCon(ctx, maps);
    const std::vector<int32_t> linear = effectiveLinearTerms(ctx, maps);
    const double big = ctx->opt.bndrange;
    for (int32_t i = 0; i < pre.numConsSolver; ++i) {
        const int32_t k = user[i];
        if (b.form.conFnType[i] != 2 || k < 0) continue;
        // linear is indexed by model constraint k, the bounds by solver row i. A nonzero bound,
        // constant or linear term would move the apex away from 0, and recogniseQuadraticCone does
        // not look at any of them.
        if (linear[k] != 0 || pre.cLoBndsSolver[i] > -big || pre.cUpBndsSolver[i] != 0.0 ||
            userConstant(ctx, k) != 0.0)
            continue;
        QxConeCandidate c{};
        // The copy in the list takes over the arrays allocated for c, so c is not released here.
        if (recogniseQuadraticCone(ctx, k, &c, maps.var.data(), maps.con.data()) == 1) candidates.push_back(c);
    }

    // 4. The count and its message.
    const int32_t count = static_cast<int32_t>(candidates.size());
    // Stays at the number found even when the candidates are dropped below, since freeConeTemp
    // does not reset it.
    b.cone.numConesIdentified = count;
    if (ctx->opt.outlev >= 1 && count == 1)
        logPrintf(ctx, "\nQuarix identified %d second order cone constraint (after the presolve).\n", count);
    else if (ctx->opt.outlev >= 1 && count > 1)
        logPrintf(ctx, "\nQuarix identified %d second order cone constraints (after the presolve).\n", count);

    // 5. The cone layout takes the candidates, or the norms are rewritten.
    bool stored = false;
    if (count > 0 && ctx->opt.bar_conic_enable != kConicNone) {
        storeSOCones(ctx, count, candidates.data());
        stored = true;
    }
    if (stored) {
        // storeSOCones has copied and released the candidates. With an empty list the guard does
        // nothing; otherwise it would zero the counts of the new layout.
        candidates.clear();
        b.cone.nNormQuad = b.cone.nNormAux = 0;
        b.cone.normMapNnz = 0;
        return 0;
    }
    // Cones are disabled or none were found. Quadratic rows need no further work, so the rewrite
    // runs only if the model has norm records.
    freeConeTemp(ctx, candidates.data(), count);
    candidates.clear();
    if (model->numL2norms > 0) return reformulateConesAsQuadratics(ctx);
    return 0;
}

}  // namespace quarix
