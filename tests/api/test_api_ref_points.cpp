// Reference points of a context: stored as copies, grown with the
// variables, copied into child contexts and released with the context.
#include <gtest/gtest.h>

#include <vector>

#include "api/api.h"
#include "api/api_internal.h"
#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

void addPoint(QX_context* qc, const double* x) {
    ASSERT_EQ(quarix::qxGuard(qc, [&] {
                  quarix::addReferencePoint(qc, x);
                  return 0;
              }),
              0);
}

// A tree-search child with the parent's problem copied in, as its creator
// makes it (with the parent's unwind point); null when that fails.
QX_context* childCopy(QX_context* parent) {
    QX_context* child = quarix::newSubContext(parent, nullptr, nullptr, nullptr, 1);
    if (child == nullptr) return nullptr;
    const int rc = quarix::qxGuard(parent, [&] {
        quarix::UnwindPoint unwind(parent);
        return quarix::copyContextForSubSolve(parent, child, 1, 0);
    });
    if (rc != 0) QX_free(&child);
    return child;
}

std::vector<double> point(const QX_context* qc, int k) {
    return std::vector<double>(qc->api.refPoints[k], qc->api.refPoints[k] + qc->prob.numVars);
}

}  // namespace

TEST(ApiRefPoints, StoredGrownAndCopiedIntoChildren) {
    ApiContext t;
    EXPECT_EQ(t.qc->api.numRefPoints, 0);
    t.addVars(2);
    std::vector<double> x = {1.5, -2.0};
    addPoint(t.qc, x.data());
    x[0] = 9.0;  // the context keeps its own copy
    addPoint(t.qc, x.data());
    ASSERT_EQ(t.qc->api.numRefPoints, 2);
    EXPECT_EQ(point(t.qc, 0), (std::vector<double>{1.5, -2.0}));
    EXPECT_EQ(point(t.qc, 1), (std::vector<double>{9.0, -2.0}));

    ASSERT_EQ(QX_add_vars(t.qc, 1, nullptr), 0);
    EXPECT_EQ(point(t.qc, 0), (std::vector<double>{1.5, -2.0, 0.0}));

    QX_context* child = childCopy(t.qc);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->api.numRefPoints, 2);
    EXPECT_NE(child->api.refPoints[1], t.qc->api.refPoints[1]);
    // Copied into again, the child holds the parent's points once.
    EXPECT_EQ(quarix::qxGuard(t.qc, [&] {
                  quarix::UnwindPoint unwind(t.qc);
                  return quarix::copyContextForSubSolve(t.qc, child, 1, 0);
              }),
              0);
    ASSERT_EQ(child->api.numRefPoints, 2);
    EXPECT_EQ(point(child, 1), (std::vector<double>{9.0, -2.0, 0.0}));
    EXPECT_EQ(QX_free(&child), 0);
    // The parent's points outlive the child.
    EXPECT_EQ(point(t.qc, 1), (std::vector<double>{9.0, -2.0, 0.0}));
}

TEST(ApiRefPoints, AContextWithoutPointsCopiesNone) {
    ApiContext t;
    t.addVars(1);
    QX_context* child = childCopy(t.qc);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->api.numRefPoints, 0);
    EXPECT_EQ(child->api.refPoints, nullptr);
    EXPECT_EQ(QX_free(&child), 0);
}
