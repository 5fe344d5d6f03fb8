// All-integer systems for the zero-half separator, held in vectors.
#pragma once

#include <string>
#include <vector>

#include "minlp/cuts_zerohalf.h"

namespace minlptest {

struct ZhRow {
    std::vector<std::pair<int, int>> terms;  // (column, coefficient)
    char sense;
    int rhs;
};

struct ZhSystem {
    std::vector<int> lb, ub;
    std::vector<double> x;
    std::vector<ZhRow> rows;
    // Flat arrays behind input().
    std::vector<int> start, length, cols, coefs, rhs;
    std::string senses;

    quarix::ZHinput input() {
        start.clear();
        length.clear();
        cols.clear();
        coefs.clear();
        rhs.clear();
        senses.clear();
        for (const ZhRow& r : rows) {
            start.push_back(static_cast<int>(cols.size()));
            length.push_back(static_cast<int>(r.terms.size()));
            for (const auto& t : r.terms) {
                cols.push_back(t.first);
                coefs.push_back(t.second);
            }
            rhs.push_back(r.rhs);
            senses.push_back(r.sense);
        }
        quarix::ZHinput in;
        in.rows = static_cast<int>(rows.size());
        in.columns = static_cast<int>(x.size());
        in.nonzeros = static_cast<int>(cols.size());
        in.rowStart = start.data();
        in.rowLength = length.data();
        in.colIndex = cols.data();
        in.coef = coefs.data();
        in.lb = lb.data();
        in.ub = ub.data();
        in.rhs = rhs.data();
        in.sense = senses.data();
        in.point = x.data();
        return in;
    }
};

// A separated cut as plain values.
struct ZhCutValues {
    std::vector<int> cols, coefs;
    int rhs;
    char sense;
    bool operator==(const ZhCutValues& o) const {
        return cols == o.cols && coefs == o.coefs && rhs == o.rhs && sense == o.sense;
    }
};

// Runs the separator and copies its cuts out; *code gets its return value.
inline std::vector<ZhCutValues> separate(QX_context* work, ZhSystem& s, int* code = nullptr) {
    quarix::ZHoutput out;
    const quarix::ZHinput in = s.input();
    const int r = quarix::ZHseparate(work, in, &out);
    if (code != nullptr) *code = r;
    std::vector<ZhCutValues> cuts;
    for (int i = 0; i < out.count; ++i) {
        ZhCutValues c{{}, {}, out.rhs[i], out.sense[i]};
        for (int k = out.start[i]; k < out.start[i] + out.length[i]; ++k) {
            c.cols.push_back(out.colIndex[k]);
            c.coefs.push_back(out.coef[k]);
        }
        cuts.push_back(c);
    }
    quarix::zhFreeOutput(&out);
    return cuts;
}

// The integer points of the system within its bounds.
inline std::vector<std::vector<int>> integerPoints(const ZhSystem& s) {
    std::vector<std::vector<int>> points;
    std::vector<int> p(s.lb);
    const size_t n = p.size();
    for (;;) {
        bool ok = true;
        for (const ZhRow& r : s.rows) {
            long long a = 0;
            for (const auto& t : r.terms) a += static_cast<long long>(t.second) * p[t.first];
            ok = ok && (r.sense == 'L' ? a <= r.rhs : r.sense == 'G' ? a >= r.rhs : a == r.rhs);
        }
        if (ok) points.push_back(p);
        size_t j = 0;
        for (; j < n && p[j] == s.ub[j]; ++j) p[j] = s.lb[j];
        if (j == n) return points;
        ++p[j];
    }
}

// 1 when the cut holds at every point.
inline bool holdsAt(const std::vector<int>& cols, const std::vector<int>& coefs, int rhs,
                    const std::vector<std::vector<int>>& points) {
    for (const std::vector<int>& p : points) {
        long long a = 0;
        for (size_t k = 0; k < cols.size(); ++k) a += static_cast<long long>(coefs[k]) * p[cols[k]];
        if (a > rhs) return false;
    }
    return true;
}

}  // namespace minlptest
