// The MPS reader's quadratic sections.
//
// QUADOBJ lists one triangle of the matrix Q of the objective term
// 1/2 x'Qx: an entry (i, j, v) with i != j stands for v*x_i*x_j and one on
// the diagonal for v/2*x_i^2. QMATRIX lists the whole symmetric Q, so every
// off-diagonal entry appears twice and each occurrence stands for
// v/2*x_i*x_j. A QCMATRIX block lists the matrix Q of the term x'Qx of one
// constraint: each entry (i, j, v) stands for v*x_i*x_j.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "api/qxMpsRead.h"
#include "context/context.h"

namespace quarix {

namespace {

// The growing entry list of one quadratic section or block.
struct QuadEntries {
    explicit QuadEntries(QX_context* c) : ctx(c) {}
    ~QuadEntries() {
        freeIntArray(&vars1);
        freeIntArray(&vars2);
        freeDoubleArray(&values);
    }
    QuadEntries(const QuadEntries&) = delete;
    QuadEntries& operator=(const QuadEntries&) = delete;
    void reserve(int64_t n) {
        allocIntArray(ctx, &vars1, std::max<int64_t>(n, 1));
        allocIntArray(ctx, &vars2, std::max<int64_t>(n, 1));
        allocDoubleArray(ctx, &values, std::max<int64_t>(n, 1));
        capacity = n;
        count = 0;
    }
    QX_context* ctx;
    int32_t* vars1 = nullptr;
    int32_t* vars2 = nullptr;
    double* values = nullptr;
    int64_t capacity = 0;
    int64_t count = 0;
};

// Reads the entry in r->line as column, column, value with the factors of
// the section into the list. A second column that is not in the column
// table must not read as the quadratic adder's "no second variable" (-1):
// it becomes an index past the last variable, which the adder refuses like
// an unknown first column. Returns 1, 0 for a line of another shape, -1
// for a field that is too long, kBadValue for a value that is not a number
// (its message printed).
constexpr int kBadValue = -2;
int readQuadEntry(MpsReader* r, QuadEntries* q, double diagonalFactor, double offDiagonalFactor) {
    const int nf = scanMpsFields(r->line, r->fields);
    if (nf < 0) return -1;
    if (nf != 3 || q->count >= q->capacity) return 0;
    const int32_t i = nameTableFind(r->cols, r->fields[0]);
    int32_t j = nameTableFind(r->cols, r->fields[1]);
    if (j < 0) j = r->numVars;
    double value = 0.0;
    if (!readMpsValue(r, r->fields[2], &value)) return kBadValue;
    const bool square = std::strcmp(r->fields[0], r->fields[1]) == 0;
    q->vars1[q->count] = i;
    q->vars2[q->count] = j;
    q->values[q->count] = value * (square ? diagonalFactor : offDiagonalFactor);
    ++q->count;
    return 1;
}

}  // namespace

int readMpsQuadObj(MpsReader* r) {
    if (r->sections[kSecQuadObj] == 0) return kMpsRead;
    QX_context* qc = r->qc;
    const char* section = r->quadObjIsQmatrix ? "QMATRIX" : "QUADOBJ";
    const double offDiagonal = r->quadObjIsQmatrix ? 0.5 : 1.0;
    int64_t count = 0;
    int rc = forEachMpsEntry(r, r->sections[kSecQuadObj], [&] {
        ++count;
        return kMpsRead;
    });
    if (rc != kMpsRead) return rc;
    QuadEntries q(qc);
    q.reserve(count);
    rc = forEachMpsEntry(r, r->sections[kSecQuadObj], [&] {
        const int entry = readQuadEntry(r, &q, 0.5, offDiagonal);
        if (entry > 0) return kMpsRead;
        if (entry == kBadValue) return kMpsRefused;
        if (entry < 0) return refuseMpsField(r);
        logPrintf(qc, "ERROR: Incorrect %s entry in MPS file: %s\n", section, r->line);
        return kMpsRefused;
    });
    if (rc != kMpsRead) return rc;
    if (QX_add_obj_quadratic_struct(qc, q.count, q.vars1, q.vars2, q.values) != 0) return kMpsBuildFailed;
    return kMpsRead;
}

int readMpsQcMatrix(MpsReader* r) {
    if (r->sections[kSecQcMatrix] == 0) return kMpsRead;
    QX_context* qc = r->qc;
    FILE* f = r->file;
    bool failed = false;
    if (fseeko(f, r->sections[kSecQcMatrix], SEEK_SET) != 0) return kMpsRefused;
    for (;;) {
        // The block header, skipping blank and comment lines before it.
        MpsLineStatus st;
        do {
            st = readMpsLine(f, r->line);
        } while (st == MpsLineStatus::kOk && classifyMpsLine(r->line) == MpsLineKind::kSkip);
        if (st == MpsLineStatus::kTooLong) return refuseMpsLine(r, st);
        if (st == MpsLineStatus::kEndOfFile) break;
        const int nf = scanMpsFields(r->line, r->fields);
        if (nf < 0) return refuseMpsField(r);
        if (nf == 0 || std::strcmp(r->fields[0], "QCMATRIX") != 0) break;
        const int32_t row = nf > 1 ? nameTableFind(r->rows, r->fields[1]) : -1;
        const int64_t after = ftello(f);

        const int64_t count = countIndentedLines(f, r->line);
        if (count < 0) return refuseMpsLine(r, MpsLineStatus::kTooLong);
        if (fseeko(f, after, SEEK_SET) != 0) return kMpsRefused;
        QuadEntries q(qc);
        q.reserve(count);
        for (int64_t k = 0; k < count;) {
            st = readMpsLine(f, r->line);
            if (st == MpsLineStatus::kTooLong) return refuseMpsLine(r, st);
            if (st != MpsLineStatus::kOk) return refuseChangedMpsFile(r);
            const MpsLineKind kind = classifyMpsLine(r->line);
            if (kind == MpsLineKind::kSkip) continue;
            if (kind == MpsLineKind::kOther) return refuseChangedMpsFile(r);
            ++k;
            const int entry = readQuadEntry(r, &q, 1.0, 1.0);
            if (entry == kBadValue) return kMpsRefused;
            if (entry < 0) return refuseMpsField(r);
            if (entry == 0) {
                logPrintf(qc, "ERROR: Incorrect QCMATRIX entry in MPS file: %s\n", r->line);
                failed = true;
            }
        }
        if (QX_add_con_quadratic_struct_one(qc, q.count, row, q.vars1, q.vars2, q.values) != 0) failed = true;
    }
    return failed ? kMpsBuildFailed : kMpsRead;
}

}  // namespace quarix
