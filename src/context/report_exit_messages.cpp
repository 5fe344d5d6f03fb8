// The EXIT messages of the final report: for each return code (or range of
// codes) and situation, the lines printed one after another.
#include "context/reports.h"

// Where users are asked to report internal errors and unknown codes.
// An address of its own would be a guess; the maintainers are who to tell.
#define QX_SUPPORT_ADDRESS "the Quarix maintainers"

namespace quarix {

namespace {

// Maps a pair of return code and variant to the text shown at the end of a solve. The caller works
// out the variant, findExitMessage scans the rows from top to bottom, and the first row that fits
// both is handed back by reference, with kUnknownExit standing in when none fits. Nothing is
// formatted here: each line carries a tag naming the arguments its format takes, so the tag and
// the conversions in the text must be changed together. Several rows may share a code as long as
// their variants differ, as the three rows for -200 do. Both tables are constant and live for the
// whole program, so a returned reference stays valid.
const ExitMessageRow kExitMessages[] = {
    {0, 0, kExitMultistartOptimal, {{"EXIT: Optimal or satisfactory solution found.\n", kExitArgNone}}},
    {0, 0, kExitFstopMinimise,
     {{"EXIT: Satisfactory solution found.\n", kExitArgNone},
      {"      The solution estimate is feasible with objective <= %e\n", kExitArgDouble}}},
    {0, 0, kExitFstopMaximise,
     {{"EXIT: Satisfactory solution found.\n", kExitArgNone},
      {"      The solution estimate is feasible with objective >= %e\n", kExitArgDouble}}},
    {0, 0, kExitConvexOptimal, {{"EXIT: Optimal solution found.\n", kExitArgNone}}},
    {0, 0, kExitLocallyOptimal, {{"EXIT: Locally optimal solution found.\n", kExitArgNone}}},

    {-100, -100, kExitPlain,
     {{"EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n", kExitArgNone},
      {"      optimal, but desired accuracy in dual feasibility could not be achieved.\n", kExitArgNone}}},
    {-101, -101, kExitXtolOnce,
     {{"EXIT: Primal feasible solution; terminate because the relative change in\n", kExitArgNone},
      {"      solution estimate < xtol.\n", kExitArgNone}}},
    {-101, -101, kExitXtolConsecutive,
     {{"EXIT: Primal feasible solution; terminate because the relative change in\n", kExitArgNone},
      {"      solution estimate < xtol for %d consecutive iterations.\n", kExitArgInt}}},
    {-102, -102, kExitPlain,
     {{"EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n", kExitArgNone},
      {"      in dual feasibility could not be achieved.\n", kExitArgNone}}},
    {-103, -103, kExitPlain,
     {{"EXIT: Primal feasible solution; terminate because the relative change in\n", kExitArgNone},
      {"      the objective function < %e for %d consecutive feasible iterations.\n", kExitArgDoubleInt},
      {"      Decrease ftol or increase ftol_iters to try for more accuracy.\n", kExitArgNone}}},

    {-200, -200, kExitInfeasConvex,
     {{"EXIT: Convergence to an infeasible point. The problem is determined\n", kExitArgNone},
      {"      to be infeasible.\n", kExitArgNone}}},
    {-200, -200, kExitInfeasLocal,
     {{"EXIT: Convergence to an infeasible point. Problem appears to be locally\n", kExitArgNone},
      {"      infeasible. If problem is believed to be feasible, try multistart \n", kExitArgNone},
      {"      to search for feasible points, or decrease infeastol.\n", kExitArgNone}}},
    {-200, -200, kExitInfeasNoPresolve, {{"EXIT: The problem is determined to be infeasible.\n", kExitArgNone}}},
    {-201, -201, kExitXtolOnce,
     {{"EXIT: Terminate at infeasible point because the relative change in solution\n", kExitArgNone},
      {"      estimate < xtol.\n", kExitArgNone}}},
    {-201, -201, kExitXtolConsecutive,
     {{"EXIT: Terminate at infeasible point because the relative change in solution\n", kExitArgNone},
      {"      estimate < xtol for %d consecutive iterations.\n", kExitArgInt}}},
    {-202, -202, kExitInfeasConvex,
     {{"EXIT: Current infeasible solution estimate cannot be improved.\n", kExitArgNone}}},
    {-202, -202, kExitInfeasLocal,
     {{"EXIT: Current infeasible solution estimate cannot be improved. Problem may\n", kExitArgNone},
      {"      be locally infeasible. If problem is believed to be feasible, try\n", kExitArgNone},
      {"      multistart to search for feasible points.\n", kExitArgNone}}},
    {-203, -203, kExitPlain, {{"MULTISTART: No primal feasible point found.\n", kExitArgNone}}},
    {-204, -204, kExitPlain,
     {{"EXIT: Problem determined to be infeasible with respect to constraint bounds.\n", kExitArgNone}}},
    {-205, -205, kExitPlain,
     {{"EXIT: Problem determined to be infeasible with respect to variable bounds.\n", kExitArgNone}}},

    {-300, -300, kExitUnboundedLp, {{"EXIT: Problem appears to be unbounded.\n", kExitArgNone}}},
    {-300, -300, kExitUnboundedObjrange,
     {{"EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n", kExitArgNone},
      {"      magnitude > objrange.\n", kExitArgNone}}},
    {-301, -301, kExitPlain, {{"EXIT: Problem is unbounded or infeasible.\n", kExitArgNone}}},

    {-400, -400, kExitPlain, {{"EXIT: Iteration limit reached. Current point is feasible.\n", kExitArgNone}}},
    {-401, -401, kExitPlain, {{"EXIT: Time limit reached. Current point is feasible.\n", kExitArgNone}}},
    {-402, -402, kExitPlain,
     {{"EXIT: Function evaluation limit reached. Current point is feasible.\n", kExitArgNone}}},
    {-410, -410, kExitPlain, {{"EXIT: Iteration limit reached. Current point is infeasible.\n", kExitArgNone}}},
    {-411, -411, kExitPlain, {{"EXIT: Time limit reached. Current point is infeasible.\n", kExitArgNone}}},
    {-412, -412, kExitPlain,
     {{"EXIT: Function evaluation limit reached. Current point is infeasible.\n", kExitArgNone}}},

    {-500, -500, kExitPlain, {{"EXIT: Callback function error.\n", kExitArgNone}}},
    {-501, -501, kExitPlain, {{"EXIT: LP solver error.\n", kExitArgNone}}},
    {-502, -502, kExitPlain, {{"EXIT: Evaluation error.\n", kExitArgNone}}},
    {-503, -503, kExitPlain, {{"EXIT: Not enough memory available to solve problem.\n", kExitArgNone}}},
    {-504, -504, kExitPlain, {{"EXIT: Termination by user.\n", kExitArgNone}}},
    // The fatal range ends at -521: the codes below it are unknown here.
    {-521, -505, kExitPlain,
     {{"EXIT: Fatal Error, QXL_RC = %d.  Please check the User Manual.\n", kExitArgInt}}},

    {-600, -600, kExitPlain,
     {{"EXIT: Internal Error.  Please notify " QX_SUPPORT_ADDRESS ".\n", kExitArgNone}}},
};

// The fallback sits outside the table, so its zero code range and its variant are never compared
// with anything; only its two lines matter. The first line takes the return code as its argument:
// -522 lies just below the fatal range and matches no row, so it is printed as "Unknown
// termination code -522".
const ExitMessageRow kUnknownExit = {
    0, 0, kExitPlain,
    {{"EXIT: Unknown termination code %d.\n", kExitArgInt},
     {"      Please notify " QX_SUPPORT_ADDRESS ".\n", kExitArgNone}}};

}  // namespace

// Both ends of a range are inclusive, and codeLow is the more negative end. For code -510 with
// kExitPlain, the test -510 >= -521 and -510 <= -505 holds, so the fatal error row is returned. A
// row written with its ends swapped, such as {-505, -521}, could match no code at all. The result
// is always a usable row, so callers need no check for a missing message.
const ExitMessageRow& findExitMessage(int code, int variant) {
    // The first match wins, so a new row whose range overlaps an earlier one with the same variant
    // would hide behind it for the shared codes.
    for (const ExitMessageRow& row : kExitMessages)
        if (code >= row.codeLow && code <= row.codeHigh && row.variant == variant) return row;
    // Reached for a code outside every range, and also for a listed code whose variant has no row.
    // A new variant returned for some code therefore needs its own row, or users see the unknown
    // code text.
    return kUnknownExit;
}

}  // namespace quarix
