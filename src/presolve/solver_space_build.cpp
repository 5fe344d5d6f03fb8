// Construction of the solver space: the copy of the user problem before the
// presolve, the compaction after it, the split of ranged rows and the
// solver-space Hessian pattern.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "context/context.h"
#include "context/measures.h"
#include "context/qxlUtils.h"
#include "api/model.h"
#include "params/option_values.h"
#include "presolve/presolve_internal.h"

namespace quarix {

namespace {

// Slots of at least one entry, so that an empty problem still has arrays.
int64_t atLeastOne(int64_t n) { return n > 0 ? n : 1; }

// The test of src stays out of the loop: one block copy or one fill.
template <typename T>
void copyOrFill(T* dst, const T* src, int64_t n, T fill) {
    if (n <= 0) return;
    if (src != nullptr) std::copy(src, src + n, dst);
    else std::fill(dst, dst + n, fill);
}

bool finite(const QX_context* ctx, double b) { return b > -ctx->opt.bndrange && b < ctx->opt.bndrange; }

// Ranged: both sides finite and apart (the bound class 3 of the checks).
bool rangedCons(const QX_context* ctx, int32_t k) {
    const QxProblemData& p = ctx->prob;
    if (p.conBndType != nullptr) return p.conBndType[k] == 3;
    return finite(ctx, p.cLoBnds[k]) && finite(ctx, p.cUpBnds[k]) && p.cLoBnds[k] != p.cUpBnds[k];
}

void countTypes(QxPresolveFields& pre, int32_t type) {
    if (type == 1) ++pre.numIntegerKept;
    else if (type == 2) ++pre.numBinaryKept;
    else ++pre.numContinuousKept;
}

void computeVariableClasses(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = p.numVars;
    allocWritten(ctx, &pre.varLinear, n);
    allocWritten(ctx, &pre.varConClass, n);
    const bool linearStart = p.objType == 1 || p.objType == -1 || (p.objType == 2 && !ctx->isSqpSubproblem);
    for (int32_t j = 0; j < n; ++j) {
        pre.varLinear[j] = linearStart ? 1 : 0;
        pre.varConClass[j] = -1;
    }
    if (linearStart) {
        // A quadratic term makes both its variables nonlinear; so does an
        // entry of a constraint without linear or quadratic structure. The
        // model's quadratic terms are read whatever the Hessian option; a
        // problem loaded through the legacy fields has only its Hessian
        // pattern, which is read as well.
        const QX_quadStruct* qs = ctx->model != nullptr ? ctx->model->quadStruct : nullptr;
        if (qs != nullptr && qs->indexVars1 != nullptr && qs->indexVars2 != nullptr)
            for (int64_t t = 0; t < qs->termCount; ++t) {
                pre.varLinear[qs->indexVars1[t]] = 0;
                pre.varLinear[qs->indexVars2[t]] = 0;
            }
        for (int64_t k = 0; k < p.hessNnz; ++k) {
            pre.varLinear[p.hessIndex1[k]] = 0;
            pre.varLinear[p.hessIndex2[k]] = 0;
        }
    }
    pre.qpLinCons = p.objType == 2 ? 1 : 0;
    for (int32_t k = 0; k < p.numCons && pre.qpLinCons; ++k) {
        const int32_t t = p.cTypes != nullptr ? p.cTypes[k] : 0;
        if (t != 1 && t != -1) pre.qpLinCons = 0;
    }
    // One pass over the Jacobian for both classes: an entry of a row without
    // linear or quadratic structure makes its variable nonlinear.
    const int32_t* cTypes = p.cTypes;
    const int32_t* cons = p.jacIndexCons;
    const int32_t* vars = p.jacIndexVars;
    int32_t* linear = pre.varLinear;
    int32_t* conClass = pre.varConClass;
    for (int64_t k = 0; k < p.jacNnz; ++k) {
        const int32_t t = cTypes != nullptr ? cTypes[cons[k]] : 0;
        const int32_t j = vars[k];
        if (linearStart && t != 1 && t != 2 && t != -1) linear[j] = 0;
        int32_t& cls = conClass[j];
        if (cls != 0) cls = t == 0 ? 0 : std::max(cls, t);
    }
}

// The entries of each row in user order, so that the rules and their
// postsolve visit a row without a pass over the whole Jacobian. A Jacobian
// already in row order (as the model's pattern build leaves it) has each
// entry at its own position, and needs no placement.
void buildRowEntryIndex(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t m = p.numCons;
    allocWritten(ctx, &pre.rowEntryStarts, static_cast<int64_t>(m) + 1);
    allocWritten(ctx, &pre.rowEntryPos, p.jacNnz);
    int64_t* const starts = pre.rowEntryStarts;
    const int32_t* const cons = p.jacIndexCons;
    std::fill(starts, starts + m + 1, int64_t{0});
    bool rowOrder = true;
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        ++starts[cons[e] + 1];
        if (e > 0 && cons[e] < cons[e - 1]) rowOrder = false;
    }
    for (int32_t k = 0; k < m; ++k) starts[k + 1] += starts[k];
    if (rowOrder) {
        for (int64_t e = 0; e < p.jacNnz; ++e) pre.rowEntryPos[e] = e;
    } else {
        std::vector<int64_t> fill(starts, starts + m);
        for (int64_t e = 0; e < p.jacNnz; ++e) pre.rowEntryPos[fill[cons[e]]++] = e;
    }
    pre.rowEntryCons = p.jacIndexCons;
    pre.rowEntryNnz = p.jacNnz;
    pre.rowEntryRows = m;
}

bool relaxation(const QX_context* ctx) { return ctx->restartMode == 2; }

// The removal flags: a relaxation keeps the decisions of its first
// presolve and only unmarks the rows added since its last solve.
void initRemovalState(QX_context* ctx, int32_t newCons) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = p.numVars, m = p.numCons;
    const int32_t nComp = ctx->eval.numCompCons;
    if (relaxation(ctx) && pre.varRemoved != nullptr && pre.conRemoved != nullptr && pre.conStatus != nullptr &&
        pre.varStatus != nullptr) {
        if (newCons > 0) {
            allocIntArray(ctx, &pre.conRemoved, atLeastOne(m));
            allocIntArray(ctx, &pre.conStatus, atLeastOne(m));
            for (int32_t k = std::max(0, ctx->api.numConsLastSolve); k < m; ++k) pre.conRemoved[k] = pre.conStatus[k] = 0;
        }
        if (pre.compRemoved == nullptr && nComp > 0) {
            allocIntArray(ctx, &pre.compRemoved, nComp);
            std::fill(pre.compRemoved, pre.compRemoved + nComp, 0);
        }
        return;
    }
    allocWritten(ctx, &pre.varRemoved, n);
    allocWritten(ctx, &pre.varStatus, n);
    allocWritten(ctx, &pre.conRemoved, m);
    allocWritten(ctx, &pre.conStatus, m);
    allocWritten(ctx, &pre.compRemoved, nComp);
    std::fill(pre.varRemoved, pre.varRemoved + n, 0);
    std::fill(pre.varStatus, pre.varStatus + n, 0);
    std::fill(pre.conRemoved, pre.conRemoved + m, 0);
    std::fill(pre.conStatus, pre.conStatus + m, 0);
    std::fill(pre.compRemoved, pre.compRemoved + nComp, 0);
}

// The complementarity pairs in user indices (the solver space before the
// presolve is the user space).
void copyComplementarity(QX_context* ctx) {
    const QxEvalFields& e = ctx->eval;
    QxPresolveFields& pre = ctx->pre;
    const int32_t nComp = e.numCompCons, n = ctx->prob.numVars;
    pre.numCompConsSolver = nComp;
    freeIntArray(&pre.solverCompPartner);
    if (nComp <= 0) return;
    allocWritten(ctx, &pre.solverIndexComps1, nComp);
    allocWritten(ctx, &pre.solverIndexComps2, nComp);
    std::copy(e.indexComps1, e.indexComps1 + nComp, pre.solverIndexComps1);
    std::copy(e.indexComps2, e.indexComps2 + nComp, pre.solverIndexComps2);
    allocWritten(ctx, &pre.solverCompPartner, n);
    copyOrFill(pre.solverCompPartner, e.compPartner, n, -1);
}

// The source of the solver bounds of the variables: the user's, the
// presolve's, or in a relaxation the tighter of the two; the choice depends
// on the context only, so a pass over all variables makes it once.
class BoundSource {
public:
    explicit BoundSource(const QX_context* ctx)
        : userLo_(ctx->prob.xLoBnds), userUp_(ctx->prob.xUpBnds), preLo_(ctx->pre.presolveXLoBnds),
          preUp_(ctx->pre.presolveXUpBnds), mipTypes_(ctx->mip.mipVarTypes) {
        const QxProblemData& p = ctx->prob;
        const bool reductionsRan =
            ctx->opt.presolve != kOptionOff || (ctx->eval.numCompCons > 0 && p.numLinearCons > 0 && !ctx->isMip);
        if ((!reductionsRan && !relaxation(ctx)) || preLo_ == nullptr || preUp_ == nullptr) kind_ = kUser;
        else if (relaxation(ctx)) kind_ = kTighter;
        else kind_ = kPresolved;
    }

    void get(int32_t j, double* lo, double* up) const {
        const double uLo = userLo_ != nullptr ? userLo_[j] : -DBL_MAX;
        const double uUp = userUp_ != nullptr ? userUp_[j] : DBL_MAX;
        if (kind_ == kUser) {
            *lo = uLo;
            *up = uUp;
        } else if (kind_ == kTighter) {
            *lo = std::max(uLo, preLo_[j]);
            *up = std::min(uUp, preUp_[j]);
        } else {
            *lo = preLo_[j];
            *up = preUp_[j];
        }
        // A branching bound of an integer variable always holds.
        if (mipTypes_ != nullptr && (mipTypes_[j] == 1 || mipTypes_[j] == 2)) {
            *lo = std::max(*lo, uLo);
            *up = std::min(*up, uUp);
        }
    }

private:
    enum Kind { kUser, kTighter, kPresolved };
    const double* userLo_;
    const double* userUp_;
    const double* preLo_;
    const double* preUp_;
    const int32_t* mipTypes_;
    Kind kind_;
};

}  // namespace

void solverVariableBounds(const QX_context* ctx, int32_t j, double* lo, double* up) {
    BoundSource(ctx).get(j, lo, up);
}

namespace {

// The merged columns grouped by the kept column they joined, each group in
// ascending user order (the order parallelHeadBounds adds them in): members
// of j are members[start[j]] up to members[start[j + 1]].
struct ParallelMembers {
    std::vector<int32_t> start, members;
};

void groupParallelMembers(const QX_context* ctx, ParallelMembers* g) {
    const int32_t* head = ctx->pre.parallelHead;
    const int32_t n = ctx->prob.numVars;
    g->start.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t k = 0; k < n; ++k)
        if (head[k] >= 0) ++g->start[static_cast<size_t>(head[k]) + 1];
    for (int32_t j = 0; j < n; ++j) g->start[static_cast<size_t>(j) + 1] += g->start[static_cast<size_t>(j)];
    g->members.resize(static_cast<size_t>(g->start[static_cast<size_t>(n)]));
    std::vector<int32_t> fill(g->start.begin(), g->start.end() - 1);
    for (int32_t k = 0; k < n; ++k)
        if (head[k] >= 0) g->members[static_cast<size_t>(fill[static_cast<size_t>(head[k])]++)] = k;
}

// User variable j becomes solver variable i (the bounds of the columns
// merged into j are the caller's to add). The arrays are loaded, and the
// bounds' source chosen, once for a pass over all variables: a store into an
// int array could be one of the context's counts, so a call per variable
// loads every field again.
class VariablePlacer {
public:
    explicit VariablePlacer(QX_context* ctx)
        : pre_(ctx->pre), x_(ctx->prob.x), types_(ctx->prob.xTypes), honor_(ctx->prob.honorBnds),
          props_(ctx->prob.varProperties), scales_(ctx->prob.xScaleFactors), centers_(ctx->prob.xScaleCenters),
          boundMult_(ctx->prob.lambda != nullptr ? ctx->prob.lambda + ctx->prob.numCons : nullptr),
          honorDefault_(ctx->opt.honorbnds), varMap_(ctx->pre.varMap), xSolver_(ctx->pre.xSolver),
          solverTypes_(ctx->pre.solverVarTypes), xLo_(ctx->pre.xLoBndsSolver), xUp_(ctx->pre.xUpBndsSolver),
          solverHonor_(ctx->pre.solverHonorBnds), solverProps_(ctx->pre.solverVarProperties),
          solverScales_(ctx->pre.solverXScaleFactors), solverCenters_(ctx->pre.solverXScaleCenters),
          solverBoundMult_(ctx->pre.solverLambda + ctx->pre.numConsSolver), bounds_(ctx) {}

    [[gnu::always_inline]] void place(int32_t j, int32_t i) const {
        varMap_[j] = i;
        xSolver_[i] = x_ != nullptr ? x_[j] : 0.0;
        const int32_t type = types_ != nullptr ? types_[j] : 0;
        solverTypes_[i] = type;
        countTypes(pre_, type);
        bounds_.get(j, &xLo_[i], &xUp_[i]);
        solverHonor_[i] = honor_ != nullptr ? honor_[j] : honorDefault_;
        if (solverProps_ != nullptr) solverProps_[i] = props_[j];
        if (solverScales_ != nullptr) solverScales_[i] = scales_[j];
        if (solverCenters_ != nullptr) solverCenters_[i] = centers_[j];
        solverBoundMult_[i] = boundMult_ != nullptr ? boundMult_[j] : 0.0;
    }

private:
    QxPresolveFields& pre_;
    const double* x_;
    const int32_t* types_;
    const int32_t* honor_;
    const int32_t* props_;
    const double* scales_;
    const double* centers_;
    const double* boundMult_;
    int32_t honorDefault_;
    int32_t* varMap_;
    double* xSolver_;
    int32_t* solverTypes_;
    double* xLo_;
    double* xUp_;
    int32_t* solverHonor_;
    int32_t* solverProps_;
    double* solverScales_;
    double* solverCenters_;
    double* solverBoundMult_;
    BoundSource bounds_;
};

// Pairs whose two variables remain, renumbered, the others marked removed;
// then the pairs that the presolve found implied by product rows.
void compactComplementarity(QX_context* ctx) {
    const QxEvalFields& e = ctx->eval;
    QxPresolveFields& pre = ctx->pre;
    const QxPresolveRecord* rec = pre.record;
    const int32_t nComp = e.numCompCons, nS = pre.numVarsSolver;
    const int32_t nImplied = rec != nullptr && rec->impliedCompRecs != nullptr ? rec->numImpliedComp : 0;
    pre.numCompConsSolver = 0;
    if (nComp + nImplied <= 0) {
        freeIntArray(&pre.solverCompPartner);
        return;
    }
    allocIntArray(ctx, &pre.solverIndexComps1, nComp + nImplied);
    allocIntArray(ctx, &pre.solverIndexComps2, nComp + nImplied);
    if (nComp > 0) allocIntArray(ctx, &pre.compRemoved, nComp);
    int32_t kept = 0;
    for (int32_t q = 0; q < nComp; ++q) {
        const int32_t a = pre.varMap[e.indexComps1[q]], b = pre.varMap[e.indexComps2[q]];
        if (a < 0 || b < 0) {
            pre.compRemoved[q] = 1;
            continue;
        }
        pre.compRemoved[q] = 0;
        pre.solverIndexComps1[kept] = a;
        pre.solverIndexComps2[kept] = b;
        if (pre.solverCCScaleFactors != nullptr && e.ccScaleFactors != nullptr)
            pre.solverCCScaleFactors[kept] = e.ccScaleFactors[q];
        ++kept;
    }
    for (int32_t t = 0; t < nImplied; ++t) {
        const QxImpliedCompRecord& ic = rec->impliedCompRecs[t];
        const int32_t a = pre.varMap[ic.firstVar], b = pre.varMap[ic.secondVar];
        if (a < 0 || b < 0) continue;  // the rule takes kept variables only
        pre.solverIndexComps1[kept] = a;
        pre.solverIndexComps2[kept] = b;
        ++kept;
    }
    pre.numCompConsSolver = kept;
    if (kept == 0) {
        freeIntArray(&pre.solverCompPartner);
        return;
    }
    if (nImplied > 0) pre.mpec = 1;
    allocWritten(ctx, &pre.solverCompPartner, nS);
    std::fill(pre.solverCompPartner, pre.solverCompPartner + nS, -1);
    for (int32_t q = 0; q < kept; ++q) {
        pre.solverCompPartner[pre.solverIndexComps1[q]] = pre.solverIndexComps2[q];
        pre.solverCompPartner[pre.solverIndexComps2[q]] = pre.solverIndexComps1[q];
    }
}

// Strengthened coefficients of node subproblems shift their rows' bounds.
void shiftStrengthenedRowBounds(QX_context* ctx) {
    const QxPresolveRecord* rec = ctx->pre.record;
    if (rec == nullptr || rec->coefRecs == nullptr) return;
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    for (int32_t t = 0; t < rec->numTightenedCoefs; ++t) {
        const QxCoefRecord& cr = rec->coefRecs[t];
        if (cr.entry < 0 || cr.entry >= p.jacNnz) continue;
        const int32_t r = pre.conMap[p.jacIndexCons[cr.entry]];
        if (r < 0) continue;
        pre.cLoBndsSolver[r] -= cr.lowerShift;
        pre.cUpBndsSolver[r] -= cr.upperShift;
    }
}

}  // namespace

void initSolverSpace(QX_context* ctx, int32_t newCons, bool compacted) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = p.numVars, m = p.numCons;
    // The start point is the best point until an algorithm finds a better
    // one; its errors are not known yet.
    saveIterate(ctx, p.x, p.lambda, p.c, p.objGradValues, p.jacValues, DBL_MAX, DBL_MAX, p.objValue);
    // The ranged rows once; their entries are counted from the row index
    // (built first for that), not by a pass over the Jacobian.
    buildRowEntryIndex(ctx);
    allocWritten(ctx, &pre.splitRow, m);
    int32_t numRanged = 0;
    int64_t rangedEntries = 0;
    for (int32_t k = 0; k < m; ++k) {
        pre.splitRow[k] = rangedCons(ctx, k) ? 1 : 0;
        numRanged += pre.splitRow[k];
        if (pre.splitRow[k]) rangedEntries += pre.rowEntryStarts[k + 1] - pre.rowEntryStarts[k];
    }

    pre.numVarsSolver = n;
    pre.presolvedObjType = p.objType;
    allocWritten(ctx, &pre.xSolver, n);
    allocWritten(ctx, &pre.solverVarTypes, n);
    allocWritten(ctx, &pre.xLoBndsSolver, n);
    allocWritten(ctx, &pre.xUpBndsSolver, n);
    allocWritten(ctx, &pre.solverObjGrad, n);
    allocWritten(ctx, &pre.solverHessVector, n);
    // The compaction places every kept variable (value, type, bounds,
    // honour flag, properties, scaling, bound multiplier) and counts the
    // types, every kept row (type, bounds, multiplier) and every kept
    // Jacobian entry, and writes all of the maps and shifts.
    if (!compacted) {
        copyOrFill(pre.xSolver, p.x, n, 0.0);
        copyOrFill(pre.solverVarTypes, p.xTypes, n, 0);
        copyOrFill(pre.xLoBndsSolver, p.xLoBnds, n, -DBL_MAX);
        copyOrFill(pre.xUpBndsSolver, p.xUpBnds, n, DBL_MAX);
        pre.numContinuousKept = pre.numIntegerKept = pre.numBinaryKept = 0;
        for (int32_t j = 0; j < n; ++j) countTypes(pre, pre.solverVarTypes[j]);
    }
    std::fill(pre.solverObjGrad, pre.solverObjGrad + n, 0.0);
    std::fill(pre.solverHessVector, pre.solverHessVector + n, 0.0);

    const int32_t mS = m + numRanged;
    pre.splitRowStart = m;
    pre.numConsSolver = mS;
    allocWritten(ctx, &pre.solverC, mS, m);
    allocWritten(ctx, &pre.cTypesSolver, mS, m);
    allocWritten(ctx, &pre.cLoBndsSolver, mS, m);
    allocWritten(ctx, &pre.cUpBndsSolver, mS, m);
    allocWritten(ctx, &pre.splitPartner, mS);
    copyOrFill(pre.solverC, p.c, m, 0.0);
    if (!compacted) {
        copyOrFill(pre.cTypesSolver, p.cTypes, m, 0);
        copyOrFill(pre.cLoBndsSolver, p.cLoBnds, m, -DBL_MAX);
        copyOrFill(pre.cUpBndsSolver, p.cUpBnds, m, DBL_MAX);
    }
    std::fill(pre.splitPartner, pre.splitPartner + mS, -1);

    pre.solverJacNnzUnsplit = p.jacNnz;
    pre.solverJacNnz = p.jacNnz + rangedEntries;
    allocWritten(ctx, &pre.solverJacVars, pre.solverJacNnz, p.jacNnz);
    allocWritten(ctx, &pre.solverJacCons, pre.solverJacNnz, p.jacNnz);
    allocWritten(ctx, &pre.solverJac, pre.solverJacNnz, p.jacNnz);
    if (!compacted) {
        copyOrFill(pre.solverJacVars, p.jacIndexVars, p.jacNnz, 0);
        copyOrFill(pre.solverJacCons, p.jacIndexCons, p.jacNnz, 0);
    }
    copyOrFill(pre.solverJac, p.jacValues, p.jacNnz, 0.0);

    // Row multipliers first, the bound ones from position mS on.
    // With the caller's multipliers only the split rows' part starts at zero.
    allocWritten(ctx, &pre.solverLambda, static_cast<int64_t>(mS) + n);
    if (compacted) {
        // The compaction writes the kept rows' and variables' parts, the
        // split of the ranged rows their own.
    } else if (p.lambda != nullptr) {
        std::copy(p.lambda, p.lambda + m, pre.solverLambda);
        std::fill(pre.solverLambda + m, pre.solverLambda + mS, 0.0);
        std::copy(p.lambda + m, p.lambda + m + n, pre.solverLambda + mS);
    } else {
        std::fill(pre.solverLambda, pre.solverLambda + mS + n, 0.0);
    }

    copyComplementarity(ctx);
    pre.numRsdsSolver = p.numRsds;

    freeDoubleArray(&pre.scaleFactors);
    freeDoubleArray(&pre.solverCCScaleFactors);
    freeDoubleArray(&pre.solverXScaleFactors);
    freeDoubleArray(&pre.solverXScaleCenters);
    freeDoubleArray(&pre.solverCScaleFactors);
    if (ctx->opt.scale != kScaleNo) {
        if (p.cScaleFactors != nullptr) {
            allocWritten(ctx, &pre.solverCScaleFactors, mS);
            std::fill(pre.solverCScaleFactors, pre.solverCScaleFactors + mS, 0.0);
            std::copy(p.cScaleFactors, p.cScaleFactors + m, pre.solverCScaleFactors);
        }
        if (p.xScaleFactors != nullptr) {
            allocWritten(ctx, &pre.solverXScaleFactors, n);
            if (!compacted) std::copy(p.xScaleFactors, p.xScaleFactors + n, pre.solverXScaleFactors);
        }
        if (p.xScaleCenters != nullptr) {
            allocWritten(ctx, &pre.solverXScaleCenters, n);
            if (!compacted) std::copy(p.xScaleCenters, p.xScaleCenters + n, pre.solverXScaleCenters);
        }
        const int32_t nComp = ctx->eval.numCompCons;
        if (ctx->eval.ccScaleFactors != nullptr && nComp > 0) {
            allocDoubleArray(ctx, &pre.solverCCScaleFactors, nComp);
            std::copy(ctx->eval.ccScaleFactors, ctx->eval.ccScaleFactors + nComp, pre.solverCCScaleFactors);
        }
    }

    if (p.varProperties != nullptr) {
        allocWritten(ctx, &pre.solverVarProperties, n);
        if (!compacted) std::copy(p.varProperties, p.varProperties + n, pre.solverVarProperties);
    } else {
        freeIntArray(&pre.solverVarProperties);
    }
    allocWritten(ctx, &pre.solverHonorBnds, n);
    if (!compacted) copyOrFill(pre.solverHonorBnds, p.honorBnds, n, ctx->opt.honorbnds);

    computeVariableClasses(ctx);

    initRemovalState(ctx, newCons);
    if (!relaxation(ctx)) {
        freeIntArray(&pre.parallelHead);
        freeDoubleArray(&pre.parallelRatio);
        pre.numParallelMerged = 0;
    }
    allocWritten(ctx, &pre.varMap, n);
    allocWritten(ctx, &pre.varShift, n);
    allocWritten(ctx, &pre.conMap, m);
    allocWritten(ctx, &pre.conShift, m);
    allocWritten(ctx, &pre.jacMap, p.jacNnz);
    if (!compacted) {
        for (int32_t j = 0; j < n; ++j) {
            pre.varShift[j] = 0;
            pre.varMap[j] = j;
        }
        for (int32_t k = 0; k < m; ++k) {
            pre.conShift[k] = 0;
            pre.conMap[k] = k;
        }
        for (int64_t e = 0; e < p.jacNnz; ++e) pre.jacMap[e] = e;
    }

    // A relaxation keeps the variable bounds its first presolve derived.
    const bool keepDerived = relaxation(ctx) && pre.presolveXLoBnds != nullptr && pre.presolveXUpBnds != nullptr;
    // Kept bounds are in a grown array, which keeps its entries.
    allocWritten(ctx, &pre.presolveXLoBnds, n);
    allocWritten(ctx, &pre.presolveXUpBnds, n);
    allocWritten(ctx, &pre.presolveCLoBnds, m);
    allocWritten(ctx, &pre.presolveCUpBnds, m);
    if (!keepDerived) {
        copyOrFill(pre.presolveXLoBnds, p.xLoBnds, n, -DBL_MAX);
        copyOrFill(pre.presolveXUpBnds, p.xUpBnds, n, DBL_MAX);
    }
    copyOrFill(pre.presolveCLoBnds, p.cLoBnds, m, -DBL_MAX);
    copyOrFill(pre.presolveCUpBnds, p.cUpBnds, m, DBL_MAX);
    pre.scalingDone = 0;
}

void refreshSolverVariables(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    pre.numContinuousKept = pre.numIntegerKept = pre.numBinaryKept = 0;
    // With merged columns, one grouping spares every kept column a pass
    // over all variables.
    ParallelMembers groups;
    const bool merged = pre.parallelHead != nullptr;
    if (merged) groupParallelMembers(ctx, &groups);
    const VariablePlacer placer(ctx);
    int32_t i = 0;
    for (int32_t j = 0; j < p.numVars; ++j) {
        if (pre.varRemoved[j]) {
            pre.varMap[j] = -1;
            continue;
        }
        placer.place(j, i);
        if (merged)
            for (int32_t q = groups.start[static_cast<size_t>(j)]; q < groups.start[static_cast<size_t>(j) + 1]; ++q)
                parallelMemberBounds(ctx, groups.members[static_cast<size_t>(q)], &pre.xLoBndsSolver[i],
                                     &pre.xUpBndsSolver[i]);
        ++i;
    }
    pre.numVarsSolver = i;
}

void compactSolverSpace(QX_context* ctx, int32_t* varShift, int32_t* conShift, const double* cLo,
                        const double* cUp) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    int32_t r = 0;
    for (int32_t k = 0; k < p.numCons; ++k) {
        if (pre.conRemoved[k]) {
            pre.conMap[k] = -1;
            continue;
        }
        pre.conMap[k] = r;
        pre.cTypesSolver[r] = p.cTypes != nullptr ? p.cTypes[k] : 0;
        pre.cLoBndsSolver[r] = cLo[k];
        pre.cUpBndsSolver[r] = cUp[k];
        if (pre.solverCScaleFactors != nullptr) pre.solverCScaleFactors[r] = p.cScaleFactors[k];
        pre.solverLambda[r] = p.lambda != nullptr ? p.lambda[k] : 0.0;
        ++r;
    }
    pre.numConsSolver = r;
    pre.splitRowStart = r;
    shiftStrengthenedRowBounds(ctx);

    refreshSolverVariables(ctx);
    if (pre.numVarsSolver == 0 && p.numVars > 0) {
        // The algorithms need one variable: the first removed one comes back
        // with its fixed value.
        pre.varRemoved[0] = 0;
        pre.varStatus[0] = 0;
        pre.numContinuousKept = pre.numIntegerKept = pre.numBinaryKept = 0;
        VariablePlacer(ctx).place(0, 0);
        parallelHeadBounds(ctx, 0, &pre.xLoBndsSolver[0], &pre.xUpBndsSolver[0]);
        pre.numVarsSolver = 1;
    }

    int32_t removed = 0;
    for (int32_t j = 0; j < p.numVars; ++j) {
        removed += pre.varRemoved[j] ? 1 : 0;
        varShift[j] = removed;
    }
    removed = 0;
    for (int32_t k = 0; k < p.numCons; ++k) {
        removed += pre.conRemoved[k] ? 1 : 0;
        conShift[k] = removed;
    }

    // A kept variable's or row's solver index is its user index less the
    // removed ones up to it: the maps just written hold it, -1 for the
    // removed. The arrays in locals: a store into an int array could be one
    // of the context's counts.
    const int32_t* varMap = pre.varMap;
    const int32_t* conMap = pre.conMap;
    const int32_t* vars = p.jacIndexVars;
    const int32_t* cons = p.jacIndexCons;
    int64_t* jacMap = pre.jacMap;
    int32_t* solverVars = pre.solverJacVars;
    int32_t* solverCons = pre.solverJacCons;
    const int64_t nnz = p.jacNnz;
    int64_t q = 0;
    for (int64_t e = 0; e < nnz; ++e) {
        const int32_t j = varMap[vars[e]], r = conMap[cons[e]];
        if (j < 0 || r < 0) {
            jacMap[e] = -1;
            continue;
        }
        jacMap[e] = q;
        solverVars[q] = j;
        solverCons[q] = r;
        ++q;
    }
    pre.solverJacNnz = pre.solverJacNnzUnsplit = q;
    compactComplementarity(ctx);
}

void splitRangedRows(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    int32_t u = pre.splitRowStart;
    // The compaction renumbered the rows: no partner survives it.
    std::fill(pre.splitPartner, pre.splitPartner + pre.numConsSolver, -1);
    for (int32_t k = 0; k < p.numCons; ++k) {
        if (!pre.splitRow[k] || pre.conMap[k] < 0) continue;
        const int32_t r = pre.conMap[k];
        if (!finite(ctx, pre.cLoBndsSolver[r]) || !finite(ctx, pre.cUpBndsSolver[r])) {
            pre.splitRow[k] = 0;
            continue;
        }
        pre.cLoBndsSolver[u] = -DBL_MAX;
        pre.cUpBndsSolver[u] = pre.cUpBndsSolver[r];
        pre.cUpBndsSolver[r] = DBL_MAX;
        pre.cTypesSolver[u] = pre.cTypesSolver[r];
        if (pre.solverCScaleFactors != nullptr) pre.solverCScaleFactors[u] = pre.solverCScaleFactors[r];
        pre.splitPartner[r] = u;
        pre.splitPartner[u] = r;
        ++u;
    }
    const int32_t start = pre.splitRowStart, nS = pre.numVarsSolver;
    if (u != start) {
        std::memmove(pre.solverLambda + u, pre.solverLambda + start, sizeof(double) * static_cast<size_t>(nS));
        std::fill(pre.solverLambda + start, pre.solverLambda + u, 0.0);
    }
    pre.numConsSolver = u;
    for (int32_t r = start; r < u; ++r) pre.solverC[r] = 0.0;

    // The split rows' copies of their entries; without a split row no entry
    // of a kept row is marked (the loop above cleared the marks it did not
    // take), so the pass over the Jacobian would copy nothing.
    int64_t q = pre.solverJacNnzUnsplit;
    if (u != start)
        for (int64_t e = 0; e < p.jacNnz; ++e) {
            const int32_t k = p.jacIndexCons[e];
            if (pre.jacMap[e] < 0 || !pre.splitRow[k]) continue;
            pre.solverJacVars[q] = pre.solverJacVars[pre.jacMap[e]];
            pre.solverJacCons[q] = pre.splitPartner[pre.conMap[k]];
            pre.solverJac[q] = pre.solverJac[pre.jacMap[e]];
            ++q;
        }
    pre.solverJacNnz = q;
}

void buildSolverHessianPattern(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t nS = pre.numVarsSolver;
    allocWritten(ctx, &pre.solverHessRowStarts, static_cast<int64_t>(nS) + 1);
    pre.solverHessNnz = 0;
    freeInt64Array(&pre.hessMap);
    pre.hessMapInOrder = 0;
    const int hessopt = ctx->inUse.hessopt;
    auto allocEntries = [&](int64_t nnz) {
        pre.solverHessNnz = nnz;
        allocWritten(ctx, &pre.solverHessIndex1, nnz);
        allocWritten(ctx, &pre.solverHessIndex2, nnz);
        allocWritten(ctx, &pre.solverHessCols64, nnz);
        allocWritten(ctx, &pre.solverHessValues, nnz);
        std::fill(pre.solverHessValues, pre.solverHessValues + nnz, 0.0);
    };
    const bool exact = hessopt == kHessExact || hessopt == kHessGaussNewton;
    if (exact) {
        // The kept entries' rows in order: the counting placement below
        // would put each at the count of kept entries before it, so one pass
        // places it there and starts its row; an entry out of order leaves
        // the rest to it. The arrays are sized for every entry, the kept
        // ones at their front.
        const int64_t nnz = p.hessNnz;
        allocWritten(ctx, &pre.solverHessIndex1, nnz);
        allocWritten(ctx, &pre.solverHessIndex2, nnz);
        allocWritten(ctx, &pre.solverHessCols64, nnz);
        allocWritten(ctx, &pre.solverHessValues, nnz);
        allocWritten(ctx, &pre.hessMap, nnz);
        // The arrays in locals: a store into an int array could be one of
        // the context's counts.
        const int32_t* varMap = pre.varMap;
        const int32_t* rows = p.hessIndex1;
        const int32_t* cols = p.hessIndex2;
        int64_t* map = pre.hessMap;
        int32_t* index1 = pre.solverHessIndex1;
        int32_t* index2 = pre.solverHessIndex2;
        int64_t* cols64 = pre.solverHessCols64;
        int64_t* starts = pre.solverHessRowStarts;
        starts[0] = 0;
        int32_t row = 0;
        int64_t k = 0, q = 0;
        for (; k < nnz; ++k) {
            const int32_t a = varMap[rows[k]], b = varMap[cols[k]];
            if (a < 0 || b < 0) {
                map[k] = -1;
                continue;
            }
            if (a < row) break;
            while (row < a) starts[++row] = q;
            map[k] = q;
            index1[q] = a;
            index2[q] = b;
            cols64[q] = b;
            ++q;
        }
        if (k == nnz) {
            while (row < nS) starts[++row] = q;
            pre.solverHessNnz = q;
            // Each kept entry went to the count of kept entries before it:
            // the value maps may walk the map by stretches.
            pre.hessMapInOrder = 1;
            std::fill(pre.solverHessValues, pre.solverHessValues + q, 0.0);
            return;
        }
    }
    std::fill(pre.solverHessRowStarts, pre.solverHessRowStarts + nS + 1, int64_t{0});
    if (exact) {
        for (int64_t k = 0; k < p.hessNnz; ++k) {
            const int32_t a = pre.varMap[p.hessIndex1[k]], b = pre.varMap[p.hessIndex2[k]];
            if (a >= 0 && b >= 0) ++pre.solverHessRowStarts[a + 1];
        }
        for (int32_t i = 0; i < nS; ++i) pre.solverHessRowStarts[i + 1] += pre.solverHessRowStarts[i];
        allocEntries(pre.solverHessRowStarts[nS]);
        std::vector<int64_t> fill(pre.solverHessRowStarts, pre.solverHessRowStarts + nS);
        // Each entry's position is kept for the value maps.
        allocWritten(ctx, &pre.hessMap, p.hessNnz);
        for (int64_t k = 0; k < p.hessNnz; ++k) {
            const int32_t a = pre.varMap[p.hessIndex1[k]], b = pre.varMap[p.hessIndex2[k]];
            if (a < 0 || b < 0) {
                pre.hessMap[k] = -1;
                continue;
            }
            const int64_t q = fill[a]++;
            pre.hessMap[k] = q;
            pre.solverHessIndex1[q] = a;
            pre.solverHessIndex2[q] = b;
            pre.solverHessCols64[q] = b;
        }
    } else if (hessopt == kHessBfgs || hessopt == kHessSr1) {
        allocEntries(static_cast<int64_t>(nS) * (nS + 1) / 2);
        int64_t q = 0;
        for (int32_t i = 0; i < nS; ++i) {
            pre.solverHessRowStarts[i] = q;
            for (int32_t j = i; j < nS; ++j, ++q) {
                pre.solverHessIndex1[q] = i;
                pre.solverHessIndex2[q] = j;
                pre.solverHessCols64[q] = j;
            }
        }
        pre.solverHessRowStarts[nS] = q;
    }
}

void classifyVarBounds(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    const int32_t nS = pre.numVarsSolver;
    allocWritten(ctx, &pre.solverVarBndType, nS);
    pre.numFixedKept = pre.numBoundsKept = pre.numFreeKept = 0;
    for (int32_t i = 0; i < nS; ++i) {
        const double lo = pre.xLoBndsSolver[i], up = pre.xUpBndsSolver[i];
        const bool hasLo = finite(ctx, lo), hasUp = finite(ctx, up);
        int32_t t = hasLo ? (hasUp ? 3 : 1) : (hasUp ? 2 : 0);
        if (hasLo && hasUp && relCloseCount(lo, up, 4.440892098500626e-16) != 0) t = 4;
        pre.solverVarBndType[i] = t;
        if (t == 4) ++pre.numFixedKept;
        else if (t == 0) ++pre.numFreeKept;
        else pre.numBoundsKept += (hasLo ? 1 : 0) + (hasUp ? 1 : 0);
    }
}

}  // namespace quarix
