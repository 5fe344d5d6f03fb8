// Small contexts for the building blocks of the branch and bound.
#include "ts_blocks.h"

#include <algorithm>

#include "api/api.h"
#include "context/context.h"
#include "minlp/minlp.h"

namespace tsblocks {

namespace {

// The branching rule is set by this number, whereas the other option setters go by name.
constexpr int kMipBranchruleId = 2002;

}  // namespace

// The variables are added first, as the setters below need valid indices. Failures are recorded
// with EXPECT because the ASSERT macros return from the function, which a constructor does not
// allow.
Node::Node(const std::vector<Var>& vars) {
    const int n = static_cast<int>(vars.size());
    addVars(n);
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(QX_set_var_type(qc, j, vars[j].type), 0);
        EXPECT_EQ(QX_set_var_lobnd(qc, j, vars[j].lo), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, j, vars[j].up), 0);
        EXPECT_EQ(QX_set_var_primal_init_value(qc, j, vars[j].x), 0);
    }
}

// The call gets a bare pointer, so the vector needs one entry per variable of the model.
void Node::setPoint(const std::vector<double>& x) { EXPECT_EQ(QX_set_var_primal_init_values_all(qc, x.data()), 0); }

void Node::setInt(const char* option, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, option, value), 0); }

void Node::setRule(int rule) { EXPECT_EQ(QX_set_int_param(qc, kMipBranchruleId, rule), 0); }

void Node::setDouble(const char* option, double value) {
    EXPECT_EQ(QX_set_double_param_by_name(qc, option, value), 0);
}

void Node::setPriorities(const std::vector<int>& priorities) {
    EXPECT_EQ(QX_set_mip_branching_priorities_all(qc, priorities.data()), 0);
}

// Writes straight into the presolve fields, so a test can have tightened bounds without running a
// presolve. The arrays have one entry per variable and both vectors must have that length, as the
// copy runs over the whole vector.
void Node::setTightBounds(const std::vector<double>& lo, const std::vector<double>& up) {
    const int64_t n = qc->prob.numVars;
    quarix::allocDoubleArray(qc, &qc->pre.tightXLoBnds, n);
    quarix::allocDoubleArray(qc, &qc->pre.tightXUpBnds, n);
    std::copy(lo.begin(), lo.end(), qc->pre.tightXLoBnds);
    std::copy(up.begin(), up.end(), qc->pre.tightXUpBnds);
}

// Takes dense rows, one coefficient per variable, and numbers them after the existing constraints.
// The Jacobian arrays are filled from the rows of this call alone, so a model gets its linear rows
// in one call. On a model without constraints the row {1, 0, 2} gives the entries (0, 0, 1) and
// (0, 2, 2) and a count of 2.
void Node::addLinearRows(const std::vector<std::vector<double>>& rows, const std::vector<double>& lo,
                         const std::vector<double>& up) {
    const int first = qc->prob.numCons;
    // Without the new rows every index below would be invalid, so a failure leaves the method
    // here.
    ASSERT_EQ(QX_add_cons(qc, static_cast<int>(rows.size()), nullptr), 0);
    std::vector<int> cons, vars;
    std::vector<double> values;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int c = first + static_cast<int>(i);
        EXPECT_EQ(QX_set_con_lobnd(qc, c, lo[i]), 0);
        EXPECT_EQ(QX_set_con_upbnd(qc, c, up[i]), 0);
        for (size_t j = 0; j < rows[i].size(); ++j) {
            // Zeros are left out of both the model and the Jacobian, which keeps the two patterns
            // equal.
            if (rows[i][j] == 0.0) continue;
            EXPECT_EQ(QX_add_con_linear_term(qc, c, static_cast<int>(j), rows[i][j]), 0);
            cons.push_back(c);
            vars.push_back(static_cast<int>(j));
            values.push_back(rows[i][j]);
        }
    }
    // The Jacobian as the solve preparation merges it, with its values at
    // the point (the coefficients of linear rows).
    QxProblemData& p = qc->prob;
    const int64_t nnz = static_cast<int64_t>(values.size());
    quarix::allocIntArray(qc, &p.jacIndexCons, nnz);
    quarix::allocIntArray(qc, &p.jacIndexVars, nnz);
    quarix::allocDoubleArray(qc, &p.jacValues, nnz);
    std::copy(cons.begin(), cons.end(), p.jacIndexCons);
    std::copy(vars.begin(), vars.end(), p.jacIndexVars);
    std::copy(values.begin(), values.end(), p.jacValues);
    p.jacNnz = nnz;
}

// Lets a failed comparison print the children in readable form.
std::ostream& operator<<(std::ostream& out, const Child& c) {
    return out << "x" << c.variable << " in [" << c.lower << ", " << c.upper << "]";
}

// Turns variable decisions into plain values that can be compared, in the order of the decisions.
// A decision of another kind makes the reference cast throw std::bad_cast, which fails the test.
std::vector<Child> children(const quarix::BranchingDecisions& decisions) {
    std::vector<Child> out;
    for (const auto& d : decisions) {
        const auto& v = dynamic_cast<const quarix::BranchingDecisionVariable&>(*d);
        out.push_back({v.variable, v.lower, v.upper});
    }
    return out;
}

// The same for decisions on GUB sets, where each child is given by its list of variables.
std::vector<std::vector<int64_t>> gubLists(const quarix::BranchingDecisions& decisions) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& d : decisions) out.push_back(dynamic_cast<const quarix::BranchingDecisionGub&>(*d).variables);
    return out;
}

// The search has default parameters and works on the given context itself, so the context must
// outlive it.
std::unique_ptr<quarix::MachineGlobalData> searchOver(QX_context* main, const MINLPgub* gub) {
    return std::make_unique<quarix::MachineGlobalData>(treesearch::AbstractMachineGlobalData::Parameters{}, main, gub);
}

// Builds a record by detection instead of by hand: each set becomes a row with coefficient 1 on
// its binaries, equal to 1 or between 0 and 1. The model reaches to the largest index used, so the
// sets {0, 3} and {1} need four variables. It ends with the constructor, while the record lives
// on.
GubRecord::GubRecord(const std::vector<GubSet>& sets) {
    int n = 1;
    for (const GubSet& s : sets)
        for (int v : s.variables) n = std::max(n, v + 1);
    Node model(std::vector<Var>(n, Var{0.0, 0.0, 1.0, kBin}));
    std::vector<std::vector<double>> rows;
    std::vector<double> lo, up;
    for (const GubSet& s : sets) {
        rows.emplace_back(n, 0.0);
        for (int v : s.variables) rows.back()[v] = 1.0;
        lo.push_back(s.equality ? 1.0 : 0.0);
        up.push_back(1.0);
    }
    model.addLinearRows(rows, lo, up);
    record = quarix::GUBdetect(model.qc);
    // Detection has to find as many sets as were given, or tests would work on other sets than
    // they named.
    EXPECT_EQ(quarix::GUBgetNumGubs(record), static_cast<int>(sets.size()));
}

GubRecord::~GubRecord() { quarix::GUBfree(record); }

}  // namespace tsblocks
