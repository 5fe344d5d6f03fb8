// The linear-system seam: the registry's rows and the linsolver values they
// serve, and every kit back end driven only through its operations table
// (controls, pattern, analysis, factorisation, inertia, solve, release) and
// through the inertia test, against dense references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "kit_fixtures.h"
#include "platform/linsys_ops.h"

using namespace quarix;
using kittest::TestMatrix;

namespace {

const int32_t kKitBackends[] = {kBackendMA27, kBackendMA57, kBackendPardiso, kBackendMA97, kBackendMA86};

}  // namespace

TEST(LinsysRegistry, EveryRowIsFoundByItsCodeAndIsComplete) {
    for (int32_t code : {kBackendCallback, kBackendDenseQR, kBackendMA27, kBackendMA57, kBackendPardiso,
                         kBackendMA97, kBackendMA86}) {
        const LinsysOps* ops = linsysOps(code);
        ASSERT_NE(ops, nullptr) << code;
        EXPECT_EQ(ops->code, code);
        const bool sparse = ops->index != LinsysIndex::kNone;
        // A back end with a matrix analyses, factors and solves it.
        EXPECT_EQ(sparse, ops->analyse != nullptr) << ops->name;
        EXPECT_EQ(sparse, ops->factor != nullptr) << ops->name;
        EXPECT_EQ(sparse, ops->solve != nullptr) << ops->name;
        EXPECT_EQ(ops->providesInertia, ops->negativeEigenvalues != nullptr) << ops->name;
        // The status of a tested factorisation decides its use.
        if (ops->checksFactor) {
            EXPECT_NE(ops->singularity, nullptr) << ops->name;
            EXPECT_NE(ops->factorUsable, nullptr) << ops->name;
        }
        const LinsysOps* inertia = linsysOps(ops->inertiaBackend);
        ASSERT_NE(inertia, nullptr) << ops->name;
        EXPECT_TRUE(inertia->providesInertia) << ops->name;
    }
    EXPECT_EQ(linsysOps(0), nullptr);
    EXPECT_EQ(linsysOps(9), nullptr);
}

TEST(LinsysRegistry, LinsolverValuesMapToTheirBackEnds) {
    struct Case {
        int32_t linsolver, backend, inertia;
    };
    const Case cases[] = {
        {0, 0, kBackendMA57},  // auto, internal, hybrid: the size rule decides
        {1, 0, kBackendMA57},
        {2, 0, kBackendMA57},
        {3, kBackendDenseQR, kBackendMA57},
        {4, kBackendMA27, kBackendMA57},
        {5, kBackendMA57, kBackendMA57},
        {6, kBackendPardiso, kBackendPardiso},
        {7, kBackendMA97, kBackendPardiso},
        {8, kBackendMA86, kBackendPardiso},
        {-1, 0, kBackendMA57},  // the callback has no linsolver value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linsolverBackend(c.linsolver), c.backend) << c.linsolver;
        EXPECT_EQ(linsolverInertiaBackend(c.linsolver), c.inertia) << c.linsolver;
    }
}

class LinsysBackend : public ::testing::TestWithParam<int32_t> {
protected:
    QX_context* qc = nullptr;
    void SetUp() override { qc = QXL_new(); }
    void TearDown() override { QXL_free(&qc); }

    // Controls, pattern and values of m in a fresh record, analysed and
    // factored; the record and its call for the checks.
    void factor(const TestMatrix& m, QxLinsysBackend* be, QxLinsysShared* sh, std::vector<double>* values,
                LinsysCall* c) {
        be->backendCode = GetParam();
        *values = m.val;
        *c = LinsysCall{};
        c->ctx = qc;
        c->be = be;
        c->sh = sh;
        c->dim = m.n;
        c->nnz = m.nnz();
        c->values = values->data();
        c->role = LinsysRole::kKkt;
        linsysSetControls(*c);
        allocLinsysBackendArrays(qc, be, m.n, m.nnz());
        loadLinsysPattern(qc, be, m.n, m.nnz(), m.row.data(), m.col.data(), nullptr, 0);
        finishLinsysValues(qc, be, m.n, values->data());
        const LinsysOps& ops = linsysOpsOf(*be);
        ASSERT_GE(ops.analyse(*c), 0);
        const int64_t s = ops.factor(*c, m.n + 1);
        ASSERT_TRUE(ops.factorUsable(*c, s)) << s;
    }
};

TEST_P(LinsysBackend, FactorsCountsTheInertiaAndSolvesThroughTheTable) {
    for (const TestMatrix& m : {kittest::definiteMatrix(12, 1), kittest::indefiniteMatrix(15, 2),
                                kittest::kktMatrix(10, 4, 3)}) {
        QxLinsysBackend be{};
        QxLinsysShared sh{};
        std::vector<double> values;
        LinsysCall c{};
        factor(m, &be, &sh, &values, &c);
        const LinsysOps& ops = linsysOpsOf(be);
        EXPECT_EQ(ops.negativeEigenvalues(c), kittest::denseInertia(m).neg) << m.name;
        bool rankDeficient = true, pivotTrouble = true;
        ops.singularity(c, 0, &rankDeficient, &pivotTrouble);
        EXPECT_FALSE(rankDeficient) << m.name;
        EXPECT_FALSE(pivotTrouble) << m.name;
        std::vector<double> rhs(static_cast<size_t>(m.n));
        for (int i = 0; i < m.n; ++i) rhs[i] = 1.0 + 0.25 * i;
        const std::vector<double> ref = kittest::denseSolve(m, rhs);
        ops.solve(c, rhs.data());
        for (int i = 0; i < m.n; ++i) EXPECT_NEAR(rhs[i], ref[i], kittest::kSolveTol * (1.0 + std::fabs(ref[i])));
        // The product with the stored triangle gives the right-hand side back.
        std::vector<double> back(static_cast<size_t>(m.n));
        symmetricProduct(be, m.n, values.data(), rhs.data(), back.data());
        for (int i = 0; i < m.n; ++i) EXPECT_NEAR(back[i], 1.0 + 0.25 * i, 1e-8) << m.name;
        // The residual in the same pass: b - A z and its norm, bit for bit as
        // the product followed by a pass of its own (res starts at zeros).
        std::vector<double> b(static_cast<size_t>(m.n)), res(b.size()), diff(b.size());
        for (int i = 0; i < m.n; ++i) {
            b[i] = 1.0 + 0.25 * i + 1e-3 * (i % 3);
            diff[i] = b[i] - back[i];
        }
        const double norm = symmetricResidualNorm2Cleared(be, m.n, values.data(), rhs.data(), b.data(), res.data());
        EXPECT_EQ(res, diff) << m.name;
        EXPECT_EQ(norm, vectorNorm2(diff.data(), m.n)) << m.name;
        freeLinsysBackendArrays(qc, &be, &sh);
        EXPECT_EQ(be.rowStart, nullptr);
        EXPECT_EQ(be.keep, nullptr);
        EXPECT_EQ(be.akeep, nullptr);
        EXPECT_EQ(be.ma86Keep, nullptr);
        EXPECT_EQ(be.pardisoNeedsRelease, 0);
    }
}

TEST_P(LinsysBackend, InertiaTestCountsTheNegativeEigenvalues) {
    for (const TestMatrix& m : {kittest::definiteMatrix(9, 4), kittest::indefiniteMatrix(11, 5)}) {
        const LinsysInertia r =
            linsysInertia(qc, GetParam(), m.n, m.nnz(), m.row.data(), m.col.data(), m.val.data(), m.n + 1);
        ASSERT_TRUE(r.ok) << m.name;
        EXPECT_EQ(r.negatives, kittest::denseInertia(m).neg) << m.name;
    }
    // Entries outside the upper triangle are an internal error, with the
    // record's arrays released on the way out.
    const int32_t rows[] = {2}, cols[] = {1};
    const double vals[] = {1.0};
    const int rc = qxGuard(qc, [&] { return linsysInertia(qc, GetParam(), 2, 1, rows, cols, vals, 3).ok ? 1 : 0; });
    EXPECT_EQ(rc, QX_RC_INTERNAL_ERROR);
}

INSTANTIATE_TEST_SUITE_P(KitBackEnds, LinsysBackend, ::testing::ValuesIn(kKitBackends),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                             return std::string(linsysOps(i.param)->name);
                         });
