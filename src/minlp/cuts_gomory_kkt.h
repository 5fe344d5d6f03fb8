// The steps of the Gomory cuts read from the factored KKT system of a
// finished interior-point solve, and the view of that solve they share with
// the lift-and-project cuts (the active rows).
#pragma once

#include <cstdint>
#include <vector>

struct QX_context;

namespace quarix {

// The finished interior-point solve in solver space (views into the
// barrier's arrays). Rows: nEq equality rows, nIneq inequality rows with a
// slack, nBounds bound rows with a slack; primal part: the n variables, then
// the slacks in the order of the non-equality rows.
struct CutsKktView {
    int32_t n = 0;
    int32_t nPrimal = 0;
    int32_t nRows = 0;
    int32_t nEq = 0;
    int32_t nIneq = 0;
    int32_t nCons = 0;    // nEq + nIneq: the constraint rows; bound rows follow
    int64_t nnz = 0;      // Jacobian triplets, bound rows and slack columns included
    const int32_t* jacRow = nullptr;
    const int32_t* jacCol = nullptr;
    const double* jacVal = nullptr;
    const double* z = nullptr;       // nPrimal: variables, then slacks
    const double* lambda = nullptr;  // nRows
    const double* r = nullptr;       // nRows: row value less slack (equalities: the violation)
    const double* barLo = nullptr;   // n: the interior-point bounds
    const double* barUp = nullptr;
    const double* lo = nullptr;      // n: the solver-space bounds
    const double* up = nullptr;
    int32_t slackOf(int32_t row) const { return row < nEq ? -1 : n + (row - nEq); }
    // The slack's value, 0 for an equality row.
    double slack(int32_t row) const { return row < nEq ? 0.0 : z[slackOf(row)]; }
};
// False when the solve has a structure the generators do not handle (cone
// blocks, rewritten norms, penalty variables, relaxed equalities, fixed
// variables) or left no factored KKT system.
bool cutsKktView(QX_context* ctx, CutsKktView* view);
// The problem is known to be convex (the convexity check or the option).
bool cutsKnownConvex(const QX_context* ctx);

// The nonlinear rows to project out of a tableau row (mode 0, problems not
// known to be convex).
struct CutsProjection {
    int32_t k = 0;
    int32_t factorised = 0;
    int32_t failed = 0;
    std::vector<int32_t> rows;
    std::vector<int32_t> pivots;
    std::vector<double> vec;
    std::vector<double> columns;  // k columns of nRows dual values
    std::vector<double> matrix;   // k x k, column-major
};

enum CutsActiveMode : int32_t { kActiveGomory = 0, kActiveLiftProject = 1 };
// Active flags per row (0 inactive, 1 active, 2 a convex nonlinear row in
// mode 1); fills the projection in mode 0 when the problem is not known to
// be convex. Returns the number of rows flagged.
int32_t CUTSmarkActiveRows(QX_context* ctx, const CutsKktView& v, int32_t* active, CutsProjection* projection,
                           int32_t mode);

// The release of rows or variables that balances the active rows against
// the variables they touch.
enum CutsReleaseMode : int32_t { kReleaseSquare = 1, kReleaseRows = 2, kReleaseVars = 3 };
struct CutsRelease {
    int32_t marked = 0;   // variables marked 'b'
    int32_t active = 0;   // active rows
    int32_t mode = kReleaseSquare;
    int32_t extra = 0;    // the imbalance, then the rows released or variables fixed
    int32_t factorised = 0;
    int32_t failed = 0;
    std::vector<int32_t> index;
    std::vector<int32_t> pivots;
    std::vector<double> vec;
    std::vector<double> matrix;   // extra x extra, column-major
    std::vector<double> columns;  // extra columns of nRows dual values
};

// Unit-vector solves with the barrier's KKT factor.
class CutsKktSolver {
public:
    CutsKktSolver(QX_context* ctx, const CutsKktView& v);
    // Solves with the unit right-hand side at position pos (primal part,
    // then one per row); the results stay in primal() and dual().
    void solveUnit(int32_t pos);
    const double* primal() const { return primal_.data(); }
    const double* dual() const { return dual_.data(); }

private:
    QX_context* ctx_;
    int32_t total_;
    std::vector<double> rhs_, w1_, w2_, w3_, primal_, dual_;
};

// The state of one run over the candidates.
struct CutsGomoryRun {
    QX_context* ctx;
    CutsKktView v;
    bool knownConvex;
    std::vector<int32_t> active;     // nRows
    std::vector<int32_t> candidate;  // n
    std::vector<char> mark;          // n: 'b' in an active row, else 'n'
    std::vector<int32_t> type;       // n: solver-space variable types
    CutsProjection projection;
    CutsRelease release;
};

// A fractional value: farther than 0.01 from both neighbouring integers.
bool cutsGomoryCandidate(double x);

// The tableau row of variable j over the rows into q (nRows): 0, or -2
// once a release factorisation failed.
int32_t CUTSkktTableauRow(CutsGomoryRun& run, CutsKktSolver& solver, int32_t j, double* q);
// The mixed-integer rounding cut of the row full (nPrimal) = b into cut (n)
// and *rhs: 0, or 1 when no cut is formed.
int32_t CUTSmirFromKktRow(const CutsGomoryRun& run, const double* full, double b, double* cut, double* rhs);
// Drops coefficients between 2^-52 and 1e-8 whose variable is bounded on
// the side of their sign, moving the bound's share into *rhs when that
// bound lies on the far side of 0 (so that the cut stays valid).
void CUTSdropTinyCoefs(const CutsKktView& v, double bndrange, double* cut, double* rhs);
// User-space coefficients from solver-space ones: the kept variables in
// order, 0 for those the presolve removed.
void CUTSscatterToUser(const QX_context* ctx, const double* solver, double* user);

}  // namespace quarix
