// The older branch and bound (mip_method 4) and the node steps it shares
// with the hybrid method: the branching decision with its children, strong
// branching, the rounding heuristic, and the re-entrant search loop with its
// node log. Records are plain, zero-filled, owned through the context
// allocator and used by the solve's thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "minlp/minlp.h"
#include "minlp/minlp_run.h"

struct QX_context;

// Rules of mip_branchrule as the older branch and bound reads them (the
// tree search gives 4 to 8 other meanings).
enum BbBranchRule : int32_t {
    kBbRuleMostFractional = 1,
    kBbRulePseudoCost = 2,
    kBbRuleStrong = 3,
    kBbRuleValue = 4
};

// ---- Strong branching ------------------------------------------------------
enum SbState : int32_t { kSbPick = 0, kSbSetup = 1, kSbSolve = 2, kSbFinished = 3 };

struct MINLPstrongBranch {
    QX_context* context;
    int32_t state;          // SbState
    int32_t debug;
    FILE* debugFile;
    double nodeObj;         // the node's relaxation objective at SBinit
    double* nodePoint;      // n: the node's stored point
    int32_t hasNodePoint;
    int32_t nodeChanged;
    int32_t nodeInfeasible;
    // Two entries per variable: 2j down, 2j+1 up.
    double* score;          // 2n
    double* sortedScore;    // 2n, ascending, carried with order
    int32_t* variable;      // 2n
    int32_t* direction;     // 2n, MinlpBranchDir
    int32_t* order;         // 2n: entries by ascending score
    int32_t entries;        // 2n
    int32_t position;       // next order index; starts at the highest score
    int32_t evaluated;
    int32_t candidateLimit; // mip_strong_candlim
    int32_t stallCount;
    int32_t stallLimit;
    double bestScore;
    double* trialLo;        // n: the trial's bounds
    double* trialUp;
};

// ---- Rounding heuristic ------------------------------------------------------
enum RoundState : int32_t {
    kRoundEvalValues = 0,
    kRoundEvalGradients = 1,
    kRoundCompute = 2,
    kRoundDecide = 3,
    kRoundSolve = 4,
    kRoundDone = 5
};

struct MINLProunding {
    QX_context* context;
    int32_t state;          // RoundState
    int32_t debug;
    FILE* debugFile;
    double* savedPoint;     // n
    int32_t fractional;     // integer variables of savedPoint not integral
    int32_t* intValues;     // n
    double* direction;      // n
    double* rowNorm;        // m
};

// ---- The search loop -----------------------------------------------------------
enum BbState : int32_t {
    kBbInitial = 0,
    kBbSelect = 1,
    kBbRelaxSetup = 2,
    kBbRelaxSolve = 3,
    kBbIntegrality = 4,
    kBbFixedSolve = 5,
    kBbHeuristics = 6,
    kBbBranch = 7,
    kBbCuts = 8,
    kBbFinished = 10
};

// Marker kinds of a node-log line.
enum BbLogType : int32_t { kBbLogPlain = 0, kBbLogPruned = 1, kBbLogFeasible = 2, kBbLogFinal = 3 };

struct MINLPbb {
    QX_context* context;
    MINLPsolver* solver;
    int32_t state;          // BbState
    int32_t debug;
    FILE* debugFile;
    MINLPtree* tree;
    MINLPnode* current;
    MINLPlinCons* store;
    MINLPpseudoCost* pseudoCost;
    MINLPstrongBranch* strong;  // mip_branchrule 2 and 3 only
    MINLProunding* rounding;
    const double* lo;       // the run's bound arrays (the solver record's)
    const double* up;
    int32_t roundingStarted;
    int32_t fractional;     // at the current node; -1 when not counted
    int32_t sbStarted;
    int32_t sbFinished;
    int32_t cuts;
    int32_t firstFathom;    // processed nodes at the first fathomed node; -1 until then
    int32_t code;           // the last subproblem code
    int32_t* intValues;     // n: rounded integer values of a fixed-integer set-up
    // The dive's results land here, so that the node's own point stays in
    // x for the rounding and the branching that follow.
    double* diveX;          // n
    double* diveLambda;     // n + m
    double* diveC;          // m
    double diveObj;
    double errors[4];       // of the last solve: abs feas, rel feas, abs opt, rel opt
};

namespace quarix {

// ---- Branching (minlp_branch*.cpp) ----
// Splits the node at x: a GUB, else the user's priorities, else the rule of
// mip_branchrule. Always 0; no child is made when no split was found.
int32_t MINLPchooseBranching(MINLPsolver* s, const double* x, MINLPnode* node);
// 1 when the node was split on a GUB.
int32_t MINLPbranchOnGub(MINLPsolver* s, const double* x, MINLPnode* node);
// Children of the node on variable j around value v; none when j's node
// bounds are equal.
void MINLPcreateChildren(MINLPsolver* s, int32_t j, MINLPnode* node, double v);
// At mip_debug 1: the text and the dumps of the node's three children.
void MINLPdumpChildren(const MINLPsolver* s, const MINLPnode* node, const char* text);
// The distance of value v of variable j from the reference points (or from
// the root relaxation point without any).
double MINLPvalueDistance(const MINLPsolver* s, int32_t j, double v);

// ---- Strong branching (minlp_strong.cpp) ----
MINLPstrongBranch* SBcreate(QX_context* ctx, int32_t debug, FILE* debugFile);
void SBfree(MINLPstrongBranch* record);  // null is accepted
// 1 when prepared; 0 when the node holds no stored point.
int32_t SBinit(MINLPpseudoCost* pc, MINLPnode* node, MINLPstrongBranch* record);
// 0 to go on, -1 when strong branching at the node has ended.
int32_t SBstep(MINLPstrongBranch* record, MINLPsolver* s, MINLPpseudoCost* pc, MINLPnode* node,
               MINLPlinCons* store, double* x, double* lambda, int evalStatus, double* obj, double* c,
               double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);
void SBrestorePoint(const MINLPstrongBranch* record, double* x);
int32_t SBnodeChanged(const MINLPstrongBranch* record);
int32_t SBnodeInfeasible(const MINLPstrongBranch* record);

// ---- Rounding heuristic (minlp_rounding.cpp) ----
MINLProunding* ROUNDcreate(QX_context* ctx, int32_t debug, FILE* debugFile);
void ROUNDfree(MINLProunding* record);  // null is accepted
void ROUNDsavePoint(const double* x, MINLProunding* record);
void ROUNDrestorePoint(const MINLProunding* record, double* x);
// 0 when x holds an accepted point (obj, c and the errors filled), -1 when
// none was found.
int32_t ROUNDrun(MINLProunding* record, MINLPsolver* s, MINLPnode* node, MINLPlinCons* store, double* x,
                 double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac,
                 double* hess, double* hessVector, void* userParams, double* absFeas, double* relFeas,
                 double* absOpt, double* relOpt);
// Offers the point that ROUNDrun accepted as incumbent, after its node-log
// line ("r") when it improves on the incumbent; errors holds the four error
// values of ROUNDrun.
void ROUNDofferPoint(MINLPsolver* s, const MINLPtree* tree, const double* x, const double* lambda, const double* c,
                     double obj, const double* errors);
// The rounded saved point in x, from the constraint values c and the
// Jacobian values at the saved point.
void ROUNDcomputePoint(MINLProunding* record, const double* c, const double* jacValues, double* x);

// ---- The search loop (minlp_bb*.cpp) ----
// BBcreate, BBallocLiftWork, BBrun and BBfree are declared with the solver
// record that calls them (minlp_run.h).
// One node-log line: a fractional variables (0 marks an integer point, -1
// none counted), the subproblem code, the BbLogType and the objective.
void BBlogNode(MINLPbb* record, int32_t a, int32_t code, int32_t type, double value);
// Whether the processed-node count is on mip_outinterval (0: every node).
bool BBonLogInterval(const QX_context* ctx, int32_t processed);

}  // namespace quarix
