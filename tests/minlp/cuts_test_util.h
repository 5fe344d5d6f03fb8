// Small models prepared for the cut separators: the mixed-integer clocks
// running, the statistics initialised, and a node pool released with its
// record as the tree search releases it.
#pragma once

#include <cfloat>
#include <vector>

#include "context/context.h"
#include "context/timers.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"
#include "minlp_models.h"
#include "params/option_values.h"

namespace minlptest {

// Option values of one separation: every family off unless set.
struct CutOptions {
    int knapsack = 0, zerohalf = 0, clique = 0, mir = 0, gomory = 0, liftproject = 0;
    int skipfactor = -1;
};

class CutsModel : public Model {
public:
    CutsModel(const std::vector<int>& types, const std::vector<Row>& rows, const CutOptions& o = CutOptions{})
        : Model(types, rows) {
        prepare();
        set(o);
        quarix::cpuTimerStart(qc->timers, quarix::QX_CPU_MIP);
        quarix::timerStart(qc->timers, quarix::QX_WALL_MIP);
    }
    // Options straight into the block (some have no public setter), then
    // fresh statistics as a solve starts them.
    void set(const CutOptions& o) {
        QxOptions& p = qc->opt;
        p.mip_knapsack = o.knapsack;
        p.mip_zerohalf = o.zerohalf;
        p.mip_clique = o.clique;
        p.mip_mir = o.mir;
        p.mip_gomory = o.gomory;
        p.mip_liftproject = o.liftproject;
        p.mip_skipfactor = o.skipfactor;
        quarix::CUTSinitAllStats(qc);
    }
    MINLPcutStats stats(int family) { return quarix::cutsStatsSnapshot(quarix::CUTSstatsOf(qc, family)); }
};

class NodePool {
public:
    explicit NodePool(QX_context* ctx) : pool(quarix::poolCreate(ctx, nullptr, kPoolScopeLocal, 10)) {}
    ~NodePool() {
        quarix::poolFree(pool);
        void* raw = pool;
        quarix::freeBytes(&raw);
    }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    MINLPcutPool* pool;
};

// A linear-row store for the model, released on scope exit.
struct Store {
    explicit Store(CutsModel& m) : s(quarix::LINCONScreate(m.qc->prob.numVars, m.qc->prob.numCons, m.qc)) {}
    ~Store() { quarix::LINCONSfree(s); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    MINLPlinCons* s;
};

// A row set released on scope exit.
struct RowSet {
    MINLPcutRows rows{};
    ~RowSet() { quarix::CUTSfreeRows(&rows); }
    std::vector<double> coefs(int r) const { return {rows.coefs[r], rows.coefs[r] + rows.length[r]}; }
    std::vector<int> columns(int r) const { return {rows.columns[r], rows.columns[r] + rows.length[r]}; }
};

// A cut list made with the allocator, released on scope exit.
struct CutList {
    MINLPcutList list{};
    CutList(QX_context* ctx, const std::vector<std::vector<std::pair<int, double>>>& cuts,
            const std::vector<double>& rhs) {
        int nz = 0;
        for (const auto& c : cuts) nz += static_cast<int>(c.size());
        quarix::CUTSallocCutList(ctx, &list, static_cast<int>(cuts.size()), nz, 0);
        int pos = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            list.start[i] = pos;
            list.length[i] = static_cast<int>(cuts[i].size());
            list.rhs[i] = rhs[i];
            list.sense[i] = 'L';
            for (const auto& t : cuts[i]) {
                list.colIndex[pos] = t.first;
                list.coef[pos++] = t.second;
            }
        }
    }
    ~CutList() { quarix::CUTSfreeCutList(&list); }
};

}  // namespace minlptest
