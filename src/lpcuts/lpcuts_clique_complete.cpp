// Completing a clique from its fixed members and candidates, and recording it.
#include <coin/CoinFloatEqual.hpp>
#include <coin/OsiCuts.hpp>
#include <coin/OsiRowCut.hpp>

#include <algorithm>
#include <vector>

#include "lpcuts/lpcuts_clique_search.h"

namespace quarix {

CliqueSearch::CliqueSearch(const CliqueGraph& graph, const CliqueSearchSettings& s, OsiCuts& c)
    : g(graph),
      settings(s),
      cuts(c),
      candidates(static_cast<size_t>(graph.numNodes)),
      processed(static_cast<size_t>(graph.numNodes)) {}

namespace {

// The candidates, in list order, that are adjacent to every candidate taken
// before them, then the fixed members.
std::vector<int32_t> takeCandidates(const CliqueSearch& s) {
    std::vector<int32_t> clique;
    clique.reserve(static_cast<size_t>(s.candidateLength + s.fixedLength));
    for (int32_t p = 0; p < s.candidateLength; ++p) {
        const int32_t c = s.candidates[p];
        bool all = true;
        for (const int32_t t : clique) all = all && s.g.adjacent(c, t);
        if (all) clique.push_back(c);
    }
    clique.insert(clique.end(), s.fixed, s.fixed + s.fixedLength);
    return clique;
}

double valueSum(const CliqueGraph& g, const std::vector<int32_t>& clique) {
    double sum = 0.0;
    for (const int32_t v : clique) sum += g.nodeValue[v];
    return sum;
}

}  // namespace

// A recursion over the candidate positions that labels forward, recurses,
// unlabels and recurses again (with one position counter shared by every
// level) yields exactly this one clique: the second branch re-tests the same
// set or one that the last candidate would still extend. So one pass.
void enumerateCliques(CliqueSearch& s) {
    const std::vector<int32_t> clique = takeCandidates(s);
    if (!(valueSum(s.g, clique) >= 1.0 + s.settings.minViolation)) return;
    for (int32_t k = 0; k < s.processedLength; ++k) {
        const int32_t centre = s.processed[k];
        bool extends = true;
        for (const int32_t v : clique) extends = extends && s.g.adjacent(centre, v);
        if (extends) return;
    }
    recordCliqueCut(s, static_cast<int32_t>(clique.size()), clique.data());
}

void completeCliqueGreedily(CliqueSearch& s) {
    const std::vector<int32_t> clique = takeCandidates(s);
    if (clique.size() > 2 && valueSum(s.g, clique) > 1.0 + s.settings.minViolation)
        recordCliqueCut(s, static_cast<int32_t>(clique.size()), clique.data());
}

void recordCliqueCut(CliqueSearch& s, int32_t length, const int32_t* nodes) {
    std::vector<int> cols(static_cast<size_t>(length));
    for (int32_t k = 0; k < length; ++k) cols[k] = s.g.nodeColumn[nodes[k]];
    std::sort(cols.begin(), cols.end());
    const std::vector<double> ones(static_cast<size_t>(length), 1.0);
    OsiRowCut cut;
    cut.setRow(length, cols.data(), ones.data());
    cut.setUb(1.0);
    s.cuts.insertIfNotDuplicate(cut, CoinAbsFltEq(1.0e-12));
}

}  // namespace quarix
