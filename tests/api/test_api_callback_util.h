// Helpers of the callback-record tests: a context with variables,
// constraints and residuals, and evaluation callbacks that do nothing.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "api/api.h"
#include "api_test_util.h"
#include "context/test_seams.h"

namespace qxtest {

inline int noEval(QX_context*, QX_callback*, QX_evalRequest*, QX_evalResult*, void*) { return 0; }
inline int otherNoEval(QX_context*, QX_callback*, QX_evalRequest*, QX_evalResult*, void*) { return 1; }

// The tests of the public interface look at what QX_solve prepares; the
// continuous solve behind it is replaced by the driver's test seam (the
// solve driver's own tests run it).
inline void noSolve(QX_context*, int) {}

// A model of n variables, m constraints and r residuals (0 adds none but
// enables the calls that need the kind); output collected and cleared.
class ModelContext : public ApiContext {
public:
    ModelContext(int n, int m, int r = -1) {
        quarix::installTestSeams(qc).standInHook = noSolve;
        EXPECT_EQ(QX_add_vars(qc, n, nullptr), 0);
        EXPECT_EQ(QX_add_cons(qc, m, nullptr), 0);
        if (r >= 0) {
            EXPECT_EQ(QX_add_rsds(qc, r, nullptr), 0);
        }
        out.clear();
    }
    // A record over the given constraints.
    QX_callback* record(bool evalObj, std::vector<int> cons) {
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback(qc, evalObj ? 1 : 0, static_cast<int>(cons.size()), cons.data(), noEval, &cb),
                  0);
        return cb;
    }
    QX_callback* lsqRecord(std::vector<int> rsds) {
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_lsq_eval_callback(qc, static_cast<int>(rsds.size()), rsds.data(), noEval, &cb), 0);
        return cb;
    }
};

}  // namespace qxtest
