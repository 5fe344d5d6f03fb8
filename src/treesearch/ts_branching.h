// Branching decisions: the bound changes that turn a solved node into its
// children. A decision imposes itself on a fresh sub-context (`apply`) and
// describes itself as text; each child node owns its decision, and the
// sub-context of a node replays the decisions of its path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct QX_context;
struct MINLPgub;

namespace quarix {

class AbstractBranchingDecision {
public:
    virtual ~AbstractBranchingDecision();
    // Changes the variable bounds of ctx; throws on failure.
    virtual void apply(QX_context* ctx) const = 0;
    virtual std::string toString() const = 0;
};

// Element k is the decision of child k; empty: no children.
using BranchingDecisions = std::vector<std::unique_ptr<AbstractBranchingDecision>>;

// One child's bounds on one variable.
class BranchingDecisionVariable : public AbstractBranchingDecision {
public:
    BranchingDecisionVariable() = default;
    BranchingDecisionVariable(int64_t variable, double value, double lower, double upper);

    // Checks the decision against ctx's bounds (and tightened bounds), then
    // writes both bounds. Throws std::out_of_range for a variable outside
    // the context, std::logic_error for a non-integral bound, a bound that
    // widens the current ones or a decision that changes nothing, and
    // std::runtime_error when a bound setter fails.
    void apply(QX_context* ctx) const override;
    // "(variable,lower,upper)" in the default stream format, e.g. "(12,0,3)".
    std::string toString() const override;

    int64_t variable = -1;  // 0-based
    double value = 0.0;     // the variable's value in the parent's relaxation
    double lower = 0.0;     // the child's new bounds
    double upper = 0.0;
    bool hasBound = false;  // `bound` holds the child's objective, already known
    double bound = 0.0;
};

// Several variable decisions of one child, applied in order.
class BranchingDecisionVariables : public AbstractBranchingDecision {
public:
    void apply(QX_context* ctx) const override;
    std::string toString() const override;

    std::vector<BranchingDecisionVariable> decisions;
};

// One child of a GUB split: every listed variable is fixed to 0.
class BranchingDecisionGub : public AbstractBranchingDecision {
public:
    BranchingDecisionGub() = default;
    explicit BranchingDecisionGub(std::vector<int64_t> variables) : variables(std::move(variables)) {}

    void apply(QX_context* ctx) const override;
    std::string toString() const override;  // always "()"

    std::vector<int64_t> variables;
};

class QuarixTask;

// ---- Branching rules -------------------------------------------------------
// Each reads a solved node sub-context (its point, bounds, types, priorities
// and options) and returns the children's decisions; none changes it.

// The integer or binary variable furthest from an integer: down child, then
// up child. Throws std::logic_error when no variable qualifies.
BranchingDecisions branchMostFractional(const QX_context* ctx);
// Splits the free variables of the best GUB equality set into two halves;
// empty when no set qualifies or gub is null.
BranchingDecisions branchGub(const QX_context* ctx, const MINLPgub* gub);
// The reference-point rules: one variable (fractional or not), one integer
// branching value v, children below v, above v and at v (the last always).
// r holds one value per variable. Each throws std::logic_error when every
// integer and binary variable is fixed.
BranchingDecisions branchGuided(const QX_context* ctx, const double* r);
BranchingDecisions branchVectorLength(const QX_context* ctx);
BranchingDecisions branchCoefficient(const QX_context* ctx);
BranchingDecisions branchLineSearch(const QX_context* ctx, const double* r);
// Pseudo-cost (reliability) branching for rule 2.
BranchingDecisions branchPseudoCost(const QuarixTask& task, const QX_context* ctx);

// Chooses the rule from the calling task's tree variant and ctx's options
// mip_branchrule and mip_gub_branch, runs it on the node's solved
// sub-context and returns its decisions. The task must belong to a search
// whose shared data is a quarix::MachineGlobalData (std::logic_error
// otherwise).
BranchingDecisions makeBranchingDecisions(const QuarixTask& task, const QX_context* ctx);

}  // namespace quarix
