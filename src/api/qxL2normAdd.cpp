// L2-norm terms ||A x + b|| of constraints (second-order cone constraints
// with suitable bounds): one record per call with a non-empty matrix, kept
// in the model's list in the order added; and the records' creation,
// release and copy.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "api/qxStructFrame.h"

namespace quarix {

namespace {

// sqrt(sum of squares) of the constants in order; when the plain sum
// overflows although every value is finite, the scaled form gives the norm.
double norm2(const double* v, int32_t n) {
    // The plain sum is tried first. For {3e200, 4e200} the squares overflow to infinity, so the
    // code goes on to the scaled form.
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += v[k] * v[k];
    if (std::isfinite(sum)) return std::sqrt(sum);
    // With finite input an infinite sum implies a nonzero entry, so scale is positive and the
    // division is defined. For {3e200, 4e200} scale is 4e200, the scaled sum is 0.5625 + 1 =
    // 1.5625 and the result 4e200 * 1.25 = 5e200. Callers must refuse infinite or NaN entries
    // beforehand.
    double scale = 0.0;
    for (int32_t k = 0; k < n; ++k) scale = std::max(scale, std::fabs(v[k]));
    double scaled = 0.0;
    for (int32_t k = 0; k < n; ++k) scaled += (v[k] / scale) * (v[k] / scale);
    return scale * std::sqrt(scaled);
}

}  // namespace

// Creates a record with arrays sized for nCoords and nnz but leaves its own nCoords and nnz fields
// at 0; the caller sets them once the data is complete. Failure shows in two ways: null when the
// record itself cannot be allocated, an exception when one of its arrays cannot. The caller owns
// the record until it is put in the model's list.
QX_l2normStruct* newL2normStruct(QX_context* ctx, QX_model* model, int32_t nCoords, int64_t nnz) {
    QX_l2normStruct* rec = static_cast<QX_l2normStruct*>(std::calloc(1, sizeof(QX_l2normStruct)));
    if (rec == nullptr) return nullptr;
    rec->owner = ctx;
    rec->model = model;
    // A negative constraint marks a record without a usable term; evalL2normCons skips it. Calloc
    // alone would leave 0, which is a valid constraint index.
    rec->constraint = -1;
    try {
        allocIntArray(ctx, &rec->indexCoords, nnz);
        allocIntArray(ctx, &rec->indexVars, nnz);
        allocDoubleArray(ctx, &rec->coefs, nnz);
        allocDoubleArray(ctx, &rec->constants, nCoords);
    } catch (...) {
        // Out of memory for the arrays: the record goes with them.
        freeL2normStruct(rec);
        // Rethrown so that the caller never receives a record with some arrays absent. The release
        // works on a partly built record because calloc left the unallocated slots null.
        throw;
    }
    return rec;
}

// Does not touch the model's list or numL2norms, so a caller that releases a listed record must
// also see to its list entry.
void freeL2normStruct(QX_l2normStruct* rec) {
    if (rec == nullptr) return;
    freeIntArray(&rec->indexCoords);
    freeIntArray(&rec->indexVars);
    freeDoubleArray(&rec->coefs);
    freeDoubleArray(&rec->constants);
    std::free(rec);
}

// Copies the term but not owner or model, which dst keeps from its own creation. Arrays that are
// null or empty in src are skipped, and their slots in dst stay as they were.
void copyL2normStruct(QX_context* ctx, const QX_l2normStruct* src, QX_l2normStruct* dst) {
    dst->nCoords = src->nCoords;
    dst->nnz = src->nnz;
    dst->constraint = src->constraint;
    if (src->indexCoords != nullptr && src->nnz > 0) {
        allocIntArray(ctx, &dst->indexCoords, src->nnz);
        std::copy(src->indexCoords, src->indexCoords + src->nnz, dst->indexCoords);
    }
    if (src->indexVars != nullptr && src->nnz > 0) {
        allocIntArray(ctx, &dst->indexVars, src->nnz);
        std::copy(src->indexVars, src->indexVars + src->nnz, dst->indexVars);
    }
    if (src->coefs != nullptr && src->nnz > 0) {
        allocDoubleArray(ctx, &dst->coefs, src->nnz);
        std::copy(src->coefs, src->coefs + src->nnz, dst->coefs);
    }
    if (src->constants != nullptr && src->nCoords > 0) {
        allocDoubleArray(ctx, &dst->constants, src->nCoords);
        std::copy(src->constants, src->constants + src->nCoords, dst->constants);
    }
}

}  // namespace quarix

using namespace quarix;

// Adds ||A x + b|| to one constraint, with A given as nnz triplets and b as constants, where null
// stands for all zeros. The arguments are checked before the lock is taken; the triplets are
// checked one by one while they are copied into the new record.
extern "C" QX_API int QX_add_con_L2norm(QX_context* qc, int indexCon, int nCoords, int64_t nnz,
                                        const int* indexCoords, const int* indexVars, const double* coefs,
                                        const double* constants) {
    const char* name = "QX_add_con_L2norm";
    int rc = enterStructCall(qc, name, kNeedVars | kNeedCons, StructPhase::kBeforeFirstSolve);
    if (rc != kGoOn) return rc;

    // Comes before the range checks, so an empty matrix follows its own rules: with no coordinates
    // or no constants the call succeeds and adds nothing, and indexCon is not examined here.
    if (nnz == 0) {
        // An empty matrix leaves the constant ||b||.
        if (nCoords < 1 || constants == nullptr) return 0;
        logPrintf(qc, "WARNING: The matrix passed to %s() is empty.  Adding constant structure.\n", name);
        for (int j = 0; j < nCoords; ++j) {
            if (!std::isfinite(constants[j])) {
                logPrintf(qc, "ERROR: L2 norm value constants[%d] is undefined.\n", j);
                return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
            }
        }
        // The term no longer depends on x, so it becomes an ordinary constant and no record is
        // made. For constants {3, 4} the value added is 5.
        return QX_add_con_constant(qc, indexCon, norm2(constants, nCoords));
    }
    if (nnz < 0) return badStructCount(qc, name);
    if (nCoords < 1) {
        logPrintf(qc, "ERROR: The number of coordinates nCoords passed to %s() must be positive.\n", name);
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    }
    // The index must be proven in range before it is used to read cTypes below.
    const int32_t mCons = qc->prob.numCons;
    if (indexCon < 0 || indexCon >= mCons) {
        logPrintf(qc, "ERROR: Constraint index %d passed to %s() outside of range.\n", indexCon, name);
        logPrintf(qc, "       The index should be less than %d and non-negative.\n", mCons);
        return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
    }
    if ((rc = requireArray(qc, name, "indexCoords", indexCoords)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    // Type -1 is a constraint that has not been given a linear type yet, and 1 is a linear one.
    // Success sets type 3, so a second norm on the same constraint is refused here.
    const int32_t type = qc->prob.cTypes[indexCon];
    if (type != -1 && type != 1) {
        logPrintf(qc, "ERROR: Currently L2 norm structure may only be added to constraints\n");
        logPrintf(qc, "       with linear or constant structure.\n");
        return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
    }

    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        QX_model* m = qc->model;
        const int64_t count = m->numL2norms;
        // Room in the list is made before the record exists, so a failure to grow the list cannot
        // leak a record.
        reserveEntries(qc, reinterpret_cast<char***>(&m->l2norms), count, count + 1);
        QX_l2normStruct* rec = newL2normStruct(qc, m, nCoords, nnz);
        if (rec == nullptr) {
            logPrintf(qc, "ERROR: Unable to allocate memory to hold L2 norm structure in %s().\n", name);
            return enterErrorState(qc, QX_RC_OUT_OF_MEMORY);
        }
        // The list takes the record before its data is checked. If a check below fails, the record
        // stays listed with constraint -1 and zero counts: the list still holds it, and the
        // evaluation passes over it.
        m->l2norms[count] = rec;
        m->numL2norms += 1;

        for (int j = 0; j < nCoords; ++j) {
            const double b = constants != nullptr ? constants[j] : 0.0;
            if (!std::isfinite(b)) {
                logPrintf(qc, "ERROR: L2 norm value constants[%d] is undefined.\n", j);
                return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
            }
            rec->constants[j] = b;
        }
        const int32_t n = qc->prob.numVars;
        // Repeated pairs of row and variable are stored as separate entries and add up in the
        // evaluation: coefficients 2 and 3 on the same pair act as 5.
        for (int64_t k = 0; k < nnz; ++k) {
            const long long kk = static_cast<long long>(k);
            const int row = indexCoords[k];
            const int v = indexVars[k];
            if (row < 0 || row >= nCoords) {
                logPrintf(qc, "ERROR: L2 norm matrix row/coordinate index %d in indexCoords[%lld] outside of range.\n",
                          row, kk);
                logPrintf(qc, "       The index should be less than %d and non-negative.\n", nCoords);
                return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
            }
            if (v < 0 || v >= n) {
                logPrintf(qc, "ERROR: L2 norm matrix column/variable index %d in indexVars[%lld] outside of range.\n",
                          v, kk);
                logPrintf(qc, "       The index should be less than %d and non-negative.\n", n);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            if (!std::isfinite(coefs[k])) {
                logPrintf(qc, "ERROR: L2 norm matrix coefficient %lld corresponding to\n", kk);
                logPrintf(qc, "       coordinate index=%d, variable index=%d, is undefined.\n", row, v);
                return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
            }
            rec->indexCoords[k] = row;
            rec->indexVars[k] = v;
            rec->coefs[k] = coefs[k];
        }
        // Set only after every entry has passed its checks. A valid constraint index is what makes
        // evalL2normCons use the record, so these lines must stay behind the loop.
        rec->nCoords = nCoords;
        rec->constraint = indexCon;
        rec->nnz = nnz;
        // Adding linear terms later keeps this type, because that code changes a type only when it
        // is -1.
        qc->prob.cTypes[indexCon] = 3;
        return 0;
    });
}
