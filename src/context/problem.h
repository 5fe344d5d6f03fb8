// Legacy problem loading, problem-data setters, result queries and the
// start-point preparation of a solve.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Releases every problem array of the user's space (null-safe).
void freeProblemData(QX_context* ctx);
// Empties the groups of the per-item setters (arrays null, set-flags 0).
void freeOptionalProblemData(QX_context* ctx);
// Releases a table of count owned texts and the table itself.
void freeNameTable(char*** table, int32_t count);

// ---- Loading -----------------------------------------------------------
// The shared loader of the legacy interface; called with the mutex held.
// mip selects the mixed-integer form (objective function type, variable
// types and constraint function types are read only then). Returns 0 or a
// load code; an out-of-memory exit inside is caught and returns -503.
int loadProblem(QX_context* ctx, int mip, int n, int objGoal, int objType, int objFnType,
                const int* xTypes, const double* xLoBnds, const double* xUpBnds, int m,
                const int* cTypes, const int* cFnTypes, const double* cLoBnds,
                const double* cUpBnds, int64_t nnzJ, const int* jacIndexVars,
                const int* jacIndexCons, int64_t nnzH, const int* hessIndexRows,
                const int* hessIndexCols, const double* xInitial, const double* lambdaInitial);

// The least-squares loader; called with the mutex held.
int loadLeastSquaresProblem(QX_context* ctx, int n, const double* xLoBnds, const double* xUpBnds,
                            int numRsds, int64_t nnzJ, const int* jacIndexVars,
                            const int* jacIndexRsds, const double* xInitial,
                            const double* lambdaInitial);

// Marks a load as failed: return code, solve status 5 and the error state.
// Returns code.
int failLoad(QX_context* ctx, int code);

// Catch point of the fatal exit while a load runs (see unwindDepth).
class LoadUnwindScope {
public:
    explicit LoadUnwindScope(QX_context* ctx);
    ~LoadUnwindScope();
    LoadUnwindScope(const LoadUnwindScope&) = delete;
    LoadUnwindScope& operator=(const LoadUnwindScope&) = delete;
private:
    QX_context* ctx_;
};

// ---- Checks ------------------------------------------------------------
// 0, or -511 after printing the first index out of range.
int checkJacobianIndices(QX_context* ctx, int n, int m, int64_t count, const int* jacIndexCons,
                         const int* jacIndexVars);
// 0, or -512 after printing the first index out of range or below the
// diagonal.
int checkHessianIndices(QX_context* ctx, int n, int64_t count, const int* hessIndexRows,
                        const int* hessIndexCols);
// Looks for a (row, column) pair given twice. Indices must already be in
// range. work holds count int32 values. Returns 0, or -1 with the first
// duplicate (by row, then entry order) in outRow/outCol (-1 otherwise).
int findDuplicateEntries(QX_context* ctx, int numCols, int numRows, int64_t count,
                         const int* rowIndex, const int* colIndex, int32_t* work, int* outRow,
                         int* outCol);
// Crossed bounds give -205 (variables) or -204 (constraints); with mip set
// the bounds of integer variables are rounded inwards and binary/integer
// types corrected to their bounds. Returns 0 otherwise.
int checkIntegerBounds(QX_context* ctx, int mip);

// ---- Bound classes and counts -------------------------------------------
// Bound kind of one item against the range R (0 free, 1 lower only,
// 2 upper only, 3 two-sided, 4 fixed).
int boundKind(double lo, double up, double range);
void classifyBounds(QX_context* ctx, int n, int m, const double* xLoBnds, const double* xUpBnds,
                    const double* cLoBnds, const double* cUpBnds, int32_t* conBndType,
                    int32_t* varBndType);
void countTypedEntries(QX_context* ctx, int m, const int32_t* conBndType, int64_t nnzJ,
                       const int32_t* jacIndexVars, const int32_t* jacIndexCons,
                       int32_t* numRanged, int64_t* numRangedJac);
int countLinearConstraints(QX_context* ctx, int m, const int32_t* cTypes);

// ---- Services of the mixed-integer code ---------------------------------
void setStatusLocked(QX_context* ctx, int value);
// Copies the given arrays (n values each) into the saved user bounds.
void copyVarBounds(QX_context* ctx, const double* xLoBnds, const double* xUpBnds);
void markLinearVar(QX_context* ctx, int index, int flag);

// ---- Status flags of the last solve (warm start) ------------------------
// An index out of range (every index before a load) gives -510
// (constraints) or -528 (variables) and stores nothing. Without a status
// array the getters return 0 and the setters store nothing.
int QXL_getConStatus(QX_context* ctx, int index);
int QXL_getVarStatus(QX_context* ctx, int index);
int QXL_setConStatus(QX_context* ctx, int index, int status);
int QXL_setVarStatus(QX_context* ctx, int index, int status);

// ---- Start of a solve ----------------------------------------------------
// Generates (generate 1) or perturbs (retry 1) the start point x inside the
// bounds with uniform numbers drawn from *randState. mode 1, 2 or 3.
void perturbInitialPoint(QX_context* ctx, int32_t* randState, int generate, int retry, int mode,
                         const double* xLoBnds, const double* xUpBnds, double* x);
// Resolves honorbnds in use from the option and the per-variable values.
void checkHonorBndsOption(QX_context* ctx);

}  // namespace quarix
