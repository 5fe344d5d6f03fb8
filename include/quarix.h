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

/* Option catalogue: name, documentation, type and value names of an option
 * id, the id of a name, and the release text ("Quarix 13.2.0"). Texts are
 * copied only into a buffer longer than the text; otherwise -521. */
QX_API int QXL_get_param_name(QX_context* qc, int param_id, char* param_name, size_t output_size);
QX_API int QXL_get_param_doc(QX_context* qc, int param_id, char* description, size_t output_size);
QX_API int QXL_get_param_type(QX_context* qc, int param_id, int* param_type);
QX_API int QXL_get_num_param_values(QX_context* qc, int param_id, int* num_param_values);
QX_API int QXL_get_param_value_doc(QX_context* qc, int param_id, int value_id, char* param_value_doc,
                                   size_t output_size);
QX_API int QXL_get_param_id(QX_context* qc, const char* name, int* param_id);
/* Writes at most length characters of the release text and a terminating
 * zero after them: the buffer must hold length + 1 bytes. */
QX_API void QXL_get_release(int length, char* release);

/* Options by id. QXL_set_char_param returns -1 for a null or empty text and
 * -2 for an id that is not a string option. */
QX_API int QXL_set_int_param(QX_context* qc, int param_id, int value);
QX_API int QXL_set_double_param(QX_context* qc, int param_id, double value);
QX_API int QXL_set_char_param(QX_context* qc, int param_id, const char* value);
QX_API int QXL_get_int_param(QX_context* qc, int param_id, int* value);
QX_API int QXL_get_double_param(QX_context* qc, int param_id, double* value);

/* Options by name. QXL_set_char_param_by_name and QXL_set_int_param_by_name
 * return 1 (not an error code) when the option was not set. */
QX_API int QXL_set_int_param_by_name(QX_context* qc, const char* name, int value);
QX_API int QXL_set_char_param_by_name(QX_context* qc, const char* name, const char* value);
QX_API int QXL_set_double_param_by_name(QX_context* qc, const char* name, double value);
QX_API int QXL_set_param_by_name(QX_context* qc, const char* name, double value);
QX_API int QXL_get_int_param_by_name(QX_context* qc, const char* name, int* value);
QX_API int QXL_get_double_param_by_name(QX_context* qc, const char* name, double* value);

/* Option files (one option and its values per line, "#" starts a comment)
 * and the tuner option file (the options and values the tuner tries). The
 * loads return -505 for a file that cannot be opened and -521 when a line
 * was refused; the accepted lines stay in force. */
QX_API int QXL_load_param_file(QX_context* qc, const char* filename);
QX_API int QXL_save_param_file(QX_context* qc, const char* filename);
QX_API int QXL_load_tuner_file(QX_context* qc, const char* filename);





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

/*
 * The continuous solve of a loaded problem: x (n values) and lambda (m + n
 * multipliers) receive the final point, obj the final objective. evalStatus
 * and the arrays c, objGrad, jac, hess and hessVector are handed to the
 * drivers of sub-solves; userParams is not read. Returns the solve's code,
 * -516 for a bad handle, -515 in the error state, without a loaded problem
 * or while a solve status is pending.
 */
QX_API int QXL_solve(QX_context* qc, double* x, double* lambda, int evalStatus, double* obj, double* c,
                     double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

/* ---- Solve driver: restart of a legacy solve ---------------------------- */
/*
 * Returns a finished context to the idle state so that QXL_solve may run
 * again: x (n values) becomes the start point (null: the next solve computes
 * one), lambda (m + n values) the start multipliers (null: zeros). Returns
 * 0, -516 for a bad handle, -515 in the error state or without a problem.
 */
QX_API int QXL_restart(QX_context* qc, const double* x, const double* lambda);





/* ---------------------------------------------------------------------- */
/* Timers and statistics of the last solve (legacy interface).            */
/* ---------------------------------------------------------------------- */





/* ---------------------------------------------------------------------- */
/* Public interface: context, model building, solve and results.          */
/* ---------------------------------------------------------------------- */

/* Variable types. */
#define QX_VARTYPE_CONTINUOUS  0
#define QX_VARTYPE_INTEGER     1
#define QX_VARTYPE_BINARY      2

/* Variable property bits: the variable occurs only linearly. */
#define QX_VAR_LINEAR          1

/* Per-variable honour-bounds values. */
#define QX_HONORBNDS_NO        0  /* iterates may violate the bounds */
#define QX_HONORBNDS_ALWAYS    1  /* every iterate satisfies the bounds */
#define QX_HONORBNDS_INITPT    2  /* the initial point satisfies the bounds */

/* Objective goals. */
#define QX_OBJGOAL_MINIMIZE    0
#define QX_OBJGOAL_MAXIMIZE    1

/*
 * Every model call checks, in this order: the handle (-516), the context's
 * error state (-515, silent), the calling order (-515), the count (-526), the
 * arrays (-517), then per element the index and the value. A failed
 * model-building call puts the context into an error state that lasts until
 * QX_free; elements stored before the failing one stay stored. List forms
 * take (count, index array, values); the _all forms take one value per item
 * in index order; the singular forms take one index and one value.
 */

/* Context life cycle. */
QX_API int QX_new(QX_context** handle);
QX_API int QX_free(QX_context** handle);

/* Variables. New variables are continuous with bounds -DBL_MAX, +DBL_MAX. */
QX_API int QX_add_vars(QX_context* qc, int nV, int* indexVars);
QX_API int QX_add_var(QX_context* qc, int* indexVar);
QX_API int QX_get_number_vars(QX_context* qc, int* numVars);

QX_API int QX_set_var_lobnds(QX_context* qc, int nV, const int* indexVars, const double* xLoBnds);
QX_API int QX_set_var_lobnds_all(QX_context* qc, const double* xLoBnds);
QX_API int QX_set_var_lobnd(QX_context* qc, int indexVar, double xLoBnd);
QX_API int QX_set_var_upbnds(QX_context* qc, int nV, const int* indexVars, const double* xUpBnds);
QX_API int QX_set_var_upbnds_all(QX_context* qc, const double* xUpBnds);
QX_API int QX_set_var_upbnd(QX_context* qc, int indexVar, double xUpBnd);
QX_API int QX_set_var_fxbnds(QX_context* qc, int nV, const int* indexVars, const double* xFxBnds);
QX_API int QX_set_var_fxbnds_all(QX_context* qc, const double* xFxBnds);
QX_API int QX_set_var_fxbnd(QX_context* qc, int indexVar, double xFxBnd);
QX_API int QX_set_var_types(QX_context* qc, int nV, const int* indexVars, const int* xTypes);
QX_API int QX_set_var_types_all(QX_context* qc, const int* xTypes);
QX_API int QX_set_var_type(QX_context* qc, int indexVar, int xType);
QX_API int QX_set_var_properties(QX_context* qc, int nV, const int* indexVars, const int* varProperties);
QX_API int QX_set_var_properties_all(QX_context* qc, const int* varProperties);
QX_API int QX_set_var_property(QX_context* qc, int indexVar, int varProperty);
QX_API int QX_set_var_primal_init_values(QX_context* qc, int nV, const int* indexVars, const double* xInitVals);
QX_API int QX_set_var_primal_init_values_all(QX_context* qc, const double* xInitVals);
QX_API int QX_set_var_primal_init_value(QX_context* qc, int indexVar, double xInitVal);
QX_API int QX_set_var_dual_init_values(QX_context* qc, int nV, const int* indexVars, const double* lambdaInitVals);
QX_API int QX_set_var_dual_init_values_all(QX_context* qc, const double* lambdaInitVals);
QX_API int QX_set_var_dual_init_value(QX_context* qc, int indexVar, double lambdaInitVal);
QX_API int QX_set_var_feastols(QX_context* qc, int nV, const int* indexVars, const double* xFeasTols);
QX_API int QX_set_var_feastols_all(QX_context* qc, const double* xFeasTols);
QX_API int QX_set_var_feastol(QX_context* qc, int indexVar, double xFeasTol);
QX_API int QX_set_var_honorbnds(QX_context* qc, int nV, const int* indexVars, const int* honorBnds);
QX_API int QX_set_var_honorbnds_all(QX_context* qc, const int* honorBnds);
QX_API int QX_set_var_honorbnd(QX_context* qc, int indexVar, int honorBnd);
QX_API int QX_set_var_scalings(QX_context* qc, int nV, const int* indexVars, const double* xScaleFactors,
                               const double* xScaleCenters);
QX_API int QX_set_var_scalings_all(QX_context* qc, const double* xScaleFactors, const double* xScaleCenters);
QX_API int QX_set_var_scaling(QX_context* qc, int indexVar, double xScaleFactor, double xScaleCenter);
QX_API int QX_set_var_names(QX_context* qc, int nV, const int* indexVars, const char* const* xNames);
QX_API int QX_set_var_names_all(QX_context* qc, const char* const* xNames);
QX_API int QX_set_var_name(QX_context* qc, int indexVar, const char* xName);

QX_API int QX_get_var_lobnds(QX_context* qc, int nV, const int* indexVars, double* xLoBnds);
QX_API int QX_get_var_lobnds_all(QX_context* qc, double* xLoBnds);
QX_API int QX_get_var_lobnd(QX_context* qc, int indexVar, double* xLoBnd);
QX_API int QX_get_var_upbnds(QX_context* qc, int nV, const int* indexVars, double* xUpBnds);
QX_API int QX_get_var_upbnds_all(QX_context* qc, double* xUpBnds);
QX_API int QX_get_var_upbnd(QX_context* qc, int indexVar, double* xUpBnd);
QX_API int QX_get_var_fxbnds(QX_context* qc, int nV, const int* indexVars, double* xFxBnds);
QX_API int QX_get_var_fxbnds_all(QX_context* qc, double* xFxBnds);
QX_API int QX_get_var_fxbnd(QX_context* qc, int indexVar, double* xFxBnd);
QX_API int QX_get_var_types(QX_context* qc, int nV, const int* indexVars, int* xTypes);
QX_API int QX_get_var_types_all(QX_context* qc, int* xTypes);
QX_API int QX_get_var_type(QX_context* qc, int indexVar, int* xType);
/* Each name is copied with its terminating zero into a caller buffer of
 * nBufferSize characters; a variable without a name reads as "". */
QX_API int QX_get_var_names(QX_context* qc, int nV, const int* indexVars, int nBufferSize, char* const* xNames);
QX_API int QX_get_var_names_all(QX_context* qc, int nBufferSize, char* const* xNames);
QX_API int QX_get_var_name(QX_context* qc, int indexVar, int nBufferSize, char* xName);

/* Objective. The constant may be deleted or changed only after a solve; the
 * change then takes effect at the next solve. */
QX_API int QX_set_obj_goal(QX_context* qc, int objGoal);
QX_API int QX_set_obj_property(QX_context* qc, int objProperty);
QX_API int QX_add_obj_constant(QX_context* qc, double constant);
QX_API int QX_del_obj_constant(QX_context* qc);
QX_API int QX_chg_obj_constant(QX_context* qc, double constant);
QX_API int QX_set_obj_scaling(QX_context* qc, double objScaleFactor);
QX_API int QX_set_obj_name(QX_context* qc, const char* objName);

/* Constraints. New constraints have no structure (type -1) and bounds
 * -DBL_MAX, +DBL_MAX. Properties may be set only before the first solve;
 * constants may be deleted or changed only after it, and constants added
 * after it take effect, like those changes, at the next solve. */
QX_API int QX_add_cons(QX_context* qc, int nC, int* indexCons);
QX_API int QX_add_con(QX_context* qc, int* indexCon);
QX_API int QX_get_number_cons(QX_context* qc, int* numCons);

QX_API int QX_set_con_lobnds(QX_context* qc, int nC, const int* indexCons, const double* cLoBnds);
QX_API int QX_set_con_lobnds_all(QX_context* qc, const double* cLoBnds);
QX_API int QX_set_con_lobnd(QX_context* qc, int indexCon, double cLoBnd);
QX_API int QX_set_con_upbnds(QX_context* qc, int nC, const int* indexCons, const double* cUpBnds);
QX_API int QX_set_con_upbnds_all(QX_context* qc, const double* cUpBnds);
QX_API int QX_set_con_upbnd(QX_context* qc, int indexCon, double cUpBnd);
QX_API int QX_set_con_eqbnds(QX_context* qc, int nC, const int* indexCons, const double* cEqBnds);
QX_API int QX_set_con_eqbnds_all(QX_context* qc, const double* cEqBnds);
QX_API int QX_set_con_eqbnd(QX_context* qc, int indexCon, double cEqBnd);
/* Property bits (0 to 127): 1 convex, 2 concave; the other bits are ignored. */
QX_API int QX_set_con_properties(QX_context* qc, int nC, const int* indexCons, const int* cProperties);
QX_API int QX_set_con_properties_all(QX_context* qc, const int* cProperties);
QX_API int QX_set_con_property(QX_context* qc, int indexCon, int cProperty);
QX_API int QX_set_con_dual_init_values(QX_context* qc, int nC, const int* indexCons, const double* lambdaInitVals);
QX_API int QX_set_con_dual_init_values_all(QX_context* qc, const double* lambdaInitVals);
QX_API int QX_set_con_dual_init_value(QX_context* qc, int indexCon, double lambdaInitVal);
QX_API int QX_add_con_constants(QX_context* qc, int nC, const int* indexCons, const double* constants);
QX_API int QX_add_con_constants_all(QX_context* qc, const double* constants);
QX_API int QX_add_con_constant(QX_context* qc, int indexCon, double constant);
QX_API int QX_del_con_constants(QX_context* qc, int nC, const int* indexCons);
QX_API int QX_del_con_constants_all(QX_context* qc);
QX_API int QX_del_con_constant(QX_context* qc, int indexCon);
QX_API int QX_chg_con_constants(QX_context* qc, int nC, const int* indexCons, const double* constants);
QX_API int QX_chg_con_constants_all(QX_context* qc, const double* constants);
QX_API int QX_chg_con_constant(QX_context* qc, int indexCon, double constant);
QX_API int QX_set_con_feastols(QX_context* qc, int nC, const int* indexCons, const double* cFeasTols);
QX_API int QX_set_con_feastols_all(QX_context* qc, const double* cFeasTols);
QX_API int QX_set_con_feastol(QX_context* qc, int indexCon, double cFeasTol);
QX_API int QX_set_con_scalings(QX_context* qc, int nC, const int* indexCons, const double* cScaleFactors);
QX_API int QX_set_con_scalings_all(QX_context* qc, const double* cScaleFactors);
QX_API int QX_set_con_scaling(QX_context* qc, int indexCon, double cScaleFactor);
QX_API int QX_set_con_names(QX_context* qc, int nC, const int* indexCons, const char* const* cNames);
QX_API int QX_set_con_names_all(QX_context* qc, const char* const* cNames);
QX_API int QX_set_con_name(QX_context* qc, int indexCon, const char* cName);

QX_API int QX_get_con_lobnds(QX_context* qc, int nC, const int* indexCons, double* cLoBnds);
QX_API int QX_get_con_lobnds_all(QX_context* qc, double* cLoBnds);
QX_API int QX_get_con_lobnd(QX_context* qc, int indexCon, double* cLoBnd);
QX_API int QX_get_con_upbnds(QX_context* qc, int nC, const int* indexCons, double* cUpBnds);
QX_API int QX_get_con_upbnds_all(QX_context* qc, double* cUpBnds);
QX_API int QX_get_con_upbnd(QX_context* qc, int indexCon, double* cUpBnd);
QX_API int QX_get_con_eqbnds(QX_context* qc, int nC, const int* indexCons, double* cEqBnds);
QX_API int QX_get_con_eqbnds_all(QX_context* qc, double* cEqBnds);
QX_API int QX_get_con_eqbnd(QX_context* qc, int indexCon, double* cEqBnd);
/* Types: -1 none yet, 0 general (callback), 1 linear, 2 quadratic, 3 conic. */
QX_API int QX_get_con_types(QX_context* qc, int nC, const int* indexCons, int* cTypes);
QX_API int QX_get_con_types_all(QX_context* qc, int* cTypes);
QX_API int QX_get_con_type(QX_context* qc, int indexCon, int* cType);
/* Each name is copied with its terminating zero into a caller buffer of
 * nBufferSize characters; a constraint without a name reads as "". */
QX_API int QX_get_con_names(QX_context* qc, int nC, const int* indexCons, int nBufferSize, char* const* cNames);
QX_API int QX_get_con_names_all(QX_context* qc, int nBufferSize, char* const* cNames);
QX_API int QX_get_con_name(QX_context* qc, int indexCon, int nBufferSize, char* cName);

/* Complementarity pairs: two non-negative variables of which at least one is
 * 0 at the solution. QX_set_compcons declares all pairs once, before the
 * first solve; their tolerances, scalings and names may then be set at any
 * time. QXL_set_compcons and QXL_addcompcons are the older entry points:
 * QXL_addcompcons adds pairs to those stored, and a refused call records
 * none of its pairs. */
#define QX_CCTYPE_VAR          0

QX_API int QX_set_compcons(QX_context* qc, int nCC, const int* ccTypes, const int* indexComps1,
                           const int* indexComps2);
QX_API int QX_get_number_compcons(QX_context* qc, int* numCompCons);
QX_API int QXL_set_compcons(QX_context* qc, int n, const int* indexList1, const int* indexList2);
QX_API int QXL_addcompcons(QX_context* qc, int n, const int* indexList1, const int* indexList2);
QX_API int QX_set_compcon_feastols(QX_context* qc, int nCC, const int* indexCompCons, const double* ccFeasTols);
QX_API int QX_set_compcon_feastols_all(QX_context* qc, const double* ccFeasTols);
QX_API int QX_set_compcon_feastol(QX_context* qc, int indexCompCon, double ccFeasTol);
QX_API int QX_set_compcon_scalings(QX_context* qc, int nCC, const int* indexCompCons, const double* ccScaleFactors);
QX_API int QX_set_compcon_scalings_all(QX_context* qc, const double* ccScaleFactors);
QX_API int QX_set_compcon_scaling(QX_context* qc, int indexCompCon, double ccScaleFactor);
QX_API int QX_set_compcon_names(QX_context* qc, int nCC, const int* indexCompCons, const char* const* ccNames);
QX_API int QX_set_compcon_names_all(QX_context* qc, const char* const* ccNames);
QX_API int QX_set_compcon_name(QX_context* qc, int indexCompCon, const char* ccName);

/* Least-squares residuals: added only before the first solve; their
 * constants may be added at any time. */
QX_API int QX_add_rsds(QX_context* qc, int nR, int* indexRsds);
QX_API int QX_add_rsd(QX_context* qc, int* indexRsd);
QX_API int QX_get_number_rsds(QX_context* qc, int* numRsds);
QX_API int QX_add_rsd_constants(QX_context* qc, int nR, const int* indexRsds, const double* constants);
QX_API int QX_add_rsd_constants_all(QX_context* qc, const double* constants);
QX_API int QX_add_rsd_constant(QX_context* qc, int indexRsd, double constant);

/* Mixed-integer settings of the variables: an initial point of the search,
 * branching priorities (0 none; only integer and binary variables keep one)
 * and strategies of integer and binary variables (0 none, 1 relax, 2 mpec). */
QX_API int QX_set_mip_var_primal_init_values(QX_context* qc, int nV, const int* indexVars, const double* xInitVals);
QX_API int QX_set_mip_var_primal_init_values_all(QX_context* qc, const double* xInitVals);
QX_API int QX_set_mip_var_primal_init_value(QX_context* qc, int indexVar, double xInitVal);
QX_API int QX_set_mip_branching_priorities(QX_context* qc, int nV, const int* indexVars, const int* xPriorities);
QX_API int QX_set_mip_branching_priorities_all(QX_context* qc, const int* xPriorities);
QX_API int QX_set_mip_branching_priority(QX_context* qc, int indexVar, int priority);
QX_API int QX_set_mip_intvar_strategies(QX_context* qc, int nV, const int* indexVars, const int* xStrategies);
QX_API int QX_set_mip_intvar_strategies_all(QX_context* qc, const int* xStrategies);
QX_API int QX_set_mip_intvar_strategy(QX_context* qc, int indexVar, int strategy);

/* Linear structure: coefficients of the objective, the constraints and the
 * residuals, added at any time (residual terms only before the first solve).
 * Terms of the same (constraint, variable) pair add up; zero constraint
 * coefficients are not stored, zero objective coefficients are. Constraint
 * and objective terms may be deleted or changed only after a solve: the
 * change takes effect at the next solve and acts on the terms present at
 * the last one, so a change removes the old term and keeps the new one. */
QX_API int QX_add_con_linear_struct(QX_context* qc, int64_t nnz, const int* indexCons, const int* indexVars,
                                    const double* coefs);
QX_API int QX_add_con_linear_struct_one(QX_context* qc, int64_t nnz, int indexCon, const int* indexVars,
                                        const double* coefs);
QX_API int QX_add_con_linear_term(QX_context* qc, int indexCon, int indexVar, double coef);
QX_API int QX_del_con_linear_struct(QX_context* qc, int64_t nnz, const int* indexCons, const int* indexVars);
QX_API int QX_del_con_linear_struct_one(QX_context* qc, int64_t nnz, int indexCon, const int* indexVars);
QX_API int QX_del_con_linear_term(QX_context* qc, int indexCon, int indexVar);
QX_API int QX_chg_con_linear_struct(QX_context* qc, int64_t nnz, const int* indexCons, const int* indexVars,
                                    const double* coefs);
QX_API int QX_chg_con_linear_struct_one(QX_context* qc, int64_t nnz, int indexCon, const int* indexVars,
                                        const double* coefs);
QX_API int QX_chg_con_linear_term(QX_context* qc, int indexCon, int indexVar, double coef);
QX_API int QX_add_obj_linear_struct(QX_context* qc, int nnz, const int* indexVars, const double* coefs);
QX_API int QX_add_obj_linear_term(QX_context* qc, int indexVar, double coef);
QX_API int QX_del_obj_linear_struct(QX_context* qc, int nnz, const int* indexVars);
QX_API int QX_del_obj_linear_term(QX_context* qc, int indexVar);
QX_API int QX_chg_obj_linear_struct(QX_context* qc, int nnz, const int* indexVars, const double* coefs);
QX_API int QX_chg_obj_linear_term(QX_context* qc, int indexVar, double coef);
QX_API int QX_add_rsd_linear_struct(QX_context* qc, int64_t nnz, const int* indexRsds, const int* indexVars,
                                    const double* coefs);
QX_API int QX_add_rsd_linear_struct_one(QX_context* qc, int64_t nnz, int indexRsd, const int* indexVars,
                                        const double* coefs);
QX_API int QX_add_rsd_linear_term(QX_context* qc, int indexRsd, int indexVar, double coef);

/* Quadratic structure: terms coef * x[i] * x[j] (coef * x[i]^2 when i == j)
 * of the objective and of constraints, added only before the first solve.
 * (i, j) and (j, i) name the same term. A negative second index makes the
 * term the linear term coef * x[i]. Zero constraint coefficients are not
 * stored. */
QX_API int QX_add_obj_quadratic_struct(QX_context* qc, int64_t nnz, const int* indexVars1, const int* indexVars2,
                                       const double* coefs);
QX_API int QX_add_obj_quadratic_term(QX_context* qc, int indexVar1, int indexVar2, double coef);
QX_API int QX_add_con_quadratic_struct(QX_context* qc, int64_t nnz, const int* indexCons, const int* indexVars1,
                                       const int* indexVars2, const double* coefs);
QX_API int QX_add_con_quadratic_struct_one(QX_context* qc, int64_t nnz, int indexCon, const int* indexVars1,
                                           const int* indexVars2, const double* coefs);
QX_API int QX_add_con_quadratic_term(QX_context* qc, int indexCon, int indexVar1, int indexVar2, double coef);

/* L2-norm structure: adds ||A x + b|| to the value of constraint indexCon
 * (a second-order cone constraint with suitable bounds). A has nCoords rows
 * and nnz entries (indexCoords[k], indexVars[k], coefs[k]); repeated entries
 * add up. constants (b, nCoords values) may be NULL for b = 0. An empty
 * matrix adds the constant ||b||. Only on constraints without structure or
 * with linear terms, and only before the first solve. */
QX_API int QX_add_con_L2norm(QX_context* qc, int indexCon, int nCoords, int64_t nnz, const int* indexCoords,
                             const int* indexVars, const double* coefs, const double* constants);

/* Options: the legacy option functions under their public names, with the
 * same arguments, results and messages. */
QX_API int QX_reset_params_to_defaults(QX_context* qc);
QX_API int QX_load_param_file(QX_context* qc, const char* filename);
QX_API int QX_save_param_file(QX_context* qc, const char* filename);
QX_API int QX_load_tuner_file(QX_context* qc, const char* filename);
QX_API int QX_set_int_param_by_name(QX_context* qc, const char* name, int value);
QX_API int QX_set_char_param_by_name(QX_context* qc, const char* name, const char* value);
QX_API int QX_set_double_param_by_name(QX_context* qc, const char* name, double value);
QX_API int QX_set_param_by_name(QX_context* qc, const char* name, double value);
QX_API int QX_set_int_param(QX_context* qc, int id, int value);
QX_API int QX_set_char_param(QX_context* qc, int id, const char* value);
QX_API int QX_set_double_param(QX_context* qc, int id, double value);
QX_API int QX_get_int_param_by_name(QX_context* qc, const char* name, int* value);
QX_API int QX_get_double_param_by_name(QX_context* qc, const char* name, double* value);
QX_API int QX_get_int_param(QX_context* qc, int id, int* value);
QX_API int QX_get_double_param(QX_context* qc, int id, double* value);
QX_API int QX_get_param_name(QX_context* qc, int id, char* buffer, size_t length);
QX_API int QX_get_param_doc(QX_context* qc, int id, char* buffer, size_t length);
QX_API int QX_get_param_type(QX_context* qc, int id, int* type);
QX_API int QX_get_num_param_values(QX_context* qc, int id, int* count);
QX_API int QX_get_param_value_doc(QX_context* qc, int id, int position, char* buffer, size_t length);
QX_API int QX_get_param_id(QX_context* qc, const char* name, int* id);

/*
 * Results and statistics of the last solve. Before any solve they report the
 * model as it stands: start values, zero counts, times and errors, empty
 * derivative patterns and no incumbent. A failing query records its code as
 * the status that QX_get_solution reports, but does not put the context into
 * its error state. The per-item getters, QX_get_obj_value and the derivative
 * queries refuse a context in its error state (-515); the others do not.
 */
QX_API int QX_get_release(int length, char* release);  /* length: size of the buffer */
QX_API int QX_get_number_FC_evals(QX_context* qc, int* numFCevals);
QX_API int QX_get_number_GA_evals(QX_context* qc, int* numGAevals);
QX_API int QX_get_number_H_evals(QX_context* qc, int* numHevals);
QX_API int QX_get_number_HV_evals(QX_context* qc, int* numHVevals);
QX_API int QX_get_number_iters(QX_context* qc, int* numIters);
QX_API int QX_get_number_cg_iters(QX_context* qc, int* numCGiters);
QX_API int QX_get_solve_time_cpu(QX_context* qc, double* time);
QX_API int QX_get_solve_time_real(QX_context* qc, double* time);
/* status: the return code of the last solve (or of the last failed call);
 * x: numVars values; lambda: numCons constraint multipliers, then numVars
 * bound multipliers, signed so that grad f + sum_i lambda[i] grad c_i +
 * lambda[numCons + j] e_j = 0 at a minimum (<= 0 at an active lower bound,
 * >= 0 at an active upper bound). Null arrays are skipped. */
QX_API int QX_get_solution(QX_context* qc, int* status, double* obj, double* x, double* lambda);
QX_API int QX_get_obj_value(QX_context* qc, double* obj);
QX_API int QX_get_obj_type(QX_context* qc, int* objType);

QX_API int QX_get_var_primal_values(QX_context* qc, int nV, const int* indexVars, double* x);
QX_API int QX_get_var_primal_values_all(QX_context* qc, double* x);
QX_API int QX_get_var_primal_value(QX_context* qc, int indexVar, double* x);
QX_API int QX_get_var_dual_values(QX_context* qc, int nV, const int* indexVars, double* lambda);
QX_API int QX_get_var_dual_values_all(QX_context* qc, double* lambda);
QX_API int QX_get_var_dual_value(QX_context* qc, int indexVar, double* lambda);
QX_API int QX_get_con_values(QX_context* qc, int nC, const int* indexCons, double* c);
QX_API int QX_get_con_values_all(QX_context* qc, double* c);
QX_API int QX_get_con_value(QX_context* qc, int indexCon, double* c);
QX_API int QX_get_con_dual_values(QX_context* qc, int nC, const int* indexCons, double* lambda);
QX_API int QX_get_con_dual_values_all(QX_context* qc, double* lambda);
QX_API int QX_get_con_dual_value(QX_context* qc, int indexCon, double* lambda);
QX_API int QX_get_rsd_values(QX_context* qc, int nR, const int* indexRsds, double* r);
QX_API int QX_get_rsd_values_all(QX_context* qc, double* r);
QX_API int QX_get_rsd_value(QX_context* qc, int indexRsd, double* r);

/* Violations at the current point. bndInfeas: -1 the lower bound is violated
 * beyond the feasibility tolerance, 1 the upper bound, 0 neither. intInfeas
 * (integer and binary variables): -1 the value lies nearer the integer below,
 * 1 nearer the one above, 0 integral within mip_integer_tol. viols: the
 * amount outside the bounds, for integer variables at least the distance to
 * the nearest integer. Any of the outputs may be NULL. */
QX_API int QX_get_var_viols(QX_context* qc, int nV, const int* indexVars, int* bndInfeas, int* intInfeas,
                            double* viols);
QX_API int QX_get_var_viols_all(QX_context* qc, int* bndInfeas, int* intInfeas, double* viols);
QX_API int QX_get_var_viol(QX_context* qc, int indexVar, int* bndInfeas, int* intInfeas, double* viol);
QX_API int QX_get_con_viols(QX_context* qc, int nC, const int* indexCons, int* bndInfeas, double* viols);
QX_API int QX_get_con_viols_all(QX_context* qc, int* bndInfeas, double* viols);
QX_API int QX_get_con_viol(QX_context* qc, int indexCon, int* bndInfeas, double* viol);

/* What the presolve found infeasible or unbounded: component 0 none, 1 a
 * variable, 3 a constraint; its index (-1 none), the code (-204, -205, -300,
 * -301) and the deduced value. Returns 1 when there is such a finding. */
QX_API int QX_get_presolve_error(QX_context* qc, int* component, int* index, int* error, double* viol);

QX_API int QX_get_abs_feas_error(QX_context* qc, double* absFeasError);
QX_API int QX_get_rel_feas_error(QX_context* qc, double* relFeasError);
QX_API int QX_get_abs_opt_error(QX_context* qc, double* absOptError);
QX_API int QX_get_rel_opt_error(QX_context* qc, double* relOptError);

/* Derivatives at the last evaluated point in the merged patterns: the
 * objective gradient (the variables that occur in it), the Jacobian sorted by
 * constraint, then variable, the residual Jacobian and the upper triangle of
 * the Hessian of the Lagrangian. The value queries write as many entries as
 * the matching _nnz query reports. QX_get_hessian_values returns 1 (and
 * writes nothing) when the Hessian option in use keeps no matrix. */
QX_API int QX_get_objgrad_nnz(QX_context* qc, int* nnz);
QX_API int QX_get_objgrad_values(QX_context* qc, int* indexVars, double* objGrad);
QX_API int QX_get_objgrad_values_all(QX_context* qc, double* objGrad);
QX_API int QX_get_jacobian_nnz(QX_context* qc, int64_t* nnz);
QX_API int QX_get_jacobian_values(QX_context* qc, int* indexCons, int* indexVars, double* jac);
QX_API int QX_get_jacobian_nnz_one(QX_context* qc, int indexCon, int* nnz);
QX_API int QX_get_jacobian_values_one(QX_context* qc, int indexCon, int* indexVars, double* jac);
QX_API int QX_get_rsd_jacobian_nnz(QX_context* qc, int64_t* nnz);
QX_API int QX_get_rsd_jacobian_values(QX_context* qc, int* indexRsds, int* indexVars, double* rsdJac);
QX_API int QX_get_hessian_nnz(QX_context* qc, int64_t* nnz);
QX_API int QX_get_hessian_values(QX_context* qc, int* indexVars1, int* indexVars2, double* hess);

/* The last mixed-integer solve. The incumbent queries return 1 when no
 * integer-feasible point was found (QX_get_mip_incumbent_obj still writes the
 * stored value); the relaxation bound is plus or minus the largest finite
 * double when none is known. */
QX_API int QX_get_mip_number_nodes(QX_context* qc, int* numNodes);
QX_API int QX_get_mip_number_solves(QX_context* qc, int* numSolves);
QX_API int QX_get_mip_abs_gap(QX_context* qc, double* absGap);
QX_API int QX_get_mip_rel_gap(QX_context* qc, double* relGap);
QX_API int QX_get_mip_incumbent_obj(QX_context* qc, double* obj);
QX_API int QX_get_mip_relaxation_bnd(QX_context* qc, double* relaxBound);
QX_API int QX_get_mip_lastnode_obj(QX_context* qc, double* lastNodeObj);
QX_API int QX_get_mip_incumbent_x(QX_context* qc, double* x);
/* Values of the option hessopt. */
#define QX_HESSOPT_AUTO             0
#define QX_HESSOPT_EXACT            1
#define QX_HESSOPT_BFGS             2
#define QX_HESSOPT_SR1              3
#define QX_HESSOPT_PRODUCT_FINDIFF  4
#define QX_HESSOPT_PRODUCT          5
#define QX_HESSOPT_LBFGS            6
#define QX_HESSOPT_GAUSS_NEWTON     7

/*
 * Solves the model: validates it as a whole, gives callback records without
 * derivative patterns the dense defaults, applies the changes made since the
 * last solve, builds the merged derivative patterns and runs the continuous
 * solve, or the mixed-integer one when a variable is integer or binary.
 * Returns the solve's code, or a refusal: -515 (no variable, error state),
 * -507 (L2-norm terms on a constraint that is not one-sided with a finite
 * upper bound or that has other nonlinear structure; residuals with
 * constraints), -529 (residuals with an objective), -521 (gradopt 1, 4 or 5
 * without the derivative callback), -204 (a constraint without structure
 * whose constant violates a bound, or crossed constraint bounds), -205
 * (crossed variable bounds), -503. After -204 or -205 the model may be
 * corrected and solved again; the other refusals are final.
 */
QX_API int QX_solve(QX_context* qc);




/* ---------------------------------------------------------------------- */
/* Public interface: callbacks.                                           */
/* ---------------------------------------------------------------------- */

/*
 * Evaluation-callback records. A record covers the objective and/or a list of
 * constraints (or a list of least-squares residuals); its callbacks return
 * values and derivatives in the orders of the record's lists and patterns.
 * A constraint or residual may belong to several records: their values add
 * up, and so do those of the linear, quadratic and L2-norm structure.
 */
typedef struct QX_callback QX_callback;

/* Request types of an evaluation callback. */
#define EVALFC       1   /* objective and constraint values */
#define EVALGA       2   /* objective gradient and Jacobian */
#define EVALH        3   /* Hessian of the Lagrangian */
#define EVALHV       7   /* Hessian-vector product */
#define EVALH_NO_F   8   /* Hessian of the Lagrangian without the objective */
#define EVALHV_NO_F  9   /* Hessian-vector product without the objective */
#define EVALR       10   /* least-squares residual values */
#define EVALRJ      11   /* least-squares residual Jacobian */
#define EVALFCGA    12   /* values with objective gradient and Jacobian (eval_fcga) */

/* Pattern forms accepted by the pattern setters in place of a count:
 * QX_PATTERN_ALL (objective gradient) covers every variable; the dense forms
 * (Jacobian, residual Jacobian, Hessian upper triangle) list every entry row
 * by row or column by column. */
#define QX_PATTERN_ALL         -1
#define QX_PATTERN_DENSE_ROWS  -2
#define QX_PATTERN_DENSE_COLS  -3

/* What the library asks of a callback. lambda and sigma (the objective
 * factor) are given for Hessian requests only, vec for Hessian-vector
 * requests only; the others are null. A Hessian request asks for the Hessian
 * of the Lagrangian sigma * f + sum_i lambda[i] c_i (upper triangle), with
 * lambda holding one multiplier per constraint of the model, by constraint
 * index, and sigma 0 for the _NO_F requests. threadID is the OpenMP thread
 * number of the calling thread. */
typedef struct QX_evalRequest {
    int type;
    int threadID;
    const double* x;
    const double* lambda;
    const double* sigma;
    const double* vec;
} QX_evalRequest;

/* Where a callback writes: only the buffers of the request are non-null. The
 * buffers belong to the library and hold the record's own number of entries
 * (obj 1, c nC, objGrad nV, jac nnzJ, hess nnzH, hessVec numVars, rsd nR,
 * rsdJac nnzRsdJ). */
typedef struct QX_evalResult {
    double* obj;
    double* c;
    double* objGrad;
    double* jac;
    double* hess;
    double* hessVec;
    double* rsd;
    double* rsdJac;
} QX_evalResult;

/* Every evaluation callback returns 0 (or a positive value) on success,
 * -502 for an evaluation error at the point, -504 to stop the solve, any
 * other negative value for a failure. */
typedef int QX_eval_callback(QX_context* qc, QX_callback* cb, QX_evalRequest* evalRequest,
                             QX_evalResult* evalResult, void* userParams);

/* Records are created and their patterns set before the first solve; the
 * user pointer, the derivative mode and the step sizes may change later. */
QX_API int QX_add_eval_callback(QX_context* qc, int evalObj, int nC, const int* indexCons,
                                QX_eval_callback* funcCallback, QX_callback** cb);
QX_API int QX_add_eval_callback_all(QX_context* qc, QX_eval_callback* funcCallback, QX_callback** cb);
/* index -1 makes a record for the objective alone. */
QX_API int QX_add_eval_callback_one(QX_context* qc, int index, QX_eval_callback* funcCallback,
                                    QX_callback** cb);
QX_API int QX_add_lsq_eval_callback(QX_context* qc, int nR, const int* indexRsds,
                                    QX_eval_callback* rsdCallback, QX_callback** cb);
QX_API int QX_add_lsq_eval_callback_all(QX_context* qc, QX_eval_callback* rsdCallback, QX_callback** cb);
QX_API int QX_add_lsq_eval_callback_one(QX_context* qc, int index, QX_eval_callback* rsdCallback,
                                        QX_callback** cb);
/* Each pattern is recorded at most once per record. Hessian entries of the
 * lower triangle are stored as their upper-triangle partners; the callback
 * still returns its values in the order of the pattern given. */
QX_API int QX_set_cb_grad(QX_context* qc, QX_callback* cb, int nV, const int* objGradIndexVars,
                          int64_t nnzJ, const int* jacIndexCons, const int* jacIndexVars,
                          QX_eval_callback* gradCallback);
QX_API int QX_set_cb_hess(QX_context* qc, QX_callback* cb, int64_t nnzH, const int* hessIndexVars1,
                          const int* hessIndexVars2, QX_eval_callback* hessCallback);
QX_API int QX_set_cb_rsd_jac(QX_context* qc, QX_callback* cb, int64_t nnzJ, const int* jacIndexRsds,
                             const int* jacIndexVars, QX_eval_callback* rsdJacCallback);
QX_API int QX_set_cb_user_params(QX_context* qc, QX_callback* cb, void* userParams);
/* 0 as the option gradopt says, 1 exact, 2 forward, 3 central differences,
 * 4 user_forward, 5 user_central. */
QX_API int QX_set_cb_gradopt(QX_context* qc, QX_callback* cb, int gradopt);
/* Relative finite-difference step sizes of the record's variables; 0 means
 * the general rule applies. */
QX_API int QX_set_cb_relstepsizes(QX_context* qc, QX_callback* cb, int nV, const int* indexVars,
                                  const double* xRelStepSizes);
QX_API int QX_set_cb_relstepsizes_all(QX_context* qc, QX_callback* cb, const double* xRelStepSizes);
QX_API int QX_set_cb_relstepsize(QX_context* qc, QX_callback* cb, int indexVar, double xRelStepSize);
/* Sizes of a record; -517 for a null record or output. */
QX_API int QX_get_cb_number_cons(QX_context* qc, const QX_callback* cb, int* numCons);
QX_API int QX_get_cb_number_rsds(QX_context* qc, const QX_callback* cb, int* numRsds);
QX_API int QX_get_cb_objgrad_nnz(QX_context* qc, const QX_callback* cb, int* nnz);
QX_API int QX_get_cb_jacobian_nnz(QX_context* qc, const QX_callback* cb, int64_t* nnz);
QX_API int QX_get_cb_rsd_jacobian_nnz(QX_context* qc, const QX_callback* cb, int64_t* nnz);
QX_API int QX_get_cb_hessian_nnz(QX_context* qc, const QX_callback* cb, int64_t* nnz);

/*
 * Callbacks of the context, each with a user pointer handed back unchanged.
 * A null callback removes it. The new-point, MIP-node and multistart
 * callbacks stop the solve with -504 when they return -504 and end it with
 * -500 on any other negative value.
 */
typedef int QX_newpt_callback(QX_context* qc, const double* x, const double* lambda, void* userParams);
typedef int QX_mip_node_callback(QX_context* qc, const double* x, const double* lambda, void* userParams);
typedef int QX_ms_process_callback(QX_context* qc, const double* x, const double* lambda, void* userParams);
/* Called before each multistart solve (counted from 1) to fill the numVars
 * values of x. */
typedef int QX_ms_initpt_callback(QX_context* qc, int nSolveNumber, double* x, double* lambda,
                                  void* userParams);

/* Linear-solver callback: replaces the library's sparse symmetric indefinite
 * solver for the systems of the interior-point methods. */
#define QX_LINSOLVER_PHASE_INIT     0  /* set-up of the system's solver */
#define QX_LINSOLVER_PHASE_ANALYZE  1  /* sparsity analysis; -522 declines the system */
#define QX_LINSOLVER_PHASE_FACTOR   2  /* factorisation; report negeig */
#define QX_LINSOLVER_PHASE_SOLVE    3  /* solve; fill solution */
#define QX_LINSOLVER_PHASE_FREE     4  /* release of the system's solver */
#define QX_LINSYS_AUGMENTED         0
#define QX_LINSYS_PRIMAL_DUAL       1

/* One triangle of the symmetric matrix, column by column, 0-based during the
 * call (colStarts has linsysSize + 1 entries; colStarts[linsysSize] is the
 * number of stored entries). The arrays must not be changed. */
typedef struct QX_linsolverRequest {
    int phase;
    int linsysID;
    int threadID;
    int linsysSize;
    int linsysNumVars;
    const double* rhs;
    const double* values;
    int* rowIndices;
    int64_t* colStarts;
} QX_linsolverRequest;

/* solution: linsysSize values (zero-filled) to fill in the solve phase;
 * negeig: the number of negative eigenvalues after a factorisation. */
typedef struct QX_linsolverResult {
    double* solution;
    int negeig;
    int poseig;
    int linsysSize;
} QX_linsolverResult;

typedef int QX_linsolver_callback(QX_context* qc, QX_linsolverRequest* linsolverRequest,
                                  QX_linsolverResult* linsolverResult, void* userParams);

QX_API int QX_set_puts_callback(QX_context* qc, QX_puts* fnPtr, void* userParams);
QX_API int QX_set_newpt_callback(QX_context* qc, QX_newpt_callback* fnPtr, void* userParams);
QX_API int QX_set_mip_node_callback(QX_context* qc, QX_mip_node_callback* fnPtr, void* userParams);
QX_API int QX_set_ms_process_callback(QX_context* qc, QX_ms_process_callback* fnPtr, void* userParams);
QX_API int QX_set_ms_initpt_callback(QX_context* qc, QX_ms_initpt_callback* fnPtr, void* userParams);
QX_API int QX_set_linsolver_callback(QX_context* qc, QX_linsolver_callback* fnPtr, void* userParams);

/*
 * Legacy callback setters. They only record the function (no user pointer):
 * evaluations always go through the evaluation-callback records and the
 * callbacks above. A complete pair of a value and a derivative function tells
 * the derivative check that all derivatives are supplied. A null pointer
 * clears a value, derivative, Hessian or least-squares registration and is
 * ignored by the new-point, multistart and MIP-node setters.
 */
typedef void QXL_callback_fn(void);
QX_API int QXL_set_func_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_func_callback64(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_grad_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_grad_callback64(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_hess_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_hess_callback64(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_newpoint_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_newpt_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_newpt_callback64(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_mip_node_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_mip_node_callback64(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_ms_process_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_ms_process_callback64(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_set_ms_initpt_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_lsq_set_res_callback_nvec(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_lsq_set_jac_callback_nvec(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_lsq_set_res_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_lsq_set_res_callback64(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_lsq_set_jac_callback(QX_context* qc, QXL_callback_fn* fnPtr);
QX_API int QXL_lsq_set_jac_callback64(QX_context* qc, QXL_callback_fn* fnPtr);

/*
 * First-derivative check on demand (legacy interface). With a legacy value
 * and gradient callback pair registered the check runs in one call.
 * Otherwise it runs by reverse communication: the result 1 asks for the
 * objective and constraint values at x, 2 for the objective gradient and the
 * Jacobian at x; call again with them (evalStatus 0; any other value ends
 * the check with -502). The check moves one entry of x at a time and
 * restores it; 0 means it is done. finiteDiffMethod: 1 forward, 2 central.
 * Discrepancies above the thresholds are printed, not returned.
 */
QX_API int QXL_check_first_ders(QX_context* qc, double* x, int finiteDiffMethod, double absThreshold,
                                double relThreshold, int evalStatus, double obj, const double* c,
                                const double* objGrad, const double* jac, void* userParams);
/* Per-variable relative finite-difference step sizes (numVars values; null
 * clears them), kept with the context. */
QX_API int QXL_set_findiff_relstepsizes(QX_context* qc, const double* xRelStepSizes);





/* ---------------------------------------------------------------------- */
/* Public interface: MPS files and one-call loaders.                      */
/* ---------------------------------------------------------------------- */

/*
 * One-call loaders: build a whole model on a newly created context (no
 * variables, constraints or residuals yet, never solved). n variables with
 * the linear objective objCoefs (minimised) and bounds (NULL: unbounded);
 * m constraints with bounds (NULL lower or upper: unbounded on that side;
 * both NULL with m > 0 is refused with -507); nnzJ linear constraint terms;
 * nnzH quadratic objective terms and nnzQ quadratic constraint terms in the
 * conventions of the quadratic structure. The first failing step ends the
 * load with its code; the model keeps what the earlier steps built.
 */
QX_API int QX_load_lp(QX_context* qc, int n, const double* objCoefs, const double* xLoBnds, const double* xUpBnds,
                      int m, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ, const int* jacIndexCons,
                      const int* jacIndexVars, const double* jacCoefs);
QX_API int QX_load_qp(QX_context* qc, int n, const double* objCoefs, const double* xLoBnds, const double* xUpBnds,
                      int m, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ, const int* jacIndexCons,
                      const int* jacIndexVars, const double* jacCoefs, int64_t nnzH, const int* hessIndexVars1,
                      const int* hessIndexVars2, const double* hessCoefs);
QX_API int QX_load_qcqp(QX_context* qc, int n, const double* objCoefs, const double* xLoBnds, const double* xUpBnds,
                        int m, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ, const int* jacIndexCons,
                        const int* jacIndexVars, const double* jacCoefs, int64_t nnzH, const int* hessIndexVars1,
                        const int* hessIndexVars2, const double* hessCoefs, int64_t nnzQ, const int* quadIndexCons,
                        const int* quadIndexVars1, const int* quadIndexVars2, const double* quadCoefs);

/*
 * MPS files in the blank-separated (free) layout. QX_load_mps_file reads a
 * linear or quadratic model (sections NAME, OBJSENSE, ROWS, COLUMNS with
 * integer markers, RHS, RANGES, BOUNDS, QUADOBJ, QMATRIX, QCMATRIX, ENDATA)
 * into a context without variables and constraints. It returns 0 when the
 * model was read, 8 when the context is not empty, 16 when a model-building
 * call failed (the context is then in its error state) and 32 when the file
 * cannot be opened or its content is refused (lines longer than 511 and
 * fields longer than 127 characters, a value field that is not wholly a
 * number and a file without ROWS or COLUMNS included); -516 for a bad
 * handle. A file that ends without ENDATA is read up to its end, with a
 * warning naming its last line.
 * QUADOBJ lists one triangle and QMATRIX the full matrix Q of 1/2 x'Qx;
 * QCMATRIX blocks list the matrix Q of x'Qx of one constraint.
 *
 * QX_write_mps_file writes the linear and quadratic structure, the bounds,
 * the variable types and the objective constant in the layout the reader
 * reads (numbers with six significant digits). It returns 0, also when the
 * file cannot be opened (a message says so), and -516 for a bad handle.
 */
QX_API int QX_load_mps_file(QX_context* qc, const char* filename);
QX_API int QX_write_mps_file(QX_context* qc, const char* filename);





/* ---------------------------------------------------------------------- */
/* Mixed-integer interface.                                               */
/* ---------------------------------------------------------------------- */

/* Statistics of the last mixed-integer solve: the node and sub-solve counts
 * (-516 for a bad handle) and the final gaps (-516.0 for a bad handle). */
QX_API int QXL_get_mip_num_nodes(QX_context* qc);
QX_API int QXL_get_mip_num_solves(QX_context* qc);
QX_API double QXL_get_mip_abs_gap(QX_context* qc);
QX_API double QXL_get_mip_rel_gap(QX_context* qc);
/* The incumbent of the last mixed-integer solve (its objective, the
 * relaxation bound and the objective of the last node; -516.0 for a bad
 * handle). QXL_get_mip_incumbent_x copies the n values of the incumbent and
 * returns 1, returns 0 without one (x untouched), -517 for a null x. */
QX_API double QXL_get_mip_incumbent_obj(QX_context* qc);
QX_API double QXL_get_mip_relaxation_bnd(QX_context* qc);
QX_API double QXL_get_mip_lastnode_obj(QX_context* qc);
QX_API int QXL_get_mip_incumbent_x(QX_context* qc, double* x);
/*
 * The legacy mixed-integer loader: the arguments of QXL_init_problem with
 * the objective function type (0 not known, 1 convex, 2 concave), the
 * variable types (0 continuous, 1 integer, 2 binary) and the constraint
 * function types. Without an integer or binary type the model is loaded as
 * a continuous one.
 */
QX_API int QXL_mip_init_problem(QX_context* qc, int n, int objGoal, int objType, int objFnType,
                                const int* xType, const double* xLoBnds, const double* xUpBnds, int m,
                                const int* cType, const int* cFnType, const double* cLoBnds,
                                const double* cUpBnds, int nnzJ, const int* jacIndexVars,
                                const int* jacIndexCons, int nnzH, const int* hessIndexRows,
                                const int* hessIndexCols, const double* xInitial, const double* lambdaInitial);
QX_API int QXL_mip_init_problem64(QX_context* qc, int n, int objGoal, int objType, int objFnType,
                                  const int* xType, const double* xLoBnds, const double* xUpBnds, int m,
                                  const int* cType, const int* cFnType, const double* cLoBnds,
                                  const double* cUpBnds, int64_t nnzJ, const int* jacIndexVars,
                                  const int* jacIndexCons, int64_t nnzH, const int* hessIndexRows,
                                  const int* hessIndexCols, const double* xInitial,
                                  const double* lambdaInitial);
/* Per-variable branching priorities (null drops them; only positive values
 * of integer variables count) and integer-variable strategies (0 none,
 * 1 relax, 2 complementarity). 0, -515 or -516. */
QX_API int QXL_mip_set_branching_priorities(QX_context* qc, const int* xPriorities);
QX_API int QXL_mip_set_intvar_strategy(QX_context* qc, int xIndex, int xStrategy);
/*
 * The mixed-integer solve of a loaded problem, with the arguments of
 * QXL_solve; a problem without integer or binary variables is handed to
 * QXL_solve. Returns the solve's code, -516 or -515 as QXL_solve does, and
 * 5 (changing nothing) when the last solve ended and was not restarted.
 */
QX_API int QXL_mip_solve(QX_context* qc, double* x, double* lambda, int evalStatus, double* obj, double* c,
                         double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);





#ifdef __cplusplus
}
#endif

#endif /* QUARIX_H */
