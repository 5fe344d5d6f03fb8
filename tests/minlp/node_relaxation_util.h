// The root node of the branch and bound on a model prepared as a solve
// prepares it: its relaxation context (creator kind 1) solved by the direct
// interior-point method without crossover, with the cut flags of the
// continuous solve set as the caller asks, and the cuts it leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "minlp/cuts_continuous.h"
#include "minlp/minlp.h"
#include "minlp_subproblem_util.h"

namespace minlptest {

class NodeRelaxation {
public:
    NodeRelaxation(const std::function<int(QX_context*)>& build, int gomory, int liftProject) {
        EXPECT_EQ(QX_new(&parent), 0);
        qxtest::captureOutput(parent, &out);
        EXPECT_EQ(build(parent), 0);
        EXPECT_EQ(QX_set_int_param_by_name(parent, "outlev", 0), 0);
        quarix::installTestSeams(parent).standInHook = [](QX_context*, int) {};
        EXPECT_EQ(QX_solve(parent), 0) << out;
        quarix::installTestSeams(parent).standInHook = nullptr;
        parent->solveStatus = 0;
        parent->returnCode = 0;
        parent->mip.gomoryFlag = gomory;
        parent->mip.liftProjectFlag = liftProject;
        nodes = std::make_unique<Nodes>(parent);
        root = nodes->make(nullptr);
        const int n = parent->prob.numVars;
        std::vector<double> lo(parent->prob.xLoBnds, parent->prob.xLoBnds + n);
        std::vector<double> up(parent->prob.xUpBnds, parent->prob.xUpBnds + n);
        EXPECT_EQ(quarix::NODEinitAppRelaxation(parent, nullptr, lo.data(), up.data(), root, 0), 1) << out;
        qc = root->subContext;
        option("algorithm", 1);
        option("bar_maxcrossit", 0);
        option("outlev", std::getenv("QX_TEST_OUT") ? 2 : 0);
        // Slacks of the active rows below feastol at the end: the barrier
        // parameter goes well below the optimality tolerance.
        option("opttol", 1e-10);
    }
    ~NodeRelaxation() {
        nodes.reset();
        QX_free(&parent);
    }
    NodeRelaxation(const NodeRelaxation&) = delete;
    NodeRelaxation& operator=(const NodeRelaxation&) = delete;

    void option(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    void option(const char* name, double value) {
        EXPECT_EQ(QX_set_double_param_by_name(qc, name, value), 0) << name;
    }
    // The relaxation solve into x; the result of the family's generator
    // (kNotRun when the generator did not run).
    static constexpr int kNotRun = 99;
    int solve(int32_t family) {
        quarix::cutsStoreSetResult(qc, family, kNotRun);
        const int n = parent->prob.numVars, m = parent->prob.numCons;
        x.assign(static_cast<size_t>(n), 0.0);
        std::vector<double> lambda(static_cast<size_t>(n + m)), c(static_cast<size_t>(m) + 1);
        double obj = 0.0, af, rf, ao, ro;
        int lpIters = 0;
        float time = 0.0f;
        EXPECT_EQ(quarix::NODEsolveRelaxation(root, x.data(), lambda.data(), &obj, c.data(), nullptr, &lpIters, &af,
                                              &rf, &ao, &ro, &time),
                  0)
            << out;
        return quarix::cutsStoreResult(qc, family);
    }
    int cuts(int32_t family) const { return quarix::cutsStoreCount(qc, family); }
    // a.x - rhs of the family's cut i at the point p.
    double excess(int32_t family, int i, const std::vector<double>& p) const {
        double rhs = 0.0;
        const double* a = quarix::cutsStoreRow(qc, family, i, &rhs);
        double ax = 0.0;
        for (size_t j = 0; j < p.size(); ++j) ax += a[j] * p[j];
        return ax - rhs;
    }

    QX_context* parent = nullptr;
    std::unique_ptr<Nodes> nodes;
    MINLPnode* root = nullptr;
    QX_context* qc = nullptr;
    std::string out;
    std::vector<double> x;
};

}  // namespace minlptest
