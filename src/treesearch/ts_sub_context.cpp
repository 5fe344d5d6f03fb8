// Clones of the main context for the search's sub-solves, and their hooks.
#include "treesearch/ts_sub_context.h"

#include <coin/ClpEventHandler.hpp>
#include <coin/ClpSimplex.hpp>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_quarix_task.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

using Data = MachineGlobalData::TimeStampData;

const Data& startData(BuildContextUserParams& p) {
    return static_cast<const Data&>(p.machine_global_data->get_starting_time_stamp_data(*p.task));
}

bool searchMustStop(const BuildContextUserParams& p) { return p.machine_global_data->stop_requested(); }

// The caller's new-point callback as a progress signal: no point, no
// multipliers, its answer unused. Calls from several workers are serialised.
void relayNewPoint(BuildContextUserParams& p) {
    QX_context* mc = p.machine_global_data->get_main_context();
    if (mc->newptCallback == nullptr) return;
    auto* callback = reinterpret_cast<QX_newpt_callback*>(mc->newptCallback);
    int answer = 0;
    {
        std::lock_guard<std::mutex> lock(p.machine_global_data->callback_mutex);
        answer = callback(mc, nullptr, nullptr, mc->newptUserPtr);
    }
    // A nested search (its main context a clone of an outer search) ends
    // when the outer search stops; the caller's own answer is not used.
    if (answer == QX_RC_USER_TERMINATION && callback == &subContextNewPoint)
        p.machine_global_data->stop_as_user_termination();
}

// A hook's failure may not cross the C frames of the solve: it becomes the
// search's first failure and stops the search.
template <class F>
int guarded(BuildContextUserParams* p, int onFailure, F&& body) {
    try {
        return body();
    } catch (...) {
        if (p != nullptr && p->machine_global_data != nullptr)
            p->machine_global_data->record_failure(std::current_exception());
        return onFailure;
    }
}

class EventHandler : public ClpEventHandler {
public:
    EventHandler(MachineGlobalData* data, treesearch::AbstractTask* task, int32_t* counter)
        : data(data), task(task), counter(counter) {}
    int event(Event) override {
        BuildContextUserParams p{data, task, 0};
        return guarded(&p, 0, [&] {
            if (data->stop_requested()) return 0;  // Clp ends the solve
            ++*counter;
            const QuarixNlpStatistics& s = startData(p).statistics;
            if (s.linear_solves > 0) {
                const int64_t c = s.linear_iterations / s.linear_solves;
                if (c == 0 || *counter % (2 * c) == 0) data->change_targeted_time_stamp(*task, 1);
            }
            relayNewPoint(p);
            return -1;
        });
    }
    ClpEventHandler* clone() const override { return new EventHandler(data, task, counter); }

private:
    MachineGlobalData* data;
    treesearch::AbstractTask* task;
    int32_t* counter;
};

// The context to copy from: the stored context of the nearest ancestor that
// has one (or the main context), and in replay the nodes below it whose
// decisions the clone takes, nearest to that context first.
QX_context* copySource(const NodeNLPBB* node, QX_context* mc, std::vector<const NodeNLPBB*>* replay) {
    if (node == nullptr || (node->stored_context == nullptr && !node->father)) return mc;
    const NodeNLPBB* at = node;
    while (at != nullptr && at->stored_context == nullptr) {
        replay->push_back(at);
        at = dynamic_cast<const NodeNLPBB*>(at->father.get());
    }
    std::reverse(replay->begin(), replay->end());
    // Without a solved ancestor the whole path is replayed on the main context.
    return at != nullptr ? at->stored_context : mc;
}

void setInt(QX_context* qc, const char* name, int value) { QX_set_int_param_by_name(qc, name, value); }
void setDouble(QX_context* qc, const char* name, double value) { QX_set_double_param_by_name(qc, name, value); }

// Copies the model and the solver state into the clone. Memory runs out
// through the source's fatal exit: its code and status are put back, so the
// main context does not show a failure of a worker's sub-solve. The main
// context is read under the scheduler lock, since the stamp passes write its
// result fields, and those results are cleared in the clone so that it does
// not depend on when the passes ran.
void copyInto(MachineGlobalData* data, QX_context* source, QX_context* clone, int linear) {
    QX_context* mc = data->get_main_context();
    auto copy = [&] {
        const int32_t rc = source->returnCode, status = source->solveStatus;
        try {
            copyContextForSubSolve(source, clone, 1, linear);
        } catch (const QxFatal&) {
            source->returnCode = rc;
            source->solveStatus = status;
            throw SubContextMemoryError();
        } catch (const std::bad_alloc&) {
            throw SubContextMemoryError();
        }
    };
    if (source != mc) {
        copy();
        return;
    }
    data->run_locked(copy);
    QxMinlpFields& d = clone->mip;
    d.mipIncumbentFound = 0;
    freeDoubleArray(&d.mipIncumbentX);
    d.mipAbsGap = DBL_MAX;
    d.mipRelGap = DBL_MAX;
}

}  // namespace

void QcDeleter::operator()(QX_context* qc) const {
    if (qc == nullptr) return;
    QX_context* copy = qc;
    if (QX_free(&copy) != 0) throw std::runtime_error("Failed in QX_free");
}

void createSubContext(QcHandle& handle, BuildContextUserParams& params, const NodeNLPBB* node, bool withCuts,
                      void* creation_data) {
    MachineGlobalData* data = params.machine_global_data;
    QX_context* mc = data->get_main_context();
    handle.reset(newSubContext(mc, &subContextPuts, &params, creation_data, kCreatorMipNode));
    if (!handle) throw SubContextMemoryError();
    QX_context* qc = handle.get();
    const int linear = mc->pre.linearProgram != 0 ? 1 : 0;

    std::vector<const NodeNLPBB*> replay;
    copyInto(data, copySource(node, mc, &replay), qc, linear);
    for (const NodeNLPBB* n : replay)
        if (n->decision) n->decision->apply(qc);

    if (withCuts && node != nullptr) {
        const NodeNLPBB* from = node;
        if (node->cuts.empty()) from = dynamic_cast<const NodeNLPBB*>(node->father.get());
        if (from != nullptr)
            for (const std::shared_ptr<Cut>& cut : from->cuts) cut->apply(qc);
    }

    const int32_t n = mc->prob.numVars;
    if (qc->mip.mipVarTypes == nullptr) {
        try {
            allocIntArray(qc, &qc->mip.mipVarTypes, n);
        } catch (const QxFatal&) {
            throw SubContextMemoryError();
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = mc->prob.xTypes != nullptr ? mc->prob.xTypes[i] : 0;
        if (qc->prob.xTypes != nullptr) qc->prob.xTypes[i] = type;
        qc->mip.mipVarTypes[i] = type;
        if (isIntegerType(type)) QX_set_var_honorbnd(qc, i, 1);
    }

    qc->drv.rootSubproblem = 0;
    qc->isMipSubproblem = 1;
    setInt(qc, "algorithm", linear ? mc->opt.mip_lpalg : mc->opt.mip_nodealg);
    // A linear clone of the tree is not marked as a relaxation of its stored
    // context: that solve would keep the stored context's presolve
    // reductions, and those made under the root's bounds (a column fixed
    // by its cost and row signs) do not hold once branching moves the
    // bounds; each node's solve presolves its own bounds.
    const bool inTree = node != nullptr && (node->stored_context != nullptr || node->father);
    setInt(qc, "bar_refinement", 1);
    setInt(qc, "bar_maxcrossit", linear ? 5 : 1);
    setDouble(qc, "ftol", 1e-8);
    if (mc->mip.mipVarTypes == nullptr && !inTree) {
        // The root relaxation of the top-level search.
        setDouble(qc, "ftol", 1e-15);
        setInt(qc, "algorithm", mc->opt.mip_rootalg);
        qc->drv.rootSubproblem = 1;
    }
    setInt(qc, "cg_maxit", 10);
    setInt(qc, "outlev", 0);
    setInt(qc, "out_jsoninfo", 0);
    setInt(qc, "mip_numthreads", 1);
    setInt(qc, "ms_numthreads", static_cast<int>(data->get_sub_solve_threads()));

    if (mc->opt.mip_maxtimereal > 0.0) {
        const double used = mc->timers != nullptr ? timerElapsedWall(mc->timers, QX_WALL_MIP) : 0.0;
        setDouble(qc, "maxtime_real", std::max(mc->opt.mip_maxtimereal - used, 0.001));
    }
    if (mc->opt.mip_maxtimecpu > 0.0) {
        const double used = mc->timers != nullptr ? timerElapsedCpu(mc->timers, QX_CPU_MIP) : 0.0;
        setDouble(qc, "maxtime_cpu", std::max(mc->opt.mip_maxtimecpu - used, 0.001));
    }

    setInt(qc, "outlev", 0);
    if (mc->opt.mip_outsub == 1) {
        setInt(qc, "outlev", 6);
        if (auto* task = dynamic_cast<QuarixTask*>(params.task)) {
            std::ofstream& log = task->info().log;
            if (!log.is_open())
                log.open("qdbg_mip_" + data->claim_log_name(*params.task) + ".log", std::ios::out | std::ios::trunc);
        }
    }

    if (linear && qc->opt.algorithm == 3) {
        qc->lpHook = &subContextLpHook;
        qc->lpHookUserPtr = &params;
        qc->newptCallback = nullptr;
        qc->newptUserPtr = nullptr;
    } else {
        QX_set_newpt_callback(qc, &subContextNewPoint, &params);
        qc->lpHook = nullptr;
        qc->lpHookUserPtr = nullptr;
    }
}

int subContextPuts(const char* text, void* user) {
    auto* p = static_cast<BuildContextUserParams*>(user);
    if (p == nullptr || text == nullptr) return 0;
    return guarded(p, 0, [&] {
        if (p->machine_global_data->get_main_context()->opt.mip_outsub != 1) return 0;
        if (auto* task = dynamic_cast<QuarixTask*>(p->task)) task->info().log << text;
        return 0;
    });
}

int subContextNewPoint(QX_context*, const double*, const double*, void* user) {
    auto* p = static_cast<BuildContextUserParams*>(user);
    if (p == nullptr) return 0;
    return guarded(p, QX_RC_USER_TERMINATION, [&] {
        if (searchMustStop(*p)) return static_cast<int>(QX_RC_USER_TERMINATION);
        ++p->call_count;
        const int32_t k = startData(*p).first_solve_iterations;
        if (k == 0 || (k > 0 && p->call_count % k == 0))
            p->machine_global_data->change_targeted_time_stamp(*p->task, 1);
        relayNewPoint(*p);
        return 0;
    });
}

int subContextLpHook(QX_context* qc, void*, void*, void* user) {
    auto* p = static_cast<BuildContextUserParams*>(user);
    if (p == nullptr || qc == nullptr) return 0;
    return guarded(p, 0, [&] {
        Clp_Simplex* h = qc->as.lp.clpLp;
        if (h == nullptr || h->model == nullptr) return 0;
        EventHandler handler(p->machine_global_data, p->task, &p->call_count);
        h->model->passInEventHandler(&handler);
        return 0;
    });
}

}  // namespace quarix
