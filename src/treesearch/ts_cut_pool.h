// The cuts found while one node is processed: only cuts that the node's
// current point violates are kept, grouped by their variable index lists.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "treesearch/ts_cut.h"

struct QX_context;

namespace quarix {

// Hash of an index list: seed = its length, then for each element e
// seed ^= e + 0x9E3779B9 + (seed << 6) + (seed >> 2) in wrapping 32-bit
// arithmetic with a sign-propagating shift; the signed seed widened to 64
// bits.
class VectorHasher {
public:
    size_t operator()(const std::vector<int32_t>& v) const;
};

class CutPool {
public:
    using Groups = std::unordered_map<std::vector<int32_t>, std::vector<std::shared_ptr<Cut>>, VectorHasher>;

    // An empty pool judging cuts at ctx's current point (not owned).
    explicit CutPool(QX_context* ctx);
    virtual ~CutPool();

    // 0 when the cut is stored (at the end of its group), -1 when the point
    // violates it by no more than min(feastol * scale, feastol_abs). Equal
    // cuts are not merged. Throws std::out_of_range for a cut on a variable
    // that the context does not have.
    int add(const std::shared_ptr<Cut>& cut);
    // Every stored cut, group after group in the map's order, each group in
    // the order of addition.
    std::vector<std::shared_ptr<Cut>> cuts() const;

private:
    QX_context* context;
    Groups groups;
};

}  // namespace quarix
