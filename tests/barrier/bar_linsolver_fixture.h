// A context with hand-made KKT-shaped and augmented-system matrices behind
// the layout hooks, for the back-end set-up, factorisation and solve tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "barrier/bar_linsolver_internal.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/test_seams.h"

namespace bartest {

using Dense = std::vector<std::vector<double>>;

// The upper triangle of a symmetric matrix, by rows, 1-based, every
// diagonal entry present (also the zero ones).
struct Triplets {
    int32_t n = 0;
    std::vector<int32_t> row, col;
    std::vector<double> val;
};

// Scans each row from its diagonal rightwards, so the entries come out sorted by row and then
// column. For [[2,0,1],[0,3,1],[1,1,0]] the pairs are (1,1), (1,3), (2,2), (2,3) and (3,3), the
// last with value 0. Only the part with j >= i is read, so the input must be symmetric.
inline Triplets upperOf(const Dense& a) {
    Triplets t;
    t.n = static_cast<int32_t>(a.size());
    for (int32_t i = 0; i < t.n; ++i)
        for (int32_t j = i; j < t.n; ++j)
            if (i == j || a[i][j] != 0.0) {
                t.row.push_back(i + 1);
                t.col.push_back(j + 1);
                t.val.push_back(a[i][j]);
            }
    return t;
}

// KKT matrix [H A'; A 0] of a problem with nv variables.
inline Dense kktOf(const Dense& h, const Dense& jac) {
    const size_t nv = h.size(), m = jac.size();
    Dense k(nv + m, std::vector<double>(nv + m, 0.0));
    for (size_t i = 0; i < nv; ++i)
        for (size_t j = 0; j < nv; ++j) k[i][j] = h[i][j];
    // Constraint row r goes to row nv + r and is mirrored into column nv + r, which keeps k
    // symmetric as upperOf requires. The lower right m by m block keeps its zeros.
    for (size_t r = 0; r < m; ++r)
        for (size_t j = 0; j < nv; ++j) k[nv + r][j] = k[j][nv + r] = jac[r][j];
    return k;
}

// Dense reference solve by Gaussian elimination with partial pivoting.
inline std::vector<double> denseSolve(Dense a, std::vector<double> b) {
    // Both arguments are copies, so the caller's matrix and right-hand side survive the
    // elimination and can be used again in the test.
    const size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        // KKT matrices have zero diagonals in the constraint rows, so the largest entry of the
        // column is brought up first; without the swap a zero pivot could be divided by. The
        // matrix must be nonsingular.
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::abs(a[i][k]) > std::abs(a[p][k])) p = i;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    // The test decrements after comparing because size_t cannot go below zero: k runs from n - 1
    // down to 0, and n = 0 makes no pass.
    for (size_t k = n; k-- > 0;) {
        for (size_t j = k + 1; j < n; ++j) b[k] -= a[k][j] * b[j];
        b[k] /= a[k][k];
    }
    return b;
}

// What the value assembly saw at each call.
struct UpdateRecord {
    // updateKkt and updateAug fill this by position, so the field order matters. updateAug has no
    // KKT state to report and stores 0 in the first three fields and 1 in recompute.
    int32_t kktRegCount, kktSingularCount, kktRegularize, augRegCount, augRegularize, recompute;
};

class LinsysTest : public ::testing::Test {
protected:
    QX_context* ctx = nullptr;
    std::string out;
    Triplets kktMat, augMat;
    // The value assemblies subtract regValue from the diagonals of the rows
    // from firstConRow on while a regularisation is asked for (and record
    // it in the system's reg when recordReg is set).
    double regValue = 1e-8;
    // Row index counted from 0. buildKkt and buildAug set it to nv, so only the constraint rows
    // get the shift.
    int32_t firstConRow = 0;
    // When false, the matrix stays unshifted although a regularisation is asked for; the request
    // still appears in the update records.
    bool applyReg = true;
    bool recordReg = false;
    std::vector<UpdateRecord> kktUpdates, augUpdates;
    int compactFactors = 0;
    FILE* debugFile = nullptr;

    // The hooks are static and receive only the context, so the fixture is found through the data
    // pointer that SetUp stores. No hook may run before that.
    static LinsysTest* self(QX_context* c) { return static_cast<LinsysTest*>(quarix::seamsOf(c).linsysLayout.data); }

    // Takes its sizes from kktMat and form.nPrimal; both must be set before the call.
    static void allocKkt(QX_context* c) {
        LinsysTest* t = self(c);
        QxLinearSystem& K = c->bar.lsys.kkt;
        quarix::allocLinearSystem(c, &K, t->kktMat.n, static_cast<int64_t>(t->kktMat.val.size()));
        quarix::allocInt64Array(c, &K.diagPos, c->bar.form.nPrimal);
    }
    static void allocAug(QX_context* c) {
        LinsysTest* t = self(c);
        quarix::allocLinearSystem(c, &c->bar.lsys.aug, t->augMat.n, static_cast<int64_t>(t->augMat.val.size()));
    }
    static void patternOf(const Triplets& m, int32_t* rows, int32_t* cols) {
        for (size_t k = 0; k < m.val.size(); ++k) {
            rows[k] = m.row[k];
            cols[k] = m.col[k];
        }
    }
    static void kktPattern(QX_context* c, int32_t* r, int32_t* col) { patternOf(self(c)->kktMat, r, col); }
    static void augPattern(QX_context* c, int32_t* r, int32_t* col) { patternOf(self(c)->augMat, r, col); }

    // Values in visiting order, placed as the assemblies place them.
    void assemble(QxLinsysBackend* be, int32_t dim, double* values, const Triplets& m, bool regularise) {
        // rowCount serves as the fill counter of each row while the values are placed. It ends at
        // the row lengths again, because the same entries are visited as in the pattern.
        std::fill(be->rowCount, be->rowCount + dim, 0);
        for (size_t k = 0; k < m.val.size(); ++k) {
            const int32_t r = m.row[k] - 1;
            // rowStart counts from 1 and values from 0, hence the - 1. With row starts 1, 4, 6, 7,
            // 8 the second entry visited in row 2 goes to 4 - 1 + 1 = 4.
            const int64_t pos = be->rowStart[r] - 1 + be->rowCount[r]++;
            double v = m.val[k];
            if (regularise && applyReg && m.row[k] == m.col[k] && r >= firstConRow) v -= regValue;
            values[pos] = v;
        }
        // Must follow the loop, which leaves each row in visiting order. For Pardiso the values
        // are expected in sorted column order after this call.
        quarix::finishLinsysValues(ctx, be, dim, values);
    }
    static void updateKkt(QX_context* c, int32_t recompute) {
        LinsysTest* t = self(c);
        QxLinearSystem& K = c->bar.lsys.kkt;
        QxLinearSystem& A = c->bar.lsys.aug;
        // Recorded before reg is written below, so the entry shows the state as the caller left
        // it.
        t->kktUpdates.push_back(
            {K.regCount, K.singularCount, K.regularize, A.regCount, A.regularize, recompute});
        // While the KKT storage holds the augmented matrix, the request is read from the augmented
        // system's fields. A count asks for the shift only above 2: with the flag off, regCount 2
        // leaves the diagonals alone and 3 shifts them.
        const bool reg = c->bar.lsys.kktHoldsAug ? (A.regularize != 0 || A.regCount > 2)
                                            : (K.regularize != 0 || K.regCount > 2 || K.singularCount > 2);
        if (reg && t->recordReg) (c->bar.lsys.kktHoldsAug ? A.reg : K.reg) = t->regValue;
        t->assemble(&K.be, K.dim, K.values, t->kktMat, reg);
    }
    static void updateAug(QX_context* c) {
        LinsysTest* t = self(c);
        QxLinearSystem& A = c->bar.lsys.aug;
        t->augUpdates.push_back({0, 0, 0, A.regCount, A.regularize, 1});
        const bool reg = A.regularize != 0 || A.regCount > 2;
        if (reg && t->recordReg) A.reg = t->regValue;
        t->assemble(&A.be, A.dim, A.values, t->augMat, reg);
    }
    static void compact(QX_context* c) { ++self(c)->compactFactors; }

    static int collect(const char* text, void* user) {
        *static_cast<std::string*>(user) += text;
        return 0;
    }

    void SetUp() override {
        ctx = QXL_new();
        ASSERT_NE(ctx, nullptr);
        ctx->putsCallback = collect;
        ctx->putsUserPtr = &out;
        ctx->inUse.algorithm = 1;
        ctx->inUse.linsolver = 2;
        ctx->inUse.hessopt = 1;
        ctx->pre.numVarsSolver = 2;
        ctx->pre.numConsSolver = 1;
        QxLinsysLayoutHooks& h = quarix::installTestSeams(ctx).linsysLayout;
        // Every hook reaches the fixture through this pointer, so it is set together with the
        // function table.
        h.data = this;
        h.allocKKTStructure = allocKkt;
        h.allocAugStructure = allocAug;
        h.kktPattern = kktPattern;
        h.augPattern = augPattern;
        h.updateKKTmatrix = updateKkt;
        h.updateAugMatrix = updateAug;
        h.factorLbfgsCompact = compact;
    }

    void TearDown() override {
        quarix::qxGuard(ctx, [&] {
            // Tests change these three settings, so they are put back to fixed values before the
            // structures are freed. The guard keeps a fatal error in the free calls from ending
            // the teardown early.
            ctx->inUse.linsolver = 2;
            ctx->inUse.algorithm = 1;
            ctx->bar.lsys.augInKkt = 0;
            quarix::freeKKTStructure(ctx);
            quarix::freeAugStructure(ctx);
            return 0;
        });
        quarix::closeBarrierDebugSet(ctx);
        ctx->putsCallback = nullptr;
        ctx->opt.debug = 0;
        QXL_free(&ctx);
    }

    // Debug files open: the summary file is a temporary file.
    void openDebug() {
        ctx->opt.debug = 1;
        ctx->opt.outlev = 1;
        // The zeroed record leaves every file slot but the first null.
        auto* rec = static_cast<QxBarrierDebugLogs*>(std::calloc(1, sizeof(QxBarrierDebugLogs)));
        rec->files[0] = std::tmpfile();
        ctx->bar.dbg.barrierDebugLogs = rec;
    }
    std::string debugText() {
        FILE* f = ctx->bar.dbg.barrierDebugLogs->files[0];
        std::fflush(f);
        // The stream stands at its end after writing, so its position is the text length in bytes.
        const long end = std::ftell(f);
        std::string s(static_cast<size_t>(end), '\0');
        std::rewind(f);
        const size_t got = std::fread(&s[0], 1, s.size(), f);
        s.resize(got);
        // Returns to the end so that later output is appended and the next call measures the full
        // length again.
        std::fseek(f, 0, SEEK_END);
        return s;
    }

    // Sizes, sets up and assembles the KKT system (nv variable rows) for the
    // back end code, as barrier initialisation does.
    void buildKkt(int32_t code, const Dense& k, int32_t nv) {
        kktMat = upperOf(k);
        firstConRow = nv;
        ctx->bar.form.nPrimal = nv;
        ctx->bar.form.nVars = nv;
        ctx->bar.lsys.kkt.be.backendCode = code;
        // The order is fixed: the matrix, nPrimal and the back-end code come first, then the
        // storage, then the controls with the index arrays, and last the values, which are placed
        // through rowStart.
        allocKkt(ctx);
        quarix::initKKTSolverControls(ctx);
        ctx->bar.lsys.kkt.needsAnalysis = 1;
        updateKkt(ctx, 1);
        // Drops the record of the set-up's own assembly, so a test sees only the updates made by
        // the code it calls.
        kktUpdates.clear();
    }
    void buildAug(int32_t code, const Dense& a, int32_t nv) {
        augMat = upperOf(a);
        firstConRow = nv;
        ctx->bar.form.nPrimal = nv;
        ctx->bar.form.nVars = nv;
        ctx->bar.lsys.aug.be.backendCode = code;
        allocAug(ctx);
        quarix::initAugSolverControls(ctx);
        ctx->bar.lsys.aug.needsAnalysis = 1;
        updateAug(ctx);
        augUpdates.clear();
    }
    // The call's result, or the fatal code it ended with.
    int32_t factorKkt(int32_t negExpected) {
        return quarix::qxGuard(ctx, [&] { return quarix::barrierKKTfactor(ctx, negExpected); });
    }
    int32_t factorAug() {
        return quarix::qxGuard(ctx, [&] { return quarix::factoraug(ctx); });
    }
};

// Every internal back end but dense QR.
inline const std::vector<int32_t>& internalBackends() {
    static const std::vector<int32_t> codes = {4, 5, 6, 7, 8};
    return codes;
}

}  // namespace bartest
