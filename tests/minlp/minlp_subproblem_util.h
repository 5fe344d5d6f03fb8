// Helpers of the node-subproblem tests: a small mixed-integer model built
// through the public interface and prepared as a solve prepares it, with
// nodes on it that release their sub-contexts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/context.h"
#include "context/test_seams.h"
#include "minlp/minlp.h"
#include "minlp_models.h"

namespace minlptest {

// min (x0 - 1.3)^2 + (x1 - 0.6)^2 + x2 s.t. x0 + x1 + x2 >= 1, x0 + 2 x1 <= 3,
// x0 integer in [0, 3], x1 continuous in [0, 3], x2 binary.
class SubModel : public qxtest::ApiContext {
public:
    SubModel() {
        addVars(3);
        const int types[] = {kI, kC, kB};
        const double up[] = {3.0, 3.0, 1.0};
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(QX_set_var_type(qc, j, types[j]), 0);
            EXPECT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, j, up[j]), 0);
        }
        int c = -1;
        EXPECT_EQ(QX_add_con(qc, &c), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, c, 1.0), 0);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(QX_add_con_linear_term(qc, c, j, 1.0), 0);
        EXPECT_EQ(QX_add_con(qc, &c), 0);
        EXPECT_EQ(QX_set_con_upbnd(qc, c, 3.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(qc, c, 0, 1.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(qc, c, 1, 2.0), 0);
        const int qi[] = {0, 1};
        const double qv[] = {1.0, 1.0};
        EXPECT_EQ(QX_add_obj_quadratic_struct(qc, 2, qi, qi, qv), 0);
        const int li[] = {0, 1, 2};
        const double lv[] = {-2.6, -1.2, 1.0};
        EXPECT_EQ(QX_add_obj_linear_struct(qc, 3, li, lv), 0);
        EXPECT_EQ(QX_add_obj_constant(qc, 1.3 * 1.3 + 0.36), 0);
        out.clear();
    }
    // QX_solve's preparation with the solve stood in for.
    void prepare() {
        quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
        ASSERT_EQ(QX_solve(qc), 0) << out;
        quarix::installTestSeams(qc).standInHook = nullptr;
        qc->solveStatus = 0;
        qc->returnCode = 0;
        out.clear();
    }
};

// Nodes made on a context, freed with their sub-contexts at the end.
class Nodes {
public:
    explicit Nodes(QX_context* ctx) : ctx_(ctx) {}
    ~Nodes() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) quarix::NODEfree(*it, 1, 1);
    }
    MINLPnode* make(MINLPnode* parent, int debug = 0, FILE* file = nullptr, int linear = 0, int outsub = 0,
                    int cuts = 0) {
        MINLPnode* n = quarix::NODEcreate(ctx_, parent == nullptr ? -1 : int(made_.size()), debug, file, linear);
        quarix::NODEsetup(ctx_, n, parent, 0, outsub, cuts);
        made_.push_back(n);
        return n;
    }

private:
    QX_context* ctx_;
    std::vector<MINLPnode*> made_;
};

}  // namespace minlptest
