// The "Problem Characteristics" report: classifies the variables and
// constraints by their bounds and types, stores the counts in the context
// (the CSV record reads them) and prints them, with a second column for the
// presolved problem when the presolve runs.
#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Two bounds are close when they agree within 2^-51 of the magnitude of
// either of them.
const double kCloseTol = 4.440892098500626e-16;

// The test is purely relative, with no absolute floor: bounds 0 and 0 are close because 0 <= 0
// holds, but 0 and 1e-20 are not, since the gap is the whole magnitude of the larger one.
bool boundsClose(double lo, double up) { return relCloseCount(lo, up, kCloseTol) > 0; }

// The values index the three-element arrays of Classes, so they have to stay 0, 1 and 2.
enum ConKind { kLinear = 0, kQuadratic = 1, kNonlinear = 2 };

// Types 1 and -1 both count as linear. Every value not listed falls through to nonlinear,
// including the 0 that classifyConstraints passes when there is no type array.
ConKind conKind(int32_t type) {
    if (type == 1 || type == -1) return kLinear;
    if (type == 2) return kQuadratic;
    return kNonlinear;
}

// Counts of one problem (user space or the presolved one).
struct Classes {
    // Each variable lands in exactly one of these five, so they add up to the number of variables
    // classified.
    int32_t below = 0, above = 0, both = 0, fixed = 0, free = 0;
    int32_t eq[3] = {0, 0, 0};
    int32_t ineq[3] = {0, 0, 0};
    // A subset of ineq, not a separate class: a two-sided constraint is counted in both arrays,
    // and the one-sided number is ineq - range.
    int32_t range[3] = {0, 0, 0};
};

// Sorts each variable by which of its bounds are finite. A bound at or beyond bndrange in
// magnitude counts as infinite: with bndrange = 1e20, the bounds 0 and 1e20 make the variable
// bounded below only. Without bound arrays the counts stay as they were.
void classifyVariables(int32_t n, const double* lo, const double* up, double bndrange, Classes* k) {
    if (lo == nullptr || up == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        if (lo[i] > -bndrange) {
            if (up[i] < bndrange) {
                // Closeness is tested only when both bounds are finite, so two infinite bounds are
                // never taken for a fixed variable. Bounds that cross by more than the tolerance
                // count as bounded on both sides.
                if (boundsClose(lo[i], up[i]))
                    ++k->fixed;
                else
                    ++k->both;
            } else {
                ++k->below;
            }
        } else if (up[i] < bndrange) {
            ++k->above;
        } else {
            ++k->free;
        }
    }
}

// A constraint without a finite bound on either side counts as a one-sided
// inequality: there is no class for free constraints.
void classifyConstraints(int32_t m, const double* lo, const double* up, const int32_t* types,
                         double bndrange, Classes* k) {
    if (lo == nullptr || up == nullptr) return;
    for (int32_t j = 0; j < m; ++j) {
        // Without a type array each constraint is treated as general nonlinear.
        const ConKind t = conKind(types ? types[j] : 0);
        if (lo[j] > -bndrange && up[j] < bndrange) {
            if (boundsClose(lo[j], up[j])) {
                ++k->eq[t];
            } else {
                // Both counters go up here; the report later subtracts range from ineq to get the
                // one-sided constraints, so dropping either increment would make those lines
                // wrong.
                ++k->range[t];
                ++k->ineq[t];
            }
        } else {
            ++k->ineq[t];
        }
    }
}

// Counts variables of type 1 as integer and type 2 as binary; other types are skipped. With
// presolvedOnly set, variables marked in varRemoved are left out, which gives the presolved column
// without a type array of the presolved problem. The outputs are zeroed first, so they are valid
// even when there are no types.
void countIntegers(const QX_context* ctx, bool presolvedOnly, int32_t* numBinary, int32_t* numInteger) {
    const QxProblemData& p = ctx->prob;
    *numBinary = 0;
    *numInteger = 0;
    if (p.xTypes == nullptr) return;
    for (int32_t i = 0; i < p.numVars; ++i) {
        // The index i runs over the user's variables, so varRemoved has to be indexed in user
        // space too. When it is null, no variable counts as removed.
        if (presolvedOnly && ctx->pre.varRemoved != nullptr && ctx->pre.varRemoved[i] != 0) continue;
        if (p.xTypes[i] == 1) ++*numInteger;
        if (p.xTypes[i] == 2) ++*numBinary;
    }
}

// Prints one count line: the label is padded to 43 characters.
struct CountPrinter {
    QX_context* ctx;
    // When false, the presolved argument of both line methods is ignored, so callers may pass
    // values that were never filled in for this solve.
    bool twoColumns;
    void line(const char* label, int32_t user, int32_t presolved) const {
        if (twoColumns)
            logPrintf(ctx, "%s%12d (%12d)\n", label, user, presolved);
        else
            logPrintf(ctx, "%s%12d\n", label, user);
    }
    // The 64-bit form for nonzero counts; the casts match the %lld conversion whatever type
    // int64_t has on the platform.
    void line64(const char* label, int64_t user, int64_t presolved) const {
        if (twoColumns)
            logPrintf(ctx, "%s%12lld (%12lld)\n", label, static_cast<long long>(user),
                      static_cast<long long>(presolved));
        else
            logPrintf(ctx, "%s%12lld\n", label, static_cast<long long>(user));
    }
};

// Copies the user's classes into the context and forms the totals over constraint kinds. The ineq
// fields include the two-sided constraints: a single linear constraint 0 <= c <= 5 gives
// numLinearIneq = 1 and numLinearRange = 1, so adding the two would count it twice. The binary and
// integer counts are not touched, because they were stored before this call.
void storeCounts(QX_context* ctx, const Classes& k) {
    QxProblemCounts& c = ctx->pbCounts;
    c.numVarsBelowOnly = k.below;
    c.numVarsAboveOnly = k.above;
    c.numVarsBothBounds = k.both;
    c.numVarsFixed = k.fixed;
    c.numVarsFree = k.free;
    c.numLinearEq = k.eq[kLinear];
    c.numQuadraticEq = k.eq[kQuadratic];
    c.numNonlinearEq = k.eq[kNonlinear];
    c.numLinearIneq = k.ineq[kLinear];
    c.numQuadraticIneq = k.ineq[kQuadratic];
    c.numNonlinearIneq = k.ineq[kNonlinear];
    c.numLinearRange = k.range[kLinear];
    c.numQuadraticRange = k.range[kQuadratic];
    c.numNonlinearRange = k.range[kNonlinear];
    c.numQuadNonlinearEq = k.eq[kQuadratic] + k.eq[kNonlinear];
    c.numQuadNonlinearIneq = k.ineq[kQuadratic] + k.ineq[kNonlinear];
    c.numEq = k.eq[kLinear] + k.eq[kQuadratic] + k.eq[kNonlinear];
    c.numRange = k.range[kLinear] + k.range[kQuadratic] + k.range[kNonlinear];
    c.numQuadNonlinearRange = k.range[kQuadratic] + k.range[kNonlinear];
}

const char* objectiveTypeLine(int32_t type) {
    switch (type) {
        case -1: return "Objective type:  constant\n";
        case 1: return "Objective type:  linear\n";
        case 2: return "Objective type:  quadratic\n";
        default: return "Objective type:  general\n";
    }
}

}  // namespace

// Works in two stages: the counts are computed and stored first, and only then is it decided
// whether to print. The CSV record depends on this order, since it needs the counts even when the
// output is silent.
void printProblemCharacteristics(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& s = ctx->pre;
    const double bndrange = ctx->opt.bndrange;
    // Resets the counts of an earlier solve; the integer counts are written again only for a
    // mixed-integer problem.
    ctx->pbCounts = QxProblemCounts{};

    int32_t presolvedBinary = 0, presolvedInteger = 0;
    if (ctx->isMip) {
        countIntegers(ctx, false, &ctx->pbCounts.numBinaryVars, &ctx->pbCounts.numIntegerVars);
        countIntegers(ctx, true, &presolvedBinary, &presolvedInteger);
    }

    Classes user;
    classifyVariables(p.numVars, p.xLoBnds, p.xUpBnds, bndrange, &user);
    classifyConstraints(p.numCons, p.cLoBnds, p.cUpBnds, p.cTypes, bndrange, &user);
    storeCounts(ctx, user);

    // The second column needs the presolve on and, for a mixed-integer problem, the MISQP method
    // as well; other mixed-integer methods print the user's problem alone.
    const bool twoColumns = ctx->opt.presolve != kOptionOff && (!ctx->isMip || ctx->opt.mip_method == kMipMethodMisqp);
    // Stays all zero in the one-column case, where the printer does not show it.
    Classes pre;
    if (twoColumns) {
        classifyVariables(s.numVarsSolver, s.xLoBndsSolver, s.xUpBndsSolver, bndrange, &pre);
        classifyConstraints(s.numConsSolver, s.cLoBndsSolver, s.cUpBndsSolver, s.cTypesSolver, bndrange, &pre);
    }

    // Has to stay below storeCounts: returning earlier would leave the CSV record with empty
    // counts.
    if (ctx->suppressReports != 0 || ctx->opt.outlev < 1) return;

    const QxProblemCounts& c = ctx->pbCounts;
    const CountPrinter out{ctx, twoColumns};
    logPrintf(ctx, "\n");
    if (twoColumns)
        logPrintf(ctx, "Problem Characteristics                                 (   Presolved)\n");
    else
        logPrintf(ctx, "Problem Characteristics\n");
    logPrintf(ctx, "-----------------------\n");
    logPrintf(ctx, p.objGoal == 1 ? "Objective goal:  Maximize\n" : "Objective goal:  Minimize\n");
    logPrintf(ctx, "%s", objectiveTypeLine(p.objType));

    out.line("Number of variables:                       ", p.numVars, s.numVarsSolver);
    out.line("    bounded below only:                    ", user.below, pre.below);
    out.line("    bounded above only:                    ", user.above, pre.above);
    out.line("    bounded below and above:               ", user.both, pre.both);
    out.line("    fixed:                                 ", user.fixed, pre.fixed);
    out.line("    free:                                  ", user.free, pre.free);
    if (ctx->isMip) {
        // Two columns here imply mip_method 3 with the presolve on.
        out.line("Number of binary variables:                ", c.numBinaryVars, presolvedBinary);
        out.line("Number of integer variables:               ", c.numIntegerVars, presolvedInteger);
    }

    // A least-squares problem shows its residuals and their Jacobian in place of the constraint
    // block.
    if (ctx->leastSquares) {
        out.line("Number of residuals:                       ", p.numRsds, s.numRsdsSolver);
        out.line64("Number of nonzeros in Jacobian:            ", p.rsdJacNnz, s.solverRsdJacNnz);
    } else {
        out.line("Number of constraints:                     ", p.numCons, s.numConsSolver);
        out.line("    linear equalities:                     ", user.eq[kLinear], pre.eq[kLinear]);
        out.line("    quadratic equalities:                  ", user.eq[kQuadratic], pre.eq[kQuadratic]);
        out.line("    gen. nonlinear equalities:             ", user.eq[kNonlinear], pre.eq[kNonlinear]);
        // Takes the two-sided constraints out of the inequality count: with 5 linear inequalities
        // of which 2 are two-sided, this line shows 3 and the later two-sided line shows 2.
        out.line("    linear one-sided inequalities:         ", user.ineq[kLinear] - user.range[kLinear],
                 pre.ineq[kLinear] - pre.range[kLinear]);
        out.line("    quadratic one-sided inequalities:      ", user.ineq[kQuadratic] - user.range[kQuadratic],
                 pre.ineq[kQuadratic] - pre.range[kQuadratic]);
        out.line("    gen. nonlinear one-sided inequalities: ", user.ineq[kNonlinear] - user.range[kNonlinear],
                 pre.ineq[kNonlinear] - pre.range[kNonlinear]);
        out.line("    linear two-sided inequalities:         ", user.range[kLinear], pre.range[kLinear]);
        out.line("    quadratic two-sided inequalities:      ", user.range[kQuadratic], pre.range[kQuadratic]);
        out.line("    gen. nonlinear two-sided inequalities: ", user.range[kNonlinear], pre.range[kNonlinear]);
        // The presolved count alone is enough to show the line, but only when its column is
        // printed.
        if (ctx->eval.numCompCons > 0 || (twoColumns && s.numCompConsSolver > 0))
            out.line("Number of complementarities:               ", ctx->eval.numCompCons, s.numCompConsSolver);
        out.line64("Number of nonzeros in Jacobian:            ", p.jacNnz, s.solverJacNnz);
    }

    // For a linear program whose solver Hessian is empty, zeros are printed whatever hessNnz
    // holds.
    if (s.linearProgram && s.solverHessNnz <= 0)
        out.line("Number of nonzeros in Hessian:             ", 0, 0);
    else
        out.line64("Number of nonzeros in Hessian:             ", p.hessNnz, s.solverHessNnz);

    // A fixed variable uses up a degree of freedom like an equality does: 10 variables with 3
    // fixed and 8 equalities give 11 > 10 and the warning. Only the counts of the user's problem
    // are used, and equality means any kind, linear or not.
    if (c.numVarsFixed + c.numEq > p.numVars)
        logPrintf(ctx, "\nWARNING: Problem has more equality constraints than variables.\n");
}

}  // namespace quarix
