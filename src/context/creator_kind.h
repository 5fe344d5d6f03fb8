// Values of QX_context::creatorKind: which part of the library created a
// context for a sub-solve (the root context of a user is kCreatorUser).
#pragma once

#include <cstdint>

namespace quarix {

enum CreatorKind : int32_t {
    kCreatorUser = 0,             // made by the user (QX_new)
    kCreatorMipNode = 1,          // tree-search and branch-and-bound nodes and heuristics
    kCreatorMultistart = 2,       // multistart sub-solves
    kCreatorMultiAlgorithm = 3,   // multi-algorithm sub-solves
    kCreatorTuner = 4,            // tuner sub-solves
    kCreatorNestedQp = 5,         // nested QP of the active-set method
    kCreatorModifiedModel = 6,    // modified model of the mixed-integer code
    kCreatorStartPoint = 7,       // start point for non-convex quadratic models
    kCreatorTreePump = 8,         // feasibility pump of the tree search
    kCreatorMipPump = 9           // feasibility pump of the older mixed-integer driver
};

// Sub-solves of the multistart, multi-algorithm and tuner drivers.
inline bool creatorIsDriver(int32_t k) {
    return k == kCreatorMultistart || k == kCreatorMultiAlgorithm || k == kCreatorTuner;
}
// The feasibility-pump sub-solves.
inline bool creatorIsPump(int32_t k) { return k == kCreatorTreePump || k == kCreatorMipPump; }
// The node and feasibility-pump sub-solves of the mixed-integer code.
inline bool creatorIsMipSubsolve(int32_t k) { return k == kCreatorMipNode || creatorIsPump(k); }

}  // namespace quarix
