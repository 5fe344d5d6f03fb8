// A context with its log captured and penalty LPs in the engines' layout.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "context/context.h"
#include "context/fatal.h"
#include "params/option_values.h"
#include "quarix.h"

namespace astest {

struct LogContext {
    QX_context* qc = nullptr;
    std::string log;
    LogContext() {
        QX_new(&qc);
        QX_set_puts_callback(qc, &capture, this);
    }
    ~LogContext() { QX_free(&qc); }
    static int capture(const char* s, void* user) {
        static_cast<LogContext*>(user)->log += s;
        return 0;
    }
};

// An LP with its owned arrays; data() hands them over in the engines'
// layout. E rows first, then >= rows; rowUpper is +inf on >= rows.
struct OwnedLp {
    int32_t numCols = 0, numRows = 0, numERows = 0, numStepCols = 0;
    std::vector<double> obj, rowLower, rowUpper, values, colLower, colUpper, ranges, x, duals, redCosts;
    std::vector<int64_t> colStarts;
    std::vector<int32_t> colCounts, rowIndex, colIndex, basis;

    void finish() {
        colCounts.resize(numCols);
        colIndex.clear();
        for (int32_t j = 0; j < numCols; ++j) {
            colCounts[j] = static_cast<int32_t>(colStarts[j + 1] - colStarts[j]);
            for (int64_t k = colStarts[j]; k < colStarts[j + 1]; ++k) colIndex.push_back(j);
        }
        ranges.assign(numRows, 0.0);
        x.assign(numCols + numRows + 1, -7.0);
        duals.assign(numRows + 1, -7.0);
        redCosts.assign(numCols, -7.0);
        basis.assign(numCols + numRows, -1);
    }
    quarix::QxLpData data() {
        quarix::QxLpData d{};
        d.numCols = numCols;
        d.numRows = numRows;
        d.numERows = numERows;
        d.numStepCols = numStepCols;
        d.obj = obj.data();
        d.rowLower = rowLower.data();
        d.rowUpper = rowUpper.data();
        d.colStarts = colStarts.data();
        d.colCounts = colCounts.data();
        d.rowIndex = rowIndex.data();
        d.colIndex = colIndex.data();
        d.values = values.data();
        d.colLower = colLower.data();
        d.colUpper = colUpper.data();
        d.numElements = static_cast<int64_t>(values.size());
        d.ranges = ranges.data();
        d.basis = basis.data();
        d.x = x.data();
        d.duals = duals.data();
        d.redCosts = redCosts.data();
        return d;
    }
};

// A penalty LP: step columns d0, d1 in the box [-1, 1], elastics e0 (E row)
// and s1 (G row) at cost 10:
//   min d0 + d1 + 10 e0 + 10 s1
//   row 0 (E): d0 -   d1 + e0  = 1
//   row 1 (G): d0 + 2 d1 + s1 >= 2
// The rows cannot hold without elastics (d0 = 1 + d1, d1 >= 1/3 needs
// d0 > 1). With d0 = 1 (the box) the cost is 1 + 11 d1 + 10 max(0, 1 - 2 d1):
// optimum 6.5 at d = (1, 0.5), e0 = 0.5, s1 = 0, the only vertex with that
// value.
constexpr double kPenaltyLpOptimum = 6.5;
inline OwnedLp penaltyLp() {
    OwnedLp lp;
    lp.numCols = 4;
    lp.numRows = 2;
    lp.numERows = 1;
    lp.numStepCols = 2;
    lp.obj = {1, 1, 10, 10};
    lp.rowLower = {1, 2};
    lp.rowUpper = {1, 1.7976931348623157e308};
    lp.colStarts = {0, 2, 4, 5, 6};
    lp.rowIndex = {0, 1, 0, 1, 0, 1};
    lp.values = {1, 1, -1, 2, 1, 1};
    lp.colLower = {-1, -1, 0, 0};
    lp.colUpper = {1, 1, 1.7976931348623157e308, 1.7976931348623157e308};
    lp.finish();
    return lp;
}

// A fake LP library of the test tree: its call log and its script.
struct Fake {
    void* lib;
    const char* (*log)();
    void (*reset)();
    void (*script)(int, int, const int*, int, const int*, int);
    explicit Fake(const char* path) {
        lib = dlopen(path, RTLD_NOW);
        EXPECT_NE(lib, nullptr) << dlerror();
        log = reinterpret_cast<const char* (*)()>(dlsym(lib, "fakeLog"));
        reset = reinterpret_cast<void (*)()>(dlsym(lib, "fakeReset"));
        script = reinterpret_cast<void (*)(int, int, const int*, int, const int*, int)>(dlsym(lib, "fakeScript"));
        reset();
    }
    ~Fake() { dlclose(lib); }
    std::string take() {
        std::string s = log();
        reset();
        return s;
    }
};

// Points the context at a fake library and opens the engine's handles.
inline void openWithFake(QX_context* qc, int32_t solver, const char* path) {
    qc->opt.act_lpsolver = solver;
    quarix::setOwnedString(qc, solver == quarix::kLpsolverCplex ? &qc->opt.cplexlibname : &qc->opt.xpresslibname,
                           path);
    ASSERT_EQ(quarix::lpEngineOpen(qc), 0);
}

}  // namespace astest
