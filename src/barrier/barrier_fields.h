// Fields of the solver context that belong to the barrier methods. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

#include "kernels/kernels_fields.h"
#include "platform/linsys_fields.h"

struct QxBarrierDebugLogs;

// The current iteration as the debug files show it: one field per column of
// their tables (named after the column headers), filled by the barrier steps
// and termination tests before each row is written.
struct QxBarrierDebugState {
    int32_t stepStatus;      // 1 and 4 accepted, 2 rejected, other: error
    int32_t stepMode;        // 1 or 3: the step has normal and tangential parts
    int32_t normalStepType;  // 1..10 (ZERO, Z-, C, Ccut, C-, I, Icut, N, Ncut, Ntr)
    int32_t cgExitCode;      // 1..6, 8 (ZERO, EXCT, NCRV, TRGN, MXIT, ILCD, MXTM)
    int32_t socComputed;     // a second-order correction was computed
    int32_t flagStar;        // printed as "*"
    int32_t flagF;           // printed as "F"
    int32_t flagW;           // printed as "W"

    // Summary file.
    double objective;        // solver space: minimised and scaled
    double primFeas;
    double dualFeas;
    double comp;
    double minComp;
    double maxComp;
    double aveComp;
    double maxLambda;
    double minLambdaG;
    double minSlack;
    double maxSlack;
    int32_t cgIters;         // also the CGits column of the tangential file
    double mu;
    double theta;            // limited-memory BFGS scaling (hessopt 6)

    // Step file.
    double delta;
    double stepNorm;
    double vNorm;            // also ||v|| of the normal subproblem
    double zuNorm;
    double socNorm;
    double alphaS;
    double alphaLS;
    int32_t numBacktracks;
    int32_t numCorrections;
    double pertH;
    double regKKT;
    double regAUG;

    // Barrier subproblem file (also the tangential file's two values).
    double barObjective;
    double barPrimFeas;
    double barDualFeas;
    double barComp;
    double piObj;
    double piCon;
    double nuLow;
    double nu;
    double aRed;
    double acRed;
    double pRed;
    double pcRed;
    double penErr;

    // Normal subproblem file.
    double vCNorm;
    double vINorm;
    double vNNorm;
    double cred;
    double cNorm;
    double cAvNorm;
};


struct QX_context;

// Terms of the second-order cone constraints that enter the Lagrangian
// gradient: g[var] -= coef * multipliers[n + m + mulOffset].
struct QxConeTermList {
    int32_t* var;
    int32_t* mulOffset;   // counted from n + m
    double* coef;
    int64_t length;       // terms allocated
    int64_t used;         // terms in use (0: the list is not in use)
};

// The projection preconditioner of the CG method: filled by its set-up and
// refreshed by its factorisation at each iterate; the preconditioned
// projection of the conjugate gradient reads it.
struct QxPreconditionerRecord {
    int32_t ns;           // number of variables
    // Slack-Jacobian block B: mB rows, ns columns, zero-based coordinates.
    int32_t mB;
    int64_t nnzB;
    double* bValues;
    int32_t* bRows;
    int32_t* bCols;
    // Incomplete Cholesky factor from dicfs: strict lower triangle by
    // columns (one-based column pointers and row indices) and the diagonal.
    double* lValues;
    double* lDiag;
    int64_t* lColPtr;
    int32_t* lRowInd;
    // Dense-row correction: mD rows with nnzD entries whose values are the
    // first nnzD Jacobian values.
    int32_t mD;
    int64_t nnzD;
    int32_t* dRows;
    int32_t* dCols;
    double* dWork;        // mD doubles
    double* dSaved;       // ns doubles
    double* G;            // mD rows of ns doubles, row by row
};

// ==== Linear systems of the barrier: the two systems ====
// The augmented system [D A'; A -R].
struct QxAugSystem {
    int32_t augForm;          // 0 full, 1 slacks, 2 bounds, 3 ineqs
    int32_t augDim;
    int64_t augNnz;
    double* augVal;
    double* augElimDiag;      // forms bounds and ineqs
    double* augElimRhs;
    int32_t augNeedsAnalysis;
    int32_t augRegCount;      // regularisations in the solve (regularize_aug)
    int32_t augRegularize;    // the value assembly is asked to regularise
    double regAUG;            // regularisation of the last assembly
    int32_t augFactorValid;
    int32_t augInaccurate;
    QxLinsysBackend be;
};

// The primal-dual KKT system (WA in the debug output).
struct QxKktSystem {
    int32_t kktForm;          // 0 full, 1 slacks, 2 bounds, 3 ineqs
    int32_t kktDim;
    int64_t kktNnz;
    double* kktVal;
    int64_t* kktDiagPos;      // nPrimal: position of each primal row's diagonal in kktVal, or -1
    double* elimDiag;         // forms bounds and ineqs
    double* elimRhs;
    int32_t kktNeedsAnalysis;
    int32_t kktInaccurate;
    int64_t negEig;           // negative eigenvalues of the last reporting factorisation
    int32_t kktRegCount;      // regularize_kkt
    int32_t kktSingularCount;
    int32_t kktRegularize;    // the value update is asked to regularise
    double regKKT;
    double pertH;             // Hessian perturbation of the current direct-step try
    double pardisoMinDiag;
    QxLinsysBackend be;
};

// ==== end of the linear-system records ======================================

struct QxBarrierFields {
    double* checksumWorkArray; // added to the context checksum when present
    int32_t checksumWorkLength;

    // ---- Debug files and the termination facts the reports read ------------
    QxBarrierDebugState barrierDebugState;
    struct QxBarrierDebugLogs* barrierDebugLogs;  // open debug-file set, or null
    int32_t fdTerminated;        // stopped on the finite-difference gradient error
    int32_t fstopvalReached;     // stopped at fstopval
    int32_t finalPointFeasible;  // the final point is feasible
    int32_t numConesIdentified;  // cone constraints found in the model

    // ---- Counters of the closing profile -------------------------------------
    int32_t numAugForm;
    int32_t numAugAnalyze;
    int32_t numAugFactor;
    int32_t numAugBacksolve;
    int32_t numKktForm;
    int32_t numKktAnalyze;
    int32_t numKktFactor;
    int32_t numKktBacksolve;

    // ---- State that the measures, the quasi-Newton update and the
    // conjugate gradient read or set ------------------------------------------
    // Cone terms: [0] for the direct method (algorithm 1), [1] for both.
    QxConeTermList coneLists[2];
    // Mode of the barrier run (1 to 5) and the iterations made since the last
    // switch into mode 2 and into mode 3.
    int32_t barrierMode;
    int32_t mode2IterCount;
    int32_t mode3IterCount;
    // Objective gradient and Jacobian values at the previous point (owned:
    // allocated by the solve set-up for the quasi-Newton Hessians).
    double* prevObjGrad;
    double* prevJacValues;
    // Flags of the conjugate gradient.
    int32_t precondOffFlag;          // preconditioned mode off
    int32_t augRefactorRequest;      // the augmented system gave inaccurate solves
    int32_t raisePivotRequest;       // raise the pivot tolerance at the next factorisation
    double augPivotTolerance;        // first real control of the augmented factorisation
    // Dense QR factors of the Jacobian (linsolver 3).
    QxDenseQRFactors jacobianQR;
    QxPreconditionerRecord precond;
    // Every array above but prevObjGrad and prevJacValues belongs to the
    // barrier's own work state; these are views of it.
    // ---- Complementarity state and KKT structure read by the evaluation ----
    int32_t compStallCount;
    double compLambdaRef;
    double compLambdaFloor;
    double compSum;
    double compSumPrev;
    // What the penalty update reads besides mu, feasTol and everFeasible:
    // the violation and the feasibility error without it (both set by the
    // measurement), and the largest multiplier magnitude of the iterate.
    double compViolation;        // largest min(x1, x2) over the pairs
    double feasErrNoComp;        // feasibility error before that merge
    int32_t compForceIncrease;
    double maxMultiplier;
    int32_t* hessEntryComp;      // per solver Hessian entry
    int64_t* compHessPos;        // per pair (one slot per solver variable)
    int64_t numCompHessExtra;
    int32_t hessExtraBase;
    int64_t* kktRowStart;        // per row, counted from 1
    double* kktValues;
    int32_t kktNumRows;
    int32_t* kktDiagExtra;
    int32_t kktNumDiagExtra;
    int32_t fdSmallStepCount;    // iterations in which every variable barely moved
    int32_t fdSmallChangeCount;  // iterations in which the objective barely changed

    // ==== Barrier-parameter rules and step lengths to the boundary ===
    // Work-state fields that the barrier-parameter rules and the step lengths
    // read or write. (Block kept apart for merging with the rest of the work
    // state; duplicates of the same field elsewhere are the same field.)
    // Dimensions and layout of the barrier form.
    int32_t n;               // solver-space variables
    // Cone k occupies cone entries coneStart[k] .. coneStart[k+1]-1 of the
    // cone blocks (coneCount + 1 entries; part of the cone layout).
    int32_t* coneStart;
    // Bounds of the barrier variables and the honour-bounds flags (n).
    // Iterate, trial point, step and work vectors.
    double* slackStepFraction;  // nSlacks: min(1, own boundary limit) of the last direct step
    // Full Jacobian in coordinate form (nnzJac entries, zero-based).
    // Barrier parameter and its companions.
    double muTol;            // tolerance of the current barrier subproblem
    double muPow;            // mu^0.4
    double muDyn;            // centring target of the predictor rule
    double muSavedSwitch;    // mu saved by the barrier-mode switches
    double muSavedRestore;
    // Error measures of the current iterate.
    double rowResidualMax;   // largest row residual
    double statErr;          // stationarity error
    double compInfeas;       // reported complementarity
    double thetaMax;         // larger of the infeasibility and optimality measures
    // Recorded step lengths of the direct step.
    double alphaMin;
    double alphaP;
    double alphaD;
    // Counters and flags.
    int32_t tightenCount;    // forced tightenings made by the termination test
    int32_t switchCount;     // barrier-mode switches made
    // ==== End of the barrier-parameter and step-length block ===============

    // ==== Linear-solver selection, back ends and factorisations ============
    QxAugSystem aug;
    QxKktSystem kkt;
    QxLinsysShared linsys;
    // Barrier work state read by the selection and the factorisations.
    double optError;          // scaled optimality error of the current point
    // ==== end of the linear-solver block ====================================
    // ==== Augmented and KKT systems: values read by the assembly ============
    // Slack block of the Hessian, filled by evalHessian (nRows each, present
    // with slacks or cones; inequality slacks first, then bound slacks).
    double* multTimesSlack;      // lambda_i * s_i
    double* slackOverMult;       // s_i / lambda_i
    double lbfgsSigma;           // scaling of the limited-memory Hessian
    double kktConRegularization; // delta of the constraint rows other than equalities
    int32_t cgCurvatureFlag;     // projected CG met negative or huge curvature
    // ==== end of the augmented and KKT systems block =========================
    // ==== Barrier work state: the barrier form, its maps, iterates and steps
    // (laid out by the initialisation; released by freeBarrierWork) =========
    // -- Classification of the solver-space problem as the barrier reads it
    // (filled at the start of every run from the solver space).
    int32_t* varBndType;        // n: 0 free, 1 lower, 2 upper, 3 both, 4 fixed (a view of the solver space's)
    int32_t nFixedVars;
    int32_t nVarBnds;           // 1 per finite side of a variable that is not fixed
    int32_t nFreeVars;
    int32_t* conBndType;        // m: 0 free, 1 lower, 2 upper, 3 ranged, 4 equality, 5 cone, 6 norm
    int32_t* conFnType;         // m: 0 general, 1 linear, 2 quadratic, 3 conic
    int32_t nEqCons;
    int32_t nIneqCons;          // every other constraint (free and cone ones included)
    int32_t nRangedCons;
    int32_t allConsLinear;
    int32_t* varHonorBnds;      // n: the variable's bounds are kept by the steps

    // -- Dimensions of the barrier form.
    int32_t nPenalised;         // problem constraints with elastic variables
    int32_t nPenalisedEq;
    int32_t nPenalisedIneq;
    int32_t* penalisedList;     // m: those constraints in index order
    int32_t nElastic;
    int32_t nRelaxEq;
    int32_t nNormQuad;          // L2-norm constraints rewritten as quadratics
    int32_t nNormAux;           // their auxiliary variables (one row each)
    int32_t coneCount;
    int32_t coneDim;
    int64_t coneNnz;            // entries of the cone map
    int64_t normMapNnz;         // entries of the auxiliary (norm) map
    int32_t nVars;
    int32_t nEq;
    int32_t nIneq;
    int32_t nFixed;
    int32_t nBounds;
    int32_t nCons;
    int32_t nSlacks;
    int32_t nPrimal;
    int32_t nRows;
    int32_t nSwitchRows;
    int32_t firstRelaxVar;
    int32_t firstElasticBound;
    int64_t nnzEq;
    int64_t nnzIneq;
    int64_t nnzEqLinear;
    int64_t nnzIneqLinear;
    int64_t nnzJac;
    int32_t restartLength;      // largest primal length a later run may need
    int32_t denseQrRank;
    int32_t historyLength;
    int32_t historyInUse;
    int32_t denseSize;          // rows of the compact quasi-Newton matrices
    int32_t proxAllowed;
    int32_t nNoHessDiag;        // barrier variables without a diagonal Hessian entry
    int32_t* noHessDiag;        // nVars marks

    // -- Index maps and bounds.
    int32_t* rowUpperOnly;      // nRows
    int32_t* conToRow;          // m
    int32_t* rowToCon;          // nRows, -1 where none
    int32_t* fixedVarIdx;       // nFixed
    int32_t* boundVarIdx;       // nBounds
    int32_t* boundSign;         // nBounds: 1 lower item, 0 upper item
    double* barXLo;             // nVars
    double* barXUp;
    double* rowLo;              // nCons
    double* rowUp;
    double* fixedVal;           // nFixed
    double* boundVal;           // nBounds

    // -- Iterate and step vectors.
    double* x;                  // nPrimal
    double* xTrial;
    double* gradPhi;
    double* gradModelN;
    double* hessD;
    double* dNormal;
    double* dTangential;
    double* savedNewtonStep;
    double* normalWork[4];      // nPrimal each
    double* tangentialWork;     // nPrimal
    double* d;
    double* dSaved;
    double* w1;
    double* w2;
    double* w3;
    double* w4;
    double* w5;
    double* w6;
    double* w7;
    double* c;                  // nRows
    double* cTrial;
    double* cNoSlack;
    double* lambda;
    double* lambdaTrial;
    double* dLambda;
    double* dLambdaSaved;
    double* rowWork[4];         // nRows each
    double* kktWork[4];         // nPrimal + nRows each
    double* slackScale;         // nSlacks
    double* objHistory;         // historyLength
    double* infeasHistory;
    double* savedStep;          // nVars (quasi-Newton Hessians)
    double* prevComplGrad;      // n (quasi-Newton Hessians of MPEC problems)
    double* fdVectors[2];       // n each (hessopt product_findiff)
    double* directPrimal[3];    // nPrimal each (direct step)
    double* directRows[5];      // nRows each (direct step)
    double* qnCompact[3];       // compact quasi-Newton matrices (hessopt 6)
    double* switchWork;         // nSwitchRows
    double* switchWorkMpec;
    double* complGrad;          // nPrimal (MPEC)
    double* complGradTerm;      // n (MPEC)
    double* watchdogPrimal[3];  // nPrimal each
    double* watchdogRows[2];    // nRows each
    double* solverWork;         // linear-solver work
    int64_t solverWorkLength;
    double* multStart;          // m + n: working copy of the solver-space multipliers
    double* resultC;            // m: constraint values of the result
    double reportedObj;         // objective of the result (solver space)

    // -- Full Jacobian of the barrier form (coordinate form, fixed block order).
    double* jacVal;             // nnzJac
    int32_t* jacRow;
    int32_t* jacCol;
    int32_t* jacColCount;       // nPrimal
    int64_t* jacColStart;       // nPrimal + 1
    double* jacRowNormSq;       // nRows
    int32_t* eqColCount;        // nVars
    int32_t* eqColStart;        // nVars + 1
    int32_t nElimRows;
    int64_t nnzElimRows;
    double objGradMax;
    double gradNorm;            // norm of gradPhi at the start

    // -- Values of the barrier form at x.
    int32_t nNotInterior;
    double complRaw;
    double complTerm;
    double complPenalty;
    double maxAbsC;
    double startInfeasibility;
    double boundViolation;      // reported L1 bound violation

    // -- Scalars.
    double phi;
    double phiTrial;
    double fExt;
    double fExtTrial;
    double mu;
    double muPrev;
    double muMin;
    double tau;
    double trustRadius;
    double prevTrustRadius;
    double alpha;
    double normD;
    double normDScaled;
    double normDVars;
    double normC;
    double normCPrev;
    double normX;
    double dualStepNorm;
    double slackFloor;
    double varBndRelax;
    double relaxIneqAmt;
    double relaxEqAmt;
    double penaltyParam;
    double penaltyLower;
    double penaltyFactor;
    double penaltyRef;
    double penaltySaved;
    int32_t penaltySign;
    double elasticObjWeight;
    double elasticPenalty;
    double elasticPenaltyCap;      // largest elastic penalty
    double elasticPenaltyCapInit;  // second penalty bound
    int32_t switchLevel;
    double feasError;
    double pivotFloor;
    double pertHPrev;
    double proxWeight;
    double proxScale;
    double* proxCenter;         // max(nPrimal, restartLength)
    double* proxDiff;           // n
    double* proxDiag;           // n

    // -- Counters.
    int32_t iterCount;
    int32_t acceptedCount;
    int32_t iterations;
    int32_t allIterations;
    int32_t cgItersRun;
    int32_t cgItersIter;
    int32_t nRejections;
    int32_t trustRejections;
    int32_t nNoDirect;
    int32_t sinceWatchdog;
    int32_t watchdogCount;
    int32_t refineCount;
    int32_t restartCount;
    int32_t smallStepCount;
    int32_t stallCount;
    int32_t stallFlag;
    int32_t noProgressCount;
    int32_t muRuleCount;
    int32_t directCount;
    int32_t dampingCount;
    int32_t regCount;

    // -- Loop control codes.
    int32_t barrierTask;
    int32_t iterOutcome;
    int32_t lastOutcome;
    int32_t stepType;
    int32_t lastStepKind;

    // -- Flags.
    int32_t stepAccepted;
    int32_t directRetry;
    int32_t restartPending;
    int32_t lambdaFromStep;
    int32_t lambdaFromStepAux;
    int32_t factorCurrent;
    int32_t augInKkt;
    int32_t kktHoldsAug;
    int32_t cgVectorsReady;
    int32_t switchVectorsReady;
    int32_t convexInitPt;
    int32_t cgRestricted;
    int32_t stepRejected;
    int32_t normalStepKept;
    int32_t feasWanted;
    int32_t feasModeOn;
    int32_t getFeasWanted;
    int32_t pointFeasible;
    int32_t pointInBounds;
    int32_t relaxEqOn;
    int32_t hasElastic;
    int32_t switchOn;
    int32_t objSwitchedOff;
    int32_t resumedAfterSwitch;
    int32_t switchRequested;
    int32_t reinitMu;
    int32_t watchdogState;
    int32_t watchdogBacktrack;
    int32_t terminate;
    int32_t restartNoCones;
    int32_t socFlag;
    int32_t correctorFlag;
    int32_t meritFirstTrial;
    int32_t printFlag;
    int32_t newPointFlag;
    int32_t inexactSolve;
    int32_t feasModeAnnounced;
    int32_t slacksShifted;      // the starting slacks were set on a first run
    int32_t relaxEqAtStart;     // nRelaxEq of the first run

    // -- Linear systems.
    int32_t savedAugForm;       // the forms at a switch
    int32_t savedKktForm;

    // -- Saved switch state (kept across runs).
    int32_t savedBarFeasible;
    int32_t savedBarPenaltycons;
    int32_t savedHonorbnds;
    int32_t savedBarMurule;
    int32_t savedBarRelaxcons;
    double savedSwitchMu;
    double savedPenaltyParam;
    double savedPenaltyLower;
    double savedPenaltyFactor;
    double savedPenaltyRef;
    double* proxCenterWork;     // max(nPrimal, restartLength)

    // -- Saved watchdog state (vectors in watchdogPrimal / watchdogRows:
    // x, gradPhi, hessD; lambda, c).
    double watchdogPhi;
    double watchdogNormC;
    double watchdogMerit;
    double watchdogDirDeriv;
    double watchdogTrustRadius;
    double watchdogNormD;
    double watchdogPertH;
    int32_t watchdogStepType;
    // ==== Hessian, barrier function, merit function and line search =======
    int32_t hessEvaluated;      // request of the last Hessian evaluation (a QP's is reused), 0 none
    // Penalty parameter companions (penaltyParam is nu, penaltyLower nu_low,
    // penaltyFactor nu_high, penaltyRef nu_ref).
    double penaltyFloor;        // smallest penalty at the start of a step
    double penaltyTrial;        // last candidate of the flexible update, -1 after a ratio
    // Predicted and actual reductions of the merit function phi + nu ||c||.
    double predObj;
    double predC;
    double pred;
    double meritCur;
    double meritTrial;
    double meritSlope0;         // directional derivative of the merit along the unscaled step
    double dPhi;
    double dC;
    double normCTrial;
    double ared;
    double aredLow;
    double aredHigh;
    double aredNu;
    double ratio;
    double ratioLow;
    double ratioHigh;
    double ratioNu;
    double trialBoundViolation; // L1 bound violation of the trial point
    int32_t tinyRatioCount;     // ratios forced to 1 by negligible reductions (per solve)
    int32_t flexCount;
    double flexGrowth;
    int32_t ascentStep;         // the last predicted reduction flagged an ascent direction
    int32_t correctorCount;     // correctors used by the current direct step
    // Line search.
    int32_t lsTrials;
    int32_t socTried;
    int32_t socReady;
    int32_t tinyStepAccepted;
    int32_t tinyStepCount;      // per solve
    int32_t trialAcceptable;    // the feasibility check of the trial passed
    // ==== end of the Hessian, merit and line-search block ===================

    // ==== Fields of the direct step ====
    int32_t mpcActive;           // predictor-corrector mode of the current call
    int32_t inertiaOk;           // the last factorisation loop ended with acceptable inertia
    int32_t extraFactorizations; // perturbed refactorisations over the solve
    int32_t convexInertiaWarned; // a model marked convex showed wrong inertia
    int32_t negExpected;         // negative eigenvalues a correctly inertial KKT matrix has
    double centrality;           // min/average complementarity at the current point
    double avgCompl;             // average complementarity at the current point
    double sigmaMinPrev;         // lower end of the last centring search, 0 before the first
    // ==== end of the direct step fields ====

    // ==== Fields of the multiplier estimates ====
    // The last least-squares estimate with its negative pair multipliers
    // set to zero (nRows), and a zero row right-hand side / scratch row
    // vector of the estimate (nRows). Allocated with the work state.
    double* lambdaPos;
    double* lambdaWork;
    // ==== end of the multiplier estimates fields ====

    // ==== Fields of the optimality measures and termination ====
    // Measures of the current point (solver space unless said otherwise).
    double feasErrorSolver;      // infeasibility on the presolved problem
    double feasErrorBest;
    double optimalityError;
    double dualInfeas;
    double dualInfeasStart;
    double compErr;              // complementarity error of the barrier form
    double kktErr;
    double thetaMaxPrev;
    double kktMax;
    double switchErr[4];         // stationarity over variables, slacks, both; row residual
    double* lambdaReport;        // nRows: barrier multipliers of the returned point
    int32_t multChoice;          // 2 working, 0 estimate, 1 previous report, 5 no objective
    int32_t iterFeasible;
    int32_t wasFeasible;
    int32_t everFeasible;
    int32_t feasibleRun;
    double objHistory100[100];   // barrier objective of the last measurements, newest first
    double objHistoryMax;
    int32_t decreaseMu;
    int32_t stallRun;
    int32_t filterSize;          // pairs in objHistory / infeasHistory
    // Tolerances and scales of the termination test.
    double feasTol;
    double optimalityTol;
    double feasScale;
    double optimalityScale;
    double objGradMaxStart;
    double jtcNorm;
    double jtcScale;
    int32_t infeasStallCount;
    double infeasStallAnchor;    // lowest feasError of the current stall count
    int32_t infeasStationaryCount;
    int32_t xtolCount;
    int32_t ftolCount;
    int32_t xtolCountFd;
    int32_t ftolCountFd;
    int32_t retryPending;        // a saved point was restored for a trust-region retry
    int32_t fdErrorStop;
    int32_t measuredCount;       // measurements of this run (first, second)
    double prevUserObjective;    // user-space barrier objective at the last measurement
    int32_t elasticIncreaseRequest;  // the elastic penalty must grow (read by its update)
    // ==== end of the optimality measures and termination fields ====

    // ==== Fields of the main loop ====
    int32_t radiusUnchanged;    // the last trust-radius update kept the radius
    double swLinResidualNorm;   // linearised switch-row residual of the last step
    int32_t cgItersLast;        // CG iterations of the last decided iteration (iteration log)
    int32_t correctorsLast;     // correctors of the last decided iteration
    int32_t lineSearchTrials;   // passes of task 9 in the current iteration (bounded)
    int64_t loopDispatches;     // tasks dispatched by the current run (bounded)
    // ==== end of the main loop fields ====

    // ==== Fields of the trust-region steps ====
    // Normal step: ||c + J v|| after it, and with the complementarity row
    // appended (||(c, complRaw)|| before and after that form's step).
    double normalResidualNorm;
    double complResidualNorm;
    double complNormalResidualNorm;
    double normalSqNorm;         // ||v||^2 of the normal step in use
    double cred;                 // predicted reduction of the linearised constraint norm
    double maxAngle;             // largest Cauchy-Newton angle (degrees) of the iteration
    int32_t normalStepCode;      // outcome of the last normal step (1..10)
    int32_t complNormalStepCode; // outcome of the complementarity-row normal step
    // Tangential step.
    double tangentialRadiusSq;   // Delta^2 - ||v||^2, floored at 0
    double tangentialCutT;       // slack cut fraction of t
    double tangentialCutFirst;   // slack cut fraction of the first CG iterate
    double tangentialCandModel;  // model value of the slack-protection candidate
    int32_t pcgStatus;           // status and iterations of the last projected CG
    int32_t cgIterations;
    int32_t tangentialSlackCode; // 0 nothing, 1 t scaled or first iterate cut, 2 cut t, 3 segment point
    int32_t trVectorsReady;      // the vectors below are allocated for this run
    // Vectors of the trust-region step (nPrimal each unless said).
    double* savedTangentialStep; // t of the last KKT solve (fallback)
    double* firstCgIterate;      // iterate after the first CG iteration
    double* newtonStep;          // vN of the normal step
    double* complNewtonStep;     // vN of the complementarity-row form (kept across rejections)
    double* doglegPoint;         // debug only
    double* trPrimalWork[8];
    double* trRowWork[6];        // nRows each
    double* trAugWork[4];        // nPrimal + nRows each
    int32_t* qrInvPerm;          // nRows: inverse column permutation of the dense QR factors
    // ==== end of the trust-region steps fields ====

    // ==== Fields of the modes, switches, restarts and watchdog ====
    // The switch uses: switchWork (the residuals of the switch rows),
    // switchLevel (the count that triggers a switch), switchCount (returns
    // from barrier mode 4 to 3), mode2IterCount / mode3IterCount, proxCenter
    // (the point at the switch) and proxCenterWork (the point at the end of
    // the feasibility run), muSavedSwitch (mu at the switch) and
    // muSavedRestore (mu at the end of the feasibility run).
    int32_t proxCenterLength;   // entries allocated in proxCenter and proxCenterWork
    int32_t feasRunEndSaved;    // proxCenterWork holds the end of a feasibility run
    int32_t switchCounter;      // consecutive stalled iterations of the switch test
    int32_t switchStatCount;    // switch statistics of the run (cleared by the mode changes)
    int32_t mode3Stall;         // consecutive stalled calls of the switch-back test
    int32_t mode3Stalled;       // the feasibility phase stalled (reinitMu was set)
    int32_t restartStallCount;  // accepted iterations with a stalled spread (restart rule)
    int32_t restartIterBase;    // ctx->numIters at the last restart
    double swResidualNorm;      // ||switchWork|| at the last switch-back test
    double swResidualPrev;      // the same at the test before
    double complLinValue;       // complementarity value linearised along the last step
    double complSwValue;        // complementarity value that goes with switchWork
    double complValue;          // aggregated complementarity value at the iterate
    double aredInfeas;          // normC - normCTrial of the last trial
    double feasErrorAtSwitch;   // feasError when the switch was made
    double prevFeasError;       // feasError of the previous iteration
    double bestFeasError;       // smallest feasError met outside barrier mode 3
    // Layout of the run in which proxCenter (at the switch) and
    // proxCenterWork (at the end of the feasibility run) were saved: the
    // next run's layout may differ by its elastic and relaxation variables.
    struct QxRunLayout {
        int32_t saved;
        int32_t nVars, nElastic, nRelaxEq, nNormAux, nIneq, coneDim, nVarBnds, nNormQuad, nPrimal;
    } switchLayout, feasRunLayout;
    // ==== end of the modes, switches, restarts and watchdog fields ====

    // ==== Fields of the feasible mode, second-order correction and elastic penalty ====
    // Point tests of feasible mode (pointFeasible, pointInBounds above).
    int32_t honoredBndsOk;      // every honoured bound held strictly (and every elastic variable > 0)
    // Second-order correction of the line search.
    int32_t socFailed;          // the correction gave up; the search goes on from the plain step
    double socAlphaP;           // step lengths of the corrected step
    double socAlphaD;
    double* cTrialKept;         // nRows: cTrial as the evaluation left it, before the slack reset
    // Squared residuals of the trial point, kept consistent by the slack reset.
    double* cTrialSq;           // nRows
    double cTrialSqNorm;
    // Elastic penalty: sums of the elastic variables, most recent first.
    double elasticHistory[100];
    int32_t infeasModeCount;    // consecutive penalty updates with the objective switched off
    double savedPenaltyFloor;   // restored when the objective is switched back on
    double savedMu;
    // ==== end of the feasible mode, second-order correction and elastic penalty fields ====

    // ==== Fields of the linear-system variants ====
    // Form ineqs: the rows folded into the variable block (one elimination
    // serves the KKT and the augmented system). Eliminated rows are numbered
    // 0..nElimRows-1 in row order; elimRowOf gives their barrier row.
    int32_t* elimRowFlag;        // nRows: 1 for an eliminated row
    int32_t* elimRowShift;       // nRows: eliminated rows among rows 0..r
    int32_t* elimRowOf;          // nElimRows
    int64_t* elimJacRowStart;    // nElimRows + 1, zero-based
    int64_t* elimJacCol;         // nnzElimRows, zero-based variables
    int64_t* elimJacEntry;       // nnzElimRows: the Jacobian list entry of each position
    double* elimJacVal;          // nnzElimRows
    int64_t elimProdNnz;         // upper triangle of elimJac' D elimJac
    int32_t* elimProdRow;
    int32_t* elimProdCol;
    double* elimProdVal;
    double* elimWeight;          // nElimRows: D of the last assembly
    // KKT variable rows of form ineqs: the off-diagonal pattern of H merged
    // with elimProd, row by row (columns increasing), and where each Hessian
    // and product entry lands in it (-1: on the diagonal).
    int64_t* ineqsMergedStart;   // nVars + 1
    int32_t* ineqsMergedCol;
    int64_t* ineqsHessSlot;      // solver Hessian entries
    int64_t* ineqsProdSlot;      // elimProdNnz
    // Dense QR back end: the Jacobian as A' (nPrimal x nRows, column-major),
    // its factors (jacobianQR views these arrays while they are in use), the
    // inverse column permutation, and the reduced Hessian
    // Z'WZ with its Cholesky factor (redHessCap^2 each).
    double* denseJac;
    double* denseQrQ;            // nPrimal x nPrimal
    int32_t* denseQrJpvt;        // nRows
    double* denseQrTau;
    double* denseQrWork;
    int32_t denseQrWorkLen;
    int32_t* denseQrInvperm;
    double qrRankTol;
    double* redHess;
    double* redHessChol;
    int32_t redHessCap;
    int32_t redHessDim;          // order of the current reduced Hessian
    // ==== end of the linear-system variants fields ====

    // ==== Fields of the second-order cones ====
    // Layout and data of the cone blocks beside coneCount, coneDim,
    // coneStart and coneNnz above (one copy of each shared field).
    int32_t* coneSize;        // coneCount: entries per cone (at least 2)
    int32_t coneParallel;     // 1: loops over the cones run as an OpenMP team
    int32_t coneThreads;      // team size of a parallel cone loop
    int32_t coneBlasThreads;  // BLAS threads wanted inside a parallel cone loop
    int32_t largeCones;       // 1: KKT cone blocks in expanded form, 0: dense
    int64_t coneKktNnz;       // KKT entries reserved for the cone blocks
    int32_t* coneMatCol;      // coneNnz: variable of each cone-map entry
    int32_t* coneMatRow;      // coneNnz: cone entry of each cone-map entry
    double* coneMatVal;       // coneNnz: coefficient
    double* coneX;            // view into x (not owned): cone part of the iterate
    double* coneLambda;       // view into lambda (not owned): cone multipliers
    double* coneXSqrt;        // coneDim: square root of coneX
    double* coneW;            // coneDim: scaling point w, P(w) lambda = x
    double* coneWDet;         // coneCount: det(w)
    double* coneWSqrt;        // coneDim: w to the power 1/2
    // ==== end of the second-order cones fields ====

    // ==== Fields of the trust-region Hessian variants and preconditioner ====
    // Projection preconditioner (cg_precond chol): M = H + A_I' Sigma A_I over
    // the nVars variables, its incomplete Cholesky factor (in precond) and
    // the Schur complement of the equality-type rows. Patterns are built
    // once per run; values once per accepted point.
    int32_t precondOn;             // set up for this run
    int32_t precondFactored;       // factored at the current point
    int32_t pcSlackRows;           // nP: slack-carrying rows
    int64_t* pcSlackEntry;         // nnzB: Jacobian position of each slack-row entry
    int32_t* pcSlackIndex;         // nnzB: its slack (0 .. nSlacks-1)
    int64_t pcNnzOff;              // strict lower entries of M
    double* pcMOff;                // pcNnzOff, by columns
    double* pcMDiag;               // nVars
    int64_t* pcMColPtr;            // nVars + 1, 1-based
    int32_t* pcMRowInd;            // pcNnzOff, 1-based
    int64_t* pcHessPos;            // nnzH: place of each Hessian entry (-1 - j: diagonal j)
    int64_t pcPairCount;           // products of two entries of one slack row
    int64_t* pcPairFirst;          // pcPairCount: slack-row entries (positions in bRows)
    int64_t* pcPairSecond;
    int64_t* pcPairPos;            // place in M (-1 - j: diagonal j)
    double* pcPairWeight;          // 1, or 2 for two entries of one column
    int32_t* pcIntWork;            // 3 nVars (dicfs)
    double* pcWork[2];             // nVars each (dicfs)
    double pcShift;                // shift of the last factorisation
    // Equality-type rows (equalities, norm rows, fixed-variable rows): D.
    int64_t* pcDEntry;             // nnzD: Jacobian position of each entry
    double* pcDValues;             // nnzD: values of D at the current point
    double* pcSchur;               // mD^2: S = G G', then its QR factors
    double* pcSchurQ;              // mD^2
    double* pcSchurTau;            // mD
    int32_t* pcSchurPivots;        // mD
    int32_t* pcSchurInvperm;       // mD
    double* pcSchurWork;           // pcSchurWorkLen
    int32_t pcSchurWorkLen;
    int32_t pcSchurRank;
    // ==== end of the trust-region Hessian variants and preconditioner fields ====

    // ==== Fields of the cone identification and the norm rewrite ====
    // A rewritten norm j owns the auxiliary variables normStart[j] ..
    // normStart[j+1]-1 (counted from nVars - nNormAux, head first) and the
    // auxiliary rows y = M x + b with the same numbering.
    int32_t socpModel;        // identified as a second-order cone program
    int32_t normMarks;        // conBndType/conFnType carry the rewrite marks
    int32_t* normCon;         // nNormQuad: solver-space constraint
    int32_t* normUserCon;     // nNormQuad: model constraint
    int32_t* normSize;        // nNormQuad: auxiliary variables (head + tail)
    int32_t* normStart;       // nNormQuad + 1: prefix sums of normSize
    int32_t* conToNorm;       // m: rewritten norm of each constraint, -1 none
    int32_t* normMapRow;      // normMapNnz: auxiliary row
    int32_t* normMapCol;      // normMapNnz: solver-space variable
    double* normMapVal;       // normMapNnz: coefficient
    double* normConst;        // nNormAux: constant of each auxiliary row
    // ==== end of the cone identification and the norm rewrite fields ====

    // ==== Fields of the cone set-up ====
    // What the cone layout keeps of the identified cones beyond the map and
    // the scaling point (built by storeSOCones, released by
    // freeSOConeConsStuff).
    int32_t* coneType;         // coneCount: candidate type 0..3
    int32_t* coneCon;          // coneCount: solver-space constraint of each cone
    int32_t* conToCone;        // m: cone of each constraint, -1 otherwise
    double* coneConst;         // coneDim: constant of each cone entry
    double* coneIdentity;      // coneDim: e, 1 at each head, 0 elsewhere
    int32_t coneStrictAccept;  // 1 once the cone data is set up
    int32_t* coneLbFreed;      // n: 1 where a head variable lost its lower bound 0
    int32_t coneLbCount;       // entries of coneLbFreed (n when it was built)
    int32_t coneLayoutOwned;   // 1: coneStart and the map arrays belong to the layout
    // soc + 1 as the caller set it when the set-up turned maybe into no
    // (0: nothing to restore); the release puts it back.
    int32_t coneSocRestore;
    // ==== end of the cone set-up fields ====

    // ==== Fields of the robustness modes ====
    // bar_relaxcons as the runs of a solve use it: the option at the first
    // run, none on the feasibility problem of a switch, the saved value
    // again after the switch back (the user's option is never written).
    int32_t relaxconsInUse;
    // The complementarity fixing asks the runs after it for warm-start
    // steps; the user's strat_warm_start is left as it is. Cleared by the
    // first run of a solve.
    int32_t warmStartForced;
    // ==== end of the robustness modes fields ====
};
