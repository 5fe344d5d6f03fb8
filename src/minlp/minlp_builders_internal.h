// What the subproblem builders share: the GUB rows of a node's path and the
// bounds that hold along it.
#pragma once

#include <cstdint>
#include <vector>

#include "minlp/minlp.h"
#include "minlp/minlp_inherit_cuts.h"

namespace quarix {

// The restart mode that marks a sub-context to be solved as continuous.
constexpr int kSubproblemContinuous = 2;

struct NodeGubCount {
    int32_t decisions = 0;  // GUB decisions on the path, two rows each
    int64_t nonzeros = 0;
};

NodeGubCount NODEcountGubRows(const MINLPnode* node);
// Two rows per GUB decision, from the node up to the root: the zero list
// with bounds [0, 0], then the one list with bounds [1, 1].
void NODEaddGubRows(const MINLPnode* node, NodeRowArrays* rows);
// Raises lo and lowers up to the bounds of every decision on the path.
void NODEtightenAlongPath(const MINLPnode* node, std::vector<double>* lo, std::vector<double>* up);

}  // namespace quarix
