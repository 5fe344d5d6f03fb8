// Random barrier forms (equalities, inequalities, fixed variables and bounds)
// laid into the barrier work state by hand, with the dense full primal-dual
// and augmented systems they stand for, for the layout and solve tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bar_linsolver_fixture.h"
#include "barrier/barrier_internal.h"

namespace bartest {

// Builds a random barrier form in vectors the test owns, points the context's work state at them,
// and writes the same system out densely, so that the library's structured solve can be held
// against a dense reference. make() comes first, because it fills the vectors and attaches them;
// buildKkt() or buildAug() then lays out, assembles and factors, and kktSolve() or augSolve()
// solves with that factor. rowRegs() and fullSystem() read the same vectors, so both sides
// describe one matrix. relErr() measures the distance between two results.
struct FormShape {
    int32_t n, nEq, nIneq, nFixed, nBounds;
    unsigned seed;
};

// After attach() the context holds raw pointers into the vectors below. Values may be edited in
// place, but a vector that grows or is reassigned may move, and attach() must then run again.
class KktSystemTest : public ::testing::Test {
public:
    QX_context* ctx = nullptr;
    std::string out;
    std::vector<double> x, lambda, jacVal, mts, som, hVal;
    std::vector<int32_t> jacRow, jacCol, hI, hJ, boundVarIdx, fixedVarIdx, honor, noDiag;
    // Kept equal to lsys.kkt.pertH, since fullSystem() adds this copy to the diagonal while the
    // library reads its own.
    double pertH = 0.0;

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
    }
    // Frees the two library structures first, then nulls the pointers that lead into the fixture's
    // vectors, so that QXL_free meets no memory it does not own. The Hessian count goes to zero
    // along with its pointers.
    void TearDown() override {
        quarix::qxGuard(ctx, [&] {
            quarix::freeKKTStructure(ctx);
            quarix::freeAugStructure(ctx);
            return 0;
        });
        QxBarrierFields& b = ctx->bar;
        b.it.x = b.it.lambda = b.it.jacVal = b.lsys.multTimesSlack = b.lsys.slackOverMult = nullptr;
        b.form.jacRow = b.form.jacCol = b.form.boundVarIdx = b.form.fixedVarIdx = b.form.varHonorBnds = b.hess.noHessDiag = nullptr;
        ctx->pre.solverHessValues = nullptr;
        ctx->pre.solverHessIndex1 = ctx->pre.solverHessIndex2 = nullptr;
        ctx->pre.solverHessNnz = 0;
        quarix::closeBarrierDebugSet(ctx);
        ctx->putsCallback = nullptr;
        ctx->opt.debug = 0;
        QXL_free(&ctx);
    }

    // The form: a positive definite Hessian with some diagonals left out of
    // its pattern (the explicit diagonals carry pertH), general rows with
    // random coefficients, then fixed-variable and bound rows, then the slack
    // entries -s of the inequality and bound slacks.
    void make(const FormShape& f) {
        // One generator feeds the whole form, so adding, dropping or reordering a draw changes
        // everything after it for a given seed.
        std::mt19937 rng(f.seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
        QxBarrierFields& b = ctx->bar;
        ctx->pre.numVarsSolver = f.n;
        ctx->pre.numConsSolver = f.nEq + f.nIneq;
        b.form.nVars = f.n;
        b.form.nEq = f.nEq;
        b.form.nIneq = f.nIneq;
        b.form.nFixed = f.nFixed;
        b.form.nBounds = f.nBounds;
        // Each bound is a variable bound here, so the nVarBnds test in exempt() holds for each
        // bound row that make() lays out.
        b.form.nVarBnds = f.nBounds;
        b.form.nCons = f.nEq + f.nIneq;
        // One slack per inequality and one per bound; equalities and fixed variables have none.
        // With n = 4, nEq = 1, nIneq = 2, nFixed = 1 and nBounds = 3 there are 5 slacks, 9 primal
        // unknowns, 3 general rows and 7 rows in total.
        b.form.nSlacks = f.nIneq + f.nBounds;
        b.form.nPrimal = b.form.nVars + b.form.nSlacks;
        b.form.nRows = b.form.nCons + f.nFixed + f.nBounds;

        // Hessian: a diagonally dominant upper triangle; every third
        // variable has no diagonal entry of its own (weak couplings only).
        noDiag.assign(static_cast<size_t>(f.n), 0);
        hI.clear();
        hJ.clear();
        hVal.clear();
        for (int32_t i = 0; i < f.n; ++i) {
            if (i % 3 == 2) {
                noDiag[static_cast<size_t>(i)] = 1;
            } else {
                hI.push_back(i);
                hJ.push_back(i);
                // Diagonals lie between 3.5 and 5 and couplings stay within 0.3 in size, so
                // dominance is certain while a variable couples to at most eleven others (11 * 0.3
                // = 3.3).
                hVal.push_back(3.0 + pos(rng));
            }
            // Couplings skip variables 2, 5, 8 and so on as well, so these have no Hessian entry
            // at all, and their diagonal in the dense KKT matrix is pertH alone.
            for (int32_t j = i + 1; j < f.n; ++j)
                if (u(rng) > 0.4 && i % 3 != 2 && j % 3 != 2) {
                    // pattern entries given either way round
                    hI.push_back(u(rng) > 0 ? i : j);
                    hJ.push_back(hI.back() == i ? j : i);
                    hVal.push_back(0.3 * u(rng));
                }
        }
        pertH = 0.5;
        b.lsys.kkt.pertH = pertH;

        x.assign(static_cast<size_t>(b.form.nPrimal), 0.0);
        for (int32_t j = 0; j < f.n; ++j) x[static_cast<size_t>(j)] = u(rng);
        // Slacks, and the multipliers below, are drawn from 0.5 to 2: strictly positive, as the
        // quotient s/lambda and the positive products lambda*s need.
        for (int32_t k = 0; k < b.form.nSlacks; ++k) x[static_cast<size_t>(f.n + k)] = pos(rng);
        lambda.assign(static_cast<size_t>(b.form.nRows), 0.0);
        for (auto& l : lambda) l = pos(rng);

        jacRow.clear();
        jacCol.clear();
        jacVal.clear();
        auto emit = [&](int32_t r, int32_t c, double v) {
            jacRow.push_back(r);
            jacCol.push_back(c);
            jacVal.push_back(v);
        };
        for (int32_t r = 0; r < b.form.nCons; ++r) {
            // The leading entry, 1.5 to 3, outweighs each other coefficient of its row, which
            // stays within 1 in size. The loop below skips its column, so no position is emitted
            // twice.
            emit(r, r % f.n, 1.0 + pos(rng));
            for (int32_t j = 0; j < f.n; ++j)
                if (j != r % f.n && u(rng) > 0.3) emit(r, j, u(rng));
        }
        fixedVarIdx.clear();
        // Counts down from the last variable: n = 5 with nFixed = 2 fixes variables 4 and 3.
        // nFixed must not exceed n, or the index turns negative.
        for (int32_t j = 0; j < f.nFixed; ++j) {
            fixedVarIdx.push_back(f.n - 1 - j);  // apart from the rows' leading variables
            emit(b.form.nCons + j, fixedVarIdx.back(), 1.0);
        }
        boundVarIdx.clear();
        honor.assign(static_cast<size_t>(f.n), 0);
        const int32_t br = b.form.nRows - f.nBounds;
        // Variables are taken in turn and the sign alternates. With n = 3 and nBounds = 4, bounds
        // 0 and 3 both fall on variable 0, one with +1 and the other with -1.
        for (int32_t k = 0; k < f.nBounds; ++k) {
            boundVarIdx.push_back(k % f.n);
            emit(br + k, boundVarIdx.back(), k % 2 == 0 ? 1.0 : -1.0);
        }
        // Even-numbered variables are flagged, so a form with two or more bounds on at least two
        // variables has both exempt and ordinary bound rows.
        for (int32_t j = 0; j < f.n; j += 2) honor[static_cast<size_t>(j)] = 1;
        for (int32_t i = 0; i < f.nIneq; ++i) emit(f.nEq + i, f.n + i, -x[static_cast<size_t>(f.n + i)]);
        for (int32_t k = 0; k < f.nBounds; ++k)
            emit(br + k, f.n + f.nIneq + k, -x[static_cast<size_t>(f.n + f.nIneq + k)]);

        // lambda*s and s/lambda of each slack with its row's multiplier.
        mts.assign(static_cast<size_t>(b.form.nSlacks), 0.0);
        som.assign(static_cast<size_t>(b.form.nSlacks), 0.0);
        // Eliminating a slack with pivot lambda*s and coupling -s takes s*s/(lambda*s) = s/lambda
        // off its row's diagonal, which is why both arrays are needed. For s = 2 and lambda = 0.5
        // the pivot is 1 and the quotient 4, equal to 2*2/1.
        for (int32_t k = 0; k < b.form.nSlacks; ++k) {
            const int32_t row = k < f.nIneq ? f.nEq + k : br + (k - f.nIneq);
            const double s = x[static_cast<size_t>(f.n + k)], l = lambda[static_cast<size_t>(row)];
            mts[static_cast<size_t>(k)] = l * s;
            som[static_cast<size_t>(k)] = s / l;
        }
        // Comes last because the vectors have reached their final size only here.
        attach();
    }

    void attach() {
        QxBarrierFields& b = ctx->bar;
        b.it.x = x.data();
        b.it.lambda = lambda.data();
        b.it.jacVal = jacVal.data();
        b.form.jacRow = jacRow.data();
        b.form.jacCol = jacCol.data();
        // The count includes the slack entries, which sit in the same triplet list as the variable
        // entries.
        b.form.nnzJac = static_cast<int64_t>(jacVal.size());
        b.form.boundVarIdx = boundVarIdx.data();
        b.form.fixedVarIdx = fixedVarIdx.data();
        b.form.varHonorBnds = honor.data();
        b.hess.noHessDiag = noDiag.data();
        b.lsys.multTimesSlack = mts.data();
        b.lsys.slackOverMult = som.data();
        ctx->pre.solverHessNnz = static_cast<int64_t>(hVal.size());
        ctx->pre.solverHessValues = hVal.data();
        ctx->pre.solverHessIndex1 = hI.data();
        ctx->pre.solverHessIndex2 = hJ.data();
    }

    int32_t firstBoundRow() const { return ctx->bar.form.nRows - ctx->bar.form.nBounds; }
    // The range test must come first, as it guards the index into boundVarIdx.
    bool exempt(int32_t k) const { return k < ctx->bar.form.nVarBnds && honor[static_cast<size_t>(boundVarIdx[k])] == 1; }

    // Regularisation of constraint row i: g for equalities, delta for the
    // others, none for exempt bound rows unless everyRow (form full).
    std::vector<double> rowRegs(double g, double delta, bool everyRow, bool boundsUnregularised = false) const {
        const QxBarrierFields& b = ctx->bar;
        std::vector<double> reg(static_cast<size_t>(b.form.nRows), delta);
        for (int32_t i = 0; i < b.form.nEq; ++i) reg[static_cast<size_t>(i)] = g;
        // Fixed-variable rows keep delta in either case. With everyRow set, boundsUnregularised
        // has no effect.
        if (!everyRow)
            for (int32_t k = 0; k < b.form.nBounds; ++k)
                if (exempt(k) || boundsUnregularised) reg[static_cast<size_t>(firstBoundRow() + k)] = 0.0;
        return reg;
    }

    // The full system in the order [x; s; rows]: KKT values (H + pertH I,
    // lambda*s on the slacks) or augmented-system values (identity).
    Dense fullSystem(bool augValues, const std::vector<double>& reg) const {
        const QxBarrierFields& b = ctx->bar;
        const size_t np = static_cast<size_t>(b.form.nPrimal), dim = np + static_cast<size_t>(b.form.nRows);
        Dense k(dim, std::vector<double>(dim, 0.0));
        if (augValues) {
            for (size_t i = 0; i < np; ++i) k[i][i] = 1.0;
        } else {
            for (size_t e = 0; e < hVal.size(); ++e) {
                const size_t i = static_cast<size_t>(hI[e]), j = static_cast<size_t>(hJ[e]);
                // Adding accepts index pairs in either order, and the mirror below is skipped on
                // the diagonal so that diagonal values are not doubled.
                k[i][j] += hVal[e];
                if (i != j) k[j][i] += hVal[e];
            }
            for (int32_t i = 0; i < b.form.nVars; ++i) k[static_cast<size_t>(i)][static_cast<size_t>(i)] += pertH;
            for (int32_t s = 0; s < b.form.nSlacks; ++s)
                k[static_cast<size_t>(b.form.nVars + s)][static_cast<size_t>(b.form.nVars + s)] = mts[static_cast<size_t>(s)];
        }
        // Slack columns start at nVars and lie inside the primal block, so this one loop places
        // both variable and slack entries, each in both triangles.
        for (size_t e = 0; e < jacVal.size(); ++e) {
            const size_t r = np + static_cast<size_t>(jacRow[e]), c = static_cast<size_t>(jacCol[e]);
            k[r][c] += jacVal[e];
            k[c][r] += jacVal[e];
        }
        for (int32_t i = 0; i < b.form.nRows; ++i) k[np + static_cast<size_t>(i)][np + static_cast<size_t>(i)] = -reg[static_cast<size_t>(i)];
        return k;
    }

    // The length follows the current form, so make() has to run first; the order is that of
    // fullSystem().
    std::vector<double> randomRhs(unsigned seed) const {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> r(static_cast<size_t>(ctx->bar.form.nPrimal + ctx->bar.form.nRows));
        for (auto& v : r) v = u(rng);
        return r;
    }

    // Lays out, assembles and factors the KKT matrix in form with back end
    // code; returns the factorisation's result.
    int32_t buildKkt(int32_t form, int32_t code) {
        // Form and back end are set before the layout is allocated, and needsAnalysis is raised so
        // that the factorisation starts with a fresh analysis. dim is read only after layout and
        // assembly, for the count of unknowns beyond the variables.
        ctx->bar.lsys.kkt.form = form;
        ctx->bar.lsys.kkt.be.backendCode = code;
        return quarix::qxGuard(ctx, [&] {
            quarix::allocKKTStructure(ctx);
            quarix::initKKTSolverControls(ctx);
            ctx->bar.lsys.kkt.needsAnalysis = 1;
            quarix::updateKKTmatrix(ctx, 1);
            return quarix::barrierKKTfactor(ctx, ctx->bar.lsys.kkt.dim - ctx->bar.form.nVars);
        });
    }
    // Same sequence on the augmented system, which has its own form, back end and analysis flag;
    // factoraug takes no count.
    int32_t buildAug(int32_t form, int32_t code) {
        ctx->bar.lsys.aug.form = form;
        ctx->bar.lsys.aug.be.backendCode = code;
        return quarix::qxGuard(ctx, [&] {
            quarix::allocAugStructure(ctx);
            quarix::initAugSolverControls(ctx);
            ctx->bar.lsys.aug.needsAnalysis = 1;
            quarix::updateAugMatrix(ctx);
            return quarix::factoraug(ctx);
        });
    }

    // rc is the guard's result. Only kktSolve() fills rhsAfter; after augSolve() it is empty.
    struct Solution {
        std::vector<double> xOut, lamOut, rhsAfter;
        int32_t rc;
    };
    // The right-hand side is taken by value because the solver gets a writable pointer to it; the
    // copy as the solver left it goes back in rhsAfter. The work vectors are sized from dim, so
    // buildKkt() must have run.
    Solution kktSolve(std::vector<double> rhs, int32_t maxRefine) {
        const int32_t dim = std::max(ctx->bar.lsys.kkt.dim, 1);
        std::vector<double> w1(dim), w2(dim), w3(dim);
        Solution s;
        s.xOut.assign(static_cast<size_t>(ctx->bar.form.nPrimal), 0.0);
        s.lamOut.assign(static_cast<size_t>(ctx->bar.form.nRows), 0.0);
        s.rc = quarix::qxGuard(ctx, [&] {
            quarix::barrierKKTsolve(ctx, s.xOut.data(), s.lamOut.data(), rhs.data(), w1.data(), w2.data(), w3.data(),
                                    maxRefine, 0);
            return 0;
        });
        s.rhsAfter = rhs;
        return s;
    }
    Solution augSolve(const std::vector<double>& rhs, int32_t maxRefine) {
        const QxBarrierFields& b = ctx->bar;
        // Sized for the larger of the two systems, and at least 1 so that the work vectors are
        // never empty.
        const int32_t dim = std::max(std::max(b.lsys.aug.dim, b.lsys.kkt.dim), 1);
        std::vector<double> w1(dim), w2(dim), w3(dim), full(static_cast<size_t>(b.form.nPrimal + b.form.nRows));
        Solution s;
        s.xOut.assign(static_cast<size_t>(b.form.nPrimal), 0.0);
        s.lamOut.assign(static_cast<size_t>(b.form.nRows), 0.0);
        s.rc = quarix::qxGuard(ctx, [&] {
            // The right-hand side goes in as two pointers into one vector, the primal part first
            // and the rows from nPrimal on.
            quarix::solveAug(ctx, s.xOut.data(), s.lamOut.data(), rhs.data(), rhs.data() + b.form.nPrimal, full.data(),
                             w1.data(), w2.data(), w3.data(), maxRefine);
            return 0;
        });
        return s;
    }
};

// Largest difference over the largest entry of b: {1, 2.02} against {1, 2} gives 0.02 / 2 = 0.01.
// b must be at least as long as a. The floor on the divisor avoids 0/0, so two zero vectors give
// 0.
inline double relErr(const std::vector<double>& a, const std::vector<double>& b) {
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        num = std::max(num, std::fabs(a[i] - b[i]));
        den = std::max(den, std::fabs(b[i]));
    }
    return num / std::max(den, 1e-300);
}

}  // namespace bartest
