// NORV's complementarity rows (a row matched with a variable) become slack
// pairs: nonnegative slacks on the row and on the variable's bounds, of which
// the solver keeps one of each pair at 0.
#include <cfloat>
#include <cmath>
#include <vector>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

// The comparison with >= accepts both DBL_MAX itself and an IEEE infinity as an unbounded side.
bool isPlusInfinity(double v) { return v >= DBL_MAX; }
bool isMinusInfinity(double v) { return v <= -DBL_MAX; }

// How a matched variable's bounds shape its row.
enum BoundShape { SHAPE_LOWER, SHAPE_BOX, SHAPE_UPPER, SHAPE_FREE, SHAPE_INVALID };

// Serves one model: run checks all matches, rewriteRow then turns one matched row at a time into
// an equality with slacks, and the collected pairs go to the solver in a single call at the end.
// Position k of first_ and second_ together names pair k, so both must grow in step.
class Reformulation {
public:
    explicit Reformulation(qxmLinkRecord* link) : link_(link), mdx_(link->mdx), qc_(link->qc) {}

    bool run();

private:
    // Callers return false on the first failing call and leave the error in the link's record.
    bool qxOk(int rc, const char* what) { return solverCallOk(link_->err, rc, what); }
    // The shape of variable j's bounds, or SHAPE_INVALID after storing the error.
    BoundShape shape(int j, double* lo, double* up);
    bool rewriteRow(int i, int j);
    bool slackRow(int j, int slack, double coefSlack, double rhs);

    qxmLinkRecord* link_;
    void* mdx_;
    QX_context* qc_;
    std::vector<int> types_, first_, second_;
};

// Both bounds are written even when the result is SHAPE_INVALID. The fixed-variable test comes
// last, when both bounds are known to be finite.
BoundShape Reformulation::shape(int j, double* lo, double* up) {
    *lo = norv::mdxGetVarLowerOne(mdx_, j);
    *up = norv::mdxGetVarUpperOne(mdx_, j);
    // An impossible infinite bound is named before anything else is decided.
    if (isPlusInfinity(*lo) || isMinusInfinity(*up)) {
        raiseError(link_->err, ERR_DATA, "invalid lower or upper variable bound: %g <= x[%d] <= %g",
                   *lo, j, *up);
        return SHAPE_INVALID;
    }
    if (isMinusInfinity(*lo)) return isPlusInfinity(*up) ? SHAPE_FREE : SHAPE_UPPER;
    if (isPlusInfinity(*up)) return SHAPE_LOWER;
    if (*lo == *up) {
        raiseError(link_->err, ERR_DATA, "%s",
                   "complementarity constraints with fixed variable should already have been removed");
        return SHAPE_INVALID;
    }
    return SHAPE_BOX;
}

// x_j + coefSlack·slack = rhs as a new row.
bool Reformulation::slackRow(int j, int slack, double coefSlack, double rhs) {
    // The new slack measures the distance to a bound. Coefficient -1 with rhs lo gives slack = x_j
    // - lo, and +1 with rhs up gives slack = up - x_j, so a slack kept nonnegative also enforces
    // the bound.
    int row = 0;
    if (!qxOk(QX_add_con(qc_, &row), "add mpcc slack constraint")) return false;
    const int cols[2] = {j, slack};
    const double coefs[2] = {1.0, coefSlack};
    if (!qxOk(QX_add_con_linear_struct_one(qc_, 2, row, cols, coefs),
              "add mpcc slack constraint coefficients")) {
        return false;
    }
    return qxOk(QX_set_con_eqbnd(qc_, row, rhs), "set mpcc slack constraint rhs");
}

// Indices i and j are NORV's and go to the solver unchanged, so the original rows and variables
// must have the same numbers in both models. Slacks and bound rows are numbered by the solver.
bool Reformulation::rewriteRow(int i, int j) {
    double lo = 0.0, up = 0.0;
    const BoundShape s = shape(j, &lo, &up);
    if (s == SHAPE_INVALID) return false;
    const double rhs = norv::mdxGetRhsOne(mdx_, i);
    // A one-sided variable needs one slack for the row and one for its bound. A box needs two of
    // each, and a free variable none, since its row simply has to hold as an equality.
    const int slackCount = s == SHAPE_BOX ? 4 : s == SHAPE_FREE ? 0 : 2;
    int slacks[4] = {0, 0, 0, 0};
    if (slackCount > 0) {
        if (!qxOk(QX_add_vars(qc_, slackCount, slacks), "add mpcc slacks")) return false;
        const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
        if (!qxOk(QX_set_var_lobnds(qc_, slackCount, slacks, zeros),
                  "set complementarity lower bounds")) {
            return false;
        }
    }
    // The row becomes an equality whatever its relation was, because its slacks now carry the
    // allowed deviation from rhs.
    if (!qxOk(QX_set_con_eqbnd(qc_, i, rhs), "set complementarity rhs")) return false;
    // The slacks of row i and their coefficients there.
    int cols[2] = {0, 0};
    double coefs[2] = {0.0, 0.0};
    int rowSlacks = 0;
    // With row activity f, a lower bound gives f - s0 = rhs, so f may only exceed rhs, while an
    // upper bound gives f + s0 = rhs, so f may only fall below it. A box allows both through f +
    // s0 - s3 = rhs.
    switch (s) {
        case SHAPE_LOWER: cols[0] = slacks[0], coefs[0] = -1.0, rowSlacks = 1; break;
        case SHAPE_BOX:
            cols[0] = slacks[0], coefs[0] = 1.0;
            cols[1] = slacks[3], coefs[1] = -1.0;
            rowSlacks = 2;
            break;
        case SHAPE_UPPER: cols[0] = slacks[0], coefs[0] = 1.0, rowSlacks = 1; break;
        default: break;
    }
    if (rowSlacks > 0 &&
        !qxOk(QX_add_con_linear_struct_one(qc_, rowSlacks, i, cols, coefs), "add mpcc coefficient")) {
        return false;
    }
    switch (s) {
        case SHAPE_LOWER:
            if (!slackRow(j, slacks[1], -1.0, lo)) return false;
            first_.push_back(slacks[0]), second_.push_back(slacks[1]);
            break;
        // Pairing s0 with s2 lets f fall below rhs only at the upper bound, and s1 with s3 lets it
        // exceed rhs only at the lower one. For 0 <= x <= 10, rhs 4, x = 0 and f = 7, the slacks
        // are s1 = 0, s2 = 10, s0 = 0 and s3 = 3. Strictly between the bounds s1 and s2 are
        // positive, so s0 = s3 = 0 and f = rhs.
        case SHAPE_BOX:
            if (!slackRow(j, slacks[1], -1.0, lo) || !slackRow(j, slacks[2], 1.0, up)) return false;
            first_.push_back(slacks[0]), second_.push_back(slacks[2]);
            first_.push_back(slacks[1]), second_.push_back(slacks[3]);
            break;
        case SHAPE_UPPER:
            if (!slackRow(j, slacks[1], 1.0, up)) return false;
            first_.push_back(slacks[0]), second_.push_back(slacks[1]);
            break;
        default: break;
    }
    return true;
}

// An entry of match is the variable matched with that row, or -1 for an ordinary row, which stays
// as it is.
bool Reformulation::run() {
    const int m = norv::mdxM(mdx_);
    std::vector<int> match(static_cast<size_t>(m));
    if (m > 0 && norv::mdxGetEquMatch(mdx_, match.data()) != 0) {
        raiseError(link_->err, ERR_MDX, "Failed calling MDX: %s", "get equation match");
        return false;
    }
    // First pass: every match checked and the pairs counted.
    size_t pairs = 0;
    // This pass ends before the first slack is added, so a bad match or bound is reported while
    // the solver's model is still unchanged by this class.
    for (int i = 0; i < m; ++i) {
        const int j = match[static_cast<size_t>(i)];
        if (j < -1) {
            raiseError(link_->err, ERR_DATA, "%s", "equation match info invalid");
            return false;
        }
        if (j == -1) continue;
        double lo = 0.0, up = 0.0;
        const BoundShape s = shape(j, &lo, &up);
        if (s == SHAPE_INVALID) return false;
        // One box, two lower-bounded variables and one free variable make 2 + 1 + 1 + 0 = 4 pairs.
        pairs += s == SHAPE_BOX ? 2 : s == SHAPE_FREE ? 0 : 1;
    }
    first_.reserve(pairs);
    second_.reserve(pairs);
    for (int i = 0; i < m; ++i) {
        const int j = match[static_cast<size_t>(i)];
        if (j >= 0 && !rewriteRow(i, j)) return false;
    }
    types_.assign(first_.size(), QX_CCTYPE_VAR);
    return qxOk(QX_set_compcons(qc_, static_cast<int>(first_.size()), types_.data(), first_.data(),
                                second_.data()),
                "add complementarity constraints");
}

}  // namespace

// The result of run is dropped because its failure paths have already stored their error in the
// link record.
int qxmComplementarityCreate(qxmLinkRecord* link) {
    return runGuarded(link, "complementarity reformulation failed",
                      [link] { Reformulation(link).run(); });
}

}  // namespace qxm
