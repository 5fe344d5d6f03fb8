// Small contexts for the building blocks of the branch and bound, made
// through the public interface: variables with bounds, types and a point
// (set as start values, which is where a solve leaves its point), the shared
// search data over a main context and a task of a given tree variant.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "treesearch/ts_branching.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_quarix_task.h"

struct MINLPgub;

namespace tsblocks {

constexpr double kInf = DBL_MAX;
constexpr int kCont = QX_VARTYPE_CONTINUOUS;
constexpr int kInt = QX_VARTYPE_INTEGER;
constexpr int kBin = QX_VARTYPE_BINARY;

struct Var {
    double x;
    double lo;
    double up;
    int type;
};

// A context holding the given variables; its messages are collected.
class Node : public qxtest::ApiContext {
public:
    explicit Node(const std::vector<Var>& vars);
    void setPoint(const std::vector<double>& x);
    void setInt(const char* option, int value);
    // mip_branchrule by its id: the rules 5 to 8, which the diving searches
    // set, lie beyond what the option's by-name setter accepts.
    void setRule(int rule);
    void setDouble(const char* option, double value);
    void setPriorities(const std::vector<int>& priorities);
    // Tightened bounds as a solve entry would leave them.
    void setTightBounds(const std::vector<double>& lo, const std::vector<double>& up);
    // Linear constraints lo <= a x <= up, one per row of dense coefficients,
    // with the Jacobian at their coefficients as a solve prepares it.
    void addLinearRows(const std::vector<std::vector<double>>& rows, const std::vector<double>& lo,
                       const std::vector<double>& up);
    double lower(int j) const { return qc->prob.xLoBnds[j]; }
    double upper(int j) const { return qc->prob.xUpBnds[j]; }
};

// The bounds of one child decision, for comparing lists of children.
struct Child {
    int64_t variable;
    double lower;
    double upper;
    bool operator==(const Child& o) const { return variable == o.variable && lower == o.lower && upper == o.upper; }
};
std::ostream& operator<<(std::ostream& out, const Child& c);
// Throws when an element is not a variable decision.
std::vector<Child> children(const quarix::BranchingDecisions& decisions);
// The variable lists of GUB decisions.
std::vector<std::vector<int64_t>> gubLists(const quarix::BranchingDecisions& decisions);

// The shared search data of a search over main (not owned).
std::unique_ptr<quarix::MachineGlobalData> searchOver(QX_context* main, const MINLPgub* gub = nullptr);

// Search data with the stamps -1 and 0 made as `run` makes them, so that
// merges, status passes and the task manager can be driven by hand.
class PreparedSearch : public quarix::MachineGlobalData {
public:
    using quarix::MachineGlobalData::MachineGlobalData;
    void prepare() {
        task_manager_ = make_task_manager();
        time_stamp_datas_[-1] = make_time_stamp_data();
        time_stamp_datas_[0] = make_time_stamp_data();
    }
    TimeStampData& at(int64_t s) { return static_cast<TimeStampData&>(get_time_stamp_data(s)); }
    TimeStampData& current() { return static_cast<TimeStampData&>(get_current_time_stamp_data()); }
    treesearch::AbstractMachineTaskManager& manager() { return *task_manager_; }
    bool stopped() const { return stop; }
};

// A GUB record as the mixed-integer solve detects it: one linear row per
// set over binaries (sum = 1 for an equality set, at most 1 otherwise),
// numbered in the order given. Converts to the record's pointer.
struct GubSet {
    std::vector<int> variables;
    bool equality = true;
};
class GubRecord {
public:
    explicit GubRecord(const std::vector<GubSet>& sets);
    ~GubRecord();
    GubRecord(const GubRecord&) = delete;
    GubRecord& operator=(const GubRecord&) = delete;
    operator const MINLPgub*() const { return record; }

private:
    MINLPgub* record = nullptr;
};

// A task of the given tree variant that is never run.
class NodeTask : public quarix::QuarixTask {
public:
    NodeTask(treesearch::AbstractMachineGlobalData* data, int64_t variant)
        : treesearch::AbstractTask(data), quarix::QuarixTask(data) {
        info().tree_variant = variant;
    }
    int64_t delay() const override { return 1; }
    void run() override {}
};

// The message of the exception that fn throws as E; fails when it throws
// nothing or another type.
template <class E, class Fn>
std::string messageOf(Fn fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        ADD_FAILURE() << "another exception type";
        return "";
    }
    ADD_FAILURE() << "no exception";
    return "";
}

}  // namespace tsblocks
