// Wall time of N solves one after another against the same N solves in N
// threads at once, each in its own context: bench_concurrent [file] [N]
// (a test-data file relative to ../shared/testdata; boeing1 by default).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quarix.h"

namespace {

int solveFile(const std::string& path, const char* linsolver) {
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return -1;
    QX_set_int_param_by_name(qc, "outlev", 0);
    if (linsolver != nullptr) QX_set_int_param_by_name(qc, "linsolver", std::atoi(linsolver));
    int rc = QX_load_mps_file(qc, path.c_str());
    if (rc == 0) rc = QX_solve(qc);
    QX_free(&qc);
    return rc;
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : "netlib/boeing1.mps";
    const int n = argc > 2 ? std::atoi(argv[2]) : 8;
    const char* linsolver = std::getenv("QX_BENCH_LINSOLVER");
    const std::string path = std::string(QX_TESTDATA_DIR) + "/" + file;
    solveFile(path, linsolver);  // warm-up

    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k)
        if (solveFile(path, linsolver) != 0) std::printf("serial solve %d failed\n", k);
    const double serial = seconds(t0);

    t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    std::vector<int> rc(n, 0);
    for (int k = 0; k < n; ++k) pool.emplace_back([&, k] { rc[k] = solveFile(path, linsolver); });
    for (std::thread& t : pool) t.join();
    const double concurrent = seconds(t0);
    for (int k = 0; k < n; ++k)
        if (rc[k] != 0) std::printf("concurrent solve %d returned %d\n", k, rc[k]);

    std::printf("%s: %d serial solves %.3f s, %d concurrent %.3f s (ratio %.2f)\n", file.c_str(), n, serial, n,
                concurrent, serial / concurrent);
    return 0;
}
