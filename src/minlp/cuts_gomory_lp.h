// Mixed-integer Gomory cuts from an optimal simplex basis: the tableau row of
// each basic integer variable with a fractional value, turned into a cut by
// the mixed-integer rounding formula. Pure functions over the LP as the
// engine holds it and the variables' bounds and types, so that the active-set
// method and the tests call the same code.
#pragma once

#include <cstdint>
#include <vector>

struct QX_context;

namespace quarix {

struct Clp_Simplex;

// The LP as loaded: numCols variables x and numRows rows, the first
// numEqRows of them equalities, every row lower <= a.x <= upper.
struct GomoryLpView {
    int32_t numCols;
    int32_t numRows;
    int32_t numEqRows;
    const int64_t* colStarts;   // numCols + 1
    const int32_t* rowIndex;
    const double* values;
    const double* rowLower;
    const double* rowUpper;
    const double* x;            // the LP's column solution
};

// What a cut may rest on: the variables' bounds (a bound at or beyond
// infinity in magnitude is absent) and types (0 continuous, 1 integer,
// 2 binary), one per LP column.
struct GomoryVarSpace {
    const double* lower;
    const double* upper;
    const int32_t* types;
    double infinity;
};

// Dense cuts coefs . x <= rhs over the LP's columns; row i of coefs starts
// at i * numCols.
struct DenseCuts {
    int32_t numCols = 0;
    std::vector<double> coefs;
    std::vector<double> rhs;
    int32_t count() const { return static_cast<int32_t>(rhs.size()); }
    const double* row(int32_t i) const { return coefs.data() + static_cast<size_t>(i) * numCols; }
};

// How the slack s of an LP row is measured: equality rows have s = 0, an
// inequality row bounded below s = a.x - lower >= 0, one bounded only above
// s = upper - a.x >= 0 (complemented), a free row s = a.x of either sign.
enum LpRowSlack : int32_t { kSlackEquality = 0, kSlackLower = 1, kSlackUpper = 2, kSlackFree = 3 };
int32_t lpRowSlack(const GomoryLpView& lp, double infinity, int32_t row);

// Results of gomoryCutsFromBasis.
enum GomoryLpResult : int32_t {
    kGomoryLpDone = 0,          // whatever the single candidates gave
    kGomoryLpNoCandidate = -1,
    kGomoryLpNoBasis = 2        // the engine holds no factorised basis
};

// The cut of one tableau row (numCols + numRows entries: the columns, then
// the row slacks as lpRowSlack measures them) whose value is b: 0 and the cut in cut[0 ..
// numCols) and *rhs, or 1 when no cut can be formed (no integer column, a
// variable or row with no finite bound in the way).
int32_t CUTSmirFromLpRow(const GomoryLpView& lp, const GomoryVarSpace& vars, const double* tableauRow, double b,
                         double* cut, double* rhs);

// One cut per basic integer column whose value lies more than 0.01 from
// every integer, read from the factorisation the engine kept after its
// last solve; the cuts are appended to out (tiny coefficients dropped).
int32_t gomoryCutsFromBasis(Clp_Simplex* h, const GomoryLpView& lp, const GomoryVarSpace& vars, DenseCuts* out);

// Sets to 0 every coefficient c with 2^-52 < |c| < 1e-8 whose variable is
// bounded on the side that makes c.x smallest, and moves the bound's part
// c * bound into *rhs when it is negative, so that the cut stays valid.
void cutsDropTinyCoefs(const GomoryVarSpace& vars, int32_t n, double* cut, double* rhs);

// The types of the variables the presolve kept, in solver order (the
// model's mixed-integer types where a relaxation replaced them).
std::vector<int32_t> cutsSolverVarTypes(const QX_context* ctx);

}  // namespace quarix
