// The two clique searches on the conflict graph: the row-clique search
// extends each set-packing row by the nodes adjacent to all of its nodes, the
// star-clique search takes the nodes one by one as the centre of a star of
// adjacent nodes. Both complete a clique by labelling the candidates in list
// order (short lists) or greedily by decreasing degree (long lists) and
// record it as the cut  sum of its columns <= 1.
#pragma once

#include <cstdint>
#include <vector>

#include "lpcuts/lpcuts_clique_graph.h"

class OsiCuts;

namespace quarix {

// Rule for the next star centre.
enum CliqueNextNodeMethod : int32_t {
    SCL_MIN_DEGREE = 0,      // smallest current degree
    SCL_MAX_DEGREE = 1,      // largest current degree
    SCL_MAX_XJ_MAX_DEG = 2   // largest value, then largest current degree
};

struct CliqueSearchSettings {
    double minViolation;                   // cut off when the values sum past 1 + minViolation
    CliqueNextNodeMethod nextNodeMethod;
    int32_t starCandidateThreshold;        // label when the centre's degree is below it
    int32_t rowCandidateThreshold;         // label when there are at most this many candidates
};

// The clique being built: the fixed members (borrowed: a row's nodes or the
// star centre), the candidates that may extend them, and the star centres
// already handled by the current search.
struct CliqueSearch {
    CliqueSearch(const CliqueGraph& graph, const CliqueSearchSettings& settings, OsiCuts& cuts);
    const CliqueGraph& g;
    const CliqueSearchSettings& settings;
    OsiCuts& cuts;
    const int32_t* fixed = nullptr;
    int32_t fixedLength = 0;
    std::vector<int32_t> candidates;  // numNodes entries
    int32_t candidateLength = 0;
    std::vector<int32_t> processed;   // numNodes entries
    int32_t processedLength = 0;
};

void searchRowCliques(CliqueSearch& search);
void searchStarCliques(CliqueSearch& search);

// Completion by labelling: the candidates taken in list order while adjacent
// to all taken before, plus the fixed members; recorded when the values sum
// to at least 1 + minViolation and no processed centre is adjacent to every
// member (that clique was found from the centre already).
void enumerateCliques(CliqueSearch& search);
// Greedy completion over candidates sorted by decreasing degree; recorded
// when the clique has more than 2 members and its values sum to more than
// 1 + minViolation.
void completeCliqueGreedily(CliqueSearch& search);
// Inserts  sum of the nodes' columns (ascending) <= 1  unless the collection
// holds the same row cut already.
void recordCliqueCut(CliqueSearch& search, int32_t length, const int32_t* nodes);

// The position of the next star centre in the current lists (0 when fewer
// than 2 remain; ties go to the earliest position).
int32_t scl_choose_next_node(CliqueNextNodeMethod method, int32_t count, const int32_t* degrees,
                             const double* values);
// Removes the entry at pos from the three current lists (keeping node order)
// and lowers the current degree of every remaining node adjacent to it.
void removeStarCentre(const CliqueGraph& g, int32_t pos, int32_t& count, int32_t* nodes, int32_t* degrees,
                      double* values);

}  // namespace quarix
