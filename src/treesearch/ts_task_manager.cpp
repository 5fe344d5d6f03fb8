// The task order and the breadth-first task manager built on it.
#include "treesearch/ts_task_manager.h"

#include <algorithm>

namespace treesearch {

namespace {

// Heap order: the task that leaves first sits at the front.
bool leaves_later(const std::unique_ptr<AbstractTask>& a, const std::unique_ptr<AbstractTask>& b) {
    return compare_tasks(*b, *a);
}

}  // namespace

AbstractMachineTaskManager::~AbstractMachineTaskManager() = default;

bool compare_task_nodes(const AbstractTask::TaskNode& x, const AbstractTask::TaskNode& y) {
    if (x.depth != y.depth) return x.depth > y.depth;
    // Equal depth: walk up both chains (fathers are of equal depth too) to
    // the first pair of siblings, or to two roots.
    const AbstractTask::TaskNode* a = &x;
    const AbstractTask::TaskNode* b = &y;
    for (;;) {
        if (!a->father || !b->father) return a->id < b->id;
        if (a->father == b->father) return a->child_index < b->child_index;
        a = a->father.get();
        b = b->father.get();
    }
}

bool compare_tasks(const AbstractTask& a, const AbstractTask& b) {
    const std::vector<double> pa = a.priority();
    const std::vector<double> pb = b.priority();
    const size_t common = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < common; ++i) {
        if (!(pa[i] == pb[i])) return pa[i] < pb[i];
    }
    if (pa.size() != pb.size()) return pa.size() < pb.size();
    return compare_task_nodes(*a.get_node(), *b.get_node());
}

BfsMachineTaskManager::BfsMachineTaskManager(AbstractMachineGlobalData* machine_global_data)
    : machine_global_data(machine_global_data) {}

BfsMachineTaskManager::~BfsMachineTaskManager() = default;

int64_t BfsMachineTaskManager::size() { return static_cast<int64_t>(heap.size()); }

void BfsMachineTaskManager::push(std::unique_ptr<AbstractTask> task) {
    heap.push_back(std::move(task));
    std::push_heap(heap.begin(), heap.end(), leaves_later);
}

std::unique_ptr<AbstractTask> BfsMachineTaskManager::pop() {
    if (heap.empty()) return nullptr;
    std::pop_heap(heap.begin(), heap.end(), leaves_later);
    std::unique_ptr<AbstractTask> first = std::move(heap.back());
    heap.pop_back();
    return first;
}

AbstractTask* BfsMachineTaskManager::top() { return heap.empty() ? nullptr : heap.front().get(); }

}  // namespace treesearch
