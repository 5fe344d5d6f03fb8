// The parity system of the zero-half separator: columns at a bound are
// substituted out, every row is reduced by its gcd and modulo 2, and every
// column gets its cheapest even and odd weakening to a bound.
#include <cmath>
#include <cstdlib>

#include "minlp/cuts_zerohalf.h"

namespace quarix {

namespace {

// Prepares the tables the separator works on and answers a repeated question about them: the least
// slack at which a set of columns can be moved to bounds so that the right-hand side ends even or
// odd. ZHbuildParitySystem runs first and classifies the columns before the rows, because reducing
// a row needs to know which columns sit at a bound and whether that bound is odd. ZHbestWeakening
// then reads the tables without changing them, both for graph edges and for finishing a cut.
constexpr double kAtBound = 1e-6;
constexpr double kInfeasible = 1e-6;
// Marks a parity that cannot be reached yet. Losses are added on top, so it stays above the limit
// in ZHbestWeakening even without onlyViolated.
constexpr double kNoSlack = 1e9;

bool isOdd(int64_t v) { return (v % 2) != 0; }

// A zero on one side gives the other's absolute value, so a right-hand side of 0 does not disturb
// the row's gcd.
int64_t gcdOf(int64_t a, int64_t b) {
    a = std::llabs(a);
    b = std::llabs(b);
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Possible weakenings of column j from x*_j and its integer bounds.
void weakenColumn(const ZHinput& in, int32_t j, ZHparitySystem* ps) {
    const double x = in.point[j];
    const int32_t lb = in.lb[j], ub = in.ub[j];
    const double du = ub - x, dl = x - lb;
    auto only = [&](int16_t type, int32_t bound, double loss) {
        if (!isOdd(bound)) {
            ps->possible[j] = kZhWeakEven;
            ps->evenType[j] = type;
            ps->evenLoss[j] = loss;
        } else {
            ps->possible[j] = kZhWeakOdd;
            ps->oddType[j] = type;
            ps->oddLoss[j] = loss;
        }
    };
    // At a bound the column is replaced by that constant at no loss, and possible then tells the
    // row pass the bound's parity. A fixed column counts as being at its upper bound.
    if (x > ub - kAtBound || x < lb + kAtBound) {
        ps->colDeleted[j] = 1;
        if (x > ub - kAtBound)
            only(kZhUpper, ub, 0.0);
        else
            only(kZhLower, lb, 0.0);
        ps->minLoss[j] = 0.0;
        return;
    }
    ps->minLoss[j] = std::fmin(du, dl);
    // A move costs the distance to the bound, and a loss above 1 would use up the slack a violated
    // cut may have, so such a bound is not offered.
    if (du > 1.0 && dl > 1.0) {
        ps->possible[j] = kZhWeakNone;
    } else if (du > 1.0) {
        only(kZhLower, lb, dl);
    } else if (dl > 1.0) {
        only(kZhUpper, ub, du);
    } else if (isOdd(lb) != isOdd(ub)) {
        // With bounds 0 and 1 and x = 0.3, even means the lower bound at loss 0.3 and odd the
        // upper bound at loss 0.7.
        ps->possible[j] = kZhWeakBoth;
        const bool lowerEven = !isOdd(lb);
        ps->evenType[j] = lowerEven ? kZhLower : kZhUpper;
        ps->evenLoss[j] = lowerEven ? dl : du;
        ps->oddType[j] = lowerEven ? kZhUpper : kZhLower;
        ps->oddLoss[j] = lowerEven ? du : dl;
    } else {
        // Bounds of equal parity, both within 1 of x, leave x midway up to rounding, such as x = 1
        // between 0 and 2. A tie takes the lower bound.
        const int16_t type = du >= dl ? kZhLower : kZhUpper;
        only(type, type == kZhLower ? lb : ub, type == kZhLower ? dl : du);
    }
}

}  // namespace

int32_t ZHbuildParitySystem(QX_context* work, const ZHinput& in, ZHparitySystem* ps) {
    (void)work;
    const int32_t n = in.columns, r = in.rows;
    ps->rows = r;
    ps->columns = n;
    ps->point = in.point;
    ps->oddEntries = 0;
    ps->colDeleted.assign(n, 0);
    ps->possible.assign(n, kZhWeakNone);
    ps->evenType.assign(n, kZhLower);
    ps->oddType.assign(n, kZhLower);
    ps->evenLoss.assign(n, 0.0);
    ps->oddLoss.assign(n, 0.0);
    ps->minLoss.assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) weakenColumn(in, j, ps);

    ps->rowStart.assign(r, 0);
    ps->oddCount.assign(r, 0);
    ps->gcd.assign(r, 1);
    ps->rhsParity.assign(r, 0);
    ps->rowDeleted.assign(r, 0);
    ps->slack.assign(r, 0.0);
    ps->oddColumns.clear();
    for (int32_t i = 0; i < r; ++i) {
        const int32_t* cols = in.colIndex + in.rowStart[i];
        const int32_t* a = in.coef + in.rowStart[i];
        const int32_t len = in.rowLength[i];
        double activity = 0.0;
        // Starting from the right-hand side keeps it divisible too: 6x + 4y <= 10 has gcd 2 and
        // becomes 3x + 2y <= 5, odd in x and on the right.
        int64_t g = in.rhs[i];
        for (int32_t k = 0; k < len; ++k) {
            activity += a[k] * in.point[cols[k]];
            g = gcdOf(g, a[k]);
        }
        double slack = in.rhs[i] - activity;
        if (in.sense[i] == 'G') slack = -slack;
        ps->slack[i] = slack;
        if (slack < -kInfeasible || (in.sense[i] == 'E' && slack > kInfeasible)) return -1;
        ps->rowStart[i] = ps->oddEntries;
        // A row of zeros has no divisor and takes no part.
        if (g == 0) {
            ps->rowDeleted[i] = 1;
            continue;
        }
        ps->gcd[i] = g;
        // The row is marked, yet its parity and odd columns are still filled in below, so rowStart
        // and oddEntries stay consistent.
        if (slack > kZhMaxSlack) ps->rowDeleted[i] = 1;
        int16_t parity = isOdd(in.rhs[i] / g) ? 1 : 0;
        for (int32_t k = 0; k < len; ++k) {
            if (!isOdd(a[k] / g)) continue;
            const int32_t j = cols[k];
            if (ps->colDeleted[j] == 0) {
                ps->oddColumns.push_back(j);
                ++ps->oddCount[i];
                ++ps->oddEntries;
            } else if (ps->possible[j] == kZhWeakOdd) {
                // An odd coefficient times an odd bound moves to the right-hand side and flips its
                // parity. In x + y <= 3 with x at 1, y <= 2 remains, so 1 becomes 0.
                parity ^= 1;
            }
        }
        ps->rhsParity[i] = parity;
        if (len == 0 || ps->oddCount[i] == 0) ps->rowDeleted[i] = 1;
    }

    // Duplicate parity rows: the one with more slack goes, the earlier on a tie.
    for (int32_t i = 0; i < r; ++i) {
        // Once row i itself is deleted the condition ends its comparisons.
        for (int32_t k = i + 1; k < r && ps->rowDeleted[i] == 0; ++k) {
            if (ps->rowDeleted[k] != 0 || ps->rhsParity[i] != ps->rhsParity[k] || ps->oddCount[i] != ps->oddCount[k])
                continue;
            const int32_t* ci = ps->oddColumns.data() + ps->rowStart[i];
            const int32_t* ck = ps->oddColumns.data() + ps->rowStart[k];
            bool same = true;
            // Columns are compared position by position, so a match needs the same order in both
            // rows.
            for (int32_t t = 0; t < ps->oddCount[i] && same; ++t) same = ci[t] == ck[t];
            if (!same) continue;
            if (ps->slack[k] < ps->slack[i] || ps->slack[k] == ps->slack[i])
                ps->rowDeleted[i] = 1;
            else
                ps->rowDeleted[k] = 1;
        }
    }
    return 0;
}

int32_t ZHbestWeakening(QX_context* work, int32_t count, const int32_t* columns, int32_t initialParity,
                        double initialSlack, double* evenSlack, double* oddSlack, ZHweakening* even,
                        ZHweakening* odd, int32_t onlyOdd, int32_t onlyViolated, const ZHparitySystem& ps) {
    (void)work;
    // e and o hold the least slack that leaves the right-hand side even or odd after the columns
    // seen so far. Before the first column just the initial parity is reachable.
    double e = initialParity != 0 ? kNoSlack : initialSlack;
    double o = initialParity != 0 ? initialSlack : kNoSlack;
    // Per column and end state: the type taken and whether the parity switched.
    std::vector<int16_t> evenTypeAt(count), oddTypeAt(count);
    std::vector<char> evenSwitch(count), oddSwitch(count);
    auto done = [&](int32_t result) {
        *evenSlack = e;
        *oddSlack = o;
        return result;
    };
    for (int32_t k = 0; k < count; ++k) {
        const int32_t j = columns[k];
        const double le = ps.evenLoss[j], lo = ps.oddLoss[j];
        switch (ps.possible[j]) {
            case kZhWeakEven:
                e += le;
                o += le;
                evenTypeAt[k] = oddTypeAt[k] = ps.evenType[j];
                evenSwitch[k] = oddSwitch[k] = 0;
                break;
            case kZhWeakOdd: {
                // An odd bound flips the parity, so each new value comes from the old value of the
                // other one; both are computed before either is overwritten.
                const double ne = o + lo, no = e + lo;
                e = ne;
                o = no;
                evenTypeAt[k] = oddTypeAt[k] = ps.oddType[j];
                evenSwitch[k] = oddSwitch[k] = 1;
                break;
            }
            case kZhWeakBoth: {
                // Each end parity takes the cheaper of two ways, on a tie the even bound. From e =
                // 1e9 and o = 0.1 with losses 0.3 even and 0.4 odd, ne is 0.1 + 0.4 = 0.5 with a
                // switch and no is 0.1 + 0.3 = 0.4 without.
                double ne = e + le, no = o + le;
                evenTypeAt[k] = oddTypeAt[k] = ps.evenType[j];
                evenSwitch[k] = oddSwitch[k] = 0;
                if (o + lo < ne) {
                    ne = o + lo;
                    evenTypeAt[k] = ps.oddType[j];
                    evenSwitch[k] = 1;
                }
                if (e + lo < no) {
                    no = e + lo;
                    oddTypeAt[k] = ps.oddType[j];
                    oddSwitch[k] = 1;
                }
                e = ne;
                o = no;
                break;
            }
            // A column with no usable bound ends the program; the slacks reported are those
            // reached before it.
            default: return done(-1);
        }
        // Losses are not negative, so once both values pass the limit no later column can bring
        // one back.
        if (onlyViolated != 0 && e > kZhMaxSlack && o > kZhMaxSlack) return done(-1);
    }
    // The larger limit lies just below kNoSlack, so an unreached parity fails in both modes.
    const double limit = onlyViolated != 0 ? kZhMaxSlack : 999999999.9999;
    const bool evenOk = onlyOdd == 0 && e <= limit;
    const bool oddOk = o <= limit;
    // Walks back from the chosen end parity. Each step reads the type recorded for the parity
    // after column k and, where that column switched, continues with the other parity for column k
    // - 1. A weakening whose parity is not accepted is left untouched.
    auto trace = [&](int32_t parity, ZHweakening* w) {
        if (w == nullptr) return;
        w->columns.assign(columns, columns + count);
        w->type.assign(count, kZhLower);
        for (int32_t k = count - 1; k >= 0; --k) {
            if (parity == 0) {
                w->type[k] = evenTypeAt[k];
                if (evenSwitch[k] != 0) parity = 1;
            } else {
                w->type[k] = oddTypeAt[k];
                if (oddSwitch[k] != 0) parity = 0;
            }
        }
    };
    if (evenOk) trace(0, even);
    if (oddOk) trace(1, odd);
    if (evenOk && oddOk) return done(kZhWeakBoth);
    if (oddOk) return done(kZhWeakOdd);
    if (evenOk) return done(kZhWeakEven);
    return done(kZhWeakNone);
}

}  // namespace quarix
