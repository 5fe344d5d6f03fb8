// Reading a linear or quadratic model from an MPS file into an empty
// context. The reader is a client of the public interface: it builds the
// model only through QX_ calls, so every check of those calls applies. It
// makes a pass over the file per section, seeking to the positions that a
// first pass over the section headers recorded.
//
// This file: the header pass, OBJSENSE, ROWS, COLUMNS and the driver.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "api/qxMpsRead.h"
#include "context/context.h"

namespace quarix {

// Builds the model by measuring first and filling second. readMpsHeaders leaves the section
// positions in MpsReader, and the row and column counts then add constraints and variables to the
// context and fix the sizes of the arrays and name tables. Later passes go over the same sections
// again, turning names into indices through those tables. All state between passes lives in
// MpsReader, so their order in QX_load_mps_file matters: the column count needs the objective row
// name, and the column entries need the row table. Each pass returns kMpsRead to continue; any
// other result stops the chain, after which the driver closes the file and frees the reader.
void freeMpsReader(MpsReader* r) {
    freeIntArray(&r->rowTypes);
    freeDoubleArray(&r->rhs);
    freeNameTable(r->rows);
    freeNameTable(r->cols);
    r->rows = nullptr;
    r->cols = nullptr;
}

// A status other than kTooLong is taken as a field problem and handed to refuseMpsField. The limit
// printed is 512 - 1 = 511, since one character of the buffer holds the end.
int refuseMpsLine(MpsReader* r, MpsLineStatus status) {
    if (status != MpsLineStatus::kTooLong) return refuseMpsField(r);
    logPrintf(r->qc, "ERROR: MPS file %s has a line longer than %d characters.\n", r->filename, kMpsLineSize - 1);
    return kMpsRefused;
}

// Prints r->line, so it must be called before another line is read into that buffer.
int refuseMpsField(MpsReader* r) {
    logPrintf(r->qc, "ERROR: MPS file %s has a field longer than %d characters:\n       %s\n", r->filename,
              kMpsFieldSize - 1, r->line);
    return kMpsRefused;
}

// The second pass over a section calls this when it meets more entries than the first pass
// counted, before it would write past an array sized from that count.
int refuseChangedMpsFile(MpsReader* r) {
    logPrintf(r->qc, "ERROR: MPS file %s changed while it was read.\n", r->filename);
    return kMpsRefused;
}

// Counts the fields twice, by blanks and by white space, and accepts the line only if both agree.
// With a tab between c1 and 5, the line "x1 c1 5 c2" has 3 fields by blanks but 4 by white space,
// so the result is 0. A field that is too long is reported first, whatever the count. A valid
// count of 3 means one name and one pair, 5 means two pairs.
int scanMpsPairEntry(MpsReader* r) {
    const int blankFields = countMpsFields(r->line);
    const int nf = scanMpsFields(r->line, r->fields);
    if (nf < 0) return -1;
    if ((blankFields != 3 && blankFields != 5) || nf != blankFields) return 0;
    return nf;
}

namespace {

// A line that begins with a tab is a candidate too, since only a blank marks an indented line
// here.
bool headerCandidate(const char* line) {
    const char c = line[0];
    return c != '\0' && c != ' ' && c != '*' && c != '#' && c != '\r' && c != '\n';
}

// Without ROWS or COLUMNS (an empty file, a file of another kind) there is
// no model to read.
int checkMpsSections(MpsReader* r) {
    // Zero can stand for "absent" because these two slots hold the position after the header line,
    // which is at least the length of that header.
    for (const MpsSection sec : {kSecRows, kSecColumns}) {
        if (r->sections[sec] != 0) continue;
        logPrintf(r->qc, "ERROR: MPS file %s has no %s section.\n", r->filename, sec == kSecRows ? "ROWS" : "COLUMNS");
        return kMpsRefused;
    }
    return kMpsRead;
}

}  // namespace

// Looks only at lines that start in the first column and stores where each section can be picked
// up again. It ends at ENDATA or END, so nothing after that line is examined here. A header it
// does not know refuses the whole file instead of being passed over.
int readMpsHeaders(MpsReader* r) {
    // kNames and kSlots run in parallel: entry k of one belongs to entry k of the other. A new
    // section name needs an entry in both and a higher bound in the loop below.
    static const char* const kNames[] = {"NAME", "OBJSENSE", "ROWS", "COLUMNS", "RHS", "BOUNDS", "RANGES"};
    static const MpsSection kSlots[] = {kSecName, kSecObjsense, kSecRows, kSecColumns, kSecRhs, kSecBounds,
                                        kSecRanges};
    if (fseeko(r->file, 0, SEEK_SET) != 0) return kMpsRefused;
    char previous[kMpsFieldSize] = "";  // the header before this one
    int64_t lineNumber = 0;
    char lastLine[kMpsLineSize] = "";
    for (;;) {
        // Taken before the line is read, so it is the position of the line itself; "after" below
        // is the position of the line that follows.
        const int64_t at = ftello(r->file);
        const MpsLineStatus st = readMpsLine(r->file, r->line);
        if (st == MpsLineStatus::kEndOfFile) {
            // A file cut short reads as the model up to its last line: say so.
            logPrintf(r->qc, "WARNING: MPS file %s ends without ENDATA after line %lld:\n         %s\n", r->filename,
                      static_cast<long long>(lineNumber), lastLine);
            return checkMpsSections(r);
        }
        if (st == MpsLineStatus::kTooLong) return refuseMpsLine(r, st);
        ++lineNumber;
        // Kept apart from r->line because the read that finds the end of the file uses that same
        // buffer, and the warning must show the line before it. Comments and empty lines count as
        // well, so the number matches the file.
        std::memcpy(lastLine, r->line, sizeof lastLine);
        if (!headerCandidate(r->line)) continue;
        const int nf = scanMpsFields(r->line, r->fields);
        if (nf < 0) return refuseMpsField(r);
        // A line of tabs alone passes headerCandidate but has no field to compare.
        if (nf == 0) continue;
        const char* word = r->fields[0];
        const int64_t after = ftello(r->file);
        if (std::strcmp(word, "ENDATA") == 0 || std::strcmp(word, "END") == 0) return checkMpsSections(r);
        bool known = false;
        for (int k = 0; k < 7; ++k) {
            if (std::strcmp(word, kNames[k]) == 0) {
                // OBJSENSE may carry its value on the header line itself.
                r->sections[kSlots[k]] = (kSlots[k] == kSecObjsense) ? at : after;
                known = true;
            }
        }
        // Both forms share one slot, so a later header replaces an earlier one, and the flag is
        // set anew to match the section that the slot now points to.
        if (std::strcmp(word, "QUADOBJ") == 0 || std::strcmp(word, "QMATRIX") == 0) {
            r->sections[kSecQuadObj] = after;
            r->quadObjIsQmatrix = std::strcmp(word, "QMATRIX") == 0;
            known = true;
        }
        if (std::strcmp(word, "QCMATRIX") == 0) {
            // Only the first QCMATRIX position is stored, so the others must follow it directly.
            // QCMATRIX, QCMATRIX passes; with QCMATRIX, BOUNDS, QCMATRIX the previous header is
            // BOUNDS at the third one and the file is refused.
            if (r->sections[kSecQcMatrix] == 0) {
                r->sections[kSecQcMatrix] = at;
            } else if (std::strcmp(previous, "QCMATRIX") != 0) {
                logPrintf(r->qc, "ERROR: Quadratic constraints must be contiguously specified\n");
                logPrintf(r->qc, "       in MPS file for the Quarix MPS reader.\n");
                return kMpsRefused;
            }
            known = true;
        }
        if (!known) {
            logPrintf(r->qc, "ERROR: MPS flag %s is not supported by Quarix.\n", word);
            return kMpsRefused;
        }
        std::strcpy(previous, word);
    }
}

// Accepts the sense as the second field of the header line or as the first field of the next line
// that is neither empty nor a comment. On a line of its own it must begin with a blank: in the
// first column, readMpsHeaders would already have refused MAX as an unknown flag.
int readMpsObjsense(MpsReader* r) {
    if (r->sections[kSecObjsense] == 0) return kMpsRead;
    if (fseeko(r->file, r->sections[kSecObjsense], SEEK_SET) != 0) return kMpsRefused;
    MpsLineStatus st = readMpsLine(r->file, r->line);
    if (st != MpsLineStatus::kOk) return st == MpsLineStatus::kTooLong ? refuseMpsLine(r, st) : kMpsRefused;
    char sense[kMpsFieldSize] = "";
    if (countMpsFields(r->line) == 2) {
        if (scanMpsFields(r->line, r->fields) < 0) return refuseMpsField(r);
        std::strcpy(sense, r->fields[1]);
    } else {
        // The sense stands on the next line.
        do {
            st = readMpsLine(r->file, r->line);
            if (st != MpsLineStatus::kOk) return st == MpsLineStatus::kTooLong ? refuseMpsLine(r, st) : kMpsRefused;
        } while (classifyMpsLine(r->line) == MpsLineKind::kSkip);
        const int nf = scanMpsFields(r->line, r->fields);
        if (nf < 0) return refuseMpsField(r);
        if (nf > 0) std::strcpy(sense, r->fields[0]);
    }
    // The match is exact and case-sensitive. Any other text leaves the goal of the context as it
    // is, and a failed call only warns, so the read goes on.
    if (std::strcmp(sense, "MAX") == 0 || std::strcmp(sense, "MAXIMIZE") == 0) {
        if (QX_set_obj_goal(r->qc, QX_OBJGOAL_MAXIMIZE) != 0)
            logPrintf(r->qc, "WARNING: fail to load objective sense. Set as MINIMIZE\n");
    }
    return kMpsRead;
}

namespace {

// The type and name of a ROWS entry; kMpsRead, or the refusal.
int rowEntry(MpsReader* r) {
    const int nf = scanMpsFields(r->line, r->fields);
    if (nf < 0) return refuseMpsField(r);
    if (nf < 2) {
        logPrintf(r->qc, "ERROR: Incorrect ROWS entry in MPS file: %s\n", r->line);
        return kMpsRefused;
    }
    return kMpsRead;
}

// Text other than these four letters is taken as an equality row.
int32_t rowTypeOf(const char* type) {
    if (std::strcmp(type, "E") == 0) return kRowE;
    if (std::strcmp(type, "L") == 0) return kRowL;
    if (std::strcmp(type, "G") == 0) return kRowG;
    if (std::strcmp(type, "N") == 0) return kRowN;
    return kRowE;
}

// The quotes are part of the field. A marker stands where a column entry has its row name, as in
// MARKER 'MARKER' 'INTORG', so it has three fields and passes scanMpsPairEntry.
bool isMarker(const MpsReader* r) { return std::strcmp(r->fields[1], "'MARKER'") == 0; }

}  // namespace

int readMpsRowCount(MpsReader* r) {
    // The first N row is the objective, every other row a constraint.
    int64_t count = 0;
    r->objRow[0] = '\0';
    bool haveObjective = false;
    // For the rows N cost, L c1, G c2, N alt the objective row is cost and the count is 3, because
    // the second N row is counted as a constraint.
    const int rc = forEachMpsEntry(r, r->sections[kSecRows], [&] {
        const int e = rowEntry(r);
        if (e != kMpsRead) return e;
        if (!haveObjective && std::strcmp(r->fields[0], "N") == 0) {
            haveObjective = true;
            std::strcpy(r->objRow, r->fields[1]);
        } else {
            ++count;
        }
        return kMpsRead;
    });
    if (rc != kMpsRead) return rc;
    // Counted in 64 bits and tested before the casts below, which would otherwise cut the number.
    if (count > INT32_MAX) {
        logPrintf(r->qc, "ERROR: MPS file %s has too many rows.\n", r->filename);
        return kMpsRefused;
    }
    if (QX_add_cons(r->qc, static_cast<int>(count), nullptr) != 0) return kMpsBuildFailed;
    r->numCons = static_cast<int32_t>(count);
    return kMpsRead;
}

// Gives each constraint its index: its place among the rows whose name is not that of the
// objective. The index must agree with the constraints readMpsRowCount added, so numCons has to be
// set by then.
int readMpsRowNames(MpsReader* r) {
    QX_context* qc = r->qc;
    const int64_t count = r->numCons;
    allocIntArray(qc, &r->rowTypes, std::max<int64_t>(count, 1));
    allocDoubleArray(qc, &r->rhs, std::max<int64_t>(count, 1));
    // Filled in advance so that a constraint that gets no entry below still has a defined type and
    // right-hand side.
    std::fill(r->rowTypes, r->rowTypes + count, int32_t{kRowE});
    std::fill(r->rhs, r->rhs + count, 0.0);
    r->rows = newNameTable(qc, count);
    int32_t next = 0;
    return forEachMpsEntry(r, r->sections[kSecRows], [&] {
        const int e = rowEntry(r);
        if (e != kMpsRead) return e;
        if (r->objRow[0] != '\0' && std::strcmp(r->fields[1], r->objRow) == 0) return kMpsRead;
        // A repeated objective name would leave a constraint without row.
        if (next >= r->numCons) return kMpsRead;
        r->rowTypes[next] = rowTypeOf(r->fields[0]);
        nameTableInsert(qc, r->rows, r->fields[1], next);
        ++next;
        return kMpsRead;
    });
}

// Counts the variables (a column name other than the previous entry's
// starts one) and the objective and constraint entries.
int readMpsColumnCount(MpsReader* r) {
    QX_context* qc = r->qc;
    const bool haveObjective = r->objRow[0] != '\0';
    int64_t numVars = 0;
    int64_t numObj = 0;
    int64_t numCon = 0;
    char previous[kMpsFieldSize] = "";
    bool first = true;
    int rc = forEachMpsEntry(r, r->sections[kSecColumns], [&] {
        const int nf = scanMpsPairEntry(r);
        if (nf < 0) return refuseMpsField(r);
        if (nf == 0) {
            logPrintf(qc, "ERROR: invalid number of columns in MPS file: %s\n", r->line);
            return kMpsRefused;
        }
        // Returns before "previous" is touched, so a column that continues after a marker is not
        // counted a second time.
        if (isMarker(r)) return kMpsRead;
        // Only neighbouring entries are compared, so the entries of a column must stand together:
        // the names a, a, b, a count as 3 variables. readMpsColumnEntries uses the same test,
        // which keeps its indices in step with this count.
        if (first || std::strcmp(previous, r->fields[0]) != 0) ++numVars;
        first = false;
        std::strcpy(previous, r->fields[0]);
        // Pairs start at field 1: three fields give p = 1, five give p = 1 and 3.
        for (int p = 1; p + 1 < nf; p += 2) {
            if (haveObjective && std::strcmp(r->fields[p], r->objRow) == 0)
                ++numObj;
            else
                ++numCon;
        }
        return kMpsRead;
    });
    if (rc != kMpsRead) return rc;
    // numCon needs no such limit because the constraint entries are passed on with a 64-bit count,
    // while the other two are cast to int.
    if (numVars > INT32_MAX || numObj > INT32_MAX) {
        logPrintf(qc, "ERROR: MPS file %s has too many columns.\n", r->filename);
        return kMpsRefused;
    }
    if (QX_add_vars(qc, static_cast<int>(numVars), nullptr) != 0) return kMpsBuildFailed;
    r->numVars = static_cast<int32_t>(numVars);
    r->numObjEntries = numObj;
    r->numConEntries = numCon;
    return kMpsRead;
}

// The column table, integer markers and the linear entries; then the
// linear structure and the names.
int readMpsColumnEntries(MpsReader* r) {
    QX_context* qc = r->qc;
    const bool haveObjective = r->objRow[0] != '\0';
    const int64_t numObj = r->numObjEntries;
    const int64_t numCon = r->numConEntries;
    char previous[kMpsFieldSize] = "";
    bool first = true;
    r->cols = newNameTable(qc, r->numVars);
    int32_t* conRows = nullptr;
    int32_t* conCols = nullptr;
    double* conVals = nullptr;
    int32_t* objCols = nullptr;
    double* objVals = nullptr;
    // Holds the addresses of the pointers, not their values, so it sees arrays allocated after it
    // and frees them on every return. The members are declared in the order a, b, d, c, e, which
    // is why the initializer lists the three integer arrays first.
    struct Release {
        int32_t **a, **b, **d;
        double **c, **e;
        ~Release() {
            freeIntArray(a);
            freeIntArray(b);
            freeIntArray(d);
            freeDoubleArray(c);
            freeDoubleArray(e);
        }
    } release{&conRows, &conCols, &objCols, &conVals, &objVals};
    allocIntArray(qc, &conRows, std::max<int64_t>(numCon, 1));
    allocIntArray(qc, &conCols, std::max<int64_t>(numCon, 1));
    allocDoubleArray(qc, &conVals, std::max<int64_t>(numCon, 1));
    allocIntArray(qc, &objCols, std::max<int64_t>(numObj, 1));
    allocDoubleArray(qc, &objVals, std::max<int64_t>(numObj, 1));

    int64_t nCon = 0;
    int64_t nObj = 0;
    int32_t j = -1;
    bool integerMode = false;
    bool failed = false;
    const int rc = forEachMpsEntry(r, r->sections[kSecColumns], [&] {
        const int nf = scanMpsPairEntry(r);
        if (nf < 0) return refuseMpsField(r);
        if (nf == 0) {
            logPrintf(qc, "ERROR: Uncorrect column in MPS file: %s.\n", r->line);
            return kMpsRefused;
        }
        if (isMarker(r)) {
            // A marker changes only the mode; it applies to columns that start after it.
            if (std::strcmp(r->fields[2], "'INTORG'") == 0) integerMode = true;
            if (std::strcmp(r->fields[2], "'INTEND'") == 0) integerMode = false;
            return kMpsRead;
        }
        if (first || std::strcmp(previous, r->fields[0]) != 0) {
            // j + 1 would be the next index, and only 0 to numVars - 1 were added to the context.
            if (j + 1 >= r->numVars) return refuseChangedMpsFile(r);
            ++j;
            nameTableInsert(qc, r->cols, r->fields[0], j);
            if (integerMode) {
                // A failure is remembered and the pass goes on, so a later bad line still gives
                // kMpsRefused; kMpsBuildFailed is returned only once the section has been read.
                // With |= both calls are made even if the first fails.
                failed |= QX_set_var_type(qc, j, QX_VARTYPE_INTEGER) != 0;
                failed |= QX_set_var_lobnd(qc, j, 0.0) != 0;
            }
        }
        first = false;
        std::strcpy(previous, r->fields[0]);
        for (int p = 1; p + 1 < nf; p += 2) {
            double value = 0.0;
            if (!readMpsValue(r, r->fields[p + 1], &value)) return kMpsRefused;
            if (haveObjective && std::strcmp(r->fields[p], r->objRow) == 0) {
                if (nObj >= numObj) return refuseChangedMpsFile(r);
                objCols[nObj] = j;
                objVals[nObj++] = value;
            } else {
                if (nCon >= numCon) return refuseChangedMpsFile(r);
                // A row name missing from the table is stored as -1; the entry is not dropped
                // here.
                conRows[nCon] = nameTableFind(r->rows, r->fields[p]);
                conCols[nCon] = j;
                conVals[nCon++] = value;
            }
        }
        return kMpsRead;
    });
    if (rc != kMpsRead) return rc;
    if (failed) return kMpsBuildFailed;
    if (QX_add_con_linear_struct(qc, nCon, conRows, conCols, conVals) != 0) return kMpsBuildFailed;
    // The cast keeps the value: nObj cannot exceed numObj, which readMpsColumnCount limited to
    // INT32_MAX.
    if (QX_add_obj_linear_struct(qc, static_cast<int>(nObj), objCols, objVals) != 0) return kMpsBuildFailed;

    // Names of the variables and constraints from the two tables.
    for (const MpsNameTable* t : {r->cols, r->rows}) {
        // Goes through the entries by position, not by bucket chain; names[e] and indices[e]
        // belong together.
        for (int64_t e = 0; e < t->count; ++e) {
            const int named = (t == r->cols) ? QX_set_var_name(qc, t->indices[e], t->names[e])
                                             : QX_set_con_name(qc, t->indices[e], t->names[e]);
            if (named != 0) return kMpsBuildFailed;
        }
    }
    return kMpsRead;
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_load_mps_file(QX_context* qc, const char* filename) {
    if (checkContext(qc, 0, "QX_load_mps_file") != 0) return QX_RC_BAD_QXPTR;
    // Indices in the file count from 0, so they fit the context only if it holds no variables or
    // constraints yet.
    if (qc->prob.numVars > 0 || qc->prob.numCons > 0) {
        logPrintf(qc, "ERROR: Problem qc should be empty");
        return kMpsNotEmpty;
    }
    // Zeroed so that every section starts as absent and the pointers are null if a pass stops
    // before allocating.
    MpsReader r{};
    r.qc = qc;
    r.filename = filename != nullptr ? filename : "(null)";
    // Binary mode keeps ftello and fseeko positions as plain byte offsets, which the passes rely
    // on when they return to a section.
    r.file = filename != nullptr ? std::fopen(filename, "rb") : nullptr;
    if (r.file == nullptr) {
        logPrintf(qc, "ERROR: file %s not found.\n", r.filename);
        return kMpsRefused;
    }
    const int rc = qxGuard(qc, [&] {
        UnwindPoint unwind(qc);
        int step = readMpsHeaders(&r);
        if (step == kMpsRead) step = readMpsObjsense(&r);
        if (step == kMpsRead) step = readMpsRowCount(&r);
        if (step == kMpsRead) step = readMpsColumnCount(&r);
        // Must come before the next two passes: the right-hand sides and the column entries both
        // look up rows in the table built here.
        if (step == kMpsRead) step = readMpsRowNames(&r);
        if (step == kMpsRead) step = readMpsRhsAndRowBounds(&r);
        // Builds the column table that the BOUNDS pass searches, so it has to run before it.
        if (step == kMpsRead) step = readMpsColumnEntries(&r);
        if (step == kMpsRead) step = readMpsBounds(&r);
        if (step == kMpsRead) step = readMpsRanges(&r);
        if (step == kMpsRead) step = readMpsQuadObj(&r);
        if (step == kMpsRead) step = readMpsQcMatrix(&r);
        return step;
    });
    // Placed outside the guarded call so that the file and the reader are released after a fatal
    // exit too.
    std::fclose(r.file);
    freeMpsReader(&r);
    // Out of memory (or another fatal exit) in the reader's own work: the
    // model is incomplete, so the context refuses what follows.
    if (rc < 0) {
        qc->errorState = 1;
        return kMpsBuildFailed;
    }
    return rc;
}
