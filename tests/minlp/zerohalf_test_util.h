// All-integer systems for the zero-half separator, held in vectors.
#pragma once

#include <vector>

#include "minlp/cuts_zerohalf.h"

namespace minlptest {

// integerPoints() reads sense 'L' as at most rhs, 'G' as at least rhs, and any other character as
// equality.
struct ZhRow {
    std::vector<std::pair<int, int>> terms;  // (column, coefficient)
    char sense;
    int rhs;
};

// Columns are numbered from 0, and a term's column indexes lb, ub and x alike, so the three need
// one entry per column.
struct ZhSystem {
    std::vector<int> lb, ub;
    std::vector<double> x;
    std::vector<ZhRow> rows;
    // Flat arrays behind input().
    quarix::ZHinputArrays arrays;

    // Starts from empty arrays, so rows may be edited between calls without old terms lingering.
    // The flat arrays and x back the result, so keep the system alive and unchanged while it is in
    // use.
    quarix::ZHinput input() {
        arrays = quarix::ZHinputArrays{};
        for (const ZhRow& r : rows) {
            // Taken before the row's terms are appended: rows of 2 and 3 terms get starts 0 and 2.
            arrays.start.push_back(static_cast<int>(arrays.colIndex.size()));
            arrays.length.push_back(static_cast<int>(r.terms.size()));
            for (const auto& t : r.terms) {
                arrays.colIndex.push_back(t.first);
                arrays.coef.push_back(t.second);
            }
            arrays.rhs.push_back(r.rhs);
            arrays.sense.push_back(r.sense);
        }
        arrays.lb = lb;
        arrays.ub = ub;
        return arrays.view(static_cast<int>(x.size()), x.data());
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
    // The cuts are copied into vectors because zhFreeOutput() releases the separator's output
    // before the return.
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
    // Counts through the box like an odometer, column 0 fastest: bounds 0..1 on two columns give
    // (0,0), (1,0), (0,1), (1,1). Each lower bound must not exceed its upper bound, as a column
    // wraps only on equality.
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
        // Columns at their upper bound fall back to the lower one and carry; when every column
        // carries, the box is exhausted.
        for (; j < n && p[j] == s.ub[j]; ++j) p[j] = s.lb[j];
        if (j == n) return points;
        ++p[j];
    }
}

// 1 when the cut holds at every point.
inline bool holdsAt(const std::vector<int>& cols, const std::vector<int>& coefs, int rhs,
                    const std::vector<std::vector<int>>& points) {
    // The cut is read as at most rhs, so a cut of another sense must be converted first. An empty
    // point list yields true.
    for (const std::vector<int>& p : points) {
        long long a = 0;
        for (size_t k = 0; k < cols.size(); ++k) a += static_cast<long long>(coefs[k]) * p[cols[k]];
        if (a > rhs) return false;
    }
    return true;
}

}  // namespace minlptest
