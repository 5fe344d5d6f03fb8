// The toy tasks and the recording scheduler of the scheduler tests.
#include "treesearch/ts_toy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace tstest {

// Shared by the tasks of all schedulers and changed from worker threads, hence atomic; a test
// should compare against the value it started from or have no other toy tasks alive.
std::atomic<int> ToyTask::live{0};
std::atomic<int> ToyTask::in_run{0};

Parameters threads(int64_t n, int64_t max_tasks) {
    Parameters p;
    p.num_threads = n;
    p.max_tasks_per_time_stamp = max_tasks;
    return p;
}

// The tags come in the pool's own iteration order. The unchecked cast requires that the pool holds
// nothing but ToySolution objects.
std::vector<std::string> poolTags(const treesearch::SolutionPool& pool) {
    std::vector<std::string> tags;
    for (const auto& s : pool) tags.push_back(static_cast<const ToySolution&>(*s).tag);
    return tags;
}

std::unique_ptr<treesearch::AbstractMachineTaskManager> ToyScheduler::make_task_manager() {
    return manager_factory ? manager_factory(this) : AbstractMachineGlobalData::make_task_manager();
}

// Floating-point addition makes the order of folds visible: 0.1 + 0.2 + 0.3 gives
// 0.6000000000000001, while 0.3 + 0.2 + 0.1 gives 0.6.
void ToyScheduler::fold_time_stamp_data(StampData& target, StampData& contribution) {
    AbstractMachineGlobalData::fold_time_stamp_data(target, contribution);
    static_cast<ToyStampData&>(target).sum += static_cast<ToyStampData&>(contribution).sum;
}

// Adds rather than assigns, so that a sum already published for the next stamp survives the merge.
void ToyScheduler::merge_time_stamp_data() {
    static_cast<ToyStampData&>(get_next_time_stamp_data()).sum +=
        static_cast<ToyStampData&>(get_current_time_stamp_data()).sum;
}

void ToyScheduler::report_status() {
    if (print_base_status) AbstractMachineGlobalData::report_status();
    const ToyStampData& d = static_cast<ToyStampData&>(get_current_time_stamp_data());
    StatusRecord r;
    r.stamp = current_time_stamp_;
    // Keeps the exact bits, so that comparing two StatusRecords detects a difference in the last
    // digit and does not treat a NaN as unequal to itself.
    std::memcpy(&r.sum_bits, &d.sum, sizeof d.sum);
    r.pool = poolTags(*d.solution_pool);
    r.created = d.created_nodes;
    r.processed = d.processed_nodes;
    statuses.push_back(r);
}

void ToyScheduler::record_run(const RunRecord& r) {
    std::lock_guard<std::mutex> lock(record_mutex);
    runs.push_back(r);
}

void ToyScheduler::record_finished(const std::string& path) {
    std::lock_guard<std::mutex> lock(record_mutex);
    finished.insert(path);
}

bool ToyScheduler::has_finished(const std::string& path) {
    std::lock_guard<std::mutex> lock(record_mutex);
    return finished.count(path) != 0;
}

// Sorts a copy taken under the lock. The stored order is the order in which tasks reached
// record_run, which varies with thread timing, whereas positions can be compared between runs.
std::vector<RunRecord> ToyScheduler::runs_by_position() {
    std::lock_guard<std::mutex> lock(record_mutex);
    std::vector<RunRecord> sorted = runs;
    std::sort(sorted.begin(), sorted.end(),
              [](const RunRecord& a, const RunRecord& b) { return a.position < b.position; });
    return sorted;
}

// Takes the scheduler's own non-recursive mutex, so the caller must not already hold it.
int64_t ToyScheduler::locked_current_time_stamp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_time_stamp_;
}

// Uses count because operator[] would insert the entry it is asked about.
bool ToyScheduler::locked_has_data(int64_t time_stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    return time_stamp_datas_.count(time_stamp) != 0;
}

ToyTask::ToyTask(ToyScheduler* scheduler, std::shared_ptr<const Script> script, bool is_join)
    : AbstractTask(scheduler), scheduler(scheduler), script(std::move(script)), is_join(is_join) {
    ++live;
}

ToyTask::~ToyTask() { --live; }

// Each thread has its own randomly seeded engine, so no lock is needed and delays differ from run
// to run. Zero or a negative maximum returns at once.
void sleepRandomly(int max_us) {
    if (max_us <= 0) return;
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> us(0, max_us);
    std::this_thread::sleep_for(std::chrono::microseconds(us(engine)));
}

// Deletes whatever an earlier call with the same name left there, so tests that may run at the
// same time need different names.
std::string freshTestDir(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(QX_TEST_BINARY_DIR) / ("ts_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A file that cannot be opened gives an empty list, the same as an empty file.
std::vector<std::string> readLines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Sleeps 20000 times for at least 250 microseconds, so it gives up after 5 seconds or more, with
// one last check after the final sleep.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return condition();
}

void ToyTask::run() {
    ++in_run;
    // The destructor lowers the counter on every way out, including an exception from the script's
    // body.
    struct Leave {
        ~Leave() { --ToyTask::in_run; }
    } leave;

    RunRecord r;
    r.position = scheduler->get_task_position(*this);
    r.name = name();
    r.start = scheduler->get_starting_time_stamp(*this);
    r.target = scheduler->get_targeted_time_stamp(*this);
    r.path = node_path(*get_node());
    r.thread = scheduler->get_task_thread(*this);
    r.in_parallel = omp_in_parallel() != 0;
    r.team_size = omp_get_num_threads();
    r.omp_thread = omp_get_thread_num();
    r.thread_id = std::this_thread::get_id();
    if (is_join) {
        // The join is its father's last child; its predecessors are the others.
        const std::string father = node_path(*get_node()->father);
        // Evaluated before the join does anything else. With two children the join has child_index
        // 2, so it looks up the father's path followed by ",0" and ",1"; with none, the flag stays
        // true.
        for (int64_t i = 0; i < get_node()->child_index; ++i) {
            r.predecessors_done = r.predecessors_done && scheduler->has_finished(father + "," + std::to_string(i));
        }
    }
    scheduler->record_run(r);

    sleepRandomly(script->max_sleep_us);
    if (script->body) script->body(*this);

    // All children are built before any is submitted, because the join needs them as predecessors
    // while this function still owns them.
    std::vector<std::unique_ptr<ToyTask>> children;
    for (const Script& c : script->children) children.push_back(makeTask(*scheduler, c));
    std::unique_ptr<ToyTask> join;
    if (script->join) {
        join = std::make_unique<ToyTask>(scheduler, script->join, true);
        for (auto& c : children) join->add_predecessor(*c);
    }
    // The join goes last, which gives it the highest child index; the predecessor check above
    // relies on that.
    for (auto& c : children) submit(std::move(c));
    if (join) submit(std::move(join));

    // The update captures copies instead of this, so it does not depend on the task's lifetime.
    const std::shared_ptr<const Script> s = script;
    const std::string tag = name();
    scheduler->apply_to_targeted_time_stamp_data(*this, [s, tag](StampData& d) {
        static_cast<ToyStampData&>(d).sum += s->sum_term;
        if (s->publishes_solution) d.solution_pool->insert(std::make_shared<ToySolution>(s->objective, tag));
    });
    // Marked only after the update has been handed over, so a join that finds this path knows its
    // predecessor got that far.
    scheduler->record_finished(r.path);
}

// Copies the whole script, nested children included, so the caller's object may change or go away
// afterwards.
std::unique_ptr<ToyTask> makeTask(ToyScheduler& s, const Script& script) {
    return std::make_unique<ToyTask>(&s, std::make_shared<const Script>(script));
}

void runScript(ToyScheduler& s, const Script& root) {
    s.add_task(nullptr, makeTask(s, root));
    s.run();
}

std::shared_ptr<ToyNode> makeRoot() { return std::make_shared<ToyNode>(); }

// Bases are initialized before members, so shared->limits is read before the pointer is moved into
// the field.
ToySubtreeTask::ToySubtreeTask(ToyScheduler* scheduler, std::shared_ptr<AbstractNode> root,
                               std::shared_ptr<Shared> shared)
    : AbstractTask(scheduler),
      AbstractSubtreeTask(std::make_unique<DfsLocalNodeManager>(std::move(root), shared->limits)),
      scheduler(scheduler),
      shared(std::move(shared)) {}

// Nodes at tree_depth are leaves. From a root at depth 0, a tree_depth of 3 gives at most 1 + 2 +
// 4 + 8 = 15 nodes.
std::vector<std::shared_ptr<AbstractNode>> ToySubtreeTask::process(const std::shared_ptr<AbstractNode>& node) {
    sleepRandomly(shared->max_sleep_us);
    {
        // The lock ends with this block, so on_process below may lock the same mutex itself.
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->processed.push_back({name(), node_path(*get_node()), node->name()});
    }
    if (shared->on_process) shared->on_process(*this, *node);
    std::vector<std::shared_ptr<AbstractNode>> children;
    if (node->depth >= shared->tree_depth) return children;
    for (int64_t i = 0; i < 2; ++i) {
        auto child = std::make_shared<ToyNode>();
        child->father = node;
        child->depth = node->depth + 1;
        child->child_index = i;
        // The first child has one sibling after it, the second none.
        child->later_siblings = 1 - i;
        children.push_back(child);
    }
    return children;
}

// The new task gets the same Shared object, so limits, records and counters span all tasks split
// off from one search.
std::unique_ptr<AbstractTask> ToySubtreeTask::new_subtree_task(const std::shared_ptr<AbstractNode>& node) {
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        ++shared->new_tasks;
    }
    return std::make_unique<ToySubtreeTask>(scheduler, node, shared);
}

void ToySubtreeTask::update_targeted_time_stamp_data(StampData&) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->published.push_back(name());
}

}  // namespace tstest
