// Internal interface of the public API and model store: what other
// subsystems may call, and the frame shared by the public functions.
#pragma once

#include <cstdint>

#include "api/model.h"
#include "quarix.h"

struct QX_context;
struct cJSON;

namespace quarix {

// ---- Context set-up and release -------------------------------------------
// Makes a freshly allocated context usable by the public API: creates the
// model record and sets the initial model state. 0, or -1 when the model
// record cannot be created.
int initApiState(QX_context* ctx);
// Releases the per-item arrays of the public model (not the model record).
void freeApiData(QX_context* ctx);
// The model and freeApiData: the interface's part of the release of the
// solver state (context/state_release.h).
void releaseApiState(QX_context* ctx);

// ---- Model record and structure records -----------------------------------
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

// ---- Linear, quadratic and L2-norm structure -------------------------------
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

// L2-norm records: a new record has arrays for nnz entries and nCoords
// constants, counts 0 and constraint -1 (null when the record itself cannot
// be allocated; out of memory for its arrays takes the fatal exit).
QX_l2normStruct* newL2normStruct(QX_context* ctx, QX_model* model, int32_t nCoords, int64_t nnz);
void freeL2normStruct(QX_l2normStruct* rec);  // null allowed
void copyL2normStruct(QX_context* ctx, const QX_l2normStruct* src, QX_l2normStruct* dst);

// Evaluators of the structured parts at x in the caller's space, run by the
// evaluation layer after the callbacks: every result is added (+=) to what
// the arrays hold, at the merged positions the pattern builders assigned.
// Null output arrays are skipped. They only read the records and may run in
// several threads at once.
void evalLinStructValues(const QX_linStruct* rec, const double* x, double* obj, double* c);
void evalLinStructGrads(const QX_linStruct* rec, const double* x, double* objGrad, double* jacValues);
void evalLinStructRsds(const QX_linStruct* rec, const double* x, double* r);
void evalLinStructRsdJac(const QX_linStruct* rec, const double* x, double* rsdJacValues);
void evalQuadStructValues(const QX_quadStruct* rec, const double* x, double* obj, double* c);
void evalQuadStructGrads(const QX_quadStruct* rec, const double* x, double* objGrad, double* jacValues);
// requestType EVALH (3), EVALHV (7), EVALH_NO_F (8) or EVALHV_NO_F (9); the
// objective terms enter for the first two only (objFactor is not read).
// lambda: the constraint multipliers first. v: the vector of the products.
void evalQuadStructHess(const QX_quadStruct* rec, int requestType, const double* x, const double* lambda,
                        const double* objFactor, const double* v, double* hessValues, double* product);
// Adds the norm of every L2-norm record at x to its constraint's value.
void evalL2normCons(QX_context* ctx, const double* x, double* c);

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

// ---- Calling-order guards -------------------------------------------------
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

// ---- Failure exits ----------------------------------------------------------
// Failure of a model-building call: records code as the return code, sets the
// solve status to 5 and the permanent error state; returns code. The caller
// prints the message first.
int enterErrorState(QX_context* ctx, int code);
// Failure of a query: records the return code only; returns code.
int queryFailure(QX_context* ctx, int code);

// Marks the span of a call in which the allocators may take the fatal exit;
// the exported function's qxGuard is the catch point.
class UnwindPoint {
public:
    explicit UnwindPoint(QX_context* ctx);
    ~UnwindPoint();
    UnwindPoint(const UnwindPoint&) = delete;
    UnwindPoint& operator=(const UnwindPoint&) = delete;
private:
    QX_context* ctx_;
};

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

// ---- Constraints, residuals and mixed-integer settings --------------------
// Release the per-constraint, per-residual and mixed-integer arrays.
void freeConstraintData(QX_context* ctx);
void freeResidualData(QX_context* ctx);
void freeMipVarData(QX_context* ctx);
// Grows the mixed-integer settings that exist from oldN to newN variables
// (new entries: start value 0, priority 0, strategy -1).
void growMipVarArrays(QX_context* ctx, int64_t oldN, int64_t newN);
// Applies the constraint constants deleted or added since the last solve
// (deletions first) and releases the pending arrays; run by the solve entry.
void applyPendingConstraintConstants(QX_context* ctx);

// ---- Evaluation-callback records ------------------------------------------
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

// ---- Callback dispatchers --------------------------------------------------
// The only callers of the user's evaluation callbacks. Each builds one
// request and one result record, calls the callback of the one record or of
// every record of the model in order, and adds what it returns into the
// output arrays through the record's index and position lists (outputs must
// be zeroed, or hold what is to be added to, beforehand). Every record is
// called whatever the others returned; the result is -504 when a callback
// asked to stop, else -500 when one failed or a routine is missing, else -502
// when one reported an evaluation error, else 0.
int callFuncCallback(QX_context* ctx, QX_callback* cb, const double* x, double* obj, double* c);
// Under eval_fcga, records with user gradients (gradopt 1, 4, 5) are asked
// for EVALFCGA and their gradient and Jacobian values go to objGrad and jac.
int callFuncCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* obj, double* c,
                      double* objGrad, double* jac);
// Records without user gradients are skipped.
int callGradCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* objGrad, double* jac);
// type EVALH, EVALH_NO_F (into hess) or EVALHV, EVALHV_NO_F (into hessVec);
// any other type is -500 without a call.
int callHessCallbacks(QX_context* ctx, const QX_model* model, int type, const double* x, const double* lambda,
                      const double* sigma, const double* vec, double* hess, double* hessVec);
int callRsdCallback(QX_context* ctx, QX_callback* cb, const double* x, double* r);
int callRsdCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* r);
// Records without user gradients are skipped.
int callRsdJacCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* rsdJac);

// ---- Solve entry and merged derivative patterns ----------------------------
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

// ---- Data read by the feasibility measures of the solve -------------------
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

// ---- Solve-summary JSON file ------------------------------------------------
// The object of the running solve lives in ctx->api.jsonRoot. Begin makes it
// an empty object (deleting one an interrupted solve left behind); the writers
// of the solve add their entries to it; writeSolveSummaryJson completes it
// for a continuous solve, writes it to the file named by out_jsonname
// ("quarix_solve.json" when unset) and deletes it. Without an object it does
// nothing. Discard deletes it without writing (the context's release).
void beginSolveSummaryJson(QX_context* ctx);
void writeSolveSummaryJson(QX_context* ctx);
void discardSolveSummaryJson(QX_context* ctx);
// Adds key: {"Value": value, "Time": seconds} to the object (duplicate keys
// are kept); value is a cJSON item and passes to the object. Nothing without
// an object.
void addSolveJsonEntry(QX_context* ctx, const char* key, struct cJSON* value, double seconds);
// A JSON value for an objective or bound: the number, or the text "+inf" for
// DBL_MAX and above, "-inf" for -DBL_MAX and below.
struct cJSON* solveJsonNumberOrInf(double value);

// ---- Child contexts of sub-solves ---------------------------------------------
// A new context of the creator kind (1 tree search and branch-and-bound nodes,
// 2 multistart, 3 multi-algorithm, 4 tuner, 5 nested QP, 6 modified model,
// 7 start point, 8 and 9 feasibility pumps) with default options, the
// parent's root, an empty model and, when given, the output callback with its
// user pointer; creationUserPtr is handed to the evaluation layer. Null when
// it cannot be made (nothing is leaked).
QX_context* newSubContext(QX_context* parent, QX_puts* puts, void* putsUserPtr, void* creationUserPtr,
                          int creatorKind);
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
