// The model record and its structure records: creation, growth for new
// constraints and release of partly built records.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/api_internal.h"
#include "context/context.h"

using namespace quarix;

namespace {

TEST(ModelRecord, NewModelHasItsCellsAndStructureRecords) {
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    QX_model* m = qc->model;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->context, qc);
    EXPECT_EQ(m->callbacks, nullptr);
    EXPECT_EQ(m->l2norms, nullptr);
    EXPECT_EQ(m->varsAdded + m->consAdded + m->rsdsAdded, 0);
    ASSERT_NE(m->objConstant, nullptr);
    ASSERT_NE(m->objConstantDelta, nullptr);
    ASSERT_NE(m->objConstantDeleted, nullptr);
    EXPECT_EQ(*m->objConstant, 0.0);

    QX_linStruct* lin = m->linStruct;
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(lin->context, qc);
    EXPECT_EQ(lin->model, m);
    ASSERT_NE(lin->objLinearFlag, nullptr);
    EXPECT_EQ(*lin->objLinearFlag, 0);
    EXPECT_EQ(lin->conHasLinear, nullptr);

    QX_quadStruct* quad = m->quadStruct;
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->model, m);
    ASSERT_NE(quad->objRange, nullptr);
    EXPECT_EQ(quad->objRange[0], 0);
    EXPECT_EQ(quad->objRange[1], 0);
    ASSERT_NE(quad->conStarts, nullptr);
    EXPECT_EQ(quad->conStarts[0], 0);
    EXPECT_EQ(*quad->objQuadFlag, 0);
    EXPECT_EQ(quad->conHasQuad, nullptr);
    QX_free(&qc);
}

TEST(ModelRecord, GrowingForNewConstraints) {
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    QX_model* m = qc->model;
    growLinStructCons(m->linStruct, 3);
    growQuadStructCons(m->quadStruct, 3);
    qc->prob.numCons = 3;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m->linStruct->conHasLinear[i], 0);
        EXPECT_EQ(m->quadStruct->conHasQuad[i], 0);
    }
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(m->quadStruct->conStarts[i], 0);

    // Constraints added after terms exist start where the last one ends.
    m->quadStruct->conStarts[3] = 5;
    m->quadStruct->conHasQuad[2] = 1;
    growQuadStructCons(m->quadStruct, 2);
    growLinStructCons(m->linStruct, 2);
    qc->prob.numCons = 5;
    EXPECT_EQ(m->quadStruct->conHasQuad[2], 1);
    EXPECT_EQ(m->quadStruct->conHasQuad[4], 0);
    EXPECT_EQ(m->quadStruct->conStarts[4], 5);
    EXPECT_EQ(m->quadStruct->conStarts[5], 5);
    EXPECT_EQ(m->linStruct->conHasLinear[4], 0);
    // No constraint arrays of other subsystems exist yet: count back to 0
    // before the context is released.
    qc->prob.numCons = 0;
    QX_free(&qc);
}

TEST(ModelRecord, FreeingPartlyBuiltRecords) {
    freeModel(nullptr);
    freeLinStruct(nullptr);
    freeQuadStruct(nullptr);

    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    // As after a failure of newQuadStruct: the linear record alone.
    freeQuadStruct(qc->model->quadStruct);
    qc->model->quadStruct = nullptr;
    freeModel(qc->model);
    qc->model = nullptr;
    EXPECT_EQ(QX_free(&qc), 0);
}

}  // namespace
