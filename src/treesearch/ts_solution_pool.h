// The best solutions known at one time stamp, best first, at most ten.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

namespace treesearch {

class AbstractMachineGlobalData;

class AbstractSolution {
public:
    virtual ~AbstractSolution();
    // A strict order: never true for a solution and itself, and transitive.
    // Two solutions of which neither is better are equivalent. Pools of
    // stamps that were entered are read without locking, so this must not
    // change either solution.
    virtual bool is_better_than(const AbstractSolution& other) const = 0;
};

class SolutionPoolComparator {
public:
    virtual ~SolutionPoolComparator() = default;
    virtual bool operator()(const std::shared_ptr<AbstractSolution>& a,
                            const std::shared_ptr<AbstractSolution>& b) const {
        return a->is_better_than(*b);
    }
};

class SolutionPool {
public:
    using Solutions = std::set<std::shared_ptr<AbstractSolution>, SolutionPoolComparator>;

    SolutionPool(AbstractMachineGlobalData* owner, int64_t capacity);
    virtual ~SolutionPool();

    // Takes s unless it is null, equivalent to a solution already held (the
    // earlier one stays), or not better than the worst of a full pool.
    void insert(const std::shared_ptr<AbstractSolution>& s);

    const Solutions& get_solutions() const { return solutions; }
    Solutions::const_iterator begin() const { return solutions.begin(); }
    Solutions::const_iterator end() const { return solutions.end(); }
    int64_t size() const { return static_cast<int64_t>(solutions.size()); }
    int64_t get_capacity() const { return capacity; }
    AbstractMachineGlobalData* get_owner() const { return owner; }

private:
    AbstractMachineGlobalData* owner;  // not owned
    int64_t capacity;
    SolutionPoolComparator comparator;
    Solutions solutions;
};

}  // namespace treesearch
