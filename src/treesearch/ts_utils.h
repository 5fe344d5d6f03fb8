// Small helpers of the branch and bound: the number formats of its error
// texts and the rounding its rules share.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

struct QX_context;

namespace quarix {

// A real in fixed notation with six decimals ("2.000000", "-0.500000"), the
// form every error text of the search uses.
std::string fixedText(double value);

// The nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3).
inline double roundHalfAway(double value) { return std::round(value); }

// |x - round(x)|, the distance to the nearest integer.
inline double fractionality(double value) { return std::fabs(value - roundHalfAway(value)); }

// Integer (1) or binary (2).
bool isIntegerType(int32_t type);

// Tightened variable bounds of a context when a solve entry made them (and a
// clone copied them); null otherwise.
const double* tightLowerBounds(const QX_context* ctx);
const double* tightUpperBounds(const QX_context* ctx);

// True when a positive number of branching priorities was set and the
// priority array exists.
bool hasPriorities(const QX_context* ctx);

// Whether candidate j of a branching rule displaces the best one so far
// (none when best < 0): a higher priority wins, then a binary over an
// integer variable, then `better`, the rule's own measure; an integer
// variable never displaces a binary one, whatever its priority, and among
// equals the earlier candidate stays.
bool displacesBest(const QX_context* ctx, int64_t best, int64_t j, bool better);

}  // namespace quarix
