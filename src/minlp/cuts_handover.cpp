// The hand-over of a node context's continuous-solve cuts to the pool the
// separation driver fills: once per generator run, Gomory cuts as they are,
// lift-and-project cuts only when they are violated, well scaled and sparse.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_continuous.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

constexpr double kNonzero = 2.220446049250313e-16;  // 2^-52
// Acceptance of a lift-and-project cut: largest over smallest magnitude,
// and the share of the variables it may touch on models of at least
// kDenseFrom variables.
constexpr double kMaxDynamism = 1e6;
constexpr double kMaxDensity = 0.35;
constexpr int32_t kDenseFrom = 10;

// One stored row as sparse entries over the pool's variables.
struct SparseRow {
    int32_t* cols = nullptr;
    double* vals = nullptr;
    int32_t length = 0;
    ~SparseRow() {
        freeIntArray(&cols);
        freeDoubleArray(&vals);
    }
};

// The entries above 2^-52 of a dense row; false when one lies beyond the
// pool's variables (a node with more variables than the pool's model), as
// the pool cannot hold that cut whole.
bool gather(const double* row, int32_t n, int32_t poolVars, SparseRow* out) {
    out->length = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (!(std::fabs(row[j]) > kNonzero)) continue;
        if (j >= poolVars) return false;
        out->cols[out->length] = j;
        out->vals[out->length] = row[j];
        ++out->length;
    }
    return true;
}

void addGlobal(MINLPcutPool* pool, int32_t family, const SparseRow& row, double rhs) {
    int32_t index = -1;
    if (poolReserveCut(pool, &index) != 0) return;
    poolSetScope(pool, index, kPoolScopeGlobal);
    poolSetFamily(pool, index, family);
    poolAddRow(pool, row.length, index, row.cols, row.vals, -DBL_MAX, rhs);
}

void countHandOver(QX_context* ctx, int32_t family, int32_t added) {
    MINLPcutStats* record = CUTSstatsOf(ctx, family);
    __atomic_fetch_add(&record->sepCalls, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&record->nodeCuts, added, __ATOMIC_RELAXED);
}

// The acceptance test of a lift-and-project cut at the node's point x.
bool acceptLiftProject(const QX_context* node, const double* row, int32_t n, double rhs, const double* x) {
    int32_t k = 0;
    double largest = n > 0 ? std::fabs(row[0]) : 0.0;
    double activity = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double a = std::fabs(row[j]);
        if (!(a > kNonzero)) continue;
        ++k;
        largest = std::max(largest, a);
        activity += row[j] * x[j];
    }
    double smallest = largest;
    for (int32_t j = 0; j < n; ++j) {
        const double a = std::fabs(row[j]);
        if (a > kNonzero) smallest = std::min(smallest, a);
    }
    if (!(activity - rhs > std::max(1.0, std::fabs(rhs)) * node->opt.feastolabs)) return false;
    if (largest >= kMaxDynamism * smallest) return false;
    if (n >= kDenseFrom && k > kMaxDensity * n) return false;
    return true;
}

}  // namespace

void CUTSpoolGomoryCuts(QX_context* ctx, QX_context* node, MINLPcutPool* pool) {
    const int32_t n = node->prob.numVars;
    const int32_t count = cutsStoreCount(node, kMinlpCutGomory);
    SparseRow row;
    allocIntArray(ctx, &row.cols, std::max(1, n));
    allocDoubleArray(ctx, &row.vals, std::max(1, n));
    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i) {
        double rhs = 0.0;
        const double* dense = cutsStoreRow(node, kMinlpCutGomory, i, &rhs);
        if (!gather(dense, n, pool->variables, &row)) continue;
        addGlobal(pool, kMinlpCutGomory, row, rhs);
        ++added;
    }
    countHandOver(ctx, kMinlpCutGomory, added);
    cutsStoreSetResult(node, kMinlpCutGomory, 1);
}

void CUTSpoolLiftProjectCuts(QX_context* ctx, QX_context* node, MINLPcutPool* pool) {
    const int32_t n = node->prob.numVars;
    const int32_t count = cutsStoreCount(node, kMinlpCutLiftProject);
    SparseRow row;
    allocIntArray(ctx, &row.cols, std::max(1, n));
    allocDoubleArray(ctx, &row.vals, std::max(1, n));
    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i) {
        double rhs = 0.0;
        const double* dense = cutsStoreRow(node, kMinlpCutLiftProject, i, &rhs);
        if (node->prob.x == nullptr || !acceptLiftProject(node, dense, n, rhs, node->prob.x)) continue;
        if (!gather(dense, n, pool->variables, &row)) continue;
        addGlobal(pool, kMinlpCutLiftProject, row, rhs);
        ++added;
    }
    countHandOver(ctx, kMinlpCutLiftProject, added);
    cutsStoreSetResult(node, kMinlpCutLiftProject, 1);
}

}  // namespace quarix
