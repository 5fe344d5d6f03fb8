// The option functions of the legacy interface that the public option entry
// points forward to. Declared weak so that the library links while the option
// access is built beside it; the declarations of the option subsystem replace
// these.
#pragma once

#include <stddef.h>

#include "quarix.h"

extern "C" {
#define QX_LEGACY_WEAK __attribute__((weak))
QX_LEGACY_WEAK int QXL_load_param_file(QX_context* qc, const char* filename);
QX_LEGACY_WEAK int QXL_save_param_file(QX_context* qc, const char* filename);
QX_LEGACY_WEAK int QXL_load_tuner_file(QX_context* qc, const char* filename);
QX_LEGACY_WEAK int QXL_set_int_param_by_name(QX_context* qc, const char* name, int value);
QX_LEGACY_WEAK int QXL_set_char_param_by_name(QX_context* qc, const char* name, const char* value);
QX_LEGACY_WEAK int QXL_set_double_param_by_name(QX_context* qc, const char* name, double value);
QX_LEGACY_WEAK int QXL_set_param_by_name(QX_context* qc, const char* name, double value);
QX_LEGACY_WEAK int QXL_set_int_param(QX_context* qc, int id, int value);
QX_LEGACY_WEAK int QXL_set_char_param(QX_context* qc, int id, const char* value);
QX_LEGACY_WEAK int QXL_set_double_param(QX_context* qc, int id, double value);
QX_LEGACY_WEAK int QXL_get_int_param_by_name(QX_context* qc, const char* name, int* value);
QX_LEGACY_WEAK int QXL_get_double_param_by_name(QX_context* qc, const char* name, double* value);
QX_LEGACY_WEAK int QXL_get_int_param(QX_context* qc, int id, int* value);
QX_LEGACY_WEAK int QXL_get_double_param(QX_context* qc, int id, double* value);
QX_LEGACY_WEAK int QXL_get_param_name(QX_context* qc, int id, char* buffer, size_t length);
QX_LEGACY_WEAK int QXL_get_param_doc(QX_context* qc, int id, char* buffer, size_t length);
QX_LEGACY_WEAK int QXL_get_param_type(QX_context* qc, int id, int* type);
QX_LEGACY_WEAK int QXL_get_num_param_values(QX_context* qc, int id, int* count);
QX_LEGACY_WEAK int QXL_get_param_value_doc(QX_context* qc, int id, int position, char* buffer, size_t length);
QX_LEGACY_WEAK int QXL_get_param_id(QX_context* qc, const char* name, int* id);
#undef QX_LEGACY_WEAK
}
