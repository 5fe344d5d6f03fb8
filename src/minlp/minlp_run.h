// The per-solve record of the mixed-integer solve and the services every C
// method calls on it: subproblem accounting, the incumbent, the node log,
// the MIP debug file, the final report and the history entries. The record
// lives from MINLPcreate to MINLPfree, inside one QXL_mip_solve call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "minlp/minlp.h"

struct QX_context;
struct MINLPbb;
struct MINLPhqg;
struct MINLPmisqp;
struct MINLPheuristic;

// Steps of MINLPrun; a call resumes at the stored one.
enum MinlpRunState : int32_t {
    kRunStartPoint = 0,     // evaluate objective and constraints at x
    kRunDerivatives = 1,    // test the start point, first derivatives
    kRunRootStructures = 2, // GUB rows, cut statistics, linear-row store, root rows
    kRunTree = 3,           // tree, root pool, start point as incumbent, root relaxation built
    kRunRootSolve = 4,      // root relaxation and the root cutting-plane loop
    kRunRootFixedBuild = 5, // integral root: fixed-integer subproblem built
    kRunRootFixedSolve = 6, // ... and solved
    kRunHeuristics = 7,     // diving and the heuristic search
    kRunMethodSetup = 8,    // the method's record, log header and root line
    kRunMethod = 9,         // the method runs
    kRunFinished = 10,
    kRunFailed = 11
};

// Wall-clock timer slots of the phases of the mixed-integer methods, kept
// under mip_debug 1 for the timing block of the debug file (slot 24 times
// all node subproblems).
enum MinlpTimerSlot : int32_t {
    kMipTimerSubproblems = 24,
    kMipTimerRootNode = 25,
    kMipTimerRelaxed = 26,
    kMipTimerFixedInt = 27,
    kMipTimerHqgMaster = 28,
    kMipTimerHqgFeasibility = 29,
    kMipTimerHeuristic = 30,
    kMipTimerRounding = 31,
    kMipTimerStrongBranching = 32
};

// mip_method 4, beside the catalogue's named values 0 to 3.
constexpr int32_t kMipMethodOlderBb = 4;

struct MINLPsolver {
    QX_context* ctx;
    int32_t state;              // MinlpRunState
    MINLPtree* tree;            // null for mip_method 1 and 3
    MINLPbb* bb;                // the chosen method's record; the others null
    MINLPhqg* hqg;
    MINLPmisqp* misqp;
    int32_t nodeCount;          // the root relaxation counts 1
    int32_t numBinary;
    int32_t numInteger;
    int32_t linear;
    int32_t convex;
    int32_t rootReuse;          // the root's subproblem stays in the tree for later nodes
    int32_t incumbentFound;
    int32_t heuristicCreated;
    double incumbentObj;        // DBL_MAX (minimising) or -DBL_MAX until an incumbent exists
    double* incumbentX;         // n
    double* incumbentLambda;    // n + m
    double* incumbentC;         // m
    double* rootX;              // n, the root relaxation's point
    MINLPpseudoCost* pseudoCost;  // mip_branchrule 2 and 3 only
    MINLPheuristic* heuristic;
    MINLPlinCons* store;
    double* loBndCopies;        // the variable bounds at creation
    double* upBndCopies;
    int32_t debug;              // mip_debug
    FILE* debugFile;            // "qdbg_mip.log", open while debug > 0
    int32_t numSolves;          // subproblem solves counted against mip_maxsolves
    int32_t numIterations;      // iterations of the subproblem solves
    int32_t cutsWanted;         // nodes carry cut pools
    int32_t boundHistoryCount;  // numbers of the "Bound%d" and "Solution%d" entries
    int32_t solutionHistoryCount;
    int32_t rootCutLoopRan;     // the root cutting-plane loop started
};

namespace quarix {

// ---- The state machine (minlp_run*.cpp) ----
// Zero-filled record with the bound copies, the variable counts and the
// debug file; never null (out of memory takes the allocator's exit).
MINLPsolver* MINLPcreate(QX_context* ctx, int linear, int convex);
// 0 or a negative solve code, -600 for an internal error, or a positive
// request code of a subproblem solve (state kept).
int MINLPrun(MINLPsolver* s, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams);
// Publishes the results in the context and frees the record (null-safe).
void MINLPfree(QX_context* ctx, MINLPsolver** s);

// ---- Subproblem accounting and the incumbent (minlp_account*.cpp) ----
// 0, or -405 (incumbent) / -415 (none) once mip_maxsolves solves were counted.
int32_t MINLPstartSubproblem(MINLPsolver* s, const char* label);
void MINLPendSubproblem(int32_t code, MINLPsolver* s, const MINLPnode* node, int32_t iterations, double obj,
                        float evalSeconds);
// Keeps the point when it improves the incumbent by the gap tolerance.
void MINLPupdateIncumbent(MINLPsolver* s, const double* x, const double* lambda, const double* c, double obj,
                          double absFeas, double relFeas, double absOpt, double relOpt);
int32_t MINLPimprovesIncumbent(const MINLPsolver* s, double obj);
// 1 with the incumbent copied to the non-null outputs; 0 without one.
int MINLPgetIncumbent(MINLPsolver* s, double* obj, double* x, double* lambda, double* c);
double MINLPgetIncumbentObj(const MINLPsolver* s);
int32_t MINLPhasIncumbent(const MINLPsolver* s);
// Counters: a null record gives 0 (MINLPcountNode then does nothing).
int32_t MINLPgetNumNodes(const MINLPsolver* s);
int32_t MINLPgetNumSolves(const MINLPsolver* s);
int32_t MINLPgetNumIterations(const MINLPsolver* s);
void MINLPcountNode(MINLPsolver* s);
int32_t MINLPisLinear(const MINLPsolver* s);
int32_t MINLPgetRootReuse(const MINLPsolver* s);
int32_t MINLPgetNodeCutsFlag(const MINLPsolver* s);
FILE* MINLPgetDebugFile(const MINLPsolver* s);
const double* MINLPgetLowerBoundCopies(const MINLPsolver* s);
const double* MINLPgetUpperBoundCopies(const MINLPsolver* s);
// |incumbent - root bound|; DBL_MAX without a record or an incumbent.
double MINLPgetAbsGap(const MINLPsolver* s);
// 1 when x is integral and within 1e-8 of all bounds; the four error
// values are then the violation, 0, DBL_MAX and DBL_MAX.
int32_t MINLPstartPointFeasible(MINLPsolver* s, const double* x, double obj, const double* c, double* absFeas,
                                double* relFeas, double* absOpt, double* relOpt);
int32_t MINLPcountIntVars(const QX_context* ctx);
int32_t MINLPcountIntInfeasible(const QX_context* ctx, const double* x);
// Per variable: its integer value, -999999999 when not integral, 0 when continuous.
void MINLPintegerValues(const QX_context* ctx, const double* x, int32_t* values);
constexpr int32_t kNotIntegral = -999999999;
// Publishes the intermediate results; with a node, calls the MIP-node
// callback: 0 or its negative code.
int32_t MINLPpublishResults(MINLPsolver* s, MINLPnode* node);

// ---- Node log and debug file (minlp_account_log.cpp) ----
void MINLPprintLogHeader(QX_context* ctx, int32_t outLevel);
void MINLPprintLogLine(MINLPsolver* s, int32_t outLevel, int32_t numFractional, double obj);
void MINLPprintRootLogLine(MINLPsolver* s, int32_t outLevel, double obj);
void MINLPprintLogText(MINLPsolver* s, const char* text);

// ---- Final report and history entries (minlp_report*.cpp) ----
void printFinalStats(QX_context* ctx, int code, const double* x, const double* lambda, const double* c,
                     const double* obj);
// A "Bound%d" entry with the root's bound (out_jsoninfo set, convex model).
void MINLPaddBoundHistory(MINLPsolver* s);
// The final "Bound" and "Solution" entries (out_jsoninfo 1).
void MINLPaddFinalHistory(QX_context* ctx, const MINLPsolver* s);

// ---- Mixed-integer SQP method (minlp_misqp*.cpp) ----
MINLPmisqp* MISQPcreate(QX_context* ctx, int32_t debug, FILE* debugFile, MINLPsolver* s, const double* lo,
                        const double* up);
void MISQPfree(MINLPmisqp* record);  // null is accepted
int MISQPrun(MINLPmisqp* record, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams);

// ---- Helpers of the run's own files ----
// Adds the history entry "<name><number>" with "Value" and "Time" when the
// context has a solve-summary object.
void mipAddHistoryEntry(QX_context* ctx, const char* name, int32_t number, double value);
// Node and solve counts, gaps, incumbent and bound of the record in the context.
void mipPublishResults(MINLPsolver* s);

// ---- Methods and heuristics of their own files ----
MINLPbb* BBcreate(QX_context* ctx, int32_t debug, FILE* debugFile, MINLPsolver* s, MINLPtree* tree,
                  MINLPpseudoCost* pseudoCost, MINLPlinCons* store, const double* lo, const double* up);
void BBallocLiftWork(QX_context* ctx);
int BBrun(MINLPbb* record, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
          double* jac, double* hess, double* hessVector, void* userParams);
void BBfree(MINLPbb* record);  // null is accepted
MINLPhqg* HQGcreate(QX_context* ctx, int32_t debug, FILE* debugFile, MINLPsolver* s, MINLPtree* tree,
                    MINLPpseudoCost* pseudoCost, MINLPlinCons* store, const double* lo, const double* up);
int HQGrun(MINLPhqg* record, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
           double* jac, double* hess, double* hessVector, void* userParams);
void HQGfree(MINLPhqg* record);  // null is accepted
MINLPheuristic* HEURcreate(QX_context* ctx, int32_t debug, FILE* debugFile, int32_t outLevel, int32_t objGoal,
                           int32_t outsub, int32_t sharedContext, int32_t linearModel, int32_t numInteger,
                           int32_t numBinary, int32_t cuts);
void HEURfree(MINLPheuristic* record, int32_t cuts);  // null is accepted
MINLPnode* HEURgetNode(const MINLPheuristic* record);
int32_t HEURgetIterations(const MINLPheuristic* record);
// 0 with an integer-feasible point in x, obj, c and the errors; -1 none this
// iteration; -2 the heuristic must stop.
int32_t HEURsearch(MINLPheuristic* record, MINLPsolver* s, MINLPnode* node, MINLPlinCons* store, double* x,
                   double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac,
                   double* hess, double* hessVector, void* userParams, double* absFeas, double* relFeas,
                   double* absOpt, double* relOpt);
// Node builders of the fixed-integer subproblem and the dive.
int32_t NODEinitAppFixedInt(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                            const int32_t* intValues, MINLPnode* node);
int32_t NODEdive(QX_context* parent, MINLPnode* node, double* xOut, double* lambdaOut, double* objOut, double* cOut,
                 double* absFeasOut, double* relFeasOut, double* absOptOut, double* relOptOut, float* timeOut);

}  // namespace quarix
