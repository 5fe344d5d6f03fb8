// Opening and closing of the debug-file sets of the barrier methods and of
// the active-set method (debug 1 with outlev at least 1).
#include <cstdio>
#include <cstdlib>

#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"

namespace quarix {

namespace {

const char* const kBarrierFileNames[kBarrierDebugFileCount] = {
    "qdbg_summIP.log", "qdbg_stepIP.log", "qdbg_barrierIP.log", "qdbg_normalIP.log",
    "qdbg_tangIP.log", "qdbg_directIP.log", "qdbg_profileIP.log"};

const char* const kActiveSetFileNames[kActiveSetDebugFileCount] = {
    "qdbg_summAS.log", "qdbg_stepAS.log", "qdbg_lpAS.log", "qdbg_eqpAS.log",
    "qdbg_actsetAS.log", "qdbg_profileAS.log"};

bool debugFilesWanted(const QX_context* ctx) { return ctx->opt.debug == kDebugProblem && ctx->opt.outlev >= 1; }

// The record comes from calloc rather than the typed allocation: a missing
// record is reported and ends the opening with -503 instead of taking the
// out-of-memory exit. The allocation hook of the tests still applies.
template <class Record>
Record* newRecord() {
    return allocFailureInjected() ? nullptr : static_cast<Record*>(std::calloc(1, sizeof(Record)));
}

void writeBuildLine(FILE* f) {
    std::fprintf(f, "Built %s", __DATE__);
    std::fprintf(f, " for Linux (x86_64 64-bit)");
    std::fprintf(f, ", gcc %d.%d", 4, 8);
    std::fprintf(f, "\n");
    std::fflush(f);
}

// Opens the files of a set in order, skipping the slot `skip` (-1: none).
// A file that cannot be opened ends the opening with -505; the files opened
// so far stay in the record.
bool openSet(QX_context* ctx, FILE** files, const char* const* names, int count, int skip) {
    for (int i = 0; i < count; ++i) {
        if (i == skip) continue;
        files[i] = openOutputFile(ctx, names[i], 1, -1);
        if (files[i] == nullptr) {
            ctx->returnCode = QX_RC_OPEN_FILE_ERR;
            return false;
        }
    }
    return true;
}

void closeSet(FILE** files, int count) {
    for (int i = 0; i < count; ++i) {
        if (files[i] != nullptr) {
            std::fclose(files[i]);
            files[i] = nullptr;
        }
    }
}

}  // namespace

void closeBarrierDebugSet(QX_context* ctx) {
    QxBarrierDebugLogs* rec = ctx->bar.dbg.barrierDebugLogs;
    if (rec == nullptr) return;
    closeSet(rec->files, kBarrierDebugFileCount);
    std::free(rec);
    ctx->bar.dbg.barrierDebugLogs = nullptr;
}

void closeActiveSetDebugSet(QX_context* ctx) {
    QxActiveSetDebugLogs* rec = ctx->as.activeSetDebugLogs;
    if (rec == nullptr) return;
    closeSet(rec->files, kActiveSetDebugFileCount);
    std::free(rec);
    ctx->as.activeSetDebugLogs = nullptr;
}

void closeDebugFiles(QX_context* ctx) {
    closeBarrierDebugSet(ctx);
    closeActiveSetDebugSet(ctx);
}

int openBarrierDebugLogs(QX_context* ctx) {
    if (!debugFilesWanted(ctx)) return 1;
    // A set left open by a solve that ended early is closed first.
    closeBarrierDebugSet(ctx);
    QxBarrierDebugLogs* rec = newRecord<QxBarrierDebugLogs>();
    if (rec == nullptr) {
        std::fprintf(stderr, "Error allocating space for fpdebug struct.\n");
        ctx->returnCode = QX_RC_OUT_OF_MEMORY;
        return 0;
    }
    ctx->bar.dbg.barrierDebugLogs = rec;
    // The direct-step file exists only for the direct barrier method.
    const int skip = ctx->inUse.algorithm == kAlgDirect ? -1 : kDebugDirectFile;
    if (!openSet(ctx, rec->files, kBarrierFileNames, kBarrierDebugFileCount, skip)) return 0;
    writeBuildLine(rec->files[kBarrierProfileFile]);
    return 1;
}

int openActiveSetDebugLogs(QX_context* ctx) {
    if (!debugFilesWanted(ctx)) return 1;
    closeActiveSetDebugSet(ctx);
    QxActiveSetDebugLogs* rec = newRecord<QxActiveSetDebugLogs>();
    if (rec == nullptr) {
        std::fprintf(stderr, "Error allocating space for fpdebug struct.\n");
        ctx->returnCode = QX_RC_OUT_OF_MEMORY;
        return 0;
    }
    ctx->as.activeSetDebugLogs = rec;
    if (!openSet(ctx, rec->files, kActiveSetFileNames, kActiveSetDebugFileCount, -1)) return 0;
    writeBuildLine(rec->files[kActiveSetProfileFile]);
    return 1;
}

}  // namespace quarix
