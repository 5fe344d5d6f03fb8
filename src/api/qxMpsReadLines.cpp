// The line and field layer of the MPS reader and its name tables.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "api/qxMpsRead.h"
#include "api/qxGrow.h"
#include "context/context.h"

namespace quarix {

// Turns an open MPS file into lines, fields and numbers, and maps names to indices. readMpsLine
// fills a caller's buffer, classifyMpsLine tells entries from lines to skip and lines that end an
// indented block, and scanMpsFields cuts out the fields that readMpsValue or nameTableFind can
// then interpret. The reading functions share the position of the FILE: countIndentedLines moves
// it past the block, so reading the entries again needs a seek back, while mpsLineNumber restores
// it. The name tables are chained hash tables whose entries sit in parallel arrays and are linked
// by index.
int64_t mpsLineNumber(MpsReader* r) {
    // Only the messages ask, so the line ends before the position are
    // counted afresh; the last character before it is the line's own end.
    const off_t at = ftello(r->file);
    if (at <= 0 || fseeko(r->file, 0, SEEK_SET) != 0) return 0;
    int64_t line = 1;
    for (off_t k = 0; k + 1 < at; ++k) {
        const int ch = getc_unlocked(r->file);
        if (ch == EOF) break;
        if (ch == '\n') ++line;
    }
    fseeko(r->file, at, SEEK_SET);
    return line;
}

// The whole field must be consumed, so "1.5x" is refused, as are an empty field and NaN. On
// failure *value keeps its old content.
bool readMpsValue(MpsReader* r, const char* field, double* value) {
    char* end = nullptr;
    const double v = std::strtod(field, &end);
    // Values too large for a double read as infinite; tiny ones as 0.
    if (end != field && *end == '\0' && !std::isnan(v)) {
        *value = v;
        return true;
    }
    logPrintf(r->qc, "ERROR: MPS file %s, line %lld: '%s' is not a number:\n       %s\n", r->filename,
              static_cast<long long>(mpsLineNumber(r)), field, r->line);
    return false;
}

// The buffer must hold kMpsLineSize bytes. An overlong line is cut but still consumed to its end,
// so the next call starts on a fresh line. An empty line is kOk; end of file is reported only when
// no character was left.
MpsLineStatus readMpsLine(FILE* f, char* line) {
    int64_t len = 0;
    bool tooLong = false;
    int ch = getc_unlocked(f);
    if (ch == EOF) {
        line[0] = '\0';
        return MpsLineStatus::kEndOfFile;
    }
    // A carriage return is kept until it turns out to end the line.
    bool pendingCr = false;
    for (; ch != EOF && ch != '\n'; ch = getc_unlocked(f)) {
        // Something follows the held carriage return, so it belongs to the text: "a\rb\n" keeps
        // it, while "a\r\n" yields "a".
        if (pendingCr) {
            if (len < kMpsLineSize - 1)
                line[len++] = '\r';
            else
                tooLong = true;
            pendingCr = false;
        }
        if (ch == '\r') {
            pendingCr = true;
            continue;
        }
        if (len < kMpsLineSize - 1)
            line[len++] = static_cast<char>(ch);
        else
            tooLong = true;
    }
    line[len] = '\0';
    return tooLong ? MpsLineStatus::kTooLong : MpsLineStatus::kOk;
}

MpsLineKind classifyMpsLine(const char* line) {
    if (line[0] == '*' || line[0] == '#') return MpsLineKind::kSkip;
    bool blankOnly = true;
    for (const char* p = line; *p != '\0'; ++p) {
        if (!std::isspace(static_cast<unsigned char>(*p))) {
            blankOnly = false;
            break;
        }
    }
    if (blankOnly) return MpsLineKind::kSkip;
    return line[0] == ' ' ? MpsLineKind::kEntry : MpsLineKind::kOther;
}

// Only a blank separates fields here, whereas scanMpsFields splits at any white space: "a\tb"
// counts as one field here and as two there.
int countMpsFields(const char* line) {
    int count = 0;
    bool inField = false;
    for (int k = 0; k < kMpsLineSize && line[k] != '\0' && line[k] != '\n' && line[k] != '\r'; ++k) {
        const bool separator = line[k] == ' ';
        if (!separator && !inField) ++count;
        inField = !separator;
    }
    return count;
}

int scanMpsFields(const char* line, char (*fields)[kMpsFieldSize]) {
    int count = 0;
    const char* p = line;
    for (;;) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0') return count;
        const char* start = p;
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        const size_t len = static_cast<size_t>(p - start);
        if (len > kMpsFieldSize - 1) return -1;
        // Fields beyond kMpsMaxFields are counted but not stored, so the caller can see that the
        // line has too many. They must still fit the field size, or the result is -1.
        if (count < kMpsMaxFields) {
            std::memcpy(fields[count], start, len);
            fields[count][len] = '\0';
        }
        ++count;
    }
}

int64_t countIndentedLines(FILE* f, char* line) {
    int64_t count = 0;
    for (;;) {
        const MpsLineStatus st = readMpsLine(f, line);
        if (st == MpsLineStatus::kEndOfFile) return count;
        if (st == MpsLineStatus::kTooLong) return -1;
        const MpsLineKind kind = classifyMpsLine(line);
        // The line that ends the block has already been consumed and is left in the buffer.
        if (kind == MpsLineKind::kOther) return count;
        if (kind == MpsLineKind::kEntry) ++count;
    }
}

// ---- Name tables ------------------------------------------------------------

namespace {

constexpr int64_t kBucketCounts[] = {
    29,      229,     883,     1671,    2791,    4801,    8629,    10007,   15289,   25303,   34843,   65269,
    99709,   129403,  147673,  166669,  201403,  222163,  242729,  261431,  303491,  320237,  402761,  501131,
    602309,  701507,  800999,  900551,  1000619, 1100837, 1200359, 1300021, 1400017, 1500007, 1750009, 2000003,
    2500009, 3000017, 4000037, 5000011, 6000011, 7000003, 8000009, 9000011, 9999991};

// Grown beside the old arrays: out of memory leaves the table as it was,
// so that its release stays sound.
void growEntries(QX_context* ctx, MpsNameTable* t) {
    const int64_t cap = t->capacity < 64 ? 64 : t->capacity * 2;
    growArray(ctx, &t->next, t->count, cap, int64_t{-1});
    growArray(ctx, &t->indices, t->count, cap, int32_t{-1});
    growArray(ctx, &t->names, t->count, cap, static_cast<char*>(nullptr));
    // Set last, so that a growth that throws leaves count equal to capacity and the next insertion
    // grows again.
    t->capacity = cap;
}

}  // namespace

// Picks the first listed count above the wanted size, which is at least 1024: 0 gives 1671 and
// 2000 gives 2791. The list must stay ascending; sizes beyond it get its last count.
int64_t mpsBucketCount(int64_t expected) {
    const int64_t want = expected > 1024 ? expected : 1024;
    constexpr int kListed = sizeof(kBucketCounts) / sizeof(kBucketCounts[0]);
    for (int k = 0; k < 44 && k < kListed; ++k)
        if (kBucketCounts[k] > want) return kBucketCounts[k];
    return kBucketCounts[kListed - 1];
}

uint64_t mpsNameHash(const char* name) {
    uint64_t h = 5381;
    for (const char* p = name; *p != '\0'; ++p) {
        // The signed cast gives the same hash whether or not plain char is signed. "A" hashes to
        // 5381 * 33 + 65 = 177638, which is bucket 512 of 1671.
        const int64_t c = static_cast<signed char>(*p);
        h = h * 33u + static_cast<uint64_t>(c);
    }
    return h;
}

MpsNameTable* newNameTable(QX_context* ctx, int64_t expected) {
    void* block = nullptr;
    allocBytes(ctx, &block, sizeof(MpsNameTable));
    MpsNameTable* t = static_cast<MpsNameTable*>(block);
    // Only the bucket fields are set here; count, capacity and the entry arrays must start as zero
    // and null, which nameTableInsert and freeNameTable rely on.
    t->numBuckets = mpsBucketCount(expected);
    try {
        allocInt64Array(ctx, &t->heads, t->numBuckets);
    } catch (...) {
        freeNameTable(t);
        throw;
    }
    // Entry 0 is valid, so -1 marks an empty chain.
    for (int64_t b = 0; b < t->numBuckets; ++b) t->heads[b] = -1;
    return t;
}

void freeNameTable(MpsNameTable* t) {
    if (t == nullptr) return;
    // The table owns its name copies, which must go before the array that points to them.
    for (int64_t k = 0; k < t->count; ++k) freeCharArray(&t->names[k]);
    freeInt64Array(&t->heads);
    freeInt64Array(&t->next);
    freeIntArray(&t->indices);
    freePtrArray(reinterpret_cast<void***>(&t->names));
    void* block = t;
    freeBytes(&block);
}

void nameTableInsert(QX_context* ctx, MpsNameTable* t, const char* name, int32_t index) {
    if (t->count == t->capacity) growEntries(ctx, t);
    const size_t len = std::strlen(name);
    char* copy = nullptr;
    // The copy is made before count rises, so a failed allocation leaves no half-filled entry.
    allocCharArray(ctx, &copy, static_cast<int64_t>(len) + 1);
    std::memcpy(copy, name, len + 1);
    const int64_t e = t->count++;
    const int64_t b = static_cast<int64_t>(mpsNameHash(name) % static_cast<uint64_t>(t->numBuckets));
    t->names[e] = copy;
    t->indices[e] = index;
    // New entries go to the front of their chain. Duplicates are not refused, and nameTableFind
    // returns the index inserted last. Growth never changes numBuckets, so existing links stay
    // valid.
    t->next[e] = t->heads[b];
    t->heads[b] = e;
}

int32_t nameTableFind(const MpsNameTable* t, const char* name) {
    const int64_t b = static_cast<int64_t>(mpsNameHash(name) % static_cast<uint64_t>(t->numBuckets));
    for (int64_t e = t->heads[b]; e >= 0; e = t->next[e])
        if (std::strcmp(t->names[e], name) == 0) return t->indices[e];
    // Stored indices must be non-negative for -1 to mean an unknown name.
    return -1;
}

}  // namespace quarix
