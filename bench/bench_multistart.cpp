// The multistart on Styblinski-Tang in 10 variables (tests/support) from
// (3, ..., 3) on 1, 2, 4 and 8 threads in the deterministic mode: one line
// per thread count with the return code, the sub-solves, the best objective
// against the global minimum -391.6616570377142 and the wall time (the best
// of the repeats), and the speed-up over one thread.
//
// Usage: bench_multistart [linsolver, default 0 (the default sparse solver)]
//                         [sub-solves, default 0: automatic, 100 here]
//                         [repeats, default 3]
//                         [seed, default 1]
//                         [largest thread count, default 8]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "quarix.h"
#include "support/styblinski_tang.h"

namespace {

struct Outcome {
    int code = 0;
    int solves = 0;
    double objective = 0.0;
    double seconds = 0.0;
};

Outcome runOnce(int threads, int linsolver, int maxsolves, int seed) {
    Outcome o;
    qxmodels::StyblinskiTang st;
    st.n = 10;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return o;
    QX_set_int_param_by_name(qc, "outlev", 0);
    if (qxmodels::buildStyblinskiTang(qc, &st, 3.0) == 0) {
        QX_set_int_param_by_name(qc, "ms_enable", 1);
        QX_set_int_param_by_name(qc, "ms_seed", seed);
        QX_set_int_param_by_name(qc, "ms_numthreads", threads);
        QX_set_int_param_by_name(qc, "ms_maxsolves", maxsolves);
        QX_set_int_param_by_name(qc, "linsolver", linsolver);
        const auto t0 = std::chrono::steady_clock::now();
        o.code = QX_solve(qc);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        QX_get_obj_value(qc, &o.objective);
        QX_get_int_param_by_name(qc, "ms_maxsolves", &o.solves);
    }
    QX_free(&qc);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const int linsolver = argc > 1 ? std::atoi(argv[1]) : 0;
    const int maxsolves = argc > 2 ? std::atoi(argv[2]) : 0;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int seed = argc > 4 ? std::atoi(argv[4]) : 1;
    const int maxThreads = argc > 5 ? std::atoi(argv[5]) : 8;
    const double global = 10 * qxmodels::kStGlobalF;
    std::printf("Styblinski-Tang, 10 variables, linsolver %d, best of %d runs\n", linsolver, repeats);
    std::printf("threads  code  solves        objective    error   seconds  speed-up\n");
    double serial = 0.0;
    for (int threads : {1, 2, 4, 8}) {
        if (threads > maxThreads) break;
        Outcome best;
        for (int r = 0; r < repeats; ++r) {
            const Outcome o = runOnce(threads, linsolver, maxsolves, seed);
            if (r == 0 || o.seconds < best.seconds) best = o;
        }
        if (threads == 1) serial = best.seconds;
        std::printf("%7d  %4d  %6d  %15.10f  %7.1e  %8.4f  %8.2f\n", threads, best.code, best.solves, best.objective,
                    best.objective - global, best.seconds, best.seconds > 0.0 ? serial / best.seconds : 0.0);
    }
    return 0;
}
