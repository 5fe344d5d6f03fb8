// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxDriverFields {
    int32_t reserved;
    int32_t multistartFeasible;  // the multistart found a feasible point
    int32_t multiAlgFeasible;    // the multi-algorithm driver found a feasible point
    int32_t tunerFeasible;       // the tuner found a feasible point
    int32_t feasibleFound;       // the running solve has found a feasible point

    // ---- Stand-in solve entries --------------------------------------------
    // Until the mixed-integer solve exists, QXL_mip_solve only records that
    // it ran and returns standInResult. QXL_solve does the same when a test
    // installs the stand-in seam (QxTestSeams::standInHook).
    int32_t standInSolves;
    int32_t standInMipSolves;
    int32_t standInResult;

    // ---- Solve entry and single solve ----------------------------------------
    // The solve phase lives in ctx->solveProgress1, the solve origin in
    // ctx->restartMode, the repeat-solve flag in ctx->suppressReports; the
    // infeasibility and its scale are ctx->absFeasError and ctx->feasScale.
    int32_t evalAtX;               // evaluated at x: 0 nothing, 1 values, 3 also first derivatives
    int32_t feasible;              // the current point is feasible
    double feasTolEffective;       // min(feastol * feasScale, feastolabs)
    int32_t startEvalCode;         // evaluation code at the caller's start point
    int32_t computedStartEvalCode; // evaluation code at the computed start point
    double startObjective;         // values at the caller's start point
    double startInfeasibility;
    int32_t satisfactory;          // stopped at fstopval
    int32_t algorithmStarted;      // set by the algorithms' initialisations
    // Presolve settings of this solve with AUTO resolved.
    int32_t presolveLevel;
    int32_t presolveInitpt;
    int32_t presolveopTighten;
    // Quasi-Newton storage of setupSolve.
    int32_t quasiNewton;
    int32_t qnHistoryWidth;
    int32_t qnMatrixOrder;

    // ---- Dispatch loop ----------------------------------------------------------
    int32_t restartRequest;        // the barrier method asks to start again from the top
    int32_t crossover;             // the active-set method runs as a crossover
    int32_t savedBarrierCode;      // the barrier's code, kept for the crossover
    double activeSetLastStepNorm;  // first step norm of the crossover
    // What the barrier leaves for the crossover test: its inequality rows
    // with a slack and multiplier pair, and its last step (nS + ... values; a
    // view into the barrier's own work arrays, not owned).
    int32_t barrierIneqRows;
    const double* barrierStep;
    int32_t rootSubproblem;        // set by the tree search on the root node's sub-context
    int32_t algorithmRuns;         // runs of barrierMain or slqpMain in this solve
    // ==== Fields of the repeated solve ====
    // Options whose AUTO value a solve resolves in place: the caller's
    // values, so that an AUTO is put back when the solve ends and the next
    // solve resolves it again for its own model and algorithm.
    int32_t optionsAsSetSaved;
    int32_t conicEnableAsSet;
    int32_t xtolItersAsSet;
    int32_t xtolItersResolved;     // xtol_iters as the last set-up resolved it (reports after the solve)
    // ==== end of the repeated solve fields ====
};
