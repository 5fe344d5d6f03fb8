// Runs of the diving and neighbourhood tasks in a search whose root task
// starts the task under test: on a small nonlinear model each finds the
// integer optimum and counts it in its line of the heuristics table; a
// known solution of equal objective is kept and no success counted.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "context/creator_kind.h"
#include "context/timers.h"
#include "quarix.h"
#include "treesearch/ts_entry.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_sub_context.h"
#include "ts_blocks.h"

namespace {

using quarix::MachineGlobalData;
using tsblocks::kInt;
using tsblocks::Var;
using Data = MachineGlobalData::TimeStampData;
using Stamp = treesearch::AbstractMachineGlobalData::AbstractTimeStampData;
using TaskPtr = std::unique_ptr<treesearch::AbstractTask>;

// min (x0 - 1.4)^2 + (x1 - 2.3)^2 + (x2 - 0.6)^2, x0 + x1 + x2 >= 4.5, x
// integer in [0, 5]. Rounding the target gives a sum of 4; the integer
// optimum is (2, 2, 1) with 0.61, the relaxation (1.4667, 2.3667, 0.6667).
const double kOptimum = 0.61;
const std::vector<double> kRelaxation = {1.4 + 0.2 / 3, 2.3 + 0.2 / 3, 0.6 + 0.2 / 3};

// With `linear` the objective is 2 x0 + 3 x1 + x2 alone (optimum 5 at
// (0, 0, 5)), an LP whose relaxation is (0, 0, 4.5).
class Model : public tsblocks::Node {
public:
    explicit Model(bool linear = false) : tsblocks::Node(std::vector<Var>(3, Var{0.0, 0.0, 5.0, kInt})) {
        const int v[] = {0, 1, 2};
        const double lin[] = {-2.8, -4.6, -1.2}, quad[] = {1.0, 1.0, 1.0}, costs[] = {2.0, 3.0, 1.0};
        if (linear) {
            EXPECT_EQ(QX_add_obj_linear_struct(qc, 3, v, costs), 0);
        } else {
            EXPECT_EQ(QX_add_obj_linear_struct(qc, 3, v, lin), 0);
            EXPECT_EQ(QX_add_obj_quadratic_struct(qc, 3, v, v, quad), 0);
            EXPECT_EQ(QX_add_obj_constant(qc, 1.96 + 5.29 + 0.36), 0);
        }
        int row = -1;
        EXPECT_EQ(QX_add_con(qc, &row), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, row, 4.5), 0);
        const int rows[] = {row, row, row};
        const double ones[] = {1.0, 1.0, 1.0};
        EXPECT_EQ(QX_add_con_linear_struct(qc, 3, rows, v, ones), 0);
        // Solved once as continuous, as the mixed-integer solve prepares the
        // model before its search: the point is the relaxation's.
        const int continuous[] = {tsblocks::kCont, tsblocks::kCont, tsblocks::kCont}, integer[] = {kInt, kInt, kInt};
        EXPECT_EQ(QX_set_var_types_all(qc, continuous), 0);
        EXPECT_EQ(QX_solve(qc), 0);
        EXPECT_EQ(QX_set_var_types_all(qc, integer), 0);
        const std::vector<double> relaxation = linear ? std::vector<double>{0.0, 0.0, 4.5} : kRelaxation;
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(qc->prob.x[j], relaxation[j], 1e-4);
        QxOptions& o = qc->opt;
        o.mip_method = 1;
        o.mip_numthreads = 1;
        o.mip_rounding = 0;
        o.mip_heuristic_feaspump = 0;
        o.mip_heuristic_mpec = 0;
        o.mip_heuristic_misqp = 0;
        o.mip_heuristic_diving = 31;  // every line of the table shown
        o.mip_heuristic_lns = 15;
        quarix::timerStart(qc->timers, quarix::QX_WALL_MIP);
        quarix::cpuTimerStart(qc->timers, quarix::QX_CPU_MIP);
        take();
    }
};

// A task that does nothing: it takes a start position.
class Filler : public quarix::QuarixTask {
public:
    explicit Filler(const QuarixTask* creator)
        : treesearch::AbstractTask(creator->get_machine_global_data()), quarix::QuarixTask(creator) {}
    int64_t delay() const override { return 1; }
    void run() override {}
};

// The root task of the test search: it publishes a known solution (when
// given) and starts, after `fillers` tasks that do nothing, the task that
// `make` builds with it as creator.
class Launcher : public quarix::QuarixTask {
public:
    using Make = std::function<TaskPtr(Launcher&, MachineGlobalData&)>;
    Launcher(MachineGlobalData* d, Make make, std::shared_ptr<quarix::Solution> known, int fillers)
        : treesearch::AbstractTask(d),
          quarix::QuarixTask(d),
          data(d),
          make(std::move(make)),
          known(std::move(known)),
          fillers(fillers) {}
    int64_t delay() const override { return 1; }
    void run() override {
        for (int k = 0; k < fillers; ++k) submit(std::make_unique<Filler>(this));
        auto s = known;
        data->apply_to_targeted_time_stamp_data(*this, [s](Stamp& raw) {
            auto& d = static_cast<Data&>(raw);
            if (s) d.solution_pool->insert(s);
            // The tree of the tasks, searched without restarts.
            MachineGlobalData::BranchAndBoundInfo record;
            record.restart_generation = 1;
            d.branch_and_bound_infos.push_back(record);
        });
        // The task works in tree 0, as the root task's subtree tasks do.
        TaskPtr task = make(*this, *data);
        auto& info = dynamic_cast<quarix::QuarixTask&>(*task).info();
        info.tree_index = 0;
        info.tree_variant = 1;
        submit(std::move(task));
    }

private:
    MachineGlobalData* data;
    Make make;
    std::shared_ptr<quarix::Solution> known;
    int fillers;
};

struct Line {
    int calls = -1;
    int successes = -1;
};

// calls / successes of a line of the heuristics table.
Line tableLine(const std::string& out, const std::string& label) {
    Line l;
    const size_t at = out.find(label);
    if (at == std::string::npos) return l;
    const size_t eq = out.find('=', at);
    std::sscanf(out.c_str() + eq + 1, " %d / %d", &l.calls, &l.successes);
    return l;
}

struct Outcome {
    int code = 0;
    bool incumbent = false;
    double objective = 0.0;
    std::vector<double> x;
    std::string out;
};

// Runs the search; `known` objective < 0 means no known solution.
Outcome runWith(Model& m, const Launcher::Make& make, double known = -1.0, std::vector<double> known_x = {},
               int fillers = 0) {
    Outcome r;
    r.code = quarix::nlpbbSolveWith(m.qc, nullptr, [&](MachineGlobalData& d) {
        std::shared_ptr<quarix::Solution> s;
        if (known >= 0.0) {
            const double c = known_x[0] + known_x[1] + known_x[2];
            s = std::make_shared<quarix::Solution>(&d, known_x.data(), &c, known, 0.0, 0.0, "LEAF");
        }
        d.add_task(nullptr, std::make_unique<Launcher>(&d, make, s, fillers));
    });
    r.out = m.take();
    r.incumbent = QX_get_mip_incumbent_obj(m.qc, &r.objective) == 0;
    r.x.assign(3, 0.0);
    if (r.incumbent) QX_get_mip_incumbent_x(m.qc, r.x.data());
    return r;
}

const std::vector<double> kOptimalX = {2.0, 2.0, 1.0};

TEST(DivingRun, EveryRuleReachesTheOptimumAndCountsInItsLine) {
    const struct {
        int rule;
        const char* line;
        bool reference;
    } cases[] = {
        {4, "Fractional diving heuristic", false}, {5, "Vectorlength diving heuristic", false},
        {6, "Coefficient diving heuristic", false}, {7, "Guided diving heuristic", true},
        {8, "Line search diving heuristic", true},
    };
    for (const auto& c : cases) {
        Model m;
        // The guided dive steers towards the optimum, the line search
        // extends the line from the target through the relaxation point.
        const std::vector<double> reference = c.rule == 7 ? kOptimalX : std::vector<double>{1.4, 2.3, 0.6};
        const Outcome r = runWith(m, [&](Launcher& l, MachineGlobalData& d) -> TaskPtr {
            auto root = d.new_root_node(0, 1);
            return std::make_unique<quarix::DivingTask>(&l, root, m.qc, c.rule, c.reference ? reference.data() : nullptr);
        });
        ASSERT_TRUE(r.incumbent) << c.line << "\n" << r.out;
        EXPECT_NEAR(r.objective, kOptimum, 1e-6) << c.line;
        const Line line = tableLine(r.out, c.line);
        EXPECT_EQ(line.calls, 1) << c.line << "\n" << r.out;
        EXPECT_EQ(line.successes, 1) << c.line;
    }
}

TEST(NeighbourhoodRun, RensAndRinsFindTheOptimum) {
    const struct {
        const char* line;
        bool rins;
    } cases[] = {{"RENS heuristic", false}, {"RINS heuristic", true}};
    for (const auto& c : cases) {
        Model m;
        // RINS fixes x2 at 1: integral at the relaxation point below and
        // rounding like the reference.
        const std::vector<double> node_point = {1.4667, 2.3667, 1.0};
        const std::vector<double> reference = {1.2, 2.4, 0.8};
        m.setPoint(node_point);
        const Outcome r = runWith(m, [&](Launcher& l, MachineGlobalData& d) -> TaskPtr {
            auto root = d.new_root_node(0, 1);
            if (c.rins) return std::make_unique<quarix::RinsTask>(&l, root, m.qc, reference.data());
            return std::make_unique<quarix::RensTask>(&l, root, m.qc);
        });
        ASSERT_TRUE(r.incumbent) << c.line << "\n" << r.out;
        EXPECT_NEAR(r.objective, kOptimum, 1e-6) << c.line;
        const Line line = tableLine(r.out, c.line);
        EXPECT_EQ(line.calls, 1) << c.line << "\n" << r.out;
        EXPECT_EQ(line.successes, 1) << c.line;
    }
}

TEST(NeighbourhoodRun, EqualObjectiveIsPublishedWithoutSuccess) {
    Model m;
    m.setPoint({1.4667, 2.3667, 1.0});
    const Outcome r = runWith(
        m,
        [&](Launcher& l, MachineGlobalData& d) -> TaskPtr {
            return std::make_unique<quarix::RensTask>(&l, d.new_root_node(0, 1), m.qc);
        },
        kOptimum, kOptimalX);
    ASSERT_TRUE(r.incumbent) << r.out;
    EXPECT_NEAR(r.objective, kOptimum, 1e-6);
    const Line line = tableLine(r.out, "RENS heuristic");
    EXPECT_EQ(line.calls, 1) << r.out;
    EXPECT_EQ(line.successes, 0);
    EXPECT_EQ(tableLine(r.out, "Local Branching heuristic").calls, 0) << "no improvement, no improvement tasks";
}

TEST(NeighbourhoodRun, LocalBranchingAndMutationImproveAKnownPoint) {
    const struct {
        const char* line;
        bool mutation;
    } cases[] = {{"Local Branching heuristic", false}, {"Mutation heuristic", true}};
    for (const auto& c : cases) {
        Model m;
        m.qc->opt.mip_heuristic_lns = 12;
        // The known solution (1, 3, 1) of 0.81, one unit from the optimum
        // in x0 and x1.
        const std::vector<double> start = {1.0, 3.0, 1.0};
        const Outcome r = runWith(
            m,
            [&](Launcher& l, MachineGlobalData& d) -> TaskPtr {
                if (!c.mutation) return std::make_unique<quarix::LocalBranchingTask>(&l, start.data());
                const double sum = 5.0;
                auto s = std::make_shared<quarix::Solution>(&d, start.data(), &sum, 0.81, 0.0, 0.0, "LEAF");
                return std::make_unique<quarix::MutationTask>(&l, s);
            },
            // The mutation at start position 2, whose draws leave all
            // three variables free.
            0.81, start, c.mutation ? 1 : 0);
        ASSERT_TRUE(r.incumbent) << c.line << "\n" << r.out;
        EXPECT_NEAR(r.objective, kOptimum, 1e-6) << c.line;
        // The improving result starts local branching and mutation around
        // it, which find nothing better.
        const Line line = tableLine(r.out, c.line);
        EXPECT_EQ(line.calls, 2) << c.line << "\n" << r.out;
        EXPECT_EQ(line.successes, 1) << c.line;
        const Line other = tableLine(r.out, c.mutation ? "Local Branching heuristic" : "Mutation heuristic");
        EXPECT_EQ(other.calls, 1) << c.line;
        EXPECT_EQ(other.successes, 0) << c.line;
    }
}

TEST(DivingRun, LinearModelNodeSolvesAsContinuousAndCountsACallWithoutSuccess) {
    Model m(true);
    ASSERT_EQ(m.qc->pre.linearProgram, 1);
    const Outcome r = runWith(m, [&](Launcher& l, MachineGlobalData& d) -> TaskPtr {
        // A root that keeps its solved relaxation, as node processing leaves it.
        auto root = d.new_root_node(0, 1);
        root->stored_context = quarix::newSubContext(m.qc, nullptr, nullptr, nullptr, quarix::kCreatorMipNode);
        quarix::copyContextForSubSolve(m.qc, root->stored_context, 1, 1);
        return std::make_unique<quarix::DivingTask>(&l, root, m.qc, 4, nullptr);
    });
    EXPECT_FALSE(r.incumbent) << r.out;
    const Line line = tableLine(r.out, "Fractional diving heuristic");
    EXPECT_EQ(line.calls, 1) << r.out;
    EXPECT_EQ(line.successes, 0);
}

// A task that solves a clone of the whole problem as a nested search, after
// stopping its own search when asked; the nested search's code is kept.
class NestedSolve : public quarix::QuarixTask {
public:
    NestedSolve(const QuarixTask* creator, bool stop_first, int* code)
        : treesearch::AbstractTask(creator->get_machine_global_data()),
          quarix::QuarixTask(creator),
          stop_first(stop_first),
          code(code) {}
    int64_t delay() const override { return 2; }
    void run() override {
        auto& data = quarix::heuristicSearchData(*this);
        quarix::BuildContextUserParams params;
        params.machine_global_data = &data;
        params.task = this;
        quarix::QcHandle clone;
        quarix::createSubContext(clone, params, nullptr, false);
        if (stop_first) data.stop_as_user_termination();
        *code = QX_solve(clone.get());
        clone.reset();
    }

private:
    bool stop_first;
    int* code;
};

TEST(NestedSearch, EndsWhenTheOuterSearchStops) {
    for (bool stop : {false, true}) {
        Model m;
        int nested = 1;
        const Outcome r = runWith(m, [&](Launcher& l, MachineGlobalData&) -> TaskPtr {
            return std::make_unique<NestedSolve>(&l, stop, &nested);
        });
        EXPECT_EQ(nested, stop ? QX_RC_USER_TERMINATION : 0) << r.out;
        if (stop) {
            EXPECT_EQ(r.code, QX_RC_USER_TERMINATION);
        }
    }
}

int alwaysStop(QX_context*, const double*, const double*, void*) { return QX_RC_USER_TERMINATION; }

TEST(NestedSearch, TopLevelSearchIgnoresTheCallersAnswer) {
    // The caller's new-point callback answers -504 at every point: a
    // search of the caller's own context goes on to its optimum.
    Model m;
    ASSERT_EQ(QX_set_newpt_callback(m.qc, &alwaysStop, nullptr), 0);
    m.qc->opt.mip_heuristic_diving = 1;
    EXPECT_EQ(QX_solve(m.qc), 0) << m.take();
    double f = 0.0;
    ASSERT_EQ(QX_get_mip_incumbent_obj(m.qc, &f), 0);
    EXPECT_NEAR(f, kOptimum, 1e-6);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NestedSearch, RunsInTheWorkerWithOneThreadAndTheTasksOptions) {
    // With mip_outsub 1 a task's log receives its clone's output: the
    // nested search's banner and its option listing.
    // The cutoff is set only from a known solution.
    const struct {
        const char* log;
        std::vector<const char*> lines;
        bool dive;
        bool known;
    } cases[] = {
        {"qdbg_mip_0_1_root_FDIV.log", {"mip_branchrule:          4", "mip_heuristic_diving:    0", "mip_rounding:            0"}, true, false},
        {"qdbg_mip_0_1_root_rens.log", {"mip_branchrule:          1", "mip_maxnodes:            256", "mip_heuristic_lns:       0"}, false, false},
        {"qdbg_mip_0_1_root_FDIV.log", {"mip_cutoff", "0.81"}, true, true},
    };
    char dir[] = "/tmp/qx_lns_nested_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    for (const auto& c : cases) {
        std::string text;
        {
            Model m;
            m.qc->opt.mip_outsub = 1;
            runWith(
                m,
                [&](Launcher& l, MachineGlobalData& d) -> TaskPtr {
                    if (c.dive) return std::make_unique<quarix::DivingTask>(&l, d.new_root_node(0, 1), m.qc, 4, nullptr);
                    return std::make_unique<quarix::RensTask>(&l, d.new_root_node(0, 1), m.qc);
                },
                c.known ? 0.81 : -1.0, {1.0, 3.0, 1.0});
            text = fileText(c.log);
        }
        EXPECT_NE(text.find("Quarix using Branch and Bound method with 1 thread.\n"), std::string::npos) << c.log << "\n" << text;
        for (const char* line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << c.log << ": " << line;
        EXPECT_EQ(text.find("mip_outsub"), std::string::npos) << "the nested search writes no logs of its own";
        if (!c.known) {
            EXPECT_EQ(text.find("mip_cutoff"), std::string::npos) << c.log;
        }
    }
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') unlink(e->d_name);
        closedir(d);
    }
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

}  // namespace
