// The pending error and the writers of NORV's log and status lines.
#pragma once

#include <new>

#include "qxm_link.h"

namespace qxm {

// Error categories (the statuses they set are in qxm_pending_error.cpp).
enum ErrorCategory : int {
    ERR_NONE = 0,
    ERR_GENERAL = 1,
    ERR_INIT = 2,
    ERR_MDX = 5,
    ERR_CAPABILITY = 6,
    ERR_TBX = 7,
    ERR_DICTIONARY = 8,
    ERR_SETX = 9,
    ERR_SOLVER = 10,
    ERR_DATA = 11,
    ERR_MEMORY = 12,
    ERR_VQP = 13,
    ERR_IO = 14,
};

// The prefix of a category's lines, or null for a category outside the table.
const char* errorPrefix(int category);
// NORV's model and solve status for a category; false outside the table.
bool errorStatuses(int category, int* modelStatus, int* solveStatus);

void clinkutilsCreate(qxmErrorRecord** slot);
void clinkutilsFree(qxmErrorRecord** slot);

void raiseError(qxmErrorRecord* rec, int category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void printError(void* hvx, int category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void printWarning(void* hvx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printInfo(void* hvx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void println(void* hvx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A step's check of a solver call (category 10 with its text) and of a NORV
// call (category 5, "Failed calling MDX: <text>"): true when rc is 0.
bool solverCallOk(qxmErrorRecord* rec, int rc, const char* what);
bool mdxCallOk(qxmErrorRecord* rec, int rc, const char* what);

// Runs one step of an export so that no exception leaves the plug-in: a
// failed allocation becomes "Out of memory!", anything else a data error with
// the step's text. Returns the pending category.
template <class Step>
int runGuarded(qxmLinkRecord* link, const char* failure, Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        raiseError(link->err, ERR_MEMORY, "%s", "Out of memory!");
    } catch (...) {
        raiseError(link->err, ERR_DATA, "%s", failure);
    }
    return link->err->category;
}

// Reads "setxquarix.def" (defName) from NORV's system directory: 0, or 9 after
// printing why not.
int optionInit(void* hvx, void* opt, const char* defName);
// Reads the user's option file through setx, writing NORV's messages; returns 0.
int optionRead(void* hvx, void* opt, const char* fileName);

}  // namespace qxm
