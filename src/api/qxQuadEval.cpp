// The quadratic parts of every evaluation. With the terms ordered by owner
// (objective first, then constraint by constraint) and h the stored Hessian
// coefficient of a term (i, j):
//   value     += w*h*x_i*x_j, w = 1/2 on the diagonal and 1 off it;
//   gradient  += H*x over the owner's terms (the symmetric matrix of h);
//   Hessian   += h at the term's merged position, times lambda_c for a
//                constraint term;
//   product   += H*v, times lambda_c for a constraint's terms.
// Each call allocates its own scratch vector, so that evaluations may run in
// several threads at once.
#include <algorithm>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

// A term's w*h: w = 1 gives h itself, so only the diagonal takes the
// product.
inline double termWeight(int32_t i, int32_t j, double h) { return (i == j) ? 0.5 * h : h; }

// The terms two at a time, each weight(t) * x_i * x_j added to the sum in
// turn in the stored order.
template <class Weight>
double termSumOf(const QX_quadStruct* rec, int64_t first, int64_t last, const double* x, Weight weight) {
    const int32_t* vars1 = rec->indexVars1;
    const int32_t* vars2 = rec->indexVars2;
    double sum = 0.0;
    int64_t t = first;
    for (; t + 1 < last; t += 2) {
        sum += weight(t) * x[vars1[t]] * x[vars2[t]];
        sum += weight(t + 1) * x[vars1[t + 1]] * x[vars2[t + 1]];
    }
    if (t < last) sum += weight(t) * x[vars1[t]] * x[vars2[t]];
    return sum;
}

// With the terms' weights kept the sum reads them, without the diagonal
// test; a record laid out without them forms each weight from its
// coefficient.
double termSum(const QX_quadStruct* rec, int64_t first, int64_t last, const double* x) {
    if (const double* weights = rec->termWeights)
        return termSumOf(rec, first, last, x, [weights](int64_t t) { return weights[t]; });
    const int32_t* vars1 = rec->indexVars1;
    const int32_t* vars2 = rec->indexVars2;
    const double* coefs = rec->coefs;
    return termSumOf(rec, first, last, x,
                     [=](int64_t t) { return termWeight(vars1[t], vars2[t], coefs[t]); });
}

// A scratch vector of numVars entries, released with the scope. It is not
// zero-filled: the objective's product clears it whole, and a constraint's
// product clears the entries of its Jacobian variables, the only ones its
// terms reach and the only ones read.
struct Scratch {
    explicit Scratch(QX_context* ctx) { allocDoubleArrayUnzeroed(ctx, &t, std::max<int32_t>(ctx->prob.numVars, 1)); }
    ~Scratch() { freeDoubleArray(&t); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    double* t = nullptr;
};

// t at the variables of constraint c's quadratic Jacobian entries := H_c*v
// (t elsewhere is left as it is); then add(v_w, t_w) for each of them.
template <class Add>
void constraintProduct(QX_context* ctx, const QX_quadStruct* rec, int32_t c, const double* v, double* t, Add add) {
    const int64_t first = rec->conStarts[c];
    const int64_t last = rec->conStarts[c + 1];
    if (last <= first) return;
    const int64_t e0 = rec->quadJacStarts[c];
    const int64_t e1 = e0 + rec->quadJacCounts[c];
    for (int64_t e = e0; e < e1; ++e) t[rec->quadJacIndexVars[e]] = 0.0;
    cooSymTimesVecAdd(ctx, 0, ctx->prob.numVars, last - first, rec->coefs + first, rec->indexVars1 + first,
                      rec->indexVars2 + first, v, t);
    for (int64_t e = e0; e < e1; ++e) add(e, t[rec->quadJacIndexVars[e]]);
}

}  // namespace

void buildQuadTermWeights(QX_quadStruct* rec) {
    freeDoubleArray(&rec->termWeights);
    rec->objDiagonal = 0;
    const int64_t count = rec->termCount;
    if (count <= 0) return;
    allocDoubleArrayUnzeroed(rec->context, &rec->termWeights, count);
    const int32_t* const vars1 = rec->indexVars1;
    const int32_t* const vars2 = rec->indexVars2;
    const double* const coefs = rec->coefs;
    double* const weights = rec->termWeights;
    for (int64_t t = 0; t < count; ++t) weights[t] = termWeight(vars1[t], vars2[t], coefs[t]);
    const int64_t o0 = rec->objRange[0];
    const int64_t o1 = rec->objRange[1];
    if (o1 - o0 != rec->context->prob.numVars) return;
    for (int64_t t = o0; t < o1; ++t)
        if (vars1[t] != t - o0 || vars2[t] != t - o0) return;
    rec->objDiagonal = 1;
}

void evalQuadStructValues(const QX_quadStruct* rec, const double* x, double* obj, double* c) {
    if (rec->termCount == 0) return;
    if (obj != nullptr) *obj += termSum(rec, rec->objRange[0], rec->objRange[1], x);
    // Without constraint terms every constraint's range is empty.
    if (c == nullptr || rec->conNnz == 0) return;
    const int32_t numCons = rec->context->prob.numCons;
    for (int32_t i = 0; i < numCons; ++i) {
        const int64_t first = rec->conStarts[i];
        const int64_t last = rec->conStarts[i + 1];
        if (last > first) c[i] += termSum(rec, first, last, x);
    }
}

void evalQuadStructGrads(const QX_quadStruct* rec, const double* x, double* objGrad, double* jacValues,
                         bool storeJac, bool storeObj) {
    if (rec->termCount == 0) return;
    QX_context* ctx = rec->context;
    const int32_t n = ctx->prob.numVars;
    const int64_t o0 = rec->objRange[0];
    const int64_t o1 = rec->objRange[1];
    if (objGrad != nullptr && o1 > o0) {
        if (rec->objDiagonal != 0 && o1 - o0 == n) {
            // A diagonal over all the variables (none added since the
            // build): the product entry by entry, added or stored in place.
            cooDiagTimesVec(ctx, n, rec->coefs + o0, x, storeObj ? 0 : 1, objGrad);
        } else {
            Scratch s(ctx);
            cooSymTimesVec(ctx, 0, n, o1 - o0, rec->coefs + o0, rec->indexVars1 + o0, rec->indexVars2 + o0, x, s.t);
            // The product's sums start at +0, so no entry is -0 and 0 + t is t.
            if (storeObj)
                blasDcopy(ctx, n, s.t, 1, objGrad, 1);
            else
                blasDaxpy(ctx, n, 1.0, s.t, 1, objGrad, 1);
        }
    }
    if (jacValues == nullptr || rec->conNnz == 0) return;
    const int32_t numCons = ctx->prob.numCons;
    Scratch s(ctx);
    if (storeJac)
        for (int32_t c = 0; c < numCons; ++c)
            constraintProduct(ctx, rec, c, x, s.t, [&](int64_t e, double g) { jacValues[rec->quadJacPos[e]] = 0.0 + g; });
    else
        for (int32_t c = 0; c < numCons; ++c)
            constraintProduct(ctx, rec, c, x, s.t, [&](int64_t e, double g) { jacValues[rec->quadJacPos[e]] += g; });
}

void evalQuadStructHess(const QX_quadStruct* rec, int requestType, const double* /*x*/, const double* lambda,
                        const double* /*objFactor*/, const double* v, double* hessValues, double* product) {
    if (rec->termCount == 0) return;
    QX_context* ctx = rec->context;
    const int32_t n = ctx->prob.numVars;
    const int32_t numCons = ctx->prob.numCons;
    const bool withObjective = requestType == EVALH || requestType == EVALHV;
    const int64_t o0 = rec->objRange[0];
    const int64_t o1 = rec->objRange[1];
    if (requestType == EVALH || requestType == EVALH_NO_F) {
        // The arrays in locals: the stores into the values could otherwise
        // reach the record's fields, which would be read again per term.
        const int64_t* pos = rec->termHessPos;
        const double* coefs = rec->coefs;
        if (withObjective)
            for (int64_t t = o0; t < o1; ++t) hessValues[pos[t]] += coefs[t];
        // Without constraint terms every constraint's range is empty.
        if (rec->conNnz == 0) return;
        const int64_t* conStarts = rec->conStarts;
        for (int32_t c = 0; c < numCons; ++c) {
            const double lc = lambda[c];
            for (int64_t t = conStarts[c]; t < conStarts[c + 1]; ++t) hessValues[pos[t]] += lc * coefs[t];
        }
        return;
    }
    if (requestType != EVALHV && requestType != EVALHV_NO_F) return;
    Scratch s(ctx);
    if (withObjective && o1 > o0) {
        cooSymTimesVec(ctx, 0, n, o1 - o0, rec->coefs + o0, rec->indexVars1 + o0, rec->indexVars2 + o0, v, s.t);
        blasDaxpy(ctx, n, 1.0, s.t, 1, product, 1);
    }
    if (rec->conNnz == 0) return;
    for (int32_t c = 0; c < numCons; ++c) {
        const double lc = lambda[c];
        constraintProduct(ctx, rec, c, v, s.t,
                          [&](int64_t e, double hv) { product[rec->quadJacIndexVars[e]] += lc * hv; });
    }
}

}  // namespace quarix
