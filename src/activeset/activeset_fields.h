// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

// ---- Linear algebra and evaluations (work state, AUG and KKT systems) ----
#include "activeset/as_linsys_fields.h"
#include "activeset/as_main_fields.h"
#include "activeset/as_work_fields.h"

struct QxActiveSetDebugLogs;
struct QxCplexApi;
struct QxXpressApi;
namespace quarix { struct Clp_Simplex; }

// The LP engines of the penalty LP and of LP2: one pair of handles per
// engine (only those of act_lpsolver are used), the run-time bound entry
// tables and the engines' scratch arrays.
struct QxActiveSetLp {
    quarix::Clp_Simplex* clpLp;
    quarix::Clp_Simplex* clpLp2;
    int32_t needsReload;       // the engine holds no valid copy: next build loads all
    int32_t lpUnbounded;       // an LP-class problem was found unbounded
    // CPLEX.
    struct QxCplexApi* cplex;  // bound entry points, or null before the load
    void* cplexEnv;
    void* cplexLp;
    void* cplexEnv2;
    void* cplexLp2;
    int32_t* cplexIndex;       // 0, 1, 2, ... for the change calls
    int32_t cplexIndexSize;
    char* cplexSense;          // 'E' / 'G' per row
    char* cplexBoundType;      // 'L' / 'U' per step column
    int32_t cplexScratchRows;
    int32_t cplexScratchCols;
    // Xpress.
    struct QxXpressApi* xpress;
    void* xprsProb;
    void* xprsProb2;
};

// The current iteration as the debug files show it: one field per column of
// their tables (named after the column headers), filled by the active-set
// method before each row is written.
struct QxActiveSetDebugState {
    int32_t stepAccepted;
    int32_t slqpVariant;     // the LP-based (SLQP) variant runs
    int32_t feasibleFlag;    // printed as " F" after the SLQP step row
    int32_t relaxMiqpRound;  // events of the iteration, one line each
    int32_t rescaleHessian;
    int32_t restartBetterX;
    int32_t stepType;        // 1..6
    int32_t cgVariant;       // the step type belongs to the CG variant
    int32_t eqpExitCode;     // 1..6, 8

    // Summary file.
    double objective;        // solver space: minimised and scaled
    double primFeas;
    double dualFeas;
    double comp;
    int32_t cgIters;
    double ared;
    double pred;
    double dNorm;            // also ||d|| of the step file
    double lambdaNorm;
    double nu;
    int32_t summaryFlag;     // one-digit flag closing the summary row

    // Step file, SLQP variant.
    double deltaLP;          // also in the LP file
    double alphaLP;
    double dLPNorm;          // also in the LP file
    double dNNorm;
    double deltaEQP;         // also in the EQP file
    double alphaEQP;         // also in the EQP file
    double dEQPNorm;         // also in the EQP file
    double delta;
    double dSOCNorm;
    double tauPLP;
    // Step file, other variant.
    double deltaC;
    double deltaI;
    double dINorm;

    // LP subproblem file.
    double lpObj;
    double lpInfeas;
    int32_t numLP;
    int32_t numQP;
    int32_t lpIters;
    int32_t lpStatus;

    // EQP subproblem file.
    double eqpObj;
    double eqpTol;
    int32_t numEQP;
    int32_t eqpCGIters;
    double relCG;
    int32_t eqpStatus;
    double tauEQP;
    int32_t newViol;
    double maxViol;
    double distViol;

    // Active-set file.
    int32_t numWork;
    int32_t numEq;
    int32_t numIneq;
    int32_t numBnds;
    int32_t numTR;
    int32_t numChangedWork;
    int32_t numChangedTR;
    int32_t numDeg;
    int32_t numDegEq;
    int32_t numDegIn;
    int32_t numDegBd;
    int32_t numBndTR;
};

struct QxActiveSetFields {
    int32_t reserved;
    // Set by the mixed-integer driver around the SQP solve of its
    // mixed-integer SQP method.
    int32_t misqpMark;
    // The nested QP's child solve; null is QX_solve (a test double of the
    // child's mixed-integer solve replaces it).
    int (*qpChildSolve)(QX_context* child);

    // ---- Debug files -----------------------------------------------------------
    QxActiveSetDebugState activeSetDebugState;
    struct QxActiveSetDebugLogs* activeSetDebugLogs;  // open debug-file set, or null

    // ---- Counters of the closing profile and the LP totals ---------------------
    int32_t numLPSolves;
    int32_t numEQPSolves;
    int32_t numIQPSolves;
    int32_t numIQPIters;
    int32_t numLPIters;
    int32_t numExtraLPPenalty;
    int32_t numExtraLPItersPenalty;
    int32_t numExtraLPCauchy;
    int32_t numExtraLPItersCauchy;
    int32_t numAnalyze;
    int32_t numFactor;

    // ---- LP engines --------------------------------------------------------
    QxActiveSetLp lp;


    // ---- Crossover from a barrier solution (solver space) --------------------
    // What the working-set guess reads and writes: n variables and m
    // constraints, bound types 0 free, 1 lower only, 2 upper only, 3 both,
    // 4 fixed, multipliers m + n (constraints first).
    int32_t asNumVars;
    int32_t asNumCons;
    double* asX;
    double* asXLoBnds;
    double* asXUpBnds;
    int32_t* asVarBndType;
    int32_t* asConBndType;
    double* asMultipliers;
    // Inequality items: one per equality constraint (the first asNumEqCons),
    // then in constraint order one per one-sided or free constraint and two
    // (lower side, upper side) per constraint with both bounds.
    int32_t asNumEqCons;
    int32_t asNumItems;
    double* asItemSlacks;
    int64_t asItemNnz;
    int32_t* asItemRows;      // 1-based item index of each entry
    int32_t* asItemVars;
    double* asItemValues;
    double* asItemRowNorms;   // 1-norm of each item's row
    // Working set: item marks (0 out, k >= 1 position among the constraint
    // entries), variable marks (0 free of its bounds, -1 lower, +1 upper).
    int32_t* asItemMarks;
    int32_t* asVarMarks;
    int32_t asWorkSize;
    int32_t asWorkEq;
    int32_t asWorkIneq;
    int32_t asWorkBnds;
    double asTrustRadius;
    // Rows of the multiplier vector; the last pre.numCompConsSolver are the
    // complementarity pairs.
    int32_t asNumRows;

    // ---- Linear algebra and evaluations ------------------------------------
    QxAsWorkState work;
    QxAsMisqpState misqp;
    QxAsLinsys linsys;

    // ---- Main loop (as_main*.cpp, as_init*.cpp, as_terminate*.cpp) ---------
    QxAsLoopState loop;
};
