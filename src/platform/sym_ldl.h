// Simplicial sparse LDL' factorisation with a fixed pivot order, the fast
// road of the symmetric engine for systems with small fronts: there the
// multifrontal engine spends most of a solve on per-node bookkeeping, while
// a column-by-column factor solves in time proportional to its entries.
//
// No pivoting: a factorisation that meets a pivot below the null threshold
// or an entry of L above the growth bound 1/u (the threshold-pivoting test
// for keeping the pivot in place) reports it; the engine repairs the order
// or factors with pivoting instead. An accepted factor is one that threshold
// pivoting would have kept without an interchange, so its inertia is the
// signs of D.
#pragma once

#include <cstdint>
#include <vector>

namespace quarix {

// leafPivot: a small pivot with no earlier neighbour in the order (a zero
// diagonal met before any of its neighbours, as a constraint row of a KKT
// matrix can be). A refused factorisation still runs to its end and keeps
// every refused pivot (the first kind met, a leaf ahead of the others, is
// the outcome): deferOrder can move them all behind a later neighbour.
enum class LdlOutcome { ok, smallPivot, leafPivot, growth };

// Elimination tree (parent, -1 at roots) and the entry count below the
// diagonal of every column of L, from the upper triangle of the permuted
// matrix by columns (colStart / rowIndex; diagonal entries may be there),
// by the row subtrees: time proportional to the entries of L.
void eliminationTreeAndCounts(int64_t n, const int64_t* colStart, const int32_t* rowIndex,
                              std::vector<int32_t>& parent, std::vector<int64_t>& below);

class SparseLdl {
public:
    // Pattern of the matrix: 1-based coordinates (either triangle or both;
    // entries of one position are summed), and the 1-based pivot position of
    // every variable. Builds the elimination tree and the column counts.
    void analyse(int64_t n, const std::vector<int>& irn, const std::vector<int>& jcn, const int32_t* pivotPos);

    // values[k] belongs to entry k of the pattern. nullThreshold: a pivot of
    // at most this magnitude is refused; pivotTol u > 0: an entry of L above
    // 1/u is refused.
    LdlOutcome factor(const double* values, double nullThreshold, double pivotTol);

    // After a refusal: the pivot positions of an order in which every small
    // diagonal without an earlier neighbour (and with refusedToo every
    // pivot the factorisation refused) comes right after the later
    // neighbour that gives it the largest pivot (analyse again with them).
    // False when no such move exists.
    bool deferOrder(const double* values, double nullThreshold, bool refusedToo,
                    std::vector<int32_t>& pivotPos) const;

    // x := A^-1 x with the last accepted factor.
    void solve(double* x) const;

    int64_t negativePivots() const { return numNeg_; }
    int64_t factorEntries() const { return lp_.empty() ? 0 : lp_[n_]; }
    int64_t largestColumn() const { return maxColumn_; }
    double flops() const { return flops_; }

private:
    int64_t n_ = 0;
    std::vector<int32_t> perm_;     // position -> variable (0-based)
    std::vector<int32_t> pinv_;     // variable -> position
    std::vector<int64_t> ap_;       // upper triangle of P A P' by columns
    std::vector<int32_t> ai_;
    std::vector<int64_t> slot_;     // pattern entry -> its place in ap_/ai_
    std::vector<int32_t> entryRow_, entryCol_;  // pattern entries, 0-based variables
    std::vector<int32_t> parent_;   // elimination tree
    std::vector<int64_t> lp_;       // column starts of L (strictly lower part)
    std::vector<int32_t> li_;
    std::vector<double> lx_, d_;
    int64_t numNeg_ = 0;
    int64_t maxColumn_ = 0;
    double flops_ = 0.0;
    // Work of the factorisation and the solve.
    std::vector<double> ax_;
    mutable std::vector<double> y_;
    std::vector<int32_t> pattern_, flag_;
    std::vector<int64_t> fill_;
    std::vector<int32_t> refused_;  // positions the last factorisation refused
};

}  // namespace quarix
