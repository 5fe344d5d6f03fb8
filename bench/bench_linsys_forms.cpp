// The interior-point method once per form of its linear systems: every LP
// and QP test file and the Hock-Schittkowski models are solved with the
// direct algorithm under each bar_linsys value, under linsolver qr and with
// the limited-memory BFGS Hessian (hessopt 6), alone and with linsolver qr.
// Prints, per form, one line per problem (code, iterations, wall time,
// relative error against the published optimum) and a summary line.
//
// Usage: bench_linsys_forms [test-data directory, default ../shared/testdata]
//                           [one row label, default all]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using qxbench::BenchFile;
using qxbench::kFiles;

const char* const kModels[] = {"hs006", "hs007", "hs010", "hs021", "hs035", "hs038",
                               "hs039", "hs040", "hs071", "hs076", "rosenbrock_bounded"};

struct Form {
    const char* label;
    const char* option;
    int value;
    const char* option2 = nullptr;  // a second option, where the row needs one
    int value2 = 0;
};

const Form kForms[] = {
    {"auto", "bar_linsys", -1},  {"full", "bar_linsys", 0},  {"slacks", "bar_linsys", 1},
    {"bounds", "bar_linsys", 2}, {"ineqs", "bar_linsys", 3}, {"qr", "linsolver", 3},
    {"lbfgs", "hessopt", 6},     {"lbfgs+qr", "hessopt", 6, "linsolver", 3}, {"bfgs", "hessopt", 2},
};

struct Outcome {
    bool loaded = false;
    int code = 0;
    int iterations = 0;
    double objective = 0.0;
    double seconds = 0.0;
};

// file non-empty: an MPS file; else the catalogue model of that name.
Outcome solveOnce(const Form& form, const std::string& file, const qxmodels::TestModel* model) {
    Outcome o;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return o;
    QX_set_int_param_by_name(qc, "outlev", 0);
    QX_set_int_param_by_name(qc, "algorithm", 1);
    QX_set_int_param_by_name(qc, form.option, form.value);
    if (form.option2 != nullptr) QX_set_int_param_by_name(qc, form.option2, form.value2);
    o.loaded = model != nullptr ? model->build(qc) == 0 : QX_load_mps_file(qc, file.c_str()) == 0;
    if (o.loaded) {
        const auto t0 = std::chrono::steady_clock::now();
        o.code = QX_solve(qc);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        QX_get_obj_value(qc, &o.objective);
        QX_get_number_iters(qc, &o.iterations);
    }
    QX_free(&qc);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "../shared/testdata";
    // An optional second argument keeps only the rows of that label.
    const std::string only = argc > 2 ? argv[2] : "";
    struct Summary {
        int solved = 0, total = 0, iterations = 0;
        double seconds = 0.0;
    };
    std::vector<Summary> sums;
    std::vector<const Form*> rows;
    for (const Form& form : kForms) {
        if (!only.empty() && only != form.label) continue;
        rows.push_back(&form);
        Summary sum;
        std::printf("== form %s (%s %d)\n", form.label, form.option, form.value);
        std::printf("%-22s %6s %6s %10s %10s\n", "problem", "code", "iters", "seconds", "rel.error");
        auto report = [&](const char* name, const Outcome& o, double fStar) {
            ++sum.total;
            if (!o.loaded) {
                std::printf("%-22s  (not readable)\n", name);
                return;
            }
            const double rel = std::fabs(o.objective - fStar) / std::max(1.0, std::fabs(fStar));
            if (o.code == 0 && rel <= 1e-6) ++sum.solved;
            sum.iterations += o.iterations;
            sum.seconds += o.seconds;
            std::printf("%-22s %6d %6d %10.4f %10.2e\n", name, o.code, o.iterations, o.seconds, rel);
        };
        for (const BenchFile& f : kFiles) report(f.path, solveOnce(form, dir + "/" + f.path, nullptr), f.fStar);
        for (const char* name : kModels) {
            const qxmodels::TestModel* m = qxmodels::findModel(name);
            if (m != nullptr) report(name, solveOnce(form, "", m), m->fStar);
        }
        std::printf("form %s: solved to 1e-6 with code 0: %d of %d; iterations %d; total %.3f s\n\n", form.label,
                    sum.solved, sum.total, sum.iterations, sum.seconds);
        sums.push_back(sum);
    }
    std::printf("%-8s %8s %8s %10s\n", "form", "solved", "iters", "seconds");
    for (size_t k = 0; k < sums.size(); ++k)
        std::printf("%-8s %4d/%-3d %8d %10.3f\n", rows[k]->label, sums[k].solved, sums[k].total, sums[k].iterations,
                    sums[k].seconds);
    return 0;
}
