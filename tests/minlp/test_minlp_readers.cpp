// The stores read through exactly the calls, and in the order, that the
// tree search uses: the linear-row store's rows become cuts, a separation
// pool is created, read and released, and equality GUBs are walked.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "minlp/minlp.h"
#include "minlp_models.h"
#include "minlp_pool_util.h"
#include "treesearch/ts_cut.h"

using namespace minlptest;

namespace {

// Fills a linear-row store and a separation pool with known rows, walks the GUB sets detected in a
// small model, and reads everything back through plain arrays, indices and cursors. What comes out
// of the first two is copied into Read records, so one exact comparison covers family, columns,
// values and both bounds. The doubles are stored and fetched without arithmetic, which is why no
// tolerance is used. Each handle needs a context or prepared model built before it in the same
// test.
struct Read {
    int family;
    std::vector<int> cols;
    std::vector<double> vals;
    double lo, up;
    bool operator==(const Read& o) const {
        return family == o.family && cols == o.cols && vals == o.vals && lo == o.lo && up == o.up;
    }
};

// The store as the tree search reads it for its root cuts.
std::vector<Read> readStore(const MINLPlinCons* store) {
    const int n = quarix::LINCONSgetNumEntries(store);
    const int32_t* cols = quarix::LINCONSgetColIndices(store);
    const double* vals = quarix::LINCONSgetValues(store);
    // Bounds are looked up with the entry number i, which works because the test gives each entry
    // exactly one row.
    const double* lo = quarix::LINCONSgetRowLoBnds(store);
    const double* up = quarix::LINCONSgetRowUpBnds(store);
    std::vector<Read> out;
    for (int i = 0; i < n; ++i) {
        const LINCONSentry* e = quarix::LINCONSgetEntry(store, i);
        // Columns and values have separate starts, so neither offset may stand in for the other; a
        // length of 3 copies positions cs to cs + 2.
        const int len = e->length, cs = e->colStart, vs = e->valStart;
        out.push_back({e->family, std::vector<int>(cols + cs, cols + cs + len),
                       std::vector<double>(vals + vs, vals + vs + len), lo[i], up[i]});
    }
    return out;
}

// Lets unique_ptr hand the store to LINCONSfree, also when a test returns early.
struct StoreRelease {
    void operator()(MINLPlinCons* s) const { quarix::LINCONSfree(s); }
};

}  // namespace

TEST(MinlpTreeSearchReads, LinearRowStore) {
    qxtest::ApiContext ctx;
    // Declared after ctx and so destroyed before it, while ctx.qc is still there.
    std::unique_ptr<MINLPlinCons, StoreRelease> store(quarix::LINCONScreate(6, 2, ctx.qc));
    const std::vector<Read> rows = {{kMinlpCutKnapsack, {0, 2, 5}, {3, 4, 5}, -DBL_MAX, 7},
                                    {kMinlpCutClique, {1, 3}, {1, 1}, -DBL_MAX, 1},
                                    {kMinlpCutZeroHalf, {0, 1, 4, 5}, {1, -1, 2, 1}, -DBL_MAX, 2}};
    for (const Read& r : rows) {
        const int len = static_cast<int>(r.cols.size());
        // The new entry's index ties the steps together: the entry is fetched by it for hashing,
        // and the coefficients follow last.
        const int e = quarix::LINCONSnewEntry(store.get(), r.family, len);
        quarix::LINCONShashEntry(store.get(), quarix::LINCONSgetEntry(store.get(), e), len, r.cols.data(),
                                 r.vals.data());
        // One row goes in per call, so each coefficient carries row number 0 within that block.
        const std::vector<int> blockRows(r.cols.size(), 0);
        quarix::LINCONSaddRows(1, &r.lo, &r.up, len, blockRows.data(), r.cols.data(), r.vals.data(), store.get());
    }
    const std::vector<Read> got = readStore(store.get());
    EXPECT_TRUE(got == rows);
    // The families map onto the search's own.
    EXPECT_EQ(quarix::cutFamilyOfPoolCode(got[0].family), quarix::kCutKnapsack);
    EXPECT_EQ(quarix::cutFamilyOfPoolCode(got[1].family), quarix::kCutClique);
    EXPECT_EQ(quarix::cutFamilyOfPoolCode(got[2].family), quarix::kCutZeroHalf);
}

TEST(MinlpTreeSearchReads, SeparationPool) {
    qxtest::ApiContext ctx;
    ctx.addVars(5);
    MINLPcutPool* pool = quarix::poolCreate(ctx.qc, nullptr, kPoolScopeGlobal, 1024);
    ASSERT_NE(pool, nullptr);
    // What a separation would leave in it, an empty cut among them.
    const std::vector<Read> cuts = {{kMinlpCutGomory, {0, 4}, {1.5, -2}, 0.5, DBL_MAX},
                                    {kMinlpCutMir, {}, {}, -DBL_MAX, 0},
                                    {kMinlpCutLiftProject, {1, 2, 3}, {1, 1, 1}, -DBL_MAX, 2}};
    for (const Read& c : cuts) {
        int i = -1;
        // The index written to i is what the next two calls use to fill and tag the same cut.
        ASSERT_EQ(quarix::poolReserveCut(pool, &i), 0);
        quarix::poolAddRow(pool, static_cast<int>(c.cols.size()), i, c.cols.data(), c.vals.data(), c.lo, c.up);
        quarix::poolSetFamily(pool, i, c.family);
    }
    const int n = quarix::poolGetNumCuts(pool);
    const int32_t* cols = quarix::poolGetColIndices(pool);
    const int32_t* starts = quarix::poolGetRowStarts(pool);
    const int32_t* families = quarix::poolGetFamilies(pool);
    const double* coefs = quarix::poolGetCoefs(pool);
    std::vector<Read> got;
    for (int i = 0; i < n; ++i) {
        // Reads one start past the last cut. Lengths 2, 0 and 3 mean starts 0, 2, 2, 5 when the
        // first is 0.
        const int len = starts[i + 1] - starts[i];
        // Drops the empty cut, so got[1] is compared with cuts[2] below.
        if (len < 1) continue;
        got.push_back({families[i], std::vector<int>(cols + starts[i], cols + starts[i + 1]),
                       std::vector<double>(coefs + starts[i], coefs + starts[i + 1]), quarix::poolGetLoBnd(pool, i),
                       quarix::poolGetUpBnd(pool, i)});
    }
    // The cuts in got are copies and outlive the pool. The contents go first, then the record
    // itself through a void pointer.
    quarix::poolFree(pool);
    void* raw = pool;
    quarix::freeBytes(&raw);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == cuts[0]);
    EXPECT_TRUE(got[1] == cuts[2]);
    EXPECT_EQ(quarix::cutFamilyOfPoolCode(got[1].family), quarix::kCutLiftAndProject);
}

TEST(MinlpTreeSearchReads, EqualityGubs) {
    // Row 0 is x0 + x1 = 1, row 1 is x1 + x2 + x3 <= 1, and row 2 times -1 is x2 + x3 + x4 = 1, so
    // two of the three are equalities.
    Model m({kB, kB, kB, kB, kB},
            {Row{{{0, 1}, {1, 1}}, 1, 1}, Row{{{1, 1}, {2, 1}, {3, 1}}, -kInf, 1}, Row{{{4, -1}, {2, -1}, {3, -1}}, -1, -1}});
    m.prepare();
    MINLPgub* g = quarix::GUBdetect(m.qc);
    std::vector<std::vector<int>> walked;
    int pos = -1;
    // Both cursors start at -1, and a returned -1 ends the walk; the inner one must restart for
    // each set.
    for (int s = quarix::GUBnextGub(g, &pos); s != -1; s = quarix::GUBnextGub(g, &pos)) {
        if (quarix::GUBisEquality(g, s) != 1) continue;
        std::vector<int> vars;
        int vpos = -1;
        for (int v = quarix::GUBnextVar(g, s, &vpos); v != -1; v = quarix::GUBnextVar(g, s, &vpos)) vars.push_back(v);
        walked.push_back(vars);
    }
    quarix::GUBfree(g);
    // Pins the order too: the set of row 2 comes first, with its variables ascending although the
    // row lists 4, 2, 3.
    EXPECT_EQ(walked, (std::vector<std::vector<int>>{{2, 3, 4}, {0, 1}}));
}
