// A solver record of the mixed-integer run on a small legacy-loaded model
// (variables of the given types in [0, 4], binaries in [0, 1]), with a tree
// and a debug file in memory, for the tests of the run's services.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "context/timers.h"
#include "minlp/minlp_run.h"
#include "minlp_models.h"
#include "minlp_node_util.h"

namespace minlptest {

class SolverOf {
public:
    explicit SolverOf(const std::vector<int>& types, int goal = QXL_OBJGOAL_MINIMIZE) : m(types) {
        m.qc->prob.objGoal = goal;
        s = quarix::MINLPcreate(m.qc, 1, 1);
        file = open_memstream(&buf, &len);
        s->debug = 1;
        s->debugFile = file;
        m.qc->mip.solver = s;
        // The mixed-integer solve's clocks, as its entry starts them.
        quarix::cpuTimerStart(m.qc->timers, quarix::QX_CPU_MIP);
        quarix::timerStart(m.qc->timers, quarix::QX_WALL_MIP);
    }
    ~SolverOf() {
        // The record closes its debug file.
        m.qc->mip.solver = nullptr;
        quarix::MINLPfree(m.qc, &s);
        std::free(buf);
    }
    SolverOf(const SolverOf&) = delete;
    SolverOf& operator=(const SolverOf&) = delete;

    // A tree whose root carries the bound.
    void withRootBound(double bound) {
        s->tree = quarix::TREEcreate(m.qc, 0, 0, nullptr, m.qc->prob.objGoal, 0, 0, 0, 0);
        quarix::NODEsetBound(quarix::TREEgetRoot(s->tree), bound);
    }
    void incumbent(double obj) {
        s->incumbentFound = 1;
        s->incumbentObj = obj;
    }
    std::string debugText() {
        std::fflush(file);
        return std::string(buf, len);
    }

    NodeContext m;
    MINLPsolver* s = nullptr;

private:
    FILE* file = nullptr;
    char* buf = nullptr;
    size_t len = 0;
};

}  // namespace minlptest
