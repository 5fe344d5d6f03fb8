// HS071 from (1, 5, 5, 1) in a context whose output is gathered from the
// threads of a driver's team, for the tests of the multi-algorithm driver
// and the tuner.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/multistart_test_util.h"
#include "quarix.h"
#include "support/test_models.h"

namespace qxtest {

constexpr double kHs071F = 17.014017;
constexpr double kHs071FTol = 1e-6;
// Any algorithm and linear solver stops within the default tolerances of
// the optimum; the tuner may report any of them.
constexpr double kHs071AnyFTol = 1e-5;

class Hs071Run {
public:
    Hs071Run() {
        EXPECT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collectLocked, &out);
        EXPECT_EQ(qxmodels::findModel("hs071")->build(qc), 0);
        set("outlev", 2);
    }
    ~Hs071Run() {
        if (qc != nullptr) QX_free(&qc);
    }
    Hs071Run(const Hs071Run&) = delete;
    Hs071Run& operator=(const Hs071Run&) = delete;

    void set(const char* name, int value) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, double value) { ASSERT_EQ(QX_set_double_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, const char* value) { ASSERT_EQ(QX_set_char_param_by_name(qc, name, value), 0) << name; }
    int solve() { return QX_solve(qc); }
    double objective() {
        double f = 0.0;
        QX_get_obj_value(qc, &f);
        return f;
    }
    bool saw(const std::string& s) const { return out.text.find(s) != std::string::npos; }
    size_t count(const std::string& s) const { return countOf(out.text, s); }
    // The lines of the output that start with prefix.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < out.text.size()) {
            size_t end = out.text.find('\n', at);
            if (end == std::string::npos) end = out.text.size();
            const std::string line = out.text.substr(at, end - at);
            if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }
    QX_context* qc = nullptr;
    LockedOutput out;
};

}  // namespace qxtest
