// The shared data of one search: construction, the roots of the trees, the
// root cuts and the node manager of a new subtree.
#include "treesearch/ts_machine_global_data.h"

#include <limits>
#include <stdexcept>

#include "context/context.h"
#include "minlp/minlp.h"
#include "quarix.h"

namespace quarix {

namespace {

// Sets up and holds what the tasks of one search share: the main context, the root cuts, the tree
// roots, the log state and the stop status. The goal of the main context decides the sign of every
// starting bound, so an unset value is always the worst or weakest one. Log names and the stop
// status change under the lock, whereas the root cuts and root nodes are changed here without
// taking it.
const double kInfinity = std::numeric_limits<double>::infinity();

// Regular node-log lines come less often on larger models.
int64_t logIntervalFor(int32_t option, int32_t num_vars) {
    // A positive option wins over the model size; zero or a negative value selects by size, so 500
    // variables give 100.
    if (option > 0) return option;
    if (num_vars <= 100) return 1000;
    if (num_vars <= 1000) return 100;
    if (num_vars <= 10000) return 10;
    return 1;
}

void printNodeLogHeader(QX_context* ctx) {
    const int32_t level = ctx->opt.mip_outlevel;
    // Levels 1 to 3 print the table, and the time column appears from level 2.
    if (level < 1 || level > 3) return;
    const bool timed = level >= 2;
    logPrintf(ctx, "\n");
    logPrintf(ctx, "       Nodes        Best solution   Best bound      Gap  %s\n", timed ? "     Time " : "");
    logPrintf(ctx, "   Expl  |  Unexpl      value         value              %s\n", timed ? "    (secs)" : "");
    logPrintf(ctx, "   ---------------  -------------   ----------      ---  %s\n", timed ? "    ------" : "");
}

}  // namespace

MachineGlobalData::MachineGlobalData(const Parameters& parameters, QX_context* main_context, const MINLPgub* gub,
                                     int64_t sub_solve_threads)
    : treesearch::AbstractMachineGlobalData(parameters),
      main_context(main_context),
      gub(gub),
      sub_solve_threads(sub_solve_threads) {
    // Checked before anything else in the body, since all that follows reads the context.
    if (main_context == nullptr) throw std::invalid_argument("MachineGlobalData needs a main context.");
    QX_context* ctx = main_context;
    log_interval = logIntervalFor(ctx->opt.mip_outinterval, ctx->prob.numVars);

    debug_flag = ctx->opt.mip_debug;
    if (debug_flag == 1) {
        debug_log.open("qdbg_mip.log", std::ios::out | std::ios::trunc);
        if (!debug_log.is_open()) {
            logPrintf(ctx, "*** Could not open 'qdbg_mip.log' for output.\n");
            // A debug file that cannot be opened only switches the debug output off; the search
            // goes on.
            debug_flag = 0;
        }
    }
    printNodeLogHeader(ctx);

    // Starts at the worst objective, so that any finite one counts as better; the bound starts at
    // the side that claims nothing.
    incumbent_objective_seen = minimising() ? kInfinity : -kInfinity;
    best_bound_seen = minimising() ? -kInfinity : kInfinity;
}

MachineGlobalData::~MachineGlobalData() {
    root_cuts.clear();
    if (debug_log.is_open()) debug_log.close();
    root_nodes.clear();
}

void MachineGlobalData::write_timeline_files() {
    // A failure to write these files becomes a log line and does not reach the caller.
    try {
        write_gantt_files();
    } catch (const std::exception& e) {
        logPrintf(main_context, "%s\n", e.what());
    }
}

bool MachineGlobalData::minimising() const { return main_context->prob.objGoal == 0; }

void MachineGlobalData::stop_as_user_termination() {
    // Status and stop flag change in one locked step, so another locked reader cannot see the stop
    // without its reason.
    run_locked([this] {
        status = QX_RC_USER_TERMINATION;
        stop = true;
    });
}

std::string MachineGlobalData::claim_log_name(treesearch::AbstractTask& task) {
    const std::string name = task.name();
    bool fresh = false;
    // Test and insertion are one step under the lock, so two tasks of equal name cannot both get
    // the bare name. The later one gets its position appended, such as "repair_7", and relies on
    // positions to tell tasks apart.
    run_locked([&] { fresh = log_names.insert(name).second; });
    if (fresh) return name;
    const std::string numbered = name + "_" + std::to_string(get_task_position(task));
    run_locked([&] { log_names.insert(numbered); });
    return numbered;
}

std::unique_ptr<treesearch::AbstractMachineTaskManager> MachineGlobalData::make_task_manager() {
    return std::make_unique<MachineTaskManager>(this);
}

std::unique_ptr<treesearch::AbstractMachineGlobalData::AbstractTimeStampData>
MachineGlobalData::make_time_stamp_data() {
    return std::make_unique<TimeStampData>(this, main_context->prob.numVars);
}

MachineGlobalData::TimeStampData::TimeStampData(MachineGlobalData* owner, int64_t num_vars)
    : AbstractTimeStampData(owner), pseudo_costs(static_cast<size_t>(num_vars > 0 ? num_vars : 0)) {}

MachineGlobalData::TimeStampData::~TimeStampData() = default;

std::shared_ptr<Solution> MachineGlobalData::TimeStampData::best_solution(const treesearch::SolutionPool& pool) {
    // Takes the first entry as the best and so depends on the pool's order; an empty pool gives
    // null.
    if (pool.size() == 0) return nullptr;
    return std::dynamic_pointer_cast<Solution>(*pool.begin());
}

// Appends one cut per store entry, copying its coefficients, so the cuts do not depend on the
// store afterwards. A second call would add the same cuts again, and cuts added before an
// exception stay.
void MachineGlobalData::load_root_cuts(const MINLPlinCons* store) {
    const int32_t entries = LINCONSgetNumEntries(store);
    const int32_t* columns = LINCONSgetColIndices(store);
    const double* values = LINCONSgetValues(store);
    const double* lower = LINCONSgetRowLoBnds(store);
    const double* upper = LINCONSgetRowUpBnds(store);
    for (int32_t i = 0; i < entries; ++i) {
        const LINCONSentry* entry = LINCONSgetEntry(store, i);
        const int32_t k = entry->length;
        std::vector<int32_t> indices;
        std::vector<double> coefficients;
        // An entry of length zero keeps empty vectors and does not touch the store's arrays.
        if (k > 0) {
            indices.assign(columns + entry->colStart, columns + entry->colStart + k);
            coefficients.assign(values + entry->valStart, values + entry->valStart + k);
        }
        // The entry's own row: equal to i when every row has an entry, and
        // still right when rows without entries come first.
        const int64_t row = entry->row;
        if (row < 0 || row >= LINCONSgetNumRows(store)) {
            throw std::out_of_range("A linear-row entry names a row outside the store.");
        }
        const int32_t family = cutFamilyOfPoolCode(entry->family);
        // A family code without a counterpart comes back negative and is filed as a user cut,
        // which keeps the family usable as an index.
        root_cuts.push_back(std::make_shared<Cut>(family < 0 ? kCutUser : family, std::move(indices),
                                                  std::move(coefficients), lower[row], upper[row]));
    }
}

std::shared_ptr<NodeNLPBB> MachineGlobalData::new_root_node(int64_t tree, int64_t variant) {
    if (tree < 0 || variant < 0) throw std::out_of_range("new_root_node needs a tree and a variant from 0.");
    // The table grows on demand, so slots may stay null: asking for variant 1 first leaves variant
    // 0 empty. Asking again for the same slot replaces its node.
    if (static_cast<int64_t>(root_nodes.size()) <= tree) root_nodes.resize(static_cast<size_t>(tree) + 1);
    auto& variants = root_nodes[static_cast<size_t>(tree)];
    if (static_cast<int64_t>(variants.size()) <= variant) variants.resize(static_cast<size_t>(variant) + 1);
    auto node = std::make_shared<NodeNLPBB>();
    // The root starts without a proven bound: minus infinity when minimising, plus infinity
    // otherwise. The priority value does not depend on the goal.
    node->bound = minimising() ? -kInfinity : kInfinity;
    node->priority_value = -kInfinity;
    variants[static_cast<size_t>(variant)] = node;
    return node;
}

std::unique_ptr<treesearch::DfsLocalNodeManager> MachineGlobalData::make_local_node_manager(
    const std::shared_ptr<treesearch::AbstractNode>& root) const {
    treesearch::DfsLocalNodeManager::Limits limits;
    if (main_context->opt.mip_terminate == 2) {
        // Keep the children and dive; end once the next node lies more than
        // one level above the deepest pushed.
        limits.max_depth_gap = 1;
    } else {
        // Process the start node alone and hand every child on.
        limits.max_relative_depth = 0;
    }
    return std::make_unique<treesearch::DfsLocalNodeManager>(root, limits);
}

}  // namespace quarix
