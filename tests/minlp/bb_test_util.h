// A solver record over a small node context for the tests of the older
// branch and bound's steps: the tree (depth first), the bound copies, the
// root relaxation point and, when asked, pseudo-costs, all owned here.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"
#include "minlp_node_util.h"

namespace minlptest {

// A zero-filled solver record on ctx with the tree and the bound copies the
// node steps read; no incumbent.
inline void attachSolver(MINLPsolver* s, QX_context* ctx, MINLPtree* tree, std::vector<double>* lo,
                         std::vector<double>* up) {
    *s = MINLPsolver{};
    s->ctx = ctx;
    s->tree = tree;
    s->loBndCopies = lo->data();
    s->upBndCopies = up->data();
    s->incumbentObj = DBL_MAX;
}

class BranchRig {
public:
    // Variables of the given types with bounds [lo, up] in the solver's
    // copies (the model's own are [0, 4], binaries [0, 1]).
    BranchRig(const std::vector<int>& types, const std::vector<double>& lo, const std::vector<double>& up)
        : m(types), lo_(lo), up_(up), rootX(types.size(), 0.0) {
        tree = quarix::TREEcreate(m.qc, kSelectDepthFirst, 0, nullptr, QXL_OBJGOAL_MINIMIZE, 0, 0, 0, 0);
        attachSolver(&s, m.qc, tree, &lo_, &up_);
        s.rootX = rootX.data();
    }
    ~BranchRig() {
        quarix::PSCfree(s.pseudoCost);
        quarix::TREEfree(tree, 0);
    }
    BranchRig(const BranchRig&) = delete;
    BranchRig& operator=(const BranchRig&) = delete;

    QX_context* ctx() { return m.qc; }
    MINLPnode* root() { return quarix::TREEgetRoot(tree); }
    // The open nodes in the order depth-first selection takes them.
    std::vector<MINLPnode*> drain() {
        std::vector<MINLPnode*> order;
        while (MINLPnode* n = quarix::TREEselect(nullptr, tree, DBL_MAX)) order.push_back(n);
        return order;
    }
    void withPseudoCosts() { s.pseudoCost = quarix::PSCcreate(m.qc); }

    NodeContext m;
    MINLPsolver s{};
    MINLPtree* tree = nullptr;

private:
    std::vector<double> lo_, up_;

public:
    std::vector<double> rootX;
};

}  // namespace minlptest
