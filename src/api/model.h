// The model record of a public-interface context and the two structure
// records it owns. Plain records: every array is owned by the record that
// holds it unless marked as a view into the model's entry lists.
#pragma once

#include <cstdint>

#include "quarix.h"

struct QX_context;
struct QX_callback;
struct QX_l2normStruct;
struct QX_model;

// Linear terms of objective, constraints and residuals.
struct QX_linStruct {
    QX_context* context;
    QX_model* model;
    int64_t objNnz;
    double* objCoefs;
    int32_t* objIndexVars;
    int32_t* objLinearFlag;     // one cell: the objective has a linear term
    int64_t objDelCount;
    int64_t objNnzAtSolve;
    int32_t* objDelIndexVars;
    int64_t conNnz;
    int64_t conNnzAtSolve;
    double* conCoefs;           // view: model->jacEntryCoefs
    int32_t* conIndexCons;      // view: model->jacEntryCons
    int32_t* conIndexVars;      // view: model->jacEntryVars
    int64_t* conJacPos;         // view: model->jacEntryPos
    int32_t* conHasLinear;      // numCons flags
    int64_t conDelCount;
    int32_t* conDelIndexCons;
    int32_t* conDelIndexVars;
    int64_t rsdNnz;
    double* rsdCoefs;           // view: model->rsdJacEntryCoefs
    int32_t* rsdIndexRsds;      // view: model->rsdJacEntryRsds
    int32_t* rsdIndexVars;      // view: model->rsdJacEntryVars
    int64_t* rsdJacPos;         // view: model->rsdJacEntryPos
};

// Quadratic terms of objective and constraints; a term (i, j) has i <= j.
struct QX_quadStruct {
    QX_context* context;
    QX_model* model;
    int64_t termCount;
    int64_t objNnz;
    int64_t conNnz;
    double* coefs;              // view: model->hessEntryCoefs
    int32_t* indexCons;         // view: model->hessEntryCons (-1: objective)
    int32_t* indexVars1;        // view: model->hessEntryVars1
    int32_t* indexVars2;        // view: model->hessEntryVars2
    int64_t* termHessPos;       // view: model->hessEntryPos
    int64_t* objRange;          // two cells: first and one-past-last objective term
    int64_t* conStarts;         // numCons + 1 term starts
    int64_t quadJacCount;
    int64_t* quadJacStarts;     // quadJacCons + 1
    int32_t* quadJacCounts;     // quadJacCons
    // Constraints when the two arrays above were last built (rows added
    // since leave them shorter than numCons until the next solve).
    int32_t quadJacCons;
    int32_t* quadJacIndexCons;  // views into the Jacobian entry list, after the
    int32_t* quadJacIndexVars;  //   linear terms
    int64_t* quadJacPos;
    int32_t* objQuadFlag;       // one cell: an objective quadratic term exists
    int32_t* conHasQuad;        // numCons flags
    // Constraints that conStarts and conHasQuad cover: those added through
    // the QX_ calls (a model of the older calls has none here).
    int32_t conCount;
    // Each term's w*h (h/2 on the diagonal), built with the final term
    // order, which does not change afterwards; null before (the values then
    // take w*h from coefs).
    double* termWeights;
    // Set with termWeights: 1 when the objective's terms are (j, j) for
    // every variable j, one each in variable order; 0 otherwise.
    int32_t objDiagonal;
};

// One evaluation-callback record: which items its callbacks evaluate, the
// derivative patterns they return (as positions in the model's entry lists,
// and after a solve preparation in the merged arrays), and how finite
// differences treat it. Owned by the model; callers hold it as an opaque
// handle. Every field starts as 0 or null.
struct QX_callback {
    int32_t cbIndex;            // position in the model's callbacks array
    int32_t gradopt;            // 0 not set, 1 exact, 2 forward, 3 central, 4 user_forward, 5 user_central
    int32_t evalObj;            // the value callback also returns the objective
    int32_t gradSet;            // QX_set_cb_grad has run (also when it failed)
    int64_t nV;
    int32_t* objGradIndexVars;  // nV variables, in the order given
    int32_t nC;
    int32_t* indexCons;         // nC constraints; values come back in this order
    int64_t nnzJ;
    int64_t* jacModelPos;       // nnzJ positions in the model's Jacobian entry list
    int64_t* jacPos;            // nnzJ positions in the merged Jacobian (filled by the solve)
    int32_t nR;
    int32_t* indexRsds;         // nR residuals
    int32_t rsdJacSet;          // QX_set_cb_rsd_jac has run (also when it failed)
    int64_t nnzRsdJ;
    int64_t* rsdJacPos;         // model-list positions; merged positions after the solve's build
    int32_t hessSet;            // QX_set_cb_hess has run (also when it failed)
    int64_t nnzH;
    int64_t* hessPos;           // model-list positions; merged positions after the solve's build
    int32_t* fdVarMarks;        // numVars: the variable occurs in a first-derivative pattern
    double* xRelStepSizes;      // numVars relative step sizes; 0: the general rule
    QX_eval_callback* funcCallback;
    QX_eval_callback* gradCallback;
    QX_eval_callback* hessCallback;
    QX_eval_callback* rsdCallback;
    QX_eval_callback* rsdJacCallback;
    void* userParams;           // handed unchanged to every callback of the record
};

// One L2-norm term ||A x + b|| of a constraint: A has nCoords rows
// (coordinates) and nnz entries in the caller's order, b is `constants`.
// The counts stay 0 and the constraint -1 until the adding call completes.
struct QX_l2normStruct {
    QX_context* owner;
    QX_model* model;
    int32_t nCoords;
    int64_t nnz;
    int32_t constraint;
    int32_t* indexCoords;       // nnz coordinates 0..nCoords-1
    int32_t* indexVars;         // nnz variables
    double* coefs;              // nnz values
    double* constants;          // nCoords values of b
};

// What a public-interface context holds beside its per-item arrays.
struct QX_model {
    QX_context* context;
    QX_callback** callbacks;    // evaluation-callback records in the order added
    QX_l2normStruct** l2norms;  // L2-norm records in the order added
    QX_linStruct* linStruct;
    QX_quadStruct* quadStruct;
    int32_t varsAdded;          // set by QX_add_vars, also for a count of 0
    int32_t consAdded;
    int32_t rsdsAdded;
    int32_t numVars;
    int32_t numCons;
    int32_t numRsds;
    int32_t numL2norms;
    int32_t numCallbacks;
    int32_t fdKinds;            // bit 1 forward, bit 2 central differences in use
    int32_t userGradients;      // some callback record has user gradients
    double* objConstant;        // one cell: the constant in force
    double* objConstantDelta;   // one cell: added after a solve, pending
    int32_t* objConstantDeleted;  // one cell: deleted after a solve, pending
    int64_t objGradNnz;
    int32_t* objGradVarMarks;   // numVars: the variable occurs in the objective gradient
    double* conConstantsDelta;  // numCons, pending after a solve
    int32_t* conConstantsDeleted;

    // Jacobian entry list (kind 1 linear, 2 from a quadratic term, 3 callback
    // pattern; position in the merged pattern).
    int64_t jacEntryCount;
    int64_t jacEntryCountAtSolve;
    int32_t* jacEntryCons;
    int32_t* jacEntryVars;
    double* jacEntryCoefs;
    int64_t* jacEntryPos;
    int32_t* jacEntryKinds;

    // Residual-Jacobian entry list.
    int64_t rsdJacEntryCount;
    int64_t rsdJacEntryCountAtSolve;
    int32_t* rsdJacEntryRsds;
    int32_t* rsdJacEntryVars;
    double* rsdJacEntryCoefs;
    int64_t* rsdJacEntryPos;
    int32_t* rsdJacEntryKinds;

    // Hessian entry list (upper triangle, vars1 <= vars2).
    int64_t hessEntryCount;
    int32_t* hessEntryVars1;
    int32_t* hessEntryVars2;
    double* hessEntryCoefs;
    int64_t* hessEntryPos;
    int32_t* hessEntryKinds;
    int32_t* hessEntryCons;
};
