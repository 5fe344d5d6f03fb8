// Insertion rule of the per-stamp solution pool.
#include "treesearch/ts_solution_pool.h"

#include <iterator>

namespace treesearch {

AbstractSolution::~AbstractSolution() = default;

SolutionPool::SolutionPool(AbstractMachineGlobalData* owner, int64_t capacity)
    : owner(owner), capacity(capacity), solutions(comparator) {}

SolutionPool::~SolutionPool() = default;

void SolutionPool::insert(const std::shared_ptr<AbstractSolution>& s) {
    if (!s || capacity <= 0) return;
    if (size() >= capacity && !s->is_better_than(**solutions.rbegin())) return;
    const bool taken = solutions.insert(s).second;  // an equivalent one already held stays
    if (taken && size() > capacity) solutions.erase(std::prev(solutions.end()));
}

}  // namespace treesearch
