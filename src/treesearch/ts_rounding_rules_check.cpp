// The rounding heuristic of a node: a rule's point, checked by evaluation
// or by solving the continuous rest with the integers fixed.
#include <vector>

#include "api/api.h"
#include "context/context.h"
#include "context/measures.h"
#include "eval/eval.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_rounding.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_subtree_nlpbb.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

// Mode 2 accepts a rounded point violating nothing by more than this; mode
// 3 solves one whose rows are violated by at most kSolveViolation.
const double kAcceptViolation = 1e-8;
const double kSolveViolation = 1e-4;
const int32_t kModeEvaluate = 2;
const int32_t kModeScreen = 3;

// The point of the stored context of the tree's root node, or null.
const double* rootPoint(const treesearch::AbstractNode* node) {
    while (node != nullptr && node->father) node = node->father.get();
    const auto* root = dynamic_cast<const NodeNLPBB*>(node);
    return root != nullptr && root->stored_context != nullptr ? root->stored_context->prob.x : nullptr;
}

}  // namespace

RoundedPointCheck roundedPointCheck(int32_t mode, double violation, double row_violation) {
    if (mode == kModeEvaluate)
        return violation <= kAcceptViolation ? RoundedPointCheck::kAccept : RoundedPointCheck::kDrop;
    if (mode == kModeScreen && row_violation > kSolveViolation) return RoundedPointCheck::kDrop;
    return RoundedPointCheck::kSolve;
}

std::shared_ptr<treesearch::AbstractSolution> SubtreeTaskNLPBB::rounding_heuristic(QX_context* clone, int rule) {
    const char* tag = roundingRuleTag(rule);
    if (tag == nullptr || rule == kRoundPRDG || rule == kRoundGRDG) return nullptr;
    const double* x = clone->prob.x;
    const double* r = nullptr;
    if (rule == kRoundLRDG || rule == kRoundLFCR) {
        r = rootPoint(current_node.get());
        if (r == nullptr) return nullptr;
    }
    // The evaluations' failure codes are not the node's: the clone keeps
    // its own result for the branching that follows.
    const int32_t rc0 = clone->returnCode, status0 = clone->solveStatus;
    const std::vector<double> p = applyRoundingRule(clone, rule, x, r);
    const QxProblemData& q = clone->prob;
    std::vector<double> c(static_cast<size_t>(fcValueRoom(clone)), 0.0);
    double f = 0.0;
    if (!p.empty()) callbackForFC(clone, p.data(), &f, c.data(), clone->creatorUserPtr);
    clone->returnCode = rc0;
    clone->solveStatus = status0;
    if (p.empty()) return nullptr;

    double conViol = 0.0, varViol = 0.0;
    const double v = maxInfeasibility(clone, q.numCons, q.numVars, c.data(), q.cLoBnds, q.cUpBnds, p.data(), q.xLoBnds,
                                      q.xUpBnds, &conViol, &varViol);
    // A broken complementarity pair counts as a constraint's violation: the
    // solve with the integers fixed may mend it.
    conViol = std::max(conViol, modelPairViolation(clone, p.data()));
    switch (roundedPointCheck(clone->opt.mip_rounding, std::max(v, conViol), conViol)) {
    case RoundedPointCheck::kAccept:
        return std::make_shared<Solution>(&shared(), p.data(), c.data(), f, std::max(v, conViol), 0.0, tag);
    case RoundedPointCheck::kDrop: return nullptr;
    case RoundedPointCheck::kSolve: break;
    }

    QcHandle sub;
    createSubContext(sub, *hook, dynamic_cast<const NodeNLPBB*>(current_node.get()), true);
    QX_context* qs = sub.get();
    const int32_t n = shared().get_main_context()->prob.numVars;
    const int32_t* types = shared().get_main_context()->prob.xTypes;
    std::vector<int> continuous(static_cast<size_t>(n), 0);
    if (n > 0) QX_set_var_types_all(qs, continuous.data());
    for (int32_t j = 0; j < n; ++j) {
        if (isIntegerType(types[j])) {
            QX_set_var_lobnd(qs, j, p[static_cast<size_t>(j)]);
            QX_set_var_upbnd(qs, j, p[static_cast<size_t>(j)]);
            QX_set_var_primal_init_value(qs, j, p[static_cast<size_t>(j)]);
        } else {
            QX_set_var_primal_init_value(qs, j, x[j]);
        }
    }
    const int rc = QX_solve(qs);
    statistics += QuarixNlpStatistics(qs);
    ++rounding_calls;
    std::shared_ptr<treesearch::AbstractSolution> result;
    if (returnCodeHasFeasiblePoint(rc)) result = std::make_shared<Solution>(&shared(), qs, tag);
    sub.reset();
    return result;
}

}  // namespace quarix
