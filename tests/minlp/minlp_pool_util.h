// A cut pool over a small context, released with its record as its owners
// do, and the addition of cuts the way the separators make them.
#pragma once

#include <vector>

#include "api/api_test_util.h"
#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_row_key.h"

namespace minlptest {

class PoolOf : public qxtest::ApiContext {
public:
    PoolOf(int variables, int requestedSize) {
        addVars(variables);
        pool = quarix::poolCreate(qc, nullptr, kPoolScopeGlobal, requestedSize);
    }
    ~PoolOf() {
        quarix::poolFree(pool);
        void* raw = pool;
        quarix::freeBytes(&raw);
    }
    // A keyed cut (the key from its row), scope global; returns its index.
    int add(std::vector<int> cols, std::vector<double> coefs, double lo, double up, int family = kMinlpCutClique) {
        int index = -1;
        const uint64_t key = quarix::minlpRowKey(static_cast<int>(cols.size()), cols.data(), coefs.data());
        EXPECT_EQ(quarix::poolNewHashedCut(pool, &index, key), 0);
        EXPECT_EQ(quarix::poolAddRow(pool, static_cast<int>(cols.size()), index, cols.data(), coefs.data(), lo, up), 0);
        quarix::poolSetScope(pool, index, kPoolScopeGlobal);
        quarix::poolSetFamily(pool, index, family);
        return index;
    }
    MINLPcutPool* pool = nullptr;
};

}  // namespace minlptest
