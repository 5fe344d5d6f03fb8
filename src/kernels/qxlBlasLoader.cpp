// BLAS back-end selection: resolves blasoption once per context at its first
// solve, loads a user BLAS library for blasoption 2 and fills the context's
// routine table; releases table and library when the context goes.
//
// blasoption: 0 our own routines, 1 the linked math kit, 2 the library named
// by blasoptionlib, 3 accepted (own routines), 4 and 9 name back ends this
// platform lacks and are changed to 1 and 0. Any other value leaves the
// wrappers on our own routines.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "context/context.h"
#include "context/state_release.h"
#include "kernels/kernels_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// BLAS names of the table slots; the user library exports them with the
// public API prefix ("QX_dasum", ...).
const char* const kBlasNames[kBlasRoutineCount] = {
    "dasum", "daxpy", "dcopy", "ddot", "dnrm2", "dscal", "dswap", "idamax", "dgemv",
    "dtpsv", "dtrmv", "dger",  "dspmv", "dsbmv", "dgemm", "dtrmm", "dtrsm", "dsyrk"};
const char kSymbolPrefix[] = "QX_";

void printChangeLine(QX_context* ctx, int value) {
    logPrintf(ctx, "         Changing blasoption to %d.\n", value);
}

}  // namespace

void loadBlasLibrary(QX_context* ctx, int* blasoption, const char* libName, int* loaded,
                     BlasRoutineTable** table) {
    if (*loaded == 1) return;
    *loaded = 1;
    // A table of an earlier run (the flag was cleared by an option change)
    // would otherwise be dropped with its library still open.
    freeBlasLibrary(1, table);

    if (*blasoption == kBlasApple) {
        logPrintf(ctx, "WARNING: Apple Accelerate not available on this platform (blasoption=%d).\n", 4);
        printChangeLine(ctx, 1);
        *blasoption = kBlasIntel;
    } else if (*blasoption == kBlasCuda) {
        logPrintf(ctx, "WARNING: CUBLAS not available on this platform (blasoption=%d).\n", 9);
        printChangeLine(ctx, 0);
        *blasoption = kBlasQuarix;
    }
    if (*blasoption != kBlasDynamic) return;

    void* slot = nullptr;
    allocBytes(ctx, &slot, static_cast<int64_t>(sizeof(BlasRoutineTable)));
    *table = static_cast<BlasRoutineTable*>(slot);

    if (libName == nullptr || libName[0] == '\0') {
        logPrintf(ctx, "WARNING: Option blasoption=%d but blasoptionlib not specified.\n", 2);
        printChangeLine(ctx, 0);
        *blasoption = kBlasQuarix;
        return;
    }
    // Our own copy of the name, of whatever length.
    const std::string name(libName);
    const bool trace = ctx->opt.debug == kDebugExecution;
    if (trace) logPrintf(ctx, "--- Debug: dynamically loading library '%s'\n", name.c_str());
    // RTLD_NOW alone: the library's symbols stay out of the global namespace.
    (*table)->handle = dlopen(name.c_str(), RTLD_NOW);
    if ((*table)->handle == nullptr) {
        // Read the error in any case, so that no stale text is left behind.
        const char* err = dlerror();
        if (trace) logPrintf(ctx, "--- Debug: dlerror(): %s\n", err != nullptr ? err : "");
        logPrintf(ctx, "WARNING: Failed to load BLAS library '%s'.\n", name.c_str());
        printChangeLine(ctx, 0);
        *blasoption = kBlasQuarix;
        return;
    }
    if (trace) logPrintf(ctx, "--- Debug: loaded '%s'\n", name.c_str());
    if (fillBlasTable(ctx, *blasoption, name.c_str(), *table) == 0) {
        logPrintf(ctx, "WARNING: Failed to load all BLAS functions in library '%s'.\n", name.c_str());
        logPrintf(ctx, "         Missing BLAS functions will use Quarix internal BLAS.\n");
    }
}

int fillBlasTable(QX_context* ctx, int /*blasoption*/, const char* libName, BlasRoutineTable* table) {
    int allFound = 1;
    for (int i = 0; i < kBlasRoutineCount; ++i) {
        char symbol[32];
        std::snprintf(symbol, sizeof symbol, "%s%s", kSymbolPrefix, kBlasNames[i]);
        table->routine[i] = dlsym(table->handle, symbol);
        // The wrappers never call the library's idamax: its absence is no loss.
        if (table->routine[i] == nullptr && i != kBlasIdamax) {
            if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: failed to find '%s' in '%s'\n", symbol, libName);
            allFound = 0;
        }
    }
    return allFound;
}

// The table is released whenever it exists: after an option change cleared
// the loaded flag, the table of the last load is still the context's.
void freeBlasLibrary(int /*loaded*/, BlasRoutineTable** table) {
    if (*table == nullptr) return;
    if ((*table)->handle != nullptr) {
        dlclose((*table)->handle);
        (*table)->handle = nullptr;
    }
    void* slot = *table;
    freeBytes(&slot);
    *table = nullptr;
}

void freeBlasLibrary(QX_context* ctx) {
    freeBlasLibrary(ctx->blasLoaded, &ctx->blasTable);
    ctx->blasLoaded = 0;
}

void releaseKernelState(QX_context* ctx) { freeBlasLibrary(ctx); }

}  // namespace quarix
