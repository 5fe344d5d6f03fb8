// MA97, MA86 and MC68 facades (C interfaces): array bases, orderings,
// singular matrices, scaling, several right-hand sides and status codes.
#include <gtest/gtest.h>

#include "kit_fixtures.h"

using namespace kittest;
using namespace quarix;

namespace {

TEST(Ma97Kit, ZeroBasedArraysUserOrderAndSeveralRightHandSides) {
    const TestMatrix m = kktMatrix(50, 20, 41);
    std::vector<int32_t> ptr = m.rowStarts32(), row = m.col;
    // The fixture's row starts and indices count from 1, while this call runs on the default
    // control, so both arrays are shifted. Shifting only one would make the starts and the indices
    // disagree.
    for (int32_t& v : ptr) --v;
    for (int32_t& v : row) --v;
    ma97_control_d control;
    ma97_default_control_d(&control);
    control.ordering = 0;
    std::vector<int32_t> order(m.n);
    // Reversed order: variable 0 gets position n - 1 and the last variable gets 0.
    for (int i = 0; i < m.n; ++i) order[i] = m.n - 1 - i;  // 0-based positions
    void *akeep = nullptr, *fkeep = nullptr;
    ma97_info_d info;
    ma97_analyse_d(0, m.n, ptr.data(), row.data(), nullptr, &akeep, &control, &info, order.data());
    ASSERT_EQ(info.flag, 0);
    ma97_factor_d(4, ptr.data(), row.data(), m.val.data(), &akeep, &fkeep, &control, &info, nullptr);
    ASSERT_EQ(info.flag, 0);
    EXPECT_EQ(info.num_neg, 20);
    EXPECT_EQ(info.matrix_rank, m.n);
    // The leading dimension exceeds n by three, so the second right-hand side starts at x[ld], not
    // x[n]. A solve that stepped by n would read padding and fail the second comparison.
    const int ld = m.n + 3;
    std::vector<double> x(2 * ld);
    const std::vector<double> b0 = rhsFor(m.n, 1), b1 = rhsFor(m.n, 2);
    std::copy(b0.begin(), b0.end(), x.begin());
    std::copy(b1.begin(), b1.end(), x.begin() + ld);
    ma97_solve_d(0, 2, x.data(), ld, &akeep, &fkeep, &control, &info);
    ASSERT_EQ(info.flag, 0);
    EXPECT_LT(relError(std::vector<double>(x.begin(), x.begin() + m.n), denseSolve(m, b0)), kSolveTol);
    EXPECT_LT(relError(std::vector<double>(x.begin() + ld, x.begin() + ld + m.n), denseSolve(m, b1)),
              kSolveTol);
    // The factors are valid and job 0 has just worked with them, so the refusal can come only from
    // job 1.
    ma97_solve_d(1, 1, x.data(), ld, &akeep, &fkeep, &control, &info);
    EXPECT_EQ(info.flag, kMa97ErrJob);
    ma97_finalise_d(&akeep, &fkeep);
    EXPECT_EQ(akeep, nullptr);
    EXPECT_EQ(fkeep, nullptr);
    // Positions 0 and 1 now both hold n - 2 and n - 1 is missing, so the order is no longer a
    // permutation.
    order[0] = order[1];
    ma97_analyse_d(0, m.n, ptr.data(), row.data(), nullptr, &akeep, &control, &info, order.data());
    EXPECT_EQ(info.flag, kMa97ErrUserOrder);
    ma97_finalise_d(&akeep, &fkeep);
}

TEST(Ma97Kit, MatrixTypesSingularityAndSequence) {
    Ma97Driver d;
    const TestMatrix ind = indefiniteMatrix(30, 42);
    ASSERT_TRUE(d.analyse(ind));
    // Type 3 demands a positive definite matrix and must fail here, yet succeeds on the definite
    // matrix below. The pattern pointers may be null because the analysis has already seen the
    // pattern.
    ma97_factor_d(3, nullptr, nullptr, ind.val.data(), &d.akeep, &d.fkeep, &d.control, &d.info, nullptr);
    EXPECT_EQ(d.info.flag, kMa97ErrNotDefinite);
    ma97_factor_d(5, nullptr, nullptr, ind.val.data(), &d.akeep, &d.fkeep, &d.control, &d.info, nullptr);
    EXPECT_EQ(d.info.flag, kMa97ErrMatrixType);
    std::vector<double> x(ind.n, 1.0);
    EXPECT_FALSE(d.solve(x));  // nothing factored yet
    d.release();

    const TestMatrix def = definiteMatrix(30, 43);
    ASSERT_TRUE(d.analyse(def));
    ma97_factor_d(3, nullptr, nullptr, def.val.data(), &d.akeep, &d.fkeep, &d.control, &d.info, nullptr);
    EXPECT_EQ(d.info.flag, 0);
    d.release();

    const TestMatrix sing = singularMatrix(30, 44);
    ASSERT_TRUE(d.analyse(sing));
    ASSERT_TRUE(d.factor(sing.val));
    // The driver returned true with a nonzero flag: singularity is a warning here, and the rank is
    // one below the order of 30.
    EXPECT_EQ(d.info.flag, 6);
    EXPECT_EQ(d.info.matrix_rank, 29);
    // With action 0 the same values turn that warning into an error.
    d.control.action = 0;
    EXPECT_FALSE(d.factor(sing.val));
    EXPECT_EQ(d.info.flag, kMa97ErrSingular);

    void *a = nullptr, *f = nullptr;
    ma97_info_d info;
    ma97_factor_d(4, nullptr, nullptr, sing.val.data(), &a, &f, &d.control, &info, nullptr);
    EXPECT_EQ(info.flag, kMa97ErrSequence);
    ma97_analyse_d(0, -1, nullptr, nullptr, nullptr, &a, &d.control, &info, nullptr);
    EXPECT_EQ(info.flag, kMa97ErrOrder);
    ma97_finalise_d(&a, &f);
}

TEST(Ma97Kit, GivenScalingLeavesTheSolutionUnchanged) {
    const TestMatrix m = indefiniteMatrix(40, 45);
    Ma97Driver d;
    ASSERT_TRUE(d.analyse(m));
    std::vector<double> scale(m.n);
    // The factors cycle through 0.25, 0.35 up to 0.85. All are positive, and symmetric scaling by
    // nonzero factors keeps the inertia, so the negative count can be compared with that of the
    // unscaled matrix.
    for (int i = 0; i < m.n; ++i) scale[i] = 0.25 + 0.1 * (i % 7);
    ma97_factor_d(4, nullptr, nullptr, m.val.data(), &d.akeep, &d.fkeep, &d.control, &d.info,
                  scale.data());
    ASSERT_EQ(d.info.flag, 0);
    EXPECT_EQ(d.info.num_neg, denseInertia(m).neg);
    std::vector<double> b = rhsFor(m.n, 9), x = b;
    ASSERT_TRUE(d.solve(x));
    EXPECT_LT(relError(x, denseSolve(m, b)), kSolveTol);
}

TEST(Mc68Kit, OrderingsArePermutations) {
    const TestMatrix m = kktMatrix(60, 20, 46);
    std::vector<int32_t> ptr = m.rowStarts32();
    mc68_control control;
    mc68_default_control_i(&control);
    // The fixture arrays are passed unshifted, hence 1-based input; 1-based output is why the
    // check below expects i + 1.
    control.f_array_in = 1;
    control.f_array_out = 1;
    mc68_info info;
    for (int ord = 1; ord <= 4; ++ord) {
        std::vector<int32_t> perm(m.n, 0);
        mc68_order_i(ord, m.n, ptr.data(), m.col.data(), perm.data(), &control, &info);
        ASSERT_EQ(info.flag, 0) << ord;
        // Sorting a permutation of 1..n gives exactly 1..n. A repeat shows up as a mismatch: {3,
        // 1, 1} sorts to {1, 1, 3} and fails at i = 1. An entry left at its initial 0 fails too.
        std::vector<int32_t> sorted = perm;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < m.n; ++i) EXPECT_EQ(sorted[i], i + 1) << ord;
    }
    std::vector<int32_t> perm(m.n);
    mc68_order_i(7, m.n, ptr.data(), m.col.data(), perm.data(), &control, &info);
    EXPECT_EQ(info.flag, kMc68ErrOrdering);
    // Ordering 1 was accepted in the loop, so only the negative size can be at fault.
    mc68_order_i(1, -4, ptr.data(), m.col.data(), perm.data(), &control, &info);
    EXPECT_EQ(info.flag, kMc68ErrOrder);
}

TEST(Ma86Kit, SingularityOrderChecksAndSequence) {
    const TestMatrix sing = singularMatrix(36, 47);
    Ma86Driver d;
    ASSERT_TRUE(d.analyse(sing));
    ASSERT_TRUE(d.factor(sing.val));
    // As with MA97, a singular matrix passes with a positive flag until action is set to 0.
    EXPECT_EQ(d.info.flag, 2);
    EXPECT_EQ(d.info.matrix_rank, 35);
    EXPECT_EQ(d.info.num_neg, denseInertia(sing).neg);
    d.control.action = 0;
    EXPECT_FALSE(d.factor(sing.val));
    EXPECT_EQ(d.info.flag, kMa86ErrSingular);
    d.release();
    EXPECT_EQ(d.keep, nullptr);

    std::vector<int32_t> ptr = sing.rowStarts32(), order(sing.n);
    for (int i = 0; i < sing.n; ++i) order[i] = i + 1;
    // Position 1 already belongs to order[0], so the list starts 1, 2, 3, 1.
    order[3] = 1;
    void* keep = nullptr;
    ma86_info_d info;
    ma86_analyse_d(sing.n, ptr.data(), sing.col.data(), order.data(), &keep, &d.control, &info);
    EXPECT_EQ(info.flag, kMa86ErrUserOrder);
    std::vector<double> x(sing.n, 1.0);
    // The rejected analysis left nothing to solve with, so the solve must report a sequence error.
    // Finalising afterwards must still leave keep null.
    ma86_solve_d(0, 1, sing.n, x.data(), order.data(), &keep, &d.control, &info, nullptr);
    EXPECT_EQ(info.flag, kMa86ErrSequence);
    ma86_finalise_d(&keep, &d.control);
    EXPECT_EQ(keep, nullptr);
}

}  // namespace
