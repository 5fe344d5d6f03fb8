// The node's cut pool.
#include "treesearch/ts_cut_pool.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "context/context.h"

namespace quarix {

size_t VectorHasher::operator()(const std::vector<int32_t>& v) const {
    // Unsigned arithmetic wraps as the 32-bit two's complement does; the
    // right shift copies the sign bit in by hand.
    uint32_t seed = static_cast<uint32_t>(static_cast<int32_t>(v.size()));
    for (int32_t e : v) {
        const uint32_t shiftedRight = (seed >> 2) | ((seed & 0x80000000u) != 0 ? 0xC0000000u : 0u);
        seed ^= static_cast<uint32_t>(e) + 0x9E3779B9u + (seed << 6) + shiftedRight;
    }
    const int64_t widened = static_cast<int32_t>(seed);
    return static_cast<size_t>(static_cast<uint64_t>(widened));
}

CutPool::CutPool(QX_context* ctx) : context(ctx), groups(10) { groups.max_load_factor(1.0f); }

CutPool::~CutPool() = default;

int CutPool::add(const std::shared_ptr<Cut>& cut) {
    const int32_t n = context->prob.numVars;
    for (int32_t j : cut->get_variable_indices())
        if (j < 0 || j >= n)
            throw std::out_of_range("Cut on variable '" + std::to_string(j) + "' outside of the range 0 to " +
                                    std::to_string(n - 1) + ".");
    const double violation = cut->violation(context->prob.x).first;
    // A context that has not been solved yet has no scale: it counts as 1.
    const double scale = std::max(context->feasScale, 1.0);
    const double tolerance = std::min(context->opt.feastol * scale, context->opt.feastolabs);
    if (tolerance >= std::fabs(violation)) return -1;
    groups[cut->get_variable_indices()].push_back(cut);
    return 0;
}

std::vector<std::shared_ptr<Cut>> CutPool::cuts() const {
    std::vector<std::shared_ptr<Cut>> all;
    for (const auto& group : groups) all.insert(all.end(), group.second.begin(), group.second.end());
    return all;
}

}  // namespace quarix
