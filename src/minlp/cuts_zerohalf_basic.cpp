// Basic zero-half separation: rows weakened down to two odd columns and
// the bounds become the edges of a separation graph weighted by slack; odd
// cycles of weight below 1, found by shortest paths in the graph doubled by
// parity, give cuts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <unordered_map>

#include "minlp/cuts_zerohalf.h"

namespace quarix {

namespace {

// Builds a graph from the parity system, doubles it so that a path's end copy records its parity,
// and from one node after another runs a shortest-path search whose halves join into odd closed
// walks. The rows on such a cycle are summed and handed to ZHfinishCut, which chooses the bound
// moves afresh and halves the result. A cycle is just a candidate: its cut is listed when the
// violation computed at x* agrees with the expected one and exceeds kZhMinViolation. Node numbers
// differ from column numbers, and nodeOf and columnOf translate between them.
constexpr double kLengthScale = 10000.0;
// Start distance of an unlabelled copy. oddCycles reads it as kUnreachedSum, so a single unreached
// half already gives 1000000000 / 10000 = 100000, far above kCycleLimit.
constexpr int64_t kUnreached = 1073741823;
constexpr int64_t kUnreachedSum = 1000000000;
// Lengths are whole multiples of 1/10000, so this admits a total length of 10000 and refuses
// 10001. Truncated lengths can understate a cycle, which is why cutFromCycle checks the real slack
// again.
constexpr double kCycleLimit = 1.0001;
constexpr double kExpectedTolerance = 1e-4;

struct Edge {
    int32_t u, v;  // node indices, u < v
    double weight;
    int32_t parity;
    int32_t row;   // -1 for a bound edge
};

// The separation graph: one node per column off its bounds, then the
// special node. Only the edges that exist are stored, one per pair and
// parity, keyed by the pair's 64-bit slot, in the order they were made.
struct Graph {
    int32_t nodes = 0;
    std::vector<int32_t> nodeOf;    // per column, -1 when deleted
    std::vector<int32_t> columnOf;  // per node; the special node maps to n
    std::vector<Edge> edges;
    std::unordered_map<uint64_t, int32_t> slots[2];

    // Numbers the pairs i < k along the rows of the upper triangle. With 4 nodes, (0,1), (0,2),
    // (0,3) get 0, 1, 2 and (1,2) gets 4 - 1 + 2 - 1 - 1 = 3. The arguments must be ordered; put
    // and find sort them first.
    uint64_t slot(int32_t i, int32_t k) const {
        const uint64_t a = static_cast<uint64_t>(i), b = static_cast<uint64_t>(k), N = static_cast<uint64_t>(nodes);
        return a * N - a * (a + 1) / 2 + b - a - 1;
    }
    void put(int32_t a, int32_t b, double weight, int32_t parity, int32_t row) {
        if (a == b) return;
        const int32_t u = a < b ? a : b, v = a < b ? b : a;
        auto found = slots[parity].find(slot(u, v));
        if (found == slots[parity].end()) {
            slots[parity].emplace(slot(u, v), static_cast<int32_t>(edges.size()));
            edges.push_back(Edge{u, v, weight, parity, row});
        } else if (weight < edges[found->second].weight) {
            // The edge keeps its index, because slots refers to it. On equal weight the earlier
            // row stays.
            edges[found->second].weight = weight;
            edges[found->second].row = row;
        }
    }
    int32_t find(int32_t a, int32_t b, int32_t parity) const {
        const int32_t u = a < b ? a : b, v = a < b ? b : a;
        auto found = slots[parity].find(slot(u, v));
        return found == slots[parity].end() ? -1 : found->second;
    }
};

struct Arc {
    int32_t head;
    int64_t length;
};

// Needs the system finished by ZHbuildParitySystem: the odd columns listed there are off their
// bounds, so nodeOf gives a real node for each. An edge's weight is the slack left and its parity
// that of the right-hand side; both add up along a cycle.
Graph buildGraph(QX_context* work, const ZHparitySystem& ps, const ZHinput& in) {
    Graph g;
    const int32_t n = ps.columns;
    g.nodeOf.assign(n, -1);
    for (int32_t j = 0; j < n; ++j)
        if (ps.colDeleted[j] == 0) {
            g.nodeOf[j] = static_cast<int32_t>(g.columnOf.size());
            g.columnOf.push_back(j);
        }
    g.columnOf.push_back(n);
    g.nodes = static_cast<int32_t>(g.columnOf.size());
    const int32_t special = g.nodes - 1;

    for (int32_t i = 0; i < ps.rows; ++i) {
        if (ps.rowDeleted[i] != 0) continue;
        const int32_t* odd = ps.oddColumns.data() + ps.rowStart[i];
        const int32_t count = ps.oddCount[i];
        const double slack = ps.slack[i];
        if (count == 1 || count == 2) {
            if (slack < kZhMaxSlack)
                g.put(g.nodeOf[odd[0]], count == 1 ? special : g.nodeOf[odd[1]], slack, ps.rhsParity[i], i);
            continue;
        }
        // A row with three or more odd columns can give an edge for each pair once the other
        // columns are moved to bounds. With odd columns a, b, c, slack 0.2, an odd right-hand side
        // and c allowed just an even weakening of loss 0.3, the pair (a,b) gets an odd edge of
        // weight 0.5 and no even edge.
        std::vector<int32_t> others;
        for (int32_t p = 0; p < count; ++p)
            for (int32_t q = p + 1; q < count; ++q) {
                others.clear();
                for (int32_t t = 0; t < count; ++t)
                    if (t != p && t != q) others.push_back(odd[t]);
                double even = 0.0, oddSlack = 0.0;
                const int32_t got =
                    ZHbestWeakening(work, static_cast<int32_t>(others.size()), others.data(), ps.rhsParity[i],
                                    slack, &even, &oddSlack, nullptr, nullptr, 0, 1, ps);
                const int32_t a = g.nodeOf[odd[p]], b = g.nodeOf[odd[q]];
                if ((got == kZhWeakEven || got == kZhWeakBoth) && even < kZhMaxSlack) g.put(a, b, even, 0, i);
                if ((got == kZhWeakOdd || got == kZhWeakBoth) && oddSlack < kZhMaxSlack) g.put(a, b, oddSlack, 1, i);
            }
    }
    for (int32_t j = 0; j < n; ++j) {
        if (ps.colDeleted[j] != 0) continue;
        const double dl = in.point[j] - in.lb[j], du = in.ub[j] - in.point[j];
        // A bound is a constraint with one odd column, so it joins the column to the special node
        // as a one-column row does. The test != 0 also catches negative odd bounds, whose
        // remainder is -1. A row edge of the same parity that is no heavier keeps the slot.
        if (dl < kZhMaxSlack) g.put(g.nodeOf[j], special, dl, in.lb[j] % 2 != 0 ? 1 : 0, -1);
        if (du < kZhMaxSlack) g.put(g.nodeOf[j], special, du, in.ub[j] % 2 != 0 ? 1 : 0, -1);
    }
    return g;
}

// Copies 2v and 2v+1 of every node; an even edge joins copies of equal
// parity, an odd edge copies of opposite parity, both ways.
std::vector<std::vector<Arc>> auxGraph(const Graph& g) {
    std::vector<std::vector<Arc>> arcs(2 * static_cast<size_t>(g.nodes));
    for (const Edge& e : g.edges) {
        // Slacks can be as low as -1e-6, while Dijkstra needs lengths of at least 0. Truncation
        // turns a weight of 0.30009 into 3000.
        const int64_t length = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(kLengthScale * e.weight)));
        // An odd edge joins 2u with 2v+1 and 2u+1 with 2v. Flipping the low bit of both ends maps
        // the arcs onto themselves, a symmetry oddCycles relies on.
        const int32_t u0 = 2 * e.u, v0 = 2 * e.v + e.parity;
        const int32_t u1 = 2 * e.u + 1, v1 = 2 * e.v + 1 - e.parity;
        arcs[u0].push_back(Arc{v0, length});
        arcs[v0].push_back(Arc{u0, length});
        arcs[u1].push_back(Arc{v1, length});
        arcs[v1].push_back(Arc{u1, length});
    }
    return arcs;
}

// Dijkstra from one copy; equal distances leave in the order they were
// labelled (first in, first out), labels change only on a strictly
// shorter path.
void shortestPaths(const std::vector<std::vector<Arc>>& arcs, int32_t source, std::vector<int64_t>* dist,
                   std::vector<int32_t>* pred) {
    dist->assign(arcs.size(), kUnreached);
    pred->assign(arcs.size(), -1);
    struct Label {
        int64_t d;
        uint64_t seq;
        int32_t node;
        bool operator>(const Label& o) const { return d != o.d ? d > o.d : seq > o.seq; }
    };
    std::priority_queue<Label, std::vector<Label>, std::greater<Label>> queue;
    uint64_t seq = 0;
    (*dist)[source] = 0;
    queue.push(Label{0, seq++, source});
    while (!queue.empty()) {
        const Label top = queue.top();
        queue.pop();
        // The queue cannot lower an entry's key, so a copy that got a shorter label leaves its old
        // entry behind; it is skipped here.
        if (top.d != (*dist)[top.node]) continue;
        for (const Arc& a : arcs[top.node]) {
            const int64_t d = top.d + a.length;
            if (d < (*dist)[a.head]) {
                (*dist)[a.head] = d;
                (*pred)[a.head] = top.node;
                queue.push(Label{d, seq++, a.head});
            }
        }
    }
}

struct Cycle {
    double weight;
    std::vector<int32_t> edges;  // indices into Graph::edges
};

// Odd cycles through node a of weight below 1.
std::vector<Cycle> oddCycles(const Graph& g, const std::vector<std::vector<Arc>>& arcs, int32_t a) {
    std::vector<int64_t> d0;
    std::vector<int32_t> pred0;
    // One search serves both copies of a. As swapping the copies of all nodes leaves the arcs
    // unchanged, the distance from 2a+1 to a copy equals that from 2a to copy ^ 1.
    shortestPaths(arcs, 2 * a, &d0, &pred0);
    auto dist = [&](int32_t copy, int32_t side) {
        const int64_t d = d0[side == 0 ? copy : copy ^ 1];
        return d >= kUnreached ? kUnreachedSum : d;
    };
    // The outer flip moves the predecessor back to the side asked for. A missing one, -1, becomes
    // -2 and still tests as negative.
    auto pred = [&](int32_t copy, int32_t side) { return side == 0 ? pred0[copy] : pred0[copy ^ 1] ^ 1; };
    std::vector<Cycle> cycles;
    const size_t room = g.nodes > 1 ? 2 * static_cast<size_t>(g.nodes) - 2 : 0;
    for (int32_t i = 0; i < g.nodes && cycles.size() < room; ++i) {
        if (i == a) continue;
        for (int32_t c = 2 * i; c <= 2 * i + 1 && cycles.size() < room; ++c) {
            // The paths from c to 2a and to 2a+1 close into a walk through a. Its edge parities
            // sum to an odd number because it ends on the opposite copy.
            const double weight = static_cast<double>(dist(c, 0) + dist(c, 1)) / kLengthScale;
            if (!(weight < kCycleLimit)) continue;
            Cycle cycle{weight, {}};
            bool broken = false;
            for (int32_t side = 0; side < 2 && !broken; ++side) {
                const int32_t target = 2 * a + side;
                for (int32_t at = c; at != target;) {
                    const int32_t p = pred(at, side);
                    if (p < 0) {
                        broken = true;
                        break;
                    }
                    // Differing low bits mean that an odd edge was crossed: going from copy 5 to
                    // copy 2 uses the odd edge between nodes 2 and 1.
                    const int32_t e = g.find(at / 2, p / 2, (at & 1) != (p & 1) ? 1 : 0);
                    if (e < 0) {
                        broken = true;
                        break;
                    }
                    cycle.edges.push_back(e);
                    at = p;
                }
            }
            if (broken) continue;
            std::unordered_map<int32_t, int32_t> seen;
            bool simple = true;
            // A third edge end at a node means that the walk passes it more than once; such a walk
            // is dropped.
            for (int32_t e : cycle.edges)
                simple = simple && ++seen[g.edges[e].u] <= 2 && ++seen[g.edges[e].v] <= 2;
            if (!simple) continue;
            bool known = false;
            for (const Cycle& o : cycles) {
                if (o.edges.size() != cycle.edges.size()) continue;
                // The same edges in equal or reversed order count as one cycle. Cuts repeated
                // through another order or another start node are dropped by addUnique.
                known = o.edges == cycle.edges ||
                        std::equal(o.edges.begin(), o.edges.end(), cycle.edges.rbegin());
                if (known) break;
            }
            if (!known) cycles.push_back(std::move(cycle));
        }
    }
    return cycles;
}

// Sums the cycle's rows (each divided by its gcd, 'G' rows subtracted) and
// finishes the cut; false when it gives none.
bool cutFromCycle(QX_context* work, const ZHparitySystem& ps, const ZHinput& in, const Graph& g,
                  const Cycle& cycle, ZHcut* cut) {
    std::vector<int32_t> rows;
    for (int32_t e : cycle.edges) {
        const int32_t r = g.edges[e].row;
        // Bound edges carry no row, since ZHfinishCut picks the bound moves itself. A row behind
        // several edges enters the sum once.
        if (r < 0 || std::find(rows.begin(), rows.end(), r) != rows.end()) continue;
        rows.push_back(r);
    }
    double slack = 0.0;
    for (int32_t r : rows) {
        slack += ps.slack[r];
        if (slack > kZhMaxSlack) return false;
    }
    std::vector<int64_t> coef(in.columns, 0);
    int64_t rhs = 0;
    for (int32_t r : rows) {
        // The division is exact because the gcd also divides the right-hand side. Subtracting a
        // 'G' row adds it as an 'L' row; an 'E' row is added as it stands.
        const int64_t sign = in.sense[r] == 'G' ? -1 : 1, gcd = ps.gcd[r];
        for (int32_t k = in.rowStart[r]; k < in.rowStart[r] + in.rowLength[r]; ++k)
            coef[in.colIndex[k]] += sign * (in.coef[k] / gcd);
        rhs += sign * (in.rhs[r] / gcd);
    }
    double expected = 0.0;
    if (ZHfinishCut(work, ps, in, &coef, &rhs, &expected, 1) != 1) return false;
    if (!zhCutOf(coef, rhs, in.point, cut)) return false;
    // The expected value comes from the slack sums, the other from the finished coefficients, so
    // this cross-checks the two computations.
    return std::fabs(cut->violation - expected) <= kExpectedTolerance;
}

}  // namespace

ZHcutList ZHbasicSeparation(QX_context* work, const ZHparitySystem& ps, const ZHinput& in,
                            std::vector<ZHedge>* edges) {
    ZHcutList list;
    const Graph g = buildGraph(work, ps, in);
    // The special node comes out as column n, and a row edge displaced by a lighter bound shows
    // row -1.
    if (edges != nullptr)
        for (const Edge& e : g.edges)
            edges->push_back(ZHedge{g.columnOf[e.u], g.columnOf[e.v], e.weight, e.parity, e.row});
    const std::vector<std::vector<Arc>> arcs = auxGraph(g);
    for (int32_t a = 0; a < g.nodes && !list.full(); ++a) {
        for (const Cycle& cycle : oddCycles(g, arcs, a)) {
            ZHcut cut;
            if (cutFromCycle(work, ps, in, g, cycle, &cut) && cut.violation > kZhMinViolation)
                list.addUnique(std::move(cut));
            // addUnique does not apply the limit itself, so it is tested after each cycle.
            if (list.full()) break;
        }
    }
    return list;
}

}  // namespace quarix
