// The GUB sets the search may branch on: groups of binary variables whose
// sum is 1 (equality sets) or at most 1 (inequality sets), visited in the
// order of decreasing size. The search only reads them.
#pragma once

#include <cstdint>
#include <vector>

namespace quarix {

class GubSets {
public:
    struct Set {
        std::vector<int32_t> variables;
        bool equality = true;
    };

    GubSets() = default;
    // The sets in the given order; the visiting order sorts them by
    // decreasing number of variables, equal sizes keeping their order.
    explicit GubSets(const std::vector<Set>& sets);

    // Cursor walks in the manner of the mixed-integer driver's GUB record: a
    // cursor of -1 starts before the first element, and -1 is returned once
    // the last one has passed. next_gub gives a set number in visiting
    // order; next_var the next variable of a set.
    int32_t next_gub(int32_t& cursor) const;
    bool is_equality(int32_t set) const;
    int32_t next_var(int32_t set, int32_t& cursor) const;

    int32_t size() const { return static_cast<int32_t>(kinds.size()); }

private:
    std::vector<int32_t> kinds;   // per set: 0 equality, 1 inequality
    std::vector<int32_t> order;   // set numbers by decreasing size
    std::vector<int32_t> starts;  // per set its first entry of vars; one more at the end
    std::vector<int32_t> vars;
};

}  // namespace quarix
