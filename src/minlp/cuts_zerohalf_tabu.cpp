// The tabu search of the zero-half separator, run when the odd cycles give
// no cut: it adds or removes one row of a combination per move, picked by
// estimated violation per unit of coefficient size, with a prohibition
// period that reacts to recurring combinations (hash memory of the visited
// row sets) and restarts from a fresh row when it is stuck.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "minlp/cuts_zerohalf.h"

namespace quarix {

namespace {

// Searches for violated zero-half cuts by changing one row of a combination at a time. Search
// holds the running signed sum of the chosen rows, and each move updates that sum, forms a cut
// from it and offers a sufficiently violated one to the list. Before each move the current row set
// is looked up in a hash memory, which lengthens or shortens the period during which a moved row
// is barred. The helpers after the class choose the starting row, limit the size of the
// combination and adapt the period.
constexpr int32_t kMaxMoves = 100;
constexpr int32_t kStartPeriod = 3;
constexpr int32_t kBuckets = 10000;
// Far enough below zero that the prohibition test passes for such a row, while its sign tells
// zhTabuStartRow that the row has not been used.
constexpr int32_t kNeverMoved = -1000000000;
constexpr double kTight = 1e-6;
constexpr double kNoScore = -1000000000.0;

// Comparing with zero also covers negative values, where the remainder is -1.
bool isOdd(int64_t v) { return (v % 2) != 0; }

struct Visited {
    std::vector<int16_t> marks;
    int32_t lastVisit;
};

// Holds ps and in by reference, so both must outlive it. combined, combinedRhs and slackSum are
// kept incrementally and match marks only if rows enter and leave through applyMove.
struct Search {
    QX_context* work;
    const ZHparitySystem& ps;
    const ZHinput& in;
    ZHcutList list;
    ZHrandom random;
    int32_t it = 0, lastCut = 0, lastRestart = 0, lastChange = 0, period = kStartPeriod;
    std::vector<int32_t> lastMove;
    std::vector<std::vector<Visited>> memory;
    // The combination and its cut.
    int32_t rowCount = 0;
    std::vector<int16_t> marks;
    std::vector<int64_t> combined;
    int64_t combinedRhs = 0;
    double slackSum = 0.0, oddLoss = 0.0;
    int64_t coefSum = 0;
    int32_t status = 0;
    std::vector<int64_t> cutCoef;
    int64_t cutRhs = 0;
    double violation = 0.0;

    Search(QX_context* w, const ZHparitySystem& p, const ZHinput& i) : work(w), ps(p), in(i) {}

    void clearState() {
        rowCount = 0;
        marks.assign(ps.rows, 0);
        combined.assign(ps.columns, 0);
        cutCoef.assign(ps.columns, 0);
        combinedRhs = cutRhs = 0;
        slackSum = oddLoss = 0.0;
        coefSum = 0;
        status = 0;
        violation = 0.0;
    }
    // A 'G' row is added negated so that the sum reads as a <= row. Removal uses the opposite sign
    // and so undoes the addition.
    int64_t sign(int32_t row, bool add) const { return (in.sense[row] == 'G') == add ? -1 : 1; }

    void formCut() {
        // ZHfinishCut is given copies, because later moves continue from the unchanged
        // combination.
        cutCoef = combined;
        cutRhs = combinedRhs;
        // The violation changes only when an odd weakening exists.
        status = ZHfinishCut(work, ps, in, &cutCoef, &cutRhs, &violation, 0);
        if (status == 0) {
            // No cut: the coefficients stay those of the combination.
            cutCoef = combined;
            cutRhs = combinedRhs;
        }
        if (status != -1) {
            coefSum = 0;
            for (int64_t c : cutCoef) coefSum += std::llabs(c);
        }
    }

    // add must be the opposite of the row's present mark, otherwise the sums drift away from the
    // set. The parity loss is recomputed over all columns after the sums are updated, and the cut
    // is formed last from the finished state.
    void applyMove(int32_t row, bool add, int32_t at) {
        rowCount += add ? 1 : -1;
        marks[row] = add ? 1 : 0;
        lastMove[row] = at;
        const int64_t s = sign(row, add), gcd = ps.gcd[row];
        for (int32_t k = in.rowStart[row]; k < in.rowStart[row] + in.rowLength[row]; ++k)
            combined[in.colIndex[k]] += s * (in.coef[k] / gcd);
        combinedRhs += s * (in.rhs[row] / gcd);
        slackSum += (add ? 1.0 : -1.0) * ps.slack[row] / gcd;
        oddLoss = 0.0;
        for (int32_t j = 0; j < ps.columns; ++j)
            if (isOdd(combined[j])) oddLoss += ps.minLoss[j];
        formCut();
    }

    // Estimates a move without applying it. The bound (1 - s) / 2 ignores the parity loss and the
    // size, so a move that cannot clearly beat best is dropped before its row is scanned. With s =
    // 0.2, loss 0.1 and size 7 the violation is 0.35 and the score 0.05.
    double scoreMove(int32_t row, bool add, double best) const {
        const double s = slackSum + (add ? 1.0 : -1.0) * ps.slack[row] / ps.gcd[row];
        const double bound = (1.0 - s) / 2.0;
        if (bound < best + 1e-6) return bound;
        const int32_t begin = in.rowStart[row], end = begin + in.rowLength[row];
        bool touches = false;
        for (int32_t k = begin; k < end && !touches; ++k) touches = combined[in.colIndex[k]] != 0;
        if (begin == end || !touches) return kNoScore;
        const int64_t sg = sign(row, add), gcd = ps.gcd[row];
        int64_t g = coefSum;
        double loss = oddLoss;
        for (int32_t k = begin; k < end; ++k) {
            const int32_t j = in.colIndex[k];
            const int64_t now = combined[j], next = now + sg * (in.coef[k] / gcd);
            // Swaps the column's share in the current cut for its halved value after the move,
            // with integer division: 5 counts as 2.
            g += std::llabs(next / 2) - std::llabs(cutCoef[j]);
            if (isOdd(now) && !isOdd(next)) loss -= ps.minLoss[j];
            if (!isOdd(now) && isOdd(next)) loss += ps.minLoss[j];
        }
        const double v = ((1.0 - s) - loss) / 2.0;
        const double size = g == 0 ? 1.0 : static_cast<double>(g);
        // A negative estimate is multiplied by the size, so that larger coefficients make a move
        // worse on either side of zero.
        return v > 0.0 ? v / size : v * size;
    }

    // 1 when no move was admissible.
    int32_t step() {
        if (ps.rows == 0) return 1;
        int32_t chosen = -1;
        double best = kNoScore;
        for (int32_t i = 0; i < ps.rows; ++i) {
            // With period 3 a row moved at 5 is barred for moves 6 to 8 and free again at 9.
            if (ps.rowDeleted[i] != 0 || !(lastMove[i] < it - period)) continue;
            const bool inside = marks[i] != 0;
            if (!zhTabuMoveAllowed(inside, rowCount, ps.rows)) continue;
            const double score = scoreMove(i, !inside, best);
            // The first admissible row is taken whatever its score, so a move is made even if none
            // looks promising. Ties keep the lower index.
            if (chosen < 0 || score > best) {
                chosen = i;
                best = score;
            }
        }
        if (chosen < 0) return 1;
        applyMove(chosen, marks[chosen] == 0, it);
        // Only a cut formed by this move is recorded: a combination without
        // a cut keeps the unweakened sums, which are no valid cut.
        if (status == 1 && violation > kZhMinViolation) {
            ZHcut cut;
            if (zhCutOf(cutCoef, cutRhs, in.point, &cut) && cut.violation > kZhMinViolation)
                list.addUnique(std::move(cut));
            // Counts as progress whether or not the list took the cut, which delays the next
            // restart.
            lastCut = it;
        }
        return 0;
    }

    // The key is a sum of squared row indices, so different sets can collide: {5} and {3, 4} both
    // give 25. The marks are therefore compared in full.
    void updatePeriod() {
        uint64_t key = 0;  // wraps: only the bucket matters
        for (int32_t i = 0; i < ps.rows; ++i)
            if (marks[i] != 0) key += static_cast<uint64_t>(i) * static_cast<uint64_t>(i);
        std::vector<Visited>& bucket = memory[key % kBuckets];
        int32_t gap = -1;
        for (Visited& v : bucket)
            if (v.marks == marks) {
                gap = it - v.lastVisit;
                v.lastVisit = it;
                break;
            }
        if (gap < 0) bucket.push_back(Visited{marks, it});
        // A set seen again after fewer than 2 * rows - 2 moves suggests cycling and raises the
        // period. Lowering needs more than 10 * rows moves without a change, which the limit of
        // 100 moves allows only below 10 rows.
        if (gap >= 0 && gap < 2 * ps.rows - 2) {
            period = zhTabuRaisePeriod(period, ps.rows);
            lastChange = it;
        } else if (it - lastChange > 10 * ps.rows) {
            period = zhTabuLowerPeriod(period);
            lastChange = it;
        }
    }

    void start(int32_t at) {
        const int32_t row = zhTabuStartRow(ps, lastMove, &random);
        if (row >= 0) applyMove(row, true, at);
    }

    // Keeps lastMove and the cuts found, so the new start prefers rows not yet used. The memory is
    // emptied because its visits belong to the abandoned combination.
    void restart() {
        lastRestart = lastChange = it;
        period = kStartPeriod;
        for (std::vector<Visited>& b : memory) b.clear();
        clearState();
        start(it);
    }

    void run() {
        lastMove.assign(ps.rows, kNeverMoved);
        memory.assign(kBuckets, {});
        clearState();
        start(0);
        // The counter advances even when no move was possible, so the loop ends after at most
        // kMaxMoves rounds.
        while (it < kMaxMoves && !list.full()) {
            updatePeriod();
            const int32_t stuck = step();
            ++it;
            if (stuck == 1 || (it - lastCut > ps.rows && it - lastRestart > ps.rows)) restart();
        }
        list.moves = it;
    }
};

}  // namespace

// The state must not be zero, since shifts and xors would keep it zero for good.
uint32_t ZHrandom::next() {
    // xorshift32: a fixed sequence on every platform.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

int32_t zhTabuStartRow(const ZHparitySystem& ps, const std::vector<int32_t>& lastMove, ZHrandom* random) {
    if (ps.rows == 0) return -1;
    double best = DBL_MAX;
    std::vector<int32_t> candidates;
    for (int32_t i = 0; i < ps.rows; ++i) {
        // A looser row stays only until a smaller slack appears: 0.5 followed by 0.3 leaves the
        // second.
        if (lastMove[i] >= 0 || !(ps.slack[i] < best)) continue;
        if (ps.slack[i] < kTight) {
            candidates.push_back(i);
            best = kTight;
        } else {
            candidates.assign(1, i);
            best = ps.slack[i];
        }
    }
    // Drawn before the test, so each call with rows advances the sequence by one step. If every
    // row has already moved, the draw picks among all rows.
    const uint32_t draw = random->next();
    if (!candidates.empty()) return candidates[draw % candidates.size()];
    return static_cast<int32_t>(draw % static_cast<uint32_t>(ps.rows));
}

// Keeps a started combination between 1 and rows - 1 rows. With a single row no move is allowed,
// and step reports that it is stuck.
bool zhTabuMoveAllowed(bool inside, int32_t rowCount, int32_t rows) {
    return inside ? rowCount > 1 : rowCount < rows - 1;
}

int32_t zhTabuRaisePeriod(int32_t period, int32_t rows) {
    // Grows by a tenth but at least by one: 3 becomes 4 and 25 becomes 27. The cap of rows - 2 can
    // lie below kStartPeriod when there are few rows.
    const int32_t raised = 1.1 * period > period + 1 ? static_cast<int32_t>(1.1 * period) : period + 1;
    return std::min(raised, rows - 2);
}

int32_t zhTabuLowerPeriod(int32_t period) {
    // Shrinks by about a tenth for long periods and by one for short ones: 25 becomes 22 and 5
    // becomes 4, but not below kStartPeriod.
    const int32_t lowered = period - 1 > 0.9 * period ? static_cast<int32_t>(0.9 * period) : period - 1;
    return std::max(lowered, kStartPeriod);
}

ZHcutList ZHtabuSearch(QX_context* work, const ZHparitySystem& ps, const ZHinput& in) {
    Search s(work, ps, in);
    s.run();
    return std::move(s.list);
}

}  // namespace quarix
