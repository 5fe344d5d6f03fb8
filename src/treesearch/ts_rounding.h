// Rounding a point so that its integer and binary variables take integer
// values.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct QX_context;

namespace quarix {

// The working pair of a rounding rule: the rounded values and, per
// variable, whether a step has decided it (later steps leave it alone).
struct RoundingWork {
    explicit RoundingWork(int64_t n) : values(static_cast<size_t>(n), 0.0), decided(static_cast<size_t>(n), 0) {}
    std::vector<double> values;
    std::vector<unsigned char> decided;
};

// The integer range of a variable: its bounds where they are integral up to
// tol, else the integers strictly inside (a bound of 2.3 admits 3, not 2:
// rounding the bound the other way would give points outside it).
inline double integerLowerBound(double lo, double tol) { return std::ceil(lo - tol); }
inline double integerUpperBound(double up, double tol) { return std::floor(up + tol); }

// The first step of the point-based rules, in index order: a continuous
// variable keeps x_j; an integer one with floor(x_j + tol) below its integer
// lower bound ceil(lo - tol) takes floor(x_j + tol) + 1, one with
// ceil(x_j - tol) above its integer upper bound floor(up + tol) takes
// ceil(x_j - tol) - 1 (tol: mip_integer_tol); the others stay undecided.
void adjustToIntegerBounds(const QX_context* ctx, const double* x, RoundingWork& work);

// The bound adjustment, then every undecided variable to its nearest
// integer (halves away from zero). x holds one value per variable of ctx.
std::vector<double> roundFractional(const QX_context* ctx, const double* x);

// ---- The rounding rules -------------------------------------------------
// Each returns one value per variable of ctx; x is the point to round, r a
// reference point. The rules 9 and 10 have tags and no rule.
enum RoundingRule : int {
    kRoundTrivialZero = 0,
    kRoundTrivialOne = 1,
    kRoundTrivialLower = 2,
    kRoundTrivialUpper = 3,
    kRoundDown = 4,
    kRoundUp = 5,
    kRoundFractional = 6,
    kRoundCRDG = 7,
    kRoundLRDG = 8,
    kRoundPRDG = 9,
    kRoundGRDG = 10,
    kRoundRRDG = 11,
    kRoundFCRD = 12,
    kRoundFRRD = 13,
    kRoundLFCR = 14,
};
// "TRV0" ... "LFCR"; null outside 0 to 14.
const char* roundingRuleTag(int rule);

// Every variable of any type, continuous ones too, without a point: 0 or 1
// moved into the variable's integer range, or that range's lower or upper
// end.
std::vector<double> roundTrivialZero(const QX_context* ctx);
std::vector<double> roundTrivialOne(const QX_context* ctx);
std::vector<double> roundTrivialLower(const QX_context* ctx);
std::vector<double> roundTrivialUpper(const QX_context* ctx);
// The bound adjustment, then floor or ceil of x without the tolerance.
std::vector<double> roundDown(const QX_context* ctx, const double* x);
std::vector<double> roundUp(const QX_context* ctx, const double* x);
std::vector<double> roundingRuleCRDG(QX_context* ctx, const double* x);
std::vector<double> roundingRuleLRDG(const QX_context* ctx, const double* x, const double* r);
std::vector<double> roundingRuleRRDG(const QX_context* ctx, const double* x);
std::vector<double> roundingRuleFCRD(QX_context* ctx, const double* x);
std::vector<double> roundingRuleFRRD(const QX_context* ctx, const double* x);
std::vector<double> roundingRuleLFCR(QX_context* ctx, const double* x, const double* r);

// The point of a rule by its number; empty for 9, 10 and values outside 0
// to 14. r serves the rules 8 and 14 only.
std::vector<double> applyRoundingRule(QX_context* ctx, int rule, const double* x, const double* r);

// Completion steps: they change undecided entries only.
// Within theta of the nearest integer: that integer.
void roundNearIntegral(const QX_context* ctx, const double* x, RoundingWork& work, double theta);
// At least theta away from r_j: on along the move from r to x (floor when
// r_j > x_j, ceil when x_j > r_j, the nearest integer when equal).
void roundAwayFromReference(const QX_context* ctx, const double* x, const double* r, RoundingWork& work,
                            double theta);
// Up or down by the parity of a running sum of the undecided indices.
void roundByIndexParity(const QX_context* ctx, const double* x, RoundingWork& work);
// Towards the side that moves nearly active rows off their bounds, by the
// Jacobian at x. 0, or the code of a failed evaluation (the variables not
// treated then stay undecided at 0).
int roundByConstraintActivity(QX_context* ctx, const double* x, RoundingWork& work);

// How the rounding heuristic checks a rounded point under mip_rounding
// mode, from its largest violation of bounds and rows and its largest row
// violation alone: mode 2 accepts it as it is when the first is at most
// 1e-8 and drops it otherwise; mode 3 drops it when the second exceeds 1e-4;
// else the continuous rest is solved with the integers fixed.
enum class RoundedPointCheck { kAccept, kDrop, kSolve };
RoundedPointCheck roundedPointCheck(int32_t mode, double violation, double row_violation);

// The Jacobian at a point in coordinate form, with the row values and
// bounds there: what the activity scores are made of.
struct ActivityRows {
    int32_t m = 0;
    int64_t nnz = 0;
    const int32_t* rows = nullptr;  // constraint index per non-zero
    const int32_t* vars = nullptr;  // variable index per non-zero
    const double* values = nullptr;
    const double* c = nullptr;      // m row values
    const double* lo = nullptr;     // m bounds; at or beyond +-range absent
    const double* up = nullptr;
    double range = 0.0;
};
// Per variable: the sum of its row-normalised coefficients in rows within 1%
// (at least 0.01 absolute) above a finite lower bound, minus those in rows as
// close below a finite upper bound. n values.
std::vector<double> activityScores(const ActivityRows& a, int64_t n);

}  // namespace quarix
