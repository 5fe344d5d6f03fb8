// The multistart points file "quarix_mspoints.log": the stored points of
// the repository ranked from best to worst, rewritten whole after every
// stored point so that it always holds the current ranking.
#include <cstdio>
#include <string>

#include "context/context.h"
#include "driver/ms_state.h"
#include "quarix.h"

namespace quarix {

namespace {

// Writes the stored multistart points as a readable ranking, by repeated selection: nextToWrite
// picks the best slot not yet marked, writeBlock prints it, and the mark removes it from the next
// search. The points themselves are never moved; only the marks in the repository change. Two
// simultaneous calls on one repository would therefore disturb each other's ranking.
const char* const kPointsFile = "quarix_mspoints.log";

// Unwritten slot i is written before the candidate b.
bool writtenBefore(const MultiStartRepository* rep, int i, int b) {
    const double oi = rep->objective[i], ob = rep->objective[b];
    // Only an exact tie in the objective passes on to the error measures. For a goal that is
    // neither minimise nor maximise the objective is skipped, and the absolute feasibility error
    // decides first.
    if (rep->objGoal == kMsMinimise && oi != ob) return oi < ob;
    if (rep->objGoal == kMsMaximise && oi != ob) return oi > ob;
    if (rep->feasAbs[i] != rep->feasAbs[b]) return rep->feasAbs[i] < rep->feasAbs[b];
    if (rep->feasRel[i] != rep->feasRel[b]) return rep->feasRel[i] < rep->feasRel[b];
    // A larger absolute optimality error never displaces the candidate.
    if (rep->optAbs[i] > rep->optAbs[b]) return false;
    return rep->optRel[i] < rep->optRel[b];
}

// Returns -1 when no unmarked slot is left, which also covers an empty repository. On a complete
// tie the lower slot keeps its place.
int nextToWrite(const MultiStartRepository* rep) {
    int b = -1;
    for (int i = 0; i < rep->count; ++i) {
        if (rep->written[i] != 0) continue;
        if (b < 0 || writtenBefore(rep, i, b)) b = i;
    }
    return b;
}

const char* goalText(int32_t goal) {
    if (goal == kMsMinimise) return "MINIMIZE";
    if (goal == kMsMaximise) return "MAXIMIZE";
    return "FEASIBLE";
}

void writeBlock(FILE* f, const MultiStartRepository* rep, const QX_context* ctx, int s) {
    std::fprintf(f, "\n// Next feasible point.\n");
    std::fprintf(f, "numVars = %d\n", rep->numVars);
    std::fprintf(f, "numCons = %d\n", rep->numCons);
    std::fprintf(f, "objGoal = %s\n", goalText(rep->objGoal));
    // Sixteen decimals give 17 significant digits, enough to read the same double back.
    std::fprintf(f, "obj = %24.16e\n", rep->objective[s]);
    std::fprintf(f, "quarixStatus = %d\n", rep->status[s]);
    std::fprintf(f, "localSolveNumber = %d\n", rep->solveNumber[s]);
    std::fprintf(f, "feasibleErrorAbsolute = %10.2e\n", rep->feasAbs[s]);
    std::fprintf(f, "feasibleErrorRelative = %10.2e\n", rep->feasRel[s]);
    std::fprintf(f, "optimalityErrorAbsolute = %10.2e\n", rep->optAbs[s]);
    std::fprintf(f, "optimalityErrorRelative = %10.2e\n", rep->optRel[s]);
    char* const* names = ctx->prob.xNames;
    for (int32_t j = 0; j < rep->numVars; ++j) {
        if (names != nullptr && names[j] != nullptr)
            std::fprintf(f, "%15s = %24.16e\n", names[j], rep->points[s][j]);
        else
            std::fprintf(f, "x[%d] = %24.16e\n", j, rep->points[s][j]);
    }
    for (int32_t j = 0; j < rep->numMultipliers; ++j)
        std::fprintf(f, "lambda[%d] = %24.16e\n", j, rep->multipliers[s][j]);
    std::fflush(f);
}

}  // namespace

// The caller owns the returned file and must close it; null means that the path could not be built
// or the file not opened.
FILE* msOpenOutputFile(QX_context* ctx, const char* name, bool append) {
    std::string path;
    try {
        // No separator is inserted, so outdir has to end with its own: "runs/" gives
        // "runs/quarix_mspoints.log".
        path = std::string(ctx->opt.outdir != nullptr ? ctx->opt.outdir : "") + name;
    } catch (...) {
        return nullptr;
    }
    FILE* f = std::fopen(path.c_str(), append ? "a" : "w");
    if (f == nullptr) std::fprintf(stderr, "Error opening %s.\n", path.c_str());
    return f;
}

void repositoryWriteFile(MultiStartRepository* rep, QX_context* ctx) {
    if (rep == nullptr) return;
    FILE* f = msOpenOutputFile(ctx, kPointsFile, false);
    if (f == nullptr) return;
    char release[14];
    QXL_get_release(static_cast<int>(sizeof release), release);
    std::fprintf(f, "// %s Multi-start Repository for feasible points.\n", release);
    std::fprintf(f, "// Each point contains information about the problem and the point.\n");
    std::fprintf(f, "// Points are sorted by objective value, from best to worst.\n\n");
    // The previous call left its slots marked as written; without this reset they would be missing
    // from the new file.
    for (int i = 0; i < rep->count; ++i) rep->written[i] = 0;
    for (int b = nextToWrite(rep); b >= 0; b = nextToWrite(rep)) {
        writeBlock(f, rep, ctx, b);
        rep->written[b] = 1;
    }
    std::fclose(f);
}

}  // namespace quarix
