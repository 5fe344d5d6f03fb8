// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct MINLPsolver;
struct MINLPgub;

// The user's values of the mixed-integer options that the AUTO resolution
// replaces, saved before it runs (the nested solver of the active-set method
// starts from these, not from the resolved ones).
struct QxMipSavedOptions {
    int32_t mip_method;
    int32_t mip_branchrule;
    int32_t mip_selectrule;
    int32_t mip_rounding;
    int32_t mip_rootalg;
    int32_t mip_lpalg;
    int32_t mip_nodealg;
    int32_t mip_heuristic;
    int32_t mip_pseudoinit;
    int32_t mip_mir;
    int32_t mip_clique;
    int32_t mip_zerohalf;
    int32_t mip_liftproject;
    int32_t mip_knapsack;
    int32_t mip_heuristic_strategy;
    int32_t mip_heuristic_feaspump;
    int32_t mip_heuristic_mpec;
    int32_t mip_heuristic_diving;
    int32_t mip_heuristic_lns;
    int32_t mip_outinterval;
    int32_t mip_heuristic_misqp;
    int32_t mip_gomory;
};

// ---- Cut statistics ----------------------------------------------------------
// One record per cut family, counting its cuts and separations and carrying
// its node skip interval. Concurrent tree-search tasks update the records of
// one master context through atomic operations on these plain fields, so the
// context stays trivially copyable.
struct MINLPcutStats {
    int32_t rootCuts;       // rows its root deriver appended to the linear-row store
    int32_t nodeCuts;       // cuts it added to pools
    int32_t sepCalls;       // separations at nodes
    int32_t skipCounter;    // nodes skipped since its last separation
    int32_t skipInterval;   // nodes to skip between two separations
};

enum MinlpCutStatsSlot : int32_t {
    kStatsKnapsack = 0,
    kStatsZeroHalf = 1,
    kStatsClique = 2,
    kStatsMir = 3,
    kStatsLiftProject = 4,
    kStatsGomory = 5,
    kStatsFamilies = 6
};
// ---- end of cut statistics ----------------------------------------------------

// ---- Continuous-solve cut store ------------------------------------------------
// The cuts one family's generator left in this context's last continuous
// solve, waiting for the separation driver to hand them to a node pool:
// count rows of a.x <= rhs, dense over the context's user variables (row i
// at coefs + i * numVars).
struct QxContinuousCutStore {
    int32_t handover;  // the generator's result; 0 ready, 1 handed over
    int32_t count;     // rows stored
    int32_t room;      // rows coefs and rhs have room for
    double* rhs;       // room entries
    double* coefs;     // room * numVars entries
};
// ---- end of the continuous-solve cut store -------------------------------------

struct QxMinlpFields {
    int32_t reserved;
    // Results of the last mixed-integer solve; a mixed-integer load sets
    // both values to 1e20, the flag to 0 and allocates the incumbent point.
    double mipIncumbentObj;
    double mipRelaxBound;
    int32_t mipIncumbentFound;
    double* mipIncumbentX;   // numVars entries
    int32_t mipNumNodes;     // nodes of the last mixed-integer solve
    // The type of each variable as the mixed-integer code sees it (numVars
    // entries, 2 binary); kept when a relaxation sets every xTypes entry to
    // continuous. Null when no mixed-integer code set it.
    int32_t* mipVarTypes;
    // Gaps of the last mixed-integer solve; QX_solve sets both to DBL_MAX
    // before a mixed-integer solve.
    double mipAbsGap;
    double mipRelGap;
    int32_t mipNumSolves;    // continuous sub-solves of the last mixed-integer solve
    double mipLastNodeObj;   // objective of the last node solved
    // Totals of the tree search's sub-solves beside mipNumSolves (its
    // nonlinear sub-solves): LP sub-solves of the active-set method, their
    // LP iterations, and all evaluations (function, gradient, Hessian and
    // Hessian-vector) together.
    int32_t mipNumLpSolves;
    int32_t mipNumLpIters;
    int32_t mipNumEvals;
    // ---- Solve entry and legacy mixed-integer calls -------------------------
    int32_t hasIntVars;          // the legacy load saw an integer or binary type
    int32_t numBranchPriorities; // variables with a positive priority
    int32_t* branchPriorities;   // numVars entries, 0 none; null when unset
    int32_t* intvarStrategy;     // numVars entries, -1 none; made on first set
    int32_t numRelaxStrategies;  // calls that set strategy 1
    int32_t numCompStrategies;   // calls that set strategy 2
    double gapTolAbs;            // opttolabs and opttol at the solve's start
    double gapTolRel;
    QxMipSavedOptions savedOptions;
    int32_t gomoryFlag;          // continuous sub-solves make Gomory cuts
    int32_t liftProjectFlag;     // and lift-and-project cuts
    QxContinuousCutStore gomoryStore;       // what those cuts left
    QxContinuousCutStore liftProjectStore;
    MINLPsolver* solver;         // the record of the running solve
    void* modifiedModel;         // the model of mip_intvar_strategy
    // ---- Cut statistics, in MinlpCutStatsSlot order --------------------------
    MINLPcutStats cutStats[kStatsFamilies];
    // ---- Node sub-contexts -----------------------------------------------------
    // Set on a node's sub-context: the node it serves, the quiet flag (no
    // problem-class messages or option listings) and the linear-root flag (a
    // linear subproblem at the root).
    void* nodeBackLink;
    int32_t quietSubsolve;
    int32_t linearRoot;
    // ---- Mixed-integer run ---------------------------------------------------
    // The GUB rows of the running solve, made by the run at the root and
    // freed with its record; read-only for the tree search.
    MINLPgub* gubs;
};
