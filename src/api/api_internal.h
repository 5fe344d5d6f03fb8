// Public API and model store: what only their own files (and tests) call, and
// the frame shared by the public functions.
#pragma once

#include "api/api.h"

struct cJSON;

namespace quarix {

// Makes a freshly allocated context usable by the public API: creates the
// model record and sets the initial model state. 0, or -1 when the model
// record cannot be created.
int initApiState(QX_context* ctx);

// Releases the per-item arrays of the public model (not the model record).
void freeApiData(QX_context* ctx);

// Creates the model record and stores it in ctx->model; null (after the
// out-of-memory message, through puts when given) on failure.
QX_model* newModel(QX_context* ctx, QX_puts* puts, void* userPtr);
void freeModel(QX_model* model);  // null allowed
QX_linStruct* newLinStruct(QX_context* ctx, QX_model* model);
void freeLinStruct(QX_linStruct* rec);  // null allowed
QX_quadStruct* newQuadStruct(QX_context* ctx, QX_model* model);
void freeQuadStruct(QX_quadStruct* rec);  // null allowed

// Grow the per-constraint arrays for numNew constraints appended after the
// context's current numCons (called before numCons is raised).
void growLinStructCons(QX_linStruct* rec, int32_t numNew);
void growQuadStructCons(QX_quadStruct* rec, int32_t numNew);

// Copies of the structure records for a child context: run after the entry
// lists of the target model were copied (the linear copy before the
// quadratic one, whose Jacobian views start after the linear terms).
void copyLinStruct(QX_context* ctx, QX_model* target, const QX_linStruct* src, QX_linStruct* dst);
void copyQuadStruct(QX_context* ctx, QX_model* target, const QX_quadStruct* src, QX_quadStruct* dst);

// Applies the pending deletions of linear constraint terms to the Jacobian
// entry list of a model prepared by an earlier solve (kinds of its first
// conNnzAtSolve entries already 1); run by the Jacobian pattern builder on a
// re-solve.
void prepareLinStruct(QX_linStruct* rec);

// Appends one Jacobian entry (kind 2, coefficient 0) per distinct variable
// of each constraint's quadratic terms; needs the terms ordered by
// constraint (conStarts). First solve preparation only.
void buildQuadJacobianEntries(QX_quadStruct* rec);

// termWeights and objDiagonal from the terms in their final order
// (replacing any earlier ones).
void buildQuadTermWeights(QX_quadStruct* rec);

// L2-norm records: a new record has arrays for nnz entries and nCoords
// constants, counts 0 and constraint -1 (null when the record itself cannot
// be allocated; out of memory for its arrays takes the fatal exit).
QX_l2normStruct* newL2normStruct(QX_context* ctx, QX_model* model, int32_t nCoords, int64_t nnz);

void freeL2normStruct(QX_l2normStruct* rec);  // null allowed

void copyL2normStruct(QX_context* ctx, const QX_l2normStruct* src, QX_l2normStruct* dst);

// Dense evaluation of the structured parts at x straight from the model's
// entry lists, before or after a solve preparation (pending deletions are
// not applied; constants and callbacks are not included). For checks and
// tests of small models: every output may be null, the arrays are
// overwritten.
struct DenseStructEval {
    double obj;        // linear and quadratic objective parts
    double* cons;      // numCons: linear, quadratic and L2-norm parts
    double* objGrad;   // numVars
    double* jac;       // numCons x numVars, row by row: linear and quadratic parts
    double* hess;      // numVars x numVars, full: objFactor * objective + sum of lambda_c * constraint c
    double* rsds;      // numRsds: linear residual parts
};

void evalStructDense(QX_context* ctx, const double* x, const double* lambda, double objFactor,
                     DenseStructEval* out);

// Requirement bits of checkCallOrder.
enum CallNeeds : unsigned {
    kNeedNothing = 0u,
    kNeedVars = 1u,
    kNeedCons = 2u,
    kNeedRsds = 4u,
};

// Each returns 0 when the call may proceed, 1 after reporting a refusal
// (return code -515, solve status 5, error state).
int checkCallOrder(QX_context* ctx, unsigned needs, const char* name);
int refuseAfterSolve(QX_context* ctx, const char* name);
int requireSolved(QX_context* ctx, const char* name);
int requireApiContext(QX_context* ctx, const char* name);

// Failure of a query: records the return code only; returns code.
int queryFailure(QX_context* ctx, int code);

// Result of the entry checks of a public call that means "go on"; every
// other result (0 or a negative code) is what the call returns.
constexpr int kGoOn = 1;

// The default fills of the adders run on the library's own vector loops
// whatever BLAS back end the options name; the option is back in force when
// the call ends, on the fatal exit too.
class BuiltinBlasForCall {
public:
    explicit BuiltinBlasForCall(QX_context* ctx);
    ~BuiltinBlasForCall();
    BuiltinBlasForCall(const BuiltinBlasForCall&) = delete;
    BuiltinBlasForCall& operator=(const BuiltinBlasForCall&) = delete;
private:
    QX_context* ctx_;
    int32_t saved_;
};

// Release the per-constraint, per-residual and mixed-integer arrays.
void freeConstraintData(QX_context* ctx);
void freeResidualData(QX_context* ctx);
void freeMipVarData(QX_context* ctx);

// Grows the mixed-integer settings that exist from oldN to newN variables
// (new entries: start value 0, priority 0, strategy -1).
void growMipVarArrays(QX_context* ctx, int64_t oldN, int64_t newN);
// The reference points: grown with the variables (new entries 0), released
// with the mixed-integer data and copied into child contexts.
void growReferencePoints(QX_context* ctx, int64_t oldN, int64_t newN);
void freeReferencePoints(QX_context* ctx);
void copyReferencePoints(QX_context* parent, QX_context* child);

// Applies the constraint constants deleted or added since the last solve
// (deletions first) and releases the pending arrays; run by the solve entry.
void applyPendingConstraintConstants(QX_context* ctx);

// The pattern parts of the pattern setters: each appends its entries (kind
// 3) to the model's entry list and records their list positions in the
// record. Called with the context mutex held inside a catch point; 0, or the
// code of its own failure exit.
int setCbObjGradPattern(QX_context* ctx, QX_callback* cb, int64_t nV, const int* objGradIndexVars);
int setCbJacPattern(QX_context* ctx, QX_callback* cb, int64_t nnzJ, const int* jacIndexCons,
                    const int* jacIndexVars);
int setCbRsdJacPattern(QX_context* ctx, QX_callback* cb, int64_t nnzRsdJ, const int* jacIndexRsds,
                       const int* jacIndexVars);
int setCbHessPattern(QX_context* ctx, QX_callback* cb, int64_t nnzH, const int* hessIndexVars1,
                     const int* hessIndexVars2);

// An empty record whose cbIndex is the model's current numCallbacks (the
// caller stores it); null when it cannot be allocated.
QX_callback* newCallbackRecord(QX_context* ctx, QX_model* model);

// Deep copy of source into the empty record target; the per-variable lists
// hold ctx's numVars entries. Allocates through ctx (fatal exit).
void copyCallbackRecord(QX_context* ctx, const QX_callback* source, QX_callback* target);
void freeCallbackRecord(QX_callback* record);  // null allowed

// Grows the per-variable arrays of every record that has them from oldN to
// newN variables (new entries 0); run by QX_add_vars.
void growCallbackRecordVars(QX_context* ctx, int64_t oldN, int64_t newN);

// The builders of the merged patterns, run by QX_solve under the context
// mutex in the order Hessian, Jacobian, residual Jacobian, objective
// gradient: the Jacobian builder needs the Hessian builder's ordering of the
// quadratic terms. Each turns entry lists into one sorted, duplicate-free
// pattern and gives every source entry (linear and quadratic terms, callback
// pattern entries) the position of its nonzero. They report nothing and end
// only through the fatal exit of the allocators.
// First preparation only (not in a copied-model child).
void buildHessianPattern(QX_context* ctx, QX_model* model);

// firstBuild 1: the lists as the model calls left them; 0 (a re-solve or a
// copied-model child): the list of the last build, with the pending
// deletions and the linear terms added since.
void buildJacobianPattern(QX_context* ctx, QX_model* model, int firstBuild);

// Least-squares models, first preparation only.
void buildRsdJacobianPattern(QX_context* ctx, QX_model* model);

// Models that are not least-squares; applies the pending objective deletions.
void buildObjGradPattern(QX_context* ctx, QX_model* model);

// Makes ctx->prob.hessNnz the size of the exact Hessian pattern while the
// Hessian option in use is 1 and 0 otherwise (values allocated to match);
// nothing in a context that did not build the pattern itself.
void selectHessianPattern(QX_context* ctx);

// The changes recorded since the last solve. applyPendingConstants puts the
// pending objective and constraint constants in force (deletions first);
// clearPendingChanges empties every pending list and records the counts the
// next solve compares against, so that nothing is applied twice.
void applyPendingConstants(QX_context* ctx, QX_model* model);

void clearPendingChanges(QX_model* model);

// Constraints without any structure count as constant: 0 (they are taken
// as linear, with a warning), or -204 after the message when one violates
// its bounds (returnCode -204, solveStatus 5).
int checkConstantConstraints(QX_context* ctx);

// Writes the solve-summary JSON file of the solve that just ended from
// ctx->api.jsonRoot, then deletes the object and sets the field to null.
void writeSolveSummaryJson(QX_context* ctx);

// Releases what the solve preparation allocated in the api fields.
void freeSolvePreparation(QX_context* ctx);

// The complementarity pairs in the user's variable space.
struct ComplementarityPairs {
    int32_t count;
    const int32_t* first;   // count entries
    const int32_t* second;  // count entries
};
ComplementarityPairs complementarityPairs(const QX_context* ctx);

// Per-item feasibility tolerances; any array may be null, and an entry that
// is not positive means that the common tolerance applies.
struct ItemFeasTols {
    int32_t given;          // at least one per-item tolerance was given
    const double* vars;     // numVars entries
    const double* cons;     // numCons entries
    const double* pairs;    // one per complementarity pair
};

ItemFeasTols itemFeasTols(const QX_context* ctx);

// The object of the running solve lives in ctx->api.jsonRoot. Begin makes it
// an empty object (deleting one an interrupted solve left behind); the writers
// of the solve add their entries to it; writeSolveSummaryJson completes it
// for a continuous solve, writes it to the file named by out_jsonname
// ("quarix_solve.json" when unset) and deletes it. Without an object it does
// nothing. Discard deletes it without writing (the context's release).
void beginSolveSummaryJson(QX_context* ctx);
void discardSolveSummaryJson(QX_context* ctx);

// Adds key: {"Value": value, "Time": seconds} to the object (duplicate keys
// are kept); value is a cJSON item and passes to the object. Nothing without
// an object.
void addSolveJsonEntry(QX_context* ctx, const char* key, struct cJSON* value, double seconds);
// A JSON value for an objective or bound: the number, or the text "+inf" for
// DBL_MAX and above, "-inf" for -DBL_MAX and below.
struct cJSON* solveJsonNumberOrInf(double value);

// Fills a child made by newSubContext with the parent's non-default options,
// its problem and its model. keepIntegerData 0 makes every variable of the
// child continuous and clears its mixed-integer results; copySolverState 1
// marks the child as solved and unchanged and copies the solver-space data.
// Arrays are allocated through the parent: out of memory takes the parent's
// fatal exit. Returns 0.
int copyContextForSubSolve(QX_context* parent, QX_context* child, int keepIntegerData, int copySolverState);

// The problem part of the above: per-item arrays, merged patterns, scalars,
// callbacks and the integer data.
int copyProblemToSubContext(QX_context* parent, QX_context* child, int keepIntegerData, int copySolverState);

// Deep copy of the source model record into the freshly created target.
// 0, or 1 when an L2-norm or callback record could not be created (the
// target then holds the records made so far).
int copyModel(QX_context* parent, const QX_model* source, QX_model* target);

}  // namespace quarix
