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

/* Tuner option file: the options and values the tuner tries. */
QX_API int QXL_load_tuner_file(QX_context* qc, const char* filename);





/* ---------------------------------------------------------------------- */
/* Legacy problem loading, setters and result queries.                    */
/* ---------------------------------------------------------------------- */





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
