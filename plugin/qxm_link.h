// The plug-in's instance record and its pending error.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "quarix.h"

namespace qxm {

constexpr int kTextBuffer = 256;  // 255 characters and the terminator

// The one pending error of an instance.
struct qxmErrorRecord {
    void* mdx;        // NORV's model object, null until the ready step has bound mdx
    void* hvx;        // NORV's environment, null until the ready step has it
    int32_t category; // 0: nothing pending
    char* text;       // kTextBuffer characters, owned
};

// One plug-in instance: links one NORV solve to one solver context. Zero-filled
// at creation; the user pointer of every solver callback.
struct qxmLinkRecord {
    qxmErrorRecord* err;  // owned
    void* mdx;            // NORV's, not owned
    void* hvx;            // NORV's, from mdxEnvironment, not owned
    void* opt;            // setx option object, kept from the first ready step to qxmFree
    void* audx;           // audit object, the same
    void* dict;           // namx dictionary, NORV's, not owned
    QX_context* qc;       // from QX_new in the ready step to the end of qxmCallSolver
    QX_callback* cb;      // evaluation-callback record, owned by the context
    char logLine[kTextBuffer];  // solver output not yet written to NORV's log
    uint8_t hasObjective;
    uint8_t wantHessVec;  // the solver will ask for Hessian-vector products
    uint8_t wantHess;     // the solver will ask for the Hessian of the Lagrangian
    int* indexScratch;    // n entries, only inside qxmCallSolver
    int* flagScratch;
    double* gradScratch;
    double setupTime;     // seconds, NORV's elapsed wall time
    double solveTime;
    double funcEvalTime;
    double gradEvalTime;
    double hessEvalTime;
    double hessVecTime;
    // The solver may hand output pieces from more than one thread.
    pthread_mutex_t logMutex;
};

// The test seam of the plug-in: null in production.
struct QxmTestSeams {
    int (*solve)(qxmLinkRecord* link);  // replaces qxmSolve
    int (*runSolver)(QX_context* qc);   // replaces QX_solve inside qxmSolve
    void (*onVarProperty)(int indexVar, int property);  // sees each property the transfer sets
};
extern QxmTestSeams* qxmTestSeams;

// The steps of the exports.
int qxmOptionRead(qxmLinkRecord* link);
int qxmOptionApply(qxmLinkRecord* link);
int qxmModelCreate(qxmLinkRecord* link);
int qxmSolve(qxmLinkRecord* link);
void qxmTimingReport(const qxmLinkRecord* link);
// Frees the solver context and the scratch arrays of a solve.
void qxmReleaseSolve(qxmLinkRecord* link);
// Prints and clears the pending error; the export's result (1 after an error).
int qxmExportEnd(qxmLinkRecord* link);

// Solver callbacks, with the link record as user pointer.
int qxmCallbackLog(const char* text, void* user);
int qxmCallbackNewPoint(QX_context* qc, const double* x, const double* lambda, void* user);
int qxmCallbackMipNode(QX_context* qc, const double* x, const double* lambda, void* user);

// The evaluation callbacks of the nonlinear rows and objective.
int qxmModelEvalFun(QX_context* qc, QX_callback* cb, QX_evalRequest* request,
                    QX_evalResult* result, void* user);
int qxmModelEvalGrad(QX_context* qc, QX_callback* cb, QX_evalRequest* request,
                     QX_evalResult* result, void* user);
int qxmModelEvalHess(QX_context* qc, QX_callback* cb, QX_evalRequest* request,
                     QX_evalResult* result, void* user);

// Rewrites NORV's matched rows as slack pairs (complementarity models); the
// pending category.
int qxmComplementarityCreate(qxmLinkRecord* link);

// NORV's statuses for a solver return code (the result transfer's table).
struct qxmStatusRow {
    int solveStatus;
    int modelStatus;  // for code 0: the status of a linear model
    bool passPoint;
    bool throughFixer;
};
// False for a code outside the table; codes 0 and -403 need more than the row.
bool qxmStatusFor(int returnCode, qxmStatusRow* row);

// A relaxation bound of plus or minus the largest double means none is known.
bool qxmWritesRelaxationBound(double bound);

// NORV model types with integer variables.
bool qxmIsMixedInteger(int modelType);

}  // namespace qxm
