// Node processing of the branch and bound.
#include "treesearch/ts_subtree_nlpbb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "minlp/minlp.h"
#include "treesearch/ts_cut_pool.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

// The bound given to a closed node: plus infinity when minimising and minus infinity when
// maximising, so that it no longer holds back its father's bound.
const double kInf = std::numeric_limits<double>::infinity();
// A cut whose multiplier is at most this counts as idle.
const double kActiveMultiplier = 0.01;
// Cut rounds end when the objective moves by less than this per cent.
const double kStallPercent = 0.01;
// In separate, a candidate whose parallelism with a cut already in force is above this is skipped
// as adding too little.
const double kMaxParallelism = 0.9;

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
// The d > 0 test rules out zero, so process has to admit depth 0 by itself.
bool isPowerOfTwo(int64_t d) { return d > 0 && (d & (d - 1)) == 0; }

void setIntOption(QX_context* qc, const char* name, int value) { QX_set_int_param_by_name(qc, name, value); }

// The solve's result codes that end the task: memory, a stop request, time.
bool endsTask(int rc) {
    return rc == QX_RC_OUT_OF_MEMORY || rc == QX_RC_USER_TERMINATION || rc == QX_RC_TIME_LIMIT_INFEAS ||
           rc == QX_RC_TIME_LIMIT_FEAS;
}

const char* kNonIntegralLo = "' has non integral xLoTight '";
const char* kNonIntegralUp = "' has non integral xUpTight '";

// The comparison is exact, with no tolerance: 3.0 passes and 2.9999999 throws. The caller filters
// out infinite candidates first.
void requireIntegral(int32_t j, double candidate, const char* what) {
    if (candidate != roundHalfAway(candidate))
        throw std::logic_error("Variable '" + std::to_string(j) + what + fixedText(candidate) + "'.");
}

}  // namespace

SubtreeTaskNLPBB::SubtreeTaskNLPBB(const QuarixTask* father,
                                   std::unique_ptr<treesearch::AbstractLocalNodeManager> manager,
                                   std::vector<double> start_point)
    : treesearch::AbstractTask(father->get_machine_global_data()),
      QuarixTask(father),
      treesearch::AbstractSubtreeTask(std::move(manager)),
      start_point(std::move(start_point)),
      hook(std::make_unique<BuildContextUserParams>()) {
    // The hook lives on the heap and points back to this task, so clones can keep its address for
    // as long as the task exists. shared() works here because the bases are already constructed.
    hook->machine_global_data = &shared();
    hook->task = this;
}

SubtreeTaskNLPBB::~SubtreeTaskNLPBB() = default;

MachineGlobalData& SubtreeTaskNLPBB::shared() const {
    auto* data = dynamic_cast<MachineGlobalData*>(machine_global_data);
    if (data == nullptr) throw std::logic_error("A subtree task needs the shared data of a Quarix search.");
    return *data;
}

// The root of this task's part of the tree, which may itself have a father; the root of the whole
// tree is found by following the father links further up.
NodeNLPBB* SubtreeTaskNLPBB::subtree_root() const {
    return dynamic_cast<NodeNLPBB*>(local_node_manager->get_root().get());
}

// ---- Priorities, names and hand-off -----------------------------------------

std::vector<double> SubtreeTaskNLPBB::priority() const {
    // Rule 1 places the depth before the node's value, the other rules the value before the depth.
    // The depth is negated, so a deeper node gets the smaller entry.
    const NodeNLPBB* r = subtree_root();
    const double v = static_cast<double>(info().tree_variant);
    const double depth = static_cast<double>(r->depth);
    if (shared().get_main_context()->opt.mip_selectrule == 1) return {0.0, v, -depth, r->value()};
    return {0.0, v, r->value(), -depth};
}

std::string SubtreeTaskNLPBB::name() const {
    return std::to_string(info().tree_index) + "_" + std::to_string(info().tree_variant) + "_" +
           local_node_manager->get_root()->name();
}

std::unique_ptr<treesearch::AbstractTask> SubtreeTaskNLPBB::new_subtree_task(
    const std::shared_ptr<treesearch::AbstractNode>& node) {
    if (node == local_node_manager->get_root())
        throw std::runtime_error("Root node should not be passed as new_subtree_task argument.");
    // Rules 1 and 2 limit the new manager to relative depth 0. Rule 3 does the same near the top
    // of the tree and otherwise limits later siblings to 0. Another value throws before a task is
    // made.
    const int32_t rule = shared().get_main_context()->opt.mip_selectrule;
    treesearch::DfsLocalNodeManager::Limits limits;
    // The depth tested is that of this task's current node, not of the node handed off. With 8
    // threads, depths 0 to 7 count as shallow; without a current node the answer is no.
    const bool shallow = get_node() != nullptr && get_node()->depth < shared().get_parameters().num_threads;
    if (rule == 1 || rule == 2 || (rule == 3 && shallow)) {
        limits.max_relative_depth = 0;
    } else if (rule == 3) {
        limits.max_later_siblings = 0;
    } else {
        throw std::invalid_argument("Invalid value for 'mip_nSelectRule': '" + std::to_string(rule) + "'");
    }
    auto manager = std::make_unique<treesearch::DfsLocalNodeManager>(node, limits);
    return std::make_unique<SubtreeTaskNLPBB>(this, std::move(manager), std::vector<double>());
}

// ---- Pre-step ------------------------------------------------------------------

void SubtreeTaskNLPBB::read_starting_time_stamp_data() {
    start_data = &static_cast<const Data&>(machine_global_data->get_starting_time_stamp_data(*this));
    // Kept beside incumbent so that the post-step can tell, by comparing the two pointers, whether
    // this task found something better.
    best_at_start = Data::best_solution(*start_data->solution_pool);
    incumbent = best_at_start;
    pseudo_costs.resize(static_cast<size_t>(shared().get_main_context()->prob.numVars));
}

// ---- Children and bounds -------------------------------------------------------

std::vector<std::shared_ptr<treesearch::AbstractNode>> SubtreeTaskNLPBB::create_children(
    BranchingDecisions decisions) {
    const bool minimise = shared().minimising();
    const int64_t k = static_cast<int64_t>(decisions.size());
    std::vector<std::shared_ptr<treesearch::AbstractNode>> children;
    children.reserve(decisions.size());
    // Children are numbered in the order of the decisions, which are moved from and cannot be used
    // afterwards.
    for (int64_t i = 0; i < k; ++i)
        children.push_back(makeChildNode(current_node, i, k, next_node_number++,
                                         std::move(decisions[static_cast<size_t>(i)]), minimise));
    // Balances the decrement at the start of process: a node with two children changes the open
    // count by -1 + 2 = +1.
    open_change += k;
    return children;
}

// Carries a changed bound upwards, as far as the subtree's root and including it. A father's bound
// is the weakest of its children's bounds: when minimising, children at 12 and 11 give a father at
// 10 the new bound 11.
void SubtreeTaskNLPBB::walk_to_subtree_root(NodeNLPBB* node) {
    const bool minimise = shared().minimising();
    const treesearch::AbstractNode* top = local_node_manager->get_root().get();
    // The stamp passes propagate bounds through the same nodes once a
    // subtree has been handed off: the walk holds their lock.
    machine_global_data->run_locked([&] {
        while (node != nullptr && node != top) {
            auto* parent = dynamic_cast<NodeNLPBB*>(node->father.get());
            if (parent == nullptr) break;
            const size_t index = static_cast<size_t>(node->child_index);
            if (parent->child_bounds.size() <= index) parent->child_bounds.resize(index + 1, node->bound);
            parent->child_bounds[index] = node->bound;
            double m = parent->child_bounds.front();
            for (double b : parent->child_bounds) m = minimise ? std::min(m, b) : std::max(m, b);
            // Bounds only get stronger. If the father's does not improve, its entry in the
            // grandfather would not change either, so the walk can end here.
            if (minimise ? parent->bound >= m : parent->bound <= m) break;
            parent->bound = m;
            node = parent;
        }
    });
}

// ---- Steps of process ------------------------------------------------------------

void SubtreeTaskNLPBB::outOfMemory() {
    out_of_memory = true;
    // A stopped task publishes nothing at its end: the flag goes now, so
    // that the search ends with the memory code.
    machine_global_data->apply_to_targeted_time_stamp_data(*this, [](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        static_cast<Data&>(raw).memory_exhausted = true;
    });
}

// The leaf replaces only the task's own incumbent, which prunes the rest of this subtree at once;
// the solution pool gets it in the post-step.
void SubtreeTaskNLPBB::offerLeaf(QX_context* clone) {
    auto leaf = std::make_shared<Solution>(&shared(), clone, "LEAF");
    if (!incumbent || leaf->is_better_than(*incumbent)) incumbent = leaf;
}

// Narrows the clone's bounds after a solve without cutting off its point merely because of a
// tightened bound. A tightened bound is taken if x respects it, else the presolve bound. With
// tight lower bound 2 and presolve bound 1, x = 2.3 gives 2 and x = 1.5 gives 1.
void SubtreeTaskNLPBB::tightenBounds(QX_context* qc) const {
    const double* tightLo = tightLowerBounds(qc);
    const double* tightUp = tightUpperBounds(qc);
    const double* preLo = qc->pre.presolveXLoBnds;
    const double* preUp = qc->pre.presolveXUpBnds;
    if (tightLo == nullptr || tightUp == nullptr || preLo == nullptr || preUp == nullptr) return;
    const int32_t n = qc->prob.numVars;
    const double* x = qc->prob.x;
    double* lo = qc->prob.xLoBnds;
    double* up = qc->prob.xUpBnds;
    for (int32_t j = 0; j < n; ++j) {
        // mipVarTypes comes first because process overwrites the clone's own types for the
        // relaxation.
        const bool integral = isIntegerType(qc->mip.mipVarTypes != nullptr ? qc->mip.mipVarTypes[j] : qc->prob.xTypes[j]);
        double loCand = x[j] >= tightLo[j] ? tightLo[j] : preLo[j];
        // An integer variable whose point violates the presolve bound as well keeps its present
        // bound; the upper side below mirrors this.
        if (integral && x[j] < preLo[j] && !(x[j] >= tightLo[j])) loCand = lo[j];
        double upCand = tightUp[j] >= x[j] ? tightUp[j] : preUp[j];
        if (integral && x[j] > preUp[j] && !(tightUp[j] >= x[j])) upCand = up[j];
        if (integral) {
            // Infinite bounds are whole numbers too.
            if (std::isfinite(loCand)) requireIntegral(j, loCand, kNonIntegralLo);
            if (std::isfinite(upCand)) requireIntegral(j, upCand, kNonIntegralUp);
        }
        // Intersecting with the present bounds means that a weaker candidate cannot undo a
        // branching decision.
        lo[j] = std::max(lo[j], loCand);
        up[j] = std::min(up[j], upCand);
    }
}

// Tells whether the integer variables are whole within the tolerance. The types come from the main
// context, since those of the clone are changed for the relaxation. A fractional value outside the
// clone's bounds is an error and throws with the bounds that led to it.
bool SubtreeTaskNLPBB::integralPoint(QX_context* qc) const {
    QX_context* mc = shared().get_main_context();
    const double tol = mc->opt.mip_integer_tol;
    const int32_t n = qc->prob.numVars;
    bool integral = true;
    for (int32_t j = 0; j < n; ++j) {
        if (!isIntegerType(mc->prob.xTypes[j])) continue;
        const double v = qc->prob.x[j];
        if (fractionality(v) <= tol) continue;
        // The loop goes on after the first fractional value, so that later ones are also checked
        // against their bounds.
        integral = false;
        const bool below = v < qc->prob.xLoBnds[j];
        const bool above = v > qc->prob.xUpBnds[j];
        if (!below && !above) continue;
        const double* tLo = tightLowerBounds(qc);
        const double* tUp = tightUpperBounds(qc);
        const double* pLo = qc->pre.presolveXLoBnds;
        const double* pUp = qc->pre.presolveXUpBnds;
        auto val = [](const double* a, int32_t k) { return a != nullptr ? fixedText(a[k]) : std::string("n/a"); };
        std::string text = "j: " + std::to_string(j) + "; qc_orig->app_xLoBnds[j]: " + fixedText(mc->prob.xLoBnds[j]) +
                           "; qc_orig->app_xUpBnds[j]: " + fixedText(mc->prob.xUpBnds[j]);
        if (below) {
            text += "; qc->app_xLoPresolve[j]: " + val(pLo, j) + "; qc->app_xLoTight[j]: " + val(tLo, j) +
                    "; qc->app_x[j] = " + fixedText(v) + " < qc->app_xLoBnds[j] = " + fixedText(qc->prob.xLoBnds[j]) +
                    ".";
        } else {
            text += "; qc->app_xUpPresolve[j]: " + val(pUp, j) + "; qc->app_xUpTight[j]: " + val(tUp, j) +
                    "; qc->app_x[j] = " + fixedText(v) + " > qc->app_xUpBnds[j] = " + fixedText(qc->prob.xUpBnds[j]) +
                    ".";
        }
        throw std::logic_error(text);
    }
    return integral;
}

double SubtreeTaskNLPBB::dualOf(QX_context* qc, int32_t row) const {
    double lambda = 0.0;
    const int rc = QX_get_con_dual_value(qc, row, &lambda);
    if (rc != 0)
        throw std::runtime_error("Failed in 'process' (QX_get_con_dual_value); nRC: '" + std::to_string(rc) + "'.'");
    return lambda;
}

// Relies on cut k being row m0 + k of the clone: with 5 constraints in the main context, the cut
// at index 2 is row 7. The list must therefore be in the order in which the rows were added. Root
// figures are counted in the tree figures too.
void SubtreeTaskNLPBB::countActiveCuts(QX_context* qc, const std::vector<std::shared_ptr<Cut>>& local, bool root) {
    const int32_t m0 = shared().get_main_context()->prob.numCons;
    for (size_t k = 0; k < local.size(); ++k) {
        if (!local[k]) continue;
        MachineGlobalData::CutStatistics& s = cut_statistics[static_cast<size_t>(local[k]->get_family())];
        if (root) ++s.root_in;
        ++s.tree_in;
        if (std::fabs(dualOf(qc, m0 + static_cast<int32_t>(k))) > kActiveMultiplier) {
            if (root) ++s.root_active;
            ++s.tree_active;
        }
    }
}

void SubtreeTaskNLPBB::dropIdleCuts(QX_context* qc, std::vector<std::shared_ptr<Cut>>* local) const {
    const int32_t m0 = shared().get_main_context()->prob.numCons;
    // Idle cuts are first only reset, because erasing within this loop would shift the indices
    // against the rows of the clone.
    for (size_t k = 0; k < local->size(); ++k) {
        if ((*local)[k] && std::fabs(dualOf(qc, m0 + static_cast<int32_t>(k))) <= kActiveMultiplier)
            (*local)[k].reset();
    }
    // From here on the positions in the list no longer match the rows of this clone, so
    // multipliers must not be looked up through it until a new clone has been built.
    local->erase(std::remove(local->begin(), local->end(), nullptr), local->end());
}

std::vector<std::shared_ptr<Cut>> SubtreeTaskNLPBB::separate(QX_context* qc, const NodeNLPBB& node,
                                                             const std::vector<std::shared_ptr<Cut>>& local) {
    MachineGlobalData& data = shared();
    QX_context* mc = data.get_main_context();
    const bool root = !node.father;
    // Candidates come from four sources: the cuts of the start snapshot, this task's root cuts,
    // the shared root cuts, and those separated now at the clone's point.
    CutPool pool(qc);
    for (const std::shared_ptr<Cut>& cut : start_data->cuts) pool.add(cut);
    for (const std::shared_ptr<Cut>& cut : root_cuts) pool.add(cut);
    for (const std::shared_ptr<Cut>& cut : data.get_root_cuts()) pool.add(cut);

    MINLPcutPool* found = poolCreate(qc, nullptr, kPoolScopeGlobal, 1024);
    // Releases the contents and then the record itself, on the normal way out and also when an
    // unknown family throws below.
    struct PoolRelease {
        MINLPcutPool* p;
        ~PoolRelease() {
            poolFree(p);
            void* record = p;
            freeBytes(&record);
        }
    } release{found};
    CUTSseparate(mc, qc, root ? 1 : 0, found, qc->prob.x, qc->prob.lambda, nullptr, 1);
    const int32_t count = poolGetNumCuts(found);
    const int32_t* starts = poolGetRowStarts(found);
    const int32_t* columns = poolGetColIndices(found);
    const double* coefs = poolGetCoefs(found);
    const int32_t* families = poolGetFamilies(found);
    for (int32_t i = 0; i < count; ++i) {
        // Row i occupies the entries from starts[i] up to but excluding starts[i + 1]: starts of
        // 0, 3, 5 give a first cut with three entries and a second with two. Empty rows are
        // skipped.
        const int32_t begin = starts[i], end = starts[i + 1];
        if (end <= begin) continue;
        const int32_t family = cutFamilyOfPoolCode(families[i]);
        // User cuts are not expected from the separator, so their family is refused like an
        // unknown one; this also keeps a negative family from indexing the statistics.
        if (family < 0 || family == kCutUser)
            throw std::runtime_error("Unknown cut family: '" + std::to_string(families[i]) + "'");
        MachineGlobalData::CutStatistics& s = cut_statistics[static_cast<size_t>(family)];
        if (root) ++s.root_generated;
        ++s.tree_generated;
        auto cut = std::make_shared<Cut>(family, std::vector<int32_t>(columns + begin, columns + end),
                                         std::vector<double>(coefs + begin, coefs + end), poolGetLoBnd(found, i),
                                         poolGetUpBnd(found, i));
        pool.add(cut);
        // Remembered for later separations of this task and for publication in the post-step.
        if (root) root_cuts.push_back(cut);
    }

    std::vector<std::shared_ptr<Cut>> candidates = pool.cuts();
    const double* x = qc->prob.x;
    std::vector<std::pair<double, size_t>> order;
    order.reserve(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k) order.emplace_back(candidates[k]->efficacy(x), k);
    // Most effective cuts first; the stable sort keeps the pool's order among equals, so the
    // choice does not depend on how ties fall.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b) {
                         return a.first > b.first;
                     });
    std::vector<std::shared_ptr<Cut>> added;
    // Starts with the cuts already in the relaxation and grows with the chosen ones, so a
    // candidate is compared with both.
    std::vector<std::shared_ptr<Cut>> inForce = local;
    int64_t nonzeros = 0;
    for (const auto& entry : order) {
        const std::shared_ptr<Cut>& cut = candidates[entry.second];
        bool parallel = false;
        for (const std::shared_ptr<Cut>& other : inForce)
            if (cut->parallelism(*other) > kMaxParallelism) {
                parallel = true;
                break;
            }
        if (parallel) continue;
        // The limit is tested before a cut is added, so the last one may exceed it. With 100
        // nonzeros in the Jacobian and 95 used, a cut of 30 still goes in, and the next that is
        // not parallel ends the loop.
        if (nonzeros > mc->prob.jacNnz) break;
        inForce.push_back(cut);
        added.push_back(cut);
        nonzeros += static_cast<int64_t>(cut->get_variable_indices().size());
        MachineGlobalData::CutStatistics& s = cut_statistics[static_cast<size_t>(cut->get_family())];
        if (root) ++s.root_added;
        ++s.tree_added;
    }
    return added;
}

// ---- process ------------------------------------------------------------------------

std::vector<std::shared_ptr<treesearch::AbstractNode>> SubtreeTaskNLPBB::process(
    const std::shared_ptr<treesearch::AbstractNode>& abstract_node) {
    ++nodes_processed;
    // The node stops being open whatever happens below, early returns included; create_children
    // adds the new open nodes.
    --open_change;
    auto* node = dynamic_cast<NodeNLPBB*>(abstract_node.get());
    if (node == nullptr) throw std::logic_error("A subtree task of the branch and bound got a foreign node.");
    MachineGlobalData& data = shared();
    QX_context* mc = data.get_main_context();
    const bool minimise = data.minimising();
    const QxOptions& o = mc->opt;
    const bool linear = mc->pre.linearProgram != 0;

    // A node of a search that has been restarted, or not begun yet.
    const int64_t tree = info().tree_index;
    const auto& records = start_data->branch_and_bound_infos;
    // A tree without a record yields -1. Once the post-step has set the generation to 1, nodes of
    // variant 0 are dropped here without a solve.
    const int64_t generation =
        tree >= 0 && tree < static_cast<int64_t>(records.size()) ? records[static_cast<size_t>(tree)].restart_generation : -1;
    if (generation != info().tree_variant) return {};

    current_node = abstract_node;
    auto* parent = dynamic_cast<NodeNLPBB*>(node->father.get());
    if (parent == nullptr) node->child_bounds.clear();
    const int32_t n = mc->prob.numVars;
    const int64_t depth = node->depth;
    // Starts as the father's relaxation point if the path still holds that father, else as zeros.
    // It is what gets stored for this depth if the first solve is inconclusive and the node is
    // branched on.
    std::vector<double> point(static_cast<size_t>(n), 0.0);
    if (parent != nullptr && depth >= 1 && depth <= static_cast<int64_t>(path_nodes.size()) &&
        path_nodes[static_cast<size_t>(depth - 1)].get() == parent)
        point = path_points[static_cast<size_t>(depth - 1)];

    // Pruning on the inherited bound.
    const double cutoff = o.mip_cutoff;
    // A cutoff at or beyond objrange counts as not set.
    const bool useCutoff = cutoff < o.objrange;
    // Ties prune as well: with an incumbent of 10, a bound of exactly 10 cannot lead to anything
    // better.
    auto prunedBy = [&](double b) {
        if (incumbent) {
            const double z = static_cast<const Solution&>(*incumbent).get_objective();
            if (minimise ? b >= z : z >= b) return true;
        }
        return false;
    };
    auto cutOff = [&](double b) { return useCutoff && (minimise ? b >= cutoff : b <= cutoff); };
    if (prunedBy(node->bound) || cutOff(node->bound)) return {};

    // Closes the node: the infinite bound drops out of the minimum or maximum over its siblings,
    // which may strengthen the ancestors.
    auto infeasibleNode = [&]() {
        node->bound = minimise ? kInf : -kInf;
        walk_to_subtree_root(node);
    };

    std::vector<std::shared_ptr<Cut>> local;
    double previous = parent != nullptr ? parent->bound : 0.0;
    int64_t round = 0;
    bool concluded = false;
    QcHandle clone;
    // Replaces the clone in the shared handle. After a false result the memory flag and the stop
    // are already set, so callers just return no children. Other exceptions pass through.
    auto makeClone = [&](bool withCuts) {
        try {
            createSubContext(clone, *hook, node, withCuts);
            return true;
        } catch (const SubContextMemoryError&) {
            outOfMemory();
            stopped = true;
            return false;
        }
    };
    if (!makeClone(true)) return {};
    // The clone was made with the father's cuts as rows; this list mirrors them so that their
    // multipliers can be found by position.
    if (parent != nullptr) local = parent->cuts;

    for (;;) {
        QX_context* qc = clone.get();
        // The integer types are lifted so that the solve is a relaxation; they are put back after
        // it.
        std::vector<int> continuous(static_cast<size_t>(n), 0);
        if (n > 0) QX_set_var_types_all(qc, continuous.data());
        if (round > 0) {
            setIntOption(qc, "algorithm", linear ? o.mip_lpalg : o.mip_nodealg);
        }

        bool mayCut = depth == 0 || isPowerOfTwo(depth);
        // Round 0 can still separate, so these settings mean one round of cuts and not none:
        // setting 0 stops after it everywhere, setting 1 only below the root.
        if (round == 1 && (o.mip_cutting_plane == 0 || (o.mip_cutting_plane == 1 && parent != nullptr)))
            mayCut = false;
        if (linear && (o.act_lpsolver == 2 || o.act_lpsolver == 3)) mayCut = false;
        if (info().tree_variant == 0 && mc->pre.convexModel != 1) mayCut = false;

        // Later rounds start from the previous round's point. In round 0 the root takes the task's
        // start point or else the main context's initial point, and a child takes the point its
        // clone came with.
        std::vector<double> start;
        if (round > 0) {
            start = point;
        } else if (parent == nullptr) {
            if (!start_point.empty()) {
                start = start_point;
            } else if (mc->noInitialPoint == 0 && mc->prob.x != nullptr) {
                start.assign(mc->prob.x, mc->prob.x + n);
            }
        } else if (qc->prob.x != nullptr) {
            start.assign(qc->prob.x, qc->prob.x + n);
        }
        if (!start.empty()) QX_set_var_primal_init_values_all(qc, start.data());

        if (mayCut) {
            qc->mip.liftProjectFlag = (o.mip_liftproject != 0 && parent == nullptr && round == 0) ? 1 : 0;
            if (o.mip_gomory == 2 || (o.mip_gomory == 1 && parent == nullptr)) qc->mip.gomoryFlag = 1;
        }

        const int rc = QX_solve(qc);
        {
            // Taken before the result code is examined, so infeasible relaxations are counted too.
            const QuarixNlpStatistics s(qc);
            statistics += s;
            relaxation_seconds += s.seconds;
        }
        // -1 means not recorded yet, both in the snapshot and in this task, so the task notes at
        // most one count.
        if (round == 0 && start_data->first_solve_iterations == -1 && first_iterations == -1 &&
            !(linear && qc->inUse.algorithm == 3)) {
            int iterations = 0;
            if (QX_get_number_iters(qc, &iterations) == 0) first_iterations = iterations;
        }
        if (qc->mip.mipVarTypes != nullptr) QX_set_var_types_all(qc, qc->mip.mipVarTypes);

        // The stops come first: an aborted solve leaves no bounds to tighten.
        if (rc == QX_RC_OUT_OF_MEMORY) outOfMemory();
        if (rc == QX_RC_INTERNAL_ERROR) {
            // Dropping the node as the other failures are dropped would let
            // the search claim infeasibility for nodes it never solved.
            machine_global_data->apply_to_targeted_time_stamp_data(*this, [](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
                auto& d = static_cast<Data&>(raw);
                // The first error recorded stays.
                if (d.sub_solve_error == 0) d.sub_solve_error = QX_RC_INTERNAL_ERROR;
            });
            stopped = true;
            return {};
        }
        // A solve that ran out of memory was flagged above and leaves here too.
        if (endsTask(rc)) {
            stopped = true;
            return {};
        }
        // Must precede integralPoint, which compares fractional values with the bounds set here.
        tightenBounds(qc);

        concluded = returnCodeIsConclusive(rc);
        const bool noPoint = !returnCodeHasFeasiblePoint(rc);
        // A conclusive result without a feasible point proves the node empty.
        if (concluded && noPoint) {
            infeasibleNode();
            return {};
        }
        if (!concluded && noPoint) {
            const double tol = o.mip_integer_tol;
            // Without a feasible point, integer variables may lie outside their bounds, where
            // integralPoint would throw on a fractional value. With bounds 0 and 3, a value of 3.4
            // becomes 3 plus the tolerance.
            for (int32_t j = 0; j < n; ++j)
                if (isIntegerType(mc->prob.xTypes[j]))
                    qc->prob.x[j] = std::min(std::max(qc->prob.x[j], qc->prob.xLoBnds[j] - tol), qc->prob.xUpBnds[j] + tol);
        }
        const bool integral = integralPoint(qc);

        // After its first solve the root keeps a context of its own, from which clones for nodes
        // below it are made by replaying their branching decisions.
        if (parent == nullptr && round == 0 && node->stored_context == nullptr) {
            QX_context* copy = newSubContext(mc, &subContextPuts, nullptr, nullptr, kCreatorMipNode);
            if (copy == nullptr) {
                outOfMemory();
                stopped = true;
                return {};
            }
            // Handed to the node before it is filled, so that the pointer is not lost if filling
            // it throws.
            node->stored_context = copy;
            try {
                copyContextForSubSolve(qc, copy, 1, linear ? 1 : 0);
            } catch (const QxFatal&) {
                outOfMemory();
                stopped = true;
                return {};
            }
        }

        // The objective of an inconclusive solve is no bound, so node->bound is not raised to it.
        // A fractional point goes straight to branching; a whole one closes the node and is
        // offered only if feasible.
        if (!concluded) {
            if (!integral) break;
            if (!noPoint) offerLeaf(qc);
            infeasibleNode();
            return {};
        }

        point.assign(qc->prob.x, qc->prob.x + n);
        if (parent == nullptr) ++root_relaxations;
        ++node_relaxations;
        countActiveCuts(qc, local, parent == nullptr);

        double z = 0.0;
        QX_get_obj_value(qc, &z);
        last_objective = z;
        // A weaker objective leaves the inherited bound as it is.
        if (minimise ? z > node->bound : z < node->bound) {
            node->bound = z;
            walk_to_subtree_root(node);
        }
        if (round == 0 && parent != nullptr) {
            if (const auto* d = dynamic_cast<const BranchingDecisionVariable*>(node->decision.get())) {
                // After branching at 2.5, the down child has upper bound 2, below the value, while
                // the up child keeps an upper bound of at least 3.
                const int direction = d->upper >= d->value ? VariablePseudoCostInformation::kUp
                                                           : VariablePseudoCostInformation::kDown;
                if (d->variable >= 0 && d->variable < static_cast<int64_t>(pseudo_costs.size()))
                    pseudo_costs[static_cast<size_t>(d->variable)].update(direction, parent->bound, z, d->value);
            }
        }

        if (prunedBy(z) || cutOff(node->bound)) return {};
        if (integral) {
            offerLeaf(qc);
            return {};
        }
        if (!mayCut) break;

        // Comes after countActiveCuts, which needs the rows and the list to match, and before
        // separate, so that dropped cuts no longer block parallel candidates.
        dropIdleCuts(qc, &local);
        // With a previous objective of 200, a new one of 200.01 is a change of 0.005 per cent and
        // ends the rounds; 200.05 gives 0.025 and goes on. The 1e-5 floor avoids dividing by zero.
        // Round 0 is exempt, having no earlier round to compare with.
        if (round >= 1 && 100.0 * std::fabs(z - previous) / std::max(std::fabs(previous), 1e-5) < kStallPercent)
            break;
        std::vector<std::shared_ptr<Cut>> added = separate(qc, *node, local);
        if (added.empty()) break;
        local.insert(local.end(), added.begin(), added.end());
        previous = z;
        ++round;
        // The new clone comes without cuts and gets the whole list in order, which makes cut k row
        // m0 + k again.
        if (!makeClone(false)) return {};
        for (const std::shared_ptr<Cut>& cut : local) cut->apply(clone.get());
    }

    // Branching.
    node->cuts = local;
    if (parent == nullptr) {
        for (const std::shared_ptr<Cut>& cut : local) ++cut_statistics[static_cast<size_t>(cut->get_family())].root_active_end;
        root_cut_rounds += round;
    }
    run_node_heuristics(clone.get());
    BranchingDecisions decisions = makeBranchingDecisions(*this, clone.get());
    const size_t d = static_cast<size_t>(depth);
    // One entry per depth, overwritten by the next node branched on at that depth. That is why a
    // child compares the stored node with its father before using the point.
    if (path_nodes.size() <= d) path_nodes.resize(d + 1);
    while (path_points.size() <= d) path_points.emplace_back(static_cast<size_t>(n), 0.0);
    path_nodes[d] = current_node;
    path_points[d] = point;
    return create_children(std::move(decisions));
}

// ---- Post-step --------------------------------------------------------------------

void SubtreeTaskNLPBB::update_targeted_time_stamp_data(treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
    Data& data = static_cast<Data&>(raw);
    MachineGlobalData& shared_data = shared();
    QX_context* mc = shared_data.get_main_context();
    // Combined with the present value, so that a flag set by another task is not cleared.
    data.memory_exhausted = data.memory_exhausted || out_of_memory;
    if (incumbent && incumbent != best_at_start) data.solution_pool->insert(incumbent);

    const int64_t tree = info().tree_index;
    if (tree >= 0) {
        if (static_cast<int64_t>(data.branch_and_bound_infos.size()) <= tree)
            data.branch_and_bound_infos.resize(static_cast<size_t>(tree) + 1);
        MachineGlobalData::BranchAndBoundInfo& record = data.branch_and_bound_infos[static_cast<size_t>(tree)];
        // Both are changes made by this task, added to the tree's totals; open_change can be
        // negative.
        record.processed_nodes += nodes_processed;
        record.open_nodes += open_change;

        // Restart when the tree grew large against the integer variables
        // still undecided at its root's relaxation.
        if (info().tree_variant == 0 && start_data != nullptr &&
            static_cast<int64_t>(start_data->branch_and_bound_infos.size()) > tree) {
            // The counts come from the snapshot read at the start, not from the data being
            // updated. More than 100 nodes must be open, and more than four times as many
            // processed as there are undecided variables: with 30 undecided, at least 121.
            const int64_t created = start_data->created_nodes, processed = start_data->processed_nodes;
            if (created - processed > 100) {
                // The subtree's root may lie deep in the tree, while the context looked at here is
                // that of the topmost node.
                const treesearch::AbstractNode* top = local_node_manager->get_root().get();
                while (top->father) top = top->father.get();
                const auto* root = dynamic_cast<const NodeNLPBB*>(top);
                if (root != nullptr && root->stored_context != nullptr) {
                    const QX_context* rc = root->stored_context;
                    int64_t undecided = 0;
                    for (int32_t j = 0; j < rc->prob.numVars; ++j) {
                        if (!isIntegerType(mc->prob.xTypes[j])) continue;
                        // Bounds less than 0.5 apart leave an integer variable a single value, so
                        // it counts as decided.
                        if (rc->prob.xUpBnds[j] - rc->prob.xLoBnds[j] < 0.5) continue;
                        if (fractionality(rc->prob.x[j]) > mc->opt.mip_integer_tol) ++undecided;
                    }
                    if (processed > 4 * undecided) record.restart_generation = 1;
                }
            }
        }
    }

    // The task's own walks end at this node, so it is the one reported as changed.
    data.changed_nodes.push_back(local_node_manager->get_root());
    if (data.pseudo_costs.size() < pseudo_costs.size()) data.pseudo_costs.resize(pseudo_costs.size());
    for (size_t j = 0; j < pseudo_costs.size(); ++j) {
        if (!isIntegerType(mc->prob.xTypes[j])) continue;
        data.pseudo_costs[j] += pseudo_costs[j];
    }
    // The maximum keeps a recorded count when this task still has -1.
    data.first_solve_iterations = std::max(data.first_solve_iterations, first_iterations);
    for (const std::shared_ptr<Cut>& cut : root_cuts) data.cuts.insert(cut);

    data.node_flag = true;
    data.last_node_objective = last_objective;
    // These are totals of this task and are added to those of others. Nothing here resets them, so
    // a second call for the same task would count them twice.
    data.statistics += statistics;
    for (size_t f = 0; f < cut_statistics.size(); ++f) data.cut_statistics[f] += cut_statistics[f];
    data.root_cut_rounds += root_cut_rounds;
    data.root_relaxation_solves += root_relaxations;
    data.node_relaxation_solves += node_relaxations;
    data.node_seconds += relaxation_seconds;
    MachineGlobalData::HeuristicRecord& rounding = data.heuristics[MachineGlobalData::kRounding];
    rounding.calls += rounding_calls;
    rounding.successes += rounding_successes;
    rounding.seconds += rounding_seconds;
}

}  // namespace quarix
