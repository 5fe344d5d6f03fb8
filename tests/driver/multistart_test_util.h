// Helpers of the multistart tests: the Styblinski-Tang model in a context
// whose output is collected safely from several threads, a private output
// directory, and a reader for the files a run writes.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "quarix.h"
#include "support/styblinski_tang.h"

namespace qxtest {

using qxmodels::kStGlobalF;
using qxmodels::kStGlobalX;
using qxmodels::kStLocalF;
using qxmodels::kStLocalX;

// What a converged solve gives the known optima of Styblinski-Tang (the
// roots of 4x^3 - 32x + 5 = 0): objective and point.
constexpr double kTol = 1e-6;
constexpr double kXTol = 1e-5;

// Output of a context gathered under a lock: a multistart prints from the
// threads of its team.
struct LockedOutput {
    std::mutex lock;
    std::string text;
};

inline int collectLocked(const char* s, void* user) {
    auto* out = static_cast<LockedOutput*>(user);
    std::lock_guard<std::mutex> g(out->lock);
    out->text += s;
    return 0;
}

inline size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A fresh directory under the system's temporary one, removed with its
// files at the end.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/qx_ms_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        for (const std::string& f : files()) std::remove((path_ + "/" + f).c_str());
        rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.emplace_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    bool has(const std::string& name) const { return std::ifstream(path_ + "/" + name).good(); }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

// What the process callback saw: the objective and final point of every
// completed sub-solve, in order; from call stopAt on it returns stopCode.
struct ProcessLog {
    std::mutex lock;
    std::vector<double> objectives;
    std::vector<std::vector<double>> points;
    int stopAt = 0;
    int stopCode = QX_RC_USER_TERMINATION;
    size_t calls() {
        std::lock_guard<std::mutex> g(lock);
        return objectives.size();
    }
};

inline int recordProcess(QX_context* child, const double* x, const double*, void* user) {
    auto* log = static_cast<ProcessLog*>(user);
    int n = 0;
    double f = 0.0;
    QX_get_number_vars(child, &n);
    QX_get_obj_value(child, &f);
    std::lock_guard<std::mutex> g(log->lock);
    log->objectives.push_back(f);
    log->points.emplace_back(x, x + n);
    const int k = static_cast<int>(log->objectives.size());
    return (log->stopAt > 0 && k >= log->stopAt) ? log->stopCode : 0;
}

// The start points the initial-point callback was offered, by solve number;
// with replaceWith set it overwrites them and returns code.
struct InitptLog {
    std::mutex lock;
    std::vector<int> solveNumbers;
    std::vector<std::vector<double>> points;
    int n = 2;
    bool replace = false;
    double replaceWith = 0.0;
    int code = 0;
};

inline int recordInitpt(QX_context*, int solveNumber, double* x, double*, void* user) {
    auto* log = static_cast<InitptLog*>(user);
    std::lock_guard<std::mutex> g(log->lock);
    log->solveNumbers.push_back(solveNumber);
    log->points.emplace_back(x, x + log->n);
    if (log->replace)
        for (int j = 0; j < log->n; ++j) x[j] = log->replaceWith;
    return log->code;
}

// Styblinski-Tang in n variables from (start, ..., start), with the
// multistart options a test sets.
class MultistartModel {
public:
    explicit MultistartModel(int n = 2, double start = 3.0) {
        st.n = n;
        EXPECT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collectLocked, &out);
        EXPECT_EQ(qxmodels::buildStyblinskiTang(qc, &st, start), 0);
        set("outlev", 2);
    }
    ~MultistartModel() {
        if (qc != nullptr) QX_free(&qc);
    }
    MultistartModel(const MultistartModel&) = delete;
    MultistartModel& operator=(const MultistartModel&) = delete;

    void set(const char* name, int value) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, double value) { ASSERT_EQ(QX_set_double_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, const char* value) { ASSERT_EQ(QX_set_char_param_by_name(qc, name, value), 0) << name; }
    // ms_enable with a fixed seed, one thread, the automatic number of solves.
    void multistart(int seed = 11, int threads = 1) {
        set("ms_enable", 1);
        set("ms_seed", seed);
        set("ms_numthreads", threads);
    }
    int solve() { return QX_solve(qc); }
    double objective() {
        double f = 0.0;
        QX_get_obj_value(qc, &f);
        return f;
    }
    std::vector<double> x() {
        std::vector<double> v(static_cast<size_t>(st.n));
        QX_get_var_primal_values_all(qc, v.data());
        return v;
    }
    int intOption(const char* name) {
        int v = -1;
        QX_get_int_param_by_name(qc, name, &v);
        return v;
    }
    qxmodels::StyblinskiTang st;
    QX_context* qc = nullptr;
    LockedOutput out;
};

}  // namespace qxtest
