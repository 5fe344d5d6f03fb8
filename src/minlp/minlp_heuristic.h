// The root feasibility heuristic: one call of HEURsearch is one iteration
// of rounding the continuous point, breaking cycles among the last 100
// rounded points, and either pulling the point toward integrality (the
// feasibility-pump projection or the MPEC form of the binaries) or going
// straight to the fixed-integer solve.
#pragma once

#include <cstdint>
#include <cstdio>

#include "minlp/minlp_run.h"

// Steps of HEURsearch; a call resumes at the stored one.
enum HeurStep : int32_t {
    kHeurStart = 0,
    kHeurRound = 1,
    kHeurCheck = 2,
    kHeurSubproblemSetup = 3,
    kHeurSubproblemSolve = 4,
    kHeurFixedSetup = 5,
    kHeurFixedSolve = 6,
    kHeurFinished = 7
};

// Rounded points kept for the cycle test.
constexpr int32_t kHeurSlots = 100;

struct MINLPheuristic {
    QX_context* ctx;
    int32_t step;              // HeurStep
    double* continuous;        // n: the point the next rounding starts from
    double** slots;            // kHeurSlots tables of n, each made on first use
    int32_t currentSlot;       // -1 before the first rounding
    int32_t numSlots;
    double* c;                 // m: constraint values at the rounded point
    double* r;                 // residuals at the rounded point (least squares)
    double obj;                // objective at the rounded point
    int32_t numInteger;        // general-integer and binary variables of the model
    int32_t numBinary;
    int32_t integerInfeasible; // fractional integer variables of the last subproblem point
    int32_t iterations;
    MINLPnode* node;           // id -1, no parent; carries every subproblem
    int32_t outLevel;          // mip_outlevel
    int32_t debug;
    FILE* debugFile;
};

namespace quarix {

// Every integer and binary variable of x to its integer value when it is
// integral within mip_integer_tol, else to the nearer of floor and ceil
// (floor on a tie), then clipped into its bounds.
void HEURroundIntegers(const QX_context* ctx, double* x);
// Step 1 of an iteration: the next slot, the rounded continuous point in
// it (HEURroundIntegers) and the cycle test against every other filled slot.
void HEURround(MINLPheuristic* h);
// Moves one integer variable of the current slot by one unit, the one whose
// moved value is nearest the continuous point, from sorted position *position
// on; *position ends after the last candidate examined. A variable never
// leaves its bounds: one that cannot move is passed over.
void HEURperturb(MINLPheuristic* h, int32_t* position);

}  // namespace quarix
