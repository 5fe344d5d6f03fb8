// Applying and describing branching decisions.
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "context/context.h"
#include "treesearch/ts_branching.h"
#include "treesearch/ts_utils.h"

namespace quarix {

// Turns branching decisions into bound changes on a sub-context, made through the QX_set_var_lobnd
// and QX_set_var_upbnd setters, and into short texts. The single-variable decision tests itself
// against the current and tightened bounds before it writes; the list of variable decisions passes
// its elements through that same test one by one; the GUB decision only tests the index range. A
// setter that returns nonzero becomes an exception, and nothing is rolled back.
AbstractBranchingDecision::~AbstractBranchingDecision() = default;

BranchingDecisionVariable::BranchingDecisionVariable(int64_t variable, double value, double lower, double upper)
    : variable(variable), value(value), lower(lower), upper(upper) {}

// The checks guard against faults of the rules (a correct rule never trips
// them) and run before anything is written, so a failing decision leaves the
// context unchanged; a failing setter may leave the lower bound written.
void BranchingDecisionVariable::apply(QX_context* ctx) const {
    const int64_t n = ctx->prob.numVars;
    const int64_t i = variable;
    const std::string var = std::to_string(i);
    // This test must come first because i indexes the bound arrays below. A default-constructed
    // decision carries variable -1 and stops here.
    if (i < 0 || i >= n)
        throw std::out_of_range("Branching decision on variable '" + var + "' outside of the range 0 to " +
                                std::to_string(n - 1) + ".");
    const double tol = ctx->opt.mip_integer_tol;
    // With a tolerance of 1e-6, a bound of 2.9999999 passes and 2.5 is refused.
    if (std::fabs(lower - roundHalfAway(lower)) > tol)
        throw std::logic_error("New lower bound '" + fixedText(lower) + "' of variable '" + var + "' is not an integer.");
    if (std::fabs(upper - roundHalfAway(upper)) > tol)
        throw std::logic_error("New upper bound '" + fixedText(upper) + "' of variable '" + var + "' is not an integer.");

    const double lo = ctx->prob.xLoBnds[i], up = ctx->prob.xUpBnds[i];
    const double* loTight = tightLowerBounds(ctx);
    const double* upTight = tightUpperBounds(ctx);
    // A child may only shrink the parent's interval: on [0, 5] a new lower bound of 3 passes and
    // -1 throws. Equality passes, since one side usually stays as it was.
    if (lo > lower)
        throw std::logic_error("New lower bound '" + fixedText(lower) + "' of variable '" + var +
                               "' is strictly lesser than current xLoBnd " + fixedText(lo) + ".");
    if (loTight != nullptr && loTight[i] > lower)
        throw std::logic_error("New lower bound '" + fixedText(lower) + "' of variable '" + var +
                               "' is strictly lesser than current xLoTight " + fixedText(loTight[i]) + ".");
    if (upper > up)
        throw std::logic_error("New upper bound '" + fixedText(upper) + "' of variable '" + var +
                               "' is strictly greater than current xUpBnd " + fixedText(up) + ".");
    if (upTight != nullptr && upper > upTight[i])
        throw std::logic_error("New upper bound '" + fixedText(upper) + "' of variable '" + var +
                               "' is strictly greater than current xUpTight " + fixedText(upTight[i]) + ".");
    // This one flag also guards the reads of upTight below, so the two tightened arrays must be
    // present together.
    const bool tight = loTight != nullptr;
    // A child equal to its parent would leave the same problem to branch on again. The comparison
    // is exact: [0, 5] on [0, 5] throws, [0, 4] does not.
    if (lower == lo && upper == up && (!tight || (lower == loTight[i] && upper == upTight[i]))) {
        std::string text = "Useless branching decision on variable '" + var + "'. Bnds '[" + fixedText(lo) + ", " +
                           fixedText(up);
        if (tight) text += "]'. Tight '[" + fixedText(loTight[i]) + ", " + fixedText(upTight[i]);
        text += "]'. New bounds '[" + fixedText(lower) + ", " + fixedText(upper) + "]'.";
        throw std::logic_error(text);
    }

    // Both bounds are written, also the one that stays, and unrounded.
    const int index = static_cast<int>(i);
    if (QX_set_var_lobnd(ctx, index, lower) != 0)
        throw std::runtime_error("Failed to apply variable branching decision (QX_set_var_lobnd)");
    if (QX_set_var_upbnd(ctx, index, upper) != 0)
        throw std::runtime_error("Failed to apply variable branching decision (QX_set_var_upbnd)");
}

// The stream keeps six significant digits, so 1234567 prints as 1.23457e+06; the text is no exact
// record of the bounds.
std::string BranchingDecisionVariable::toString() const {
    std::ostringstream out;
    out << "(" << variable << "," << lower << "," << upper << ")";
    return out.str();
}

// When an element throws, the bounds written by the elements before it stay.
void BranchingDecisionVariables::apply(QX_context* ctx) const {
    for (const BranchingDecisionVariable& d : decisions) d.apply(ctx);
}

// The elements follow each other without a separator, as in "((1,0,2)(4,1,1))"; an empty list
// gives "()".
std::string BranchingDecisionVariables::toString() const {
    std::string text = "(";
    for (const BranchingDecisionVariable& d : decisions) text += d.toString();
    return text + ")";
}

// Only upper bounds move, so a variable ends up fixed at 0 when its lower bound is already 0.
void BranchingDecisionGub::apply(QX_context* ctx) const {
    for (int64_t v : variables) {
        // An index outside the context goes to the setter as -1, never wrapped
        // onto another variable; the setter refuses it.
        const int index = (v >= 0 && v < ctx->prob.numVars) ? static_cast<int>(v) : -1;
        if (QX_set_var_upbnd(ctx, index, 0.0) != 0)
            throw std::runtime_error("Failed to apply GUB branching decision (QX_set_var_upbnd)");
    }
}

std::string BranchingDecisionGub::toString() const { return "()"; }

}  // namespace quarix
