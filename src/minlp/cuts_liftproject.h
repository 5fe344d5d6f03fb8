// Lift-and-project cuts from the split disjunction x_k <= d or x_k >= d + 1
// of a fractional integer variable: the membership LP of the point x* in
// the convex hull of the two sides of a linear relaxation (active linear
// rows, variable bounds, outer-approximation rows of convex rows) gives,
// through its row duals, a cut valid on both sides; variables held at a
// bound are lifted back in, integer variables strengthened. Pure functions
// over the relaxation, so that the continuous solve and the tests call the
// same code.
#pragma once

#include <cstdint>
#include <vector>

#include "minlp/cuts_gomory_lp.h"

namespace quarix {

// Row flags of the relaxation.
enum LiftProjectRowFlag : int32_t { kLiftRowUnused = 0, kLiftRowLinear = 1, kLiftRowConvex = 2 };
// Variable flags: held at a bound, the split candidates, free to move.
enum LiftProjectVarFlag : int32_t { kLiftVarHeld = 0, kLiftVarCandidate = 1, kLiftVarFree = 2 };

// One constraint lower <= g(x) <= upper: its gradient (sparse, a fixed
// pattern) and value at x*; a convex row's gradient and value are replaced
// by the evaluator at the refinement points.
struct LiftProjectRow {
    std::vector<int32_t> cols;
    std::vector<double> grad;
    double value;
    double lower, upper;
    int32_t flag;
};

// Evaluates the convex rows at p: writes value and grad (in the row's cols
// order) of every row flagged kLiftRowConvex; 0 on success.
typedef int32_t (*LiftProjectEvaluator)(void* user, const double* p, std::vector<LiftProjectRow>* rows);

struct LiftProjectProblem {
    int32_t n;
    const double* x;            // x*
    GomoryVarSpace vars;        // bounds, types, infinity
    std::vector<LiftProjectRow> rows;
    LiftProjectEvaluator evaluate;  // null: no convex row is refined
    void* evalUser;
    double timeLimit;           // seconds per LP solve
};

// Results of liftProjectCuts.
enum LiftProjectResult : int32_t { kLiftDone = 0, kLiftNoCandidate = -1, kLiftNoRow = 1, kLiftEngineFailed = 1 };

// The flags of the variables: candidates (type 1 or 2, more than 0.01 from
// both floor and ceiling), free (more than 0.01 from both bounds) or held.
// Returns the number of candidates.
int32_t liftProjectVarFlags(const LiftProjectProblem& p, std::vector<int32_t>* flags);

// The cut of candidate k with split value d, appended to out: 0, or 1 when
// the LP engine failed (no cut). warm holds the row statuses the first
// refinement of a candidate saves and the next candidate starts from.
int32_t CUTSliftProjectLp(const LiftProjectProblem& p, int32_t k, double d, const std::vector<int32_t>& varFlags,
                          std::vector<int32_t>* warm, DenseCuts* out);

// One cut per candidate in index order, stopping at the first engine
// failure: 0 when at least one cut was made or every candidate succeeded,
// -1 no candidate, 1 no flagged row or a failure before any cut.
int32_t liftProjectCuts(const LiftProjectProblem& p, DenseCuts* out);

}  // namespace quarix
