// Read-only queries over the option catalogue and the release text. The
// catalogue is constant: the queries take no lock and work in every state of
// the context, also while it solves.
#include <cstdio>
#include <cstring>

#include "context/context.h"
#include "params/option_table.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// Answers questions about the option catalogue: name, documentation, type and named values by id,
// and the id by name. Each public query checks the context, finds the row and only then writes to
// the caller's memory, with texts going through one copy helper. Three plain lookups give the same
// kind of answers inside the library and report a miss by a special return value. The release text
// needs no context at all.
const char kReleaseFormat[] = "Quarix %s";
const char kVersion[] = "13.2.0";

// Copies a text with its terminating zero when the buffer is longer than
// the text; otherwise nothing is written.
int copyText(const char* text, char* buffer, size_t length) {
    // A row without the wanted text is reported as a bad parameter, even when the buffer is null
    // too.
    if (text == nullptr) return QX_RC_BAD_PARAMINPUT;
    if (buffer == nullptr) return QX_RC_NULL_POINTER;
    const size_t n = std::strlen(text);
    // The zero needs a byte as well: a text of 3 characters is refused for a length of 3 and
    // copied for 4.
    if (length <= n) return QX_RC_BAD_PARAMINPUT;
    std::memcpy(buffer, text, n + 1);
    return 0;
}

}  // namespace

const char* optionNameOfId(int32_t id) {
    const OptionEntry* row = catalogueRowOfId(id);
    return row ? row->name : nullptr;
}

// A miss gives -1 in place of a type, so callers must test for it before using the result.
int32_t optionTypeOfId(int32_t id) {
    const OptionEntry* row = catalogueRowOfId(id);
    return row ? entryType(row) : -1;
}

// Gives 0 for both unknown and retired names and prints no deprecation warning; QXL_get_param_id
// tells the two apart by return code.
int32_t optionIdOfName(const char* name) {
    const OptionEntry* e = findOptionName(name, N_ID);
    if (e == nullptr || (e->names & N_RETIRED)) return 0;
    return lookupId(e);
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_get_param_name(QX_context* qc, int param_id, char* param_name, size_t output_size) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_param_name") != 0) return QX_RC_BAD_QXPTR;
        const OptionEntry* row = catalogueRowOfId(param_id);
        if (row == nullptr) return QX_RC_BAD_PARAMINPUT;
        return copyText(row->name, param_name, output_size);
    });
}

extern "C" QX_API int QXL_get_param_doc(QX_context* qc, int param_id, char* description, size_t output_size) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_param_doc") != 0) return QX_RC_BAD_QXPTR;
        const OptionEntry* row = catalogueRowOfId(param_id);
        if (row == nullptr) return QX_RC_BAD_PARAMINPUT;
        return copyText(row->doc, description, output_size);
    });
}

extern "C" QX_API int QXL_get_param_type(QX_context* qc, int param_id, int* param_type) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_param_type") != 0) return QX_RC_BAD_QXPTR;
        const OptionEntry* row = catalogueRowOfId(param_id);
        // An unknown id is reported before a null result pointer.
        if (row == nullptr) return QX_RC_BAD_PARAMINPUT;
        if (param_type == nullptr) return QX_RC_NULL_POINTER;
        *param_type = entryType(row);
        return 0;
    });
}

extern "C" QX_API int QXL_get_num_param_values(QX_context* qc, int param_id, int* num_param_values) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_num_param_values") != 0) return QX_RC_BAD_QXPTR;
        const OptionEntry* row = catalogueRowOfId(param_id);
        if (row == nullptr) return QX_RC_BAD_PARAMINPUT;
        if (num_param_values == nullptr) return QX_RC_NULL_POINTER;
        *num_param_values = row->values.count;
        return 0;
    });
}

extern "C" QX_API int QXL_get_param_value_doc(QX_context* qc, int param_id, int value_id, char* param_value_doc,
                                              size_t output_size) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_param_value_doc") != 0) return QX_RC_BAD_QXPTR;
        const OptionEntry* row = catalogueRowOfId(param_id);
        // The row test must stay first, as the range test reads through it. With a count of 3 the
        // value ids 0 to 2 pass; with a count of 0 none does.
        if (row == nullptr || value_id < 0 || value_id >= row->values.count) return QX_RC_BAD_PARAMINPUT;
        return copyText(row->values.names[value_id], param_value_doc, output_size);
    });
}

extern "C" QX_API int QXL_get_param_id(QX_context* qc, const char* name, int* param_id) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_param_id") != 0) return QX_RC_BAD_QXPTR;
        if (name == nullptr || param_id == nullptr) return QX_RC_NULL_POINTER;
        const OptionEntry* e = findOptionName(name, N_ID);
        if (e == nullptr) return QX_RC_BAD_PARAMINPUT;
        // Comes before the retired test so that the user of a retired name can still be warned;
        // *param_id is not written in that case.
        warnIfDeprecated(qc, e, W_ID);
        if (e->names & N_RETIRED) return QX_RC_BAD_QXPTR;
        *param_id = lookupId(e);
        return 0;
    });
}

// Here length does not include the terminating zero, unlike output_size above: the buffer must
// hold length + 1 bytes. A length of 5 gives "Quari" and a zero, and a length of 0 writes the zero
// alone.
extern "C" QX_API void QXL_get_release(int length, char* release) {
    // A negative length must be stopped here, because the cast to size_t below would turn it into
    // a huge one.
    if (release == nullptr || length < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, kReleaseFormat, kVersion);
    const size_t n = std::strlen(text);
    const size_t copied = static_cast<size_t>(length) < n ? static_cast<size_t>(length) : n;
    std::memcpy(release, text, copied);
    release[copied] = '\0';
}
