// The EXIT messages of the final report of a mixed-integer solve, by return
// code; "MISQP" rows belong to the mixed-integer SQP method (mip_method 3).
#include "context/context.h"
#include "context/reports.h"
#include "minlp/minlp_report_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Which method or situation a row serves.
enum MipExitVariant : int32_t {
    // Does not match every code: rowApplies refuses 0, which has rows of its own, and lets -101 to
    // -103 through only for mip_method 3.
    kMipExitAny = 0,
    kMipExitMisqp = 1,       // mip_method 3
    kMipExitOther = 2,       // the other methods
    // The three convexity variants divide code 0 among the methods other than MISQP; the value in
    // pre.convexModel picks one of them.
    kMipExitProvenConvex = 3,
    kMipExitAssumedConvex = 4,
    kMipExitNonconvex = 5,
    // Stands apart from kMipExitMisqp for code 0 alone, where the inequality in the message turns
    // round with the goal.
    kMipExitMisqpMaximise = 6,
    kMipExitXtolOnce = 7,
    kMipExitXtolConsecutive = 8
};

// One message for an inclusive range of codes. A single code has codeLow equal to codeHigh.
struct MipExitRow {
    int codeLow;
    int codeHigh;
    int32_t variant;
    // Entries left out of an initialiser are zeroed, so their format is null and ends the message;
    // a row may also fill all four.
    ExitLine lines[4];  // ends at the first null format
};

// Searched from the top, and the first row that matches in both code and variant wins. Rows that
// share a code carry variants that exclude each other, so their order does not matter as long as
// that holds. Ranges run from the more negative code up: {-202, -200} covers -201, while the
// reverse would match nothing.
const MipExitRow kRows[] = {
    {0, 0, kMipExitMisqp,
     {{"EXIT: Satisfactory solution found.\n", kExitArgNone},
      {"      The solution estimate is feasible with objective <= %e\n", kExitArgDouble}}},
    {0, 0, kMipExitMisqpMaximise,
     {{"EXIT: Satisfactory solution found.\n", kExitArgNone},
      {"      The solution estimate is feasible with objective >= %e\n", kExitArgDouble}}},
    {0, 0, kMipExitProvenConvex, {{"EXIT: Optimal solution found.\n", kExitArgNone}}},
    {0, 0, kMipExitAssumedConvex, {{"EXIT: Optimal solution found (assuming convexity).\n", kExitArgNone}}},
    {0, 0, kMipExitNonconvex,
     {{"EXIT: Satisfactory solution found.\n", kExitArgNone},
      {"      The solution estimate is feasible and satisfies the optimality gap\n", kExitArgNone},
      {"      tolerance. Optimality not verified since model is non-convex.\n", kExitArgNone}}},
    {-101, -101, kMipExitXtolOnce,
     {{"EXIT: MISQP converged to a feasible solution estimate; terminate because the\n", kExitArgNone},
      {"      relative change in solution estimate < xtol.\n", kExitArgNone}}},
    {-101, -101, kMipExitXtolConsecutive,
     {{"EXIT: MISQP converged to a feasible solution estimate; terminate because the\n", kExitArgNone},
      {"      relative change in solution estimate < xtol for %d consecutive iterations.\n", kExitArgInt}}},
    {-102, -102, kMipExitAny, {{"EXIT: MISQP feasible solution estimate cannot be improved.\n", kExitArgNone}}},
    {-103, -103, kMipExitAny,
     {{"EXIT: MISQP converged to a feasible solution estimate; terminate because the\n", kExitArgNone},
      {"      relative change in the objective function < %e for %d consecutive\n", kExitArgDoubleInt},
      {"      feasible iterations.\n", kExitArgNone}}},
    {-202, -200, kMipExitMisqp,
     {{"EXIT: MISQP algorithm completed. No integer feasible point found.\n", kExitArgNone}}},
    {-202, -200, kMipExitOther, {{"EXIT: Problem appears to be infeasible.\n", kExitArgNone}}},
    {-205, -203, kMipExitAny, {{"EXIT: Problem appears to be infeasible.\n", kExitArgNone}}},
    {-300, -300, kMipExitAny, {{"EXIT: Problem appears to be unbounded.\n", kExitArgNone}}},
    {-400, -400, kMipExitAny, {{"EXIT: Iteration limit reached. Integer feasible point found.\n", kExitArgNone}}},
    {-401, -401, kMipExitAny, {{"EXIT: Time limit reached. Integer feasible point found.\n", kExitArgNone}}},
    {-402, -402, kMipExitAny,
     {{"EXIT: Function evaluation limit reached. Integer feasible point found.\n", kExitArgNone}}},
    {-403, -403, kMipExitMisqp,
     {{"EXIT: MISQP algorithm completed. Integer feasible point found.\n", kExitArgNone}}},
    {-403, -403, kMipExitOther,
     {{"EXIT: All nodes have been explored. Integer feasible point found.\n", kExitArgNone}}},
    {-404, -404, kMipExitAny, {{"EXIT: Terminating at first integer feasible point.\n", kExitArgNone}}},
    {-405, -405, kMipExitAny,
     {{"EXIT: Subproblem solve limit reached. Integer feasible point found.\n", kExitArgNone}}},
    {-406, -406, kMipExitAny, {{"EXIT: Node limit reached. Integer feasible point found.\n", kExitArgNone}}},
    {-410, -410, kMipExitAny, {{"EXIT: Iteration limit reached. No integer feasible point found.\n", kExitArgNone}}},
    {-411, -411, kMipExitAny, {{"EXIT: Time limit reached. No integer feasible point found.\n", kExitArgNone}}},
    {-412, -412, kMipExitAny,
     {{"EXIT: Function evaluation limit reached. No integer feasible point found.\n", kExitArgNone}}},
    {-413, -413, kMipExitMisqp,
     {{"EXIT: MISQP algorithm completed. No integer feasible point found.\n", kExitArgNone}}},
    {-413, -413, kMipExitOther,
     {{"EXIT: All nodes have been explored. No integer feasible point found.\n", kExitArgNone}}},
    {-415, -415, kMipExitAny,
     {{"EXIT: Subproblem solve limit reached. No integer feasible point found.\n", kExitArgNone}}},
    {-416, -416, kMipExitAny, {{"EXIT: Node limit reached. No integer feasible point found.\n", kExitArgNone}}},
    {-500, -500, kMipExitAny, {{"EXIT: Callback function error.\n", kExitArgNone}}},
    {-501, -501, kMipExitAny, {{"EXIT: LP solver error.\n", kExitArgNone}}},
    {-502, -502, kMipExitAny, {{"EXIT: Evaluation error.\n", kExitArgNone}}},
    {-503, -503, kMipExitAny, {{"EXIT: Not enough memory available to solve problem.\n", kExitArgNone}}},
    {-504, -504, kMipExitAny, {{"EXIT: Termination by user.\n", kExitArgNone}}},
};

// Fallback for a code without a fitting row. It stays outside kRows, so its range and variant are
// not tested, and printMipExitMessage recognises it by its address.
const MipExitRow kUnknown = {0, 0, kMipExitAny,
                             {{"EXIT: Termination code %d.\n", kExitArgInt},
                              {"      Quarix could not solve the problem.\n", kExitArgNone}}};

constexpr int32_t kGoalMaximise = 1;
constexpr int32_t kProvenConvex = 1;
// Any value other than this and kProvenConvex is reported as non-convex.
constexpr int32_t kAssumedConvex = 0;

// The variants that apply to the code in this solve.
// xtol_iters as the solve used it: an AUTO is put back when the solve ends.
int xtolIters(const QX_context* ctx) {
    // A positive option wins, so 5 gives 5; with 0 or less the count resolved for the solve is
    // used.
    return ctx->opt.xtol_iters > 0 ? ctx->opt.xtol_iters : ctx->drv.xtolItersResolved;
}

// Judges the variant only; the caller has already matched the code range. The code is still needed
// because some variants behave differently for 0 and for -101 to -103.
bool rowApplies(const QX_context* ctx, int code, const MipExitRow& r) {
    const QxOptions& o = ctx->opt;
    const bool misqp = o.mip_method == kMipMethodMisqp;
    switch (r.variant) {
        // With another method, -102 matches nothing here and ends in the "Termination code -102"
        // fallback instead of a message that names MISQP.
        case kMipExitAny: return code != 0 && (code > -101 || code < -103 || misqp);
        // The goal matters for code 0 only: -413 matches whether minimising or maximising, but a
        // maximising solve with code 0 is left to kMipExitMisqpMaximise.
        case kMipExitMisqp: return misqp && (code != 0 || ctx->prob.objGoal != kGoalMaximise);
        case kMipExitMisqpMaximise: return misqp && ctx->prob.objGoal == kGoalMaximise;
        case kMipExitOther: return !misqp;
        case kMipExitProvenConvex: return !misqp && ctx->pre.convexModel == kProvenConvex;
        case kMipExitAssumedConvex: return !misqp && ctx->pre.convexModel == kAssumedConvex;
        case kMipExitNonconvex:
            // The complement of the two cases above, so with another method code 0 finds exactly
            // one row.
            return !misqp && ctx->pre.convexModel != kProvenConvex && ctx->pre.convexModel != kAssumedConvex;
        case kMipExitXtolOnce: return misqp && xtolIters(ctx) == 1;
        // Takes every count except 1, so one of the two -101 rows applies whenever the method is
        // MISQP.
        case kMipExitXtolConsecutive: return misqp && xtolIters(ctx) != 1;
        default: return false;
    }
}

}  // namespace

// Picks one row for the code and prints its lines, filling in the figures from the options as each
// line's args kind demands.
void printMipExitMessage(QX_context* ctx, int code) {
    // Starting from the fallback keeps row non-null when the search finds nothing.
    const MipExitRow* row = &kUnknown;
    for (const MipExitRow& r : kRows)
        if (code >= r.codeLow && code <= r.codeHigh && rowApplies(ctx, code, r)) {
            row = &r;
            break;
        }
    const QxOptions& o = ctx->opt;
    for (const ExitLine& line : row->lines) {
        if (line.format == nullptr) break;
        switch (line.args) {
            // Text without arguments goes through "%s", so a percent sign in it would be printed
            // and not read as a conversion.
            case kExitArgNone: logPrintf(ctx, "%s", line.format); break;
            case kExitArgDouble: logPrintf(ctx, line.format, o.fstopval); break;
            // The %d has two meanings: the return code in the fallback row, the number of xtol
            // iterations in a table row. A new table row with kExitArgInt would therefore print
            // the xtol count.
            case kExitArgInt: logPrintf(ctx, line.format, row == &kUnknown ? code : xtolIters(ctx)); break;
            // The arguments must stay in the order of the conversions in the format, first %e and
            // then %d.
            case kExitArgDoubleInt: logPrintf(ctx, line.format, o.ftol, o.ftol_iters); break;
        }
    }
}

}  // namespace quarix
