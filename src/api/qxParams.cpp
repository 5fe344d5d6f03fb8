// The option functions under their public names: each passes its arguments
// unchanged to the legacy function and returns its result unchanged. The
// checks, the locking and the messages are the legacy function's.
#include "quarix.h"

// The handle is not dereferenced here, so a null one reaches the legacy function as it is, and
// that function's code is what the caller gets.
extern "C" QX_API int QX_reset_params_to_defaults(QX_context* qc) { return QXL_reset_params_to_defaults(qc); }

// Only the pointer travels on: the file name is neither copied nor tested for null at this level.
extern "C" QX_API int QX_load_param_file(QX_context* qc, const char* filename) {
    return QXL_load_param_file(qc, filename);
}

extern "C" QX_API int QX_save_param_file(QX_context* qc, const char* filename) {
    return QXL_save_param_file(qc, filename);
}

extern "C" QX_API int QX_load_tuner_file(QX_context* qc, const char* filename) {
    return QXL_load_tuner_file(qc, filename);
}

// C linkage rules out overloads, so the value's type is part of the function name. With the
// prototype in scope, a caller's 2.7 is already cut to 2 before this body runs.
extern "C" QX_API int QX_set_int_param_by_name(QX_context* qc, const char* name, int value) {
    return QXL_set_int_param_by_name(qc, name, value);
}

extern "C" QX_API int QX_set_char_param_by_name(QX_context* qc, const char* name, const char* value) {
    return QXL_set_char_param_by_name(qc, name, value);
}

extern "C" QX_API int QX_set_double_param_by_name(QX_context* qc, const char* name, double value) {
    return QXL_set_double_param_by_name(qc, name, value);
}

// An int argument fits here too: 3 arrives as 3.0, and a double holds every 32-bit int exactly.
extern "C" QX_API int QX_set_param_by_name(QX_context* qc, const char* name, double value) {
    return QXL_set_param_by_name(qc, name, value);
}

// Both id and value are int, so swapping them would still compile; keep their order.
extern "C" QX_API int QX_set_int_param(QX_context* qc, int id, int value) { return QXL_set_int_param(qc, id, value); }

extern "C" QX_API int QX_set_char_param(QX_context* qc, int id, const char* value) {
    return QXL_set_char_param(qc, id, value);
}

extern "C" QX_API int QX_set_double_param(QX_context* qc, int id, double value) {
    return QXL_set_double_param(qc, id, value);
}

// The return value is the status; the setting itself can come back only through the pointer, which
// is not tested here.
extern "C" QX_API int QX_get_int_param_by_name(QX_context* qc, const char* name, int* value) {
    return QXL_get_int_param_by_name(qc, name, value);
}

extern "C" QX_API int QX_get_double_param_by_name(QX_context* qc, const char* name, double* value) {
    return QXL_get_double_param_by_name(qc, name, value);
}

extern "C" QX_API int QX_get_int_param(QX_context* qc, int id, int* value) { return QXL_get_int_param(qc, id, value); }

extern "C" QX_API int QX_get_double_param(QX_context* qc, int id, double* value) {
    return QXL_get_double_param(qc, id, value);
}

// The length must go along with the buffer, because a char pointer carries no size.
extern "C" QX_API int QX_get_param_name(QX_context* qc, int id, char* buffer, size_t length) {
    return QXL_get_param_name(qc, id, buffer, length);
}

extern "C" QX_API int QX_get_param_doc(QX_context* qc, int id, char* buffer, size_t length) {
    return QXL_get_param_doc(qc, id, buffer, length);
}

extern "C" QX_API int QX_get_param_type(QX_context* qc, int id, int* type) { return QXL_get_param_type(qc, id, type); }

extern "C" QX_API int QX_get_num_param_values(QX_context* qc, int id, int* count) {
    return QXL_get_num_param_values(qc, id, count);
}

// As id and position are both int, the compiler would not notice an exchange of the two.
extern "C" QX_API int QX_get_param_value_doc(QX_context* qc, int id, int position, char* buffer, size_t length) {
    return QXL_get_param_value_doc(qc, id, position, buffer, length);
}

extern "C" QX_API int QX_get_param_id(QX_context* qc, const char* name, int* id) {
    return QXL_get_param_id(qc, name, id);
}
