// Most-fractional branching: the integer or binary variable furthest from
// an integer, rounded down in the first child and up in the second.
#include <cmath>
#include <stdexcept>

#include "context/context.h"
#include "treesearch/ts_branching.h"
#include "treesearch/ts_utils.h"

namespace quarix {

// Scans the integer-typed variables at the context's current point, lets displacesBest choose one
// candidate and returns two decisions that split its range around its value. With x = 2.3 in [0,
// 5] the children get [0, 2] and [3, 5]: no integer is lost and neither child contains 2.3. A
// point without a candidate throws, so callers need one that is still fractional beyond
// mip_integer_tol.
BranchingDecisions branchMostFractional(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const double tol = ctx->opt.mip_integer_tol;

    int64_t best = -1;
    double bestF = 0.0;
    for (int64_t j = 0; j < p.numVars; ++j) {
        const int32_t t = p.xTypes[j];
        const double f = fractionality(p.x[j]);
        // A range below 0.5 leaves nothing to split. Written as !(f > tol), the test also rejects
        // a NaN fractionality.
        if (!isIntegerType(t) || p.xUpBnds[j] - p.xLoBnds[j] < 0.5 || !(f > tol)) continue;
        // The larger fractionality wins after priorities and types.
        if (displacesBest(ctx, best, j, f > bestF)) {
            best = j;
            bestF = f;
        }
    }
    if (best < 0) throw std::logic_error("No variable found to branch on in most fractional branching.");

    const int64_t j = best;
    const double v = p.x[j], lo = p.xLoBnds[j], up = p.xUpBnds[j];
    const std::string head = "Error in Most Fractional branching; j_best: " + std::to_string(j) +
                             "; qc->app_x[j_best]: " + fixedText(v) + "; ";
    const double fl = std::floor(v);
    // A value of 5.2 with upper bound 5 would give the crossed range [6, 5], so such points throw
    // before a child exists.
    if (fl < lo)
        throw std::logic_error(head + "floor(qc->app_x[j_best]) = " + fixedText(fl) +
                               " <  qc->app_xLoBnds[j_best] = " + fixedText(lo) + ".\n");
    const double ce = std::ceil(v);
    if (ce > up)
        throw std::logic_error(head + "ceil(qc->app_x[j_best]) = " + fixedText(ce) +
                               " >  qc->app_xUpBnds[j_best] = " + fixedText(up) + ".\n");
    BranchingDecisions children;
    children.push_back(std::make_unique<BranchingDecisionVariable>(j, v, lo, fl));
    children.push_back(std::make_unique<BranchingDecisionVariable>(j, v, ce, up));
    return children;
}

}  // namespace quarix
