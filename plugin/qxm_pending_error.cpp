// The pending error of an instance: raised by a failing step, it sets NORV's
// model and solve status and is printed when the export returns.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

// Ties a category to the prefix of its log lines and to the pair of statuses that raiseError
// reports to NORV.
struct CategoryRow {
    int category;
    const char* prefix;
    int modelStatus;
    int solveStatus;
};

// The order of the rows does not matter, as findCategory compares the category field. Categories
// without a row, such as 0, 3 and 4, yield null there.
const CategoryRow kCategories[] = {
    {ERR_GENERAL, "*** ERROR: ", 13, 13},
    {ERR_INIT, "*** INIT ERROR: ", 13, 9},
    {ERR_MDX, "*** MDX ERROR: ", 13, 9},
    {ERR_CAPABILITY, "*** CAPABILITY ERROR: ", 14, 6},
    {ERR_TBX, "*** TBX ERROR: ", 13, 9},
    {ERR_DICTIONARY, "*** DICTIONARY ERROR: ", 13, 9},
    {ERR_SETX, "*** SETX ERROR: ", 13, 9},
    {ERR_SOLVER, "*** SOLVER ERROR: ", 13, 10},
    {ERR_DATA, "*** DATA ERROR: ", 13, 13},
    {ERR_MEMORY, "*** MEMORY ERROR: ", 13, 9},
    {ERR_VQP, "*** VQP ERROR: ", 13, 13},
    {ERR_IO, "*** IO ERROR: ", 13, 13},
};

const CategoryRow* findCategory(int category) {
    for (const CategoryRow& row : kCategories) {
        if (row.category == category) return &row;
    }
    return nullptr;
}

}  // namespace

const char* errorPrefix(int category) {
    const CategoryRow* row = findCategory(category);
    return row != nullptr ? row->prefix : nullptr;
}

bool errorStatuses(int category, int* modelStatus, int* solveStatus) {
    const CategoryRow* row = findCategory(category);
    if (row == nullptr) return false;
    *modelStatus = row->modelStatus;
    *solveStatus = row->solveStatus;
    return true;
}

// Leaves null in the slot if either allocation fails, so the caller has to test it. The zeroed
// record starts with category ERR_NONE, an empty text and null handles.
void clinkutilsCreate(qxmErrorRecord** slot) {
    auto* rec = static_cast<qxmErrorRecord*>(std::calloc(1, sizeof(qxmErrorRecord)));
    if (rec != nullptr) {
        rec->text = static_cast<char*>(std::calloc(kTextBuffer, 1));
        if (rec->text == nullptr) {
            std::free(rec);
            rec = nullptr;
        }
    }
    *slot = rec;
}

// Also accepts a slot that holds null, and resets it so that a second call does nothing.
void clinkutilsFree(qxmErrorRecord** slot) {
    if (*slot != nullptr) std::free((*slot)->text);
    std::free(*slot);
    *slot = nullptr;
}

// Keeps one pending error. An older one is printed before the new one takes its place, so it still
// reaches the log, while NORV's statuses follow the newest.
void raiseError(qxmErrorRecord* rec, int category, const char* format, ...) {
    char text[kTextBuffer];
    va_list ap;
    va_start(ap, format);
    // The text is built in a local buffer before the record changes, so an argument may point into
    // rec->text. Longer texts are cut to fit.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Without a model handle there is nowhere to set statuses, and the error is just stored.
    if (rec->mdx != nullptr) {
        if (category == ERR_NONE) return;
        int modelStatus = 0, solveStatus = 0;
        if (!errorStatuses(category, &modelStatus, &solveStatus)) {
            std::fprintf(stderr, "### UNKNOWN ERROR CODE: %d\n", category);
            return;
        }
        norv::mdxModelStatSet(rec->mdx, modelStatus);
        norv::mdxSolveStatSet(rec->mdx, solveStatus);
    }
    if (rec->category != ERR_NONE && rec->text[0] != '\0') {
        printError(rec->hvx, rec->category, "%s", rec->text);
    }
    rec->category = category;
    std::memcpy(rec->text, text, sizeof text);
}

bool solverCallOk(qxmErrorRecord* rec, int rc, const char* what) {
    if (rc == 0) return true;
    // The text goes through "%s", so a percent sign in it is not taken as a format.
    raiseError(rec, ERR_SOLVER, "%s", what);
    return false;
}

bool mdxCallOk(qxmErrorRecord* rec, int rc, const char* what) {
    if (rc == 0) return true;
    raiseError(rec, ERR_MDX, "Failed calling MDX: %s", what);
    return false;
}

// Prints and clears the pending error, so the next export starts without it. Returns 1 if there
// was one; the statuses that raiseError set in NORV remain.
int qxmExportEnd(qxmLinkRecord* link) {
    qxmErrorRecord* rec = link->err;
    if (rec->category == ERR_NONE) return 0;
    if (rec->text[0] != '\0') printError(rec->hvx, rec->category, "%s", rec->text);
    rec->category = ERR_NONE;
    rec->text[0] = '\0';
    return 1;
}

}  // namespace qxm
