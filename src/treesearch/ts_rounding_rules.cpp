// The rounding rules: trivial points, floor and ceil, and the rules that
// complete the bound adjustment by nearness, by a reference point, by index
// parity or by the activity of the rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "eval/eval.h"
#include "treesearch/ts_rounding.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

// The position is the RoundingRule number, so kTags[6] is the tag of kRoundFractional. A new rule
// needs its tag at the same place, and roundingRuleTag checks against the last enumerator.
const char* const kTags[] = {"TRV0", "TRV1", "TRVL", "TRVU", "DRDG", "URDG", "FRDG", "CRDG",
                             "LRDG", "PRDG", "GRDG", "RRDG", "FCRD", "FRRD", "LFCR"};
// Nearly integral for the completion by nearness; the reference distance
// below which rule 14 leaves a variable to the later steps.
const double kNearIntegral = 0.2;
const double kReferenceDistance = 0.4;
// A row is nearly active within this share of its bound (at least absolute).
const double kNearlyActive = 0.01;

// A negative variable count is taken as 0, so that the vectors sized from it are merely empty.
int64_t count(const QX_context* ctx) { return ctx->prob.numVars > 0 ? ctx->prob.numVars : 0; }

// The end is rounded inwards whatever the variable's type: a lower bound of 2.3 gives 3 for a
// continuous variable too.
double lowerEnd(const QX_context* ctx, int64_t j) {
    return integerLowerBound(ctx->prob.xLoBnds[j], ctx->opt.mip_integer_tol);
}
double upperEnd(const QX_context* ctx, int64_t j) {
    return integerUpperBound(ctx->prob.xUpBnds[j], ctx->opt.mip_integer_tol);
}

// t where the integer range holds it, its nearer end otherwise.
std::vector<double> trivial(const QX_context* ctx, double t) {
    std::vector<double> v(static_cast<size_t>(count(ctx)));
    for (int64_t j = 0; j < count(ctx); ++j) {
        const double lo = lowerEnd(ctx, j), up = upperEnd(ctx, j);
        // When t is outside the range, t < up means it lies below lo. For t = 0, the range [2, 5]
        // gives 2 and the range [-4, -1] gives -1.
        v[static_cast<size_t>(j)] = (lo <= t && t <= up) ? t : (t < up ? lo : up);
    }
    return v;
}

// The bound adjustment, then fn(x_j) for every variable it left.
template <class Fn>
std::vector<double> completeEach(const QX_context* ctx, const double* x, Fn fn) {
    // The adjustment decides each continuous variable, so fn sees integer variables only.
    RoundingWork work(count(ctx));
    adjustToIntegerBounds(ctx, x, work);
    for (size_t k = 0; k < work.values.size(); ++k) {
        if (work.decided[k]) continue;
        work.values[k] = fn(x[k]);
        work.decided[k] = 1;
    }
    return work.values;
}

// Both tests are strict, so a bound exactly at the range counts as absent.
bool finiteLower(double b, double range) { return b > -range; }
bool finiteUpper(double b, double range) { return b < range; }

}  // namespace

const char* roundingRuleTag(int rule) { return rule >= 0 && rule <= kRoundLFCR ? kTags[rule] : nullptr; }

std::vector<double> roundTrivialZero(const QX_context* ctx) { return trivial(ctx, 0.0); }
std::vector<double> roundTrivialOne(const QX_context* ctx) { return trivial(ctx, 1.0); }

std::vector<double> roundTrivialLower(const QX_context* ctx) {
    std::vector<double> v(static_cast<size_t>(count(ctx)));
    for (int64_t j = 0; j < count(ctx); ++j) v[static_cast<size_t>(j)] = lowerEnd(ctx, j);
    return v;
}

std::vector<double> roundTrivialUpper(const QX_context* ctx) {
    std::vector<double> v(static_cast<size_t>(count(ctx)));
    for (int64_t j = 0; j < count(ctx); ++j) v[static_cast<size_t>(j)] = upperEnd(ctx, j);
    return v;
}

std::vector<double> roundDown(const QX_context* ctx, const double* x) {
    return completeEach(ctx, x, [](double v) { return std::floor(v); });
}

std::vector<double> roundUp(const QX_context* ctx, const double* x) {
    return completeEach(ctx, x, [](double v) { return std::ceil(v); });
}

// A distance equal to theta still rounds. With theta = 0.2, 2.85 becomes 3, while 2.7 is 0.3 away
// and stays for a later step.
void roundNearIntegral(const QX_context*, const double* x, RoundingWork& work, double theta) {
    for (size_t k = 0; k < work.values.size(); ++k) {
        if (work.decided[k]) continue;
        const double r = roundHalfAway(x[k]);
        if (std::fabs(x[k] - r) > theta) continue;
        work.values[k] = r;
        work.decided[k] = 1;
    }
}

// For x = 2.4, a reference of 2.9 gives 2 and one of 1.8 gives 3. The tolerance keeps a nearly
// integral x on its integer: 2.9999999 with a larger r gives 3, not 2. With theta = 0 nothing is
// skipped as too close, and only then can the equal case be reached.
void roundAwayFromReference(const QX_context* ctx, const double* x, const double* r, RoundingWork& work,
                            double theta) {
    const double tol = ctx->opt.mip_integer_tol;
    for (size_t k = 0; k < work.values.size(); ++k) {
        if (work.decided[k] || std::fabs(r[k] - x[k]) < theta) continue;
        if (r[k] > x[k])
            work.values[k] = std::floor(x[k] + tol);
        else if (x[k] > r[k])
            work.values[k] = std::ceil(x[k] - tol);
        else
            work.values[k] = roundHalfAway(x[k]);
        work.decided[k] = 1;
    }
}

// The directions depend only on which indices are undecided. With 1, 2 and 4 open, s starts at 7,
// so 1 goes down; s becomes 8 and 2 goes up; s becomes 10 and 4 goes up. An even index leaves the
// parity as it was, so the direction changes only after an odd one.
void roundByIndexParity(const QX_context* ctx, const double* x, RoundingWork& work) {
    const double tol = ctx->opt.mip_integer_tol;
    int64_t s = 0;
    // The whole sum has to be taken before the second loop, which marks the entries as decided
    // while it runs.
    for (size_t k = 0; k < work.values.size(); ++k)
        if (!work.decided[k]) s += static_cast<int64_t>(k);
    for (size_t k = 0; k < work.values.size(); ++k) {
        if (work.decided[k]) continue;
        work.values[k] = s % 2 == 0 ? std::ceil(x[k] - tol) : std::floor(x[k] + tol);
        work.decided[k] = 1;
        s += static_cast<int64_t>(k);
    }
}

// Take a row 3x + 4y with lower bound 10 and value 10.05. Its slack of 0.05 is within 0.01 * 10 =
// 0.1, and its norm is 5, so x gains 0.6 and y gains 0.8. A row at its upper bound subtracts
// instead. The norm keeps rows with large coefficients from dominating the sum.
std::vector<double> activityScores(const ActivityRows& a, int64_t n) {
    std::vector<double> norm(static_cast<size_t>(a.m > 0 ? a.m : 0), 0.0);
    for (int64_t k = 0; k < a.nnz; ++k) norm[static_cast<size_t>(a.rows[k])] += a.values[k] * a.values[k];
    for (double& w : norm) w = std::sqrt(w);
    std::vector<double> score(static_cast<size_t>(n), 0.0);
    for (int64_t k = 0; k < a.nnz; ++k) {
        const int32_t i = a.rows[k];
        const double w = norm[static_cast<size_t>(i)];
        // A row whose norm is zero keeps its raw entries, which avoids dividing zero by zero.
        const double v = w > 0.0 ? a.values[k] / w : a.values[k];
        double& s = score[static_cast<size_t>(a.vars[k])];
        // The slack is signed, so a row already violated on this side counts as well. An equality
        // row near its value passes both tests, and its two contributions cancel.
        if (finiteLower(a.lo[i], a.range) && a.c[i] - a.lo[i] <= kNearlyActive * std::max(1.0, std::fabs(a.lo[i])))
            s += v;
        if (finiteUpper(a.up[i], a.range) && a.up[i] - a.c[i] <= kNearlyActive * std::max(1.0, std::fabs(a.up[i])))
            s -= v;
    }
    return score;
}

// Values and Jacobian are evaluated at the unrounded x. Both evaluations come before any change to
// work, so a failure leaves the earlier steps' decisions as they were.
int roundByConstraintActivity(QX_context* ctx, const double* x, RoundingWork& work) {
    const QxProblemData& p = ctx->prob;
    const int64_t n = count(ctx);
    std::vector<double> c(static_cast<size_t>(fcValueRoom(ctx)), 0.0);
    std::vector<double> grad(static_cast<size_t>(n) + 1, 0.0);
    std::vector<double> jac(static_cast<size_t>(fcJacRoom(ctx)), 0.0);
    double obj = 0.0;
    int rc = callbackForFC(ctx, x, &obj, c.data(), ctx->creatorUserPtr);
    if (rc < 0) return rc;
    rc = evalGradients(ctx, x, &obj, c.data(), grad.data(), jac.data(), nullptr, ctx->creatorUserPtr);
    if (rc != 0) return rc;
    // This view owns nothing: it points into c, jac and the context's arrays, which must stay
    // alive and unchanged until the scores are computed.
    ActivityRows rows;
    rows.m = p.numCons;
    rows.nnz = p.jacNnz;
    rows.rows = p.jacIndexCons;
    rows.vars = p.jacIndexVars;
    rows.values = jac.data();
    rows.c = c.data();
    rows.lo = p.cLoBnds;
    rows.up = p.cUpBnds;
    rows.range = ctx->opt.bndrange;
    const std::vector<double> score = activityScores(rows, n);
    const double tol = ctx->opt.mip_integer_tol;
    for (size_t k = 0; k < work.values.size(); ++k) {
        if (work.decided[k]) continue;
        // A positive score means that raising the variable moves the nearly active rows, on
        // balance, into their feasible side. For x = 2.3, a score of 0.6 gives 3, -0.6 gives 2,
        // and 0 gives the nearest integer, 2.
        if (score[k] > 0.0)
            work.values[k] = std::ceil(x[k] - tol);
        else if (score[k] < 0.0)
            work.values[k] = std::floor(x[k] + tol);
        else
            work.values[k] = roundHalfAway(x[k]);
        work.decided[k] = 1;
    }
    return 0;
}

// The rules with completion steps start from the bound adjustment; a failed
// evaluation leaves what the activity step did not reach at 0.
std::vector<double> roundingRuleCRDG(QX_context* ctx, const double* x) {
    RoundingWork work(count(ctx));
    adjustToIntegerBounds(ctx, x, work);
    roundByConstraintActivity(ctx, x, work);
    return work.values;
}

std::vector<double> roundingRuleLRDG(const QX_context* ctx, const double* x, const double* r) {
    RoundingWork work(count(ctx));
    adjustToIntegerBounds(ctx, x, work);
    // With theta 0 this step decides everything the adjustment left, so no completion step
    // follows.
    roundAwayFromReference(ctx, x, r, work, 0.0);
    return work.values;
}

std::vector<double> roundingRuleRRDG(const QX_context* ctx, const double* x) {
    RoundingWork work(count(ctx));
    adjustToIntegerBounds(ctx, x, work);
    roundByIndexParity(ctx, x, work);
    return work.values;
}

std::vector<double> roundingRuleFCRD(QX_context* ctx, const double* x) {
    RoundingWork work(count(ctx));
    adjustToIntegerBounds(ctx, x, work);
    // Afterwards only values more than 0.2 from an integer are open, such as 2.3 or 2.6, and the
    // row activity settles just those.
    roundNearIntegral(ctx, x, work, kNearIntegral);
    roundByConstraintActivity(ctx, x, work);
    return work.values;
}

std::vector<double> roundingRuleFRRD(const QX_context* ctx, const double* x) {
    RoundingWork work(count(ctx));
    adjustToIntegerBounds(ctx, x, work);
    roundNearIntegral(ctx, x, work, kNearIntegral);
    // The parity sum runs over what nearness left open, so a variable may go the other way than
    // under roundingRuleRRDG.
    roundByIndexParity(ctx, x, work);
    return work.values;
}

std::vector<double> roundingRuleLFCR(QX_context* ctx, const double* x, const double* r) {
    RoundingWork work(count(ctx));
    adjustToIntegerBounds(ctx, x, work);
    // The order sets the priority, since each step takes only what is still open. x = 2.5 with r =
    // 3 is 0.5 away and goes down to 2; x = 2.9 with r = 3 is too close for this step and becomes
    // 3 by nearness; x = 2.5 with r = 2.7 is left to the row activity.
    roundAwayFromReference(ctx, x, r, work, kReferenceDistance);
    roundNearIntegral(ctx, x, work, kNearIntegral);
    roundByConstraintActivity(ctx, x, work);
    return work.values;
}

// For the rules that use r it is read without a null check, so the caller must supply one value
// per variable there; elsewhere it may be null. An empty result does not always mean an unknown
// rule: a model without variables gives one too.
std::vector<double> applyRoundingRule(QX_context* ctx, int rule, const double* x, const double* r) {
    switch (rule) {
    case kRoundTrivialZero: return roundTrivialZero(ctx);
    case kRoundTrivialOne: return roundTrivialOne(ctx);
    case kRoundTrivialLower: return roundTrivialLower(ctx);
    case kRoundTrivialUpper: return roundTrivialUpper(ctx);
    case kRoundDown: return roundDown(ctx, x);
    case kRoundUp: return roundUp(ctx, x);
    case kRoundFractional: return roundFractional(ctx, x);
    case kRoundCRDG: return roundingRuleCRDG(ctx, x);
    case kRoundLRDG: return roundingRuleLRDG(ctx, x, r);
    case kRoundRRDG: return roundingRuleRRDG(ctx, x);
    case kRoundFCRD: return roundingRuleFCRD(ctx, x);
    case kRoundFRRD: return roundingRuleFRRD(ctx, x);
    case kRoundLFCR: return roundingRuleLFCR(ctx, x, r);
    default: return {};
    }
}

}  // namespace quarix
