// The LP engines of the active-set method: the penalty LP in one fixed
// column-ordered layout goes to Clp, or to CPLEX or Xpress bound at run
// time; status and basis come back in the method's codes.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// How the engine's copy of the LP is brought up to date.
enum LpBuildMode : int32_t {
    kLpBuildAll = 0,            // load everything
    kLpBuildObjBounds = 1,      // objective and step-column bounds
    kLpBuildObjOnly = 2,        // objective only
    kLpBuildObjRowsMatrix = 3   // objective, row bounds, column bounds and matrix
};

// LP status of the method.
enum LpStatus : int32_t {
    kLpOptimal = 0,
    kLpNonOptimal = 1,
    kLpLimit = 2,
    kLpError = 3,
    kLpInfeasible = 4,
    kLpUnbounded = 5
};

// Basis status of the method (columns, then rows; for a row 0 means active).
enum LpBasisStatus : int32_t { kLpAtLower = 0, kLpAtUpper = 1, kLpSuperbasic = 2, kLpBasic = 3 };

// Values of act_lpalg.
enum ActLpalgValue : int32_t { kLpalgAuto = 0, kLpalgPrimal = 1, kLpalgDual = 2, kLpalgBarrier = 3 };

// The penalty LP as the work state holds it. The first numERows rows are
// equalities, the rest >= rows. The outputs are written by the engine.
struct QxLpData {
    int32_t numCols;
    int32_t numRows;
    int32_t numERows;
    int32_t numStepCols;        // n: only these change bounds in modes 1 and 3
    const double* obj;
    const double* rowLower;     // the right-hand side for CPLEX and Xpress
    const double* rowUpper;     // Clp only
    const int64_t* colStarts;   // numCols + 1
    const int32_t* colCounts;   // CPLEX, Xpress
    const int32_t* rowIndex;
    const int32_t* colIndex;    // per element, for coefficient changes
    const double* values;
    const double* colLower;
    const double* colUpper;
    int64_t numElements;
    const double* ranges;       // numRows zeros (CPLEX)
    // Hessian of the SQP variant (Xpress's QP load), lower triangle.
    int64_t hessNnz;
    const int32_t* hessRows;
    const int32_t* hessCols;
    const double* hessValues;

    int32_t* basis;             // numCols + numRows: warm start in, result out
    // Outputs. x has numCols + numRows + 1 entries, duals numRows + 1.
    int32_t status;
    double objValue;
    double* x;
    double* duals;
    double* redCosts;
    int32_t iterations;
};

// What the calling Part knows of its surroundings when it hands an LP over.
struct QxLpSolveContext {
    int32_t lpClass;            // the problem is an LP
    int32_t mipSubSolve;        // a node solve of a mixed-integer method
    int32_t crossover;          // the method runs as a crossover
    int32_t restart;            // QXL_restart or a legacy load came first
    int32_t sqpEnabled;         // algorithm 4 on a non-LP, not a nested QP
    int32_t tableauRequest;     // keep the factorisation for tableau reads
    int32_t nodeContext;
    // The active-set guess of the warm start: the number of nonbasic entries
    // it wrote into basis. Null: no guess, the engine starts cold.
    int32_t (*warmStartLP)(QX_context* ctx, QxLpData* lp, void* user);
    void* warmStartUser;
    // Called before a Clp solve with the context, two nulls and the user
    // pointer (the tree search stops the LP through it).
    int (*lpSolveHook)(QX_context* ctx, void* a, void* b, void* user);
    void* lpSolveUser;
    // A tree-search node whose model received rows after it was copied: in
    // build mode 3 the rows beyond the engine's count are appended first,
    // their elements taken from this store (0-based LP row, column, value,
    // in the order the rows came) after the elements the engine holds.
    int32_t rowsAddedAfterCopy;
    int64_t storeNnz;
    const int32_t* storeRows;
    const int32_t* storeCols;
    const double* storeValues;
};

// Engines. Fatal conditions (out of memory, engine library missing) leave
// through the fatal exit.
void slqpSolveLpClp(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp);
void slqpSolveLpCplex(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp);
void slqpSolveLpXpress(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp);
// Hands the LP to the engine of act_lpsolver (the caller dumps it first
// when act_lpdumpmps is on).
void slqpSolveLp(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp);

// Creates the engine handles of act_lpsolver (the library bound first for
// CPLEX and Xpress): 0, or -501 (return code and solve status set) when an
// environment, start-up or problem fails. A library that cannot be opened
// or bound takes the fatal exit -501.
int lpEngineOpen(QX_context* ctx);
// Binds the outside library once per context; fatal (-501) on failure.
void lpLoadCplex(QX_context* ctx);
void lpLoadXpress(QX_context* ctx);

// The simplex iteration limit: simplex_maxit when positive, else 10 per
// column and at least 1000.
int32_t lpIterationLimit(const QX_context* ctx, int32_t numCols);

// A name field of the dump: prefix and index, left-justified to 10
// characters with at least 3 blanks after (out holds 32 bytes).
void lpDumpNameField(char prefix, int64_t index, char* out);
// Writes the LP as "LP_<iteration+1>_<solves since build+1>_<parametric>.mps".
void slqpDumpLp(QX_context* ctx, const QxLpData& lp, int32_t iteration, int32_t solvesSinceBuild,
                int32_t parametricCounter);

}  // namespace quarix
