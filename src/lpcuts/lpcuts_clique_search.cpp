// The row-clique and star-clique searches.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "lpcuts/lpcuts_clique_search.h"

namespace quarix {

namespace {

// Sorts the first length candidates by decreasing degree (the library's
// unstable sort of (degree, node) pairs: equal degrees in no fixed order).
void sortByDecreasingDegree(CliqueSearch& s, const int32_t* degrees) {
    // degrees[k] must belong to candidates[k] on entry. Only the candidates are reordered, so the
    // two arrays no longer match afterwards: candidates 4, 7, 9 with degrees 2, 5, 3 become 7, 9,
    // 4.
    std::vector<std::pair<int32_t, int32_t>> pairs(static_cast<size_t>(s.candidateLength));
    for (int32_t k = 0; k < s.candidateLength; ++k) pairs[k] = {degrees[k], s.candidates[k]};
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
                  return a.first > b.first;
              });
    for (int32_t k = 0; k < s.candidateLength; ++k) s.candidates[k] = pairs[k].second;
}

}  // namespace

// Treats each packing row as a clique already found and tries to enlarge it with nodes from
// outside the row. The row's nodes are the fixed members, and only the added nodes are chosen.
void searchRowCliques(CliqueSearch& s) {
    const CliqueGraph& g = s.g;
    const size_t n = static_cast<size_t>(g.numNodes);
    // With no processed centres, the test in enumerateCliques for a centre that would extend the
    // clique has nothing to compare and rejects no row clique.
    s.processedLength = 0;
    s.candidateLength = 0;
    std::vector<unsigned char> flags(n);
    std::vector<int32_t> degrees(n);
    for (int32_t r = 0; r < g.numPackingRows(); ++r) {
        const int32_t* nodes = g.rowNodes.data() + g.rowNodeStart[r];
        const int32_t length = static_cast<int32_t>(g.rowNodeStart[r + 1] - g.rowNodeStart[r]);
        if (length == 0) continue;
        // Nodes adjacent to every node of the row (never a row node itself).
        std::copy_n(g.conflict.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(nodes[0]) * n), n,
                    flags.begin());
        // The bytes are 0 or 1, so the bitwise AND keeps exactly the common neighbours. For row
        // nodes 0 and 1 with conflict rows 0110 and 1010, the result is 0010, leaving node 2.
        for (int32_t k = 1; k < length; ++k) {
            const unsigned char* row = g.conflict.data() + static_cast<size_t>(nodes[k]) * n;
            for (size_t j = 0; j < n; ++j) flags[j] &= row[j];
        }
        s.candidateLength = 0;
        for (size_t j = 0; j < n; ++j)
            if (flags[j]) s.candidates[s.candidateLength++] = static_cast<int32_t>(j);
        // Without a candidate the clique would be the row's own nodes, and its cut would say no
        // more than the row does.
        if (s.candidateLength == 0) continue;
        // takeCandidates tests candidates against each other but not against the fixed members.
        // The filtering above is what makes the combined set a clique.
        s.fixed = nodes;
        s.fixedLength = length;
        // The limit is inclusive here but exclusive in the star search: at a threshold of 12,
        // twelve candidates are enumerated here and completed greedily there. Only the greedy road
        // sorts the candidates first.
        if (s.candidateLength <= s.settings.rowCandidateThreshold) {
            enumerateCliques(s);
        } else {
            for (int32_t k = 0; k < s.candidateLength; ++k) degrees[k] = g.degree[s.candidates[k]];
            sortByDecreasingDegree(s, degrees.data());
            completeCliqueGreedily(s);
        }
    }
}

// Repeatedly picks a centre, seeks a clique among it and its remaining neighbours, then removes
// it. The working lists are copies, so the graph itself stays unchanged.
void searchStarCliques(CliqueSearch& s) {
    const CliqueGraph& g = s.g;
    const int32_t n = g.numNodes;
    if (n == 0) return;
    // The current lists, in increasing node order.
    std::vector<int32_t> nodes(static_cast<size_t>(n)), degrees(g.degree);
    std::vector<double> values(g.nodeValue);
    for (int32_t k = 0; k < n; ++k) nodes[k] = k;
    std::vector<int32_t> starDegrees(static_cast<size_t>(n));
    int32_t count = n;
    s.processedLength = 0;
    int32_t pos = scl_choose_next_node(s.settings.nextNodeMethod, count, degrees.data(), values.data());
    // The loop stops at two nodes, since a clique of three can no longer be formed.
    while (count > 2) {
        const int32_t centre = nodes[pos], d = degrees[pos];
        // A centre with fewer than two remaining neighbours could give a pair at most, and
        // adjacent nodes already share a packing row.
        if (d >= 2) {
            double sum = values[pos];
            s.candidateLength = 0;
            for (int32_t p = 0; p < count; ++p) {
                if (!g.adjacent(centre, nodes[p])) continue;
                s.candidates[s.candidateLength] = nodes[p];
                starDegrees[s.candidateLength++] = degrees[p];
                sum += values[p];
            }
            // The sum covers the centre and all its remaining neighbours, so with positive values
            // no clique in this star can exceed it. At minViolation 0.1, values 0.6, 0.3 and 0.1
            // reach only 1.0 and the star is skipped.
            if (sum >= 1.0 + s.settings.minViolation) {
                // The pointer refers to a variable of this iteration, so it may be used only by
                // the two calls below. It is cleared after the loop.
                s.fixed = &centre;
                s.fixedLength = 1;
                // d equals candidateLength here, because removeStarCentre keeps the degrees equal
                // to the number of neighbours still in the lists.
                if (d < s.settings.starCandidateThreshold) {
                    enumerateCliques(s);
                } else {
                    sortByDecreasingDegree(s, starDegrees.data());
                    completeCliqueGreedily(s);
                }
            }
        }
        // Each centre is kept, with or without a cut, so that enumerateCliques can drop a later
        // clique that this node would still extend.
        s.processed[s.processedLength++] = centre;
        removeStarCentre(g, pos, count, nodes.data(), degrees.data(), values.data());
        // The old position is stale once the lists have shifted, so a new choice must follow each
        // removal.
        pos = scl_choose_next_node(s.settings.nextNodeMethod, count, degrees.data(), values.data());
    }
    s.fixed = nullptr;
    s.fixedLength = 0;
}

// Returns a position in the current lists, not a node number. Ties go to the earliest position.
// Under SCL_MAX_XJ_MAX_DEG, values 0.4, 0.6, 0.6 with degrees 5, 2, 3 give position 2: value
// decides first, degree only between exactly equal values.
int32_t scl_choose_next_node(CliqueNextNodeMethod method, int32_t count, const int32_t* degrees,
                             const double* values) {
    if (count < 2) return 0;
    int32_t best = 0;
    switch (method) {
        case SCL_MIN_DEGREE:
            for (int32_t p = 1; p < count; ++p)
                if (degrees[p] < degrees[best]) best = p;
            return best;
        case SCL_MAX_DEGREE:
            for (int32_t p = 1; p < count; ++p)
                if (degrees[p] > degrees[best]) best = p;
            return best;
        case SCL_MAX_XJ_MAX_DEG:
            for (int32_t p = 1; p < count; ++p)
                if (values[p] > values[best] || (values[p] == values[best] && degrees[p] > degrees[best]))
                    best = p;
            return best;
    }
    // Reached only for a method value outside the three cases; the first position then serves as
    // the choice.
    std::printf("ERROR: bad starcl_which_node (in scl_choose_next_node\n");
    return 0;
}

void removeStarCentre(const CliqueGraph& g, int32_t pos, int32_t& count, int32_t* nodes, int32_t* degrees,
                      double* values) {
    // The node number must be saved first, because the shift overwrites this position and the
    // degree update still needs it.
    const int32_t removed = nodes[pos];
    for (int32_t p = pos; p + 1 < count; ++p) {
        nodes[p] = nodes[p + 1];
        degrees[p] = degrees[p + 1];
        values[p] = values[p + 1];
    }
    // The count drops before the degree loop so that the leftover last entry is not updated. The
    // shift keeps the lists in increasing node order.
    --count;
    for (int32_t p = 0; p < count; ++p)
        if (g.adjacent(removed, nodes[p])) --degrees[p];
}

}  // namespace quarix
