// State of the active-set main loop beside the work state: the mode of the
// run, the measures and counters of the termination tests, and the loop's
// own vectors. Set by the initialisation of each solve; the arrays are
// grown, never shrunk, and freed with the solve-time workspace. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

// Where the multipliers of the current point came from.
enum AsMultiplierSource : int32_t {
    kAsMultCurrent = 0,
    kAsMultPenaltyLp = 3,
    kAsMultLeastSquares = 4,
    kAsMultNoObjective = 5
};

constexpr int32_t kAsObjHistory = 100;

struct QxAsLoopState {
    // Mode of the run.
    int32_t started;            // the active-set method ran in this solve
    int32_t sqpEnabled;
    int32_t qpPenalty;          // 0 off, 1 on
    int32_t elasticMode;        // AsElasticMode of the penalty LP
    int32_t elasticRowsEq;      // rows with elastic columns: equality part
    int32_t elasticRowsIneq;    // and inequality part
    int32_t crossover;
    int32_t hasLinearCons;      // some constraint is linear
    int32_t allLinear;          // every constraint is linear
    int32_t nonlinearCons;      // quadratic or general nonlinear constraints
    // 2: a relaxation of the older branch and bound, which keeps the LP
    // handles and the workspace of its previous solve (the mixed-integer code
    // sets it); the initialisation leaves 1.
    int32_t relaxationMark;

    // Termination measures (user space unless said).
    double feasError;
    double feasErrorSolver;     // solver space, when a presolve ran
    double feasScale;
    double optError;
    double optStationarity;
    double optComplementarity;
    double optScale;
    double gradMaxStart;        // largest |g| at the start point
    double gradMaxRef;          // largest |g| of the last derivatives
    double startInfeasibility;
    double startViolationL1;
    int32_t multSource;         // AsMultiplierSource
    int32_t prevFeasible;
    int32_t feasibleIters;
    int32_t xtolCount;
    int32_t ftolCount;
    int32_t fdXtolCount;
    int32_t fdFtolCount;
    int32_t noiseIter;          // iteration of the last noise estimate
    double objHistory[kAsObjHistory];  // solver-space objective, newest first
    double objHistoryMax;
    int32_t stationaryStart;
    int32_t gradRepairAllowed;  // once per solve
    int32_t finalLpAllowed;     // once per iteration
    int32_t crossoverRestored;
    int32_t trialSteps;         // every trial step of the solve
    int32_t crossIters;         // accepted crossover iterations
    int32_t crossTrials;        // crossover trial steps
    int32_t lastPrinted;        // iteration of the last log line, -1 none
    double objUser;             // the user's objective at the current point
    // The step of the iteration.
    int32_t socAllowed;         // a second-order correction may follow
    int32_t socUsed;            // this step has had its correction
    int32_t trialFormed;        // the trial point is formed already
    double lsAlphaPrev;         // SQP backtracking: the step length before
    // Counts of the solve: Cauchy steps taken as the LP step the parametric
    // search chose, and steps whose rows outside the working and violated
    // sets were checked against their linearisation (with the count of the
    // last check).
    int32_t modelCauchySteps;
    int32_t linViolChecks;
    int32_t linViolCount;

    // Vectors of the loop: the minimum-norm step and the raw EQP step (n),
    // linearised residuals (rows), penalty and model gradients (n), the
    // current constraint values in solver space (m) and in user space, the
    // current multipliers in solver space (m + n) and three candidates of
    // the termination test, and a scratch of n.
    double* dN;
    double* eqpStep;
    double* rLin;
    double* penGrad;
    double* modelGrad;
    double* c;
    double* cTrial;
    double* cUser;
    double* lambda;
    double* candA;
    double* candB;
    double* candC;
    double* candRaw;
    double* scratch;
    double* rowSigns;           // rows: the violated-set signs of the penalty gradient
    int32_t nCapacity;
    int32_t rowCapacity;
    int32_t mCapacity;
    int32_t mUserCapacity;
    int64_t lambdaCapacity;
    // The crossover's working-set guess reads these through the as* fields
    // of the active-set group (they point here).
    int32_t* conFirstItem;      // m: the first item of each constraint
    int32_t itemCapacity;
    int64_t itemNnzCapacity;
    int32_t itemVarCapacity;
    int32_t itemConCapacity;
};
