// A mixed-integer model through the public interface for the tests of the
// older branch and bound (mip_method 4), with its output collected and the
// incumbent read back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "api/api_test_util.h"
#include "quarix.h"

namespace minlptest {

class BbModel : public qxtest::ApiContext {
public:
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    // Node relaxations by the default continuous solver (the interior-point
    // method), not the active-set method of the AUTO node algorithm.
    void method4() {
        set("mip_method", 4);
        set("mip_outlevel", 0);
        set("mip_rootalg", 1);
        set("mip_nodealg", 1);
        set("mip_lpalg", 1);
    }
    int solve() { return QX_solve(qc); }
    double incumbentObj() {
        double f = 0.0;
        EXPECT_EQ(QX_get_mip_incumbent_obj(qc, &f), 0);
        return f;
    }
    std::vector<double> incumbentX(int n) {
        std::vector<double> x(size_t(n), -1.0);
        EXPECT_EQ(QX_get_mip_incumbent_x(qc, x.data()), 0);
        return x;
    }
    int nodes() {
        int k = -1;
        EXPECT_EQ(QX_get_mip_number_nodes(qc, &k), 0);
        return k;
    }
};

}  // namespace minlptest
