// Separate contexts solving at once on separate threads, with the default
// sparse solver: every thread must see what a serial run of the same file
// gives (return code, iterations, objective), round after round.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "quarix.h"

namespace {

const std::string kData = QX_TESTDATA_DIR;

// Small LP and QP files whose solves take milliseconds.
const char* const kFiles[] = {"netlib/afiro.mps", "netlib/sc50a.mps", "netlib/adlittle.mps",
                              "netlib/kb2.mps",   "qp/HS118.QPS",     "qp/QAFIRO.QPS",
                              "qp/GENHS28.QPS",   "qp/LOTSCHD.QPS"};
constexpr int kFileCount = sizeof kFiles / sizeof kFiles[0];
constexpr int kThreads = 8;
constexpr int kRounds = 3;

struct Outcome {
    int rc = 1;
    int iters = -1;
    double obj = 0.0;
};

Outcome solveFile(const std::string& path) {
    Outcome out;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return out;
    QX_set_int_param_by_name(qc, "outlev", 0);
    out.rc = QX_load_mps_file(qc, path.c_str());
    if (out.rc == 0) {
        out.rc = QX_solve(qc);
        QX_get_number_iters(qc, &out.iters);
        QX_get_obj_value(qc, &out.obj);
    }
    QX_free(&qc);
    return out;
}

bool haveData() {
    FILE* f = std::fopen((kData + "/" + kFiles[0]).c_str(), "r");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

TEST(ConcurrentContexts, EightThreadsGiveTheSerialResults) {
    if (!haveData()) GTEST_SKIP() << "no test data in " << kData;
    std::vector<Outcome> serial(kFileCount);
    for (int f = 0; f < kFileCount; ++f) {
        serial[f] = solveFile(kData + "/" + kFiles[f]);
        ASSERT_EQ(serial[f].rc, 0) << kFiles[f];
    }

    // Thread t solves file (t + r) in round r, so that every round mixes
    // the files differently and all start together.
    std::vector<Outcome> got(kThreads * kRounds);
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r)
                got[t * kRounds + r] = solveFile(kData + "/" + kFiles[(t + r) % kFileCount]);
        });
    for (std::thread& th : pool) th.join();

    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) {
            const int f = (t + r) % kFileCount;
            const Outcome& g = got[t * kRounds + r];
            SCOPED_TRACE(std::string(kFiles[f]) + " thread " + std::to_string(t) + " round " + std::to_string(r));
            EXPECT_EQ(g.rc, serial[f].rc);
            EXPECT_EQ(g.iters, serial[f].iters);
            EXPECT_LE(std::fabs(g.obj - serial[f].obj), 1e-12 * std::max(1.0, std::fabs(serial[f].obj)));
        }
}

}  // namespace
