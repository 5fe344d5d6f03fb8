// The hybrid outer-approximation method (mip_method 2): one branch-and-bound
// tree over a linear master that holds the model's linear rows and the
// linearisations of its objective and nonlinear rows at every point the
// fixed-integer NLPs reached. A node's relaxation is the master under the
// node's bounds; an integral master point fixes the integers for an NLP
// (or, when infeasible, a feasibility NLP) whose solution adds rows, and the
// node is solved again with the grown master until it repeats its integer
// assignment. The record is plain, owned through the context allocator and
// used by the solve's thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "minlp/minlp.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"

struct QX_context;

// Steps of HQGrun; the numbers are the ones the debug output names.
enum HqgState : int32_t {
    kHqgFirstCall = 0,
    kHqgRootValues = 1,
    kHqgRootGradients = 2,
    kHqgSelect = 3,
    kHqgMasterSetup = 4,
    kHqgMasterSolve = 5,
    kHqgIntegrality = 6,
    kHqgFixedSolve = 7,
    kHqgFixedValues = 8,
    kHqgFixedGradients = 9,
    kHqgFeasSolve = 10,
    kHqgFeasValues = 11,
    kHqgFeasGradients = 12,
    kHqgRounding = 14,
    kHqgBranch = 15,
    kHqgFinished = 17
};

// Markers of a node-log line of this method.
enum HqgLogType : int32_t {
    kHqgLogPlain = 0,
    kHqgLogPruned = 1,       // "pr"
    kHqgLogFathomed = 2,     // " f"
    kHqgLogResolve = 3,      // "re": the node goes back with a grown master
    kHqgLogInfeasibleNlp = 4,  // "ri"
    kHqgLogFinal = 5
};

struct MINLPhqg {
    QX_context* context;
    MINLPsolver* solver;
    int32_t state;              // HqgState
    int32_t debug;              // mip_debug
    FILE* debugFile;
    MINLPtree* tree;
    MINLPnode* current;
    MINLPlinCons* store;        // the rows derived at the root
    MINLProunding* rounding;
    // The run's bounds with a free entry for eta behind them: the master's
    // builder reads n + 1 entries.
    double* lo;                 // n + 1
    double* up;
    int32_t roundingStarted;
    int32_t fractional;         // of the current master point; -1 when not counted
    MINLPlinCons* master;       // n + 1 variables (eta last), made at the first call
    int32_t numNonlinearCons;
    int64_t numNonlinearJacEntries;
    int32_t improving;          // the last fixed-integer point could improve the incumbent
    int32_t cuts;               // nodes carry cut pools
    // Working arrays of the rows of one append and of one node.
    int32_t* jacRowStart;       // m + 1: the Jacobian entries of row i are
    int32_t* jacOrder;          // jacOrder[jacRowStart[i] .. jacRowStart[i+1]-1]
    double* rowLo;              // m + 1
    double* rowUp;
    int32_t* rowIdx;            // nnzJ + n
    int32_t* colIdx;
    double* values;
    int32_t* intValues;         // n
    double* assignment;         // n: the point with its integer values rounded
    double errors[4];           // of the last solve: abs feas, rel feas, abs opt, rel opt
};

namespace quarix {

// The master over n + 1 variables at point x (objective value obj, its
// gradient objGrad, the Jacobian values jac): the objective row of a linear
// objective and every linear row of the model.
MINLPlinCons* HQGinitMaster(QX_context* ctx, MINLPhqg* record, const double* x, const double* objGrad,
                            const double* jac, double obj);
// The objective row of a nonlinear objective and one row per nonlinear
// constraint with a non-zero multiplier, linearised at x.
void HQGaddLinearizations(QX_context* ctx, MINLPhqg* record, const double* x, const double* lambda, const double* c,
                          double obj, const double* objGrad, const double* jac, MINLPlinCons* master);
// One row per nonlinear constraint violated at x, linearised there.
void HQGaddFeasLinearizations(QX_context* ctx, MINLPhqg* record, const double* x, const double* c,
                              const double* jac, MINLPlinCons* master);
// One node-log line: a fractional variables (0 an integer point, -1 none
// counted, below -1 a count of its own), b the subproblem code, the
// HqgLogType and the value.
void HQGlogNode(MINLPhqg* record, int32_t a, int32_t b, int32_t type, double value);

}  // namespace quarix
