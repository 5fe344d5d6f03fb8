// The legacy mixed-integer loader. A model whose types hold no integer or
// binary variable is loaded as a continuous one, so that QXL_mip_solve
// hands it to the continuous solve.
#include "context/context.h"
#include "context/problem.h"
#include "quarix.h"

using namespace quarix;

extern "C" QX_API int QXL_mip_init_problem64(QX_context* qc, int n, int objGoal, int objType, int objFnType,
                                             const int* xType, const double* xLoBnds, const double* xUpBnds, int m,
                                             const int* cType, const int* cFnType, const double* cLoBnds,
                                             const double* cUpBnds, int64_t nnzJ, const int* jacIndexVars,
                                             const int* jacIndexCons, int64_t nnzH, const int* hessIndexRows,
                                             const int* hessIndexCols, const double* xInitial,
                                             const double* lambdaInitial) {
    // This comes first because everything after it reads fields of qc.
    if (checkContext(qc, 0, "QXL_mip_init_problem64") != 0) return QX_RC_BAD_QXPTR;
    // A refusal here leaves hasIntVars as the previous load set it.
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        // The reset must precede the scan, whose loop runs only while the flag is 0. A 1 kept from
        // an earlier model would skip the scan and load a continuous model as an integer one.
        qc->mip.hasIntVars = 0;
        if (xType != nullptr) {
            // Stops at the first hit: with types continuous, binary, integer it ends after j = 1.
            // With n of 0 or less no type is read and the flag stays 0.
            for (int j = 0; j < n && qc->mip.hasIntVars == 0; ++j)
                if (xType[j] == QXL_VARTYPE_INTEGER || xType[j] == QXL_VARTYPE_BINARY) qc->mip.hasIntVars = 1;
            if (qc->mip.hasIntVars == 0)
                logPrintf(qc, "WARNING: There are no integer variables.  Switching to continuous solver.\n");
        } else {
            // Null types are accepted: the flag stays 0 and the null pointer is passed on to
            // loadProblem.
            logPrintf(qc, "xType is set to NULL.  Solving the relaxed continuous problem.\n");
        }
        return loadProblem(qc, qc->mip.hasIntVars, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m,
                           cType, cFnType, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH,
                           hessIndexRows, hessIndexCols, xInitial, lambdaInitial);
    });
}

extern "C" QX_API int QXL_mip_init_problem(QX_context* qc, int n, int objGoal, int objType, int objFnType,
                                           const int* xType, const double* xLoBnds, const double* xUpBnds, int m,
                                           const int* cType, const int* cFnType, const double* cLoBnds,
                                           const double* cUpBnds, int nnzJ, const int* jacIndexVars,
                                           const int* jacIndexCons, int nnzH, const int* hessIndexRows,
                                           const int* hessIndexCols, const double* xInitial,
                                           const double* lambdaInitial) {
    if (checkContext(qc, 0, "QXL_mip_init_problem") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    // The int counts nnzJ and nnzH widen to int64_t without loss.
    return QXL_mip_init_problem64(qc, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m, cType, cFnType,
                                  cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows,
                                  hessIndexCols, xInitial, lambdaInitial);
}
