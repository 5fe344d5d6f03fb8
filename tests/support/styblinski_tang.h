// The Styblinski-Tang function, a standard test of global search:
//   f(x) = 1/2 sum_i (x_i^4 - 16 x_i^2 + 5 x_i),  -5 <= x_i <= 5.
// Each coordinate has a local minimum where 4 x^3 - 32 x + 5 = 0 at
// x = 2.7468027709908370 (f_i = -25.029446655283943) and the global one at
// x = -2.9035340277711771 (f_i = -39.166165703771415); a local solver from a
// point with every x_i > 0.16 ends at the former. The values are the roots
// of the cubic, computed to 30 digits.
#pragma once

#include <atomic>

#include "quarix.h"

namespace qxmodels {

constexpr double kStLocalX = 2.7468027709908370;
constexpr double kStLocalF = -25.029446655283943;   // per coordinate
constexpr double kStGlobalX = -2.9035340277711771;
constexpr double kStGlobalF = -39.166165703771415;  // per coordinate

struct StyblinskiTang {
    int n = 2;
    // Value evaluations on the context failOn after its first failAfter
    // ones return failCode (0: never), to play a model that cannot be
    // evaluated at some points.
    QX_context* failOn = nullptr;
    int failAfter = 0;
    int failCode = 0;
    std::atomic<int> valueCalls{0};     // on failOn
};

// Adds st->n variables in [-5, 5] starting at `start` and one callback
// record with exact gradient and Hessian. st must outlive the context; the
// callback is safe in several threads at once. 0 or the first failing code.
int buildStyblinskiTang(QX_context* qc, StyblinskiTang* st, double start);

}  // namespace qxmodels
