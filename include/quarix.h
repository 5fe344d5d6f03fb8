/*
 * Quarix 13.2.0 -- numerical optimisation library, C interface.
 *
 * A solver instance is an opaque QX_context. Create one with QX_new (or the
 * older QXL_new), build a model, solve it, read the results and release it
 * with QX_free. Every function returns 0 on success or one of the negative
 * codes below unless its description says otherwise.
 */
#ifndef QUARIX_H
#define QUARIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(QX_BUILDING_LIBRARY)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QX_context QX_context;
typedef struct QX_context QXL_context;
typedef QX_context* QX_context_ptr;

/* ---------------------------------------------------------------------- */
/* Return codes of a solve and of the interface calls.                    */
/* ---------------------------------------------------------------------- */
#define QX_RC_OPTIMAL_OR_SATISFACTORY   0
#define QX_RC_NEAR_OPT               -100
#define QX_RC_FEAS_XTOL              -101
#define QX_RC_FEAS_NO_IMPROVE        -102
#define QX_RC_FEAS_FTOL              -103
#define QX_RC_INFEASIBLE             -200
#define QX_RC_INFEAS_XTOL            -201
#define QX_RC_INFEAS_NO_IMPROVE      -202
#define QX_RC_INFEAS_MULTISTART      -203
#define QX_RC_INFEAS_CON_BOUNDS      -204
#define QX_RC_INFEAS_VAR_BOUNDS      -205
#define QX_RC_UNBOUNDED              -300
#define QX_RC_UNBOUNDED_OR_INFEAS    -301
#define QX_RC_ITER_LIMIT_FEAS        -400
#define QX_RC_TIME_LIMIT_FEAS        -401
#define QX_RC_FEVAL_LIMIT_FEAS       -402
#define QX_RC_MIP_EXH_FEAS           -403
#define QX_RC_MIP_TERM_FEAS          -404
#define QX_RC_MIP_SOLVE_LIMIT_FEAS   -405
#define QX_RC_MIP_NODE_LIMIT_FEAS    -406
#define QX_RC_ITER_LIMIT_INFEAS      -410
#define QX_RC_TIME_LIMIT_INFEAS      -411
#define QX_RC_FEVAL_LIMIT_INFEAS     -412
#define QX_RC_MIP_EXH_INFEAS         -413
#define QX_RC_MIP_SOLVE_LIMIT_INFEAS -415
#define QX_RC_MIP_NODE_LIMIT_INFEAS  -416
#define QX_RC_CALLBACK_ERR           -500
#define QX_RC_LP_SOLVER_ERR          -501
#define QX_RC_EVAL_ERR               -502
#define QX_RC_OUT_OF_MEMORY          -503
#define QX_RC_USER_TERMINATION       -504
#define QX_RC_OPEN_FILE_ERR          -505
#define QX_RC_BAD_N_OR_F             -506
#define QX_RC_BAD_CONSTRAINT         -507
#define QX_RC_BAD_JACOBIAN           -508
#define QX_RC_BAD_HESSIAN            -509
#define QX_RC_BAD_CON_INDEX          -510
#define QX_RC_BAD_JAC_INDEX          -511
#define QX_RC_BAD_HESS_INDEX         -512
#define QX_RC_BAD_CON_BOUNDS         -513
#define QX_RC_BAD_VAR_BOUNDS         -514
#define QX_RC_ILLEGAL_CALL           -515
#define QX_RC_BAD_QXPTR              -516
#define QX_RC_NULL_POINTER           -517
#define QX_RC_BAD_INIT_VALUE         -518
#define QX_RC_LICENSE_ERROR          -520
#define QX_RC_BAD_PARAMINPUT         -521
#define QX_RC_LINEAR_SOLVER_ERR      -522
#define QX_RC_DERIV_CHECK_FAILED     -523
#define QX_RC_DERIV_CHECK_TERMINATE  -524
#define QX_RC_OVERFLOW_ERR           -525
#define QX_RC_BAD_SIZE               -526
#define QX_RC_BAD_VARIABLE           -527
#define QX_RC_BAD_VAR_INDEX          -528
#define QX_RC_BAD_OBJECTIVE          -529
#define QX_RC_BAD_OBJ_INDEX          -530
#define QX_RC_BAD_RESIDUAL           -531
#define QX_RC_BAD_RSD_INDEX          -532
#define QX_RC_INTERNAL_ERROR         -600

/* ---------------------------------------------------------------------- */
/* Output callback: receives every message of a context.                  */
/* ---------------------------------------------------------------------- */
typedef int QX_puts(const char* str, void* userParams);

/* ---------------------------------------------------------------------- */
/* Context life cycle (legacy interface).                                 */
/* ---------------------------------------------------------------------- */
QX_API QX_context* QXL_new(void);
QX_API int QXL_free(QX_context** handle);
QX_API int QXL_set_puts_callback(QX_context* qc, QX_puts* fnPtr);

/* ---------------------------------------------------------------------- */
/* Options (legacy interface).                                            */
/* ---------------------------------------------------------------------- */
QX_API int QXL_reset_params_to_defaults(QX_context* qc);





/* ---------------------------------------------------------------------- */
/* Legacy problem loading, setters and result queries.                    */
/* ---------------------------------------------------------------------- */

/* Codes of the legacy problem load. */
#define QXL_OBJGOAL_MINIMIZE      0
#define QXL_OBJGOAL_MAXIMIZE      1
#define QXL_OBJTYPE_CONSTANT     -1
#define QXL_OBJTYPE_GENERAL       0
#define QXL_OBJTYPE_LINEAR        1
#define QXL_OBJTYPE_QUADRATIC     2
#define QXL_CONTYPE_GENERAL       0
#define QXL_CONTYPE_LINEAR        1
#define QXL_CONTYPE_QUADRATIC     2
#define QXL_VARTYPE_CONTINUOUS    0
#define QXL_VARTYPE_INTEGER       1
#define QXL_VARTYPE_BINARY        2

/* Per-variable values of QXL_set_linearvars and QXL_set_honorbnds. */
#define QXL_LINEARVAR_NO          0
#define QXL_LINEARVAR_YES         1
#define QXL_HONORBNDS_AUTO       -1
#define QXL_HONORBNDS_NO          0
#define QXL_HONORBNDS_ALWAYS      1
#define QXL_HONORBNDS_INITPT      2

/*
 * Loads a whole problem once per context: n variables, m constraints, the
 * Jacobian pattern (nnzJ entries; a negative count asks for a dense Jacobian
 * when gradopt is not 1) and the upper-triangle Hessian pattern (nnzH
 * entries). Missing bound arrays mean unbounded (+-1e20); missing start
 * values mean none. Returns 0, -506..-512, -527, -204/-205, -503, -515 or
 * -516. A second load is refused with -515.
 */
QX_API int QXL_init_problem(QX_context* qc, int n, int objGoal, int objType,
                            const double* xLoBnds, const double* xUpBnds, int m,
                            const int* cType, const double* cLoBnds, const double* cUpBnds,
                            int nnzJ, const int* jacIndexVars, const int* jacIndexCons,
                            int nnzH, const int* hessIndexRows, const int* hessIndexCols,
                            const double* xInitial, const double* lambdaInitial);
QX_API int QXL_init_problem64(QX_context* qc, int n, int objGoal, int objType,
                              const double* xLoBnds, const double* xUpBnds, int m,
                              const int* cType, const double* cLoBnds, const double* cUpBnds,
                              int64_t nnzJ, const int* jacIndexVars, const int* jacIndexCons,
                              int64_t nnzH, const int* hessIndexRows, const int* hessIndexCols,
                              const double* xInitial, const double* lambdaInitial);
/*
 * Least-squares form: n variables and numRsds residuals; the residual
 * Jacobian is sparse when nnzJ is positive and both index arrays are given,
 * else dense. rsdTypes is not read.
 */
QX_API int QXL_lsq_init_problem(QX_context* qc, int n, const double* xLoBnds,
                                const double* xUpBnds, int numRsds, const int* rsdTypes,
                                int nnzJ, const int* jacIndexVars, const int* jacIndexRsds,
                                const double* xInitial, const double* lambdaInitial);
QX_API int QXL_lsq_init_problem64(QX_context* qc, int n, const double* xLoBnds,
                                  const double* xUpBnds, int numRsds, const int* rsdTypes,
                                  int64_t nnzJ, const int* jacIndexVars,
                                  const int* jacIndexRsds, const double* xInitial,
                                  const double* lambdaInitial);
/* Replaces the variable bounds between solves (null: unbounded). */
QX_API int QXL_chgvarbnds(QX_context* qc, const double* xLoBnds, const double* xUpBnds);

/* Optional per-item data, after a load and between solves. */
QX_API int QXL_set_feastols(QX_context* qc, const double* cFeasTols, const double* xFeasTols,
                            const double* ccFeasTols);
QX_API int QXL_set_var_scalings(QX_context* qc, const double* xScaleFactors,
                                const double* xScaleCenters);
QX_API int QXL_set_con_scalings(QX_context* qc, const double* cScaleFactors,
                                const double* ccScaleFactors);
QX_API int QXL_set_obj_scaling(QX_context* qc, double objScaleFactor);
/* Every entry of a given name array must be a text (-517 otherwise). */
QX_API int QXL_set_names(QX_context* qc, const char* objName, const char* const* varNames,
                         const char* const* conNames);
QX_API int QXL_set_linearvars(QX_context* qc, const int* linearVars);
QX_API int QXL_set_honorbnds(QX_context* qc, const int* honorBnds);

/* Results of the last solve. */
QX_API int QXL_get_number_FC_evals(QX_context* qc);
QX_API int QXL_get_number_GA_evals(QX_context* qc);
QX_API int QXL_get_number_H_evals(QX_context* qc);
QX_API int QXL_get_number_HV_evals(QX_context* qc);
QX_API int QXL_get_number_iters(QX_context* qc);
QX_API int QXL_get_number_major_iters(QX_context* qc);
QX_API int QXL_get_number_minor_iters(QX_context* qc);
QX_API int QXL_get_number_cg_iters(QX_context* qc);
QX_API double QXL_get_abs_feas_error(QX_context* qc);
QX_API double QXL_get_rel_feas_error(QX_context* qc);
QX_API double QXL_get_abs_opt_error(QX_context* qc);
QX_API double QXL_get_rel_opt_error(QX_context* qc);
QX_API int QXL_get_solution(QX_context* qc, int* status, double* obj, double* x,
                            double* lambda);
QX_API int QXL_get_constraint_values(QX_context* qc, double* c);
QX_API int QXL_get_objgrad_values(QX_context* qc, double* objGrad);
QX_API int QXL_get_jacobian_values(QX_context* qc, double* jac);
QX_API int QXL_lsq_get_jacobian_values(QX_context* qc, double* rsdJac);
/* Returns 1 when the Hessian option in use keeps no values to copy. */
QX_API int QXL_get_hessian_values(QX_context* qc, double* hess);





/* ---------------------------------------------------------------------- */
/* Timers and statistics of the last solve (legacy interface).            */
/* ---------------------------------------------------------------------- */





/* ---------------------------------------------------------------------- */
/* Public interface: context, model building, solve and results.          */
/* ---------------------------------------------------------------------- */





/* ---------------------------------------------------------------------- */
/* Public interface: callbacks.                                           */
/* ---------------------------------------------------------------------- */





/* ---------------------------------------------------------------------- */
/* Public interface: MPS files and one-call loaders.                      */
/* ---------------------------------------------------------------------- */





/* ---------------------------------------------------------------------- */
/* Mixed-integer interface.                                               */
/* ---------------------------------------------------------------------- */





#ifdef __cplusplus
}
#endif

#endif /* QUARIX_H */
