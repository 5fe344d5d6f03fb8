// Supernodal multifrontal LDL' with a fixed pivot order: the road of the
// symmetric engine for large factors whose fronts are thin (2-D grids and
// the like). There the engine's own factorisation pivots within fronts it
// rarely needs to, and its solve spends most of its time in per-front
// bookkeeping and in the packing copies of BLAS calls on one right-hand
// side; this road keeps the dense kernels for the updates and solves in a
// single pass over the factor each way.
//
// No pivoting, as on the column-by-column road: a pivot not above the null
// threshold or an entry of L above the growth bound 1/u ends the
// factorisation as refused, and the engine factors with pivoting instead.
// An accepted factor is one that threshold pivoting would have kept without
// an interchange, so its inertia is the signs of D.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sym_ldl.h"

namespace quarix {

class SupernodalLdl {
public:
    // Pattern of the matrix: 1-based coordinates (either triangle or both;
    // entries of one position are summed), and the 1-based pivot position of
    // every variable. The columns are renumbered in a postorder of the
    // elimination tree (the same fill) and grouped into relaxed supernodes.
    // False when a front would be too large for this road.
    bool analyse(int64_t n, const std::vector<int>& irn, const std::vector<int>& jcn, const int32_t* pivotPos);

    // values[k] belongs to entry k of the pattern. nullThreshold: a pivot of
    // at most this magnitude is refused; pivotTol u > 0: an entry of L above
    // 1/u is refused. A refusal ends the pass (outcome smallPivot or growth).
    LdlOutcome factor(const double* values, double nullThreshold, double pivotTol);

    // x := A^-1 x with the last accepted factor.
    void solve(double* x) const;

    int64_t negativePivots() const { return numNeg_; }
    int64_t factorEntries() const { return factorEntries_; }
    int64_t indexEntries() const { return static_cast<int64_t>(rows_.size() + rel_.size()); }
    int64_t largestFront() const { return maxFront_; }
    int64_t supernodes() const { return static_cast<int64_t>(first_.size()) - 1; }
    double flops() const { return flops_; }

private:
    void partialFactor(double* f, int32_t m, int32_t k, int32_t col0, double nullThreshold, double growthBound,
                       LdlOutcome* outcome);

    int64_t n_ = 0;
    std::vector<int32_t> perm_;       // position -> variable (0-based)
    std::vector<int32_t> first_;      // supernode s: columns first_[s] .. first_[s+1]-1
    std::vector<int64_t> rowStart_;   // supernode s: its rows rows_[rowStart_[s] ..]
    std::vector<int32_t> rows_;       // its own columns, then the rows below, ascending
    std::vector<int64_t> lxStart_;    // supernode s: its m x k block of L, by columns
    std::vector<int64_t> relStart_;   // supernode s: places of its rows below in its parent's front
    std::vector<int32_t> rel_;
    std::vector<int32_t> children_;   // supernode s: its first child, in the postorder
    std::vector<int32_t> childNext_;  // the child after it
    std::vector<int64_t> entryStart_; // supernode s: its pattern entries, by entryOrder_
    std::vector<int64_t> entryOrder_; // pattern entry of each assembly place
    std::vector<int64_t> entryPlace_; // its place in the front, column-major
    int64_t factorEntries_ = 0;
    int64_t maxFront_ = 0;
    int64_t maxUpdate_ = 0;           // the update stack's largest depth, in values
    double flops_ = 0.0;
    int64_t numNeg_ = 0;
    // Room the factorisation writes before it reads, left uninitialised: a
    // refused factorisation, which mostly ends in the first fronts, then
    // costs next to nothing, and a first one pays no zeroing of the factor.
    class Room {
    public:
        void reserve(int64_t n) {
            if (n <= size_) return;
            p_.reset(new double[static_cast<size_t>(n)]);
            size_ = n;
        }
        double* data() const { return p_.get(); }

    private:
        std::unique_ptr<double[]> p_;
        int64_t size_ = 0;
    };
    Room lx_;
    std::vector<double> d_;
    // Work of the factorisation and the solve.
    Room front_, stack_, panel_;
    mutable std::vector<double> y_, t_;
};

}  // namespace quarix
