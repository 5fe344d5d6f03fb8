// The active-set work state: what carries one active-set or SQP solve from
// iteration to iteration. The initialisation sets every field at the start
// of a solve; the arrays are grown, never shrunk, and freed with the
// solve-time workspace. Plain data only (the context is zero-filled and
// copied bytewise).
#pragma once

#include <cstdint>

// Step kinds of the combined step.
enum AsStepKind : int32_t {
    kAsStepFullEqp = 1,
    kAsStepNoEqp = 2,
    kAsStepSoc = 3,
    kAsStepPartialEqp = 4,
    kAsStepSqpWithoutEqp = 5,
    kAsStepLineSearch = 6
};

// Active-set row types of a solver-space constraint.
enum AsConType : int32_t { kAsConLower = 1, kAsConUpper = 2, kAsConRange = 3, kAsConEquality = 4 };

constexpr double kAsPenaltyCap = 1e20;
constexpr double kAsLpRadiusFactor = 0.8;
constexpr int32_t kAsPenaltyDecreaseLimit = 3;

struct QxAsWorkState {
    // Problem counts and classes.
    int32_t n;
    int32_t m;
    int32_t nEq;               // equality rows
    int32_t nIneq;             // one-sided inequality rows (a range gives two)
    int32_t nRows;             // nEq + nIneq + complementarity rows
    int32_t nCompRows;
    int32_t nLinEq;
    int32_t nLinIneq;
    int32_t nNonlinear;
    int32_t unconstrained;
    int32_t boundsOnly;
    int32_t linearProgram;

    // Penalty.
    double nu;
    double nuIterStart;
    double nuCap;
    int32_t penaltyRaiseRequest;
    int32_t largePenaltyCount;
    int32_t penaltyDecreaseCount;
    int32_t penaltyDecreaseLimit;

    // Trust regions.
    double delta;
    double deltaLP;
    double lpRadiusFactor;
    double deltaI;
    double prevDelta;
    double prevDeltaLP;
    double prevDeltaI;
    double prevTangentialRadius;
    double tangentialRadius;

    // Step flags and measures.
    int32_t stepAccepted;
    int32_t trialPending;
    int32_t sqpStep;
    int32_t sqpFallback;
    int32_t fixedWorkingSet;
    int32_t lineSearch;        // also the direct-EQP flag
    int32_t lineSearchTrials;
    int32_t eqpPart;
    int32_t stepKind;          // AsStepKind
    double dNorm2;
    double dNormInf;
    double dIntNormInf;
    double cauchyNorm;
    double minNormStepNorm;
    double eqpFraction;
    double eqpScale;
    double xNorm2;
    double alpha;
    double predicted;
    double actual;
    double ratio;
    double merit;
    double meritTrial;
    double objective;
    double violation;
    double objectiveTrial;
    double violationTrial;
    int32_t tinyReductionCount;
    int32_t smallChangeCount;
    int32_t smallChange;
    int32_t restartCount;
    int32_t restartFlag;
    int32_t itersSinceRestart;
    int32_t misqp;
    int32_t crossover;
    int32_t feasible;
    int32_t terminate;

    // Evaluation results.
    int32_t pointDefined;
    double fdStep;             // step of the last finite-difference product

    // Rows (numbered 0-based here; the maps hold 1-based first rows).
    int32_t* conType;          // m: AsConType
    int32_t* firstRow;         // m: first row of each constraint, 1-based
    int32_t* rowCon;           // nRows: constraint of each row
    int32_t* rowStatus;        // nRows: kept by the working set
    int32_t* boundFlag;        // n: -2..2 (negative lower, +-2 fixed)

    // Arrays of the iterate (n, or nRows for the residuals).
    double* x;
    double* xTrial;
    double* r;
    double* rTrial;
    double* g;
    double* gSaved;
    double* dLP;
    double* dCauchy;
    double* dEqp;
    double* d;
    double* mu;                // nRows + n multipliers
    double* muSaved;
    int32_t* workingRow;
    int32_t* violatedRow;
    // Active-set Jacobian in coordinates (1-based rows and variables).
    int64_t nnzJ;
    double* jValues;
    int32_t* jRows;
    int32_t* jVars;
    int64_t jCapacity;
    // Scratch of the evaluations (n each).
    double* evalX;
    double* evalG;
    double* evalJ;             // solver Jacobian entries
    int64_t evalJCapacity;
    int32_t nCapacity;
    int32_t mCapacity;
    int32_t rowCapacity;
    int64_t muCapacity;

    // ---- Step rules: merit, line searches, radii, Cauchy and EQP steps ----
    // (as_merit*.cpp, as_trust_region*.cpp, as_cauchy*.cpp, as_eqp*.cpp;
    // arrays sized by asReserveStepArrays, freed with the work state).
    int32_t lastStepKind;      // 2 after an accepted SQP step, else 1
    int32_t linFeasible;       // the linearised constraints hold at the step
    double meritSlope;         // directional derivative of phi at x (first trial)
    double meritAtX;           // phi(x) of the step-length rule
    double meritTrialLast;     // phi(x_t) of the newest trial
    double meritTrialPrev;     // phi(x_t) of the trial before
    double alphaTrialPrev;     // step length of the trial before
    double violationReduction; // Delta V_a of the last actual reduction
    double muNormRef;          // largest |multiplier| of the last estimate
    double* socStep;           // n: the second-order correction of step kind 3
    // Model line search: first-use flag and the cached base values.
    int32_t modelSearchFresh;
    double modelBaseValue;     // C = v'Hv/2 + g'v
    double modelBaseSlope;     // q'(g + Hv)
    double modelLinearRef;     // linear model of the first trial
    // Cauchy and multiple-LP step.
    double cauchyAlpha;
    double qCauchy;
    double qd;
    double alphaD;
    double maxAlpha;
    double alphaCE;
    double qCE;
    double stepFraction;       // 0.8
    int32_t multipleLpCount;
    int32_t nDeg;
    int32_t fullLinearization;
    int32_t lpRepeat;          // the main loop re-solves the LP in this iteration
    int32_t lpRepeatRequest;   // ask for a further LP solve
    int32_t modelCauchy;       // the main loop's model-Cauchy mode
    int32_t secondOrder;       // the main loop's second-order flag
    int32_t secondSearch;      // the main loop's second EQP line search
    // EQP step.
    int32_t eqpFailure;
    double sigmaLast;
    double tauTol;             // 1e-8
    double* cauchyChange;      // n: r - s
    double* eqpRhs;            // n + rows + n
    double* eqpMu;             // rows + n multiplier estimates
    double* stepRow1;          // rows
    double* stepRow2;          // rows
    double* stepVar1;          // n
    double* stepVar2;          // n
    double* stepVar3;          // n
    int32_t* tauMark;          // n: 0, 1 upper, -1 lower
    int32_t stepVarCapacity;
    int32_t stepRowCapacity;
    // Main-loop state that the Hessian evaluation reads (the main loop and
    // the penalty LP write it).
    int32_t workingSetSize;    // rows and bounds in the working set
    int32_t lpSolvesThisIter;  // penalty LP solves in this iteration
    // (the LP-repeat flag is lpRepeat above)
    // ---- Penalty LP: layout, steering, parametric radius, working set -----
    // (as_penalty_lp*.cpp, as_steering*.cpp, as_working_set*.cpp,
    // as_multiplier_lp*.cpp; arrays sized by slqpInitLpState, freed with the
    // work state). LP rows are the work state's rows (E rows first).
    int32_t lpElasticMode;     // AsElasticMode
    int32_t lpObjectiveMode;   // AsLpObjectiveMode
    int32_t lpCols;            // n + 2 pairs + singles
    int32_t lpPairs;           // E rows with two elastics
    int32_t lpSingles;         // G elastic columns (mode 2: some stay empty)
    int64_t lpElements;        // entries placed (the last column start)
    int32_t lpStatus;          // LpStatus of the latest solve
    double lpObjValue;
    int32_t lpIterations;      // of the latest engine solve
    int32_t lpItersSinceBuild;
    int32_t lpSolvesSinceBuild;  // X: steering counter
    int32_t lpDumpSolveCount;  // solves since the build, for the dump name
    int32_t lpParamCounter;    // Y: 1 after a build
    int32_t lpSolved;          // an LP was solved in this solve
    int32_t lpResolve;         // re-solve flag of the steering loop
    int32_t lpStatusCopy;      // the context's status arrays are in use
    int32_t qpSolvesSinceBuild;
    int32_t qpStatus;          // status of the nested QP solve
    // Nested QP (as_nested_qp*.cpp): the diagonal shift of its Hessian, the
    // changes the child's new-point callback made, its request flag, and the
    // parent's code and status that the child's callbacks hand back.
    double qpShift;
    int32_t qpShiftChanges;
    int32_t qpShiftRequest;
    int32_t qpHessMode;        // 2: the QP carries no Hessian
    int32_t qpSavedReturnCode;
    int32_t qpSavedStatus;
    int32_t lpSteerState;      // AsSteerState
    double thetaK;             // infeasibility at x
    double thetaLP;            // linearised infeasibility of the LP step
    double thetaFirst;
    double thetaPrev;
    double thetaBest;
    double deltaTheta;         // thetaK - thetaLP
    double lpModelDecrease;    // q = -g'd (SQP step: minus d'Hd/2)
    double lpStepViolation;    // infeasibility of the chosen step
    double lpStepNorm2;        // ||d_LP||_2
    double lpStepNormInf;      // ||d_LP||_inf
    int32_t linFeasibleLP;     // the LP step satisfies the linearisation
    int32_t locallyInfeasible;
    double cauchyRatio;        // Delta / ||d_LP||, capped at 1 outside SQP
    // Parametric search over Delta_LP.
    int32_t paramEnabled;
    int32_t paramLimit;        // 5
    int32_t paramDirection;    // -1 halving, +1 doubling
    int32_t paramContinue;
    int32_t paramUsed;
    double paramMinRadius;     // 1e-6
    double paramRatio;
    double paramPrevModel;     // P: model value of the saved step
    double paramBestModel;     // B
    double paramBestRatio;
    double paramBestRadius;
    int32_t paramHaveBest;
    // Working-set counts (the marks are workingRow, rowStatus, boundFlag,
    // violatedRow above and boxSide here).
    int32_t wsEq;
    int32_t wsIneq;
    int32_t wsBounds;
    int32_t wsNearEq;
    int32_t wsNearIneq;
    int32_t wsNearBounds;
    int32_t wsNearTotal;
    int32_t wsBoxActive;
    int32_t wsChanges;
    int32_t wsBoxChanges;
    int32_t wsUnchangedIters;
    int32_t violatedChanges;
    double* lastLpX;           // n: the point of the last LP
    int32_t* boxSide;          // n
    // LP arrays (columns first, then rows, in the basis).
    double* lpObj;
    double* lpRowLo;
    double* lpRowUp;
    double* lpColLo;
    double* lpColUp;
    double* lpRanges;          // rows: zeros
    int64_t* lpColStarts;      // lpCols + 1
    int32_t* lpColCounts;
    int32_t* lpRowIndex;
    int32_t* lpColIndex;
    double* lpValues;
    double* lpX;               // cols + rows + 1
    double* lpDuals;           // rows + 1
    double* lpRedCosts;        // cols
    int32_t* lpBasis;          // cols + rows
    double* lpXPrev;           // the previous LP
    int32_t* lpBasisPrev;
    double* lpXBest;           // the best LP of the parametric search
    int32_t* lpBasisBest;
    double* lpRowLin;          // rows: r + J d
    int32_t* lpRowElastic;     // rows: first elastic column of the row, or -1
    int64_t* lpCursor;         // cols: placement cursor of the pattern
    double* lpRowWork;         // rows
    int32_t lpColCapacity;
    int32_t lpRowCapacity;
    int64_t lpElemCapacity;
    // Quasi-Newton updates: the previous point and its solver-space
    // derivatives (held once the first update has run).
    int32_t qnHeld;
    int32_t qnIter;            // updates since the approximation started
    double* qnPrevX;
    double* qnPrevG;
    double* qnPrevJ;
    int64_t qnPrevJCapacity;
};

// The mixed-integer SQP mode: its incumbent (the best feasible point seen,
// user space, with its solver-space copy for the restarts) and the counts
// of its restarts, quasi-Newton rescales and radius resets.
struct QxAsMisqpState {
    double bestObjective;      // +-DBL_MAX until a feasible point is seen
    double* bestX;             // user n
    double* bestC;             // user m
    double* bestXSolver;       // solver n
    int32_t userN;
    int32_t userM;
    int32_t solverN;
    int32_t worse;             // the current point is worse than the incumbent
    int32_t rescaleCount;      // at most 1
    int32_t rescaled;          // the termination rules rescaled the matrix
    int32_t resetCount;        // at most 5
    double resetReference;     // incumbent objective at the last reset
    int32_t radiusReset;       // accept the next trial point without the ratio
    int32_t jumpToTrial;       // the next iteration evaluates the trial as it is
};

struct QX_context;

namespace quarix {

// The fields for n variables, m constraints and rows active-set rows:
// arrays grown to fit, scalars at their start values.
void asInitWorkState(QX_context* ctx, int32_t n, int32_t m, int32_t rows);
// Frees the arrays of the work state; safe to repeat.
void asReleaseWorkState(QX_context* ctx);

}  // namespace quarix
