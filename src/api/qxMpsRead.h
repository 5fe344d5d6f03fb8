// Internal interface of the MPS reader: the line and field layer, the name
// tables and the reader's state shared by its section passes.
//
// Lines hold at most 511 characters and fields at most 127; longer ones are
// refused (result 32) rather than cut, so no buffer is ever overrun and no
// remainder is read as a line of its own.
#pragma once

#include <cstdint>
#include <cstdio>

struct QX_context;

namespace quarix {

constexpr int kMpsLineSize = 512;   // buffer of one line: 511 characters and the end
constexpr int kMpsFieldSize = 128;  // buffer of one field: 127 characters and the end
constexpr int kMpsMaxFields = 5;

// Results of QX_load_mps_file.
constexpr int kMpsRead = 0;
constexpr int kMpsNotEmpty = 8;
constexpr int kMpsBuildFailed = 16;
constexpr int kMpsRefused = 32;

// ---- Lines and fields -------------------------------------------------------
enum class MpsLineStatus { kOk, kEndOfFile, kTooLong };
// Reads one line without its line end (LF, or CR LF) into line
// (kMpsLineSize characters). kTooLong, with the rest of the line consumed,
// when more than 511 characters precede the line end.
MpsLineStatus readMpsLine(FILE* f, char* line);

// What a line is to a section pass: kSkip for an empty line, a line of
// blanks and a comment (first character '*' or '#'); kEntry for a line that
// begins with a blank; kOther (it ends the section) for anything else.
enum class MpsLineKind { kSkip, kEntry, kOther };
MpsLineKind classifyMpsLine(const char* line);

// Number of fields of a line: maximal runs of characters other than blank,
// line feed and carriage return, up to the first line feed or carriage
// return (a tab is not a separator here).
int countMpsFields(const char* line);

// The fields of a line separated by white space (blank, tab, ...). The first
// kMpsMaxFields go to fields; returns the number of fields, or -1 when one of
// them is longer than 127 characters.
int scanMpsFields(const char* line, char (*fields)[kMpsFieldSize]);

// Reads lines until one that is neither an entry nor skipped (or the end of
// the file) and returns how many entries there were; -1 for a line that is
// too long. The line that ended the count is left in line.
int64_t countIndentedLines(FILE* f, char* line);

// ---- Name tables ------------------------------------------------------------
// Bucket chains of (name, index): the latest insertion of a name is found
// first. Names are compared whole, byte by byte.
struct MpsNameTable {
    int64_t numBuckets;
    int64_t* heads;      // numBuckets first entries, -1 for none
    int64_t count;
    int64_t capacity;
    int64_t* next;       // next entry of the chain, -1 at its end
    int32_t* indices;
    char** names;        // owned copies
};

// The bucket count for an expected number of names.
int64_t mpsBucketCount(int64_t expected);
// h = 5381, h = h*33 + c over the name's bytes taken as signed characters,
// in unsigned 64-bit arithmetic.
uint64_t mpsNameHash(const char* name);
MpsNameTable* newNameTable(QX_context* ctx, int64_t expected);
void freeNameTable(MpsNameTable* table);  // null allowed
void nameTableInsert(QX_context* ctx, MpsNameTable* table, const char* name, int32_t index);
int32_t nameTableFind(const MpsNameTable* table, const char* name);  // -1 when absent

// ---- The reader's state ------------------------------------------------------
enum MpsSection { kSecName, kSecObjsense, kSecRows, kSecColumns, kSecRhs, kSecBounds, kSecRanges, kSecQuadObj,
                  kSecQcMatrix, kNumMpsSections };

// Row types of the constraints.
enum MpsRowType : int32_t { kRowE = 0, kRowL = 1, kRowG = 2, kRowN = 3 };

struct MpsReader {
    QX_context* qc;
    FILE* file;
    const char* filename;
    // File positions: just after the header line (ROWS, COLUMNS, RHS,
    // BOUNDS, RANGES, quadratic objective), or of the header line itself
    // (OBJSENSE, QCMATRIX); 0 for an absent section.
    int64_t sections[kNumMpsSections];
    int32_t quadObjIsQmatrix;  // the quadratic objective slot holds a QMATRIX section
    char line[kMpsLineSize];
    char fields[kMpsMaxFields][kMpsFieldSize];
    char objRow[kMpsFieldSize];  // name of the objective row, "" when none
    int32_t numCons;
    int32_t numVars;
    int32_t* rowTypes;  // numCons
    double* rhs;        // numCons
    MpsNameTable* rows;
    MpsNameTable* cols;
    int64_t numConEntries;  // (row, value) pairs of COLUMNS on constraint rows
    int64_t numObjEntries;  // and on the objective row
};

// Releases the arrays and tables of the reader (not the file).
void freeMpsReader(MpsReader* r);

// The section passes; each returns kMpsRead to go on or the read's result.
int readMpsHeaders(MpsReader* r);
int readMpsObjsense(MpsReader* r);
int readMpsRowCount(MpsReader* r);     // counts the constraints and adds them
int readMpsColumnCount(MpsReader* r);  // counts variables and entries, adds the variables
int readMpsRowNames(MpsReader* r);     // row types and the row table
int readMpsColumnEntries(MpsReader* r);  // column table, integer markers, linear structure, names
int readMpsRhsAndRowBounds(MpsReader* r);
int readMpsBounds(MpsReader* r);
int readMpsRanges(MpsReader* r);
int readMpsQuadObj(MpsReader* r);
int readMpsQcMatrix(MpsReader* r);

// Runs entry() for every entry line of the section that starts at pos (at
// the beginning of the file for an absent section, pos 0), with the line in
// r->line. entry returns kMpsRead to go on or the read's result.
template <class Entry>
int forEachMpsEntry(MpsReader* r, int64_t pos, Entry entry);

// Print the message of a line that is too long, or of a line in r->line
// with a field that is too long, and return kMpsRefused.
int refuseMpsLine(MpsReader* r, MpsLineStatus status);
int refuseMpsField(MpsReader* r);
// For a file whose passes disagree: it changed while it was read.
int refuseChangedMpsFile(MpsReader* r);

// Number (1-based) of the line just read into r->line: the line that a
// pass's file position follows.
int64_t mpsLineNumber(MpsReader* r);

// Converts a value field of the line in r->line. The whole field must be a
// number (a NaN is none); otherwise the message names the line and the
// field and the result is false: the caller refuses the file (32).
bool readMpsValue(MpsReader* r, const char* field, double* value);

// Scans the COLUMNS, RHS or RANGES entry in r->line into r->fields: it must
// have 3 or 5 blank-separated fields that white-space scanning reads alike
// (a tab inside the line makes the two differ). Returns the count, 0 when
// it is not valid, -1 for a field that is too long.
int scanMpsPairEntry(MpsReader* r);

}  // namespace quarix

// ---- Template definitions ------------------------------------------------------
#include <sys/types.h>

namespace quarix {

template <class Entry>
int forEachMpsEntry(MpsReader* r, int64_t pos, Entry entry) {
    if (fseeko(r->file, static_cast<off_t>(pos), SEEK_SET) != 0) return kMpsRefused;
    for (;;) {
        const MpsLineStatus st = readMpsLine(r->file, r->line);
        if (st == MpsLineStatus::kEndOfFile) return kMpsRead;
        if (st == MpsLineStatus::kTooLong) return refuseMpsLine(r, st);
        const MpsLineKind kind = classifyMpsLine(r->line);
        if (kind == MpsLineKind::kSkip) continue;
        if (kind == MpsLineKind::kOther) return kMpsRead;
        const int rc = entry();
        if (rc != kMpsRead) return rc;
    }
}

}  // namespace quarix
