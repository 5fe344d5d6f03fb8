// The penalty LP written in MPS format before it goes to the engine. Values
// carry 6 significant digits: the file reproduces the LP only approximately.
#include <cstdio>

#include "activeset/as_lp_engine.h"
#include "context/context.h"

namespace quarix {

void lpDumpNameField(char prefix, int64_t index, char* out) {
    char name[24];
    std::snprintf(name, sizeof name, "%c%lld", prefix, static_cast<long long>(index));
    std::snprintf(out, 32, "%-7s   ", name);
}

namespace {

void writeName(FILE* f, char prefix, int64_t index) {
    char field[32];
    lpDumpNameField(prefix, index, field);
    std::fputs(field, f);
}

// Name-value pairs two to a line; the first pair of each line follows the
// line's lead text.
class PairWriter {
public:
    PairWriter(FILE* f, const char* lead) : f_(f), lead_(lead) {}
    void pair(const char* fixedName, char prefix, int64_t index, double value) {
        if (count_ % 2 == 0) std::fputs(lead_, f_);
        else std::fputs("   ", f_);
        if (fixedName != nullptr) std::fprintf(f_, "%-7s   ", fixedName);
        else writeName(f_, prefix, index);
        std::fprintf(f_, "%12g", value);
        if (count_ % 2 == 1) std::fputc('\n', f_);
        ++count_;
    }
    // Closes a line that holds one pair.
    void finish() {
        if (count_ % 2 == 1) std::fputc('\n', f_);
    }

private:
    FILE* f_;
    const char* lead_;
    int64_t count_ = 0;
};

}  // namespace

void slqpDumpLp(QX_context* ctx, const QxLpData& lp, int32_t iteration, int32_t solvesSinceBuild,
                int32_t parametricCounter) {
    char fileName[96];
    std::snprintf(fileName, sizeof fileName, "LP_%d_%d_%d.mps", iteration + 1, solvesSinceBuild + 1,
                  parametricCounter);
    FILE* f = openOutputFile(ctx, fileName, 0, 0);
    if (f == nullptr) {
        logPrintf(ctx, "*** Could not open '%s' for output.\n", fileName);
        return;
    }
    std::fprintf(f, "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n");
    std::fprintf(f, "*   5         15        25             40        50\n");
    std::fprintf(f, "NAME          %s\n", fileName);

    std::fprintf(f, "ROWS\n N  OBJ\n");
    for (int32_t i = 0; i < lp.numRows; ++i) std::fprintf(f, " %c  C%d\n", i < lp.numERows ? 'E' : 'G', i);

    std::fprintf(f, "COLUMNS\n");
    for (int32_t j = 0; j < lp.numCols; ++j) {
        char lead[40] = "    ";
        lpDumpNameField('X', j, lead + 4);
        PairWriter w(f, lead);
        w.pair("OBJ", 0, 0, lp.obj[j]);
        for (int64_t k = lp.colStarts[j]; k < lp.colStarts[j + 1]; ++k)
            w.pair(nullptr, 'C', lp.rowIndex[k], lp.values[k]);
        w.finish();
    }

    std::fprintf(f, "RHS\n");
    PairWriter rhs(f, "    RHS       ");
    for (int32_t i = 0; i < lp.numRows; ++i) rhs.pair(nullptr, 'C', i, lp.rowLower[i]);
    rhs.finish();

    // Elastic columns keep the default infinite upper bound.
    std::fprintf(f, "BOUNDS\n");
    for (int32_t j = 0; j < lp.numCols; ++j) {
        std::fputs(" LO BND       ", f);
        writeName(f, 'X', j);
        std::fprintf(f, "%12g\n", lp.colLower[j]);
        if (j >= lp.numStepCols) continue;
        std::fputs(" UP BND       ", f);
        writeName(f, 'X', j);
        std::fprintf(f, "%12g\n", lp.colUpper[j]);
    }
    std::fprintf(f, "ENDATA\n");
    std::fclose(f);
}

}  // namespace quarix
