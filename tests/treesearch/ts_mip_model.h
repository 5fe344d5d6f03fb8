// A mixed-integer model built through the public interface, for the tests
// that run the tree search through QX_solve.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "quarix.h"

namespace tsmodel {

// A model built through the public interface: bounds, types, a linear and
// quadratic objective, linear and quadratic constraints.
class MipModel : public qxtest::ApiContext {
public:
    MipModel(int n, double lo, double up, int type) : n(n) {
        std::vector<int> idx(static_cast<size_t>(n));
        EXPECT_EQ(QX_add_vars(qc, n, idx.data()), 0);
        std::vector<double> l(static_cast<size_t>(n), lo), u(static_cast<size_t>(n), up);
        EXPECT_EQ(QX_set_var_lobnds_all(qc, l.data()), 0);
        EXPECT_EQ(QX_set_var_upbnds_all(qc, u.data()), 0);
        std::vector<int> t(static_cast<size_t>(n), type);
        EXPECT_EQ(QX_set_var_types_all(qc, t.data()), 0);
    }
    void bounds(int j, double lo, double up, int type) {
        EXPECT_EQ(QX_set_var_lobnd(qc, j, lo), 0);
        EXPECT_EQ(QX_set_var_upbnd(qc, j, up), 0);
        EXPECT_EQ(QX_set_var_type(qc, j, type), 0);
    }
    void linearObj(const std::vector<int>& v, const std::vector<double>& c) {
        EXPECT_EQ(QX_add_obj_linear_struct(qc, static_cast<int>(v.size()), v.data(), c.data()), 0);
    }
    // sum c_k x_{v1_k} x_{v2_k}
    void quadObj(const std::vector<int>& v1, const std::vector<int>& v2, const std::vector<double>& c) {
        EXPECT_EQ(QX_add_obj_quadratic_struct(qc, static_cast<int64_t>(v1.size()), v1.data(), v2.data(), c.data()), 0);
    }
    int row(double lo, double up) {
        int index = -1;
        EXPECT_EQ(QX_add_con(qc, &index), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, index, lo), 0);
        EXPECT_EQ(QX_set_con_upbnd(qc, index, up), 0);
        return index;
    }
    void linearRow(int r, const std::vector<int>& v, const std::vector<double>& c) {
        std::vector<int> rows(v.size(), r);
        EXPECT_EQ(QX_add_con_linear_struct(qc, static_cast<int64_t>(v.size()), rows.data(), v.data(), c.data()), 0);
    }
    void quadRow(int r, const std::vector<int>& v1, const std::vector<int>& v2, const std::vector<double>& c) {
        std::vector<int> rows(v1.size(), r);
        EXPECT_EQ(QX_add_con_quadratic_struct(qc, static_cast<int64_t>(v1.size()), rows.data(), v1.data(), v2.data(),
                                              c.data()),
                  0);
    }
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, double value) { EXPECT_EQ(QX_set_double_param_by_name(qc, name, value), 0) << name; }
    std::vector<double> incumbent() {
        std::vector<double> x(static_cast<size_t>(n));
        EXPECT_EQ(QX_get_mip_incumbent_x(qc, x.data()), 0);
        return x;
    }
    double incumbentObj() {
        double f = 0.0;
        EXPECT_EQ(QX_get_mip_incumbent_obj(qc, &f), 0);
        return f;
    }

    int n;
};

inline constexpr double kRowInf = 1e20;

// (a) min (x1-2.6)^2 + (x2-3.4)^2 + (x3+1.5)^2, x1+x2+x3 <= 4, x integer in [-5, 5].
inline void modelA(MipModel& m) {
    m.linearObj({0, 1, 2}, {-5.2, -6.8, 3.0});
    m.quadObj({0, 1, 2}, {0, 1, 2}, {1.0, 1.0, 1.0});
    EXPECT_EQ(QX_add_obj_constant(m.qc, 2.6 * 2.6 + 3.4 * 3.4 + 1.5 * 1.5), 0);
    m.linearRow(m.row(-kRowInf, 4.0), {0, 1, 2}, {1.0, 1.0, 1.0});
}

// (d) min -x1-2x2, x1^2+x2^2 <= 12.5, x integer in [-5, 5].
inline void modelD(MipModel& m) {
    m.linearObj({0, 1}, {-1.0, -2.0});
    m.quadRow(m.row(-kRowInf, 12.5), {0, 1}, {0, 1}, {1.0, 1.0});
}

// The node log without its time column (the last field of each line).
inline std::string nodeLogWithoutTimes(const std::string& out) {
    std::string log, line;
    bool inLog = false;
    for (char ch : out) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        if (line.find("Expl  |  Unexpl") != std::string::npos) inLog = true;
        if (line.rfind("EXIT:", 0) == 0) inLog = false;
        if (inLog) {
            const size_t end = line.find_last_not_of(' ');
            const size_t cut = end == std::string::npos ? 0 : line.find_last_of(' ', end);
            log += (cut == std::string::npos ? line : line.substr(0, cut)) + "\n";
        }
        line.clear();
    }
    return log;
}

// A model whose search needs many nodes: a knapsack-like integer program
// with a fractional relaxation at every level, sum (7 + 2j) x_j <= capacity.
inline void manyNodes(MipModel& m, double capacity = 41.5) {
    std::vector<int> v;
    std::vector<double> c, a;
    for (int j = 0; j < m.n; ++j) {
        v.push_back(j);
        c.push_back(-(10.0 + j));
        a.push_back(7.0 + 2.0 * j);
    }
    m.linearObj(v, c);
    m.linearRow(m.row(-kRowInf, capacity), v, a);
}

}  // namespace tsmodel
