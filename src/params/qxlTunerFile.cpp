// Tuner option files: for each option the tuner is to vary, the values to
// try. The file is read by the option file's line reader in tuner mode; the
// text parser checks each line as in an option file and this file records
// its values in the tuner lists. Reading changes no option of the context:
// the options are saved before and restored after.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "context/context.h"
#include "params/params_internal.h"
#include "params/tuner_lists.h"

namespace quarix {

namespace {

// a * b for counts, held at INT64_MAX instead of overflowing.
int64_t multiplyCounts(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) return a * b;
    if (a > INT64_MAX / b) return INT64_MAX;
    return a * b;
}

// The context's tuner lists, created zero-filled by the first load: only a
// context that loads a tuner file carries them.
QxTunerLists& tunerLists(QX_context* ctx) {
    if (ctx->par.tuner == nullptr) {
        void* slot = nullptr;
        allocBytes(ctx, &slot, sizeof(QxTunerLists));
        ctx->par.tuner = static_cast<QxTunerLists*>(slot);
    }
    return *ctx->par.tuner;
}

void addEntry(QX_context* ctx, const char* name, int type, const double* values, int64_t count) {
    QxTunerLists& lists = tunerLists(ctx);
    if (lists.numEntries >= kTunerMaxEntries) return;  // more than the distinct tuning names
    if (count > kTunerMaxValues) {
        logPrintf(ctx, "Quarix Tuner allows at most %d test values per option.\n", kTunerMaxValues);
        logPrintf(ctx, "Only the first %d values will be tested for option '%s'.\n", kTunerMaxValues, name);
        count = kTunerMaxValues;
    }
    QxTunerEntry& e = lists.entries[lists.numEntries];
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.valueCount = count;
    e.stride = lists.numCombinations;
    e.type = type;
    std::memcpy(e.values, values, static_cast<size_t>(count) * sizeof(double));
    if (count > lists.maxValueCount) lists.maxValueCount = static_cast<int32_t>(count);
    lists.numCombinations = multiplyCounts(lists.numCombinations, count);
    ++lists.numEntries;
}

bool hasEntry(const QxTunerLists& lists, const char* name) {
    for (int i = 0; i < lists.numEntries; ++i)
        if (strcasecmp(lists.entries[i].name, name) == 0) return true;
    return false;
}

// Keeps the record's texts from leaking when an out-of-memory exit leaves
// the load early.
struct RecordHolder {
    OptionRecord record{};
    ~RecordHolder() { releaseOptionsRecord(&record); }
};

}  // namespace

void releaseTunerLists(QX_context* ctx) {
    void* slot = ctx->par.tuner;
    freeBytes(&slot);
    ctx->par.tuner = nullptr;
}

void beginTunerRead(QX_context* ctx, TunerReadState* state) {
    QxTunerLists& lists = tunerLists(ctx);
    const int32_t loaded = lists.fileLoaded;
    std::memset(&lists, 0, sizeof lists);
    lists.numCombinations = 1;
    lists.fileLoaded = loaded;
    std::memset(state, 0, sizeof *state);
    // lmsize is tuned only for a limited-memory BFGS Hessian.
    state->hessoptAtStart = ctx->opt.hessopt;
}

int recordTuningLine(QX_context* ctx, TunerReadState* state, int count, const char* const* tokens, int type) {
    const char* name = tokens[0];
    if (type == 3) {
        logPrintf(ctx, "Character type option '%s' defined in Tuner options file will be ignored.\n", name);
        return 0;
    }
    if (type != 1 && type != 2) return 0;
    const QxTunerLists& lists = tunerLists(ctx);
    if (hasEntry(lists, name)) {
        logPrintf(ctx, "Tuning option '%s' has been set multiple times in the Tuner options file.\n", name);
        logPrintf(ctx, "Only the first setting will be used.\n");
        return 0;
    }
    int32_t first = -1, last = -1;
    const int kind = tuningOptionRange(name, &first, &last);
    if (kind == 0) {
        logPrintf(ctx, "Quarix Tuner ignoring option '%s', which is not a valid tuning option.\n", name);
        return 0;
    }
    if (count == 1 && kind == 1) {
        logPrintf(ctx, "Quarix Tuner ignoring option '%s', which has no tuning value settings.\n", name);
        return 0;
    }
    if (strcasecmp(name, "lmsize") == 0 && state->hessoptAtStart != 6) {
        logPrintf(ctx, "Quarix Tuner ignoring option '%s', which is only valid for the LBFGS Hessian option.\n", name);
        return 0;
    }
    // The values: the listed ones (a value name reads as 0), or the range.
    double values[kTunerMaxValues];
    int64_t n = 0;
    if (count > 1) {
        for (int i = 1; i < count && n < kTunerMaxValues; ++i) {
            // A number with text after it (1.0x26) is a damaged value, not
            // a shorter one: the line is refused.
            char* end = nullptr;
            values[n++] = std::strtod(tokens[i], &end);
            if (end != tokens[i] && *end != '\0' && *end != '#') {
                logPrintf(ctx, "Quarix Tuner finds value '%s' for '%s' not a number.\n", tokens[i], name);
                return -1;
            }
        }
    } else {
        for (int32_t v = first; v <= last && n < kTunerMaxValues; ++v) values[n++] = v;
    }
    if (strcasecmp(name, "algorithm") == 0) {
        // Kept for the end of the file; a later algorithm line replaces it.
        state->numAlgorithms = static_cast<int32_t>(n < kTunerMaxAlgorithms ? n : kTunerMaxAlgorithms);
        std::memcpy(state->algorithms, values, static_cast<size_t>(state->numAlgorithms) * sizeof(double));
        return 0;
    }
    addEntry(ctx, name, type, values, n);
    return 0;
}

void finishTunerRead(QX_context* ctx, TunerReadState* state) {
    if (state->numAlgorithms == 0) return;
    QxTunerLists& lists = tunerLists(ctx);
    const int before = lists.numEntries;
    addEntry(ctx, "algorithm", 1, state->algorithms, state->numAlgorithms);
    if (lists.numEntries > before) lists.algorithmLast = 1;
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_load_tuner_file(QX_context* qc, const char* filename) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_load_tuner_file") != 0) return QX_RC_BAD_QXPTR;
        if (qc->errorState) return QX_RC_ILLEGAL_CALL;
        if (qc->solving) {
            logPrintf(qc, "WARNING: Cannot call QXL_load_tuner_file while solving.\n");
            return QX_RC_ILLEGAL_CALL;
        }
        if (filename == nullptr) return QX_RC_NULL_POINTER;
        // The name may be the text of tuner_optionsfile, which the read and
        // the restore replace.
        const std::string name = filename;
        FILE* f = std::fopen(name.c_str(), "r");
        if (f == nullptr) {
            logPrintf(qc, "WARNING: Quarix could not open file '%s' for input.\n", name.c_str());
            return QX_RC_OPEN_FILE_ERR;
        }
        int rc = 0;
        try {
            RecordHolder saved;
            saveOptionsRecord(qc, &saved.record);
            rc = QXL_load_param_filep(qc, f, 1, nullptr);
            restoreOptionsRecord(qc, &saved.record);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        std::fclose(f);
        ContextLock lock(&qc->contextMutex);
        if (qc->opt.tuner_optionsfile == nullptr) setOwnedString(qc, &qc->opt.tuner_optionsfile, name.c_str());
        tunerLists(qc).fileLoaded = 1;
        return rc < 0 ? QX_RC_BAD_PARAMINPUT : 0;
    });
}
